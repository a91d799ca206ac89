#pragma once
// Reading LD_MAIN of a Microsoft Access file through the reader program beside this one. libmdb
// runs only there, under limits: a file that crashes it or makes it loop costs a message, not the
// program. Nothing here writes to the Access file or locks it.
#include <QString>
#include <functional>
#include <vector>

#include "platform/ado/Automation.h"
#include "platform/ado/Provider.h"

namespace qll {

struct AccessReadSettings {
  QString program;              // the reader; empty: QLL_ACCESS_READER, else beside this program
  int silenceLimitMs = 60000;   // a reader that sends nothing for this long is stopped
  int retryPauseMs = 300;       // a file read in the middle of its writer's change is read again after this
  int retryWindowMs = 2000;     // ... and again while this time lasts
};
// Process-wide; tests point it at the reader they built and shorten the waits.
AccessReadSettings& accessReadSettings();

// True when the file starts with the signature of a Jet 3/Jet 4 or ACE database.
bool isAccessFile(const QString& path);

// One data page of the table as a read left it; given back to the next read, the pages that kept
// their place in the table are taken from here instead of being read again.
struct AccessPage {
  qint64 page = 0;
  quint64 digest = 0;     // of the page's bytes
  qint64 rows = 0;
  quint64 rowDigest = 0;  // order-free digest of its rows
  qint64 maxNum = 0;
};

struct AccessReadSummary {
  qint64 rows = 0;            // rows of LD_MAIN, equal to the table's own count
  qint64 rowsUpTo = 0;        // rows with NUM <= after
  quint64 digestUpTo = 0;     // order-free digest of those rows
  quint64 digestAll = 0;      // the same over every row
  qint64 maxNum = 0;
  qint64 pagesRead = 0;       // pages of the file the reader read
  std::vector<AccessPage> pages;  // every data page of the table
};

// The file could not be read completely: damaged, or of a kind that cannot be read.
class AccessReadError : public AutomationError {
 public:
  using AutomationError::AutomationError;
};
// The file changed under every read of the retry window: its writer keeps writing it.
class AccessLogBeingWritten : public AccessReadError {
 public:
  using AccessReadError::AccessReadError;
};

// Raised when the receiver of the rows asked to stop.
class AccessReadCancelled : public AutomationError {
 public:
  AccessReadCancelled() : AutomationError("Reading the Access file was cancelled.") {}
};

// Rows with NUM above `after` in batches (columns NUM, DTIME, RECIPE, LOT, CST, WAFER, EQP, PROCESS;
// NULL stays NULL), in the file's order. `total` is the table's row count. Returning false stops.
using AccessRowSink = std::function<bool(const RowSet& batch, qint64 rowsSoFar, qint64 total)>;

// Reads the whole table; a database password is asked through the password prompt once and kept
// for the run. A read that fails in a way a moment's wait may mend, or during which the file
// changed, is tried again after a pause while the retry window lasts: `startOver` is called before,
// and the rows of the earlier tries count no more. Only rows read while the file stayed as it was
// are kept. AccessLogBeingWritten when the file changed under every try; AccessReadError naming
// the file when it cannot be read completely while nothing writes it (read twice alike);
// AccessReadCancelled when the sink stopped.
// With `known` (the pages of the last read, all of whose rows have NUM <= after) only new pages,
// the last known one and a few samples are read; when those show other changes the whole table is.
AccessReadSummary readAccessLog(const QString& path, qint64 after, const AccessRowSink& sink,
                                const std::function<void()>& startOver = {},
                                const std::vector<AccessPage>& known = {});

}  // namespace qll
