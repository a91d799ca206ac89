/*
 * Copies a grid's header and unfiltered rows into a one-sheet workbook, with column kinds taken
 * from the header texts.
 */
#include "maintenance/AnalysisExport.h"

#include <vector>

#include "platform/spread/Spread.h"
#include "platform/workbook/AnalysisWorkbook.h"

namespace qll {

// SaveGridToWorkbook picks this export by comparing the chosen filter with this exact text.
const char* const kAnalysisWorkbookFilter = "Excel workbook for analysis (*.xlsx)|*.xlsx";

void ExportGridForAnalysis(const TvaSpread* grid, const QString& file, const QString& sheetName,
                           const workbook::Progress& progress) {
  QStringList header;
  for (int c = 1; c <= grid->MaxCols(); ++c) header << grid->CellText(c, 0);
  // The rows as shown: those a filter hides are not written.
  std::vector<int> rows;
  for (int r = 1; r <= grid->MaxRows(); ++r)
    if (grid->RowShown(r)) rows.push_back(r);
  workbook::AnalysisWorkbook book(file);
  // The callback counts from 0, the grid from 1: with grid row 2 hidden, rows is {1, 3}, so r = 1,
  // c = 0 reads row 3, column 1.
  book.addSheet(sheetName, header, workbook::logColumnKinds(header), rows.size(),
                [&](std::size_t r, std::size_t c) { return grid->CellBytes(int(c) + 1, rows[r]); }, progress);
  book.close();
}

}  // namespace qll
