/*
 * Drives the window's workbook commands from end to end: opening a workbook over a search result,
 * saving the grid, and importing opened rows into the database. Most tests start with a search
 * that fills the grid with 300 records, so both what a command changes and what it leaves alone
 * can be seen. File names are queued in fileAnswers before the click that uses them, and the boxes
 * shown are compared afterwards. Files for opening are made by openpyxl, by the program's own
 * record writer or from fixtures, and saved ones are read back by Python libraries.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <functional>

#include "MaintenanceSupport.h"
#include "common/TestSupport.h"
#include "platform/common/TextColumn.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Biff.h"
#include "platform/workbook/Workbook.h"

using Kind = qll::ScriptedDialogs::Shown::Kind;
using namespace qlltest;

namespace {

const QString kNotExcel = "File is not an Excel file or is locked and cannot be imported.";

// Builds full eight-column rows whose number shows in four cells: recordRows(1, 1) gives
// k1|20041213070001|R1|L1|C1|01|E1|P1. Numbers up to 59 keep DTIME a valid time.
QStringList recordRows(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i)
    out << QString("k%1|200412130700%2|R1|L%1|C1|%2|E1|P1").arg(i).arg(i, 2, 10, QChar('0'));
  return out;
}

// An empty string turns into an empty list, which is an empty row in the sheet; split alone would
// give a list with one empty cell.
std::vector<QStringList> sheetRows(const QStringList& rows) {
  std::vector<QStringList> out;
  for (const QString& r : rows) out.push_back(r.isEmpty() ? QStringList() : r.split('|'));
  return out;
}

// Leaves out the row count, the label and the stale charts, which differ between cases or are
// checked on their own.
GridSource sourceOf(qll::TQuarnLoaderLogAnalysis_Main& w) { return windowState(w).source; }

struct OpenCase {
  const char* name;
  QString fileName;
  // Creates the file at the given path; it runs after the search and before the click.
  std::function<void(const QString&)> make;
  QString notice;          // the one box shown, if any
  QStringList grid;        // vaSpread1 afterwards; empty: as the search left it
  // Needed beside grid because an empty list is also a real expectation: with false and {} the
  // grid must have no rows, with true it must still hold the search and grid is not looked at.
  bool keepsSearchGrid;
  GridSource state;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenFile : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenFile, LoadsTheFirstSheetUpToTheFirstEmptyRow) {
  QLL_NEEDS_HOST_PYTHON();
  const OpenCase& c = GetParam();
  Loaded t;
  t.search();
  auto& w = *t.w;
  // Remembered before the file is opened, for the cases in which a refused workbook must leave the
  // grid untouched.
  const QStringList searchGrid = gridRows(w.vaSpread1);
  const QString path = t.env.root() + "/" + c.fileName;
  c.make(path);
  t.env.dialogs.fileAnswers = {path};

  w.OpenFileXSLClick();

  ASSERT_EQ(t.env.dialogs.dialogsRun.size(), 1u);
  EXPECT_EQ(t.env.dialogs.dialogsRun[0].name, "OpenDialog2");
  EXPECT_EQ(t.env.dialogs.dialogsRun[0].title, "Import MS Office Excel");
  EXPECT_EQ(t.env.dialogs.texts(), c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
  EXPECT_EQ(gridRows(w.vaSpread1), c.keepsSearchGrid ? searchGrid : c.grid);
  EXPECT_EQ(sourceOf(w), c.state);
  // A notice here means that the file was refused, so the column count and the tab brought to the
  // front are checked only when there is none.
  if (c.notice.isEmpty()) {
    EXPECT_EQ(w.vaSpread1->MaxCols(), 8);
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  }
  // Neither the count nor Save as belong to the workbook.
  EXPECT_EQ(w.Label2->text(), "300");
  EXPECT_TRUE(w.SaveasXSL->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFile,
    ::testing::Values(
        OpenCase{"TextFileNamedXls", "notes.XLS",
                 [](const QString& p) { writeFile(p, "DTIME,RECIPE\n20041213070512,R1\n"); }, kNotExcel, {}, true,
                 kSearchGrid},
        OpenCase{"ThreeSheetsOnlyFirst", "three.xlsx",
                 [](const QString& p) {
                   // The sheet names contradict their order on purpose: the sheet in first place
                   // counts, here the one called Second.
                   writeXlsxWithOpenpyxl(p, {{"Second", sheetRows({"x1|x|x|x|x|x|x|x"})},
                                             {"First", sheetRows(recordRows(1, 3))},
                                             {"Third", sheetRows({"y1|y|y|y|y|y|y|y", "y2|y|y|y|y|y|y|y"})}});
                 },
                 {}, {"x1|x|x|x|x|x|x|x"}, false, kWorkbookGrid},
        OpenCase{"EmptyRowSixCuts", "gap.xlsx",
                 [](const QString& p) {
                   // Rows 1 to 5, an empty sixth and then 7 and 8: loading ends at the gap, so the
                   // last two must not appear.
                   writeXlsxWithOpenpyxl(p, {{"S", sheetRows(recordRows(1, 5) + QStringList{""} + recordRows(7, 8))}});
                 },
                 {}, recordRows(1, 5), false, kWorkbookGrid},
        OpenCase{"NoGapKeepsLastRow", "full.xlsx",
                 [](const QString& p) { writeXlsxWithOpenpyxl(p, {{"S", sheetRows(recordRows(1, 5))}}); }, {},
                 recordRows(1, 5), false, kWorkbookGrid},
        OpenCase{"EmptyKeyCellCuts", "key.xlsx",
                 [](const QString& p) {
                   // The third row has seven filled cells and only its first is empty. That is
                   // enough to end the loading, so row 4 is lost as well although it is complete.
                   writeXlsxWithOpenpyxl(p, {{"S", sheetRows(recordRows(1, 2) + QStringList{"|2004|R|L|C|W|E|P"} +
                                                             recordRows(4, 4))}});
                 },
                 {}, recordRows(1, 2), false, kWorkbookGrid},
        // The reason the workbook cannot be read comes on a second line.
        OpenCase{"PasswordProtected", "locked.xls",
                 [](const QString& p) {
                   using namespace qll::workbook::detail::biff;
                   // The stream consists of a start record, the FILEPASS record and an end record,
                   // without any sheet. The reader therefore has to name the password on meeting
                   // that record, before it looks for cells.
                   QByteArray bof(16, '\0'), stream;
                   patch16(bof, 0, 0x0600);
                   patch16(bof, 2, 0x0005);
                   record(stream, kBof, bof);
                   record(stream, 0x002F, QByteArray(54, '\x01'));  // FILEPASS
                   record(stream, kEof, {});
                   // ASSERT macros need a function returning void, which this lambda is. A failure
                   // leaves only the lambda; the test itself goes on to open the file.
                   ASSERT_TRUE(writeCompoundFile(p, stream, nullptr));
                 },
                 "Cannot return information for Excel file.\nThe workbook is protected by a password.", {}, true,
                 kSearchGrid},
        // No rows: the caption changes, buttons and tabs stay as the search left them.
        OpenCase{"EmptyWorkbook", "empty.xlsx",
                 [](const QString& p) { writeXlsxWithOpenpyxl(p, {{"S", {}}}); }, {}, {}, false,
                 GridSource{.caption = "Excel Data",
                            .importOn = false,
                            .exportOn = true,
                            .deleteOn = true,
                            .tabs = kAllCharts}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST that shares only the name with the parameterized suite. It runs as OpenFile.*,
// whereas the cases above run as Cases/OpenFile.*, so a filter on one does not select the other.
TEST(OpenFile, CancelChangesNothing) {
  Loaded t;
  t.search();
  t.env.dialogs.fileAnswers = {""};
  t.w->OpenFileXSLClick();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty());
  EXPECT_EQ(t.w->vaSpread1->MaxRows(), 300);
  EXPECT_EQ(sourceOf(*t.w), kSearchGrid);
}

// Open File on a copy of one of the workbook reader's fixtures, over the search's grid.
void openReaderFixture(Loaded& t, const QString& fixture) {
  const QString path = t.env.root() + "/" + fixture;
  // The fixture is copied into the test's own folder, so the window works on the copy and the
  // original stays as it is. cleanPath resolves the ".." steps from the fixture folder.
  writeFile(path, readFile(QDir::cleanPath(QStringLiteral(QLL_FIXTURES "/../../platform/workbook/fixtures/") + fixture)));
  t.env.dialogs.fileAnswers = {path};
  t.w->OpenFileXSLClick();
}

// Formula cells of an .xls come in as the values the sheet showed, and Import writes those.
TEST(OpenFile, FormulaResultsAreImportedAsShown) {
  Loaded t;
  t.search();
  auto& w = *t.w;
  openReaderFixture(t, "formulas.xls");
  ASSERT_EQ(sourceOf(w), kWorkbookGrid);
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('\n').toStdString();
  // Booleans and error values arrive as their text, and the two neighbouring bars in the first row
  // are an empty cell that must stay in place.
  const QStringList shown = {"1|20041213070002|R2|TRUE|#DIV/0!||2024-03-01|p1",
                             "2|20041213070003|R2b|FALSE|5|www|#N/A|0.25"};
  EXPECT_EQ(gridRows(w.vaSpread1), shown);

  // records() sorts by NUM and new records get higher numbers, so everything from this position on
  // is what Import added.
  const int before = recordCount(t.env.dbPath());
  w.ImportClick();
  QStringList written;
  // Drops the first cell, since records() returns rows without NUM: 1|20041213070002|R2 becomes
  // 20041213070002|R2.
  for (const QString& r : shown) written << r.section('|', 1);
  EXPECT_EQ(records(t.env.dbPath()).mid(before), written);
}

// A cell the reader had to cut is named in a message after the grid is loaded; the rest loads.
TEST(OpenFile, CutCellsAreToldAfterLoading) {
  Loaded t;
  t.search();
  auto& w = *t.w;
  openReaderFixture(t, "label_past_record.xls");
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"The workbook was loaded with changes:\n1 cell(s) could not be read and were left empty."});
  // CellText takes the column first: this is column 1 of row 2, a cell that was read in spite of
  // the cut one.
  EXPECT_EQ(w.vaSpread1->CellText(1, 2), "3");
  EXPECT_EQ(sourceOf(w), kWorkbookGrid);
}

struct SaveCase {
  const char* name;
  // True presses Export, false uses Save as; both have to ask with the same dialog and write the
  // same contents.
  bool viaExportButton;
  QString fileName;
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveWorkbook : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveWorkbook, WritesTheGridAsOneSheetNamedAfterTheRange) {
  QLL_NEEDS_HOST_PYTHON();
  const SaveCase& c = GetParam();
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QString path = t.env.root() + "/" + c.fileName;
  t.env.dialogs.fileAnswers = {path};
  c.viaExportButton ? w.ExportClick() : w.SaveasXSLClick();

  ASSERT_EQ(t.env.dialogs.dialogsRun.size(), 1u);
  EXPECT_EQ(t.env.dialogs.dialogsRun[0].name, "SaveDialog1");
  EXPECT_EQ(t.env.dialogs.dialogsRun[0].title, "Save MS Office Excel");
  EXPECT_TRUE(t.env.dialogs.dialogsRun[0].overwritePrompt);  // here a Yes really replaces
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Export complete."});

  // The range text passes through safeSheetName because Excel limits the length and the characters
  // of a sheet name. The expected name comes from the same function, so its rules are not tested
  // here.
  QStringList expected{"sheet:" + qll::workbook::safeSheetName("(" + w.StartDateText + " " + w.EndDateText + ")"),
                       logHeader().join('|')};
  // The grid's text must come back exactly. In the .xls cases this also requires NUM to be stored
  // as text, as xlrd returns numbers as floats and 1 would print as 1.0.
  expected += gridRows(w.vaSpread1);
  EXPECT_EQ(readWorkbookWithPython(path), expected);
}

// The upper-case names show that the format follows the extension in either case: the Python
// reader chooses its library that way and would fail on a file of the other format.
INSTANTIATE_TEST_SUITE_P(Cases, SaveWorkbook,
                         ::testing::Values(SaveCase{"ExportXls", true, "out.xls"},
                                           SaveCase{"ExportXlsx", true, "out.xlsx"},
                                           SaveCase{"SaveAsXls", false, "out.XLS"},
                                           SaveCase{"SaveAsXlsxUpperCase", false, "out.XLSX"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveWorkbook, CancelWritesNothing) {
  Loaded t;
  t.search();
  t.env.dialogs.fileAnswers = {""};
  t.w->ExportClick();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty());
  EXPECT_TRUE(QDir(t.env.root()).entryList({"*.xls", "*.XLS", "*.xlsx"}, QDir::Files).isEmpty());
}

TEST(SaveWorkbook, FailureNamesTheReasonOnASecondLine) {
  // No sample log is loaded; only the number of rows matters for this failure.
  WindowEnv env;
  auto& w = env.open();
  // One row more than an .xls sheet holds.
  const int rows = int(qll::workbook::kXlsMaxDataRows) + 1;
  std::vector<qll::TextColumn> cols(8);
  for (int i = 0; i < rows; ++i)
    for (auto& col : cols) col.append(QByteArrayView("1"));
  // Columns are handed over whole, as in bigGrid, instead of setting more than half a million
  // cells one at a time.
  w.vaSpread1->LoadColumns(std::move(cols));
  env.dialogs.fileAnswers = {env.root() + "/big.xls"};
  w.ExportClick();
  const QStringList shown = env.dialogs.texts();
  ASSERT_EQ(shown.size(), 1);
  const QStringList lines = shown[0].split('\n');
  // One line for the outcome and one for the reason, whose wording is left open; it only must not
  // be blank.
  ASSERT_EQ(lines.size(), 2) << shown[0].toStdString();
  EXPECT_EQ(lines[0], "Export did not succeed.");
  EXPECT_FALSE(lines[1].trimmed().isEmpty());
}

struct RoundTripCase {
  const char* name;
  QString fileName;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, SearchExportOpenImportGivesTheSameRecords) {
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QStringList searched = gridRows(w.vaSpread1);
  const QStringList before = records(t.env.dbPath());
  const QString path = t.env.root() + "/" + GetParam().fileName;
  // One answer for each dialog, in the order of the clicks: the first for saving, the second for
  // opening the same file.
  t.env.dialogs.fileAnswers = {path, path};

  w.ExportClick();
  w.OpenFileXSLClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Export complete."});
  // Export writes the header as the sheet's first line. It must return to row 0, or the grid would
  // hold 301 rows and not match the search.
  EXPECT_EQ(w.vaSpread1->CellText(1, 0), "NUM");
  EXPECT_EQ(gridRows(w.vaSpread1), searched);
  EXPECT_EQ(sourceOf(w), kWorkbookGrid);

  t.env.dialogs.clear();
  w.ImportClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"데이터 베이스에 입력 하시겠습니까?"});
  // Import appends without looking for duplicates, so the table then holds the same 300 records
  // twice.
  EXPECT_EQ(records(t.env.dbPath()), before + before);
  // The workbook's NUM cells say 1 to 300, yet the imported records are numbered onward from the
  // highest number in use.
  EXPECT_EQ(queryRows(t.env.dbPath(), "SELECT MIN(NUM), MAX(NUM) FROM LD_MAIN WHERE NUM > 300"),
            QStringList{"301|600"});

  // The workbook's NUM column names records, but not necessarily these: Delete keeps to the grid.
  t.env.dialogs.clear();
  // Selects grid rows 3 and 4, which are indexes 2 and 3 in the list below.
  w.vaSpread1->AddSelection(-1, 3, -1, 4);
  w.DeleteClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"선택된 ROW를 삭제 하시겠습니까?"});
  QStringList left = searched;
  // The higher index goes first; removing index 2 first would move the fourth row down to 2, and
  // index 3 would then hit the fifth.
  left.removeAt(3);
  left.removeAt(2);
  EXPECT_EQ(gridRows(w.vaSpread1), left);
  // The 300 original and 300 imported records are all still there, so deleting from an opened
  // workbook touched only the grid.
  EXPECT_EQ(recordCount(t.env.dbPath()), 600);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(RoundTripCase{"Xls", "trip.xls"}, RoundTripCase{"Xlsx", "trip.xlsx"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
