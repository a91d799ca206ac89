#include "app/Application.h"

#include <QTimer>

#include "platform/ado/Automation.h"
#include "platform/ui/Registry.h"

namespace qll {
QuarnApplication::QuarnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuarnApplication::notify(QObject* receiver, QEvent* event) {
  ++depth_;
  bool result = false;
  try {
    result = QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (dialogs_) dialogs_->stopBox(WithFullStop(ErrorMessage(e)));
  } catch (...) {
    if (dialogs_) dialogs_->stopBox(WithFullStop(QStringLiteral("Unknown error")));
  }
  --depth_;
  // Message boxes of the failing handler run nested loops; quit only after it has returned.
  if (depth_ == 0 && TerminateRequested()) {
    ResetTerminateRequest();
    QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
  }
  return result;
}

}  // namespace qll
