/*
 * Keeps a grid's addressed cell and its selection blocks, and passes cell reads and writes on to a
 * SpreadModel. Positions are 1-based here, with 0 for the header and -1 for a whole row or column,
 * and turn 0-based on the way to the model. Mouse and header handlers edit the block list, and
 * syncSelection then paints it through the view's selection model, so a change to the blocks shows
 * only after that call. Rows added to the model stay unknown to the view until flushRows, which is
 * why the press handlers call it before they map a position to a cell.
 */
#include "platform/spread/Spread.h"

#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <algorithm>
#include <array>

#include "platform/spread/SpreadModel.h"

namespace qll {

namespace {

// Made through the three helpers below, so the first corner is never past the second: a drag from
// row 7 up to row 3 gives 3 to 7.
struct Block {
  int col, row, col2, row2;  // 1-based; col -1: whole rows, row -1: whole columns
};

Block rowBlock(int a, int b) { return {-1, std::min(a, b), -1, std::max(a, b)}; }
Block colBlock(int a, int b) { return {std::min(a, b), -1, std::max(a, b), -1}; }
Block cellBlock(int c1, int r1, int c2, int r2) {
  return {std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)};
}

// Any integer but 0 ticks, so "-1" and " 2 " do, and so does "True" in any letter case. Other
// text, such as "yes" or an empty value, does not.
bool isTick(const QString& value) {
  const QString v = value.trimmed();
  bool ok = false;
  const int n = v.toInt(&ok);
  if (ok) return n != 0;
  return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Pixel width of the widest of the first `rows` texts. Every text gets a cheap estimate from
// per-character advances (no QString, no shaping); only the few widest are measured for real.
double widestTextPx(const TextColumn& texts, std::size_t rows, const QFontMetricsF& fm) {
  // A column may hold fewer texts than the grid has rows; the missing ones are empty and add no
  // width.
  rows = std::min(rows, texts.size());
  if (rows == 0) return 0;
  std::array<double, 128> ascii{};
  // Control characters below 32 keep an estimate of 0.
  for (int i = 32; i < 128; ++i) ascii[std::size_t(i)] = fm.horizontalAdvance(QChar(i));
  // Advances of the characters outside ASCII, each measured once when first met.
  QHash<char32_t, double> other;

  struct Candidate {
    double estimate;
    std::size_t row;
  };
  // Kerning and shaping can make a text's real width differ from the sum of its advances, so
  // several front runners are kept and not just the first.
  constexpr std::size_t kCandidates = 8;
  std::array<Candidate, kCandidates> top{};
  std::size_t kept = 0;
  std::size_t smallest = 0;  // slot of the lowest estimate kept
  // Looks at the filled slots only, so `kept` must be raised before the call.
  auto findSmallest = [&] {
    smallest = std::size_t(std::min_element(top.begin(), top.begin() + std::ptrdiff_t(kept),
                                            [](const Candidate& a, const Candidate& b) {
                                              return a.estimate < b.estimate;
                                            }) -
                           top.begin());
  };

  for (std::size_t row = 0; row < rows; ++row) {
    const QByteArrayView b = texts.bytes(row);
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const auto* end = p + b.size();
    double est = 0;
    while (p < end) {
      const unsigned char c = *p;
      if (c < 0x80) {
        est += ascii[c];
        ++p;
        continue;
      }
      // The lead byte gives the length of the sequence. E4 B8 AD has length 3 and builds 0x4, then
      // 0x138, then 0x4E2D. A stray continuation byte counts as one replacement character.
      const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      char32_t cp = len == 4 ? c & 0x07u : len == 3 ? c & 0x0Fu : len == 2 ? c & 0x1Fu : 0xFFFDu;
      int i = 1;
      // The end test keeps a sequence cut off at the end of the text from reading past it, and
      // since i starts at 1 the outer loop moves on in either case.
      for (; i < len && p + i < end; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
      p += i;
      auto it = other.find(cp);
      if (it == other.end()) it = other.insert(cp, fm.horizontalAdvance(QString::fromUcs4(&cp, 1)));
      est += *it;
    }
    if (kept < kCandidates) {
      top[kept++] = {est, row};
      findSmallest();
    } else if (est > top[smallest].estimate) {
      // Only a strictly higher estimate gets in, so among equal ones the earlier rows stay.
      top[smallest] = {est, row};
      findSmallest();
    }
  }
  double widest = 0;
  for (std::size_t i = 0; i < kept; ++i) widest = std::max(widest, fm.horizontalAdvance(texts.text(top[i].row)));
  return widest;
}

}  // namespace

struct TvaSpread::Impl {
  // What a moving mouse extends. Each handler tests it, so a drag begun on the cells does not
  // change header blocks, nor the other way round.
  enum class Drag { None, Cells, Rows, Cols };

  SpreadModel* model = nullptr;  // owned by the view as its QObject child
  // Col and Row are stored as given and tested when used, so a cell can be addressed before the
  // grid is large enough to hold it.
  int col = 1;
  int row = 1;
  std::vector<Block> blocks;  // in the order the user made them
  int anchorCol = 0;          // cell where a Shift extension starts; 0 = none
  int anchorRow = 0;
  // The same for the row header and the column header: the section where a Shift extension starts,
  // 0 = none.
  int rowAnchor = 0;
  int colAnchor = 0;
  Drag drag = Drag::None;
  // The cell under the last left press; a click needs the release on the same cell.
  QModelIndex pressed;
  // Saved by eventFilter, because a header's sectionPressed signal carries no keyboard state.
  Qt::KeyboardModifiers headerModifiers;

  // Grid columns (0-based) the current Col addresses: one, or all with Col -1.
  std::vector<int> targetColumns() const {
    // A Col outside the grid gives an empty list, which makes the setters that loop over it do
    // nothing.
    std::vector<int> out;
    if (col == -1) {
      for (int c = 0; c < model->cols(); ++c) out.push_back(c);
    } else if (col >= 1 && col <= model->cols()) {
      out.push_back(col - 1);
    }
    return out;
  }
  bool currentIsCell() const { return col >= 1 && col <= model->cols() && row >= 1 && row <= model->rows(); }
  // The grid went from `old` to `limit` along one axis, whose bounds in a block are `first` and
  // `last` (`first` -1: the block spans that axis). Shrunk, the blocks that start past the end go
  // and the rest end there; true when so. Growing leaves the blocks alone and must stay cheap: a
  // fill adds one row at a time.
  bool trimBlocks(int Block::*first, int Block::*last, int old, int limit) {
    if (limit >= old || blocks.empty()) return false;
    // With 10 rows cut to 6, a block over rows 8 to 9 goes and one over 4 to 9 becomes 4 to 6.
    std::erase_if(blocks, [&](const Block& b) { return b.*first != -1 && b.*first > limit; });
    for (Block& b : blocks)
      if (b.*first != -1) b.*last = std::min(b.*last, limit);
    // True even if no block had to change, since whole-column blocks now end at another last row.
    return true;
  }
};

TvaSpread::TvaSpread(QWidget* parent) : QTableView(parent), d(std::make_unique<Impl>()) {
  d->model = new SpreadModel(this);
  setModel(d->model);
  // Selection is ours (blocks); the view only paints it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setMinimumSectionSize(1);  // widths in units must not be rounded up by the style

  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    const bool rows = header == verticalHeader();
    // Drops every connection of the signal to this view, the base class's included. It has to come
    // before the connects below, or it would undo those too.
    disconnect(header, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(header, &QHeaderView::sectionEntered, this, nullptr);
    // The mouse events of a header arrive at its viewport, not at the header widget itself.
    header->viewport()->installEventFilter(this);

    connect(header, &QHeaderView::sectionPressed, this, [this, rows](int section) {
      if (section < 0) return;
      const int n = section + 1;
      const bool ctrl = d->headerModifiers & Qt::ControlModifier;
      const bool shift = d->headerModifiers & Qt::ShiftModifier;
      int& anchor = rows ? d->rowAnchor : d->colAnchor;
      // Shift redraws from the anchor, which stays put: a press on 3, then Shift on 7 and Shift on
      // 5, gives 3 to 7 and then 3 to 5. With Ctrl held too, only the last block is redrawn and
      // the earlier ones stay.
      if (shift && anchor > 0) {
        const Block b = rows ? rowBlock(anchor, n) : colBlock(anchor, n);
        if (ctrl && !d->blocks.empty()) d->blocks.back() = b;
        else d->blocks.assign(1, b);
      } else {
        const Block b = rows ? rowBlock(n, n) : colBlock(n, n);
        // Ctrl starts a further block; a plain press replaces them all.
        if (ctrl) d->blocks.push_back(b);
        else d->blocks.assign(1, b);
        anchor = n;
      }
      d->drag = rows ? Impl::Drag::Rows : Impl::Drag::Cols;
      syncSelection();
    });
    connect(header, &QHeaderView::sectionEntered, this, [this, rows](int section) {
      // The list can run empty in the middle of a drag when the grid is cut down, and back() needs
      // an element.
      if (section < 0 || d->blocks.empty() || d->drag != (rows ? Impl::Drag::Rows : Impl::Drag::Cols)) return;
      d->blocks.back() = rows ? rowBlock(d->rowAnchor, section + 1) : colBlock(d->colAnchor, section + 1);
      syncSelection();
    });
    // Column 0 in the signal stands for the row header, row 0 for the column header.
    connect(header, &QHeaderView::sectionClicked, this, [this, rows](int section) {
      if (section < 0) return;
      if (rows) emit On_Click(this, 0, section + 1);
      else emit On_Click(this, section + 1, 0);
    });
    connect(header, &QHeaderView::sectionDoubleClicked, this, [this, rows](int section) {
      if (section < 0) return;
      if (rows) emit OnDblClick(this, 0, section + 1);
      else emit OnDblClick(this, section + 1, 0);
    });
  }
  connect(d->model, &SpreadModel::readFailed, this, &TvaSpread::RowsUnreadable);
  // Whole-column blocks reach rows that arrive later.
  connect(d->model, &QAbstractItemModel::rowsInserted, this, [this] {
    // Tested first so that a fill without such a block does not rebuild the selection. The flush
    // inside syncSelection ends at once here, because flushRows has raised its count before this
    // signal comes.
    if (std::any_of(d->blocks.begin(), d->blocks.end(), [](const Block& b) { return b.row == -1; }))
      syncSelection();
  });
}

TvaSpread::~TvaSpread() = default;

void TvaSpread::SetCol(int col) { d->col = col; }
int TvaSpread::Col() const { return d->col; }
void TvaSpread::SetRow(int row) { d->row = row; }
int TvaSpread::Row() const { return d->row; }

void TvaSpread::SetMaxRows(int rows) {
  rows = std::max(rows, 0);
  // Taken before the model changes, since trimBlocks tells shrinking from growing by it.
  const int old = d->model->rows();
  d->model->setRows(rows);
  if (d->trimBlocks(&Block::row, &Block::row2, old, rows)) syncSelection();
}

int TvaSpread::MaxRows() const { return d->model->rows(); }

void TvaSpread::SetMaxCols(int cols) {
  cols = std::max(cols, 0);
  const int old = d->model->cols();
  d->model->setCols(cols);
  if (d->trimBlocks(&Block::col, &Block::col2, old, cols)) syncSelection();
}

int TvaSpread::MaxCols() const { return d->model->cols(); }

void TvaSpread::SetText(const QString& text) {
  // Converted once for all the columns addressed; the header alone takes the QString.
  const QByteArray utf8 = text.toUtf8();
  for (int c : d->targetColumns()) {
    if (d->row == 0) d->model->setHeader(c, text);
    else if (d->row == -1) d->model->setColumnText(c, utf8);
    else d->model->setText(c, d->row - 1, utf8);  // rows past MaxRows are ignored there
  }
}

QString TvaSpread::Text() const {
  // Row -1 addresses no single cell, so reading it gives an empty text.
  if (d->row == 0) return d->col >= 1 && d->col <= MaxCols() ? d->model->header(d->col - 1) : QString();
  return d->currentIsCell() ? d->model->text(d->col - 1, d->row - 1) : QString();
}

void TvaSpread::SetValue(const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // In a check-box cell the value sets the tick and leaves the caption alone; elsewhere it is the
  // text. The choice is made per column, as with Col -1 one row can hold both kinds.
  const bool tick = isTick(value);
  for (int c : d->targetColumns()) {
    if (d->row == 0) d->model->setHeader(c, value);
    else if (d->row == -1) d->model->setColumnValue(c, tick, utf8);
    else if (d->model->isCheck(c, d->row - 1)) d->model->setChecked(c, d->row - 1, tick);
    else d->model->setText(c, d->row - 1, utf8);
  }
}

QString TvaSpread::Value() const {
  if (d->row == 0) return Text();
  if (!d->currentIsCell()) return {};
  const int c = d->col - 1;
  const int r = d->row - 1;
  if (d->model->isCheck(c, r)) return d->model->checked(c, r) ? QStringLiteral("1") : QStringLiteral("0");
  return d->model->text(c, r);
}

// A check box's caption is its cell text.
void TvaSpread::SetTypeCheckText(const QString& caption) { SetText(caption); }
QString TvaSpread::TypeCheckText() const { return Text(); }

void TvaSpread::SetCellType(int type) {
  // With Row 0 nothing is set: the header row has no cell type of its own.
  for (int c : d->targetColumns()) {
    if (d->row == -1) d->model->setColumnType(c, type);
    else if (d->row >= 1) d->model->setCellType(c, d->row - 1, type);
  }
}

int TvaSpread::CellType() const {
  if (d->col < 1 || d->col > MaxCols()) return kEditCell;
  // The header row and the whole column both answer with the column's type, whatever single cells
  // have.
  if (d->row <= 0) return d->model->columnType(d->col - 1);
  return d->model->cellType(d->col - 1, d->row - 1);
}

// Alignment is kept per column whatever row is addressed.
void TvaSpread::SetTypeHAlign(int align) {
  for (int c : d->targetColumns()) d->model->setHAlign(c, align);
}

int TvaSpread::TypeHAlign() const {
  return d->col >= 1 && d->col <= MaxCols() ? d->model->hAlign(d->col - 1) : kAlignLeft;
}

namespace {
// Whole-row blocks as shown: a block over rows that a filter hides is the runs of its shown rows.
std::vector<Block> shownBlocks(const TvaSpread* grid, const std::vector<Block>& blocks) {
  // With no row hidden the blocks are right as stored, which saves a walk over their rows.
  if (grid->ShownRows() == grid->MaxRows()) return blocks;
  std::vector<Block> out;
  for (const Block& b : blocks) {
    // Cell blocks and whole-column blocks are not split, even where they span hidden rows.
    if (b.col != -1) {
      out.push_back(b);
      continue;
    }
    // Rows 2 to 9 with 5 and 6 hidden come out as 2 to 4 and 7 to 9.
    for (int r = b.row; r <= b.row2; ++r) {
      if (!grid->RowShown(r)) continue;
      int end = r;
      while (end + 1 <= b.row2 && grid->RowShown(end + 1)) ++end;
      out.push_back(rowBlock(r, end));
      // The loop's own step then goes on behind the run, at a hidden row or past the block.
      r = end;
    }
  }
  return out;
}
}  // namespace

void TvaSpread::SetRowShown(int row, bool shown) {
  if (row >= 1 && row <= MaxRows()) setRowHidden(row - 1, !shown);
}

bool TvaSpread::RowShown(int row) const { return row >= 1 && row <= MaxRows() && !isRowHidden(row - 1); }

// Rows the view has not been told of yet are part of MaxRows and not hidden, so they count as
// shown.
int TvaSpread::ShownRows() const { return MaxRows() - verticalHeader()->hiddenSectionCount(); }

int TvaSpread::SelectionCount() const { return int(shownBlocks(this, d->blocks).size()); }

bool TvaSpread::IsBlockSelected() const { return SelectionCount() > 0; }

void TvaSpread::GetSelection(int index, int& col, int& row, int& col2, int& row2) const {
  // The index counts the runs of shown rows, not the stored blocks, so it fits a SelectionCount
  // taken while the same rows were hidden.
  const std::vector<Block> blocks = shownBlocks(this, d->blocks);
  if (index < 0 || index >= int(blocks.size())) {
    col = row = col2 = row2 = 0;
    return;
  }
  const Block& b = blocks[std::size_t(index)];
  col = b.col;
  row = b.row;
  col2 = b.col2;
  row2 = b.row2;
}

void TvaSpread::AddSelection(int col, int row, int col2, int row2) {
  // A -1 in either column argument is enough for whole rows, and columns are tested before rows.
  if (col == -1 || col2 == -1) d->blocks.push_back(rowBlock(row, row2));
  else if (row == -1 || row2 == -1) d->blocks.push_back(colBlock(col, col2));
  else d->blocks.push_back(cellBlock(col, row, col2, row2));
  syncSelection();
}

void TvaSpread::ClearSelection() {
  d->blocks.clear();
  // The anchors go with the blocks, or a later Shift click would extend from a place that is no
  // longer selected.
  d->anchorCol = d->anchorRow = d->rowAnchor = d->colAnchor = 0;
  d->drag = Impl::Drag::None;
  if (selectionModel()) selectionModel()->clearSelection();
}

void TvaSpread::DeleteRows(int row, int count) {
  d->model->deleteRows(row - 1, count);
  // The blocks name row numbers, and after the deletion those numbers hold other records.
  ClearSelection();
}

double TvaSpread::Get_MaxTextColWidth(int col) const {
  if (col < 1 || col > MaxCols()) return 0;
  const int c = col - 1;
  const QFontMetricsF fm(font());
  double px = widestTextPx(d->model->widthSample(c), std::size_t(MaxRows()), fm);
  if (px > 0 && d->model->hasCheckCells(c)) {
    // The box and its gap are part of a check-box cell's content.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    px += style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 2 * margin;
  }
  const QString header = d->model->header(c);
  // The header is measured in its own font, but the result is still divided by the character width
  // of the grid's font.
  if (!header.isEmpty()) px = std::max(px, QFontMetricsF(horizontalHeader()->font()).horizontalAdvance(header));
  const double unit = fm.averageCharWidth();
  // 84 px at an average character of 7 px gives 12 units. The test avoids a division by zero.
  return unit > 0 ? px / unit : px;
}

void TvaSpread::Set_ColWidth(int col, double width) {
  const double unit = QFontMetricsF(font()).averageCharWidth();
  // Whole pixels are stored, so a width may read back a little different: 10.3 units of 7 px are
  // 72.1, kept as 72, and ColWidth then gives about 10.29.
  const int px = std::max(0, int(std::lround(width * (unit > 0 ? unit : 1.0))));
  if (col == -1) {
    for (int c = 0; c < MaxCols(); ++c) setColumnWidth(c, px);
  } else if (col >= 1 && col <= MaxCols()) {
    setColumnWidth(col - 1, px);
  }
}

double TvaSpread::ColWidth(int col) const {
  if (col < 1 || col > MaxCols()) return 0;
  const double unit = QFontMetricsF(font()).averageCharWidth();
  return columnWidth(col - 1) / (unit > 0 ? unit : 1.0);
}

void TvaSpread::LoadColumns(std::vector<TextColumn>&& columns) {
  // No syncSelection is needed here: the model reset below makes the selection model drop what it
  // holds.
  d->blocks.clear();
  d->anchorCol = d->anchorRow = d->rowAnchor = d->colAnchor = 0;
  d->model->loadColumns(std::move(columns));
}

void TvaSpread::AttachRows(std::shared_ptr<RowSource> source, int blockRows, int cacheBlocks) {
  d->blocks.clear();
  d->anchorCol = d->anchorRow = d->rowAnchor = d->colAnchor = 0;
  d->model->attachRows(std::move(source), blockRows, cacheBlocks);
}

bool TvaSpread::IsPaged() const { return d->model->paged(); }

// Null when the grid holds its own rows. The plain pointer lives only as long as the source is
// held; PagedSource shares ownership for longer use.
RowSource* TvaSpread::PagedRows() const { return d->model->source().get(); }

std::shared_ptr<RowSource> TvaSpread::PagedSource() const { return d->model->source(); }

int TvaSpread::FilteredOutRows() const {
  const RowSource* rows = PagedRows();
  // A result of 500 rows whose source holds 120, with 20 of those hidden in the view, gives 20 +
  // 380 = 400.
  return MaxRows() - ShownRows() + (rows ? int(rows->resultRows() - rows->rowCount()) : 0);
}

bool TvaSpread::RowGone(int row) const { return row >= 1 && row <= MaxRows() && d->model->gone(row - 1); }

QString TvaSpread::CellText(int col, int row) const {
  if (col < 1 || col > MaxCols()) return {};
  if (row == 0) return d->model->header(col - 1);
  return d->model->text(col - 1, row - 1);
}

QByteArrayView TvaSpread::CellBytes(int col, int row) const {
  // The view returned does not own its bytes: on a paged result, reading cells of other blocks can
  // push out the block it points into. Upper bounds are left to the model, which answers with an
  // empty view.
  if (col < 1 || row < 1) return {};
  return d->model->bytes(col - 1, row - 1);
}

std::size_t TvaSpread::MemoryBytes() const {
  return d->model->memoryBytes() + sizeof(Impl) + d->blocks.capacity() * sizeof(Block);
}

void TvaSpread::syncSelection() {
  QItemSelectionModel* sm = selectionModel();
  if (!sm) return;
  // A block can name rows the view does not know yet; without the flush the row count would be
  // short and the block painted only in part.
  d->model->flushRows();
  const int rows = d->model->rowCount();
  const int cols = d->model->columnCount();
  QItemSelection selection;
  for (const Block& b : d->blocks) {
    // Ends are inclusive. A -1 turns into -2 here, which the next two lines replace.
    int r1 = b.row - 1, r2 = b.row2 - 1, c1 = b.col - 1, c2 = b.col2 - 1;
    if (b.col == -1) c1 = 0, c2 = cols - 1;
    if (b.row == -1) r1 = 0, r2 = rows - 1;
    r1 = std::max(r1, 0);
    c1 = std::max(c1, 0);
    r2 = std::min(r2, rows - 1);
    c2 = std::min(c2, cols - 1);
    // Drops blocks that lie outside the grid; in an empty grid r2 is -1, so nothing is left to
    // paint.
    if (r1 > r2 || c1 > c2) continue;
    selection.append(QItemSelectionRange(d->model->index(r1, c1), d->model->index(r2, c2)));
  }
  // Replaces the old selection in one call. NoSelection stops the view's own mouse and key
  // selection, not this direct call.
  sm->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TvaSpread::toggleCheck(const QModelIndex& index) {
  // Cells that are not check boxes are passed over, so the mouse handlers can call this for any
  // cell.
  if (!index.isValid() || !d->model->isCheck(index.column(), index.row())) return;
  d->model->setChecked(index.column(), index.row(), !d->model->checked(index.column(), index.row()));
}

void TvaSpread::mousePressEvent(QMouseEvent* event) {
  d->model->flushRows();
  // The base class goes first, as it makes the pressed cell current, and the Space key acts on the
  // current cell.
  QTableView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // Stored even when invalid, so a press beside the cells leaves no earlier cell for the release
  // to match.
  d->pressed = index;
  if (!index.isValid()) return;
  const int c = index.column() + 1;
  const int r = index.row() + 1;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // Same rules as on the headers: Shift extends from the anchor cell, Ctrl keeps the earlier
  // blocks.
  if (shift && d->anchorCol > 0) {
    const Block b = cellBlock(d->anchorCol, d->anchorRow, c, r);
    if (ctrl && !d->blocks.empty()) d->blocks.back() = b;
    else d->blocks.assign(1, b);
  } else {
    if (ctrl) d->blocks.push_back(cellBlock(c, r, c, r));
    else d->blocks.assign(1, cellBlock(c, r, c, r));
    d->anchorCol = c;
    d->anchorRow = r;
  }
  d->drag = Impl::Drag::Cells;
  syncSelection();
}

void TvaSpread::mouseMoveEvent(QMouseEvent* event) {
  QTableView::mouseMoveEvent(event);
  if (d->drag != Impl::Drag::Cells || !(event->buttons() & Qt::LeftButton) || d->blocks.empty()) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // Outside the cells the block stays as it was last drawn.
  if (!index.isValid()) return;
  const Block b = cellBlock(d->anchorCol, d->anchorRow, index.column() + 1, index.row() + 1);
  Block& last = d->blocks.back();
  // A move within one cell changes nothing, and leaving here saves rebuilding the selection.
  if (b.col == last.col && b.row == last.row && b.col2 == last.col2 && b.row2 == last.row2) return;
  last = b;
  syncSelection();
}

void TvaSpread::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Must be read before the next line ends the drag.
  const bool wasPressed = d->drag == Impl::Drag::Cells;
  d->drag = Impl::Drag::None;
  const QModelIndex index = indexAt(event->position().toPoint());
  const QModelIndex pressed = d->pressed;
  d->pressed = QModelIndex();
  // A release on another cell ends a selection by dragging and is no click, so it toggles nothing.
  if (!wasPressed || !index.isValid() || index != pressed) return;
  // Toggled before the signal goes out, so that a handler reads the new state.
  toggleCheck(index);
  emit On_Click(this, index.column() + 1, index.row() + 1);
}

void TvaSpread::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class would replay a press or start an edit; a double click here is its own event.
  d->model->flushRows();
  // With the drag and the pressed cell cleared, the release that follows a double click sends no
  // further On_Click.
  d->drag = Impl::Drag::None;
  d->pressed = QModelIndex();
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  // Like a check box control, the second click of a double click toggles again.
  toggleCheck(index);
  emit OnDblClick(this, index.column() + 1, index.row() + 1);
}

void TvaSpread::keyPressEvent(QKeyEvent* event) {
  d->model->flushRows();
  // The keypad flag is let through; with Ctrl, Shift or Alt held, Space goes to the base class.
  if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && d->model->isCheck(index.column(), index.row())) {
      toggleCheck(index);
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void TvaSpread::showEvent(QShowEvent* event) {
  // Grids are filled while hidden; they come back with every row in place.
  d->model->flushRows();
  QTableView::showEvent(event);
}

bool TvaSpread::eventFilter(QObject* watched, QEvent* event) {
  if (watched == horizontalHeader()->viewport() || watched == verticalHeader()->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // The header must know every row before it maps the position to a section.
        d->model->flushRows();
        // The filter runs before the header handles the event, so the modifiers are in place when
        // sectionPressed is emitted.
        d->headerModifiers = static_cast<QMouseEvent*>(event)->modifiers();
        break;
      case QEvent::MouseButtonRelease:
        // The release of a header drag arrives here and not in mouseReleaseEvent, which sees only
        // the cell area.
        if (d->drag == Impl::Drag::Rows || d->drag == Impl::Drag::Cols) d->drag = Impl::Drag::None;
        break;
      default:
        break;
    }
  }
  // The filter only looks on; the header still gets the event.
  return QTableView::eventFilter(watched, event);
}

}  // namespace qll
