/*
 * Checks that SQLite answers the drill-down searches of a loader log through the index on DTIME
 * and not through those on equipment or process. fill() writes a large log with plain SQLite
 * calls, drillDownStatements() builds the searches, and expectTimeRangePlans() asks the provider
 * for the plan of each. One test starts from a log the program created, the other from a log
 * without statistics, which have to be there after the first use.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AdoTestSupport.h"
#include "platform/ado/Provider.h"

using namespace qll;
using adotest::RawDb;

namespace {

// Together 30000 rows, dated from the 10th to the 15th of January. The search range of the 12th to
// the 13th lies well inside.
constexpr int kDays = 6;
constexpr int kRowsPerDay = 5000;
constexpr int kEquipments = 20;

// A loader log as the plant writes it: wafers in time order, lots of 25, every equipment busy.
void fill(const QString& path) {
  RawDb raw(path);
  // One transaction around all inserts; otherwise SQLite would commit each of the 30000 rows
  // separately.
  raw.exec("BEGIN");
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                               "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (?,?,?,?,?,?,?)",
                               -1, &st, nullptr),
            SQLITE_OK);
  for (int i = 0; i < kDays * kRowsPerDay; ++i) {
    // Spreads a day's 5000 rows evenly over its 86400 seconds. Row 2500 of a day gives 43200,
    // written as 120000. The product stays below 432 million and fits an int.
    const int second = (i % kRowsPerDay) * 86400 / kRowsPerDay;
    const QByteArray values[] = {
        QStringLiteral("202401%1%2%3%4")
            .arg(10 + i / kRowsPerDay)
            .arg(second / 3600, 2, 10, QLatin1Char('0'))
            .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(second % 60, 2, 10, QLatin1Char('0'))
            .toUtf8(),
        "R" + QByteArray::number(i / 25 % 40),
        "L" + QByteArray::number(i / 25),
        "C" + QByteArray::number(i / 25 % 300),
        QByteArray::number(i % 25 + 1),
        "E" + QByteArray::number(i / 25 % kEquipments + 1),
        "P" + QByteArray::number(i / 500 % 3 + 1),
    };
    // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy each text, as the bindings
    // outlast the array of this round.
    for (int c = 0; c < 7; ++c)
      sqlite3_bind_text(st, c + 1, values[c].constData(), int(values[c].size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    // Makes the prepared statement ready for the next row; the next round binds all seven values
    // anew.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  raw.exec("COMMIT");
}

// The equipment-process condition in the shape the tree builds it.
QString equipmentCondition(const QList<std::pair<QString, QStringList>>& ticked) {
  // Each further equipment first closes the brackets of the one before, and the last pair is
  // closed at the end. E1 with P1 and P2, then E2 with Q1, gives ( EQP = 'E1' AND ( PROCESS = 'P1'
  // OR PROCESS = 'P2')) OR ( EQP = 'E2' AND ( PROCESS = 'Q1' )). The list and each process list
  // must not be empty, or the brackets do not match.
  QString out;
  for (const auto& [eqp, processes] : ticked) {
    out += out.isEmpty() ? "( EQP = '" + eqp + "' AND " : ")) OR ( EQP = '" + eqp + "' AND ";
    for (int i = 0; i < processes.size(); ++i)
      out += i == 0 ? "( PROCESS = '" + processes[i] + "' " : "OR PROCESS = '" + processes[i] + "'";
  }
  return out + "))";
}

// Four statements for two ticked equipments, then the same four for all twenty. The tests pick by
// position: first() is a short list with a narrow condition, last() the full search over every
// equipment.
QStringList drillDownStatements() {
  const QString date = "( DTIME >= '20240112070000' AND DTIME <= '20240113070000' )";
  QList<std::pair<QString, QStringList>> all;
  for (int e = 1; e <= kEquipments; ++e) all.append({"E" + QString::number(e), {"P1", "P2", "P3"}});
  const QString conditions[] = {
      equipmentCondition({{"E1", {"P1", "P2"}}, {"E2", {"Q1"}}}),
      equipmentCondition(all),
  };
  QStringList out;
  for (const QString& eqp : conditions) {
    out << "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE " + date + " AND (" + eqp + ")"
        << "SELECT DISTINCT LOT FROM LD_MAIN WHERE RECIPE in ( 'R1','R2') AND " + date + " AND (" + eqp + ")"
        << "SELECT * FROM LD_MAIN WHERE RECIPE in ( 'R1','R2') AND " + date + " AND (" + eqp + ") ORDER BY NUM"
        << "SELECT * FROM LD_MAIN WHERE " + date + " AND (" + eqp + ") ORDER BY NUM";
  }
  return out;
}

// Asks SQLite directly, past the provider, so the plan is that of the file as it stands. Column 3
// of EXPLAIN QUERY PLAN holds the readable text.
QString rawPlan(RawDb& raw, const QString& sql) {
  QStringList lines;
  for (const QStringList& row : raw.rows("EXPLAIN QUERY PLAN " + sql)) lines << row.value(3);
  return lines.join('\n');
}

void expectTimeRangePlans(const QString& path) {
  for (const QString& sql : drillDownStatements()) {
    SCOPED_TRACE(sql.toStdString());
    const QString plan = queryPlan(adotest::queryConnection(path), sql);
    // Both bounds must be used on the index. MULTI-INDEX OR would mean a separate index lookup for
    // each branch of the equipment condition.
    EXPECT_TRUE(plan.contains("SEARCH LD_MAIN USING INDEX DTIME (DTIME>? AND DTIME<?)")) << plan.toStdString();
    EXPECT_FALSE(plan.contains("MULTI-INDEX OR")) << plan.toStdString();
  }
}

TEST(QueryPlan, LogCreatedByTheProgramAndFilledByAnotherToolSearchesByTime) {
  const adotest::LogFile log;
  const QString& path = log.path;
  fill(path);
  expectTimeRangePlans(path);

  // The plan changes how rows are found, not which.
  const QString search = drillDownStatements().last();
  RawDb raw(path, SQLITE_OPEN_READONLY);
  // Cuts out the condition from WHERE up to the sort, so that both counts use the same text.
  const QString where = search.mid(search.indexOf("WHERE"), search.indexOf(" ORDER BY") - search.indexOf("WHERE"));
  const auto counted = raw.scalar("SELECT count(*) FROM LD_MAIN " + where).toInt();
  // The range spans 24 hours and every equipment and process is ticked, so 5000 rows match. The
  // limit only guards against an empty comparison.
  EXPECT_GT(counted, 1000);
  EXPECT_EQ(adotest::openRecordset(path, search)->RecordCount(), counted);
}

TEST(QueryPlan, LogMadeEntirelyByAnotherToolWithoutStatisticsGetsThemOnFirstUse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("LoadData.mdb");
  {
    RawDb raw(path);
    adotest::createPlainLog(raw, {"RECIPE", "LOT", "DTIME", "CST", "EQP", "PROCESS"});
  }
  fill(path);
  {
    // Without statistics SQLite takes the equipment and process indexes: the fault being guarded against.
    RawDb raw(path, SQLITE_OPEN_READONLY);
    const QString plan = rawPlan(raw, drillDownStatements().first());
    // Stops the test if the file already gives the fast plan, because the check after it would
    // then prove nothing.
    ASSERT_FALSE(plan.contains("USING INDEX DTIME")) << "the fixture no longer shows the slow plan:\n"
                                                     << plan.toStdString();
  }
  expectTimeRangePlans(path);
  RawDb raw(path, SQLITE_OPEN_READONLY);
  // ANALYZE records its figures per index in sqlite_stat1; the six are those requested from
  // createPlainLog().
  EXPECT_EQ(raw.scalar("SELECT count(DISTINCT idx) FROM sqlite_stat1 WHERE tbl = 'LD_MAIN'"), QStringLiteral("6"));
  // Getting the statistics must leave no further file beside the log.
  EXPECT_EQ(adotest::folderListing(dir.path()), QStringList({"LoadData.mdb"}));
}

}  // namespace
