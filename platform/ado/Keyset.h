#pragma once
// A search's result held as the keys of its rows (a keyset): the rows stay in the database and are
// read by key a block at a time, so a result of millions of rows costs a few bytes a row.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/common/RowSource.h"

namespace qll {

class DbConnection;

// Keys in the order of a result: four bytes each while every key fits, eight once one does not.
class KeyList {
 public:
  void push_back(qint64 key) {
    if (!wide_ && key >= 0 && key <= qint64(UINT32_MAX)) {
      narrow_.push_back(std::uint32_t(key));
      return;
    }
    widen();
    wide_keys_.push_back(key);
  }
  qint64 operator[](std::size_t i) const { return wide_ ? wide_keys_[i] : qint64(narrow_[i]); }
  std::size_t size() const { return wide_ ? wide_keys_.size() : narrow_.size(); }
  bool empty() const { return size() == 0; }
  void erase(std::size_t first, std::size_t count);
  void truncate(std::size_t rows);
  // Ascending order, unless the keys came so already (the usual case).
  void sortAscending();
  std::size_t memoryBytes() const { return narrow_.capacity() * 4 + wide_keys_.capacity() * 8; }

 private:
  void widen();
  std::vector<std::uint32_t> narrow_;
  std::vector<qint64> wide_keys_;
  bool wide_ = false;
};

// The rows of `keys` in table `table`, read through `connection` as they are asked for. A key whose
// row is no longer there gives a row flagged gone: never another row in its place.
class KeysetRows final : public RowSource {
 public:
  KeysetRows(std::shared_ptr<DbConnection> connection, QString connectionString, QString table, QString keyColumn,
             QStringList names, KeyList keys);
  ~KeysetRows() override;

  qsizetype rowCount() const override { return qsizetype(keys_.size()); }
  QStringList columnNames() const override { return names_; }
  qint64 key(qsizetype row) const override { return keys_[std::size_t(row)]; }
  void read(qsizetype first, qsizetype count, std::vector<TextColumn>& columns, std::vector<bool>& gone) override;
  void erase(qsizetype first, qsizetype count) override { keys_.erase(std::size_t(first), std::size_t(count)); }
  void truncate(qsizetype rows) override { keys_.truncate(std::size_t(rows)); }
  std::size_t memoryBytes() const override { return sizeof(*this) + keys_.memoryBytes(); }
  void release() override { connection_.reset(); }
  void relocate(const QString& connectionString) override {
    connection_.reset();
    connectionString_ = connectionString;
  }

 private:
  std::shared_ptr<DbConnection> connection_;
  QString connectionString_;
  QString table_, keyColumn_;
  QStringList names_;
  int keyIndex_ = -1;
  KeyList keys_;
};

// How a search in record order is held: read whole up to `readAllUpTo` rows (as quick as the keys
// alone at that size), beyond that as its keys with rows read `blockRows` at a time, the last
// `cacheBlocks` blocks kept.
struct ResultPaging {
  std::size_t readAllUpTo = 100000;
  int blockRows = 256;
  int cacheBlocks = 64;
};
ResultPaging& resultPaging();

}  // namespace qll
