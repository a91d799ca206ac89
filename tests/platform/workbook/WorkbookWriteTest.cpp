// Writing sheets: our writers checked by our readers and by independent ones (xlrd, openpyxl,
// LibreOffice); limits; the file under the chosen name is only ever a complete workbook.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "WorkbookTestUtil.h"
#include "common/TestSupport.h"
#include "platform/workbook/Workbook.h"

using namespace qll::workbook;
using qll::TextColumn;
using wbtest::Rows;

namespace {

// The sample, size and header-only tests share these eight names. XlsSizes builds exactly eight
// columns and its script asserts `ncols == 8`, so a ninth name has to be matched there.
const QStringList kHeader = {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};

// A sheet held by column, as writeSheet takes it, with its header kept apart. The columns are
// expected to be equally long, because rows() takes the row count from the first one.
struct Grid {
  QStringList header;
  std::vector<TextColumn> columns;

  // The pointers refer into this Grid's own `columns`, so they hold until the Grid dies or the
  // vector grows. Callers pass the result straight to writeSheet while the Grid is alive.
  std::vector<const TextColumn*> pointers() const {
    std::vector<const TextColumn*> p;
    for (const TextColumn& c : columns) p.push_back(&c);
    return p;
  }
  // Header and data as a reader returns them.
  Rows rows() const {
    // The braces make the header the first row, so data row r ends up at index r + 1. At least one
    // column must exist, since `columns.front()` is undefined on an empty vector.
    Rows rows{header};
    for (std::size_t r = 0; r < columns.front().size(); ++r) {
      QStringList row;
      for (const TextColumn& c : columns) row << c.text(r);
      rows.push_back(row);
    }
    return rows;
  }
};

// Turns rows into columns. A row shorter than the header is filled up with empty texts, and cells
// beyond the header are dropped: under {"A", "B"}, the row {"1"} becomes "1" and "".
Grid gridOf(const QStringList& header, const Rows& data) {
  Grid g{header, std::vector<TextColumn>(std::size_t(header.size()))};
  for (const QStringList& row : data)
    for (qsizetype c = 0; c < header.size(); ++c) g.columns[std::size_t(c)].append(c < row.size() ? row[c] : QString());
  return g;
}

// Texts that a careless writer would turn into numbers, formulas or broken records.
Grid sampleGrid() {
  // "03", "1E5" and the 14-digit times would change if stored as numbers, and "=SUM(A1:A2)" would
  // become a formula. The 5,000 Hangul characters (10,000 bytes in UTF-16) and the 9,000 letters
  // each exceed one .xls record. "_x000D_" and "a_x0041_b" look like the character escapes of
  // .xlsx and must come back literally. The last row ends in a text after a run of empty cells, so
  // a writer that drops empties would shift it.
  return gridOf(kHeader, {{"1", "20041213070512", "레시피-A", "L'1", "C7", "03", "E1", "P1"},
                          {"2", "20041213070513", "say \"hi\"", "", "C8", "", "E2", "P2"},
                          {"3", "2.50", "line1\nline2", "tab\there", "=SUM(A1:A2)", "0", "E3", ""},
                          {"4", QString(5000, QChar(0xD55C)), QString(9000, u'x'), "<&>", "C9", "1E5", "E4", "P4"},
                          {"5", "_x000D_", "a_x0041_b", "", "", "", "", "last"}});
}

// Slashes are not allowed in a sheet name, so the tests write this one and expect to find
// kSafeSheetName, where each slash has become an underscore.
const QString kSheetName = QStringLiteral("(2004/12/13 2004/12/14)");
const QString kSafeSheetName = QStringLiteral("(2004_12_13 2004_12_14)");

// Rows without trailing empty cells: independent readers differ in how they pad.
Rows trimmed(Rows rows) {
  // Cells go first and rows second, because a row of empty texts counts as empty only after its
  // cells are removed. Empty cells between texts stay, so a shifted column still shows up.
  for (QStringList& r : rows)
    while (!r.isEmpty() && r.last().isEmpty()) r.removeLast();
  while (!rows.empty() && rows.back().isEmpty()) rows.pop_back();
  return rows;
}

// The first line printed is the format version and sheet name, the others are rows. The version
// passes through `str` because parseJsonRows uses QJsonValue::toString, which yields an empty text
// for a number. `sys.exit` with a message prints it to stderr and exits with 1, which the test
// reports.
const char kXlrdScript[] = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
print(json.dumps([str(book.biff_version), sheet.name], ensure_ascii=False))
for r in range(sheet.nrows):
    row = sheet.row(r)
    for c in row:
        if c.ctype not in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_EMPTY):
            sys.exit("row %d holds a cell that is not text: %r" % (r, c))
    print(json.dumps([c.value for c in row], ensure_ascii=False))
)";

// Prints the title first and then the rows, like the xlrd script but without a version. A filled
// cell must be of type text and also carry the number format "@", the text format. An empty cell
// has the value None and is printed as "".
const char kOpenpyxlScript[] = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print(json.dumps([sheet.title], ensure_ascii=False))
for row in sheet.iter_rows():
    for c in row:
        if c.value is not None and (c.data_type != "s" or c.number_format != "@"):
            sys.exit("%s is not a text cell: %r %s" % (c.coordinate, c.value, c.number_format))
    print(json.dumps([c.value or "" for c in row], ensure_ascii=False))
)";

// A file name ending, dot included, and the format that writeSheet is expected to choose for it.
struct Format {
  const char* suffix;
  Kind kind;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in its
// messages. The empty suffix is spelled out so that it stays visible.
void PrintTo(const Format& f, std::ostream* os) { *os << (*f.suffix ? f.suffix : "(none)"); }

// Runs each test once per suffix. The directory is a member, so the file written by write() is
// still there while the test body reads it; QTemporaryDir removes it when the fixture is
// destroyed.
class WriteRoundTrip : public ::testing::TestWithParam<Format> {
 protected:
  QString write(const Grid& g) {
    path_ = qlltest::makeTempDir(dir_) + "/book" + GetParam().suffix;
    QString error;
    // EXPECT is needed here, as ASSERT returns without a value and cannot be used in a function
    // that returns the path. After a failure the test goes on and its later checks fail too.
    EXPECT_TRUE(wbtest::succeeds([&] { writeSheet(path_, kSheetName, g.header, g.pointers()); }, error)) << error.toStdString();
    return path_;
  }
  QTemporaryDir dir_;
  QString path_;
};

TEST_P(WriteRoundTrip, OurReaderGetsEveryTextBack) {
  const Grid g = sampleGrid();
  const QString path = write(g);
  EXPECT_EQ(detect(path), GetParam().kind);
  QStringList names;
  ASSERT_NO_THROW(sheetNames(path, names));
  EXPECT_EQ(names, QStringList{kSafeSheetName});
  Sheet sheet;
  QString error;
  ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error)) << error.toStdString();
  // Compared without trimming: our own reader must also give back the trailing empty cells, such
  // as the last one of sample row 3.
  EXPECT_EQ(wbtest::rowsOf(sheet), g.rows());
  // No temporary file is left beside the workbook.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

TEST_P(WriteRoundTrip, IndependentReaderGetsEveryTextBackAsText) {
  QLL_NEEDS_HOST_PYTHON();
  const Grid g = sampleGrid();
  const QString path = write(g);
  const bool xlsx = GetParam().kind == Kind::Xlsx;
  const wbtest::PythonResult r = xlsx ? wbtest::runPython("openpyxl", kOpenpyxlScript, {path})
                                      : wbtest::runPython("xlrd", kXlrdScript, {path});
  if (r.missingModule) GTEST_SKIP() << "/usr/bin/python3 lacks " << (xlsx ? "openpyxl" : "xlrd");
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  Rows rows = wbtest::parseJsonRows(r.out);
  ASSERT_FALSE(rows.empty());
  // A copy, because the erase below shifts the rows and would leave a reference pointing at the
  // first data row.
  const QStringList meta = rows.front();
  rows.erase(rows.begin());
  // 80 is xlrd's number for BIFF8, the .xls format of Excel 97 and later. The openpyxl script
  // prints no version, hence the shorter list.
  EXPECT_EQ(meta, xlsx ? QStringList{kSafeSheetName} : QStringList({"80", kSafeSheetName}));
  // openpyxl leaves inline texts undecoded; Excel and LibreOffice read "_x005F_" as "_".
  if (xlsx)
    for (QStringList& row : rows) row.replaceInStrings(QStringLiteral("_x005F_"), QStringLiteral("_"));
  EXPECT_EQ(trimmed(rows), trimmed(g.rows()));
}

// Covers both spellings of each suffix and a name without one, which is expected to give .xls.
INSTANTIATE_TEST_SUITE_P(Workbook, WriteRoundTrip,
                         ::testing::Values(Format{".xls", Kind::Xls}, Format{".XLS", Kind::Xls}, Format{"", Kind::Xls},
                                           Format{".xlsx", Kind::Xlsx}, Format{".XLSX", Kind::Xlsx}),
                         [](const auto& info) {
                           const std::string s = info.param.suffix;
                           // Test names must be unique and not empty. Without this case the empty
                           // suffix would fall through to "UpperXls", the name that ".XLS" already
                           // has.
                           if (s.empty()) return std::string("NoSuffix");
                           return (s == ".xls" || s == ".xlsx" ? std::string("Lower") : std::string("Upper")) +
                                  (info.param.kind == Kind::Xls ? "Xls" : "Xlsx");
                         });

// .xls at its sizes: the mini stream (tiny), plain sectors, and a stream so long that the
// sector table needs extension sectors (the 65,535-row limit with unique texts).
class XlsSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(XlsSizes, OurReaderAndXlrdReadEveryText) {
  QLL_NEEDS_HOST_PYTHON();
  const std::size_t rows = GetParam();
  Grid g{kHeader, std::vector<TextColumn>(8)};
  // The row and column numbers make every text unique, so none can be shared in the text table:
  // 65,535 rows give 524,280 of them. Columns 2 and 5 start with a Hangul character and need
  // 16-bit storage, the others fit in bytes, so both kinds alternate throughout the table.
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < 8; ++c)
      g.columns[c].append(c % 3 == 2 ? QStringLiteral("한%1-%2").arg(r).arg(c) : QStringLiteral("v%1-%2").arg(r).arg(c));
  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/sizes.xls";
  QString error;
  ASSERT_TRUE(wbtest::succeeds([&] { writeSheet(path, "S", g.header, g.pointers()); }, error)) << error.toStdString();

  Sheet sheet;
  ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error)) << error.toStdString();
  // A plain truth check, so that a mismatch does not print hundreds of thousands of cells.
  EXPECT_TRUE(wbtest::rowsOf(sheet) == g.rows());
  QStringList names;
  ASSERT_TRUE(wbtest::succeeds([&] { sheetNames(path, names); }, error)) << error.toStdString();
  EXPECT_EQ(names, QStringList{"S"});

  const char script[] = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
rows = int(sys.argv[2])
assert sheet.nrows == rows + 1 and sheet.ncols == 8, (sheet.nrows, sheet.ncols)
for r in range(rows):
    for c in range(8):
        want = ("\ud55c%d-%d" if c % 3 == 2 else "v%d-%d") % (r, c)
        assert sheet.cell_value(r + 1, c) == want, (r, c, sheet.cell_value(r + 1, c))
)";
  const wbtest::PythonResult r = wbtest::runPython("xlrd", script, {path, QString::number(rows)});
  if (r.missingModule) GTEST_SKIP() << "/usr/bin/python3 lacks xlrd";
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Workbook, XlsSizes, ::testing::Values(std::size_t(2), std::size_t(3000), kXlsMaxDataRows));

// Long texts at the limit, and texts of many lengths that cross record boundaries of the .xls
// text table at every offset: our reader, xlrd and LibreOffice must read every one of them back.
TEST(WorkbookWrite, LongTextsSurvive) {
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  // One narrow character within a wide text: a writer that picks the storage width from part of
  // the text would damage the rest.
  QString korean(int(kMaxCellChars), QChar(0xAC00));
  korean[100] = u'z';
  Grid g = gridOf({"A", "B"}, {{QString(int(kMaxCellChars), QChar(0xE9)), korean}});
  for (int i = 0; i < 40; ++i) {
    // Spreads the lengths over 1 to kMaxCellChars, with no zero: i = 0 gives 1, i = 1 gives 2,898,
    // and i = 12 wraps round to 34,764 - 32,767 + 1 = 1,998. Odd i make wide texts and even i
    // narrow ones.
    const int n = (i * 2897) % int(kMaxCellChars) + 1;
    QString text(n, QChar(i % 2 ? 0xD55C : 'a' + i % 26));
    if (i % 4 == 1) text[n / 2] = u'q';  // a wide text with a narrow character in it
    g.columns[0].append(text);
    // The second column identifies the row, so a mismatch shows which length failed.
    g.columns[1].append(QString::number(i));
  }
  QString korean32k(int(kMaxCellChars), QChar(0xAC00));
  korean32k[7] = u'z';
  const Grid xlsx = gridOf({"A", "B"}, {{QString(int(kMaxCellChars), u'a'), korean32k}});

  // `g` is not const and `xlsx` is, so the cast gives both pairs the same type, which the braced
  // list needs.
  for (const auto& [file, grid] : {std::pair{d + "/long.xls", static_cast<const Grid*>(&g)}, std::pair{d + "/long.xlsx", &xlsx}}) {
    QString error;
    ASSERT_TRUE(wbtest::succeeds([&] { writeSheet(file, "S", grid->header, grid->pointers()); }, error)) << error.toStdString();
    Sheet sheet;
    ASSERT_TRUE(wbtest::succeeds([&] { readSheet(file, 0, sheet); }, error)) << error.toStdString();
    EXPECT_TRUE(wbtest::rowsOf(sheet) == grid->rows()) << file.toStdString();
    EXPECT_TRUE(sheet.notes.isEmpty());
  }
  // Every text, as "length:first character:character in the middle", compared row by row.
  QStringList want;
  // A short fingerprint in place of the whole first text. The header gives "1:A:A:B", and i = 1
  // gives "2898:한:q:1", whose middle character is the narrow one put in above. The Python script
  // builds the same form; its lengths agree with QString's because no character here needs a
  // surrogate pair.
  for (const QStringList& row : g.rows())
    want << QStringLiteral("%1:%2:%3:%4").arg(row[0].size()).arg(row[0].left(1), row[0].mid(row[0].size() / 2, 1), row[1]);
  const char script[] = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(sheet.nrows):
    a, b = sheet.cell_value(r, 0), sheet.cell_value(r, 1)
    print("%d:%s:%s:%s" % (len(a), a[:1], a[len(a) // 2:len(a) // 2 + 1], b))
)";
  QLL_NEEDS_HOST_PYTHON();
  const wbtest::PythonResult r = wbtest::runPython("xlrd", script, {d + "/long.xls"});
  if (r.missingModule) GTEST_SKIP() << "/usr/bin/python3 lacks xlrd";
  // Trimming removes the final newline, which would otherwise add an empty element to the list.
  EXPECT_EQ(r.out.trimmed().split(u'\n'), want) << r.err.toStdString();
}

// LibreOffice, where installed, reads the long texts of our .xls as they were written.
TEST(WorkbookWrite, LibreOfficeReadsLongXlsTexts) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  // 20,000 + 12,767 = 32,767 characters, exactly the cell limit, with the narrow part after the
  // wide one. The row "after" then shows whether the texts behind the long ones are still found.
  QString mixed = QString(20000, QChar(0xD55C)) + QString(12767, u'b');
  const Grid g = gridOf({"A", "B"}, {{QString(int(kMaxCellChars), u'a'), mixed}, {"after", QString(9000, QChar(0xE9))}});
  QString error;
  ASSERT_TRUE(wbtest::succeeds([&] { writeSheet(d + "/lo.xls", "S", g.header, g.pointers()); }, error)) << error.toStdString();
  QProcess p;
  p.setWorkingDirectory(d);
  // A profile of its own keeps the run apart from the user's settings and from an office already
  // open. The filter numbers are the field separator (44, a comma), the text delimiter (34, a
  // double quote) and the character set (76, UTF-8, as decoded below).
  p.start(soffice, {"-env:UserInstallation=file://" + d + "/profile", "--headless", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", d + "/out", d + "/lo.xls"});
  ASSERT_TRUE(p.waitForFinished(180000)) << "LibreOffice did not finish";
  const QByteArray csv = qlltest::readFile(d + "/out/lo.csv");
  ASSERT_FALSE(csv.isEmpty()) << p.readAllStandardError().toStdString();
  QStringList lines = QString::fromUtf8(csv).split(u'\n', Qt::SkipEmptyParts);
  for (QString& l : lines) l.remove(u'\r');
  // The expected lines carry no quotes because none of the texts contains a comma, a quote or a
  // line break.
  EXPECT_EQ(lines, QStringList({"A,B", QString(int(kMaxCellChars), u'a') + "," + mixed,
                                "after," + QString(9000, QChar(0xE9))}));
}

// Every export opens again, whatever the size of its workbook stream: around the 4,096 bytes
// where a stream leaves the mini stream, and around the 512-byte sectors.
TEST(WorkbookWrite, XlsStreamSizesAroundSectorBoundaries) {
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  // Reads the workbook stream's length from the compound file itself. The header holds the first
  // directory sector's number at 0x30; sector n starts at (n + 1) * 512, after the 512-byte
  // header. Directory entries are 128 bytes, the root comes first, and the stream's entry follows
  // with its size at byte 120. With directory sector 3, that is 2,048 + 128 + 120 = 2,296. A file
  // too short for both entries gives -1.
  const auto streamSize = [](const QString& path) {
    const QByteArray f = qlltest::readFile(path);
    const auto u32 = [&](qsizetype at) {
      // Little-endian. The cast to an unsigned byte comes first because `char` may be signed, and
      // a byte such as 0x80 would then set all the higher bits.
      return std::uint32_t(std::uint8_t(f[at])) | std::uint32_t(std::uint8_t(f[at + 1])) << 8 |
             std::uint32_t(std::uint8_t(f[at + 2])) << 16 | std::uint32_t(std::uint8_t(f[at + 3])) << 24;
    };
    const qsizetype dir = (qsizetype(u32(0x30)) + 1) * 512;
    return f.size() > dir + 256 ? qsizetype(u32(dir + 128 + 120)) : qsizetype(-1);
  };
  const auto write = [&](const QString& path, qsizetype chars) {
    const Grid g = gridOf({"H"}, {{QString(chars, u'x')}});
    QString error;
    EXPECT_TRUE(wbtest::succeeds([&] { writeSheet(path, "S", g.header, g.pointers()); }, error)) << error.toStdString();
    return g;
  };
  write(d + "/base.xls", 1);
  const qsizetype base = streamSize(d + "/base.xls");  // one more character, one more byte
  ASSERT_GT(base, 0);
  // Keeps the text lengths below positive: with the largest base allowed, 1,022, the target 1,023
  // needs two characters.
  ASSERT_LT(base, 1023);
  // Each group is one below, on and one above a multiple of 512: 2, 8, 9 and 10 sectors. The group
  // at 4,096 is also where the mini stream ends.
  for (qsizetype target : {1023, 1024, 1025, 4095, 4096, 4097, 4607, 4608, 4609, 5119, 5120, 5121}) {
    const QString path = d + QStringLiteral("/size%1.xls").arg(target);
    // The base file already holds one character, hence the + 1: if base were 500, the target 1,023
    // would take 524 characters.
    const Grid g = write(path, target - base + 1);
    // Stops the test if the size is missed, since the reads below would then pass without touching
    // the boundary.
    ASSERT_EQ(streamSize(path), target);
    Sheet sheet;
    QString error;
    ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error)) << target << ": " << error.toStdString();
    EXPECT_TRUE(wbtest::rowsOf(sheet) == g.rows()) << target;
    const wbtest::PythonResult r = wbtest::runPython(
        "xlrd", "import sys, xlrd; print(len(xlrd.open_workbook(sys.argv[1]).sheet_by_index(0).cell_value(1, 0)))",
        {path});
    // A condition in place of a skip, so that all the sizes still go through our own reader where
    // xlrd cannot be used.
    if (!r.missingModule && !qlltest::underWine())  // see QLL_NEEDS_HOST_PYTHON
      EXPECT_EQ(r.out.trimmed(), QString::number(target - base + 1)) << target << r.err.toStdString();
  }
}

// Refusals: the reason names the limit, and nothing is left under the chosen name.
struct LimitCase {
  // Serves both as the test's name and as its printed form, so it must be unique and hold only
  // letters, digits or underscores.
  const char* name;
  const char* file;
  std::size_t rows;
  std::size_t columns;
  QString longCell;  // text of cell B2, if any
  // Each part must occur somewhere in the message; the wording around them is left free.
  QStringList errorParts;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class WriteLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WriteLimits, FailWithTheLimitAndLeaveNoFile) {
  const LimitCase& c = GetParam();
  std::vector<TextColumn> columns(c.columns);
  for (TextColumn& col : columns) col.resize(c.rows);
  // Data row 0 of the second column is cell B2, as the header takes row 1. Cases with a long text
  // therefore need at least two columns.
  if (!c.longCell.isEmpty()) columns[1].set(0, c.longCell.toUtf8());
  std::vector<const TextColumn*> p;
  for (const TextColumn& col : columns) p.push_back(&col);

  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/" + c.file;
  QString error;
  // The header has one name in every case, so in XlsColumns it is the 257 data columns that break
  // the limit.
  EXPECT_FALSE(wbtest::succeeds([&] { writeSheet(path, "S", {"A"}, p); }, error));
  for (const QString& part : c.errorParts) EXPECT_TRUE(error.contains(part)) << error.toStdString();
  // Hidden files are listed too, so a temporary file left behind also fails the test.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Each case is one step past its limit, with the other sizes small. Too many rows are refused for
// .xls alone, as a .xlsx continues on another sheet.
INSTANTIATE_TEST_SUITE_P(
    Workbook, WriteLimits,
    ::testing::Values(
        LimitCase{"XlsRows", "big.xls", kXlsMaxDataRows + 1, 1, {}, {"65,535", "save as .xlsx"}},
        LimitCase{"XlsColumns", "wide.xls", 1, kXlsMaxColumns + 1, {}, {"256 columns"}},
        LimitCase{"XlsText", "long.xls", 1, 2, QString(int(kMaxCellChars) + 1, QChar(0xD55C)), {"B2", "32,768", "32,767"}},
        LimitCase{"XlsxText", "long.xlsx", 1, 2, QString(int(kMaxCellChars) + 1, u'x'), {"B2", "32,768", "32,767"}}),
    [](const auto& info) { return std::string(info.param.name); });

// More rows than a .xlsx sheet holds go on to a second sheet under the same header, none lost or
// doubled at the seam.
TEST(WorkbookWrite, XlsxRowsBeyondOneSheetGoOnToTheNext) {
  // Two rows too many, so the second sheet gets its header and two data rows. Each cell holds its
  // own row number, which makes a lost or doubled row visible at the seam.
  const std::size_t rows = kXlsxMaxDataRows + 2;
  TextColumn column;
  for (std::size_t r = 0; r < rows; ++r) column.append(QString::number(r));
  QTemporaryDir dir;
  const QString base = qlltest::makeTempDir(dir);
  QString error;
  const QString fromReader = base + "/reader.xlsx";
  ASSERT_TRUE(wbtest::succeeds([&] {
    // This overload takes the row and column counts and fetches each cell through a callback given
    // the column and then the row. The column is ignored because there is just one.
    writeSheet(fromReader, "(2004-12-13 2004-12-14)", {"NUM"}, rows, 1,
               [&](std::size_t, std::size_t r) { return column.bytes(r); });
  }, error)) << error.toStdString();
  for (const QString& path : {fromReader}) {
    QStringList names;
    sheetNames(path, names);
    EXPECT_EQ(names, QStringList({"(2004-12-13 2004-12-14)", "(2004-12-13 2004-12-14) (2)"}));
    Sheet first, second;
    ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, first); }, error)) << error.toStdString();
    ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 1, second); }, error)) << error.toStdString();
    ASSERT_EQ(first.rowCount(), kXlsxMaxDataRows + 1);
    EXPECT_EQ(first.columns[0].text(1), "0");
    // Row 0 is the header, so the first sheet's last row holds number kXlsxMaxDataRows - 1, and
    // the second sheet must go on with kXlsxMaxDataRows.
    EXPECT_EQ(first.columns[0].text(kXlsxMaxDataRows), QString::number(kXlsxMaxDataRows - 1));
    ASSERT_EQ(second.rowCount(), 3u);
    EXPECT_EQ(second.columns[0].text(0), "NUM");
    EXPECT_EQ(second.columns[0].text(1), QString::number(kXlsxMaxDataRows));
    EXPECT_EQ(second.columns[0].text(2), QString::number(kXlsxMaxDataRows + 1));
  }
}

class WriteReplace : public ::testing::TestWithParam<Format> {};

TEST_P(WriteReplace, FailureOrCancelKeepsTheOldFileSuccessReplacesIt) {
  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/book" + GetParam().suffix;
  // Not a workbook at all, so the comparison after the cancelled write shows that these very bytes
  // were kept.
  qlltest::writeFile(path, "old content");
  Grid g{{"A"}, std::vector<TextColumn>(1)};
  // Progress is expected every 4,096 rows and at the end, so 10,000 rows give the calls 4,096,
  // 8,192 and 10,000: enough to cancel in the middle.
  for (int r = 0; r < 10000; ++r) g.columns[0].append(QString::number(r));

  QString error;
  std::vector<std::size_t> seen;
  // Returning false cancels. The call is recorded first, so the size is 1 at the first call, which
  // goes on, and 2 at the second, which stops.
  const auto cancelSecond = [&](std::size_t done, std::size_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, 10000u);
    return seen.size() < 2;
  };
  EXPECT_FALSE(wbtest::succeeds([&] { writeSheet(path, "S", g.header, g.pointers(), cancelSecond); }, error));
  EXPECT_TRUE(error.contains("cancelled")) << error.toStdString();
  EXPECT_EQ(seen, (std::vector<std::size_t>{4096, 8192}));
  EXPECT_EQ(qlltest::readFile(path), QByteArray("old content"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

  // The same list is used again; without this the second run's calls would follow the two recorded
  // before.
  seen.clear();
  const auto goOn = [&](std::size_t done, std::size_t) {
    seen.push_back(done);
    return true;
  };
  ASSERT_TRUE(wbtest::succeeds([&] { writeSheet(path, "S", g.header, g.pointers(), goOn); }, error))
      << error.toStdString();
  EXPECT_EQ(seen, (std::vector<std::size_t>{4096, 8192, 10000}));
  Sheet sheet;
  ASSERT_TRUE(wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error)) << error.toStdString();
  EXPECT_EQ(wbtest::rowsOf(sheet), g.rows());
  // Temporary files are commonly created readable by their owner alone. The finished workbook must
  // be readable by other users as well.
  EXPECT_TRUE(QFileInfo(path).permissions() & QFile::ReadOther);
}

INSTANTIATE_TEST_SUITE_P(Workbook, WriteReplace, ::testing::Values(Format{".xls", Kind::Xls}, Format{".xlsx", Kind::Xlsx}),
                         [](const auto& info) { return std::string(info.param.kind == Kind::Xls ? "Xls" : "Xlsx"); });

TEST(WorkbookWrite, MissingFolderFailsWithAReason) {
  QTemporaryDir dir;
  const Grid g = gridOf({"A"}, {{"1"}});
  for (const char* name : {"/no/such/folder/book.xls", "/no/such/folder/book.xlsx"}) {
    QString error;
    // The path is appended to the temporary directory, so the missing folders lie inside it and
    // cannot exist by chance on the machine.
    EXPECT_FALSE(wbtest::succeeds([&] { writeSheet(qlltest::makeTempDir(dir) + name, "S", g.header, g.pointers()); }, error));
    EXPECT_TRUE(error.contains("Cannot write in the folder")) << error.toStdString();
  }
}

TEST(WorkbookWrite, HeaderOnlyAndEmptySheets) {
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  for (const QString& file : {d + "/h.xls", d + "/h.xlsx"}) {
    QString error;
    // A header without any columns is valid and gives a sheet of one row. Grid::rows() cannot
    // build the expected value here, as it needs a first column.
    ASSERT_TRUE(wbtest::succeeds([&] { writeSheet(file, "S", kHeader, {}); }, error)) << error.toStdString();
    Sheet sheet;
    ASSERT_TRUE(wbtest::succeeds([&] { readSheet(file, 0, sheet); }, error)) << error.toStdString();
    EXPECT_EQ(wbtest::rowsOf(sheet), Rows{kHeader});
    // Writes over the same file and later reads into the same Sheet, so the row count of 0 also
    // shows that the earlier header row is gone from both.
    ASSERT_TRUE(wbtest::succeeds([&] { writeSheet(file, "", {}, {}); }, error)) << error.toStdString();
    ASSERT_TRUE(wbtest::succeeds([&] { readSheet(file, 0, sheet); }, error)) << error.toStdString();
    EXPECT_EQ(sheet.rowCount(), 0u);
    QStringList names;
    ASSERT_TRUE(wbtest::succeeds([&] { sheetNames(file, names); }, error));
    // safeSheetName leaves an empty name empty, as tested below, yet the written sheet must be
    // called "Sheet1".
    EXPECT_EQ(names, QStringList{"Sheet1"});
  }
}

TEST(WorkbookNames, SafeSheetName) {
  // Names are cut to 31 UTF-16 units. The emoji takes two, so 30 + 2 is one too many; cutting at
  // 31 would split it, and the whole character goes instead.
  const QString thirty(30, u'n');
  const struct {
    QString in, out;
  } cases[] = {
      {"(2004/12/13 2004/12/14)", "(2004_12_13 2004_12_14)"},
      {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
      {QString(40, u'x'), QString(31, u'x')},
      {"검색결과 (2004-12-13)", "검색결과 (2004-12-13)"},
      {thirty + QString::fromUtf8("\xF0\x9F\x98\x80"), thirty},  // never half a character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safeSheetName(c.in), c.out) << c.in.toStdString();
}

TEST(WorkbookNames, NumberText) {
  // Whole numbers appear without a fraction or exponent, so a 14-digit time stays readable, and
  // negative zero loses its sign. Fractions get the shortest digits that give the same double
  // back; 123456789012345678 has more digits than a double can keep and ends in 80. Exponents are
  // expected for 1e-7 and 1e21, while 0.000001 is still written out.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {20041213070512.0, "20041213070512"}, {3, "3"}, {2.5, "2.5"}, {-2.5, "-2.5"}, {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"}, {-0.0, "0"}, {123456789012345678.0, "123456789012345680"},
      {0.000001, "0.000001"}, {1e-7, "1e-07"}, {1e21, "1e+21"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), QLatin1String(c.text)) << c.text;
}

}  // namespace
