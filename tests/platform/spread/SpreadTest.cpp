/*
 * Tests that drive a TvaSpread grid widget as a program and a user would, then compare what it
 * reports with what its Qt model and selection model show. Cells are addressed by column and row
 * counted from 1, with row 0 for the column header and row -1 for a whole column, while the Qt
 * indexes behind them count from 0. Writes go through a current cell set by SetCol and SetRow, so
 * the order of those calls matters and some read helpers move that cell too. Anonymous-namespace
 * helpers fill grids, turn gestures into mouse events and read columns or selection blocks back as
 * plain lists. The tests then cover cells, deletion, clicks, selection, widths, display and a
 * million-row load.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/spread/Spread.h"

using qll::TextColumn;
using qll::TvaSpread;

namespace {

using BlockList = std::vector<std::array<int, 4>>;

// Puts the grid on the (offscreen) screen so that clicks land on laid-out cells and headers.
void showGrid(TvaSpread& g, QSize size = QSize(480, 600)) {
  g.resize(size);
  g.show();
  // A fatal assertion returns from this helper alone, so when the window is not exposed the
  // calling test still carries on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  QCoreApplication::processEvents();
}

// The result is in viewport coordinates, so the event has to be sent to g.viewport() and not to
// the grid itself. A column that starts at x 100 and is 80 wide gives x 140. The position depends
// on the current layout and scrolling, so it is computed right before use.
QPoint cellPos(TvaSpread& g, int col, int row) {
  return {g.columnViewportPosition(col - 1) + g.columnWidth(col - 1) / 2,
          g.rowViewportPosition(row - 1) + g.rowHeight(row - 1) / 2};
}

// Here the x is the middle of the header strip and the y the middle of the row's section, both
// meant for the vertical header's own viewport.
QPoint rowHeaderPos(TvaSpread& g, int row) {
  QHeaderView* h = g.verticalHeader();
  return {h->width() / 2, h->sectionViewportPosition(row - 1) + h->sectionSize(row - 1) / 2};
}

QPoint colHeaderPos(TvaSpread& g, int col) {
  QHeaderView* h = g.horizontalHeader();
  return {h->sectionViewportPosition(col - 1) + h->sectionSize(col - 1) / 2, h->height() / 2};
}

// The events a real double click produces: press, release, double-click, release.
void doubleClick(QWidget* w, QPoint pos) {
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
}

// Moves the grid's current cell to the address and leaves it there, so a test that writes
// afterwards has to set the column and row again.
QString valueAt(TvaSpread& g, int col, int row) {
  g.SetCol(col);
  g.SetRow(row);
  return g.Value();
}

// Reads by address, which is why a const grid is enough and the current cell stays where it was.
QStringList columnTexts(const TvaSpread& g, int col) {
  QStringList out;
  for (int r = 1; r <= g.MaxRows(); ++r) out << g.CellText(col, r);
  return out;
}

// Unlike columnTexts this goes through valueAt, so the current cell ends on the last row of the
// column. With no rows the loop does not run and the current cell is untouched.
QStringList columnValues(TvaSpread& g, int col) {
  QStringList out;
  for (int r = 1; r <= g.MaxRows(); ++r) out << valueAt(g, col, r);
  return out;
}

// Blocks are read in the grid's own order, with indexes from 0, as column, row, end column, end
// row. Comparing the lists therefore also checks the order in which the blocks were made.
BlockList blocksOf(const TvaSpread& g) {
  BlockList out;
  for (int i = 0; i < g.SelectionCount(); ++i) {
    std::array<int, 4> b{};
    g.GetSelection(i, b[0], b[1], b[2], b[3]);
    out.push_back(b);
  }
  return out;
}

// Every cell is highlighted exactly when one of the blocks covers it.
void expectHighlight(TvaSpread& g, const BlockList& blocks) {
  QItemSelectionModel* sm = g.selectionModel();
  for (int r = 1; r <= g.MaxRows(); ++r) {
    for (int c = 1; c <= g.MaxCols(); ++c) {
      // A -1 in the start column means the block spans all columns, and a -1 in the start row all
      // rows. So {-1, 3, -1, 4} covers rows 3 and 4 in full and {2, -1, 2, -1} covers column 2.
      // Overlapping blocks need no special care, because one match is enough.
      const bool want = std::any_of(blocks.begin(), blocks.end(), [&](const std::array<int, 4>& b) {
        const bool rowIn = b[1] == -1 || (r >= b[1] && r <= b[3]);
        const bool colIn = b[0] == -1 || (c >= b[0] && c <= b[2]);
        return rowIn && colIn;
      });
      EXPECT_EQ(sm->isSelected(g.model()->index(r - 1, c - 1)), want) << "cell " << c << "," << r;
    }
  }
}

// Fills the way the system fills a grid from a query: one more row, then each cell of it.
void fillRows(TvaSpread& g, int rows, const std::function<QString(int, int)>& text) {
  // Going to zero rows first throws away the old contents, so nothing of an earlier fill can show
  // through. The columns and their types must be set up before, as they decide below how many
  // cells are written and how.
  g.SetMaxRows(0);
  for (int r = 1; r <= rows; ++r) {
    // The row has to exist before its cells are written, because writes outside the grid are
    // dropped and do not grow it.
    g.SetMaxRows(g.MaxRows() + 1);
    for (int c = 1; c <= g.MaxCols(); ++c) {
      g.SetCol(c);
      g.SetRow(r);
      // A check-box cell has a tick and a caption. The text is stored as the caption, which leaves
      // the tick alone, so freshly filled rows read as "0".
      if (g.CellType() == qll::kCheckBoxCell) g.SetTypeCheckText(text(c, r));
      else g.SetText(text(c, r));
    }
  }
}

// The text carries the address the cell was filled at, such as "c1r4", so after a deletion a test
// can tell which original row now stands where.
QString cellName(int col, int row) { return QStringLiteral("c%1r%2").arg(col).arg(row); }

// A result-style grid: column 1 plain texts, column 2 check boxes (unticked).
void makeGrid(TvaSpread& g, int rows, int cols = 2) {
  // The grid needs at least two columns, since column 2 takes the check boxes. Their type is set
  // for the whole column while the fill has yet to add its rows, and the added rows pick it up.
  g.SetMaxCols(cols);
  g.SetCol(2);
  g.SetRow(-1);
  g.SetCellType(qll::kCheckBoxCell);
  fillRows(g, rows, cellName);
}

// Click events as text, optionally with the clicked cell's Value as the handler would read it.
struct ClickLog {
  std::vector<std::string> entries;
  // The connected lambdas hold the address of this log, but the connections last as long as the
  // grid. A log that goes away before further clicks must be disconnected first, and a copy of it
  // would receive no entries.
  ClickLog(TvaSpread& g, bool withValue) {
    auto record = [this, withValue](const char* kind, TvaSpread* s, int c, int r) {
      std::string e = std::string(kind) + " " + std::to_string(c) + "," + std::to_string(r);
      // Reading the value moves the grid's current cell to the clicked one, so with this option a
      // click changes the state that later writes depend on.
      if (withValue) e += " =" + valueAt(*s, c, r).toStdString();
      entries.push_back(e);
    };
    QObject::connect(&g, &TvaSpread::On_Click, &g, [record](TvaSpread* s, int c, int r) { record("click", s, c, r); });
    QObject::connect(&g, &TvaSpread::OnDblClick, &g, [record](TvaSpread* s, int c, int r) { record("dbl", s, c, r); });
  }
};

struct Gesture {
  enum Kind { Cell, RowHeader, ColHeader, DragCells, DragRows } kind;
  // Single-cell gestures use a and b, header clicks use a, and a drag over row headers uses a and
  // a2. The fields a gesture does not need are zero.
  int a, b, a2, b2;  // cell col,row (to col2,row2); header row/col (to row2)
  Qt::KeyboardModifiers mods;
};
Gesture cell(int c, int r, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Gesture::Cell, c, r, 0, 0, m}; }
Gesture rowHeader(int r, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Gesture::RowHeader, r, 0, 0, 0, m}; }
Gesture colHeader(int c, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Gesture::ColHeader, c, 0, 0, 0, m}; }
Gesture dragCells(int c, int r, int c2, int r2, Qt::KeyboardModifiers m = Qt::NoModifier) {
  return {Gesture::DragCells, c, r, c2, r2, m};
}
Gesture dragRows(int r, int r2, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Gesture::DragRows, r, 0, r2, 0, m}; }

// Cells, row headers and column headers have separate viewports, and each position is relative to
// its own. Sending an event to the wrong one would hit another place or nothing.
void perform(TvaSpread& g, const Gesture& x) {
  QWidget* cells = g.viewport();
  QWidget* rows = g.verticalHeader()->viewport();
  switch (x.kind) {
    case Gesture::Cell:
      QTest::mouseClick(cells, Qt::LeftButton, x.mods, cellPos(g, x.a, x.b));
      break;
    case Gesture::RowHeader:
      QTest::mouseClick(rows, Qt::LeftButton, x.mods, rowHeaderPos(g, x.a));
      break;
    case Gesture::ColHeader:
      QTest::mouseClick(g.horizontalHeader()->viewport(), Qt::LeftButton, x.mods, colHeaderPos(g, x.a));
      break;
    case Gesture::DragCells: {
      QTest::mousePress(cells, Qt::LeftButton, x.mods, cellPos(g, x.a, x.b));
      // The extra move through the middle makes the drag arrive in steps instead of one jump. From
      // 3,5 to 1,2 it passes 2,3, as the halves are cut to whole numbers. The modifiers go with
      // the press and the release, since mouseMove takes none.
      QTest::mouseMove(cells, cellPos(g, (x.a + x.a2) / 2, (x.b + x.b2) / 2));
      QTest::mouseMove(cells, cellPos(g, x.a2, x.b2));
      QTest::mouseRelease(cells, Qt::LeftButton, x.mods, cellPos(g, x.a2, x.b2));
      break;
    }
    case Gesture::DragRows: {
      QTest::mousePress(rows, Qt::LeftButton, x.mods, rowHeaderPos(g, x.a));
      const int step = x.a2 >= x.a ? 1 : -1;
      // Visits the rows after the pressed one up to and including the last, in either direction.
      // Rows 2 to 6 give moves over 3, 4, 5 and 6, and rows 6 to 4 give 5 and 4. When both rows
      // are the same there is no move at all.
      for (int r = x.a + step; r != x.a2 + step; r += step) QTest::mouseMove(rows, rowHeaderPos(g, r));
      QTest::mouseRelease(rows, Qt::LeftButton, x.mods, rowHeaderPos(g, x.a2));
      break;
    }
  }
}

constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

double advance(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }
// Column widths in the grid's interface are counted in this unit, the average character width of
// the grid's font. It may be fractional, so pixel results are rounded only once, when a width is
// applied.
double unitOf(const TvaSpread& g) { return QFontMetricsF(g.font()).averageCharWidth(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cells and rows

TEST(SpreadCells, MaxRowsGrowsWithEmptyRowsAndShrinksFromTheEnd) {
  TvaSpread g;
  makeGrid(g, 4);
  g.SetCol(2);
  g.SetRow(-1);
  // Ticking the existing rows makes new ones stand out: rows added later must read "0", so a
  // whole-column value applies to the rows present at that moment and is no default for later
  // ones.
  g.SetValue("1");
  g.SetCol(1);
  g.SetRow(0);
  g.SetText("NAME");

  struct Step {
    int maxRows;
    QStringList texts;
    QStringList ticks;
  };
  const Step steps[] = {
      {6, {"c1r1", "c1r2", "c1r3", "c1r4", "", ""}, {"1", "1", "1", "1", "0", "0"}},
      {2, {"c1r1", "c1r2"}, {"1", "1"}},
      {5, {"c1r1", "c1r2", "", "", ""}, {"1", "1", "0", "0", "0"}},  // dropped rows stay dropped
      {0, {}, {}},
      {3, {"", "", ""}, {"0", "0", "0"}},
  };
  // The steps share one grid and each starts from what the one before left. Growing from 2 to 5
  // rows, for example, must not bring back the texts of rows 3 and 4 that the shrink removed.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.maxRows);
    g.SetMaxRows(s.maxRows);
    EXPECT_EQ(g.MaxRows(), s.maxRows);
    EXPECT_EQ(columnTexts(g, 1), s.texts);
    EXPECT_EQ(columnValues(g, 2), s.ticks);
    EXPECT_EQ(g.CellText(1, s.maxRows + 1), "");
    EXPECT_EQ(valueAt(g, 1, s.maxRows + 1), "");
    EXPECT_EQ(g.CellText(1, 0), "NAME");
    // Row count changes are gathered before they reach the model, so pending events have to run
    // before its rowCount can be compared. MaxRows and the texts are right at once and were
    // checked before.
    QCoreApplication::processEvents();
    EXPECT_EQ(g.model()->rowCount(), s.maxRows);
  }
}

TEST(SpreadCells, CurrentCellHeaderRowAndWholeColumn) {
  TvaSpread g;
  g.SetMaxCols(3);
  g.SetMaxRows(3);

  // The header is addressed as row 0 of its column but is not one of the model's rows. The model
  // returns it as header data, with section 1 for column 2.
  g.SetCol(2);
  g.SetRow(0);
  g.SetText("RECIPE");
  EXPECT_EQ(g.Text(), "RECIPE");
  EXPECT_EQ(g.CellText(2, 0), "RECIPE");
  EXPECT_EQ(g.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "RECIPE");

  // A whole-column write covers rows 1 to 3 and stops short of the header, which the last check of
  // this group confirms.
  g.SetRow(-1);
  g.SetText("same");
  EXPECT_EQ(columnTexts(g, 2), QStringList({"same", "same", "same"}));
  EXPECT_EQ(columnTexts(g, 1), QStringList({"", "", ""}));
  EXPECT_EQ(g.CellText(2, 0), "RECIPE");

  // Cells outside the grid neither take writes nor grow it.
  for (auto [c, r] : {std::pair{2, 4}, std::pair{4, 1}, std::pair{0, 1}}) {
    // The three addresses lie one row below the grid, one column to its right, and in column 0.
    g.SetCol(c);
    g.SetRow(r);
    g.SetText("outside");
    EXPECT_EQ(g.Text(), "");
  }
  EXPECT_EQ(g.MaxRows(), 3);
  EXPECT_EQ(g.MaxCols(), 3);

  g.SetCol(3);
  g.SetRow(2);
  g.SetText(QString::fromUtf8("공정 2"));
  // Moving the current cell away from 3,2 lets the checks below show that reads by address do not
  // depend on it.
  g.SetCol(1);
  g.SetRow(1);
  EXPECT_EQ(g.CellText(3, 2), QString::fromUtf8("공정 2"));
  // The bytes are the cell's text as UTF-8, without conversion to a QString. For the header of
  // column 2 they are empty, although CellText returns its text.
  EXPECT_EQ(g.CellBytes(3, 2), QByteArrayView("공정 2"));
  EXPECT_TRUE(g.CellBytes(2, 0).isEmpty());
  EXPECT_EQ(g.Col(), 1);  // reading by address leaves the current cell alone
  EXPECT_EQ(g.Row(), 1);

  g.SetMaxCols(2);
  EXPECT_EQ(g.CellText(3, 2), "");
  g.SetMaxCols(3);
  EXPECT_EQ(g.CellText(3, 2), "");  // a dropped column comes back empty
}

TEST(SpreadCells, ValueOfCheckBoxAndPlainCells) {
  struct Case {
    const char* what;
    const char* ticksBefore;  // written to the whole check-box column first
    int col, row;
    const char* value;
    QStringList values;  // Value of rows 1..3 in the written column afterwards
    QStringList texts;   // their texts (captions for check boxes)
  };
  const Case cases[] = {
      {"tick whole column", "0", 2, -1, "1", {"1", "1", "1"}, {"c2r1", "c2r2", "c2r3"}},
      {"tick one row", "0", 2, 2, "1", {"0", "1", "0"}, {"c2r1", "c2r2", "c2r3"}},
      {"untick one row", "1", 2, 3, "0", {"1", "1", "0"}, {"c2r1", "c2r2", "c2r3"}},
      {"untick whole column", "1", 2, -1, "0", {"0", "0", "0"}, {"c2r1", "c2r2", "c2r3"}},
      {"plain cell", "1", 1, 2, "q", {"c1r1", "q", "c1r3"}, {"c1r1", "q", "c1r3"}},
      {"plain whole column", "1", 1, -1, "w", {"w", "w", "w"}, {"w", "w", "w"}},
  };
  for (const Case& k : cases) {
    // On a check box the value is the tick and the text is the caption, so writing one must leave
    // the other alone. On a plain cell both are the same string. Each case gets a fresh grid, so
    // no tick or text carries over.
    SCOPED_TRACE(k.what);
    TvaSpread g;
    makeGrid(g, 3);
    g.SetCol(2);
    g.SetRow(-1);
    g.SetValue(k.ticksBefore);
    g.SetCol(k.col);
    g.SetRow(k.row);
    g.SetValue(k.value);
    EXPECT_EQ(columnValues(g, k.col), k.values);
    EXPECT_EQ(columnTexts(g, k.col), k.texts);
    // columnValues has left the written column current, so the row is all that needs setting.
    // TypeCheckText is checked on plain columns as well, where it has to give the cell's text.
    g.SetRow(1);
    EXPECT_EQ(g.TypeCheckText(), k.texts[0]);
  }
}

TEST(SpreadCells, CellTypePerCellAndPerColumn) {
  TvaSpread g;
  g.SetMaxCols(1);
  fillRows(g, 4, cellName);
  g.SetCol(1);
  g.SetRow(3);
  g.SetCellType(qll::kCheckBoxCell);

  // Returns six types in the order whole column, header, then rows 1 to 4. A type set on row 3
  // alone shows up as the fifth entry and must not change the first. The lambda leaves row 4
  // current, so the row is set again before the next write.
  auto types = [&] {
    std::vector<int> t;
    for (int r = -1; r <= 4; ++r) {
      g.SetRow(r);
      t.push_back(g.CellType());
    }
    return t;
  };
  const int edit = qll::kEditCell, check = qll::kCheckBoxCell;
  EXPECT_EQ(types(), (std::vector<int>{edit, edit, edit, edit, check, edit}));
  EXPECT_EQ(columnValues(g, 1), QStringList({"c1r1", "c1r2", "0", "c1r4"}));
  g.SetRow(3);
  g.SetValue("1");
  EXPECT_EQ(columnValues(g, 1), QStringList({"c1r1", "c1r2", "1", "c1r4"}));
  EXPECT_EQ(g.CellText(1, 3), "c1r3");  // the caption stays

  // Row 1 goes, so the ticked check box that was filled as row 3 now stands in row 2, which is
  // model row 1. The row count stays 4 and the last row is empty.
  g.DeleteRows(1, 1);  // the check box moves up with its row
  EXPECT_EQ(columnValues(g, 1), QStringList({"c1r2", "1", "c1r4", ""}));
  QCoreApplication::processEvents();
  EXPECT_EQ(g.model()->data(g.model()->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));

  g.SetRow(-1);
  g.SetCellType(qll::kEditCell);  // a column-wide type replaces the per-cell one
  EXPECT_EQ(types(), (std::vector<int>{edit, edit, edit, edit, edit, edit}));
  // With the check box gone, the value of row 2 is the text "c1r3" again: the caption outlives the
  // change of type.
  EXPECT_EQ(columnValues(g, 1), QStringList({"c1r2", "c1r3", "c1r4", ""}));
}

TEST(SpreadCells, LoadColumnsGivesTheSameGridAsRowByRowWrites) {
  TvaSpread byRows;
  makeGrid(byRows, 5, 3);

  TvaSpread bulk;
  bulk.SetMaxCols(3);
  bulk.SetCol(2);
  bulk.SetRow(-1);
  // The columns handed to LoadColumns carry texts and no types, so the check-box type has to be
  // set on the grid itself and must survive the load.
  bulk.SetCellType(qll::kCheckBoxCell);
  bulk.SetMaxRows(9);  // replaced, not added to
  std::vector<TextColumn> cols(3);
  for (int c = 1; c <= 3; ++c)
    for (int r = 1; r <= 5; ++r) cols[std::size_t(c - 1)].append(cellName(c, r));
  bulk.LoadColumns(std::move(cols));

  ASSERT_EQ(bulk.MaxRows(), byRows.MaxRows());
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(columnTexts(bulk, c), columnTexts(byRows, c)) << c;
    EXPECT_EQ(columnValues(bulk, c), columnValues(byRows, c)) << c;
  }
  EXPECT_EQ(bulk.model()->rowCount(), 5);

  // Short columns read as empty below their end.
  std::vector<TextColumn> ragged(2);
  ragged[0].append(QString("a"));
  ragged[0].append(QString("b"));
  ragged[1].append(QString("x"));
  // The longest column sets the row count, here 2, and the rows of the earlier load disappear. The
  // grid still has three columns, so the one that gets no data reads as empty.
  bulk.LoadColumns(std::move(ragged));
  EXPECT_EQ(bulk.MaxRows(), 2);
  EXPECT_EQ(columnTexts(bulk, 1), QStringList({"a", "b"}));
  EXPECT_EQ(columnTexts(bulk, 2), QStringList({"x", ""}));
  EXPECT_EQ(columnTexts(bulk, 3), QStringList({"", ""}));
}

TEST(SpreadCells, RowByRowFillReachesTheViewAsOneInsertion) {
  constexpr int kRows = 20000;
  for (bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "filled while hidden" : "filled while shown");
    TvaSpread g;
    g.SetMaxCols(3);
    showGrid(g);
    // The spy is attached once the empty grid is on screen, so it counts just the insertions
    // caused by the fill.
    QSignalSpy inserted(g.model(), &QAbstractItemModel::rowsInserted);
    QElapsedTimer t;
    t.start();
    if (hidden) g.hide();  // as a handler hides the grid it refills
    fillRows(g, kRows, cellName);
    // A hidden grid has to bring its model up to date within show() itself, while a visible one
    // may wait until pending events run. Calling processEvents in both cases would hide a show()
    // that fails to do so.
    if (hidden) g.show();  // no event loop in between
    else QCoreApplication::processEvents();
    std::cout << "[ info ] row-by-row fill of " << kRows << " x 3: " << t.elapsed() << " ms\n";

    // 20,000 single-row increases must arrive as one signal covering model rows 0 to 19,999, since
    // an insertion per row would make the view do its work 20,000 times. The assertion is fatal
    // because the next lines read the first recorded signal.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), kRows - 1);
    EXPECT_EQ(g.model()->rowCount(), kRows);
    for (int r : {1, 2, kRows / 2, kRows})
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(g.CellText(c, r), cellName(c, r));
    EXPECT_EQ(g.model()->data(g.model()->index(kRows - 1, 2)).toString(), cellName(3, kRows));
  }
}

// ---------------------------------------------------------------------------------------------
// Deleting rows

TEST(SpreadDelete, DeleteRowsMovesLaterRowsUpAndKeepsMaxRows) {
  struct Case {
    int row, count;
    QStringList texts;
    QStringList ticks;
  };
  // Rows r1..r6, even rows ticked.
  const Case cases[] = {
      {2, 2, {"c1r1", "c1r4", "c1r5", "c1r6", "", ""}, {"0", "1", "0", "1", "0", "0"}},
      {5, 9, {"c1r1", "c1r2", "c1r3", "c1r4", "", ""}, {"0", "1", "0", "1", "0", "0"}},
      {1, 6, {"", "", "", "", "", ""}, {"0", "0", "0", "0", "0", "0"}},
      {7, 1, {"c1r1", "c1r2", "c1r3", "c1r4", "c1r5", "c1r6"}, {"0", "1", "0", "1", "0", "1"}},
      {0, 2, {"c1r1", "c1r2", "c1r3", "c1r4", "c1r5", "c1r6"}, {"0", "1", "0", "1", "0", "1"}},
  };
  // DeleteRows(2, 2) removes r2 and r3, so r4 to r6 move to rows 2 to 4 with their ticks and rows
  // 5 and 6 become empty and unticked. A count past the end, as in (5, 9), is cut to the rows that
  // exist. A start outside the grid, 7 or 0 here, deletes nothing.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "DeleteRows(" << k.row << ", " << k.count << ")");
    TvaSpread g;
    makeGrid(g, 6);
    for (int r = 2; r <= 6; r += 2) {
      g.SetCol(2);
      g.SetRow(r);
      g.SetValue("1");
    }
    // The block is there to be cleared: a call to DeleteRows drops the selection even when it
    // removes no row, as the cases starting at 7 and 0 show.
    g.AddSelection(-1, 1, -1, 1);
    g.DeleteRows(k.row, k.count);
    EXPECT_EQ(g.MaxRows(), 6);
    EXPECT_EQ(columnTexts(g, 1), k.texts);
    EXPECT_EQ(columnValues(g, 2), k.ticks);
    EXPECT_EQ(g.SelectionCount(), 0);
  }
}

TEST(SpreadDelete, TwoRowBlocksFromTheRowHeadersDeletedBottomUp) {
  TvaSpread g;
  makeGrid(g, 12);
  for (int r : {5, 11}) {
    g.SetCol(2);
    g.SetRow(r);
    g.SetValue("1");
  }
  showGrid(g);
  for (const Gesture& x : {rowHeader(3), rowHeader(4, kShift), rowHeader(8, kCtrl), rowHeader(10, kCtrlShift)})
    perform(g, x);
  ASSERT_EQ(blocksOf(g), (BlockList{{-1, 3, -1, 4}, {-1, 8, -1, 10}}));

  // As Delete does it: whole-row blocks, largest start first, then the caller lowers MaxRows.
  struct RowBlock {
    int start, count;
  };
  // The blocks are copied out first, because the first DeleteRows clears the selection and there
  // would be nothing left to read in the loop below.
  std::vector<RowBlock> list;
  for (int i = 0; i < g.SelectionCount(); ++i) {
    int c, r, c2, r2;
    g.GetSelection(i, c, r, c2, r2);
    // Blocks limited to certain columns are passed over. Both ends belong to the block, hence the
    // added one: rows 8 to 10 are 3 rows.
    if (c == -1) list.push_back({r, r2 - r + 1});
  }
  // Deleting from the bottom keeps the starts still to come valid. If rows 3 and 4 went first, the
  // block at 8 would stand at 6 and the wrong rows would be removed.
  std::sort(list.begin(), list.end(), [](const RowBlock& a, const RowBlock& b) { return a.start > b.start; });
  for (const RowBlock& b : list) {
    g.DeleteRows(b.start, b.count);
    EXPECT_EQ(g.SelectionCount(), 0);
    // DeleteRows fills up with empty rows at the end, and this takes them off again, so the count
    // goes from 12 to 9 to 7. The tick of r11 moves to row 8 and then to row 6, and that of r5
    // ends in row 3.
    g.SetMaxRows(g.MaxRows() - b.count);
  }

  EXPECT_EQ(g.MaxRows(), 7);
  EXPECT_EQ(columnTexts(g, 1), QStringList({"c1r1", "c1r2", "c1r5", "c1r6", "c1r7", "c1r11", "c1r12"}));
  EXPECT_EQ(columnValues(g, 2), QStringList({"0", "0", "1", "0", "0", "1", "0"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(g.model()->rowCount(), 7);
  EXPECT_FALSE(g.selectionModel()->hasSelection());
}

// ---------------------------------------------------------------------------------------------
// Mouse and keyboard

TEST(SpreadMouse, ClickEventsCarryColumnAndRow) {
  struct Case {
    const char* what;
    std::function<void(TvaSpread&)> act;
    std::vector<std::string> events;
  };
  // Header clicks use 0 for the missing coordinate, so column header 2 reports 2,0 and row header
  // 5 reports 0,5. A double click gives one click and one double-click event, although the button
  // is released twice. A drag that ends on another cell gives no event.
  const Case cases[] = {
      {"cell", [](TvaSpread& g) { perform(g, cell(3, 4)); }, {"click 3,4"}},
      {"first cell", [](TvaSpread& g) { perform(g, cell(1, 1)); }, {"click 1,1"}},
      {"column header", [](TvaSpread& g) { perform(g, colHeader(2)); }, {"click 2,0"}},
      {"row header", [](TvaSpread& g) { perform(g, rowHeader(5)); }, {"click 0,5"}},
      {"double click cell", [](TvaSpread& g) { doubleClick(g.viewport(), cellPos(g, 2, 3)); },
       {"click 2,3", "dbl 2,3"}},
      {"double click column header",
       [](TvaSpread& g) { doubleClick(g.horizontalHeader()->viewport(), colHeaderPos(g, 3)); },
       {"click 3,0", "dbl 3,0"}},
      {"press and release on different cells",
       [](TvaSpread& g) { perform(g, dragCells(1, 1, 3, 2)); },
       {}},
  };
  TvaSpread g;
  g.SetMaxCols(3);
  fillRows(g, 6, cellName);
  showGrid(g);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ClickLog log(g, false);
    k.act(g);
    EXPECT_EQ(log.entries, k.events);
    // The grid outlives the log of this round, so its handlers are removed before the log goes out
    // of scope. Otherwise the next click would write to a destroyed log and also be recorded more
    // than once.
    QObject::disconnect(&g, &TvaSpread::On_Click, &g, nullptr);
    QObject::disconnect(&g, &TvaSpread::OnDblClick, &g, nullptr);
  }
}

TEST(SpreadMouse, CheckBoxTogglesInsideTheGridBeforeItsClickEvent) {
  // A selection grid: one check-box column, all rows ticked after the fill.
  TvaSpread g;
  g.SetMaxCols(1);
  g.SetCol(1);
  g.SetRow(-1);
  g.SetCellType(qll::kCheckBoxCell);
  fillRows(g, 3, [](int, int r) { return QStringLiteral("R%1").arg(r); });
  g.SetRow(-1);
  g.SetValue("1");
  showGrid(g);
  ClickLog log(g, true);

  perform(g, cell(1, 2));
  EXPECT_EQ(columnValues(g, 1), QStringList({"1", "0", "1"}));
  perform(g, cell(1, 2));
  EXPECT_EQ(columnValues(g, 1), QStringList({"1", "1", "1"}));
  // Row 3 starts ticked. The first click clears it, so its handler reads 0, and the double-click
  // event ticks it again and reads 1.
  doubleClick(g.viewport(), cellPos(g, 1, 3));  // two clicks on a check box: two toggles
  EXPECT_EQ(columnValues(g, 1), QStringList({"1", "1", "1"}));
  perform(g, colHeader(1));  // the header ticks nothing by itself
  EXPECT_EQ(columnValues(g, 1), QStringList({"1", "1", "1"}));
  // Each handler sees the value after the toggle; a header click reads the (empty) header.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"click 1,2 =0", "click 1,2 =1", "click 1,3 =0", "dbl 1,3 =1",
                                                   "click 1,0 ="}));
  EXPECT_EQ(g.CellText(1, 2), "R2");

  // Space bar on the current cell toggles it as well, without a click event.
  log.entries.clear();
  // Space acts on the view's current index, which is separate from the cell chosen with SetCol and
  // SetRow. columnValues has left the latter on row 3, yet row 1 is the one that toggles, both
  // times.
  g.setCurrentIndex(g.model()->index(0, 0));
  QTest::keyClick(&g, Qt::Key_Space);
  EXPECT_EQ(columnValues(g, 1), QStringList({"0", "1", "1"}));
  QTest::keyClick(&g, Qt::Key_Space);
  EXPECT_EQ(columnValues(g, 1), QStringList({"1", "1", "1"}));
  EXPECT_TRUE(log.entries.empty());

  // Written values and the painted state agree.
  g.SetRow(-1);
  // No events are processed between this write and the reads that follow, so the model has to
  // return the new check state at once.
  g.SetValue("0");
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(g.model()->data(g.model()->index(r, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

// ---------------------------------------------------------------------------------------------
// Selection blocks

TEST(SpreadSelection, BlocksFollowTheMouseInTheOrderMade) {
  struct Case {
    const char* what;
    std::vector<Gesture> gestures;
    BlockList blocks;
  };
  // Expected blocks have the smaller column and row first, whichever way the gesture went. Row
  // header 5 followed by a shift click on 2 keeps 5 as the fixed end and gives rows 2 to 5. A ctrl
  // gesture appends a block, and ctrl with shift stretches the newest one without touching those
  // before it.
  const Case cases[] = {
      {"row header", {rowHeader(3)}, {{-1, 3, -1, 3}}},
      {"shift extends down", {rowHeader(3), rowHeader(5, kShift)}, {{-1, 3, -1, 5}}},
      {"shift extends up", {rowHeader(5), rowHeader(2, kShift)}, {{-1, 2, -1, 5}}},
      {"ctrl adds", {rowHeader(3), rowHeader(8, kCtrl)}, {{-1, 3, -1, 3}, {-1, 8, -1, 8}}},
      {"ctrl+shift extends the added block",
       {rowHeader(9), rowHeader(10, kShift), rowHeader(2, kCtrl), rowHeader(4, kCtrlShift)},
       {{-1, 9, -1, 10}, {-1, 2, -1, 4}}},
      {"plain click starts over", {rowHeader(3), rowHeader(8, kCtrl), rowHeader(6)}, {{-1, 6, -1, 6}}},
      {"drag over row headers", {dragRows(2, 6)}, {{-1, 2, -1, 6}}},
      {"drag up then ctrl-drag", {dragRows(6, 4), dragRows(9, 8, kCtrl)}, {{-1, 4, -1, 6}, {-1, 8, -1, 9}}},
      {"cell", {cell(2, 3)}, {{2, 3, 2, 3}}},
      {"cell shift extends", {cell(2, 3), cell(3, 5, kShift)}, {{2, 3, 3, 5}}},
      {"cell drag", {dragCells(3, 5, 1, 2)}, {{1, 2, 3, 5}}},
      {"cell ctrl adds", {cell(1, 1), cell(3, 4, kCtrl)}, {{1, 1, 1, 1}, {3, 4, 3, 4}}},
      {"rows then cells", {rowHeader(2), cell(3, 4, kCtrl)}, {{-1, 2, -1, 2}, {3, 4, 3, 4}}},
      {"column header", {colHeader(2)}, {{2, -1, 2, -1}}},
      {"column headers shift", {colHeader(3), colHeader(1, kShift)}, {{1, -1, 3, -1}}},
  };
  TvaSpread g;
  g.SetMaxCols(3);
  fillRows(g, 12, cellName);
  showGrid(g);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The grid is shared by the cases, so blocks left from the one before would otherwise join a
    // gesture that adds with ctrl.
    g.ClearSelection();
    for (const Gesture& x : k.gestures) perform(g, x);
    EXPECT_EQ(blocksOf(g), k.blocks);
    EXPECT_EQ(g.SelectionCount(), int(k.blocks.size()));
    EXPECT_TRUE(g.IsBlockSelected());
    expectHighlight(g, k.blocks);
  }
}

TEST(SpreadSelection, ProgrammaticBlocksClearAndClip) {
  TvaSpread g;
  g.SetMaxCols(3);
  fillRows(g, 10, cellName);
  EXPECT_FALSE(g.IsBlockSelected());
  EXPECT_EQ(g.SelectionCount(), 0);

  // The two corners may be given in any order: 3,5 and 1,2 are stored as columns 1 to 3 and rows 2
  // to 5.
  g.AddSelection(3, 5, 1, 2);
  g.AddSelection(-1, 9, -1, 7);
  g.AddSelection(2, -1, 2, -1);
  const BlockList made{{1, 2, 3, 5}, {-1, 7, -1, 9}, {2, -1, 2, -1}};
  EXPECT_EQ(blocksOf(g), made);
  EXPECT_TRUE(g.IsBlockSelected());
  expectHighlight(g, made);

  g.SetMaxRows(8);  // blocks lose the rows that went
  EXPECT_EQ(blocksOf(g), (BlockList{{1, 2, 3, 5}, {-1, 7, -1, 8}, {2, -1, 2, -1}}));
  // The first block is cut to end at row 4, and the one starting at row 7 vanishes because none of
  // its rows are left. The whole-column block has no row limits to cut and stays as it is.
  g.SetMaxRows(4);
  EXPECT_EQ(blocksOf(g), (BlockList{{1, 2, 3, 4}, {2, -1, 2, -1}}));
  expectHighlight(g, blocksOf(g));

  g.ClearSelection();
  EXPECT_EQ(g.SelectionCount(), 0);
  EXPECT_FALSE(g.IsBlockSelected());
  EXPECT_FALSE(g.selectionModel()->hasSelection());

  g.AddSelection(-1, 1, -1, 2);
  std::vector<TextColumn> cols(1);
  cols[0].append(QString("x"));
  // Row 1 still exists after the load, so mere clipping would have left a block of one row.
  // Loading drops the selection altogether.
  g.LoadColumns(std::move(cols));
  EXPECT_EQ(g.SelectionCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Widths

TEST(SpreadWidth, MaxTextColWidthIsTheWidestTextOrHeader) {
  struct Case {
    const char* what;
    QString header;
    QStringList texts;
  };
  const Case cases[] = {
      {"longest text", "NUM", {"1", "22", "333333", "4444"}},
      {"header wider than texts", "RECIPE_WITH_A_LONG_NAME", {"R1", "R22"}},
      {"wide letters beat more narrow ones", "L", {"iiiiiiii", "WWWWW", "llll"}},
      {"Korean", "CST", {"abcd", QString::fromUtf8("가나다라마"), "ab"}},
      {"no header", "", {"x", "xyz"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TvaSpread g;
    g.SetMaxCols(1);
    g.SetCol(1);
    g.SetRow(0);
    g.SetText(k.header);
    fillRows(g, int(k.texts.size()), [&](int, int r) { return k.texts[r - 1]; });
    // The header is measured in the header's font and the texts in the grid's font, and the
    // largest pixel width wins. Character counts would not do: five W can be wider than eight i.
    // The division by the unit comes last, so the tolerance has to cover nothing but
    // floating-point error.
    double widestPx = advance(g.horizontalHeader()->font(), k.header);
    for (const QString& t : k.texts) widestPx = std::max(widestPx, advance(g.font(), t));
    EXPECT_NEAR(g.Get_MaxTextColWidth(1), widestPx / unitOf(g), 1e-9);
  }

  // With no rows and no header text there is nothing to measure, and the width is exactly zero.
  TvaSpread empty;
  empty.SetMaxCols(1);
  EXPECT_EQ(empty.Get_MaxTextColWidth(1), 0.0);
}

TEST(SpreadWidth, WidestTextIsFoundAmongManyRows) {
  TvaSpread g;
  g.SetMaxCols(1);
  const QString wide = QString::fromUtf8("가나다라마바사아자차");
  // The wide text sits at row 12345, far from both ends, so looking at a sample of the first or
  // last rows would miss it. The other rows have the form "LOT00344".
  fillRows(g, 20000, [&](int, int r) { return r == 12345 ? wide : QStringLiteral("LOT%1").arg(r % 1000, 5, 10, QChar('0')); });
  EXPECT_NEAR(g.Get_MaxTextColWidth(1), advance(g.font(), wide) / unitOf(g), 1e-9);
}

TEST(SpreadWidth, LongerTextGivesLargerWidth) {
  const std::pair<QString, QString> pairs[] = {
      {"abc", "abcdef"},
      {QString::fromUtf8("가나"), QString::fromUtf8("가나다라")},
      {QString::fromUtf8("가나다"), QString::fromUtf8("가나다라마바")},
      {"R1", "R1 (long)"},
  };
  for (const auto& [shorter, longer] : pairs) {
    SCOPED_TRACE(longer.toStdString());
    TvaSpread g;
    g.SetMaxCols(2);
    // Column 2 differs from column 1 in its first row alone, so one longer text has to be enough
    // to widen the column.
    fillRows(g, 2, [&](int c, int r) { return c == 1 ? shorter : (r == 1 ? longer : shorter); });
    EXPECT_GT(g.Get_MaxTextColWidth(2), g.Get_MaxTextColWidth(1));
  }
}

TEST(SpreadWidth, ColumnWidthInCharacterUnits) {
  TvaSpread g;
  g.SetMaxCols(3);
  g.SetCol(3);
  g.SetRow(-1);
  g.SetCellType(qll::kCheckBoxCell);
  // Columns 2 and 3 get the same texts, so the last comparison of this test shows just what the
  // check box adds.
  fillRows(g, 3, [](int c, int r) { return c == 1 ? QStringLiteral("20041213070512") : QStringLiteral("L%1").arg(r); });
  const double unit = unitOf(g);

  for (double w : {0.0, 1.0, 7.5, 16.0, 40.25}) {
    g.Set_ColWidth(1, w);
    // The width is applied in whole pixels, so reading it back can be off by half a pixel. With a
    // unit of 7 pixels, 7.5 becomes 52.5, is rounded to 53 and reads back as about 7.57, which is
    // within 0.5 / 7.
    EXPECT_EQ(g.columnWidth(0), int(std::lround(w * unit))) << w;
    EXPECT_NEAR(g.ColWidth(1), w, 0.5 / unit + 1e-9) << w;
  }

  // As a fill sizes its columns: the widest text plus two units fits the text.
  for (int c = 1; c <= 3; ++c) {
    g.Set_ColWidth(c, g.Get_MaxTextColWidth(c) + 2.0);
    EXPECT_GE(g.columnWidth(c - 1), advance(g.font(), g.CellText(c, 1))) << c;
  }
  // A check-box cell is wider than its caption alone.
  EXPECT_GT(g.Get_MaxTextColWidth(3), g.Get_MaxTextColWidth(2));
}

// ---------------------------------------------------------------------------------------------
// What the view shows

TEST(SpreadDisplay, ViewShowsTextsChecksHeadersAndAlignment) {
  TvaSpread g;
  makeGrid(g, 3);
  g.SetCol(1);
  g.SetRow(0);
  g.SetText("LOT");
  g.SetCol(2);
  g.SetRow(2);
  g.SetValue("1");
  g.SetCol(1);
  g.SetRow(-1);
  g.SetTypeHAlign(qll::kAlignCentre);
  QCoreApplication::processEvents();
  QAbstractItemModel* m = g.model();

  EXPECT_EQ(m->data(m->index(2, 0)).toString(), "c1r3");
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), "c2r1");
  // A plain cell must return no check state at all, because Qt's standard delegate draws a box for
  // a valid one, even when it is unchecked.
  EXPECT_FALSE(m->data(m->index(0, 0), Qt::CheckStateRole).isValid());
  EXPECT_EQ(m->data(m->index(0, 1), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_EQ(m->data(m->index(1, 1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "LOT");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(m->headerData(r, Qt::Vertical).toString(), QString::number(r + 1));

  // The role's number also holds the vertical alignment, so the mask keeps the horizontal part for
  // the comparison.
  auto halign = [&](int col) { return Qt::Alignment(m->data(m->index(1, col), Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask; };
  EXPECT_EQ(halign(0), Qt::AlignHCenter);
  EXPECT_EQ(halign(1), Qt::AlignLeft);
  g.SetCol(1);
  g.SetRow(2);
  EXPECT_EQ(g.TypeHAlign(), qll::kAlignCentre);
}

TEST(SpreadDisplay, KeepsContentWhenMovedToAnotherWindowAndBack) {
  QWidget home;
  QWidget fullScreen;
  // The grid belongs to whichever window is its parent at the time, and that window deletes it.
  // After the loop it is back under home.
  auto* g = new TvaSpread(&home);
  makeGrid(*g, 5);
  g->SetCol(1);
  g->SetRow(0);
  g->SetText("NUM");
  g->Set_ColWidth(1, 12.0);
  home.resize(650, 334);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));

  const QStringList texts = columnTexts(*g, 1);
  const int width = g->columnWidth(0);
  for (QWidget* parent : {&fullScreen, &home}) {
    g->setParent(parent);
    g->setGeometry(0, 0, 600, 300);
    // setParent hides a widget even if it was visible before, so it has to be shown again after
    // each move.
    g->show();
    parent->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent));
    EXPECT_EQ(columnTexts(*g, 1), texts);
    EXPECT_EQ(g->CellText(1, 0), "NUM");
    EXPECT_EQ(g->model()->rowCount(), 5);
    EXPECT_EQ(g->model()->data(g->model()->index(4, 0)).toString(), "c1r5");
    EXPECT_EQ(g->columnWidth(0), width);
  }
}

// ---------------------------------------------------------------------------------------------
// Scale

namespace {

// Realistic log texts: distinct per row in column 1, with one unusually long recipe.
QByteArrayView logText(int col, int row, char* buf) {
  // The text depends on column and row alone, so tests can call this again for the expected value
  // instead of keeping a copy. The returned view points into buf, which must hold 64 bytes, and
  // the next call with the same buffer overwrites it.
  int n = 0;
  switch (col) {
    case 1: n = std::snprintf(buf, 64, "%d", row); break;
    // Gives 14 digits for the rows used here: row 1 becomes "20040202000001".
    case 2: n = std::snprintf(buf, 64, "2004%02d%02d%06d", 1 + row % 12, 1 + row % 28, row % 235959); break;
    case 3: n = row == 777777 ? std::snprintf(buf, 64, "RCP_VERY_LONG_RECIPE_NAME_X") : std::snprintf(buf, 64, "RCP_%03d", row % 300); break;
    case 4: n = std::snprintf(buf, 64, "LOT%06d", row / 25); break;
    case 5: n = std::snprintf(buf, 64, "C%02d", row % 40); break;
    case 6: n = std::snprintf(buf, 64, "%02d", row % 25 + 1); break;
    case 7: n = std::snprintf(buf, 64, "EQP%02d", row % 20); break;
    default: n = std::snprintf(buf, 64, "\xEA\xB3\xB5\xEC\xA0\x95%d", row % 5); break;  // 공정n
  }
  return QByteArrayView(buf, n);
}

}  // namespace

TEST(SpreadScale, MillionRowsByEightColumnsLoadReadMeasureAndDelete) {
  constexpr int kRows = 1'000'000;
  constexpr int kCols = 8;
  char buf[64];
  std::vector<TextColumn> cols(kCols);
  qsizetype textBytes = 0;
  for (int c = 1; c <= kCols; ++c) {
    qsizetype bytes = 0;
    // The first pass adds up the bytes so that the column can reserve just what it needs before
    // the second pass appends the texts. Growing step by step could leave spare capacity, which
    // the memory limit further down does not allow for.
    for (int r = 1; r <= kRows; ++r) bytes += logText(c, r, buf).size();
    TextColumn& t = cols[std::size_t(c - 1)];
    t.reserve(kRows, bytes);
    for (int r = 1; r <= kRows; ++r) t.append(logText(c, r, buf));
    textBytes += bytes;
  }

  TvaSpread g;
  g.SetMaxCols(kCols);
  const char* names[kCols] = {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};
  for (int c = 1; c <= kCols; ++c) {
    g.SetCol(c);
    g.SetRow(0);
    // The headers are set before the load, which replaces the rows but has to keep them.
    g.SetText(names[c - 1]);
  }
  QElapsedTimer t;
  t.start();
  g.LoadColumns(std::move(cols));
  const qint64 loadMs = t.elapsed();

  ASSERT_EQ(g.MaxRows(), kRows);
  EXPECT_EQ(g.model()->rowCount(), kRows);
  for (int r : {1, 2, 25, 26, 500000, 777777, 999999, kRows})
    for (int c = 1; c <= kCols; ++c) EXPECT_EQ(g.CellBytes(c, r), logText(c, r, buf)) << c << "," << r;
  g.SetCol(8);
  g.SetRow(kRows);
  EXPECT_EQ(g.Text(), QString::fromUtf8(logText(8, kRows, buf)));
  EXPECT_EQ(g.CellText(1, kRows + 1), "");
  EXPECT_EQ(g.CellText(3, 0), "RECIPE");

  t.restart();
  std::vector<double> widths;
  for (int c = 1; c <= kCols; ++c) widths.push_back(g.Get_MaxTextColWidth(c));
  const qint64 widthMs = t.elapsed();
  EXPECT_NEAR(widths[2], advance(g.font(), "RCP_VERY_LONG_RECIPE_NAME_X") / unitOf(g), 1e-9);
  // Column 2 holds nothing but 14-digit texts, so any 14 digits can stand for the widest one,
  // provided the font gives all digits the same advance.
  EXPECT_NEAR(widths[1], advance(g.font(), "20041213000001") / unitOf(g), 1e-9);

  t.restart();
  showGrid(g, QSize(800, 400));
  g.scrollToBottom();
  QCoreApplication::processEvents();
  // Grabbing the widget makes it paint the last rows after the scroll, so the measured time
  // includes drawing and not just layout.
  EXPECT_FALSE(g.grab().isNull());
  const qint64 showMs = t.elapsed();

  const std::size_t memory = g.MemoryBytes();
  const std::size_t offsets = std::size_t(kRows) * kCols * sizeof(std::uint16_t);
  // One million rows of 8 cells at 2 bytes each make 16,000,000 bytes of offsets. The total cannot
  // be less than the texts plus these, and the limit that follows allows a tenth of the text size
  // on top.
  EXPECT_GE(memory, std::size_t(textBytes) + offsets);
  // Texts, one 16-bit offset per cell, and little else: no per-cell objects, no spare capacity.
  EXPECT_LE(memory, std::size_t(textBytes) + offsets + std::size_t(textBytes) / 10);

  t.restart();
  // Rows 10 to 12 go, so "13" moves to row 10 and the last text, "1000000", to row 999,997. The
  // three rows after it are empty.
  g.DeleteRows(10, 3);
  const qint64 deleteMs = t.elapsed();
  EXPECT_EQ(g.MaxRows(), kRows);
  EXPECT_EQ(g.CellText(1, 9), "9");
  EXPECT_EQ(g.CellText(1, 10), "13");
  EXPECT_EQ(g.CellText(1, kRows - 3), QString::number(kRows));
  EXPECT_EQ(g.CellText(1, kRows - 2), "");

  // The times are printed for information and no check depends on them, so a slow machine does not
  // fail the test.
  std::cout << "[ info ] 1,000,000 x 8: load " << loadMs << " ms, widths " << widthMs << " ms, show " << showMs
            << " ms, delete " << deleteMs << " ms; text " << textBytes / (1024 * 1024) << " MiB, grid "
            << memory / (1024 * 1024) << " MiB (offsets " << offsets / (1024 * 1024) << " MiB)\n";
}
