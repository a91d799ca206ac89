#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace qll {

// Texts of one column, back to back in one UTF-8 buffer with their end offsets.
// A million rows cost one allocation per column, not one per cell.
class TextColumn {
 public:
  void reserve(std::size_t rows, qsizetype bytes);
  void append(QByteArrayView utf8, bool isNull = false);
  void append(const QString& text) { append(QByteArrayView(text.toUtf8())); }
  // Appends rows [first, first + count) of another column.
  void appendRows(const TextColumn& from, std::size_t first, std::size_t count);
  void clear();
  void squeeze();  // gives back spare capacity once a column is complete

  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  QByteArrayView bytes(std::size_t row) const {
    const std::uint32_t b = row == 0 ? 0 : end(row - 1);
    return QByteArrayView(data_.constData() + b, qsizetype(end(row) - b));
  }
  QString text(std::size_t row) const { return QString::fromUtf8(bytes(row)); }
  bool isNull(std::size_t row) const { return !nulls_.empty() && nulls_[row]; }
  bool hasNulls() const { return !nulls_.empty(); }

  // Removes rows [first, first + count).
  void erase(std::size_t first, std::size_t count);
  // Sets one text in place (rebuilds the tail of the buffer; meant for single edits).
  void set(std::size_t row, QByteArrayView utf8);
  void resize(std::size_t rows);  // new rows are empty texts

  qsizetype byteSize() const { return data_.size(); }
  std::size_t memoryBytes() const {
    return std::size_t(data_.capacity()) + nearEnds_.capacity() * sizeof(std::uint16_t) +
           (blockStarts_.capacity() + ends_.capacity()) * sizeof(std::uint32_t) + nulls_.capacity() / 8;
  }

 private:
  static constexpr unsigned kBlockBits = 8;
  static constexpr std::size_t kBlockRows = std::size_t(1) << kBlockBits;

  std::uint32_t end(std::size_t row) const {
    return wide_ ? ends_[row] : blockStarts_[row >> kBlockBits] + nearEnds_[row];
  }
  void pushEnd(std::uint32_t end);
  void widen();
  std::vector<std::uint32_t> allEnds() const;
  void assignEnds(const std::vector<std::uint32_t>& ends);

  QByteArray data_;
  std::size_t rows_ = 0;
  // Where each text ends. While the texts of every block of 256 rows fit in 64 KiB (log texts
  // always do), as 16 bits past the start of its block: a row of eight short texts then costs 16
  // bytes of offsets instead of 32. A block of longer texts turns the column to 32-bit offsets;
  // a column's texts stay below 4 GiB (append refuses more).
  std::vector<std::uint16_t> nearEnds_;
  std::vector<std::uint32_t> blockStarts_;
  std::vector<std::uint32_t> ends_;
  bool wide_ = false;
  std::vector<bool> nulls_;  // empty while no null was appended
};

}  // namespace qll
