// Handles that end idle wait here for the next connection to the same file, while the file is unchanged.
#include "platform/ado/SqliteInternal.h"

#ifdef _WIN32
#include <QFile>

#include "platform/common/WindowsFileInfo.h"
#else
#include <unistd.h>
#endif

#include <QMutex>

namespace qll::sqlite {

namespace {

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

}  // namespace

#ifdef _WIN32
bool identify(const QByteArray& file, const QByteArray& folder, FileIdentity& out) {
  const std::optional<WindowsFileInfo> f = windowsFileInfo(QFile::decodeName(file));
  const std::optional<WindowsFileInfo> d = windowsFileInfo(QFile::decodeName(folder));
  if (!f || f->folder || !d || !d->folder) return false;
  out.dev = f->volume;
  out.ino = f->index;
  out.size = f->size;
  out.modified = f->modifiedNs;
  out.changed = f->changedNs;
  out.folderDev = d->volume;
  out.folderIno = d->index;
  out.folderChanged = d->changedNs;
  return true;
}
#else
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

}  // namespace qll::sqlite

namespace qll {

void closeIdleSqliteHandles() {
  sqlite::HandlePool& pool = sqlite::handlePool();
  std::vector<sqlite::IdleHandle> closing;
  {
    const QMutexLocker lock(&pool.mutex);
    closing.swap(pool.idle);
  }
  for (const sqlite::IdleHandle& h : closing) sqlite3_close_v2(h.db);
}

}  // namespace qll
