#pragma once
// Helpers for the maintenance tests: a window with the sample records, grid contents,
// workbooks written by an independent library, and what the boxes said.
#include <QString>
#include <QStringList>
#include <vector>

#include "common/WindowFixture.h"
#include "platform/ui/Dialogs.h"

namespace qll {
class TvaSpread;
}

namespace qlltest {

// WindowEnv's equipment (E1: P1, P2; E2: Q1, Q2) in the one-section INI form.
QString equipmentIni();

// A window over a database holding sampleRows() (NUM 1..300), range covering them all.
struct Loaded {
  WindowEnv env{equipmentIni()};
  qll::TQuarnLoaderLogAnalysis_Main* w;
  Loaded();
  // Search over the whole range: vaSpread1 holds the 300 records, grid row r = NUM r.
  void search();
};

// Grid rows 1..MaxRows, columns 1..8 joined by '|'.
QStringList gridRows(qll::TvaSpread* grid);
// Replaces the grid: header texts in row 0, one row per entry (cells split at '|').
void fillGrid(qll::TvaSpread* grid, const QStringList& header, const QStringList& rows);
// n generated workbook rows with the log header, loaded in one piece; record i has DTIME 20041213 + i.
void bigGrid(qll::TvaSpread* grid, int n);
// The LD_MAIN columns as a grid header.
QStringList logHeader();

// Records of LD_MAIN without NUM, '|'-joined, in NUM order.
QStringList records(const QString& dbPath);
int recordCount(const QString& dbPath);

// Boxes of one kind, in order (texts, or "caption: text" for message boxes).
QStringList shownOf(const qll::ScriptedDialogs& d, qll::ScriptedDialogs::Shown::Kind kind);

// Writes an .xlsx with openpyxl through Debian's python: sheets in order, each a list of rows.
struct SheetContent {
  QString name;
  std::vector<QStringList> rows;  // an empty list is an empty row
};
void writeXlsxWithOpenpyxl(const QString& path, const std::vector<SheetContent>& sheets);
// Reads every sheet's name and cells back with openpyxl (.xlsx) or xlrd (.xls):
// "sheet:<name>" then one '|'-joined line per row.
QStringList readWorkbookWithPython(const QString& path);

}  // namespace qlltest
