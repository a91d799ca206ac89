// Any bytes as a workbook file (QLL_FUZZ_SUFFIX: ".xls" or ".xlsx"): the reader must fail cleanly
// or read a sheet, never crash or hang.
#include <QTemporaryDir>
#include <QFile>
#include <cstdint>

#include "platform/workbook/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.path() + "/input" QLL_FUZZ_SUFFIX;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  f.write(reinterpret_cast<const char*>(data), qint64(size));
  f.close();
  QStringList names;
  try {
    qll::workbook::sheetNames(path, names);
  } catch (const qll::workbook::WorkbookError&) {
  }
  qll::workbook::Sheet sheet;
  try {
    qll::workbook::readSheet(path, 0, sheet);
  } catch (const qll::workbook::WorkbookError&) {
  }
  return 0;
}
