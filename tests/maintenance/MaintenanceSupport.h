#pragma once
// Helpers for the maintenance tests: a window with the sample records, grid contents,
// workbooks written by an independent library, and what the boxes said.
#include <QString>
#include <QStringList>
#include <array>
#include <ostream>
#include <vector>

#include "common/SampleLog.h"
#include "platform/ui/Dialogs.h"

namespace qll {
class TvaSpread;
}

namespace qlltest {

// The sample log, its equipment in the one-section INI form.
struct Loaded : SampleLog {
  Loaded() : SampleLog(oneSectionEquipment()) {}
};

// One flag per chart tab: daily, recipe, lot, recipe-lot.
using ChartFlags = std::array<bool, 4>;
inline constexpr ChartFlags kAllCharts{true, true, true, true};
inline constexpr ChartFlags kNoCharts{};

// The result tab's caption, the grid's buttons and the chart tabs shown: whose rows the grid holds.
struct GridSource {
  QString caption;
  bool importOn = false;
  bool exportOn = false;
  bool deleteOn = false;
  ChartFlags tabs{};
  bool operator==(const GridSource&) const = default;
};
void PrintTo(const GridSource& s, std::ostream* os);

// After a search, and after a workbook was opened over one.
inline const GridSource kSearchGrid{
    .caption = "검색결과", .importOn = false, .exportOn = true, .deleteOn = true, .tabs = kAllCharts};
inline const GridSource kWorkbookGrid{
    .caption = "Excel Data", .importOn = true, .exportOn = false, .deleteOn = true, .tabs = kNoCharts};

// Everything on the window a step may change besides the grid's cells.
struct WindowState {
  GridSource source;
  int rows = 0;   // vaSpread1's
  QString label;  // the count shown
  bool saveAsOn = false;
  bool fromDatabase = false;
  ChartFlags stale{};
  bool operator==(const WindowState&) const = default;
};
void PrintTo(const WindowState& s, std::ostream* os);
WindowState windowState(qll::TQuarnLoaderLogAnalysis_Main& w);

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
// An .xlsx read with openpyxl as a spreadsheet sees it: "sheet:<name>", "frozen:<cell>",
// "filter:<range>", "widths:<w>,<w>,...", then per row its cells as "<type>:<value>" joined by '|'
// (type int, float, datetime, str; datetime values yyyy-mm-dd hh:mm:ss).
QStringList readTypedXlsx(const QString& path);

}  // namespace qlltest
