// .xls files that FreeXL alone would refuse silently or read past its buffers on: texts of zero
// length, shared texts over three records, broken sector chains. The streams are built here.
#include <QTemporaryDir>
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

// Workbook stream: globals with one sheet and the given text table records, then the cells.
QByteArray workbookStream(const QByteArray& table, const QByteArray& cells, int rows, int cols) {
  const auto bof = [](std::uint16_t kind) {
    QByteArray p;
    for (std::uint16_t v : {0x0600, int(kind), 0x0DBB, 0x07CC}) put16(p, v);
    put32(p, 0x41);
    put32(p, 6);
    return rec(kBof, p);
  };
  QByteArray g = bof(0x0005);
  QByteArray p;
  put16(p, 1200);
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
  const qsizetype boundsheet = g.size() + 4;
  g += rec(kBoundsheet, QByteArray("\0\0\0\0\0\0\x01\x00S", 9));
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
};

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
    cases.push_back({"TextLongerThanFreexlReads", workbookStream(table, labelSst(0, 0, 1), 1, 1), {},
                     "text of 9000 characters"});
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
    // Declares three texts, holds one: the missing ones read as empty.
    QByteArray head;
    put32(head, 3);
    put32(head, 3);
    const QByteArray table = rec(kSst, head + latin("only"));
    cases.push_back({"TextTableEndsEarly",
                     workbookStream(table, labelSst(0, 0, 0) + labelSst(0, 1, 2) + labelSst(0, 2, 0), 1, 3),
                     {{"only", "", "only"}}, nullptr});
  }
  return cases;
}

class XlsGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(XlsGuard, ReadsWhatFreexlCanAndRefusesTheRest) {
  const GuardCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = qlltest::makeTempDir(dir) + "/guard.xls";
  QString error;
  ASSERT_TRUE(writeCompoundFile(path, c.stream, &error)) << error.toStdString();
  Sheet sheet;
  const bool ok = readSheet(path, 0, sheet, &error);
  if (c.errorPart) {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
    return;
  }
  ASSERT_TRUE(ok) << error.toStdString();
  EXPECT_TRUE(wbtest::rowsOf(sheet) == c.rows) << wbtest::show(wbtest::rowsOf(sheet)).substr(0, 300);
  QStringList names;
  ASSERT_TRUE(sheetNames(path, names, &error)) << error.toStdString();
  EXPECT_EQ(names, QStringList{"S"});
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
  // Also found by fuzzing: a record that runs past the stream's end, which FreeXL read out of bounds.
  const QByteArray torn = qlltest::readFile(QLL_FIXTURES "/torn_record.xls");
  ASSERT_FALSE(torn.isEmpty());
  // And a directory entry claiming a name far longer than its 64 bytes: FreeXL converts all of it.
  const QByteArray longName = qlltest::readFile(QLL_FIXTURES "/long_entry_name.xls");
  ASSERT_FALSE(longName.isEmpty());
  // And a header claiming some four billion FAT sectors in a 7 KB file: minutes of work, not refused.
  const QByteArray hugeFat = qlltest::readFile(QLL_FIXTURES "/huge_fat_count.xls");
  ASSERT_FALSE(hugeFat.isEmpty());
  // A text table claiming billions of texts, and cell texts longer than their records.
  const QByteArray hugeTexts = qlltest::readFile(QLL_FIXTURES "/huge_text_count.xls");
  const QByteArray labelPast = qlltest::readFile(QLL_FIXTURES "/label_past_record.xls");
  const QByteArray textPast = qlltest::readFile(QLL_FIXTURES "/text_past_record.xls");
  ASSERT_FALSE(hugeTexts.isEmpty() || labelPast.isEmpty() || textPast.isEmpty());

  QTemporaryDir dir;
  const QString d = qlltest::makeTempDir(dir);
  for (const auto& [name, bytes] : {std::pair{"loop", loop}, std::pair{"outside", outside}, std::pair{"fat", fatOutside},
                                    std::pair{"short", shortFile}, std::pair{"torn", torn},
                                    std::pair{"longName", longName}, std::pair{"hugeFat", hugeFat},
                                    std::pair{"hugeTexts", hugeTexts}, std::pair{"labelPast", labelPast},
                                    std::pair{"textPast", textPast}}) {
    const QString path = d + "/" + name + ".xls";
    qlltest::writeFile(path, bytes);
    Sheet sheet;
    QString error;
    EXPECT_FALSE(readSheet(path, 0, sheet, &error)) << name;
    EXPECT_TRUE(error.contains("damaged")) << name << ": " << error.toStdString();
  }
}

}  // namespace
