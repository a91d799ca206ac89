/*
 * Holds a grid's cells, either in its own columns or, for a paged result, as a bounded cache of
 * blocks read on demand from a RowSource. rows_ is the count the grid works with and shown_ the
 * count the view has been told of: growing raises only rows_ and queues flushRows, which announces
 * the new rows together. Writing a text, tick or type to a paged result first copies all its rows
 * in through readAllRows and lets the source go, while deleting and shortening are passed on to
 * the source. Positions are 0-based, and the setters ignore those outside the grid.
 */
#include "platform/spread/SpreadModel.h"

#include <QBrush>
#include <QFont>
#include <QMetaObject>
#include <QPalette>
#include <algorithm>

#include "platform/common/Error.h"

namespace qll {

namespace {

// Base 26 without a zero digit, hence the n - 1. Column 25 gives Z; column 27 starts with n = 28,
// which gives B, then n = 1, which gives A: AB.
QString columnLetters(int col) {
  QString s;
  for (int n = col + 1; n > 0; n = (n - 1) / 26) s.prepend(QChar(u'A' + (n - 1) % 26));
  return s;
}

}  // namespace

SpreadModel::SpreadModel(QObject* parent) : QAbstractTableModel(parent) {}

void SpreadModel::setRows(int rows) {
  rows = std::max(rows, 0);
  if (rows == rows_) return;
  // Empty rows cannot be added to a source, so growing a paged result brings its rows into memory
  // first.
  if (source_ && rows > rows_) readAllRows();
  if (source_) {
    // Fewer rows of a paged result: the source forgets the rest.
    if (rows < source_->rowCount()) source_->truncate(rows);
    // A block that straddles the new end may stay: its leading rows are still right, and reads are
    // checked against the source's row count.
    std::erase_if(cache_, [rows](const CachedBlock& b) { return b.first >= rows; });
  }
  if (rows == 0) {
    beginResetModel();
    // Inside the reset, so the view does not ask for rows while the source goes away.
    dropSource();
    truncateRows(0);
    rows_ = shown_ = 0;
    endResetModel();
    return;
  }
  if (rows > rows_) {
    // Ticks grow with the grid but texts do not: a row past the end of a column's texts reads as
    // empty.
    for (Column& c : cols_)
      if (!c.values.empty() || c.type == kCheckBoxCell) c.values.resize(std::size_t(rows), 0);
    rows_ = rows;
    scheduleFlush();
    return;
  }
  if (rows < shown_) {
    // Only rows the view knows may be announced as removed. With 10 shown, 15 held and 8 wanted,
    // it is told of rows 8 and 9.
    beginRemoveRows(QModelIndex(), rows, shown_ - 1);
    truncateRows(rows);
    rows_ = shown_ = rows;
    endRemoveRows();
  } else {
    truncateRows(rows);  // only rows no view has seen yet
    rows_ = rows;
  }
}

void SpreadModel::truncateRows(int rows) {
  for (Column& c : cols_) {
    if (c.texts.size() > std::size_t(rows)) c.texts.resize(std::size_t(rows));
    if (rows == 0) c.texts.clear();
    // Ticks are either not stored for a column or stored for every row; an empty list stays empty.
    if (!c.values.empty()) c.values.resize(std::size_t(rows));
  }
  // A key holds the column in its upper 32 bits and the row in its lower 32.
  std::erase_if(cellTypes_, [rows](const auto& kv) { return int(std::uint32_t(kv.first)) >= rows; });
}

void SpreadModel::scheduleFlush() {
  // One queued call serves all the rows added before the event loop runs, so a row-by-row fill
  // costs the view a single insert.
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(this, &SpreadModel::flushRows, Qt::QueuedConnection);
}

void SpreadModel::flushRows() {
  flushQueued_ = false;
  // A queued call can still arrive after a direct one; it then finds nothing new and leaves.
  if (rows_ <= shown_) return;
  beginInsertRows(QModelIndex(), shown_, rows_ - 1);
  // Raised between begin and end, as Qt asks, because rowCount answers with it.
  shown_ = rows_;
  endInsertRows();
}

void SpreadModel::setCols(int cols) {
  cols = std::max(cols, 0);
  const int old = int(cols_.size());
  if (cols == old) return;
  if (cols > old) {
    beginInsertColumns(QModelIndex(), old, cols - 1);
    cols_.resize(std::size_t(cols));
    endInsertColumns();
    return;
  }
  beginRemoveColumns(QModelIndex(), cols, old - 1);
  cols_.resize(std::size_t(cols));
  // Otherwise these types would come back if the grid grew to the same width again.
  std::erase_if(cellTypes_, [cols](const auto& kv) { return int(kv.first >> 32) >= cols; });
  endRemoveColumns();
}

void SpreadModel::attachRows(std::shared_ptr<RowSource> source, int blockRows, int cacheBlocks) {
  beginResetModel();
  // Texts and ticks of the old rows go, while headers, column types and alignment stay.
  for (Column& c : cols_) {
    c.texts.clear();
    c.values.clear();
  }
  cellTypes_.clear();
  source_ = std::move(source);
  blockRows_ = std::max(blockRows, 1);
  cacheBlocks_ = std::max(cacheBlocks, 2);  // two cells of different blocks can be held at once
  cache_.clear();
  failing_ = false;
  // The reset below tells the view of all rows at once, so no flush is queued.
  rows_ = shown_ = source_ ? int(source_->rowCount()) : 0;
  // Columns are added when the source has more, but not taken away when it has fewer; the surplus
  // ones read as empty.
  if (source_ && int(source_->columnNames().size()) > cols()) cols_.resize(std::size_t(source_->columnNames().size()));
  endResetModel();
}

void SpreadModel::dropSource() {
  source_.reset();
  cache_.clear();
  failing_ = false;
}

// The reference holds only until the next call, which can overwrite the slot or move the vector.
const SpreadModel::CachedBlock& SpreadModel::blockOf(int row) const {
  // Row 600 with blocks of 256 rows belongs to the block that starts at 512.
  const qsizetype first = qsizetype(row) / blockRows_ * blockRows_;
  // A cell is asked for several roles, and its neighbours come next: the last block first.
  for (std::size_t i = lastBlock_ < cache_.size() && cache_[lastBlock_].first == first ? lastBlock_ : 0;
       i < cache_.size(); ++i)
    if (cache_[i].first == first) {
      cache_[i].used = ++clock_;
      lastBlock_ = i;
      return cache_[i];
    }
  CachedBlock block;
  block.first = first;
  // The last block is shorter when the row count is no multiple of the block size.
  const qsizetype count = std::min<qsizetype>(blockRows_, source_->rowCount() - first);
  // Read into a local block, so that a read that throws leaves the cache as it was.
  source_->read(first, count, block.columns, block.gone);
  block.used = ++clock_;
  if (int(cache_.size()) >= cacheBlocks_) {
    // The least recently used goes: the cell read just before stays valid.
    auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                   [](const CachedBlock& a, const CachedBlock& b) { return a.used < b.used; });
    *oldest = std::move(block);
    lastBlock_ = std::size_t(oldest - cache_.begin());
    return *oldest;
  }
  cache_.push_back(std::move(block));
  lastBlock_ = cache_.size() - 1;
  return cache_.back();
}

bool SpreadModel::gone(int row) const {
  // After a deletion the grid can have more rows than the source; those extra rows are empty, not
  // gone.
  if (!source_ || row < 0 || row >= source_->rowCount()) return false;
  const CachedBlock& b = blockOf(row);
  return b.gone[std::size_t(row - b.first)];
}

const TextColumn& SpreadModel::widthSample(int col) const {
  if (col < 0 || col >= cols()) return noTexts_;
  if (!source_) return cols_[std::size_t(col)].texts;
  if (source_->rowCount() == 0) return noTexts_;
  // The first block stands for the whole column, so that finding a width does not page through the
  // entire result.
  const CachedBlock& b = blockOf(0);
  return std::size_t(col) < b.columns.size() ? b.columns[std::size_t(col)] : noTexts_;
}

void SpreadModel::readAllRows() {
  if (!source_) return;
  std::shared_ptr<RowSource> source = std::move(source_);
  const qsizetype rows = source->rowCount();
  const std::size_t n = std::size_t(source->columnNames().size());
  std::vector<TextColumn> all(n);
  std::vector<TextColumn> part;
  std::vector<bool> gone;
  for (qsizetype first = 0; first < rows; first += blockRows_) {
    source->read(first, std::min<qsizetype>(blockRows_, rows - first), part, gone);
    // Columns are appended block by block, so row numbers stay the same as in the source.
    for (std::size_t c = 0; c < n && c < part.size(); ++c) all[c].appendRows(part[c], 0, part[c].size());
  }
  cache_.clear();
  for (std::size_t c = 0; c < cols_.size(); ++c) {
    // Grid columns beyond those of the source end up without texts.
    cols_[c].texts = c < n ? std::move(all[c]) : TextColumn();
    // No ticks are kept for paged rows, so check boxes start out unticked.
    if (cols_[c].type == kCheckBoxCell) cols_[c].values.assign(std::size_t(rows_), 0);
  }
}

QByteArrayView SpreadModel::bytes(int col, int row) const {
  if (col < 0 || col >= cols() || row < 0 || row >= rows_) return {};
  if (source_) {
    if (row >= source_->rowCount()) return {};  // deleted from the grid, waiting for MaxRows to drop
    const CachedBlock& b = blockOf(row);
    if (std::size_t(col) >= b.columns.size()) return {};
    return b.columns[std::size_t(col)].bytes(std::size_t(row - b.first));
  }
  const TextColumn& t = cols_[std::size_t(col)].texts;
  if (std::size_t(row) >= t.size()) return {};
  return t.bytes(std::size_t(row));
}

void SpreadModel::setText(int col, int row, QByteArrayView utf8) {
  if (col < 0 || col >= cols() || row < 0 || row >= rows_) return;
  readAllRows();
  TextColumn& t = cols_[std::size_t(col)].texts;
  if (std::size_t(row) >= t.size()) {
    // A missing text already reads as empty, so there is nothing to store.
    if (utf8.isEmpty()) return;
    // Writing at the end (the usual fill order) appends instead of rebuilding the buffer tail.
    t.resize(std::size_t(row));
    // The resize fills the gap with empty texts: with 3 texts and row 5 it grows to 5, and the
    // appended one becomes number 5.
    t.append(utf8);
  } else {
    t.set(std::size_t(row), utf8);
  }
  cellChanged(col, row);
}

void SpreadModel::setColumnText(int col, QByteArrayView utf8) {
  if (col < 0 || col >= cols()) return;
  readAllRows();
  TextColumn& t = cols_[std::size_t(col)].texts;
  t.clear();
  // For an empty text the clearing is enough, as every row then reads as empty.
  if (!utf8.isEmpty()) {
    // The product is taken in qsizetype, since rows times bytes can exceed an int.
    t.reserve(std::size_t(rows_), qsizetype(rows_) * utf8.size());
    for (int r = 0; r < rows_; ++r) t.append(utf8);
  }
  columnChanged(col);
}

void SpreadModel::setHeader(int col, const QString& text) {
  if (col < 0 || col >= cols()) return;
  cols_[std::size_t(col)].header = text;
  emit headerDataChanged(Qt::Horizontal, col, col);
}

int SpreadModel::cellType(int col, int row) const {
  if (col < 0 || col >= cols()) return kEditCell;
  // A cell's own type goes before the column's. The empty test saves a lookup per cell in grids
  // without such cells.
  if (!cellTypes_.empty()) {
    const auto it = cellTypes_.find(key(col, row));
    if (it != cellTypes_.end()) return it->second;
  }
  return cols_[std::size_t(col)].type;
}

bool SpreadModel::hasCheckCells(int col) const {
  if (col < 0 || col >= cols()) return false;
  if (cols_[std::size_t(col)].type == kCheckBoxCell) return true;
  for (const auto& [k, type] : cellTypes_)
    if (int(k >> 32) == col && type == kCheckBoxCell) return true;
  return false;
}

void SpreadModel::ensureValues(Column& c) {
  // Entries that are added start unticked; the ones already there keep their state.
  if (c.values.size() != std::size_t(rows_)) c.values.resize(std::size_t(rows_), 0);
}

void SpreadModel::setColumnType(int col, int type) {
  if (col < 0 || col >= cols()) return;
  readAllRows();
  Column& c = cols_[std::size_t(col)];
  c.type = type;
  if (type == kCheckBoxCell) ensureValues(c);
  // Setting the whole column overrides types given to single cells before.
  std::erase_if(cellTypes_, [col](const auto& kv) { return int(kv.first >> 32) == col; });
  columnChanged(col);
}

void SpreadModel::setCellType(int col, int row, int type) {
  if (col < 0 || col >= cols() || row < 0 || row >= rows_) return;
  readAllRows();
  Column& c = cols_[std::size_t(col)];
  // Only types that differ from the column's are stored, so an entry in the map means a cell that
  // really deviates; setColumnValue relies on that.
  if (type == c.type) {
    cellTypes_.erase(key(col, row));
  } else {
    cellTypes_[key(col, row)] = type;
    if (type == kCheckBoxCell) ensureValues(c);
  }
  cellChanged(col, row);
}

bool SpreadModel::checked(int col, int row) const {
  if (col < 0 || col >= cols() || row < 0 || row >= rows_) return false;
  const auto& v = cols_[std::size_t(col)].values;
  return std::size_t(row) < v.size() && v[std::size_t(row)] != 0;
}

void SpreadModel::setChecked(int col, int row, bool on) {
  if (col < 0 || col >= cols() || row < 0 || row >= rows_) return;
  readAllRows();
  Column& c = cols_[std::size_t(col)];
  // The column may have no ticks stored yet, and the next line writes by row number.
  ensureValues(c);
  c.values[std::size_t(row)] = on ? 1 : 0;
  cellChanged(col, row);
}

void SpreadModel::setColumnValue(int col, bool tick, QByteArrayView utf8) {
  if (col < 0 || col >= cols()) return;
  readAllRows();
  Column& c = cols_[std::size_t(col)];
  // True when at least one cell of the column has a type of its own.
  const bool mixed = std::any_of(cellTypes_.begin(), cellTypes_.end(),
                                 [col](const auto& kv) { return int(kv.first >> 32) == col; });
  if (!mixed && c.type != kCheckBoxCell) {
    setColumnText(col, utf8);
    return;
  }
  // Needed in both branches below, as a plain text column can hold single check boxes without
  // being one.
  ensureValues(c);
  if (!mixed) {
    std::fill(c.values.begin(), c.values.end(), char(tick ? 1 : 0));
  } else {
    // Check boxes keep their captions; the other cells take the value as text.
    TextColumn texts;
    for (int r = 0; r < rows_; ++r) {
      if (isCheck(col, r)) {
        c.values[std::size_t(r)] = tick ? 1 : 0;
        // Taken from the old texts, which must stay in place until the new column is complete.
        texts.append(bytes(col, r));
      } else {
        texts.append(utf8);
      }
    }
    c.texts = std::move(texts);
  }
  columnChanged(col);
}

void SpreadModel::setHAlign(int col, int align) {
  if (col < 0 || col >= cols()) return;
  cols_[std::size_t(col)].halign = align;
  columnChanged(col);
}

void SpreadModel::deleteRows(int row, int count) {
  if (row < 0 || row >= rows_ || count <= 0) return;
  // After this, row + count is at most rows_, so the sums below cannot overflow.
  count = std::min(count, rows_ - row);
  if (source_) {
    if (row < source_->rowCount()) source_->erase(row, std::min<qsizetype>(count, source_->rowCount() - row));
    // Rows behind the deletion have moved up, so cached blocks would show them under their old
    // numbers.
    cache_.clear();
    if (row < shown_ && cols() > 0) emit dataChanged(index(row, 0), index(shown_ - 1, cols() - 1));
    return;
  }
  for (Column& c : cols_) {
    if (c.texts.size() > std::size_t(row))
      c.texts.erase(std::size_t(row), std::min(std::size_t(count), c.texts.size() - std::size_t(row)));
    if (!c.values.empty()) {
      c.values.erase(c.values.begin() + row, c.values.begin() + row + count);
      // Filled up with unticked rows at the end, because the grid's row count does not change.
      c.values.resize(std::size_t(rows_), 0);
    }
  }
  if (!cellTypes_.empty()) {
    std::unordered_map<std::uint64_t, int> moved;
    for (const auto& [k, type] : cellTypes_) {
      const int c = int(k >> 32);
      const int r = int(std::uint32_t(k));
      // Deleting 2 rows from row 4 on: a type at row 3 stays, those at 4 and 5 are dropped, and
      // one at row 7 moves to 5.
      if (r < row) moved.emplace(k, type);
      else if (r >= row + count) moved.emplace(key(c, r - count), type);
    }
    cellTypes_ = std::move(moved);
  }
  // Row numbers stay; only the contents from `row` down changed.
  if (row < shown_ && cols() > 0) emit dataChanged(index(row, 0), index(shown_ - 1, cols() - 1));
}

void SpreadModel::loadColumns(std::vector<TextColumn>&& columns) {
  beginResetModel();
  dropSource();
  if (columns.size() > cols_.size()) cols_.resize(columns.size());
  std::size_t rows = 0;
  // The longest column sets the row count; shorter ones read as empty at the end.
  for (const TextColumn& t : columns) rows = std::max(rows, t.size());
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    Column& c = cols_[i];
    if (i < columns.size()) {
      c.texts = std::move(columns[i]);
      c.texts.squeeze();
    } else {
      c.texts.clear();
    }
    // Ticks belonged to the old rows, so each row starts unticked.
    if (!c.values.empty() || c.type == kCheckBoxCell) c.values.assign(rows, 0);
  }
  // Types of single cells go with the old rows; the columns' own types stay.
  cellTypes_.clear();
  rows_ = shown_ = int(rows);
  endResetModel();
}

std::size_t SpreadModel::memoryBytes() const {
  std::size_t n = sizeof(*this) + cols_.capacity() * sizeof(Column);
  for (const Column& c : cols_)
    n += c.texts.memoryBytes() + c.values.capacity() + std::size_t(c.header.capacity()) * sizeof(QChar);
  if (source_) n += source_->memoryBytes();
  for (const CachedBlock& b : cache_)
    for (const TextColumn& t : b.columns) n += t.memoryBytes();
  // An estimate of the hash map: a key, a value and two pointers per entry, plus the bucket table.
  n += cellTypes_.size() * (sizeof(std::uint64_t) + sizeof(int) + 2 * sizeof(void*)) +
       cellTypes_.bucket_count() * sizeof(void*);
  return n;
}

void SpreadModel::cellChanged(int col, int row) {
  // The view must not hear of rows it has not been given; it reads a new row's contents once
  // flushRows has announced it.
  if (row < shown_) emit dataChanged(index(row, col), index(row, col));
}

void SpreadModel::columnChanged(int col) {
  if (shown_ > 0) emit dataChanged(index(0, col), index(shown_ - 1, col));
}

// Answers with shown_ and not rows_, so the count changes only between the begin and end calls. A
// table has no child rows.
int SpreadModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int SpreadModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols(); }

QVariant SpreadModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int r = index.row();
  const int c = index.column();
  if (source_) {
    // The view never sees an error: a row that cannot be read shows empty, and the grid says why once.
    try {
      // Loads the block of this row, so a failing database shows up inside the try, and the reads
      // further down find the block in the cache.
      const bool deleted = gone(r);
      // A row that reads well arms the message again, so the next failure is reported anew.
      failing_ = false;
      // Column 0 keeps its text, column 1 carries the notice and the others are blank. Roles not
      // handled here, such as alignment, go on to the switch.
      if (deleted) {
        // Short enough for the DTIME column; the tip says the rest.
        if (role == Qt::DisplayRole) return c == 1 ? QStringLiteral("(deleted)") : c == 0 ? text(c, r) : QString();
        if (role == Qt::ToolTipRole) return QStringLiteral("Deleted from the database since the search");
        if (role == Qt::ForegroundRole) return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        if (role == Qt::FontRole) {
          QFont italic;
          italic.setItalic(true);
          return italic;
        }
      }
    } catch (const Error& e) {
      if (!failing_) {
        failing_ = true;
        const QString message = QString::fromStdString(e.what());
        // Queued because this runs while the view is asking for data, and a receiver might open a
        // dialog or change the grid.
        QMetaObject::invokeMethod(const_cast<SpreadModel*>(this), [this, message] { emit readFailed(message); },
                                  Qt::QueuedConnection);
      }
      return {};
    }
  }
  switch (role) {
    case Qt::DisplayRole:
      return text(c, r);
    case Qt::CheckStateRole:
      if (isCheck(c, r)) return checked(c, r) ? Qt::Checked : Qt::Unchecked;
      // An empty value makes the view draw no box, where Unchecked would draw an empty one.
      return {};
    case Qt::TextAlignmentRole: {
      const int a = hAlign(c);
      const Qt::Alignment h = a == kAlignCentre ? Qt::AlignHCenter : a == kAlignRight ? Qt::AlignRight : Qt::AlignLeft;
      return int(h | Qt::AlignVCenter);
    }
    default:
      return {};
  }
}

QVariant SpreadModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Vertical) return QString::number(section + 1);
  if (section < 0 || section >= cols()) return {};
  const QString& h = cols_[std::size_t(section)].header;
  // A column without a header text shows its letters, so the first is A.
  return h.isEmpty() ? columnLetters(section) : h;
}

Qt::ItemFlags SpreadModel::flags(const QModelIndex& index) const {
  // Not user-checkable: the grid toggles check boxes itself so that a click anywhere on the
  // caption counts, as on a check box control.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace qll
