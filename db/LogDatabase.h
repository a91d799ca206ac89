#pragma once
#include <QString>
#include <QStringList>

#include "platform/ado/Ado.h"
#include "platform/schema/LogSchema.h"
#include "platform/ui/Dialogs.h"

namespace qll {

// Makes "ADODB.Recordset" of `objects` into the slot; false, with the message shown (and the program asked to
// end where the installation is broken), when that fails. The slot is empty after a failure.
bool CreateRecordsetInto(AutoSlot<AdoRecordset>& slot, ObjectFactory& objects, Dialogs& dialogs);

}  // namespace qll
