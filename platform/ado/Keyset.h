#pragma once
// A search's result held as the keys of its rows (a keyset): the rows stay in the database and are
// read by key a block at a time, so a result of millions of rows costs a few bytes a row.
#include <QString>
#include <QStringList>
#include <algorithm>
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
  void append(const KeyList& more) {
    for (std::size_t i = 0; i < more.size(); ++i) push_back(more[i]);
  }
  void reserve(std::size_t rows) {
    if (wide_) wide_keys_.reserve(rows);
    else narrow_.reserve(rows);
  }
  // Ascending order, unless the keys came so already (the usual case).
  void sortAscending();
  // Whether a key is among keys in ascending order.
  bool containsAscending(qint64 key) const {
    if (wide_) return std::binary_search(wide_keys_.begin(), wide_keys_.end(), key);
    return key >= 0 && key <= qint64(UINT32_MAX) && std::binary_search(narrow_.begin(), narrow_.end(), std::uint32_t(key));
  }
  std::size_t memoryBytes() const { return narrow_.capacity() * 4 + wide_keys_.capacity() * 8; }

 private:
  void widen();
  std::vector<std::uint32_t> narrow_;
  std::vector<qint64> wide_keys_;
  bool wide_ = false;
};

// The rows of a search in another order or only some of them, as the engine finds them: ordered by
// `orderColumn` (then by key; empty: by key alone), and with a `filterText` only the rows whose
// `filterColumn` contains (or equals) it. Texts compare in byte order; a null reads as empty.
struct KeysetArrangement {
  QString orderColumn;
  bool descending = false;
  QString filterColumn;
  QString filterText;
  bool equals = false;
  bool isPlain() const { return orderColumn.isEmpty() && filterText.isEmpty(); }
};

// The rows of `keys` in table `table`, read through `connection` as they are asked for. A key whose
// row is no longer there gives a row flagged gone: never another row in its place.
class KeysetRows final : public RowSource, public std::enable_shared_from_this<KeysetRows> {
 public:
  // `condition`: the search's WHERE condition, for arranging its rows again.
  KeysetRows(std::shared_ptr<DbConnection> connection, QString connectionString, QString table, QString keyColumn,
             QStringList names, QString condition, KeyList keys);
  ~KeysetRows() override;

  qsizetype rowCount() const override { return qsizetype(keys_.size()); }
  QStringList columnNames() const override { return names_; }
  qint64 key(qsizetype row) const override { return keys_[std::size_t(row)]; }
  void read(qsizetype first, qsizetype count, std::vector<TextColumn>& columns, std::vector<bool>& gone) override;
  qsizetype resultRows() const override { return base_ ? base_->rowCount() : rowCount(); }
  // Rows leaving an arranged view leave the whole result too.
  void erase(qsizetype first, qsizetype count) override;
  void truncate(qsizetype rows) override { keys_.truncate(std::size_t(rows)); }
  std::size_t memoryBytes() const override {
    return sizeof(*this) + keys_.memoryBytes() + (base_ ? base_->memoryBytes() : 0);
  }
  // The whole result this one is an arrangement of (itself when it is the whole result).
  std::shared_ptr<KeysetRows> whole();
  // The search's rows as `a` arranges them, read from the engine now, among those of the whole
  // result (no row added since); the whole result itself for a plain arrangement.
  std::shared_ptr<KeysetRows> arranged(const KeysetArrangement& a, const std::function<bool(std::size_t)>& progress);
  void release() override { letGo(); }
  void relocate(const QString& connectionString) override {
    letGo();
    connectionString_ = connectionString;
  }

 private:
  void letGo();
  std::shared_ptr<DbConnection> connection_;
  QString connectionString_;
  QString table_, keyColumn_;
  QStringList names_;
  QString condition_;
  int keyIndex_ = -1;
  KeyList keys_;
  qint64 maxKey_ = 0;
  std::shared_ptr<KeysetRows> base_;  // the whole result, for an arranged view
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
