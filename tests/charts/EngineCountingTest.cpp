// The charts counted by the engine (GROUP BY over the search's rows) against the same search's
// rows counted one by one in the result grid.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <algorithm>
#include <functional>
#include <random>

#include "ChartSupport.h"
#include "common/SelectionGrids.h"
#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "charts/ChartBuild.h"
#include "charts/EngineCounting.h"
#include "charts/EquipmentView.h"
#include "platform/ado/Ado.h"
#include "platform/ado/Provider.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/common/Error.h"
#include "platform/common/RowSource.h"
#include "platform/spread/Spread.h"

using qll::TQuarnLoaderLogAnalysis_Main;
using namespace qll::charts;
using namespace charttest;

namespace {

QString iso(const QDate& d) { return d.toString("yyyy-MM-dd"); }

SearchRows searchRows(const TQuarnLoaderLogAnalysis_Main& w) {
  return {w.LastSearch.connection, w.LastSearch.condition, w.LastSearch.maxKey};
}

void execute(const QString& dbPath, const QString& sql) {
  qll::openConnection(qll::StatementConnectionString(dbPath))->execute(sql);
}

// E1 and E2 with processes, E3 listed without: its rows of any PROCESS, NULL and '' among them.
QString equipmentWithAWholeOne() {
  return qlltest::WindowEnv::defaultEquipment() + "[Folder/Equipment3]\nEquipID=E3\n";
}

// Three days of rows in shuffled order, so NUM order is not time order; instants on the
// boundaries of a day from 07:00 or 07:30 and of shifts across midnight; times of day that are
// no time (read as midnight); NULL and '' texts in RECIPE, LOT and E3's PROCESS.
std::vector<qlltest::LogRow> disorderedRows() {
  std::vector<qlltest::LogRow> rows;
  const char* times[] = {"000000", "002959", "055959", "060000", "065959", "070000", "072959", "073000",
                         "135959", "140000", "192959", "193000", "215959", "220000", "235959", "999999",
                         "076099", "073060", "0\xC3\xA9" "0000"};
  const char* pairs[][2] = {{"E1", "P1"}, {"E1", "P2"}, {"E2", "Q1"}, {"E3", "X"}, {"E3", ""}};
  const char* recipes[] = {"R1", "R2", "", "R10"};
  const char* lots[] = {"L1", "L2", "", "L3"};
  int i = 0;
  for (const char* day : {"20041213", "20041214", "20041215"})
    for (const char* t : times)
      for (int k = 0; k < 6; ++k, ++i) {
        const auto& p = pairs[(i * 7 + k) % 5];
        rows.push_back(row((QString(day) + QString::fromUtf8(t)).toUtf8().constData(), recipes[i % 4], lots[(i / 3) % 4],
                           p[0], p[1]));
      }
  std::mt19937 shuffle(28);
  std::shuffle(rows.begin(), rows.end(), shuffle);
  return rows;
}

void addNulls(const QString& dbPath) {
  execute(dbPath, "UPDATE LD_MAIN SET RECIPE = NULL WHERE NUM % 5 = 0");
  execute(dbPath, "UPDATE LD_MAIN SET LOT = NULL WHERE NUM % 7 = 0");
  execute(dbPath, "UPDATE LD_MAIN SET PROCESS = NULL WHERE EQP = 'E3' AND NUM % 2 = 0");
}

struct DataSet {
  const char* name;
  std::function<std::unique_ptr<qlltest::LogWindow>()> make;
  bool repeats;  // every grouping has groups of more than one row
};

const DataSet kDataSets[] = {
    {"the sample log", [] { return std::unique_ptr<qlltest::LogWindow>(new qlltest::SampleLog()); }, false},
    {"rows out of time order with NULLs",
     [] {
       auto log = std::make_unique<qlltest::LogWindow>(disorderedRows(), "20041213000000", "20041215235959",
                                                       equipmentWithAWholeOne());
       addNulls(log->env.dbPath());
       return log;
     },
     true},
};

// One way a chart counts, with what it reads of each row.
struct CountCase {
  const char* name;
  RowNeeds needs;
  std::function<ChartData(const ChartRows&, TQuarnLoaderLogAnalysis_Main&)> count;
};

const std::vector<RowField> kPair = {RowField::Eqp, RowField::Process};

CountCase buckets(const char* name, const TimeBuckets& b) {
  return {name, {kPair, DetailForBuckets(b)}, [b](const ChartRows& rows, TQuarnLoaderLogAnalysis_Main& w) {
            return CountInBuckets(rows, TickedSeries(w), w.StartDate, w.EndDate.addDays(-1), b, iso);
          }};
}

CountCase equipment(const char* name, const QTime& dayStart) {
  return {name, {kPair, DetailForDayStart(dayStart)}, [dayStart](const ChartRows& rows, TQuarnLoaderLogAnalysis_Main& w) {
            return CountEquipmentDays(rows, w.StartDate, w.EndDate, dayStart, iso);
          }};
}

CountCase grouped(const char* name, PointText point, std::vector<RowField> fields) {
  return {name, {fields, TimeDetail::None}, [point](const ChartRows& rows, TQuarnLoaderLogAnalysis_Main& w) {
            return CountGrouped(rows, TickedSeries(w), point);
          }};
}

std::vector<CountCase> countCases() {
  return {
      {"daily, by date",
       {kPair, TimeDetail::Day},
       [](const ChartRows& rows, TQuarnLoaderLogAnalysis_Main& w) {
         return CountDaily(rows, TickedSeries(w), w.StartDate, w.EndDate, iso);
       }},
      buckets("daily, production days from 07:00", {BucketKind::ProductionDay, QTime(7, 0), {}}),
      buckets("daily, production days from 07:30", {BucketKind::ProductionDay, QTime(7, 30), {}}),
      buckets("daily, shifts with one across midnight", {BucketKind::Shift, QTime(6, 0), {QTime(6, 0), QTime(14, 0), QTime(22, 0)}}),
      buckets("daily, shifts on half hours", {BucketKind::Shift, QTime(7, 30), {QTime(7, 30), QTime(19, 30)}}),
      buckets("daily, hours from 07:00", {BucketKind::Hour, QTime(7, 0), {}}),
      grouped("recipe", PointText::Recipe, {RowField::Recipe, RowField::Eqp, RowField::Process}),
      grouped("lot", PointText::Lot, {RowField::Lot, RowField::Eqp, RowField::Process}),
      grouped("recipe & lot", PointText::RecipeLot, {RowField::Recipe, RowField::Lot, RowField::Eqp, RowField::Process}),
      equipment("equipment, days from midnight", QTime(0, 0)),
      equipment("equipment, days from 07:00", QTime(7, 0)),
      equipment("equipment, days from 07:30", QTime(7, 30)),
  };
}

void expectSame(const ChartData& engine, const ChartData& rows, const std::string& what) {
  EXPECT_EQ(engine.legends, rows.legends) << what;
  EXPECT_EQ(engine.labels, rows.labels) << what;
  EXPECT_EQ(engine.values, rows.values) << what;
}

double sum(const ChartData& d) {
  double s = 0;
  for (const auto& series : d.values)
    for (double v : series) s += v;
  return s;
}

// The message of the Error a count stops with, or "" when it does not.
std::string failure(const std::function<void()>& count) {
  try {
    count();
  } catch (const qll::Error& e) {
    return e.what();
  }
  return {};
}

// A paged result whose texts are none of the database's: a chart counted from the grid shows them.
class ForeignRows : public qll::RowSource {
 public:
  explicit ForeignRows(qsizetype rows) : rows_(rows) {}
  qsizetype rowCount() const override { return rows_; }
  QStringList columnNames() const override { return {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"}; }
  qint64 key(qsizetype row) const override { return row + 1; }
  void read(qsizetype first, qsizetype count, std::vector<qll::TextColumn>& columns, std::vector<bool>& gone) override {
    columns.assign(8, qll::TextColumn());
    for (qsizetype r = first; r < first + count; ++r) {
      const QString cells[] = {QString::number(r + 1), "20041214120000", "FOREIGN", "FOREIGN", "C", "01", "E1", "P1"};
      for (int c = 0; c < 8; ++c) columns[std::size_t(c)].append(cells[c]);
    }
    gone.assign(std::size_t(count), false);
  }
  void erase(qsizetype, qsizetype count) override { rows_ -= count; }
  void truncate(qsizetype rows) override { rows_ = rows; }
  std::size_t memoryBytes() const override { return 0; }
  void release() override {}
  void relocate(const QString&) override {}

 private:
  qsizetype rows_;
};

}  // namespace

TEST(EngineCounting, TheTimeDetailIsTheLeastThatKeepsEveryBucket) {
  struct Case {
    TimeBuckets buckets;
    TimeDetail detail;
  };
  const Case cases[] = {
      {{BucketKind::ProductionDay, QTime(0, 0), {}}, TimeDetail::Day},
      {{BucketKind::ProductionDay, QTime(7, 0), {}}, TimeDetail::Hour},
      {{BucketKind::ProductionDay, QTime(7, 30), {}}, TimeDetail::Minute},
      {{BucketKind::Shift, QTime(0, 0), {QTime(6, 0), QTime(14, 0), QTime(22, 0)}}, TimeDetail::Hour},
      {{BucketKind::Shift, QTime(0, 0), {QTime(6, 0), QTime(14, 30)}}, TimeDetail::Minute},
      {{BucketKind::Shift, QTime(7, 15), {}}, TimeDetail::Minute},
      {{BucketKind::Hour, QTime(7, 30), {}}, TimeDetail::Hour},
      {{BucketKind::ProductionDay, QTime(7, 0, 30), {}}, TimeDetail::Second},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetailForBuckets(c.buckets), c.detail)
        << int(c.buckets.kind) << " from " << c.buckets.dayStart.toString().toStdString();
  EXPECT_EQ(DetailForDayStart(QTime(0, 0)), TimeDetail::Day);
  EXPECT_EQ(DetailForDayStart(QTime(7, 0)), TimeDetail::Hour);
  EXPECT_EQ(DetailForDayStart(QTime(7, 30)), TimeDetail::Minute);
}

// Every chart, every data set, with all pairs ticked and with one unticked after the search: the
// engine's groups give the counts of the grid's rows.
TEST(EngineCounting, GroupsCountAsTheRowsOneByOne) {
  for (const DataSet& set : kDataSets) {
    const std::unique_ptr<qlltest::LogWindow> log = set.make();
    TQuarnLoaderLogAnalysis_Main& w = *log->w;
    search(w);
    ASSERT_TRUE(w.LastSearch.valid) << set.name;
    const GridRows rows(w.vaSpread1);
    for (const bool unticked : {false, true}) {
      if (unticked) tick(w, "E1", "P2", false);
      for (const CountCase& c : countCases()) {
        const std::string what = std::string(set.name) + ", " + c.name + (unticked ? ", E1[P2] unticked" : "");
        const std::unique_ptr<GroupRows> groups = GroupOnEngine(searchRows(w), c.needs);
        const ChartData byRow = c.count(rows, w);
        expectSame(c.count(*groups, w), byRow, what);
        // Not a count of nothing; counted from groups rather than rows.
        EXPECT_GT(sum(byRow), 0) << what;
        if (set.repeats) {
          EXPECT_LT(groups->count(), rows.count()) << what;
        }
      }
    }
  }
}

// Rows added after the search are not the search's; rows deleted since are no longer counted.
TEST(EngineCounting, OnlyTheSearchedRowsThatAreStillThereCount) {
  qlltest::SampleLog log;
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  log.search();
  const RowNeeds needs{{RowField::Recipe, RowField::Eqp, RowField::Process}, TimeDetail::None};
  const auto count = [&] { return CountGrouped(*GroupOnEngine(searchRows(w), needs), TickedSeries(w), PointText::Recipe); };
  const double before = sum(count());
  EXPECT_EQ(before, 300);
  qlltest::insertRows(log.env.dbPath(), {row("20041214120000", "R1", "L1", "E1", "P1")});
  EXPECT_EQ(sum(count()), before);
  execute(log.env.dbPath(), "DELETE FROM LD_MAIN WHERE NUM = 7");
  EXPECT_EQ(sum(count()), before - 1);
}

// The search's condition goes to the engine as the window wrote it, its literals as they are.
TEST(EngineCounting, TheConditionsTextsStayAsWritten) {
  qlltest::LogWindow log({row("20041213080000", "R%2", "L1", "E1", "P1"), row("20041213090000", "R%1", "L1", "E1", "P1"),
                          row("20041213100000", "R%2", "L2", "E2", "Q1"), row("20041213110000", "R3", "L1", "E1", "P1")},
                         "20041213000000", "20041213235959");
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  w.GETRECIPEClick();
  qlltest::tickOnly(w.vaSpread2, {"R%2", "R%1"});
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.SearchClick();
  ASSERT_EQ(w.vaSpread1->MaxRows(), 3) << log.shown().join(" / ").toStdString();
  ASSERT_TRUE(w.LastSearch.condition.contains("'R%2'"));
  const RowNeeds needs{{RowField::Recipe, RowField::Eqp, RowField::Process}, TimeDetail::None};
  expectSame(CountGrouped(*GroupOnEngine(searchRows(w), needs), TickedSeries(w), PointText::Recipe),
             CountGrouped(GridRows(w.vaSpread1), TickedSeries(w), PointText::Recipe), "recipes R%1 and R%2");
}

// A DTIME without a date stops the counting; the engine names the first such row in NUM order
// whole, as counting row by row does, whatever the order of the groups.
TEST(EngineCounting, ADTimeWithoutADateIsNamedWhole) {
  const std::vector<qlltest::LogRow> rows = {
      row("20041130080000", "R1", "L1", "E1", "P1"), row("20041199120000", "R1", "L1", "E1", "P1"),
      row("20041201080000", "R2", "L2", "E2", "Q1"), row("20041131070000", "R1", "L2", "E1", "P2"),
      row("20041130235959", "R2", "L1", "E2", "Q1")};
  qlltest::LogWindow log(rows, "20041130000000", "20041201235959");
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  search(w);
  ASSERT_EQ(w.vaSpread1->MaxRows(), 5);
  const GridRows grid(w.vaSpread1);
  for (const CountCase& c : countCases()) {
    if (c.needs.time == TimeDetail::None) continue;
    const std::string byRow = failure([&] { c.count(grid, w); });
    EXPECT_NE(byRow.find("'20041199120000'"), std::string::npos) << c.name << ": " << byRow;
    EXPECT_EQ(failure([&] { c.count(*GroupOnEngine(searchRows(w), c.needs), w); }), byRow) << c.name;
  }
}

// With the grid reading its rows a block at a time, every chart and the equipment view count on
// the engine, as they counted the rows in memory, for production days from 07:00 and shifts
// across midnight too; rows another program adds meanwhile are not the search's.
TEST(EngineCounting, APagedResultChartsAsTheRowsInMemory) {
  qlltest::LogWindow log(disorderedRows(), "20041213000000", "20041215235959", equipmentWithAWholeOne());
  addNulls(log.env.dbPath());
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  qll::SetShowEquipmentView(true);
  search(w);
  qll::EquipmentView* view = qll::EquipmentViewOf(w);
  ASSERT_NE(view, nullptr);
  const auto charts = [&] {
    std::vector<ChartView> shown;
    w.BuildDailyChart();
    w.BuildRecipeChart();
    w.BuildLotChart();
    w.BuildRecipeLotChart();
    view->Build();
    for (const qll::TChartFX* c : {w.ChartFX1, w.ChartFX2, w.ChartFX3, w.ChartFX4, view->chart()}) shown.push_back(readChart(c));
    return shown;
  };
  const TimeBuckets settings[] = {{BucketKind::ProductionDay, QTime(0, 0), {}},
                                  {BucketKind::ProductionDay, QTime(7, 0), {}},
                                  {BucketKind::Shift, QTime(6, 0), {QTime(6, 0), QTime(14, 0), QTime(22, 0)}}};
  std::vector<std::vector<ChartView>> inMemory;
  for (const TimeBuckets& b : settings) {
    qll::SetDailyChartBuckets(b);
    inMemory.push_back(charts());
  }

  w.vaSpread1->AttachRows(std::make_shared<ForeignRows>(w.vaSpread1->MaxRows()), 16, 4);
  ASSERT_TRUE(w.vaSpread1->IsPaged());
  qlltest::insertRows(log.env.dbPath(), {row("20041214120000", "R1", "L1", "E1", "P1")});
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    qll::SetDailyChartBuckets(settings[i]);
    const std::vector<ChartView> paged = charts();
    for (std::size_t c = 0; c < paged.size(); ++c) {
      EXPECT_EQ(paged[c], inMemory[i][c]) << "setting " << i << ", chart " << c;
      EXPECT_GT(total(paged[c]), 0) << "setting " << i << ", chart " << c;
    }
  }
  EXPECT_TRUE(log.shown().isEmpty()) << log.shown().join(" / ").toStdString();
}

// On the engine too a DTIME without a date stops the view with the stop box naming it, and the
// view stays to be built again.
TEST(EngineCounting, APagedResultReportsADTimeWithoutADate) {
  qlltest::LogWindow log({row("20041130080000", "R1", "L1", "E1", "P1"), row("20041131070000", "R1", "L2", "E1", "P2"),
                          row("20041201080000", "R2", "L2", "E2", "Q1")},
                         "20041130000000", "20041201235959");
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  qll::SetShowEquipmentView(true);
  search(w);
  log.env.dialogs.clear();
  w.vaSpread1->AttachRows(std::make_shared<ForeignRows>(w.vaSpread1->MaxRows()));
  w.PageControl1->setCurrentWidget(qll::EquipmentViewOf(w));
  ASSERT_EQ(log.env.dialogs.shown.size(), 1u) << log.shown().join(" / ").toStdString();
  EXPECT_EQ(log.env.dialogs.shown[0].kind, qll::ScriptedDialogs::Shown::Kind::StopBox);
  EXPECT_TRUE(log.env.dialogs.shown[0].text.contains("20041131070000")) << log.env.dialogs.shown[0].text.toStdString();
  EXPECT_TRUE(qll::EquipmentViewOf(w)->stale());
}
