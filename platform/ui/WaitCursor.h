#pragma once
#include <QApplication>

namespace qll {

// The hourglass while a long task runs, restored however the task ends. `on` false shows
// nothing, for tasks that are long only sometimes.
class WaitCursor {
 public:
  explicit WaitCursor(bool on = true) : on_(on) {
    if (on_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (on_) QApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool on_;
};

}  // namespace qll
