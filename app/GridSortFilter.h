#pragma once
// Sorting and filtering of the result grid, once the user switches them on: a click on a column
// header sorts by it, a filter box beside the grid shows only the rows that match, and a label
// says how many of the rows are shown. Rows stay in the grid: Delete takes the selected rows as
// shown (by their NUM), Export writes the rows shown, the charts count every row of the search.
#include <QString>

namespace qll {

class TQuarnLoaderLogAnalysis_Main;
class TvaSpread;

// Puts the grid's rows in the order of column `col` (from 1): numbers as numbers when every
// non-empty text of the column is one (NUM), otherwise byte order (DTIME's digits are time
// order); equal texts keep their order.
void SortGridRows(TvaSpread* grid, int col, bool descending);

// Shows only the rows whose column `col` contains (or equals) `text`; an empty text shows every
// row. Returns the rows shown.
int FilterGridRows(TvaSpread* grid, int col, const QString& text, bool equals);

// "shown n of N"
QString ShownText(const TvaSpread* grid);

// Made once for the window; the menu switch turns it on and off.
void InstallGridSortFilter(TQuarnLoaderLogAnalysis_Main& w);
void SwitchGridSortFilter(TQuarnLoaderLogAnalysis_Main& w, bool on);

}  // namespace qll
