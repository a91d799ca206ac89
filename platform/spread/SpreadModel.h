#pragma once
// Storage of a TvaSpread grid: one text buffer per column, a byte per row for check boxes.
#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/common/RowSource.h"
#include "platform/common/TextColumn.h"
#include "platform/spread/Spread.h"

namespace qll {

// Rows and columns are 0-based here; TvaSpread maps its 1-based addresses onto them.
class SpreadModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SpreadModel(QObject* parent = nullptr);

  int rows() const { return rows_; }
  int cols() const { return int(cols_.size()); }
  // Growth is announced to views later, in one step (see flushRows), so that a fill that
  // adds one row at a time does not cost one view update per row.
  void setRows(int rows);
  void setCols(int cols);
  void flushRows();

  // Rows of a source stay there and are read a block at a time as they are asked for, the last
  // `cacheBlocks` blocks kept. Any cell write first reads every row in (no search result needs one).
  void attachRows(std::shared_ptr<RowSource> source, int blockRows, int cacheBlocks);
  bool paged() const { return source_ != nullptr; }
  const std::shared_ptr<RowSource>& source() const { return source_; }
  // A row of the source that was deleted from the database since the search.
  bool gone(int row) const;
  // Texts to size a column by: all of them, or the rows read so far of a paged grid.
  const TextColumn& widthSample(int col) const;

  // Error when a paged row cannot be read; the view shows such rows empty and says so once.
  QByteArrayView bytes(int col, int row) const;
  QString text(int col, int row) const { return QString::fromUtf8(bytes(col, row)); }
  void setText(int col, int row, QByteArrayView utf8);
  void setColumnText(int col, QByteArrayView utf8);
  const TextColumn& texts(int col) const { return cols_[std::size_t(col)].texts; }

  QString header(int col) const { return cols_[std::size_t(col)].header; }
  void setHeader(int col, const QString& text);

  int columnType(int col) const { return cols_[std::size_t(col)].type; }
  int cellType(int col, int row) const;
  void setColumnType(int col, int type);
  void setCellType(int col, int row, int type);
  bool isCheck(int col, int row) const { return cellType(col, row) == kCheckBoxCell; }
  bool hasCheckCells(int col) const;

  bool checked(int col, int row) const;
  void setChecked(int col, int row, bool on);
  // Value written to every row: ticks check boxes, replaces the text of other cells.
  void setColumnValue(int col, bool tick, QByteArrayView utf8);

  int hAlign(int col) const { return cols_[std::size_t(col)].halign; }
  void setHAlign(int col, int align);

  // Removes rows [row, row + count); the row count stays, empty rows take their place.
  void deleteRows(int row, int count);
  void loadColumns(std::vector<TextColumn>&& columns);

  std::size_t memoryBytes() const;

 signals:
  // A block the view asked for could not be read: the message, once per failure in a row.
  void readFailed(const QString& message) const;

 public:

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Column {
    TextColumn texts;           // rows past texts.size() are empty texts
    std::vector<char> values;   // 1 ticked; sized to the rows once the column holds a check box
    int type = kEditCell;
    int halign = kAlignLeft;
    QString header;
  };
  static std::uint64_t key(int col, int row) { return (std::uint64_t(std::uint32_t(col)) << 32) | std::uint32_t(row); }
  void ensureValues(Column& c);
  void truncateRows(int rows);
  void scheduleFlush();
  void cellChanged(int col, int row);
  void columnChanged(int col);

  std::vector<Column> cols_;
  int rows_ = 0;
  int shown_ = 0;  // rows the views have been told about
  bool flushQueued_ = false;
  std::unordered_map<std::uint64_t, int> cellTypes_;  // per-cell types that differ from their column

  struct CachedBlock {
    qsizetype first = 0;
    std::vector<TextColumn> columns;
    std::vector<bool> gone;
    std::uint64_t used = 0;
  };
  const CachedBlock& blockOf(int row) const;
  void dropSource();
  void readAllRows();
  std::shared_ptr<RowSource> source_;
  mutable std::vector<CachedBlock> cache_;
  mutable std::uint64_t clock_ = 0;
  mutable std::size_t lastBlock_ = 0;  // where the last block asked for is in cache_
  mutable bool failing_ = false;  // the last read for the view failed; said once
  int blockRows_ = 256;
  int cacheBlocks_ = 64;
  TextColumn noTexts_;
};

}  // namespace qll
