#pragma once
#include <QString>
#include <QStringList>

#include "platform/ado/Ado.h"
#include "platform/ui/Dialogs.h"

namespace qll {

// Connection string of every query and statement: one blank before the path.
QString StatementConnectionString(const QString& dbFile);
// Connection string with which a new database file is made: no blank.
QString CreationConnectionString(const QString& dbFile);
// The seven schema statements of LD_MAIN, in order, exactly as sent.
const QStringList& LogSchemaStatements();
// Column names of LD_MAIN in table order.
const QStringList& LogColumnNames();
// Makes "ADODB.Recordset" of `objects` into the slot; false, with the message shown (and the program asked to
// end where the installation is broken), when that fails. The slot is empty after a failure.
bool CreateRecordsetInto(AutoSlot<AdoRecordset>& slot, ObjectFactory& objects, Dialogs& dialogs);

}  // namespace qll
