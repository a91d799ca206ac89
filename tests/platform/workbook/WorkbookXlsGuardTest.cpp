// .xls files that once made readers fail silently or read past their buffers: texts of zero
// length, shared texts over many records, broken sector chains, fuzzing finds. The streams are
// built here.
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

#include "WorkbookTestUtil.h"
#include "common/TestSupport.h"
#include "platform/workbook/Biff.h"
#include "platform/workbook/Workbook.h"

using namespace qll::workbook;
using namespace qll::workbook::detail::biff;
using wbtest::Rows;

namespace {

QByteArray rec(std::uint16_t type, const QByteArray& data) {
  QByteArray b;
  record(b, type, data);
  return b;
}

QByteArray latin(const QByteArray& s) {
  QByteArray b;
  put16(b, std::uint16_t(s.size()));
  put8(b, 0);
  return b + s;
}

QByteArray wideChars(const QString& s) {
  QByteArray b;
  for (QChar c : s) put16(b, c.unicode());
  return b;
}

QByteArray wide(const QString& s) {
  QByteArray b;
  put16(b, std::uint16_t(s.size()));
  put8(b, 1);
  return b + wideChars(s);
}

QByteArray sstHead(std::uint32_t count) {
  QByteArray b;
  put32(b, count);
  put32(b, count);
  return b;
}

QByteArray labelSst(int row, int col, std::uint32_t index) {
  QByteArray b;
  put16(b, std::uint16_t(row));
  put16(b, std::uint16_t(col));
  put16(b, 15);
  put32(b, index);
  return rec(0x00FD, b);
}

QByteArray bofOf(std::uint16_t version, std::uint16_t kind) {
  QByteArray p;
  for (std::uint16_t v : {int(version), int(kind), 0x0DBB, 0x07CC}) put16(p, v);
  put32(p, 0x41);
  put32(p, 6);
  return rec(kBof, p);
}

// A cell's row, column and XF: the start of every cell record from Excel 3.0 on.
QByteArray cellHead(int row, int col, int xf = 15) {
  QByteArray b;
  put16(b, std::uint16_t(row));
  put16(b, std::uint16_t(col));
  put16(b, std::uint16_t(xf));
  return b;
}

QByteArray f64(double v) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}

// Workbook stream: globals with one sheet named "S" (after `globals`, which may bring formats and
// more XFs: XF 16 is the first of them) and the given text table records, then the cells.
// Version 0x0500 writes the texts of Excel 5.0/95, in bytes.
QByteArray workbookStream(const QByteArray& table, const QByteArray& cells, int rows, int cols,
                          std::uint16_t version = 0x0600, const QByteArray& globals = {}) {
  const auto bof = [&](std::uint16_t kind) { return bofOf(version, kind); };
  QByteArray g = bof(0x0005);
  QByteArray p;
  put16(p, version == 0x0600 ? 1200 : 1252);
  g += rec(kCodepage, p);
  for (int i = 0; i < 4; ++i) {
    p.clear();
    for (std::uint16_t v : {200, 0, 0x7FFF, 400, 0}) put16(p, v);
    put32(p, 0);
    g += rec(kFont, p + QByteArray("\x05\x00" "Arial", 7));
  }
  for (int i = 0; i < 16; ++i) {
    p.clear();
    for (std::uint16_t v : {0, 0, i < 15 ? 0xFFF5 : 0x0001}) put16(p, v);
    put32(p, 0x20);
    p += QByteArray(8, '\0');
    put16(p, 0x20C0);
    g += rec(kXf, p);
  }
  g += globals;
  const qsizetype boundsheet = g.size() + 4;
  g += rec(kBoundsheet, version == 0x0600 ? QByteArray("\0\0\0\0\0\0\x01\x00S", 9) : QByteArray("\0\0\0\0\0\0\x01S", 8));
  g += table + rec(kEof, {});
  patch32(g, boundsheet, std::uint32_t(g.size()));
  p.clear();
  put32(p, 0);
  put32(p, std::uint32_t(rows));
  put16(p, 0);
  put16(p, std::uint16_t(cols));
  put16(p, 0);
  return g + bof(0x0010) + rec(kDimensions, p) + cells + rec(kEof, {});
}

struct GuardCase {
  const char* name;
  QByteArray stream;
  Rows rows;              // what reads back, when it reads
  const char* errorPart;  // or why it does not
  const char* notePart = nullptr;  // what the reader says it changed
  const char* streamName = "Workbook";  // or nullptr: the stream is the file, as Excel 2.x-4.0 wrote it
  QStringList names = {"S"};
};

// A compound file whose one stream has the given name.
QByteArray compoundFile(const QByteArray& stream, const QString& name) {
  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/c.xls";
  QString error;
  EXPECT_TRUE(writeCompoundFile(path, stream, &error)) << error.toStdString();
  QByteArray file = qlltest::readFile(path);
  const QByteArray workbook = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
  const qsizetype at = file.indexOf(workbook);
  EXPECT_GT(at, 0);
  QByteArray entry(64, '\0');
  for (qsizetype i = 0; i < name.size(); ++i) patch16(entry, 2 * i, name[i].unicode());
  file.replace(at, 64, entry);
  patch16(file, at + 64, std::uint16_t((name.size() + 1) * 2));
  return file;
}

// Excel 2.x-4.0 cell records: row, column and three bytes of attributes.
QByteArray biff2Cell(std::uint16_t type, int row, int col, const QByteArray& rest, std::uint8_t format = 0) {
  QByteArray b;
  put16(b, std::uint16_t(row));
  put16(b, std::uint16_t(col));
  b += QByteArray(1, '\0') + QByteArray(1, char(format)) + QByteArray(1, '\0');
  return rec(type, b + rest);
}

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

std::vector<GuardCase> guardCases() {
  // Texts that fill the table's first record but for `left` bytes.
  const auto filler = [](qsizetype left) {
    QByteArray b = latin(QByteArray(kMaxRecordData - 8 - 3 - left, 'f'));
    return b;
  };
  std::vector<GuardCase> cases;
  {
    // 100 + 8,223 + 1,000 characters: over three records, as Excel writes long texts.
    const QByteArray head = sstHead(3) + filler(3 + 100) + latin(QByteArray(9323, 'a')).left(3 + 100);
    QByteArray table = rec(kSst, head) + rec(kContinue, QByteArray(1, '\0') + QByteArray(8223, 'a')) +
                       rec(kContinue, QByteArray(1, '\0') + QByteArray(1000, 'a') + latin("after"));
    cases.push_back({"LatinTextOverThreeRecords", workbookStream(table, labelSst(0, 0, 1) + labelSst(0, 1, 2), 1, 2),
                     {{QString(9323, u'a'), "after"}}, nullptr});
  }
  {
    const QString text = QString(50, QChar(0xD55C)) + QString(4111, QChar(0xAE00)) + QString(500, QChar(0xAC00));
    const QByteArray head = sstHead(3) + filler(3 + 100) + wide(text).left(3 + 100);
    QByteArray table = rec(kSst, head) + rec(kContinue, QByteArray(1, '\x01') + wideChars(text.mid(50, 4111))) +
                       rec(kContinue, QByteArray(1, '\x01') + wideChars(text.mid(4161)) + latin("after"));
    cases.push_back({"KoreanTextOverThreeRecords",
                     workbookStream(table, labelSst(0, 0, 1) + labelSst(0, 1, 2), 1, 2), {{text, "after"}}, nullptr});
  }
  {
    const QString text(9000, QChar(0xD55C));
    const QByteArray head = sstHead(2) + filler(3 + 100) + wide(text).left(3 + 100);
    QByteArray table = rec(kSst, head) + rec(kContinue, QByteArray(1, '\x01') + wideChars(text.mid(50, 4111))) +
                       rec(kContinue, QByteArray(1, '\x01') + wideChars(text.mid(4161)));
    cases.push_back({"KoreanTextOfNineThousandCharacters", workbookStream(table, labelSst(0, 0, 1), 1, 1),
                     {{text}}, nullptr});
  }
  {
    // Longer than a cell holds (a count of 16 bits allows it): cut, with a note, the rest kept.
    QByteArray table = rec(kSst, sstHead(2) + latin(QByteArray(40000, 'L')).left(3 + 8000));
    for (int done = 8000; done < 40000; done += 8000)
      table += rec(kContinue, QByteArray(1, '\0') + QByteArray(8000, 'L') + (done + 8000 == 40000 ? latin("next") : QByteArray()));
    cases.push_back({"TextLongerThanACellHolds", workbookStream(table, labelSst(0, 0, 0) + labelSst(0, 1, 1), 1, 2),
                     {{QString(32767, u'L'), "next"}}, nullptr, "A1 held 40,000 characters; it was cut to 32,767"});
  }
  {
    // Zero-length texts, beside a text with formatting runs and phonetic data.
    QByteArray rich;
    put16(rich, 4);
    put8(rich, 0x0C);
    put16(rich, 2);   // two formatting runs
    put32(rich, 6);   // six bytes of phonetic data
    rich += "rich" + QByteArray(8, '\x01') + QByteArray(6, '\x02');
    const QByteArray table = rec(kSst, sstHead(3) + latin("") + rich + latin("x"));
    cases.push_back({"EmptyAndRichSharedTexts",
                     workbookStream(table, labelSst(0, 0, 0) + labelSst(0, 1, 1) + labelSst(0, 2, 2) + labelSst(1, 0, 2), 2, 3),
                     {{"", "rich", "x"}, {"x", "", ""}}, nullptr});
  }
  {
    QByteArray label;
    put16(label, 1);
    put16(label, 0);
    put16(label, 15);
    put16(label, 0);
    put8(label, 0);
    const QByteArray table = rec(kSst, sstHead(1) + latin("kept"));
    cases.push_back({"EmptyLabel", workbookStream(table, labelSst(0, 0, 0) + rec(0x0204, label), 2, 1), {{"kept"}}, nullptr});
  }
  {
    // Declares three texts, holds one: the missing ones read as empty, and are told.
    QByteArray head;
    put32(head, 3);
    put32(head, 3);
    const QByteArray table = rec(kSst, head + latin("only"));
    cases.push_back({"TextTableEndsEarly",
                     workbookStream(table, labelSst(0, 0, 0) + labelSst(0, 1, 2) + labelSst(0, 2, 0), 1, 3),
                     {{"only", "", "only"}}, nullptr, "B1 refers to a shared text the workbook does not hold"});
  }
  // Cell records one by one.
  {
    QByteArray numbers;
    numbers += rec(0x027E, cellHead(0, 0) + QByteArray("\x0A\0\0\0", 4));  // RK: the whole number 2
    numbers += rec(0x027E, cellHead(0, 1) + QByteArray("\x01\xC0\x5E\x40", 4));  // RK 123 / 100
    QByteArray mulrk = cellHead(1, 0).left(4);  // MULRK: a number, a date, a number
    for (const auto& [xf, rk] : {std::pair{15, 0x00000016u}, std::pair{16, 0x0002C4A2u}, std::pair{15, 0x3FF00000u}}) {
      put16(mulrk, std::uint16_t(xf));
      put32(mulrk, rk);
    }
    put16(mulrk, 2);
    numbers += rec(0x00BD, mulrk);
    numbers += rec(0x0203, cellHead(2, 0, 17) + f64(45352.2916666667));  // a date and time in a custom format
    numbers += rec(0x0203, cellHead(2, 1) + f64(-0.5));
    numbers += rec(0x0201, cellHead(2, 2));  // BLANK and MULBLANK leave cells empty
    numbers += rec(0x00BE, cellHead(3, 0) + QByteArray("\x0F\0\x0F\0\x01\0", 6));
    numbers += rec(0x0205, cellHead(3, 3) + QByteArray("\x17\x01", 2));  // BOOLERR: #REF!
    numbers += rec(0x0205, cellHead(3, 4) + QByteArray("\x01\x00", 2));  // BOOLERR: TRUE
    QByteArray label = cellHead(4, 0);
    label += wide(QStringLiteral("한국어"));
    numbers += rec(0x0204, label);  // LABEL, Unicode
    QByteArray formats;
    QByteArray fmt;
    put16(fmt, 164);
    fmt += latin("yyyy-mm-dd hh:mm");
    formats += rec(0x041E, fmt);
    for (int format : {14, 164}) {
      QByteArray xf;
      for (std::uint16_t v : {0, int(format), 0x0001}) put16(xf, v);
      put32(xf, 0x20);
      xf += QByteArray(8, '\0');
      put16(xf, 0x20C0);
      formats += rec(kXf, xf);
    }
    cases.push_back({"NumbersDatesBooleansErrorsLabels",
                     workbookStream({}, numbers, 5, 5, 0x0600, formats),
                     {{"2", "1.23", "", "", ""},
                      {"5", "2024-03-01", "1", "", ""},
                      {"2024-03-01 07:00:00", "-0.5", "", "", ""},
                      {"", "", "", "#REF!", "TRUE"},
                      {"한국어", "", "", "", ""}},
                     nullptr});
    QByteArray mode;
    put16(mode, 1);
    cases.push_back({"DatesOf1904", workbookStream({}, rec(0x0203, cellHead(0, 0, 16) + f64(43890)), 1, 1, 0x0600,
                                                   rec(0x0022, mode) + formats),
                     {{"2024-03-01"}}, nullptr});
  }
  {
    // Shared texts split everywhere: characters across records (changing width there), rich-text
    // runs and phonetic data that run on into the next record.
    QByteArray head = sstHead(3);
    put16(head, 6);
    put8(head, 0x00);
    head += "abc";
    QByteArray rich;
    put16(rich, 2);
    put8(rich, 0x0C);
    put16(rich, 3);  // three runs, 12 bytes
    put32(rich, 5);  // five bytes of phonetic data
    rich += "xy" + QByteArray(7, '\x01');
    const QByteArray table = rec(kSst, head) + rec(kContinue, QByteArray(1, '\x01') + wideChars(QStringLiteral("뒤ef")) + rich) +
                             rec(kContinue, QByteArray(5, '\x01') + QByteArray(5, '\x02') + latin("end"));
    cases.push_back({"SharedTextsSplitAcrossRecords",
                     workbookStream(table, labelSst(0, 0, 0) + labelSst(0, 1, 1) + labelSst(0, 2, 2), 1, 3),
                     {{"abc뒤ef", "xy", "end"}}, nullptr});
  }
  {
    // Excel 5.0/95: texts in the code page the workbook names; a stream named in capitals.
    QByteArray cp;
    put16(cp, 949);
    QByteArray label = cellHead(0, 0);
    put16(label, 4);
    label += QByteArray("\xC7\xD1\xB1\xDB", 4);  // 한글 in code page 949
    QByteArray rstring = cellHead(0, 1);
    put16(rstring, 1);
    rstring += QByteArray("A\x01\x00\x00\x00", 5);
    QByteArray formula = cellHead(0, 2);
    formula += QByteArray("\0\0\xD0\x36\0\0\xFF\xFF", 8);
    formula += QByteArray(6, '\0') + QByteArray("\x03\0\x1E\x07\0", 5);
    QByteArray str;
    put16(str, 2);
    str += "ok";
    cases.push_back({"Excel95CodePage949",
                     workbookStream({}, rec(0x0204, label) + rec(0x00D6, rstring) + rec(0x0006, formula) + rec(0x0207, str),
                                    1, 3, 0x0500, rec(kCodepage, cp)),
                     {{"한글", "A", "ok"}}, nullptr, nullptr, "BOOK"});
  }
  {
    // Excel 2.x: the stream is the file; INTEGER, NUMBER, LABEL, BOOLERR, FORMULA and its STRING.
    QByteArray s = rec(0x0009, QByteArray("\x00\x00\x10\x00", 4));
    QByteArray fmt("\x0Ayyyy-mm-dd", 11);
    s += rec(0x001E, QByteArray("\x07General", 8)) + rec(0x001E, fmt);
    QByteArray integer;
    put16(integer, 7);
    s += biff2Cell(0x0002, 0, 0, integer);
    s += biff2Cell(0x0003, 0, 1, f64(45352), 1);
    s += biff2Cell(0x0004, 0, 2, QByteArray("\x04" "Caf\xE9", 5));
    s += biff2Cell(0x0005, 1, 0, QByteArray("\x00\x00", 2));
    s += biff2Cell(0x0006, 1, 1, QByteArray("\0\0\0\0\0\0\xFF\xFF", 8) + QByteArray("\0\x03\x1E\x07\0", 5));
    s += rec(0x0007, QByteArray("\x03" "abc", 4));
    s += rec(kEof, {});
    cases.push_back({"Excel2SingleStream", s, {{"7", "2024-03-01", "Café"}, {"FALSE", "abc", ""}}, nullptr, nullptr,
                     nullptr, {"Sheet1"}});
  }
  {
    QByteArray pass;
    put16(pass, 1);
    cases.push_back({"PasswordProtected", workbookStream({}, {}, 0, 0, 0x0600, rec(0x002F, pass + QByteArray(52, '\x11'))),
                     {}, "protected by a password"});
    cases.push_back({"EncryptedXlsx", QByteArray(600, '\x42'), {}, "protected by a password", nullptr, "EncryptionInfo"});
  }
  return cases;
}

class XlsGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(XlsGuard, ReadsWhatCanBeReadAndRefusesTheRest) {
  const GuardCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/guard.xls";
  qlltest::writeFile(path, c.streamName ? compoundFile(c.stream, QLatin1String(c.streamName)) : c.stream);
  EXPECT_EQ(detect(path), Kind::Xls);
  QString error;
  Sheet sheet;
  const bool ok = wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error);
  if (c.errorPart) {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
    return;
  }
  ASSERT_TRUE(ok) << error.toStdString();
  EXPECT_TRUE(wbtest::rowsOf(sheet) == c.rows) << wbtest::show(wbtest::rowsOf(sheet)).substr(0, 300);
  if (c.notePart)
    EXPECT_TRUE(sheet.notes.join(u'\n').contains(QLatin1String(c.notePart))) << sheet.notes.join(u'\n').toStdString();
  else
    EXPECT_TRUE(sheet.notes.isEmpty()) << sheet.notes.join(u'\n').toStdString();
  QStringList names;
  ASSERT_TRUE(wbtest::succeeds([&] { sheetNames(path, names); }, error)) << error.toStdString();
  EXPECT_EQ(names, c.names);
}

INSTANTIATE_TEST_SUITE_P(Workbook, XlsGuard, ::testing::ValuesIn(guardCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Sector chains that loop or point past the file end.
TEST(XlsGuardSectors, BrokenChainsFailWithoutHanging) {
  const QByteArray good = qlltest::readFile(QLL_FIXTURES "/three_sheets.xls");
  ASSERT_GT(good.size(), 1024);
  const auto u32at = [&](const QByteArray& b, qsizetype at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
  };
  const std::uint32_t firstDir = u32at(good, 0x30);
  const qsizetype fatSector = qsizetype(u32at(good, 0x4C));
  const qsizetype dirEntryInFat = (fatSector + 1) * 512 + qsizetype(firstDir) * 4;

  QByteArray loop = good;
  patch32(loop, dirEntryInFat, firstDir);  // the directory's chain points at itself
  QByteArray outside = good;
  patch32(outside, 0x30, 0x00FFFFFF);  // the directory starts far past the end
  QByteArray fatOutside = good;
  patch32(fatOutside, 0x4C, 0x7FFFFFFF);  // so does the sector table

  // Found by fuzzing: 4096-byte sectors declared in a file shorter than one sector.
  const QByteArray shortFile = qlltest::readFile(QLL_FIXTURES "/short_file_big_sectors.xls");
  ASSERT_EQ(shortFile.size(), 513);
  // Also found by fuzzing: a record that runs past the stream's end, before any sheet.
  const QByteArray torn = qlltest::readFile(QLL_FIXTURES "/torn_record.xls");
  ASSERT_FALSE(torn.isEmpty());
  // And a directory entry claiming a name far longer than its 64 bytes.
  const QByteArray longName = qlltest::readFile(QLL_FIXTURES "/long_entry_name.xls");
  ASSERT_FALSE(longName.isEmpty());
  // And a header claiming some four billion FAT sectors in a 7 KB file: minutes of work, not refused.
  const QByteArray hugeFat = qlltest::readFile(QLL_FIXTURES "/huge_fat_count.xls");
  ASSERT_FALSE(hugeFat.isEmpty());
  // A text table claiming billions of texts, and cell texts longer than their records.
  const QByteArray hugeTexts = qlltest::readFile(QLL_FIXTURES "/huge_text_count.xls");
  const QByteArray labelPast = qlltest::readFile(QLL_FIXTURES "/label_past_record.xls");
  const QByteArray textPast = qlltest::readFile(QLL_FIXTURES "/text_past_record.xls");
  // An Excel 2.x stream with cells at row 7,681 and column 2,817: 21 million cells to fill.
  const QByteArray farCells = qlltest::readFile(QLL_FIXTURES "/far_cells.xls");
  ASSERT_FALSE(hugeTexts.isEmpty() || labelPast.isEmpty() || textPast.isEmpty() || farCells.isEmpty());

  // Each is refused as damaged, or read: a cell whose text runs past its record is left out with
  // a note, a text table that claims more texts than it holds gives those it holds.
  const struct {
    const char* name;
    QByteArray bytes;
    bool reads;
    const char* notePart;
    std::size_t rows = 0;
  } cases[] = {
      {"loop", loop, false, nullptr},
      {"outside", outside, false, nullptr},
      {"fat", fatOutside, false, nullptr},
      {"short", shortFile, false, nullptr},
      {"torn", torn, false, nullptr},
      {"longName", longName, false, nullptr},
      {"hugeFat", hugeFat, false, nullptr},
      {"hugeTexts", hugeTexts, true, nullptr, 2},
      {"labelPast", labelPast, true, "1 cell(s) could not be read", 5},
      {"textPast", textPast, true, nullptr, 1},
      {"farCells", farCells, true, "outside the sheet's 256 columns", 0},
  };
  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  for (const auto& c : cases) {
    const QString path = d + "/" + c.name + ".xls";
    qlltest::writeFile(path, c.bytes);
    Sheet sheet;
    QString error;
    const bool ok = wbtest::succeeds([&] { readSheet(path, 0, sheet); }, error);
    EXPECT_EQ(ok, c.reads) << c.name << ": " << error.toStdString();
    if (!ok) {
      EXPECT_TRUE(error.contains("damaged")) << c.name << ": " << error.toStdString();
      continue;
    }
    EXPECT_EQ(sheet.rowCount(), c.rows) << c.name;
    EXPECT_EQ(sheet.notes.join(u'\n').contains(QLatin1String(c.notePart ? c.notePart : "\x01")), c.notePart != nullptr)
        << c.name << ": " << sheet.notes.join(u'\n').toStdString();
  }
}

}  // namespace
