#pragma once
#include <QString>

namespace qll {

// Moves a file to a new name and never replaces a file already there. Across file
// systems the file is copied to a hidden name beside the target, flushed, put in place
// and only then removed at its old name. False (with the reason) leaves both names as
// they were.
bool MoveFileNoReplace(const QString& from, const QString& to, QString* error = nullptr);

}  // namespace qll
