#include "charts/ChartFull.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <optional>

#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/ui/WindowFont.h"

namespace qll {

namespace {
constexpr QSize kBorrowedSize(1000, 744);

struct TabControl {
  QWidget* page;
  QWidget* control;
};

std::optional<TabControl> ShowingTab(const TQuarnLoaderLogAnalysis_Main& w) {
  const TabControl tabs[] = {
      {w.TabSheet1, w.vaSpread1}, {w.TabSheet2, w.ChartFX1}, {w.TabSheet3, w.ChartFX2},
      {w.TabSheet4, w.ChartFX3},  {w.TabSheet5, w.ChartFX4},
  };
  for (const TabControl& t : tabs)
    if (w.PageControl1->currentWidget() == t.page) return t;
  return std::nullopt;
}
}  // namespace

TChart_Full_Screen::TChart_Full_Screen(TQuarnLoaderLogAnalysis_Main* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      main_(owner) {
  setObjectName(QStringLiteral("Chart_Full_Screen"));
  setAccessibleDescription(QStringLiteral("Chart_Full_Screen"));
  setWindowTitle(QStringLiteral("Chart_Full_Screen"));
  setAttribute(Qt::WA_DeleteOnClose);
  setGeometry(219, 60, 696, 480);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(WindowFont());
}

TChart_Full_Screen::~TChart_Full_Screen() {
  // Destroyed without being closed: still never take a borrowed control down with the window.
  FormClose();
}

bool TChart_Full_Screen::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate)
    FormActivate();
  else if (e->type() == QEvent::WindowDeactivate)
    FormDeactivate();
  return QWidget::event(e);
}

void TChart_Full_Screen::FormActivate() {
  if (!main_) return;
  const std::optional<TabControl> tab = ShowingTab(*main_);
  if (!tab) return;
  // Another tab may have been chosen since the last borrow.
  if (borrowed_ && borrowed_ != tab->control) ReturnBorrowed();
  if (tab->control->parentWidget() != this) {
    wasHidden_ = tab->control->isHidden();
    homeGeometry_ = tab->control->geometry();
    tab->control->setParent(this);
  }
  borrowed_ = tab->control;
  home_ = tab->page;
  borrowed_->setGeometry(QRect(QPoint(0, 0), kBorrowedSize));
  borrowed_->show();
}

void TChart_Full_Screen::FormDeactivate() { ReturnBorrowed(); }

void TChart_Full_Screen::ReturnBorrowed() {
  if (!borrowed_) return;
  QWidget* control = borrowed_;
  borrowed_ = nullptr;
  if (!home_) return;
  control->setParent(home_);
  control->setGeometry(homeGeometry_);
  control->setVisible(!wasHidden_);
}

void TChart_Full_Screen::FormClose() {
  ReturnBorrowed();
  if (!main_) return;
  main_->Full_Screen_BT->setEnabled(true);
  if (main_->FullScreen == this) main_->FullScreen = nullptr;
  // The main window may be going down while this closes: no further look at it.
  main_ = nullptr;
}

void TChart_Full_Screen::closeEvent(QCloseEvent* e) {
  FormClose();
  e->accept();  // deleted on close
}

void TQuarnLoaderLogAnalysis_Main::Full_Screen_BTClick() {
  Full_Screen_BT->setEnabled(false);
  if (!FullScreen) FullScreen = new TChart_Full_Screen(this);
  FullScreen->showMaximized();
  FullScreen->raise();
  FullScreen->activateWindow();
}

}  // namespace qll
