#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "MaintenanceSupport.h"
#include "TestSupport.h"
#include "app/MainWindow.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

using qlltest::Loaded;

namespace {
constexpr int kAnalysisFilter = 2;  // after the two designed types of the Save dialog

QStringList exportForAnalysis(Loaded& t, const QString& file) {
  t.env.dialogs.clear();
  t.env.dialogs.fileAnswers = {file};
  t.env.dialogs.filterAnswers = {kAnalysisFilter};
  t.w->ExportClick();
  return t.shown();
}
}  // namespace

// A search exported for analysis, read back with openpyxl: NUM a number, DTIME a real date-time,
// wafer names like "01" still texts, the header frozen and filtered, columns as wide as their texts.
TEST(AnalysisExport, TypedCellsFrozenHeaderFilterAndWidths) {
  QLL_NEEDS_HOST_PYTHON();
  Loaded t;
  t.search();
  QTemporaryDir dir;
  const QString file = dir.filePath("analysis.xlsx");
  EXPECT_EQ(exportForAnalysis(t, file), QStringList{"Export complete."});
  EXPECT_EQ(t.env.dialogs.dialogsRun.at(0).filters.at(kAnalysisFilter), "Excel workbook for analysis (*.xlsx)|*.xlsx");

  const QStringList lines = qlltest::readTypedXlsx(file);
  ASSERT_GE(lines.size(), 5 + 300);
  EXPECT_EQ(lines[0], "sheet:" + qll::workbook::safeSheetName("(" + t.w->StartDateText + " " + t.w->EndDateText + ")"));
  EXPECT_EQ(lines[1], "frozen:A2");
  EXPECT_EQ(lines[2], "filter:A1:H301");
  const QStringList widths = lines[3].mid(7).split(',');
  ASSERT_EQ(widths.size(), 8);
  EXPECT_GE(widths[1].toInt(), 19) << "a date-time needs its 19 characters";
  EXPECT_EQ(lines[4], "str:NUM|str:DTIME|str:RECIPE|str:LOT|str:CST|str:WAFER|str:EQP|str:PROCESS");
  const QStringList db = qlltest::queryRows(t.env.dbPath(), "SELECT NUM,DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS FROM LD_MAIN ORDER BY NUM");
  ASSERT_EQ(lines.size(), 5 + db.size());
  for (qsizetype r = 0; r < db.size(); ++r) {
    const QStringList v = db[r].split('|');
    const QString dtime = QDateTime::fromString(v[1], "yyyyMMddHHmmss").toString("yyyy-MM-dd HH:mm:ss");
    ASSERT_EQ(lines[5 + r], "int:" + v[0] + "|datetime:" + dtime + "|str:" + v[2] + "|str:" + v[3] + "|str:" + v[4] +
                                "|str:" + v[5] + "|str:" + v[6] + "|str:" + v[7])
        << "row " << r;
  }
}

// Texts that are not what their column's kind wants stay texts; a write that cannot be made says
// why and leaves no file; the designed export is still the dialog's first choice.
TEST(AnalysisExport, OddCellsStayTextsAndAFailedWriteSaysWhy) {
  QLL_NEEDS_HOST_PYTHON();
  Loaded t;
  qlltest::fillGrid(t.w->vaSpread1, qlltest::logHeader(),
                    {"7|20041313070000|R1|L1|C1|01|E1|P1", "x8|2004121307|R'2|L2|C2|002|E1|P2", "9||R3|L3|C3||E2|Q1"});
  QTemporaryDir dir;
  const QString file = dir.filePath("odd.xlsx");
  EXPECT_EQ(exportForAnalysis(t, file), QStringList{"Export complete."});
  const QStringList lines = qlltest::readTypedXlsx(file);
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[5], "int:7|str:20041313070000|str:R1|str:L1|str:C1|str:01|str:E1|str:P1");
  EXPECT_EQ(lines[6], "str:x8|str:2004121307|str:R'2|str:L2|str:C2|str:002|str:E1|str:P2");
  EXPECT_EQ(lines[7], "int:9||str:R3|str:L3|str:C3||str:E2|str:Q1");

  const QString missing = dir.filePath("no/such/folder/out.xlsx");
  const QStringList said = exportForAnalysis(t, missing);
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].startsWith("Export did not succeed.\n")) << said[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(missing));
}
