#include "maintenance/AnalysisExport.h"

#include "platform/spread/Spread.h"
#include "platform/workbook/AnalysisWorkbook.h"

namespace qll {

const char* const kAnalysisWorkbookFilter = "Excel workbook for analysis (*.xlsx)|*.xlsx";

void ExportGridForAnalysis(const TvaSpread* grid, const QString& file, const QString& sheetName,
                           const workbook::Progress& progress) {
  QStringList header;
  for (int c = 1; c <= grid->MaxCols(); ++c) header << grid->CellText(c, 0);
  workbook::AnalysisWorkbook book(file);
  book.addSheet(sheetName, header, workbook::logColumnKinds(header), std::size_t(std::max(grid->MaxRows(), 0)),
                [grid](std::size_t r, std::size_t c) { return grid->CellBytes(int(c) + 1, int(r) + 1); }, progress);
  book.close();
}

}  // namespace qll
