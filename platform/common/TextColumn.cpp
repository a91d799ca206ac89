/*
 * Keeps a column's texts in one byte buffer and tracks only where each ends; a text starts where
 * the one before it ends. Appending goes through pushEnd, which stores 16-bit offsets until one
 * does not fit and then switches the column to 32 bits. Edits in the middle take the ends out as
 * plain 32-bit numbers, shift them and store them anew with assignEnds. Null flags exist only once
 * a null came in, and from then on there is one per row.
 */
#include "platform/common/TextColumn.h"

#include <stdexcept>

namespace qll {

namespace {
[[noreturn]] void tooLong() { throw std::length_error("a column holds at most 4 GiB of text"); }
}  // namespace

void TextColumn::reserve(std::size_t rows, qsizetype bytes) {
  if (wide_) {
    ends_.reserve(rows);
  } else {
    nearEnds_.reserve(rows);
    blockStarts_.reserve(rows / kBlockRows + 1);
  }
  data_.reserve(bytes);
}

void TextColumn::pushEnd(std::uint32_t e) {
  if (!wide_) {
    // A new block starts at the end of the row before it, so row 256 is measured from the end of
    // row 255.
    if ((rows_ & (kBlockRows - 1)) == 0) blockStarts_.push_back(rows_ == 0 ? 0 : end(rows_ - 1));
    const std::uint32_t near = e - blockStarts_.back();
    if (near <= UINT16_MAX) {
      nearEnds_.push_back(std::uint16_t(near));
      ++rows_;
      return;
    }
    widen();
  }
  ends_.push_back(e);
  ++rows_;
}

void TextColumn::widen() {
  // Read before wide_ changes, since end() picks its arrays by that flag.
  std::vector<std::uint32_t> ends = allEnds();
  nearEnds_ = {};
  blockStarts_ = {};
  ends_ = std::move(ends);
  wide_ = true;
}

std::vector<std::uint32_t> TextColumn::allEnds() const {
  std::vector<std::uint32_t> ends(rows_);
  for (std::size_t r = 0; r < rows_; ++r) ends[r] = end(r);
  return ends;
}

void TextColumn::assignEnds(const std::vector<std::uint32_t>& ends) {
  rows_ = 0;
  // Starting narrow again lets a column that lost its long texts return to 16-bit offsets.
  wide_ = false;
  nearEnds_.clear();
  blockStarts_.clear();
  ends_.clear();
  for (const std::uint32_t e : ends) pushEnd(e);
}

void TextColumn::append(QByteArrayView utf8, bool isNull) {
  const std::uint64_t e = std::uint64_t(data_.size()) + std::uint64_t(utf8.size());
  // Checked before anything is stored, so a refused text leaves the column unchanged.
  if (e > UINT32_MAX) tooLong();
  data_.append(utf8.data(), utf8.size());
  pushEnd(std::uint32_t(e));
  if (isNull) {
    // pushEnd has already counted this row, so the earlier ones number rows_ - 1.
    if (nulls_.empty()) nulls_.assign(rows_ - 1, false);
    nulls_.push_back(true);
  } else if (!nulls_.empty()) {
    nulls_.push_back(false);
  }
}

void TextColumn::appendRows(const TextColumn& from, std::size_t first, std::size_t count) {
  if (first >= from.rows_ || count == 0) return;
  count = std::min(count, from.rows_ - first);
  const std::uint32_t b = first == 0 ? 0 : from.end(first - 1);
  const std::uint32_t e = from.end(first + count - 1);
  const std::uint64_t base = std::uint64_t(data_.size());
  if (base + (e - b) > UINT32_MAX) tooLong();
  const std::size_t before = rows_;
  data_.append(from.data_.constData() + b, qsizetype(e - b));
  // Ends are rebased: source ends 3, 7, 12 taken from row 1 on give b = 3, and behind 10 bytes
  // already here they become 14 and 19.
  for (std::size_t r = first; r < first + count; ++r) pushEnd(std::uint32_t(base + (from.end(r) - b)));
  if (!from.nulls_.empty() || !nulls_.empty()) {
    nulls_.resize(before, false);
    for (std::size_t r = first; r < first + count; ++r) nulls_.push_back(from.isNull(r));
  }
}

void TextColumn::clear() {
  data_.clear();
  rows_ = 0;
  wide_ = false;
  nearEnds_.clear();
  blockStarts_.clear();
  ends_.clear();
  nulls_.clear();
}

void TextColumn::squeeze() {
  data_.squeeze();
  nearEnds_.shrink_to_fit();
  blockStarts_.shrink_to_fit();
  ends_.shrink_to_fit();
  nulls_.shrink_to_fit();
}

void TextColumn::erase(std::size_t first, std::size_t count) {
  if (count == 0 || first >= rows_) return;
  if (first + count > rows_) count = rows_ - first;
  std::vector<std::uint32_t> ends = allEnds();
  const std::uint32_t b = first == 0 ? 0 : ends[first - 1];
  const std::uint32_t removed = ends[first + count - 1] - b;
  data_.remove(qsizetype(b), qsizetype(removed));
  ends.erase(ends.begin() + std::ptrdiff_t(first), ends.begin() + std::ptrdiff_t(first + count));
  // With ends 3, 7, 12, erasing row 1 removes 4 bytes and leaves 3, 8.
  for (std::size_t i = first; i < ends.size(); ++i) ends[i] -= removed;
  assignEnds(ends);
  if (!nulls_.empty())
    nulls_.erase(nulls_.begin() + std::ptrdiff_t(first), nulls_.begin() + std::ptrdiff_t(first + count));
}

void TextColumn::set(std::size_t row, QByteArrayView utf8) {
  if (row >= rows_) resize(row + 1);
  std::vector<std::uint32_t> ends = allEnds();
  const std::uint32_t b = row == 0 ? 0 : ends[row - 1];
  const std::uint32_t e = ends[row];
  if (std::uint64_t(data_.size()) - (e - b) + std::uint64_t(utf8.size()) > UINT32_MAX) tooLong();
  data_.replace(qsizetype(b), qsizetype(e - b), utf8.data(), utf8.size());
  // Signed, because a shorter text moves the later ends back.
  const std::int64_t delta = std::int64_t(utf8.size()) - std::int64_t(e - b);
  for (std::size_t i = row; i < ends.size(); ++i) ends[i] = std::uint32_t(std::int64_t(ends[i]) + delta);
  assignEnds(ends);
  if (!nulls_.empty()) nulls_[row] = false;
}

void TextColumn::resize(std::size_t rows) {
  if (rows < rows_) {
    data_.truncate(qsizetype(rows == 0 ? 0 : end(rows - 1)));
    if (wide_) {
      ends_.resize(rows);
    } else {
      nearEnds_.resize(rows);
      // Rounded up so that a partly filled block keeps its start: 257 rows need 2 starts, 256 need
      // 1.
      blockStarts_.resize((rows + kBlockRows - 1) / kBlockRows);
    }
    rows_ = rows;
    if (!nulls_.empty()) nulls_.resize(rows);
    return;
  }
  // Repeating the last end makes each new row an empty text.
  const std::uint32_t e = rows_ == 0 ? 0 : end(rows_ - 1);
  while (rows_ < rows) pushEnd(e);
  if (!nulls_.empty()) nulls_.resize(rows, false);
}

}  // namespace qll
