/*
 * Chooses by the first argument between printing information, running a command-line job and
 * opening the window. The jobs give their own exit codes; the window's path sets up the
 * application, the dialogs and the window in this order and ends with 0.
 */
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "app/ConvertAccess.h"
#include "app/MainWindow.h"
#include "app/Report.h"

namespace {

// Answered before anything is set up: no window, no database folder, no settings file.
bool PrintedInformation(int argc, char** argv) {
  // Answers when the option stands alone; with further arguments the start goes on.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("QuarnLoaderLogAnalysis %s\n", QLL_VERSION);
    return true;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::printf(
        "Usage: QuarnLoaderLogAnalysis [--help | --version | --convert-access SOURCE TARGET]\n"
        "\n"
        "Analyses the log of a wafer loader. Without arguments it opens its window on\n"
        "DataBase/LoadData.mdb under the folder it is started from (created when missing).\n"
        "\n"
        "  --convert-access SOURCE TARGET  copy the log of an Access file into a new log\n"
        "                                  database at TARGET, then exit\n"
        "  --help                          print this text and exit\n"
        "  --version                       print the version and exit\n"
        "\n"
        "Keys: Ctrl+O open a workbook, Ctrl+S save as, Ctrl+Q close, F5 or Enter in the\n"
        "range or a list runs the next step, Ctrl+C copies the selected cells, Ctrl+A\n"
        "selects every row of the result.\n");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintedInformation(argc, argv)) return 0;
  if (argc > 1 && std::strcmp(argv[1], "--convert-access") == 0) return qll::RunConvertAccess(argc, argv);
  // Handed over before the application object below is created: RunReport makes its own
  // QApplication, and a process can have just one.
  if (argc > 1 && std::strcmp(argv[1], "--report") == 0) return qll::RunReport(argc, argv);
  qll::QuarnApplication app(argc, argv);
  // The title is the caption of every notice.
  QApplication::setApplicationName(QStringLiteral("QuarnLoaderLogAnalysis"));
  qll::setApplicationTitle(QStringLiteral("QuarnLoaderLogAnalysis"));
  QApplication::setApplicationVersion(QStringLiteral(QLL_VERSION));
  // Created outside the guarded call, so RunGuarded still has it once the window is gone.
  qll::QtDialogs dialogs;
  app.setDialogs(&dialogs);
  qll::RunGuarded(dialogs, [&] {
    // Constructing the window runs FormCreate.
    qll::TQuarnLoaderLogAnalysis_Main window(dialogs);
    dialogs.setParent(&window);
    // The loop runs until the window closes or the program is asked to end.
    window.show();
    // A request to end can come while the window is being built. Quitting has no effect before
    // exec(), so the loop is then not entered.
    if (!qll::TerminateRequested()) QApplication::exec();
    // The window is destroyed at the end of this block, so the dialogs must let go of it first.
    dialogs.setParent(nullptr);
  });
  return 0;
}
