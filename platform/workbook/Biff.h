#pragma once
// BIFF pieces of the .xls writer and reader, also used by tests that build workbook streams.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace qll::workbook::detail::biff {

inline void put8(QByteArray& b, std::uint8_t v) { b.append(char(v)); }
inline void put16(QByteArray& b, std::uint16_t v) {
  const char c[2] = {char(v & 0xFF), char(v >> 8)};
  b.append(c, 2);
}
inline void put32(QByteArray& b, std::uint32_t v) {
  const char c[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  b.append(c, 4);
}
inline void patch16(QByteArray& b, qsizetype at, std::uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
inline void patch32(QByteArray& b, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Record types. Unsuffixed names are those of BIFF8 (and BIFF5, where the two agree); a digit names
// the older BIFF version that has a record of its own for the same thing.
enum : std::uint16_t {
  kBof = 0x0809,
  kBof2 = 0x0009,
  kBof3 = 0x0209,
  kBof4 = 0x0409,
  kEof = 0x000A,
  kFilepass = 0x002F,
  kCodepage = 0x0042,
  kWindow1 = 0x003D,
  kDatemode = 0x0022,
  kPrecision = 0x000E,
  kFont = 0x0031,
  kFormat = 0x041E,
  kFormat2 = 0x001E,  // Excel 2.x-3.0: formats numbered in order
  kXf = 0x00E0,
  kXf2 = 0x0043,
  kXf3 = 0x0243,
  kXf4 = 0x0443,
  kStyle = 0x0293,
  kBoundsheet = 0x0085,
  kSst = 0x00FC,
  kContinue = 0x003C,
  kExtsst = 0x00FF,
  kDimensions = 0x0200,
  kLabelSst = 0x00FD,
  kWindow2 = 0x023E,
  // Cells.
  kBlank = 0x0201,
  kBlank2 = 0x0001,
  kInteger2 = 0x0002,
  kNumber = 0x0203,
  kNumber2 = 0x0003,
  kLabel = 0x0204,
  kLabel2 = 0x0004,
  kRString = 0x00D6,
  kBoolErr = 0x0205,
  kBoolErr2 = 0x0005,
  kRk = 0x027E,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kFormula = 0x0006,  // Excel 2.x and 5.0 on
  kFormula3 = 0x0206,
  kFormula4 = 0x0406,
  kString = 0x0207,  // the text result of the formula before it
  kString2 = 0x0007,
  kArray = 0x0221,
  kShrfmla = 0x04BC,
  kTable = 0x0236,
};

// BOF: the BIFF version (BIFF5 on) and the kind of substream it opens.
enum : std::uint16_t {
  kBiff5 = 0x0500,
  kBiff8 = 0x0600,
  kGlobalsStream = 0x0005,
  kWorksheetStream = 0x0010,
  kWorkbookOfSheets4 = 0x0100,  // Excel 4.0 workbook of several sheets
};

// The compound file around the Workbook stream: the offsets of its header's fields and the marks
// its sector chains use.
namespace header {
enum : qsizetype {
  kSectorShift = 0x1E,
  kMiniSectorShift = 0x20,
  kFatSectors = 0x2C,
  kFirstDirectorySector = 0x30,
  kMiniStreamCutoff = 0x38,
  kFirstMiniFatSector = 0x3C,
  kMiniFatSectors = 0x40,
  kFirstDifatSector = 0x44,
  kDifatSectors = 0x48,
  kDifat = 0x4C,  // the first kHeaderDifat FAT sectors
};
}  // namespace header
constexpr std::uint32_t kHeaderDifat = 109;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE, kFreeSector = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD,
                        kDifatSector = 0xFFFFFFFC;
// A directory entry: its name (UTF-16, 64 bytes), the name's length in bytes, its type, the first
// sector and the size of its stream (the high half used only with 4096-byte sectors).
constexpr qsizetype kDirectoryEntrySize = 128;
constexpr qsizetype kEntryNameBytes = 64;
constexpr qsizetype kEntryType = 66;
constexpr qsizetype kEntryStartSector = 116;
constexpr qsizetype kEntryStreamSize = 120;
enum : std::uint8_t { kStorageEntry = 1, kStreamEntry = 2, kRootEntry = 5 };

constexpr qsizetype kMaxRecordData = 8224;
constexpr std::uint16_t kTextXf = 16;  // cell format "@" (built-in format 49)

inline void record(QByteArray& b, std::uint16_t type, const QByteArray& payload) {
  put16(b, type);
  put16(b, std::uint16_t(payload.size()));
  b.append(payload);
}

bool needsWide(const QString& s);

// Shared texts, split over as many CONTINUE records as they need; a text's header never
// splits, and its characters continue after a one-byte flag that gives their width again.
class SstWriter {
 public:
  SstWriter(QByteArray& s, std::uint32_t total, std::uint32_t unique);
  void add(const QString& str);
  void finish();  // ends the table and writes its EXTSST index

 private:
  qsizetype room() const { return kMaxRecordData - (s_.size() - recordStart_ - 4); }
  void start(std::uint16_t type);
  void end();
  void next();

  QByteArray& s_;
  qsizetype recordStart_ = 0;
  std::uint32_t bucket_;
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> extsst_;
  std::vector<std::uint16_t> extsstOffsets_;
};

// A compound file holding one stream named "Workbook"; streams under 4096 bytes live in the
// mini stream, as the format requires.
bool writeCompoundFile(const QString& path, const QByteArray& stream, QString* error);

}  // namespace qll::workbook::detail::biff
