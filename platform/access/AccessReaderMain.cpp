// Reads LD_MAIN of a Microsoft Access file with libmdb and writes its rows to stdout in the
// frame format of platform/ado/AccessReader.h. Runs as a process of its own under resource limits:
// libmdb trusts the file it reads, so a damaged file may crash it or make it loop.
#if __has_include(<glib.h>)
#include <glib.h>  // before libmdb, whose header includes it inside extern "C"
#endif
#include <mdbtools.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/access/AccessFrames.h"
#include "platform/schema/LogShape.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frames are written in host order");

namespace {

using namespace qll::access;

using qll::kLogColumns;
using qll::kLogTable;

void put(const void* p, std::size_t n) { std::fwrite(p, 1, n, stdout); }
void put8(std::uint8_t v) { put(&v, 1); }
void put32(std::int32_t v) { put(&v, 4); }
void put64(std::int64_t v) { put(&v, 8); }

[[noreturn]] void failWith(Failure code, const std::string& message) {
  put8('F');
  put8(code);
  put32(std::int32_t(message.size()));
  put(message.data(), message.size());
  std::fflush(stdout);
  std::_Exit(3);
}

// The first page of the file, its obfuscated part (RC4 with a fixed key) made readable.
struct Header {
  std::vector<unsigned char> page;
  int version = -1;  // 0 Jet 3, 1 Jet 4, 2.. ACE
  unsigned codePage = 0;
  std::uint32_t key = 0;
};

void rc4(const unsigned char* key, std::size_t keyLen, unsigned char* data, std::size_t n) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % keyLen]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (std::size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[k] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

Header readHeader(const char* path) {
  Header h;
  FILE* f = std::fopen(path, "rb");
  if (!f) failWith(kUnreadable, std::string("cannot be read: ") + std::strerror(errno));
  h.page.resize(0x100);
  const std::size_t got = std::fread(h.page.data(), 1, h.page.size(), f);
  std::fclose(f);
  static const char jet[] = "Standard Jet DB";
  static const char ace[] = "Standard ACE DB";
  if (got < h.page.size() || (std::memcmp(&h.page[4], jet, 15) != 0 && std::memcmp(&h.page[4], ace, 15) != 0))
    failWith(kNotAccess, "is not a Microsoft Access file");
  h.version = h.page[0x14];
  static const unsigned char key[] = {0xC7, 0xDA, 0x39, 0x6B};
  rc4(key, sizeof key, &h.page[0x18], h.version == 0 ? 126 : 128);
  h.codePage = h.page[0x3C] | h.page[0x3D] << 8;
  h.key = le32(&h.page[0x3E]);
  return h;
}

// The database password as the file keeps it (UTF-8); empty when there is none.
std::string storedPassword(const Header& h) {
  if (h.version == 0) {
    std::string pw(reinterpret_cast<const char*>(&h.page[0x42]), 20);
    pw.resize(std::strlen(pw.c_str()));
    return pw;  // Jet 3: in the file's code page; ASCII compares alike
  }
  unsigned char raw[40];
  std::memcpy(raw, &h.page[0x42], sizeof raw);
  double created = 0;
  std::memcpy(&created, &h.page[0x72], sizeof created);
  const std::int32_t day = static_cast<std::int32_t>(created >= 0 ? created : created - 1);
  unsigned char mask[4];
  std::memcpy(mask, &day, 4);
  for (std::size_t i = 0; i < sizeof raw; ++i) raw[i] ^= mask[i % 4];
  // UTF-16 to UTF-8 here: libmdb built without GLib has no such conversion.
  std::string pw;
  for (std::size_t i = 0; i + 1 < sizeof raw; i += 2) {
    std::uint32_t c = raw[i] | raw[i + 1] << 8;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < sizeof raw) {
      const std::uint32_t low = raw[i + 2] | raw[i + 3] << 8;
      if (low < 0xDC00 || low >= 0xE000) return "\x01";  // undecodable: never equal to an answer
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      return "\x01";
    }
    if (c < 0x80) {
      pw += char(c);
    } else if (c < 0x800) {
      pw += char(0xC0 | c >> 6);
      pw += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      pw += char(0xE0 | c >> 12);
      pw += char(0x80 | (c >> 6 & 0x3F));
      pw += char(0x80 | (c & 0x3F));
    } else {
      pw += char(0xF0 | c >> 18);
      pw += char(0x80 | (c >> 12 & 0x3F));
      pw += char(0x80 | (c >> 6 & 0x3F));
      pw += char(0x80 | (c & 0x3F));
    }
  }
  return pw;
}

constexpr unsigned char kDataPage = 0x01;
// Flags in a row's offset on its page.
constexpr unsigned kDeletedRow = 0x8000;
constexpr unsigned kMovedRow = 0x4000;  // the row holds only where it lives now
constexpr unsigned kOffsetMask = 0x1FFF;
constexpr int kMaxRowsOnPage = 1000;
constexpr int kMaxHops = 4;
constexpr int kSampledPages = 3;

// What one data page gave: the digest of its bytes, and its rows' count, digest and highest NUM.
struct PageState {
  std::uint64_t digest = 0;
  long long rows = 0;
  std::uint64_t rowDigest = 0;
  long long maxNum = 0;
};

std::map<std::uint32_t, PageState> readKnownPages(const char* file) {
  std::map<std::uint32_t, PageState> known;
  if (!file) return known;
  FILE* f = std::fopen(file, "r");
  if (!f) return known;
  unsigned pg = 0;
  unsigned long long digest = 0, rowDigest = 0;
  long long rows = 0, maxNum = 0;
  while (std::fscanf(f, "%u %llu %lld %llu %lld", &pg, &digest, &rows, &rowDigest, &maxNum) == 5)
    known[pg] = {digest, rows, rowDigest, maxNum};
  std::fclose(f);
  return known;
}

std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  return h;
}

std::string upper(const char* s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

// reader [--after N] [--pages KNOWN] [--password-stdin] FILE
int main(int argc, char** argv) {
  long long after = -1;  // rows with NUM above this are sent; the others are only counted
  bool passwordGiven = false;
  const char* knownFile = nullptr;  // the pages of the last read, as their 'G' frames said
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--after") && i + 1 < argc)
      after = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--password-stdin"))
      passwordGiven = true;
    else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc)
      knownFile = argv[++i];
    else
      path = argv[i];
  }
  if (!path) {
    std::fputs("usage: reader [--after N] [--pages KNOWN] [--password-stdin] FILE\n", stderr);
    return 2;
  }
#ifdef _WIN32
  // A file that makes libmdb loop or grow ends here rather than taking the machine: the process
  // puts itself into a job with limits before it reads anything, and ends with the job's handle.
  if (HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_TIME | JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = 120LL * 10000000;  // 100 ns units
    limits.ProcessMemoryLimit = SIZE_T(1) << 30;
    // Anything on stderr marks the file damaged, so a system without job limits reads unlimited.
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
      AssignProcessToJobObject(job, GetCurrentProcess());
  }
  // Frames are bytes: no line-end translation on the pipes.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#else
  // A file that makes libmdb loop or grow ends here rather than taking the machine.
  const rlimit cpu{120, 130};
  const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
  setrlimit(RLIMIT_CPU, &cpu);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory is address space far beyond any limit: the limit would stop
  // every allocation, so a sanitizer build keeps only the CPU limit.
  (void)memory;
#else
  setrlimit(RLIMIT_AS, &memory);
#endif
#endif
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  put("QLLA\x01", 5);

  const Header h = readHeader(path);
  if (h.version >= 2 && h.key != 0) failWith(kEncrypted, "is an encrypted Access file; encrypted Access files cannot be read");
  const std::string stored = storedPassword(h);
  if (!stored.empty()) {
    if (!passwordGiven) failWith(kNeedsPassword, "is protected by a database password");
    std::string answer;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') answer.push_back(char(c));
    if (answer != stored) failWith(kWrongPassword, "the password is not right");
  }
  // Jet 3 keeps text in the code page the header names; libmdb has to be told.
  if (h.version == 0 && h.codePage != 0 && !std::getenv("MDB_JET3_CHARSET")) {
    const std::string charset = "CP" + std::to_string(h.codePage);
#ifdef _WIN32
    _putenv_s("MDB_JET3_CHARSET", charset.c_str());
#else
    setenv("MDB_JET3_CHARSET", charset.c_str(), 1);
#endif
  }

  MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
  if (!mdb) failWith(kUnreadable, "cannot be opened as an Access file");
  if (!mdb_read_catalog(mdb, MDB_TABLE)) failWith(kDamaged, "its list of tables cannot be read");
  MdbCatalogEntry* entry = nullptr;
  for (unsigned i = 0; i < mdb->num_catalog; ++i) {
    auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (e->object_type == MDB_TABLE && upper(e->object_name) == kLogTable) entry = e;
  }
  if (!entry) failWith(kNoTable, std::string("is an Access file without the table ") + kLogTable);
  MdbTableDef* table = mdb_read_table(entry);
  if (!table || !mdb_read_columns(table)) failWith(kDamaged, "the definition of " + std::string(kLogTable) + " cannot be read");

  std::array<int, kLogColumns.size()> at{};  // index into table->columns
  std::string missing;
  bool hasDate = false;
  for (std::size_t k = 0; k < kLogColumns.size(); ++k) {
    at[k] = -1;
    for (unsigned c = 0; c < table->num_cols; ++c) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
      if (col->col_type == MDB_DATETIME) hasDate = true;
      if (upper(col->name) == kLogColumns[k].name) at[k] = int(c);
    }
    if (at[k] < 0) missing += (missing.empty() ? "" : ", ") + std::string(kLogColumns[k].name);
  }
  if (!missing.empty()) failWith(kMissingColumns, std::string(kLogTable) + " has no column " + missing);
  if (hasDate) mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");

  std::vector<std::vector<char>> bound(kLogColumns.size(), std::vector<char>(MDB_BIND_SIZE + 1));
  std::vector<int> lengths(kLogColumns.size());
  for (std::size_t k = 0; k < kLogColumns.size(); ++k)
    mdb_bind_column(table, at[k] + 1, bound[k].data(), &lengths[k]);
  std::vector<MdbField> fields(table->num_cols);

  const long long expected = table->num_rows;
  put8('H');
  put64(expected);
  long long rows = 0, counted = 0, maxNum = 0, pagesRead = 0;
  std::uint64_t digestUpTo = 0, digestAll = 0;
  PageState page;  // the page being read
  // The row just read into the bound columns, sent or counted.
  const auto take = [&](int row) {
    // The bound texts give NULL and '' alike; the row's own null flags tell them apart.
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(mdb, row, &start, &size) != 0) failWith(kDamaged, "a row cannot be located");
    const int cracked = mdb_crack_row(table, start & kOffsetMask, size, fields.data());
    if (cracked != int(table->num_cols)) failWith(kDamaged, "a row cannot be taken apart");
    ++rows;
    ++page.rows;
    const long long num = std::atoll(bound[0].data());
    if (fields[at[0]].is_null) failWith(kDamaged, "a row has no NUM");
    if (num > maxNum) maxNum = num;
    if (num > page.maxNum) page.maxNum = num;
    std::uint64_t h = fnv(1469598103934665603ULL, &num, sizeof num);
    for (std::size_t k = 1; k < kLogColumns.size(); ++k) {
      const bool isNull = fields[at[k]].is_null;
      const std::int32_t len = isNull ? -1 : lengths[k];
      h = fnv(h, &len, sizeof len);
      if (len > 0) h = fnv(h, bound[k].data(), std::size_t(len));
    }
    digestAll += h;
    page.rowDigest += h;
    if (num <= after) {
      ++counted;
      digestUpTo += h;
      return;
    }
    put8('R');
    put64(num);
    for (std::size_t k = 1; k < kLogColumns.size(); ++k) {
      if (fields[at[k]].is_null) {
        put32(-1);
      } else {
        put32(lengths[k]);
        put(bound[k].data(), std::size_t(lengths[k]));
      }
    }
  };
  const int rowCountAt = mdb->fmt->row_count_offset;
  const auto readPage = [&](std::uint32_t pg) {
    if (mdb_read_pg(mdb, pg) != mdb->fmt->pg_size) failWith(kDamaged, "a page of " + std::string(kLogTable) + " cannot be read");
    ++pagesRead;
    return mdb->pg_buf[0] == kDataPage && std::uint32_t(mdb_get_int32(mdb->pg_buf, 4)) == entry->table_pg;
  };
  const auto rowsOnPage = [&] { return mdb_get_int16(mdb->pg_buf, rowCountAt); };
  const auto offsetOf = [&](int row) { return unsigned(mdb_get_int16(mdb->pg_buf, rowCountAt + 2 + 2 * row)); };
  // Rows lie between the page's table of offsets and its end; anything else is no page of rows.
  const auto checkOffsets = [&](int count) {
    const int tableEnd = rowCountAt + 2 + 2 * count;
    if (count > kMaxRowsOnPage || tableEnd > mdb->fmt->pg_size) failWith(kDamaged, "a page holds more rows than it can");
    for (int row = 0; row < count; ++row) {
      const int place = int(offsetOf(row) & kOffsetMask);
      if (place < tableEnd || place >= mdb->fmt->pg_size) failWith(kDamaged, "a row lies outside its page");
    }
  };

  const auto pageDigest = [&] { return fnv(1469598103934665603ULL, mdb->pg_buf, std::size_t(mdb->fmt->pg_size)); };
  const auto tell = [&](std::uint32_t pg, const PageState& s) {
    put8('G');
    put32(std::int32_t(pg));
    put64(std::int64_t(s.digest));
    put64(s.rows);
    put64(std::int64_t(s.rowDigest));
    put64(s.maxNum);
  };

  // Each row where it lives: a row that outgrew its room was written elsewhere and left a pointer
  // (page, row) in its old place; the new place is marked like a deleted row, so that it is read
  // once, through its pointer.
  const auto readRowsOf = [&](std::uint32_t pg) {
    if (!readPage(pg)) return;  // the map may still name a page given back to the file
    page = PageState{pageDigest()};
    const int count = rowsOnPage();
    checkOffsets(count);
    for (int row = 0; row < count; ++row) {
      const unsigned offset = offsetOf(row);
      if (offset & kDeletedRow) continue;
      if (!(offset & kMovedRow)) {
        if (!mdb_read_row(table, unsigned(row))) failWith(kDamaged, "a row cannot be read");
        take(row);
        continue;
      }
      std::uint32_t where = pg;
      unsigned slot = offset;
      int target = row;
      for (int hop = 0; slot & kMovedRow; ++hop) {
        const unsigned pointer = slot & kOffsetMask;
        if (hop == kMaxHops || pointer + 4 > unsigned(mdb->fmt->pg_size)) failWith(kDamaged, "a moved row cannot be found");
        const unsigned char* p = mdb->pg_buf + pointer;
        target = p[0];
        where = p[1] | unsigned(p[2]) << 8 | unsigned(p[3]) << 16;
        if (!readPage(where) || target >= rowsOnPage()) failWith(kDamaged, "a moved row cannot be found");
        checkOffsets(rowsOnPage());
        slot = offsetOf(target);
      }
      if (!mdb_read_row(table, unsigned(target))) failWith(kDamaged, "a moved row cannot be read");
      take(target);
      if (where != pg) readPage(pg);
    }
    tell(pg, page);
  };

  // The table's data pages, from its usage map.
  std::vector<std::uint32_t> pages;
  for (std::uint32_t pg = 0;;) {
    const gint32 next = mdb_map_find_next(mdb, table->usage_map, unsigned(table->map_sz), pg);
    if (next <= 0 || std::uint32_t(next) <= pg) break;
    pages.push_back(pg = std::uint32_t(next));
  }

  // Following a log: the pages read last time are taken as they were, but for the last of them,
  // where a writer adds rows, and a few others that stand for the rest, whose bytes must be
  // unchanged. Pages gone from the map mean rows gone: then everything is read.
  const std::map<std::uint32_t, PageState> known = after >= 0 ? readKnownPages(knownFile) : std::map<std::uint32_t, PageState>{};
  bool trusted = !known.empty();
  std::uint32_t lastKnown = 0;
  if (trusted) {
    lastKnown = known.rbegin()->first;
    std::vector<std::uint32_t> knownPages;
    for (const auto& [pg, state] : known) {
      knownPages.push_back(pg);
      if (state.maxNum > after || !std::binary_search(pages.begin(), pages.end(), pg)) trusted = false;
    }
    for (int i = 0; trusted && i < kSampledPages; ++i) {
      const std::uint32_t pg = knownPages[knownPages.size() * std::size_t(i) / kSampledPages];
      if (pg == lastKnown) continue;
      trusted = readPage(pg) && pageDigest() == known.at(pg).digest;
    }
  }
  for (const std::uint32_t pg : pages) {
    const auto was = trusted && pg != lastKnown ? known.find(pg) : known.end();
    if (was == known.end()) {
      readRowsOf(pg);
      continue;
    }
    const PageState& s = was->second;
    rows += s.rows;
    counted += s.rows;
    digestAll += s.rowDigest;
    digestUpTo += s.rowDigest;
    maxNum = std::max(maxNum, s.maxNum);
    tell(pg, s);
  }
  // Rows changed where no page was read: the caller reads the whole table instead.
  if (trusted && rows != expected) failWith(kStalePages, "the pages read last time changed");

  // libmdb skips what it cannot read and says so at most on stderr: the count is the check.
  if (rows != expected)
    failWith(kDamaged, std::to_string(rows) + " of the " + std::to_string(expected) + " rows of " + kLogTable + " could be read");
  put8('P');
  put64(pagesRead);
  put8('E');
  put64(rows);
  put64(counted);
  put64(std::int64_t(digestUpTo));
  put64(std::int64_t(digestAll));
  put64(maxNum);
  std::fflush(stdout);
  mdb_free_tabledef(table);
  mdb_close(mdb);
  return 0;
}
