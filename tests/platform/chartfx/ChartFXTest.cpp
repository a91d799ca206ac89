// TChartFX as the chart tabs drive it: loads, read-back, axes, many points, export, reparenting.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWheelEvent>
#include <chrono>
#include <climits>
#include <cmath>
#include <iostream>
#include <set>

#include "ChartFXTestSupport.h"

namespace {

using qll::TChartFX;

using qlltest::barsOf;
using qlltest::barValue;

// Without a tab, so the name of the bars equals the key; series 3 gives "EQ2[PR2]".
QString legendKey(int s) { return QStringLiteral("EQ%1[PR%2]").arg(s / 2 + 1).arg(s % 2 + 1); }
// Labels are plain text to these tests: point 499 gives "2024-05-509", which is no date but still
// its own label.
QString dayLabel(int p) { return QStringLiteral("2024-05-%1").arg(10 + p); }

// Each test starts with a new, empty chart of the tab's size. The tests drive it through its own
// calls and compare two sides: what its getters read back and what has arrived in the QCustomPlot
// beneath.
class ChartFXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(762, 334);
    chart.show();
  }
  // Lays the plot out as it is now, so ticks and pixel positions can be read.
  void settle() {
    // Pending events run first, since a resize may be among them; the replot then lays out the
    // final state.
    QCoreApplication::processEvents();
    chart.plot()->replot();
  }
  TChartFX chart;
};

// Here texts and values arrive mixed, point by point, between OpenDataEx and CloseData. The next
// test sets the texts before the load is opened; both orders must work.
TEST_F(ChartFXTest, LoadInDailyOrderReadsBackAndReachesThePlot) {
  qlltest::applyTabSetup(chart, 4);
  chart.OpenDataEx(qll::kCfxValues, 3, 4);
  for (int s = 0; s < 3; ++s) chart.Set_SerLeg(s, legendKey(s));
  for (int p = 0; p < 4; ++p) {
    chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_Label(p, dayLabel(p));
    // The value names its place: 21 can only be series 2, point 1, so swapped indices would show.
    for (int s = 0; s < 3; ++s) chart.Set_ValueEx(static_cast<short>(s), p, 10 * s + p);
  }
  chart.CloseData(qll::kCfxValues);
  settle();

  EXPECT_EQ(chart.SeriesCount(), 3);
  EXPECT_EQ(chart.PointCount(), 4);
  EXPECT_EQ(chart.AxisTitle(qll::kValueAxis), QStringLiteral("Wafer 수량"));
  EXPECT_EQ(chart.AxisTitle(qll::kCategoryAxis), QString());
  EXPECT_EQ(chart.AxisMax(qll::kValueAxis), 0.0);
  EXPECT_EQ(chart.AxisMax(qll::kCategoryAxis), 4.0);
  EXPECT_EQ(chart.LabelAngle(), 90);
  EXPECT_TRUE(chart.ToolBar());
  EXPECT_TRUE(chart.SerLegBox());
  EXPECT_TRUE(chart.PointLabels());

  ASSERT_EQ(chart.plot()->plottableCount(), 3);
  std::set<QRgb> colours;
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(chart.SerLeg(s), legendKey(s));
    QCPBars* bars = barsOf(chart, s);
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->name(), legendKey(s));
    // Series 0 is empty at point 0: no bar is kept for it.
    EXPECT_EQ(bars->data()->size(), s == 0 ? 3 : 4);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(chart.ValueEx(s, p), 10.0 * s + p);
      EXPECT_EQ(barValue(bars, p), 10.0 * s + p);
    }
    colours.insert(bars->brush().color().rgb());
  }
  // A set holds equal colours once, so three entries mean that no two series share one.
  EXPECT_EQ(colours.size(), 3u);
  EXPECT_EQ(chart.plot()->yAxis->label(), QStringLiteral("Wafer 수량"));
  EXPECT_EQ(chart.plot()->xAxis->tickLabelRotation(), -90.0);  // reads bottom to top
  EXPECT_EQ(chart.plot()->xAxis->tickVectorLabels(),
            QVector<QString>({dayLabel(0), dayLabel(1), dayLabel(2), dayLabel(3)}));
  for (int p = 0; p < 4; ++p) EXPECT_EQ(chart.PointLabel(p), dayLabel(p));
  EXPECT_EQ(chart.plot()->yAxis->range().lower, 0.0);
  // The largest value loaded is 10 * 2 + 3 = 23.
  EXPECT_GE(chart.plot()->yAxis->range().upper, 23.0);

  // A value changed after the load shows at once.
  chart.Set_ValueEx(1, 2, 99);
  // Read without settle(): the setter itself must bring a late value into the bars, with no new
  // load.
  EXPECT_EQ(chart.ValueEx(1, 2), 99.0);
  EXPECT_EQ(barValue(barsOf(chart, 1), 2), 99.0);
  // And one where there was no bar.
  chart.Set_ValueEx(0, 0, 5);
  EXPECT_EQ(barValue(barsOf(chart, 0), 0), 5.0);
  // The new bar goes in before the existing ones, and its neighbour must keep its own value.
  EXPECT_EQ(barValue(barsOf(chart, 0), 1), 1.0);
  EXPECT_GE(chart.plot()->yAxis->range().upper, 99.0);
}

// OpenDataEx clears values but must not clear legends and labels that were set for series and
// points within the new counts.
TEST_F(ChartFXTest, LegendsAndLabelsSetBeforeTheLoadAreKept) {
  qlltest::applyTabSetup(chart, 0.0);
  chart.Set_SerLeg(0, QStringLiteral("EQ1\t[PR1]"));
  chart.Set_SerLeg(1, QStringLiteral("EQ2\t[PR1]"));
  for (int p = 0; p < 3; ++p) chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_Label(p, QStringLiteral("R%1").arg(p));
  chart.OpenDataEx(qll::kCfxValues, 2, 3);
  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < 3; ++p) chart.Set_ValueEx(static_cast<short>(s), p, 1 + s + p);
  chart.CloseData(qll::kCfxValues);
  settle();

  EXPECT_EQ(chart.SerLeg(0), QStringLiteral("EQ1\t[PR1]"));
  EXPECT_EQ(chart.SerLeg(1), QStringLiteral("EQ2\t[PR1]"));
  EXPECT_EQ(chart.plot()->xAxis->tickVectorLabels(), QVector<QString>({"R0", "R1", "R2"}));
  EXPECT_EQ(chart.ValueEx(1, 2), 4.0);
  // Three categories at 0, 1 and 2, with half a slot beyond the last one, end at 2.5.
  EXPECT_NEAR(chart.plot()->xAxis->range().upper, 2.5, 1e-9);  // category Max 0: the point count
}

// A reload treats texts and values differently: legends and labels stay for indices that both
// loads have, while values start again from zero.
TEST(ChartFXReload, SecondLoadReplacesValuesAndCounts) {
  struct Case {
    int s1, p1, s2, p2;
  };
  // Same size, growth, shrinking, down to nothing, no series but the same points, and a load after
  // an empty one.
  const Case cases[] = {{3, 5, 3, 5}, {3, 5, 5, 8}, {5, 8, 2, 3}, {4, 4, 0, 0}, {2, 6, 0, 6}, {0, 0, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s1 << "x" << c.p1 << " then " << c.s2 << "x" << c.p2);
    TChartFX chart;
    chart.resize(762, 334);
    chart.SetSerLegBox(true);
    qlltest::loadChart(
        chart, c.s1, c.p1, [](int s) { return QStringLiteral("A%1").arg(s); },
        [](int p) { return QStringLiteral("L%1").arg(p); }, [](int s, int p) { return 100.0 + 10 * s + p; });

    chart.OpenDataEx(qll::kCfxValues, c.s2, c.p2);
    // The second load sets a single value. The first load's values are all 100 or more, so a
    // leftover could not pass for it.
    if (c.s2 > 0 && c.p2 > 0) chart.Set_ValueEx(0, 0, 7);
    chart.CloseData(qll::kCfxValues);

    EXPECT_EQ(chart.SeriesCount(), c.s2);
    EXPECT_EQ(chart.PointCount(), c.p2);
    // For 3 then 5 series, A0 to A2 stay and 3 and 4 are empty. For 5 then 2, only A0 and A1 stay
    // and the dropped ones read back empty.
    for (int s = 0; s < std::max(c.s1, c.s2); ++s)
      EXPECT_EQ(chart.SerLeg(s), s < std::min(c.s1, c.s2) ? QStringLiteral("A%1").arg(s) : QString()) << s;
    for (int p = 0; p < std::max(c.p1, c.p2); ++p)
      EXPECT_EQ(chart.PointLabel(p), p < std::min(c.p1, c.p2) ? QStringLiteral("L%1").arg(p) : QString()) << p;
    for (int s = 0; s < c.s2; ++s)
      for (int p = 0; p < c.p2; ++p) EXPECT_EQ(chart.ValueEx(s, p), s == 0 && p == 0 ? 7.0 : 0.0);
    // The plottables must match the new count before barsOf() is dereferenced in the loop below.
    ASSERT_EQ(chart.plot()->plottableCount(), c.s2);
    // Nothing of the first load is left in the bars: only the one value of the second.
    for (int s = 0; s < c.s2; ++s) EXPECT_EQ(barsOf(chart, s)->data()->size(), s == 0 && c.p2 > 0 ? 1 : 0);
    // The legend box is switched on in each case, yet without series it must not show.
    EXPECT_EQ(chart.plot()->legend->visible(), c.s2 > 0);
  }
}

// Writes outside the loaded counts must change nothing, and reads there give 0 or an empty string.
TEST_F(ChartFXTest, OutOfRangeCallsAreIgnored) {
  // Before any load nothing is stored.
  chart.Set_ValueEx(0, 0, 5);
  EXPECT_EQ(chart.ValueEx(0, 0), 0.0);

  qlltest::loadChart(
      chart, 3, 4, legendKey, dayLabel, [](int s, int p) { return 1.0 + s * 4 + p; });
  struct Bad {
    int series, point;
  };
  // The first index past each end, then the limits of the types: a series is passed as short, a
  // point as int. The last pair is wrong in both.
  const Bad bad[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 4}, {32767, 0}, {0, INT_MAX}, {-32768, INT_MIN}};
  // The load is opened again so that the bad calls come while values are being taken. As that
  // resets the values, the good ones are set once more.
  chart.OpenDataEx(qll::kCfxValues, 3, 4);
  for (int s = 0; s < 3; ++s)
    for (int p = 0; p < 4; ++p) chart.Set_ValueEx(static_cast<short>(s), p, 1.0 + s * 4 + p);
  // The good values run from 1 to 12, so a stray -99 would be seen in any cell.
  for (const Bad& b : bad) chart.Set_ValueEx(static_cast<short>(b.series), b.point, -99);
  chart.Set_SerLeg(-1, QStringLiteral("x"));
  chart.Set_SerLeg(INT_MAX, QStringLiteral("x"));
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_Label(-1, QStringLiteral("x"));
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_Label(INT_MAX, QStringLiteral("x"));
  // Item() still has to return something that can be called for an unknown number.
  chart.Get_Axis()->Item(7)->Set_Title(QStringLiteral("x"));  // no such axis
  chart.CloseData(qll::kCfxValues);

  for (int s = 0; s < 3; ++s)
    for (int p = 0; p < 4; ++p) EXPECT_EQ(chart.ValueEx(s, p), 1.0 + s * 4 + p);
  for (const Bad& b : bad) EXPECT_EQ(chart.ValueEx(b.series, b.point), 0.0);
  EXPECT_EQ(chart.SerLeg(-1), QString());
  EXPECT_EQ(chart.SerLeg(INT_MAX), QString());
  EXPECT_EQ(chart.PointLabel(INT_MAX), QString());
  EXPECT_EQ(chart.AxisTitle(7), QString());

  // A load with impossible counts is refused and leaves the chart as it was.
  EXPECT_LT(chart.OpenDataEx(qll::kCfxValues, -1, 4), 0);
  EXPECT_LT(chart.OpenDataEx(qll::kCfxValues, 3, -4), 0);
  // This asks for some 6.4e13 values; the product does not fit into an int.
  EXPECT_LT(chart.OpenDataEx(qll::kCfxValues, 30000, INT_MAX), 0);
  EXPECT_EQ(chart.SeriesCount(), 3);
  // Still 1 + 2 * 4 + 3 from the load above, so the refused calls have not cleared it.
  EXPECT_EQ(chart.ValueEx(2, 3), 12.0);
}

// The tab stays in the stored legend, which SerLeg() gives back; only the name that is drawn has
// two blanks in its place.
TEST_F(ChartFXTest, TabInLegendShowsAsBlanksInItsOwnColumn) {
  chart.SetSerLegBox(true);
  qlltest::loadChart(
      chart, 2, 3, [](int s) { return QStringLiteral("EQ%1\t[PR1]").arg(s + 1); }, dayLabel,
      [](int, int p) { return p + 1.0; });
  settle();
  EXPECT_EQ(chart.SerLeg(0), QStringLiteral("EQ1\t[PR1]"));
  QCPLegend* legend = chart.plot()->legend;
  ASSERT_TRUE(legend->visible());
  ASSERT_EQ(legend->itemCount(), 2);
  for (int s = 0; s < 2; ++s) {
    auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->itemWithPlottable(chart.plot()->plottable(s)));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->plottable()->name(), QStringLiteral("EQ%1  [PR1]").arg(s + 1));
  }
  // Beside the bars, not over them.
  EXPECT_GE(legend->outerRect().left(), chart.plot()->axisRect()->outerRect().right());
  EXPECT_GT(legend->outerRect().width(), 0);

  chart.SetSerLegBox(false);
  settle();
  EXPECT_FALSE(legend->visible());
  // With the box off, the plot area must take over the legend's column and not leave it blank.
  EXPECT_GT(chart.plot()->axisRect()->outerRect().right(), legend->outerRect().left());
}

// Counts are whole wafers, so the axis must not show ticks such as 0.5, even when the largest
// count is 1.
TEST_F(ChartFXTest, ValueAxisTicksAreWholeNumbersFromZero) {
  const double maxima[] = {0, 1, 3, 7, 13, 250, 40000};
  qlltest::applyTabSetup(chart, 0.0);
  for (double max : maxima) {
    SCOPED_TRACE(max);
    qlltest::loadChart(
        chart, 2, 5, legendKey, dayLabel, [max](int s, int p) { return s == 1 && p == 3 ? max : 0.0; });
    settle();
    const QCPRange range = chart.plot()->yAxis->range();
    EXPECT_EQ(range.lower, 0.0);
    // For a maximum of 0 the axis must still reach 1, or it would have no length and no room for
    // two whole ticks.
    EXPECT_GE(range.upper, std::max(max, 1.0));
    const QVector<double> ticks = chart.plot()->yAxis->tickVector();
    ASSERT_GE(ticks.size(), 2);
    for (int i = 0; i < ticks.size(); ++i) {
      // The position has to be a whole number itself; a rounded label alone would not do.
      EXPECT_EQ(ticks[i], std::round(ticks[i]));
      if (i > 0) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 1.0);
      }
    }
    for (const QString& label : chart.plot()->yAxis->tickVectorLabels()) EXPECT_FALSE(label.contains('.')) << label.toStdString();
  }
}

TEST_F(ChartFXTest, AxisSettingsReachThePlot) {
  qlltest::loadChart(chart, 1, 4, legendKey, dayLabel, [](int, int p) { return 10.0 * (p + 1); });
  // The plain numbers 0 and 2 reach the same axes as kValueAxis and kCategoryAxis, by which the
  // settings are read back.
  auto value = chart.Get_Axis()->Item(0);
  auto category = chart.Get_Axis()->Item(2);

  value->Set_Max(100);
  settle();
  EXPECT_EQ(chart.AxisMax(qll::kValueAxis), 100.0);
  EXPECT_EQ(chart.plot()->yAxis->range().upper, 100.0);
  // Max 0 gives the axis back to automatic scaling: it must hold the largest value, 40, yet let go
  // of the 100 set before.
  value->Set_Max(0.0);
  settle();
  EXPECT_GE(chart.plot()->yAxis->range().upper, 40.0);
  EXPECT_LT(chart.plot()->yAxis->range().upper, 100.0);

  value->Set_STEP(5);
  settle();
  const QVector<double> ticks = chart.plot()->yAxis->tickVector();
  ASSERT_GE(ticks.size(), 3);
  // With a step set, the ticks must follow it exactly and not a rounder distance of the plot's
  // choice.
  for (int i = 1; i < ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks[i] - ticks[i - 1], 5.0);

  value->Set_Decimals(QVariant(2));
  EXPECT_EQ(chart.plot()->yAxis->numberPrecision(), 2);
  value->Set_Decimals(QVariant(QStringLiteral("not a number")));  // ignored
  EXPECT_EQ(chart.plot()->yAxis->numberPrecision(), 2);
  value->Set_MinorStep(1.0);
  EXPECT_TRUE(chart.plot()->yAxis->subTicks());

  struct Angle {
    int degrees;
    double rotation;
  };
  // QCustomPlot turns labels clockwise for positive angles, hence the changed sign, and takes -90
  // to 90. An angle of 120 therefore reaches the plot as -90, though LabelAngle() still gives 120.
  for (const Angle a : {Angle{90, -90}, Angle{0, 0}, Angle{45, -45}, Angle{120, -90}}) {
    category->Set_LabelAngle(a.degrees);
    EXPECT_EQ(chart.LabelAngle(), a.degrees);
    EXPECT_EQ(chart.plot()->xAxis->tickLabelRotation(), a.rotation) << a.degrees;
  }

  category->Set_Title(QStringLiteral("날짜"));
  EXPECT_EQ(chart.plot()->xAxis->label(), QStringLiteral("날짜"));
  EXPECT_EQ(chart.AxisTitle(qll::kCategoryAxis), QStringLiteral("날짜"));
  chart.Get_Axis()->Item(qll::kSecondValueAxis)->Set_Title(QStringLiteral("second"));
  // No series is tied to this axis, but a title has to make it visible.
  EXPECT_TRUE(chart.plot()->yAxis2->visible());
  EXPECT_EQ(chart.AxisTitle(qll::kSecondValueAxis), QStringLiteral("second"));

  // On the category axis Max is a point count: 10 slots for 4 points.
  category->Set_Max(10);
  settle();
  EXPECT_EQ(chart.AxisMax(qll::kCategoryAxis), 10.0);
  // Ten slots, 0 to 9, end half a slot after the last, at 9.5, although only four hold data.
  EXPECT_NEAR(chart.plot()->xAxis->range().upper, 9.5, 1e-9);
}

// With AutoScale on, the value axis fits the points in view; with it off, it fits the whole load,
// so it stays the same while scrolling.
TEST_F(ChartFXTest, AutoScaleFollowsTheVisibleWindow) {
  // Small counts in the first window, large ones far away.
  const int points = 2000;
  for (bool autoScale : {true, false}) {
    SCOPED_TRACE(autoScale);
    chart.Get_Axis()->Item(qll::kValueAxis)->Set_AutoScale(autoScale);
    // The counts jump from 9 to 1000 at point 500, far outside the first window.
    qlltest::loadChart(chart, 2, points, legendKey, dayLabel, [](int, int p) { return p < 500 ? 9.0 : 1000.0; });
    settle();
    if (autoScale)
      EXPECT_LT(chart.plot()->yAxis->range().upper, 20.0);
    else
      EXPECT_GE(chart.plot()->yAxis->range().upper, 1000.0);
  }
  auto* scroll = chart.findChild<QScrollBar*>();
  ASSERT_NE(scroll, nullptr);
  chart.Get_Axis()->Item(qll::kValueAxis)->Set_AutoScale(true);
  scroll->setValue(1500);
  // Read without settle(): moving the scroll bar has to rescale the axis by itself.
  EXPECT_GE(chart.plot()->yAxis->range().upper, 1000.0);
}

TEST_F(ChartFXTest, PointLabelsAppearAboveNonZeroBarsOnly) {
  const double values[] = {5, 0, 7};
  // On first and then off on the same chart, so the second round also shows that labels already
  // drawn go away.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    chart.SetPointLabels(on);
    qlltest::loadChart(chart, 1, 3, legendKey, dayLabel, [&values](int, int p) { return values[p]; });
    settle();
    QCustomPlot* plot = chart.plot();
    const QImage image = plot->toPixmap(plot->width(), plot->height()).toImage();
    const int top = plot->axisRect()->top();
    for (int p = 0; p < 3; ++p) {
      const int x = static_cast<int>(plot->xAxis->coordToPixel(p));
      // The strip searched for dark pixels is 31 wide and ends 8 above this row. For the zero
      // value the row is the axis itself, so nearly the whole height above that point must be free
      // of ink.
      const int barTop = static_cast<int>(plot->yAxis->coordToPixel(values[p]));
      // Stops short of the axis: its tick marks reach 5 px into the plot.
      const int dark = qlltest::countDark(image, QRect(x - 15, top, 31, barTop - 8 - top));
      if (on && values[p] != 0) {
        EXPECT_GT(dark, 0) << "no label above point " << p;
      } else {
        EXPECT_EQ(dark, 0) << "unexpected ink above point " << p;
      }
    }
  }
}

// With this many points the chart must draw just a window of them and thin the labels, while all
// values stay readable. The times are printed for information and not checked.
TEST_F(ChartFXTest, FiftyThousandPointsShowAWindowWithFewLabels) {
  const int series = 20, points = 50000;
  qlltest::applyTabSetup(chart, 0.0);
  auto category = chart.Get_Axis()->Item(2);
  const auto start = std::chrono::steady_clock::now();
  chart.OpenDataEx(qll::kCfxValues, series, points);
  for (int s = 0; s < series; ++s) chart.Set_SerLeg(s, legendKey(s));
  for (int p = 0; p < points; ++p) category->Set_Label(p, QStringLiteral("RCP%1").arg(p));
  for (int s = 0; s < series; ++s)
    for (int p = 0; p < points; ++p) chart.Set_ValueEx(static_cast<short>(s), p, (p * 7 + s) % 300);
  chart.CloseData(qll::kCfxValues);
  const auto loaded = std::chrono::steady_clock::now();
  settle();
  const auto drawn = std::chrono::steady_clock::now();
  using ms = std::chrono::duration<double, std::milli>;
  std::cout << "[ load 50000 x 20 ] " << ms(loaded - start).count() << " ms, first draw "
            << ms(drawn - loaded).count() << " ms" << std::endl;

  EXPECT_EQ(chart.PointCount(), points);
  // The very last cell: (349993 + 19) % 300 = 212.
  EXPECT_EQ(chart.ValueEx(19, 49999), (49999 * 7 + 19) % 300);
  ASSERT_EQ(chart.plot()->plottableCount(), series);
  int drawn19 = 0;
  // Zeros get no bar, so the bars held must equal the number of non-zero values, not the number of
  // points.
  for (int p = 0; p < points; ++p) drawn19 += (p * 7 + 19) % 300 != 0;
  EXPECT_EQ(barsOf(chart, 19)->data()->size(), drawn19);

  QCPAxis* x = chart.plot()->xAxis;
  // Thinned labels must stay with their own points: each tick lies in view and carries the label
  // of the point at its position. The limit of 200 holds at every zoom tried below. A failed
  // ASSERT leaves only this lambda, not the test.
  auto checkTicks = [&](const char* where) {
    SCOPED_TRACE(where);
    const QVector<double> ticks = x->tickVector();
    const QVector<QString> labels = x->tickVectorLabels();
    ASSERT_EQ(ticks.size(), labels.size());
    EXPECT_GT(labels.size(), 0);
    EXPECT_LE(labels.size(), 200);
    for (int i = 0; i < ticks.size(); ++i) {
      EXPECT_TRUE(x->range().contains(ticks[i]));
      EXPECT_EQ(labels[i], chart.PointLabel(static_cast<int>(ticks[i])));
    }
  };
  // The window starts half a slot before point 0, so that the first bar group is not cut.
  EXPECT_NEAR(x->range().lower, -0.5, 1e-9);
  EXPECT_GE(x->range().size(), 10.0);
  EXPECT_LE(x->range().size(), 100.0);
  checkTicks("first window");

  auto* scroll = chart.findChild<QScrollBar*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->isVisible());
  // The scroll bar counts the first point in view. Its maximum leaves one full window: with 40
  // points in view it would be 50000 - 40 = 49960.
  EXPECT_EQ(scroll->maximum(), points - static_cast<int>(std::lround(x->range().size())));
  scroll->setValue(30000);
  settle();
  // Value 30000 puts the slot of point 30000 at the left edge, half a category before its centre.
  EXPECT_NEAR(x->range().lower, 29999.5, 1e-9);
  checkTicks("scrolled");

  // Zooming out stops well before all points are drawn.
  x->setRange(-0.5, points - 0.5);
  settle();
  EXPECT_LE(x->range().size(), 1000.0);
  checkTicks("zoomed out");

  chart.ResetZoom();
  settle();
  EXPECT_NEAR(x->range().lower, -0.5, 1e-9);
  EXPECT_LE(x->range().size(), 100.0);
  // The scroll bar has to follow the reset, or its handle would not match the window shown.
  EXPECT_EQ(scroll->value(), 0);
}

TEST_F(ChartFXTest, WheelZoomsTheCategoryAxisOnly) {
  qlltest::loadChart(chart, 2, 500, legendKey, dayLabel, [](int s, int p) { return 1.0 + (p + s) % 9; });
  settle();
  const QCPRange before = chart.plot()->xAxis->range();
  const QPointF centre = chart.plot()->axisRect()->rect().center();
  // An angle of 240 is two wheel steps of 120 away from the user, which must narrow the range.
  QWheelEvent wheel(centre, chart.plot()->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart.plot(), &wheel);
  settle();
  EXPECT_LT(chart.plot()->xAxis->range().size(), before.size());
  // The wheel must leave the value axis standing on zero, where the bars begin.
  EXPECT_EQ(chart.plot()->yAxis->range().lower, 0.0);
  chart.ResetZoom();
  EXPECT_NEAR(chart.plot()->xAxis->range().size(), before.size(), 1e-9);
}

TEST_F(ChartFXTest, ExportsHaveTheWidgetSize) {
  qlltest::applyTabSetup(chart, 0.0);
  qlltest::loadChart(chart, 4, 30, legendKey, dayLabel, [](int s, int p) { return 1.0 + (p * 3 + s) % 40; });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QSize sizes[] = {{762, 334}, {1000, 744}, {400, 300}};
  // An export takes the size the widget has at that moment, so each size is set and laid out
  // before saving.
  for (const QSize& size : sizes) {
    chart.resize(size);
    settle();
    const QString png = dir.filePath(QStringLiteral("chart_%1.png").arg(size.width()));
    ASSERT_TRUE(chart.SaveAsPng(png));
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), size);
    // The colour of the last series proves that the image has content; its legend icon counts here
    // as well.
    EXPECT_GT(qlltest::countColor(image, image.rect(), barsOf(chart, 3)->brush().color()), 0);
  }
  const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
  ASSERT_TRUE(chart.SaveAsPdf(pdf));
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5).startsWith("%PDF"));
  // An empty path and a folder that does not exist must both be reported as false.
  EXPECT_FALSE(chart.SaveAsPng(QString()));
  EXPECT_FALSE(chart.SaveAsPng(dir.filePath(QStringLiteral("missing/folder/x.png"))));

  // Cleared first, so an image left there earlier cannot make the check pass.
  QApplication::clipboard()->clear();
  chart.CopyImage();
  EXPECT_EQ(QApplication::clipboard()->image().size(), chart.size());
}

TEST_F(ChartFXTest, ToolBarOffersItsCommands) {
  auto* bar = chart.findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  // isVisibleTo() asks whether the bar would show along with the chart, so it tests the bar's own
  // setting.
  EXPECT_FALSE(bar->isVisibleTo(&chart));
  chart.SetToolBar(true);
  EXPECT_TRUE(bar->isVisibleTo(&chart));
  QStringList texts;
  for (QAction* a : bar->actions()) texts << a->text();
  // The order matters as well as the texts: the actions are triggered by index below, 3 for "Reset
  // zoom" and 2 for "Copy".
  EXPECT_EQ(texts, QStringList({"PNG", "PDF", "Copy", "Reset zoom"}));

  qlltest::loadChart(chart, 3, 400, legendKey, dayLabel, [](int, int p) { return 1.0 + p % 5; });
  settle();
  chart.findChild<QScrollBar*>()->setValue(200);
  // Makes sure the chart has really scrolled away; otherwise the reset would have nothing to undo.
  ASSERT_GT(chart.plot()->xAxis->range().lower, 100);
  bar->actions().at(3)->trigger();
  EXPECT_NEAR(chart.plot()->xAxis->range().lower, -0.5, 1e-9);

  QApplication::clipboard()->clear();
  bar->actions().at(2)->trigger();
  EXPECT_FALSE(QApplication::clipboard()->image().isNull());

  chart.SetToolBar(false);
  EXPECT_FALSE(bar->isVisibleTo(&chart));
}

// Moves a loaded chart to a larger window and back without loading it again: bars, values and
// texts must survive both moves.
TEST(ChartFXReparent, KeepsContentInAnotherWindowAndBack) {
  QWidget home;
  home.resize(762, 334);
  // The window that is the parent at the end deletes the chart, and by then that is home again.
  auto* chart = new TChartFX(&home);
  chart->setGeometry(0, 0, 762, 334);
  home.show();
  qlltest::applyTabSetup(*chart, 7);
  qlltest::loadChart(*chart, 3, 7, legendKey, dayLabel, [](int s, int p) { return 5.0 + 3 * s + p; });
  ASSERT_TRUE(qlltest::waitUntilDrawn(*chart));

  // Looks for each series' colour in a picture of the whole control, with the plot area shifted by
  // the plot's place in it. It is called again after each move.
  auto barsShown = [chart] {
    const QImage image = chart->grab().toImage();
    const QRect area = chart->plot()->axisRect()->rect().translated(chart->plot()->pos());
    for (int s = 0; s < 3; ++s)
      if (qlltest::countColor(image, area, barsOf(*chart, s)->brush().color()) == 0) return false;
    return true;
  };
  ASSERT_TRUE(barsShown());

  QWidget full;
  full.resize(1000, 744);
  full.show();
  chart->setParent(&full);
  chart->setGeometry(0, 0, 1000, 744);
  // setParent() hides a widget, so it must be shown again after each change of parent, or there
  // would be nothing to wait for.
  chart->show();
  ASSERT_TRUE(qlltest::waitUntilDrawn(*chart));
  // The plot must take the full width of the new window and not keep the 762 of the old one.
  EXPECT_EQ(chart->plot()->width(), 1000);
  EXPECT_TRUE(barsShown());

  chart->setParent(&home);
  chart->setGeometry(0, 0, 762, 334);
  chart->show();
  ASSERT_TRUE(qlltest::waitUntilDrawn(*chart));
  EXPECT_EQ(chart->plot()->width(), 762);
  EXPECT_TRUE(barsShown());
  EXPECT_EQ(chart->SeriesCount(), 3);
  // Still 5 + 3 * 2 + 6 = 17 from the single load at the start.
  EXPECT_EQ(chart->ValueEx(2, 6), 17.0);
  EXPECT_EQ(chart->SerLeg(2), legendKey(2));
  EXPECT_EQ(chart->plot()->xAxis->tickVectorLabels().size(), 7);
}

}  // namespace
