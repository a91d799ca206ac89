#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <set>

#include "MaintenanceSupport.h"
#include "app/GridSortFilter.h"
#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

using qlltest::Loaded;

namespace {

// Switched on from the menu, as the user does.
void switchOn(Loaded& t) { t.w->findChild<QAction*>("SortAndFilterGrid")->trigger(); }

void clickHeader(Loaded& t, int col) { emit t.w->vaSpread1->horizontalHeader()->sectionClicked(col - 1); }

void filter(Loaded& t, int col, const QString& text, bool equals = false) {
  t.w->findChild<QComboBox*>("FilterColumn")->setCurrentIndex(col - 1);
  t.w->findChild<QComboBox*>("FilterHow")->setCurrentIndex(equals ? 1 : 0);
  auto* box = t.w->findChild<QLineEdit*>("FilterText");
  box->setText(text);
  emit box->returnPressed();  // a result kept in the database is filtered at Enter (or a pause)
}

QStringList column(qll::TvaSpread* grid, int col, bool shownOnly) {
  QStringList out;
  for (int r = 1; r <= grid->MaxRows(); ++r)
    if (!shownOnly || grid->RowShown(r)) out << grid->CellText(col, r);
  return out;
}

std::set<QString> nums(const QString& db) {
  const QStringList l = qlltest::queryRows(db, "SELECT NUM FROM LD_MAIN");
  return {l.begin(), l.end()};
}

}  // namespace

// Sorted and filtered, Delete takes exactly the selected rows as shown, by their NUM: rows a
// filter hides inside the selected block stay in the log and in the grid.
TEST(GridSortFilter, DeleteTakesTheSelectedRowsAsShown) {
  struct Case {
    const char* what;
    int sortColumn;
    int clicks;  // 1 ascending, 2 descending
    int filterColumn;
    const char* filterText;
  };
  const Case cases[] = {
      {"NUM descending, no filter", 1, 2, 0, ""},
      {"DTIME ascending, EQP E2", 2, 1, 7, "E2"},
      {"WAFER descending, lots L1-", 6, 2, 4, "L1-"},
  };
  for (const Case& c : cases) {
    Loaded t;
    t.search();
    switchOn(t);
    for (int i = 0; i < c.clicks; ++i) clickHeader(t, c.sortColumn);
    if (*c.filterText) filter(t, c.filterColumn, c.filterText);
    qll::TvaSpread* grid = t.w->vaSpread1;
    QStringList expected;  // NUMs shown in grid rows 5..20
    for (int r = 5; r <= 20; ++r)
      if (grid->RowShown(r)) expected << grid->CellText(1, r);
    ASSERT_FALSE(expected.isEmpty()) << c.what;
    const std::set<QString> before = nums(t.env.dbPath());
    const int hiddenBefore = grid->FilteredOutRows();
    grid->AddSelection(-1, 5, -1, 20);
    t.env.dialogs.confirmAnswers = {true};
    t.w->DeleteClick();
    std::set<QString> gone;
    for (const QString& n : before)
      if (!nums(t.env.dbPath()).count(n)) gone.insert(n);
    EXPECT_EQ(gone, std::set<QString>(expected.begin(), expected.end())) << c.what;
    EXPECT_EQ(grid->ShownRows() + grid->FilteredOutRows(), 300 - expected.size()) << c.what;
    for (const QString& n : expected) EXPECT_FALSE(column(grid, 1, false).contains(n)) << c.what;
    EXPECT_EQ(grid->FilteredOutRows(), hiddenBefore) << c.what << ": hidden rows stay";
    // A result kept in the database holds only the rows a filter shows: a block has no hidden rows.
    if (*c.filterText && !grid->IsPaged()) {
      EXPECT_LT(expected.size(), 16) << c.what << ": the block held hidden rows";
    }
  }
}

// Numbers and NUM sort as numbers, DTIME as time, equal texts keep their order; the label says how
// many rows are shown; charts count every row of the search; switched off, all rows in NUM order.
TEST(GridSortFilter, SortsFiltersAndComesBackWhenSwitchedOff) {
  Loaded t;
  t.search();
  qll::TvaSpread* grid = t.w->vaSpread1;
  switchOn(t);
  clickHeader(t, 1);
  clickHeader(t, 1);
  EXPECT_EQ(grid->CellText(1, 1), "300");
  EXPECT_EQ(grid->CellText(1, 2), "299");
  EXPECT_EQ(grid->CellText(1, 300), "1");
  clickHeader(t, 2);
  const QStringList dtimes = column(grid, 2, false);
  QStringList sorted = dtimes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(dtimes, sorted);
  clickHeader(t, 6);  // WAFER "01".."25": ties in DTIME order
  for (int r = 1; r < 300; ++r)
    if (grid->CellText(6, r) == grid->CellText(6, r + 1)) {
      ASSERT_LE(grid->CellText(2, r), grid->CellText(2, r + 1)) << r;
    }

  filter(t, 7, "E1", true);
  const int e1 = qlltest::queryRows(t.env.dbPath(), "SELECT COUNT(*) FROM LD_MAIN WHERE EQP = 'E1'").value(0).toInt();
  EXPECT_EQ(grid->ShownRows(), e1);
  EXPECT_EQ(t.w->findChild<QLabel*>("ShownRows")->text(), QString("shown %1 of 300").arg(e1));
  EXPECT_EQ(t.w->Label2->text(), "300");

  t.w->PageControl1->setCurrentWidget(t.w->TabSheet2);
  double total = 0;
  for (int s = 0; s < t.w->ChartFX1->SeriesCount(); ++s)
    for (int p = 0; p < t.w->ChartFX1->PointCount(); ++p) total += t.w->ChartFX1->ValueEx(s, p);
  EXPECT_EQ(total, 300) << "the charts count every row of the search";

  t.w->findChild<QAction*>("SortAndFilterGrid")->trigger();
  EXPECT_EQ(grid->ShownRows(), 300);
  for (int r = 1; r <= 300; ++r) ASSERT_EQ(grid->CellText(1, r), QString::number(r));
}

// Export writes the rows as shown, then says that the filter left rows out; a new search starts
// unfiltered.
TEST(GridSortFilter, ExportWritesTheShownRowsAndSaysSo) {
  Loaded t;
  t.search();
  switchOn(t);
  clickHeader(t, 1);
  clickHeader(t, 1);
  filter(t, 4, "L2-");
  const QStringList shownNums = column(t.w->vaSpread1, 1, true);
  QTemporaryDir dir;
  const QString file = dir.filePath("shown.xlsx");
  t.env.dialogs.clear();
  t.env.dialogs.fileAnswers = {file};
  t.env.dialogs.filterAnswers = {1};
  t.w->ExportClick();
  EXPECT_EQ(t.shown(), QStringList({"Export complete.", QString("%1 of 300 rows were written: the filter hides the others.")
                                                            .arg(shownNums.size())}));
  qll::workbook::Sheet sheet;
  qll::workbook::readSheet(file, 0, sheet);
  ASSERT_EQ(sheet.rowCount(), std::size_t(shownNums.size()) + 1);
  for (qsizetype i = 0; i < shownNums.size(); ++i) EXPECT_EQ(sheet.columns[0].text(std::size_t(i) + 1), shownNums[i]);

  t.search();
  EXPECT_EQ(t.w->vaSpread1->ShownRows(), 300);
  EXPECT_TRUE(t.w->findChild<QLineEdit*>("FilterText")->text().isEmpty());
}
