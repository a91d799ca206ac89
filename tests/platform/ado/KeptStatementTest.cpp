// Statements that change rows and come again with other values run on a kept prepared statement:
// the rows and the errors must be exactly those of the statements as written.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AdoTestSupport.h"
#include "platform/ado/SqliteProvider.h"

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

}  // namespace
