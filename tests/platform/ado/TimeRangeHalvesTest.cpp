// A search over a time range is read as two halves on two handles; handles are kept for reuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "AdoTestSupport.h"
#include "platform/ado/Provider.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/ado/StatementShapes.h"

using namespace qll;
using adotest::RawDb;

namespace {

const QString kEqp = "(( EQP = 'E1' AND ( PROCESS = 'P1' )) OR ( EQP = 'E2' AND ( PROCESS = 'P1' OR PROCESS = 'P2')))";
const QString kRange = "( DTIME >= '20240110070000' AND DTIME <= '20240113070000' )";

TEST(TimeRangeHalves, OnlyARangeEveryRowMustMeetIsSplit) {
  struct Case {
    QString sql;
    const char* first;  // the first half's range, empty when the statement is not split
  } cases[] = {
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " AND (" + kEqp + ") ORDER BY NUM",
       "( DTIME >= '20240110070000' AND DTIME < '20240111190000' )"},
      {"SELECT * FROM LD_MAIN WHERE RECIPE in ( 'R1','a OR b') AND CST in ( 'C7') AND " + kRange + " AND (" + kEqp +
           ") ORDER BY NUM",
       "( DTIME >= '20240110070000' AND DTIME < '20240111190000' )"},
      // The AND of a BETWEEN is no link of the chain.
      {"SELECT * FROM LD_MAIN WHERE WAFER BETWEEN '01' AND '25' AND " + kRange + " ORDER BY NUM",
       "( DTIME >= '20240110070000' AND DTIME < '20240111190000' )"},
      // Conditions a row may meet without the range, or a range that is not one.
      {"SELECT * FROM LD_MAIN WHERE 0 BETWEEN -1 AND " + kRange + " ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE EQP = 'E1' AND 0 BETWEEN -1 AND " + kRange + " ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " BETWEEN 0 AND 1 ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE EQP = 'E9' OR " + kRange + " ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE NOT " + kRange + " ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE (EQP = 'E9' OR " + kRange + ") ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " = 0 ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE LOT = '" + kRange.toUpper().replace("'", "''") + "' ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " AND NUM IN (SELECT NUM FROM LD_MAIN) ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " AND " + kRange + " ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE ( DTIME >= '20240110070000' AND DTIME <= '20240111070000' ) ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE ( DTIME >= '20241310070000' AND DTIME <= '20241410070000' ) ORDER BY NUM", ""},
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " ORDER BY DTIME", ""},
      {"SELECT * FROM LD_MAIN WHERE " + kRange + " ORDER BY NUM LIMIT 5", ""},
      {"SELECT DISTINCT LOT FROM LD_MAIN WHERE " + kRange + " ORDER BY NUM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.toStdString());
    const auto halves = splitByTimeRange(c.sql);
    if (*c.first == 0) {
      EXPECT_FALSE(halves.has_value()) << halves->first.toStdString();
      continue;
    }
    ASSERT_TRUE(halves.has_value());
    QString first = c.sql, second = c.sql;
    first.replace(kRange, c.first);
    second.replace(kRange, "( DTIME >= '20240111190000' AND DTIME <= '20240113070000' )");
    EXPECT_EQ(halves->first, first);
    EXPECT_EQ(halves->second, second);
  }
}

// Records whose numbers run against their times (entered late or by hand), and nulls.
void fillOutOfOrder(const QString& path) {
  RawDb raw(path);
  raw.exec("BEGIN");
  for (int i = 0; i < 3000; ++i) {
    const int minute = (i * 7919) % (4 * 24 * 60);  // scattered over four days
    const QString dtime = QString::asprintf("202401%02d%02d%02d00", 10 + minute / 1440, minute / 60 % 24, minute % 60);
    const QString recipe = "R" + QString::number(i % 5);
    const QString lot = i % 11 == 0 ? "NULL" : "'L" + QString::number(i / 25) + "'";
    raw.exec(QStringLiteral("INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES "
                            "('%1','%2',%3,'C%4','%5','E%6','P%7')")
                 .arg(dtime, recipe, lot)
                 .arg(i % 13)
                 .arg(i % 25 + 1)
                 .arg(i % 2 + 1)
                 .arg(i % 3 + 1));
  }
  raw.exec("COMMIT");
}

TEST(TimeRangeHalves, RowsAreTheSingleStatementsRowForRow) {
  const adotest::LogFile log;
  const QString& path = log.path;
  fillOutOfOrder(path);
  const QString statements[] = {
      "SELECT * FROM LD_MAIN WHERE " + kRange + " AND (" + kEqp + ") ORDER BY NUM",
      "SELECT * FROM LD_MAIN WHERE RECIPE in ( 'R1','R2') AND " + kRange + " AND (" + kEqp + ") ORDER BY NUM",
      // Everything falls into one half.
      "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20240110000000' AND DTIME <= '20240120000000' ) ORDER BY NUM",
  };
  RawDb raw(path, SQLITE_OPEN_READONLY);
  for (const QString& sql : statements) {
    SCOPED_TRACE(sql.toStdString());
    ASSERT_TRUE(splitByTimeRange(sql).has_value());
    const auto expected = raw.rows(sql);
    ASSERT_GT(expected.size(), 100u);
    for (int again = 0; again < 2; ++again) EXPECT_EQ(adotest::rowsOf(path, sql), expected);
  }
}

// A search in record order is read without the engine's sorter and put in NUM order afterwards.
TEST(KeyOrder, RowsAreTheStatementsRowForRow) {
  EXPECT_EQ(withoutKeyOrder("SELECT * FROM LD_MAIN WHERE LOT = 'x ORDER BY NUM' ORDER BY NUM ;"),
            QString("SELECT * FROM LD_MAIN WHERE LOT = 'x ORDER BY NUM'"));
  for (const char* other : {"SELECT * FROM LD_MAIN WHERE LOT = 'x' ORDER BY DTIME", "SELECT * FROM LD_MAIN ORDER BY NUM",
                            "SELECT LOT FROM LD_MAIN WHERE LOT = 'x' ORDER BY NUM",
                            "SELECT * FROM LD_MAIN WHERE LOT = 'x' ORDER BY NUM DESC"})
    EXPECT_FALSE(withoutKeyOrder(other).has_value()) << other;

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("LoadData.mdb");
  adotest::createLogDatabase(path);
  fillOutOfOrder(path);
  // Another tool's table whose NUM repeats: no order of equal keys is sure to be the engine's, so
  // the statement runs as written.
  const QString loose = dir.filePath("Loose.mdb");
  {
    RawDb raw(loose);
    raw.exec("BEGIN");
    raw.exec("CREATE TABLE LD_MAIN (NUM INTEGER, DTIME TEXT, RECIPE TEXT, LOT TEXT, CST TEXT, WAFER TEXT, EQP TEXT, PROCESS TEXT)");
    raw.exec("CREATE INDEX DTIME ON LD_MAIN(DTIME)");
    for (int i = 0; i < 400; ++i)
      raw.exec(QString::asprintf("INSERT INTO LD_MAIN VALUES (%d, '202401%d120000', 'R', 'L%d', 'C', 'W', 'E1', 'P1')",
                                 i % 7 == 0 ? 5 : 400 - i, 10 + i % 3, i));
    raw.exec("COMMIT");
  }
  const std::pair<QString, QString> cases[] = {
      {path, "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20240111070000' AND DTIME <= '20240112070000' ) AND (" + kEqp +
                 ") ORDER BY NUM"},
      {path, "SELECT * FROM LD_MAIN WHERE LOT in ( 'L3','L40','L41') ORDER BY NUM"},
      {loose, "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20240110000000' AND DTIME <= '20240111235959' ) ORDER BY NUM"},
  };
  for (const auto& [file, sql] : cases) {
    SCOPED_TRACE(sql.toStdString());
    ASSERT_FALSE(splitByTimeRange(sql).has_value());
    const auto expected = RawDb(file, SQLITE_OPEN_READONLY).rows(sql);
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(adotest::rowsOf(file, sql), expected);
  }
}

// A kept handle is lent only to the file it was opened on, as it is on disk now.
TEST(KeptHandles, SeeTheFileAsItIsNowAfterAnotherProgramChangedOrReplacedIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("LoadData.mdb");
  const QString other = dir.filePath("Other.mdb");
  for (const QString& p : {path, other}) adotest::createLogDatabase(p);
  RawDb(other).exec("INSERT INTO LD_MAIN (DTIME, LOT) VALUES ('20240101000000', 'FROM-THE-OTHER-FILE')");
  const QString lots = "SELECT LOT FROM LD_MAIN ORDER BY NUM";
  const auto count = [&] { return adotest::rowsOf(path, lots).size(); };

  EXPECT_EQ(count(), 0u);  // the handle is kept now
  RawDb(path).exec("INSERT INTO LD_MAIN (DTIME, LOT) VALUES ('20240101000000', 'L1')");
  EXPECT_EQ(count(), 1u);

#ifndef _WIN32  // Windows lets no other program replace a file that a kept handle holds open
  ASSERT_EQ(::rename(other.toUtf8().constData(), path.toUtf8().constData()), 0);
  EXPECT_EQ(adotest::rowsOf(path, lots), std::vector<QStringList>{{"FROM-THE-OTHER-FILE"}});
  // Writes go to the file now at the path, not to the one replaced.
  adotest::openRecordset(path, adotest::insertStatement({"20240102000000", "R", "L2", "C", "1", "E1", "P1"}));
  EXPECT_EQ(RawDb(path, SQLITE_OPEN_READONLY).scalar("SELECT count(*) FROM LD_MAIN"), "2");
#endif

  closeIdleConnections();
  QFile::remove(path);
  EXPECT_THROW(openConnection(adotest::queryConnection(path)), AutomationError);
}

}  // namespace
