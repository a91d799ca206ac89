// The view (stacked, sorted) the user last switched each chart to, kept across runs in the
// program's own settings file; the equipment list is never written.
#include "charts/ChartViews.h"

#include <QSettings>
#include <memory>

#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "platform/chartfx/ChartFX.h"

namespace qll {

namespace {
QString viewKey(const QString& chart, const char* what) {
  return QStringLiteral("ChartViews/%1/%2").arg(chart, QLatin1String(what));
}
}  // namespace

void charts::RememberChartViews(TQuarnLoaderLogAnalysis_Main& w) {
  const std::unique_ptr<QSettings> saved = OpenProgramSettings();
  for (TChartFX* chart : {w.ChartFX1, w.ChartFX2, w.ChartFX3, w.ChartFX4}) {
    const QString name = chart->objectName();
    // Without a choice of the user's the chart picks its view by itself.
    if (saved->contains(viewKey(name, "Stacked"))) chart->SetStacked(saved->value(viewKey(name, "Stacked")).toBool());
    if (saved->contains(viewKey(name, "Sorted"))) chart->SetSorted(saved->value(viewKey(name, "Sorted")).toBool());
    QObject::connect(chart, &TChartFX::viewChosen, &w, [name](bool stacked, bool sorted) {
      const std::unique_ptr<QSettings> settings = OpenProgramSettings();
      settings->setValue(viewKey(name, "Stacked"), stacked);
      settings->setValue(viewKey(name, "Sorted"), sorted);
    });
  }
}

}  // namespace qll
