#include <QIcon>
#include <cstring>

#include "app/Application.h"
#include "app/ConvertAccess.h"
#include "app/MainWindow.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--convert-access") == 0) return qll::RunConvertAccess(argc, argv);
  // 1. The application object.
  qll::QuarnApplication app(argc, argv);
  // 2. Its title, the caption of every notice.
  QApplication::setApplicationName(QStringLiteral("QuarnLoaderLogAnalysis"));
  qll::setApplicationTitle(QStringLiteral("QuarnLoaderLogAnalysis"));
  QApplication::setApplicationVersion(QStringLiteral(QLL_VERSION));
  qll::QtDialogs dialogs;
  app.setDialogs(&dialogs);
  int rc = 0;
  qll::RunGuarded(dialogs, [&] {
    // 3. The main window; its construction runs FormCreate.
    qll::TQuarnLoaderLogAnalysis_Main window(dialogs);
    dialogs.setParent(&window);
    // 4. Show it and run the loop until it closes or the program is asked to end.
    window.show();
    if (!qll::TerminateRequested()) QApplication::exec();
    dialogs.setParent(nullptr);
  });
  // 5.
  return rc;
}
