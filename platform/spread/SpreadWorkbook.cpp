// The grid's workbook calls, on the workbook readers and writers and the grid's public API.
#include <QFile>
#include <iterator>
#include <limits>
#include <map>

#include "platform/schema/LogShape.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

namespace qll {

namespace {

// Open workbooks by handle. A handle only names the file: each import reads it afresh, so
// nothing stays open between the calls. The newest few are kept.
struct OpenWorkbooks {
  std::map<int, QString> files;
  int next = 1;

  int add(const QString& file) {
    if (next == std::numeric_limits<int>::max()) next = 1;
    const int handle = next++;
    files[handle] = file;
    while (files.size() > 16) files.erase(files.begin());
    return handle;
  }
};

OpenWorkbooks& openWorkbooks() {
  static OpenWorkbooks books;
  return books;
}

// The LD_MAIN columns in table order: a first row of exactly these is the header, not a record,
// so that an exported grid opened again does not import its header as data.
constexpr std::size_t kLogColumnCount = kLogColumns.size();

bool firstRowIsLogHeader(const std::vector<TextColumn>& columns) {
  if (columns.size() < kLogColumnCount || columns.front().empty()) return false;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const QByteArrayView cell = columns[c].bytes(0);
    if (c < kLogColumnCount ? cell != QByteArrayView(kLogColumns[c].name) : !cell.isEmpty()) return false;
  }
  return true;
}

QString columnLetters(int col) {
  QString letters;
  for (int c = col; c > 0; c = (c - 1) / 26) letters.prepend(QChar(char('A' + (c - 1) % 26)));
  return letters;
}

}  // namespace

short TvaSpread::IsExcelFile(const QString& file) {
  lastWorkbookError_.clear();
  if (workbook::detect(file) == workbook::Kind::None) {
    lastWorkbookError_ = QStringLiteral("The file is not an Excel workbook (.xls or .xlsx).");
    return 0;
  }
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    lastWorkbookError_ = f.errorString();
    return 0;
  }
  return 1;
}

bool TvaSpread::GetExcelSheetList(const QString& file, QStringList& list, int& listCount, const QString& /*logFile*/,
                                  int& workbookHandle, bool /*replace*/) {
  lastWorkbookError_.clear();
  QStringList names;
  try {
    workbook::sheetNames(file, names);
  } catch (const workbook::WorkbookError& e) {
    lastWorkbookError_ = e.message();
    return false;
  }
  if (list.isEmpty()) {
    list = names;
  } else {
    for (qsizetype i = 0; i < list.size(); ++i) list[i] = i < names.size() ? names[i] : QString();
  }
  listCount = int(names.size());
  workbookHandle = openWorkbooks().add(file);
  return true;
}

bool TvaSpread::ImportExcelSheet(int workbookHandle, int sheet) {
  return ImportExcelSheet(workbookHandle, sheet, workbook::Progress());
}

bool TvaSpread::ImportExcelSheet(int workbookHandle, int sheet, const workbook::Progress& progress) {
  lastWorkbookError_.clear();
  lastWorkbookNotes_.clear();
  const auto it = openWorkbooks().files.find(workbookHandle);
  if (it == openWorkbooks().files.end()) {
    lastWorkbookError_ = QStringLiteral("No workbook is open under handle %1.").arg(workbookHandle);
    return false;
  }
  workbook::Sheet data;
  try {
    workbook::readSheet(it->second, sheet, data, progress);
  } catch (const workbook::WorkbookError& e) {
    lastWorkbookError_ = e.message();
    return false;
  }
  lastWorkbookNotes_ = data.notes.join(QLatin1Char('\n'));
  std::vector<TextColumn> columns = std::move(data.columns);
  const bool logHeader = firstRowIsLogHeader(columns);
  if (logHeader)
    for (TextColumn& c : columns) c.erase(0, 1);
  const int cols = std::max(int(columns.size()), 1);

  // Nothing of the old grid stays: no column types, headers or widths of its columns.
  SetMaxRows(0);
  SetMaxCols(0);
  SetMaxCols(cols);
  LoadColumns(std::move(columns));
  SetRow(0);
  for (int c = 1; c <= cols; ++c) {
    SetCol(c);
    SetText(logHeader && c <= int(kLogColumnCount) ? QString::fromLatin1(kLogColumns[c - 1].name) : columnLetters(c));
  }
  SetCol(1);
  SetRow(1);
  return true;
}

bool TvaSpread::ExportToExcel(const QString& file, const QString& sheetName, const QString& logFile) {
  return ExportToExcel(file, sheetName, logFile, workbook::Progress());
}

bool TvaSpread::ExportToExcel(const QString& file, const QString& sheetName, const QString& /*logFile*/,
                              const workbook::Progress& progress) {
  lastWorkbookError_.clear();
  const int cols = MaxCols();
  const int rows = MaxRows();
  QStringList header;
  for (int c = 1; c <= cols; ++c) header << CellText(c, 0);
  if (IsPaged()) {
    // Rows kept in the database go through a block at a time, never all of them in memory; a row
    // that cannot be read ends the write with its reason.
    std::vector<int> shown;
    if (ShownRows() < rows)
      for (int r = 1; r <= rows; ++r)
        if (RowShown(r)) shown.push_back(r);
    const std::size_t count = shown.empty() && ShownRows() == rows ? std::size_t(rows) : shown.size();
    try {
      workbook::writeSheet(
          file, sheetName, header, count, std::size_t(std::max(cols, 0)),
          [&](std::size_t c, std::size_t r) { return CellBytes(int(c) + 1, shown.empty() ? int(r) + 1 : shown[r]); },
          progress);
    } catch (const Error& e) {
      lastWorkbookError_ = e.message();
      return false;
    }
    return true;
  }
  std::vector<TextColumn> columns(std::size_t(std::max(cols, 0)));
  for (int c = 1; c <= cols; ++c) {
    TextColumn& t = columns[std::size_t(c - 1)];
    qsizetype bytes = 0;
    // The rows as shown: those a filter hides are not written.
    for (int r = 1; r <= rows; ++r) bytes += CellBytes(c, r).size();
    t.reserve(std::size_t(rows), bytes);
    for (int r = 1; r <= rows; ++r)
      if (RowShown(r)) t.append(CellBytes(c, r));
  }
  std::vector<const TextColumn*> pointers;
  for (const TextColumn& t : columns) pointers.push_back(&t);
  try {
    workbook::writeSheet(file, sheetName, header, pointers, progress);
  } catch (const workbook::WorkbookError& e) {
    lastWorkbookError_ = e.message();
    return false;
  }
  return true;
}

QString TvaSpread::LastWorkbookError() const { return lastWorkbookError_; }

QString TvaSpread::LastWorkbookNotes() const { return lastWorkbookNotes_; }

}  // namespace qll
