#pragma once
// Which rows of a workbook in the result grid the log holds already, so an import need not
// write them twice.
#include <QString>
#include <vector>

namespace qll {

class TvaSpread;

// For grid rows 1..rows: true where LD_MAIN has a record with the same DTIME, RECIPE, LOT, CST,
// WAFER, EQP and PROCESS as the row's columns 2 to 8. Reads only the records in the rows' DTIME
// range. AutomationError when the log cannot be read.
std::vector<bool> RowsAlreadyInLog(const QString& dbFile, const TvaSpread* grid, int rows);

}  // namespace qll
