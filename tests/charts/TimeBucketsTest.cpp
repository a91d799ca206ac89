// Production days, shifts and hours on the daily chart.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTimeEdit>

#include "ChartSupport.h"
#include "app/MainWindow.h"
#include "app/ProductionDayDialog.h"
#include "app/ProgramSettings.h"
#include "charts/DailyBuckets.h"
#include "charts/EquipmentCounting.h"
#include "common/TestSupport.h"
#include "platform/chartfx/ChartFX.h"

using qll::charts::BucketKind;
using qll::charts::TimeBuckets;
using namespace charttest;

namespace {

// The position in this list is the shift number. Shift 2 starts at 23:00 and runs to 07:00 of the
// next date.
const std::vector<QTime> kShifts = {QTime(7, 0), QTime(15, 0), QTime(23, 0)};

// The rows differ in their time alone, so they all belong to the one series that e1p1() asks for
// and the bucket is the only thing that can vary.
qll::charts::RowRecords records(const std::vector<const char*>& dtimes) {
  std::vector<qll::charts::RowRecord> rows;
  for (const char* d : dtimes) rows.push_back({d, "R1", "L1", "E1", "P1"});
  return qll::charts::RowRecords(std::move(rows));
}

std::vector<qll::charts::SeriesPair> e1p1() { return {{"E1", "P1"}}; }

QString iso(const QDate& d) { return d.toString("MM-dd"); }

// "label=count" for each point.
QStringList points(const qll::charts::ChartData& d) {
  QStringList out;
  // Reads the first series only, which is enough because the callers count a single equipment and
  // process.
  for (int p = 0; p < d.pointCount(); ++p) out << d.labels[std::size_t(p)] + "=" + QString::number(d.values[0][std::size_t(p)]);
  return out;
}

}  // namespace

TEST(Shifts, BoundariesAndTheShiftAcrossMidnight) {
  struct Case {
    const char* dtime;
    const char* day;
    int shift;
  };
  // Most boundaries are tried at their last second before and at the start itself: 06:59:59 on the
  // 13th still belongs to shift 2 of the 12th, 07:00:00 opens shift 0 of the 13th. The last case
  // carries the night shift back over the turn of the year.
  const Case cases[] = {
      {"20041213065959", "20041212", 2}, {"20041213070000", "20041213", 0}, {"20041213145959", "20041213", 0},
      {"20041213150000", "20041213", 1}, {"20041213225959", "20041213", 1}, {"20041213230000", "20041213", 2},
      {"20041213235959", "20041213", 2}, {"20041214000000", "20041213", 2}, {"20041214065959", "20041213", 2},
      {"20041214070000", "20041214", 0}, {"20050101000000", "20041231", 2},
  };
  for (const Case& c : cases) {
    const auto [day, shift] = qll::charts::ShiftOf(QByteArray(c.dtime), kShifts);
    EXPECT_EQ(day.toString("yyyyMMdd"), c.day) << c.dtime;
    EXPECT_EQ(shift, c.shift) << c.dtime;
  }
}

TEST(Buckets, CountAtTheBoundariesAndWidenToEveryRow) {
  // Three times on the 13th and three on the 14th, chosen a second before and exactly at 07:00 and
  // midnight, so that a boundary off by one second moves a count.
  const auto rows = records({"20041213065959", "20041213070000", "20041213235959", "20041214000000", "20041214065959",
                             "20041214070000"});
  struct Case {
    const char* what;
    TimeBuckets buckets;
    QStringList expected;
  };
  // The range asked for is the 13th alone; points outside it appear because rows fall there. With
  // shifts, 15:00 on the 13th has no row yet keeps its point with 0, and the 23:00 shift takes
  // 23:59:59, 00:00:00 and 06:59:59. With the single start at 22:00, both 06:59:59 and 07:00:00 on
  // the 13th go to the shift begun on the 12th.
  const Case cases[] = {
      {"production day from 07:00", {BucketKind::ProductionDay, QTime(7, 0), {}}, {"12-12=1", "12-13=4", "12-14=1"}},
      {"calendar day", {BucketKind::ProductionDay, QTime(0, 0), {}}, {"12-13=3", "12-14=3"}},
      {"shifts",
       {BucketKind::Shift, QTime(7, 0), kShifts},
       {"12-12 23:00=1", "12-13 07:00=1", "12-13 15:00=0", "12-13 23:00=3", "12-14 07:00=1"}},
      {"one shift a day at 22:00", {BucketKind::Shift, QTime(7, 0), {QTime(22, 0)}}, {"12-12 22:00=2", "12-13 22:00=4"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(points(qll::charts::CountInBuckets(rows, e1p1(), QDate(2004, 12, 13), QDate(2004, 12, 13), c.buckets, &iso)),
              c.expected)
        << c.what;

  // Hours of the production day 13th from 07:00: 24 points plus the rows' own hours around them.
  const auto hours = qll::charts::CountInBuckets(rows, e1p1(), QDate(2004, 12, 13), QDate(2004, 12, 13),
                                                 {BucketKind::Hour, QTime(7, 0), {}}, &iso);
  // Stops the test here on a wrong count, since the fixed positions below would otherwise read
  // past the end.
  ASSERT_EQ(hours.pointCount(), 26);
  EXPECT_EQ(points(hours).first(), "12-13 06:00=1");
  EXPECT_EQ(points(hours)[1], "12-13 07:00=1");
  // Position 1 is 07:00, so midnight, 17 hours later, is position 18.
  EXPECT_EQ(points(hours)[18], "12-14 00:00=1");
  EXPECT_EQ(points(hours).last(), "12-14 07:00=1");
}

// Chosen in the dialog, kept for the next run, and the daily chart on show is counted again at once.
TEST(Buckets, TheDialogsChoiceIsKeptAndRecountsTheDailyChart) {
  qlltest::SampleLog log;
  qll::TQuarnLoaderLogAnalysis_Main& w = *log.w;
  log.search();
  w.PageControl1->setCurrentWidget(w.TabSheet2);
  const ChartView designed = readChart(w.ChartFX1);
  ASSERT_EQ(designed.labels.size(), 3);  // the designed chart: three calendar days

  // The dialog is never shown: its widgets are set directly and chosen() is read from them. It has
  // to open with the settings in force, here midnight.
  qll::ProductionDayDialog dialog(qll::DailyChartBuckets());
  EXPECT_EQ(dialog.dayStart->time(), QTime(0, 0));
  EXPECT_EQ(dialog.bucket->currentIndex(), 0);
  dialog.dayStart->setTime(QTime(7, 0));
  dialog.bucket->setCurrentIndex(1);
  // The starts are entered in reverse, 19:00 before 07:00, and the third is switched off. The list
  // kept must come out in ascending order with just these two.
  dialog.shiftOn[0]->setChecked(true);
  dialog.shiftStart[0]->setTime(QTime(19, 0));
  dialog.shiftOn[1]->setChecked(true);
  dialog.shiftStart[1]->setTime(QTime(7, 0));
  dialog.shiftOn[2]->setChecked(false);
  qll::ApplyTimeBuckets(w, dialog.chosen());

  // Read back through the settings and not from the dialog, which shows that the choice was
  // stored.
  const TimeBuckets kept = qll::DailyChartBuckets();
  EXPECT_EQ(kept.dayStart, QTime(7, 0));
  EXPECT_EQ(kept.kind, BucketKind::Shift);
  EXPECT_EQ(kept.shiftStarts, (std::vector<QTime>{QTime(7, 0), QTime(19, 0)}));

  // No search runs between the change and this reading, so the new labels can only come from a
  // recount of the rows already found.
  const ChartView shifts = readChart(w.ChartFX1);
  EXPECT_EQ(total(shifts), total(designed)) << "every row still counts once";
  // Three days of two shifts make six points, and the night before may add one. The check also
  // guards the two labels read below.
  ASSERT_GE(shifts.labels.size(), 6);
  EXPECT_TRUE(shifts.labels[0].endsWith(" 19:00")) << shifts.labels[0].toStdString();  // the night before the 13th
  EXPECT_TRUE(shifts.labels[1].endsWith(" 07:00")) << shifts.labels[1].toStdString();
}
