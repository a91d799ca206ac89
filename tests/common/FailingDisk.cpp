/*
 * Wraps SQLite's default VFS in one that passes calls on but can answer writes and syncs with an
 * I/O error. The constructor registers the wrapper as the default; from then on xOpen places the
 * real file behind a File and hands SQLite kMethods, whose functions forward to that real file.
 * The hooks are plain C callbacks, so they find the live disk and the wrapped VFS through two
 * variables shared by the file. Idle handles are closed both before the wrapper goes in and before
 * it comes out, since an open file stays with the VFS it was opened through.
 */
#include "FailingDisk.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

#include "platform/ado/SqliteProvider.h"

namespace qlltest {
namespace {

// Null while no disk lives. The write and sync hooks test it first, so files that outlive the disk
// simply pass through.
FailingDisk* current = nullptr;
// Looked up once and kept. Looking it up while the wrapper is the default would find the wrapper
// itself, and each call would then recurse without end.
sqlite3_vfs* underlying = nullptr;

// SQLite hands back the sqlite3_file pointer and the hooks cast it to File, so base has to stay
// the first member.
struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the underlying file, in the memory right after this one
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

int xClose(sqlite3_file* f) {
  // A null pMethods means the underlying file was not opened, so there is nothing to close.
  const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
  f->pMethods = nullptr;
  return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), p, n, off); }
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  if (current) {
    // The count is taken before the test, so failed writes count too, and made starts at 0. With
    // failWritesFrom at 2, writes 0 and 1 pass and write 2 and all later ones fail. A failed write
    // returns before the real file is touched.
    const int made = current->writes++;
    const int from = current->failWritesFrom;
    if (current->failWrites || (from >= 0 && made >= from)) return SQLITE_IOERR_WRITE;
  }
  return real(f)->pMethods->xWrite(real(f), p, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file* f, int flags) {
  // Only the sync is refused: data from earlier writes has already been handed to the underlying
  // file.
  if (current && current->failSyncs) return SQLITE_IOERR_FSYNC;
  return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

// Version 1: no shared memory and no memory mapping, which rollback journals do without.
const sqlite3_io_methods kMethods = {1,     xClose,    xRead,        xWrite,      xTruncate,
                                     xSync, xFileSize, xLock,        xUnlock,     xCheckReservedLock,
                                     xFileControl, xSectorSize, xDeviceCharacteristics};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<File*>(f);
  // Points just past this File, into the extra room that szOsFile makes SQLite allocate.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  // Cleared so that pMethods reads as null if the underlying open fails without setting it.
  std::memset(file->real, 0, std::size_t(underlying->szOsFile));
  const int rc = underlying->xOpen(underlying, name, file->real, flags, outFlags);
  f->pMethods = rc == SQLITE_OK && file->real->pMethods ? &kMethods : nullptr;
  return rc;
}
// Here and below the underlying VFS is passed in place of the wrapper, because its functions
// expect their own structure.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) { return underlying->xDelete(underlying, name, syncDir); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return underlying->xAccess(underlying, name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return underlying->xFullPathname(underlying, name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return underlying->xDlOpen(underlying, name); }
void xDlError(sqlite3_vfs*, int n, char* out) { underlying->xDlError(underlying, n, out); }
void (*xDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return underlying->xDlSym(underlying, h, sym); }
void xDlClose(sqlite3_vfs*, void* h) { underlying->xDlClose(underlying, h); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return underlying->xRandomness(underlying, n, out); }
int xSleep(sqlite3_vfs*, int us) { return underlying->xSleep(underlying, us); }
int xCurrentTime(sqlite3_vfs*, double* out) { return underlying->xCurrentTime(underlying, out); }
int xGetLastError(sqlite3_vfs*, int n, char* out) { return underlying->xGetLastError(underlying, n, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return underlying->xCurrentTimeInt64(underlying, out); }

}  // namespace

FailingDisk::FailingDisk() {
  // Thrown before anything is changed, so the disk already in place keeps working; the destructor
  // does not run for an object whose constructor threw.
  if (current) throw std::logic_error("one failing disk at a time");
  sqlite3_initialize();
  qll::closeIdleSqliteHandles();  // handles kept from before would bypass this disk
  if (!underlying) underlying = sqlite3_vfs_find(nullptr);
  // Never freed: a handle still open when the disk goes keeps using it, passing everything on.
  static sqlite3_vfs vfs{.iVersion = 2,
                         .zName = "qll-failing-disk",
                         .xOpen = xOpen,
                         .xDelete = xDelete,
                         .xAccess = xAccess,
                         .xFullPathname = xFullPathname,
                         .xDlOpen = xDlOpen,
                         .xDlError = xDlError,
                         .xDlSym = xDlSym,
                         .xDlClose = xDlClose,
                         .xRandomness = xRandomness,
                         .xSleep = xSleep,
                         .xCurrentTime = xCurrentTime,
                         .xGetLastError = xGetLastError,
                         .xCurrentTimeInt64 = xCurrentTimeInt64};
  // SQLite allocates this many bytes per open file: one File followed by the underlying file that
  // xOpen puts there.
  vfs.szOsFile = int(sizeof(File)) + underlying->szOsFile;
  vfs.mxPathname = underlying->mxPathname;
  vfs_ = &vfs;
  // Set before registering, so that the first file opened through the wrapper already finds its
  // disk.
  current = this;
  // The 1 makes it the default, which is what routes files opened without a named VFS through it.
  sqlite3_vfs_register(vfs_, 1);
}

FailingDisk::~FailingDisk() {
  // Disarmed first, because closing the idle handles may still write or sync.
  failWrites = false;
  failSyncs = false;
  qll::closeIdleSqliteHandles();
  sqlite3_vfs_unregister(vfs_);
  // Unregistering the default leaves SQLite to pick any other VFS, so the earlier one is named as
  // default again.
  sqlite3_vfs_register(underlying, 1);
  current = nullptr;
}

}  // namespace qlltest
