// The window on the screen it gets: at its designed size every control stands where it was
// designed; maximised, the result area grows and the selection area stays; on a screen smaller
// than the design (at 150 % on 1024 x 768) the window fits the screen and every control can be
// scrolled into view. ctest runs these once more on a 1920 x 1080 screen and on 1024 x 768 at
// scale 1.5 (QLL_TEST_SCREEN names the screen expected).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QStatusBar>
#include <QTabWidget>

#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"

namespace {

using qll::TQuarnLoaderLogAnalysis_Main;

// The selection area and the result area's parts as designed, relative to their parents.
struct Designed {
  const char* name;
  QRect bounds;
};
const Designed kSelection[] = {
    {"GroupBox1", {18, 4, 769, 238}},      {"GroupBox3", {9, 19, 137, 210}},     {"DateTimePicker1", {22, 55, 121, 21}},
    {"DateTimePicker2", {22, 77, 121, 21}}, {"DateTimePicker3", {22, 120, 121, 21}},
    {"DateTimePicker4", {22, 142, 121, 21}}, {"GETRECIPE", {20, 168, 97, 25}},     {"vaSpread2", {147, 24, 128, 183}},
    {"Edit3", {146, 208, 129, 21}},          {"RecipeToLot", {280, 116, 24, 25}},  {"vaSpread3", {309, 24, 146, 183}},
    {"Edit4", {309, 208, 146, 21}},          {"LotToCST", {460, 116, 24, 25}},     {"vaSpread4", {490, 24, 129, 183}},
    {"Edit5", {490, 208, 129, 21}},          {"Panel1", {625, 24, 134, 145}},      {"TreeView1", {1, 17, 127, 90}},
    {"Search", {654, 136, 75, 25}},          {"GroupBox2", {625, 173, 134, 56}},
};

class ScreenLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    w.show();
    ASSERT_TRUE(qlltest::waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, "the window"));
    QCoreApplication::processEvents();
  }
  QRect screenRoom() const { return w.screen()->availableGeometry(); }
  QScrollArea* scroll() const { return w.findChild<QScrollArea*>(QStringLiteral("ClientScroll")); }
  QWidget* control(const char* name) const { return w.findChild<QWidget*>(QString::fromLatin1(name)); }

  void expectDesignedSelection() {
    for (const Designed& d : kSelection) {
      SCOPED_TRACE(d.name);
      ASSERT_NE(control(d.name), nullptr);
      EXPECT_EQ(control(d.name)->geometry(), d.bounds);
    }
  }
  // Scrolled into view where needed, every control of the selection area and every button lies
  // inside the screen's free area.
  void expectReachable() {
    const QRect room = screenRoom();
    EXPECT_TRUE(room.contains(w.frameGeometry().topLeft())) << "window starts off the screen";
    EXPECT_LE(w.frameGeometry().right(), room.right());
    EXPECT_LE(w.frameGeometry().bottom(), room.bottom());
    std::vector<const char*> names;
    for (const Designed& d : kSelection) names.push_back(d.name);
    for (const char* button : {"Import", "Export", "Delete", "Full_Screen_BT", "PageControl1"}) names.push_back(button);
    for (const char* name : names) {
      SCOPED_TRACE(name);
      QWidget* c = control(name);
      ASSERT_NE(c, nullptr);
      if (std::string(name) == "Import" || std::string(name) == "Export" || std::string(name) == "Delete") {
        w.PageControl1->setCurrentWidget(w.TabSheet1);
        QCoreApplication::processEvents();
      }
      // A control larger than the view is reachable when its top left corner is.
      const QPoint at = c->mapTo(scroll()->widget(), QPoint(0, 0));
      scroll()->ensureVisible(at.x(), at.y(), 0, 0);
      if (c->width() <= scroll()->viewport()->width() && c->height() <= scroll()->viewport()->height())
        scroll()->ensureWidgetVisible(c, 0, 0);
      QCoreApplication::processEvents();
      const QRect view(scroll()->viewport()->mapToGlobal(QPoint(0, 0)), scroll()->viewport()->size());
      const QPoint corner = c->mapToGlobal(QPoint(0, 0));
      EXPECT_TRUE(view.contains(corner)) << "top left corner not in the visible client area";
      EXPECT_TRUE(room.contains(corner)) << "top left corner off the screen";
      if (c->width() <= view.width() && c->height() <= view.height()) {
        EXPECT_TRUE(view.contains(QRect(corner, c->size()))) << "control not wholly in view";
      }
    }
  }

  qlltest::WindowEnv env;
  TQuarnLoaderLogAnalysis_Main& w = env.open();
};

TEST_F(ScreenLayout, TheScreenIsTheOneAskedFor) {
  const QString expected = qEnvironmentVariable("QLL_TEST_SCREEN");
  if (expected.isEmpty()) GTEST_SKIP() << "QLL_TEST_SCREEN not set: whatever screen the platform gives";
  const QStringList size = expected.split(u'x');
  ASSERT_EQ(size.size(), 2);
  // Device pixels: the logical screen times the scale, to a pixel's rounding.
  const double ratio = w.screen()->devicePixelRatio();
  EXPECT_NEAR(w.screen()->geometry().width() * ratio, size[0].toDouble(), 1.0);
  EXPECT_NEAR(w.screen()->geometry().height() * ratio, size[1].toDouble(), 1.0);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
  if (!scale.isEmpty()) {
    EXPECT_DOUBLE_EQ(ratio, scale.toDouble());
  }
}

TEST_F(ScreenLayout, DesignedSizeKeepsTheDesignAndFitsTheScreen) {
  expectDesignedSelection();
  const QRect room = screenRoom();
  // The designed window with its status line, its frame and some room to spare.
  if (room.width() >= 830 && room.height() >= 740) {
    // Room for the design: the client area is the designed one, nothing scrolls.
    EXPECT_EQ(w.PageControl1->parentWidget()->size(), w.DesignedClientSize);
    EXPECT_EQ(w.PageControl1->geometry(), QRect(18, 257, 770, 362));
    EXPECT_EQ(w.Full_Screen_BT->geometry(), QRect(721, 252, 67, 25));
    EXPECT_EQ(w.ChartFX1->size(), QSize(762, 334));
    EXPECT_EQ(w.vaSpread1->size(), QSize(650, 334));
    EXPECT_FALSE(scroll()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll()->verticalScrollBar()->isVisible());
  }
  expectReachable();
  // The status line names the database in use.
  EXPECT_TRUE(w.statusBar()->isVisible());
  EXPECT_EQ(w.DatabaseStatus->text(), QStringLiteral("Database: ") + env.dbPath());
}

TEST_F(ScreenLayout, MaximisedTheResultAreaGrowsAndTheSelectionStays) {
  w.showMaximized();
  ASSERT_TRUE(qlltest::waitFor([&] { return w.isMaximized() && w.width() >= screenRoom().width() - 50; }, "maximised"));
  QCoreApplication::processEvents();
  expectDesignedSelection();
  const QWidget* client = w.PageControl1->parentWidget();
  const int dw = std::max(0, client->width() - w.DesignedClientSize.width());
  const int dh = std::max(0, client->height() - w.DesignedClientSize.height());
  if (screenRoom().width() > 900) {
    EXPECT_GT(dw, 0) << "a large screen gives the result area more room";
  }
  EXPECT_EQ(w.PageControl1->geometry(), QRect(18, 257, 770 + dw, 362 + dh));
  EXPECT_EQ(w.Full_Screen_BT->geometry(), QRect(721 + dw, 252, 67, 25));
  EXPECT_EQ(w.vaSpread1->size(), QSize(650 + dw, 334 + dh));
  EXPECT_EQ(w.GroupBox6->pos(), QPoint(661 + dw, 41));
  for (qll::TChartFX* chart : {w.ChartFX1, w.ChartFX2, w.ChartFX3, w.ChartFX4})
    EXPECT_EQ(chart->size(), QSize(762 + dw, 334 + dh)) << chart->objectName().toStdString();
  // The page control reaches the client area's right and bottom edges as designed.
  EXPECT_EQ(client->width() - w.PageControl1->geometry().right(), w.DesignedClientSize.width() - 787);
  expectReachable();

  w.showNormal();
  ASSERT_TRUE(qlltest::waitFor([&] { return !w.isMaximized(); }, "back to normal"));
  QCoreApplication::processEvents();
  expectDesignedSelection();
  expectReachable();
}

}  // namespace
