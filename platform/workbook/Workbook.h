#pragma once
// Workbook files: sheets of .xls (Excel 2.x to 2003) and .xlsx read, one sheet of texts written.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/common/Error.h"
#include "platform/common/TextColumn.h"

namespace qll::workbook {

// A workbook that cannot be read or written; the message says why.
class WorkbookError : public Error {
 public:
  using Error::Error;
};

enum class Kind { None, Xls, Xlsx };

// What the file holds, from its first bytes (not its name). None for anything else.
Kind detect(const QString& path);

// Names of the worksheets in workbook order (chart sheets hold no cells and are not counted);
// WorkbookError when the file cannot be read.
void sheetNames(const QString& path, QStringList& names);

// A sheet as columns of texts; all columns have rowCount() texts (missing cells are empty).
struct Sheet {
  std::vector<TextColumn> columns;
  // What was read other than written: cells cut short or left out, each said once for the user.
  QStringList notes;
  std::size_t rowCount() const { return columns.empty() ? 0 : columns.front().size(); }
};

// Called now and then with (done, total); returning false cancels.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// Reads worksheet `index` (0 = first in workbook order). Numbers keep their digits
// (20041213070512 -> "20041213070512", 2.5 -> "2.5"). Bounded in memory and time for
// hostile files: WorkbookError instead of a crash or hang, and `out` left empty. A .xlsx sheet
// reports its unpacked bytes read as it goes, and once more when complete; cancelled, it reads as failed.
void readSheet(const QString& path, int index, Sheet& out, const Progress& progress = {});

// What a sheet holds beyond texts; the .xlsx writer follows it, the .xls writer writes texts only.
struct SheetLayout {
  std::vector<bool> numberColumns;  // a cell of these columns whose text is a number is written as one
  bool freezeHeader = false;        // row 0 stays in view while the rows scroll
};

// Writes one sheet, every cell as text unless the layout says otherwise: row 0 = header, then the
// data rows. The format follows the name: .xlsx (any case) gives .xlsx, anything else BIFF8 .xls.
// WorkbookError instead of truncating when the rows exceed the format's limit.
void writeSheet(const QString& path, const QString& sheetName, const QStringList& header,
                const std::vector<const TextColumn*>& columns, const Progress& progress = {},
                const SheetLayout& layout = {});
// The same with each cell read as it is written, row by row (col and row from 0; a view that stays
// valid until the next call), so that rows kept elsewhere are streamed through: `rows` data rows
// of `cols` columns. An Error the reader throws ends the write with no file made.
using CellReader = std::function<QByteArrayView(std::size_t col, std::size_t row)>;
void writeSheet(const QString& path, const QString& sheetName, const QStringList& header, std::size_t rows,
                std::size_t cols, const CellReader& cell, const Progress& progress = {}, const SheetLayout& layout = {});

// Sheet name made safe for workbooks: [ ] : * ? / \ replaced by '_', cut to 31 characters.
QString safeSheetName(const QString& name);

// Row limits of the formats (data rows, after the header row).
constexpr std::size_t kXlsMaxDataRows = 65535;
constexpr std::size_t kXlsxMaxDataRows = 1048575;  // a sheet's; a .xlsx writes more on further sheets
constexpr std::size_t kXlsxMaxSheets = 255;
constexpr std::size_t kXlsMaxColumns = 256;
constexpr std::size_t kXlsxMaxColumns = 16384;
// Longest text a cell holds, in UTF-16 code units; longer texts fail the write, and a longer
// text in a file that is read is cut to it (with a note).
constexpr qsizetype kMaxCellChars = 32767;

// A number as a sheet shows it in the grid: every digit in plain notation (20041213070512,
// 2.5, 0.001), the shortest text that reads back as the same double; exponent notation only
// far outside that range (1e-07, 1e+21).
QString numberText(double value);

}  // namespace qll::workbook
