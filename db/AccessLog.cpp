#include "db/AccessLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <cerrno>
#include <cstring>
#include <map>
#ifdef _WIN32
#include <windows.h>

#include "platform/common/WindowsFileInfo.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "db/LogDatabase.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Provider.h"
#include "platform/ado/Automation.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/common/ErrorText.h"
#include "platform/common/FileMove.h"
#include "platform/common/SqlText.h"

namespace qll {

namespace {

// Where the copy came from, kept in the copy itself so that it changes with its rows.
constexpr char kSourceTable[] = "ACCESS_SOURCE";
// The data pages of the file's table as the last read found them, for the next read to skip.
constexpr char kPagesTable[] = "ACCESS_PAGES";
// Enough of the file's start and end to see a file replaced by another of the same size and time:
// the header page and the last pages, where a writer puts what it adds.
constexpr qint64 kHeadBytes = 4096;
constexpr qint64 kTailBytes = 2 * 4096;

// Which file is at the path and what it looks like from outside, taken before its rows are read.
struct FileStamp {
  qint64 size = -1;
  qint64 mtimeNs = -1;
  QByteArray identity;  // device, inode, change time and a digest of the header and last pages
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
#ifdef _WIN32
  const std::optional<WindowsFileInfo> info = windowsFileInfo(path);
  if (!info || info->folder) return {};
  FileStamp stamp{info->size, info->modifiedNs, {}};
#else
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  FileStamp stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, {}};
#endif
  // The Access file is never opened by SQLite here, so a handle of our own on it drops no lock.
  QFile file(path);
  QCryptographicHash pages(QCryptographicHash::Sha256);
  if (file.open(QIODevice::ReadOnly)) {
    pages.addData(file.read(kHeadBytes));
    const qint64 tail = std::max(kHeadBytes, file.size() - kTailBytes);
    if (tail < file.size() && file.seek(tail)) pages.addData(file.read(kTailBytes));
  }
#ifdef _WIN32
  stamp.identity = QByteArray::number(info->volume) + ':' + QByteArray::number(info->index) + ':' +
                   QByteArray::number(info->changedNs) + ':' + pages.result().toHex().left(32);
#else
  stamp.identity = QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':' +
                   QByteArray::number(qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec) + ':' +
                   pages.result().toHex().left(32);
#endif
  return stamp;
}

struct SourceState {
  FileStamp stamp;
  qint64 rows = 0;
  qint64 maxNum = 0;
  quint64 digest = 0;
};

struct KnownCopy {
  FileStamp stamp;
  QString copy;
};
struct Registry {
  QMutex mutex;
  ProgressFactory progress;
  QHash<QString, KnownCopy> current;  // copies known to match their file, by the file's copy name
  QHash<QString, QString> notes;      // what the last search of a file has to say about it
};
Registry& registry() {
  static Registry r;
  return r;
}

std::optional<SourceState> readState(DbConnection& db) {
  try {
    const RowSet r = db.query(QStringLiteral("SELECT size, mtime, identity, rows, maxnum, digest FROM %1").arg(kSourceTable));
    if (r.rowCount() != 1) return std::nullopt;
    SourceState s;
    s.stamp = {r.columns[0].text(0).toLongLong(), r.columns[1].text(0).toLongLong(), r.columns[2].text(0).toLatin1()};
    s.rows = r.columns[3].text(0).toLongLong();
    s.maxNum = r.columns[4].text(0).toLongLong();
    s.digest = r.columns[5].text(0).toULongLong();
    return s;
  } catch (const AutomationError&) {
    return std::nullopt;  // a copy we cannot read is made again
  }
}

std::optional<SourceState> readState(const QString& copy) {
  if (copy.isEmpty() || !QFileInfo::exists(copy)) return std::nullopt;
  try {
    auto db = openSqliteConnection(copy, false);
    return readState(*db);
  } catch (const AutomationError&) {
    return std::nullopt;
  }
}

void writeState(DbConnection& db, const SourceState& s) {
  db.execute(QStringLiteral("DELETE FROM %1").arg(kSourceTable));
  db.execute(QStringLiteral("INSERT INTO %1 (size, mtime, identity, rows, maxnum, digest) VALUES (%2, %3, %4, %5, %6, %7)")
                 .arg(kSourceTable)
                 .arg(s.stamp.size)
                 .arg(s.stamp.mtimeNs)
                 .arg(SqlLiteral(QString::fromLatin1(s.stamp.identity)))
                 .arg(s.rows)
                 .arg(s.maxNum)
                 .arg(SqlLiteral(QString::number(s.digest))));
}

std::vector<AccessPage> readPages(DbConnection& db) {
  std::vector<AccessPage> pages;
  try {
    const RowSet r = db.query(QStringLiteral("SELECT page, digest, rows, rowdigest, maxnum FROM %1 ORDER BY page").arg(kPagesTable));
    pages.reserve(r.rowCount());
    for (std::size_t i = 0; i < r.rowCount(); ++i)
      pages.push_back({r.columns[0].text(i).toLongLong(), r.columns[1].text(i).toULongLong(), r.columns[2].text(i).toLongLong(),
                       r.columns[3].text(i).toULongLong(), r.columns[4].text(i).toLongLong()});
  } catch (const AutomationError&) {
    pages.clear();  // without them the whole table is read, as before
  }
  return pages;
}

void writePages(DbConnection& db, const std::vector<AccessPage>& pages) {
  // Copies made before pages were kept get the table with their next append.
  db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (page INTEGER PRIMARY KEY, digest TEXT, rows INTEGER, "
                            "rowdigest TEXT, maxnum INTEGER)")
                 .arg(kPagesTable));
  db.execute(QStringLiteral("DELETE FROM %1").arg(kPagesTable));
  RowSet rows;
  rows.names = {QStringLiteral("page"), QStringLiteral("digest"), QStringLiteral("rows"), QStringLiteral("rowdigest"),
                QStringLiteral("maxnum")};
  rows.columns.resize(5);
  for (const AccessPage& p : pages) {
    const QByteArray cells[] = {QByteArray::number(p.page), QByteArray::number(p.digest), QByteArray::number(p.rows),
                                QByteArray::number(p.rowDigest), QByteArray::number(p.maxNum)};
    for (int c = 0; c < 5; ++c) rows.columns[std::size_t(c)].append(QByteArrayView(cells[c]));
  }
  if (!pages.empty()) db.appendRows(QLatin1String(kPagesTable), rows);
}

// A new log database with the schema of database creation, its records in one transaction.
// `withState` also keeps where the rows came from. Removed again when anything fails.
qint64 buildLogDatabase(const QString& accessFile, const QString& target, const std::optional<FileStamp>& withState,
                        const std::function<bool(qint64, qint64)>& progress, qint64* pagesRead = nullptr) {
  createSqliteDatabase(target);
  try {
    qint64 copied = 0;
    {
      auto schema = openSqliteConnection(target, true);
      for (const QString& sql : LogSchemaStatements()) schema->execute(sql);
    }
    auto db = openSqliteConnection(target, false);
    if (withState)
      db->execute(QStringLiteral("CREATE TABLE %1 (size INTEGER, mtime INTEGER, identity TEXT, rows INTEGER, "
                                 "maxnum INTEGER, digest TEXT)")
                      .arg(kSourceTable));
    db->begin();
    const AccessReadSummary summary = readAccessLog(
        accessFile, -1,
        [&](const RowSet& batch, qint64 soFar, qint64 total) {
          db->appendRows(QLatin1String(kLogTable), batch);
          copied = soFar;
          return !progress || progress(soFar, total);
        },
        [&] {
          db->rollback();
          db->begin();
          copied = 0;
        });
    if (withState) {
      writeState(*db, {*withState, summary.rows, summary.maxNum, summary.digestAll});
      writePages(*db, summary.pages);
    }
    db->commit();
    if (pagesRead) *pagesRead = summary.pagesRead;
    return copied;
  } catch (...) {
#ifdef _WIN32
    closeIdleConnections();  // Windows removes no file that a kept handle holds open
#endif
    QFile::remove(target);
    throw;
  }
}

// The copies of one Access file are generations "<name>.<n>.db"; the highest is the current one.
// Each has a name of its own, so its journal is its own too: a program still reading an older one
// keeps reading it whole while the next is put in place.
QString copyName(const QString& accessFile) {
  QString canonical = QFileInfo(accessFile).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(accessFile).absoluteFilePath();
  return QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

std::map<qint64, QString> generations(const QString& name) {
  std::map<qint64, QString> out;
  const QDir folder(accessCopyFolder());
  for (const QString& f : folder.entryList({name + QStringLiteral(".*.db")}, QDir::Files)) {
    bool ok = false;
    const qint64 n = f.section(u'.', 1, 1).toLongLong(&ok);
    if (ok && f.count(u'.') == 2) out.emplace(n, folder.filePath(f));
  }
  return out;
}

QString currentCopy(const QString& name) {
  const auto all = generations(name);
  return all.empty() ? QString() : all.rbegin()->second;
}

// Appends and rebuilds of one copy, from any program of the user, one at a time. A lock of its own
// (flock, apart from SQLite's record locks) on a file SQLite never opens.
class CopyLock {
 public:
  explicit CopyLock(const QString& name) {
    const QString folder = accessCopyFolder() + QStringLiteral("/.locks");
    QDir().mkpath(folder);
#ifdef _WIN32
    // A byte-range lock of the whole file, held until the handle closes, as flock is elsewhere.
    handle_ = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(folder + u'/' + name).utf16()),
                          GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    if (handle_ == INVALID_HANDLE_VALUE || !LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
      const QString why = qt_error_string(int(GetLastError()));
      if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
      throw AutomationError(
          QStringLiteral("Could not lock the working copy in '%1': %2.").arg(folder, why).toStdString());
    }
  }
  ~CopyLock() { CloseHandle(handle_); }
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(QFile::encodeName(folder + u'/' + name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
      throw AutomationError(QStringLiteral("Could not lock the working copy in '%1': %2.")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~CopyLock() { ::close(fd_); }
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

 private:
  int fd_ = -1;
#endif
};

QString accessLabel(const QString& accessFile) {
  return QStringLiteral("Reading the Access log %1 ...").arg(QFileInfo(accessFile).fileName());
}

}  // namespace

void setAccessProgress(ProgressFactory factory) {
  const QMutexLocker lock(&registry().mutex);
  registry().progress = std::move(factory);
}

QString accessCopyFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("access-logs"));
}

QString accessCopyPath(const QString& accessFile) { return currentCopy(copyName(accessFile)); }

namespace {

AccessSync syncNow(const QString& accessFile, const QString& name) {
  AccessSync result;
  // Taken before reading: a change while we read shows as another stamp next time.
  const FileStamp stamp = stampOf(accessFile);
  if (stamp.size < 0)
    throw AutomationError(QStringLiteral("Could not find the database file '%1'.").arg(accessFile).toStdString());
  {
    const QMutexLocker lock(&registry().mutex);
    const auto known = registry().current.constFind(name);
    if (known != registry().current.constEnd() && known->stamp == stamp && QFileInfo::exists(known->copy)) {
      result.copy = known->copy;
      return result;
    }
  }
  const auto remember = [&] {
    const QMutexLocker lock(&registry().mutex);
    registry().current.insert(name, {stamp, result.copy});
  };
  result.copy = currentCopy(name);
  if (const std::optional<SourceState> state = readState(result.copy); state && state->stamp == stamp) {
    result.rows = state->rows;
    remember();
    return result;
  }

  QDir().mkpath(accessCopyFolder());
  const CopyLock serialised(name);
  // Another program may have brought the copy up to date while this one waited for the lock.
  const auto all = generations(name);
  result.copy = all.empty() ? QString() : all.rbegin()->second;
  const qint64 generation = all.empty() ? 0 : all.rbegin()->first;
  if (!result.copy.isEmpty()) {
    // libmdb reads a table only from its first page on; the reader still reads every row, but sends
    // only those above the copy's highest NUM, with a digest of the others to tell whether they stayed.
    auto db = openSqliteConnection(result.copy, false);
    db->begin();
    const std::optional<SourceState> state = readState(*db);
    if (state && state->stamp == stamp) {
      db->rollback();
      result.rows = state->rows;
      remember();
      return result;
    }
    if (state) {
      const AccessReadSummary summary = readAccessLog(
          accessFile, state->maxNum,
          [&](const RowSet& batch, qint64, qint64) {
            db->appendRows(QLatin1String(kLogTable), batch);
            return true;
          },
          [&] {
            db->rollback();
            db->begin();
          },
          readPages(*db));
      result.pagesRead = summary.pagesRead;
      if (summary.rowsUpTo == state->rows && summary.digestUpTo == state->digest) {
        writeState(*db, {stamp, summary.rows, std::max(summary.maxNum, state->maxNum), summary.digestAll});
        writePages(*db, summary.pages);
        db->commit();
        result.kind = AccessSync::Kind::Appended;
        result.rows = summary.rows;
        remember();
        return result;
      }
    }
    db->rollback();
  }

  const QString building = QDir(accessCopyFolder()).filePath(name + QStringLiteral(".building-%1").arg(QCoreApplication::applicationPid()));
  QFile::remove(building);  // left by a run of the same number that stopped half-way
  std::unique_ptr<ProgressReporter> shown;
  ProgressFactory factory;
  {
    const QMutexLocker lock(&registry().mutex);
    factory = registry().progress;
  }
  qint64 appendPages = result.pagesRead;
  result.rows = buildLogDatabase(
      accessFile, building, stamp,
      [&](qint64 done, qint64 total) {
        if (!shown && factory) shown = factory(accessLabel(accessFile), total);
        return !shown || shown->update(done);
      },
      &result.pagesRead);
  result.pagesRead += appendPages;
  shown.reset();
  const QString next = QDir(accessCopyFolder()).filePath(QStringLiteral("%1.%2.db").arg(name).arg(generation + 1));
#ifdef _WIN32
  closeIdleConnections();  // Windows moves no file that a kept handle holds open
#endif
  try {
    MoveFileNoReplace(building, next);
  } catch (const Error&) {
    QFile::remove(building);
    throw AutomationError(QStringLiteral("Could not keep the working copy of '%1' in '%2'.")
                              .arg(accessFile, accessCopyFolder())
                              .toStdString());
  }
  // The one just replaced stays for a program that looked it up a moment ago; older ones go, and
  // the single copy of earlier versions with them.
  QFile::remove(QDir(accessCopyFolder()).filePath(name + QStringLiteral(".db")));
  for (const auto& [n, path] : all) {
    if (n >= generation) continue;
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path);
  }
  result.copy = next;
  result.kind = AccessSync::Kind::Rebuilt;
  remember();
  return result;
}

}  // namespace

AccessSync syncAccessLog(const QString& accessFile) {
  const QString name = copyName(accessFile);
  const auto note = [&](const QString& text) {
    const QMutexLocker lock(&registry().mutex);
    if (text.isEmpty())
      registry().notes.remove(name);
    else
      registry().notes.insert(name, text);
  };
  try {
    AccessSync result = syncNow(accessFile, name);
    note({});
    return result;
  } catch (const AccessLogBeingWritten&) {
    // Its writer keeps writing it: the last state read whole stays in use, and says how old it is.
    AccessSync result;
    result.copy = currentCopy(name);
    const std::optional<SourceState> state = readState(result.copy);
    if (!state) throw;
    result.rows = state->rows;
    result.beingWritten = true;
    const QDateTime upTo = QDateTime::fromMSecsSinceEpoch(state->stamp.mtimeNs / 1000000);
    note(QStringLiteral("the log is being written; rows up to %1").arg(upTo.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    return result;
  }
}

QString accessLogNote(const QString& accessFile) {
  const QString name = copyName(accessFile);
  const QMutexLocker lock(&registry().mutex);
  return registry().notes.value(name);
}

void installAccessLogs() {
  setAccessCopyResolver([](const QString& accessFile) {
    try {
      return syncAccessLog(accessFile).copy;
    } catch (const AccessReadCancelled&) {
      throw;
    } catch (const AccessReadError&) {
      throw;
    } catch (const AutomationError& e) {
      // Whatever keeps the copy from being made is a failure to read the log, told as such.
      throw AccessReadError(e.message().toStdString());
    }
  });
}

qint64 convertAccessLog(const QString& accessFile, const QString& target,
                        const std::function<bool(qint64, qint64)>& progress) {
  if (!isAccessFile(accessFile))
    throw AutomationError(QStringLiteral("'%1' is not a Microsoft Access file.").arg(accessFile).toStdString());
  const QFileInfo t(target);
  if (t.exists() || t.isSymLink())
    throw AutomationError(QStringLiteral("'%1' exists already; it is never replaced.").arg(target).toStdString());
  // Made under a hidden name beside the target and put in place whole, never over a file.
  const QString building = t.absolutePath() + QStringLiteral("/.") + t.fileName() + QStringLiteral(".building");
  QFile::remove(building);
  const qint64 rows = buildLogDatabase(accessFile, building, std::nullopt, progress);
#ifdef _WIN32
  closeIdleConnections();  // Windows moves no file that a kept handle holds open
#endif
  try {
    MoveFileNoReplace(building, target);
  } catch (const Error& e) {
    QFile::remove(building);
    throw AutomationError(QStringLiteral("Could not write '%1': %2").arg(target, e.message()));
  }
  return rows;
}

bool RefuseAccessChange(Dialogs& dialogs, const QString& dbFile) {
  if (!isAccessFile(dbFile)) return false;
  dialogs.notice(QStringLiteral("%1\nis a Microsoft Access log, which this program reads without changing.").arg(dbFile));
  return true;
}

bool PrepareAccessLog(Dialogs& dialogs, const QString& dbFile) {
  if (!isAccessFile(dbFile)) return true;
  try {
    syncAccessLog(dbFile);
    return true;
  } catch (const std::exception& e) {
    dialogs.messageBox(ErrorMessage(e), dbFile);
    return false;
  }
}

}  // namespace qll
