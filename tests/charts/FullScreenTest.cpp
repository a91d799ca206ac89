// The full-screen window borrows the control of the showing tab and always gives it back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include "ChartSupport.h"
#include "common/TestSupport.h"
#include "app/MainWindow.h"
#include "charts/ChartFull.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/chartfx/ChartFXParts.h"
#include "platform/spread/Spread.h"

using qll::TChart_Full_Screen;
using qll::TQuarnLoaderLogAnalysis_Main;

namespace {

using Main = TQuarnLoaderLogAnalysis_Main;

// One tab's case for the parameterised tests. The page is a pointer to member because the table is
// built before any window exists, and the control is a function because grid and charts are
// members of different types. The home size is what the control must have again once it is back on
// its page.
struct Borrowable {
  const char* name;
  QWidget* Main::*page;
  QWidget* (*control)(Main&);
  QSize home;
};

const Borrowable kControls[] = {
    {"ResultGrid", &Main::TabSheet1, [](Main& w) -> QWidget* { return w.vaSpread1; }, QSize(650, 334)},
    {"DailyChart", &Main::TabSheet2, [](Main& w) -> QWidget* { return w.ChartFX1; }, QSize(762, 334)},
    {"RecipeChart", &Main::TabSheet3, [](Main& w) -> QWidget* { return w.ChartFX2; }, QSize(762, 334)},
    {"LotChart", &Main::TabSheet4, [](Main& w) -> QWidget* { return w.ChartFX3; }, QSize(762, 334)},
    {"RecipeLotChart", &Main::TabSheet5, [](Main& w) -> QWidget* { return w.ChartFX4; }, QSize(762, 334)},
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Borrowable; without it a failing parameter prints as raw bytes.
void PrintTo(const Borrowable& b, std::ostream* os) { *os << b.name; }

// Opens a main window with every chart tab shown although no search has run. The helpers move
// activation between the two windows, since activation is what makes the full-screen window take
// the control and deactivation what makes it give it back.
class FullScreen : public testing::Test {
 protected:
  FullScreen() {
    for (QWidget* page : {w.TabSheet2, w.TabSheet3, w.TabSheet4, w.TabSheet5}) w.SetTabVisible(page, true);
    w.show();
  }

  void showTab(QWidget* page) { w.PageControl1->setCurrentWidget(page); }
  // An ASSERT leaves only this helper, not the test that called it, which is why the tests wrap
  // the call in ASSERT_NO_FATAL_FAILURE before using the window.
  void press() {
    w.Full_Screen_BT->click();
    ASSERT_NE(w.FullScreen, nullptr);
    QApplication::setActiveWindow(w.FullScreen);
  }
  void clickMainWindow() { QApplication::setActiveWindow(&w); }
  void clickFullScreen() { QApplication::setActiveWindow(w.FullScreen); }

  void expectBorrowed(QWidget* control, QWidget* page) {
    EXPECT_EQ(control->parentWidget(), w.FullScreen);
    EXPECT_EQ(control->geometry(), w.FullScreen->rect());  // fills the window, whatever its size
    EXPECT_TRUE(control->isVisible());
    EXPECT_FALSE(page->isAncestorOf(control)) << "the tab should be empty";
    EXPECT_EQ(w.FullScreen->Borrowed(), control);
  }
  void expectHome(QWidget* control, QWidget* page, QSize home) {
    EXPECT_EQ(control->parentWidget(), page);
    EXPECT_EQ(control->geometry(), QRect(QPoint(0, 0), home));
    // isHidden() and not isVisible(): a control on a page that is not the current tab is invisible
    // without being hidden itself.
    EXPECT_FALSE(control->isHidden());
  }

  // env must stay declared before w, because members are initialised in that order and w comes
  // from env.open().
  qlltest::WindowEnv env{qlltest::oneSectionEquipment()};
  Main& w = env.open();
};

class FullScreenOfTab : public FullScreen, public testing::WithParamInterface<Borrowable> {};

TEST_P(FullScreenOfTab, BorrowsOnActivationAndReturnsOnDeactivation) {
  const Borrowable& b = GetParam();
  QWidget* page = w.*b.page;
  QWidget* control = b.control(w);
  showTab(page);
  ASSERT_NO_FATAL_FAILURE(press());

  TChart_Full_Screen* fs = w.FullScreen;
  EXPECT_EQ(fs->windowTitle(), QStringLiteral("Chart_Full_Screen"));
  EXPECT_TRUE(fs->isWindow());
  // It is a window of its own and still a child of the main window, so the main window's
  // destruction takes it along.
  EXPECT_EQ(fs->parentWidget(), &w);
  EXPECT_TRUE(fs->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(fs->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(fs->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(fs->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.Full_Screen_BT->isEnabled());
  expectBorrowed(control, page);

  clickMainWindow();
  expectHome(control, page, b.home);
  EXPECT_EQ(fs->Borrowed(), nullptr);

  clickFullScreen();
  expectBorrowed(control, page);
}

TEST_P(FullScreenOfTab, ClosingReturnsTheControlBeforeTheWindowGoes) {
  const Borrowable& b = GetParam();
  QWidget* page = w.*b.page;
  QPointer<QWidget> control = b.control(w);
  showTab(page);
  ASSERT_NO_FATAL_FAILURE(press());
  ASSERT_EQ(control->parentWidget(), w.FullScreen);

  QPointer<TChart_Full_Screen> fs = w.FullScreen;
  // Qt deletes a widget's children with it, so the control has to be back on its page before the
  // window dies. The slot records the parent at that moment, as a check made afterwards could not
  // show the order.
  QWidget* parentWhenDestroyed = nullptr;
  QObject::connect(fs, &QObject::destroyed, [&] { parentWhenDestroyed = control ? control->parentWidget() : nullptr; });
  fs->close();
  // Deferred deletions wait for an event loop, and none runs here, so they are delivered by hand;
  // until then the closed window still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_TRUE(fs.isNull());
  EXPECT_EQ(w.FullScreen, nullptr);
  EXPECT_TRUE(w.Full_Screen_BT->isEnabled());
  ASSERT_FALSE(control.isNull());
  EXPECT_EQ(parentWhenDestroyed, page);
  expectHome(control, page, b.home);
}

// The names become part of the test names, such as
// BorrowsOnActivationAndReturnsOnDeactivation/LotChart, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Tabs, FullScreenOfTab, testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

// The window looks up the current tab each time it is activated, not once when it opens, so each
// round must borrow the new tab's control and leave the previous one at home.
TEST_F(FullScreen, ShowsTheTabChosenWhileItWasInactive) {
  showTab(w.TabSheet1);
  ASSERT_NO_FATAL_FAILURE(press());
  expectBorrowed(w.vaSpread1, w.TabSheet1);

  clickMainWindow();
  showTab(w.TabSheet3);
  clickFullScreen();
  expectBorrowed(w.ChartFX2, w.TabSheet3);
  expectHome(w.vaSpread1, w.TabSheet1, QSize(650, 334));

  clickMainWindow();
  showTab(w.TabSheet5);
  clickFullScreen();
  expectBorrowed(w.ChartFX4, w.TabSheet5);
  expectHome(w.ChartFX2, w.TabSheet3, QSize(762, 334));
}

TEST_F(FullScreen, ABorrowedChartKeepsItsContent) {
  w.StartDate = w.EndDate = QDate(2004, 12, 13);
  charttest::loadResult(w, {charttest::row("20041213010000", "R1", "L1", "E1", "P1")});
  w.BuildRecipeChart();
  const charttest::ChartView before = charttest::readChart(w.ChartFX2);
  // One loaded row must give a total of 1; otherwise the comparisons below could pass on two empty
  // charts.
  ASSERT_EQ(charttest::total(before), 1);
  showTab(w.TabSheet3);
  ASSERT_NO_FATAL_FAILURE(press());
  EXPECT_EQ(charttest::readChart(w.ChartFX2), before);
  clickMainWindow();
  EXPECT_EQ(charttest::readChart(w.ChartFX2), before);
}

TEST_F(FullScreen, OneWindowAtATime) {
  showTab(w.TabSheet2);
  ASSERT_NO_FATAL_FAILURE(press());
  TChart_Full_Screen* first = w.FullScreen;
  w.Full_Screen_BT->click();  // disabled: nothing happens
  w.Full_Screen_BTClick();    // even called directly, the open window is reused
  EXPECT_EQ(w.FullScreen, first);
  // The window is a child of the main window, so a second one would show up in this count even if
  // w.FullScreen still pointed to the first.
  EXPECT_EQ(w.findChildren<TChart_Full_Screen*>().size(), 1);

  w.FullScreen->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.findChildren<TChart_Full_Screen*>().isEmpty());
  ASSERT_NO_FATAL_FAILURE(press());
  EXPECT_EQ(w.findChildren<TChart_Full_Screen*>().size(), 1);
  expectBorrowed(w.ChartFX1, w.TabSheet2);
}

TEST_F(FullScreen, DestroyingTheWindowNeverTakesTheControlWithIt) {
  showTab(w.TabSheet4);
  ASSERT_NO_FATAL_FAILURE(press());
  QPointer<QWidget> chart = w.ChartFX3;
  // Deleting directly bypasses close(), so the chart has to be handed back during destruction
  // itself.
  delete w.FullScreen;
  ASSERT_FALSE(chart.isNull());
  EXPECT_EQ(w.FullScreen, nullptr);
  expectHome(chart, w.TabSheet4, QSize(762, 334));
}

TEST_F(FullScreen, TheMainWindowCanGoWhileAControlIsBorrowed) {
  showTab(w.TabSheet1);
  ASSERT_NO_FATAL_FAILURE(press());
  QPointer<TChart_Full_Screen> fs = w.FullScreen;
  QPointer<QWidget> grid = w.vaSpread1;
  ASSERT_EQ(grid->parentWidget(), fs.data());
  // The old window is destroyed here and w refers to it, so from this line on only the QPointers
  // may be used. The borrowed grid goes too: giving it back must not leave it behind without an
  // owner.
  env.open();  // replaces the window
  EXPECT_TRUE(fs.isNull());
  EXPECT_TRUE(grid.isNull());
}

// On the screen it gets (ctest runs this again on 1024 x 768 and 1920 x 1080): the control fills the
// maximised window, and when the main window takes the focus the window still shows the chart.
TEST_F(FullScreen, FillsItsWindowAndStaysDrawnWithoutTheFocus) {
  w.StartDate = w.EndDate = QDate(2004, 12, 13);
  const char* const recipes[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6"};
  std::vector<qlltest::LogRow> rows;
  // Recipes cycle through seven and processes alternate: row 0 is R0 with P2, row 1 is R1 with P1,
  // row 7 is R0 with P1. Every recipe so gets bars of both processes.
  for (int i = 0; i < 40; ++i) rows.push_back(charttest::row("20041213010000", recipes[i % 7], "L1", "E1", i % 2 ? "P1" : "P2"));
  charttest::loadResult(w, rows);
  w.BuildRecipeChart();
  showTab(w.TabSheet3);
  ASSERT_NO_FATAL_FAILURE(press());
  TChart_Full_Screen* fs = w.FullScreen;
  // The native handle is null until the window is created, and exposure comes later still, so both
  // are awaited before sizes and pictures are taken.
  ASSERT_TRUE(qlltest::waitFor([&] { return fs->windowHandle() && fs->windowHandle()->isExposed(); }, "the window"));
  QCoreApplication::processEvents();
  const QRect room = fs->screen()->availableGeometry();
  EXPECT_GE(fs->frameGeometry().width(), room.width() - 20) << "not maximised";
  EXPECT_EQ(w.ChartFX2->parentWidget(), fs);
  EXPECT_EQ(w.ChartFX2->geometry(), fs->rect());
  const QImage borrowed = fs->grab().toImage();

  clickMainWindow();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.ChartFX2->parentWidget(), w.TabSheet3);
  // The chart is back on its tab by now, so this grab holds only what the window paints without
  // it.
  const QImage left = fs->grab().toImage();
  // The loop reads both images at the same coordinates, so their sizes must agree first.
  ASSERT_EQ(left.size(), borrowed.size());
  // The same picture: the bars in their colours, not an empty window.
  const QColor first = qll::cfx::seriesColor(0);
  int bars = 0;
  int differing = 0;
  for (int y = 0; y < left.height(); ++y)
    for (int x = 0; x < left.width(); ++x) {
      // The mask drops the alpha byte, so only red, green and blue decide whether a pixel has the
      // first series' colour.
      bars += (left.pixel(x, y) & 0xffffff) == (first.rgb() & 0xffffff);
      differing += left.pixel(x, y) != borrowed.pixel(x, y);
    }
  EXPECT_GT(bars, 20) << "the window went blank";
  // Under one pixel in a hundred may differ: an area of 1024 x 768 allows fewer than 7864.
  EXPECT_LT(differing, left.width() * left.height() / 100);

  clickFullScreen();
  EXPECT_EQ(w.ChartFX2->parentWidget(), fs);
  EXPECT_EQ(w.ChartFX2->geometry(), fs->rect());
}

}  // namespace
