#include "db/LogDatabase.h"

#include <QFile>
#include <QFileInfo>

#include "app/MainWindow.h"
#include "platform/ado/Provider.h"
#include "platform/common/FileMove.h"
#include "platform/ui/Termination.h"

namespace qll {

bool TQuarnLoaderLogAnalysis_Main::CreateLogDatabase(const QString& path) {
  const QStringList& statements = LogSchemaStatements();
  // A second creation in the same run reuses the catalog it already has.
  if (DbCatalog.isEmpty()) DbCatalog = objects().create<AdoxCatalog>(QStringLiteral("ADOX.Catalog"));
  if (DbCatalog.isEmpty()) {
    dialogs().notice(QStringLiteral("Unable to find ADODB-Recordset."));
    return false;
  }
  DbCatalog->Create(CreationConnectionString(path));

  for (const QString& sql : statements) {
    try {
      DdlRecordset = objects().create<AdoRecordset>(QStringLiteral("ADODB.Recordset"));
    } catch (const AutomationError& e) {
      dialogs().messageBox(QStringLiteral("Could not create Recordset object"), e.message());
      RequestTerminate();
      return false;
    }
    if (DdlRecordset.isNull()) {
      dialogs().notice(QStringLiteral("Could not connect to ADO"));
      RequestTerminate();
      return false;
    }
    SetUpStatementRecordset(*DdlRecordset, StatementConnectionString(DBFileName), sql);
    try {
      DdlRecordset->Open();
    } catch (const AutomationError& e) {
      dialogs().messageBox(QStringLiteral("Could not open - ") + sql, e.message());
      return false;
    }
  }
  DdlRecordset.clear();
  return true;
}

Outcome TQuarnLoaderLogAnalysis_Main::CreateLogDatabaseInPlace(const QString& path) {
  // Made under a hidden name and put in place whole: a failed statement or a program stopped
  // half-way leaves no file without its table, and the next attempt starts afresh.
  const QFileInfo db(path);
  const QString fresh = db.absolutePath() + QStringLiteral("/.") + db.fileName() + QStringLiteral(".new");
  const QString inUse = DBFileName;
  const auto removeFresh = [&] {
    closeIdleConnections();
    for (const QString& f : {fresh, fresh + QStringLiteral("-journal")}) QFile::remove(f);
  };
  removeFresh();  // left by an earlier run that was stopped while making it
  try {
    DBFileName = fresh;
    const bool made = CreateLogDatabase(fresh);
    DBFileName = inUse;
    // Creation reports its own failures and returns; only a file on which every statement of the
    // schema ran is put in place: a missing index would make every later search read the whole table.
    if (!made) {
      removeFresh();
      return {Outcome::Failed, QStringLiteral("Not every statement of the new database could be run.")};
    }
#ifdef _WIN32
    closeIdleConnections();  // Windows moves no file that a kept handle holds open
#endif
    MoveFileNoReplace(fresh, path);
  } catch (...) {
    DBFileName = inUse;
    removeFresh();
    throw;
  }
  return {};
}

}  // namespace qll
