/*
 * Gives the main window its keyboard use. An event filter turns Enter and F5 in an input into a
 * click on the button of that step, and handles copying and selecting in the grids. It works from
 * a map of input to button and remembers where a key last ran a step, so that the key's release
 * can be held back. The window's widgets must exist before InstallWindowKeys is called.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <map>

#include "app/MainWindow.h"
#include "app/WindowLayout.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

namespace qll {

// Writes the selected blocks one after another, so a cell in two blocks appears twice. Each line
// ends in a line feed, the last one too: a block of two by two gives "a\tb\nc\td\n".
QString SelectedCellsText(const TvaSpread& grid) {
  QStringList lines;
  const auto cells = [&grid, &lines](int col, int row, int col2, int row2) {
    // -1 stands for all columns or all rows: the block (-1, 3, -1, 3) is the whole of row 3.
    if (col == -1) col = 1, col2 = grid.MaxCols();
    if (row == -1) row = 1, row2 = grid.MaxRows();
    for (int r = std::max(row, 1); r <= std::min(row2, grid.MaxRows()); ++r) {
      QStringList line;
      for (int c = std::max(col, 1); c <= std::min(col2, grid.MaxCols()); ++c) line << grid.CellText(c, r);
      lines << line.join(u'\t');
    }
  };
  for (int i = 0; i < grid.SelectionCount(); ++i) {
    int col = 0, row = 0, col2 = 0, row2 = 0;
    grid.GetSelection(i, col, row, col2, row2);
    cells(col, row, col2, row2);
  }
  // Qt's index counts from 0 and the grid's cells from 1.
  if (grid.SelectionCount() == 0 && grid.currentIndex().isValid()) {
    const int col = grid.currentIndex().column() + 1;
    const int row = grid.currentIndex().row() + 1;
    cells(col, row, col, row);
  }
  return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

namespace {

class WindowKeys : public QObject {
 public:
  explicit WindowKeys(TQuarnLoaderLogAnalysis_Main& w) : QObject(&w), w_(w) {
    // Where a step's input is typed or ticked, Enter or F5 runs that step's button.
    for (QWidget* picker : {static_cast<QWidget*>(w.DateTimePicker1), static_cast<QWidget*>(w.DateTimePicker2),
                            static_cast<QWidget*>(w.DateTimePicker3), static_cast<QWidget*>(w.DateTimePicker4)})
      next_[picker] = w.GETRECIPE;
    next_[w.vaSpread2] = next_[w.Edit3] = w.RecipeToLot;
    next_[w.vaSpread3] = next_[w.Edit4] = w.LotToCST;
    next_[w.vaSpread4] = next_[w.Edit5] = next_[w.TreeView1] = w.Search;
    for (const auto& [input, button] : next_) input->installEventFilter(this);
    // The result grid has no next step, so it is missing from `next_` and is filtered for its copy
    // and select-all keys.
    w.vaSpread1->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) {
      // The release of a key that ran a step is no typing: the recipe and lot boxes would empty
      // the lists the step has just filled.
      const int released = static_cast<QKeyEvent*>(event)->key();
      return ran_ == watched && (released == Qt::Key_F5 || released == Qt::Key_Return || released == Qt::Key_Enter);
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (auto* grid = qobject_cast<TvaSpread*>(watched)) {
      if (key->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(SelectedCellsText(*grid));
        return true;
      }
      if (grid == w_.vaSpread1 && key->matches(QKeySequence::SelectAll)) {
        // Cleared first, or rows already selected would be copied twice.
        grid->ClearSelection();
        if (grid->MaxRows() > 0) grid->AddSelection(-1, 1, -1, grid->MaxRows());
        return true;
      }
    }
    // Enter on the number pad carries the keypad modifier, so that one is let through; with Ctrl,
    // Shift or Alt the key goes on to the widget.
    const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
    const bool run = key->key() == Qt::Key_F5 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const auto it = next_.find(static_cast<QWidget*>(watched));
    if (!plain || !run || it == next_.end() || !it->second->isEnabled()) return false;
    // Set before the click, which runs the step at once: if the step processes events, the release
    // can arrive before click() returns.
    ran_ = watched;
    it->second->click();
    return true;
  }

 private:
  TQuarnLoaderLogAnalysis_Main& w_;
  std::map<QWidget*, QPushButton*> next_;
  QObject* ran_ = nullptr;  // where the last step was run from by key
};

}  // namespace

void InstallWindowKeys(TQuarnLoaderLogAnalysis_Main& w) {
  w.OpenFileXSL->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  w.SaveasXSL->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  w.Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Owned by the window, which its constructor takes as parent.
  new WindowKeys(w);
}

}  // namespace qll
