// BIFF8 .xls: one worksheet of shared texts in a compound file. No packaged library writes
// the format, so this is the small subset that Excel, LibreOffice and xlrd all read.
#include <QFile>
#include <cstdint>
#include <string_view>
#include <deque>
#include <unordered_map>

#include "platform/workbook/Biff.h"
#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook::detail {

namespace biff {

namespace {

// With wide false only the low byte of each character is kept, so callers first ask needsWide()
// whether that loses anything.
void appendChars(QByteArray& b, const QChar* chars, qsizetype n, bool wide) {
  if (wide) {
    for (qsizetype i = 0; i < n; ++i) put16(b, chars[i].unicode());
  } else {
    for (qsizetype i = 0; i < n; ++i) b.append(char(chars[i].unicode()));
  }
}

}  // namespace

// One byte per character covers U+0000 to U+00FF: "é" (U+00E9) stays narrow, while a single "€"
// (U+20AC) makes the whole text two bytes per character.
bool needsWide(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return true;
  return false;
}

// Both counts open the SST record and are not patched later, so they must be final here. Then
// comes one add() per distinct text, in index order, and finish() last.
SstWriter::SstWriter(QByteArray& s, std::uint32_t total, std::uint32_t unique) : s_(s) {
  // Keeps the EXTSST index to at most 128 entries: 1000 texts give buckets of 8, and 10000 give
  // buckets of 79, which makes 127 entries.
  bucket_ = std::max<std::uint32_t>(8, (unique + 127) / 128);
  start(kSst);
  put32(s_, total);
  put32(s_, unique);
}

void SstWriter::add(const QString& str) {
  const bool wide = needsWide(str);
  const int charSize = wide ? 2 : 1;
  if (room() < 3 + charSize) next();  // a text's header and its first character stay together
  // Taken after the possible next(), so both positions refer to the record that really holds the
  // text. The second counts from the record's own 4-byte header; the first text of all gets 12,
  // behind that header and the two counts.
  if (count_ % bucket_ == 0) {
    extsst_.push_back(std::uint32_t(s_.size()));
    extsstOffsets_.push_back(std::uint16_t(s_.size() - recordStart_));
  }
  ++count_;
  // The length is in UTF-16 units, not bytes, and covers the whole text even when it runs on into
  // further records.
  put16(s_, std::uint16_t(str.size()));
  put8(s_, wide ? 1 : 0);
  qsizetype i = 0;
  while (i < str.size()) {
    // Rounds down, so a wide character is never cut in half: with one byte of room left, fit is 0
    // and the text goes on in the next record.
    const qsizetype fit = room() / charSize;
    if (fit == 0) {
      next();
      // A text resumed in a CONTINUE record must repeat its width flag before the remaining
      // characters, or readers would take the first character byte for the flag.
      put8(s_, wide ? 1 : 0);
      continue;
    }
    const qsizetype take = std::min(fit, str.size() - i);
    appendChars(s_, str.constData() + i, take, wide);
    i += take;
  }
}

void SstWriter::finish() {
  end();
  QByteArray p;
  put16(p, std::uint16_t(bucket_));
  for (std::size_t i = 0; i < extsst_.size(); ++i) {
    put32(p, extsst_[i]);
    put16(p, extsstOffsets_[i]);
    put16(p, 0);
  }
  record(s_, kExtsst, p);
}

// Writes a length of 0 as a placeholder; end() fills it in from recordStart_, so each start()
// needs its end() before another record begins.
void SstWriter::start(std::uint16_t type) {
  recordStart_ = s_.size();
  put16(s_, type);
  put16(s_, 0);
}

void SstWriter::end() { patch16(s_, recordStart_ + 2, std::uint16_t(s_.size() - recordStart_ - 4)); }

void SstWriter::next() {
  end();
  start(kContinue);
}

// Sector layout after the 512-byte header: stream, mini FAT, directory, FAT, DIFAT. Sector numbers
// count from behind the header, so the stream always starts at sector 0. A stream under 4096 bytes
// must be kept in 64-byte mini sectors, which together form the root entry's own data.
bool writeCompoundFile(const QString& path, const QByteArray& stream, QString* error) {
  constexpr std::uint32_t kSector = 512, kMiniSector = 64, kMiniCutoff = 4096;
  const auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return std::uint32_t((a + b - 1) / b); };
  const std::uint64_t size = std::uint64_t(stream.size());
  const bool mini = size < kMiniCutoff;
  const std::uint32_t miniSectors = mini ? ceilDiv(size, kMiniSector) : 0;
  const std::uint64_t dataBytes = mini ? std::uint64_t(miniSectors) * kMiniSector : size;
  const std::uint32_t dataSectors = ceilDiv(dataBytes, kSector);
  const std::uint32_t miniFatSectors = mini ? ceilDiv(std::uint64_t(miniSectors) * 4, kSector) : 0;
  const std::uint32_t dirSectors = 1;
  std::uint32_t fat = 0, difat = 0;
  // The FAT also has to list its own sectors and those of the DIFAT, so the sizes are repeated
  // until they settle. With 127 data sectors and one directory sector, 128 entries fit one FAT
  // sector, but that sector is the 129th, so the second round gives 2 and the third confirms it.
  for (;;) {
    const std::uint64_t total = std::uint64_t(dataSectors) + miniFatSectors + dirSectors + fat + difat;
    const std::uint32_t f = ceilDiv(total, kSector / 4);
    // Each DIFAT sector holds 127 FAT sector numbers; its last four bytes link to the next DIFAT
    // sector.
    const std::uint32_t d = f > kHeaderDifat ? ceilDiv(f - kHeaderDifat, 127) : 0;
    if (f == fat && d == difat) break;
    fat = f;
    difat = d;
  }
  const std::uint32_t miniFatStart = dataSectors;
  const std::uint32_t dirStart = miniFatStart + miniFatSectors;
  const std::uint32_t fatStart = dirStart + dirSectors;
  const std::uint32_t difatStart = fatStart + fat;

  std::vector<std::uint32_t> table(std::size_t(fat) * (kSector / 4), kFreeSector);
  const auto chain = [&](std::uint32_t first, std::uint32_t n) {
    // Each entry names the sector that follows it and the last one ends the chain; with n of 0
    // nothing is marked.
    for (std::uint32_t i = 0; i < n; ++i) table[first + i] = i + 1 < n ? first + i + 1 : kEndOfChain;
  };
  chain(0, dataSectors);
  chain(miniFatStart, miniFatSectors);
  chain(dirStart, dirSectors);
  for (std::uint32_t i = 0; i < fat; ++i) table[fatStart + i] = kFatSector;
  for (std::uint32_t i = 0; i < difat; ++i) table[difatStart + i] = kDifatSector;

  QByteArray head;
  head.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  head.append(QByteArray(16, '\0'));
  // The 9 and 6 are powers of two for the sector sizes, 512 and 64, and must agree with kSector
  // and kMiniSector.
  for (std::uint16_t v : {0x003E, 0x0003, 0xFFFE, 9, 6}) put16(head, v);
  head.append(QByteArray(6, '\0'));
  put32(head, 0);  // directory sectors: always 0 for 512-byte sectors
  put32(head, fat);
  put32(head, dirStart);
  put32(head, 0);
  put32(head, kMiniCutoff);
  put32(head, mini ? miniFatStart : kEndOfChain);
  put32(head, miniFatSectors);
  put32(head, difat ? difatStart : kEndOfChain);
  put32(head, difat);
  for (std::uint32_t i = 0; i < kHeaderDifat; ++i) put32(head, i < fat ? fatStart + i : kFreeSector);

  QByteArray tail;  // everything after the stream's sectors
  if (mini) {
    std::vector<std::uint32_t> miniFat(std::size_t(miniFatSectors) * (kSector / 4), kFreeSector);
    // Numbered in mini sectors, not sectors: a 200-byte stream takes four, chained 1, 2, 3, end.
    for (std::uint32_t i = 0; i < miniSectors; ++i) miniFat[i] = i + 1 < miniSectors ? i + 1 : kEndOfChain;
    for (std::uint32_t v : miniFat) put32(tail, v);
  }
  const auto entry = [&](const QString& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                         std::uint64_t bytes) {
    QByteArray e;
    for (QChar c : name) put16(e, c.unicode());
    e.append(QByteArray(kEntryNameBytes - e.size(), '\0'));
    // Counted in bytes with the terminating zero, so "Workbook" gives 18; an unused entry has 0.
    put16(e, std::uint16_t(name.isEmpty() ? 0 : (name.size() + 1) * 2));
    put8(e, type);
    put8(e, type ? 1 : 0);  // black
    put32(e, kFreeSector);  // no siblings
    put32(e, kFreeSector);
    put32(e, child);
    e.append(QByteArray(16 + 4 + 16, '\0'));  // class, state, times
    put32(e, start);
    put32(e, std::uint32_t(bytes));
    put32(e, std::uint32_t(bytes >> 32));
    return e;
  };
  // The child 1 is the index of the "Workbook" entry below, so the order of these entries matters.
  // For a small stream the root's start and size describe the mini stream.
  tail += entry(QStringLiteral("Root Entry"), kRootEntry, 1, mini ? 0 : kEndOfChain, mini ? dataBytes : 0);
  tail += entry(QStringLiteral("Workbook"), kStreamEntry, kFreeSector, 0, size);
  // Entries are 128 bytes each, so two unused ones fill up the directory's single sector.
  tail += entry(QString(), 0, kFreeSector, 0, 0);
  tail += entry(QString(), 0, kFreeSector, 0, 0);
  for (std::uint32_t v : table) put32(tail, v);
  for (std::uint32_t d = 0; d < difat; ++d) {
    for (std::uint32_t i = 0; i < 127; ++i) {
      const std::uint32_t n = kHeaderDifat + d * 127 + i;
      put32(tail, n < fat ? fatStart + n : kFreeSector);
    }
    put32(tail, d + 1 < difat ? difatStart + d + 1 : kEndOfChain);
  }

  QFile f(path);
  bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  ok = ok && f.write(head) == head.size() && f.write(stream) == stream.size();
  // Fills the stream up to the sector boundary where tail begins: 200 bytes occupy one sector and
  // need 312 zeros.
  const QByteArray pad(qsizetype(std::uint64_t(dataSectors) * kSector - size), '\0');
  ok = ok && f.write(pad) == pad.size() && f.write(tail) == tail.size();
  // QFile buffers writes, so a full disk may show only here; close() can fail as well, hence the
  // second check after it.
  if (ok) ok = f.flush();
  if (!ok) {
    fail(error, QStringLiteral("The workbook could not be written: %1").arg(f.errorString()));
    return false;
  }
  f.close();
  if (f.error() != QFileDevice::NoError) {
    fail(error, QStringLiteral("The workbook could not be written: %1").arg(f.errorString()));
    return false;
  }
  return true;
}

}  // namespace biff

namespace {

using namespace biff;

QByteArray bof(std::uint16_t kind) {
  QByteArray p;
  put16(p, kBiff8);
  put16(p, kind);
  put16(p, 0x0DBB);
  put16(p, 0x07CC);
  put32(p, 0x00000041);
  put32(p, 0x00000006);
  return p;
}

// Builds the workbook globals up to BOUNDSHEET only; writeXls() adds the shared texts and the
// closing EOF. boundsheetOffsetAt returns where the sheet's position must be patched in.
QByteArray globals(const QString& sheetName, qsizetype& boundsheetOffsetAt) {
  QByteArray g;
  record(g, kBof, bof(kGlobalsStream));
  QByteArray p;
  put16(p, 1200);  // texts are UTF-16
  record(g, kCodepage, p);
  p.clear();
  for (std::uint16_t v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258}) put16(p, v);
  record(g, kWindow1, p);
  record(g, kDatemode, QByteArray(2, '\0'));
  p.clear();
  put16(p, 1);
  record(g, kPrecision, p);
  // Five fonts: readers skip index 4, so the fifth is numbered 5.
  for (int i = 0; i < 5; ++i) {
    p.clear();
    for (std::uint16_t v : {200, 0, 0x7FFF, 400, 0}) put16(p, v);
    put32(p, 0);  // underline, family, character set, reserved
    // Length of the font name appended below; the two must change together.
    put8(p, 5);
    put8(p, 0);
    p.append("Arial");
    record(g, kFont, p);
  }
  // Style formats 0-14, the default cell format 15, and 16 for texts.
  for (int i = 0; i <= 16; ++i) {
    p.clear();
    put16(p, 0);  // font
    put16(p, i == kTextXf ? 49 : 0);  // number format
    put16(p, i < 15 ? 0xFFF5 : 0x0001);  // style or cell, locked
    put8(p, 0x20);  // bottom aligned
    put8(p, 0);
    put8(p, 0);
    put8(p, i < 15 ? 0 : i == kTextXf ? 0x04 : 0);  // attributes set here
    put32(p, 0);
    put32(p, 0);
    put16(p, 0x20C0);  // default colours
    record(g, kXf, p);
  }
  p.clear();
  put16(p, 0x8000);  // built-in style "Normal" on format 0
  put8(p, 0);
  put8(p, 0xFF);
  record(g, kStyle, p);

  p.clear();
  put32(p, 0);  // where the sheet's BOF is, patched later
  put8(p, 0);
  put8(p, 0);
  const bool wide = needsWide(sheetName);
  put8(p, std::uint8_t(sheetName.size()));
  put8(p, wide ? 1 : 0);
  appendChars(p, sheetName.constData(), sheetName.size(), wide);
  // Must be read before the record is appended: the offset field is the first of its payload,
  // right behind the 4-byte record header.
  boundsheetOffsetAt = g.size() + 4;
  record(g, kBoundsheet, p);
  return g;
}

}  // namespace

// The shared texts precede the sheet in the stream but are known only once the cells have been
// read, so cell records are collected apart and appended later. Row and column numbers take 16
// bits each, and the header occupies row 0. Cancelling returns false before the file is opened, so
// an existing file at path is left untouched.
bool writeXls(const QString& path, const QString& sheetName, const Table& table, QString* error,
              const Progress& progress) {
  // Cells first, numbering the texts as they come; an empty cell is simply absent.
  std::vector<QByteArray> header;
  // The UTF-8 copies must live until the texts are written, because index and unique hold views
  // into them.
  for (const QString& h : table.header) header.push_back(h.toUtf8());
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::string_view> unique;
  index.reserve(std::min<std::size_t>((table.rowCount + 1) * table.columnCount, 1 << 20));
  std::uint32_t total = 0;
  QByteArray cells;
  cells.reserve(qsizetype(std::min<std::size_t>((table.rowCount + 1) * table.columnCount * 14, std::size_t(64) << 20)));
  std::size_t lastRow = 0;
  bool any = false;
  // A deque leaves its elements in place as it grows. In a vector, short strings stored inside the
  // std::string object would move and leave the views dangling.
  std::deque<std::string> owned;  // texts of cells read as written: their views do not stay valid
  const auto put = [&](std::size_t row, std::size_t col, QByteArrayView text) {
    if (text.isEmpty()) return;
    std::string_view key(text.data(), std::size_t(text.size()));
    auto it = index.find(key);
    if (it == index.end()) {
      if (table.reader) key = owned.emplace_back(key);
      it = index.emplace(key, std::uint32_t(unique.size())).first;
      unique.push_back(key);
    }
    ++total;
    const std::uint32_t isst = it->second;
    // A complete LABELSST record, little-endian: 4 bytes of header and 10 of payload. Row 300
    // (0x012C) is written as 2C 01.
    const char rec[14] = {char(kLabelSst & 0xFF), char(kLabelSst >> 8), 10, 0,
                          char(row & 0xFF),       char(row >> 8 & 0xFF), char(col & 0xFF), char(col >> 8 & 0xFF),
                          char(kTextXf),          0,                     char(isst & 0xFF), char(isst >> 8 & 0xFF),
                          char(isst >> 16 & 0xFF), char(isst >> 24)};
    cells.append(rec, sizeof rec);
    // Rows arrive in ascending order, so the latest non-empty cell gives the last used row.
    lastRow = row;
    any = true;
  };
  for (std::size_t c = 0; c < header.size(); ++c) put(0, c, header[c]);
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    for (std::size_t c = 0; c < table.columnCount; ++c) put(r + 1, c, table.cell(c, r));
    if (progress && (r + 1) % kProgressRows == 0 && !progress(r + 1, table.rowCount)) {
      fail(error, cancelledText());
      return false;
    }
  }

  qsizetype boundsheetAt = 0;
  QByteArray s = globals(sheetName, boundsheetAt);
  s.reserve(s.size() + cells.size() + qsizetype(unique.size()) * 16 + 4096);
  // For the cells "Yes", "No", "Yes" total is 3 and unique is 2, and the cells refer to texts 0,
  // 1, 0.
  SstWriter sst(s, total, std::uint32_t(unique.size()));
  for (std::string_view u : unique) sst.add(QString::fromUtf8(u.data(), qsizetype(u.size())));
  sst.finish();
  record(s, kEof, {});

  // The stream ends exactly where the sheet's BOF is about to go, so this has to come before that
  // record.
  patch32(s, boundsheetAt, std::uint32_t(s.size()));
  record(s, kBof, bof(kWorksheetStream));
  QByteArray p;
  put32(p, 0);
  // One past the last used row: 1 when only the header has text, 0 when the sheet has no cells.
  put32(p, any ? std::uint32_t(lastRow + 1) : 0);
  put16(p, 0);
  put16(p, any ? std::uint16_t(table.columnCount) : 0);
  put16(p, 0);
  record(s, kDimensions, p);
  s.append(cells);
  // Frees the cell buffer, now copied into the stream, before the file is put together.
  cells = QByteArray();
  p.clear();
  for (std::uint16_t v : {0x06B6, 0, 0, 0x0040, 0, 0, 0}) put16(p, v);
  put32(p, 0);
  record(s, kWindow2, p);
  record(s, kEof, {});

  if (progress && !progress(table.rowCount, table.rowCount)) {
    fail(error, cancelledText());
    return false;
  }
  return writeCompoundFile(path, s, error);
}

}  // namespace qll::workbook::detail
