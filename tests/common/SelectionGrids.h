#pragma once
// Reading and ticking the selection grids and the equipment tree the way a person leaves them.
#include <QStringList>
#include <QTreeWidgetItem>

#include "app/MainWindow.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

namespace qlltest {

inline QStringList captions(qll::TvaSpread* g) {
  QStringList out;
  for (int r = 1; r <= g->MaxRows(); ++r) out << g->CellText(1, r);
  return out;
}

inline QStringList ticked(qll::TvaSpread* g) {
  QStringList out;
  g->SetCol(1);
  for (int r = 1; r <= g->MaxRows(); ++r) {
    g->SetRow(r);
    if (g->Value() == "1") out << g->TypeCheckText();
  }
  return out;
}

inline void tickOnly(qll::TvaSpread* g, const QStringList& keep) {
  g->SetCol(1);
  for (int r = 1; r <= g->MaxRows(); ++r) {
    g->SetRow(r);
    g->SetValue(keep.contains(g->TypeCheckText()) ? "1" : "0");
  }
}

// Ticks exactly the named nodes ("E1", "E1/P1").
inline void tickTree(qll::TQuarnLoaderLogAnalysis_Main& w, const QStringList& keep) {
  for (QTreeWidgetItem* n : w.TreeView1->Nodes()) {
    const QString name = n->parent() ? n->parent()->text(0) + "/" + n->text(0) : n->text(0);
    w.SetNodeCheckState(n, keep.contains(name) ? 1 : 0);
  }
}

}  // namespace qlltest
