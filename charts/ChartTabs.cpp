/*
 * Fills the chart tabs on demand: a tab is counted only when it is on show and its stale flag is
 * set. For the daily chart the ticks in the tree become the list of series, the rows come from the
 * database engine or from the grid, and the counted result is then written into a chart whose axes
 * were set up first. The tree helpers number ticked nodes from 1 in tree order, and the series
 * list relies on that order staying the same between walks.
 */
#include <QAction>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include "app/MainWindow.h"
#include "charts/ChartBuild.h"
#include "charts/DailyBuckets.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/ui/CheckTree.h"
#include "platform/ui/WaitCursor.h"

namespace qll {

namespace {
// The n-th (from 1) ticked node at a level, walking the tree depth first.
QTreeWidgetItem* CheckedNode(TQuarnLoaderLogAnalysis_Main& w, TTreeView* tree, int level, int n) {
  if (n < 1) return nullptr;
  // The countdown stands last in the condition, so only ticked nodes of the level lower n: with n
  // = 2 the second match brings it to 0 and is returned.
  for (QTreeWidgetItem* node : tree->Nodes())
    if (TTreeView::Level(node) == level && w.GetNodeCheckState(node) != 0 && --n == 0) return node;
  return nullptr;
}
}  // namespace

std::vector<charts::SeriesPair> charts::TickedSeries(TQuarnLoaderLogAnalysis_Main& w) {
  std::vector<SeriesPair> series;
  const int count = w.CountCheckedNodes(w.TreeView1, 1);
  for (int s = 1; s <= count; ++s)
    series.push_back({w.CheckedNodeParentText(w.TreeView1, 1, s), w.CheckedNodeText(w.TreeView1, 1, s)});
  // A ticked equipment listed without processes is searched for all its records, so it charts
  // them in a series of its own, at its place in the tree.
  std::size_t pairs = 0;
  // This second walk meets the ticked processes in the order the pairs were gathered, so the next
  // unused pair belongs to the node at hand. With P1 ticked under E1 and a childless E2 ticked
  // after it, the list becomes E1/P1, then E2 as a whole equipment.
  std::vector<SeriesPair> all;
  for (QTreeWidgetItem* node : w.TreeView1->Nodes()) {
    if (TTreeView::Level(node) == 1 && w.GetNodeCheckState(node) != 0 && pairs < series.size())
      all.push_back(series[pairs++]);
    else if (TTreeView::Level(node) == 0 && node->childCount() == 0 && w.GetNodeCheckState(node) != 0)
      all.push_back({node->text(0), QString(), true});
  }
  return all;
}

// The engine groups the rows only for a paged grid filled by a valid database search; its key
// limit keeps records numbered above maxKey out of the count. Otherwise the grid's own rows are
// read and the needs play no part.
std::unique_ptr<charts::ChartRows> charts::ChartRowsOf(TQuarnLoaderLogAnalysis_Main& w, const RowNeeds& needs) {
  if (w.ResultFromDatabase && w.LastSearch.valid && w.vaSpread1->IsPaged())
    return GroupOnEngine({w.LastSearch.connection, w.LastSearch.condition, w.LastSearch.maxKey}, needs);
  return std::make_unique<GridRows>(w.vaSpread1);
}

void TQuarnLoaderLogAnalysis_Main::PageControl1Change() {
  struct ChartTab {
    QWidget* page;
    // Points at the window's own flag, so clearing it through the table is remembered after this
    // call.
    bool* stale;
    void (TQuarnLoaderLogAnalysis_Main::*build)();
  };
  const ChartTab tabs[] = {
      {TabSheet2, &DailyChartStale, &TQuarnLoaderLogAnalysis_Main::BuildDailyChart},
      {TabSheet3, &RecipeChartStale, &TQuarnLoaderLogAnalysis_Main::BuildRecipeChart},
      {TabSheet4, &LotChartStale, &TQuarnLoaderLogAnalysis_Main::BuildLotChart},
      {TabSheet5, &RecipeLotChartStale, &TQuarnLoaderLogAnalysis_Main::BuildRecipeLotChart},
  };
  for (const ChartTab& tab : tabs) {
    if (PageControl1->currentWidget() != tab.page || !*tab.stale) continue;
    (this->*tab.build)();
    // Cleared only now: a build that throws stays stale and runs again next time.
    *tab.stale = false;
  }
}

void TQuarnLoaderLogAnalysis_Main::ChartSetup(TChartFX* chart, double categoryMax, bool dailyOrder) {
  SaveasXSL->setEnabled(false);
  // Both branches make the same three settings; only the turn of the tool bar differs, first for
  // the daily chart and last for the others.
  if (dailyOrder) {
    chart->SetToolBar(true);
    chart->SetSerLegBox(true);
    chart->SetPointLabels(true);
  } else {
    chart->SetSerLegBox(true);
    chart->SetPointLabels(true);
    chart->SetToolBar(true);
  }
  auto axis = [chart](int item) { return chart->Get_Axis()->Item(item); };
  axis(kValueAxis)->Set_Max(0.0);
  axis(kValueAxis)->Set_Title(QStringLiteral("Wafer 수량"));
  axis(kValueAxis)->Set_Decimals(QVariant(0));
  axis(kValueAxis)->Set_Style(0);
  axis(kValueAxis)->Set_AutoScale(true);
  axis(kCategoryAxis)->Set_STEP(1.0);
  axis(kCategoryAxis)->Set_MinorStep(0.0);
  axis(kCategoryAxis)->Set_Max(categoryMax);
  axis(kCategoryAxis)->Set_LabelAngle(90);
}

void TQuarnLoaderLogAnalysis_Main::BuildDailyChart() {
  const WaitCursor wait;
  // Counted before the chart is touched: a bad DTIME leaves the chart as it was.
  const charts::ChartData data = DailyChartData(*this);
  const int series = data.seriesCount();
  const int days = data.pointCount();

  // The axis maximum and the data block take their sizes from the same counts, so a chart of 7
  // days gets a maximum of 7 and points 0 to 6.
  ChartSetup(ChartFX1, double(days), true);
  ChartFX1->OpenDataEx(kCfxValues, series, days);
  for (int s = 0; s < series; ++s) SetSeriesLegend(ChartFX1, s, data.legends[std::size_t(s)]);
  const auto category = ChartFX1->Get_Axis()->Item(kCategoryAxis);
  for (int d = 0; d < days; ++d) {
    category->Set_Label(d, data.labels[std::size_t(d)]);
    for (int s = 0; s < series; ++s) ChartFX1->Set_ValueEx(short(s), d, data.values[std::size_t(s)][std::size_t(d)]);
  }
  ChartFX1->CloseData(kCfxValues);
}

// The result is also the highest n for which CheckedNodeText finds a node at this level.
int TQuarnLoaderLogAnalysis_Main::CountCheckedNodes(TTreeView* tree, int level) {
  int count = 0;
  for (QTreeWidgetItem* node : tree->Nodes())
    if (TTreeView::Level(node) == level && GetNodeCheckState(node) != 0) ++count;
  return count;
}

QString TQuarnLoaderLogAnalysis_Main::CheckedNodeText(TTreeView* tree, int level, int n) {
  const QTreeWidgetItem* node = CheckedNode(*this, tree, level, n);
  return node ? node->text(0) : QString();
}

// Empty when n is out of range, and also for a top-level node, which has no parent.
QString TQuarnLoaderLogAnalysis_Main::CheckedNodeParentText(TTreeView* tree, int level, int n) {
  const QTreeWidgetItem* node = CheckedNode(*this, tree, level, n);
  return node && node->parent() ? node->parent()->text(0) : QString();
}

void TQuarnLoaderLogAnalysis_Main::SetSeriesLegend(TChartFX* chart, int index, const QString& text) {
  chart->Set_SerLeg(index, text);
}

}  // namespace qll
