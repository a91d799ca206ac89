#pragma once
// The first bytes of a file that a SQLite connection of this program may hold locked. POSIX drops
// every lock a process holds on a file as soon as any of its handles on that file is closed, so such
// a file is read only through SQLite's own file layer, which keeps a handle open while locks remain.
#include <QByteArray>
#include <QString>
#include <optional>

namespace qll {

struct FileHead {
  QByteArray bytes;  // at most the bytes asked for; fewer when the file is shorter
  qint64 size = 0;   // the whole file's size
};

// Nothing when the file cannot be opened for reading; `error` then says why.
std::optional<FileHead> readFileHead(const QString& path, int bytes, QString* error = nullptr);

}  // namespace qll
