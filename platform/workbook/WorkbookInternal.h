#pragma once
// Pieces shared by the workbook readers and writers; not part of the library's interface.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace qll::workbook::detail {

inline void fail(QString* error, const QString& text) {
  if (error) *error = text;
}

// Writes numberText(value) as UTF-8 into buf (at least 32 bytes); returns the length.
int formatNumber(double value, char* buf, std::size_t size);

// Builds a sheet row by row from cells given in any column order within a row. Rows and
// columns that hold only empty texts at the end are dropped. Bounds the cells kept in memory.
class SheetBuilder {
 public:
  // Cells the dense result may hold (rows x columns); a sparse hostile sheet cannot blow it up.
  static constexpr std::size_t kMaxCells = std::size_t(1) << 25;
  static constexpr qsizetype kMaxTextBytes = qsizetype(256) << 20;

  explicit SheetBuilder(Sheet& out) : out_(out) { out_.columns.clear(); }
  // Row numbers must grow; a row that goes back fails.
  bool beginRow(std::size_t row, QString* error);
  // An empty text is skipped: missing cells are empty anyway.
  bool cell(std::size_t col, QByteArrayView utf8, QString* error);
  void finish();

 private:
  Sheet& out_;
  std::size_t row_ = 0;
  bool started_ = false;
  std::size_t rows_ = 0;  // rows that hold a non-empty cell, counted to the last one
  qsizetype textBytes_ = 0;
};

// What a read stopped by its progress callback reports.
QString readCancelledText();
bool readXls(const QString& path, int index, Sheet& out, QString* error, const Progress& progress);
bool xlsSheetNames(const QString& path, QStringList& names, QString* error);
bool readXlsx(const QString& path, int index, Sheet& out, QString* error, const Progress& progress);
// A zip package whose relationships (or conventional names) lead to a workbook part.
bool isXlsxPackage(const QString& path);
bool xlsxSheetNames(const QString& path, QStringList& names, QString* error);

// What the writers get: the table already checked against the format's limits.
struct Table {
  const QStringList& header;
  const std::vector<const TextColumn*>& columns;
  std::size_t columnCount;  // max(header, columns)
  std::size_t rowCount;     // data rows
  const SheetLayout& layout;
  const CellReader* reader = nullptr;  // cells read as written, instead of `columns`
  bool numberColumn(std::size_t col) const { return col < layout.numberColumns.size() && layout.numberColumns[col]; }
  QByteArrayView cell(std::size_t col, std::size_t row) const {
    if (reader) return (*reader)(col, row);
    const TextColumn* c = col < columns.size() ? columns[col] : nullptr;
    return c && row < c->size() ? c->bytes(row) : QByteArrayView();
  }
};

// Progress every this many rows.
constexpr std::size_t kProgressRows = 4096;

bool writeXls(const QString& path, const QString& sheetName, const Table& table, QString* error,
              const Progress& progress);
bool writeXlsx(const QString& path, const QString& sheetName, const Table& table, QString* error,
               const Progress& progress);

QString cancelledText();
// Whether the first sheet of a written .xlsx closes after its row `lastRow` (1-based; 0: no row).
bool sheetIsComplete(const QByteArray& file, std::size_t lastRow, int sheet = 1);

}  // namespace qll::workbook::detail
