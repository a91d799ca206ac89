#pragma once
// Access logs are read, never written: their rows are copied into a log database of this program's
// own kind (the working copy, in the user's cache folder), and every statement runs on that copy.
#include <QString>
#include <functional>
#include <memory>

#include "platform/ui/Dialogs.h"

namespace qll {

// How the last bringing up to date went, for the one who asked.
struct AccessSync {
  enum class Kind { Unchanged, Appended, Rebuilt };
  QString copy;   // the working copy's path
  Kind kind = Kind::Unchanged;
  qint64 rows = 0;  // rows the copy holds now
  qint64 pagesRead = 0;  // pages of the Access file read to bring it up to date
  bool beingWritten = false;  // the file changed under every read; the copy is its last whole state
};

using ProgressFactory = std::function<std::unique_ptr<ProgressReporter>(const QString& label, qint64 total)>;
// Shown while a working copy is built; cancelling leaves no copy behind.
void setAccessProgress(ProgressFactory factory);

// The folder of the working copies and the copy that belongs to an Access file.
QString accessCopyFolder();
QString accessCopyPath(const QString& accessFile);

// Brings the working copy of an Access file up to date: nothing is read while the file keeps its
// size and time; rows with higher NUM are appended when every row of the copy is still in the file
// unchanged; otherwise the copy is made afresh under another name and put in place whole. While its
// writer keeps writing it, the copy of the last state read whole is used (`beingWritten`).
// AutomationError (AccessReadCancelled when cancelled) naming the file when it cannot be read.
AccessSync syncAccessLog(const QString& accessFile);

// What a search of the file has to tell beside its rows: empty, or that its writer keeps writing
// it and up to when its rows reach.
QString accessLogNote(const QString& accessFile);

// Opens connections on the working copy of an Access log wherever a log database is opened.
void installAccessLogs();

// A new log database at `target` with every record of an Access file, NUM kept; `progress` gets
// the rows copied so far and the table's count and returns false to stop. Never replaces an
// existing file; nothing is left at `target` when it fails. Returns the rows copied.
qint64 convertAccessLog(const QString& accessFile, const QString& target,
                        const std::function<bool(qint64 done, qint64 total)>& progress);

// True, with the message shown, when the log in use is an Access file, which is never changed.
bool RefuseAccessChange(Dialogs& dialogs, const QString& dbFile);

// Builds the working copy of an Access log now, with its progress box; a failure is shown and
// the result is false.
bool PrepareAccessLog(Dialogs& dialogs, const QString& dbFile);

}  // namespace qll
