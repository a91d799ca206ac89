// Reading a search in record order: without the engine's sorter, or in two halves of its range at once.
#include "platform/ado/SqliteInternal.h"

#include "platform/ado/Keyset.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace qll::sqlite {

namespace {

// Rows of two results, each in ascending key order, as one result in that order. Runs of rows
// move as whole ranges: halves of a time range mostly follow each other.
void mergeByKey(RowSet& a, const std::vector<qint64>& ka, RowSet& b, const std::vector<qint64>& kb) {
  if (kb.empty()) return;
  if (ka.empty()) {
    a.columns = std::move(b.columns);
    return;
  }
  const std::size_t na = ka.size(), nb = kb.size();
  if (ka.back() < kb.front()) {
    for (std::size_t c = 0; c < a.columns.size(); ++c) {
      a.columns[c].reserve(na + nb, a.columns[c].byteSize() + b.columns[c].byteSize());
      a.columns[c].appendRows(b.columns[c], 0, nb);
    }
    return;
  }
  std::vector<TextColumn> out(a.columns.size());
  for (std::size_t c = 0; c < out.size(); ++c) out[c].reserve(na + nb, a.columns[c].byteSize() + b.columns[c].byteSize());
  std::size_t i = 0, j = 0;
  while (i < na || j < nb) {
    if (j == nb || (i < na && ka[i] < kb[j])) {
      const std::size_t end = j == nb ? na : std::size_t(std::lower_bound(ka.begin() + i, ka.end(), kb[j]) - ka.begin());
      for (std::size_t c = 0; c < out.size(); ++c) out[c].appendRows(a.columns[c], i, end - i);
      i = end;
    } else {
      const std::size_t end = i == na ? nb : std::size_t(std::upper_bound(kb.begin() + j, kb.end(), ka[i]) - kb.begin());
      for (std::size_t c = 0; c < out.size(); ++c) out[c].appendRows(b.columns[c], j, end - j);
      j = end;
    }
  }
  a.columns = std::move(out);
}

// Ends the read transaction of a handle however the reading ends.
struct ReadTransaction {
  sqlite3* db = nullptr;
  ReadTransaction() = default;
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Takes the file's read lock now, without waiting: false when another program is about to write.
  bool begin(sqlite3* handle) {
    if (sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    db = handle;
    return sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
};

}  // namespace

int readRows(sqlite3_stmt* st, RowSet& rows, int keyColumn, std::vector<qint64>* keys, bool* keysWhole) {
  const int columns = sqlite3_column_count(st);
  rows.names.clear();
  rows.columns.assign(std::size_t(columns), TextColumn());
  for (int c = 0; c < columns; ++c) rows.names << QString::fromUtf8(sqlite3_column_name(st, c));
  char number[40];
  int rc;
  std::size_t read = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (rows.rowLimit && ++read > rows.rowLimit) {
      rows.truncated = true;
      return SQLITE_DONE;
    }
    for (int c = 0; c < columns; ++c) {
      TextColumn& column = rows.columns[std::size_t(c)];
      const int type = sqlite3_column_type(st, c);
      if (c == keyColumn && keys) {
        if (type != SQLITE_INTEGER) *keysWhole = false;
        keys->push_back(sqlite3_column_int64(st, c));
      }
      switch (type) {
        case SQLITE_NULL:
          column.append(QByteArrayView("", 0), true);
          break;
        case SQLITE_INTEGER: {
          const auto r = std::to_chars(number, number + sizeof number, sqlite3_column_int64(st, c));
          column.append(QByteArrayView(number, r.ptr - number));
          break;
        }
        case SQLITE_FLOAT: {
          const auto r = std::to_chars(number, number + sizeof number, sqlite3_column_double(st, c));
          column.append(QByteArrayView(number, r.ptr - number));
          break;
        }
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          column.append(QByteArrayView(text ? text : "", sqlite3_column_bytes(st, c)));
          break;
        }
      }
    }
  }
  return rc;
}

bool SqliteConnection::readInHalves(const TimeRangeHalves& halves, RowSet& rows) {
  {
    Statement mode;
    prepare("PRAGMA journal_mode", mode);
    // In WAL mode a read lock does not keep a writer out, and the halves could see different states.
    if (sqlite3_step(mode.handle) != SQLITE_ROW ||
        QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(mode.handle, 0))).compare("wal",
                                                                                                   Qt::CaseInsensitive) == 0)
      return false;
  }
  std::unique_ptr<DbConnection> other;
  try {
    other = openSqliteConnection(path_, false);
  } catch (const AutomationError&) {
    return false;
  }
  sqlite3* peer = static_cast<SqliteConnection&>(*other).db_;

  // Both halves read the same state of the file: while the first handle holds its read lock no change
  // can be committed, so the second, locking after it, sees what the first sees.
  ReadTransaction mine, theirs;
  if (!mine.begin(db_)) return false;
  sqlite3_busy_timeout(peer, 0);
  const bool locked = theirs.begin(peer);
  sqlite3_busy_timeout(peer, sqliteSettings().busyTimeoutMs);
  if (!locked) return false;

  Statement first, second;
  // Each half comes without the engine's sorter and is put in record order here.
  const QByteArray firstSql = withoutKeyOrder(halves.first).value_or(halves.first).toUtf8();
  const QByteArray secondSql = withoutKeyOrder(halves.second).value_or(halves.second).toUtf8();
  if (sqlite3_prepare_v2(db_, firstSql.constData(), int(firstSql.size()), &first.handle, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(peer, secondSql.constData(), int(secondSql.size()), &second.handle, nullptr) != SQLITE_OK ||
      !first.handle || !second.handle)
    return false;
  int keyColumn = -1;
  for (int c = 0; c < sqlite3_column_count(first.handle); ++c)
    if (QByteArrayView(sqlite3_column_name(first.handle, c)).compare(kLogKey, Qt::CaseInsensitive) == 0) keyColumn = c;
  if (keyColumn < 0) return false;

  RowSet later;
  later.rowLimit = rows.rowLimit;
  std::vector<qint64> firstKeys, secondKeys;
  bool firstWhole = true, secondWhole = true;
  int secondRc = SQLITE_ERROR;
  std::thread reader([&] {
    try {
      secondRc = readRows(second.handle, later, keyColumn, &secondKeys, &secondWhole);
    } catch (...) {
      secondRc = SQLITE_NOMEM;
    }
  });
  int firstRc = SQLITE_ERROR;
  bool stopped = false;
  {
    // Progress is asked on this thread only, while it reads the first half.
    const ProgressWatch watch(db_, rows);
    try {
      firstRc = readRows(first.handle, rows, keyColumn, &firstKeys, &firstWhole);
    } catch (...) {
      sqlite3_interrupt(peer);
      reader.join();
      throw;
    }
    stopped = watch.stopped();
  }
  if (stopped) sqlite3_interrupt(peer);
  reader.join();
  if (stopped) throw OperationCancelled();
  // Anything unusual is left to the single statement, which reports it as usual.
  if (firstRc != SQLITE_DONE || secondRc != SQLITE_DONE) return false;
  if (rows.truncated || later.truncated || (rows.rowLimit && rows.rowCount() + later.rowCount() > rows.rowLimit)) {
    rows.truncated = true;
    return true;
  }
  if (!firstWhole || !secondWhole) return false;
  if (!sortByKey(rows, firstKeys) || !sortByKey(later, secondKeys)) return false;
  mergeByKey(rows, firstKeys, later, secondKeys);
  return true;
}

bool SqliteConnection::readInKeyOrder(const QString& unordered, RowSet& rows) {
  Statement st;
  const QByteArray utf8 = unordered.toUtf8();
  if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &st.handle, nullptr) != SQLITE_OK || !st.handle) return false;
  int keyColumn = -1;
  for (int c = 0; c < sqlite3_column_count(st.handle); ++c)
    if (QByteArrayView(sqlite3_column_name(st.handle, c)).compare(kLogKey, Qt::CaseInsensitive) == 0) keyColumn = c;
  if (keyColumn < 0) return false;
  std::vector<qint64> keys;
  bool whole = true;
  const ProgressWatch watch(db_, rows);
  const int rc = readRows(st.handle, rows, keyColumn, &keys, &whole);
  if (watch.stopped()) {
    syncTransactionState();
    throw OperationCancelled();
  }
  if (rc == SQLITE_DONE && rows.truncated) return true;
  // Anything unusual is left to the statement as written, which reports it as usual.
  return rc == SQLITE_DONE && whole && sortByKey(rows, keys);
}

void SqliteConnection::readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress) {
  Statement st;
  prepare(translated(sql).toUtf8(), st);
  RowSet asked;
  if (progress) asked.progress = [&](std::size_t) { return progress(keys.size()); };
  int rc;
  {
    const ProgressWatch watch(db_, asked);
    while ((rc = sqlite3_step(st.handle)) == SQLITE_ROW) {
      if (sqlite3_column_type(st.handle, 0) != SQLITE_INTEGER) {
        sqlite3_reset(st.handle);
        syncTransactionState();
        fail(QStringLiteral("A key of the result is not a whole number."));
      }
      keys.push_back(sqlite3_column_int64(st.handle, 0));
    }
    if (rc != SQLITE_DONE && watch.stopped()) {
      syncTransactionState();
      throw OperationCancelled();
    }
  }
  if (rc != SQLITE_DONE) {
    const int code = sqlite3_extended_errcode(db_);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    syncTransactionState();
    failWith(code, message);
  }
  syncTransactionState();
}

void SqliteConnection::checkSameDatabase() {
  if (file_.isEmpty()) return;
  FileIdentity now;
  if (!identify(file_, folder_, now) || now.dev != opened_.dev || now.ino != opened_.ino)
    throw AutomationError(QStringLiteral("The database %1 is no longer the file that was searched (it was replaced or "
                                         "moved since); search again to see its rows.")
                              .arg(path_)
                              .toStdString(),
                          true);
}

}  // namespace qll::sqlite
