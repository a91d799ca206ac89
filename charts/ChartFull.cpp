#include "charts/ChartFull.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <optional>

#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/ui/WindowFont.h"

namespace qll {

namespace {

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
  // The control fills the window, whatever the screen's size.
  borrowed_->setGeometry(rect());
  borrowed_->show();
  if (picture_) picture_->hide();
}

void TChart_Full_Screen::FormDeactivate() {
  // The window keeps showing what it showed, as a picture, while the control is back on its tab.
  if (borrowed_) {
    if (!picture_) {
      picture_ = new QLabel(this);
      picture_->setObjectName(QStringLiteral("Picture"));
      picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    picture_->setPixmap(borrowed_->grab());
    picture_->setGeometry(rect());
    picture_->show();
  }
  ReturnBorrowed();
}

void TChart_Full_Screen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (borrowed_) borrowed_->setGeometry(rect());
  if (picture_) picture_->setGeometry(rect());
}

void TChart_Full_Screen::ReturnBorrowed() {
  if (!borrowed_) return;
  QWidget* control = borrowed_;
  borrowed_ = nullptr;
  if (!home_) return;
  control->setParent(home_);
  control->setGeometry(homeGeometry_);
  control->setVisible(!wasHidden_);
  // The window may have been resized meanwhile: the result area lays it out afresh.
  if (main_) main_->LayOutResultArea();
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
