#pragma once
// Work that comes back: the range's length and end time, the tree's ticks, the tab and the window
// size at the next start (once switched on), and named presets of range and ticks. Kept in the
// program's own settings file, never in the equipment list.
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

class QMenu;

namespace qll {

class TQuarnLoaderLogAnalysis_Main;

struct WorkState {
  qint64 rangeSeconds = 24 * 3600;  // from the range's start to its end
  QTime endTime = QTime(7, 0);      // the end's time of day; the end falls on today
  QStringList unticked;             // tree nodes without a tick: "E" or "E\tP"
  int tab = 0;
  QSize windowSize;
  bool operator==(const WorkState&) const = default;
};

// The window's state now.
WorkState CurrentWork(const TQuarnLoaderLogAnalysis_Main& w);
// Sets the range (ending today at endTime), the ticks and, when given, the tab and the size.
// `userChange`: the pickers report the change as the user's own (a preset chosen).
void ApplyWork(TQuarnLoaderLogAnalysis_Main& w, const WorkState& s, bool userChange);

bool RememberWork();
void SetRememberWork(bool on);
// At close, when switched on: keeps the window's state. At start: brings it back.
void SaveWork(const TQuarnLoaderLogAnalysis_Main& w);
void RestoreWork(TQuarnLoaderLogAnalysis_Main& w);

// Presets by name, in the order saved.
QStringList PresetNames();
void SavePreset(const QString& name, const WorkState& s);
std::optional<WorkState> LoadPreset(const QString& name);
void DeletePreset(const QString& name);

// The submenu "Presets": save the current range and ticks under a name, choose one, delete one.
QMenu* AddPresetMenu(TQuarnLoaderLogAnalysis_Main& w, QMenu* parent);

}  // namespace qll
