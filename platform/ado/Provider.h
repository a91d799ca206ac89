#pragma once
// The database engine behind the ADO objects. Callers hold a DbConnection and never see the engine,
// so a server engine can be added next to SQLite without touching them.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/common/TextColumn.h"

namespace qll {

// All rows of one query, column by column: nulls flagged, integers as decimal text,
// reals as their shortest round-trip text.
struct RowSet {
  QStringList names;
  std::vector<TextColumn> columns;
  std::size_t rowCount() const { return columns.empty() ? 0 : columns.front().size(); }
  // Called now and then while a query runs (also before its first row, while it sorts) with the
  // rows gathered so far; returning false stops the query with OperationCancelled.
  std::function<bool(std::size_t rows)> progress;
  // An engine that limits rows (DbConnection::limitsRows) stops a query that yields more than this
  // many and sets `truncated`; what `columns` then hold is not the result. 0: no limit.
  std::size_t rowLimit = 0;
  bool truncated = false;
};

class KeyList;  // Keyset.h

// Puts rows read in another order into ascending order of `keys` (one a row), which end sorted
// too; false, with the rows as they were, when two rows share a key: then no order of them is the
// one the engine would have given.
bool sortByKey(RowSet& rows, std::vector<qint64>& keys);

class DbConnection {
 public:
  virtual ~DbConnection() = default;

  // The database file (or server) the connection is on, as named in messages.
  virtual QString location() const = 0;

  // Runs one statement. When it yields a result (a query, even one without rows) the rows are
  // materialised into `rows` and the result is true; otherwise it is executed and the result is false.
  // Errors are AutomationError with a message a person can act on.
  virtual bool run(const QString& sql, RowSet& rows) = 0;

  // Nested calls nest (the inner levels are savepoints). Inside a transaction a failing statement
  // undoes only itself, so a batch can report a bad row and go on.
  virtual void begin() = 0;
  // A transaction whose reads all see the database as it was at its first read, and whose writes
  // touch only rows of that view (a backup deletes exactly what it copied).
  virtual void beginConsistent() { begin(); }
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual int transactionDepth() const = 0;

  // Until the current transaction level ends, statements that delete one row by its table's integer
  // key may be gathered and run together: the first at once, the rest some hundreds at a time and
  // whatever is left before any other statement and at the commit. A fault of a gathered delete
  // then comes with a later one of them or with the commit. An engine without the need runs each
  // at once.
  virtual void gatherKeyDeletes() {}

  // Whether run honours RowSet::rowLimit, stopping early, rather than reading every row.
  virtual bool limitsRows() const { return false; }
  // The engine's own guess of the rows a query yields, before running it; -1 when it has none.
  virtual qint64 estimatedRows(const QString&) { return -1; }
  // The integers of the first column of a query in the query's order, held compactly: the keys of a
  // search's rows. `progress` as in RowSet.
  virtual void readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress);
  // AutomationError (a database fault) when the place the connection was opened on now holds
  // another database than the one it opened (a file replaced since).
  virtual void checkSameDatabase() {}
  // A connection held for long (a result read as it is shown) is closed when it ends rather than
  // kept for reuse: the file's rights may have changed since it was opened.
  virtual void closeWhenDone() {}

  // The engine's plan for a statement, one step a line, nested steps indented.
  virtual QString queryPlan(const QString& sql) = 0;

  // Appends rows to a table, every column of `rows` to the column of the same name, values bound
  // rather than spliced into text. The rows' nulls stay nulls.
  virtual void appendRows(const QString& table, const RowSet& rows);

  RowSet query(const QString& sql);  // AutomationError when the statement yields no result
  void execute(const QString& sql);  // any result is dropped
};

// A connection string split into its parts. Never throws; `error` tells what is wrong with it.
struct ConnectionString {
  QString provider;                               // value of "Provider", blanks around it trimmed
  QString dataSource;                             // value of "Data Source", blanks around it trimmed
  QList<std::pair<QString, QString>> properties;  // every key=value in order, key and value trimmed
  QString error;                                  // empty when the text is well formed
  bool ok() const { return error.isEmpty(); }
};

// "key=value;key=value": keys case-insensitive with inner blanks collapsed, values trimmed (quoted
// ones too), a value may be quoted with " or ' to hold ';' (a doubled quote stands for itself).
// A part without '=' belongs to the value before it, so an unquoted path holding ';' survives.
ConnectionString parseConnectionString(QStringView text);

// A data link file (.udl) holds a connection string on its last non-empty line (UTF-16 with a byte
// order mark, as Windows writes them, or UTF-8). Naming one as the Data Source of the Jet provider
// opens the database that line names. AutomationError when the file cannot be read or names another
// data link file.
bool isDataLinkFile(const QString& path);
QString readDataLinkFile(const QString& path);
// The connection string in effect: the data link file's line, or the string itself.
ConnectionString resolveConnectionString(const QString& connectionString);

// True when the connection string, once resolved, names a database server rather than a file.
bool isServerConnection(const QString& connectionString);

// Asked when a database server wants a password that neither the user's password file nor the
// environment supplies: `where` names user, server and database; false when the user declines.
// The answer is kept in memory only, for that user, server and database, for the rest of the run.
using PasswordPrompt = std::function<bool(const QString& where, QString& password)>;
void setPasswordPrompt(PasswordPrompt prompt);
// Asks through the prompt in effect; false when there is none or the user declines.
bool askPassword(const QString& where, QString& password);
void forgetPasswords();
// Closes the server sessions kept for reuse (an ended query leaves its session idle for a while).
void closeIdleServerSessions();
// Closes every database file handle and server session kept for reuse: before a database file is
// moved away or replaced, nothing of ours holds it open.
void closeIdleConnections();

// Access logs are opened as the log database this function names for them (their working copy).
// Without one an Access file is refused as a database of another kind.
using AccessCopyResolver = std::function<QString(const QString& accessFile)>;
void setAccessCopyResolver(AccessCopyResolver resolver);

// Opens a connection for a connection string; AutomationError when the provider is unknown or the
// database cannot be used. Nothing is created or changed when it fails.
std::unique_ptr<DbConnection> openConnection(const QString& connectionString);

// Makes a new, empty database for a connection string; AutomationError when the file exists already
// or cannot be made.
void createDatabase(const QString& connectionString);

// The plan of one statement on the database of a connection string (for the benchmark and tests).
QString queryPlan(const QString& connectionString, const QString& sql);

}  // namespace qll
