/*
 * Builds the WHERE text shared by the drill-down steps and the main search. The free functions
 * turn plain values into SQL, while the window's methods read the pickers, tree and grids and pass
 * those values on. AppendSelectionConditions joins the pieces in a fixed order and stops at the
 * first one missing, returning the notice for its caller to show. On the way it rewrites the
 * window's IN-list strings and start and end dates, so a stopped statement may already have
 * changed them.
 */
#include "query/Conditions.h"

#include <QDateTimeEdit>
#include <QTreeWidgetItem>
#include <iterator>

#include "app/MainWindow.h"
#include "platform/common/SqlText.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

namespace qll {

QString DateConditionText(const QString& from14, const QString& to14, bool* swapped) {
  // Fixed-width digits: ordinal order is chronological order.
  const bool fromFirst = QString::compare(from14, to14, Qt::CaseSensitive) < 0;
  if (swapped) *swapped = !fromFirst;
  const QString& a = fromFirst ? from14 : to14;
  const QString& b = fromFirst ? to14 : from14;
  return QStringLiteral("( DTIME >= ") + SqlLiteral(a) + QStringLiteral(" AND DTIME <= ") + SqlLiteral(b) +
         QStringLiteral(" )");
}

// Relies on depth-first order: the nodes after an equipment, up to the next level 0, are its
// processes. E1 with P1 and P2 ticked gives "( EQP = 'E1' AND ( PROCESS = 'P1' OR PROCESS =
// 'P2'))".
QString EqpProcessConditionText(const std::vector<TreeNodeInfo>& nodes) {
  QStringList groups;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].level != 0) continue;
    const TreeNodeInfo& eqp = nodes[i];
    QStringList processes;
    // Tells an equipment without processes, which matches on EQP alone, from one whose processes
    // are all unticked, which is dropped.
    bool hasProcessNodes = false;
    for (std::size_t j = i + 1; j < nodes.size() && nodes[j].level > 0; ++j) {
      hasProcessNodes = true;
      if (nodes[j].ticked) processes << nodes[j].text;
    }
    if (!eqp.ticked) continue;
    const QString head = QStringLiteral("( EQP = ") + SqlLiteral(eqp.text);
    if (!hasProcessNodes) {
      groups << head + QStringLiteral(" )");
      continue;
    }
    if (processes.isEmpty()) continue;
    QString g = head + QStringLiteral(" AND ( PROCESS = ") + SqlLiteral(processes.front()) + QLatin1Char(' ');
    for (qsizetype k = 1; k < processes.size(); ++k) g += QStringLiteral("OR PROCESS = ") + SqlLiteral(processes[k]);
    groups << g + QStringLiteral("))");
  }
  return groups.join(QStringLiteral(" OR "));
}

QString InListText(const QString& header, const QStringList& values) {
  if (values.isEmpty()) return QString();
  QString out = header + QStringLiteral(" in ( ");
  for (const QString& v : values) out += SqlLiteral(v) + QLatin1Char(',');
  // Removes the comma after the last value; the early return for an empty list guarantees there is
  // one.
  out.chop(1);
  return out + QLatin1Char(')');
}

const char* AppendSelectionConditions(TQuarnLoaderLogAnalysis_Main& w, QString& sql, int selectionGrids) {
  struct Step {
    TvaSpread* grid;
    QString* list;
    const char* emptyMessage;
    const char* noneTickedMessage;
  };
  const Step steps[] = {{w.vaSpread2, &w.RecipeInList, "Recipe is NULL!!", "Checking Recipe!!"},
                        {w.vaSpread3, &w.LotInList, "LOT is NULL!!", "Checking Lot!!"},
                        {w.vaSpread4, &w.CstInList, "CST is NULL!!", "Checking CST!!"}};
  for (int i = 0; i < selectionGrids && i < int(std::size(steps)); ++i) {
    const Step& s = steps[i];
    // Cleared before the checks, so a fully ticked grid leaves an empty list and not that of an
    // earlier run.
    s.list->clear();
    if (s.grid->MaxRows() == 0) return s.emptyMessage;
    if (w.HasUntickedRow(s.grid)) {
      if (!w.BuildInList(s.grid, *s.list)) return s.noneTickedMessage;
      sql += *s.list + QStringLiteral(" AND ");
    }
  }
  sql += w.BuildDateCondition() + QStringLiteral(" AND ");
  const QString e = w.BuildEqpProcessCondition(w.TreeView1);
  if (e.isEmpty()) return "Checking EQP-PROCESS!!";
  // The groups are joined by OR, which binds weaker than AND. Without these outer parentheses a
  // second equipment would match outside the date range and the IN lists.
  sql += QLatin1Char('(') + e + QLatin1Char(')');
  return nullptr;
}

QString TQuarnLoaderLogAnalysis_Main::BuildDateCondition() {
  const QString from = DateTimePicker1->date().toString(QStringLiteral("yyyyMMdd")) +
                       DateTimePicker2->time().toString(QStringLiteral("HHmmss"));
  const QString to = DateTimePicker3->date().toString(QStringLiteral("yyyyMMdd")) +
                     DateTimePicker4->time().toString(QStringLiteral("HHmmss"));
  bool swapped = false;
  const QString cond = DateConditionText(from, to, &swapped);
  // Keeps StartDate on the earlier day even when the pickers are reversed. Equal instants also
  // count as swapped, but then both days are the same.
  StartDate = swapped ? DateTimePicker3->date() : DateTimePicker1->date();
  EndDate = swapped ? DateTimePicker1->date() : DateTimePicker3->date();
  StartDateText = ShortDateText(StartDate);
  EndDateText = ShortDateText(EndDate);
  return cond;
}

QString TQuarnLoaderLogAnalysis_Main::BuildEqpProcessCondition(TTreeView* tree) {
  std::vector<TreeNodeInfo> nodes;
  for (QTreeWidgetItem* n : tree->Nodes())
    nodes.push_back({n->text(0), TTreeView::Level(n), GetNodeCheckState(n) != 0});
  return EqpProcessConditionText(nodes);
}

bool TQuarnLoaderLogAnalysis_Main::HasUntickedRow(TvaSpread* grid) {
  grid->SetCol(1);
  const int rows = grid->MaxRows();
  for (int r = 1; r <= rows; ++r) {
    grid->SetRow(r);
    if (grid->Value() != QLatin1String("1")) return true;
  }
  return false;
}

bool TQuarnLoaderLogAnalysis_Main::BuildInList(TvaSpread* grid, QString& out) {
  // Row 0 is the header, and its caption becomes the column name in the SQL, so renaming a caption
  // changes the query.
  grid->SetRow(0);
  grid->SetCol(1);
  const QString header = grid->Text();
  QStringList values;
  const int rows = grid->MaxRows();
  for (int r = 1; r <= rows; ++r) {
    grid->SetRow(r);
    if (grid->Value() == QLatin1String("1")) values << grid->TypeCheckText();
  }
  if (values.isEmpty()) {
    out = header + QStringLiteral(" in ( ");
    return false;
  }
  out = InListText(header, values);
  return true;
}

}  // namespace qll
