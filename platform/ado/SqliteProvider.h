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

// Opens an existing SQLite file. With `jetDialect` every statement is translated from the
// Jet dialect first. AutomationError naming the file when it cannot be used.
std::unique_ptr<DbConnection> openSqliteConnection(const QString& path, bool jetDialect);

// Closes the handles kept for reuse (a file about to be moved or replaced is let go first).
void closeIdleSqliteHandles();

// Makes a new, empty SQLite file; AutomationError when the file exists or cannot be made.
void createSqliteDatabase(const QString& path);

}  // namespace qll
