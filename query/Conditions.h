#pragma once
// Pieces of the drill-down and search statements, as plain functions.
#include <QString>
#include <QStringList>
#include <vector>

namespace qll {

class TQuarnLoaderLogAnalysis_Main;

// "( DTIME >= 'a' AND DTIME <= 'b' )" with a the earlier of the two 14-digit instants.
// `swapped` tells whether the second instant was the earlier (or equal) one.
QString DateConditionText(const QString& from14, const QString& to14, bool* swapped = nullptr);

// One node of the equipment-process tree, in the tree's depth-first order.
struct TreeNodeInfo {
  QString text;
  int level = 0;  // 0 equipment, 1 process
  bool ticked = false;
};

// The equipment-process condition, grouped by the tree's structure: a ticked equipment
// contributes its ticked processes; an unticked equipment nothing; a ticked equipment whose
// processes are all unticked nothing; a ticked equipment without process nodes "( EQP = 'E' )".
// Empty when nothing contributes.
QString EqpProcessConditionText(const std::vector<TreeNodeInfo>& nodes);

// "HEADER in ( 'a','b')"; empty when `values` is empty.
QString InListText(const QString& header, const QStringList& values);

// Completes a drill-down or search statement after its "WHERE ": the IN lists of the first
// `selectionGrids` selection grids (recipe, lot, CST; a grid with every row ticked adds none),
// the date range and the equipment-process condition, each joined by " AND ". Returns the
// notice that stops the statement, or nullptr when `sql` is complete.
const char* AppendSelectionConditions(TQuarnLoaderLogAnalysis_Main& w, QString& sql, int selectionGrids);

}  // namespace qll
