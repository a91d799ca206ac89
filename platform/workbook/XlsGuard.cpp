// FreeXL gives up silently on a BIFF8 text of zero length (no sheet at all), and reads past its
// buffer when a shared text runs over more than two records. Excel and other writers make both,
// so the workbook stream is looked at first and, where needed, FreeXL gets a rewritten copy.
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/workbook/Biff.h"
#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook::detail {

namespace {

using namespace biff;

constexpr qint64 kMaxXlsBytes = qint64(256) << 20;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kStringResult = 0x0207;
constexpr std::uint16_t kFormat = 0x041E;

std::uint16_t u16(const char* p) { return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8); }
std::uint32_t u32(const char* p) { return std::uint32_t(u16(p)) | std::uint32_t(u16(p + 2)) << 16; }

QString damaged() { return QStringLiteral("The .xls workbook is damaged: its parts cannot be followed."); }

// The workbook stream out of a compound file, every sector number checked before it is used.
class CompoundFile {
 public:
  bool load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      fail(error, QStringLiteral("The file cannot be opened: %1").arg(f.errorString()));
      return false;
    }
    if (f.size() > kMaxXlsBytes) {
      fail(error, QStringLiteral("The .xls workbook is too large to read (more than %1 MiB).").arg(kMaxXlsBytes >> 20));
      return false;
    }
    file_ = f.readAll();
    if (file_.size() < 512 || std::memcmp(file_.constData(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) return bad(error);
    const char* h = file_.constData();
    const std::uint16_t shift = u16(h + 0x1E);
    if ((shift != 9 && shift != 12) || u16(h + 0x20) != 6) return bad(error);
    sector_ = std::uint32_t(1) << shift;
    // The header takes the first sector; a file shorter than that holds no sector at all.
    sectors_ = file_.size() >= qsizetype(sector_) ? std::uint32_t(file_.size() / sector_) - 1 : 0;
    miniCutoff_ = u32(h + 0x38);
    firstDir_ = u32(h + 0x30);

    // FAT sectors: 109 in the header, the rest in the DIFAT chain. Each is a sector of the file, so
    // no count or chain may run past the sectors there are (a forged count made this run for minutes).
    const std::uint32_t fatCount = u32(h + 0x2C);
    if (fatCount > sectors_) return bad(error);
    std::vector<std::uint32_t> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(u32(h + 0x4C + 4 * i));
    std::uint32_t difat = u32(h + 0x44);
    for (std::uint32_t n = 0; n < u32(h + 0x48) && fatSectors.size() < fatCount; ++n) {
      const char* s = n < sectors_ ? sectorData(difat) : nullptr;
      if (!s) return bad(error);
      for (std::uint32_t i = 0; i + 1 < sector_ / 4 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(u32(s + 4 * i));
      difat = u32(s + sector_ - 4);
    }
    // Entries past the file's last sector could only name sectors that are not there.
    for (std::uint32_t fs : fatSectors) {
      const char* s = sectorData(fs);
      if (!s) return bad(error);
      for (std::uint32_t i = 0; i < sector_ / 4 && fat_.size() < sectors_; ++i) fat_.push_back(u32(s + 4 * i));
    }
    return true;
  }

  // The stream named "Workbook" (BIFF8) or "Book" (BIFF5), found the way FreeXL finds it: only the
  // first directory sector is looked at, names match exactly, the first match wins. The guard must
  // check the very stream FreeXL then reads.
  bool workbookStream(QByteArray& out, QString* error) {
    QByteArray chain;  // a broken directory chain says the file is damaged, though FreeXL reads one sector
    if (!readChain(fat_, firstDir_, 0, chain, nullptr) || chain.size() < qsizetype(sector_)) return bad(error);
    const char* dir = chain.constData();
    std::uint32_t rootStart = 0, start = 0;
    std::uint64_t rootSize = 0, size = 0;
    bool found = false;
    for (std::uint32_t at = 0; at + 128 <= sector_ && !found; at += 128) {
      const char* e = dir + at;
      // FreeXL converts as many name bytes as the entry claims, out of a fixed buffer.
      const std::uint16_t nameBytes = u16(e + 64);
      if (nameBytes > 64 || nameBytes % 2 != 0) return bad(error);
      QString name;
      for (int i = 0; i + 1 < nameBytes && u16(e + i) != 0; i += 2) name += QChar(u16(e + i));
      if (name == QLatin1String("Root Entry")) {
        rootStart = u32(e + 116);
        rootSize = u32(e + 120);
      } else if (name == QLatin1String("Workbook") || name == QLatin1String("Book")) {
        start = u32(e + 116);
        size = u32(e + 120);
        found = true;
      }
    }
    if (!found) {
      fail(error, QStringLiteral("The file holds no Excel workbook stream."));
      return false;
    }
    if (size > miniCutoff_) return readChain(fat_, start, size, out, nullptr) || bad(error);

    // Small streams live in 64-byte sectors inside the root entry's stream. FreeXL reads a small
    // workbook from the start of that stream, up to the workbook's size, whatever the workbook's own
    // chain says: those are the bytes to check, and they must be there.
    QByteArray mini;
    if (!readChain(fat_, rootStart, rootSize, mini, nullptr) || size > std::uint64_t(mini.size())) return bad(error);
    out = mini.left(qsizetype(size));
    return true;
  }

 private:
  bool bad(QString* error) {
    fail(error, damaged());
    return false;
  }

  const char* sectorData(std::uint32_t s) const {
    if (s >= sectors_) return nullptr;
    return file_.constData() + (qsizetype(s) + 1) * sector_;
  }

  // Follows a chain; with `mini`, through 64-byte sectors of that stream. A stream must reach
  // its `size`; a table (size 0) is read to its chain's end.
  bool readChain(const std::vector<std::uint32_t>& table, std::uint32_t s, std::uint64_t size, QByteArray& out,
                 const QByteArray* mini) const {
    const bool whole = size == 0;
    if (whole) size = std::numeric_limits<std::uint64_t>::max();
    const std::uint32_t unit = mini ? 64 : sector_;
    out.clear();
    // A chain longer than the sectors there are runs in a loop.
    const std::size_t most = mini ? std::size_t(mini->size() / 64) : std::size_t(sectors_);
    std::size_t steps = 0;
    while (s != kEndOfChain && std::uint64_t(out.size()) < size) {
      if (s >= table.size() || ++steps > most) return false;
      if (mini) {
        if ((qsizetype(s) + 1) * 64 > mini->size()) return false;
        out.append(mini->constData() + qsizetype(s) * 64, 64);
      } else {
        const char* d = sectorData(s);
        if (!d) return false;
        out.append(d, unit);
      }
      s = table[s];
    }
    if (whole) return true;
    if (std::uint64_t(out.size()) < size) return false;
    out.truncate(qsizetype(size));
    return true;
  }

  QByteArray file_;
  std::uint32_t sector_ = 512;
  std::uint32_t sectors_ = 0;
  std::uint32_t miniCutoff_ = 4096;
  std::uint32_t firstDir_ = kEndOfChain;
  std::vector<std::uint32_t> fat_;
};

struct Record {
  std::uint16_t type;
  qsizetype at;  // position of the header in the stream
  QByteArrayView data;
};

// The shared text table as FreeXL would meet it.
struct TextTable {
  std::uint32_t total = 0;
  std::vector<QString> texts;
  bool troublesome = false;  // zero-length texts, or a layout FreeXL misreads
};

bool readTextTable(const std::vector<Record>& records, std::size_t first, std::size_t end, TextTable& t) {
  std::vector<QByteArrayView> parts;
  for (std::size_t i = first; i < end; ++i) parts.push_back(records[i].data);
  if (parts[0].size() < 8) return false;
  t.total = u32(parts[0].data());
  const std::uint32_t unique = u32(parts[0].data() + 4);
  // Every text takes at least three bytes: a count beyond that is no table (FreeXL would reserve
  // room for all of them; a forged count asked for gigabytes).
  qsizetype bytes = 0;
  for (const QByteArrayView& p : parts) bytes += p.size();
  if (unique > bytes / 3 + 1) return false;
  std::size_t part = 0;
  qsizetype at = 8;
  const auto need = [&](qsizetype n) { return at + n <= parts[part].size(); };
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (at == parts[part].size() && part + 1 < parts.size()) {
      ++part;
      at = 0;
    }
    if (!need(3)) {
      // The table ends early: FreeXL would leave the rest unset.
      t.troublesome = true;
      t.texts.resize(unique);
      return true;
    }
    const char* p = parts[part].data();
    const std::uint16_t chars = u16(p + at);
    std::uint8_t flags = std::uint8_t(p[at + 2]);
    at += 3;
    std::uint32_t extra = 0;
    if (flags & 0x08) {
      if (!need(2)) return false;
      extra += 4u * u16(p + at);
      at += 2;
    }
    if (flags & 0x04) {
      if (!need(4)) return false;
      extra += u32(p + at);
      at += 4;
    }
    QString text;
    text.reserve(chars);
    int records = 1;
    while (text.size() < chars) {
      const int size = (flags & 0x01) ? 2 : 1;
      const qsizetype n = std::min<qsizetype>(chars - text.size(), (parts[part].size() - at) / size);
      const char* c = parts[part].data() + at;
      for (qsizetype k = 0; k < n; ++k) text += size == 2 ? QChar(u16(c + 2 * k)) : QChar(char16_t(std::uint8_t(c[k])));
      at += n * size;
      if (text.size() < chars) {
        if (++part >= parts.size() || parts[part].isEmpty()) return false;
        flags = std::uint8_t(parts[part][0]);  // each continuation says its width again
        at = 1;
        ++records;
      }
    }
    while (extra > 0) {  // formatting runs and phonetic data: not needed
      const qsizetype n = std::min<qsizetype>(extra, parts[part].size() - at);
      at += n;
      extra -= std::uint32_t(n);
      if (extra > 0) {
        if (++part >= parts.size()) return false;
        at = 0;
        ++records;
      }
    }
    // FreeXL follows a text into one more record, not two.
    if (chars == 0 || records > 2) t.troublesome = true;
    t.texts.push_back(text);
  }
  return true;
}

}  // namespace

// FreeXL copies a record's text by the length the record states, out of a buffer of the record's
// size: a cell, sheet name or number format whose text runs past its record is refused.
bool textFitsRecord(const Record& r, bool biff8) {
  qsizetype lengthAt = -1;
  bool wideLength = true;
  switch (r.type) {
    case kLabel:
    case kRString:
      lengthAt = 6;
      break;
    case kStringResult:
      lengthAt = 0;
      break;
    case kFormat:
      lengthAt = 2;
      wideLength = biff8;
      break;
    case kBoundsheet:
      lengthAt = 6;
      wideLength = false;
      break;
    default:
      return true;
  }
  const QByteArrayView d = r.data;
  if (d.size() < lengthAt + (wideLength ? 2 : 1)) return false;
  const std::uint32_t chars = wideLength ? u16(d.data() + lengthAt) : std::uint8_t(d[lengthAt]);
  qsizetype at = lengthAt + (wideLength ? 2 : 1);
  std::uint32_t width = 1;
  if (biff8) {
    if (d.size() < at + 1) return chars == 0;
    const std::uint8_t flags = std::uint8_t(d[at]);
    ++at;
    if (flags & 0x01) width = 2;
    if (flags & 0x04) at += 4;
    if (flags & 0x08) at += 2;
  }
  return at + qsizetype(chars) * width <= d.size();
}

bool prepareXls(const QString& path, PreparedXls& out, QString* error) {
  out.path = path;
  out.copy.reset();
  out.emptyMarker.clear();

  CompoundFile cf;
  QByteArray stream;
  if (!cf.load(path, error) || !cf.workbookStream(stream, error)) return false;

  std::vector<Record> records;
  for (qsizetype at = 0; at + 4 <= stream.size();) {
    const std::uint16_t type = u16(stream.constData() + at);
    const std::uint16_t len = u16(stream.constData() + at + 2);
    // A record running past the stream's end: FreeXL reads it anyway, out of its own buffers.
    if (at + 4 + len > stream.size()) {
      fail(error, damaged());
      return false;
    }
    records.push_back({type, at, QByteArrayView(stream.constData() + at + 4, len)});
    at += 4 + len;
  }
  const bool biff8 = !records.empty() && records[0].type == kBof && records[0].data.size() >= 2 &&
                     u16(records[0].data.data()) == 0x0600;
  for (const Record& r : records)
    if (!textFitsRecord(r, biff8)) {
      fail(error, damaged());
      return false;
    }
  // Only BIFF8 keeps texts in a shared table and counts them in characters.
  if (!biff8) return true;

  std::size_t sst = records.size(), sstEnd = records.size();
  bool emptyLabel = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.type == kSst && sst == records.size()) {
      sst = i;
      for (sstEnd = i + 1; sstEnd < records.size() && records[sstEnd].type == kContinue; ++sstEnd) {
      }
    }
    if ((r.type == kLabel || r.type == kRString) && r.data.size() >= 8 && u16(r.data.data() + 6) == 0) emptyLabel = true;
  }
  TextTable table;
  if (sst < records.size() && !readTextTable(records, sst, sstEnd, table)) {
    fail(error, QStringLiteral("The .xls workbook is damaged: its text table cannot be read."));
    return false;
  }
  if (!table.troublesome && !emptyLabel) return true;

  // A marker no text of the table is, standing in for the empty texts.
  char16_t marker = 0xE000;
  while (std::any_of(table.texts.begin(), table.texts.end(),
                     [&](const QString& s) { return s.size() == 1 && s[0] == QChar(marker); }))
    ++marker;
  out.emptyMarker = QString(QChar(marker)).toUtf8();

  QByteArray copy;
  copy.reserve(stream.size() + 65536);
  std::unordered_map<qsizetype, qsizetype> bofMoved;  // old stream position -> new
  std::vector<qsizetype> boundsheets;                 // positions of their offsets in the copy
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.type == kBof) bofMoved[r.at] = copy.size();
    if (i == sst) {
      SstWriter w(copy, table.total, std::uint32_t(table.texts.size()));
      for (const QString& text : table.texts) {
        const bool wide = needsWide(text);
        if (text.size() > (wide ? kXlsMaxCellChars : kXlsMaxLatin1CellChars)) {
          fail(error, QStringLiteral("The .xls workbook holds a text of %1 characters, longer than can be read here "
                                     "(%2, or %3 for Latin-1 text).")
                          .arg(text.size())
                          .arg(kXlsMaxCellChars)
                          .arg(kXlsMaxLatin1CellChars));
          return false;
        }
        w.add(text.isEmpty() ? QString(QChar(marker)) : text);
      }
      w.finish();
      i = sstEnd - 1;
      continue;
    }
    if (r.type == kExtsst) continue;  // the new table brings its own
    if ((r.type == kLabel || r.type == kRString) && r.data.size() >= 8 && u16(r.data.data() + 6) == 0) continue;
    if (r.type == kBoundsheet && r.data.size() >= 4) boundsheets.push_back(copy.size() + 4);
    copy.append(stream.constData() + r.at, 4 + r.data.size());
  }
  for (qsizetype at : boundsheets) {
    const auto moved = bofMoved.find(qsizetype(u32(copy.constData() + at)));
    if (moved != bofMoved.end()) patch32(copy, at, std::uint32_t(moved->second));
  }

  out.copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/qll-xls-XXXXXX.xls"));
  if (!out.copy->open()) {
    fail(error, QStringLiteral("Cannot make a temporary copy of the workbook: %1").arg(out.copy->errorString()));
    return false;
  }
  out.path = out.copy->fileName();
  out.copy->close();
  return writeCompoundFile(out.path, copy, error);
}

}  // namespace qll::workbook::detail
