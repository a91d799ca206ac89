#pragma once
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;

namespace qll {

class TQuarnLoaderLogAnalysis_Main;

// Second window that shows the control of the main window's current tab large. It borrows
// the very control while it is active and gives it back when it is not.
class TChart_Full_Screen : public QWidget {
  Q_OBJECT
 public:
  explicit TChart_Full_Screen(TQuarnLoaderLogAnalysis_Main* owner);
  ~TChart_Full_Screen() override;

  void FormActivate();
  void FormDeactivate();
  void FormClose();
  // The control borrowed now, or none.
  QWidget* Borrowed() const { return borrowed_; }

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Puts the borrowed control back on the tab it came from.
  void ReturnBorrowed();

  TQuarnLoaderLogAnalysis_Main* main_;
  QPointer<QWidget> borrowed_;
  QPointer<QWidget> home_;
  QRect homeGeometry_;  // where the control stood on its tab
  bool wasHidden_ = false;
  // What the window showed when it lost the focus, kept on show until it borrows again.
  QLabel* picture_ = nullptr;
};

}  // namespace qll
