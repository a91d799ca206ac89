// Realistic charts saved as PNG: every series must show bars in the first window.
// Set QLL_CHART_SNAPSHOT_DIR to keep the images for a look.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QDate>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <random>

#include "ChartFXTestSupport.h"

namespace {

// The daily flag switches more than the labels: also the form of the legends, the range of the
// counts and the category Max, which is the point count for days and 0 for recipes.
struct Snapshot {
  const char* file;
  int points;
  bool daily;
};

class ChartSnapshot : public ::testing::TestWithParam<Snapshot> {};

// Series 3 gives "EQ02[PR2]" in a daily chart and "EQ02\t[PR2]" otherwise.
QString seriesKey(int s, bool daily) {
  const QString eqp = QStringLiteral("EQ%1").arg(s / 2 + 1, 2, 10, QLatin1Char('0'));
  const QString process = QStringLiteral("PR%1").arg(s % 2 + 1);
  return daily ? eqp + '[' + process + ']' : eqp + QStringLiteral("\t[") + process + ']';
}

TEST_P(ChartSnapshot, SavesChartWithEverySeriesVisible) {
  const Snapshot shot = GetParam();
  const int series = 20;
  std::mt19937 random(20240513);
  std::vector<double> counts(static_cast<size_t>(series) * shot.points);
  // Daily counts run from 1200 to 2799 without gaps. Recipe counts are multiples of 25 up to 400,
  // about one in five of them zero.
  for (double& c : counts)
    c = shot.daily ? 1200 + random() % 1600 : static_cast<double>(random() % 5 ? 25 * (1 + random() % 16) : 0);
  // The first points carry every series, so each colour must appear in the first window.
  for (int s = 0; s < series && !shot.daily; ++s) counts[static_cast<size_t>(s) * shot.points + s % 5] = 25 + 25 * s;

  QWidget tab;
  tab.resize(762, 334);
  qll::TChartFX chart(&tab);
  chart.setGeometry(0, 0, 762, 334);
  tab.show();
  qlltest::applyTabSetup(chart, shot.daily ? shot.points : 0.0);
  const QDate first(2024, 5, 13);
  qlltest::loadChart(
      chart, series, shot.points, [&](int s) { return seriesKey(s, shot.daily); },
      [&](int p) {
        return shot.daily ? QLocale::system().toString(first.addDays(p), QLocale::ShortFormat)
                          : QStringLiteral("RCP-%1-%2").arg(p % 2 ? "ARF" : "KRF").arg(1000 + 37 * p);
      },
      [&](int s, int p) { return counts[static_cast<size_t>(s) * shot.points + p]; });
  ASSERT_TRUE(qlltest::waitUntilDrawn(chart));
  chart.plot()->replot();

  QTemporaryDir tmp;
  // Without the variable the PNG goes to a folder that is deleted with tmp, so it must be read
  // back before this test returns. A folder named by the variable is not created here and has to
  // exist.
  const QString dir = qEnvironmentVariableIsSet("QLL_CHART_SNAPSHOT_DIR")
                          ? qEnvironmentVariable("QLL_CHART_SNAPSHOT_DIR")
                          : tmp.path();
  const QString path = QDir(dir).filePath(QString::fromLatin1(shot.file));
  ASSERT_TRUE(chart.SaveAsPng(path)) << path.toStdString();
  const QImage saved(path);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), chart.size());

  // Bars are told apart by colour inside the plot area (the legend icons lie outside it).
  chart.plot()->replot();
  // Drawn from the plot alone, not the whole control, so axisRect() fits this image without a
  // shift.
  const QImage drawn = chart.plot()->toPixmap(chart.plot()->width(), chart.plot()->height()).toImage();
  const QRect plotArea = chart.plot()->axisRect()->rect();
  for (int s = 0; s < series; ++s) {
    // The colour is taken from the plottable itself, so the check holds for whatever palette the
    // chart uses.
    const QColor color = chart.plot()->plottable(s)->brush().color();
    EXPECT_GT(qlltest::countColor(drawn, plotArea, color), 0) << "series " << s << " has no visible bar";
  }
  const QCPRange window = chart.plot()->xAxis->range();
  // The seven days fit into such a window, but the 150 recipes must not all be in view at the
  // start.
  EXPECT_LE(window.size(), 100.5);
  EXPECT_EQ(chart.plot()->xAxis->tickVectorLabels().size(), chart.plot()->xAxis->tickVector().size());
  // Labels may be thinned, but at least five must remain, or one for each point if there are
  // fewer.
  EXPECT_GE(chart.plot()->xAxis->tickVectorLabels().size(), std::min<qsizetype>(shot.points, 5));
}

INSTANTIATE_TEST_SUITE_P(Charts, ChartSnapshot,
                         ::testing::Values(Snapshot{"chart_daily.png", 7, true},
                                           Snapshot{"chart_recipe.png", 150, false}),
                         [](const auto& info) { return std::string(info.param.daily ? "DailyWeek" : "Recipes150"); });

}  // namespace
