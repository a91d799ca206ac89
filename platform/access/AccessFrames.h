#pragma once
// The reader's answer on stdout, little-endian: "QLLA\x01", then frames of one kind byte:
//   'H' int64 rows the table says it has
//   'R' int64 NUM, then DTIME..PROCESS each as int32 length (-1 for NULL) and UTF-8 bytes
//   'G' int32 page, uint64 digest of its bytes, int64 rows on it, uint64 their digest, int64 their
//       highest NUM: one per data page of the table, read or taken as known (--pages)
//   'P' int64 pages of the file read
//   'E' int64 rows read, int64 rows with NUM <= --after, uint64 their digest, uint64 digest of all,
//       int64 highest NUM
//   'F' uint8 failure, int32 length, UTF-8 message (the reader then exits with 3)
#include <cstdint>

namespace qll::access {

enum Failure : std::uint8_t {
  kNotAccess = 1,
  kEncrypted = 2,
  kNeedsPassword = 3,
  kWrongPassword = 4,
  kNoTable = 5,
  kMissingColumns = 6,
  kDamaged = 7,
  kUnreadable = 8,
  kStalePages = 9,  // the pages given as known no longer hold the table's rows
};

}  // namespace qll::access
