/*
 * Creates a log database and fills it with made-up loader rows drawn from a seeded random
 * generator. CreateEmptyLogDatabase has to run first, because GenerateLog opens only an existing
 * file and inserts into its log table. GenerateLog walks day by day, lot by lot and wafer by
 * wafer, all in one transaction with the indexes dropped at the start and rebuilt at the end.
 * EquipmentIni and GenerateLog share the small naming helpers, which keeps the equipment list and
 * the rows in agreement for equal options.
 */
#include "bench/Generator.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/schema/LogSchema.h"

namespace qllbench {

namespace {
QString equipmentName(int e) { return QStringLiteral("EQ%1").arg(e + 1, 2, 10, QLatin1Char('0')); }
// Indexes 2, 5, 8 and so on get one process, so 20 equipments give 14 * 2 + 6 = 34 pairs.
int processCount(int e) { return e % 3 == 2 ? 1 : 2; }  // one or two processes each
QString processName(int p) { return QStringLiteral("PR%1").arg(p + 1); }

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it.
    const std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m + " in " + sql);
  }
}

// The indexes the schema statements made on the log table.
QStringList indexNames(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // Indexes SQLite makes itself for UNIQUE or PRIMARY KEY have a null sql and cannot be dropped,
  // so they are left out.
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL", -1,
                         &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_bind_text(st, 1, qll::kLogTable, -1, SQLITE_STATIC);
  QStringList names;
  while (sqlite3_step(st) == SQLITE_ROW) names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  // The query must be finished before the caller drops anything, since an open read of
  // sqlite_master blocks DROP INDEX.
  sqlite3_finalize(st);
  return names;
}
}  // namespace

QString EquipmentIni(const GeneratorOptions& o) {
  QString ini;
  for (int e = 0; e < o.equipments; ++e) {
    // The third equipment, e = 2, gives EquipID=EQ03, ProcessNO=PR1 and ProcessNO2=*, the star
    // standing where there is no second process.
    ini += QStringLiteral("[Folder/Equipment%1]\nEquipID=%2\nProcessNO=%3\nProcessNO2=%4\n\n")
               .arg(e + 1)
               .arg(equipmentName(e), processName(0), processCount(e) > 1 ? processName(1) : QStringLiteral("*"));
  }
  return ini;
}

void CreateEmptyLogDatabase(const QString& dbPath) {
  QDir().mkpath(QFileInfo(dbPath).absolutePath());
  qll::AdoxCatalog().Create(qll::CreationConnectionString(dbPath));
  for (const QString& sql : qll::LogSchemaStatements()) {
    qll::AdoRecordset rs;
    qll::SetUpStatementRecordset(rs, qll::StatementConnectionString(dbPath), sql);
    rs.Open();
  }
}

int GenerateLog(const QString& dbPath, const GeneratorOptions& o, const std::function<void(std::int64_t)>& progress) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + dbPath.toStdString());
  }
  // Closes the database on return and on a throw; closing with the transaction still open rolls it
  // back.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  exec(db, "PRAGMA cache_size=-1000000");
  exec(db, "PRAGMA synchronous=OFF");
  // The journal mode cannot change inside a transaction, so this comes before BEGIN. With the
  // journal in memory and no syncing, a crash midway can leave the file corrupt.
  exec(db, "PRAGMA journal_mode=MEMORY");
  exec(db, "PRAGMA threads=2");
  // Rows go in without the indexes, which are then built by sorting: far faster than keeping
  // six B-trees up to date row by row. They come back from the same schema statements.
  exec(db, "BEGIN");
  for (const QString& index : indexNames(db)) exec(db, ("DROP INDEX \"" + index + "\"").toUtf8().constData());
  // Every column but the key, which numbers the rows itself.
  const QByteArray insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (?,?,?,?,?,?,?)")
                                .arg(QLatin1String(qll::kLogTable), qll::LogColumnNames().mid(1).join(QLatin1Char(',')))
                                .toUtf8();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));

  std::mt19937 rng(o.seed);
  // Rounds up: 280000 rows at 40000 a day make 7 days, 280001 make 8.
  const int days = int((o.rows + o.rowsPerDay - 1) / o.rowsPerDay);
  const QDate first = o.lastDay.addDays(-(days - 1));
  struct Pair {
    QByteArray eqp, process;
  };
  std::vector<Pair> pairs;
  // Lots draw pairs evenly, so an equipment with two processes gets about twice the lots of one
  // with a single process.
  for (int e = 0; e < o.equipments; ++e)
    for (int p = 0; p < processCount(e); ++p) pairs.push_back({equipmentName(e).toLatin1(), processName(p).toLatin1()});
  std::vector<QByteArray> recipes;
  for (int r = 0; r < o.recipes; ++r) recipes.push_back(QStringLiteral("RCP-%1").arg(r + 1, 3, 10, QLatin1Char('0')).toLatin1());
  std::vector<QByteArray> wafers;
  for (int w = 1; w <= 25; ++w) wafers.push_back(QByteArray::number(w).rightJustified(2, '0'));

  std::int64_t written = 0;
  std::int64_t lotNo = 0;
  int cst = 0;
  char dtime[32];
  for (int d = 0; d < days && written < o.rows; ++d) {
    const QDate day = first.addDays(d);
    const int y = day.year(), m = day.month(), dd = day.day();
    // The last day takes what is left: 100000 rows at 40000 a day split into 40000, 40000 and
    // 20000.
    const std::int64_t today = std::min<std::int64_t>(o.rowsPerDay, o.rows - written);
    const std::int64_t lots = (today + 24) / 25;
    for (std::int64_t l = 0; l < lots; ++l, ++lotNo) {
      // Lots spread over the day; the wafers of a lot follow each other a few seconds apart.
      const int lotStart = int(l * 86000 / std::max<std::int64_t>(lots, 1));
      const Pair& pair = pairs[std::size_t(rng() % pairs.size())];
      // The smaller of two draws favours low recipe numbers, so some recipes are much more common
      // than others.
      const QByteArray& recipe = recipes[std::size_t(std::min<std::uint32_t>(rng() % o.recipes, rng() % o.recipes))];
      const QByteArray lot = "LOT" + QByteArray::number(qlonglong(lotNo)).rightJustified(7, '0');
      // Usually a fresh cassette from the pool; now and then the same one carries a second lot.
      if (rng() % 8 != 0) cst = (cst + 1) % 400;
      const QByteArray cass = "CST" + QByteArray::number(cst).rightJustified(4, '0');
      for (int w = 0; w < 25 && written < o.rows && (l * 25 + w) < today; ++w, ++written) {
        // Starts stay below 86000 and a lot adds at most 72 seconds, so times stay within the day.
        const int t = std::min(86399, lotStart + w * 3);
        std::snprintf(dtime, sizeof dtime, "%04d%02d%02d%02d%02d%02d", y, m, dd, t / 3600, t / 60 % 60, t % 60);
        // SQLITE_STATIC means SQLite does not copy the text, so each buffer must stay unchanged
        // until the step below has run.
        sqlite3_bind_text(st, 1, dtime, 14, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, recipe.constData(), int(recipe.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, lot.constData(), int(lot.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, cass.constData(), int(cass.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 5, wafers[std::size_t(w)].constData(), 2, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, pair.eqp.constData(), int(pair.eqp.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 7, pair.process.constData(), int(pair.process.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
          const std::string m = sqlite3_errmsg(db);
          // sqlite3_close refuses to close while a statement is open, so it is finalized before
          // the throw.
          sqlite3_finalize(st);
          throw std::runtime_error(m);
        }
        // A stepped statement must be reset before new values can be bound.
        sqlite3_reset(st);
        if (progress && (written + 1) % 1000000 == 0) progress(written + 1);
      }
    }
  }
  sqlite3_finalize(st);
  // Still inside the transaction, so the rows and their indexes are committed together.
  for (const QString& index : qll::LogIndexStatements()) exec(db, index.toUtf8().constData());
  exec(db, "COMMIT");
  exec(db, "PRAGMA journal_mode=DELETE");
  return days;
}

}  // namespace qllbench
