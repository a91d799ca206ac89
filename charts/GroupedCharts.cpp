/*
 * Fills three charts through one routine; they differ only in whether a point is a recipe, a lot
 * or a pair of both. Each caller passes its chart and a PointText as an int, and BuildGroupedChart
 * counts the rows for the ticked series before it touches the chart.
 */
#include "app/MainWindow.h"
#include "charts/ChartBuild.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/ui/WaitCursor.h"

namespace qll {

void TQuarnLoaderLogAnalysis_Main::BuildRecipeChart() {
  BuildGroupedChart(ChartFX2, int(charts::PointText::Recipe));
}

void TQuarnLoaderLogAnalysis_Main::BuildLotChart() { BuildGroupedChart(ChartFX3, int(charts::PointText::Lot)); }

void TQuarnLoaderLogAnalysis_Main::BuildRecipeLotChart() {
  BuildGroupedChart(ChartFX4, int(charts::PointText::RecipeLot));
}

void TQuarnLoaderLogAnalysis_Main::BuildGroupedChart(TChartFX* chart, int pointKind) {
  const WaitCursor wait;
  const charts::PointText point = charts::PointText(pointKind);
  std::vector<charts::RowField> fields{charts::RowField::Eqp, charts::RowField::Process};
  // Each test leaves out the field its points do not use; RecipeLot passes both, so it reads
  // Recipe and Lot.
  if (point != charts::PointText::Lot) fields.push_back(charts::RowField::Recipe);
  if (point != charts::PointText::Recipe) fields.push_back(charts::RowField::Lot);
  const charts::ChartData data =
      charts::CountGrouped(*charts::ChartRowsOf(*this, {fields, charts::TimeDetail::None}), charts::TickedSeries(*this), point);
  const int series = data.seriesCount();
  const int points = data.pointCount();

  ChartSetup(chart, 0.0, false);
  for (int s = 0; s < series; ++s) SetSeriesLegend(chart, s, data.legends[std::size_t(s)]);
  const auto category = chart->Get_Axis()->Item(kCategoryAxis);
  for (int p = 0; p < points; ++p) category->Set_Label(p, data.labels[std::size_t(p)]);
  // The size is given here, before the values; CloseData ends the transfer once every cell is set.
  chart->OpenDataEx(kCfxValues, series, points);
  for (int s = 0; s < series; ++s)
    for (int p = 0; p < points; ++p) chart->Set_ValueEx(short(s), p, data.values[std::size_t(s)][std::size_t(p)]);
  chart->CloseData(kCfxValues);
}

}  // namespace qll
