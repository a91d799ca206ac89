/*
 * Hands counted data on in two forms: into a chart control, between its OpenDataEx and CloseData
 * calls, or as text rows with a total each. Both read values as [series][point] and take their
 * bounds from the legends and labels, so values must hold a list per legend and a number per
 * label.
 */
#include "charts/ChartLoad.h"

#include "platform/chartfx/ChartFX.h"

namespace qll::charts {

void LoadChart(TChartFX* chart, const ChartData& data, const QString& axisTitle) {
  const int series = data.seriesCount();
  const int points = data.pointCount();
  chart->SetToolBar(true);
  chart->SetSerLegBox(true);
  chart->SetPointLabels(true);
  const auto category = chart->Get_Axis()->Item(kCategoryAxis);
  category->Set_Max(double(points));
  category->Set_Title(axisTitle);
  category->Set_STEP(1.0);
  category->Set_MinorStep(0.0);
  category->Set_LabelAngle(90);
  // The value axis as on the designed charts.
  const auto value = chart->Get_Axis()->Item(kValueAxis);
  value->Set_Max(0.0);
  value->Set_Title(QStringLiteral("Wafer 수량"));
  value->Set_Decimals(QVariant(0));
  value->Set_Style(0);
  value->Set_AutoScale(true);
  chart->OpenDataEx(kCfxValues, series, points);
  for (int s = 0; s < series; ++s) chart->Set_SerLeg(s, data.legends[std::size_t(s)]);
  for (int p = 0; p < points; ++p) category->Set_Label(p, data.labels[std::size_t(p)]);
  for (int s = 0; s < series; ++s)
    for (int p = 0; p < points; ++p) chart->Set_ValueEx(short(s), p, data.values[std::size_t(s)][std::size_t(p)]);
  chart->CloseData(kCfxValues);
}

ChartTable ChartDataTable(const ChartData& data, const QString& pointHeader) {
  ChartTable t;
  t.header << pointHeader;
  for (const QString& l : data.legends) t.header << l;
  t.header << QStringLiteral("Total");
  for (int p = 0; p < data.pointCount(); ++p) {
    QStringList row{data.labels[std::size_t(p)]};
    // The total runs across the series of one point, so counts of 3 and 4 give the cells label, 3,
    // 4, 7. Without series the row is the label and a total of 0.
    double total = 0;
    for (int s = 0; s < data.seriesCount(); ++s) {
      const double v = data.values[std::size_t(s)][std::size_t(p)];
      row << QString::number(qint64(v));
      total += v;
    }
    row << QString::number(qint64(total));
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace qll::charts
