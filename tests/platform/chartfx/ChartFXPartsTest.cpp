// The arithmetic behind the chart: tick steps, windows, label placement, legend texts.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/chartfx/ChartFXParts.h"

using namespace qll::cfx;

TEST(ChartParts, WholeTickStepIsNeverFractional) {
  struct Case {
    double raw, expected;
  };
  const Case cases[] = {{0.2, 1}, {0.5, 1}, {1.0, 1}, {1.2, 2}, {2.0, 2}, {2.5, 5},
                        {4.0, 5}, {6.0, 10}, {25, 50}, {120, 200}, {-3, 1}, {NAN, 1}};
  for (const Case& c : cases) EXPECT_EQ(wholeTickStep(c.raw), c.expected) << "raw " << c.raw;
}

TEST(ChartParts, CategoryLabelStepLeavesRoomForEveryLabel) {
  struct Case {
    double visible, pixels, thickness, minStep;
    int expected;
  };
  const Case cases[] = {
      {7, 600, 15, 1.0, 1},      // a week fits easily
      {50, 600, 15, 1.0, 2},     // 40 labels fit, 50 do not
      {100, 600, 15, 1.0, 5},    // 3 would do, the next readable step is 5
      {1000, 600, 15, 1.0, 50},  // zoomed far out
      {7, 600, 15, 3.0, 3},      // a requested step wins when it is wider
      {7, 600, 15, 0.0, 1},      // 0 means every point
      {7, 0, 15, 1.0, 1},        // not laid out yet
  };
  for (const Case& c : cases) {
    const int step = categoryLabelStep(c.visible, c.pixels, c.thickness, c.minStep);
    EXPECT_EQ(step, c.expected) << c.visible << " points on " << c.pixels << " px";
    if (c.pixels > 0) {
      EXPECT_LE(std::ceil(c.visible / step) * c.thickness, c.pixels + c.thickness);
    }
  }
}

TEST(ChartParts, WindowShowsAsManyReadableCategoriesAsFit) {
  struct Case {
    double axis, label;
    int series, expected;
  };
  // A label 19 px thick; 40 grouped series need 150 px a category (3 px a bar); one stack needs the label.
  const Case cases[] = {{560, 19, 40, 3},  {560, 19, 1, 29},    {560, 32, 0, 17}, {100000, 19, 1, 5263},
                        {100, 19, 40, 1},  {0, 19, 3, 1},       {700, 19, 5, 36}};
  for (const Case& c : cases)
    EXPECT_EQ(windowPoints(c.axis, pointPixels(c.label, c.series)), c.expected)
        << c.axis << " px, label " << c.label << ", " << c.series << " series";
}

TEST(ChartParts, GroupedBarsTooThinChooseTheStack) {
  struct Case {
    double axis;
    int series, points;
    bool thin;
  };
  const Case cases[] = {{700, 40, 40, true}, {700, 5, 40, false}, {700, 40, 2, false}, {700, 1, 5000, false},
                        {1880, 40, 40, true}, {1880, 14, 400, false}, {700, 20, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(groupedTooThin(c.axis, c.series, c.points), c.thin) << c.axis << " px, " << c.series << " x " << c.points;
}

TEST(ChartParts, EveryCountInAStackGetsAPixel) {
  struct Case {
    std::vector<double> values;
    double scale;
    std::vector<int> heights;
  };
  const Case cases[] = {
      {{3, 5}, 10, {30, 50}},                // large enough: as scaled
      {{200, 1, 0, 2}, 0.1, {18, 1, 0, 1}},  // the small ones take their pixel from the tallest
      {{1, 1, 1}, 0.01, {1, 1, 1}},          // taller than the total only where every count needs its pixel
      {{0, 0}, 1, {0, 0}},
      {{2.5, 2.5}, 1, {3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(stackPixelHeights(c.values, c.scale), c.heights) << c.values.size();
}

TEST(ChartParts, ClampWindowStaysInsideThePoints) {
  struct Case {
    QCPRange wanted;
    int extent, maxVisible;
    QCPRange expected;
  };
  const Case cases[] = {
      {{-0.5, 49.5}, 50000, 1000, {-0.5, 49.5}},           // allowed as it is
      {{-20.5, 29.5}, 50000, 1000, {-0.5, 49.5}},          // dragged past the first point
      {{49980, 50030}, 50000, 1000, {49949.5, 49999.5}},   // dragged past the last point
      {{-0.5, 49999.5}, 50000, 1000, {24499.5, 25499.5}},  // zoomed out too far: keeps the centre
      {{10.2, 10.4}, 50000, 1000, {9.8, 10.8}},            // zoomed in below one point
      {{-0.5, 99.5}, 7, 1000, {-0.5, 6.5}},                // fewer points than the window
      {{-0.5, 9.5}, 0, 1000, {-0.5, 0.5}},                 // no points at all
  };
  for (const Case& c : cases) {
    const QCPRange r = clampWindow(c.wanted, c.extent, c.maxVisible);
    EXPECT_NEAR(r.lower, c.expected.lower, 1e-9) << c.wanted.lower << ".." << c.wanted.upper;
    EXPECT_NEAR(r.upper, c.expected.upper, 1e-9) << c.wanted.lower << ".." << c.wanted.upper;
  }
}

TEST(ChartParts, BarLabelGoesWhereItFits) {
  struct Case {
    double barWidth, roomAbove, textWidth;
    LabelFit expected;
  };
  const double textHeight = 13, inkHeight = 9;
  const Case cases[] = {
      {40, 100, 24, LabelFit::Horizontal},  // wide bar
      {12, 100, 24, LabelFit::Vertical},    // narrow bar, upright text fits
      {12, 20, 24, LabelFit::None},         // upright text would leave the plot
      {40, 10, 24, LabelFit::None},         // no room above a wide bar either
      {4, 100, 24, LabelFit::None},         // thinner than the digits
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitBarLabel(c.barWidth, c.roomAbove, c.textWidth, textHeight, inkHeight), c.expected)
        << "bar " << c.barWidth << " room " << c.roomAbove;
}

TEST(ChartParts, DisplayTextShowsTabsAsBlanks) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"EQ1\t[PR1]", "EQ1  [PR1]"}, {"EQ1[PR1]", "EQ1[PR1]"}, {"a\r\nb", "a  b"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(displayText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
}

TEST(ChartParts, LongCategoryLabelsAreCut) {
  const QFontMetricsF fm(QFont(QStringLiteral("Sans"), 8));
  const QString longName = QStringLiteral("A_VERY_LONG_RECIPE_NAME_FOR_TESTING<LOT00123>");
  struct Case {
    QString label;
    double maxPixels;
    bool cut;
  };
  const Case cases[] = {{longName, 100, true}, {longName, 2000, false}, {QStringLiteral("R1<L7>"), 100, false},
                        {QStringLiteral("EQ1\t[PR1]"), 2000, false}};
  for (const Case& c : cases) {
    const QString text = tickText(c.label, fm, c.maxPixels);
    // A name<part> label on two lines: the name, then the part.
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), tickLines(c.label)) << text.toStdString();
    ASSERT_EQ(lines.size(), c.label.contains(u'<') ? 2 : 1) << text.toStdString();
    const QString name = lines.size() == 2 ? c.label.left(c.label.indexOf(u'<')) : c.label;
    if (lines.size() == 2) {
      EXPECT_EQ(lines[1], c.label.mid(c.label.indexOf(u'<')));
    }
    const QString& shown = lines[0];
    EXPECT_LE(fm.horizontalAdvance(shown), c.maxPixels) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u'\t'));
    if (c.cut) {
      // Cut in the middle: the beginning and the end of the name stay readable.
      const qsizetype dots = shown.indexOf(QChar(0x2026));
      ASSERT_GT(dots, 0) << shown.toStdString();
      ASSERT_LT(dots, shown.size() - 1) << shown.toStdString();
      EXPECT_TRUE(name.startsWith(shown.left(dots)));
      EXPECT_TRUE(name.endsWith(shown.mid(dots + 1)));
    } else {
      EXPECT_EQ(shown, displayText(name));
    }
  }
}

TEST(ChartParts, SeriesColoursAreDistinct) {
  std::set<QRgb> seen;
  for (int i = 0; i < 60; ++i) seen.insert(seriesColor(i).rgb());
  EXPECT_EQ(seen.size(), 60u);
}

TEST(ChartParts, ParetoOrderAndCumulativePercent) {
  struct Case {
    std::vector<double> totals;
    std::vector<int> order;
    std::vector<double> cumulative;
  };
  const Case cases[] = {
      {{5, 20, 0, 20, 15}, {1, 3, 4, 0, 2}, {100.0 * 20 / 60, 100.0 * 40 / 60, 100.0 * 55 / 60, 100, 100}},
      {{1, 2, 3}, {2, 1, 0}, {50, 100.0 * 5 / 6, 100}},
      {{0, 0}, {0, 1}, {0, 0}},  // nothing counted: no share to show
      {{NAN, 4}, {1, 0}, {100, 100}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<int> order = paretoOrder(c.totals);
    EXPECT_EQ(order, c.order);
    std::vector<double> ordered;
    for (int i : order) ordered.push_back(c.totals[static_cast<size_t>(i)]);
    const std::vector<double> cumulative = cumulativePercent(ordered);
    ASSERT_EQ(cumulative.size(), c.cumulative.size());
    for (size_t i = 0; i < cumulative.size(); ++i) EXPECT_NEAR(cumulative[i], c.cumulative[i], 1e-9) << i;
  }
}

TEST(ChartParts, SpreadsheetTextsCannotBecomeFormulas) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"}, {"+SUM(A1)", "'+SUM(A1)"}, {"-2+3", "'-2+3"},
                        {"@cmd", "'@cmd"}, {"-12", "-12"}, {"+1.5", "+1.5"}, {"RCP-1", "RCP-1"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(spreadsheetText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ChartParts, DelimitedLinesKeepFieldsApart) {
  struct Case {
    QStringList fields;
    char delimiter;
    const char* line;
  };
  const Case cases[] = {
      {{"R1", "3", "4"}, ',', "R1,3,4"},
      {{"R1,L2", "say \"hi\"", "a\nb"}, ',', "\"R1,L2\",\"say \"\"hi\"\"\",\"a\nb\""},
      {{"EQ1\t[PR1]", "5"}, '\t', "EQ1  [PR1]\t5"},
      {{"a\r\nb", ""}, '\t', "a  b\t"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(delimitedLine(c.fields, QLatin1Char(c.delimiter)), QString::fromUtf8(c.line)) << c.line;
}
