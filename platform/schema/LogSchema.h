#pragma once
// The log's table as the program makes it, and the shape's names as texts.
#include <QString>
#include <QStringList>

#include "platform/schema/LogShape.h"

namespace qll {

// Column names of LD_MAIN in table order.
const QStringList& LogColumnNames();
// The seven schema statements of LD_MAIN, in order, exactly as sent: the table, then its indexes.
const QStringList& LogSchemaStatements();
// The index statements alone, for a writer that builds the indexes after its rows.
QStringList LogIndexStatements();

}  // namespace qll
