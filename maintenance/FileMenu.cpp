#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "app/MainWindow.h"
#include "db/AccessLog.h"
#include "db/LogDatabase.h"
#include "maintenance/AnalysisExport.h"
#include "maintenance/Maintenance.h"
#include "maintenance/ServerBackup.h"
#include "platform/ado/Provider.h"
#include "platform/common/ErrorText.h"
#include "platform/common/FileMove.h"
#include "platform/spread/Spread.h"
#include "platform/ui/WaitCursor.h"

namespace qll {

void TQuarnLoaderLogAnalysis_Main::OpenFileXSLClick() {
  OpenDialog2.title = QStringLiteral("Import MS Office Excel");
  if (!dialogs().execute(OpenDialog2)) return;
  const QString file = OpenDialog2.fileName;

  if (vaSpread1->IsExcelFile(file) != 1)
    return dialogs().notice(QStringLiteral("File is not an Excel file or is locked and cannot be imported."));
  QStringList sheets(4);
  int sheetCount = 0;
  int workbook = 0;
  if (!vaSpread1->GetExcelSheetList(file, sheets, sheetCount, QString(), workbook, true)) {
    QString message = QStringLiteral("Cannot return information for Excel file.");
    const QString detail = vaSpread1->LastWorkbookError();  // e.g. that a password protects it
    if (!detail.isEmpty()) message += QLatin1Char('\n') + detail;
    return dialogs().notice(message);
  }
  // From here the grid no longer holds records of this database, even if the import fails half-way.
  // Cancelled, the grid has not been touched and still holds what it held.
  const bool fromDatabase = ResultFromDatabase;
  const SearchSnapshot lastSearch = LastSearch;
  ResultFromDatabase = false;
  LastSearch = SearchSnapshot();
  bool cancelled = false;
  bool imported = false;
  {
    DeferredProgress shown(dialogs(), QStringLiteral("Import MS Office Excel"), 1000);
    imported = vaSpread1->ImportExcelSheet(
        workbook, 0, [&](std::size_t done, std::size_t total) { return shown.updateShare(qint64(done), qint64(total)); });
    cancelled = shown.cancelled();
  }
  if (cancelled) {
    ResultFromDatabase = fromDatabase;
    LastSearch = lastSearch;
    return;
  }
  if (!imported) return dialogs().notice(QStringLiteral("Import did not succeed."));

  SetTabCaption(TabSheet1, QStringLiteral("Excel Data"));
  {
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentWidget(TabSheet1);
  }
  const QString notes = vaSpread1->LastWorkbookNotes();
  if (!notes.isEmpty()) dialogs().notice(QStringLiteral("The workbook was loaded with changes:\n") + notes);
  vaSpread1->SetMaxCols(8);
  vaSpread1->SetCol(1);
  const int rows = vaSpread1->MaxRows();
  if (rows <= 0) return;

  // The last row is scanned too: a sheet without a gap keeps all its rows.
  for (int r = 1; r <= rows; ++r) {
    vaSpread1->SetRow(r);
    if (vaSpread1->Value().isEmpty()) {
      vaSpread1->SetMaxRows(r - 1);
      break;
    }
  }

  Export->setEnabled(false);
  Import->setEnabled(true);
  Delete->setEnabled(true);
  for (QWidget* page : {TabSheet2, TabSheet3, TabSheet4, TabSheet5}) SetTabVisible(page, false);
}

void TQuarnLoaderLogAnalysis_Main::SaveasXSLClick() { SaveGridToWorkbook(); }

void TQuarnLoaderLogAnalysis_Main::SaveGridToWorkbook() {
  SaveDialog1.title = QStringLiteral("Save MS Office Excel");
  if (!dialogs().execute(SaveDialog1)) return;
  const QString sheet = QLatin1Char('(') + StartDateText + QLatin1Char(' ') + EndDateText + QLatin1Char(')');
  bool saved = false;
  QString detail;
  {
    const int rows = vaSpread1->MaxRows();
    const WaitCursor busy(rows > kProgressRows);
    std::unique_ptr<ProgressReporter> shown;
    if (rows > kProgressRows) shown = dialogs().progress(QStringLiteral("Export"), rows);
    workbook::Progress progress;
    if (shown) progress = [&](std::size_t done, std::size_t) { return shown->update(qint64(done)); };
    if (SaveDialog1.filters.value(SaveDialog1.chosenFilter) == QLatin1String(kAnalysisWorkbookFilter)) {
      try {
        ExportGridForAnalysis(vaSpread1, SaveDialog1.fileName, sheet, progress);
        saved = true;
      } catch (const Error& e) {  // the workbook, or the database a large result is read from
        detail = e.message();
      }
    } else {
      saved = vaSpread1->ExportToExcel(SaveDialog1.fileName, sheet, QString(), progress);
      detail = vaSpread1->LastWorkbookError();
    }
  }
  if (saved) {
    dialogs().notice(QStringLiteral("Export complete."));
    // A filter of the grid left rows out: said after the designed notice.
    if (vaSpread1->FilteredOutRows() > 0)
      dialogs().notice(QStringLiteral("%1 of %2 rows were written: the filter hides the others.")
                           .arg(vaSpread1->ShownRows())
                           .arg(vaSpread1->ShownRows() + vaSpread1->FilteredOutRows()));
    // More rows than a sheet holds went on to further sheets.
    const std::size_t shownRows = std::size_t(vaSpread1->ShownRows());
    if (SaveDialog1.fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) && shownRows > workbook::kXlsxMaxDataRows)
      dialogs().notice(QStringLiteral("The rows were written on %1 sheets of at most %2 rows each.")
                           .arg((shownRows + workbook::kXlsxMaxDataRows - 1) / workbook::kXlsxMaxDataRows)
                           .arg(QLocale(QLocale::English).toString(qulonglong(workbook::kXlsxMaxDataRows))));
    return;
  }
  QString message = QStringLiteral("Export did not succeed.");
  if (!detail.isEmpty()) message += QLatin1Char('\n') + detail;
  dialogs().notice(message);
}

void TQuarnLoaderLogAnalysis_Main::BackUpDataClick() {
  if (RefuseAccessChange(dialogs(), DBFileName)) return;
  SaveDialog2.title = QStringLiteral("Back Up DataBase(저장될 파일 이름 지정)");
  if (!dialogs().execute(SaveDialog2)) return;
  if (!QFileInfo(DBFileName).isFile()) return dialogs().notice(DBFileName + QStringLiteral("\n원본 파일이 없습니다."));

  // Every object that may hold a connection to the file lets go of it before the move.
  QueryFields.clear();
  QueryRecordset.clear();
  DdlRecordset.clear();

  if (!CreateRecordsetInto(QueryRecordset, objects(), dialogs())) return;

  // A shared database is not a file to move: its records move into a new file instead.
  if (isDataLinkFile(DBFileName)) {
    try {
      BackUpSharedLog(StatementConnectionString(DBFileName), SaveDialog2.fileName);
    } catch (const Error& e) {
      return dialogs().notice(QStringLiteral("Fault BackUp.\n") + e.message());
    }
    ResultFromDatabase = false;
    LastSearch = SearchSnapshot();
    return dialogs().notice(QStringLiteral("BackUp complete."));
  }

  // A journal beside the file means another program is writing, or a crash left changes to
  // roll back: the file alone would be no consistent copy.
  const bool journal = QFileInfo::exists(DBFileName + QStringLiteral("-journal")) ||
                       QFileInfo::exists(DBFileName + QStringLiteral("-wal"));
  if (journal) return dialogs().notice(QStringLiteral("Fault BackUp."));
  // A file that is no log database (damaged, or replaced while we ran) is not moved away as a backup.
  try {
    openConnection(StatementConnectionString(DBFileName))->query(QStringLiteral("SELECT MAX(NUM) FROM LD_MAIN"));
  } catch (const AutomationError& e) {
    dialogs().messageBox(DBFileName, e.message());
    return dialogs().notice(QStringLiteral("Fault BackUp."));
  }
  // A large result on show reads its rows from the file: it lets go of it for the move, and reads
  // them from the backup once they live there.
  if (RowSource* rows = vaSpread1->PagedRows()) rows->release();
  closeIdleConnections();
  // A move onto another disk is a copy that may take a while; cancelled, the copy goes and the
  // database stays where it was.
  bool cancelled = false;
  bool moved = false;
  {
    DeferredProgress shown(dialogs(), QStringLiteral("Back Up DataBase"), 1000);
    try {
      MoveFileNoReplace(DBFileName, SaveDialog2.fileName,
                        [&](qint64 done, qint64 total) { return shown.updateShare(done, total); });
      moved = true;
    } catch (const Error&) {
      // The reason is no help here: the database stays where it was.
    }
    cancelled = shown.cancelled();
  }
  if (cancelled) return;
  if (!moved) return dialogs().notice(QStringLiteral("Fault BackUp."));
  if (RowSource* rows = vaSpread1->PagedRows()) rows->relocate(StatementConnectionString(SaveDialog2.fileName));
  // The rows on show now live in the backup; their numbers will name new records here.
  ResultFromDatabase = false;
  LastSearch = SearchSnapshot();
  dialogs().notice(QStringLiteral("BackUp complete."));
  try {
    if (const Outcome made = CreateLogDatabaseInPlace(DBFileName); !made) throw Error(made.message);
  } catch (const std::exception& e) {
    // The backup itself is done and stays where it is; only the new empty database is missing.
    dialogs().messageBox(QStringLiteral("Could not create a new database:\n") + DBFileName, ErrorMessage(e));
  }
}

void TQuarnLoaderLogAnalysis_Main::OpenDBClick() {
  OpenDialog1.title = QStringLiteral("Open MS Access database");
  if (!dialogs().execute(OpenDialog1)) return;
  const QString file = OpenDialog1.fileName;
  if (!QFileInfo(file).isFile()) return dialogs().notice(QStringLiteral("File is not exist"));
  // An Access file that is no readable log leaves the database in use as it was.
  if (!PrepareAccessLog(dialogs(), file)) return;
  // So does a database that cannot be used: a data link that is refused or names a server that does
  // not answer, a file that is no database.
  try {
    openConnection(StatementConnectionString(file));
  } catch (const AutomationError& e) {
    return dialogs().messageBox(WithFullStop(e.message()), file);
  }
  // A server database may still lack the log table; the schema statements leave an existing one alone.
  if (isDataLinkFile(file) && isServerConnection(StatementConnectionString(file))) {
    const QString inUse = DBFileName;
    DBFileName = file;
    bool made = false;
    try {
      made = CreateLogDatabase(file);
    } catch (...) {
      DBFileName = inUse;
      throw;
    }
    DBFileName = inUse;
    if (!made) return;
  }

  GETRECIPE->setText(QStringLiteral("GET RECIPE"));
  closeIdleConnections();
  DBFileName = file;
  ShowDatabaseInUse();
  {
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentWidget(TabSheet1);
  }
  for (TvaSpread* grid : {vaSpread1, vaSpread2, vaSpread3, vaSpread4}) grid->SetMaxRows(0);
  ResultFromDatabase = false;
  LastSearch = SearchSnapshot();
  Label2->setText(QStringLiteral("0"));
  Label2->adjustSize();
  Export->setEnabled(false);
  Import->setEnabled(false);
  Delete->setEnabled(false);
}

}  // namespace qll
