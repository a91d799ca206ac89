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
  void clear();
  void squeeze();  // gives back spare capacity once a column is complete

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  QByteArrayView bytes(std::size_t row) const {
    const std::uint32_t b = row == 0 ? 0 : ends_[row - 1];
    return QByteArrayView(data_.constData() + b, qsizetype(ends_[row] - b));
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
    return std::size_t(data_.capacity()) + ends_.capacity() * sizeof(std::uint32_t) + nulls_.capacity() / 8;
  }

 private:
  QByteArray data_;
  // 32-bit offsets: a column's texts stay below 4 GiB (append refuses more), and a million rows
  // of short log texts cost half the memory they would with 64-bit ones.
  std::vector<std::uint32_t> ends_;
  std::vector<bool> nulls_;  // empty while no null was appended
};

}  // namespace qll
