/*
 * Narrows the log in steps, from recipes to lots to CSTs, each list read from LD_MAIN under the
 * date range, the equipment choice and the ticks of the grids before it. A step hides its grid,
 * completes its statement with AppendSelectionConditions, runs it and fills the grid with every
 * row ticked, or stops with a notice. Ticks are the only state passed from one step to the next. A
 * selection in the recipe or lot grid empties the grids after it, because their rows came from the
 * former ticks.
 */
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "app/MainWindow.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"
#include "query/Conditions.h"

namespace qll {

namespace {
// Shows the grid again however the step ends.
struct ShowOnExit {
  TvaSpread* grid;
  // Runs on early returns and on exceptions too, so a failing query cannot leave the grid hidden.
  ~ShowOnExit() { grid->setVisible(true); }
};

// Shown as the caption of the GETRECIPE button when the query finds no rows, until Change_DTime
// restores it.
const QString kNoData = QStringLiteral("검색 데이터 없음");
}  // namespace

void TQuarnLoaderLogAnalysis_Main::TickAllRows(TvaSpread* grid, int col) {
  grid->SetCol(col);
  // Row -1 addresses the whole column, so the next SetValue reaches all rows at once.
  grid->SetRow(-1);
  grid->SetValue(QStringLiteral("1"));
}

void TQuarnLoaderLogAnalysis_Main::UntickAllRows(TvaSpread* grid, int col) {
  grid->SetCol(col);
  grid->SetRow(-1);
  grid->SetValue(QStringLiteral("0"));
}

namespace {
// Ticking comes last so that it covers the rows just loaded. A fully ticked grid adds no
// condition, so the next step starts unrestricted.
void FillSelectionGrid(TQuarnLoaderLogAnalysis_Main& w, TvaSpread* grid) {
  grid->SetCol(1);
  grid->SetRow(-1);
  grid->SetCellType(kCheckBoxCell);
  w.FillGridRows(grid);
  w.TickAllRows(grid, 1);
}

// A stopped step shows its grid again before it tells why.
void StopShown(TQuarnLoaderLogAnalysis_Main& w, TvaSpread* grid, const char* message) {
  // The ShowOnExit guard acts only when the handler returns, which is after the notice.
  grid->setVisible(true);
  w.dialogs().notice(QLatin1String(message));
}
}  // namespace

void TQuarnLoaderLogAnalysis_Main::Change_DTime() {
  GETRECIPE->setText(QStringLiteral("GET RECIPE"));
  vaSpread2->SetMaxRows(0);
  vaSpread3->SetMaxRows(0);
  vaSpread4->SetMaxRows(0);
}

void TQuarnLoaderLogAnalysis_Main::GETRECIPEClick() {
  vaSpread2->setVisible(false);
  ShowOnExit show{vaSpread2};
  QDir::setCurrent(StartupDir);
  SqlText = QStringLiteral("SELECT DISTINCT RECIPE FROM LD_MAIN WHERE ");
  // Zero grids: only the dates and the equipment tree limit the recipes, whatever is ticked in the
  // grids.
  if (const char* stop = AppendSelectionConditions(*this, SqlText, 0)) return StopShown(*this, vaSpread2, stop);
  switch (OpenGridQuery(vaSpread2, SqlText)) {
    case kGridQueryHasRows:
      FillSelectionGrid(*this, vaSpread2);
      break;
    case kGridQueryNoRows:
      GETRECIPE->setText(kNoData);
      vaSpread2->SetMaxRows(0);
      vaSpread3->SetMaxRows(0);
      vaSpread4->SetMaxRows(0);
      break;
    default:
      break;
  }
}

void TQuarnLoaderLogAnalysis_Main::RecipeToLotClick() {
  vaSpread3->setVisible(false);
  ShowOnExit show{vaSpread3};
  SqlText = QStringLiteral("SELECT DISTINCT LOT FROM LD_MAIN WHERE ");
  if (const char* stop = AppendSelectionConditions(*this, SqlText, 1)) return StopShown(*this, vaSpread3, stop);
  if (OpenGridQuery(vaSpread3, SqlText) == kGridQueryHasRows) FillSelectionGrid(*this, vaSpread3);
}

void TQuarnLoaderLogAnalysis_Main::LotToCSTClick() {
  vaSpread4->setVisible(false);
  ShowOnExit show{vaSpread4};
  SqlText = QStringLiteral("SELECT DISTINCT CST FROM LD_MAIN WHERE ");
  if (const char* stop = AppendSelectionConditions(*this, SqlText, 2)) return StopShown(*this, vaSpread4, stop);
  const int result = OpenGridQuery(vaSpread4, SqlText);
  // With no rows the fill still runs, and leaves the list empty.
  if (result == kGridQueryHasRows || result == kGridQueryNoRows) FillSelectionGrid(*this, vaSpread4);
}

void TQuarnLoaderLogAnalysis_Main::SelectionGridClick(TvaSpread* grid, int col, int row) {
  grid->setVisible(false);
  ShowOnExit show{grid};
  grid->SetCol(col);
  grid->SetRow(row);
  if (col == 1 && row == 0) {
    bool anyTicked = false;
    const int rows = grid->MaxRows();
    // One ticked row is enough to make the header click untick all; only a grid with no ticks gets
    // ticked. With one of three rows ticked, the first click clears it and the second ticks all
    // three.
    for (int r = 1; r <= rows && !anyTicked; ++r) {
      grid->SetRow(r);
      anyTicked = grid->Value() == QLatin1String("1");
    }
    if (anyTicked)
      UntickAllRows(grid, 1);
    else
      TickAllRows(grid, 1);
    grid->ClearSelection();
  }
}

void TQuarnLoaderLogAnalysis_Main::RECIPE_Head_Click(TvaSpread*, int col, int row) {
  vaSpread3->SetMaxRows(0);
  vaSpread4->SetMaxRows(0);
  SelectionGridClick(vaSpread2, col, row);
  Edit3->clear();
  Edit4->clear();
  Edit5->clear();
}

void TQuarnLoaderLogAnalysis_Main::Lot_Head_Click(TvaSpread*, int col, int row) {
  vaSpread4->SetMaxRows(0);
  SelectionGridClick(vaSpread3, col, row);
  Edit4->clear();
  Edit5->clear();
}

void TQuarnLoaderLogAnalysis_Main::CST_Head_Click(TvaSpread*, int col, int row) {
  SelectionGridClick(vaSpread4, col, row);
  Edit5->clear();
}

namespace {
// Ticks the rows whose text equals the given one exactly, case included, and unticks the rest.
// With rows R1 and R2, "R2" leaves only the second ticked. If nothing matches, no row stays ticked
// and the next step stops with its "Checking" notice.
void TickByText(TvaSpread* grid, const QString& text) {
  grid->SetCol(1);
  const int rows = grid->MaxRows();
  for (int r = 1; r <= rows; ++r) {
    grid->SetRow(r);
    grid->SetValue(grid->TypeCheckText() == text ? QStringLiteral("1") : QStringLiteral("0"));
  }
}
}  // namespace

void TQuarnLoaderLogAnalysis_Main::Recipe_Select(QLineEdit*, int) {
  vaSpread2->SetCol(1);
  vaSpread3->SetMaxRows(0);
  vaSpread4->SetMaxRows(0);
  TickByText(vaSpread2, Edit3->text());
}

void TQuarnLoaderLogAnalysis_Main::LOT_Select(QLineEdit*, int) {
  vaSpread3->SetCol(1);
  vaSpread4->SetMaxRows(0);
  TickByText(vaSpread3, Edit4->text());
}

}  // namespace qll
