// The connection: transactions, errors a person can act on, and for each statement the path it
// takes (a quicker read of a search, a gathered delete, a kept statement, or as written).
#include "platform/ado/SqliteInternal.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <cerrno>

#include <QHash>
#include <QRegularExpression>

#include "platform/common/SqlText.h"

namespace qll {

SqliteSettings& sqliteSettings() {
  static SqliteSettings settings;
  return settings;
}

namespace sqlite {

SqliteConnection::~SqliteConnection() {
  endGathering();
  dropKeptStatements();
  if (depth_ > 0 && !sqlite3_get_autocommit(db_)) tryExec("ROLLBACK");
  if (autocommitChanges_ > 0) {
    try {
      keepStatistics(true);
    } catch (...) {
    }
  }
  FileIdentity now;
  if (keepable_ && !faulted_ && sqlite3_get_autocommit(db_) && !sqlite3_next_stmt(db_, nullptr) &&
      identify(file_, folder_, now) && now.dev == opened_.dev && now.ino == opened_.ino && now.user == opened_.user) {
    returnIdleHandle(path_, db_, now);
    return;
  }
  sqlite3_close_v2(db_);
}

void SqliteConnection::initialise(bool walFile) {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, sqliteSettings().busyTimeoutMs);
  // A file left in WAL mode by another tool would keep side files next to it; the backup moves one file.
  if (walFile) {
    ShortBusyWait wait(db_);  // another program still in WAL mode keeps it so; no need to stall for it
    tryExec("PRAGMA journal_mode = DELETE");
  }
  keepStatistics(false);
}

void SqliteConnection::failWithEngineError() const {
  failWith(sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)));
}

void SqliteConnection::failWith(int extendedCode, const QString& message) const {
  bool databaseFault = false;
  switch (extendedCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
      databaseFault = true;
      break;
    default:
      break;
  }
  // The system's reason says more than SQLite's generic text when a file could not be written.
  const int why = sqlite3_system_errno(db_);
  const bool lowLevel = (extendedCode & 0xff) == SQLITE_CANTOPEN || (extendedCode & 0xff) == SQLITE_IOERR ||
                        (extendedCode & 0xff) == SQLITE_FULL;
#ifdef _WIN32
  // SQLite's Windows layer reports GetLastError()'s codes.
  const bool readOnly = why == ERROR_ACCESS_DENIED || why == ERROR_WRITE_PROTECT;
  const bool full = why == ERROR_DISK_FULL || why == ERROR_HANDLE_DISK_FULL;
  QString text;
  if (lowLevel && readOnly)
    text = QStringLiteral("'%1' cannot be changed: the file or its folder is read-only (%2).").arg(path_, message);
  else if (lowLevel && full)
#else
  QString text;
  if (lowLevel && (why == EACCES || why == EPERM || why == EROFS))
    text = QStringLiteral("'%1' cannot be changed: the file or its folder is read-only (%2).").arg(path_, message);
  else if (lowLevel && (why == ENOSPC || why == EFBIG || why == EDQUOT))
#endif
    text = QStringLiteral("There is no room left on the disk for '%1'.").arg(path_);
  else
    text = readable(extendedCode, message);
  if (databaseFault) faulted_ = true;
  throw AutomationError(text.toStdString(), databaseFault);
}

QString SqliteConnection::readable(int extendedCode, const QString& message) const {
  switch (extendedCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("'%1' is in use by another program and stayed locked; try again when it has finished.")
          .arg(path_);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return QStringLiteral("'%1' is damaged or not a database (%2).").arg(path_, message);
    case SQLITE_READONLY:
      return QStringLiteral("'%1' cannot be changed: it is read-only (%2).").arg(path_, message);
    case SQLITE_FULL:
      return QStringLiteral("There is no room left on the disk for '%1'.").arg(path_);
    case SQLITE_IOERR:
      return QStringLiteral("'%1' could not be read or written (%2).").arg(path_, message);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return QStringLiteral("'%1' could not be opened (%2).").arg(path_, message);
    case SQLITE_TOOBIG:
      return QStringLiteral("A value or the statement is too long (%1).").arg(message);
    case SQLITE_CONSTRAINT: {
      const QString detail = message.section(QStringLiteral(": "), 1);
      switch (extendedCode) {
        case SQLITE_CONSTRAINT_CHECK: {
          const QString length = textLengthRuleMessage(message);
          return length.isEmpty() ? QStringLiteral("A value breaks the rule %1.").arg(detail) : length;
        }
        case SQLITE_CONSTRAINT_NOTNULL:
          return QStringLiteral("%1 needs a value.").arg(detail.section(u'.', -1));
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
          return QStringLiteral("The value of %1 is in the table already.").arg(detail);
        default:
          break;
      }
      break;
    }
    default:
      break;
  }

  static const QRegularExpression noTable(QStringLiteral("^no such table: (?:\\w+\\.)?(.+)$"));
  static const QRegularExpression noColumn(QStringLiteral("^no such column: (.+)$"));
  static const QRegularExpression syntax(QStringLiteral("^near \"(.*)\": syntax error$"),
                                         QRegularExpression::DotMatchesEverythingOption);
  if (const auto m = noTable.match(message); m.hasMatch()) {
    const QString table = m.captured(1);
    if (isProfiled(table))
      return QStringLiteral("'%1' has no table %2; it is not a log database of this program.").arg(path_, table);
    return QStringLiteral("'%1' has no table %2.").arg(path_, table);
  }
  if (const auto m = noColumn.match(message); m.hasMatch())
    return QStringLiteral("There is no column %1.").arg(m.captured(1));
  if (const auto m = syntax.match(message); m.hasMatch())
    return QStringLiteral("Syntax error near \"%1\".").arg(m.captured(1));
  if (message == QLatin1String("incomplete input")) return QStringLiteral("The statement is incomplete.");
  QString text = message;
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  if (!text.endsWith(u'.')) text += u'.';
  return text;
}

void SqliteConnection::prepare(const QByteArray& utf8, Statement& st) const {
  if (utf8.size() >= std::numeric_limits<int>::max()) fail(QStringLiteral("The statement is too long."));
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &st.handle, &tail) != SQLITE_OK)
    failWithEngineError();
  if (!st.handle) fail(QStringLiteral("The statement is empty."));
  if (!onlyBlanksLeft(tail, utf8.constData() + utf8.size()))
    fail(QStringLiteral("Characters found after the end of the SQL statement."));
}

void SqliteConnection::exec(const QByteArray& sql) const {
  if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) failWithEngineError();
}

bool SqliteConnection::tryExec(const QByteArray& sql) const noexcept {
  return sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}


namespace {
// SQLite reads a statement only up to its first NUL, so a NUL inside a text literal is spelt
// as char(0): a value holding one still matches exactly itself and nothing else.
QString nulSpeltOut(const QString& sql) {
  if (!sql.contains(QChar(u'\0'))) return sql;
  QString out;
  out.reserve(sql.size() + 32);
  bool inText = false;
  for (const QChar c : sql) {
    if (c == u'\'') inText = !inText;  // a doubled quote leaves and re-enters the literal
    if (c == u'\0' && inText)
      out += QStringLiteral("'||char(0)||'");
    else
      out += c;
  }
  return out;
}
}  // namespace

QString SqliteConnection::translated(const QString& sql, JetTranslation* translation) const {
  if (!jet_) return nulSpeltOut(sql);
  JetTranslation t = translateJetSql(sql);
  if (!t.error.isEmpty()) fail(t.error);
  QString out = nulSpeltOut(t.sql);
  if (translation) *translation = std::move(t);
  return out;
}

void SqliteConnection::syncTransactionState() {
  // Some errors (disk full, I/O) make SQLite roll the whole transaction back.
  // The transaction stays open for our callers, but dead: statements meant for it must not slip
  // into autocommit one by one.
  if (depth_ > 0 && sqlite3_get_autocommit(db_)) transactionLost_ = true;
}

void SqliteConnection::failIfTransactionLost() const {
  if (transactionLost_) throwTransactionLost();
}

void SqliteConnection::throwTransactionLost() const {
  throw AutomationError(QStringLiteral("An earlier error on '%1' ended the transaction; none of its changes were kept.")
                            .arg(path_)
                            .toStdString(),
                        true);
}

// One level of a transaction the engine has rolled back already is given up.
void SqliteConnection::unwindLostLevel() {
  if (--depth_ > 0) return;
  transactionLost_ = false;
  transactionChanges_ = 0;
}

bool SqliteConnection::run(const QString& sql, RowSet& rows) {
  failIfTransactionLost();
  JetTranslation translation;
  const QString text = translated(sql, &translation);
  const QByteArray utf8 = text.toUtf8();
  if (gathering_.depth > 0) {
    if (!rows.progress && gatherKeyDelete(utf8)) return false;
    runGatheredDeletes();
  }
  if (readSearch(text, rows)) return true;
  if (countGroups(sql, rows)) return true;
  if (!rows.progress && runKept(utf8)) return false;
  return runPrepared(utf8, translation, rows);
}

bool SqliteConnection::countGroups(const QString& sql, RowSet& rows) {
  // The counts behind a chart: SELECT columns, COUNT(*) FROM the log WHERE ... GROUP BY the same columns.
  if (!sql.startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive) || !sql.contains(QLatin1String(" GROUP BY "))) return false;
  static const QRegularExpression shape(
      QStringLiteral("^SELECT (.+?), COUNT\\(\\*\\) FROM %1 WHERE (.+) GROUP BY (.+)$").arg(QLatin1String(kLogTable)),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = shape.match(sql);
  return m.hasMatch() && m.captured(1) == m.captured(3) && countGroupsAtOnce(m.captured(1), m.captured(2), rows);
}

bool SqliteConnection::readSearch(const QString& text, RowSet& rows) {
  // Inside a transaction a second handle would not see its changes.
  if (depth_ == 0) {
    if (const auto halves = splitByTimeRange(text); halves && readInHalves(*halves, rows)) return true;
  }
  const auto unordered = withoutKeyOrder(text);
  return unordered && readInKeyOrder(*unordered, rows);
}

bool SqliteConnection::runPrepared(const QByteArray& utf8, const JetTranslation& translation, RowSet& rows) {
  Statement st;
  prepare(utf8, st);

  const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
  const int columns = sqlite3_column_count(st.handle);
  const ProgressWatch watch(db_, rows);
  int rc;
  if (columns > 0) {
    rc = readRows(st.handle, rows);
  } else {
    while ((rc = sqlite3_step(st.handle)) == SQLITE_ROW) {
    }
  }
  if (rc != SQLITE_DONE) {
    if (watch.stopped()) {
      syncTransactionState();
      throw OperationCancelled();
    }
    const int code = sqlite3_extended_errcode(db_);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    syncTransactionState();
    failWith(code, message);
  }

  const qint64 changed = sqlite3_total_changes64(db_) - changesBefore;
  if (changed > 0) (depth_ > 0 ? transactionChanges_ : autocommitChanges_) += changed;
  syncTransactionState();

  const bool schemaOfLog = (translation.kind == JetTranslation::Kind::CreateTable ||
                            translation.kind == JetTranslation::Kind::CreateIndex) &&
                           isProfiled(translation.table);
  if (schemaOfLog) {
    ShortBusyWait wait(db_);
    try {
      if (isEmptyTable(tableName(translation.table))) seedStatistics(tableName(translation.table));
    } catch (const AutomationError&) {
      // The schema stands; the planner then works without statistics until the next connection.
    }
  }
  return columns > 0;
}

void SqliteConnection::begin() {
  failIfTransactionLost();
  runGatheredDeletes();  // a savepoint rolled back must not take deletes gathered before it
  if (depth_ == 0) {
    // IMMEDIATE takes the write lock now, inside the busy wait, instead of failing at the first write.
    exec("BEGIN IMMEDIATE");
    transactionChanges_ = 0;
  } else {
    exec("SAVEPOINT qll_" + QByteArray::number(depth_));
  }
  ++depth_;
}

void SqliteConnection::commit() {
  syncTransactionState();
  if (depth_ == 0) fail(QStringLiteral("No transaction is active."));
  if (transactionLost_) {
    endGathering();
    unwindLostLevel();
    throwTransactionLost();
  }
  runGatheredDeletes();
  if (gathering_.depth == depth_) endGathering();
  if (depth_ > 1) {
    exec("RELEASE qll_" + QByteArray::number(depth_ - 1));
    --depth_;
    return;
  }
  exec("COMMIT");
  depth_ = 0;
  if (transactionChanges_ > 0) {
    transactionChanges_ = 0;
    keepStatistics(true);
  }
}

void SqliteConnection::rollback() {
  syncTransactionState();
  if (depth_ == 0) fail(QStringLiteral("No transaction is active."));
  // What was gathered belongs to this level (a new level runs it first) and goes with it.
  gathering_.keys.clear();
  if (gathering_.depth == depth_) endGathering();
  if (transactionLost_) return unwindLostLevel();
  if (depth_ > 1) {
    const QByteArray name = "qll_" + QByteArray::number(depth_ - 1);
    exec("ROLLBACK TO " + name);
    exec("RELEASE " + name);
    --depth_;
    return;
  }
  exec("ROLLBACK");
  depth_ = 0;
  transactionChanges_ = 0;
}

QString SqliteConnection::queryPlan(const QString& sql) {
  runGatheredDeletes();
  Statement st;
  prepare("EXPLAIN QUERY PLAN " + translated(sql).toUtf8(), st);
  QHash<int, int> depthOf;
  QStringList lines;
  int rc;
  while ((rc = sqlite3_step(st.handle)) == SQLITE_ROW) {
    const int id = sqlite3_column_int(st.handle, 0);
    const int parent = sqlite3_column_int(st.handle, 1);
    const int depth = parent == 0 ? 0 : depthOf.value(parent, 0) + 1;
    depthOf.insert(id, depth);
    lines << QString(2 * depth, u' ') +
                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.handle, 3)));
  }
  if (rc != SQLITE_DONE) failWithEngineError();
  return lines.join(u'\n');
}

void SqliteConnection::appendRows(const QString& table, const RowSet& rows) {
  runGatheredDeletes();
  QStringList names, marks;
  for (const QString& n : rows.names) {
    names << SqlIdentifier(n);
    marks << QStringLiteral("?");
  }
  Statement st;
  prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(SqlIdentifier(table), names.join(u','), marks.join(u','))
              .toUtf8(),
          st);
  // One transaction of its own when the caller has none: a row at a time would sync the disk each time.
  const bool own = depth_ == 0;
  if (own) begin();
  try {
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
      for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        const TextColumn& column = rows.columns[c];
        const QByteArrayView b = column.bytes(row);
        if (column.isNull(row))
          sqlite3_bind_null(st.handle, int(c) + 1);
        else
          sqlite3_bind_text(st.handle, int(c) + 1, b.data(), int(b.size()), SQLITE_STATIC);
      }
      if (sqlite3_step(st.handle) != SQLITE_DONE) failWithEngineError();
      sqlite3_reset(st.handle);
    }
    transactionChanges_ += sqlite3_total_changes64(db_) - changesBefore;
  } catch (...) {
    if (own) rollback();
    throw;
  }
  if (own) commit();
}

}  // namespace sqlite
}  // namespace qll
