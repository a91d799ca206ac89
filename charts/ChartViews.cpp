// The view (stacked, sorted) the user last switched each chart to, kept across runs in the
// program's own settings file; the equipment list is never written.
#include "charts/ChartViews.h"

#include <QSettings>
#include <memory>

#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"

namespace qll {

namespace {
std::unique_ptr<QSettings> ViewSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("QuarnLoaderLogAnalysis"), QStringLiteral("Charts"));
}
}  // namespace

void charts::RememberChartViews(TQuarnLoaderLogAnalysis_Main& w) {
  const std::unique_ptr<QSettings> saved = ViewSettings();
  for (TChartFX* chart : {w.ChartFX1, w.ChartFX2, w.ChartFX3, w.ChartFX4}) {
    const QString name = chart->objectName();
    // Without a choice of the user's the chart picks its view by itself.
    if (saved->contains(name + QStringLiteral("/Stacked"))) chart->SetStacked(saved->value(name + QStringLiteral("/Stacked")).toBool());
    if (saved->contains(name + QStringLiteral("/Sorted"))) chart->SetSorted(saved->value(name + QStringLiteral("/Sorted")).toBool());
    QObject::connect(chart, &TChartFX::viewChosen, &w, [name](bool stacked, bool sorted) {
      const std::unique_ptr<QSettings> settings = ViewSettings();
      settings->setValue(name + QStringLiteral("/Stacked"), stacked);
      settings->setValue(name + QStringLiteral("/Sorted"), sorted);
    });
  }
}

}  // namespace qll
