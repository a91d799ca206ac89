/*
 * Saves and restores the date range, the unticked tree nodes, the tab and the window size, both
 * between runs and as named presets. CurrentWork takes a snapshot of the window and ApplyWork puts
 * one back; the functions between them move snapshots to and from the settings file. RestoreWork
 * also installs the filter that saves on closing, so it has to be called once for a window before
 * that can happen. The preset menu works on the same snapshots, and changes to presets read the
 * whole list, alter it and write it back.
 */
#include "app/RememberedWork.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "platform/ui/CheckTree.h"

namespace qll {

namespace {

const char* const kRemember = "Work/Remember";

// Identifies a node by its parent's text and its own, separated by a tab, so equal names under
// different parents stay apart. Renaming a node makes its saved tick state unmatched.
QString nodeKey(const QTreeWidgetItem* node) {
  return node->parent() ? node->parent()->text(0) + QLatin1Char('\t') + node->text(0) : node->text(0);
}

// Writes into whatever group or array entry is currently open. Presets pass false for window and
// so store neither tab nor size.
void writeState(QSettings& s, const WorkState& state, bool window) {
  s.setValue(QStringLiteral("RangeSeconds"), state.rangeSeconds);
  s.setValue(QStringLiteral("EndTime"), state.endTime.toString(QStringLiteral("HH:mm:ss")));
  s.setValue(QStringLiteral("Unticked"), state.unticked);
  if (window) {
    s.setValue(QStringLiteral("Tab"), state.tab);
    s.setValue(QStringLiteral("WindowSize"), state.windowSize);
  }
}

// Missing or unreadable range values keep the WorkState defaults. A missing size reads as an
// invalid QSize, which ApplyWork takes as "do not resize".
WorkState readState(const QSettings& s) {
  WorkState state;
  state.rangeSeconds = s.value(QStringLiteral("RangeSeconds"), state.rangeSeconds).toLongLong();
  const QTime end = QTime::fromString(s.value(QStringLiteral("EndTime")).toString(), QStringLiteral("HH:mm:ss"));
  if (end.isValid()) state.endTime = end;
  state.unticked = s.value(QStringLiteral("Unticked")).toStringList();
  state.tab = s.value(QStringLiteral("Tab"), 0).toInt();
  state.windowSize = s.value(QStringLiteral("WindowSize")).toSize();
  return state;
}

// Saves the work when the window closes.
class CloseWatch : public QObject {
 public:
  // The window is the parent and deletes this object, so the reference cannot outlive it.
  explicit CloseWatch(TQuarnLoaderLogAnalysis_Main& w) : QObject(&w), w_(w) { w.installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Runs before the window handles the close itself; returning false lets the event carry on.
    if (watched == &w_ && event->type() == QEvent::Close) SaveWork(w_);
    return false;
  }

 private:
  TQuarnLoaderLogAnalysis_Main& w_;
};

}  // namespace

// Only the length of the range and its end time are kept, not the dates, so a restored range moves
// along with the calendar. The absolute difference and the later end make the order of the two
// picker pairs irrelevant.
WorkState CurrentWork(const TQuarnLoaderLogAnalysis_Main& w) {
  WorkState s;
  const QDateTime a(w.DateTimePicker1->date(), w.DateTimePicker2->time());
  const QDateTime b(w.DateTimePicker3->date(), w.DateTimePicker4->time());
  s.rangeSeconds = std::abs(a.secsTo(b));
  s.endTime = std::max(a, b).time();
  for (QTreeWidgetItem* node : w.TreeView1->Nodes())
    if (TTreeView::CheckState(node) == 0) s.unticked << nodeKey(node);
  s.tab = w.PageControl1->currentIndex();
  s.windowSize = w.size();
  return s;
}

// Lays the saved range so that it ends today at the saved time. With 3600 seconds and an end of
// 00:30, it runs from 23:30 yesterday to 00:30 today. userChange decides whether the window treats
// this as the user editing the range.
void ApplyWork(TQuarnLoaderLogAnalysis_Main& w, const WorkState& s, bool userChange) {
  const QDateTime end(QDate::currentDate(), s.endTime);
  const QDateTime start = end.addSecs(-s.rangeSeconds);
  {
    // The four pickers change one after another; blocking their signals keeps listeners from
    // seeing a half-moved range.
    const QSignalBlocker b1(w.DateTimePicker1), b2(w.DateTimePicker2), b3(w.DateTimePicker3), b4(w.DateTimePicker4);
    w.DateTimePicker1->setDate(start.date());
    w.DateTimePicker2->setTime(start.time());
    w.DateTimePicker3->setDate(end.date());
    w.DateTimePicker4->setTime(end.time());
  }
  if (userChange) {
    w.Change_DTime();
  } else {
    // As FormCreate sets its range: no change of the user's.
    w.StartDate = start.date();
    w.EndDate = end.date();
    w.StartDateText = TQuarnLoaderLogAnalysis_Main::ShortDateText(w.StartDate);
    w.EndDateText = TQuarnLoaderLogAnalysis_Main::ShortDateText(w.EndDate);
  }
  // Nodes that are not in the saved list are ticked, including those added to the tree since it
  // was saved.
  for (QTreeWidgetItem* node : w.TreeView1->Nodes())
    w.SetNodeCheckState(node, s.unticked.contains(nodeKey(node)) ? 0 : 1);
  if (s.windowSize.isValid()) w.resize(s.windowSize);
  // The saved index may no longer exist or may belong to a hidden tab; the current tab then stays.
  if (s.tab >= 0 && s.tab < w.PageControl1->count() && w.PageControl1->isTabVisible(s.tab)) {
    const QSignalBlocker block(w.PageControl1);
    w.PageControl1->setCurrentIndex(s.tab);
  }
}

bool RememberWork() { return OpenProgramSettings()->value(kRemember, false).toBool(); }

void SetRememberWork(bool on) { OpenProgramSettings()->setValue(kRemember, on); }

// The switch is checked here, at closing time, so turning it on or off during a run takes effect
// for that run.
void SaveWork(const TQuarnLoaderLogAnalysis_Main& w) {
  if (!RememberWork()) return;
  const auto settings = OpenProgramSettings();
  settings->beginGroup(QStringLiteral("Work"));
  writeState(*settings, CurrentWork(w), true);
  settings->endGroup();
}

void RestoreWork(TQuarnLoaderLogAnalysis_Main& w) {
  // Installed even while remembering is off, because the user may switch it on before closing.
  new CloseWatch(w);
  if (!RememberWork()) return;
  const auto settings = OpenProgramSettings();
  // The switch can be on before anything was saved; this key shows that a state exists. Without
  // the check, defaults would replace the range set at start-up.
  if (!settings->contains(QStringLiteral("Work/RangeSeconds"))) return;
  settings->beginGroup(QStringLiteral("Work"));
  const WorkState s = readState(*settings);
  settings->endGroup();
  ApplyWork(w, s, false);
}

QStringList PresetNames() {
  const auto settings = OpenProgramSettings();
  QStringList names;
  const int n = settings->beginReadArray(QStringLiteral("Presets"));
  for (int i = 0; i < n; ++i) {
    settings->setArrayIndex(i);
    names << settings->value(QStringLiteral("Name")).toString();
  }
  settings->endArray();
  return names;
}

namespace {
struct Preset {
  QString name;
  WorkState state;
};

std::vector<Preset> readPresets() {
  const auto settings = OpenProgramSettings();
  std::vector<Preset> all;
  const int n = settings->beginReadArray(QStringLiteral("Presets"));
  for (int i = 0; i < n; ++i) {
    settings->setArrayIndex(i);
    all.push_back({settings->value(QStringLiteral("Name")).toString(), readState(*settings)});
  }
  settings->endArray();
  return all;
}

void writePresets(const std::vector<Preset>& all) {
  const auto settings = OpenProgramSettings();
  // Clears the old array first; after shrinking from three presets to two, the third one's keys
  // would otherwise stay in the file.
  settings->remove(QStringLiteral("Presets"));
  settings->beginWriteArray(QStringLiteral("Presets"), int(all.size()));
  for (std::size_t i = 0; i < all.size(); ++i) {
    settings->setArrayIndex(int(i));
    settings->setValue(QStringLiteral("Name"), all[i].name);
    writeState(*settings, all[i].state, false);
  }
  settings->endArray();
}
}  // namespace

// An existing preset of exactly this name is overwritten and keeps its place in the list; a new
// one goes to the end.
void SavePreset(const QString& name, const WorkState& s) {
  std::vector<Preset> all = readPresets();
  const auto same = std::find_if(all.begin(), all.end(), [&](const Preset& p) { return p.name == name; });
  if (same != all.end())
    same->state = s;
  else
    all.push_back({name, s});
  writePresets(all);
}

std::optional<WorkState> LoadPreset(const QString& name) {
  for (const Preset& p : readPresets())
    if (p.name == name) return p.state;
  return std::nullopt;
}

void DeletePreset(const QString& name) {
  std::vector<Preset> all = readPresets();
  std::erase_if(all, [&](const Preset& p) { return p.name == name; });
  writePresets(all);
}

QMenu* AddPresetMenu(TQuarnLoaderLogAnalysis_Main& w, QMenu* parent) {
  QMenu* menu = parent->addMenu(QStringLiteral("Presets"));
  menu->setObjectName(QStringLiteral("PresetMenu"));
  // Built afresh each time it opens, so it lists what is saved now.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [&w, menu] {
    menu->clear();
    QAction* save = menu->addAction(QStringLiteral("Save range and ticks as preset..."));
    save->setObjectName(QStringLiteral("SavePreset"));
    QObject::connect(save, &QAction::triggered, menu, [&w] {
      QString name;
      // A cancelled box or a name of only blanks saves nothing.
      if (!w.dialogs().askText(QStringLiteral("Preset name:"), name) || name.trimmed().isEmpty()) return;
      SavePreset(name.trimmed(), CurrentWork(w));
    });
    const QStringList names = PresetNames();
    if (!names.isEmpty()) menu->addSeparator();
    for (const QString& name : names) {
      QAction* choose = menu->addAction(name);
      choose->setObjectName(QStringLiteral("Preset:") + name);
      // The name is captured by value because the loop variable is gone when the action fires. The
      // preset is read at that moment, and nothing happens if it no longer exists.
      QObject::connect(choose, &QAction::triggered, menu, [&w, name] {
        RunGuarded(w.dialogs(), [&] {
          if (const auto s = LoadPreset(name)) ApplyWork(w, *s, true);
        });
      });
    }
    if (names.isEmpty()) return;
    QMenu* remove = menu->addMenu(QStringLiteral("Delete preset"));
    remove->setObjectName(QStringLiteral("DeletePresetMenu"));
    for (const QString& name : names) {
      QAction* del = remove->addAction(name);
      del->setObjectName(QStringLiteral("DeletePreset:") + name);
      QObject::connect(del, &QAction::triggered, menu, [name] { DeletePreset(name); });
    }
  });
  return menu;
}

}  // namespace qll
