#pragma once
// "Excel workbook for analysis (*.xlsx)": the result grid with typed cells, offered beside the
// designed export in the Save dialog.
#include <QString>

#include "platform/workbook/Workbook.h"

namespace qll {

class TvaSpread;

// The Save dialog's filter for it; it comes after the designed ones.
extern const char* const kAnalysisWorkbookFilter;

// Writes the grid's header and rows (in the order shown) as one analysis sheet. WorkbookError
// with the reason when it cannot be written; no file is left then.
void ExportGridForAnalysis(const TvaSpread* grid, const QString& file, const QString& sheetName,
                           const workbook::Progress& progress = {});

}  // namespace qll
