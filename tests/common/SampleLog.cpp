/*
 * Sets up a program window over a test database: rows are inserted, the time range is set to
 * match, and the searches are run by calling the click handlers directly. SampleLog is a LogWindow
 * filled with the sample rows.
 */
#include "SampleLog.h"

#include <stdexcept>
#include <string>

#include "platform/spread/Spread.h"

namespace qlltest {

namespace {
const QString kSampleFrom = QStringLiteral("20041213000000");
const QString kSampleTo = QStringLiteral("20041215235959");
}  // namespace

QString oneSectionEquipment() {
  return "[Folder]\n"
         "Equipment1\\EquipID=E1\nEquipment1\\ProcessNO=P1\nEquipment1\\ProcessNO2=P2\n"
         "Equipment2\\EquipID=E2\nEquipment2\\ProcessNO=Q1\nEquipment2\\ProcessNO2=Q2\n";
}

void loadSampleRows(WindowEnv& env, qll::TQuarnLoaderLogAnalysis_Main& w) {
  insertRows(env.dbPath(), sampleRows());
  setRange(w, kSampleFrom, kSampleTo);
}

// Runs the selection steps from recipe to lot to CST before the final search.
void searchAll(qll::TQuarnLoaderLogAnalysis_Main& w) {
  w.GETRECIPEClick();
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.SearchClick();
}

LogWindow::LogWindow(const std::vector<LogRow>& rows, const QString& from14, const QString& to14,
                     const QString& equipmentIni)
    : env(equipmentIni), w(&env.open()) {
  insertRows(env.dbPath(), rows);
  setRange(*w, from14, to14);
}

SampleLog::SampleLog(const QString& equipmentIni) : LogWindow(sampleRows(), kSampleFrom, kSampleTo, equipmentIni) {}

void SampleLog::search() {
  searchAll(*w);
  // Fails early with the dialog texts, which often say why rows are absent.
  if (w->vaSpread1->MaxRows() != 300)
    throw std::runtime_error("the search found " + std::to_string(w->vaSpread1->MaxRows()) +
                             " rows, not the 300 sample records: " + env.dialogs.texts().join(" / ").toStdString());
  // Cleared after the check, so a test sees just the dialogs it causes itself.
  env.dialogs.clear();
}

}  // namespace qlltest
