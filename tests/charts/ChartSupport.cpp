/*
 * Drives the main window and reads its charts back for the chart tests. A test either runs a real
 * search or puts rows straight into the result grid, sets ticks by looking up tree nodes by their
 * texts, and compares the ChartView copied out of a chart. Filling the grid directly touches
 * neither the dates nor the stale flags, so such tests set the dates and start the build
 * themselves.
 */
#include "ChartSupport.h"

#include <gtest/gtest.h>

#include "platform/chartfx/ChartFX.h"
#include "platform/common/TextColumn.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

namespace charttest {

ChartView readChart(const qll::TChartFX* chart) {
  ChartView v;
  for (int s = 0; s < chart->SeriesCount(); ++s) v.legends << chart->SerLeg(s);
  for (int p = 0; p < chart->PointCount(); ++p) v.labels << chart->PointLabel(p);
  for (int s = 0; s < chart->SeriesCount(); ++s) {
    v.values.emplace_back();
    for (int p = 0; p < chart->PointCount(); ++p) v.values.back().push_back(chart->ValueEx(s, p));
  }
  return v;
}

double total(const ChartView& v) {
  double sum = 0;
  for (const auto& s : v.values)
    for (double x : s) sum += x;
  return sum;
}

void loadResult(qll::TQuarnLoaderLogAnalysis_Main& w, const std::vector<qlltest::LogRow>& rows) {
  std::vector<qll::TextColumn> cols(8);
  int num = 0;
  for (const qlltest::LogRow& r : rows) {
    // The order must match the header below, as the tests read cells by column number.
    const QString cells[] = {QString::number(++num), r.dtime, r.recipe, r.lot, r.cst, r.wafer, r.eqp, r.process};
    for (int c = 0; c < 8; ++c) cols[std::size_t(c)].append(cells[c]);
  }
  w.vaSpread1->LoadColumns(std::move(cols));
  const char* header[] = {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};
  // Row 0 is the header and columns count from 1, hence c + 1.
  w.vaSpread1->SetRow(0);
  for (int c = 0; c < 8; ++c) {
    w.vaSpread1->SetCol(c + 1);
    w.vaSpread1->SetText(QLatin1String(header[c]));
  }
}

// An empty process asks for the equipment's root node. A missing node is reported as a failure and
// returned as null, which tick() skips.
QTreeWidgetItem* treeNode(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& eqp, const QString& process) {
  for (QTreeWidgetItem* n : w.TreeView1->Nodes()) {
    if (process.isEmpty() && !n->parent() && n->text(0) == eqp) return n;
    if (!process.isEmpty() && n->parent() && n->parent()->text(0) == eqp && n->text(0) == process) return n;
  }
  ADD_FAILURE() << "no tree node " << eqp.toStdString() << "/" << process.toStdString();
  return nullptr;
}

void tick(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& eqp, const QString& process, bool on) {
  if (QTreeWidgetItem* n = treeNode(w, eqp, process)) w.SetNodeCheckState(n, on ? 1 : 0);
}

void search(qll::TQuarnLoaderLogAnalysis_Main& w) {
  qlltest::searchAll(w);
  // A fatal failure only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(w.DailyChartStale && w.RecipeChartStale && w.LotChartStale && w.RecipeLotChartStale)
      << "the search found nothing";
}

qlltest::LogRow row(const char* dtime, const char* recipe, const char* lot, const char* eqp, const char* process) {
  return {dtime, recipe, lot, "C1", "01", eqp, process};
}

}  // namespace charttest
