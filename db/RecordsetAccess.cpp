#include "app/MainWindow.h"
#include "db/LogDatabase.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Keyset.h"
#include "platform/common/ErrorText.h"
#include "platform/spread/Spread.h"
#include "platform/ui/Termination.h"

namespace qll {

namespace {
// "Could not open - " and the statement; where the database itself failed (a server gone away, a
// full disk) the reason comes first, where no title bar cuts it off.
void showOpenFailure(Dialogs& dialogs, const QString& sql, const AutomationError& e) {
  QString text = QStringLiteral("Could not open - ") + sql;
  if (e.databaseFault()) text = WithFullStop(e.message()) + QStringLiteral("\n\n") + text;
  dialogs.messageBox(text, e.message());
}
}  // namespace

bool CreateRecordsetInto(AutoSlot<AdoRecordset>& slot, ObjectFactory& objects, Dialogs& dialogs) {
  try {
    slot = objects.create<AdoRecordset>(QStringLiteral("ADODB.Recordset"));
  } catch (const AutomationError& e) {
    dialogs.messageBox(QStringLiteral("Could not create Recordset object"), e.message());
    RequestTerminate();
    slot.clear();
    return false;
  }
  if (slot.isEmpty()) {
    dialogs.notice(QStringLiteral("Unable to find ADODB-Recordset."));
    slot.clear();
    return false;
  }
  if (slot.isNull()) {
    dialogs.notice(QStringLiteral("Could not connect to ADO"));
    RequestTerminate();
    slot.clear();
    return false;
  }
  return true;
}

int TQuarnLoaderLogAnalysis_Main::OpenGridQuery(TvaSpread* grid, const QString& sql, ProgressReporter* progress) {
  QueryFields.clear();
  QueryRecordset.clear();
  if (!CreateRecordsetInto(QueryRecordset, objects(), dialogs())) return kGridQueryFailed;

  const auto failed = [this] {
    QueryRecordset.clear();
    return kGridQueryFailed;
  };
  // An Access log is read into its working copy here: a log that cannot be read fails the query,
  // as a statement that cannot run does. A server that cannot be reached is told as a lost session
  // is, whether one was kept or not.
  try {
    SetUpStatementRecordset(*QueryRecordset, StatementConnectionString(DBFileName), sql);
  } catch (const AccessReadError& e) {
    dialogs().messageBox(QStringLiteral("Could not open - ") + sql, e.message());
    return failed();
  } catch (const ConnectionError& e) {
    showOpenFailure(dialogs(), sql, e);
    return failed();
  }
  if (progress) QueryRecordset->SetProgress([progress](std::size_t rows) { return progress->update(qint64(rows)); });
  try {
    QueryRecordset->Open();
  } catch (const OperationCancelled&) {
    return failed();
  } catch (const AutomationError& e) {
    showOpenFailure(dialogs(), sql, e);
    return failed();
  }

  if (QueryRecordset->RecordCount() == 0) return kGridQueryNoRows;
  if (QueryRecordset->Eof()) {
    dialogs().notice(QStringLiteral("No correct records"));
    QueryRecordset.clear();
    return kGridQueryFailed;
  }
  QueryFields = AutoSlot<AdoFields>(QueryRecordset->Fields());
  const int n = QueryFields->Count();
  for (int i = 0; i < n; ++i) {
    const QString name = QueryFields->Item(i).Name();
    grid->SetRow(0);
    grid->SetCol(i + 1);
    grid->SetText(name);
  }
  return kGridQueryHasRows;
}

bool TQuarnLoaderLogAnalysis_Main::FillGridRows(TvaSpread* grid, ProgressReporter* progress) {
  QueryFields = AutoSlot<AdoFields>(QueryRecordset->Fields());
  const int f = QueryFields->Count();
  grid->SetMaxRows(0);
  qint64 count = 0;
  if (std::shared_ptr<RowSource> keys = QueryRecordset->TakeKeyset()) {
    // A large search stays in the database: the grid reads the rows it shows, a block at a time.
    count = qint64(keys->rowCount());
    grid->AttachRows(std::move(keys), resultPaging().blockRows, resultPaging().cacheBlocks);
  } else {
    // The rows go over in one piece: nulls and empty texts become empty cells, a check-box
  // column takes the values as captions, every other cell as its text.
    ResultTable rows = QueryRecordset->TakeRows();
    count = qint64(rows.rowCount());
    grid->LoadColumns(std::move(rows.columns));
  }
  QueryRecordset.clear();
  const auto cancelled = [&] {
    if (!progress || progress->update(count)) return false;
    grid->SetMaxRows(0);
    return true;
  };
  if (cancelled()) return false;

  for (int col = 1; col <= f; ++col) {
    grid->SetCol(col);
    grid->SetRow(-1);
    grid->Set_ColWidth(col, grid->Get_MaxTextColWidth(col) + 2.0);
    if (grid->CellType() == kEditCell) grid->SetTypeHAlign(kAlignCentre);
    if (cancelled()) return false;
  }
  return true;
}

void TQuarnLoaderLogAnalysis_Main::PrepareStatementRecordset() {
  QueryFields.clear();
  QueryRecordset.clear();
  if (!CreateRecordsetInto(QueryRecordset, objects(), dialogs())) return;
  try {
    SetUpStatementRecordset(*QueryRecordset, StatementConnectionString(DBFileName));
  } catch (const ConnectionError& e) {
    dialogs().messageBox(WithFullStop(e.message()), e.message());
    QueryRecordset.clear();
  }
}

Outcome TQuarnLoaderLogAnalysis_Main::RunStatement(const QString& sql) {
  try {
    QueryRecordset->SetSource(sql);
    QueryRecordset->Open();
  } catch (const AutomationError& e) {
    showOpenFailure(dialogs(), sql, e);
    return {e.databaseFault() ? Outcome::DatabaseFault : Outcome::Failed, e.message()};
  }
  return {};
}

}  // namespace qll
