#include "platform/ado/PostgresProvider.h"

#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
// windows.h still names the 16-bit pointer kinds; "near" is a word of ours here.
#undef near
#undef far
#else
#include <poll.h>
#endif

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "platform/ado/Automation.h"
#include "platform/ado/JetDialect.h"
#include "platform/ado/Keyset.h"
#include "platform/ado/StatementShapes.h"
#include "platform/common/SqlText.h"
#include "platform/schema/LogSchema.h"
#include "platform/schema/LogShape.h"

namespace qll {

namespace {

[[noreturn]] void fail(const QString& message) { throw AutomationError(message.toStdString()); }

// The server's type numbers of its integer types (pg_type.oid).
constexpr Oid kInt8Type = 20;
constexpr Oid kInt2Type = 21;
constexpr Oid kInt4Type = 23;

QString normalisedKey(const QString& key) { return key.simplified().toLower(); }

// ---- passwords kept for the run ----

struct PasswordStore {
  QMutex mutex;
  PasswordPrompt prompt;
  QHash<QString, QString> known;  // by user, server and database
};
PasswordStore& passwords() {
  static PasswordStore store;
  return store;
}

struct PGresultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, PGresultDeleter>;

struct PGconnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, PGconnDeleter>;

QString oneLine(const char* text) { return QString::fromUtf8(text ? text : "").simplified(); }

QString sentence(QString text) {
  text = text.simplified();
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'?') && !text.endsWith(u'!')) text += u'.';
  return text;
}

bool startsWithWord(QStringView sql, QStringView word) {
  const QStringView t = sql.trimmed();
  return t.startsWith(word, Qt::CaseInsensitive) &&
         (t.size() == word.size() || !(t[word.size()].isLetterOrNumber() || t[word.size()] == u'_'));
}

// COPY's text format: backslash escapes for the characters that separate values and rows.
void appendCopyText(QByteArray& out, QByteArrayView value) {
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// Every query opens a connection of its own, and a server session costs a process and a cold cache
// on the server: sessions that end idle wait here for the next connection to the same server, as
// OLE DB providers pool theirs. Only a few, and not for long.
constexpr std::size_t kIdlePerServer = 4;
constexpr std::chrono::seconds kIdleFor{60};

struct IdleSession {
  QByteArray key;
  Conn conn;
  QString where;
  std::chrono::steady_clock::time_point since;
};
struct SessionPool {
  QMutex mutex;
  std::vector<IdleSession> idle;
};
SessionPool& sessionPool() {
  static SessionPool pool;
  return pool;
}

// An idle session has nothing to read. One the server has ended (a restart, an administrator) has
// the server's last words or the end of the stream waiting on its socket.
bool quietSocket(PGconn* c) {
  const int socket = PQsocket(c);
  if (socket < 0) return false;
#ifdef _WIN32
  WSAPOLLFD waiting{SOCKET(socket), POLLRDNORM, 0};
  return WSAPoll(&waiting, 1, 0) == 0;
#else
  pollfd waiting{socket, POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 0;
#endif
}

Conn takeIdleSession(const QByteArray& key, QString& where) {
  SessionPool& pool = sessionPool();
  const QMutexLocker lock(&pool.mutex);
  const auto now = std::chrono::steady_clock::now();
  while (!pool.idle.empty()) {
    auto it = std::find_if(pool.idle.rbegin(), pool.idle.rend(), [&](const IdleSession& s) { return s.key == key; });
    if (it == pool.idle.rend()) break;
    IdleSession session = std::move(*it);
    pool.idle.erase(std::next(it).base());
    PGconn* c = session.conn.get();
    if (now - session.since < kIdleFor && quietSocket(c) && PQstatus(c) == CONNECTION_OK &&
        PQtransactionStatus(c) == PQTRANS_IDLE) {
      where = session.where;
      return std::move(session.conn);
    }
  }
  return nullptr;
}

void returnIdleSession(QByteArray key, Conn conn, QString where) {
  SessionPool& pool = sessionPool();
  const QMutexLocker lock(&pool.mutex);
  if (std::count_if(pool.idle.begin(), pool.idle.end(), [&](const IdleSession& s) { return s.key == key; }) >=
      std::ptrdiff_t(kIdlePerServer))
    return;  // `conn` closes here
  pool.idle.push_back({std::move(key), std::move(conn), std::move(where), std::chrono::steady_clock::now()});
}

// A new session to the same server, and where it is, for a connection whose session ended.
using SessionMaker = std::function<Conn(QString& where)>;

class PostgresConnection final : public DbConnection {
 public:
  PostgresConnection(Conn conn, QString where, QByteArray key, SessionMaker fresh)
      : conn_(std::move(conn)), where_(std::move(where)), key_(std::move(key)), fresh_(std::move(fresh)) {}
  // A session in the middle of a transaction is closed, so the transaction ends undone.
  ~PostgresConnection() override {
    if (depth_ == 0 && PQstatus(conn_.get()) == CONNECTION_OK && PQtransactionStatus(conn_.get()) == PQTRANS_IDLE)
      returnIdleSession(std::move(key_), std::move(conn_), std::move(where_));
  }

  QString location() const override { return where_; }
  bool run(const QString& sql, RowSet& rows) override;
  void begin() override { beginWith("BEGIN"); }
  void beginConsistent() override { beginWith("BEGIN ISOLATION LEVEL REPEATABLE READ"); }
  void commit() override;
  void rollback() override;
  int transactionDepth() const override { return depth_; }
  QString queryPlan(const QString& sql) override;
  void appendRows(const QString& table, const RowSet& rows) override;
  void readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress) override;
  qint64 estimatedRows(const QString& sql) override;

 private:
  void beginWith(const QByteArray& statement);
  Result exec(const QByteArray& sql, bool params = true);
  void execOrFail(const QByteArray& sql);
  bool tryExec(const QByteArray& sql) noexcept;
  [[noreturn]] void failWith(const PGresult* r);
  QString readable(const PGresult* r) const;
  bool isDatabaseFault(const PGresult* r) const;
  void syncTransactionState();
  bool exists(const QString& name);
  // Runs `work` so that its failure inside a transaction undoes only its own changes.
  template <class F>
  auto guarded(F&& work);
  // One statement inside the open transaction, between its own savepoint and release, sent in one
  // round trip; on failure the savepoint is rolled back and the error thrown.
  Result execInSavepoint(const QByteArray& sql);
  // The unordered form of a search in record order, its rows put in key order; false when that
  // cannot stand for the statement as written.
  bool readInKeyOrder(const QByteArray& unordered, const QString& sql, RowSet& rows);
  void takeRows(const PGresult* res, const QString& sql, RowSet& rows);
  // The session ended under this connection (the server restarted or ended it).
  bool sessionEnded(const PGresult* r) const;

  Conn conn_;
  QString where_;
  QByteArray key_;  // the connection parameters, for the pool
  SessionMaker fresh_;
  int depth_ = 0;
};

bool PostgresConnection::sessionEnded(const PGresult* r) const {
  if (PQstatus(conn_.get()) != CONNECTION_OK) return true;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return state && (QByteArrayView(state).startsWith("08") || QByteArrayView(state).startsWith("57P0"));
}

Result PostgresConnection::exec(const QByteArray& sql, bool params) {
  // The extended protocol runs exactly one statement: nothing can ride along behind a quote.
  return Result(params ? PQexecParams(conn_.get(), sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                       : PQexec(conn_.get(), sql.constData()));
}

bool PostgresConnection::tryExec(const QByteArray& sql) noexcept {
  Result r(PQexec(conn_.get(), sql.constData()));
  return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
}

void PostgresConnection::execOrFail(const QByteArray& sql) {
  Result r = exec(sql, false);
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) failWith(r.get());
}

void PostgresConnection::failWith(const PGresult* r) {
  const QString message = readable(r);
  const bool databaseFault = isDatabaseFault(r);
  syncTransactionState();
  throw AutomationError(message.toStdString(), databaseFault);
}

// Faults of the server or the session rather than of one statement: the next statements would
// meet them too (lost connection, no room, read-only, no rights, shutting down).
bool PostgresConnection::isDatabaseFault(const PGresult* r) const {
  if (PQstatus(conn_.get()) != CONNECTION_OK || !r) return true;
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (!state) return false;
  const QByteArray code(state);
  return code.startsWith("08") || code.startsWith("53") || code.startsWith("57") || code.startsWith("58") ||
         code == "25006" || code == "42501";
}

void PostgresConnection::syncTransactionState() {
  // A lost connection or a server-side abort ends every level at once.
  if (PQstatus(conn_.get()) != CONNECTION_OK || PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) depth_ = 0;
}

QString PostgresConnection::readable(const PGresult* r) const {
  if (PQstatus(conn_.get()) != CONNECTION_OK)
    return QStringLiteral("The connection to %1 was lost: %2").arg(where_, oneLine(PQerrorMessage(conn_.get())));
  if (!r) return sentence(oneLine(PQerrorMessage(conn_.get())));
  const QString state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
  const QString primary = oneLine(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
  const QString constraint = oneLine(PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME));
  const QString column = oneLine(PQresultErrorField(r, PG_DIAG_COLUMN_NAME));
  const auto captured = [&](const char* pattern) {
    const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(pattern)).match(primary);
    return m.hasMatch() ? m.captured(1) : QString();
  };
  if (state == QLatin1String("23514")) {  // check_violation: our length rules are named for people
    const QString length = textLengthRuleMessage(QStringLiteral("CHECK constraint failed: ") + constraint);
    return length.isEmpty() ? QStringLiteral("A value breaks the rule %1.").arg(constraint) : length;
  }
  if (state == QLatin1String("22001"))  // a plant's own varchar(n) table
    return QStringLiteral("A text is longer than its column allows (%1).").arg(primary);
  if (state == QLatin1String("23502")) return QStringLiteral("%1 needs a value.").arg(column.toUpper());
  if (state == QLatin1String("23505")) return QStringLiteral("A value is in the table already (%1).").arg(primary);
  if (state == QLatin1String("428C9"))
    return QStringLiteral("%1 is numbered by the database and cannot be written.")
        .arg(captured("column \"([^\"]+)\"").toUpper());
  if (state == QLatin1String("42P01"))
    return QStringLiteral("%1 has no table %2.").arg(where_, captured("relation \"(?:[^\"]*\\.)?([^\"]+)\"").toUpper());
  if (state == QLatin1String("42703")) return QStringLiteral("There is no column %1.").arg(captured("column \"?([^\" ]+)\"? does not exist").toUpper());
  if (state == QLatin1String("42601")) {
    const QString near = captured("at or near \"(.*)\"$");
    return near.isEmpty() ? sentence(primary) : QStringLiteral("Syntax error near \"%1\".").arg(near);
  }
  if (state == QLatin1String("42501"))
    return QStringLiteral("%1 refuses this: %2. Ask the database administrator for the rights on %3.")
        .arg(where_, primary, QLatin1String(kLogTable));
  if (state == QLatin1String("40001") || state == QLatin1String("40P01"))
    return QStringLiteral("Another program changed the same records at the same time; try again (%1).").arg(primary);
  if (state == QLatin1String("57014")) return QStringLiteral("The statement was cancelled (%1).").arg(primary);
  if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
    return QStringLiteral("The connection to %1 was lost: %2").arg(where_, primary);
  return sentence(primary.isEmpty() ? oneLine(PQresultErrorMessage(r)) : primary);
}

template <class F>
auto PostgresConnection::guarded(F&& work) {
  if (depth_ == 0) return work();
  execOrFail("SAVEPOINT qll_statement");
  try {
    auto result = work();
    execOrFail("RELEASE SAVEPOINT qll_statement");
    return result;
  } catch (const AutomationError&) {
    if (PQtransactionStatus(conn_.get()) == PQTRANS_INERROR || PQtransactionStatus(conn_.get()) == PQTRANS_INTRANS) {
      tryExec("ROLLBACK TO SAVEPOINT qll_statement");
      tryExec("RELEASE SAVEPOINT qll_statement");
    }
    syncTransactionState();
    throw;
  }
}

Result PostgresConnection::execInSavepoint(const QByteArray& sql) {
  PGconn* c = conn_.get();
  const auto send = [c](const char* text) { return PQsendQueryParams(c, text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1; };
  if (PQenterPipelineMode(c) != 1) failWith(nullptr);
  const bool sent = send("SAVEPOINT qll_statement") && send(sql.constData()) && send("RELEASE SAVEPOINT qll_statement") &&
                    PQpipelineSync(c) == 1;
  // Each of the three answers ends with a null result; the sync's answer closes the round trip.
  Result answers[3];
  if (sent) {
    for (Result& answer : answers) {
      answer.reset(PQgetResult(c));
      while (Result(PQgetResult(c))) {
      }
    }
    while (PQstatus(c) == CONNECTION_OK) {
      Result sync(PQgetResult(c));
      if (!sync || PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC) break;
    }
  }
  PQexitPipelineMode(c);
  if (!sent) failWith(nullptr);
  for (int i = 0; i < 3; ++i) {
    const ExecStatusType status = answers[i] ? PQresultStatus(answers[i].get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) continue;
    const QString message = readable(answers[i].get());
    const bool databaseFault = isDatabaseFault(answers[i].get());
    if (i > 0 && PQtransactionStatus(c) == PQTRANS_INERROR) {
      tryExec("ROLLBACK TO SAVEPOINT qll_statement");
      tryExec("RELEASE SAVEPOINT qll_statement");
    }
    syncTransactionState();
    throw AutomationError(message.toStdString(), databaseFault);
  }
  return std::move(answers[1]);
}

bool PostgresConnection::exists(const QString& name) {
  if (name.isEmpty()) return false;
  const QByteArray n = name.toUtf8();
  const char* values[1] = {n.constData()};
  Result r(PQexecParams(conn_.get(), "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, values, nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return false;  // the CREATE itself then tells
  return PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0] == 't';
}

bool PostgresConnection::run(const QString& sql, RowSet& rows) {
  const JetTranslation t = translateJetSql(sql, SqlEngine::PostgreSQL);
  if (!t.error.isEmpty()) fail(t.error);
  // A shared log exists before most programs start; a user allowed to read and write it need not be
  // allowed to create anything, so the IF NOT EXISTS is decided here rather than by the server.
  if (t.kind == JetTranslation::Kind::CreateTable && exists(t.table)) return false;
  if (t.kind == JetTranslation::Kind::CreateIndex && exists(t.index)) return false;

  // A search in record order: the server's sort is left out and the rows are put in NUM order here.
  if (depth_ == 0) {
    if (const auto unordered = withoutKeyOrder(t.sql); unordered && readInKeyOrder(unordered->toUtf8(), sql, rows))
      return true;
  }
  const QByteArray utf8 = t.sql.toUtf8();
  Result r;
  if (depth_ > 0) {
    r = execInSavepoint(utf8);
  } else {
    const auto failed = [](const Result& res) {
      const ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
      return status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
    };
    r = exec(utf8);
    // A read is run once more on a fresh session when its session had ended; a change never is,
    // since it may have been done before the answer was lost.
    if (failed(r) && sessionEnded(r.get()) && t.kind == JetTranslation::Kind::Other && startsWithWord(t.sql, u"SELECT")) {
      QString where;
      conn_ = fresh_(where);
      where_ = where;
      r = exec(utf8);
    }
    if (failed(r)) failWith(r.get());
  }
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return false;
  takeRows(r.get(), sql, rows);
  return true;
}

bool PostgresConnection::readInKeyOrder(const QByteArray& unordered, const QString& sql, RowSet& rows) {
  Result r = exec(unordered);
  // Anything unusual is left to the statement as written, which reports it as usual.
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return false;
  const PGresult* res = r.get();
  int keyColumn = -1;
  for (int c = 0; c < PQnfields(res); ++c)
    if (QByteArrayView(PQfname(res, c)).compare(kLogKey, Qt::CaseInsensitive) == 0) keyColumn = c;
  if (keyColumn < 0) return false;
  // Number order is the statement's order only on a number column: a text NUM sorts '10' before '9'.
  const Oid keyType = PQftype(res, keyColumn);
  if (keyType != kInt2Type && keyType != kInt4Type && keyType != kInt8Type) return false;
  std::vector<qint64> keys(std::size_t(PQntuples(res)));
  for (int row = 0; row < PQntuples(res); ++row) {
    if (PQgetisnull(res, row, keyColumn)) return false;
    const char* value = PQgetvalue(res, row, keyColumn);
    const char* end = value + PQgetlength(res, row, keyColumn);
    const auto [at, error] = std::from_chars(value, end, keys[std::size_t(row)]);
    if (error != std::errc() || at != end) return false;
  }
  takeRows(res, sql, rows);
  return sortByKey(rows, keys);
}

void PostgresConnection::takeRows(const PGresult* res, const QString& sql, RowSet& rows) {
  const int fields = PQnfields(res);
  const int tuples = PQntuples(res);
  rows.names.clear();
  rows.columns.assign(std::size_t(fields), TextColumn());
  QHash<QString, QString> spellings;
  for (int c = 0; c < fields; ++c) {
    QString name = QString::fromUtf8(PQfname(res, c));
    if (name == name.toLower()) {
      if (spellings.isEmpty()) {
        // The log's columns as the program creates them: the server hands them back in lower case.
        for (const QString& column : LogColumnNames()) spellings.insert(column.toLower(), column);
        spellings.insert(unquotedNameSpellings(sql));
      }
      name = spellings.value(name, name);
    }
    rows.names << name;
    qsizetype bytes = 0;
    for (int row = 0; row < tuples; ++row) bytes += PQgetlength(res, row, c);
    TextColumn& column = rows.columns[std::size_t(c)];
    column.reserve(std::size_t(tuples), bytes);
    for (int row = 0; row < tuples; ++row)
      column.append(QByteArrayView(PQgetvalue(res, row, c), PQgetlength(res, row, c)),
                    PQgetisnull(res, row, c) != 0);
  }
}

void PostgresConnection::beginWith(const QByteArray& statement) {
  syncTransactionState();
  execOrFail(depth_ == 0 ? statement : "SAVEPOINT qll_" + QByteArray::number(depth_));
  ++depth_;
}

void PostgresConnection::commit() {
  syncTransactionState();
  if (depth_ == 0) fail(QStringLiteral("No transaction is active."));
  if (depth_ > 1) {
    execOrFail("RELEASE SAVEPOINT qll_" + QByteArray::number(depth_ - 1));
    --depth_;
    return;
  }
  Result r = exec("COMMIT", false);
  depth_ = 0;
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) failWith(r.get());
}

void PostgresConnection::rollback() {
  syncTransactionState();
  if (depth_ == 0) fail(QStringLiteral("No transaction is active."));
  if (depth_ > 1) {
    const QByteArray name = "qll_" + QByteArray::number(depth_ - 1);
    execOrFail("ROLLBACK TO SAVEPOINT " + name);
    execOrFail("RELEASE SAVEPOINT " + name);
    --depth_;
    return;
  }
  depth_ = 0;
  execOrFail("ROLLBACK");
}

QString PostgresConnection::queryPlan(const QString& sql) {
  const JetTranslation t = translateJetSql(sql, SqlEngine::PostgreSQL);
  if (!t.error.isEmpty()) fail(t.error);
  Result r = guarded([&] {
    Result res = exec("EXPLAIN " + t.sql.toUtf8());
    if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK) failWith(res.get());
    return res;
  });
  QStringList lines;
  for (int row = 0; row < PQntuples(r.get()); ++row) lines << QString::fromUtf8(PQgetvalue(r.get(), row, 0));
  return lines.join(u'\n');
}

// The planner's row estimate of the plan's top step ("... rows=40001 width=68)").
qint64 PostgresConnection::estimatedRows(const QString& sql) {
  static const QRegularExpression rows(QStringLiteral("\\brows=(\\d+)"));
  const QRegularExpressionMatch m = rows.match(queryPlan(sql).section(u'\n', 0, 0));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The keys come as a COPY stream: millions of them without a result held whole on either side.
void PostgresConnection::readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress) {
  const JetTranslation t = translateJetSql(sql, SqlEngine::PostgreSQL);
  if (!t.error.isEmpty()) fail(t.error);
  const QByteArray copy = "COPY (" + t.sql.toUtf8() + ") TO STDOUT";
  guarded([&] {
    Result start = exec(copy, false);
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_OUT) failWith(start.get());
    bool stopped = false, whole = true;
    char* line = nullptr;
    int n;
    while ((n = PQgetCopyData(conn_.get(), &line, 0)) > 0) {
      qint64 k = 0;
      const char* end = line + n - (n > 0 && line[n - 1] == '\n' ? 1 : 0);
      const auto [at, error] = std::from_chars(line, end, k);
      PQfreemem(line);
      if (error != std::errc() || at != end) whole = false;
      else if (whole && !stopped) keys.push_back(k);
      if (progress && !stopped && (keys.size() & 0xFFFF) == 0 && !progress(keys.size())) stopped = true;
    }
    Result end(PQgetResult(conn_.get()));
    const bool ok = end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    while (Result(PQgetResult(conn_.get()))) {
    }
    if (!ok) failWith(end.get());
    if (stopped) throw OperationCancelled();
    if (!whole) fail(QStringLiteral("A key of the result is not a whole number."));
    return 0;
  });
}

void PostgresConnection::appendRows(const QString& table, const RowSet& rows) {
  QStringList names;
  for (const QString& n : rows.names) names << SqlName(n);
  const QByteArray copy = "COPY " + SqlName(table).toUtf8() + " (" +
                          names.join(QStringLiteral(", ")).toUtf8() + ") FROM STDIN";
  guarded([&] {
    Result start = exec(copy, false);
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) failWith(start.get());
    QByteArray buffer;
    const auto send = [&] {
      if (PQputCopyData(conn_.get(), buffer.constData(), int(buffer.size())) != 1) {
        PQputCopyEnd(conn_.get(), "send failed");
        while (Result(PQgetResult(conn_.get()))) {
        }
        fail(QStringLiteral("The connection to %1 was lost: %2").arg(where_, oneLine(PQerrorMessage(conn_.get()))));
      }
      buffer.clear();
    };
    const std::size_t count = rows.rowCount();
    for (std::size_t row = 0; row < count; ++row) {
      for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        if (c) buffer += '\t';
        if (rows.columns[c].isNull(row))
          buffer += "\\N";
        else
          appendCopyText(buffer, rows.columns[c].bytes(row));
      }
      buffer += '\n';
      if (buffer.size() > (1 << 20)) send();
    }
    if (!buffer.isEmpty()) send();
    PQputCopyEnd(conn_.get(), nullptr);
    Result end(PQgetResult(conn_.get()));
    const bool ok = end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    const QString message = ok ? QString() : readable(end.get());
    while (Result(PQgetResult(conn_.get()))) {
    }
    if (!ok) fail(message);
    return true;
  });
}

struct Parameters {
  QList<std::pair<QByteArray, QByteArray>> list;
  QString key;  // user, server and database as given, for the kept password
  QByteArray session() const {
    QByteArray all;
    for (const auto& [k, v] : list) all += k + '=' + v + '\n';
    return all;
  }
};

Parameters parameters(const ConnectionString& cs) {
  static const QHash<QString, QByteArray> aliases = {
      {QStringLiteral("host"), "host"},           {QStringLiteral("server"), "host"},
      {QStringLiteral("data source"), "host"},    {QStringLiteral("port"), "port"},
      {QStringLiteral("database"), "dbname"},     {QStringLiteral("initial catalog"), "dbname"},
      {QStringLiteral("dbname"), "dbname"},       {QStringLiteral("user id"), "user"},
      {QStringLiteral("user"), "user"},           {QStringLiteral("uid"), "user"},
      {QStringLiteral("user name"), "user"},      {QStringLiteral("sslmode"), "sslmode"},
      {QStringLiteral("sslrootcert"), "sslrootcert"}, {QStringLiteral("sslcert"), "sslcert"},
      {QStringLiteral("sslkey"), "sslkey"},       {QStringLiteral("sslcrl"), "sslcrl"},
      {QStringLiteral("connect_timeout"), "connect_timeout"},
      {QStringLiteral("application_name"), "application_name"},
      {QStringLiteral("options"), "options"},     {QStringLiteral("target_session_attrs"), "target_session_attrs"},
      {QStringLiteral("passfile"), "passfile"},   {QStringLiteral("service"), "service"},
  };
  Parameters out;
  QHash<QByteArray, QString> given;
  for (const auto& [rawKey, value] : cs.properties) {
    const QString key = normalisedKey(rawKey);
    // "Persist Security Info" is what Windows writes into every data link file; it means nothing here.
    if (key == QLatin1String("provider") || key == QLatin1String("persist security info")) continue;
    if (key == QLatin1String("password") || key == QLatin1String("pwd"))
      fail(QStringLiteral("The connection string holds a password. Keep passwords out of connection files: put it "
                          "in your PostgreSQL password file (~/.pgpass) or leave it out and the program asks for it."));
    const auto it = aliases.constFind(key);
    if (it == aliases.cend()) fail(QStringLiteral("The PostgreSQL connection does not know the key '%1'.").arg(rawKey));
    given.insert(*it, value);
  }
  for (const char* k : {"host", "port", "dbname", "user", "sslmode", "sslrootcert", "sslcert", "sslkey", "sslcrl",
                        "connect_timeout", "application_name", "options", "target_session_attrs", "passfile", "service"})
    if (given.contains(k)) out.list.append({k, given.value(k).toUtf8()});
  out.list.append(std::pair<QByteArray, QByteArray>("fallback_application_name", "QuarnLoaderLogAnalysis"));
  out.list.append(std::pair<QByteArray, QByteArray>("client_encoding", "UTF8"));
  out.key = given.value("user") + u'@' + given.value("host") + u':' + given.value("port") + u'/' + given.value("dbname") +
            u'/' + given.value("service");
  return out;
}

Conn connect(const Parameters& p, const QString* password) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : p.list) {
    keys.push_back(k.constData());
    values.push_back(v.constData());
  }
  const QByteArray pw = password ? password->toUtf8() : QByteArray();
  if (password) {
    keys.push_back("password");
    values.push_back(pw.constData());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return Conn(PQconnectdbParams(keys.data(), values.data(), 0));
}

QString describe(PGconn* c) {
  const QString host = QString::fromUtf8(PQhost(c) ? PQhost(c) : "");
  const QString server = host.startsWith(u'/') ? QStringLiteral("local socket %1").arg(host) : host;
  return QStringLiteral("PostgreSQL database '%1' on %2:%3 as %4")
      .arg(QString::fromUtf8(PQdb(c) ? PQdb(c) : ""), server, QString::fromUtf8(PQport(c) ? PQport(c) : ""),
           QString::fromUtf8(PQuser(c) ? PQuser(c) : ""));
}

}  // namespace

void setPasswordPrompt(PasswordPrompt prompt) {
  PasswordStore& s = passwords();
  const QMutexLocker lock(&s.mutex);
  s.prompt = std::move(prompt);
}

bool askPassword(const QString& where, QString& password) {
  PasswordPrompt prompt;
  {
    PasswordStore& s = passwords();
    const QMutexLocker lock(&s.mutex);
    prompt = s.prompt;
  }
  return prompt && prompt(where, password);
}

void forgetPasswords() {
  PasswordStore& s = passwords();
  const QMutexLocker lock(&s.mutex);
  s.known.clear();
}

QList<std::pair<QByteArray, QByteArray>> postgresConnectionParameters(const ConnectionString& cs) {
  return parameters(cs).list;
}

void closeIdleServerSessions() {
  SessionPool& pool = sessionPool();
  std::vector<IdleSession> closing;
  {
    const QMutexLocker lock(&pool.mutex);
    closing.swap(pool.idle);
  }
}

namespace {

// A session of its own, the password asked for when the server wants one; ConnectionError when
// the server cannot be reached or refuses.
Conn newSession(const Parameters& p, QString& where) {
  PasswordStore& store = passwords();
  std::optional<QString> kept;
  {
    const QMutexLocker lock(&store.mutex);
    if (store.known.contains(p.key)) kept = store.known.value(p.key);
  }
  Conn conn = connect(p, kept ? &*kept : nullptr);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    const bool wantsPassword =
        PQconnectionNeedsPassword(conn.get()) || (kept && PQconnectionUsedPassword(conn.get()));
    PasswordPrompt prompt;
    {
      const QMutexLocker lock(&store.mutex);
      if (wantsPassword) store.known.remove(p.key);
      prompt = store.prompt;
    }
    if (wantsPassword && prompt) {
      QString typed;
      if (!prompt(describe(conn.get()), typed))
        fail(QStringLiteral("%1 needs a password, and none was given.").arg(describe(conn.get())));
      conn = connect(p, &typed);
      if (PQstatus(conn.get()) == CONNECTION_OK) {
        const QMutexLocker lock(&store.mutex);
        store.known.insert(p.key, typed);
      }
    }
  }
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw ConnectionError(
        QStringLiteral("Could not connect to %1: %2").arg(describe(conn.get()), oneLine(PQerrorMessage(conn.get()))));
  // Notices (an existing table, a skipped index) are no news to a person.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  where = describe(conn.get());
  return conn;
}

}  // namespace

std::unique_ptr<DbConnection> openPostgresConnection(const ConnectionString& cs) {
  const Parameters p = parameters(cs);
  SessionMaker fresh = [p](QString& where) { return newSession(p, where); };
  QString where;
  Conn conn = takeIdleSession(p.session(), where);
  if (!conn) conn = newSession(p, where);
  return std::make_unique<PostgresConnection>(std::move(conn), where, p.session(), std::move(fresh));
}

void createPostgresDatabase(const ConnectionString& cs) { openPostgresConnection(cs); }

}  // namespace qll
