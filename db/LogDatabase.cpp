#include "db/LogDatabase.h"

#include "app/Application.h"
#include "app/MainWindow.h"

namespace qll {

QString StatementConnectionString(const QString& dbFile) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source= ") + dbFile;
}

QString CreationConnectionString(const QString& dbFile) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dbFile;
}

const QStringList& LogSchemaStatements() {
  static const QStringList s = {
      QStringLiteral("CREATE TABLE LD_MAIN (NUM AUTOINCREMENT(1,1) NOT NULL   PRIMARY KEY  , DTIME TEXT (14), "
                     "RECIPE text (20), LOT TEXT (20), CST TEXT (13), WAFER TEXT (20), EQP TEXT (10), PROCESS TEXT(10));"),
      QStringLiteral("CREATE INDEX RECIPE  ON LD_MAIN(RECIPE);"),
      QStringLiteral("CREATE INDEX LOT     ON LD_MAIN(LOT);"),
      QStringLiteral("CREATE INDEX DTIME   ON LD_MAIN(DTIME);"),
      QStringLiteral("CREATE INDEX CST     ON LD_MAIN(CST);"),
      QStringLiteral("CREATE INDEX EQP     ON LD_MAIN(EQP);"),
      QStringLiteral("CREATE INDEX PROCESS ON LD_MAIN(PROCESS);"),
  };
  return s;
}

const QStringList& LogColumnNames() {
  static const QStringList c = {QStringLiteral("NUM"), QStringLiteral("DTIME"), QStringLiteral("RECIPE"),
                                QStringLiteral("LOT"), QStringLiteral("CST"),   QStringLiteral("WAFER"),
                                QStringLiteral("EQP"), QStringLiteral("PROCESS")};
  return c;
}

void TQuarnLoaderLogAnalysis_Main::CreateLogDatabase(const QString& path) {
  const QStringList& statements = LogSchemaStatements();
  // A second creation in the same run reuses the catalog it already has.
  if (DbCatalog.isEmpty()) DbCatalog = ObjectFactory::create<AdoxCatalog>(QStringLiteral("ADOX.Catalog"));
  if (DbCatalog.isEmpty()) {
    dialogs().notice(QStringLiteral("Unable to find ADODB-Recordset."));
    return;
  }
  DbCatalog->Create(CreationConnectionString(path));

  for (const QString& sql : statements) {
    try {
      DdlRecordset = ObjectFactory::create<AdoRecordset>(QStringLiteral("ADODB.Recordset"));
    } catch (const AutomationError& e) {
      dialogs().messageBox(QStringLiteral("Could not create Recordset object"), e.message());
      RequestTerminate();
      return;
    }
    if (DdlRecordset.isNull()) {
      dialogs().notice(QStringLiteral("Could not connect to ADO"));
      RequestTerminate();
      return;
    }
    DdlRecordset->SetCacheSize(50);
    DdlRecordset->SetSource(sql);
    DdlRecordset->SetActiveConnection(StatementConnectionString(DBFileName));
    DdlRecordset->SetCursorType(1);
    DdlRecordset->SetLockType(3);
    try {
      DdlRecordset->Open();
    } catch (const AutomationError& e) {
      dialogs().messageBox(QStringLiteral("Could not open - ") + sql, e.message());
      return;
    }
  }
  DdlRecordset.clear();
}

}  // namespace qll
