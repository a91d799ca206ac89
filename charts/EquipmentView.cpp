/*
 * Shows one set of counts as a chart and as a cross-tab, and counts only when its tab is opened
 * while stale. FollowChartTabs marks the view stale as the chart tabs come up, the tab widget's
 * currentChanged then leads to Build, and Build clears the mark. InstallEquipmentView has to come
 * first, since the later functions look the view up and leave the tabs alone when there is none.
 */
#include "charts/EquipmentView.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "charts/ChartBuild.h"
#include "charts/ChartLoad.h"
#include "charts/EquipmentCounting.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/ui/WaitCursor.h"

namespace qll {

EquipmentView::EquipmentView(TQuarnLoaderLogAnalysis_Main& w) : QWidget(w.PageControl1), w_(w) {
  setObjectName(QStringLiteral("EquipmentView"));
  // The page is small: chart and cross-tab each get all of it, one at a time.
  auto* views = new QTabWidget(this);
  views->setObjectName(QStringLiteral("EquipmentViews"));
  views->setTabPosition(QTabWidget::South);
  views->setDocumentMode(true);
  chart_ = new TChartFX(views);
  chart_->setObjectName(QStringLiteral("EquipmentChart"));
  table_ = new QTableWidget(views);
  table_->setObjectName(QStringLiteral("EquipmentTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  views->addTab(chart_, QStringLiteral("Chart"));
  views->addTab(table_, QStringLiteral("Cross-tab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(views);
}

void EquipmentView::Build() {
  const WaitCursor wait;
  // A production day that starts after midnight: the range's end day holds only its first instants.
  const QTime dayStart = ProductionDayStart();
  // With 07:00 and an EndDate of the 5th, the last day is the 4th; a row later on the 5th would
  // still widen the range.
  const QDate last = dayStart > QTime(0, 0) ? w_.EndDate.addDays(-1) : w_.EndDate;
  const std::unique_ptr<charts::ChartRows> rows = charts::ChartRowsOf(
      w_, {{charts::RowField::Eqp, charts::RowField::Process}, charts::DetailForDayStart(dayStart)});
  // When StartDate equals EndDate, the step back would put the last day before the first, so it is
  // held at StartDate.
  const charts::ChartData data = charts::CountEquipmentDays(*rows, w_.StartDate, std::max(last, w_.StartDate), dayStart,
                                                            &TQuarnLoaderLogAnalysis_Main::ShortDateText);
  charts::LoadChart(chart_, data, QStringLiteral("Production day"));
  const charts::TextTable t = charts::CrossTab(data, QStringLiteral("EQP[PROCESS]"));
  // Clearing drops cells and headers but keeps the table's size, so the counts are set next, and
  // the column count before the labels that need those columns.
  table_->clear();
  table_->setColumnCount(int(t.header.size()));
  table_->setRowCount(int(t.rows.size()));
  table_->setHorizontalHeaderLabels(t.header);
  for (int r = 0; r < int(t.rows.size()); ++r)
    for (int c = 0; c < int(t.rows[std::size_t(r)].size()); ++c) {
      auto* item = new QTableWidgetItem(t.rows[std::size_t(r)][c]);
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(r, c, item);
    }
  table_->resizeColumnsToContents();
  // Comes last so that a Build ended by an exception leaves the view stale and the next visit
  // counts again.
  stale_ = false;
}

EquipmentView* InstallEquipmentView(TQuarnLoaderLogAnalysis_Main& w) {
  auto* view = new EquipmentView(w);
  const int index = w.PageControl1->addTab(view, QString::fromLatin1(EquipmentView::kCaption));
  w.PageControl1->setTabVisible(index, false);
  // The view is the connection's context, so the connection ends with it and the captured pointer
  // is not used afterwards.
  QObject::connect(w.PageControl1, &QTabWidget::currentChanged, view, [&w, view] {
    if (w.PageControl1->currentWidget() == view && view->stale()) RunGuarded(w.dialogs(), [view] { view->Build(); });
  });
  return view;
}

EquipmentView* EquipmentViewOf(const TQuarnLoaderLogAnalysis_Main& w) {
  return w.PageControl1 ? w.PageControl1->findChild<EquipmentView*>() : nullptr;
}

void FollowChartTabs(TQuarnLoaderLogAnalysis_Main& w, bool chartTabsVisible) {
  EquipmentView* view = EquipmentViewOf(w);
  if (!view) return;
  // Marked even while the view is switched off, so switching it on later does not show counts of
  // an earlier search.
  if (chartTabsVisible) view->markStale();
  // Hiding the current tab makes Qt select another; the blocker keeps that currentChanged from
  // reaching its listeners.
  const QSignalBlocker block(w.PageControl1);
  w.PageControl1->setTabVisible(w.PageControl1->indexOf(view), chartTabsVisible && ShowEquipmentView());
}

void SwitchEquipmentView(TQuarnLoaderLogAnalysis_Main& w, bool on) {
  // Stored before the lookup, so the choice holds without a view and FollowChartTabs reads it at
  // its next call.
  SetShowEquipmentView(on);
  EquipmentView* view = EquipmentViewOf(w);
  if (!view) return;
  // TabSheet2 serves as the sign that the chart tabs are up; while they are down the view stays
  // hidden.
  const bool up = w.IsTabVisible(w.TabSheet2);
  w.PageControl1->setTabVisible(w.PageControl1->indexOf(view), up && on);
}

}  // namespace qll
