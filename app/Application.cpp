#include "app/Application.h"

#include <QTimer>

#include "platform/ado/Automation.h"
#include "platform/ui/Registry.h"

namespace qll {
namespace {
bool g_terminate = false;
}

QString WithFullStop(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.') && message.back() != QLatin1Char('?'))
    return message + QLatin1Char('.');
  return message;
}

QString ErrorMessage(const std::exception& e) { return QString::fromUtf8(e.what()); }

void RequestTerminate() {
  g_terminate = true;
  // Honoured by QuarnApplication once the outermost event has been handled.
}

bool TerminateRequested() { return g_terminate; }
void ResetTerminateRequest() { g_terminate = false; }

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
  if (depth_ == 0 && g_terminate) {
    g_terminate = false;
    QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
  }
  return result;
}

}  // namespace qll
