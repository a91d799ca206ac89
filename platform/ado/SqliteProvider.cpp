#include "platform/ado/SqliteProvider.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <sqlite3.h>

#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/ado/Automation.h"
#include "platform/ado/JetDialect.h"
#include "platform/common/SqlText.h"
#include "platform/schema/LogShape.h"

namespace qll {

SqliteSettings& sqliteSettings() {
  static SqliteSettings settings;
  return settings;
}

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // 16 bytes with its terminating zero
constexpr char kJetMagic[] = "\0\x01\0\0Standard Jet DB";
constexpr char kAceMagic[] = "\0\x01\0\0Standard ACE DB";
constexpr qsizetype kAccessMagicSize = 19;
constexpr int kApplicationId = 0x514C4C41;  // "QLLA": the files this program makes

[[noreturn]] void fail(const QString& message) { throw AutomationError(message.toStdString()); }

std::uint32_t bigEndian32(QByteArrayView b, qsizetype at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

bool startsWith(QByteArrayView head, const char* magic, qsizetype size) {
  return head.size() >= size && std::memcmp(head.data(), magic, std::size_t(size)) == 0;
}

// What SQLite would make of the log's main table when it has no statistics of its own: the log's
// usual make-up. SQLite prices any DTIME range at 1/64 of the table, so short RECIPE lists must
// look dearer than that, or a one-day search walks a recipe's whole history.
constexpr qint64 kProfileRows = kLogProfileRows;
constexpr qint64 kSplitFromSeconds = 2 * 24 * 3600;
constexpr qint64 kUnknownColumnRowsPerValue = 10;
// Prepared statements a handle keeps for statements that come again with other values.
constexpr std::size_t kKeptStatements = 8;
// Gathered deletes run this many to a statement: one statement per row re-seeks every index from
// its root, while a list lets the engine walk each index once.
constexpr int kGatheredDeletes = 500;
constexpr std::size_t kMostLiftedValues = 200;

qint64 profiledRowsPerValue(const QString& column) {
  for (const LogColumn& c : kLogColumns)
    if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return c.rowsPerValue;
  return kUnknownColumnRowsPerValue;
}

bool onlyBlanksLeft(const char* p, const char* end) {
  while (p < end) {
    if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') {
      ++p;
    } else if (*p == '-' && p + 1 < end && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (*p == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      p = p + 2 < end ? p + 2 : end;
    } else {
      return false;
    }
  }
  return true;
}

// Our paths are never URIs, whatever SQLite was built with.
QByteArray sqliteFileName(const QString& path) {
  QByteArray name = path.toUtf8();
  if (name.startsWith("file:")) name.prepend("./");
  return name;
}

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

// Looked at through a handle that asks for attributes only and shares everything, so neither a
// loader writing the file nor a move of it is held up.
bool identifyOne(const QByteArray& path, bool folder, quint64& dev, quint64& ino, qint64& size, qint64& modified,
                 qint64& changed) {
  const std::wstring name = QFile::decodeName(path).toStdWString();
  HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                  bool(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == folder;
  CloseHandle(h);
  if (!ok) return false;
  dev = info.dwVolumeSerialNumber;
  ino = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  modified = basic.LastWriteTime.QuadPart;
  changed = basic.ChangeTime.QuadPart;
  return true;
}

bool identify(const QByteArray& file, const QByteArray& folder, FileIdentity& out) {
  qint64 folderSize = 0, folderModified = 0;
  return identifyOne(file, false, out.dev, out.ino, out.size, out.modified, out.changed) &&
         identifyOne(folder, true, out.folderDev, out.folderIno, folderSize, folderModified, out.folderChanged);
}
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

bool identify(const QByteArray& file, const QByteArray& folder, FileIdentity& out) {
  struct stat f {}, d {};
  if (::stat(file.constData(), &f) != 0 || !S_ISREG(f.st_mode) || ::stat(folder.constData(), &d) != 0) return false;
  out.dev = f.st_dev;
  out.ino = f.st_ino;
  out.size = f.st_size;
  out.modified = f.st_mtim;
  out.changed = f.st_ctim;
  out.folderDev = d.st_dev;
  out.folderIno = d.st_ino;
  out.folderChanged = d.st_ctim;
  out.user = ::geteuid();
  return true;
}
#endif

// A new handle per recordset costs the schema read, the statistics check and a cold page cache;
// handles that end idle wait here for the next recordset on the same file. Only a few.
constexpr std::size_t kIdlePerFile = 2;
constexpr std::size_t kIdleFiles = 4;

struct IdleHandle {
  QString path;
  sqlite3* db = nullptr;
  FileIdentity identity;
};
struct HandlePool {
  QMutex mutex;
  std::vector<IdleHandle> idle;  // oldest first
  // At exit the files are closed properly, journals and locks released.
  ~HandlePool() {
    for (const IdleHandle& h : idle) sqlite3_close_v2(h.db);
  }
};
HandlePool& handlePool() {
  static HandlePool pool;
  return pool;
}

sqlite3* takeIdleHandle(const QString& path, const FileIdentity& now) {
  HandlePool& pool = handlePool();
  std::vector<sqlite3*> stale;
  sqlite3* found = nullptr;
  {
    const QMutexLocker lock(&pool.mutex);
    for (auto it = pool.idle.end(); it != pool.idle.begin();) {
      --it;
      if (it->path != path) continue;
      if (!found && it->identity == now)
        found = it->db;
      else
        stale.push_back(it->db);
      it = pool.idle.erase(it);
      if (found) break;
    }
  }
  for (sqlite3* db : stale) sqlite3_close_v2(db);
  return found;
}

void returnIdleHandle(const QString& path, sqlite3* db, const FileIdentity& identity) {
  HandlePool& pool = handlePool();
  std::vector<sqlite3*> closing;
  {
    const QMutexLocker lock(&pool.mutex);
    std::size_t same = 0;
    for (const IdleHandle& h : pool.idle) same += h.path == path;
    if (same >= kIdlePerFile) {
      closing.push_back(db);
    } else {
      pool.idle.push_back({path, db, identity});
      while (pool.idle.size() > kIdleFiles * kIdlePerFile) {
        closing.push_back(pool.idle.front().db);
        pool.idle.erase(pool.idle.begin());
      }
    }
  }
  for (sqlite3* h : closing) sqlite3_close_v2(h);
}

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
  void syncTransactionState();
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
#else
  const bool readOnly = why == EACCES || why == EPERM || why == EROFS;
  const bool full = why == ENOSPC || why == EFBIG || why == EDQUOT;
#endif
  QString text;
  if (lowLevel && readOnly)
    text = QStringLiteral("'%1' cannot be changed: the file or its folder is read-only (%2).").arg(path_, message);
  else if (lowLevel && full)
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

namespace {
// Steps a statement to its end, every row into `rows`. With `keys`, the values of column `keyColumn`
// go there too as integers; `keysWhole` turns false when one of them is not an integer.
int readRows(sqlite3_stmt* st, RowSet& rows, int keyColumn = -1, std::vector<qint64>* keys = nullptr,
             bool* keysWhole = nullptr) {
  const int columns = sqlite3_column_count(st);
  rows.names.clear();
  rows.columns.assign(std::size_t(columns), TextColumn());
  for (int c = 0; c < columns; ++c) rows.names << QString::fromUtf8(sqlite3_column_name(st, c));
  char number[40];
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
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
  if (firstRc != SQLITE_DONE || secondRc != SQLITE_DONE || !firstWhole || !secondWhole) return false;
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
  // Anything unusual is left to the statement as written, which reports it as usual.
  return rc == SQLITE_DONE && whole && sortByKey(rows, keys);
}

void SqliteConnection::dropKeptStatements() {
  for (const KeptStatement& k : kept_) sqlite3_finalize(k.handle);
  kept_.clear();
}

bool SqliteConnection::runKept(const QByteArray& utf8) {
  std::optional<LiftedStatement> lifted = liftLiterals(utf8);
  if (!lifted) return false;
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const KeptStatement& k) { return k.shape == lifted->shape; });
  sqlite3_stmt* h = nullptr;
  if (it != kept_.end()) {
    h = it->handle;
    std::rotate(it, it + 1, kept_.end());
  } else {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, lifted->shape.constData(), int(lifted->shape.size()), &h, &tail) != SQLITE_OK || !h ||
        !onlyBlanksLeft(tail, lifted->shape.constData() + lifted->shape.size()) || sqlite3_column_count(h) != 0 ||
        sqlite3_bind_parameter_count(h) != int(lifted->values.size())) {
      // The usual way reports whatever is wrong with the statement as it was written.
      sqlite3_finalize(h);
      return false;
    }
    if (kept_.size() == kKeptStatements) {
      sqlite3_finalize(kept_.front().handle);
      kept_.erase(kept_.begin());
    }
    kept_.push_back({lifted->shape, h});
  }
  for (std::size_t i = 0; i < lifted->values.size(); ++i) {
    const LiftedStatement::Value& v = lifted->values[i];
    const int rc = v.text ? sqlite3_bind_text(h, int(i) + 1, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT)
                          : sqlite3_bind_int64(h, int(i) + 1, v.number);
    if (rc != SQLITE_OK) {
      sqlite3_clear_bindings(h);
      return false;
    }
  }
  stepToEnd(h);
  return true;
}

void SqliteConnection::stepToEnd(sqlite3_stmt* handle) {
  const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
  int rc;
  while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
  }
  const int code = sqlite3_extended_errcode(db_);
  const QString message = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db_));
  sqlite3_reset(handle);
  sqlite3_clear_bindings(handle);
  syncTransactionState();
  if (rc != SQLITE_DONE) failWith(code, message);
  const qint64 changed = sqlite3_total_changes64(db_) - changesBefore;
  if (changed > 0) (depth_ > 0 ? transactionChanges_ : autocommitChanges_) += changed;
}

void SqliteConnection::gatherKeyDeletes() {
  if (depth_ == 0) fail(QStringLiteral("No transaction is active."));
  runGatheredDeletes();
  endGathering();
  gathering_.depth = depth_;
}

void SqliteConnection::endGathering() {
  sqlite3_finalize(gathering_.handle);
  gathering_ = Gathering();
}

bool SqliteConnection::isKeyDeleteShape(const QByteArray& shape) {
  if (shape == gathering_.shape) return gathering_.shapeIsKeyDelete;
  runGatheredDeletes();  // the ones gathered are of the shape before
  sqlite3_finalize(gathering_.handle);
  gathering_.handle = nullptr;
  gathering_.shape = shape;
  gathering_.shapeIsKeyDelete = false;
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*DELETE\\s+FROM\\s+([A-Za-z_][A-Za-z0-9_]*)\\s+WHERE\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*\\?\\s*;?\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(shape));
  if (!m.hasMatch()) return false;
  const QByteArray table = m.captured(1).toUtf8(), key = m.captured(2).toUtf8();
  // Only the table's own integer key, and only where no trigger or foreign key could tell one
  // row's delete from another's: then a list deletes exactly what the statements one by one would.
  const char* type = nullptr;
  int primaryKey = 0;
  if (sqlite3_table_column_metadata(db_, nullptr, table.constData(), key.constData(), &type, nullptr, nullptr,
                                    &primaryKey, nullptr) != SQLITE_OK ||
      !primaryKey || !type || QByteArrayView(type).compare("INTEGER", Qt::CaseInsensitive) != 0)
    return false;
  try {
    if (scalar("SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0", QString::fromUtf8(table)) != 1 ||
        scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
               QString::fromUtf8(table)) != 0 ||
        scalar("SELECT count(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
               QString::fromUtf8(table)) != 0 ||
        scalar("PRAGMA foreign_keys") != 0)
      return false;
  } catch (const AutomationError&) {
    return false;
  }
  gathering_.table = QString::fromUtf8(table);
  gathering_.key = QString::fromUtf8(key);
  gathering_.shapeIsKeyDelete = true;
  return true;
}

bool SqliteConnection::gatherKeyDelete(const QByteArray& utf8) {
  const std::optional<LiftedStatement> lifted = liftLiterals(utf8);
  if (!lifted || lifted->values.size() != 1 || lifted->values.front().text) return false;
  if (!isKeyDeleteShape(lifted->shape)) return false;
  // The first runs at once, so that a file that cannot be changed says so at the first row.
  if (!gathering_.firstRun) {
    gathering_.firstRun = true;
    return false;
  }
  gathering_.keys.push_back(lifted->values.front().number);
  if (gathering_.keys.size() == std::size_t(kGatheredDeletes)) runGatheredDeletes();
  return true;
}

void SqliteConnection::runGatheredDeletes() {
  if (gathering_.keys.empty()) return;
  std::vector<qint64> keys;
  keys.swap(gathering_.keys);
  if (!gathering_.handle) {
    QString marks = QStringLiteral("?");
    for (int i = 1; i < kGatheredDeletes; ++i) marks += QStringLiteral(",?");
    Statement st;
    prepare(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                .arg(SqlIdentifier(gathering_.table), SqlIdentifier(gathering_.key), marks)
                .toUtf8(),
            st);
    std::swap(gathering_.handle, st.handle);
  }
  sqlite3_stmt* h = gathering_.handle;
  for (std::size_t done = 0; done < keys.size(); done += kGatheredDeletes) {
    // A short list is filled up with its last key again: deleting a row twice deletes it once.
    for (int i = 0; i < kGatheredDeletes; ++i)
      sqlite3_bind_int64(h, i + 1, keys[std::min(done + std::size_t(i), keys.size() - 1)]);
    stepToEnd(h);
  }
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
  // Inside a transaction a second handle would not see its changes.
  if (depth_ == 0) {
    if (const auto halves = splitByTimeRange(text); halves && readInHalves(*halves, rows)) return true;
  }
  if (const auto unordered = withoutKeyOrder(text); unordered && readInKeyOrder(*unordered, rows)) return true;
  if (!rows.progress && runKept(utf8)) return false;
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

}  // namespace

namespace {
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80); }
bool isWord(QByteArrayView word, const char* upper) { return word.compare(upper, Qt::CaseInsensitive) == 0; }
}  // namespace

std::optional<LiftedStatement> liftLiterals(QByteArrayView sql) {
  qsizetype i = 0;
  const qsizetype n = sql.size();
  while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  qsizetype w = i;
  while (w < n && isWordChar(sql[w])) ++w;
  const QByteArrayView first = sql.sliced(i, w - i);
  if (!isWord(first, "DELETE") && !isWord(first, "INSERT") && !isWord(first, "UPDATE")) return std::nullopt;

  LiftedStatement out;
  out.shape.reserve(sql.size());
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      // A text literal; a doubled quote stands for one.
      QByteArray text;
      qsizetype j = i + 1;
      for (;;) {
        const qsizetype quote = sql.indexOf('\'', j);
        if (quote < 0) return std::nullopt;
        text += sql.sliced(j, quote - j);
        if (quote + 1 < n && sql[quote + 1] == '\'') {
          text += '\'';
          j = quote + 2;
          continue;
        }
        j = quote;
        break;
      }
      out.values.push_back({true, std::move(text), 0});
      out.shape += '?';
      i = j + 1;
    } else if (c == '"' || c == '[' || c == '`') {
      const char close = c == '[' ? ']' : c;
      const qsizetype j = sql.indexOf(close, i + 1);
      if (j < 0) return std::nullopt;
      out.shape += sql.sliced(i, j + 1 - i);
      i = j + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      qsizetype j = i;
      while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      // Only plain whole numbers: 1.5, 1e3, 0x1F and the like stay as written.
      if (j < n && (isWordChar(sql[j]) || sql[j] == '.')) {
        while (j < n && (isWordChar(sql[j]) || sql[j] == '.')) ++j;
        out.shape += sql.sliced(i, j - i);
      } else {
        bool ok = false;
        const qint64 v = sql.sliced(i, j - i).toLongLong(&ok);
        if (!ok) return std::nullopt;
        out.values.push_back({false, {}, v});
        out.shape += '?';
      }
      i = j;
    } else if (isWordChar(c)) {
      qsizetype j = i;
      while (j < n && isWordChar(sql[j])) ++j;
      const QByteArrayView word = sql.sliced(i, j - i);
      // Where a number is not a value (ORDER BY 1, GROUP BY 2) or a statement reads rows, or a
      // blob literal X'..'.
      if (isWord(word, "SELECT") || isWord(word, "ORDER") || isWord(word, "GROUP") || isWord(word, "LIMIT") ||
          isWord(word, "RETURNING"))
        return std::nullopt;
      if (isWord(word, "X") && j < n && sql[j] == '\'') return std::nullopt;
      out.shape += sql.sliced(i, j - i);
      i = j;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      return std::nullopt;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      return std::nullopt;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      return std::nullopt;
    } else {
      out.shape += c;
      ++i;
    }
  }
  if (out.values.empty() || out.values.size() > kMostLiftedValues) return std::nullopt;
  return out;
}

std::optional<TimeRangeHalves> splitByTimeRange(const QString& sql) {
  static const QRegularExpression range(
      QStringLiteral("\\(\\s*DTIME\\s*>=\\s*'(\\d{14})'\\s+AND\\s+DTIME\\s*<=\\s*'(\\d{14})'\\s*\\)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression andBefore(QStringLiteral("(^|\\s)AND\\s*$"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression andAfter(QStringLiteral("^\\s*AND(\\s|\\()"), QRegularExpression::CaseInsensitiveOption);
  const std::optional<KeyOrderedSearch> whole = keyOrderedSearch(sql);
  if (!whole) return std::nullopt;
  const QString condition = sql.sliced(whole->conditionStart, whole->conditionEnd - whole->conditionStart);

  // Every row of the result must meet the range: the conditions are one chain of ANDs (no OR or NOT
  // outside brackets, no subquery) with the range as a link of its own.
  std::vector<bool> topLevel(std::size_t(condition.size()), false);
  QChar quote;
  int depth = 0;
  for (qsizetype i = 0; i < condition.size(); ++i) {
    const QChar c = condition[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
      continue;
    }
    if (c == u'(') {
      topLevel[std::size_t(i)] = depth == 0;
      ++depth;
    } else if (c == u')') {
      if (--depth < 0) return std::nullopt;
    } else {
      topLevel[std::size_t(i)] = depth == 0;
    }
    if (c.isLetter() && (i == 0 || !(condition[i - 1].isLetterOrNumber() || condition[i - 1] == u'_'))) {
      qsizetype e = i;
      while (e < condition.size() && (condition[e].isLetterOrNumber() || condition[e] == u'_')) ++e;
      const QStringView word = QStringView(condition).sliced(i, e - i);
      if (word.compare(u"SELECT", Qt::CaseInsensitive) == 0) return std::nullopt;
      if (depth == 0 && (word.compare(u"OR", Qt::CaseInsensitive) == 0 || word.compare(u"NOT", Qt::CaseInsensitive) == 0))
        return std::nullopt;
    }
  }
  if (depth != 0 || !quote.isNull()) return std::nullopt;

  QRegularExpressionMatch link;
  int links = 0;
  for (auto it = range.globalMatch(condition); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (!topLevel[std::size_t(m.capturedStart(0))]) continue;
    link = m;
    ++links;
  }
  if (links != 1) return std::nullopt;
  const qsizetype at = link.capturedStart(0), end = link.capturedEnd(0);
  if (at > 0 && !andBefore.match(condition.first(at)).hasMatch()) return std::nullopt;
  if (end < condition.size() && !andAfter.match(condition.sliced(end)).hasMatch()) return std::nullopt;

  const auto parse = [](QStringView digits) {
    return QDateTime(QDate(digits.first(4).toInt(), digits.sliced(4, 2).toInt(), digits.sliced(6, 2).toInt()),
                     QTime(digits.sliced(8, 2).toInt(), digits.sliced(10, 2).toInt(), digits.sliced(12, 2).toInt()),
                     Qt::UTC);
  };
  const QString from = link.captured(1), to = link.captured(2);
  const QDateTime lo = parse(from), hi = parse(to);
  // Below a few days the second handle and the merge cost more than they save (a day's search took
  // longer in halves than whole).
  if (!lo.isValid() || !hi.isValid() || lo.secsTo(hi) < kSplitFromSeconds) return std::nullopt;
  const QString middle = lo.addSecs(lo.secsTo(hi) / 2).toString(QStringLiteral("yyyyMMddHHmmss"));

  const qsizetype offset = whole->conditionStart + at;
  TimeRangeHalves halves{sql, sql};
  halves.first.replace(offset, end - at,
                       QStringLiteral("( DTIME >= %1 AND DTIME < %2 )").arg(SqlLiteral(from), SqlLiteral(middle)));
  halves.second.replace(offset, end - at,
                        QStringLiteral("( DTIME >= %1 AND DTIME <= %2 )").arg(SqlLiteral(middle), SqlLiteral(to)));
  return halves;
}

DatabaseFileKind classifyDatabaseFile(QByteArrayView head, qint64 fileSize) {
  if (fileSize <= 0 && head.isEmpty()) return DatabaseFileKind::Empty;
  if (startsWith(head, kJetMagic, kAccessMagicSize) || startsWith(head, kAceMagic, kAccessMagicSize))
    return DatabaseFileKind::Access;
  if (!startsWith(head, kSqliteMagic, sizeof kSqliteMagic)) return DatabaseFileKind::NotDatabase;
  if (head.size() < 100 || fileSize < 100) return DatabaseFileKind::Truncated;
  const std::uint32_t rawPageSize = std::uint32_t(std::uint8_t(head[16])) << 8 | std::uint8_t(head[17]);
  const qint64 pageSize = rawPageSize == 1 ? 65536 : rawPageSize;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return DatabaseFileKind::NotDatabase;
  if (fileSize < pageSize) return DatabaseFileKind::Truncated;
  // The page count in the header is trusted only when written by the same change as the counter.
  const std::uint32_t pages = bigEndian32(head, 28);
  if (pages > 0 && bigEndian32(head, 24) == bigEndian32(head, 92) && fileSize < qint64(pages) * pageSize)
    return DatabaseFileKind::Truncated;
  return DatabaseFileKind::SQLite;
}

std::unique_ptr<DbConnection> openSqliteConnection(const QString& path, bool jetDialect) {
  if (path.isEmpty()) fail(QStringLiteral("The connection string names no database file."));
  QByteArray native = QFile::encodeName(path);
  QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  FileIdentity identity;
  if (identify(native, folder, identity)) {
    if (sqlite3* db = takeIdleHandle(path, identity)) {
      sqlite3_busy_timeout(db, sqliteSettings().busyTimeoutMs);
      auto connection = std::make_unique<SqliteConnection>(db, path, jetDialect);
      connection->setOpenedFile(std::move(native), std::move(folder), identity);
      return connection;
    }
  }
  const QFileInfo info(path);
  if (!info.exists()) fail(QStringLiteral("Could not find the database file '%1'.").arg(path));
  if (info.isDir()) fail(QStringLiteral("'%1' is a folder, not a database file.").arg(path));

  // Read the header ourselves: SQLite would take an empty file as a new database and write to it.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("Could not read '%1': %2.").arg(path, file.errorString()));
  const QByteArray head = file.read(100);
  const qint64 size = file.size();
  file.close();
  switch (classifyDatabaseFile(head, size)) {
    case DatabaseFileKind::SQLite:
      break;
    case DatabaseFileKind::Empty:
      fail(QStringLiteral("'%1' is empty; it is not a database file.").arg(path));
    case DatabaseFileKind::Access:
      fail(QStringLiteral("'%1' is a Microsoft Access file; this program keeps its log in SQLite database files.")
               .arg(path));
    case DatabaseFileKind::Truncated:
      fail(QStringLiteral("'%1' is damaged: the file is shorter than the database it holds (cut off while "
                          "being copied?).")
               .arg(path));
    case DatabaseFileKind::NotDatabase:
      fail(QStringLiteral("'%1' is not a database file.").arg(path));
  }
  const bool walFile = head.size() > 19 && (head[18] == 2 || head[19] == 2);

  sqlite3* db = nullptr;
  // A connection is used by one thread at a time; SQLite's own locking per call is not needed.
  if (sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close_v2(db);
    fail(QStringLiteral("Could not open '%1': %2.").arg(path, message));
  }
  auto connection = std::make_unique<SqliteConnection>(db, path, jetDialect);
  if (identify(native, folder, identity)) connection->setOpenedFile(std::move(native), std::move(folder), identity);
  connection->initialise(walFile);
  return connection;
}

void closeIdleSqliteHandles() {
  HandlePool& pool = handlePool();
  std::vector<IdleHandle> closing;
  {
    const QMutexLocker lock(&pool.mutex);
    closing.swap(pool.idle);
  }
  for (const IdleHandle& h : closing) sqlite3_close_v2(h.db);
}

void createSqliteDatabase(const QString& path) {
  const auto refuse = [&](const QString& why) {
    fail(QStringLiteral("Could not create the database '%1': %2.").arg(path, why));
  };
  if (path.isEmpty()) fail(QStringLiteral("The connection string names no database file."));
  const QFileInfo info(path);
  if (info.exists() || info.isSymLink()) refuse(QStringLiteral("a file of that name exists already"));
  const QFileInfo folder(info.absolutePath());
  if (!folder.exists()) refuse(QStringLiteral("the folder '%1' does not exist").arg(folder.filePath()));
  if (!folder.isDir()) refuse(QStringLiteral("'%1' is not a folder").arg(folder.filePath()));

  // NewOnly: a file that appears meanwhile is never taken over.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) refuse(file.errorString());
  file.close();

  sqlite3* db = nullptr;
  QString error;
  if (sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  } else {
    // Writing the header makes the file a database of its own rather than an empty file.
    const QByteArray sql = "PRAGMA application_id = " + QByteArray::number(kApplicationId);
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
      error = QString::fromUtf8(sqlite3_errmsg(db));
  }
  sqlite3_close_v2(db);
  if (!error.isEmpty()) {
    QFile::remove(path);
    refuse(error);
  }
}

}  // namespace qll
