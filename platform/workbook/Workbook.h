#pragma once
// Workbook files: the first sheet of .xls (BIFF5/BIFF8) and .xlsx read, one sheet of texts written.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/common/TextColumn.h"

namespace qll::workbook {

enum class Kind { None, Xls, Xlsx };

// What the file holds, from its first bytes (not its name). None for anything else.
Kind detect(const QString& path);

// Names of the sheets in workbook order; false with a reason when the file cannot be read.
bool sheetNames(const QString& path, QStringList& names, QString* error = nullptr);

// A sheet as columns of texts; all columns have rowCount() texts (missing cells are empty).
struct Sheet {
  std::vector<TextColumn> columns;
  std::size_t rowCount() const { return columns.empty() ? 0 : columns.front().size(); }
};

// Called now and then with (done, total); returning false cancels.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// Reads sheet `index` (0 = first in workbook order). Numbers keep their digits
// (20041213070512 -> "20041213070512", 2.5 -> "2.5"). Bounded in memory and time for
// hostile files: false with a reason instead of a crash or hang. A .xlsx sheet reports its
// unpacked bytes read as it goes, and once more when complete; cancelled, it reads as failed.
bool readSheet(const QString& path, int index, Sheet& out, QString* error = nullptr, const Progress& progress = {});

// Writes one sheet, every cell as text: row 0 = header, then the data rows.
// The format follows the name: .xlsx (any case) gives .xlsx, anything else BIFF8 .xls.
// Fails (false, reason) instead of truncating when the rows exceed the format's limit.
bool writeSheet(const QString& path, const QString& sheetName, const QStringList& header,
                const std::vector<const TextColumn*>& columns, QString* error = nullptr,
                const Progress& progress = {});

// Sheet name made safe for workbooks: [ ] : * ? / \ replaced by '_', cut to 31 characters.
QString safeSheetName(const QString& name);

// Row limits of the formats (data rows, after the header row).
constexpr std::size_t kXlsMaxDataRows = 65535;
constexpr std::size_t kXlsxMaxDataRows = 1048575;
constexpr std::size_t kXlsMaxColumns = 256;
constexpr std::size_t kXlsxMaxColumns = 16384;
// Longest text a cell holds, in UTF-16 code units; longer texts fail the write.
constexpr qsizetype kMaxCellChars = 32767;
// .xls cells are held shorter: FreeXL, our reader, cannot read a text that spans more than two
// records (8,224 bytes each), so the writer refuses longer ones rather than write a workbook
// that would not open again. Latin-1 texts take one byte a character, others two.
constexpr qsizetype kXlsMaxCellChars = 8221;
constexpr qsizetype kXlsMaxLatin1CellChars = 16444;

// A number as a sheet shows it in the grid: every digit in plain notation (20041213070512,
// 2.5, 0.001), the shortest text that reads back as the same double; exponent notation only
// far outside that range (1e-07, 1e+21).
QString numberText(double value);

}  // namespace qll::workbook
