// The analysis workbook through libxlsxwriter, sheet rows streamed in constant-memory mode.
#include "platform/workbook/AnalysisWorkbook.h"

#include <QDate>
#include <QFile>
#include <QTime>
#include <algorithm>
#include <string>
#include <xlsxwriter.h>

#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook {

namespace {

QString lxwText(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

// Takes exactly 14 digits, year first: "20240131093000" becomes 2024-01-31 09:30:00. Any other
// length, a non-digit or an impossible date such as "20240230000000" returns false and leaves
// `out` untouched, so the caller can fall back to text.
bool dateTimeOf(QByteArrayView t, lxw_datetime& out) {
  if (t.size() != 14 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto num = [&](int at, int len) { return QByteArrayView(t.data() + at, len).toInt(); };
  const QDate date(num(0, 4), num(4, 2), num(6, 2));
  const QTime time(num(8, 2), num(10, 2), num(12, 2));
  if (!date.isValid() || !time.isValid()) return false;
  out = lxw_datetime{date.year(), date.month(), date.day(), time.hour(), time.minute(), double(time.second())};
  return true;
}

// The whole text must parse, with a dot as the decimal sign whatever the locale: "1.5" passes,
// "12abc" fails. A failed parse still overwrites `out`, so look at the result first.
bool numberOf(QByteArrayView t, double& out) {
  if (t.isEmpty()) return false;
  bool ok = false;
  out = QByteArray(t.data(), t.size()).toDouble(&ok);
  return ok;
}

// Width in characters: the widest text of the column (a date-time shows 19), within reason.
constexpr double kMaxWidth = 60;

}  // namespace

// Gives one kind per heading, in the same order. The match is exact and case-sensitive, so "num"
// becomes a Text column.
std::vector<CellKind> logColumnKinds(const QStringList& header) {
  std::vector<CellKind> kinds;
  for (const QString& h : header)
    kinds.push_back(h == QLatin1String("NUM")     ? CellKind::Number
                    : h == QLatin1String("DTIME") ? CellKind::DateTime
                                                  : CellKind::Text);
  return kinds;
}

// `wb` is non-null only while the workbook is open. The public methods test it on entry, and the
// destructor uses it to tell an abandoned workbook from a finished one.
struct AnalysisWorkbook::Impl {
  QString path;
  lxw_workbook* wb = nullptr;
  lxw_format* text = nullptr;
  lxw_format* dateTime = nullptr;
  lxw_format* header = nullptr;
  std::vector<QByteArray> images;  // kept until the file is written
  // Stays 0 when the first sheet holds images; close() hands it to the completeness check.
  std::size_t firstSheetLastRow = 0;
  bool first = true;

  // Gives up the whole workbook, not just the current sheet. Clearing `wb` before the throw keeps
  // the destructor from freeing it again and makes later calls report a closed workbook.
  [[noreturn]] void failWith(const QString& message) {
    if (wb) lxw_workbook_free(wb);
    wb = nullptr;
    QFile::remove(path);
    throw WorkbookError(message);
  }
};

AnalysisWorkbook::AnalysisWorkbook(const QString& path) : d(std::make_unique<Impl>()) {
  d->path = path;
  lxw_workbook_options options{};
  // In this mode a row leaves memory once a cell of a later row is written, so cells must be
  // written in ascending row order.
  options.constant_memory = LXW_TRUE;
  const QByteArray file = QFile::encodeName(path);
  d->wb = workbook_new_opt(file.constData(), &options);
  if (!d->wb) throw WorkbookError(QStringLiteral("Cannot create the workbook file."));
  d->text = workbook_add_format(d->wb);
  format_set_num_format(d->text, "@");
  d->dateTime = workbook_add_format(d->wb);
  format_set_num_format(d->dateTime, "yyyy-mm-dd hh:mm:ss");
  d->header = workbook_add_format(d->wb);
  format_set_bold(d->header);
}

// A workbook that never reached close() is dropped without being written. After close() `wb` is
// null, so the finished file stays.
AnalysisWorkbook::~AnalysisWorkbook() {
  if (d->wb) {
    lxw_workbook_free(d->wb);
    QFile::remove(d->path);
  }
}

// Makes two passes over the data, first for column widths and then for writing. `cell` is
// therefore called twice per position and must answer the same both times; its view is needed only
// until the next call. Columns beyond the end of `kinds` are treated as text.
void AnalysisWorkbook::addSheet(const QString& name, const QStringList& header, const std::vector<CellKind>& kinds,
                                std::size_t rows, const Cell& cell, const Progress& progress) {
  if (!d->wb) throw WorkbookError(QStringLiteral("The workbook is closed."));
  if (rows > kXlsxMaxDataRows)
    d->failWith(QStringLiteral("%1 rows do not fit into one sheet (at most %2).").arg(rows).arg(kXlsxMaxDataRows));
  const QByteArray sheetName = safeSheetName(name).toUtf8();
  lxw_worksheet* ws = workbook_add_worksheet(d->wb, sheetName.constData());
  if (!ws) d->failWith(QStringLiteral("Cannot create the sheet \"%1\".").arg(name));
  const std::size_t cols = std::size_t(header.size());
  const auto kind = [&](std::size_t c) { return c < kinds.size() ? kinds[c] : CellKind::Text; };

  std::vector<double> width(cols, 0);
  for (std::size_t c = 0; c < cols; ++c) width[c] = double(header[qsizetype(c)].size());
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      const QByteArrayView t = cell(r, c);
      lxw_datetime dt{};
      // Decoded first, so a letter of three UTF-8 bytes counts as one character.
      const double w = kind(c) == CellKind::DateTime && dateTimeOf(t, dt) ? 19 : double(QString::fromUtf8(t).size());
      width[c] = std::max(width[c], w);
    }
  // Two characters of padding come before the cap: 19 gives 21, while 80 gives 60.
  for (std::size_t c = 0; c < cols; ++c)
    worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::min(width[c] + 2, kMaxWidth), nullptr);
  worksheet_freeze_panes(ws, 1, 0);
  // Without columns, `cols - 1` would wrap around, hence the test. The range covers the header row
  // and all data rows.
  if (cols > 0) worksheet_autofilter(ws, 0, 0, lxw_row_t(rows), lxw_col_t(cols - 1));

  lxw_error err = LXW_NO_ERROR;
  std::string buf;
  std::size_t lastRow = cols > 0 ? 1 : 0;  // the last row that holds a cell, 1-based
  for (std::size_t c = 0; c < cols && err == LXW_NO_ERROR; ++c) {
    buf = header[qsizetype(c)].toStdString();
    err = worksheet_write_string(ws, 0, lxw_col_t(c), buf.c_str(), d->header);
  }
  for (std::size_t r = 0; r < rows && err == LXW_NO_ERROR; ++r) {
    for (std::size_t c = 0; c < cols && err == LXW_NO_ERROR; ++c) {
      const QByteArrayView t = cell(r, c);
      if (t.isEmpty()) continue;
      const lxw_row_t row = lxw_row_t(r + 1);
      // Data row 0 lies under the header, in sheet row 2 counted from 1. Rows with only empty
      // cells do not move this value.
      lastRow = r + 2;
      lxw_datetime dt{};
      double number = 0;
      // The column kind is only a preference: a value that does not parse as its kind is written
      // as text, so it still shows.
      if (kind(c) == CellKind::DateTime && dateTimeOf(t, dt)) {
        err = worksheet_write_datetime(ws, row, lxw_col_t(c), &dt, d->dateTime);
      } else if (kind(c) == CellKind::Number && numberOf(t, number)) {
        err = worksheet_write_number(ws, row, lxw_col_t(c), number, nullptr);
      } else {
        // The view need not end in a zero byte, which the C interface requires.
        buf.assign(t.data(), std::size_t(t.size()));
        err = worksheet_write_string(ws, row, lxw_col_t(c), buf.c_str(), d->text);
      }
    }
    // Progress is reported in finished rows, at multiples of kProgressRows only, so the last
    // report can fall short of `rows`. A false answer discards the whole workbook.
    if (err == LXW_NO_ERROR && progress && (r + 1) % detail::kProgressRows == 0 && !progress(r + 1, rows))
      d->failWith(detail::cancelledText());
  }
  if (err != LXW_NO_ERROR) d->failWith(QStringLiteral("The workbook could not be written: %1.").arg(lxwText(err)));
  if (d->first) d->firstSheetLastRow = lastRow;
  d->first = false;
}

void AnalysisWorkbook::addImageSheet(const QString& name, const std::vector<std::pair<QString, QByteArray>>& pngs) {
  if (!d->wb) throw WorkbookError(QStringLiteral("The workbook is closed."));
  const QByteArray sheetName = safeSheetName(name).toUtf8();
  lxw_worksheet* ws = workbook_add_worksheet(d->wb, sheetName.constData());
  if (!ws) d->failWith(QStringLiteral("Cannot create the sheet \"%1\".").arg(name));
  lxw_row_t row = 0;
  for (const auto& [title, png] : pngs) {
    const std::string t = title.toStdString();
    lxw_error err = worksheet_write_string(ws, row, 0, t.c_str(), d->header);
    // Growing the vector moves the QByteArray objects but not their shared bytes, so pointers
    // taken for earlier images stay valid.
    d->images.push_back(png);
    const QByteArray& kept = d->images.back();
    if (err == LXW_NO_ERROR)
      err = worksheet_insert_image_buffer(ws, row + 1, 0, reinterpret_cast<const unsigned char*>(kept.constData()),
                                          std::size_t(kept.size()));
    if (err != LXW_NO_ERROR) d->failWith(QStringLiteral("The chart image \"%1\" could not be added: %2.").arg(title, lxwText(err)));
    row += 40;  // room for an image of the default chart size at the default row height
  }
  d->first = false;
}

void AnalysisWorkbook::close() {
  if (!d->wb) throw WorkbookError(QStringLiteral("The workbook is closed."));
  lxw_workbook* wb = d->wb;
  // workbook_close() frees the workbook even when it fails, so the pointer is given up first;
  // otherwise the destructor would free it again.
  d->wb = nullptr;
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    QFile::remove(d->path);
    throw WorkbookError(QStringLiteral("The workbook could not be written: %1.").arg(lxwText(err)));
  }
  // A success code alone is not enough here: the file on disk is also checked against the last row
  // written to the first sheet, and removed if it falls short.
  if (!detail::sheetIsComplete(QFile::encodeName(d->path), d->firstSheetLastRow)) {
    QFile::remove(d->path);
    throw WorkbookError(QStringLiteral("The workbook could not be written completely (is the disk full?)."));
  }
}

}  // namespace qll::workbook
