// Forty series, as a busy workspace gives them, in each view of the chart: rendered off screen and
// kept as PNG under chart-screens/ beside the test program, to be looked at.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <random>
#include <set>

#include "ChartFXTestSupport.h"
#include "platform/chartfx/ChartFXParts.h"

namespace {

using qll::TChartFX;

// The LegendHover view also divides by this to find the place of one bar within its group.
constexpr int kSeries = 40;

// ShowsTheView switches on this twice: the first switch puts the chart into the view, the second
// checks the picture. A new view needs a case in both.
enum class View { LegendHover, SeriesOff, Stacked, Sorted, SortedStacked, CrowdedLabels };

// One run of the test. The name serves as PNG file name and as test name, so it must be unique and
// hold only letters, digits and underscores, as gtest demands.
struct Shot {
  const char* name;
  View view;
  int points;
  QSize size;
};

// Two neighbouring series share an EQ number. Series 5 gives 5 / 2 + 1 = 3, padded to "03", and 5
// % 2 + 1 = 2, so "EQ03\t[PR2]"; the tool tip check in ShowsTheView spells this text out.
QString legend(int s) {
  return QStringLiteral("EQ%1\t[PR%2]").arg(s / 2 + 1, 2, 10, QLatin1Char('0')).arg(s % 2 + 1);
}

// Without longNames one point in seven (3, 10, 17 and so on) still gets the long form: point 3 is
// "RCP-ARF-LONG-RECIPE-NAME-3<LOT-9003>", point 4 is "RCP-KRF-1148". With longNames each label has
// a lot, which the two-line check of the crowded view relies on.
QString recipe(int p, bool longNames) {
  if (longNames || p % 7 == 3)
    return QStringLiteral("RCP-%1-LONG-RECIPE-NAME-%2<LOT-%3>").arg(p % 2 ? "ARF" : "KRF").arg(p).arg(9000 + p);
  return QStringLiteral("RCP-%1-%2").arg(p % 2 ? "ARF" : "KRF").arg(1000 + 37 * p);
}

QString screenDir() {
  const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("chart-screens"));
  // mkpath() also succeeds when the folder is already there. If it cannot be made, save() fails on
  // the file.
  QDir().mkpath(dir);
  return dir;
}

// SetUp loads the shot's data and draws it; the test then changes the view, settles again and
// reads colours back from a picture of the whole control. Positions from the plot's axes count
// from the plot's own corner, so plot()->pos() must be added before they are used on that picture.
class ChartScreenshot : public ::testing::TestWithParam<Shot> {
 protected:
  void SetUp() override {
    const Shot shot = GetParam();
    // The fixed seed gives the same counts in each run, so pictures of two runs can be compared.
    std::mt19937 random(20240513);
    counts.resize(static_cast<size_t>(kSeries) * shot.points);
    // About one count in four is zero, the others are multiples of 5 from 5 to 200. They lie
    // series by series: series s at point p is at s * points + p.
    for (double& c : counts) c = random() % 4 ? 5 * (1 + random() % 40) : 0;
    tab.resize(shot.size);
    // The tab is the chart's Qt parent and deletes it, so the fixture must not.
    chart = new TChartFX(&tab);
    chart->setGeometry(QRect(QPoint(0, 0), shot.size));
    tab.show();
    qlltest::applyTabSetup(*chart, 0.0);
    qlltest::loadChart(
        *chart, kSeries, shot.points, legend, [&](int p) { return recipe(p, shot.view == View::CrowdedLabels); },
        [&](int s, int p) { return counts[static_cast<size_t>(s) * shot.points + p]; });
    settle();
  }
  // After a change of view this has to run before ticks, ranges or pixel positions are read:
  // replot() lays the plot out anew before it returns.
  void settle() {
    EXPECT_TRUE(qlltest::waitUntilDrawn(*chart));
    chart->plot()->replot();
  }
  // The whole control as on screen, with a tool tip painted where it shows.
  QImage grab() {
    QImage image = chart->grab().toImage();
    // A tool tip is a top-level window of its own, so grabbing the chart leaves it out. It is
    // found by Qt's internal class name and painted at its screen position less that of the chart.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
      QPainter painter(&image);
      painter.drawPixmap(w->pos() - chart->mapToGlobal(QPoint(0, 0)), w->grab());
    }
    return image;
  }
  QRect plotArea() const { return chart->plot()->axisRect()->rect().translated(chart->plot()->pos()); }
  QColor colour(int s) const { return qll::cfx::seriesColor(s); }
  double value(int s, int p) const { return counts[static_cast<size_t>(s) * GetParam().points + p]; }
  // Categories lie at whole numbers, so rounding inward keeps those whose centre is in view: a
  // range of -0.5 to 59.5 gives 0 to 59. The limits matter when the range runs past the data.
  int visibleFirst() const { return std::max(0, static_cast<int>(std::ceil(chart->plot()->xAxis->range().lower))); }
  int visibleLast() const {
    return std::min(GetParam().points - 1, static_cast<int>(std::floor(chart->plot()->xAxis->range().upper)));
  }
  void save(const QImage& image) {
    const QString path = QDir(screenDir()).filePath(QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));
    // A failure here leaves only this helper; the test goes on to its pixel checks.
    ASSERT_TRUE(image.save(path)) << path.toStdString();
  }
  // Labelled category ticks lie at least a label's thickness apart, so no two labels overlap.
  void expectLabelsApart() {
    QCPAxis* x = chart->plot()->xAxis;
    const QVector<double> ticks = x->tickVector();
    ASSERT_EQ(ticks.size(), x->tickVectorLabels().size());
    // With fewer than two ticks the loop below would compare nothing and pass.
    ASSERT_GE(ticks.size(), 2);
    const double thickness = QFontMetricsF(x->tickLabelFont()).height();  // labels stand upright
    for (int i = 1; i < ticks.size(); ++i) EXPECT_GE(x->coordToPixel(ticks[i]) - x->coordToPixel(ticks[i - 1]), thickness);
  }

  std::vector<double> counts;
  QWidget tab;
  TChartFX* chart = nullptr;
};

TEST_P(ChartScreenshot, ShowsTheView) {
  const Shot shot = GetParam();
  QCustomPlot* plot = chart->plot();
  // Forty series stack by themselves; these two views are of the grouped bars, chosen.
  if (shot.view == View::LegendHover || shot.view == View::SeriesOff) chart->SetStacked(false);
  switch (shot.view) {
    case View::LegendHover: {
      // The entry is looked up by its plottable, so the pointer meets series 5 wherever the legend
      // has put it.
      const QPoint entry = plot->legend->itemWithPlottable(plot->plottable(5))->rect().center();
      QMouseEvent move(QEvent::MouseMove, entry, plot->mapToGlobal(entry), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(plot, &move);
      // And the tool tip of a bar of that series that has a count.
      int p = 0;
      while (value(5, p) == 0) ++p;
      // A group takes 0.8 of a category around p, 0.02 for each of 40 bars. Series 5 covers p -
      // 0.3 to p - 0.28, and 5.5 aims at its middle, p - 0.29. Half the count as height keeps the
      // point off the bar's edges.
      const double key = p - 0.4 + 0.8 / kSeries * 5.5;
      const QPoint bar(static_cast<int>(plot->xAxis->coordToPixel(key)),
                       static_cast<int>(plot->yAxis->coordToPixel(value(5, p) / 2)));
      QHelpEvent help(QEvent::ToolTip, bar, plot->mapToGlobal(bar));
      QApplication::sendEvent(plot, &help);
      settle();
      ASSERT_TRUE(QToolTip::isVisible());
      // Three lines: legend, category and count, with the legend's tab shown as two blanks.
      EXPECT_EQ(QToolTip::text(), QStringLiteral("EQ03  [PR2]\n%1\n%2").arg(recipe(p, false)).arg(value(5, p)));
      break;
    }
    case View::SeriesOff:
      // Ten series stay on: 0, 4, 8 up to 36. The check of the picture uses the same rule.
      for (int s = 0; s < kSeries; ++s) chart->SetSeriesVisible(s, s % 4 == 0);
      break;
    case View::Stacked:
      chart->SetStacked(true);
      break;
    case View::Sorted:
      chart->SetSorted(true);
      break;
    case View::SortedStacked:
      chart->SetSorted(true);
      chart->SetStacked(true);
      break;
    case View::CrowdedLabels:
      chart->SetStacked(true);
      // Asks for 150 categories within 1000 pixels, under 7 pixels each, so the upright labels
      // have to be thinned.
      plot->xAxis->setRange(-0.5, 149.5);
      break;
  }
  settle();
  const QImage image = grab();
  save(image);
  const QRect area = plotArea();
  // Alpha is masked off here and in the scan below, so only red, green and blue have to match.
  std::set<QRgb> seriesColours;
  for (int s = 0; s < kSeries; ++s)  // greys would match the edges of the black total labels
    if (colour(s).red() != colour(s).green() || colour(s).green() != colour(s).blue())
      seriesColours.insert(colour(s).rgb() & 0xffffff);

  switch (shot.view) {
    case View::LegendHover:
      // The pointed series keeps its colour; the others are drawn faded.
      EXPECT_GT(qlltest::countColor(image, area, colour(5)), 0);
      // Series 4 and 6 catch a highlight that is off by one, 0 and 39 are the two ends.
      for (int s : {0, 4, 6, 39}) EXPECT_EQ(qlltest::countColor(image, area, colour(s)), 0) << s;
      break;
    case View::SeriesOff:
      for (int s = 0; s < kSeries; ++s) {
        const int seen = qlltest::countColor(image, area, colour(s));
        if (s % 4 == 0)
          EXPECT_GT(seen, 0) << "shown series " << s << " has no bar";
        else
          EXPECT_EQ(seen, 0) << "hidden series " << s << " is drawn";
      }
      break;
    case View::Stacked:
    case View::SortedStacked:
    case View::CrowdedLabels: {
      const int baseline = static_cast<int>(plot->yAxis->coordToPixel(0)) + plot->pos().y();
      int previousTop = -1;
      for (int p = visibleFirst(); p <= visibleLast(); ++p) {
        const double width = plot->xAxis->coordToPixel(p + 0.4) - plot->xAxis->coordToPixel(p - 0.4);
        EXPECT_GT(width, 2.0) << "stack " << p << " is a sliver";
        if (chart->ShownTotal(p) <= 0) continue;
        // The stack is drawn: its highest series-coloured pixel stands as high as its total. A few
        // columns across it, since the cumulative line may cross its top.
        const int centre = static_cast<int>(plot->xAxis->coordToPixel(p)) + plot->pos().x();
        // Rows count downwards, so the smallest y found is the highest pixel. With no series
        // colour in the columns the top stays at the baseline.
        int top = baseline;
        // At most seven columns are scanned: a width of 12 gives 6 - 1 = 5, limited to 3 on each
        // side, and a width of 2.5 gives 0, the centre alone.
        const int spread = std::clamp(static_cast<int>(width / 2) - 1, 0, 3);  // inside this stack only
        for (int x = centre - spread; x <= centre + spread; ++x) {
          int y = area.top();
          while (y < baseline && !seriesColours.count(image.pixel(x, y) & 0xffffff)) ++y;
          top = std::min(top, y);
        }
        const int expectedTop = static_cast<int>(plot->yAxis->coordToPixel(chart->ShownTotal(p))) + plot->pos().y();
        EXPECT_NEAR(top, expectedTop, 3) << "stack " << p;
        if (shot.view == View::SortedStacked) {
          // A shorter stack has a larger top. One pixel is allowed for rounding, and the start
          // value of -1 lets the first stack pass.
          EXPECT_GE(top, previousTop - 1) << "stack " << p << " is taller than the one before";
          previousTop = top;
        }
      }
      if (shot.view == View::CrowdedLabels) {
        // Recipe and lot on two lines, a long recipe cut in its middle.
        for (const QString& label : plot->xAxis->tickVectorLabels()) {
          const QStringList lines = label.split(u'\n');
          ASSERT_EQ(lines.size(), 2) << label.toStdString();
          EXPECT_TRUE(lines[1].startsWith(QStringLiteral("<LOT-"))) << label.toStdString();
        }
      }
      expectLabelsApart();
      break;
    }
    case View::Sorted: {
      EXPECT_GT(qlltest::countColor(image, area, QColor(0x30, 0x30, 0x30)), 50) << "no cumulative line";
      EXPECT_TRUE(plot->yAxis2->visible());
      // This covers all points, in view or not; equal totals may stand side by side.
      for (int i = 1; i < shot.points; ++i) EXPECT_GE(chart->ShownTotal(i - 1), chart->ShownTotal(i));
      for (int s = 0; s < kSeries; ++s) EXPECT_GT(qlltest::countColor(image, area, colour(s)), 0) << s;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FortySeries, ChartScreenshot,
    ::testing::Values(Shot{"legend_hover", View::LegendHover, 60, {762, 334}},
                      Shot{"series_off", View::SeriesOff, 60, {762, 334}},
                      Shot{"stacked", View::Stacked, 60, {762, 334}},
                      Shot{"sorted", View::Sorted, 60, {762, 334}},
                      Shot{"sorted_stacked_full", View::SortedStacked, 60, {1000, 744}},
                      Shot{"crowded_labels", View::CrowdedLabels, 300, {1000, 744}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
