#pragma once
// A window over a log database that holds given records, most often the sample records: where the
// drill-down, chart and maintenance tests start.
#include <QString>
#include <QStringList>
#include <vector>

#include "WindowFixture.h"

namespace qlltest {

// WindowEnv's default equipment (E1: P1, P2; E2: Q1, Q2) in the one-section INI form.
QString oneSectionEquipment();

// Puts sampleRows() into the window's database and sets the window's range to their three days.
void loadSampleRows(WindowEnv& env, qll::TQuarnLoaderLogAnalysis_Main& w);

// GET RECIPE, both arrows and the search, everything ticked as the lists come.
void searchAll(qll::TQuarnLoaderLogAnalysis_Main& w);

// A window over a database holding `rows`, its range from14..to14 (yyyyMMddHHmmss).
struct LogWindow {
  LogWindow(const std::vector<LogRow>& rows, const QString& from14, const QString& to14,
            const QString& equipmentIni = WindowEnv::defaultEquipment());
  QStringList shown() const { return env.dialogs.texts(); }

  WindowEnv env;
  qll::TQuarnLoaderLogAnalysis_Main* w;
};

// A window over a database holding sampleRows() (NUM 1..300), its range covering them all.
struct SampleLog : LogWindow {
  explicit SampleLog(const QString& equipmentIni = WindowEnv::defaultEquipment());
  // The search over the whole range: vaSpread1 holds the 300 records, grid row r = NUM r.
  // Throws when it finds anything else; clears the boxes shown so far.
  void search();
};

}  // namespace qlltest
