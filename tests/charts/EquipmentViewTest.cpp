// The equipment view: production days, the cross-tab against GROUP BY, the menu switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <map>

#include "ChartSupport.h"
#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "charts/EquipmentCounting.h"
#include "charts/EquipmentView.h"
#include "common/TestSupport.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"

using qll::TQuarnLoaderLogAnalysis_Main;
using namespace charttest;

namespace {

// The lookup goes by object name through all of the window's descendants and gives null when
// nothing matches, so renaming the action crashes the trigger() calls below instead of failing an
// expectation.
QAction* action(TQuarnLoaderLogAnalysis_Main& w, const char* name) { return w.findChild<QAction*>(name); }

// A page that is not in the tab widget has index -1, which isTabVisible answers with false, so a
// missing tab and a hidden one read the same here.
bool tabShown(TQuarnLoaderLogAnalysis_Main& w) {
  return w.PageControl1->isTabVisible(w.PageControl1->indexOf(qll::EquipmentViewOf(w)));
}

}  // namespace

TEST(ProductionDay, BoundariesOfTheDayStart) {
  struct Case {
    const char* dtime;
    QTime start;
    const char* day;
  };
  // With a 07:00 start, 06:59:59 on the 13th still belongs to the 12th and 07:00:00 opens the
  // 13th. The New Year row carries the step back across month and year, and the eight-digit text
  // has no time, so it counts as midnight and falls to the day before.
  const Case cases[] = {
      {"20041213065959", QTime(7, 0), "20041212"}, {"20041213070000", QTime(7, 0), "20041213"},
      {"20041213235959", QTime(7, 0), "20041213"}, {"20041214000000", QTime(7, 0), "20041213"},
      {"20041214000000", QTime(0, 0), "20041214"}, {"20041213235959", QTime(0, 0), "20041213"},
      {"20050101000000", QTime(7, 0), "20041231"}, {"20041213", QTime(7, 0), "20041212"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qll::charts::ProductionDay(QByteArray(c.dtime), c.start).toString("yyyyMMdd"), c.day)
        << c.dtime << " from " << c.start.toString().toStdString();
  // Month 13 makes no date, and the function has to throw rather than put the row in some day.
  EXPECT_THROW(qll::charts::ProductionDay(QByteArray("2004131307"), QTime(7, 0)), qll::Error);
}

// Switched on, the tab comes after the four chart tabs with a search; its cross-tab equals
// GROUP BY per production day from 07:00, its totals both ways add up, the chart shows the same.
TEST(EquipmentView, CrossTabEqualsGroupByPerProductionDay) {
  qlltest::SampleLog log;
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  // The day start has to match the 070000 and 065959 limits in the SQL below; changing one without
  // the other shifts the early rows to a different day.
  qll::SetProductionDayStart(QTime(7, 0));
  log.search();
  EXPECT_FALSE(tabShown(w)) << "off until switched on";
  // trigger() flips the switch, so it turns the view on only because the setting starts off, as
  // the line before has just checked.
  action(w, "ShowEquipmentView")->trigger();
  ASSERT_TRUE(tabShown(w));
  EXPECT_EQ(w.PageControl1->indexOf(qll::EquipmentViewOf(w)), w.PageControl1->indexOf(w.TabSheet5) + 1);
  EXPECT_EQ(w.PageControl1->tabText(w.PageControl1->indexOf(qll::EquipmentViewOf(w))), "Equipment");

  // Making the tab current is what gets the view built, so the table is read only after this.
  w.PageControl1->setCurrentWidget(qll::EquipmentViewOf(w));
  QTableWidget* table = qll::EquipmentViewOf(w)->table();
  ASSERT_GT(table->rowCount(), 1);
  const int cols = table->columnCount();
  std::map<QString, QString> shown;
  // Column 0 holds the series name, and the last row and last column hold totals; leaving them out
  // keeps only real counts, under keys such as "E1[P1]|" followed by the short date.
  for (int r = 0; r + 1 < table->rowCount(); ++r)
    for (int c = 1; c + 1 < cols; ++c)
      shown[table->item(r, 0)->text() + "|" + table->horizontalHeaderItem(c)->text()] = table->item(r, c)->text();

  std::map<QString, QString> grouped;
  // The range starts on the 12th because rows before 07:00 on the 13th belong there: that day runs
  // from 20041212070000 to 20041213065959. The limits compare as text, which works because the
  // digits have a fixed width.
  for (QDate day = QDate(2004, 12, 12); day <= QDate(2004, 12, 15); day = day.addDays(1))
    for (const QString& g : qlltest::queryRows(log.env.dbPath(), "SELECT EQP, PROCESS, COUNT(*) FROM LD_MAIN WHERE DTIME >= '" +
                                                                     day.toString("yyyyMMdd") + "070000' AND DTIME <= '" +
                                                                     day.addDays(1).toString("yyyyMMdd") +
                                                                     "065959' GROUP BY EQP, PROCESS")) {
      const QStringList v = g.split('|');
      grouped[v[0] + "[" + v[1] + "]|" + TQuarnLoaderLogAnalysis_Main::ShortDateText(day)] = v[2];
    }
  ASSERT_FALSE(grouped.empty());
  // A key the table lacks is inserted by operator[] as an empty text, so a missing cell fails the
  // comparison instead of passing unnoticed.
  for (const auto& [key, count] : grouped) EXPECT_EQ(shown[key], count) << key.toStdString();
  for (const auto& [key, count] : shown)
    if (!grouped.count(key)) {
      EXPECT_EQ(count, "0") << key.toStdString();
    }

  // Totals both ways: each row's last cell, each column's last row, the corner is the search's count.
  for (int r = 0; r < table->rowCount(); ++r) {
    qint64 sum = 0;
    // The totals row is summed as well, and the column loop below includes the totals column, so
    // the corner cell is checked from both directions.
    for (int c = 1; c + 1 < cols; ++c) sum += table->item(r, c)->text().toLongLong();
    EXPECT_EQ(table->item(r, cols - 1)->text().toLongLong(), sum) << "row " << r;
  }
  for (int c = 1; c < cols; ++c) {
    qint64 sum = 0;
    for (int r = 0; r + 1 < table->rowCount(); ++r) sum += table->item(r, c)->text().toLongLong();
    EXPECT_EQ(table->item(table->rowCount() - 1, c)->text().toLongLong(), sum) << "column " << c;
  }
  EXPECT_EQ(table->item(table->rowCount() - 1, cols - 1)->text(), w.Label2->text());

  const ChartView chart = readChart(qll::EquipmentViewOf(w)->chart());
  ASSERT_EQ(chart.legends.size(), table->rowCount() - 1);
  for (int s = 0; s < chart.legends.size(); ++s) {
    EXPECT_EQ(chart.legends[s], table->item(s, 0)->text());
    // Point p of the chart stands in table column p + 1, after the name column.
    for (int p = 0; p < chart.labels.size(); ++p)
      EXPECT_EQ(chart.values[s][p], table->item(s, p + 1)->text().toDouble());
  }
  // Switched off again, the tab goes at once; the designed tabs stay.
  action(w, "ShowEquipmentView")->trigger();
  EXPECT_FALSE(tabShown(w));
  EXPECT_TRUE(w.IsTabVisible(w.TabSheet2));
}

// A DTIME that is no date stops the build with the error box and leaves the view to build again.
TEST(EquipmentView, ABadDTimeIsReportedAndTheViewStaysStale) {
  qlltest::SampleLog log;
  TQuarnLoaderLogAnalysis_Main& w = *log.w;
  qll::SetShowEquipmentView(true);
  log.search();
  // The cell is overwritten in the grid after the search and before the view is first shown; the
  // database keeps its valid text, so the message can only come from counting the grid's rows.
  w.vaSpread1->SetCol(2);
  w.vaSpread1->SetRow(5);
  w.vaSpread1->SetText("2004XX13070000");
  w.PageControl1->setCurrentWidget(qll::EquipmentViewOf(w));
  ASSERT_EQ(log.env.dialogs.shown.size(), 1u);
  EXPECT_EQ(log.env.dialogs.shown[0].kind, qll::ScriptedDialogs::Shown::Kind::StopBox);
  EXPECT_TRUE(log.env.dialogs.shown[0].text.contains("2004XX13070000"));
  EXPECT_TRUE(qll::EquipmentViewOf(w)->stale());
}
