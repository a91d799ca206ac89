/*
 * Builds the menu bar entry through which the user turns the additions on and off. Each checkable
 * entry takes its tick from a stored setting and hands every later toggle to the function that
 * stores or applies it. The two other entries open a dialog or start OfferEquipmentList, with
 * their work wrapped in RunGuarded so that an error ends in a stop box.
 */
#include "app/AnalysisMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/Application.h"
#include "app/EquipmentList.h"
#include "app/GridSortFilter.h"
#include "app/MainWindow.h"
#include "app/ProductionDayDialog.h"
#include "app/ProgramSettings.h"
#include "app/RememberedWork.h"
#include "charts/DailyBuckets.h"
#include "charts/EquipmentView.h"
#include "platform/ui/CheckTree.h"

namespace qll {

void OfferEquipmentList(TQuarnLoaderLogAnalysis_Main& w) {
  const QString where = EquipmentListLocation();
  // A value that cannot be read throws here, before anything is written, so a list that fails to
  // read is not taken for an empty one.
  const std::vector<TreeNodeInfo> nodes = ReadEquipmentNodes();
  if (!nodes.empty())
    return w.dialogs().notice(QStringLiteral("The equipment list in %1 is not empty; it is left as it is.").arg(where));
  const std::vector<EquipmentEntry> entries = ProposeEquipmentList(w.DBFileName);
  if (entries.empty()) return w.dialogs().notice(QStringLiteral("The log holds no equipment to list."));
  const QString text = QStringLiteral("There is no equipment list yet. The program reads it from\n%1\n\n"
                                      "From the log's equipments and processes:\n%2")
                           .arg(where, EquipmentListText(entries));
  // The answer is the index of the button: 0 is the first one, "Write this list". Keep that order,
  // since any other answer leaves without writing.
  if (w.dialogs().choose(text, {QStringLiteral("Write this list"), QStringLiteral("Cancel")}) != 0) return;
  WriteEquipmentList(entries);
  // BuildEquipmentTree adds nodes to what the tree already holds, so the tree is emptied first.
  w.TreeView1->clear();
  w.BuildEquipmentTree();
  w.dialogs().notice(QStringLiteral("The equipment list was written to %1.").arg(where));
}

QMenu* AddAnalysisMenu(TQuarnLoaderLogAnalysis_Main& w) {
  QMenu* menu = w.MainMenu1->addMenu(QStringLiteral("Analysis"));
  menu->setObjectName(QStringLiteral("AnalysisMenu"));

  AddPresetMenu(w, menu);
  QAction* remember = menu->addAction(QStringLiteral("Remember my work between runs"));
  remember->setObjectName(QStringLiteral("RememberWork"));
  remember->setCheckable(true);
  // Ticked before the signal is connected, so showing the stored state does not run the handler.
  // The other checkable entries keep the same order.
  remember->setChecked(RememberWork());
  QObject::connect(remember, &QAction::toggled, menu, [](bool on) { SetRememberWork(on); });
  menu->addSeparator();

  QAction* day = menu->addAction(QStringLiteral("Production day and shifts..."));
  day->setObjectName(QStringLiteral("ProductionDayAndShifts"));
  QObject::connect(day, &QAction::triggered, menu, [&w] {
    ProductionDayDialog dialog(DailyChartBuckets(), &w);
    // The dialog's choice is applied after it was accepted; closing it any other way leaves the
    // charts' buckets as they are.
    if (dialog.exec() == QDialog::Accepted) RunGuarded(w.dialogs(), [&] { ApplyTimeBuckets(w, dialog.chosen()); });
  });

  QAction* view = menu->addAction(QStringLiteral("Equipment view"));
  view->setObjectName(QStringLiteral("ShowEquipmentView"));
  view->setCheckable(true);
  view->setChecked(ShowEquipmentView());
  QObject::connect(view, &QAction::toggled, menu, [&w](bool on) { SwitchEquipmentView(w, on); });

  QAction* grid = menu->addAction(QStringLiteral("Sort and filter the result grid"));
  grid->setObjectName(QStringLiteral("SortAndFilterGrid"));
  grid->setCheckable(true);
  grid->setChecked(SortAndFilterGrid());
  QObject::connect(grid, &QAction::toggled, menu, [&w](bool on) { SwitchGridSortFilter(w, on); });

  QAction* list = menu->addAction(QStringLiteral("Equipment list from the log..."));
  list->setObjectName(QStringLiteral("EquipmentListFromLog"));
  QObject::connect(list, &QAction::triggered, menu, [&w] { RunGuarded(w.dialogs(), [&] { OfferEquipmentList(w); }); });

  QAction* check = menu->addAction(QStringLiteral("Check imports for rows already in the log"));
  check->setObjectName(QStringLiteral("CheckImportForKnownRows"));
  check->setCheckable(true);
  check->setChecked(CheckImportForKnownRows());
  QObject::connect(check, &QAction::toggled, menu, [](bool on) { SetCheckImportForKnownRows(on); });
  return menu;
}

}  // namespace qll
