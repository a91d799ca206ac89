#pragma once
#include <QString>

#include "platform/common/Error.h"

namespace qll {

// Backs up the log of a shared database (reached through a data link file): every record is copied
// into a new log database file at `target`, the copy is counted, and only then are exactly the
// copied records deleted from the shared table, in the one transaction that read them. Records that
// other programs add meanwhile stay. Error with the reason when any step fails: the shared table
// then keeps every record and nothing is left at `target`.
void BackUpSharedLog(const QString& connectionString, const QString& target);

}  // namespace qll
