#pragma once
#include <QString>
#include <functional>

#include "platform/common/Error.h"

namespace qll {

// Moves a file to a new name and never replaces a file already there. Across file
// systems the file is copied to a hidden name beside the target, flushed, put in place
// and only then removed at its old name. Error (with the reason) leaves both names as
// they were.
// A copy reports (bytes copied, bytes in all) as it goes; a false answer stops it the same way.
using MoveProgress = std::function<bool(qint64 done, qint64 total)>;
void MoveFileNoReplace(const QString& from, const QString& to, const MoveProgress& progress = {});

}  // namespace qll
