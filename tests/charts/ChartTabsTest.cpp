// The chart tabs of the main window: dispatch, stale flags, set-up and what each chart shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <cmath>
#include <map>
#include <set>

#include "ChartSupport.h"
#include "common/TestSupport.h"
#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

using qll::TChartFX;
using qll::TQuarnLoaderLogAnalysis_Main;
using namespace charttest;

namespace {

using Main = TQuarnLoaderLogAnalysis_Main;

enum class Kind { Daily, Recipe, Lot, RecipeLot };

// One chart tab described through pointers to members of the window, so a single test body can run
// against each tab's own page, chart and flag.
struct ChartTab {
  const char* name;
  QWidget* Main::*page;
  TChartFX* Main::*chart;
  bool Main::*stale;
  void (Main::*build)();
  Kind kind;
};

// Also walked as a whole by tests that check the other tabs, so a new chart tab needs its entry
// here to be covered.
const ChartTab kTabs[] = {
    {"Daily", &Main::TabSheet2, &Main::ChartFX1, &Main::DailyChartStale, &Main::BuildDailyChart, Kind::Daily},
    {"Recipe", &Main::TabSheet3, &Main::ChartFX2, &Main::RecipeChartStale, &Main::BuildRecipeChart, Kind::Recipe},
    {"Lot", &Main::TabSheet4, &Main::ChartFX3, &Main::LotChartStale, &Main::BuildLotChart, Kind::Lot},
    {"RecipeLot", &Main::TabSheet5, &Main::ChartFX4, &Main::RecipeLotChartStale, &Main::BuildRecipeLotChart,
     Kind::RecipeLot},
};

void PrintTo(const ChartTab& t, std::ostream* os) { *os << t.name; }
// The names are plain letters and can serve as GoogleTest parameter names unchanged.
std::string tabName(const testing::TestParamInfo<ChartTab>& info) { return info.param.name; }

// QTabWidget signals a change only if the page really differs, so opening the current tab again
// does nothing. Tests that want a second opening go to another tab in between.
void openTab(Main& w, QWidget* page) { w.PageControl1->setCurrentWidget(page); }

// What a chart should show, counted the plain way from the grid and the tree.
ChartView expected(Main& w, Kind kind) {
  struct Pair {
    QString eqp, process;
  };
  std::vector<Pair> ticked;
  // Takes child nodes only, in tree order. A ticked equipment without processes gets no series
  // here, so the test for that case writes its numbers out.
  for (QTreeWidgetItem* n : w.TreeView1->Nodes())
    if (n->parent() && w.GetNodeCheckState(n)) ticked.push_back({n->parent()->text(0), n->text(0)});
  const qll::TvaSpread* g = w.vaSpread1;
  ChartView v;
  if (kind == Kind::Daily) {
    // Both ends belong to the range, so equal dates make one day.
    const int days = int(w.StartDate.daysTo(w.EndDate)) + 1;
    for (int d = 0; d < days; ++d) v.labels << Main::ShortDateText(w.StartDate.addDays(d));
    for (const Pair& p : ticked) {
      v.legends << p.eqp + "[" + p.process + "]";
      v.values.emplace_back(std::size_t(days), 0.0);
    }
    // Row 0 holds the header, so the data runs from 1 to MaxRows.
    for (int r = 1; r <= g->MaxRows(); ++r) {
      // The day index of the row, from the first eight characters of DTIME in column 2. It is
      // negative for a row before the start date, which the range check below then leaves out.
      const qint64 d = w.StartDate.daysTo(QDate::fromString(g->CellText(2, r).left(8), "yyyyMMdd"));
      for (std::size_t s = 0; s < ticked.size(); ++s)
        if (g->CellText(7, r) == ticked[s].eqp && g->CellText(8, r) == ticked[s].process) {
          if (d >= 0 && d < days) v.values[s][std::size_t(d)] += 1;
          // Leaves the search at the first matching pair even if the day was out of range, so a
          // later series with the same key gets nothing.
          break;
        }
    }
    return v;
  }
  auto point = [&](int r) {
    if (kind == Kind::Lot) return g->CellText(4, r).toUtf8();
    if (kind == Kind::Recipe) return g->CellText(3, r).toUtf8();
    return (g->CellText(3, r) + "<" + g->CellText(4, r) + ">").toUtf8();
  };
  // The sets give byte order and drop repeats. Two ticked nodes with the same key would merge into
  // one legend here, while the chart shows two, so this function doesn't suit trees with duplicate
  // nodes.
  std::set<QByteArray> legends, points;
  for (const Pair& p : ticked) legends.insert((p.eqp + "\t[" + p.process + "]").toUtf8());
  std::map<std::pair<QByteArray, QByteArray>, double> counts;
  for (int r = 1; r <= g->MaxRows(); ++r) {
    // Added before any look at the ticks, as a row without a series still makes a point.
    points.insert(point(r));
    counts[{(g->CellText(7, r) + "\t[" + g->CellText(8, r) + "]").toUtf8(), point(r)}] += 1;
  }
  for (const QByteArray& l : legends) {
    v.legends << QString::fromUtf8(l);
    v.values.emplace_back();
    // Looking up a missing combination inserts a zero, which is the value the chart should show
    // there.
    for (const QByteArray& p : points) v.values.back().push_back(counts[{l, p}]);
  }
  for (const QByteArray& p : points) v.labels << QString::fromUtf8(p);
  return v;
}

// Runs each test once per entry of kTabs, with a new window each time. The accessors resolve the
// entry's member pointers on that window.
class ChartTabTest : public testing::TestWithParam<ChartTab> {
 protected:
  qlltest::WindowEnv env{qlltest::oneSectionEquipment()};
  // Must stay below env, as members are initialised in the order of their declaration and the
  // window is opened from it.
  Main& w = env.open();
  TChartFX* chart() { return w.*GetParam().chart; }
  QWidget* page() { return w.*GetParam().page; }
  // A reference to the window's own flag, so each call reads its present state.
  bool& stale() { return w.*GetParam().stale; }
  bool daily() const { return GetParam().kind == Kind::Daily; }
  // Through a switch, not the member-function pointer: in the sanitizer build (GCC 12) the pointer
  // call on the fixture's reference member is reported as a null member access and crashes.
  void build() {
    switch (GetParam().kind) {
      case Kind::Daily: return w.BuildDailyChart();
      case Kind::Recipe: return w.BuildRecipeChart();
      case Kind::Lot: return w.BuildLotChart();
      case Kind::RecipeLot: return w.BuildRecipeLotChart();
    }
  }
};

// ---- After a search ---------------------------------------------------------------------------

TEST_P(ChartTabTest, OpeningTheTabChartsTheSearchResult) {
  // The rows have to be in the database before the search runs, since the search fills the grid
  // from there.
  qlltest::loadSampleRows(env, w);
  ASSERT_NO_FATAL_FAILURE(search(w));
  // Series follow the tree as it is when the chart is drawn, not as it was at the search.
  tick(w, "E2", "Q2", false);

  openTab(w, page());

  EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join('\n').toStdString();
  EXPECT_FALSE(stale());
  // Opening one tab must build that chart alone; the other three stay stale until they are opened
  // themselves.
  for (const ChartTab& other : kTabs)
    if (other.page != GetParam().page) {
      EXPECT_TRUE(w.*other.stale) << other.name << " built too";
    }
  const ChartView want = expected(w, GetParam().kind);
  // Four pairs less the unticked Q2. The total below follows from it: 3 times 75 is 225, although
  // the grid still holds 300 rows.
  ASSERT_EQ(want.legends.size(), 3);
  EXPECT_EQ(readChart(chart()), want);
  EXPECT_EQ(total(readChart(chart())), 225);  // each pair has 75 of the 300 sample rows

  // The shared set-up.
  EXPECT_FALSE(w.SaveasXSL->isEnabled());
  EXPECT_TRUE(chart()->ToolBar());
  EXPECT_TRUE(chart()->SerLegBox());
  EXPECT_TRUE(chart()->PointLabels());
  EXPECT_EQ(chart()->AxisTitle(qll::kValueAxis), QStringLiteral("Wafer 수량"));
  EXPECT_EQ(chart()->LabelAngle(), 90);
  // The daily chart sets the end of its category axis to the number of days, here 3. The grouped
  // charts leave it at 0.
  EXPECT_EQ(chart()->AxisMax(qll::kCategoryAxis), daily() ? 3.0 : 0.0);
  // A null pointer means that a wait cursor set during the build was taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_P(ChartTabTest, ViewsLeaveTheDataAndCopyDataGivesItsTable) {
  qlltest::loadSampleRows(env, w);
  ASSERT_NO_FATAL_FAILURE(search(w));
  openTab(w, page());
  const ChartView built = readChart(chart());
  ASSERT_EQ(built.legends.size(), 4);

  // Every view switch of the toolbar changes the picture only.
  for (const char* name : {"chartStacked", "chartSorted"}) chart()->findChild<QAction*>(name)->trigger();
  // Hiding a series must not change what is read back either, as readChart goes by the series
  // count and not by what is visible.
  chart()->SetSeriesVisible(1, false);
  EXPECT_EQ(readChart(chart()), built);

  // Shown again before copying, because the table below is expected to have a column for each of
  // the four series.
  chart()->SetSeriesVisible(1, true);
  chart()->findChild<QAction*>("chartCopyData")->trigger();
  QStringList lines = QApplication::clipboard()->text().split(u'\n');
  // The copied text ends with a line break, so splitting leaves an empty last piece, which is
  // removed here before the lines are counted.
  ASSERT_EQ(lines.takeLast(), QString());
  ASSERT_EQ(lines.size(), built.labels.size() + 1);
  QStringList header{"Category"};
  // A grouped legend contains a tab, which would split it into two cells of the table. The copy
  // replaces it with two spaces.
  for (const QString& legend : built.legends) header << QString(legend).replace(u'\t', QStringLiteral("  "));
  EXPECT_EQ(lines.takeFirst(), (header << "Total").join(u'\t'));
  double all = 0;
  // Larger than any sum, so the first line passes the order check.
  double previous = HUGE_VAL;
  for (const QString& line : lines) {
    // Rows come as shown: largest total first.
    const QStringList cells = line.split(u'\t');
    // One cell per series plus the category in front and the total at the end.
    ASSERT_EQ(cells.size(), built.legends.size() + 2) << line.toStdString();
    // The lines are sorted by total and the chart's points are not, so the point is found by its
    // label. This works because each point has a different label.
    const qsizetype p = built.labels.indexOf(cells[0]);
    ASSERT_GE(p, 0) << line.toStdString();
    double sum = 0;
    for (qsizetype s = 0; s < built.legends.size(); ++s) {
      EXPECT_EQ(cells[s + 1].toDouble(), built.values[size_t(s)][size_t(p)]) << line.toStdString();
      sum += built.values[size_t(s)][size_t(p)];
    }
    EXPECT_EQ(cells.back().toDouble(), sum);
    // Equal totals are allowed to follow each other.
    EXPECT_LE(sum, previous);
    previous = sum;
    all += sum;
  }
  EXPECT_EQ(all, 300);  // every sample row, once
}

// Follows the stale flag through two searches: an opening clears it, further openings leave the
// chart alone, and the next search sets it again.
TEST_P(ChartTabTest, BuiltOncePerSearchAndAgainAfterTheNext) {
  qlltest::loadSampleRows(env, w);
  ASSERT_NO_FATAL_FAILURE(search(w));
  openTab(w, page());
  const ChartView first = readChart(chart());
  ASSERT_EQ(total(first), 300);

  // Neither another opening nor a changed grid redraws it.
  openTab(w, w.TabSheet1);
  // Empties the grid behind the chart's back. If the opening below built the chart again, its 300
  // counts would be gone.
  w.vaSpread1->SetMaxRows(0);
  openTab(w, page());
  EXPECT_EQ(readChart(chart()), first);
  EXPECT_FALSE(stale());

  qlltest::insertRows(env.dbPath(), {row("20041214120000", "R77", "L77", "E1", "P1"),
                                     row("20041214120001", "R77", "L77", "E1", "P1")});
  ASSERT_NO_FATAL_FAILURE(search(w));
  // Still stale after the search and not after the opening, so it is the opening that draws and
  // not the search. The two inserted rows raise the total from 300 to 302.
  EXPECT_TRUE(stale());
  openTab(w, page());
  EXPECT_FALSE(stale());
  EXPECT_EQ(total(readChart(chart())), 302);
  EXPECT_EQ(readChart(chart()), expected(w, GetParam().kind));
}

// ---- Straight from a grid -----------------------------------------------------------------------

TEST_P(ChartTabTest, EmptyGridGivesNoCounts) {
  // Filling the grid directly sets no dates, so the range of three days is given here.
  w.StartDate = QDate(2004, 12, 13);
  w.EndDate = QDate(2004, 12, 15);
  loadResult(w, {});
  build();
  const ChartView v = readChart(chart());
  // The series come from the ticks and exist without rows. The daily chart also has its days and
  // shows zeros on them, while the grouped charts have no texts to make points from.
  EXPECT_EQ(v.legends.size(), 4);
  if (daily()) {
    EXPECT_EQ(v.labels, (QStringList{Main::ShortDateText(QDate(2004, 12, 13)), Main::ShortDateText(QDate(2004, 12, 14)),
                                     Main::ShortDateText(QDate(2004, 12, 15))}));
    EXPECT_EQ(v.values, Values(4, std::vector<double>(3, 0.0)));
  } else {
    EXPECT_EQ(v.labels.size(), 0);
  }
}

TEST_P(ChartTabTest, NoTickedProcessGivesNoSeries) {
  w.StartDate = w.EndDate = QDate(2004, 12, 13);
  loadResult(w, {row("20041213010000", "R2", "L1", "E1", "P1"), row("20041213020000", "R1", "L2", "E2", "Q1")});
  // Only the processes are unticked. Their equipments stay ticked but have children, so they must
  // not turn into series that count whole equipments.
  for (const char* n : {"P1", "P2"}) tick(w, "E1", n, false);
  for (const char* n : {"Q1", "Q2"}) tick(w, "E2", n, false);
  build();
  const ChartView v = readChart(chart());
  EXPECT_EQ(chart()->SeriesCount(), 0);
  EXPECT_EQ(v.labels, expected(w, GetParam().kind).labels);
  // One day for the daily chart. For the others, the two rows differ in recipe and in lot, so each
  // kind of point gives two labels.
  EXPECT_EQ(v.labels.size(), daily() ? 1 : 2);
}

TEST_P(ChartTabTest, TwoNodesWithOneKeyCountForTheFirst) {
  w.StartDate = w.EndDate = QDate(2004, 12, 13);
  // A second child named P1 under the same equipment gives two series with one key.
  w.SetNodeCheckState(w.TreeView1->AddChild(treeNode(w, "E1"), "P1"), 1);  // E1: P1, P2, P1
  loadResult(w, {row("20041213010000", "R1", "L1", "E1", "P1"), row("20041213020000", "R1", "L1", "E1", "P1")});
  build();
  const ChartView v = readChart(chart());
  const QString key = daily() ? "E1[P1]" : "E1\t[P1]";
  // Searching from both ends finds the two equal legends, wherever the chart's order puts them.
  // Both rows must be in the first and none in the second.
  const int first = int(v.legends.indexOf(key));
  const int second = int(v.legends.lastIndexOf(key));
  ASSERT_GE(first, 0);
  ASSERT_NE(first, second);
  EXPECT_EQ(v.values[std::size_t(first)], std::vector<double>{2});
  EXPECT_EQ(v.values[std::size_t(second)], std::vector<double>{0});
}

TEST_P(ChartTabTest, AnEquipmentWithoutProcessesCountsAllItsRows) {
  w.StartDate = w.EndDate = QDate(2004, 12, 13);
  // Listed last without processes: the search asks for all of A0's records.
  w.SetNodeCheckState(w.TreeView1->AddRoot("A0"), 1);
  // Makes sure that the search condition treats the node the same way, asking for the equipment
  // without naming a process, so that the chart counts what the search would fetch.
  ASSERT_TRUE(w.BuildEqpProcessCondition(w.TreeView1).endsWith(" OR ( EQP = 'A0' )"));
  loadResult(w, {row("20041213010000", "R1", "L1", "A0", "X"), row("20041213020000", "R1", "L1", "A0", ""),
                 row("20041213030000", "R2", "L2", "A0", "X"), row("20041213040000", "R2", "L2", "E1", "P1")});
  build();
  const ChartView v = readChart(chart());
  if (daily()) {  // tree order
    EXPECT_EQ(v.legends, QStringList({"E1[P1]", "E1[P2]", "E2[Q1]", "E2[Q2]", "A0"}));
    EXPECT_EQ(v.values, Values({{1}, {0}, {0}, {0}, {3}}));
  } else {  // byte order
    EXPECT_EQ(v.legends, QStringList({"A0", "E1\t[P1]", "E1\t[P2]", "E2\t[Q1]", "E2\t[Q2]"}));
    EXPECT_EQ(v.labels.size(), 2);
    // A0 has two rows on the first point and one on the second, whatever their process. The single
    // E1/P1 row lies on the second point, hence {0, 1}.
    EXPECT_EQ(v.values, Values({{2, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Tabs, ChartTabTest, testing::ValuesIn(kTabs), tabName);

// ---- Daily chart: the date range ----------------------------------------------------------------

struct RangeCase {
  // One setting of the two date pickers with the counts expected for the rows of the test below.
  const char* name;
  const char* from;
  const char* to;
  // The first day the chart should show. It is kept apart from the from text because the two
  // differ when the pickers are in reverse.
  QDate first;
  Values values;  // E1[P1], E1[P2], E2[Q1], E2[Q2]
};

// AcrossMidnight finds only the E1/P1 rows of 23:59:59 and 00:30, so each day gets 1.
// PickersInReverse has to act as 14 December 00:00 to 15 December 23:59:59: E1/P1 has a row on
// each day, {1, 1}, and E2/Q1 one on the 14th, {1, 0}.
const RangeCase kRanges[] = {
    {"WithinOneDay", "20041213000000", "20041213235959", QDate(2004, 12, 13), {{2}, {0}, {0}, {0}}},
    {"AcrossMidnight", "20041213230000", "20041214010000", QDate(2004, 12, 13), {{1, 1}, {0, 0}, {0, 0}, {0, 0}}},
    {"SeveralDays", "20041213000000", "20041215235959", QDate(2004, 12, 13),
     {{2, 1, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
    {"PickersInReverse", "20041215235959", "20041214000000", QDate(2004, 12, 14), {{1, 1}, {0, 0}, {1, 0}, {0, 0}}},
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class DailyRange : public testing::TestWithParam<RangeCase> {};

// Goes through the real search, so the range limits the rows fetched as well as the days shown.
TEST_P(DailyRange, OnePointPerDayOfTheRange) {
  const RangeCase& c = GetParam();
  qlltest::LogWindow log({row("20041213000000", "R1", "L1", "E1", "P1"), row("20041213235959", "R1", "L1", "E1", "P1"),
                          row("20041214003000", "R1", "L1", "E1", "P1"), row("20041214120000", "R1", "L1", "E2", "Q1"),
                          row("20041215120000", "R1", "L1", "E1", "P1")},
                         c.from, c.to, qlltest::oneSectionEquipment());
  Main& w = *log.w;
  ASSERT_NO_FATAL_FAILURE(search(w));
  openTab(w, w.TabSheet2);
  const ChartView v = readChart(w.ChartFX1);
  EXPECT_EQ(v.legends, (QStringList{"E1[P1]", "E1[P2]", "E2[Q1]", "E2[Q2]"}));
  QStringList labels;
  // The expected number of days is taken from the first series' values, so each inner list of a
  // case must have the same length.
  for (std::size_t d = 0; d < c.values[0].size(); ++d) labels << Main::ShortDateText(c.first.addDays(qint64(d)));
  EXPECT_EQ(v.labels, labels);
  EXPECT_EQ(v.values, c.values);
  EXPECT_EQ(w.ChartFX1->AxisMax(qll::kCategoryAxis), double(labels.size()));
}

INSTANTIATE_TEST_SUITE_P(Ranges, DailyRange, testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DailyChart, CountsFromTheRealDatesNotTheirTexts) {
  qlltest::WindowEnv env{qlltest::oneSectionEquipment()};
  Main& w = env.open();
  // As a locale with two-digit years writes them; read back they would land in 1900.
  w.StartDate = QDate(1999, 12, 30);
  w.EndDate = QDate(2000, 1, 2);
  w.StartDateText = "12/30/99";
  w.EndDateText = "1/2/00";
  // 31 December has one row, 1 January two and 2 January one; with the empty first day that gives
  // {0, 1, 2, 1}. The row of 30 December 1900 would be counted if the start date were read back
  // from its two-digit text.
  loadResult(w, {row("19991231120000", "R", "L", "E1", "P1"), row("20000101000000", "R", "L", "E1", "P1"),
                 row("20000101235959", "R", "L", "E1", "P1"), row("20000102070000", "R", "L", "E1", "P1"),
                 row("19001230120000", "R", "L", "E1", "P1")});
  w.BuildDailyChart();
  const ChartView v = readChart(w.ChartFX1);
  ASSERT_EQ(v.labels.size(), 4);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(v.labels[d], Main::ShortDateText(QDate(1999, 12, 30).addDays(d)));
  EXPECT_EQ(v.values[0], (std::vector<double>{0, 1, 2, 1}));
}

// A good chart is built first, so the test can tell that a failed build leaves the earlier picture
// in place.
TEST(DailyChart, ABadDTimeStopsTheBuildAndKeepsItsFlag) {
  qlltest::SampleLog log{qlltest::oneSectionEquipment()};
  qlltest::WindowEnv& env = log.env;
  Main& w = *log.w;
  ASSERT_NO_FATAL_FAILURE(search(w));
  openTab(w, w.TabSheet2);
  const ChartView built = readChart(w.ChartFX1);
  ASSERT_EQ(total(built), 300);

  openTab(w, w.TabSheet1);
  // The second search sets the stale flag again; without it the opening below would not try to
  // build.
  ASSERT_NO_FATAL_FAILURE(search(w));
  // CellText takes the column first, so this is DTIME in row 7. The value is kept to repair the
  // cell later.
  const QString good = w.vaSpread1->CellText(2, 7);
  w.vaSpread1->SetRow(7);
  w.vaSpread1->SetCol(2);
  w.vaSpread1->SetText("2004x213070512");
  env.dialogs.clear();

  openTab(w, w.TabSheet2);
  // The error must end in one message box and not leave the tab handler as an exception.
  ASSERT_EQ(env.dialogs.shown.size(), 1u);
  EXPECT_EQ(env.dialogs.shown[0].kind, qll::ScriptedDialogs::Shown::Kind::StopBox);
  EXPECT_EQ(env.dialogs.shown[0].text, "'2004x213070512' is not a valid date.");
  // The flag stays set, so a later opening tries again and the unfinished chart doesn't pass for a
  // current one.
  EXPECT_TRUE(w.DailyChartStale);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(readChart(w.ChartFX1), built);
  EXPECT_TRUE(w.SaveasXSL->isEnabled()) << "the set-up ran before the rows were read";

  // The grouped charts do not read the date.
  openTab(w, w.TabSheet3);
  // Built from the same grid with the bad cell still in it.
  EXPECT_FALSE(w.RecipeChartStale);
  EXPECT_EQ(env.dialogs.shown.size(), 1u);

  // Next opening builds it again.
  w.vaSpread1->SetRow(7);
  w.vaSpread1->SetCol(2);
  w.vaSpread1->SetText(good);
  // The Recipe tab is showing by now, so this is a real change of page and starts the build again,
  // this time with the repaired cell.
  openTab(w, w.TabSheet2);
  EXPECT_FALSE(w.DailyChartStale);
  EXPECT_EQ(env.dialogs.shown.size(), 1u);
  EXPECT_EQ(total(readChart(w.ChartFX1)), 300);
}

TEST(ChartTabs, ResultTabAndFreshChartsBuildNothing) {
  qlltest::SampleLog log{qlltest::oneSectionEquipment()};
  Main& w = *log.w;
  ASSERT_NO_FATAL_FAILURE(search(w));
  // Called directly, because the result tab is already showing and selecting it would signal no
  // change.
  w.PageControl1Change();  // TabSheet1 showing
  for (const ChartTab& t : kTabs) {
    EXPECT_TRUE(w.*t.stale) << t.name;
    EXPECT_EQ((w.*t.chart)->SeriesCount(), 0) << t.name;
  }
  EXPECT_TRUE(w.SaveasXSL->isEnabled());
}

// ---- Tree queries -------------------------------------------------------------------------------

TEST(TreeQueries, WalkTheTickedNodesOfALevel) {
  // Each case unticks some nodes of a fully ticked tree and then lists what is still ticked at one
  // level.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> unticked;  // (equipment, process or "")
    // 0 is the equipment level and 1 the process level.
    int level;
    QStringList texts;
    QStringList parents;
  };
  // Unticking E1 itself leaves its processes ticked, so level 1 still lists all four while level 0
  // lists E2 alone. An equipment has no parent, and its parent text is empty.
  const Case cases[] = {
      {"all ticked, processes", {}, 1, {"P1", "P2", "Q1", "Q2"}, {"E1", "E1", "E2", "E2"}},
      {"P2 unticked", {{"E1", "P2"}}, 1, {"P1", "Q1", "Q2"}, {"E1", "E2", "E2"}},
      {"unticked equipment keeps its processes", {{"E1", ""}}, 1, {"P1", "P2", "Q1", "Q2"}, {"E1", "E1", "E2", "E2"}},
      {"equipment level", {{"E1", ""}}, 0, {"E2"}, {""}},
      {"nothing ticked", {{"E1", "P1"}, {"E1", "P2"}, {"E2", "Q1"}, {"E2", "Q2"}}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qlltest::WindowEnv env{qlltest::oneSectionEquipment()};
    Main& w = env.open();
    for (const auto& [e, p] : c.unticked) tick(w, e, p, false);
    const int n = w.CountCheckedNodes(w.TreeView1, c.level);
    EXPECT_EQ(n, c.texts.size());
    QStringList texts, parents;
    // Positions count from 1 and run over the ticked nodes of the level, not over all nodes.
    for (int i = 1; i <= n; ++i) {
      texts << w.CheckedNodeText(w.TreeView1, c.level, i);
      parents << w.CheckedNodeParentText(w.TreeView1, c.level, i);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(parents, c.parents);
    // Positions just outside the range give an empty text and no error. With nothing ticked, n is
    // 0 and the two positions tried are 0 and 1.
    for (int beyond : {0, n + 1}) {
      EXPECT_EQ(w.CheckedNodeText(w.TreeView1, c.level, beyond), QString());
      EXPECT_EQ(w.CheckedNodeParentText(w.TreeView1, c.level, beyond), QString());
    }
  }
}

}  // namespace
