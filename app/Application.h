#pragma once
#include <QApplication>
#include <QString>
#include <exception>

#include "platform/common/ErrorText.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Termination.h"

namespace qll {

// Runs a handler; an error escaping it is shown in the stop box. False when one escaped.
template <class F>
bool RunGuarded(Dialogs& dialogs, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    dialogs.stopBox(WithFullStop(ErrorMessage(e)));
  } catch (...) {
    dialogs.stopBox(WithFullStop(QStringLiteral("Unknown error")));
  }
  return false;
}

class QuarnApplication : public QApplication {
 public:
  QuarnApplication(int& argc, char** argv);
  void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  Dialogs* dialogs_ = nullptr;
  int depth_ = 0;
};

}  // namespace qll
