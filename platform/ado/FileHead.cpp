#include "platform/ado/FileHead.h"

#include <QFile>
#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>

namespace qll {

std::optional<FileHead> readFileHead(const QString& path, int bytes, QString* error) {
  sqlite3_initialize();
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs) {
    if (error) *error = QStringLiteral("no file layer");
    return std::nullopt;
  }
  // The main-database kind: its handles share the per-file lock bookkeeping of the connections.
  std::unique_ptr<char[]> storage(new char[std::size_t(vfs->szOsFile)]());
  auto* file = reinterpret_cast<sqlite3_file*>(storage.get());
  const QByteArray native = QFile::encodeName(path);
  int flags = 0;
  errno = 0;
#ifdef _WIN32
  SetLastError(0);
#endif
  if (vfs->xOpen(vfs, native.constData(), file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &flags) != SQLITE_OK) {
#ifdef _WIN32
    // SQLite's Windows layer leaves its reason in GetLastError(), not in errno.
    const DWORD why = GetLastError();
    if (file->pMethods) file->pMethods->xClose(file);
    if (error) *error = why ? qt_error_string(int(why)) : QStringLiteral("cannot be opened");
#else
    const int why = errno;
    if (file->pMethods) file->pMethods->xClose(file);
    if (error) *error = why ? QString::fromLocal8Bit(std::strerror(why)) : QStringLiteral("cannot be opened");
#endif
    return std::nullopt;
  }
  FileHead head;
  sqlite3_int64 size = 0;
  bool ok = file->pMethods->xFileSize(file, &size) == SQLITE_OK;
  if (ok) {
    head.size = size;
    head.bytes.resize(qsizetype(std::min<sqlite3_int64>(bytes, size)));
    // A short read fills the rest with zeros and says so; the size above already tells the length.
    const int rc = head.bytes.isEmpty() ? SQLITE_OK : file->pMethods->xRead(file, head.bytes.data(), int(head.bytes.size()), 0);
    ok = rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
  }
  file->pMethods->xClose(file);
  if (!ok) {
    if (error) *error = QStringLiteral("cannot be read");
    return std::nullopt;
  }
  return head;
}

}  // namespace qll
