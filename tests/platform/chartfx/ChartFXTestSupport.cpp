/*
 * Prepares a chart for the chart tests and reads back what it drew. applyTabSetup configures the
 * axes, then loadChart fills series, legends and labels between an open and a close call. The
 * result is checked on pixels of a grabbed image or on the plot's own bar data. Replots may be
 * queued, so waitUntilDrawn belongs between loading and looking at the window.
 */
#include "ChartFXTestSupport.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QVariant>
#include <QWindow>

#include "TestSupport.h"

namespace qlltest {

void applyTabSetup(qll::TChartFX& chart, double categoryMax) {
  chart.SetToolBar(true);
  chart.SetSerLegBox(true);
  chart.SetPointLabels(true);
  chart.Get_Axis()->Item(qll::kValueAxis)->Set_Max(0.0);
  chart.Get_Axis()->Item(qll::kValueAxis)->Set_Title(QStringLiteral("Wafer 수량"));
  chart.Get_Axis()->Item(qll::kValueAxis)->Set_Decimals(QVariant(0));
  chart.Get_Axis()->Item(qll::kValueAxis)->Set_Style(0);
  chart.Get_Axis()->Item(qll::kValueAxis)->Set_AutoScale(true);
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_STEP(1.0);
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_MinorStep(0.0);
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_Max(categoryMax);
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_LabelAngle(90);
}

void loadChart(qll::TChartFX& chart, int series, int points, const std::function<QString(int)>& legend,
               const std::function<QString(int)>& label, const std::function<double(int, int)>& value) {
  chart.OpenDataEx(qll::kCfxValues, series, points);
  for (int s = 0; s < series; ++s) chart.Set_SerLeg(s, legend(s));
  auto category = chart.Get_Axis()->Item(2);
  for (int p = 0; p < points; ++p) category->Set_Label(p, label(p));
  // A series index must fit in a short; points stay int.
  for (int s = 0; s < series; ++s)
    for (int p = 0; p < points; ++p) chart.Set_ValueEx(static_cast<short>(s), p, value(s, p));
  chart.CloseData(qll::kCfxValues);
}

int countColor(const QImage& image, const QRect& area, QColor color) {
  // Clipping keeps pixel() inside the image. An area wholly outside gives an empty rectangle,
  // whose bottom is above its top, so the count is 0.
  const QRect r = area.intersected(image.rect());
  // Alpha is masked off on both sides below, so only red, green and blue have to match.
  const QRgb want = color.rgb();
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xffffff) == (want & 0xffffff)) ++n;
  return n;
}

int countDark(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 100) ++n;
  return n;
}

::testing::AssertionResult waitUntilDrawn(qll::TChartFX& chart) {
  QSignalSpy replots(chart.plot(), &QCustomPlot::afterReplot);
  return waitFor(
      [&] {
        const QWindow* window = chart.window()->windowHandle();
        if (!window || !window->isExposed()) return false;
        // Cleared before each pass, so that only replots made by this pass count; earlier ones
        // would keep the wait from ending.
        replots.clear();
        QCoreApplication::processEvents();
        return replots.isEmpty();
      },
      "the chart to be exposed and drawn");
}

// Relies on plottables being in series order; null when the plottable is not a bar series.
QCPBars* barsOf(const qll::TChartFX& chart, int s) { return qobject_cast<QCPBars*>(chart.plot()->plottable(s)); }

double barValue(const QCPBars* bars, int position) {
  // findBegin gives the first key at or after the position. With bars at 0 and 2, asking for 1
  // finds 2, so the key is compared and the result is 0.
  const auto at = bars->data()->findBegin(position, false);
  return at != bars->data()->constEnd() && at->key == position ? at->value : 0.0;
}

}  // namespace qlltest
