#pragma once
// The SQLite engine's parts, one file each: the file and its kind (SqliteFile), kept handles
// (SqliteHandlePool), reading a search in record order or in two halves (SqliteReading), kept
// statements (SqliteKeptStatements), gathered deletes (SqliteGatheredDeletes), the planner's
// statistics (SqliteStatistics) and the connection that chooses among them (SqliteConnection).
// Private to platform/ado.
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ado/Automation.h"
#include "platform/ado/JetDialect.h"
#include "platform/ado/Provider.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/ado/StatementShapes.h"
#include "platform/schema/LogShape.h"

namespace qll::sqlite {

[[noreturn]] inline void fail(const QString& message) { throw AutomationError(message.toStdString()); }

// Our paths are never URIs, whatever SQLite was built with.
QByteArray sqliteFileName(const QString& path);

// Whether only blanks, semicolons and comments are left of a statement's text: nothing a second
// statement could hide in.
bool onlyBlanksLeft(const char* p, const char* end);

// Statistics are optional: their writes wait only briefly for another program, never the full busy wait.
constexpr int kStatisticsWaitMs = 200;
class ShortBusyWait {
 public:
  explicit ShortBusyWait(sqlite3* db) : db_(db) {
    sqlite3_busy_timeout(db_, std::min(kStatisticsWaitMs, sqliteSettings().busyTimeoutMs));
  }
  ~ShortBusyWait() { sqlite3_busy_timeout(db_, sqliteSettings().busyTimeoutMs); }
  ShortBusyWait(const ShortBusyWait&) = delete;
  ShortBusyWait& operator=(const ShortBusyWait&) = delete;

 private:
  sqlite3* db_;
};

// What the file at a path is right now: which file, its size and times, the folder it is in and who
// asks. A kept handle is lent again only while all of it is unchanged, so it never writes to a file
// that was replaced, made read-only or changed by another program since we last used it.
#ifdef _WIN32
struct FileIdentity {
  quint64 dev = 0, folderDev = 0;  // volume serial numbers
  quint64 ino = 0, folderIno = 0;  // file indexes
  qint64 size = 0;
  qint64 modified = 0, changed = 0, folderChanged = 0;
  int user = 0;  // a process keeps its user: the handles of one run are one user's
  bool operator==(const FileIdentity&) const = default;
};
#else
struct FileIdentity {
  dev_t dev = 0, folderDev = 0;
  ino_t ino = 0, folderIno = 0;
  off_t size = 0;
  timespec modified{}, changed{}, folderChanged{};
  uid_t user = 0;
  bool operator==(const FileIdentity& o) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return dev == o.dev && ino == o.ino && size == o.size && same(modified, o.modified) && same(changed, o.changed) &&
           folderDev == o.folderDev && folderIno == o.folderIno && same(folderChanged, o.folderChanged) &&
           user == o.user;
  }
};
#endif

bool identify(const QByteArray& file, const QByteArray& folder, FileIdentity& out);

// A kept handle on the file at `path` while the file is still what `now` says; nothing otherwise.
sqlite3* takeIdleHandle(const QString& path, const FileIdentity& now);
// Keeps a handle for the next connection to the same file (or closes it when enough are kept).
void returnIdleHandle(const QString& path, sqlite3* db, const FileIdentity& identity);

// Asks the rows' progress every so many engine steps while a statement runs; a stop makes the
// statement end with SQLITE_INTERRUPT.
constexpr int kProgressSteps = 50000;
class ProgressWatch {
 public:
  ProgressWatch(sqlite3* db, const RowSet& rows) : db_(db), rows_(rows) {
    if (rows_.progress) sqlite3_progress_handler(db_, kProgressSteps, &ProgressWatch::ask, this);
  }
  ~ProgressWatch() {
    if (rows_.progress) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  ProgressWatch(const ProgressWatch&) = delete;
  ProgressWatch& operator=(const ProgressWatch&) = delete;
  bool stopped() const { return stopped_; }

 private:
  static int ask(void* self) noexcept {
    auto* w = static_cast<ProgressWatch*>(self);
    try {
      w->stopped_ = !w->rows_.progress(w->rows_.rowCount());
    } catch (...) {
      w->stopped_ = true;  // nothing may unwind through the engine
    }
    return w->stopped_ ? 1 : 0;
  }
  sqlite3* db_;
  const RowSet& rows_;
  bool stopped_ = false;
};

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(handle); }
};

// Steps a statement to its end, every row into `rows`. With `keys`, the values of column `keyColumn`
// go there too as integers; `keysWhole` turns false when one of them is not an integer.
int readRows(sqlite3_stmt* st, RowSet& rows, int keyColumn = -1, std::vector<qint64>* keys = nullptr,
             bool* keysWhole = nullptr);

// A part of a search: its condition, and whether it walks the table rather than an index.
struct SearchPart {
  bool walk = false;
  QString condition;
  qint64 mostKeys = 0;  // the most keys it can hold, when known: room made once instead of growing
};

class SqliteConnection final : public DbConnection {
 public:
  SqliteConnection(sqlite3* db, QString path, bool jetDialect) : db_(db), path_(std::move(path)), jet_(jetDialect) {}
  ~SqliteConnection() override;

  void initialise(bool walFile);
  // The file the handle was opened on; the handle is kept for reuse only while the path still names it.
  void setOpenedFile(QByteArray file, QByteArray folder, const FileIdentity& opened) {
    file_ = std::move(file);
    folder_ = std::move(folder);
    opened_ = opened;
    keepable_ = true;
  }

  QString location() const override { return path_; }
  bool run(const QString& sql, RowSet& rows) override;
  void begin() override;
  void commit() override;
  void rollback() override;
  int transactionDepth() const override { return depth_; }
  void gatherKeyDeletes() override;
  QString queryPlan(const QString& sql) override;
  void appendRows(const QString& table, const RowSet& rows) override;
  bool limitsRows() const override { return true; }
  void readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress) override;
  void checkSameDatabase() override;
  void closeWhenDone() override { keepable_ = false; }

 private:
  [[noreturn]] void failWithEngineError() const;
  [[noreturn]] void failWith(int extendedCode, const QString& message) const;
  void failIfTransactionLost() const;
  [[noreturn]] void throwTransactionLost() const;
  void unwindLostLevel();
  QString readable(int extendedCode, const QString& message) const;
  void prepare(const QByteArray& utf8, Statement& st) const;
  void exec(const QByteArray& sql) const;
  bool tryExec(const QByteArray& sql) const noexcept;
  QString translated(const QString& sql, JetTranslation* translation = nullptr) const;
  // The two halves of a time range read at once on two handles and merged in key order; false when
  // that could not be done and the single statement is to run instead.
  bool readInHalves(const TimeRangeHalves& halves, RowSet& rows);
  // A search in record order read without the engine's sorter, then put in that order here; false
  // when that could not be done and the statement is to run as written.
  bool readInKeyOrder(const QString& unordered, RowSet& rows);
  // A search of a large table as parts to read at once on several handles: over much of the table,
  // key ranges each walked without an index; over less, parts of its time range each read by the
  // index. Nothing when the statement as written is as quick.
  std::vector<SearchPart> searchParts(const QString& condition);
  // Statements each on a handle of its own, all in one state of the file, `read` stepping each on
  // its thread (its result code SQLITE_DONE when it read to the end); false when that could not be
  // done and the statement as written is to run.
  bool readAtOnce(const std::vector<QString>& statements, const std::function<int(std::size_t, sqlite3_stmt*)>& read,
                  const std::function<bool()>& progress);
  // The parts' keys, in the order of the parts.
  bool readKeysAtOnce(const std::vector<SearchPart>& parts, KeyList& keys,
                      const std::function<bool(std::size_t)>& progress);
  // SELECT columns, COUNT(*) ... WHERE condition GROUP BY columns, counted in parts at once and
  // added up; false when the statement as written is to run.
  bool countGroupsAtOnce(const QString& columns, const QString& condition, RowSet& rows);
  void syncTransactionState();
  // The paths of run: a quicker read of a search, a kept statement, or the statement as written.
  bool readSearch(const QString& text, RowSet& rows);
  // A count of groups over a large search, in parts at once; false when it is to run as written.
  bool countGroups(const QString& sql, RowSet& rows);
  bool runPrepared(const QByteArray& utf8, const JetTranslation& translation, RowSet& rows);
  // Runs a statement that changes rows on a kept prepared statement when one of its shape was seen
  // before; false when it has to be prepared the usual way.
  bool runKept(const QByteArray& utf8);
  void dropKeptStatements();
  // Steps a statement that yields no rows to its end, counts what it changed and makes it ready
  // for the next values; the engine's error as an AutomationError.
  void stepToEnd(sqlite3_stmt* handle);
  // A delete of one row by key, gathered or run at once while gathering is on; false for any other
  // statement.
  bool gatherKeyDelete(const QByteArray& utf8);
  bool isKeyDeleteShape(const QByteArray& shape);
  // Runs the gathered deletes; the list is empty afterwards, whether they ran or failed.
  void runGatheredDeletes();
  void endGathering();

  // Statistics of the log table: seeded while it is empty, measured once when another tool
  // filled it without them.
  void keepStatistics(bool afterChange);
  bool isProfiled(const QString& table) const {
    return table.compare(QLatin1String(kLogTable), Qt::CaseInsensitive) == 0;
  }
  QString tableName(const QString& table) const;
  bool statisticsMissing(const QString& table) const;
  bool isEmptyTable(const QString& table) const;
  void seedStatistics(const QString& table) const;
  qint64 scalar(const QByteArray& sql, const QString& bind = QString()) const;

  sqlite3* db_;
  QString path_;
  bool jet_;
  QByteArray file_, folder_;
  FileIdentity opened_;
  bool keepable_ = false;
  mutable bool faulted_ = false;  // a database fault was seen: the handle is not kept
  int depth_ = 0;
  bool transactionLost_ = false;  // the engine rolled the open transaction back after an error
  qint64 transactionChanges_ = 0;
  qint64 autocommitChanges_ = 0;
  struct KeptStatement {
    QByteArray shape;
    sqlite3_stmt* handle;
  };
  std::vector<KeptStatement> kept_;  // most recently used last
  struct Gathering {
    int depth = 0;  // the transaction level it belongs to; 0 when off
    bool firstRun = false;
    QByteArray shape;  // the last shape looked at, and whether it is a delete by key
    bool shapeIsKeyDelete = false;
    QString table, key;
    std::vector<qint64> keys;
    sqlite3_stmt* handle = nullptr;  // DELETE ... WHERE key IN (?, ...), kGatheredDeletes values
  };
  Gathering gathering_;
};

}  // namespace qll::sqlite
