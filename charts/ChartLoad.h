#pragma once
// Counted chart data into a chart control, for charts that are not one of the four designed tabs.
#include <QString>

#include "charts/ChartCounting.h"

namespace qll {
class TChartFX;
}

namespace qll::charts {

// Loads series legends, point labels and values, the category axis titled `axisTitle`.
void LoadChart(TChartFX* chart, const ChartData& data, const QString& axisTitle);

// The data as a table: a column of point labels headed `pointHeader`, a column per series, a total.
struct ChartTable {
  QStringList header;
  std::vector<QStringList> rows;
};
ChartTable ChartDataTable(const ChartData& data, const QString& pointHeader);

}  // namespace qll::charts
