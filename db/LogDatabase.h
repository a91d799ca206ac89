#pragma once
#include <QString>
#include <QStringList>

namespace qll {

// Connection string of every query and statement: one blank before the path.
QString StatementConnectionString(const QString& dbFile);
// Connection string with which a new database file is made: no blank.
QString CreationConnectionString(const QString& dbFile);
// The seven schema statements of LD_MAIN, in order, exactly as sent.
const QStringList& LogSchemaStatements();
// Column names of LD_MAIN in table order.
const QStringList& LogColumnNames();

}  // namespace qll
