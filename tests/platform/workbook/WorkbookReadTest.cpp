// Reading the first sheet of .xlsx packages (built here, part by part) and .xls fixtures.
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "WorkbookTestUtil.h"
#include "common/TestSupport.h"
#include "platform/workbook/Workbook.h"

using namespace qll::workbook;
using wbtest::Rows;

namespace {

// Besides serving as the default namespace of the sheet, shared strings, styles and default
// workbook parts, this is the URI that PrefixedElements binds to the prefix x, so the reader must
// match elements by namespace or local name and not by the literal tag text.
const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used in two roles: as the namespace behind r:id, and as the stem that rel() extends with a slash
// and a kind to form a relationship Type.
const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The rows go in as raw XML, so callers must escape markup characters themselves. The dimension
// says A1 whatever the rows hold, which means a reader that sized its grid from it would fail the
// wider cases. Passing the three values to one arg() call replaces the markers in a single pass,
// so a percent sign inside rows is not taken for a marker.
QByteArray sheetXml(const QString& rows) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<worksheet xmlns=\"%1\" xmlns:r=\"%2\"><dimension ref=\"A1\"/><sheetData>%3</sheetData>"
                        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
                        "</worksheet>")
      .arg(QLatin1String(kMain), QLatin1String(kRel), rows)
      .toUtf8();
}

// Cells with t="s" refer to the si items by zero-based position, so the order of the items
// matters: in AbsoluteTargets the items x and abs turn the indexes 1 and 0 into the row abs, x.
QByteArray stringsXml(const QString& items) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"%1\">%2</sst>")
      .arg(QLatin1String(kMain), items)
      .toUtf8();
}

// A target without a leading slash is resolved against the folder of the part that owns the
// relationships: worksheets/sheet1.xml listed for xl/workbook.xml means xl/worksheets/sheet1.xml.
// With a leading slash it starts at the package root, as in /xl/texts.xml.
QString rel(const QString& id, const QString& kind, const QString& target) {
  return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2/%3\" Target=\"%4\"/>").arg(id, QLatin1String(kRel), kind, target);
}

QString sheetRel(const QString& id, const QString& target) { return rel(id, QStringLiteral("worksheet"), target); }

// Keeps the text in the cell itself, so a case built with it needs no shared strings part. The
// text is not escaped here.
QString inlineCell(const QString& ref, const QString& text) {
  return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(ref, text);
}

// The cases fill this aggregate by position, so adding or reordering a field means changing every
// initializer, including those in the hostile cases below.
struct XlsxCase {
  // Becomes part of the gtest test name, so it must be unique within the suite and hold nothing
  // but letters, digits and underscores.
  const char* name;
  QString sheets;  // the <sheet> elements of xl/workbook.xml
  QString rels;    // the <Relationship> elements of xl/_rels/workbook.xml.rels
  // Part names have no leading slash. These come on top of the three parts that package() creates,
  // and Date1904FromTheWorkbookNotFromAnExtension also gives its own xl/workbook.xml.
  std::vector<std::pair<QString, QByteArray>> parts;
  // Expected result of sheetNames(): workbook order, with chart sheets left out.
  QStringList names;
  // Expected grid of the sheet at index 0. Rows are padded with empty strings to a common width,
  // so a sheet with only B1 filled is written as an empty string followed by its value.
  Rows rows;
};

// Builds the smallest package a case needs: content types, a workbook listing c.sheets and the
// workbook's relationships c.rels. A sheet is reached in two steps, from its r:id in the workbook
// to the Relationship with that Id and from there to the target part, so the ids in both strings
// must agree.
std::vector<std::pair<QString, QByteArray>> package(const XlsxCase& c) {
  std::vector<std::pair<QString, QByteArray>> parts = {
      {QStringLiteral("[Content_Types].xml"),
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {QStringLiteral("xl/workbook.xml"),
       QStringLiteral("<?xml version=\"1.0\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
           .arg(QLatin1String(kMain), QLatin1String(kRel), c.sheets)
           .toUtf8()},
      {QStringLiteral("xl/_rels/workbook.xml.rels"),
       QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1</Relationships>")
           .arg(c.rels)
           .toUtf8()}};
  // The case's own parts are appended and do not replace a default of the same name; for such a
  // case writeZip receives both entries, the default first.
  parts.insert(parts.end(), c.parts.begin(), c.parts.end());
  return parts;
}

const QString kOneSheet = QStringLiteral("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>");
// Resolved against xl/, this target is the part named by kSheet1, so the two must change together.
const QString kOneSheetRel = sheetRel(QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml"));
const QString kSheet1 = QStringLiteral("xl/worksheets/sheet1.xml");
const QString kStrings = QStringLiteral("xl/sharedStrings.xml");
// The ids rId9 here and rId8 for the styles differ from rId1 of the sheet, so these strings can be
// joined to kOneSheetRel without two relationships sharing an Id.
const QString kStringsRel = rel(QStringLiteral("rId9"), QStringLiteral("sharedStrings"), QStringLiteral("sharedStrings.xml"));

// The relationship stem of strict OOXML. The case that uses it for the package, workbook and sheet
// relationships checks that the reader accepts this spelling as well as the one in kRel.
const char kStrictRel[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";
const QString kStyles = QStringLiteral("xl/styles.xml");
const QString kStylesRel = rel(QStringLiteral("rId8"), QStringLiteral("styles"), QStringLiteral("styles.xml"));

// Custom formats 164-166 (date and time, elapsed, plain); the style formats' xf must not count.
QByteArray stylesXml(const QString& cellXfs) {
  // A cell's s attribute is a zero-based position in cellXfs. The xf in cellStyleXfs comes earlier
  // in the part and would shift the positions by one if counted: with the formats 0 and 14 in
  // cellXfs, s="1" must select 14, while a shifted count would select 0 and show a date as a plain
  // number.
  return QStringLiteral("<styleSheet xmlns=\"%1\"><numFmts count=\"3\">"
                        "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
                        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/><numFmt numFmtId=\"166\" formatCode=\"0.00\"/>"
                        "</numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                        "<cellXfs>%2</cellXfs></styleSheet>")
      .arg(QLatin1String(kMain), cellXfs)
      .toUtf8();
}

// Several cases fix the shape of the grid. Cells without a reference continue from the one before,
// so a cell after C2 lands in D2, and a row without a number follows the previous row. In
// EmptyRowInTheMiddleStaysTrailingEmptyRowsGo, the missing row 3 stays as a blank row because row
// 4 has text, while rows 6 and 7 are dropped. The empty text in C6 does not widen the grid either,
// so the result is four rows of two columns.
std::vector<XlsxCase> xlsxCases() {
  // Expected values follow the cell format. Under format 14 the serial 45352 reads 2024-03-01; 1.5
  // under [h]:mm:ss is one and a half days, hence 36:00:00; style 99 lies outside the six listed,
  // so 45352 stays a number. With date1904 set, serial 0 is 1904-01-01, and the x15:workbookPr
  // without that attribute must not reset it. Escapes are decoded once: _x005F_ gives an
  // underscore and the following x000D_ remains text, so the result is _x000D_ and not a carriage
  // return.
  return {
      {"FirstSheetIsFirstInWorkbookOrderNotSheetId1",
       QStringLiteral("<sheet name=\"Data\" sheetId=\"3\" r:id=\"rId2\"/><sheet name=\"Notes\" sheetId=\"1\" r:id=\"rId1\"/>"),
       sheetRel(QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")) +
           sheetRel(QStringLiteral("rId2"), QStringLiteral("worksheets/sheet2.xml")),
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\">") + inlineCell("A1", "notes") + "</row>")},
        {QStringLiteral("xl/worksheets/sheet2.xml"),
         sheetXml(QStringLiteral("<row r=\"1\">") + inlineCell("A1", "data") + "<c r=\"B1\"><v>1</v></c></row>")}},
       {"Data", "Notes"},
       {{"data", "1"}}},
      {"AbsoluteTargets",
       kOneSheet,
       sheetRel(QStringLiteral("rId1"), QStringLiteral("/xl/worksheets/data.xml")) +
           rel(QStringLiteral("rId2"), QStringLiteral("sharedStrings"), QStringLiteral("/xl/texts.xml")),
       {{QStringLiteral("xl/worksheets/data.xml"),
         sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>"))},
        {QStringLiteral("xl/texts.xml"), stringsXml(QStringLiteral("<si><t>x</t></si><si><t>abs</t></si>"))}},
       {"S"},
       {{"abs", "x"}}},
      {"NoSharedStrings",
       kOneSheet,
       kOneSheetRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\">") + inlineCell("A1", "only inline") + "<c r=\"B1\"><v>4</v></c></row>")}},
       {"S"},
       {{"only inline", "4"}}},
      {"RichTextRunsJoinedPhoneticSkippedEscapesDecoded",
       kOneSheet,
       kOneSheetRel + kStringsRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                          "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"))},
        {kStrings, stringsXml(QStringLiteral(
                       "<si><t>plain</t></si>"
                       "<si><r><t>漢</t></r><r><rPr><b/><sz val=\"11\"/></rPr><t xml:space=\"preserve\">字 </t></r>"
                       "<rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh><phoneticPr fontId=\"1\"/></si>"
                       "<si><t>a_x000D_b</t></si>"
                       "<si><t>_x005F_x000D_</t></si>"))}},
       {"S"},
       {{"plain", "漢字 ", "a\rb", "_x000D_"}}},
      {"CellsWithoutReferenceTakeTheNextColumnAndRow",
       kOneSheet,
       kOneSheetRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
                                          "<row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"))}},
       {"S"},
       {{"a", "2", "", ""}, {"", "", "3", "4"}}},
      {"CellTypes",
       kOneSheet,
       kOneSheetRel + kStringsRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\">"
                                          "<c r=\"A1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                                          "<c r=\"B1\" t=\"s\"><v>0</v></c>"
                                          "<c r=\"C1\" t=\"str\"><f>A1&amp;\"!\"</f><v>formula text</v></c>"
                                          "<c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"b\"><v>0</v></c>"
                                          "<c r=\"F1\" t=\"n\"><v>7</v></c>"
                                          "<c r=\"G1\" t=\"e\"><v>#N/A</v></c>"
                                          "<c r=\"H1\"><f>1/2</f><v>0.5</v></c>"
                                          "</row>"))},
        {kStrings, stringsXml(QStringLiteral("<si><t>shared</t></si>"))}},
       {"S"},
       {{"inline", "shared", "formula text", "TRUE", "FALSE", "7", "#N/A", "0.5"}}},
      {"NumbersKeepTheirDigits",
       kOneSheet,
       kOneSheetRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>20041213070512</v></c><c r=\"B1\"><v>3</v></c>"
                                          "<c r=\"C1\"><v>2.5</v></c><c r=\"D1\"><v>2.0041213070512E13</v></c>"
                                          "<c r=\"E1\"><v>0.10000000000000001</v></c><c r=\"F1\"><v>-0</v></c>"
                                          "<c r=\"G1\"><v>1E-3</v></c><c r=\"H1\"><v>03</v></c></row>"))}},
       {"S"},
       {{"20041213070512", "3", "2.5", "20041213070512", "0.1", "0", "0.001", "3"}}},
      {"EmptyRowInTheMiddleStaysTrailingEmptyRowsGo",
       kOneSheet,
       kOneSheetRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\">") + inlineCell("A1", "a") + "</row><row r=\"2\">" +
                           inlineCell("B2", "b") + "</row><row r=\"4\">" + inlineCell("A4", "d") +
                           "</row><row r=\"6\"><c r=\"A6\" s=\"1\"/><c r=\"C6\" t=\"inlineStr\"><is><t></t></is></c>"
                           "</row><row r=\"7\" ht=\"20\" customHeight=\"1\"/>")}},
       {"S"},
       {{"a", ""}, {"", "b"}, {"", ""}, {"d", ""}}},
      {"NumbersUnderTheirCellFormatsDateCellsErrors",
       kOneSheet,
       kOneSheetRel + kStylesRel,
       {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\">"
                                          "<c r=\"A1\" s=\"1\"><v>45352</v></c>"
                                          "<c r=\"B1\" s=\"2\"><v>45352.2916666667</v></c>"
                                          "<c r=\"C1\" s=\"3\"><v>1.5</v></c>"
                                          "<c r=\"D1\" s=\"4\"><v>0.75</v></c>"
                                          "<c r=\"E1\" s=\"5\"><v>2.5</v></c>"
                                          "<c r=\"F1\" s=\"99\"><v>45352</v></c>"
                                          "<c r=\"G1\" s=\"1\"><v>73110</v></c>"
                                          "<c r=\"H1\" s=\"1\" t=\"d\"><v>2024-03-01T07:00:00</v></c>"
                                          "<c r=\"I1\" t=\"d\"><v>2024-03-01T07:00:00</v></c>"
                                          "<c r=\"J1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                                          "<c r=\"K1\"><v>45352</v></c>"
                                          "</row>"))},
        {kStyles, stylesXml(QStringLiteral("<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                                           "<xf numFmtId=\"165\"/><xf numFmtId=\"20\"/><xf numFmtId=\"166\"/>"))}},
       {"S"},
       {{"2024-03-01", "2024-03-01 07:00:00", "36:00:00", "18:00:00", "2.5", "45352", "2100-03-01", "2024-03-01",
         "2024-03-01 07:00:00", "#DIV/0!", "45352"}}},
      {"Date1904FromTheWorkbookNotFromAnExtension",
       kOneSheet,
       kOneSheetRel + kStylesRel,
       {{QStringLiteral("xl/workbook.xml"),
         QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\" xmlns:x15=\"urn:x15\"><workbookPr date1904=\"true\"/>"
                        "<sheets>%3</sheets><extLst><ext><x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>"
                        "</workbook>")
             .arg(QLatin1String(kMain), QLatin1String(kRel), kOneSheet)
             .toUtf8()},
        {kSheet1, sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>43891</v></c>"
                                          "<c r=\"C1\" s=\"1\" t=\"d\"><v>2024-03-02</v></c></row>"))},
        {kStyles, stylesXml(QStringLiteral("<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"))}},
       {"S"},
       {{"1904-01-01", "2024-03-02", "2024-03-02"}}},
      {"WorkbookWhereThePackageSaysChartSheetsLeftOut",
       kOneSheet,
       kOneSheetRel,
       {{QStringLiteral("_rels/.rels"),
         QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"book/main.xml\"/>"
                        "</Relationships>")
             .arg(QLatin1String(kStrictRel))
             .toUtf8()},
        {QStringLiteral("book/main.xml"),
         QStringLiteral("<workbook xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" xmlns:r=\"%1\"><sheets>"
                        "<sheet name=\"Chart\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Data\" sheetId=\"2\" r:id=\"rId2\"/>"
                        "</sheets></workbook>")
             .arg(QLatin1String(kStrictRel))
             .toUtf8()},
        {QStringLiteral("book/_rels/main.xml.rels"),
         QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"%1/chartsheet\" Target=\"charts/c.xml\"/>"
                        "<Relationship Id=\"rId2\" Type=\"%1/worksheet\" Target=\"sheets/data.xml\"/>"
                        "<Relationship Id=\"rId3\" Type=\"%1/sharedStrings\" Target=\"/book/texts.xml\"/>"
                        "</Relationships>")
             .arg(QLatin1String(kStrictRel))
             .toUtf8()},
        {QStringLiteral("book/charts/c.xml"), "<chartsheet/>"},
        {QStringLiteral("book/sheets/data.xml"), sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"))},
        {QStringLiteral("book/texts.xml"), stringsXml(QStringLiteral("<si><t>here</t></si>"))}},
       {"Data"},
       {{"here"}}},
      {"PrefixedElements",
       kOneSheet,
       kOneSheetRel,
       {{kSheet1, QStringLiteral("<x:worksheet xmlns:x=\"%1\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"inlineStr\">"
                                 "<x:is><x:t>p</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>")
                      .arg(QLatin1String(kMain))
                      .toUtf8()}},
       {"S"},
       {{"", "p"}}},
  };
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of XlsxCase.
// Failure messages then show the case name instead of a dump of the object's bytes.
void PrintTo(const XlsxCase& c, std::ostream* os) { *os << c.name; }

class XlsxFixtures : public ::testing::TestWithParam<XlsxCase> {};

// Runs once per case: builds the package on disk, then checks the detected kind, the sheet names
// and the grid of the first sheet, in that order. The ASSERTs stop the test where later checks
// would work on a result that was not produced.
TEST_P(XlsxFixtures, FirstSheetReadsAsExpected) {
  const XlsxCase& c = GetParam();
  // Must outlive the uses of path, because its destructor removes the folder with the workbook in
  // it.
  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/book.xlsx";
  ASSERT_TRUE(wbtest::writeZip(path, package(c)));
  EXPECT_EQ(detect(path), Kind::Xlsx);

  QStringList names;
  QString error;
  // The lambda hands its result out through the captured names, and error receives the reason for
  // a failure. The streamed message is evaluated only when the assertion fails, after error has
  // been filled.
  ASSERT_TRUE(wbtest::succeeds([&] { sheetNames(path, names); }, error)) << error.toStdString();
  EXPECT_EQ(names, c.names);

  Sheet sheet;
  // Index 0 counts in the order of sheetNames() and not in the order of parts or sheet ids. In the
  // chart sheet case it means Data, although Chart stands first in the workbook.
  ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error)) << error.toStdString();
  // Compares the whole grid, so a missing pad cell or an extra trailing row fails the test just as
  // a wrong value does.
  EXPECT_EQ(wbtest::rowsOf(sheet), c.rows) << wbtest::show(wbtest::rowsOf(sheet));
}

// The lambda replaces gtest's numeric suffixes with the case names, so a single case can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(Workbook, XlsxFixtures, ::testing::ValuesIn(xlsxCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct XlsCase {
  // File name under QLL_FIXTURES. The part before the first dot becomes the test name, so it must
  // be unique in the suite and free of characters gtest rejects.
  const char* file;
  QStringList names;
  Rows rows;
};

void PrintTo(const XlsCase& c, std::ostream* os) { *os << c.file; }

class XlsFixtures : public ::testing::TestWithParam<XlsCase> {};

TEST_P(XlsFixtures, FirstSheetReadsAsExpected) {
  const XlsCase& c = GetParam();
  // QLL_FIXTURES has to be a string literal macro, since it is joined to the slash by the compiler
  // inside QStringLiteral.
  const QString path = QStringLiteral(QLL_FIXTURES "/") + c.file;
  EXPECT_EQ(detect(path), Kind::Xls);

  QStringList names;
  QString error;
  ASSERT_TRUE(wbtest::succeeds([&] { sheetNames(path, names); }, error)) << error.toStdString();
  EXPECT_EQ(names, c.names);

  Sheet sheet;
  ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error)) << error.toStdString();
  EXPECT_EQ(wbtest::rowsOf(sheet), c.rows) << wbtest::show(wbtest::rowsOf(sheet));
}

// These expectations describe binary files, so a fixture and its entry must change together. The
// blank fourth row of three_sheets.xls is spelled out as eight empty strings because an empty row
// between filled ones is kept at full width.
INSTANTIATE_TEST_SUITE_P(
    Workbook, XlsFixtures,
    ::testing::Values(
        // BIFF8 by LibreOffice; the last sheet is the active one, yet the first is read.
        XlsCase{"three_sheets.xls",
                {"First", "Second", "Third"},
                {{"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"},
                 {"1", "20041213070512", "R1", "L'1", "C7", "03", "E1", "P1"},
                 {"3", "2.5", "레시피", "", "", "x", "E2", "P2"},
                 {"", "", "", "", "", "", "", ""},
                 {"5", "20041213070513", "R2", "L2", "C8", "04", "E1", "P1"}}},
        XlsCase{"biff5.xls",
                {"Old"},
                {{"NUM", "DTIME", "TEXT"}, {"3", "20041213070512", "Café"}, {"2.5", "03", ""}, {"", "", ""}, {"7", "", "after gap"}}},
        XlsCase{"empty_string.xls", {"Sheet1"}, {{"A", "B", "C"}, {"", "x", "3"}}},
        // Formulas give their cached results; a chart sheet is no sheet to read, a chart drawn
        // in the worksheet is skipped.
        XlsCase{"formulas.xls",
                {"Log"},
                {{"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"},
                 {"1", "20041213070002", "R2", "TRUE", "#DIV/0!", "", "2024-03-01", "p1"},
                 {"2", "20041213070003", "R2b", "FALSE", "5", "www", "#N/A", "0.25"}}}),
    [](const auto& info) {
      // gtest allows no dot in a test name, so three_sheets.xls is registered as three_sheets.
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

// Covers an index other than 0 and the first index past the end, using the fixture whose three
// sheet names are checked above.
TEST(WorkbookRead, LaterSheetsByIndex) {
  const QString path = QStringLiteral(QLL_FIXTURES "/three_sheets.xls");
  Sheet sheet;
  QString error;
  ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 2, sheet); }, error)) << error.toStdString();
  EXPECT_EQ(wbtest::rowsOf(sheet), Rows({{"third sheet"}}));
  // The Sheet still holds the row from the successful read. Reusing it shows that a failed read
  // also clears old content, which the row count of 0 below confirms.
  EXPECT_FALSE(wbtest::succeeds([&] { readSheet(path, 3, sheet); }, error));
  // Indexes are zero-based in the call but one-based in the message, so index 3 is reported as
  // sheet 4.
  EXPECT_TRUE(error.contains("no sheet 4")) << error.toStdString();
  EXPECT_EQ(sheet.rowCount(), 0u);
}

}  // namespace

namespace {

// Broken and hostile files: each fails with a reason, in bounded time and memory.
struct HostileCase {
  const char* name;
  // Writes the file at the given path. It may use ASSERT macros, whose fatal failures the test
  // looks for after the call.
  std::function<void(const QString& path)> make;
  // Matched as a case-sensitive substring, so rewording an error message in the reader can break a
  // case here.
  const char* errorPart;  // part of the reason given
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Wraps one sheet part in an otherwise valid package, so that the sheet or the strings are what
// makes the read fail. Returns void because ASSERT_TRUE needs that; a failure leaves this function
// only, and the caller carries on.
void xlsxWithSheet(const QString& path, const QByteArray& sheet, const QByteArray& strings = {}) {
  // With no strings given, both the part and its relationship are left out, so the package does
  // not point to a part it lacks.
  XlsxCase c{"", kOneSheet, kOneSheetRel + (strings.isEmpty() ? QString() : kStringsRel), {{kSheet1, sheet}}, {}, {}};
  if (!strings.isEmpty()) c.parts.push_back({kStrings, strings});
  ASSERT_TRUE(wbtest::writeZip(path, package(c)));
}

// Keeps the first half, rounded down. A zip has its central directory at the end, so a halved
// .xlsx loses the index of its parts.
QByteArray truncated(const QByteArray& bytes) { return bytes.left(bytes.size() / 2); }

// The expected reasons separate the stages of reading. Unrecognised content is not an Excel
// workbook, a file recognised as .xls but unreadable is damaged, and later cases pass those checks
// and fail on the package, the XML, a cell or a size limit. A case is only useful if nothing
// earlier in that chain rejects its file first.
std::vector<HostileCase> hostileCases() {
  return {
      {"TextFileNamedXls", [](const QString& p) { qlltest::writeFile(p, "NUM,DTIME\n1,20041213070512\n"); },
       "not an Excel workbook"},
      {"EmptyFile", [](const QString& p) { qlltest::writeFile(p, ""); }, "not an Excel workbook"},
      {"TruncatedXls",
       [](const QString& p) { qlltest::writeFile(p, truncated(qlltest::readFile(QLL_FIXTURES "/three_sheets.xls"))); },
       "damaged"},
      {"OleHeaderOnly",
       [](const QString& p) { qlltest::writeFile(p, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')); },
       "damaged"},
      {"TruncatedXlsx",
       [](const QString& p) {
         // Writes a complete workbook first; the next line reads it back in full before
         // overwriting the same path with its first half.
         xlsxWithSheet(p, sheetXml(QStringLiteral("<row r=\"1\">") + inlineCell("A1", "x") + "</row>"));
         qlltest::writeFile(p, truncated(qlltest::readFile(p)));
       },
       "zip archive"},
      {"ZipWithoutWorkbook",
       [](const QString& p) { ASSERT_TRUE(wbtest::writeZip(p, {{QStringLiteral("word/document.xml"), "<w/>"}})); },
       "holds no Excel workbook"},
      {"MalformedSheetXml",
       [](const QString& p) { xlsxWithSheet(p, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row></sheetData>"); },
       "not well-formed"},
      {"SheetEndsEarly",
       [](const QString& p) { xlsxWithSheet(p, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"); },
       "not well-formed"},
      {"MalformedSharedStrings",
       [](const QString& p) {
         // The sheet is well formed and the t element in the strings is not closed, so the error
         // has to come from reading the shared strings part.
         xlsxWithSheet(p, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), "<sst><si><t>a</si></sst>");
       },
       "not well-formed"},
      {"TwoPartsOfOneName",
       [](const QString& p) {
         // The two names differ only in the case of one letter, so the duplicate check must
         // compare part names without regard to case.
         XlsxCase c{"", kOneSheet, kOneSheetRel, {{kSheet1, sheetXml(QStringLiteral("<row r=\"1\">") + inlineCell("A1", "x") + "</row>")},
                                                  {QStringLiteral("xl/worksheets/Sheet1.xml"), sheetXml(QString())}}, {}, {}};
         ASSERT_TRUE(wbtest::writeZip(p, package(c)));
       },
       "two parts named"},
      {"EntityExpansion",
       [](const QString& p) {
         QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
         // Each entity refers ten times to the one before it: b is ten copies of a, c is a
         // hundred, and k, ten levels up, is 10^10 copies. The expected reason is the document
         // type declaration itself, so the reader must refuse before expanding anything.
         for (char e = 'b'; e <= 'k'; ++e)
           doc += QStringLiteral("<!ENTITY %1 \"&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;\">").arg(QChar(e), QChar(e - 1)).toUtf8();
         doc += "]><worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>&k;</v></c></row></sheetData></worksheet>";
         xlsxWithSheet(p, doc);
       },
       "declares a document type"},
      {"MissingSharedText",
       [](const QString& p) {
         // The strings part holds one item, so 0 is the sole valid index and 5 points past the
         // end.
         xlsxWithSheet(p, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"), stringsXml("<si><t>a</t></si>"));
       },
       "missing shared text"},
      {"BadCellReference",
       [](const QString& p) { xlsxWithSheet(p, sheetXml("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>")); },
       "cell reference"},
      {"ColumnBeyondXfd",
       [](const QString& p) { xlsxWithSheet(p, sheetXml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")); },
       "beyond column XFD"},
      {"RowBeyondTheLastRow",
       [](const QString& p) { xlsxWithSheet(p, sheetXml("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")); },
       "beyond row 1,048,576"},
      {"RowsOutOfOrder",
       [](const QString& p) {
         // Both rows are valid by themselves; row 2 after row 5 is what must be refused.
         xlsxWithSheet(p, sheetXml("<row r=\"5\"><c r=\"A5\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"));
       },
       "out of order"},
      {"SheetPartMissing",
       [](const QString& p) {
         // The relationship names a sheet part that is not packed. The expected reason gives the
         // resolved name, xl/worksheets/sheet1.xml, and not the relative target.
         XlsxCase c{"", kOneSheet, kOneSheetRel, {}, {}, {}};
         ASSERT_TRUE(wbtest::writeZip(p, package(c)));
       },
       "no part xl/worksheets/sheet1.xml"},
      {"ZipBomb",
       [](const QString& p) {
         // 20 MiB of blanks inside the sheet deflate to about 20 KiB.
         QByteArray sheet = "<worksheet><sheetData>";
         // Blanks between elements are well-formed XML and add no cells, so neither the parser nor
         // the grid limit has a reason to object; what remains is the ratio of unpacked to packed
         // size.
         sheet += QByteArray(20 << 20, ' ');
         sheet += "</sheetData></worksheet>";
         xlsxWithSheet(p, sheet);
       },
       "zip bomb"},
      {"SparseCellsBlowUpTheGrid",
       [](const QString& p) {
         // Small on disk, but one cell in column XFD makes every row 16,384 cells wide.
         QByteArray rows = "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c></row>";
         // With row 1 this makes 5,000 stored cells but a padded grid of 5,000 x 16,384 =
         // 81,920,000, so the limit must apply to the grid and not to the count of stored cells.
         for (int r = 2; r <= 5000; ++r) rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>1</v></c></row>";
         xlsxWithSheet(p, sheetXml(QString::fromUtf8(rows)));
       },
       "too large"},
      {"SharedTextRepeatedTooOften",
       [](const QString& p) {
         // One 30,000-character text referenced by 10,000 cells would be 300 MB of cells.
         QByteArray rows;
         // The cells have no reference and fall into the first column, so the grid is just 10,000
         // x 1. The limit reached here is the total text, not the number of cells.
         for (int r = 1; r <= 10000; ++r) rows += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"s\"><v>0</v></c></row>";
         xlsxWithSheet(p, sheetXml(QString::fromUtf8(rows)), stringsXml("<si><t>" + QString(30000, u'x') + "</t></si>"));
       },
       "too large"},
  };
}

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

// Each file must fail with its own reason and leave the Sheet empty, without rows or columns from
// a part that was read before the error.
TEST_P(HostileFiles, FailWithAReason) {
  const HostileCase& c = GetParam();
  QTemporaryDir dir;
  // The packages built as .xlsx get this .xls name too, so their expected errors depend on the
  // kind being taken from the content.
  const QString path = qlltest::makeTempDir(dir) + "/bad.xls";
  c.make(path);
  // A fatal failure inside make returns from that function alone. Without this check the test
  // would go on to read a file that was not properly written and report a misleading second error.
  if (::testing::Test::HasFatalFailure()) return;

  Sheet sheet;
  QString error;
  EXPECT_FALSE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error));
  EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
  EXPECT_EQ(sheet.rowCount(), 0u);
  EXPECT_TRUE(sheet.columns.empty());
}

INSTANTIATE_TEST_SUITE_P(Workbook, HostileFiles, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Puts the name and the content at odds in both directions: an .xls workbook under an .xlsx name
// is still Xls, and plain text under .XLS is None.
TEST(WorkbookRead, DetectLooksAtTheBytesNotTheName) {
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  QFile::copy(QLL_FIXTURES "/three_sheets.xls", d + "/named.xlsx");
  EXPECT_EQ(detect(d + "/named.xlsx"), Kind::Xls);
  qlltest::writeFile(d + "/text.XLS", "hello");
  EXPECT_EQ(detect(d + "/text.XLS"), Kind::None);
  // detect() answers None for a missing file, the same as for unrecognised content, so the caller
  // learns the reason from sheetNames(), which fails with "does not exist" below.
  EXPECT_EQ(detect(d + "/missing.xls"), Kind::None);
  QStringList names;
  QString error;
  EXPECT_FALSE(wbtest::succeeds([&] { sheetNames(d + "/missing.xls", names); }, error));
  EXPECT_TRUE(error.contains("does not exist")) << error.toStdString();
}

}  // namespace
