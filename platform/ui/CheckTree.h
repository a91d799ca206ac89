#pragma once
// Tree view whose every node carries its own check box; a tick never spreads to parent or children.
#include <QTreeWidget>
#include <vector>

namespace qll {

class TTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TTreeView(QWidget* parent = nullptr);

  QTreeWidgetItem* AddRoot(const QString& text);
  QTreeWidgetItem* AddChild(QTreeWidgetItem* parent, const QString& text);
  void ClearNodes();

  // All nodes depth first: each equipment node followed by its own process nodes.
  std::vector<QTreeWidgetItem*> Nodes() const;
  static int Level(const QTreeWidgetItem* node);

  // 0 not ticked, 1 ticked; nodes without a check box report -1.
  static void SetCheckState(QTreeWidgetItem* node, int state);
  static int CheckState(const QTreeWidgetItem* node);
};

}  // namespace qll
