#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QAction>

#include "app/MainWindow.h"
#include "db/AccessLog.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"
#include "app/EquipmentList.h"

namespace qll {

void TQuarnLoaderLogAnalysis_Main::FormCreate() {
  // The working directory, whole, however long it is.
  StartupDir = QDir::toNativeSeparators(QDir::currentPath());

  // The selection grids' headers name the column their IN lists test.
  const std::pair<TvaSpread*, const char*> headers[] = {{vaSpread2, "RECIPE"}, {vaSpread3, "LOT"}, {vaSpread4, "CST"}};
  for (const auto& [grid, caption] : headers) {
    grid->SetRow(0);
    grid->SetCol(1);
    grid->SetText(QLatin1String(caption));
  }

  // The program opens on an empty result tab with nothing to chart, export or delete.
  {
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentWidget(TabSheet1);
  }
  Export->setEnabled(false);
  Import->setEnabled(false);
  Delete->setEnabled(false);
  for (QWidget* page : {TabSheet2, TabSheet3, TabSheet4, TabSheet5}) SetTabVisible(page, false);
  SaveasXSL->setEnabled(false);

  // Yesterday and today; the time pickers keep 07:00:00. Setting them is no user change.
  const QDate today = QDate::currentDate();
  {
    const QSignalBlocker b1(DateTimePicker1), b3(DateTimePicker3);
    DateTimePicker1->setDate(today.addDays(-1));
    DateTimePicker3->setDate(today);
  }
  StartDate = DateTimePicker1->date();
  EndDate = DateTimePicker3->date();
  StartDateText = ShortDateText(StartDate);
  EndDateText = ShortDateText(EndDate);

  // Every node gets its own check box (see CheckTree); start empty.
  TreeView1->ClearNodes();
  TreeView1->update();

  // The log database lives in DataBase below the working directory.
  QString folder = StartupDir + QDir::separator() + QStringLiteral("DataBase");
  if (!QFileInfo(folder).isDir()) QDir().mkpath(folder);
  DBFileName = folder + QDir::separator() + QStringLiteral("LoadData.mdb");
  ShowDatabaseInUse();

  // A creation that fails leaves no file, so the next start tries again.
  if (!QFileInfo::exists(DBFileName)) CreateLogDatabaseInPlace(DBFileName);
  // An Access log is copied for reading now, so a fault shows before the first search.
  PrepareAccessLog(dialogs(), DBFileName);

  BuildEquipmentTree();
}

void TQuarnLoaderLogAnalysis_Main::BuildEquipmentTree() {
  QTreeWidgetItem* equipment = nullptr;
  ReadEquipmentList([&](const TreeNodeInfo& node) {
    QTreeWidgetItem* item = node.level == 0 ? (equipment = TreeView1->AddRoot(node.text))
                                            : TreeView1->AddChild(equipment, node.text);
    SetNodeCheckState(item, 1);
  });
}

void TQuarnLoaderLogAnalysis_Main::SetNodeCheckState(QTreeWidgetItem* node, int state) {
  TTreeView::SetCheckState(node, state);
}

int TQuarnLoaderLogAnalysis_Main::GetNodeCheckState(QTreeWidgetItem* node) const {
  return TTreeView::CheckState(node);
}

}  // namespace qll
