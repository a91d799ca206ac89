#pragma once
// A workbook meant for further analysis in a spreadsheet: numbers as numbers, DTIME as real
// date-time cells, each sheet with a frozen header row, an autofilter and fitted column widths.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace qll::workbook {

// How the texts of a column go into cells. A text that does not read as its kind stays a text.
enum class CellKind {
  Text,      // always a text ("01" stays "01")
  Number,    // a whole or decimal number
  DateTime,  // 14 digits yyyyMMddHHmmss, shown as yyyy-mm-dd hh:mm:ss
};

// The kind of each LD_MAIN column (NUM a number, DTIME a date-time, the rest texts).
std::vector<CellKind> logColumnKinds(const QStringList& header);

class AnalysisWorkbook {
 public:
  // WorkbookError when the file cannot be made. Sheets are written one after another.
  explicit AnalysisWorkbook(const QString& path);
  ~AnalysisWorkbook();
  AnalysisWorkbook(const AnalysisWorkbook&) = delete;
  AnalysisWorkbook& operator=(const AnalysisWorkbook&) = delete;

  using Cell = std::function<QByteArrayView(std::size_t row, std::size_t col)>;
  // One sheet: the header, then `rows` rows of header.size() cells. WorkbookError (and the
  // workbook dropped) when it cannot be written or the progress cancels.
  void addSheet(const QString& name, const QStringList& header, const std::vector<CellKind>& kinds, std::size_t rows,
                const Cell& cell, const Progress& progress = {});
  // A sheet holding PNG images one below the other, each under its title.
  void addImageSheet(const QString& name, const std::vector<std::pair<QString, QByteArray>>& pngs);
  // Writes the file; WorkbookError when it is not complete on disk.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace qll::workbook
