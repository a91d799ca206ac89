// The keys of a search, read as the statement gives them or in key ranges of a large table on several
// handles at once, and the rows of a keyset read back by key.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

#include "AdoTestSupport.h"
#include "ServerSupport.h"
#include "platform/ado/Ado.h"
#include "platform/ado/Keyset.h"
#include "platform/ado/Provider.h"

using namespace adotest;

namespace {

std::vector<qint64> keysOf(const qll::KeyList& keys) {
  std::vector<qint64> out;
  for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(keys[i]);
  return out;
}

std::vector<qint64> keysBy(RawDb& raw, const QString& sql) {
  std::vector<qint64> out;
  for (const QStringList& row : raw.rows(sql)) out.push_back(row.front().toLongLong());
  return out;
}

// A log whose keys spread over a million numbers with gaps, its times running against its key
// order in places: large enough a table for the key ranges, small enough a file for a test.
struct SpreadLog : LogFile {
  SpreadLog() {
    RawDb raw(path);
    raw.exec("BEGIN");
    QRandomGenerator random(7);
    qint64 num = 0;
    for (int i = 0; i < 6000; ++i) {
      num += 1 + random.bounded(300);
      // Mostly ascending times over twenty days, with every seventh row from another day.
      const int day = i % 7 == 0 ? 1 + int(random.bounded(20)) : 1 + i * 20 / 6000;
      raw.exec(QStringLiteral("INSERT INTO LD_MAIN (NUM, DTIME, RECIPE, LOT, CST, WAFER, EQP, PROCESS) VALUES "
                              "(%1, '200412%2%3', 'R%4', %5, 'C1', '01', '%6', '%7')")
                   .arg(num)
                   .arg(day, 2, 10, QChar('0'))
                   .arg(QString::number(100000 + random.bounded(100000)).right(6))
                   .arg(random.bounded(5))
                   // Lots of one letter, none at all, or empty: NULL and '' are two groups.
                   .arg(i % 11 == 0 ? QString("NULL") : i % 13 == 0 ? QString("''") : QString("'L%1'").arg(random.bounded(9)))
                   .arg(i % 3 == 0 ? "E2" : "E1")
                   .arg(i % 2 == 0 ? "P1" : "P2"));
    }
    raw.exec("COMMIT");
  }
};

}  // namespace

// The same keys, in ascending order, whichever way they are read: over most of the table (read in
// key ranges), over a fifth of it (in parts of its time range), over an hour (by the statement as
// written), and with conditions that a range alone does not decide.
TEST(Keyset, KeysOfASearchEqualTheStatementsOwn) {
  SpreadLog log;
  RawDb raw(log.path);
  const qint64 span = raw.scalar("SELECT MAX(NUM) - MIN(NUM) FROM LD_MAIN").toLongLong();
  ASSERT_GT(span, 500000) << "the table must be large enough for key ranges";
  const QString conditions[] = {
      "( DTIME >= '20041201000000' AND DTIME <= '20041220235959' ) AND (( EQP = 'E1' AND ( PROCESS = 'P1' OR PROCESS = 'P2' )) OR ( EQP = 'E2' AND ( PROCESS = 'P1' )))",
      "RECIPE in ( 'R1', 'R2', 'R3') AND ( DTIME >= '20041201000000' AND DTIME <= '20041220235959' ) AND (( EQP = 'E1' ))",
      "( DTIME >= '20041204000000' AND DTIME <= '20041207235959' ) AND (( EQP = 'E2' AND ( PROCESS = 'P1' OR PROCESS = 'P2' )))",
      "LOT in ( 'L1') AND ( DTIME >= '20041210000000' AND DTIME <= '20041213235959' ) AND (( EQP = 'E1' ) OR ( EQP = 'E2' ))",
      "( DTIME >= '20041215120000' AND DTIME <= '20041215130000' ) AND (( EQP = 'E1' ))",
  };
  std::size_t nonEmpty = 0;
  for (const QString& c : conditions) {
    std::vector<qint64> expected = keysBy(raw, "SELECT NUM FROM LD_MAIN WHERE " + c + " ORDER BY NUM");
    nonEmpty += expected.empty() ? 0 : 1;
    qll::KeyList keys;
    qll::openConnection(queryConnection(log.path))->readKeys("SELECT NUM FROM LD_MAIN WHERE " + c, keys, {});
    keys.sortAscending();
    EXPECT_EQ(keysOf(keys), expected) << c.toStdString();
  }
  EXPECT_GE(nonEmpty, 4u);
}

// Counts of groups over a large search, counted in parts at once and added up, are the statement's
// own: every group once, nulls apart from empty texts.
TEST(Keyset, GroupCountsInPartsEqualTheStatementsOwn) {
  SpreadLog log;
  RawDb raw(log.path);
  const QString groups[] = {"substr(DTIME, 1, 8), EQP, PROCESS", "LOT, EQP, PROCESS", "RECIPE, LOT, EQP, PROCESS"};
  const QString conditions[] = {
      "( DTIME >= '20041201000000' AND DTIME <= '20041220235959' ) AND (( EQP = 'E1' ) OR ( EQP = 'E2' AND ( PROCESS = 'P1' )))",
      "( DTIME >= '20041204000000' AND DTIME <= '20041207235959' ) AND (( EQP = 'E1' ) OR ( EQP = 'E2' ))",
  };
  for (const QString& g : groups)
    for (const QString& c : conditions) {
      const QString sql = "SELECT " + g + ", COUNT(*) FROM LD_MAIN WHERE " + c + " GROUP BY " + g;
      QStringList expected, got;
      for (const QStringList& row : raw.rows(sql)) expected << row.join('|');
      const qll::RowSet rows = qll::openConnection(queryConnection(log.path))->query(sql);
      for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        QStringList row;
        for (const qll::TextColumn& col : rows.columns) row << (col.isNull(r) ? QString("<null>") : col.text(r));
        got << row.join('|');
      }
      expected.sort();
      got.sort();
      EXPECT_EQ(got, expected) << sql.toStdString();
      EXPECT_GT(expected.size(), 3);
    }
}

// A search's recordset on a keyset cursor holds the keys of a large result, and its rows read back
// by key, a block at a time, are the statement's rows in its order.
TEST(Keyset, RowsReadByKeyAreTheSearchsRows) {
  SpreadLog log;
  const QString sql = "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20041201000000' AND DTIME <= '20041220235959' ) AND "
                      "(( EQP = 'E1' AND ( PROCESS = 'P1' )) OR ( EQP = 'E2' )) ORDER BY NUM";
  const qll::ResultPaging kept = qll::resultPaging();
  qll::resultPaging() = {1000, 64, 4};
  auto rs = statementRecordset(log.path);
  rs->SetSource(sql);
  rs->Open();
  qll::resultPaging() = kept;
  const std::shared_ptr<qll::RowSource> rows = rs->TakeKeyset();
  ASSERT_TRUE(rows) << "a result of more rows than the paging reads whole is held as its keys";

  RawDb raw(log.path);
  std::vector<QStringList> expected = raw.rows(sql);
  for (QStringList& row : expected) row.replaceInStrings(QRegularExpression("^<null>$"), QString());  // empty, as shown
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_EQ(rows->rowCount(), qsizetype(expected.size()));
  std::vector<qll::TextColumn> columns;
  std::vector<bool> gone;
  std::vector<QStringList> got;
  for (qsizetype first = 0; first < rows->rowCount(); first += 64) {
    rows->read(first, std::min<qsizetype>(64, rows->rowCount() - first), columns, gone);
    for (std::size_t r = 0; r < gone.size(); ++r) {
      EXPECT_FALSE(gone[r]);
      QStringList row;
      for (const qll::TextColumn& c : columns) row << c.text(r);
      got.push_back(row);
    }
  }
  EXPECT_EQ(got, expected);
}

// A server that stops after the search: reading on is a database fault with its reason, never rows
// of anything else; once the server is back, the same rows read again.
TEST(Keyset, AServerGoneAfterTheSearchIsADatabaseFault) {
  QLL_NEEDS_SERVER();
  qlltest::PrivateCluster cluster;
  {
    auto db = qll::openConnection(cluster.connection());
    db->execute("CREATE TABLE LD_MAIN (NUM AUTOINCREMENT(1,1) NOT NULL PRIMARY KEY, DTIME TEXT (14), RECIPE text (20), "
                "LOT TEXT (20), CST TEXT (13), WAFER TEXT (20), EQP TEXT (10), PROCESS TEXT(10));");
    db->execute("INSERT INTO LD_MAIN (DTIME, RECIPE, LOT, CST, WAFER, EQP, PROCESS) SELECT '20041213' || lpad((i % 240000)::text, 6, '0'), "
                "'R' || (i % 7), 'L' || (i % 30), 'C1', '01', 'E1', 'P1' FROM generate_series(1, 3000) AS i");
    db->execute("ANALYZE LD_MAIN");  // the server's estimate of the result decides how it is read
  }
  const qll::ResultPaging kept = qll::resultPaging();
  qll::resultPaging() = {100, 64, 4};
  qll::AdoRecordset rs;
  qll::SetUpStatementRecordset(rs, cluster.connection(),
                               "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20041213000000' AND DTIME <= '20041213235959' ) "
                               "AND (( EQP = 'E1' )) ORDER BY NUM");
  rs.Open();
  qll::resultPaging() = kept;
  const std::shared_ptr<qll::RowSource> rows = rs.TakeKeyset();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rowCount(), 3000);
  std::vector<qll::TextColumn> before, after;
  std::vector<bool> gone;
  rows->read(2900, 64, before, gone);

  cluster.down();
  try {
    rows->read(2900, 64, after, gone);
    ADD_FAILURE() << "rows were read from a stopped server";
  } catch (const qll::Error& e) {
    EXPECT_TRUE(e.databaseFault()) << e.what();
  }
  cluster.up();
  rows->read(2900, 64, after, gone);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t c = 0; c < before.size(); ++c)
    for (std::size_t r = 0; r < 64; ++r) EXPECT_EQ(after[c].text(r), before[c].text(r));
}
