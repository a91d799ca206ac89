// Statements that change rows and come again with other values run on a kept prepared statement:
// the rows and the errors must be exactly those of the statements as written.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>

#include "AdoTestSupport.h"
#include "common/FailingDisk.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/ado/StatementShapes.h"

using namespace qll;

namespace {

TEST(KeptStatements, LiteralsAreTakenOutOnlyWhereTheyAreValues) {
  struct Case {
    const char* sql;
    const char* shape;  // empty: left as written
    std::vector<const char*> values;
  } cases[] = {
      {"DELETE from LD_MAIN where NUM = 17", "DELETE from LD_MAIN where NUM = ?", {"17"}},
      {"  delete FROM t WHERE a = -5 AND b = 'it''s'", "delete FROM t WHERE a = -? AND b = ?", {"5", "it's"}},
      {"INSERT INTO LD_MAIN (DTIME,RECIPE) VALUES ('20240101070000','R''1')",
       "INSERT INTO LD_MAIN (DTIME,RECIPE) VALUES (?,?)", {"20240101070000", "R'1"}},
      {"INSERT INTO t (a) VALUES ('x'||char(0)||'y')", "INSERT INTO t (a) VALUES (?||char(?)||?)", {"x", "0", "y"}},
      {"UPDATE t SET c2 = 1.5, \"col 3\" = 2 WHERE [x 4] = 0x1F", "UPDATE t SET c2 = 1.5, \"col 3\" = ? WHERE [x 4] = 0x1F",
       {"2"}},
      {"DELETE FROM t WHERE a = 'no '' end", "", {}},
      {"SELECT * FROM t WHERE a = 1", "", {}},
      {"INSERT INTO t SELECT * FROM u WHERE a = 1", "", {}},
      {"DELETE FROM t WHERE a = 1 RETURNING a", "", {}},
      {"DELETE FROM t WHERE a = ?", "", {}},
      {"DELETE FROM t WHERE a = :v", "", {}},
      {"INSERT INTO t (b) VALUES (X'00')", "", {}},
      {"DELETE FROM t WHERE a = 1 -- one", "", {}},
      {"DELETE FROM t WHERE a = 99999999999999999999", "", {}},
      {"DELETE FROM t", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto lifted = liftLiterals(QByteArrayView(c.sql));
    if (!*c.shape) {
      EXPECT_FALSE(lifted.has_value()) << lifted->shape.constData();
      continue;
    }
    ASSERT_TRUE(lifted.has_value());
    EXPECT_EQ(lifted->shape, QByteArray(c.shape));
    ASSERT_EQ(lifted->values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const auto& v = lifted->values[i];
      EXPECT_EQ(v.text ? v.bytes : QByteArray::number(v.number), QByteArray(c.values[i])) << i;
    }
  }
}

TEST(KeptStatements, RowsAndErrorsAreThoseOfTheStatementsAsWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.mdb");
  adotest::createLogDatabase(path);
  auto rs = adotest::statementRecordset(path);
  const auto run = [&](const QString& sql) {
    rs->SetSource(sql);
    rs->Open();
  };
  rs->BeginTrans();
  for (int i = 1; i <= 40; ++i)
    run(adotest::insertStatement({QString("2024010107%1").arg(i, 4, 10, QChar('0')), i % 2 ? "R'1" : "", "L", "C",
                                  QString::number(i), "E1", "P1"}));
  for (int num = 2; num <= 40; num += 3) run("DELETE from LD_MAIN where NUM = " + QString::number(num));
  // A statement of a kept shape that breaks a rule reports what the engine says about it.
  const QString clash = adotest::automationErrorOf(
      [&] { run("INSERT INTO LD_MAIN (NUM,DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (1,'a','b','c','d','e','f','g')"); });
  const QString clashAgain = adotest::automationErrorOf(
      [&] { run("INSERT INTO LD_MAIN (NUM,DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (3,'a','b','c','d','e','f','g')"); });
  EXPECT_TRUE(clash.contains("LD_MAIN.NUM")) << clash.toStdString();
  EXPECT_EQ(clash, clashAgain);
  run("DELETE from LD_MAIN where NUM = 5");
  rs->CommitTrans();

  adotest::RawDb raw(path);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM LD_MAIN"), "27");
  EXPECT_EQ(raw.scalar("SELECT group_concat(NUM) FROM (SELECT NUM FROM LD_MAIN WHERE NUM <= 12 ORDER BY NUM)"),
            "1,3,4,6,7,9,10,12");
  EXPECT_EQ(raw.scalar("SELECT RECIPE || '|' || WAFER || '|' || typeof(WAFER) FROM LD_MAIN WHERE NUM = 7"), "R'1|7|text");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM LD_MAIN WHERE RECIPE = ''"), "13");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM LD_MAIN WHERE DTIME = 'a'"), "0");
}

// Deletes by key gathered inside a transaction: the rows that go, and when, must be those of the
// statements run one by one.
struct GatheredLog {
  QTemporaryDir dir;
  QString path = dir.filePath("log.mdb");
  std::unique_ptr<AdoRecordset> rs;
  explicit GatheredLog(int rows, const QString& trigger = {}) {
    adotest::createLogDatabase(path);
    adotest::RawDb raw(path);
    raw.exec(QString("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) "
                     "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) "
                     "SELECT printf('20240101%06d', i), 'R' || (i % 7), 'L' || (i % 50), 'C', i, 'E1', 'P1' FROM c")
                 .arg(rows));
    if (!trigger.isEmpty()) raw.exec(trigger);
    rs = adotest::statementRecordset(path);
  }
  void run(const QString& sql) {
    rs->SetSource(sql);
    rs->Open();
  }
  void deleteNum(qint64 num) { run("DELETE from LD_MAIN where NUM = " + QString::number(num)); }
  QString count() {
    rs->SetSource("SELECT count(*) FROM LD_MAIN");
    rs->Open();
    const QString n = rs->Fields()->Item(0).Value().toString();
    rs->Close();
    return n;
  }
  std::set<qint64> nums() {
    std::set<qint64> out;
    for (const QStringList& r : adotest::RawDb(path).rows("SELECT NUM FROM LD_MAIN")) out.insert(r[0].toLongLong());
    return out;
  }
};

TEST(GatheredDeletes, TakeExactlyTheRowsOfTheStatementsOneByOne) {
  GatheredLog log(1400);
  std::set<qint64> expected = log.nums();
  const auto gone = [&](qint64 n) { expected.erase(n); };

  log.rs->BeginTrans();
  log.rs->GatherKeyDeletes();
  // More than two lists' worth, out of order, one twice, one that never was.
  for (qint64 n = 1200; n >= 1; n -= 1) {
    if (n % 5 == 0) continue;
    log.deleteNum(n);
    gone(n);
    if (n == 700) {
      // A read in the middle sees every delete before it.
      EXPECT_EQ(log.count().toLongLong(), qint64(expected.size()));
    }
  }
  log.deleteNum(3);
  log.deleteNum(999999);
  // Another statement between them, then deletes again.
  log.run(adotest::insertStatement({"20240102070000", "R", "L", "C", "1", "E1", "P1"}));
  expected.insert(1401);
  log.deleteNum(1300);
  log.deleteNum(1401);
  gone(1300);
  gone(1401);

  // A savepoint rolled back takes only its own deletes; the ones gathered before it stay.
  log.deleteNum(1310);
  gone(1310);
  log.rs->BeginTrans();
  for (qint64 n = 1320; n < 1330; ++n) log.deleteNum(n);
  log.rs->RollbackTrans();
  log.deleteNum(1340);
  gone(1340);
  log.rs->CommitTrans();
  EXPECT_EQ(log.nums(), expected);

  // Gathering ends with its transaction: a transaction rolled back keeps every row, and the next
  // one deletes one statement at a time again.
  log.rs->BeginTrans();
  log.rs->GatherKeyDeletes();
  for (qint64 n = 1350; n < 1360; ++n) log.deleteNum(n);
  log.rs->RollbackTrans();
  EXPECT_EQ(log.nums(), expected);
  log.rs->BeginTrans();
  log.deleteNum(1355);
  gone(1355);
  log.rs->CommitTrans();
  EXPECT_EQ(log.nums(), expected);
}

TEST(GatheredDeletes, ATriggerOnTheTableKeepsEachDeleteToItself) {
  // The trigger refuses one row: its statement, and only its, fails, when it runs.
  GatheredLog log(30, "CREATE TRIGGER keep BEFORE DELETE ON LD_MAIN WHEN old.NUM = 12 "
                      "BEGIN SELECT RAISE(ABORT, 'row 12 stays'); END");
  log.rs->BeginTrans();
  log.rs->GatherKeyDeletes();
  for (qint64 n = 1; n <= 20; ++n) {
    if (n == 12) {
      const QString error = adotest::automationErrorOf([&] { log.deleteNum(n); });
      EXPECT_TRUE(error.contains("row 12 stays", Qt::CaseInsensitive)) << error.toStdString();
      continue;
    }
    log.deleteNum(n);
  }
  log.rs->CommitTrans();
  EXPECT_EQ(log.count(), "11");
}

TEST(GatheredDeletes, AFaultComesWithALaterStatementAndUndoesEveryDelete) {
  qlltest::FailingDisk disk;
  GatheredLog log(3000);
  const std::set<qint64> before = log.nums();
  log.rs->BeginTrans();
  log.rs->GatherKeyDeletes();
  log.deleteNum(1);  // the first runs at once and starts the journal
  disk.failWrites = true;
  QString error;
  for (qint64 n = 2; n <= 3000 && error.isEmpty(); n += 2) {
    try {
      log.deleteNum(n);
    } catch (const AutomationError& e) {
      EXPECT_TRUE(e.databaseFault());
      error = e.message();
    }
  }
  if (error.isEmpty()) error = adotest::automationErrorOf([&] { log.rs->CommitTrans(); });
  EXPECT_FALSE(error.isEmpty());
  disk.failWrites = false;
  try {
    log.rs->RollbackTrans();
  } catch (const AutomationError&) {
  }
  log.rs.reset();
  EXPECT_EQ(log.nums(), before);
}

}  // namespace
