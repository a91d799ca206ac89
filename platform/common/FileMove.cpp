#include "platform/common/FileMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/common/Error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#endif

namespace qll {

#ifdef _WIN32

namespace {
DWORD CALLBACK copyProgress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                            HANDLE, HANDLE, LPVOID data) {
  const auto& progress = *static_cast<const MoveProgress*>(data);
  return progress(done.QuadPart, total.QuadPart) ? PROGRESS_CONTINUE : PROGRESS_CANCEL;
}
}  // namespace

void MoveFileNoReplace(const QString& from, const QString& to, const MoveProgress& progress) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name; across volumes
  // Windows copies and deletes the source only after the copy succeeded (a cancelled copy is removed).
  const std::wstring f = QDir::toNativeSeparators(from).toStdWString();
  const std::wstring t = QDir::toNativeSeparators(to).toStdWString();
  // Windows renames a file onto its own name (or another spelling of it) without complaint.
  if (GetFileAttributesW(t.c_str()) != INVALID_FILE_ATTRIBUTES)
    throw Error(QStringLiteral("Windows error %1").arg(ERROR_ALREADY_EXISTS));
  if (MoveFileWithProgressW(f.c_str(), t.c_str(), progress ? copyProgress : nullptr,
                            progress ? const_cast<MoveProgress*>(&progress) : nullptr,
                            MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return;
  throw Error(QStringLiteral("Windows error %1").arg(GetLastError()));
}

#else

namespace {
QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }
[[noreturn]] void failWith(int e) { throw Error(errnoText(e)); }

// rename() replaces silently; these two ways refuse an existing target instead.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // File systems without the flag: a hard link is refused on an existing name.
  if (link(from.constData(), to.constData()) != 0) return -1;
  if (unlink(from.constData()) != 0) {
    const int e = errno;
    unlink(to.constData());
    errno = e;
    return -1;
  }
  return 0;
}

void syncFolder(const QByteArray& folder) {
  const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool writeAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

// The target is on another file system: a complete, flushed copy goes in first.
void copyAcross(const QByteArray& from, const QByteArray& to, const MoveProgress& progress) {
  struct stat st;
  if (stat(from.constData(), &st) != 0) failWith(errno);
  if (access(to.constData(), F_OK) == 0) failWith(EEXIST);
  const QFileInfo target(QFile::decodeName(to));
  const QByteArray folder = QFile::encodeName(target.absolutePath());
  QByteArray tmp = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                     QStringLiteral(".XXXXXX"));

  const int in = open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) failWith(errno);
  const int out = mkstemp(tmp.data());
  if (out < 0) {
    const int e = errno;
    close(in);
    failWith(e);
  }
  int failure = 0;  // errno of the first step that failed
  std::vector<char> buffer(1 << 20);
  qint64 copied = 0;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !writeAll(out, buffer.data(), n)) {
      failure = errno;
      break;
    }
    copied += n;
    if (progress && !progress(copied, qint64(st.st_size))) {
      failure = ECANCELED;
      break;
    }
  }
  if (!failure && fchmod(out, st.st_mode & 07777) != 0) failure = errno;
  if (!failure && fsync(out) != 0) failure = errno;
  if (close(out) != 0 && !failure) failure = errno;
  close(in);
  if (!failure && renameNoReplace(tmp, to) != 0) failure = errno;
  if (failure) {
    unlink(tmp.constData());
    failWith(failure);
  }
  syncFolder(folder);
  // Only now may the original go; if it cannot, the copy goes instead so nothing is doubled.
  if (unlink(from.constData()) != 0) {
    failure = errno;
    unlink(to.constData());
    failWith(failure);
  }
}
}  // namespace

void MoveFileNoReplace(const QString& from, const QString& to, const MoveProgress& progress) {
  const QByteArray f = QFile::encodeName(from);
  const QByteArray t = QFile::encodeName(to);
  if (f.isEmpty() || t.isEmpty()) failWith(ENOENT);
  if (renameNoReplace(f, t) == 0) {
    syncFolder(QFile::encodeName(QFileInfo(to).absolutePath()));
    return;
  }
  if (errno != EXDEV) failWith(errno);
  copyAcross(f, t, progress);
}

#endif

}  // namespace qll
