/*
 * Lets the user sort and filter the result grid, in two ways that depend on how the grid holds its
 * rows. Rows held in memory are reordered by SortGridRows and hidden by FilterGridRows; a paged
 * result is arranged by the database, and the grid is attached to the view that comes back.
 * SortFilterPanel keeps the chosen column, direction and filter text, and listens to the grid's
 * model so that a new result starts fresh. Its applying_ flag keeps the panel's own changes to the
 * grid from being handled as new ones.
 */
#include "app/GridSortFilter.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <vector>

#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "platform/ado/Keyset.h"
#include "platform/spread/Spread.h"

namespace qll {

void SortGridRows(TvaSpread* grid, int col, bool descending) {
  const int rows = grid->MaxRows();
  if (col < 1 || col > grid->MaxCols() || rows < 2) return;
  std::vector<double> numbers(std::size_t(rows), 0.0);
  bool numeric = true;
  // One non-empty text that is no number ends the loop and makes the whole column sort as bytes.
  // Empty cells keep the value 0, so "5", "" and "-1" sort as "-1", "", "5".
  for (int r = 1; r <= rows && numeric; ++r) {
    const QByteArrayView t = grid->CellBytes(col, r);
    if (t.isEmpty()) continue;
    bool ok = false;
    numbers[std::size_t(r - 1)] = t.toDouble(&ok);
    numeric = ok;
  }
  std::vector<int> order(static_cast<std::size_t>(rows));
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    // Swapping the operands, rather than reversing the result, keeps the comparison strict, so
    // equal cells hold their order in a descending sort too.
    if (descending) std::swap(a, b);
    if (numeric) return numbers[std::size_t(a - 1)] < numbers[std::size_t(b - 1)];
    return grid->CellBytes(col, a) < grid->CellBytes(col, b);
  });
  // The new columns are filled completely before the grid is loaded, because the numbers in order
  // refer to the rows as they stand now.
  std::vector<TextColumn> columns(std::size_t(grid->MaxCols()));
  for (int c = 1; c <= grid->MaxCols(); ++c)
    for (int r : order) columns[std::size_t(c - 1)].append(grid->CellBytes(c, r));
  grid->LoadColumns(std::move(columns));
}

int FilterGridRows(TvaSpread* grid, int col, const QString& text, bool equals) {
  // Cells are compared as UTF-8 bytes, so upper and lower case differ.
  const QByteArray wanted = text.toUtf8();
  int shown = 0;
  for (int r = 1; r <= grid->MaxRows(); ++r) {
    // A column outside the grid counts as empty cells: no row matches a filter text, while an
    // empty filter still shows every row.
    const QByteArrayView cell = col >= 1 && col <= grid->MaxCols() ? grid->CellBytes(col, r) : QByteArrayView();
    const bool show = wanted.isEmpty() || (equals ? cell == wanted : cell.contains(wanted));
    grid->SetRowShown(r, show);
    shown += show ? 1 : 0;
  }
  return shown;
}

QString ShownText(const TvaSpread* grid) {
  return QStringLiteral("shown %1 of %2").arg(grid->ShownRows()).arg(grid->ShownRows() + grid->FilteredOutRows());
}

namespace {

// The box beside the grid with the column, the kind of match, the filter text and the count. It
// belongs to TabSheet1, which deletes it, and stays hidden until switchOn.
class SortFilterPanel : public QWidget {
 public:
  explicit SortFilterPanel(TQuarnLoaderLogAnalysis_Main& w) : QWidget(w.TabSheet1), w_(w) {
    // panelOf finds the panel by this name.
    setObjectName(QStringLiteral("GridSortFilter"));
    setGeometry(661, 165, 92, 130);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    column = new QComboBox(this);
    column->setObjectName(QStringLiteral("FilterColumn"));
    how = new QComboBox(this);
    how->setObjectName(QStringLiteral("FilterHow"));
    // The code tests for index 1 as "equals", so the order of these two matters.
    how->addItems({QStringLiteral("contains"), QStringLiteral("equals")});
    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("FilterText"));
    text->setPlaceholderText(QStringLiteral("filter"));
    shown = new QLabel(this);
    shown->setObjectName(QStringLiteral("ShownRows"));
    shown->setWordWrap(true);
    for (QWidget* x : {static_cast<QWidget*>(column), static_cast<QWidget*>(how), static_cast<QWidget*>(text),
                       static_cast<QWidget*>(shown)})
      layout->addWidget(x);
    // Named for accessibility tools, as the designed controls are.
    for (QWidget* x : {static_cast<QWidget*>(column), static_cast<QWidget*>(how), static_cast<QWidget*>(text),
                       static_cast<QWidget*>(shown)})
      x->setAccessibleDescription(x->objectName());
    layout->addStretch();
    // A result kept in the database is filtered there: once the typing pauses, or at Enter.
    typing = new QTimer(this);
    // Each further key restarts the 400 ms, so a word typed without a pause causes one query, not
    // one for each letter.
    typing->setSingleShot(true);
    typing->setInterval(400);
    connect(typing, &QTimer::timeout, this, [this] { apply(); });
    connect(text, &QLineEdit::textChanged, this, [this] {
      if (w_.vaSpread1->IsPaged()) typing->start();
      else apply();
    });
    connect(text, &QLineEdit::returnPressed, this, [this] {
      // Stops the waiting timer, or the same filter would run a second time after Enter.
      typing->stop();
      apply();
    });
    connect(how, &QComboBox::currentIndexChanged, this, [this] { apply(); });
    connect(column, &QComboBox::currentIndexChanged, this, [this] { apply(); });
    // A new search or workbook starts unfiltered and in its own order.
    QAbstractItemModel* model = w.vaSpread1->model();
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { rowsChanged(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { rowsChanged(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { refresh(); });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { refresh(); });
    // Sections count from 0 and grid columns from 1. The first click on a column sorts ascending,
    // the next one on the same column descending, and a click on another column starts ascending
    // again.
    connect(w.vaSpread1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
      if (!on_) return;
      descending_ = sortedColumn_ == section + 1 ? !descending_ : false;
      sortedColumn_ = section + 1;
      // A paged grid is not sorted here: apply below passes the new order to the database along
      // with the filter.
      if (!w_.vaSpread1->IsPaged()) SortGridRows(w_.vaSpread1, sortedColumn_, descending_);
      w_.vaSpread1->horizontalHeader()->setSortIndicatorShown(true);
      w_.vaSpread1->horizontalHeader()->setSortIndicator(section, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
      apply();
    });
    hide();
  }

  void apply() {
    if (applying_) return;
    if (w_.vaSpread1->IsPaged()) return arrangeInDatabase();
    applying_ = true;
    FilterGridRows(w_.vaSpread1, column->currentIndex() + 1, text->text(), how->currentIndex() == 1);
    applying_ = false;
    showCount();
  }

  void showCount() {
    shown->setText(ShownText(w_.vaSpread1));
  }

  // Rows come one at a time in some fills, and leave by moving later rows up (Delete): the filter
  // is applied to the rows as they now stand.
  void rowsChanged() {
    if (applying_) return;
    if (w_.vaSpread1->MaxRows() == 0) return refresh();
    if (!text->text().isEmpty()) return apply();
    showCount();
  }

  // The grid changed under us: emptied, it drops filter and order; other changes keep them.
  void refresh() {
    // Ignored while the panel itself changes the grid; a moment without rows would otherwise clear
    // the filter being applied.
    if (applying_) return;
    TvaSpread* grid = w_.vaSpread1;
    if (grid->MaxRows() == 0) {
      // Blocked so that clearing the text does not start another filter run.
      const QSignalBlocker b(text);
      text->clear();
      sortedColumn_ = 0;
      grid->horizontalHeader()->setSortIndicatorShown(false);
    }
    QStringList headers;
    for (int c = 1; c <= grid->MaxCols(); ++c) headers << grid->CellText(c, 0);
    // The box is refilled when the headers differ, so the user's column survives a refresh with
    // the same ones. The old position is kept as far as it fits: index 5 with three headers
    // becomes 2.
    if (headers != columns_) {
      const QSignalBlocker b(column);
      const int keep = column->currentIndex();
      column->clear();
      column->addItems(headers);
      column->setCurrentIndex(std::clamp(keep, 0, int(headers.size()) - 1));
      columns_ = headers;
    }
    showCount();
  }

  void switchOn() {
    on_ = true;
    refresh();
    show();
  }

  // Sorted and filtered by the engine: the grid shows the rows it finds, in its order.
  void arrangeInDatabase() {
    auto* rows = dynamic_cast<KeysetRows*>(w_.vaSpread1->PagedRows());
    if (!rows) return;
    KeysetArrangement a;
    // The header texts serve as the column names for the database, so they must match its fields.
    if (sortedColumn_ > 0) {
      a.orderColumn = w_.vaSpread1->CellText(sortedColumn_, 0);
      a.descending = descending_;
    }
    if (!text->text().isEmpty()) {
      a.filterColumn = w_.vaSpread1->CellText(column->currentIndex() + 1, 0);
      a.filterText = text->text();
      a.equals = how->currentIndex() == 1;
    }
    // With the whole result attached and neither order nor filter asked for, there is nothing to
    // query. When a view is attached, the plain arrangement still has to run, as it brings the
    // whole result back.
    if (rows->whole().get() == rows && a.isPlain()) return showCount();
    std::shared_ptr<KeysetRows> view;
    {
      DeferredProgress progress(w_.dialogs(), QStringLiteral("Sort and filter"), 0);
      // Both failures return before AttachRows, so the grid keeps the rows it was showing.
      try {
        view = rows->arranged(a, [&](std::size_t n) { return progress.update(qint64(n)); });
      } catch (const OperationCancelled&) {
        return;
      } catch (const Error& e) {
        w_.dialogs().notice(e.message());
        return;
      }
    }
    TvaSpread* grid = w_.vaSpread1;
    // Taken before the new rows are attached and put back afterwards, so arranging a result does
    // not cost the user the column widths.
    std::vector<int> widths;
    for (int c = 0; c < grid->MaxCols(); ++c) widths.push_back(grid->columnWidth(c));
    // Attaching sends the model's signals, and their handlers must not take this for a new search.
    applying_ = true;
    grid->AttachRows(view, resultPaging().blockRows, resultPaging().cacheBlocks);
    applying_ = false;
    for (int c = 0; c < int(widths.size()); ++c) grid->setColumnWidth(c, widths[std::size_t(c)]);
    showCount();
  }

  void switchOff() {
    on_ = false;
    // A filter still waiting for its pause must not run after the panel is off.
    typing->stop();
    // True when the grid shows an arranged view of a larger result. Order and text are cleared
    // first, so that arrangeInDatabase builds a plain arrangement and returns to the search's own
    // order.
    if (auto* rows = dynamic_cast<KeysetRows*>(w_.vaSpread1->PagedRows()); rows && rows->whole().get() != rows) {
      sortedColumn_ = 0;
      const QSignalBlocker b(text);
      text->clear();
      arrangeInDatabase();
      w_.vaSpread1->horizontalHeader()->setSortIndicatorShown(false);
      hide();
      return;
    }
    const QSignalBlocker b(text);
    text->clear();
    FilterGridRows(w_.vaSpread1, 1, QString(), false);
    // Back to the search's order.
    if (sortedColumn_ != 0 && w_.vaSpread1->CellText(1, 0) == QLatin1String("NUM")) SortGridRows(w_.vaSpread1, 1, false);
    // Reset after the test above, which needs it to know whether the rows were reordered.
    sortedColumn_ = 0;
    w_.vaSpread1->horizontalHeader()->setSortIndicatorShown(false);
    hide();
  }

  QComboBox* column;
  QComboBox* how;
  QLineEdit* text;
  QLabel* shown;
  QTimer* typing;

 private:
  TQuarnLoaderLogAnalysis_Main& w_;
  // The headers last put into the column box, compared in refresh.
  QStringList columns_;
  // Column of the current order, counted from 1; 0 means the order of the search.
  int sortedColumn_ = 0;
  bool descending_ = false;
  bool applying_ = false;
  // Gates the clicks on the header, which stay connected while the panel is off.
  bool on_ = false;
};

SortFilterPanel* panelOf(TQuarnLoaderLogAnalysis_Main& w) {
  return w.TabSheet1->findChild<SortFilterPanel*>(QStringLiteral("GridSortFilter"));
}

}  // namespace

// Needs TabSheet1 and vaSpread1, so the window calls it after CreateControls.
void InstallGridSortFilter(TQuarnLoaderLogAnalysis_Main& w) {
  auto* panel = new SortFilterPanel(w);
  panel->refresh();
  if (SortAndFilterGrid()) panel->switchOn();
}

void SwitchGridSortFilter(TQuarnLoaderLogAnalysis_Main& w, bool on) {
  // Stored even when no panel exists, so the choice holds for the next start.
  SetSortAndFilterGrid(on);
  SortFilterPanel* panel = panelOf(w);
  if (!panel) return;
  if (on) {
    panel->switchOn();
  } else {
    panel->switchOff();
  }
}

}  // namespace qll
