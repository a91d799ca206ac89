#include "platform/common/TextColumn.h"

#include <stdexcept>

namespace qll {

void TextColumn::reserve(std::size_t rows, qsizetype bytes) {
  ends_.reserve(rows);
  data_.reserve(bytes);
}

void TextColumn::append(QByteArrayView utf8, bool isNull) {
  if (std::uint64_t(data_.size()) + std::uint64_t(utf8.size()) > UINT32_MAX)
    throw std::length_error("a column holds at most 4 GiB of text");
  data_.append(utf8.data(), utf8.size());
  ends_.push_back(std::uint32_t(data_.size()));
  if (isNull) {
    if (nulls_.empty()) nulls_.assign(ends_.size() - 1, false);
    nulls_.push_back(true);
  } else if (!nulls_.empty()) {
    nulls_.push_back(false);
  }
}

void TextColumn::clear() {
  data_.clear();
  ends_.clear();
  nulls_.clear();
}

void TextColumn::squeeze() {
  data_.squeeze();
  ends_.shrink_to_fit();
  nulls_.shrink_to_fit();
}

void TextColumn::erase(std::size_t first, std::size_t count) {
  if (count == 0 || first >= ends_.size()) return;
  if (first + count > ends_.size()) count = ends_.size() - first;
  const std::uint32_t b = first == 0 ? 0 : ends_[first - 1];
  const std::uint32_t e = ends_[first + count - 1];
  const std::uint32_t removed = e - b;
  data_.remove(qsizetype(b), qsizetype(removed));
  ends_.erase(ends_.begin() + std::ptrdiff_t(first), ends_.begin() + std::ptrdiff_t(first + count));
  for (std::size_t i = first; i < ends_.size(); ++i) ends_[i] -= removed;
  if (!nulls_.empty())
    nulls_.erase(nulls_.begin() + std::ptrdiff_t(first), nulls_.begin() + std::ptrdiff_t(first + count));
}

void TextColumn::set(std::size_t row, QByteArrayView utf8) {
  if (row >= ends_.size()) resize(row + 1);
  const std::uint32_t b = row == 0 ? 0 : ends_[row - 1];
  const std::uint32_t e = ends_[row];
  if (std::uint64_t(data_.size()) - (e - b) + std::uint64_t(utf8.size()) > UINT32_MAX)
    throw std::length_error("a column holds at most 4 GiB of text");
  data_.replace(qsizetype(b), qsizetype(e - b), utf8.data(), utf8.size());
  const std::int64_t delta = std::int64_t(utf8.size()) - std::int64_t(e - b);
  for (std::size_t i = row; i < ends_.size(); ++i) ends_[i] = std::uint32_t(std::int64_t(ends_[i]) + delta);
  if (!nulls_.empty()) nulls_[row] = false;
}

void TextColumn::resize(std::size_t rows) {
  if (rows < ends_.size()) {
    const std::uint32_t keep = rows == 0 ? 0 : ends_[rows - 1];
    data_.truncate(qsizetype(keep));
    ends_.resize(rows);
    if (!nulls_.empty()) nulls_.resize(rows);
    return;
  }
  const std::uint32_t end = ends_.empty() ? 0 : ends_.back();
  ends_.resize(rows, end);
  if (!nulls_.empty()) nulls_.resize(rows, false);
}

}  // namespace qll
