#include "db/AccessLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "app/Application.h"
#include "db/LogDatabase.h"
#include "maintenance/FileMove.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Automation.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/common/SqlText.h"

namespace qll {

namespace {

// Where the copy came from, kept in the copy itself so that it changes with its rows.
constexpr char kSourceTable[] = "ACCESS_SOURCE";

struct FileStamp {
  qint64 size = -1;
  qint64 mtimeNs = -1;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                            GetFileExInfoStandard, &data))
    return {};
  return {qint64(quint64(data.nFileSizeHigh) << 32 | data.nFileSizeLow),
          qint64(quint64(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime) * 100};
#else
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
#endif
}

struct SourceState {
  FileStamp stamp;
  qint64 rows = 0;
  qint64 maxNum = 0;
  quint64 digest = 0;
};

struct Registry {
  QMutex mutex;
  ProgressFactory progress;
  QHash<QString, FileStamp> current;  // copies known to match their file, by copy path
};
Registry& registry() {
  static Registry r;
  return r;
}

std::optional<SourceState> readState(const QString& copy) {
  if (!QFileInfo::exists(copy)) return std::nullopt;
  try {
    auto db = openSqliteConnection(copy, false);
    const RowSet r = db->query(QStringLiteral("SELECT size, mtime, rows, maxnum, digest FROM %1").arg(kSourceTable));
    if (r.rowCount() != 1) return std::nullopt;
    SourceState s;
    s.stamp = {r.columns[0].text(0).toLongLong(), r.columns[1].text(0).toLongLong()};
    s.rows = r.columns[2].text(0).toLongLong();
    s.maxNum = r.columns[3].text(0).toLongLong();
    s.digest = r.columns[4].text(0).toULongLong();
    return s;
  } catch (const AutomationError&) {
    return std::nullopt;  // a copy we cannot read is made again
  }
}

void writeState(DbConnection& db, const SourceState& s) {
  db.execute(QStringLiteral("DELETE FROM %1").arg(kSourceTable));
  db.execute(QStringLiteral("INSERT INTO %1 (size, mtime, rows, maxnum, digest) VALUES (%2, %3, %4, %5, %6)")
                 .arg(kSourceTable)
                 .arg(s.stamp.size)
                 .arg(s.stamp.mtimeNs)
                 .arg(s.rows)
                 .arg(s.maxNum)
                 .arg(SqlLiteral(QString::number(s.digest))));
}

// A new log database with the schema of database creation, its records in one transaction.
// `withState` also keeps where the rows came from. Removed again when anything fails.
qint64 buildLogDatabase(const QString& accessFile, const QString& target, const std::optional<FileStamp>& withState,
                        const std::function<bool(qint64, qint64)>& progress) {
  createSqliteDatabase(target);
  try {
    qint64 copied = 0;
    {
      auto schema = openSqliteConnection(target, true);
      for (const QString& sql : LogSchemaStatements()) schema->execute(sql);
    }
    auto db = openSqliteConnection(target, false);
    if (withState)
      db->execute(QStringLiteral("CREATE TABLE %1 (size INTEGER, mtime INTEGER, rows INTEGER, maxnum INTEGER, digest TEXT)")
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
    if (withState) writeState(*db, {*withState, summary.rows, summary.maxNum, summary.digestAll});
    db->commit();
    return copied;
  } catch (...) {
    QFile::remove(target);
    throw;
  }
}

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

QString accessCopyPath(const QString& accessFile) {
  QString canonical = QFileInfo(accessFile).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(accessFile).absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QDir(accessCopyFolder()).filePath(QString::fromLatin1(hash) + QStringLiteral(".db"));
}

AccessSync syncAccessLog(const QString& accessFile) {
  AccessSync result;
  result.copy = accessCopyPath(accessFile);
  // Taken before reading: a change while we read shows as another stamp next time.
  const FileStamp stamp = stampOf(accessFile);
  if (stamp.size < 0)
    throw AutomationError(QStringLiteral("Could not find the database file '%1'.").arg(accessFile).toStdString());
  {
    const QMutexLocker lock(&registry().mutex);
    const auto known = registry().current.constFind(result.copy);
    if (known != registry().current.constEnd() && *known == stamp && QFileInfo::exists(result.copy)) return result;
  }
  std::optional<SourceState> state = readState(result.copy);
  const auto remember = [&] {
    const QMutexLocker lock(&registry().mutex);
    registry().current.insert(result.copy, stamp);
  };
  if (state && state->stamp == stamp) {
    result.rows = state->rows;
    remember();
    return result;
  }

  // libmdb reads a table only from its first page on; the reader still reads every row, but sends
  // only those above the copy's highest NUM, with a digest of the others to tell whether they stayed.
  if (state) {
    auto db = openSqliteConnection(result.copy, false);
    db->begin();
    // Another program on the same file may have brought the copy up to date while this one waited
    // for the write lock: what it added must not be added twice.
    state = readState(result.copy);
    if (state && state->stamp == stamp) {
      db->rollback();
      result.rows = state->rows;
      remember();
      return result;
    }
    if (!state) {
      db->rollback();
    } else {
      qint64 added = 0;
      const AccessReadSummary summary = readAccessLog(
          accessFile, state->maxNum,
          [&](const RowSet& batch, qint64 soFar, qint64) {
            db->appendRows(QLatin1String(kLogTable), batch);
            added = soFar;
            return true;
          },
          [&] {
            db->rollback();
            db->begin();
            added = 0;
          });
      if (summary.rowsUpTo == state->rows && summary.digestUpTo == state->digest) {
        writeState(*db, {stamp, summary.rows, std::max(summary.maxNum, state->maxNum), summary.digestAll});
        db->commit();
        result.kind = AccessSync::Kind::Appended;
        result.rows = summary.rows;
        remember();
        return result;
      }
      db->rollback();
    }
  }

  QDir().mkpath(accessCopyFolder());
  // Two programs on one Access file each build their own and put it in place whole.
  const QString building = result.copy + QStringLiteral(".building-%1").arg(QCoreApplication::applicationPid());
  QFile::remove(building);  // left by a run of the same number that stopped half-way
  std::unique_ptr<ProgressReporter> shown;
  ProgressFactory factory;
  {
    const QMutexLocker lock(&registry().mutex);
    factory = registry().progress;
  }
  result.rows = buildLogDatabase(accessFile, building, stamp, [&](qint64 done, qint64 total) {
    if (!shown && factory) shown = factory(accessLabel(accessFile), total);
    return !shown || shown->update(done);
  });
  shown.reset();
#ifdef _WIN32
  // rename() on Windows refuses an existing name; the copy is ours to replace.
  const bool replaced =
      MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(building).utf16()),
                  reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(result.copy).utf16()),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
  const bool replaced =
      std::rename(QFile::encodeName(building).constData(), QFile::encodeName(result.copy).constData()) == 0;
#endif
  if (!replaced) {
    QFile::remove(building);
    throw AutomationError(QStringLiteral("Could not keep the working copy of '%1' in '%2'.")
                              .arg(accessFile, accessCopyFolder())
                              .toStdString());
  }
  result.kind = AccessSync::Kind::Rebuilt;
  remember();
  return result;
}

void installAccessLogs() {
  setAccessCopyResolver([](const QString& accessFile) { return syncAccessLog(accessFile).copy; });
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
