/*
 * Detects, reads and writes workbooks on top of the format-specific code in detail. Reading picks
 * a reader from the file's first bytes, while writing picks a writer from the name's extension.
 * The SheetBuilder methods expect beginRow before the cells of a row and finish after the last
 * one, and they enforce the size limits as cells arrive. Both writeSheet forms meet in writeTable,
 * which checks limits, writes a temporary file beside the target and renames it over the target
 * only when complete. Failures inside detail come back as false with a text, which the public
 * functions throw as WorkbookError.
 */
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook {

namespace detail {

// Returns the number of characters put in buf, with no terminating zero, or 0 when the number does
// not fit. The buffer must hold at least 5 characters, as the error text is copied without a size
// check.
int formatNumber(double value, char* buf, std::size_t size) {
  if (!std::isfinite(value)) {
    std::memcpy(buf, "#NUM!", 5);
    return 5;
  }
  // Handled apart because to_chars would write the sign of a negative zero.
  if (value == 0) {  // also -0
    buf[0] = '0';
    return 1;
  }
  const double a = std::fabs(value);
  // Plain notation where a sheet's cell would still show every digit; shortest round trip.
  const std::to_chars_result r = (a >= 1e-6 && a < 1e21)
                                     ? std::to_chars(buf, buf + size, value, std::chars_format::fixed)
                                     : std::to_chars(buf, buf + size, value);
  return r.ec == std::errc() ? int(r.ptr - buf) : 0;
}

QString cancelledText() { return QStringLiteral("The workbook was not saved: cancelled."); }

bool SheetBuilder::beginRow(std::size_t row, QString* error) {
  // Rows count from 0 and include the header row, so the last one accepted is 1048575, shown to
  // the user as row 1048576.
  if (row >= kXlsxMaxDataRows + 1) {
    fail(error, QStringLiteral("The sheet has a row beyond row %1, the most a workbook holds.")
                    .arg(QLocale(QLocale::English).toString(qulonglong(kXlsxMaxDataRows + 1))));
    return false;
  }
  // Rows may be skipped but must ascend; cell() relies on this, since a column can then never be
  // longer than the current row plus one.
  if (started_ && row <= row_) {
    fail(error, QStringLiteral("The sheet's rows are out of order (row %1 after row %2).").arg(row + 1).arg(row_ + 1));
    return false;
  }
  started_ = true;
  row_ = row;
  return true;
}

bool SheetBuilder::cell(std::size_t col, QByteArrayView utf8, QString* error) {
  if (col >= kXlsxMaxColumns) {
    fail(error, QStringLiteral("The sheet has a cell beyond column XFD, the last a workbook holds."));
    return false;
  }
  // An empty cell neither widens the sheet nor lengthens it, so trailing empty rows and columns
  // are not stored.
  if (utf8.isEmpty()) return true;
  const std::size_t cols = std::max(out_.columns.size(), col + 1);
  // The limit applies to the full rectangle up to this cell, since finish() pads every column. It
  // is tested before anything is resized, so a lone cell far out cannot cause a huge allocation,
  // and dividing avoids an overflow of rows times columns.
  if ((row_ + 1) > kMaxCells / cols) {
    fail(error, QStringLiteral("The sheet is too large to load: more than %1 cells.")
                    .arg(QLocale(QLocale::English).toString(qulonglong(kMaxCells))));
    return false;
  }
  textBytes_ += utf8.size();
  if (textBytes_ > kMaxTextBytes) {
    fail(error, QStringLiteral("The sheet is too large to load: more than %1 MiB of text.").arg(kMaxTextBytes >> 20));
    return false;
  }
  if (col >= out_.columns.size()) out_.columns.resize(col + 1);
  TextColumn& c = out_.columns[col];
  // Rows this column missed are filled up first, so that the append lands on row_. With 2 texts
  // stored and row_ at 5, the column grows to 5 and the new text becomes index 5.
  if (c.size() < row_) c.resize(row_);
  if (c.size() == row_)
    c.append(utf8);
  else
    c.set(row_, utf8);  // the same cell twice: the last one wins
  rows_ = row_ + 1;
  return true;
}

void SheetBuilder::finish() {
  // Evens out the columns to the last row that had a text; Sheet::rowCount() looks at the first
  // column alone and depends on this.
  for (TextColumn& c : out_.columns) c.resize(rows_);
}

}  // namespace detail

using detail::fail;

namespace {

QByteArray firstBytes(const QString& path, qint64 n) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(n);
}

const char kOle2Magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Why a file that detect() refused cannot be read, in words a user understands.
QString notWorkbookText(const QString& path) {
  QFileInfo fi(path);
  if (!fi.exists()) return QStringLiteral("The file %1 does not exist.").arg(QDir::toNativeSeparators(path));
  const QByteArray head = firstBytes(path, 8);
  // Both an unopened file and an empty one can give no bytes; the size tells them apart, and an
  // empty file gets the last message.
  if (head.isNull() && fi.size() != 0)
    return QStringLiteral("The file %1 cannot be opened for reading.").arg(QDir::toNativeSeparators(path));
  if (head.startsWith("PK\x03\x04"))
    return QStringLiteral("The file is a damaged zip archive or holds no Excel workbook.");
  return QStringLiteral("The file is not an Excel workbook (.xls or .xlsx).");
}

std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString cellName(std::size_t col, std::size_t row) {
  QString letters;
  // Column letters have no zero digit, hence the minus one in each step. Column 27 starts with c =
  // 28, gives "B", then c = 1 gives "A", so with row 0 the name is AB1.
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(char('A' + (c - 1) % 26)));
  return letters + QString::number(row + 1);
}

// Excel 2.x-4.0 saved a worksheet as a bare record stream: a BOF record with the sheet's kind.
bool bareBiffStream(const QByteArray& head) {
  // The first two bytes are the record type, low byte first, so 0x09 is shared by the BOF types of
  // all versions and the second byte tells them apart. The record length and the sheet kind must
  // also fit that version, which keeps other files starting with a tab from matching.
  if (head.size() < 8 || head[0] != '\x09') return false;
  const char version = head[1];
  const int length = std::uint8_t(head[2]) | std::uint8_t(head[3]) << 8;
  const int kind = std::uint8_t(head[6]) | std::uint8_t(head[7]) << 8;
  if (version == '\x00') return length == 4 && (kind == 0x0010 || kind == 0x0020 || kind == 0x0040);
  if (version == '\x02' || version == '\x04') return length == 6 && (kind == 0x0010 || kind == 0x0100);
  if (version == '\x08') return (length == 8 || length == 16) && kind == 0x0010;
  return false;
}

}  // namespace

Kind detect(const QString& path) {
  const QByteArray head = firstBytes(path, 8);
  if (head.size() == 8 && std::memcmp(head.constData(), kOle2Magic, 8) == 0) return Kind::Xls;
  if (bareBiffStream(head)) return Kind::Xls;
  // The package is opened only after the zip signature matches, as many other files are zip
  // archives too.
  if (head.startsWith("PK\x03\x04") && detail::isXlsxPackage(path)) return Kind::Xlsx;
  return Kind::None;
}

void sheetNames(const QString& path, QStringList& names) {
  names.clear();
  QString error;
  bool ok = false;
  switch (detect(path)) {
    case Kind::Xls:
      ok = detail::xlsSheetNames(path, names, &error);
      break;
    case Kind::Xlsx:
      ok = detail::xlsxSheetNames(path, names, &error);
      break;
    case Kind::None:
      error = notWorkbookText(path);
      break;
  }
  if (!ok) throw WorkbookError(error);
}

void readSheet(const QString& path, int index, Sheet& out, const Progress& progress) {
  out.columns.clear();
  out.notes.clear();
  // Checked before the file is touched; an index past the last sheet is left to the reader of the
  // format.
  if (index < 0) throw WorkbookError(QStringLiteral("There is no sheet %1 in the workbook.").arg(index));
  QString error;
  bool ok = false;
  switch (detect(path)) {
    case Kind::Xls:
      ok = detail::readXls(path, index, out, &error, progress);
      break;
    case Kind::Xlsx:
      ok = detail::readXlsx(path, index, out, &error, progress);
      break;
    case Kind::None:
      error = notWorkbookText(path);
      break;
  }
  // A reader may have filled part of the sheet before failing, and callers are promised an empty
  // one.
  if (!ok) {
    out.columns.clear();
    out.notes.clear();
    throw WorkbookError(error);
  }
}

QString safeSheetName(const QString& name) {
  QString s = name;
  for (QChar& c : s)
    if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\') c = u'_';
  if (s.size() > 31) s.truncate(s.at(30).isHighSurrogate() ? 30 : 31);  // never half a character
  return s;
}

QString numberText(double value) {
  char buf[64];
  const int n = detail::formatNumber(value, buf, sizeof buf);
  return QString::fromLatin1(buf, n);
}

namespace {
// The cells come either from columns, with reader null, or from reader, with columns empty. Every
// limit that can be known beforehand is checked before a file is made.
void writeTable(const QString& path, const QString& sheetName, const QStringList& header,
                const std::vector<const TextColumn*>& columns, std::size_t rows, std::size_t cols,
                const CellReader* reader, const Progress& progress, const SheetLayout& layout) {
  const bool xlsx = path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
  const QLocale en(QLocale::English);

  // A .xlsx workbook takes more rows than one sheet holds on further sheets.
  const std::size_t maxRows = xlsx ? kXlsxMaxDataRows * kXlsxMaxSheets : kXlsMaxDataRows;
  // For .xlsx the limit is 1048575 * 255 = 267386625 data rows, as each further sheet has its own
  // header row.
  if (rows > maxRows) {
    throw WorkbookError(
        xlsx ? QStringLiteral("The .xlsx format holds at most %1 rows; the grid has %2.")
                   .arg(en.toString(qulonglong(maxRows)), en.toString(qulonglong(rows)))
             : QStringLiteral("The .xls format holds at most %1 rows; save as .xlsx for more (the grid has %2).")
                   .arg(en.toString(qulonglong(maxRows)), en.toString(qulonglong(rows))));
  }
  const std::size_t maxCols = xlsx ? kXlsxMaxColumns : kXlsMaxColumns;
  if (cols > maxCols) {
    throw WorkbookError(QStringLiteral("The %1 format holds at most %2 columns; the grid has %3.")
                            .arg(xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xls"))
                            .arg(maxCols)
                            .arg(cols));
  }
  // Counts UTF-16 units, the measure of the limit. Row 0 is the header, so callers pass r + 1 for
  // data row r, and the first data cell is reported as A2.
  const auto checkCell = [&](std::size_t col, std::size_t row, const QString& text) {
    if (text.size() <= kMaxCellChars) return;
    throw WorkbookError(QStringLiteral("Cell %1 holds %2 characters; a workbook cell holds at most %3.")
                            .arg(cellName(col, row), en.toString(qlonglong(text.size())),
                                 en.toString(qlonglong(kMaxCellChars))));
  };
  // UTF-8 never has fewer bytes than UTF-16 units, so only long byte runs need counting.
  for (qsizetype c = 0; c < header.size(); ++c)
    if (header[c].size() > kMaxCellChars) checkCell(std::size_t(c), 0, header[c]);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const TextColumn* col = columns[c];
    if (!col) continue;
    for (std::size_t r = 0; r < col->size(); ++r) {
      const QByteArrayView b = col->bytes(r);
      // Converts only texts whose byte count could exceed the limit: 20000 times "é" is 40000
      // bytes and gets converted, but passes with 20000 units.
      if (b.size() > kMaxCellChars) checkCell(c, r + 1, QString::fromUtf8(b));
    }
  }

  QString name = safeSheetName(sheetName);
  while (name.startsWith(u'\'')) name.remove(0, 1);  // workbooks refuse a name that starts or ends so
  while (name.endsWith(u'\'')) name.chop(1);
  // Reached with nothing left when the name was empty, blank or made only of apostrophes.
  if (name.trimmed().isEmpty()) name = QStringLiteral("Sheet1");

  const QFileInfo target(path);
  QString tmpPath;
  {
    // Made in the target's own folder so that the final rename stays on one file system and need
    // not copy.
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
      throw WorkbookError(QStringLiteral("Cannot write in the folder %1: %2")
                              .arg(QDir::toNativeSeparators(target.absolutePath()), tmp.errorString()));
    tmpPath = tmp.fileName();
    // A temporary file holds its handle until destroyed, and Windows renames no file held open:
    // only the name is kept, and the file is removed here when the save fails.
    tmp.setAutoRemove(false);
  }
  // Removes the temporary file on every way out before keep is set, including an exception thrown
  // by the caller's reader. It refers to tmpPath, which is declared earlier and so outlives it.
  struct RemovedUnlessKept {
    const QString& path;
    bool keep = false;
    ~RemovedUnlessKept() {
      if (!keep) QFile::remove(path);
    }
  } made{tmpPath};

  // Cells read as they are written are checked there: nothing is read twice.
  const CellReader checked = reader ? CellReader([&](std::size_t c, std::size_t r) {
    // A text that is too long throws from here through the running writer; the guard above then
    // removes the half-written file.
    const QByteArrayView b = (*reader)(c, r);
    if (b.size() > kMaxCellChars) checkCell(c, r + 1, QString::fromUtf8(b));
    return b;
  })
                                    : CellReader();
  detail::Table table{header, columns, cols, rows, layout};
  // The table only points to checked, which must stay alive until the writer returns. Without a
  // reader the pointer is left alone and the writer takes the columns.
  if (reader) table.reader = &checked;
  QString error;
  const bool ok = xlsx ? detail::writeXlsx(tmpPath, name, table, &error, progress)
                       : detail::writeXls(tmpPath, name, table, &error, progress);
  if (!ok) throw WorkbookError(error);

  // QTemporaryFile creates its file for the owner alone; without this the saved workbook would
  // keep those narrow permissions.
  QFile::setPermissions(tmpPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  std::error_code ec;
  // Replaces an existing target, which QFile::rename would refuse to do. Until this succeeds the
  // earlier file at path is untouched.
  std::filesystem::rename(fsPath(tmpPath), fsPath(path), ec);
  if (ec)
    throw WorkbookError(QStringLiteral("Cannot save %1: %2")
                            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(ec.message().c_str())));
  // Set last, so a failed rename still has the temporary file removed.
  made.keep = true;
}

}  // namespace

void writeSheet(const QString& path, const QString& sheetName, const QStringList& header,
                const std::vector<const TextColumn*>& columns, const Progress& progress, const SheetLayout& layout) {
  std::size_t rows = 0;
  // The longest column sets the row count. A null entry adds no rows but keeps its place in the
  // column count below.
  for (const TextColumn* c : columns)
    if (c) rows = std::max(rows, c->size());
  const std::size_t cols = std::max(std::size_t(header.size()), columns.size());
  writeTable(path, sheetName, header, columns, rows, cols, nullptr, progress, layout);
}

void writeSheet(const QString& path, const QString& sheetName, const QStringList& header, std::size_t rows,
                std::size_t cols, const CellReader& cell, const Progress& progress, const SheetLayout& layout) {
  // An empty list makes the length check over columns pass over nothing; the reader's cells are
  // checked as they are fetched.
  static const std::vector<const TextColumn*> none;
  writeTable(path, sheetName, header, none, rows, std::max(std::size_t(header.size()), cols), &cell, progress, layout);
}

}  // namespace qll::workbook
