#pragma once
// A disk that fails on request: while one lives, every SQLite file opened without a VFS of its own
// goes through it, and writes or syncs fail once armed (the engine sees an I/O error).
#include <atomic>

struct sqlite3_vfs;

namespace qlltest {

class FailingDisk {
 public:
  FailingDisk();
  ~FailingDisk();
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  std::atomic<bool> failWrites{false};
  std::atomic<bool> failSyncs{false};
  std::atomic<int> writes{0};  // writes that reached the disk or failed, since the disk was made
  std::atomic<int> failWritesFrom{-1};  // when not negative, the write of this count and all after it fail

 private:
  sqlite3_vfs* vfs_;
};

}  // namespace qlltest
