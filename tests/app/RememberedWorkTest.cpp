/*
 * Drives the real main window to see whether the date range, the unticked processes and the window
 * size survive a restart, and whether the range and ticks can be kept as a named preset. Each test
 * sets its state through the widgets, triggers a menu action or closes and reopens the window,
 * then reads the widgets back through the helpers. Both windows of a restart come from one
 * WindowEnv, whose folder carries the settings from the first to the second.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTimeEdit>
#include <QMenu>
#include <QTreeWidgetItem>

#include "SampleLog.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/MainWindow.h"
#include "app/RememberedWork.h"
#include "platform/ui/CheckTree.h"

using qlltest::WindowEnv;

namespace {

// The range is split over pickers: the date counts only in one, the time only in the other.
QDateTime rangeStart(const qll::TQuarnLoaderLogAnalysis_Main& w) {
  return QDateTime(w.DateTimePicker1->date(), w.DateTimePicker2->time());
}
QDateTime rangeEnd(const qll::TQuarnLoaderLogAnalysis_Main& w) {
  return QDateTime(w.DateTimePicker3->date(), w.DateTimePicker4->time());
}

QStringList unticked(const qll::TQuarnLoaderLogAnalysis_Main& w) { return qll::CurrentWork(w).unticked; }

// Matches on the process name alone, so a node of that name under any equipment would be unticked.
void untick(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& process) {
  for (QTreeWidgetItem* node : w.TreeView1->Nodes())
    if (node->text(0) == process) w.SetNodeCheckState(node, 0);
}

// Opens the menu as a click does and returns its action of that name.
QAction* menuAction(qll::TQuarnLoaderLogAnalysis_Main& w, const char* menu, const QString& action) {
  auto* m = w.findChild<QMenu*>(menu);
  if (!m) return nullptr;
  // Emitted by hand because no menu is really opened here; entries filled in on opening can then
  // be found.
  emit m->aboutToShow();
  return m->findChild<QAction*>(action);
}

const QString kEquipmentFile = "/config/Veltor System/Norvane.conf";

}  // namespace

// Switched on: the range's length and end time, the ticks and the size come back at the next start;
// the equipment list is not touched. Off (the default): the next start is as designed.
TEST(RememberedWork, ComesBackAtTheNextStartOnlyWhenSwitchedOn) {
  for (const bool on : {true, false}) {
    WindowEnv env;
    qll::TQuarnLoaderLogAnalysis_Main* w = &env.open();
    const QByteArray equipment = qlltest::readFile(env.root() + kEquipmentFile);
    if (on) w->findChild<QAction*>("RememberWork")->trigger();
    const QDate today = QDate::currentDate();
    // 06:00 differs from the default 07:00, so the range found after the restart cannot be the
    // default by chance.
    qlltest::setRange(*w, today.addDays(-7).toString("yyyyMMdd") + "060000", today.toString("yyyyMMdd") + "060000");
    untick(*w, "Q1");
    w->resize(900, 700);
    w->close();

    w = &env.open();
    if (on) {
      EXPECT_EQ(rangeEnd(*w), QDateTime(today, QTime(6, 0)));
      EXPECT_EQ(rangeStart(*w), QDateTime(today.addDays(-7), QTime(6, 0)));
      EXPECT_EQ(unticked(*w), QStringList{"E2\tQ1"});
      EXPECT_EQ(w->size(), QSize(900, 700));
      EXPECT_EQ(w->StartDate, today.addDays(-7));
    } else {
      // The default range is the last day up to today 07:00, not the 06:00 set before closing.
      EXPECT_EQ(rangeEnd(*w), QDateTime(today, QTime(7, 0)));
      EXPECT_EQ(rangeStart(*w), QDateTime(today.addDays(-1), QTime(7, 0)));
      EXPECT_TRUE(unticked(*w).isEmpty());
      EXPECT_FALSE(qlltest::readFile(env.root() + "/config/Quarn/QuarnLoaderLogAnalysis.ini").contains("[Work]"));
    }
    EXPECT_EQ(qlltest::readFile(env.root() + kEquipmentFile), equipment) << "the equipment list is never written";
    EXPECT_TRUE(env.dialogs.shown.empty());
  }
}

// Saved under a name from the menu, chosen later (the range ends today, as the user's change), deleted.
TEST(RememberedWork, PresetsAreSavedChosenAndDeletedFromTheMenu) {
  WindowEnv env;
  qll::TQuarnLoaderLogAnalysis_Main& w = env.open();
  const QDate today = QDate::currentDate();
  qlltest::setRange(w, today.addDays(-7).toString("yyyyMMdd") + "070000", today.toString("yyyyMMdd") + "070000");
  untick(w, "Q1");
  untick(w, "Q2");
  const QString name = "Etch line, last 7 production days";
  env.dialogs.textAnswers = {name};
  ASSERT_NE(menuAction(w, "PresetMenu", "SavePreset"), nullptr);
  menuAction(w, "PresetMenu", "SavePreset")->trigger();
  env.dialogs.textAnswers = {QString()};  // cancelled: nothing saved
  menuAction(w, "PresetMenu", "SavePreset")->trigger();
  EXPECT_EQ(qll::PresetNames(), QStringList{name});

  // Moves range and ticks away from the preset first. P1 is missing from the list expected below,
  // so choosing a preset must replace the ticks, not add to them.
  qlltest::setRange(w, "20041213000000", "20041215235959");
  untick(w, "P1");
  QAction* choose = menuAction(w, "PresetMenu", "Preset:" + name);
  ASSERT_NE(choose, nullptr);
  choose->trigger();
  EXPECT_EQ(rangeEnd(w), QDateTime(today, QTime(7, 0)));
  EXPECT_EQ(rangeStart(w), QDateTime(today.addDays(-7), QTime(7, 0)));
  EXPECT_EQ(unticked(w), QStringList({"E2\tQ1", "E2\tQ2"}));

  QAction* del = menuAction(w, "PresetMenu", "DeletePreset:" + name);
  ASSERT_NE(del, nullptr);
  del->trigger();
  EXPECT_TRUE(qll::PresetNames().isEmpty());
  EXPECT_EQ(menuAction(w, "PresetMenu", "Preset:" + name), nullptr);
}
