// Reading a search in record order: without the engine's sorter, or in two halves of its range at once.
#include "platform/ado/SqliteInternal.h"

#include "platform/ado/Keyset.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>
#include <unordered_map>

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

// Whether a read lock on this handle keeps every writer out: not in WAL mode, where handles reading
// at once could see different states.
bool readLockExcludesWriters(sqlite3* db) {
  sqlite3_stmt* mode = nullptr;
  bool excludes = false;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK && mode &&
      sqlite3_step(mode) == SQLITE_ROW)
    excludes = QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))).compare("wal", Qt::CaseInsensitive) != 0;
  sqlite3_finalize(mode);
  return excludes;
}

// Read locks on every handle, all on one state of the file: while the first holds its lock no change
// can be committed, so the others, locking after it without waiting, see what it sees.
bool lockOneState(const std::vector<sqlite3*>& handles, std::vector<ReadTransaction>& locks) {
  if (!readLockExcludesWriters(handles.front())) return false;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (i > 0) sqlite3_busy_timeout(handles[i], 0);
    const bool locked = locks[i].begin(handles[i]);
    if (i > 0) sqlite3_busy_timeout(handles[i], sqliteSettings().busyTimeoutMs);
    if (!locked) return false;
  }
  return true;
}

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
  std::unique_ptr<DbConnection> other;
  try {
    other = openSqliteConnection(path_, false);
  } catch (const AutomationError&) {
    return false;
  }
  sqlite3* peer = static_cast<SqliteConnection&>(*other).db_;

  std::vector<ReadTransaction> locks(2);
  if (!lockOneState({db_, peer}, locks)) return false;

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

namespace {
// A table this small is read by the statement as written.
constexpr qint64 kRangesFromKeys = 500000;
// The share of the table's rows in the time range from which walking the table beats the index.
constexpr double kRangesFromShare = 0.3;
constexpr int kTimeSamples = 64;
constexpr unsigned kMostRanges = 16;
}  // namespace

namespace {
// Searches over parts of a time range as statements of their keys alone.
std::vector<SearchPart> timeParts(const std::vector<QString>& searches) {
  std::vector<SearchPart> out;
  for (const QString& sql : searches) {
    const auto search = keyOrderedSearch(sql);
    if (!search) return {};
    out.push_back({false, sql.mid(search->conditionStart, search->conditionEnd - search->conditionStart)});
  }
  return out;
}

// A part as a statement: `columns` of the rows its condition takes, then `tail`.
QString partStatement(const SearchPart& part, const QString& columns, const QString& tail = QString()) {
  return QStringLiteral("SELECT %1 FROM %2%3 WHERE %4%5")
      .arg(columns, QLatin1String(kLogTable), part.walk ? QStringLiteral(" NOT INDEXED") : QString(), part.condition, tail);
}
}  // namespace

std::vector<SearchPart> SqliteConnection::searchParts(const QString& condition) {
  const unsigned parts = std::clamp(std::thread::hardware_concurrency(), 1u, kMostRanges);
  const QString table = QString::fromLatin1(kLogTable), key = QString::fromLatin1(kLogKey);
  const auto range = timeRangeOf(QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY %3").arg(table, condition, key));
  if (!range || parts < 2) return {};
  // Each end alone, so that the engine takes it from the end of the table rather than scanning.
  const auto end = [&](const char* order, qint64& out) {
    Statement st;
    prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 %3 LIMIT 1").arg(key, table, QLatin1String(order)).toUtf8(), st);
    const bool ok = sqlite3_step(st.handle) == SQLITE_ROW && sqlite3_column_type(st.handle, 0) == SQLITE_INTEGER;
    if (ok) out = sqlite3_column_int64(st.handle, 0);
    return ok;
  };
  qint64 low = 0, high = 0;
  if (!end("ASC", low) || !end("DESC", high)) return {};
  if (high - low < kRangesFromKeys) return {};
  // The share of rows in the time range, from the times of rows at evenly spread keys: it says
  // whether the search takes so much of the table that walking it beats the index.
  {
    Statement sample;
    prepare(QStringLiteral("SELECT DTIME FROM %1 WHERE %2 >= ? ORDER BY %2 LIMIT 1").arg(table, key).toUtf8(), sample);
    const QByteArray from = range->from.toUtf8(), to = range->to.toUtf8();
    int inside = 0;
    for (int i = 0; i < kTimeSamples; ++i) {
      sqlite3_bind_int64(sample.handle, 1, low + (high - low) * i / kTimeSamples);
      if (sqlite3_step(sample.handle) == SQLITE_ROW) {
        const QByteArrayView t(reinterpret_cast<const char*>(sqlite3_column_text(sample.handle, 0)),
                               sqlite3_column_bytes(sample.handle, 0));
        inside += t >= from && t <= to ? 1 : 0;
      }
      sqlite3_reset(sample.handle);
    }
    syncTransactionState();
    if (inside < kRangesFromShare * kTimeSamples) {
      // A smaller part of the table: the time range in parts, each read by the index.
      std::vector<QString> split{QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY %3").arg(table, condition, key)};
      for (bool finer = true; finer && split.size() * 2 <= parts;) {
        finer = false;
        std::vector<QString> next;
        for (const QString& sql : split) {
          if (const auto halves = splitByTimeRange(sql)) {
            next.push_back(halves->first);
            next.push_back(halves->second);
            finer = true;
          } else {
            next.push_back(sql);
          }
        }
        split = std::move(next);
      }
      if (split.size() < 2) return {};
      return timeParts(split);
    }
  }
  std::vector<SearchPart> ranges;
  for (unsigned i = 0; i < parts; ++i) {
    const qint64 a = low + (high - low + 1) * qint64(i) / qint64(parts), b = low + (high - low + 1) * qint64(i + 1) / qint64(parts);
    // Joined, not through arg(): the condition's literals may hold "%1".
    ranges.push_back({true, QStringLiteral("%1 >= %2 AND %1 < %3 AND (").arg(key).arg(a).arg(b) + condition + u')', b - a});
  }
  return ranges;
}

bool SqliteConnection::readAtOnce(const std::vector<QString>& sqls, const std::function<int(std::size_t, sqlite3_stmt*)>& read,
                                  const std::function<bool()>& progress) {
  std::vector<std::unique_ptr<DbConnection>> others;
  std::vector<sqlite3*> handles{db_};
  for (std::size_t i = 1; i < sqls.size(); ++i) {
    try {
      others.push_back(openSqliteConnection(path_, false));
    } catch (const AutomationError&) {
      break;
    }
    handles.push_back(static_cast<SqliteConnection&>(*others.back()).db_);
  }
  if (handles.size() < sqls.size()) return false;
  std::vector<ReadTransaction> locks(handles.size());
  if (!lockOneState(handles, locks)) return false;
  const std::size_t n = handles.size();
  std::vector<Statement> statements(n);
  for (std::size_t i = 0; i < n; ++i) {
    const QByteArray sql = translated(sqls[i]).toUtf8();
    if (sqlite3_prepare_v2(handles[i], sql.constData(), int(sql.size()), &statements[i].handle, nullptr) != SQLITE_OK ||
        !statements[i].handle)
      return false;
  }
  std::vector<int> codes(n, SQLITE_ERROR);
  std::vector<std::thread> readers;
  for (std::size_t i = 1; i < n; ++i)
    readers.emplace_back([&, i] {
      try {
        codes[i] = read(i, statements[i].handle);
      } catch (...) {
        codes[i] = SQLITE_NOMEM;
      }
    });
  bool stopped = false;
  {
    // Progress is asked on this thread only.
    RowSet asked;
    if (progress) asked.progress = [&](std::size_t) { return progress(); };
    const ProgressWatch watch(db_, asked);
    try {
      codes[0] = read(0, statements[0].handle);
    } catch (...) {
      for (std::size_t i = 1; i < n; ++i) sqlite3_interrupt(handles[i]);
      for (std::thread& t : readers) t.join();
      throw;
    }
    stopped = watch.stopped();
  }
  if (stopped)
    for (std::size_t i = 1; i < n; ++i) sqlite3_interrupt(handles[i]);
  for (std::thread& t : readers) t.join();
  syncTransactionState();
  if (stopped) throw OperationCancelled();
  // Anything unusual is left to the statement as written, which reports it.
  return std::all_of(codes.begin(), codes.end(), [](int rc) { return rc == SQLITE_DONE; });
}

bool SqliteConnection::readKeysAtOnce(const std::vector<SearchPart>& parts, KeyList& keys,
                                      const std::function<bool(std::size_t)>& progress) {
  std::vector<QString> sqls;
  for (const SearchPart& p : parts) sqls.push_back(partStatement(p, QLatin1String(kLogKey)));
  std::vector<KeyList> lists(parts.size());
  std::atomic<std::size_t> seen{0};  // keys so far over all parts, for the progress
  const auto read = [&](std::size_t i, sqlite3_stmt* st) {
    // Each thread fills a list of its own: neighbouring lists would share cache lines.
    KeyList mine;
    if (parts[i].mostKeys > 0) mine.reserve(std::size_t(std::min<qint64>(parts[i].mostKeys, qint64(1) << 28)));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      mine.push_back(sqlite3_column_int64(st, 0));
      if ((mine.size() & 4095) == 0) seen += 4096;
    }
    lists[i] = std::move(mine);
    return rc;
  };
  if (!readAtOnce(sqls, read, progress ? std::function<bool()>([&] { return progress(seen.load()); }) : nullptr))
    return false;
  // One list, each part given back as soon as it is in: the peak stays near the keys' own size.
  std::size_t total = 0;
  for (const KeyList& part : lists) total += part.size();
  keys.reserve(total);
  for (KeyList& part : lists) {
    keys.append(part);
    part = KeyList();
  }
  return true;
}

bool SqliteConnection::countGroupsAtOnce(const QString& columns, const QString& condition, RowSet& rows) {
  if (depth_ > 0) return false;
  const std::vector<SearchPart> parts = searchParts(condition);
  if (parts.size() < 2) return false;
  std::vector<QString> sqls;
  for (const SearchPart& p : parts)
    sqls.push_back(partStatement(p, columns + QStringLiteral(", COUNT(*)"), QStringLiteral(" GROUP BY ") + columns));
  std::vector<RowSet> counted(parts.size());
  const auto read = [&](std::size_t i, sqlite3_stmt* st) { return readRows(st, counted[i]); };
  if (!readAtOnce(sqls, read, rows.progress ? std::function<bool()>([&] { return rows.progress(0); }) : nullptr))
    return false;
  // The parts' groups added up: a group is its texts with their nulls, the count the last column.
  const RowSet& first = counted.front();
  const std::size_t width = first.columns.size();
  if (width < 2) return false;
  rows.names = first.names;
  rows.columns.assign(width, TextColumn());
  std::unordered_map<std::string, std::size_t> at;
  std::vector<qint64> sums;
  std::string key;
  for (const RowSet& part : counted) {
    if (part.columns.size() != width) return false;
    for (std::size_t r = 0; r < part.rowCount(); ++r) {
      key.clear();
      for (std::size_t c = 0; c + 1 < width; ++c) {
        const QByteArrayView b = part.columns[c].bytes(r);
        key += part.columns[c].isNull(r) ? '\x01' : '\x02';
        key += std::to_string(b.size());
        key += ':';
        key.append(b.data(), std::size_t(b.size()));
      }
      const qint64 n = part.columns[width - 1].bytes(r).toLongLong();
      const auto [it, added] = at.try_emplace(key, sums.size());
      if (added) {
        for (std::size_t c = 0; c + 1 < width; ++c) rows.columns[c].append(part.columns[c].bytes(r), part.columns[c].isNull(r));
        sums.push_back(n);
      } else {
        sums[it->second] += n;
      }
    }
  }
  for (qint64 n : sums) rows.columns[width - 1].append(QByteArrayView(QByteArray::number(n)));
  return true;
}

void SqliteConnection::readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress) {
  static const QRegularExpression search(
      QStringLiteral("^SELECT %1 FROM %2 WHERE (.+)$").arg(QLatin1String(kLogKey), QLatin1String(kLogTable)),
      QRegularExpression::DotMatchesEverythingOption);
  // Inside a transaction other handles would not see its changes; a statement with an order of its
  // own is read as written.
  if (const QRegularExpressionMatch m = search.match(sql);
      m.hasMatch() && depth_ == 0 && !sql.contains(QLatin1String("ORDER BY"), Qt::CaseInsensitive)) {
    const std::vector<SearchPart> parts = searchParts(m.captured(1));
    KeyList ranged;
    if (parts.size() > 1 && readKeysAtOnce(parts, ranged, progress)) {
      keys = std::move(ranged);
      return;
    }
  }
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
