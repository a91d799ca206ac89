#pragma once
// Small helpers for the chart tests: the result grid, the tree's ticks and a chart read back.
#include <QString>
#include <QStringList>
#include <vector>

#include "common/SampleLog.h"

class QTreeWidgetItem;

namespace qll {
class TChartFX;
}

namespace charttest {

using Values = std::vector<std::vector<double>>;

struct ChartView {
  QStringList legends;
  QStringList labels;
  Values values;
  bool operator==(const ChartView&) const = default;
};

// What a chart shows, through its read-back operations.
ChartView readChart(const qll::TChartFX* chart);
double total(const ChartView& v);

// Puts rows into the result grid as a search would (NUM..PROCESS, header row included).
void loadResult(qll::TQuarnLoaderLogAnalysis_Main& w, const std::vector<qlltest::LogRow>& rows);

QTreeWidgetItem* treeNode(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& eqp, const QString& process = {});
void tick(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& eqp, const QString& process, bool on);

// GET RECIPE, both arrows and the search, everything ticked.
void search(qll::TQuarnLoaderLogAnalysis_Main& w);

qlltest::LogRow row(const char* dtime, const char* recipe, const char* lot, const char* eqp, const char* process);

}  // namespace charttest
