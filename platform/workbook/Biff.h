#pragma once
// BIFF8 pieces of the .xls writer, also used by tests that build workbook streams.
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

enum : std::uint16_t {
  kBof = 0x0809,
  kEof = 0x000A,
  kCodepage = 0x0042,
  kWindow1 = 0x003D,
  kDatemode = 0x0022,
  kPrecision = 0x000E,
  kFont = 0x0031,
  kXf = 0x00E0,
  kStyle = 0x0293,
  kBoundsheet = 0x0085,
  kSst = 0x00FC,
  kContinue = 0x003C,
  kExtsst = 0x00FF,
  kDimensions = 0x0200,
  kLabelSst = 0x00FD,
  kWindow2 = 0x023E,
};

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
