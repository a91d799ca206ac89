// Every count a chart is given is drawn: forty series over forty categories, in the view the chart
// shows with no setting changed, at the size of its tab in the designed window and larger. Each
// non-zero value must leave pixels of its series' colour inside its category's slot.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QScrollBar>
#include <random>

#include "ChartFXTestSupport.h"
#include "platform/chartfx/ChartFXParts.h"

namespace {

using qll::TChartFX;

constexpr int kSeries = 40;
constexpr int kPoints = 40;

class ChartPixels : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    // Counts as a week of a busy loader gives them: mostly lots of 25, some single wafers beside
    // hundreds, and gaps.
    std::mt19937 random(4711);
    counts.resize(static_cast<size_t>(kSeries) * kPoints);
    for (double& c : counts) {
      const unsigned r = random() % 10;
      c = r < 2 ? 0 : r < 4 ? 1 + random() % 3 : r < 9 ? 25 * (1 + random() % 6) : 100 + random() % 200;
    }
    chart.resize(GetParam());
    chart.show();
    qlltest::applyTabSetup(chart, 0.0);
    qlltest::loadChart(
        chart, kSeries, kPoints,
        [](int s) { return QStringLiteral("EQ%1\t[PR%2]").arg(s / 2 + 1, 2, 10, QLatin1Char('0')).arg(s % 2 + 1); },
        [](int p) { return QStringLiteral("RCP-%1<LOT%2>").arg(1000 + 37 * p).arg(p); },
        [this](int s, int p) { return value(s, p); });
    ASSERT_TRUE(qlltest::waitUntilDrawn(chart));
  }
  double value(int s, int p) const { return counts[static_cast<size_t>(s) * kPoints + p]; }

  std::vector<double> counts;
  TChartFX chart;
};

TEST_P(ChartPixels, EveryNonZeroCountHasPixelsOfItsSeries) {
  QCustomPlot* plot = chart.plot();
  // Forty grouped bars a category would be slivers at these sizes: the chart stacks by itself.
  EXPECT_TRUE(chart.Stacked());
  auto* scroll = chart.findChild<QScrollBar*>(QStringLiteral("chartScroll"));
  ASSERT_NE(scroll, nullptr);
  int checked = 0;
  int missing = 0;
  int position = 0;
  while (position < kPoints) {
    scroll->setValue(position);
    ASSERT_TRUE(qlltest::waitUntilDrawn(chart));
    plot->replot();
    const QImage image = plot->grab().toImage();
    const QRect area = plot->axisRect()->rect();
    const QCPRange range = plot->xAxis->range();
    const int first = std::max(position, static_cast<int>(std::ceil(range.lower + 0.5)));
    const int last = std::min(kPoints - 1, static_cast<int>(std::floor(range.upper - 0.5)));
    ASSERT_GE(last, first) << "the window shows no whole category";
    for (int shown = first; shown <= last; ++shown) {
      const int p = chart.ShownPoint(shown);
      const int left = static_cast<int>(std::floor(plot->xAxis->coordToPixel(shown - 0.5)));
      const int right = static_cast<int>(std::ceil(plot->xAxis->coordToPixel(shown + 0.5)));
      const QRect slot(QPoint(std::max(left, area.left()), area.top()), QPoint(std::min(right, area.right()), area.bottom()));
      for (int s = 0; s < kSeries; ++s) {
        if (value(s, p) == 0) continue;
        ++checked;
        if (qlltest::countColor(image, slot, qll::cfx::seriesColor(s)) == 0) {
          ++missing;
          ADD_FAILURE() << "series " << s << " (" << value(s, p) << ") not drawn in category " << p << " at position "
                        << shown << (chart.Stacked() ? " (stacked)" : " (grouped)");
        }
      }
    }
    position = last + 1;
  }
  EXPECT_EQ(missing, 0) << "of " << checked << " non-zero counts";
}

// The chart tab at the designed window size, and a maximised window on 1920 x 1080.
INSTANTIATE_TEST_SUITE_P(TabSizes, ChartPixels, ::testing::Values(QSize(762, 334), QSize(1880, 760)),
                         [](const auto& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
