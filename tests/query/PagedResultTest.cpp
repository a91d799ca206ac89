// A large search stays in the database and the grid reads its rows a block at a time: everything
// that reads the result grid finds there what a result read whole gives, rows another program adds
// or deletes afterwards do not turn into other rows, and a database that fails later says so.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>

#include "common/SampleLog.h"
#include "common/TestSupport.h"
#include "app/MainWindow.h"
#include "platform/ado/Keyset.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

using qll::TQuarnLoaderLogAnalysis_Main;
using qlltest::LogRow;
using qlltest::LogWindow;

namespace {

// Paging for the searches made while it lives; the program's own afterwards.
struct Paging {
  Paging(std::size_t readAllUpTo, int blockRows, int cacheBlocks) : kept(qll::resultPaging()) {
    qll::resultPaging() = {readAllUpTo, blockRows, cacheBlocks};
  }
  ~Paging() { qll::resultPaging() = kept; }
  qll::ResultPaging kept;
};

// 3,000 records over three days whose times run against their NUM order in places, with empty lots,
// a pair that is not in the tree and texts with quotes.
std::vector<LogRow> manyRows() {
  std::vector<LogRow> rows;
  QRandomGenerator random(28);
  const QString eqps[] = {"E1", "E1", "E2", "E2", "E3"};
  const QString procs[] = {"P1", "P2", "Q1", "Q2", "X1"};
  for (int i = 0; i < 3000; ++i) {
    const int day = 13 + int(random.bounded(3));
    const int second = int(random.bounded(86400));
    const QString dtime = QString("200412%1%2%3%4")
                              .arg(day)
                              .arg(second / 3600, 2, 10, QChar('0'))
                              .arg(second / 60 % 60, 2, 10, QChar('0'))
                              .arg(second % 60, 2, 10, QChar('0'));
    const int pair = int(random.bounded(5));
    rows.push_back({dtime, QString("R%1").arg(random.bounded(12)), i % 97 == 0 ? QString() : QString("L'%1").arg(random.bounded(40)),
                    QString("C%1").arg(random.bounded(6)), QString("%1").arg(i % 25 + 1, 2, 10, QChar('0')), eqps[pair],
                    procs[pair]});
  }
  return rows;
}

QStringList allCells(const qll::TvaSpread* grid) {
  QStringList cells;
  for (int r = 1; r <= grid->MaxRows(); ++r) {
    QStringList row;
    for (int c = 1; c <= grid->MaxCols(); ++c) row << grid->CellText(c, r);
    cells << row.join('|');
  }
  return cells;
}

QStringList chartOf(const qll::TChartFX* chart) {
  QStringList out;
  for (int s = 0; s < chart->SeriesCount(); ++s) out << "series " + chart->SerLeg(s);
  for (int p = 0; p < chart->PointCount(); ++p) {
    QStringList line{chart->PointLabel(p)};
    for (int s = 0; s < chart->SeriesCount(); ++s) line << QString::number(chart->ValueEx(s, p));
    out << line.join(' ');
  }
  return out;
}

QStringList sheetOf(const QString& file) {
  qll::workbook::Sheet sheet;
  qll::workbook::readSheet(file, 0, sheet);
  QStringList rows;
  for (std::size_t r = 0; r < sheet.rowCount(); ++r) {
    QStringList row;
    for (const qll::TextColumn& c : sheet.columns) row << (r < c.size() ? c.text(r) : QString());
    rows << row.join('|');
  }
  return rows;
}

struct Operation {
  const char* name;
  QStringList (*run)(LogWindow& t, const QString& folder);
};

QStringList exportAs(LogWindow& t, const QString& file, int filter, void (TQuarnLoaderLogAnalysis_Main::*click)()) {
  t.env.dialogs.clear();
  t.env.dialogs.fileAnswers = {file};
  t.env.dialogs.filterAnswers = {filter};
  (t.w->*click)();
  return t.shown() + sheetOf(file);
}

QStringList chartAfter(LogWindow& t, void (TQuarnLoaderLogAnalysis_Main::*build)(), qll::TChartFX* TQuarnLoaderLogAnalysis_Main::*chart) {
  (t.w->*build)();
  return chartOf(t.w->*chart);
}

// Two whole-row blocks, one of them across several blocks of the reading, deleted as the user does.
QStringList deleteBlocks(LogWindow& t, const QString&) {
  qll::TvaSpread* g = t.w->vaSpread1;
  g->ClearSelection();
  g->AddSelection(-1, 3, -1, 4);
  g->AddSelection(-1, 20, -1, 61);
  t.env.dialogs.clear();
  t.env.dialogs.confirmAnswers = {true};
  t.w->DeleteClick();
  return QStringList{QString::number(g->MaxRows()), t.w->Label2->text()} + t.shown() + allCells(g) +
         qlltest::queryRows(t.env.dbPath(), "SELECT NUM FROM LD_MAIN ORDER BY NUM");
}

const Operation kOperations[] = {
    {"cells", [](LogWindow& t, const QString&) { return QStringList{t.w->Label2->text()} + allCells(t.w->vaSpread1); }},
    {"cells_backwards",
     [](LogWindow& t, const QString&) {
       QStringList cells;
       for (int r = t.w->vaSpread1->MaxRows(); r >= 1; r -= 3) cells << t.w->vaSpread1->CellText(8, r) + t.w->vaSpread1->CellText(2, r);
       return cells;
     }},
    {"export_xls", [](LogWindow& t, const QString& d) { return exportAs(t, d + "/e.xls", 0, &TQuarnLoaderLogAnalysis_Main::ExportClick); }},
    {"save_as_xlsx",
     [](LogWindow& t, const QString& d) { return exportAs(t, d + "/s.xlsx", 0, &TQuarnLoaderLogAnalysis_Main::SaveasXSLClick); }},
    {"daily_chart",
     [](LogWindow& t, const QString&) { return chartAfter(t, &TQuarnLoaderLogAnalysis_Main::BuildDailyChart, &TQuarnLoaderLogAnalysis_Main::ChartFX1); }},
    {"recipe_chart",
     [](LogWindow& t, const QString&) { return chartAfter(t, &TQuarnLoaderLogAnalysis_Main::BuildRecipeChart, &TQuarnLoaderLogAnalysis_Main::ChartFX2); }},
    {"lot_chart",
     [](LogWindow& t, const QString&) { return chartAfter(t, &TQuarnLoaderLogAnalysis_Main::BuildLotChart, &TQuarnLoaderLogAnalysis_Main::ChartFX3); }},
    {"recipe_lot_chart",
     [](LogWindow& t, const QString&) {
       return chartAfter(t, &TQuarnLoaderLogAnalysis_Main::BuildRecipeLotChart, &TQuarnLoaderLogAnalysis_Main::ChartFX4);
     }},
    {"delete", deleteBlocks},
};

class PagedResult : public testing::TestWithParam<Operation> {};

// Each operation once on a result read whole and once on the same result left in the database,
// read seven rows at a time with three blocks kept.
TEST_P(PagedResult, GivesWhatAResultReadWholeGives) {
  const std::vector<LogRow> rows = manyRows();
  LogWindow whole(rows, "20041213000000", "20041215235959");
  LogWindow paged(rows, "20041213000000", "20041215235959");
  {
    const Paging all(1000000, 256, 64);
    qlltest::searchAll(*whole.w);
  }
  {
    const Paging small(1, 7, 3);
    qlltest::searchAll(*paged.w);
  }
  ASSERT_FALSE(whole.w->vaSpread1->IsPaged());
  ASSERT_TRUE(paged.w->vaSpread1->IsPaged());
  ASSERT_GT(whole.w->vaSpread1->MaxRows(), 2000);  // E3 is not in the tree
  ASSERT_EQ(paged.w->vaSpread1->MaxRows(), whole.w->vaSpread1->MaxRows());

  QTemporaryDir a, b;
  const QStringList expected = GetParam().run(whole, a.path());
  const QStringList got = GetParam().run(paged, b.path());
  ASSERT_GT(expected.size(), 2);
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, PagedResult, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Operation>& i) { return std::string(i.param.name); });

// The result is what matched when the search ran: rows added later stay out, a row deleted
// meanwhile shows as gone with its NUM, never as another row, and the rest read as before.
TEST(PagedResultSnapshot, RowsAddedAndDeletedByAnotherProgramAfterTheSearch) {
  const std::vector<LogRow> rows = manyRows();
  LogWindow t(rows, "20041213000000", "20041215235959");
  {
    const Paging small(1, 7, 3);
    qlltest::searchAll(*t.w);
  }
  qll::TvaSpread* g = t.w->vaSpread1;
  ASSERT_TRUE(g->IsPaged());
  const int count = g->MaxRows();
  const QStringList before = allCells(g);  // leaves the last blocks in the cache, not row 100's
  const QString deletedNum = before[99].section('|', 0, 0), lastNum = before.last().section('|', 0, 0);

  // Another program appends matching rows (their NUMs are higher) and deletes one on show.
  qlltest::insertRows(t.env.dbPath(), {{"20041214120000", "R1", "L'1", "C1", "01", "E1", "P1"},
                                        {"20041214120001", "R1", "L'1", "C1", "02", "E1", "P1"}});
  qlltest::queryRows(t.env.dbPath(), "DELETE FROM LD_MAIN WHERE NUM = " + deletedNum);

  EXPECT_EQ(g->MaxRows(), count);
  EXPECT_EQ(t.w->Label2->text(), QString::number(count));
  EXPECT_EQ(g->CellText(1, count), lastNum);
  EXPECT_TRUE(g->RowGone(100));
  EXPECT_EQ(g->CellText(1, 100), deletedNum);
  for (int c = 2; c <= 8; ++c) EXPECT_EQ(g->CellText(c, 100), QString()) << c;
  QStringList after = allCells(g);
  after.removeAt(99);
  QStringList expected = before;
  expected.removeAt(99);
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(g->RowGone(99));
  EXPECT_FALSE(g->RowGone(101));

  // The next search sees the database as it is now.
  qlltest::searchAll(*t.w);
  EXPECT_EQ(t.w->vaSpread1->MaxRows(), count + 1);
}

// A database replaced after the search holds other rows under the same NUMs: reading on says so
// instead of showing them, an export fails with the reason, and the window stays usable.
TEST(PagedResultFault, ADatabaseReplacedAfterTheSearchIsAMessageAndNoWrongRows) {
  const std::vector<LogRow> rows = manyRows();
  LogWindow t(rows, "20041213000000", "20041215235959");
  std::vector<LogRow> other = rows;
  for (LogRow& r : other) r.recipe = "OTHER";
  LogWindow elsewhere(other, "20041213000000", "20041215235959");
  if (qlltest::serverMode()) GTEST_SKIP() << "a server's database is not a file that can be replaced";
#ifdef _WIN32
  GTEST_SKIP() << "Windows lets no other program replace a database file while this one holds it open";
#endif
  {
    const Paging small(1, 7, 3);
    qlltest::searchAll(*t.w);
  }
  qll::TvaSpread* g = t.w->vaSpread1;
  ASSERT_TRUE(g->IsPaged());
  const QString firstRecipe = g->CellText(3, 1);
  ASSERT_NE(firstRecipe, "OTHER");

  // Replaced under the program's feet, as another program moving a file in would.
  const QString db = t.env.dbPath();
  ASSERT_TRUE(QFile::remove(db));
  ASSERT_TRUE(QFile::copy(elsewhere.env.dbPath(), db));

  EXPECT_EQ(g->CellText(3, 1), firstRecipe);  // rows read before stay as they were read
  try {
    g->CellText(3, g->MaxRows());
    ADD_FAILURE() << "a row of the other database was read";
  } catch (const qll::Error& e) {
    EXPECT_TRUE(e.databaseFault());
    EXPECT_TRUE(e.message().contains("no longer the file that was searched")) << e.message().toStdString();
  }

  // Shown in the grid: the row stays empty and the window says why, once.
  t.env.dialogs.clear();
  g->scrollToBottom();
  const QModelIndex last = g->model()->index(g->MaxRows() - 1, 2);
  EXPECT_FALSE(g->model()->data(last).toString().contains("OTHER"));
  EXPECT_TRUE(g->model()->data(last).toString().isEmpty());
  QCoreApplication::processEvents();
  ASSERT_EQ(t.shown().size(), 1);
  EXPECT_TRUE(t.shown().front().contains("no longer the file that was searched"));

  QTemporaryDir dir;
  t.env.dialogs.clear();
  t.env.dialogs.fileAnswers = {dir.filePath("e.xlsx")};
  t.w->ExportClick();
  ASSERT_EQ(t.shown().size(), 1);
  EXPECT_TRUE(t.shown().front().startsWith("Export did not succeed.\n")) << t.shown().front().toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("e.xlsx")));

  // A new search reads the database that is there now.
  qlltest::searchAll(*t.w);
  EXPECT_EQ(t.w->vaSpread1->CellText(3, 1), "OTHER");
}

}  // namespace

namespace {

// Backup moves the file away while a large result is on show: the rows are read from the backup,
// where they now live, and the new empty database is not mistaken for them.
TEST(PagedResultBackup, TheRowsOnShowAreReadFromTheBackup) {
  if (qlltest::serverMode()) GTEST_SKIP() << "a server's backup copies its rows instead of moving a file";
  LogWindow t(manyRows(), "20041213000000", "20041215235959");
  {
    const Paging small(1, 7, 3);
    qlltest::searchAll(*t.w);
  }
  qll::TvaSpread* g = t.w->vaSpread1;
  ASSERT_TRUE(g->IsPaged());
  const QStringList before = allCells(g);
  QTemporaryDir dir;
  t.env.dialogs.clear();
  t.env.dialogs.fileAnswers = {dir.filePath("backup.mdb")};
  t.w->BackUpDataClick();
  ASSERT_EQ(t.shown(), QStringList{"BackUp complete."});
  EXPECT_EQ(qlltest::queryRows(t.env.dbPath(), "SELECT COUNT(*) FROM LD_MAIN"), QStringList{"0"});
  EXPECT_EQ(allCells(g), before);
}

}  // namespace
