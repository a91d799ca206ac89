// .xlsx through libxlsxwriter, row by row in constant-memory mode.
#include <QFile>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook::detail {

namespace {

// Failure and cancel paths drop the workbook with lxw_workbook_free: workbook_close would
// still assemble the whole file first.
QString lxwText(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A text that itself reads like "_x000D_" would come back as a carriage return: its underscore
// is written as "_x005F_", as Excel does. libxlsxwriter leaves such texts alone.
void escapeLiteralEscapes(std::string& s) {
  for (std::size_t i = 0; i + 6 < s.size(); ++i) {
    if (s[i] == '_' && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3]) && isHex(s[i + 4]) && isHex(s[i + 5]) &&
        s[i + 6] == '_') {
      s.replace(i, 1, "_x005F_");
      i += 6;
    }
  }
}

}  // namespace

// libxlsxwriter does not notice when its sheet data cannot be written out (a full disk, a size
// limit) and packs what it has. So the packed sheet is read to its end: it must close the sheet
// after the last row.
bool sheetIsComplete(const QByteArray& file, std::size_t lastRow, int sheet) {
  int zerr = 0;
  zip_t* z = zip_open(file.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!z) return false;
  bool ok = false;
  const std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
  if (zip_file_t* f = zip_fopen(z, part.c_str(), 0)) {
    std::string tail;
    std::vector<char> chunk(1 << 16);
    zip_int64_t n;
    bool readOk = true;
    while ((n = zip_fread(f, chunk.data(), chunk.size())) != 0) {
      if (n < 0) {
        readOk = false;
        break;
      }
      tail.append(chunk.data(), std::size_t(n));
      // Keep the last row from its tag on, however long its texts are.
      const std::size_t row = tail.rfind("<row r=\"");
      if (row != std::string::npos && row > 0)
        tail.erase(0, row);
      else if (row == std::string::npos && tail.size() > 64)
        tail.erase(0, tail.size() - 16);
    }
    zip_fclose(f);
    const std::string lastRowTag = "<row r=\"" + std::to_string(lastRow) + "\"";
    ok = readOk && tail.find("</worksheet>") != std::string::npos &&
         (lastRow == 0 || tail.find(lastRowTag) != std::string::npos);
  }
  zip_discard(z);
  return ok;
}

bool writeXlsx(const QString& path, const QString& sheetName, const Table& table, QString* error,
               const Progress& progress) {
  const QByteArray file = QFile::encodeName(path);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = nullptr;
  // The zip container needs its 64-bit form once a sheet's XML may pass 4 GiB, or the packed
  // workbook may (a sheet holds at most kXlsxMaxDataRows rows; the rest go on to further sheets).
  qint64 bytes = 0;
  for (const TextColumn* c : table.columns)
    if (c) bytes += c->byteSize();
  if (table.reader) bytes = qint64(table.rowCount * table.columnCount) * 24;  // log texts are short
  const std::size_t sheetRows = std::min(table.rowCount, kXlsxMaxDataRows);
  const qint64 sheetBytes = (table.rowCount ? bytes / qint64(table.rowCount) * qint64(sheetRows) : 0) +
                            qint64(sheetRows * table.columnCount) * 48;
  const qint64 packedBytes = bytes / 4 + qint64(table.rowCount * table.columnCount) * 4;
  options.use_zip64 = sheetBytes > (qint64(3) << 30) || packedBytes > (qint64(3) << 30) ? LXW_TRUE : LXW_FALSE;

  lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
  if (!wb) {
    fail(error, QStringLiteral("Cannot create the workbook file."));
    return false;
  }
  // More rows than a sheet holds go on to further sheets, each with the header row: "name (2)", ...
  const std::size_t perSheet = kXlsxMaxDataRows;
  const std::size_t sheets = std::max<std::size_t>(1, (table.rowCount + perSheet - 1) / perSheet);
  lxw_format* text = workbook_add_format(wb);
  std::vector<lxw_worksheet*> ws;
  for (std::size_t s = 0; s < sheets; ++s) {
    QString title = sheetName;
    if (s > 0) {
      const QString suffix = QStringLiteral(" (%1)").arg(s + 1);
      title = sheetName.left(31 - suffix.size()) + suffix;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(wb, title.toUtf8().constData());
    if (!sheet || !text) {
      lxw_workbook_free(wb);
      fail(error, QStringLiteral("Cannot create the sheet \"%1\".").arg(title));
      return false;
    }
    ws.push_back(sheet);
  }
  format_set_num_format(text, "@");  // edits in Excel stay texts, like the cells themselves

  std::string buf;
  lxw_error err = LXW_NO_ERROR;
  lxw_worksheet* on = ws.front();
  const auto put = [&](std::size_t row, std::size_t col, QByteArrayView cell) {
    if (cell.isEmpty()) return true;  // an empty text is no cell
    buf.assign(cell.data(), std::size_t(cell.size()));
    if (cell.contains("_x")) escapeLiteralEscapes(buf);
    err = worksheet_write_string(on, lxw_row_t(row), lxw_col_t(col), buf.c_str(), text);
    return err == LXW_NO_ERROR;
  };

  // Counts must add up in a spreadsheet: a number column's numbers go in as numbers.
  const auto putNumberOrText = [&](std::size_t row, std::size_t col, QByteArrayView cell) {
    bool number = false;
    const double v = cell.isEmpty() ? 0.0 : QByteArray(cell.data(), cell.size()).toDouble(&number);
    if (!number || !std::isfinite(v)) return put(row, col, cell);
    err = worksheet_write_number(on, lxw_row_t(row), lxw_col_t(col), v, nullptr);
    return err == LXW_NO_ERROR;
  };

  bool ok = true;
  try {
    for (std::size_t s = 0; s < sheets && ok; ++s) {
      on = ws[s];
      if (table.layout.freezeHeader) worksheet_freeze_panes(on, 1, 0);
      for (qsizetype c = 0; c < table.header.size() && ok; ++c) ok = put(0, std::size_t(c), table.header[c].toUtf8());
      const std::size_t first = s * perSheet, end = std::min(table.rowCount, first + perSheet);
      for (std::size_t r = first; r < end && ok; ++r) {
        for (std::size_t c = 0; c < table.columnCount && ok; ++c)
          ok = table.numberColumn(c) ? putNumberOrText(r - first + 1, c, table.cell(c, r))
                                     : put(r - first + 1, c, table.cell(c, r));
        if (ok && progress && (r + 1) % kProgressRows == 0 && !progress(r + 1, table.rowCount)) {
          lxw_workbook_free(wb);
          fail(error, cancelledText());
          return false;
        }
      }
    }
  } catch (...) {
    lxw_workbook_free(wb);  // a cell that could not be read
    throw;
  }
  if (!ok) {
    lxw_workbook_free(wb);
    fail(error, QStringLiteral("The workbook could not be written: %1.").arg(lxwText(err)));
    return false;
  }
  if (progress && !progress(table.rowCount, table.rowCount)) {
    lxw_workbook_free(wb);
    fail(error, cancelledText());
    return false;
  }
  err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    fail(error, QStringLiteral("The workbook could not be written: %1.").arg(lxwText(err)));
    return false;
  }
  // The last sheet's last row holds a cell unless all its cells are empty; then any earlier row
  // will do as long as the sheet is closed properly.
  const std::size_t lastFirst = (sheets - 1) * perSheet;
  std::size_t lastRow = 0;
  for (std::size_t r = table.rowCount; r > lastFirst && lastRow == 0; --r)
    for (std::size_t c = 0; c < table.columnCount; ++c)
      if (!table.cell(c, r - 1).isEmpty()) {
        lastRow = r - lastFirst + 1;
        break;
      }
  if (lastRow == 0 && std::any_of(table.header.begin(), table.header.end(), [](const QString& h) { return !h.isEmpty(); }))
    lastRow = 1;
  if (!sheetIsComplete(file, lastRow, int(sheets))) {
    fail(error, QStringLiteral("The workbook could not be written completely (is the disk full?)."));
    return false;
  }
  return true;
}

}  // namespace qll::workbook::detail
