// The grid's workbook calls: export, open and import back, the header row, the first sheet.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

using qll::TextColumn;
using qll::TvaSpread;

namespace {

// An imported first row has to hold these eight names, in this order and letter case, to become
// the header row; anything after them must be empty.
const QStringList kLogHeader = {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};
const QString kThreeSheets = QStringLiteral(QLL_SOURCE_DIR "/tests/platform/workbook/fixtures/three_sheets.xls");

using Rows = std::vector<QStringList>;

// Loads the data as whole columns, then writes the header names into row 0 through the grid's
// current cell. Grid columns count from 1 and list indexes from 0, so header[0] goes to column 1.
void fill(TvaSpread& g, const QStringList& header, const Rows& rows) {
  std::vector<TextColumn> columns(std::size_t(header.size()));
  // value(c) gives an empty text past the end of a short row, so the columns end up equally long:
  // {"x"} under ten headers becomes x and nine empty cells.
  for (const QStringList& r : rows)
    for (qsizetype c = 0; c < header.size(); ++c) columns[std::size_t(c)].append(r.value(c));
  g.SetMaxCols(int(header.size()));
  g.LoadColumns(std::move(columns));
  g.SetRow(0);
  for (qsizetype c = 0; c < header.size(); ++c) {
    g.SetCol(int(c) + 1);
    g.SetText(header[c]);
  }
}

QStringList headerOf(const TvaSpread& g) {
  QStringList h;
  for (int c = 1; c <= g.MaxCols(); ++c) h << g.CellText(c, 0);
  return h;
}

// Reads the data rows alone: they start at 1, since row 0 holds the header.
Rows rowsOf(const TvaSpread& g) {
  Rows rows;
  for (int r = 1; r <= g.MaxRows(); ++r) {
    QStringList row;
    for (int c = 1; c <= g.MaxCols(); ++c) row << g.CellText(c, r);
    rows.push_back(row);
  }
  return rows;
}

// Open File's three grid calls; false when any fails.
bool openIntoGrid(TvaSpread& g, const QString& file, QStringList& list, int& count) {
  if (g.IsExcelFile(file) != 1) return false;
  int handle = 0;
  if (!g.GetExcelSheetList(file, list, count, QString(), handle, true)) return false;
  // An EXPECT, because gtest's ASSERT macros return nothing and don't compile in a function that
  // returns bool.
  EXPECT_GT(handle, 0);
  return g.ImportExcelSheet(handle, 0);
}

class SpreadWorkbookRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(SpreadWorkbookRoundTrip, ExportThenOpenGivesTheSameGridWithItsHeaderRow) {
  // Texts that a careless round trip would change: 03 would lose its zero as a number, and the
  // apostrophe, the Korean texts and the empty cell must come back as they were.
  const Rows data = {{"1", "20041213070512", "레시피", "L'1", "C7", "03", "E1", "P1"},
                     {"2", "20041213070513", "R2", "", "C8", "04", "E2", "공정"}};
  TvaSpread source;
  fill(source, kLogHeader, data);
  QTemporaryDir dir;
  const QString file = qlltest::makeTempDir(dir) + "/export" + GetParam();
  ASSERT_TRUE(source.ExportToExcel(file, "(2004/12/13 2004/12/14)", QString())) << source.LastWorkbookError().toStdString();
  EXPECT_TRUE(source.LastWorkbookError().isEmpty());

  TvaSpread target;
  // The target starts with ten columns and three rows, more than the eight by two of the sheet, so
  // anything the import left behind would show in the counts and texts below.
  fill(target, {"old", "grid", "with", "more", "columns", "than", "the", "sheet", "has", "!"}, {{"x"}, {"y"}, {"z"}});
  QStringList list(4);
  int count = 0;
  ASSERT_TRUE(openIntoGrid(target, file, list, count)) << target.LastWorkbookError().toStdString();
  // Excel allows no slash in a sheet name, so the export puts underscores there; the three places
  // the single name doesn't need stay empty.
  EXPECT_EQ(list, QStringList({"(2004_12_13 2004_12_14)", "", "", ""}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(target.MaxCols(), 8);
  EXPECT_EQ(headerOf(target), kLogHeader);
  EXPECT_EQ(rowsOf(target), data);
}

// gtest takes only letters, digits and underscores in test names, so param + 1 steps over the dot:
// .xls gives xls.
INSTANTIATE_TEST_SUITE_P(Spread, SpreadWorkbookRoundTrip, ::testing::Values(".xls", ".xlsx"),
                         [](const auto& info) { return std::string(info.param + 1); });

// When the first row is the log header it becomes the header row; anything else is data
// under column letters.
TEST(SpreadWorkbook, HeaderRowOnlyForExactlyTheLogColumns) {
  const QStringList exact = kLogHeader;
  QStringList lower = kLogHeader;
  lower[0] = "num";
  QStringList withExtraEmpty = kLogHeader + QStringList{""};
  QStringList withExtraText = kLogHeader + QStringList{"NOTE"};
  const struct {
    const char* name;
    QStringList firstRow;
    bool header;
  } cases[] = {{"exact", exact, true},
               {"lower case", lower, false},
               {"extra empty cell", withExtraEmpty, true},
               {"extra text", withExtraText, false},
               {"first seven", kLogHeader.mid(0, 7), false}};
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  for (const auto& c : cases) {
    // The second row is nine columns wide, so a ninth cell of the first row exists.
    std::vector<TextColumn> columns(9);
    for (std::size_t i = 0; i < 9; ++i) columns[i].append(QStringLiteral("v%1").arg(i));
    std::vector<const TextColumn*> p;
    for (const TextColumn& t : columns) p.push_back(&t);
    const QString file = d + "/h.xlsx";
    ASSERT_NO_THROW(qll::workbook::writeSheet(file, "S", c.firstRow, p));

    TvaSpread g;
    QStringList list;
    int count = 0;
    ASSERT_TRUE(openIntoGrid(g, file, list, count)) << c.name;
    EXPECT_EQ(list, QStringList{"S"}) << c.name;  // an empty list takes all names
    EXPECT_EQ(g.MaxCols(), 9) << c.name;
    if (c.header) {
      // The ninth column has no name in the file and gets its column letter, I; the first row has
      // moved into the header, which leaves one data row.
      EXPECT_EQ(headerOf(g), kLogHeader + QStringList{"I"}) << c.name;
      EXPECT_EQ(g.MaxRows(), 1) << c.name;
    } else {
      EXPECT_EQ(headerOf(g), QStringList({"A", "B", "C", "D", "E", "F", "G", "H", "I"})) << c.name;
      EXPECT_EQ(g.MaxRows(), 2) << c.name;
      EXPECT_EQ(g.CellText(1, 1), c.firstRow.value(0)) << c.name;
    }
    EXPECT_EQ(g.CellText(9, g.MaxRows()), "v8") << c.name;
  }
}

TEST(SpreadWorkbook, ThreeSheetWorkbookLoadsTheFirst) {
  TvaSpread g;
  QStringList list(4);
  int count = 0;
  ASSERT_TRUE(openIntoGrid(g, kThreeSheets, list, count)) << g.LastWorkbookError().toStdString();
  EXPECT_EQ(list, QStringList({"First", "Second", "Third", ""}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(headerOf(g), kLogHeader);
  // The row of empty texts lies between filled ones and is kept, so later rows don't move up.
  EXPECT_EQ(rowsOf(g), Rows({{"1", "20041213070512", "R1", "L'1", "C7", "03", "E1", "P1"},
                             {"3", "2.5", "레시피", "", "", "x", "E2", "P2"},
                             {"", "", "", "", "", "", "", ""},
                             {"5", "20041213070513", "R2", "L2", "C8", "04", "E1", "P1"}}));

  QStringList two(2);
  int handle = 0;
  ASSERT_TRUE(g.GetExcelSheetList(kThreeSheets, two, count, QString(), handle, true));
  EXPECT_EQ(two, QStringList({"First", "Second"}));  // no more than the list has room for
  EXPECT_EQ(count, 3);
  // Index 2 is the third sheet although only two names fitted into the list: the index counts the
  // workbook's sheets, not the names returned. Its only row isn't the log header, so it stays data
  // under A.
  ASSERT_TRUE(g.ImportExcelSheet(handle, 2));
  EXPECT_EQ(headerOf(g), QStringList{"A"});
  EXPECT_EQ(rowsOf(g), Rows{{"third sheet"}});
}

TEST(SpreadWorkbook, FilesThatAreNotWorkbooksAndBadHandles) {
  QTemporaryDir dir;
  const QString text = qlltest::makeTempDir(dir) + "/data.XLS";
  qlltest::writeFile(text, "NUM,DTIME\n1,20041213070512\n");
  TvaSpread g;
  fill(g, {"A"}, {{"keep"}});
  // The name ends in .XLS but the content is plain text, so the answer comes from the content.
  EXPECT_EQ(g.IsExcelFile(text), 0);
  EXPECT_EQ(g.IsExcelFile(dir.path() + "/missing.xls"), 0);
  EXPECT_EQ(g.IsExcelFile(kThreeSheets), 1);

  QStringList list(4);
  int count = -1;
  // Starts at -1 so that the check below can tell a handle left alone from one set to 0.
  int handle = -1;
  EXPECT_FALSE(g.GetExcelSheetList(text, list, count, QString(), handle, true));
  EXPECT_FALSE(g.LastWorkbookError().isEmpty());
  EXPECT_EQ(handle, -1);
  EXPECT_FALSE(g.ImportExcelSheet(987654, 0));
  EXPECT_TRUE(g.LastWorkbookError().contains("987654")) << g.LastWorkbookError().toStdString();
  EXPECT_EQ(rowsOf(g), Rows{{"keep"}});  // a failed import leaves the grid alone
}

TEST(SpreadWorkbook, ExportBeyondTheXlsRowsFailsWithTheReason) {
  TvaSpread g;
  std::vector<TextColumn> columns(1);
  // One row too many for .xls: its sheets have 65,536 rows and the header takes one, which leaves
  // 65,535 for data.
  columns[0].resize(qll::workbook::kXlsMaxDataRows + 1);
  g.SetMaxCols(1);
  g.LoadColumns(std::move(columns));
  QTemporaryDir dir;
  const QString file = qlltest::makeTempDir(dir) + "/big.xls";
  EXPECT_FALSE(g.ExportToExcel(file, "S", QString()));
  EXPECT_TRUE(g.LastWorkbookError().contains("65,535")) << g.LastWorkbookError().toStdString();
  EXPECT_FALSE(QFile::exists(file));
  // The same rows fit into .xlsx, and the success also clears the error left by the failed export.
  ASSERT_TRUE(g.ExportToExcel(qlltest::makeTempDir(dir) + "/big.xlsx", "S", QString()))
      << g.LastWorkbookError().toStdString();
  EXPECT_TRUE(g.LastWorkbookError().isEmpty());
}

}  // namespace
