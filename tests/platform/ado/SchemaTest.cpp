/*
 * Checks the LD_MAIN log table twice over: statements go through recordsets, as the program sends
 * them, and the outcome is read back by query or through a raw SQLite handle. The LogSchema tests
 * take the database path and folder from their fixture and expect the log to start empty, since
 * they name exact NUM values. Covered are the table's columns, indexes and numbering, its text
 * limits, its transactions and its planner statistics.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AdoTestSupport.h"

using namespace qll;
using adotest::RawDb;

namespace {

class LogSchema : public adotest::LogFileTest {
 protected:
  // NUM sorts as an integer in the engine and becomes text only here, so "10" would follow "9".
  QStringList nums() {
    QStringList out;
    for (const QStringList& row : adotest::rowsOf(path, "SELECT NUM FROM LD_MAIN ORDER BY NUM")) out << row.front();
    return out;
  }
};

// Values in column order from DTIME to PROCESS. NUM is absent because the engine assigns it, so
// index 5 here is EQP.
const QStringList kRow = {"20240102070512", "R1", "L1", "C7", "03", "E1", "P1"};

TEST_F(LogSchema, FreshDatabaseHasTheTableTheIndexesAndNothingElseBesideIt) {
  RawDb raw(path, SQLITE_OPEN_READONLY);
  QStringList columns;
  for (const QStringList& c : raw.rows("SELECT name, pk, type FROM pragma_table_info('LD_MAIN') ORDER BY cid")) {
    columns << c[0];
    // Comparing two booleans checks both directions: NUM is the primary key, and no other column
    // belongs to it.
    EXPECT_EQ(c[1] == "1", c[0] == "NUM") << c[0].toStdString();
    if (c[0] == "NUM") {
      // SQLite makes a primary key column the rowid itself only if its declared type is exactly
      // INTEGER.
      EXPECT_EQ(c[2], QStringLiteral("INTEGER"));
    }
  }
  EXPECT_EQ(columns, QStringList({"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"}));

  QStringList indexes;
  for (const QStringList& i : raw.rows("SELECT name, \"unique\", origin FROM pragma_index_list('LD_MAIN')")) {
    indexes << i[0];
    // Not unique: several records may share a lot, a time or any other indexed value.
    EXPECT_EQ(i[1], QStringLiteral("0")) << i[0].toStdString();
    // Origin "c" marks an index made by CREATE INDEX, not one implied by a UNIQUE or PRIMARY KEY
    // constraint.
    EXPECT_EQ(i[2], QStringLiteral("c")) << i[0].toStdString();
    const auto covered = raw.rows("SELECT name FROM pragma_index_info('" + i[0] + "')");
    ASSERT_EQ(covered.size(), 1u);
    EXPECT_EQ(covered.front().front(), i[0]);  // each index is named after its column
  }
  indexes.sort();
  EXPECT_EQ(indexes, QStringList({"CST", "DTIME", "EQP", "LOT", "PROCESS", "RECIPE"}));

  // The planner has statistics for every index from the start.
  EXPECT_EQ(raw.scalar("SELECT count(DISTINCT idx) FROM sqlite_stat1 WHERE tbl = 'LD_MAIN'"), QStringLiteral("6"));
  // In delete mode the rollback journal disappears after each commit, so the folder holds the
  // database alone, without the side files of WAL mode.
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
  EXPECT_EQ(adotest::folderListing(dir.path()), QStringList({"LoadData.mdb"}));
}

TEST_F(LogSchema, ProgramSettingsAreKeptAndStatementsLeaveTheRecordsetClosed) {
  auto rs = adotest::openRecordset(path, adotest::insertStatement(kRow));
  EXPECT_EQ(rs->Source(), adotest::insertStatement(kRow));
  EXPECT_EQ(rs->ActiveConnection(), adotest::queryConnection(path));
  EXPECT_EQ(rs->CacheSize(), 50);
  EXPECT_EQ(rs->CursorType(), kKeysetCursor);
  EXPECT_EQ(rs->LockType(), kOptimisticLock);
  // An INSERT yields no rows, so the recordset stays closed after running it, and asking for a
  // count is an error.
  EXPECT_FALSE(rs->IsOpen());
  EXPECT_THROW(rs->RecordCount(), AutomationError);

  // The same object takes the next statements, as the import and delete loops use it.
  rs->SetSource(adotest::insertStatement(kRow));
  rs->Open();
  rs->SetSource("DELETE from LD_MAIN where NUM = 1");
  rs->Open();
  // Opening the recordset inserted record 1 and the second Open record 2; the DELETE then took
  // record 1.
  EXPECT_EQ(nums(), QStringList({"2"}));
}

// Deleting the highest number is the telling case: a plain integer key would hand out 3 again, and
// would restart at 1 once the table is empty. Here 4 follows the deleted 3, and 5 follows after
// everything is deleted.
TEST_F(LogSchema, NumCountsOnAndNeverReusesANumber) {
  for (int i = 0; i < 3; ++i) insert(kRow);
  EXPECT_EQ(nums(), QStringList({"1", "2", "3"}));
  adotest::openRecordset(path, "DELETE from LD_MAIN where NUM = 3");
  insert(kRow);
  EXPECT_EQ(nums(), QStringList({"1", "2", "4"}));
  adotest::openRecordset(path, "DELETE FROM LD_MAIN");
  insert(kRow);
  EXPECT_EQ(nums(), QStringList({"5"}));
}

TEST_F(LogSchema, TextsUpToTheirLengthAreKeptLongerOnesRefusedNamingTheColumn) {
  struct Case {
    QString column;
    int limit;
    QString letter;
  };
  // The last case repeats PROCESS with a letter that takes three bytes in UTF-8: ten of them are
  // 30 bytes and must still fit, so the limit counts characters, not bytes.
  const Case cases[] = {
      {"DTIME", 14, "2"}, {"RECIPE", 20, "r"}, {"LOT", 20, "l"},     {"CST", 13, "c"},
      {"WAFER", 20, "w"}, {"EQP", 10, "e"},    {"PROCESS", 10, "p"}, {"PROCESS", 10, QStringLiteral("공")},
  };
  const QStringList order = {"DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};
  // Doubles as the NUM of the latest stored row. That works only because a refused insert uses up
  // no number: the first case stores NUM 1, its longer text is refused, and the second case stores
  // NUM 2.
  int kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE((c.column + " " + c.letter).toStdString());
    QStringList values = kRow;
    const int at = int(order.indexOf(c.column));

    values[at] = c.letter.repeated(c.limit);
    EXPECT_NO_THROW(insert(values));
    ++kept;
    const auto stored =
        adotest::rowsOf(path, "SELECT " + c.column + " FROM LD_MAIN WHERE NUM = " + QString::number(kept));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().front(), values[at]);

    values[at] = c.letter.repeated(c.limit + 1);
    const QString message = adotest::automationErrorOf([&] { insert(values); });
    EXPECT_EQ(message, QStringLiteral("%1: text longer than %2 characters").arg(c.column).arg(c.limit));
  }
  EXPECT_EQ(adotest::rowsOf(path, "SELECT count(*) FROM LD_MAIN").front().front(), QString::number(kept));
}

TEST_F(LogSchema, AFailingInsertInATransactionLeavesTheOthersToCommit) {
  auto rs = adotest::statementRecordset(path);
  rs->BeginTrans();
  QStringList tooLong = kRow;
  // Twelve characters, two more than EQP takes.
  tooLong[5] = "E-TOO-LONG-1";
  const QStringList statements = {adotest::insertStatement(kRow), adotest::insertStatement(tooLong),
                                  adotest::insertStatement(kRow)};
  int failed = 0;
  for (const QString& sql : statements) {
    try {
      rs->SetSource(sql);
      rs->Open();
    } catch (const AutomationError& e) {
      ++failed;
      EXPECT_TRUE(e.message().contains("EQP")) << e.what();
    }
  }
  rs->CommitTrans();
  EXPECT_EQ(failed, 1);
  // The refused statement neither ended the transaction nor left a gap in the numbers.
  EXPECT_EQ(nums(), QStringList({"1", "2"}));

  rs->BeginTrans();
  rs->SetSource(adotest::insertStatement(kRow));
  rs->Open();
  rs->RollbackTrans();
  EXPECT_EQ(nums(), QStringList({"1", "2"}));
  // The rollback already ended the transaction, so there is nothing left to commit.
  EXPECT_THROW(rs->CommitTrans(), AutomationError);
  EXPECT_EQ(adotest::folderListing(dir.path()), QStringList({"LoadData.mdb"}));
}

TEST_F(LogSchema, DroppingARecordsetInATransactionRollsBackAndFreesTheFile) {
  {
    // The inner block matters: its end destroys the recordset with the transaction still open,
    // before the second handle looks at the file.
    auto rs = adotest::statementRecordset(path);
    rs->BeginTrans();
    rs->SetSource(adotest::insertStatement(kRow));
    rs->Open();
  }
  RawDb raw(path);
  sqlite3_busy_timeout(raw.handle(), 0);  // would fail at once if the recordset still held its lock
  EXPECT_NO_THROW(raw.exec("BEGIN EXCLUSIVE; COMMIT;"));
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM LD_MAIN"), QStringLiteral("0"));
}

// Statistics written once are kept through imports: re-measuring a large log with a bounded
// sample makes the equipment index look selective and a one-day search read the whole table.
TEST(LogStatistics, StayAsWrittenThroughImports) {
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "one transaction" : "statement by statement");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("LoadData.mdb");
    {
      RawDb raw(path);
      adotest::createPlainLog(raw, {"DTIME"});
      raw.exec(adotest::insertStatement(kRow) + ";" + adotest::insertStatement(kRow) + "; ANALYZE");
      // Two rows in the index, and on average two rows for each distinct DTIME, as both carry the
      // same time.
      ASSERT_EQ(raw.scalar("SELECT stat FROM sqlite_stat1 WHERE idx = 'DTIME'"), QStringLiteral("2 2"));
    }
    {
      auto rs = adotest::statementRecordset(path);
      if (inTransaction) rs->BeginTrans();
      for (int i = 0; i < 60; ++i) {
        // Adding 0 to 59 changes only the seconds, so each value remains a valid time of 14
        // digits.
        rs->SetSource(adotest::insertStatement({QString::number(20240101000000LL + i), "R", "L", "C", "W", "E", "P"}));
        rs->Open();
      }
      if (inTransaction) rs->CommitTrans();
    }
    RawDb raw(path, SQLITE_OPEN_READONLY);
    // A fresh full ANALYZE would count 62 rows, so an unchanged "2 2" shows that the import did
    // not measure again.
    EXPECT_EQ(raw.scalar("SELECT stat FROM sqlite_stat1 WHERE idx = 'DTIME'"), QStringLiteral("2 2"));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM LD_MAIN"), QStringLiteral("62"));
  }
}

TEST_F(LogSchema, RunningTheSchemaAgainFailsReadably) {
  const QString message =
      adotest::automationErrorOf([&] { adotest::openRecordset(path, qll::LogSchemaStatements().front()); });
  EXPECT_TRUE(message.contains("LD_MAIN") && message.contains("already exists")) << message.toStdString();
}

}  // namespace
