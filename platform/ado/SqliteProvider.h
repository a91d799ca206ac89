#pragma once
// SQLite engine: one database file per log, opened read-write, never created by a connection.
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ado/Provider.h"

namespace qll {

struct SqliteSettings {
  int busyTimeoutMs = 5000;  // another program writing the file is waited for this long
};
// Process-wide; tests shorten the wait.
SqliteSettings& sqliteSettings();

// What the first bytes of a file say it is.
enum class DatabaseFileKind { SQLite, Empty, Access, Truncated, NotDatabase };
// `head` is the start of the file (100 bytes are enough), `fileSize` its full size.
DatabaseFileKind classifyDatabaseFile(QByteArrayView head, qint64 fileSize);

// A search of the log over a date-time range in record order, as two statements over the two halves
// of the range: their rows together, in record order, are exactly the search's rows. Nothing when the
// statement is not of that shape (the range is not a condition every row has to meet) or the range
// is shorter than two days.
struct TimeRangeHalves {
  QString first, second;
};
std::optional<TimeRangeHalves> splitByTimeRange(const QString& sql);

// A statement that changes rows with its literal values taken out: `shape` holds a parameter where
// each stood, `values` the values in order (a text as its UTF-8 bytes, a whole number as its digits).
// Nothing for statements that read rows or already have parameters, and where a literal might not
// be a value (a column number, a type's size).
struct LiftedStatement {
  struct Value {
    bool text = false;
    QByteArray bytes;
    qint64 number = 0;
  };
  QByteArray shape;
  std::vector<Value> values;
};
std::optional<LiftedStatement> liftLiterals(QByteArrayView sql);

// Opens an existing SQLite file. With `jetDialect` every statement is translated from the
// Jet dialect first. AutomationError naming the file when it cannot be used.
std::unique_ptr<DbConnection> openSqliteConnection(const QString& path, bool jetDialect);

// Closes the handles kept for reuse (a file about to be moved or replaced is let go first).
void closeIdleSqliteHandles();

// Makes a new, empty SQLite file; AutomationError when the file exists or cannot be made.
void createSqliteDatabase(const QString& path);

}  // namespace qll
