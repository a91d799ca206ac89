/*
 * Drives the window's import of grid rows into LD_MAIN and checks the table, the dialogs shown and
 * the grid afterwards. The tests build a scripted window, fill its spread, call ImportClick()
 * directly and then read the database back through the support helpers. Parameter tables cover
 * quoting, refused rows and cancelling; single tests cover a recordset that cannot be made and a
 * commit blocked by a reader. The last tests start this same executable as a child process, which
 * imports into the parent's database while the parent kills it or works beside it. Parent and
 * child agree through two environment variables and the words the child prints.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <csignal>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <sqlite3.h>

#include "MaintenanceSupport.h"
#include "app/Application.h"
#include "common/ServerSupport.h"
#include "platform/ado/Provider.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/common/TextColumn.h"
#include "platform/spread/Spread.h"

using qll::ScriptedDialogs;
using qll::TvaSpread;
using Kind = qll::ScriptedDialogs::Shown::Kind;
using namespace qlltest;

namespace {

// Front half of the statement an import is expected to report on failure; BuildValuesList supplies
// the values and the closing parenthesis. NUM is not among the columns, as the database assigns
// it.
const QString kInsert = "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (";


struct BuildCase {
  const char* name;
  QString row;  // eight cells joined by '|'
  // Last grid column to quote, counted from 1. Column 1 is the row's key and never reaches the
  // list, so 8 gives seven values and 3 gives two.
  int last;
  QString expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildValuesListTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildValuesListTest, QuotesEachValueOfColumnsTwoToLast) {
  WindowEnv env;
  auto& w = env.open();
  fillGrid(w.vaSpread1, logHeader(), {GetParam().row});
  EXPECT_EQ(w.BuildValuesList(w.vaSpread1, GetParam().last, 1), GetParam().expected);
}

// Traced for ShorterLast: of the cells 7, 20041213070512, R1, L1 and so on, last = 3 takes columns
// 2 and 3, giving '20041213070512','R1') with the parenthesis closed right after them. An empty
// cell still gives '', since dropping it would shift later values into the wrong columns.
INSTANTIATE_TEST_SUITE_P(
    Rows, BuildValuesListTest,
    ::testing::Values(
        BuildCase{"WholeRecord", "7|20041213070512|R1|L1|C7|03|E1|P1", 8, "'20041213070512','R1','L1','C7','03','E1','P1')"},
        BuildCase{"QuotesDoubled", "7|20041213070512|R'1|L''1|C7|03|E1|P1", 8,
                  "'20041213070512','R''1','L''''1','C7','03','E1','P1')"},
        BuildCase{"EmptyCellsStayValues", "7||R1||C7|03|E1|", 8, "'','R1','','C7','03','E1','')"},
        BuildCase{"ShorterLast", "7|20041213070512|R1|L1|C7|03|E1|P1", 3, "'20041213070512','R1')"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImportCase {
  const char* name;
  QStringList rows;              // grid rows, eight cells each
  // Number of imports of the same grid, one after another. With 2, both rows are expected twice,
  // in the order of the runs.
  int runs;
  bool yes;                      // answer to the confirmation
  QStringList expected;          // LD_MAIN afterwards, without NUM
  QStringList failedStatements;  // statements reported by "Could not open - "
};
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class ImportRows : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportRows, WritesTheRowsUpToTheFirstEmptyKeyAndReportsFailures) {
  const ImportCase& c = GetParam();
  WindowEnv env;
  auto& w = env.open();
  fillGrid(w.vaSpread1, logHeader(), c.rows);
  // ImportClick() is called directly and does not go through the button; it is enabled here so
  // that the last check can tell whether the import switched it off.
  w.Import->setEnabled(true);
  const QStringList gridBefore = gridRows(w.vaSpread1);

  QStringList failures;
  for (int run = 0; run < c.runs; ++run) {
    // Set anew for each run, because each click asks its own question.
    env.dialogs.confirmAnswers = {c.yes};
    w.ImportClick();
    // Stops the test here if nothing was shown, as front() on an empty list is undefined.
    ASSERT_GE(env.dialogs.shown.size(), 1u);
    EXPECT_EQ(env.dialogs.shown.front().kind, Kind::Confirm);
    EXPECT_EQ(env.dialogs.shown.front().text, "데이터 베이스에 입력 하시겠습니까?");
    // Only the confirmation and "Could not open - " boxes may appear; a progress box or notice
    // fails the kind check in the else branch. The text after the prefix is the refused statement,
    // collected over the runs.
    for (const auto& s : env.dialogs.shown) {
      if (s.kind == Kind::MessageBox) {
        EXPECT_TRUE(s.text.startsWith("Could not open - ")) << s.text.toStdString();
        EXPECT_FALSE(s.caption.isEmpty());
        failures << s.text.mid(QString("Could not open - ").size());
      } else {
        EXPECT_EQ(s.kind, Kind::Confirm) << s.text.toStdString();
      }
    }
    // Without this the next run's front() would still be the first run's question, and old
    // failures would be counted twice.
    env.dialogs.clear();
  }

  EXPECT_EQ(records(env.dbPath()), c.expected);
  EXPECT_EQ(failures, c.failedStatements);
  // The database numbers every written row anew, duplicates included (a server skips the numbers
  // that refused rows used up, so only a file's numbers run without gaps).
  const QStringList nums = queryRows(env.dbPath(), "SELECT NUM FROM LD_MAIN ORDER BY NUM");
  EXPECT_EQ(nums.size(), c.expected.size());
  if (!serverMode()) {
    for (int i = 0; i < nums.size(); ++i) EXPECT_EQ(nums[i], QString::number(i + 1));
  }
  // Import leaves the grid and its button alone.
  EXPECT_EQ(gridRows(w.vaSpread1), gridBefore);
  EXPECT_TRUE(w.Import->isEnabled());
}

const QString kLong = "R12345678901234567890";  // 21 characters, one more than RECIPE holds

// In OverLongValueIsReportedOthersWritten row b carries the 21-character recipe: its full INSERT
// is reported, while a and c are still written. In StopsAtFirstEmptyKey the third row has no key,
// so d is not written although it has one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRows,
    ::testing::Values(
        ImportCase{"EmptyFirstKeyWritesNothing",
                   {"|20041213070512|R1|L1|C7|03|E1|P1", "k2|20041213070513|R1|L1|C7|04|E1|P1"}, 1, true, {}, {}},
        ImportCase{"QuoteInValueIsKept",
                   {"k|20041213070512|R1|L'1|C7|03|E1|P1"}, 1, true, {"20041213070512|R1|L'1|C7|03|E1|P1"}, {}},
        ImportCase{"KoreanTextIsKept",
                   {"k|20041213070512|레시피|L1|C7|03|E1|P1"}, 1, true, {"20041213070512|레시피|L1|C7|03|E1|P1"}, {}},
        ImportCase{"OverLongValueIsReportedOthersWritten",
                   {"a|20041213070512|R1|L1|C7|01|E1|P1", "b|20041213070513|" + kLong + "|L1|C7|02|E1|P1",
                    "c|20041213070514|R1|L1|C7|03|E1|P1"},
                   1,
                   true,
                   {"20041213070512|R1|L1|C7|01|E1|P1", "20041213070514|R1|L1|C7|03|E1|P1"},
                   {kInsert + "'20041213070513','" + kLong + "','L1','C7','02','E1','P1')"}},
        ImportCase{"TwiceWritesDuplicates",
                   {"a|20041213070512|R1|L1|C7|01|E1|P1", "b|20041213070513|R2|L2|C8|02|E2|Q1"},
                   2,
                   true,
                   {"20041213070512|R1|L1|C7|01|E1|P1", "20041213070513|R2|L2|C8|02|E2|Q1",
                    "20041213070512|R1|L1|C7|01|E1|P1", "20041213070513|R2|L2|C8|02|E2|Q1"},
                   {}},
        ImportCase{"StopsAtFirstEmptyKey",
                   {"a|20041213070512|R1|L1|C7|01|E1|P1", "b|20041213070513|R1|L1|C7|02|E1|P1",
                    "|20041213070514|R1|L1|C7|03|E1|P1", "d|20041213070515|R1|L1|C7|04|E1|P1"},
                   1,
                   true,
                   {"20041213070512|R1|L1|C7|01|E1|P1", "20041213070513|R1|L1|C7|02|E1|P1"},
                   {}},
        ImportCase{"DeclinedWritesNothing", {"a|20041213070512|R1|L1|C7|01|E1|P1"}, 1, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProgressCase {
  const char* name;
  int rows;
  qint64 cancelAt;  // -1: never cancelled
  // Records expected afterwards: either the full row count or 0, since a cancelled import keeps
  // nothing.
  int written;
  bool progressShown;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class ImportProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ImportProgress, LongImportsShowProgressAndCancelWritesNothing) {
  const ProgressCase& c = GetParam();
  WindowEnv env;
  auto& w = env.open();
  bigGrid(w.vaSpread1, c.rows);
  env.dialogs.cancelProgressAt = c.cancelAt;
  w.ImportClick();
  EXPECT_EQ(recordCount(env.dbPath()), c.written);
  EXPECT_EQ(shownOf(env.dialogs, Kind::Progress).size(), c.progressShown ? 1 : 0);
  EXPECT_TRUE(shownOf(env.dialogs, Kind::MessageBox).isEmpty());
  EXPECT_EQ(shownOf(env.dialogs, Kind::Notice),
            c.written == c.rows ? QStringList() : QStringList{"No row was imported: the import was cancelled."});
  // Row n is expected under NUM n with lot "L" + n, so after 6000 rows NUM 6000 must hold L6000.
  // This catches rows lost or written out of order, which the count alone would miss.
  if (c.written == c.rows) {
    EXPECT_EQ(queryRows(env.dbPath(), "SELECT LOT FROM LD_MAIN WHERE NUM = " + QString::number(c.rows)),
              QStringList{"L" + QString::number(c.rows)});
  }
  // A cancelled import leaves the database free for the next one.
  env.dialogs.cancelProgressAt = -1;
  fillGrid(w.vaSpread1, logHeader(), {"a|20041213070512|R1|L1|C7|01|E1|P1"});
  w.ImportClick();
  // One more than before: 101, 6001, or 1 after the cancelled import.
  EXPECT_EQ(recordCount(env.dbPath()), c.written + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportProgress,
                         ::testing::Values(ProgressCase{"SmallImportNoProgress", 100, -1, 100, false},
                                           ProgressCase{"LongImportShowsProgress", 6000, -1, 6000, true},
                                           ProgressCase{"CancelledRollsBack", 6000, 1000, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Import, StopsWhenTheStatementRecordsetCannotBeMade) {
  WindowEnv env;
  auto& w = env.open();
  fillGrid(w.vaSpread1, logHeader(), {"a|20041213070512|R1|L1|C7|01|E1|P1"});
  // Set only after the window is open, so the fault meets the import and not the opening.
  env.objects.setFault("ADODB.Recordset", qlltest::FaultyObjects::Fault::Empty);
  w.ImportClick();
  env.objects.clearFaults();
  EXPECT_EQ(env.dialogs.texts(), QStringList({"데이터 베이스에 입력 하시겠습니까?", "Unable to find ADODB-Recordset."}));
  EXPECT_EQ(recordCount(env.dbPath()), 0);
}

// Another program reading the file holds its read lock past the wait: the commit is refused, and
// the import says so as a failed database does, with nothing of it kept.
TEST(Import, ACommitRefusedByAReaderImportsNothingAndSaysSo) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  auto& w = env.open();
  fillGrid(w.vaSpread1, logHeader(), {"a|20041213070512|R1|L1|C7|01|E1|P1", "b|20041213070513|R2|L1|C7|02|E1|P1"});
  // Remembered so that the usual wait is back before the second import below.
  const int wait = qll::sqliteSettings().busyTimeoutMs;
  qll::sqliteSettings().busyTimeoutMs = 50;
  qll::closeIdleConnections();  // kept handles took the longer wait
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(env.dbPath().toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* reading = nullptr;
  // The UNION ALL adds a row of its own, so the first step returns SQLITE_ROW even though LD_MAIN
  // is empty, and the statement stays unfinished.
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT NUM FROM LD_MAIN UNION ALL SELECT 0", -1, &reading, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);  // the read lock is held until the statement ends
  const bool guardQuiet = qll::RunGuarded(env.dialogs, [&] { w.ImportClick(); });
  // Finalize must come before close: sqlite3_close refuses a connection that still has statements,
  // and the read lock would stay.
  sqlite3_finalize(reading);
  sqlite3_close(reader);
  qll::sqliteSettings().busyTimeoutMs = wait;

  EXPECT_TRUE(guardQuiet);
  EXPECT_TRUE(shownOf(env.dialogs, Kind::StopBox).isEmpty());
  const QStringList boxes = shownOf(env.dialogs, Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1) << env.dialogs.texts().join('\n').toStdString();
  EXPECT_TRUE(boxes[0].contains("stayed locked")) << boxes[0].toStdString();
  EXPECT_EQ(shownOf(env.dialogs, Kind::Notice),
            QStringList{"No row was imported: the database failed and every change was undone."});
  EXPECT_EQ(recordCount(env.dbPath()), 0);
  // The lock gone, the same rows go in.
  env.dialogs.clear();
  w.ImportClick();
  EXPECT_EQ(env.dialogs.texts(), QStringList{"데이터 베이스에 입력 하시겠습니까?"});
  EXPECT_EQ(recordCount(env.dbPath()), 2);
}

// ---- A killed import ----
// The child is this test program, run with the variables below: it imports kKillRows rows
// into the parent's database and, when asked, stalls half-way inside the import.

constexpr int kKillRows = 20000;
// Also the switch for the child test: when it is unset, as in an ordinary run, that test skips
// itself.
const char* const kChildDb = "QLL_IMPORT_CHILD_DB";
const char* const kChildStall = "QLL_IMPORT_CHILD_STALL";

// Dialogs for the child whose progress reporter can block for good. Since update() is called from
// within the import, blocking there freezes the import half-way until the parent kills the
// process.
class StallingDialogs : public ScriptedDialogs {
 public:
  explicit StallingDialogs(bool stall) : stall_(stall) {}
  std::unique_ptr<qll::ProgressReporter> progress(const QString&, qint64) override {
    struct Reporter : qll::ProgressReporter {
      bool stall;
      bool update(qint64 done) override {
        if (stall && done >= kKillRows / 2) {
          std::printf("stalled\n");
          // Standard output to a pipe is buffered in blocks; without the flush the parent would
          // never see the word, because this process does not run on from here.
          std::fflush(stdout);
#ifdef _WIN32
          for (;;) Sleep(INFINITE);
#else
          // pause() returns after a handled signal, hence the loop.
          for (;;) pause();
#endif
        }
        return true;
      }
    };
    auto r = std::make_unique<Reporter>();
    r->stall = stall_;
    return r;
  }

 private:
  bool stall_;
};

TEST(ImportKillChild, ImportsIntoTheParentsDatabase) {
  const QString db = qEnvironmentVariable(kChildDb);
  if (db.isEmpty()) GTEST_SKIP() << "runs only as the child of Import.KilledImportLeavesNoPartialRows";
  WindowEnv env;
  // The window is built by hand with these dialogs instead of by env.open(), so that progress goes
  // to the stalling reporter. They are declared first and so outlive the window.
  StallingDialogs dialogs(qEnvironmentVariable(kChildStall) == "1");
  qll::TQuarnLoaderLogAnalysis_Main w(dialogs);
  w.DBFileName = db;
  bigGrid(w.vaSpread1, kKillRows);
  // Printed before the click, so a parent that kills on this word may strike before, during or
  // after the actual writing.
  std::printf("importing\n");
  std::fflush(stdout);
  w.ImportClick();
  std::printf("imported\n");
  std::fflush(stdout);
}

struct KillCase {
  const char* name;
  bool stall;  // killed while stalled half-way, or as soon as the import began
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ImportKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(ImportKill, KilledImportLeavesNoPartialRows) {
  WindowEnv env;
  env.open();
  QProcess child;
  // setProcessEnvironment replaces the whole environment, so the copy of the parent's comes first
  // and the additions go on top.
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(kChildDb, env.dbPath());
  e.insert(kChildStall, GetParam().stall ? "1" : "0");
  e.insert("TMPDIR", env.root());  // what the killed child leaves goes with our folder
  e.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(e);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=ImportKillChild.ImportsIntoTheParentsDatabase"});
  ASSERT_TRUE(child.waitForStarted());
  const QByteArray waitFor = GetParam().stall ? "stalled" : "importing";
  QByteArray out;
  // Also ends when the child exits early; the check below then fails with the child's output. The
  // one-second limit on each wait lets the state be looked at again.
  while (!out.contains(waitFor) && child.state() == QProcess::Running) {
    child.waitForReadyRead(1000);
    out += child.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains(waitFor)) << out.toStdString() << child.readAllStandardError().toStdString();
#ifdef _WIN32
  child.kill();  // TerminateProcess: no chance to clean up, as SIGKILL
#else
  ::kill(pid_t(child.processId()), SIGKILL);
#endif
  // The child must be gone before the count, so that its file handles and locks are released.
  child.waitForFinished();
  out += child.readAllStandardOutput();
  const int n = recordCount(env.dbPath());
  // A stalled child is certain to die by the kill with its import unfinished, so 0 rows are
  // expected. Without the stall the import may already have finished, so both 0 and 20000 are
  // right and the exit status is not checked.
  if (GetParam().stall) {
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(n, 0);
  } else {
    EXPECT_TRUE(n == 0 || n == kKillRows) << n;
  }
  if (!serverMode()) {
    EXPECT_EQ(queryRows(env.dbPath(), "PRAGMA integrity_check"), QStringList{"ok"});
  }
  // The next program that opens the file can write to it.
  insertRows(env.dbPath(), {{"20041213070512", "R1", "L1", "C7", "01", "E1", "P1"}});
  EXPECT_EQ(recordCount(env.dbPath()), n + 1);
}

// Two programs on one database: one imports while this one searches and deletes. Every search sees
// none or all of the import, the delete does not wait for it to finish, and no row is lost.
TEST(ImportBesideOtherPrograms, SearchesSeeNoneOrAllAndDeletesGoOn) {
  WindowEnv env;
  env.open();
  std::vector<LogRow> old;
  // Dated 2004-12-12, before the limit in the search below, so that search counts imported rows
  // only. In the fresh table they are the rows the deletes go through by NUM, 1 to 1000.
  for (int i = 0; i < 1000; ++i) old.push_back({"20041212070000", "OLD", "L1", "C1", "01", "E1", "P1"});
  insertRows(env.dbPath(), old);
  QProcess child;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(kChildDb, env.dbPath());
  e.insert(kChildStall, "0");
  e.insert("TMPDIR", env.root());
  e.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(e);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ImportKillChild.ImportsIntoTheParentsDatabase"});
  ASSERT_TRUE(child.waitForStarted());
  const QString importedRows = "SELECT count(*) FROM LD_MAIN WHERE DTIME >= '20041213000000'";
  QList<int> seen;
  int deleted = 0, next = 1, refused = 0;
  // The second condition guarantees at least one search even if the child has already ended.
  while (child.state() == QProcess::Running || seen.isEmpty()) {
    seen << queryRows(env.dbPath(), importedRows).value(0).toInt();
    if (next <= 1000) {
      // A file has one writer at a time: a delete may be refused as busy when the import runs
      // longer than the wait, but it never counts as done without being done.
      try {
        queryRows(env.dbPath(), QString("DELETE FROM LD_MAIN WHERE NUM = %1").arg(next));
        ++deleted;
      } catch (const std::runtime_error&) {
        EXPECT_FALSE(serverMode());
        ++refused;
      }
      // Moves on after a refusal too: each NUM is tried once, and a refused row simply stays.
      ++next;
    }
    // Paces the loop and also lets QProcess notice the child's end; with no event loop running,
    // state() would otherwise stay at Running.
    child.waitForFinished(5);
  }
  child.waitForFinished();
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  EXPECT_TRUE(child.readAllStandardOutput().contains("imported"));
  for (int n : seen) EXPECT_TRUE(n == 0 || n == kKillRows) << n;
  EXPECT_EQ(queryRows(env.dbPath(), importedRows), QStringList{QString::number(kKillRows)});
  // Only deletes that reported success are subtracted: with 990 done and 10 refused, 20000 + 1000
  // - 990 = 20010 records must remain.
  EXPECT_EQ(recordCount(env.dbPath()), kKillRows + 1000 - deleted);
  // For the reader of the log only; how many searches and deletes fit in depends on the machine,
  // so the numbers are not checked.
  std::printf("searches during the import: %lld, of them seeing it whole: %lld; deletes meanwhile: %d, refused as busy: %d\n",
              qlonglong(seen.size()), qlonglong(seen.count(kKillRows)), deleted, refused);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportKill,
                         ::testing::Values(KillCase{"StalledHalfWay", true}, KillCase{"AsSoonAsStarted", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
