/*
 * Builds a one-column tree of nodes that can be renamed in place, and reads their ticks back. A
 * node from AddRoot or AddChild has no check box until SetCheckState first gives it a state.
 */
#include "platform/ui/CheckTree.h"

#include <QHeaderView>
#include <QTreeWidgetItemIterator>

namespace qll {

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setIndentation(19);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

QTreeWidgetItem* TTreeView::AddRoot(const QString& text) {
  auto* item = new QTreeWidgetItem(this, QStringList{text});
  // Qt::ItemIsAutoTristate is left out on purpose: with it, Qt would carry a tick between a parent
  // and its children.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
  item->setExpanded(true);
  return item;
}

QTreeWidgetItem* TTreeView::AddChild(QTreeWidgetItem* parent, const QString& text) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
  parent->setExpanded(true);
  return item;
}

// Deletes the items too, so pointers from AddRoot, AddChild or Nodes are dead afterwards.
void TTreeView::ClearNodes() { clear(); }

std::vector<QTreeWidgetItem*> TTreeView::Nodes() const {
  std::vector<QTreeWidgetItem*> nodes;
  for (QTreeWidgetItemIterator it(const_cast<TTreeView*>(this)); *it; ++it) nodes.push_back(*it);
  return nodes;
}

// Counts ancestors: a root gives 0, its child 1.
int TTreeView::Level(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent()) ++level;
  return level;
}

void TTreeView::SetCheckState(QTreeWidgetItem* node, int state) {
  node->setCheckState(0, state ? Qt::Checked : Qt::Unchecked);
}

int TTreeView::CheckState(const QTreeWidgetItem* node) {
  // The role holds no value until SetCheckState has run on the node.
  const QVariant v = node->data(0, Qt::CheckStateRole);
  if (!v.isValid()) return -1;
  return v.toInt() == Qt::Unchecked ? 0 : 1;
}

}  // namespace qll
