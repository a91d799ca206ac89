// All four charts on a week of a busy loader: 20 equipments, hundreds of recipes and lots.
// Set QLL_CHART_SHOTS to a folder to keep a picture of each chart tab.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTabWidget>
#include <random>
#include <set>

#include "ChartSupport.h"
#include "common/TestSupport.h"
#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"

using qll::TQuarnLoaderLogAnalysis_Main;
using namespace charttest;

namespace {

// A day has 2000 / 25 = 80 lots, so the week holds 560 lots and 14,000 rows. The counts expected
// on the charts follow from these constants.
constexpr int kEquipments = 20;
constexpr int kDays = 7;
constexpr int kRowsPerDay = 2000;
constexpr int kRecipes = 300;

// Odd equipments run two processes, even ones one.
QString equipmentIni() {
  QString ini = "[Folder]\n";
  for (int e = 1; e <= kEquipments; ++e) {
    ini += QString("Equipment%1\\EquipID=LDR-%2\n").arg(e).arg(e, 2, 10, QChar('0'));
    ini += QString("Equipment%1\\ProcessNO=LOAD\n").arg(e);
    ini += QString("Equipment%1\\ProcessNO2=%2\n").arg(e).arg(e % 2 ? "UNLOAD" : "*");
  }
  return ini;
}

std::vector<qlltest::LogRow> weekOfRows(const QDate& first) {
  // The seed is fixed and the draws use plain remainders: the standard prescribes the output of
  // mt19937 but not that of its distributions, so the same week comes out with any standard
  // library.
  std::mt19937 rng(2004);
  std::vector<qlltest::LogRow> rows;
  // Runs on across the days, LT00000 to LT00559, so no lot number returns on a later day and the
  // lot chart gets one point per lot.
  int lot = 0;
  for (int d = 0; d < kDays; ++d) {
    const QString day = first.addDays(d).toString("yyyyMMdd");
    for (int i = 0; i < kRowsPerDay; i += 25, ++lot) {
      // A lot of 25 wafers runs one recipe on one loader.
      const int e = int(rng() % kEquipments) + 1;
      // The second draw happens for odd equipments alone, about a third of whose lots are
      // unloaded. Adding or dropping a draw here shifts all later random values.
      const bool unload = e % 2 && rng() % 3 == 0;
      const QString recipe = QString("RCP-%1").arg(int(rng() % kRecipes), 3, 10, QChar('0'));
      // Spreads the lot starts over twelve hours, 540 seconds apart. The last lot starts at 1975 *
      // 43200 / 2000 = 42660 s and its 25th wafer falls at 12:16:00, so addSecs does not wrap past
      // midnight into the wrong day.
      const int second = int(i * 43200 / kRowsPerDay);
      for (int w = 1; w <= 25; ++w) {
        const int t = second + w * 60;
        rows.push_back({day + QTime(0, 0).addSecs(t).toString("HHmmss"), recipe, QString("LT%1").arg(lot, 5, 10, QChar('0')),
                        "C1", QString::number(w), QString("LDR-%1").arg(e, 2, 10, QChar('0')), unload ? "UNLOAD" : "LOAD"});
      }
    }
  }
  return rows;
}

// Member pointers let one table name the page and chart to be looked up in the window.
struct Shot {
  const char* file;
  QWidget* TQuarnLoaderLogAnalysis_Main::*page;
  qll::TChartFX* TQuarnLoaderLogAnalysis_Main::*chart;
  int points;
};

TEST(RealisticCharts, EveryWaferIsCountedOnceOnEachChart) {
  const QDate first(2004, 12, 13);
  const std::vector<qlltest::LogRow> rows = weekOfRows(first);
  qlltest::LogWindow log(rows, first.toString("yyyyMMdd") + "000000",
                         first.addDays(kDays - 1).toString("yyyyMMdd") + "235959", equipmentIni());
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  ASSERT_NO_FATAL_FAILURE(search(w));
  ASSERT_EQ(w.vaSpread1->MaxRows(), int(rows.size()));
  w.show();

  // 560 random draws need not hit all 300 recipes, so the expected number is taken from the rows
  // themselves.
  std::set<QString> recipes;
  for (const qlltest::LogRow& r : rows) recipes.insert(r.recipe);

  const QString shots = qEnvironmentVariable("QLL_CHART_SHOTS");
  // A lot has a single recipe, so there are as many pairs of recipe and lot as lots: 560 points on
  // both of the last charts.
  const Shot tabs[] = {{"daily.png", &TQuarnLoaderLogAnalysis_Main::TabSheet2, &TQuarnLoaderLogAnalysis_Main::ChartFX1, kDays},
                       {"recipe.png", &TQuarnLoaderLogAnalysis_Main::TabSheet3, &TQuarnLoaderLogAnalysis_Main::ChartFX2,
                        int(recipes.size())},
                       {"lot.png", &TQuarnLoaderLogAnalysis_Main::TabSheet4, &TQuarnLoaderLogAnalysis_Main::ChartFX3,
                        int(rows.size() / 25)},
                       {"recipe_lot.png", &TQuarnLoaderLogAnalysis_Main::TabSheet5, &TQuarnLoaderLogAnalysis_Main::ChartFX4,
                        int(rows.size() / 25)}};
  for (const Shot& s : tabs) {
    SCOPED_TRACE(s.file);
    w.PageControl1->setCurrentWidget(w.*s.page);
    const ChartView v = readChart(w.*s.chart);
    // Ten odd equipments with two processes and ten even ones with one give 30 series.
    EXPECT_EQ(v.legends.size(), kEquipments * 3 / 2);
    EXPECT_EQ(v.labels.size(), s.points);
    EXPECT_EQ(total(v), double(rows.size()));
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      // The chart draws from the event loop, as it does in the program.
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      EXPECT_TRUE(w.grab().save(shots + "/" + s.file));
    }
  }
}

}  // namespace
