// .xls (BIFF5/BIFF8) through FreeXL.
#include <QFile>
#include <freexl.h>

#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook::detail {

namespace {

QString freexlText(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
      return QStringLiteral("The file cannot be opened.");
    case FREEXL_INSUFFICIENT_MEMORY:
      return QStringLiteral("Not enough memory to read the workbook.");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
      return QStringLiteral("The workbook's texts are in a character set that cannot be read.");
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
      return QStringLiteral("The workbook has no such sheet.");
    default:
      return QStringLiteral("The .xls workbook is damaged or of an unsupported kind (FreeXL error %1).").arg(rc);
  }
}

// FreeXL wants closing even after a failed open.
class Handle {
 public:
  ~Handle() {
    if (h_) freexl_close(h_);
  }
  const void* h_ = nullptr;
};

bool open(const QString& path, bool infoOnly, Handle& h, unsigned& sheets, PreparedXls& prepared, QString* error) {
  if (!prepareXls(path, prepared, error)) return false;
  const QByteArray name = QFile::encodeName(prepared.path);
  const int rc = infoOnly ? freexl_open_info(name.constData(), &h.h_) : freexl_open(name.constData(), &h.h_);
  if (rc != FREEXL_OK) {
    fail(error, freexlText(rc));
    return false;
  }
  unsigned info = 0;
  if (freexl_get_info(h.h_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
    fail(error, QStringLiteral("The workbook is protected by a password."));
    return false;
  }
  if (freexl_get_info(h.h_, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
    fail(error, QStringLiteral("The .xls workbook holds no sheet that can be read."));
    return false;
  }
  return true;
}

}  // namespace

bool xlsSheetNames(const QString& path, QStringList& names, QString* error) {
  Handle h;
  unsigned sheets = 0;
  PreparedXls prepared;
  if (!open(path, true, h, sheets, prepared, error)) return false;
  for (unsigned i = 0; i < sheets && i <= 0xFFFF; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(h.h_, (unsigned short)i, &name) != FREEXL_OK || !name) {
      fail(error, QStringLiteral("The name of sheet %1 cannot be read.").arg(i + 1));
      return false;
    }
    names << QString::fromUtf8(name);
  }
  return true;
}

bool readXls(const QString& path, int index, Sheet& out, QString* error) {
  Handle h;
  unsigned sheets = 0;
  PreparedXls prepared;
  if (!open(path, false, h, sheets, prepared, error)) return false;
  if (unsigned(index) >= sheets) {
    fail(error, QStringLiteral("The workbook has %1 sheet(s); there is no sheet %2.").arg(sheets).arg(index + 1));
    return false;
  }
  // FreeXL starts on the last sheet.
  int rc = freexl_select_active_worksheet(h.h_, (unsigned short)index);
  unsigned rows = 0;
  unsigned short cols = 0;
  if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(h.h_, &rows, &cols);  // counts, not last indexes
  if (rc != FREEXL_OK) {
    fail(error, freexlText(rc));
    return false;
  }
  SheetBuilder b(out);
  char num[64];
  for (unsigned r = 0; r < rows; ++r) {
    if (!b.beginRow(r, error)) return false;
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      rc = freexl_get_cell_value(h.h_, r, c, &v);
      if (rc != FREEXL_OK) {
        fail(error, freexlText(rc));
        return false;
      }
      QByteArrayView text;
      switch (v.type) {
        case FREEXL_CELL_INT:
          text = QByteArrayView(num, formatNumber(double(v.value.int_value), num, sizeof num));
          break;
        case FREEXL_CELL_DOUBLE:
          text = QByteArrayView(num, formatNumber(v.value.double_value, num, sizeof num));
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (v.value.text_value) text = QByteArrayView(v.value.text_value);
          if (!prepared.emptyMarker.isEmpty() && text == QByteArrayView(prepared.emptyMarker)) text = {};
          break;
        default:
          break;
      }
      if (!b.cell(c, text, error)) return false;
    }
  }
  b.finish();
  return true;
}

}  // namespace qll::workbook::detail
