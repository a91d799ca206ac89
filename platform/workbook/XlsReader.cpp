// .xls: the BIFF stream out of a compound file (or a whole file of Excel 2.x-4.0), read record by
// record. Every count, offset and chain comes from the file and is checked before it is used.
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#ifdef _WIN32
#include <windows.h>
#endif
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/workbook/Biff.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook::detail {

namespace {

// Reads an .xls workbook into memory and turns one of its worksheets into the cells of a Sheet.
// BiffReader::open loads the file, has CompoundFile dig the workbook stream out of it where there
// is one, cuts that stream into records and collects the workbook-wide state: version, code page,
// formats, shared texts, sheet list. readSheet then walks the records of one sheet, gathers cell
// texts in a pool, sorts them and hands them to SheetBuilder row by row. The globals must be read
// first, because cells refer to shared texts and formats by index.
constexpr qint64 kMaxXlsBytes = qint64(256) << 20;
using biff::kEndOfChain;
namespace header = biff::header;
// Counted in UTF-16 units. putText cuts longer texts and leaves a note.
constexpr qsizetype kMaxCellText = 32767;
// Notes beyond this count are only counted; readCells sums them up in one closing line.
constexpr int kMaxNotes = 20;

// The casts to an unsigned byte matter where char is signed: a byte such as 0xFF would otherwise
// be widened as -1 and spill into the upper bits.
std::uint16_t u16(const char* p) { return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8); }
std::uint32_t u32(const char* p) { return std::uint32_t(u16(p)) | std::uint32_t(u16(p + 2)) << 16; }
// Builds the bits from little-endian bytes and copies them over, so neither the alignment of p nor
// the host's byte order matters.
double f64(const char* p) {
  std::uint64_t v = std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

QString damaged() { return QStringLiteral("The .xls workbook is damaged: its parts cannot be followed."); }
QString passwordText() { return QStringLiteral("The workbook is protected by a password."); }

// Takes zero-based numbers and gives the name a user sees. The letters are base 26 without a zero
// digit, hence the c - 1: col 27 starts with c = 28, gives 'B', goes on with c = 1, gives 'A', and
// with row 0 the result is "AB1".
QString cellName(std::size_t col, std::size_t row) {
  QString letters;
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(char('A' + (c - 1) % 26)));
  return letters + QString::number(row + 1);
}

// ---------------------------------------------------------------------------------------------
// Compound file

class CompoundFile {
 public:
  // Encrypted and None both come with the error text already set.
  enum class Found { Workbook, Encrypted, None };

  // Takes the whole file and prepares the sector table and directory that workbookStream needs.
  // Header fields are read without a size check, so the caller must pass at least 512 bytes with
  // the signature already checked, as open does.
  bool load(QByteArray file, QString* error) {
    file_ = std::move(file);
    const char* h = file_.constData();
    const std::uint16_t shift = u16(h + header::kSectorShift);
    if ((shift != 9 && shift != 12) || u16(h + header::kMiniSectorShift) != 6) return bad(error);
    sector_ = std::uint32_t(1) << shift;
    // A last sector cut short is read as if padded: some writers end the file early.
    if (file_.size() % sector_) file_.append(QByteArray(sector_ - file_.size() % sector_, '\0'));
    // The padding above may have moved the buffer, so the header pointer is taken again.
    h = file_.constData();
    // Sector 0 follows the header's sector and is not counted in it: 10240 bytes with 512-byte
    // sectors give 20 - 1 = 19 sectors, numbered 0 to 18.
    sectors_ = file_.size() >= qsizetype(sector_) ? std::uint32_t(file_.size() / sector_) - 1 : 0;
    miniCutoff_ = u32(h + header::kMiniStreamCutoff);
    firstDir_ = u32(h + header::kFirstDirectorySector);

    // FAT sectors: 109 in the header, the rest in the DIFAT chain. Each is a sector of the file, so
    // no count or chain may run past the sectors there are (a forged count would run for minutes).
    const std::uint32_t fatCount = u32(h + header::kFatSectors);
    if (fatCount > sectors_) return bad(error);
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t i = 0; i < biff::kHeaderDifat && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(u32(h + header::kDifat + 4 * i));
    std::uint32_t difat = u32(h + header::kFirstDifatSector);
    // The header's sector count is not trusted alone: the test of n against sectors_ ends a
    // looping chain. Each of these sectors holds FAT sector numbers and, in its last four bytes,
    // the number of the next one, so a 512-byte sector gives 127 numbers and a link.
    for (std::uint32_t n = 0; n < u32(h + header::kDifatSectors) && fatSectors.size() < fatCount; ++n) {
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
    // The directory's length is not known beforehand, so size 0 asks for its chain up to the end.
    if (!readChain(fat_, firstDir_, 0, dir_, nullptr)) return bad(error);
    // Only whole entries are kept, so workbookStream can read any field of an entry without a
    // bounds check. The test for emptiness after it makes sure that the root entry at position 0
    // exists.
    dir_.truncate(dir_.size() / biff::kDirectoryEntrySize * biff::kDirectoryEntrySize);
    if (dir_.isEmpty()) return bad(error);
    return true;
  }

  // The workbook stream: "Workbook" (BIFF8) before "Book" (BIFF5), names in any case.
  Found workbookStream(QByteArray& out, bool& book, QString* error) {
    // One pass over the directory keeps the entry of the highest rank. Since a later entry must
    // rank strictly higher to replace it, the first of several equal names wins.
    qsizetype best = -1;
    int bestRank = 0;
    bool encrypted = false;
    for (qsizetype at = 0; at < dir_.size(); at += biff::kDirectoryEntrySize) {
      const char* e = dir_.constData() + at;
      if (e[biff::kEntryType] != biff::kStreamEntry) continue;
      const QString name = entryName(e);
      int rank = 0;
      if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0) rank = 2;
      if (name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0) rank = 1;
      // Only remembered here: it decides the error text if no workbook stream turns up, and
      // changes nothing if one does.
      if (name == QLatin1String("EncryptionInfo") || name == QLatin1String("EncryptedPackage")) encrypted = true;
      if (rank > bestRank) {
        best = at;
        bestRank = rank;
      }
    }
    if (best < 0) {
      if (encrypted) {
        fail(error, passwordText());
        return Found::Encrypted;
      }
      fail(error, QStringLiteral("The file holds no Excel workbook stream."));
      return Found::None;
    }
    // The caller falls back on this when the stream's first record does not tell a known version.
    book = bestRank == 1;
    const char* e = dir_.constData() + best;
    const std::uint32_t start = u32(e + biff::kEntryStartSector);
    std::uint64_t size = u32(e + biff::kEntryStreamSize);
    // The upper half of the size counts only in files with 4096-byte sectors; with 512-byte
    // sectors it is ignored.
    if (sector_ == 4096) size |= std::uint64_t(u32(e + biff::kEntryStreamSize + 4)) << 32;
    // Must be settled before readChain, which takes size 0 to mean the whole chain.
    if (size == 0) {
      out.clear();
      return Found::Workbook;
    }
    // The cutoff itself belongs to the large streams: with a cutoff of 4096, a stream of 4096
    // bytes is chained through the FAT and one of 4095 bytes through the mini FAT.
    if (size >= miniCutoff_) return readChain(fat_, start, size, out, nullptr) ? Found::Workbook : badFound(error);

    // Small streams live in 64-byte sectors of the root entry's stream, chained by the mini FAT.
    QByteArray root, miniFatBytes;
    // The root entry is taken by its place as the first one, not by its name. Its stream and the
    // mini FAT are both read to the end of their chains.
    const char* rootEntry = dir_.constData();
    if (!readChain(fat_, u32(rootEntry + biff::kEntryStartSector), 0, root, nullptr) ||
        !readChain(fat_, u32(file_.constData() + header::kFirstMiniFatSector), 0, miniFatBytes, nullptr))
      return badFound(error);
    std::vector<std::uint32_t> miniFat(std::size_t(miniFatBytes.size() / 4));
    for (std::size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = u32(miniFatBytes.constData() + 4 * i);
    // Here the links come from the mini FAT and the bytes from the root stream, so sector numbers
    // count 64-byte pieces of root and not sectors of the file.
    return readChain(miniFat, start, size, out, &root) ? Found::Workbook : badFound(error);
  }

 private:
  static QString entryName(const char* e) {
    // The constant is the offset of the length field and, as the name fills the bytes before that
    // field, also the longest name. A larger stated length is cut to it, so the loop never runs
    // into the fields behind the name.
    const std::uint16_t nameBytes = std::min<std::uint16_t>(u16(e + biff::kEntryNameBytes), biff::kEntryNameBytes);
    QString name;
    for (int i = 0; i + 1 < nameBytes && u16(e + i) != 0; i += 2) name += QChar(u16(e + i));
    return name;
  }

  bool bad(QString* error) {
    fail(error, damaged());
    return false;
  }
  Found badFound(QString* error) {
    fail(error, damaged());
    return Found::None;
  }

  const char* sectorData(std::uint32_t s) const {
    if (s >= sectors_) return nullptr;
    // The added one steps over the header's sector. Computing in qsizetype keeps the product from
    // wrapping at 32 bits.
    return file_.constData() + (qsizetype(s) + 1) * sector_;
  }

  // Follows a chain; with `mini`, through 64-byte sectors of that stream. A chain that ends before
  // `size` gives what it holds; a table (size 0) is read to its chain's end. Loops and sectors
  // that are not there fail.
  bool readChain(const std::vector<std::uint32_t>& table, std::uint32_t s, std::uint64_t size, QByteArray& out,
                 const QByteArray* mini) const {
    const bool whole = size == 0;
    if (whole) size = std::numeric_limits<std::uint64_t>::max();
    out.clear();
    // No chain without a loop can visit more sectors than there are, so a step beyond this number
    // proves a loop.
    const std::size_t most = mini ? std::size_t(mini->size() / 64) : std::size_t(sectors_);
    std::size_t steps = 0;
    while (s != kEndOfChain && std::uint64_t(out.size()) < size) {
      // Any link at or beyond the table's end fails here, which also catches special marks other
      // than the end of the chain.
      if (s >= table.size() || ++steps > most) return false;
      if (mini) {
        if ((qsizetype(s) + 1) * 64 > mini->size()) return false;
        out.append(mini->constData() + qsizetype(s) * 64, 64);
      } else {
        const char* d = sectorData(s);
        if (!d) return false;
        out.append(d, sector_);
      }
      s = table[s];
    }
    // Sectors are appended whole, so the last one may carry bytes beyond the stream: a size of
    // 5000 with 512-byte sectors collects 5120 bytes and is cut back.
    if (!whole && std::uint64_t(out.size()) > size) out.truncate(qsizetype(size));
    return true;
  }

  QByteArray file_;
  QByteArray dir_;
  std::uint32_t sector_ = 512;
  std::uint32_t sectors_ = 0;
  std::uint32_t miniCutoff_ = 4096;
  std::uint32_t firstDir_ = kEndOfChain;
  std::vector<std::uint32_t> fat_;
};

// ---------------------------------------------------------------------------------------------
// BIFF records

struct Record {
  std::uint16_t type;
  qsizetype at;  // position of the header in the stream
  // Points into BiffReader's stream_, which must therefore stay unchanged as long as the records
  // are used.
  QByteArrayView data;
};

// A text whose characters may run on into CONTINUE records; each of those starts with a byte
// that says the width of the characters it holds.
class Pieces {
 public:
  // Holds views only; the bytes must outlive this object.
  explicit Pieces(std::vector<QByteArrayView> parts) : parts_(std::move(parts)) {}
  // Also moves on to the next part that has bytes left, without reading a width byte. That is
  // right between texts and within fixed fields and formatting data, but chars must do its own
  // stepping because its continuations start with that byte.
  bool atEnd() {
    while (part_ < parts_.size() && at_ >= parts_[part_].size()) {
      ++part_;
      at_ = 0;
    }
    return part_ >= parts_.size();
  }
  // Fixed-size fields never split in a well-made file; one that does is read across the boundary.
  bool bytes(char* out, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
      if (atEnd()) return false;
      out[i] = parts_[part_][at_++];
    }
    return true;
  }
  bool skip(std::uint64_t n) {
    while (n > 0) {
      if (atEnd()) return false;
      const qsizetype take = qsizetype(std::min<std::uint64_t>(n, std::uint64_t(parts_[part_].size() - at_)));
      at_ += take;
      n -= std::uint64_t(take);
    }
    return true;
  }
  // `chars` characters of BIFF8 text, the first run `wide` or not.
  bool chars(std::uint32_t chars, bool wide, QString& out) {
    out.reserve(qsizetype(chars));
    // Counts what out already holds, so out must come in empty. With 10 characters of which 4
    // one-byte ones end the first part, the next part's first byte sets the width anew; if it says
    // wide, the other 6 take 12 bytes and at_ ends at 13.
    while (std::uint32_t(out.size()) < chars) {
      // On failure, out keeps the characters read so far, and callers make use of them.
      if (part_ >= parts_.size()) return false;
      if (at_ >= parts_[part_].size()) {
        if (++part_ >= parts_.size() || parts_[part_].isEmpty()) return false;
        wide = parts_[part_][0] & 0x01;
        at_ = 1;
        continue;
      }
      const QByteArrayView p = parts_[part_];
      const int size = wide ? 2 : 1;
      const qsizetype n = std::min<qsizetype>(chars - std::uint32_t(out.size()), (p.size() - at_) / size);
      const char* c = p.data() + at_;
      if (wide)
        for (qsizetype k = 0; k < n; ++k) out += QChar(u16(c + 2 * k));
      else
        for (qsizetype k = 0; k < n; ++k) out += QChar(char16_t(std::uint8_t(c[k])));
      at_ += n * size;
      if (n == 0) at_ = p.size();  // half a wide character: the writer's fault, skip it
    }
    return true;
  }
  // A BIFF8 text: length (16 or 8 bits), flags, runs, characters, run and phonetic data skipped.
  bool unicodeString(bool longLength, QString& out) {
    char h[4];
    std::uint32_t n = 0;
    if (longLength) {
      if (!bytes(h, 2)) return false;
      n = u16(h);
    } else {
      if (!bytes(h, 1)) return false;
      n = std::uint8_t(h[0]);
    }
    char flags;
    if (!bytes(&flags, 1)) return false;
    // The sizes of the formatting runs and phonetic data stand before the characters, the data
    // itself after them, so the sum is kept until then. Three runs and 10 phonetic bytes make 4 *
    // 3 + 10 = 22 bytes to skip, without which the next shared text would start at the wrong
    // place.
    std::uint64_t extra = 0;
    if (flags & 0x08) {
      if (!bytes(h, 2)) return false;
      extra += 4u * u16(h);
    }
    if (flags & 0x04) {
      if (!bytes(h, 4)) return false;
      extra += u32(h);
    }
    out.clear();
    if (!chars(n, flags & 0x01, out)) return false;
    // A failure here still leaves the complete characters in out.
    return skip(extra);
  }

 private:
  std::vector<QByteArrayView> parts_;
  std::size_t part_ = 0;
  qsizetype at_ = 0;
};

// A code page as the CODEPAGE record gives it, for texts of Excel 95 and older.
class CodePage {
 public:
#ifdef _WIN32
  // Qt built without ICU decodes no legacy code page here: Windows converts them itself.
  void set(std::uint16_t cp) {
    // Maps the numbers that differ from Windows' own: 32768 to Mac Roman, 32769 to Windows Latin 1
    // and 367 to US-ASCII. Others pass through, and one that Windows does not have falls back to
    // 1252 on the next line.
    cp_ = cp == 32768 ? 10000 : cp == 32769 ? 1252 : cp == 367 ? 20127 : cp;
    if (cp_ != 1200 && cp_ != 65001 && !IsValidCodePage(cp_)) cp_ = 1252;
  }
  QString decode(QByteArrayView bytes) {
    if (cp_ == 1200) return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    if (cp_ == 65001) return QString::fromUtf8(bytes);
    // MultiByteToWideChar reports a length of zero as an error, so an empty text never reaches it.
    if (bytes.isEmpty()) return {};
    // The first call only measures the result; the second fills a string of exactly that length.
    const int n = MultiByteToWideChar(cp_, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    QString out(n, Qt::Uninitialized);
    MultiByteToWideChar(cp_, 0, bytes.data(), int(bytes.size()), reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
  }

 private:
  unsigned cp_ = 1252;
#else
  void set(std::uint16_t cp) {
    const char* name = nullptr;
    switch (cp) {
      case 367: name = "US-ASCII"; break;
      case 932: name = "Shift_JIS"; break;
      case 936: name = "GBK"; break;
      case 949: name = "windows-949"; break;
      case 950: name = "Big5"; break;
      case 1200: name = "UTF-16LE"; break;
      case 10000: case 32768: name = "macintosh"; break;
      case 10006: name = "x-mac-greek"; break;
      case 10007: name = "x-mac-cyrillic"; break;
      case 10029: name = "x-mac-centraleurroman"; break;
      case 10079: name = "x-mac-icelandic"; break;
      case 10081: name = "x-mac-turkish"; break;
      case 32769: name = "windows-1252"; break;
      case 65001: name = "UTF-8"; break;
      default: break;
    }
    // Numbers without a fixed name above are turned into one by range: 1251 gives "windows-1251"
    // and 852 gives "cp852". What is left, or what Qt cannot decode, is read as windows-1252.
    QByteArray n = name ? QByteArray(name)
                 : (cp >= 1250 && cp <= 1258) || cp == 874 ? "windows-" + QByteArray::number(cp)
                 : (cp >= 437 && cp < 1000) ? "cp" + QByteArray::number(cp)
                                            : QByteArray("windows-1252");
    decoder_ = QStringDecoder(n.constData());
    if (!decoder_.isValid()) decoder_ = QStringDecoder("windows-1252");
  }
  QString decode(QByteArrayView bytes) {
    if (!decoder_.isValid()) set(1252);
    // Each text stands alone: half a multi-byte character at the end of one must not run into the
    // next.
    decoder_.resetState();
    return decoder_.decode(bytes);
  }

 private:
  QStringDecoder decoder_;
#endif
};

struct SheetEntry {
  QString name;
  // Stream position of the sheet's BOF record. It is not used when the stream is a single
  // worksheet.
  std::uint32_t offset;
};

struct CellValue {
  // As putUtf8 builds it, the column takes the low 12 bits and the row the bits above: row 2,
  // column 3 is 0x2003. Sorting by it therefore orders by row, then by column.
  std::uint32_t key;  // row << 16 | col
  // Order of arrival, which decides between two values for the same cell.
  std::uint32_t seq;
  // An offset and not a pointer, because the pool moves as it grows.
  qsizetype at;  // text in the pool
  qsizetype size;
};

// Call open once, and sheets or readSheet only after it succeeded. The functions at the end of the
// file make a new reader for each call, so state such as the notes starts out empty.
class BiffReader {
 public:
  bool open(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      fail(error, QStringLiteral("The file cannot be opened: %1").arg(f.errorString()));
      return false;
    }
    if (f.size() > kMaxXlsBytes) {
      fail(error, QStringLiteral("The .xls workbook is too large to read (more than %1 MiB).").arg(kMaxXlsBytes >> 20));
      return false;
    }
    QByteArray file = f.readAll();
    // The length is tested together with the signature because CompoundFile::load reads the header
    // without checking. A shorter file is treated as a bare stream and has to pass splitRecords.
    if (file.size() >= 512 && std::memcmp(file.constData(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
      CompoundFile cf;
      if (!cf.load(std::move(file), error)) return false;
      if (cf.workbookStream(stream_, bookStream_, error) != CompoundFile::Found::Workbook) return false;
    } else {
      stream_ = std::move(file);  // Excel 2.x-4.0 wrote the stream as the file
    }
    return splitRecords(error) && readGlobals(error);
  }

  const std::vector<SheetEntry>& sheets() const { return sheets_; }

  // The index is zero-based and counts the entries of sheets_, which leaves out charts and macro
  // sheets; the error text counts from one.
  bool readSheet(int index, Sheet& out, QString* error, const Progress& progress) {
    if (index < 0 || std::size_t(index) >= sheets_.size()) {
      fail(error, QStringLiteral("The workbook has %1 sheet(s); there is no sheet %2.").arg(sheets_.size()).arg(index + 1));
      return false;
    }
    std::size_t i = sheetStart_;
    if (!single_) {
      const std::uint32_t offset = sheets_[std::size_t(index)].offset;
      // Records were stored in stream order, so their positions ascend and can be searched by
      // halves. The offset comes from the file and must hit the start of a BOF record exactly; the
      // nearest record is not good enough.
      const auto it = std::lower_bound(records_.begin(), records_.end(), qsizetype(offset),
                                       [](const Record& r, qsizetype at) { return r.at < at; });
      if (it == records_.end() || it->at != qsizetype(offset) || !isBof(it->type)) {
        fail(error, QStringLiteral("The .xls workbook is damaged: sheet %1 cannot be found in it.").arg(index + 1));
        return false;
      }
      i = std::size_t(it - records_.begin());
    }
    return readCells(i, out, error, progress);
  }

 private:
  static bool isBof(std::uint16_t type) {
    return type == biff::kBof || type == biff::kBof4 || type == biff::kBof3 || type == biff::kBof2;
  }

  bool splitRecords(QString* error) {
    const char* s = stream_.constData();
    for (qsizetype at = 0; at + 4 <= stream_.size();) {
      const std::uint16_t type = u16(s + at);
      const std::uint16_t len = u16(s + at + 2);
      if (at + 4 + len > stream_.size()) {
        // A record torn by the stream's end: what comes before it is still read.
        notes_ << QStringLiteral("The workbook stream ends inside a record; what followed is missing.");
        torn_ = true;
        break;
      }
      records_.push_back({type, at, QByteArrayView(s + at + 4, len)});
      at += 4 + len;
    }
    // readGlobals reads the version and the stream's kind from the first record without a check of
    // its own, so four bytes of data are required here.
    if (records_.empty() || !isBof(records_[0].type) || records_[0].data.size() < 4) {
      fail(error, damaged());
      return false;
    }
    return true;
  }

  // Fixes the version first, since the layout of nearly all later records depends on it, then runs
  // through the records up to the first EOF. In a workbook, the sheets themselves lie behind that
  // EOF and are left to readCells.
  bool readGlobals(QString* error) {
    const Record& bof = records_[0];
    const std::uint16_t kind = u16(bof.data.data() + 2);
    switch (bof.type) {
      case biff::kBof2: version_ = 2; break;
      case biff::kBof3: version_ = 3; break;
      case biff::kBof4: version_ = 4; break;
      default: {
        // Some writers leave the version out; the stream's name tells then.
        const std::uint16_t v = u16(bof.data.data());
        version_ = v == biff::kBiff8 ? 8 : v == biff::kBiff5 ? 5 : bookStream_ ? 5 : 8;
        break;
      }
    }
    if (version_ <= 4 && kind == biff::kWorkbookOfSheets4) {
      fail(error, QStringLiteral("The file is an Excel 4.0 workbook of several sheets, which cannot be read; "
                                 "save it in a newer Excel format."));
      return false;
    }
    // Holds until a CODEPAGE record says otherwise.
    codePage_.set(1252);
    if (version_ <= 4 || kind == biff::kWorksheetStream) {
      // One worksheet and nothing else: its formats and code page come before its cells.
      single_ = true;
      sheetStart_ = 0;
      sheets_.push_back({QStringLiteral("Sheet1"), 0});
    }
    std::size_t i = 1;
    for (; i < records_.size(); ++i) {
      const Record& r = records_[i];
      const char* d = r.data.data();
      const qsizetype n = r.data.size();
      if (r.type == biff::kEof) break;
      if (isBof(r.type)) {
        // Lands on the substream's EOF, and the loop's increment steps past it. Without the skip,
        // that inner EOF would end the globals too early.
        i = skipSubstream(i);
        continue;
      }
      switch (r.type) {
        case biff::kFilepass:
          fail(error, passwordText());
          return false;
        case biff::kCodepage:
          // BIFF8 texts state their width themselves, so the code page is left alone there.
          if (n >= 2 && version_ < 8) codePage_.set(u16(d));
          break;
        case biff::kDatemode:
          if (n >= 2) date1904_ = u16(d) == 1;
          break;
        case biff::kFormat2:
        case biff::kFormat:
          readFormat(r);
          break;
        case biff::kXf2:  // the format is in each cell
          // Keeps the list in step with the XF numbers; readCells takes a BIFF2 cell's format from
          // the cell itself.
          xfFormats_.push_back(0);
          break;
        case biff::kXf3:
        case biff::kXf4:
          if (n >= 2) xfFormats_.push_back(std::uint8_t(d[1]));
          break;
        case biff::kXf:
          if (n >= 4) xfFormats_.push_back(u16(d + 2));
          break;
        case biff::kBoundsheet:
          if (!single_) readBoundsheet(r);
          break;
        case biff::kSst:
          // The index is not moved on: the CONTINUE records that follow fall through to the
          // default case.
          readSst(i);
          break;
        default:
          break;
      }
    }
    if (sheets_.empty()) {
      fail(error, torn_ ? damaged() : QStringLiteral("The .xls workbook holds no worksheet."));
      return false;
    }
    return true;
  }

  static bool isCell(std::uint16_t t) {
    switch (t) {
      case biff::kBlank2: case biff::kInteger2: case biff::kNumber2: case biff::kLabel2: case biff::kBoolErr2:
      case biff::kFormula: case biff::kBlank: case biff::kNumber: case biff::kLabel: case biff::kBoolErr:
      case biff::kFormula3: case biff::kFormula4: case biff::kRk: case biff::kMulRk: case biff::kMulBlank:
      case biff::kRString: case biff::kLabelSst:
        return true;
      default:
        return false;
    }
  }

  // Index of the EOF that ends the substream whose BOF is at `i` (nested ones included).
  std::size_t skipSubstream(std::size_t i) const {
    // Counts openings against closings: for BOF, BOF, EOF, EOF the depth goes 1, 2, 1, 0 and the
    // last index is returned. A substream that never closes gives records_.size(), which ends the
    // callers' loops.
    int depth = 0;
    for (; i < records_.size(); ++i) {
      if (isBof(records_[i].type)) ++depth;
      else if (records_[i].type == biff::kEof && --depth == 0) return i;
    }
    return records_.size();
  }

  QString byteString(QByteArrayView bytes) { return codePage_.decode(bytes); }

  void readFormat(const Record& r) {
    const char* d = r.data.data();
    const qsizetype n = r.data.size();
    // Before BIFF5 a format has no number of its own and is known by its place, counted from 0.
    // The counter moves for every format record, even one that is then skipped as too short.
    int id = int(formatOrder_++);
    qsizetype at = 0;
    if (version_ >= 5) {
      if (n < 2) return;
      id = u16(d);
      at = 2;
    } else if (version_ == 4) {
      at = 2;
    }
    QString code;
    if (version_ == 8) {
      Pieces p({r.data.sliced(at)});
      // A format that cannot be read is not stored, so kindOfFormat falls back to the built-in
      // meaning of its number.
      if (!p.unicodeString(true, code)) return;
    } else {
      if (n < at + 1) return;
      // A length beyond the record is cut to what is there, whereas labelText refuses such a text.
      const qsizetype len = std::min<qsizetype>(std::uint8_t(d[at]), n - at - 1);
      code = byteString(r.data.sliced(at + 1, len));
    }
    formats_.insert(id, numberKindOfCode(code));
  }

  void readBoundsheet(const Record& r) {
    const char* d = r.data.data();
    const qsizetype n = r.data.size();
    if (n < 7) return;
    const std::uint32_t offset = u32(d);
    const std::uint8_t type = std::uint8_t(d[5]);
    if (type != 0) return;  // charts, macro sheets and modules hold no cells to read
    QString name;
    if (version_ == 8) {
      Pieces p({r.data.sliced(6)});
      // A sheet with an unreadable name is still listed, with an empty one, so that the indexes of
      // the sheets after it do not shift.
      if (!p.unicodeString(false, name)) name.clear();
    } else {
      const qsizetype len = std::min<qsizetype>(std::uint8_t(d[6]), n - 7);
      name = byteString(r.data.sliced(7, len));
    }
    sheets_.push_back({name, offset});
  }

  // Shared texts: the SST record and its CONTINUE records. A table that ends early leaves the
  // texts it lacks missing.
  void readSst(std::size_t i) {
    std::vector<QByteArrayView> parts{records_[i].data};
    qsizetype bytes = records_[i].data.size();
    for (std::size_t k = i + 1; k < records_.size() && records_[k].type == biff::kContinue; ++k) {
      parts.push_back(records_[k].data);
      bytes += records_[k].data.size();
    }
    if (records_[i].data.size() < 8) return;
    const std::uint32_t unique = u32(records_[i].data.data() + 4);
    // The first eight bytes hold two counts, of which only the second, the number of distinct
    // texts, is used. The texts start after them.
    parts[0] = parts[0].sliced(8);
    Pieces p(std::move(parts));
    // Every text takes at least three bytes: a count beyond that is no table.
    sst_.reserve(std::min<std::size_t>(unique, std::size_t(bytes / 3 + 1)));
    QString text;
    for (std::uint32_t k = 0; k < unique && !p.atEnd(); ++k) {
      if (!p.unicodeString(true, text)) {
        // Cells refer to texts by position, so a partial text may only be added as the last one;
        // reading stops here.
        if (!text.isEmpty()) sst_.push_back(text);  // what the table held of its last text
        break;
      }
      sst_.push_back(text);
    }
  }

  // ------------------------------------------------------------------ cells

  NumberKind kindOfXf(std::uint32_t xf) const {
    // An XF number the workbook does not define is treated as format 0.
    const int format = xf < xfFormats_.size() ? xfFormats_[xf] : 0;
    return kindOfFormat(format);
  }
  NumberKind kindOfFormat(int format) const {
    // The workbook's own definition goes before the built-in one of the same number.
    const auto it = formats_.constFind(format);
    if (it != formats_.constEnd()) return *it;
    return builtinNumberKind(format);
  }

  void note(const QString& text) {
    ++noteCount_;
    if (noteCount_ <= kMaxNotes) notes_ << text;
  }

  void putText(std::uint32_t row, std::uint32_t col, QString text) {
    if (text.size() > kMaxCellText) {
      note(QStringLiteral("Cell %1 held %2 characters; it was cut to %3.")
               .arg(cellName(col, row), QLocale(QLocale::English).toString(qlonglong(text.size())),
                    QLocale(QLocale::English).toString(qlonglong(kMaxCellText))));
      // Cutting between the two halves of a surrogate pair would leave an invalid character, so
      // the text then ends one unit earlier.
      text.truncate(text.at(kMaxCellText - 1).isHighSurrogate() ? kMaxCellText - 1 : kMaxCellText);
    }
    putUtf8(row, col, text.toUtf8());
  }
  void putNumber(std::uint32_t row, std::uint32_t col, double v, NumberKind kind) {
    if (kind == NumberKind::Plain) {
      char buf[64];
      putUtf8(row, col, QByteArrayView(buf, formatNumber(v, buf, sizeof buf)));
    } else {
      putUtf8(row, col, numberCellText(v, kind, date1904_).toUtf8());
    }
  }
  void putUtf8(std::uint32_t row, std::uint32_t col, QByteArrayView text) {
    // An .xls sheet has 256 columns; a cell past them is a forged one, and would widen the sheet.
    if (row > 0xFFFF || col > 0xFF) {
      // Only counted here, so that a flood of such cells makes one note at the end and does not
      // use up the room for others.
      ++outside_;
      return;
    }
    // The limits above keep the key within 32 bits and the column clear of the row: the largest is
    // 0x0FFFF0FF. The pool's size must be taken before the text is appended, as it is the position
    // where the text will start.
    cells_.push_back({row << 12 | col, std::uint32_t(cells_.size()), pool_.size(), text.size()});
    pool_.append(text.data(), text.size());
  }

  static double rkValue(std::uint32_t rk) {
    // Bit 1 marks a 30-bit signed integer, otherwise the value is the upper 30 bits of a double
    // whose other bits are zero; bit 0 asks for division by 100. For 49383 both are set: 49383 >>
    // 2 is 12345, which gives 123.45.
    double v;
    if (rk & 0x02) {
      v = double(std::int32_t(rk) >> 2);
    } else {
      const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFC) << 32;
      std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
  }

  // A cell text of LABEL or RSTRING: BIFF8 Unicode, or bytes in the code page.
  bool labelText(QByteArrayView data, qsizetype at, bool byteLength, QString& out) {
    if (version_ == 8) {
      Pieces p({data.sliced(std::min(at, data.size()))});
      // A text broken off in its characters or in the data behind them still counts if anything of
      // it was read.
      return p.unicodeString(!byteLength, out) || !out.isEmpty();
    }
    const qsizetype head = byteLength ? 1 : 2;
    if (data.size() < at + head) return false;
    const qsizetype len = byteLength ? std::uint8_t(data[at]) : u16(data.data() + at);
    if (at + head + len > data.size()) return false;
    out = byteString(data.sliced(at + head, len));
    return true;
  }

  // A FORMULA's cached result: a number, or a marker for a text (in the next STRING record),
  // a boolean, an error or an empty text.
  void formulaResult(std::uint32_t row, std::uint32_t col, const char* res, NumberKind kind) {
    // A last word of 0xFFFF marks a result that is no ordinary number; the first byte then tells
    // its type, and a boolean or error code stands in the third.
    if (std::uint8_t(res[6]) == 0xFF && std::uint8_t(res[7]) == 0xFF) {
      switch (res[0]) {
        case 0:
          // Only the place is kept; the text is stored when the STRING record arrives.
          pendingString_ = {row, col};
          break;
        case 1:
          putUtf8(row, col, booleanText(res[2] != 0).toUtf8());
          break;
        case 2:
          putUtf8(row, col, errorText(std::uint8_t(res[2])).toUtf8());
          break;
        default:
          break;  // empty text
      }
      return;
    }
    putNumber(row, col, f64(res), kind);
  }

  bool readCells(std::size_t first, Sheet& out, QString* error, const Progress& progress) {
    cells_.clear();
    pool_.clear();
    // A single worksheet is bounded by the records themselves, and the loop stops at its EOF.
    const std::size_t end = single_ ? records_.size() : skipSubstream(first);
    std::size_t badCells = 0;
    constexpr std::size_t kProgressRecords = 16384;
    for (std::size_t i = first + 1; i < end && i < records_.size(); ++i) {
      // Called at exact multiples of the step only, so a skipped chart may jump over one.
      // Returning false from the callback cancels the read.
      if (progress && (i - first) % kProgressRecords == 0 && !progress(i - first, end - first)) {
        fail(error, readCancelledText());
        return false;
      }
      const Record& r = records_[i];
      const char* d = r.data.data();
      const qsizetype n = r.data.size();
      if (isBof(r.type)) {  // a chart inside the worksheet
        i = skipSubstream(i);
        continue;
      }
      if (r.type == biff::kEof) break;
      // Tested once per record, before its cells are added, so a MULRK record can go slightly past
      // the limit. Cells that a later one replaces count as well.
      if (cells_.size() >= SheetBuilder::kMaxCells || pool_.size() > SheetBuilder::kMaxTextBytes) {
        fail(error, QStringLiteral("The sheet is too large to load: more than %1 cells.")
                        .arg(QLocale(QLocale::English).toString(qulonglong(SheetBuilder::kMaxCells))));
        return false;
      }
      const bool biff2 = version_ == 2;
      const qsizetype cellHead = biff2 ? 7 : 6;  // row, column, then attributes or XF
      if (isCell(r.type) && n < 4) {
        ++badCells;
        continue;
      }
      // Worked out for every record, though only cells use it; the length tests keep short records
      // of other types from being read past their end.
      const std::uint32_t row = n >= 4 ? u16(d) : 0, col = n >= 4 ? u16(d + 2) : 0;
      const NumberKind kind = n >= 6 ? (biff2 ? kindOfFormat(std::uint8_t(d[5]) & 0x3F) : kindOfXf(u16(d + 4)))
                                     : NumberKind::Plain;
      // A new cell ends the wait for a formula's text, so a stray STRING record later cannot land
      // in the old formula's cell. This must come before the switch, where a formula sets the wait
      // for itself.
      if (r.type != biff::kString && r.type != biff::kString2 && r.type != biff::kShrfmla && r.type != biff::kArray &&
          r.type != biff::kTable &&
          isCell(r.type))
        pendingString_.reset();
      switch (r.type) {
        case biff::kLabelSst:
          if (n < 10) {
            ++badCells;
          } else if (const std::uint32_t k = u32(d + 6); k < sst_.size()) {
            putText(row, col, sst_[k]);
          } else {
            note(QStringLiteral("Cell %1 refers to a shared text the workbook does not hold; it is left empty.")
                     .arg(cellName(col, row)));
          }
          break;
        case biff::kLabel:
        case biff::kRString:
        case biff::kLabel2: {
          QString text;
          if (labelText(r.data, cellHead, r.type == biff::kLabel2, text))
            putText(row, col, text);
          else
            ++badCells;
          break;
        }
        case biff::kNumber:
        case biff::kNumber2:
          if (n >= cellHead + 8) putNumber(row, col, f64(d + cellHead), kind);
          else ++badCells;
          break;
        case biff::kInteger2:
          if (n >= 9) putNumber(row, col, u16(d + 7), kind);
          else ++badCells;
          break;
        case biff::kRk:
          if (n >= 10) putNumber(row, col, rkValue(u32(d + 6)), kind);
          else ++badCells;
          break;
        case biff::kMulRk: {  // xf and value for each column, the last column at the end
          if (n < 6) {
            ++badCells;
            break;
          }
          // Row and first column take four bytes, the last column two, and each value six: a
          // record of 24 bytes holds (24 - 6) / 6 = 3 cells. The count follows from the length, so
          // the stated last column is not needed.
          const qsizetype count = (n - 6) / 6;
          for (qsizetype k = 0; k < count; ++k) {
            const char* e = d + 4 + 6 * k;
            putNumber(row, col + std::uint32_t(k), rkValue(u32(e + 2)), kindOfXf(u16(e)));
          }
          break;
        }
        case biff::kBoolErr:
        case biff::kBoolErr2:
          if (n >= cellHead + 2) {
            const std::uint8_t v = std::uint8_t(d[cellHead]);
            // The second byte tells whether the first is an error code or a boolean.
            putUtf8(row, col, (d[cellHead + 1] ? errorText(v) : booleanText(v != 0)).toUtf8());
          } else {
            ++badCells;
          }
          break;
        case biff::kFormula:
        case biff::kFormula3:
        case biff::kFormula4:
          if (n >= cellHead + 8) formulaResult(row, col, d + cellHead, kind);
          else ++badCells;
          break;
        case biff::kString:
        case biff::kString2:
          if (pendingString_) {
            QString text;
            if (version_ == 8) {
              std::vector<QByteArrayView> parts{r.data};
              // The CONTINUE records are only looked at ahead; the main loop meets them again and
              // ignores them.
              for (std::size_t k = i + 1; k < end && records_[k].type == biff::kContinue; ++k) parts.push_back(records_[k].data);
              Pieces p(std::move(parts));
              // The result is not tested: whatever was read of a torn text is still put into the
              // cell.
              p.unicodeString(true, text);
            } else if (!labelText(r.data, 0, r.type == biff::kString2, text)) {
              ++badCells;
            }
            putText(pendingString_->first, pendingString_->second, text);
            pendingString_.reset();
          }
          break;
        case biff::kCodepage:
          if (n >= 2 && version_ < 8) codePage_.set(u16(d));
          break;
        case biff::kDatemode:
          if (n >= 2) date1904_ = u16(d) == 1;
          break;
        case biff::kFilepass:
          fail(error, passwordText());
          return false;
        default:
          break;
      }
    }
    if (badCells)
      note(QStringLiteral("%1 cell(s) could not be read and were left empty.").arg(badCells));
    if (outside_) note(QStringLiteral("%1 cell(s) lie outside the sheet's 256 columns and were left out.").arg(outside_));
    if (noteCount_ > kMaxNotes) notes_ << QStringLiteral("… and %1 more.").arg(noteCount_ - kMaxNotes);

    // Cells come in any order; the last one written for a place wins.
    std::sort(cells_.begin(), cells_.end(), [](const CellValue& a, const CellValue& b) {
      return a.key != b.key ? a.key < b.key : a.seq < b.seq;
    });
    SheetBuilder b(out);
    // No key can yield this row number, so the first cell always begins a row.
    std::uint32_t row = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t k = 0; k < cells_.size(); ++k) {
      const CellValue& c = cells_[k];
      // With equal keys the later arrival sorts last, so all but the last of a group are passed
      // over. An empty text written later thus hides an earlier value, while a BLANK record stores
      // nothing and hides none.
      if (k + 1 < cells_.size() && cells_[k + 1].key == c.key) continue;
      // The sort makes row numbers grow, as beginRow demands. Rows without cells are not begun at
      // all.
      if (c.key >> 12 != row) {
        row = c.key >> 12;
        if (!b.beginRow(row, error)) return false;
      }
      if (!b.cell(c.key & 0xFFF, QByteArrayView(pool_.constData() + c.at, c.size), error)) return false;
    }
    b.finish();
    out.notes = notes_;
    // A cancel at this point still fails the read, although out is already filled; callers must go
    // by the return value.
    if (progress && !progress(end - first, end - first)) {
      fail(error, readCancelledText());
      return false;
    }
    return true;
  }

  QByteArray stream_;
  std::vector<Record> records_;
  int version_ = 8;
  bool bookStream_ = false;
  // Set when the stream broke off inside a record. If no sheet was found either, the workbook is
  // reported as damaged and not as one without worksheets.
  bool torn_ = false;
  // The stream is one worksheet without a sheet list: readCells then starts at the first record,
  // and BOUNDSHEET records are ignored.
  bool single_ = false;
  std::size_t sheetStart_ = 0;
  bool date1904_ = false;
  CodePage codePage_;
  std::vector<SheetEntry> sheets_;
  std::vector<QString> sst_;
  QHash<int, NumberKind> formats_;
  std::uint32_t formatOrder_ = 0;
  // Format number by XF number, in the order the XF records came.
  std::vector<int> xfFormats_;
  std::vector<CellValue> cells_;
  QByteArray pool_;
  // Row and column of the formula whose text result is still to come.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pendingString_;
  QStringList notes_;
  int noteCount_ = 0;
  std::size_t outside_ = 0;
};

}  // namespace

// Appends to names without clearing it. The order matches the index that readXls takes.
bool xlsSheetNames(const QString& path, QStringList& names, QString* error) {
  BiffReader r;
  if (!r.open(path, error)) return false;
  for (const SheetEntry& s : r.sheets()) names << s.name;
  return true;
}

bool readXls(const QString& path, int index, Sheet& out, QString* error, const Progress& progress) {
  BiffReader r;
  return r.open(path, error) && r.readSheet(index, out, error, progress);
}

}  // namespace qll::workbook::detail
