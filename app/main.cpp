#include <QIcon>
#include <cstring>

#include "app/Application.h"
#include "app/ConvertAccess.h"
#include "app/MainWindow.h"
#include "app/Report.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--convert-access") == 0) return qll::RunConvertAccess(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--report") == 0) return qll::RunReport(argc, argv);
  qll::QuarnApplication app(argc, argv);
  // The title is the caption of every notice.
  QApplication::setApplicationName(QStringLiteral("QuarnLoaderLogAnalysis"));
  qll::setApplicationTitle(QStringLiteral("QuarnLoaderLogAnalysis"));
  QApplication::setApplicationVersion(QStringLiteral(QLL_VERSION));
  qll::QtDialogs dialogs;
  app.setDialogs(&dialogs);
  qll::RunGuarded(dialogs, [&] {
    // Constructing the window runs FormCreate.
    qll::TQuarnLoaderLogAnalysis_Main window(dialogs);
    dialogs.setParent(&window);
    // The loop runs until the window closes or the program is asked to end.
    window.show();
    if (!qll::TerminateRequested()) QApplication::exec();
    dialogs.setParent(nullptr);
  });
  return 0;
}
