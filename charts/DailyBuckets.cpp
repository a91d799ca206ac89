/*
 * Counts the daily chart by the buckets in force and recounts it when they change. The buckets
 * decide both how finely the rows are fetched and which counting routine runs.
 */
#include "charts/DailyBuckets.h"

#include <QTabWidget>

#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "charts/ChartBuild.h"
#include "charts/EquipmentView.h"

namespace qll {

charts::ChartData DailyChartData(TQuarnLoaderLogAnalysis_Main& w) {
  const charts::TimeBuckets b = DailyChartBuckets();
  // A production day from 07:00 needs rows told apart by hour, one from 06:30 by minute.
  const std::unique_ptr<charts::ChartRows> counted =
      charts::ChartRowsOf(w, {{charts::RowField::Eqp, charts::RowField::Process}, charts::DetailForBuckets(b)});
  const charts::ChartRows& rows = *counted;
  if (b.kind == charts::BucketKind::ProductionDay && b.dayStart == QTime(0, 0))
    return charts::CountDaily(rows, charts::TickedSeries(w), w.StartDate, w.EndDate,
                              &TQuarnLoaderLogAnalysis_Main::ShortDateText);
  // A range from one day start to another ends on the first instant of the last production day.
  const QDate last = b.dayStart > QTime(0, 0) ? w.EndDate.addDays(-1) : w.EndDate;
  // With a 07:00 start, 3 to 4 May is the single day 3 May; equal dates would end before they
  // start, so the end is raised to the start.
  return charts::CountInBuckets(rows, charts::TickedSeries(w), w.StartDate, std::max(last, w.StartDate), b,
                                &TQuarnLoaderLogAnalysis_Main::ShortDateText);
}

void ApplyTimeBuckets(TQuarnLoaderLogAnalysis_Main& w, const charts::TimeBuckets& buckets) {
  SetDailyChartBuckets(buckets);
  if (!w.IsTabVisible(w.TabSheet2)) return;
  // Set before PageControl1Change, which passes over a tab that is not stale.
  w.DailyChartStale = true;
  if (EquipmentView* view = EquipmentViewOf(w)) view->markStale();
  // The tab on show is counted again at once.
  if (w.PageControl1->currentWidget() == w.TabSheet2) w.PageControl1Change();
  if (EquipmentView* view = EquipmentViewOf(w); view && w.PageControl1->currentWidget() == view) view->Build();
}

}  // namespace qll
