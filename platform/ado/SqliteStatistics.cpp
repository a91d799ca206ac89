// The planner's statistics of the log table: seeded while it is empty, kept once written.
#include "platform/ado/SqliteInternal.h"

#include "platform/common/SqlText.h"

namespace qll::sqlite {

namespace {

// What SQLite would make of the log's main table when it has no statistics of its own: the log's
// usual make-up. SQLite prices any DTIME range at 1/64 of the table, so short RECIPE lists must
// look dearer than that, or a one-day search walks a recipe's whole history.
constexpr qint64 kProfileRows = kLogProfileRows;
constexpr qint64 kUnknownColumnRowsPerValue = 10;

qint64 profiledRowsPerValue(const QString& column) {
  for (const LogColumn& c : kLogColumns)
    if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return c.rowsPerValue;
  return kUnknownColumnRowsPerValue;
}

}  // namespace

qint64 SqliteConnection::scalar(const QByteArray& sql, const QString& bind) const {
  Statement st;
  prepare(sql, st);
  const QByteArray bound = bind.toUtf8();
  if (!bind.isNull()) sqlite3_bind_text(st.handle, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st.handle);
  if (rc == SQLITE_ROW) return sqlite3_column_int64(st.handle, 0);
  if (rc != SQLITE_DONE) failWithEngineError();
  return 0;
}

QString SqliteConnection::tableName(const QString& table) const {
  Statement st;
  prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE", st);
  const QByteArray bound = table.toUtf8();
  sqlite3_bind_text(st.handle, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st.handle);
  if (rc == SQLITE_ROW) return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.handle, 0)));
  if (rc != SQLITE_DONE) failWithEngineError();
  return QString();
}

bool SqliteConnection::statisticsMissing(const QString& table) const {
  if (scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_stat1'") == 0) return true;
  if (scalar("SELECT count(*) FROM sqlite_stat1 WHERE tbl = ?1 COLLATE NOCASE", table) == 0) return true;
  return scalar(
             "SELECT count(*) FROM sqlite_schema s WHERE s.type = 'index' AND s.tbl_name = ?1 COLLATE NOCASE "
             "AND NOT EXISTS (SELECT 1 FROM sqlite_stat1 t WHERE t.idx = s.name COLLATE NOCASE)",
             table) > 0;
}

bool SqliteConnection::isEmptyTable(const QString& table) const {
  if (table.isEmpty()) return false;
  return scalar("SELECT count(*) FROM (SELECT 1 FROM " + SqlIdentifier(table).toUtf8() + " LIMIT 1)") == 0;
}

void SqliteConnection::seedStatistics(const QString& table) const {
  exec("SAVEPOINT qll_statistics");
  try {
    exec("ANALYZE sqlite_schema");  // makes sqlite_stat1 when the file has none yet
    {
      Statement del;
      prepare("DELETE FROM sqlite_stat1 WHERE tbl = ?1 COLLATE NOCASE", del);
      const QByteArray t = table.toUtf8();
      sqlite3_bind_text(del.handle, 1, t.constData(), int(t.size()), SQLITE_STATIC);
      if (sqlite3_step(del.handle) != SQLITE_DONE) failWithEngineError();
    }
    QList<std::pair<QString, QString>> rows;  // index (empty: the table itself), stat
    {
      Statement list;
      prepare("SELECT name, \"unique\" FROM pragma_index_list(?1)", list);
      const QByteArray t = table.toUtf8();
      sqlite3_bind_text(list.handle, 1, t.constData(), int(t.size()), SQLITE_STATIC);
      while (sqlite3_step(list.handle) == SQLITE_ROW) {
        const QString index = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list.handle, 0)));
        const bool unique = sqlite3_column_int(list.handle, 1) != 0;
        Statement info;
        prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", info);
        const QByteArray i = index.toUtf8();
        sqlite3_bind_text(info.handle, 1, i.constData(), int(i.size()), SQLITE_STATIC);
        QString stat = QString::number(kProfileRows);
        qint64 perKey = kProfileRows;
        int keyColumns = 0;
        while (sqlite3_step(info.handle) == SQLITE_ROW) {
          const char* name = reinterpret_cast<const char*>(sqlite3_column_text(info.handle, 0));
          const qint64 column = name ? profiledRowsPerValue(QString::fromUtf8(name)) : kUnknownColumnRowsPerValue;
          perKey = std::max<qint64>(1, keyColumns == 0 ? column : perKey * column / kProfileRows);
          stat += u' ' + QString::number(perKey);
          ++keyColumns;
        }
        if (keyColumns == 0) continue;
        if (unique) stat = stat.section(u' ', 0, -2) + QStringLiteral(" 1");
        rows.append({index, stat});
      }
    }
    if (rows.isEmpty()) rows.append({QString(), QString::number(kProfileRows)});
    for (const auto& [index, stat] : rows) {
      Statement ins;
      prepare("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?1, ?2, ?3)", ins);
      const QByteArray t = table.toUtf8(), i = index.toUtf8(), s = stat.toUtf8();
      sqlite3_bind_text(ins.handle, 1, t.constData(), int(t.size()), SQLITE_STATIC);
      if (index.isEmpty())
        sqlite3_bind_null(ins.handle, 2);
      else
        sqlite3_bind_text(ins.handle, 2, i.constData(), int(i.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins.handle, 3, s.constData(), int(s.size()), SQLITE_STATIC);
      if (sqlite3_step(ins.handle) != SQLITE_DONE) failWithEngineError();
    }
    exec("RELEASE qll_statistics");
  } catch (...) {
    tryExec("ROLLBACK TO qll_statistics");
    tryExec("RELEASE qll_statistics");
    throw;
  }
  tryExec("ANALYZE sqlite_schema");  // this connection plans with them too
}

void SqliteConnection::keepStatistics(bool afterChange) {
  // Statistics are a courtesy to the planner: a lock or a read-only file must not fail a commit or an
  // open. Only the reads at open count, as they are the first to tell a locked or damaged file.
  QString table;
  bool missing = false;
  try {
    table = tableName(QLatin1String(kLogTable));
    if (!table.isEmpty()) missing = statisticsMissing(table);
  } catch (const AutomationError&) {
    if (!afterChange) throw;
    return;
  }
  // Statistics once written stay: the log's columns keep their shares of the rows as it grows.
  // Measured statistics are not used: a bounded ANALYZE of a large log samples one equipment and
  // makes the EQP index look selective (a one-day search then reads the whole table), and a full
  // one freezes the program for minutes on millions of rows.
  if (!missing) return;
  ShortBusyWait wait(db_);
  try {
    seedStatistics(table);
  } catch (const AutomationError&) {
  }
}

}  // namespace qll::sqlite
