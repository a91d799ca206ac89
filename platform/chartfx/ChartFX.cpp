/*
 * Draws a bar chart with QCustomPlot behind a data-loading interface of series, points and axis
 * handles. A load runs from OpenDataEx through Set_ValueEx and the label setters to CloseData,
 * where pushData makes one bars object per series. pushView then copies the table into the bars,
 * and runs again when order, stacking or visibility changes. applyWindow, onKeyRange and
 * updateValueRange keep both axes and the scroll bar in step, while onAfterLayout fits the window
 * to the width the plot really got. Bars, tickers and overlay point into Impl, so the plot must be
 * deleted before it.
 */
#include "platform/chartfx/ChartFX.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/chartfx/ChartFXParts.h"
#include "platform/chartfx/ChartTable.h"
#include "platform/ui/Dialogs.h"
#include "platform/workbook/Workbook.h"

namespace qll {

using cfx::AxisState;

namespace {
// Sizes the axes array, so the category axis must keep the highest index of the axes.
constexpr int kAxisCount = kCategoryAxis + 1;
constexpr int kMaxSeries = 32767;                  // series indexes arrive as 16-bit numbers
constexpr int kMaxLabelIndex = 10'000'000;         // labels may be set before the load that sizes them
constexpr int kMaxVisiblePoints = 1000;            // zooming out stops here; more bars are a blur
// How often onAfterLayout may refit the window for one size. New tick labels can change the width
// of the axis area, which asks for another fit; the limit ends that circle.
constexpr int kRelayoutBudget = 3;

// Must hold before an index from outside is used on the axes array.
bool validAxis(int axis) { return axis >= 0 && axis < kAxisCount; }

// Hidden series and, while one series is pointed at, the others: their colour mixed with white.
QColor faded(const QColor& c) {
  // Moves a channel three quarters of the way to 255, in whole numbers: 100 becomes 100 + 116 =
  // 216, and 255 stays.
  auto mix = [](int v) { return v + (255 - v) * 3 / 4; };
  return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}
}  // namespace

// Everything the widget holds. The child widgets have the chart as their parent, and the bars
// belong to the plot, so the plain pointers here are not deleted one by one.
struct TChartFX::Impl {
  explicit Impl(TChartFX* owner) : q(owner) {}

  TChartFX* q;
  // Borrowed from SetDialogs and not deleted here; while it is null, boxes() makes and uses
  // ownDialogs.
  Dialogs* dialogs = nullptr;
  std::unique_ptr<QtDialogs> ownDialogs;
  QCustomPlot* plot = nullptr;
  QToolBar* toolBar = nullptr;
  QToolBar* dataBar = nullptr;
  QAction* stackedAction = nullptr;
  QAction* sortedAction = nullptr;
  QScrollBar* scroll = nullptr;
  cfx::ChartOverlay* overlay = nullptr;
  QMetaObject::Connection percentMirror;  // the second value axis repeats the first outside the sorted view
  // Owned by the plot's layout while legendPlaced is true and by nobody otherwise, which the
  // destructor has to settle.
  QCPLayoutGrid* legendCell = nullptr;
  std::vector<int> legendLayout;  // series listed, rows and text width of the legend as built
  bool legendPlaced = false;
  QCPBarsGroup* group = nullptr;
  // The index is the series number. The objects belong to the plot and go through removePlottable.
  std::vector<cfx::LabelledBars*> bars;
  cfx::BarLabelStyle labelStyle;
  // The tickers keep addresses of these entries, so the array must stay where it is.
  AxisState axes[kAxisCount];

  bool toolBarOn = false;
  bool legendOn = false;

  cfx::ChartTable table;
  // The series pointed at in the legend, or -1 for none.
  int highlighted = -1;

  // True from OpenDataEx to CloseData. In between the table already has its new size while the
  // bars still show the previous load, so drawing and pointing are held back.
  bool loading = false;
  bool autoWindow = true;  // the window follows the widget's width until the user moves it
  // Set around applyWindow's own range change, so that onKeyRange does not take it for a move by
  // the user.
  bool settingRange = false;
  int relayoutBudget = kRelayoutBudget;
  // The axis width that was last fitted; a layout that ends with the same width needs no further
  // work.
  int lastAxisWidth = -1;
  QSize lastPlotSize;

  void build();
  void buildToolBar();
  // The toolbar's file dialogs and messages go through these: the window's own, or plain ones.
  Dialogs& boxes();
  void saveImage(const QString& caption, const QString& filter, const QString& suffix,
                 bool (TChartFX::*save)(const QString&));
  void saveData();
  int extent() const;
  double axisPixels() const;
  void pushData();
  void pushView();
  void applyColors();
  void showPercentAxis(bool on);
  void setHighlight(int s);
  bool shown(int s) const { return table.shown(s); }
  // A window that starts at category n has its lower end at n - 0.5, so a lower end of 4.5 gives
  // 5.
  int firstShown() const { return std::max(0, static_cast<int>(std::lround(plot->xAxis->range().lower + 0.5))); }
  int legendSeriesAt(const QPointF& pos) const;
  int seriesOf(const QCPAbstractPlottable* plottable) const;
  bool barAt(const QPointF& pos, int& s, int& position) const;
  QString toolTipAt(const QPointF& pos) const;
  void applyWindow(int first);
  // Width a category needs in the view shown now: a readable label, and bars that are not slivers.
  double pointPixels() const;
  // Zooming out stops where grouped bars would get thinner than their minimum.
  int maxVisiblePoints() const;
  // Pixel rows of series s in the stack at a shown position, every non-zero count at least one row.
  bool stackSpan(int s, int position, int& top, int& bottom);
  // The stack's top row as drawn, for the total written above it.
  int stackTop(int position);
  const std::vector<int>& stackHeights(int position);
  // Heights per shown position for the scale they were made at; emptied when the scale or data change.
  std::unordered_map<int, std::vector<int>> stackCache;
  // Pixels per unit of the value axis for which stackCache was filled.
  double stackScale = 0;
  // Stacked or grouped by the chart's own choice, until the view is set.
  bool viewChosen = false;
  // True when it changed the view.
  bool chooseView();
  void onKeyRange(const QCPRange& range);
  void onScroll(int value);
  void onAfterLayout();
  void syncScroll();
  void updateValueRange();
  void updateLegend();
  void updateLegendWrap();
  void requestReplot();
  QSize exportSize() const;

  void setAxisMax(int axis, double max);
  void setAxisTitle(int axis, const QString& title);
  void setAxisDecimals(int axis, int decimals);
  void setAxisLabelAngle(int axis, int degrees);
  void setAxisStep(int axis, double step, bool minor);
  void setAxisAutoScale(int axis, bool on);
  void setPointLabel(int point, const QString& text);
};

// Runs once, from the constructor. The range connections come last, so the starting ranges set
// here do not pass through onKeyRange.
void TChartFX::Impl::build() {
  auto* box = new QVBoxLayout(q);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  toolBar = new QToolBar(q);
  toolBar->setObjectName(QStringLiteral("chartToolBar"));
  // The picture's commands and the data's commands, side by side in one row.
  dataBar = new QToolBar(q);
  dataBar->setObjectName(QStringLiteral("chartDataBar"));
  plot = new QCustomPlot(q);
  plot->setObjectName(QStringLiteral("chartPlot"));
  scroll = new QScrollBar(Qt::Horizontal, q);
  scroll->setObjectName(QStringLiteral("chartScroll"));
  auto* toolRow = new QHBoxLayout;
  toolRow->setContentsMargins(0, 0, 0, 0);
  toolRow->setSpacing(0);
  toolRow->addWidget(toolBar);
  toolRow->addWidget(dataBar);
  toolRow->addStretch(1);
  box->addLayout(toolRow);
  box->addWidget(plot, 1);
  box->addWidget(scroll);
  toolBar->setVisible(false);
  dataBar->setVisible(false);
  scroll->setVisible(false);
  buildToolBar();

  plot->setNotAntialiasedElements(QCP::aePlottables);
  plot->setNoAntialiasingOnDrag(true);

  QFont small = plot->font();
  small.setPointSizeF(8);
  labelStyle.font = small;

  QCPAxis* key = plot->xAxis;
  // The ticker gets addresses inside table and axes and two callbacks into this object, so it must
  // not outlive them.
  key->setTicker(QSharedPointer<cfx::PointTicker>::create(
      &table.labels(), &table.order(), &axes[kCategoryAxis], key, [this] { return extent(); }, [this] { return axisPixels(); }));
  key->grid()->setVisible(false);
  key->setSubTicks(false);
  key->setTickLabelFont(small);
  // Categories stand at whole numbers with half a unit on each side; this is the room of a single
  // category at 0.
  key->setRange(-0.5, 0.5);

  QCPAxis* value = plot->yAxis;
  value->setTicker(QSharedPointer<cfx::CountTicker>::create(&axes[kValueAxis]));
  value->setNumberFormat(QStringLiteral("f"));
  value->setNumberPrecision(0);
  value->setRange(0, 1);
  value->grid()->setSubGridVisible(false);
  value->setTickLabelFont(small);
  plot->yAxis2->setTicker(QSharedPointer<cfx::CountTicker>::create(&axes[kSecondValueAxis]));
  plot->yAxis2->setNumberFormat(QStringLiteral("f"));
  plot->yAxis2->setNumberPrecision(0);
  // Kept in a member because showPercentAxis has to cut this link for the sorted view and make it
  // again afterwards.
  percentMirror = QObject::connect(value, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot->yAxis2,
                                   qOverload<const QCPRange&>(&QCPAxis::setRange));

  // The legend gets its own column so that it never covers bars.
  QCPLegend* legend = plot->legend;
  legend->setVisible(false);
  legend->setFont(small);
  legend->setIconSize(12, 9);
  legend->setIconTextPadding(4);
  legend->setRowSpacing(0);
  legend->setColumnSpacing(6);
  legend->setMargins(QMargins(4, 3, 4, 3));
  // take() removes the legend from the inset without deleting it; the new cell adopts it two lines
  // on.
  plot->axisRect()->insetLayout()->take(legend);
  legendCell = new QCPLayoutGrid;
  legendCell->addElement(0, 0, legend);
  // An empty element fills the rest of the column. With the tiny stretch factor of the first row,
  // it keeps the legend at the top.
  legendCell->addElement(1, 0, new QCPLayoutElement(plot));
  legendCell->setRowStretchFactor(0, 0.001);
  legendCell->setMargins(QMargins(0, 6, 4, 0));

  group = new QCPBarsGroup(plot);
  // Bars of one category touch each other, since pushView already divides the whole group width
  // among them.
  group->setSpacingType(QCPBarsGroup::stAbsolute);
  group->setSpacing(0);

  // A layer above the one that holds the bars, so the overlay is painted over them.
  plot->addLayer(QStringLiteral("chartOverlay"), plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
  overlay = new cfx::ChartOverlay(plot, QStringLiteral("chartOverlay"), &labelStyle);
  overlay->percentAxis = plot->yAxis2;
  overlay->stackTop = [this](int position) { return stackTop(position); };

  // Without tracking, mouse moves arrive only while a button is held, and the legend could not
  // highlight a series under the pointer.
  plot->setMouseTracking(true);
  plot->installEventFilter(q);
  // An item that does not stand for a plottable, such as the note for folded series, casts to null
  // and is ignored.
  QObject::connect(plot, &QCustomPlot::legendClick, q, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
    const int s = entry ? seriesOf(entry->plottable()) : -1;
    if (s >= 0) q->SetSeriesVisible(s, !shown(s));
  });

  plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Drag and wheel act on the category axis alone; the value range is worked out from the data in
  // updateValueRange.
  plot->axisRect()->setRangeDrag(Qt::Horizontal);
  plot->axisRect()->setRangeZoom(Qt::Horizontal);

  QObject::connect(key, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), q,
                   [this](const QCPRange& r) { onKeyRange(r); });
  QObject::connect(plot, &QCustomPlot::afterLayout, q, [this] { onAfterLayout(); });
  QObject::connect(scroll, &QScrollBar::valueChanged, q, [this](int v) { onScroll(v); });
}

// Fills both bars. The actions call the public methods of the widget, so a click and a call in
// code take the same path.
void TChartFX::Impl::buildToolBar() {
  auto add = [this](const QString& text, const QString& name, auto slot) {
    QAction* action = toolBar->addAction(text);
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, q, slot);
  };
  add(QStringLiteral("PNG"), QStringLiteral("chartSavePng"), [this] {
    saveImage(QObject::tr("Save chart as PNG"), QObject::tr("PNG image (*.png)|*.png"), QStringLiteral("png"),
              &TChartFX::SaveAsPng);
  });
  add(QStringLiteral("PDF"), QStringLiteral("chartSavePdf"), [this] {
    saveImage(QObject::tr("Save chart as PDF"), QObject::tr("PDF document (*.pdf)|*.pdf"), QStringLiteral("pdf"),
              &TChartFX::SaveAsPdf);
  });
  add(QStringLiteral("Copy"), QStringLiteral("chartCopy"), [this] { q->CopyImage(); });
  add(QStringLiteral("Reset zoom"), QStringLiteral("chartResetZoom"), [this] { q->ResetZoom(); });

  auto toggle = [this](const QString& text, const QString& name, void (TChartFX::*set)(bool)) {
    QAction* action = dataBar->addAction(text);
    action->setObjectName(name);
    action->setCheckable(true);
    // The setters and chooseView block the action's signals while they check it, so such a call
    // does not come back here and does not emit viewChosen. The signal is sent after the setter
    // has run and carries both flags as they then stand.
    QObject::connect(action, &QAction::toggled, q, [this, set](bool on) {
      (q->*set)(on);
      emit q->viewChosen(table.stacked, table.sorted);
    });
    return action;
  };
  stackedAction = toggle(QStringLiteral("Stacked"), QStringLiteral("chartStacked"), &TChartFX::SetStacked);
  sortedAction = toggle(QStringLiteral("Sorted"), QStringLiteral("chartSorted"), &TChartFX::SetSorted);
  QAction* save = dataBar->addAction(QStringLiteral("Save data"));
  save->setObjectName(QStringLiteral("chartSaveData"));
  QObject::connect(save, &QAction::triggered, q, [this] { saveData(); });
  QAction* copy = dataBar->addAction(QStringLiteral("Copy data"));
  copy->setObjectName(QStringLiteral("chartCopyData"));
  QObject::connect(copy, &QAction::triggered, q, [this] { q->CopyData(); });
}

// The plain dialogs are made at first need and kept for later calls.
Dialogs& TChartFX::Impl::boxes() {
  if (dialogs) return *dialogs;
  if (!ownDialogs) ownDialogs = std::make_unique<QtDialogs>(q);
  return *ownDialogs;
}

// The save method comes as a member pointer, so PNG and PDF share the dialog, the file ending and
// the failure message.
void TChartFX::Impl::saveImage(const QString& caption, const QString& filter, const QString& suffix,
                               bool (TChartFX::*save)(const QString&)) {
  FileDialog dlg;
  dlg.kind = FileDialog::Kind::Save;
  dlg.name = QStringLiteral("ChartImageDialog");
  dlg.title = caption;
  dlg.filters = QStringList{filter};
  dlg.defaultExt = suffix;
  if (!boxes().execute(dlg) || dlg.fileName.isEmpty()) return;
  QString file = dlg.fileName;
  // "chart" becomes "chart.png", and "chart.jpg" becomes "chart.jpg.png", so the ending agrees
  // with what is written.
  if (!file.endsWith(u'.' + suffix, Qt::CaseInsensitive)) file += u'.' + suffix;
  if (!(q->*save)(file)) boxes().messageBox(QObject::tr("The chart could not be written to %1.").arg(file), caption);
}

void TChartFX::Impl::saveData() {
  const QString caption = QObject::tr("Save chart data");
  FileDialog dlg;
  dlg.kind = FileDialog::Kind::Save;
  dlg.name = QStringLiteral("ChartDataDialog");
  dlg.title = caption;
  dlg.filters = QStringList{QObject::tr("Excel workbook (*.xlsx)|*.xlsx"), QObject::tr("CSV text (*.csv)|*.csv")};
  dlg.defaultExt = QStringLiteral("xlsx");
  if (!boxes().execute(dlg) || dlg.fileName.isEmpty()) return;
  QString file = dlg.fileName;
  const bool named = file.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ||
                     file.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
  // The chosen filter counts from 0 in the order of the list above, so 1 is CSV. It decides only
  // for names that have neither ending; a typed .csv or .xlsx wins over the filter.
  if (!named) file += dlg.chosenFilter == 1 ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
  // SaveData reports failure by throwing, unlike the image methods, which return false.
  try {
    q->SaveData(file);
  } catch (const Error& e) {
    boxes().messageBox(QObject::tr("The chart data could not be written to %1.\n%2").arg(file, e.message()), caption);
  }
}

// Number of category positions the axis covers. A maximum set on the category axis wins over the
// loaded points: a maximum of 12 with 8 points gives 12 positions, the last 4 of them without
// bars.
int TChartFX::Impl::extent() const {
  const double max = axes[kCategoryAxis].max;
  if (max > 0 && std::isfinite(max)) return static_cast<int>(std::min<double>(std::llround(max), kMaxLabelIndex));
  return table.points();
}

double TChartFX::Impl::axisPixels() const {
  const int laidOut = plot->axisRect()->width();
  // A width this small means the layout has not run yet. A widget 800 wide is then taken to have
  // 630 pixels for the bars with a legend and 740 without.
  if (laidOut > 20) return laidOut;
  // Not laid out yet: the widget minus room for the value axis and the legend.
  return std::max(100, q->width() - (legendOn && table.series() > 0 ? 170 : 60));
}

// Brings the plot in line with a finished load. Bars are kept, dropped or added at the end, so
// that index, series number and colour stay together.
void TChartFX::Impl::pushData() {
  const int series = table.series();
  while (static_cast<int>(bars.size()) > series) {
    plot->removePlottable(bars.back());
    bars.pop_back();
  }
  while (static_cast<int>(bars.size()) < series) {
    // The constructor registers the bars with the plot, which then owns them.
    auto* b = new cfx::LabelledBars(plot->xAxis, plot->yAxis, &labelStyle);
    const QColor color = cfx::seriesColor(static_cast<int>(bars.size()));
    b->setPen(Qt::NoPen);
    b->setBrush(color);
    b->setWidthType(QCPBars::wtPlotCoords);
    b->setBarsGroup(group);
    bars.push_back(b);
  }
  for (int s = 0; s < series; ++s) bars[s]->setName(cfx::displayText(table.legend(s)));
  // The layout key holds no names, so it is emptied to make updateLegendWrap rebuild even when
  // series and sizes are the same as in the last load.
  legendLayout.clear();
  table.showAll();
  // Has to come before pushView, which lays the bars out by table.stacked.
  chooseView();
  highlighted = -1;
  pushView();
  updateLegend();
  // A new load starts at the first category with a window that follows the width, whatever the
  // user had zoomed to before.
  autoWindow = true;
  relayoutBudget = kRelayoutBudget;
  applyWindow(0);
}

// Puts the values into the bars as the view shows them: order, stacking, hidden series.
void TChartFX::Impl::pushView() {
  // Comes first, because the loops below read the table by shown position and not by data point.
  table.computeView();
  const int series = table.series();
  const int points = table.points();
  const bool stacked = table.stacked;
  // Group and stacks are taken apart and built again from the shown series, so a hidden series
  // leaves no gap.
  group->clear();
  // With all series hidden the count is 0; the floor of 1 keeps the division below valid.
  const int visible = std::max(table.visibleSeries(), 1);
  const double width = stacked ? cfx::kGroupWidth : cfx::kGroupWidth / visible;
  QCPBars* underneath = nullptr;
  for (int s = 0; s < series; ++s) {
    cfx::LabelledBars* b = bars[s];
    // Takes the bar out of the stack of the previous view before it is placed again.
    b->moveAbove(nullptr);
    // Only the bars that are drawn: a lot chart of a year has a few series over half a million
    // lots, nearly all of them empty in each series. Keys stay the positions, in order.
    QVector<QCPBarsData> column;
    for (int p = 0; p < points; ++p)
      if (const double v = table.valueAt(s, p); v != 0 && std::isfinite(v)) column.append(QCPBarsData(p, v));
    // The flag says that the keys are already sorted, which holds because p only goes up.
    b->data()->set(column, true);
    b->setWidth(width);
    b->setVisible(shown(s));
    // Stacked bars ask stackSpan for whole pixel rows; grouped bars get an empty function and no
    // such span.
    b->setStackSpan(stacked ? cfx::LabelledBars::StackSpan([this, s](int position, int& top, int& bottom) {
      return stackSpan(s, position, top, bottom);
    })
                            : cfx::LabelledBars::StackSpan());
    if (!shown(s)) continue;
    if (stacked) {
      b->setStackingGap(0);
      // Each shown series sits on the shown one before it: with series 1 hidden, series 2 sits on
      // series 0.
      b->moveAbove(underneath);
      underneath = b;
    } else {
      group->append(b);
    }
  }
  // Values, order or hidden series may have changed, and the cached heights depend on all three.
  stackCache.clear();
  // The overlay gets empty lists for what the view does not show: totals belong to the stacked
  // view, the cumulative line to the sorted one.
  overlay->totals = stacked ? table.totals() : std::vector<double>();
  overlay->barWidth = cfx::kGroupWidth;
  overlay->cumulative = table.sorted ? cfx::cumulativePercent(table.totals()) : std::vector<double>();
  showPercentAxis(table.sorted);
  applyColors();
}

// A bar is pale when its series is hidden or another one is pointed at; the legend text is pale
// for hidden series only.
void TChartFX::Impl::applyColors() {
  const QColor text = plot->legend->textColor();
  for (int s = 0; s < table.series(); ++s) {
    const QColor color = cfx::seriesColor(s);
    const bool dim = !shown(s) || (highlighted >= 0 && highlighted != s);
    bars[s]->setBrush(dim ? faded(color) : color);
    // Series folded into the legend's last note have no item of their own, so this can be null.
    if (auto* item = plot->legend->itemWithPlottable(bars[s]))
      item->setTextColor(shown(s) ? text : faded(text));
  }
}

void TChartFX::Impl::showPercentAxis(bool on) {
  QCPAxis* percent = plot->yAxis2;
  if (on) {
    // The percent scale is fixed, so it must stop following the first value axis before its own
    // range is set.
    QObject::disconnect(percentMirror);
    percent->setVisible(true);
    percent->setLabel(QObject::tr("Cumulative %"));
    // The 5 above 100 leaves the end of the cumulative line clear of the top edge.
    percent->setRange(0, 105);
  } else if (!percentMirror) {
    // The connection tests false once it has been cut, so this runs on the way back from the
    // sorted view and not at every pushView.
    percentMirror = QObject::connect(plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), percent,
                                     qOverload<const QCPRange&>(&QCPAxis::setRange));
    // The mirror passes on later changes only, so the present range is copied by hand.
    percent->setRange(plot->yAxis->range());
    percent->setLabel(cfx::displayText(axes[kSecondValueAxis].title));
    percent->setVisible(!axes[kSecondValueAxis].title.isEmpty());
  }
}

void TChartFX::Impl::setHighlight(int s) {
  // Mouse moves come in quick succession; one that stays on the same series costs no repaint.
  if (s == highlighted) return;
  highlighted = s;
  applyColors();
  requestReplot();
}

// Shows as many categories from first on as the width allows. With 30 categories, room for 12 and
// first = 5, the wanted range is 4.5 to 16.5, which is categories 5 to 16.
void TChartFX::Impl::applyWindow(int first) {
  const int ext = extent();
  const int count = std::max(1, std::min(ext, cfx::windowPoints(axisPixels(), pointPixels())));
  const QCPRange wanted(first - 0.5, first - 0.5 + count);
  settingRange = true;
  plot->xAxis->setRange(cfx::clampWindow(wanted, ext, maxVisiblePoints()));
  settingRange = false;
  // Called directly because the axis sends no signal when the range stays the same, while the data
  // or the extent may still be new.
  syncScroll();
  updateValueRange();
}

// A stacked category holds one bar however many series there are. The cast relies on build()
// having given the axis a PointTicker.
double TChartFX::Impl::pointPixels() const {
  const auto* ticker = static_cast<const cfx::PointTicker*>(plot->xAxis->ticker().data());
  return cfx::pointPixels(ticker->readableSpacing(), table.stacked ? 1 : table.visibleSeries());
}

// Passes 0 for the label spacing, so only the bars set the limit here: at 8 pixels per category,
// an axis of 600 pixels stops at 75.
int TChartFX::Impl::maxVisiblePoints() const {
  if (table.stacked) return kMaxVisiblePoints;
  const double perPoint = cfx::pointPixels(0, table.visibleSeries());
  return std::clamp(static_cast<int>(axisPixels() / perPoint), 1, kMaxVisiblePoints);
}

// Pixel rows per series at a position, positive for segments above zero and negative for those
// below. The result is a reference into stackCache and is good until the cache is emptied.
const std::vector<int>& TChartFX::Impl::stackHeights(int position) {
  const double scale = std::abs(plot->yAxis->coordToPixel(1) - plot->yAxis->coordToPixel(0));
  // Zooming or resizing changes the pixels per unit, and every cached height with them.
  if (scale != stackScale) {
    stackCache.clear();
    stackScale = scale;
  }
  auto it = stackCache.find(position);
  if (it != stackCache.end()) return it->second;
  // Up and down stacks apart, each in series order; hidden series take no room.
  std::vector<double> up(static_cast<size_t>(table.series()), 0.0);
  std::vector<double> down(static_cast<size_t>(table.series()), 0.0);
  for (int s = 0; s < table.series(); ++s) {
    const double v = shown(s) ? table.valueAt(s, position) : 0.0;
    if (!std::isfinite(v)) continue;
    (v < 0 ? down : up)[static_cast<size_t>(s)] = v;
  }
  std::vector<int> heights = cfx::stackPixelHeights(up, scale);
  // Each sign is rounded as a stack of its own. A series has one value per position, so it has a
  // height in one of the two lists at most, and both fit into one signed list.
  const std::vector<int> below = cfx::stackPixelHeights(down, scale);
  for (size_t s = 0; s < heights.size(); ++s)
    if (below[s] > 0) heights[s] = -below[s];
  return stackCache.emplace(position, std::move(heights)).first->second;
}

// Rows count downwards on the screen. With zero at row 200 and heights 3, 5, -2, -4, series 1 has
// 3 rows under it and covers 192 to 196, while series 3 has 2 rows above it and covers 202 to 205.
// Returns false where there is nothing to draw.
bool TChartFX::Impl::stackSpan(int s, int position, int& top, int& bottom) {
  if (position < 0 || position >= table.points()) return false;
  const std::vector<int>& heights = stackHeights(position);
  const int h = heights[static_cast<size_t>(s)];
  if (h == 0) return false;
  const int zero = static_cast<int>(std::lround(plot->yAxis->coordToPixel(0)));
  int under = 0;  // rows taken by the segments below (or above, for negative values)
  for (int i = 0; i < s; ++i)
    if ((heights[static_cast<size_t>(i)] > 0) == (h > 0)) under += std::abs(heights[static_cast<size_t>(i)]);
  if (h > 0) {
    bottom = zero - 1 - under;
    top = bottom - h + 1;
  } else {
    top = zero + under;
    bottom = top - h - 1;
  }
  return true;
}

// Adds up the rows above zero only. With zero at row 200 and heights 3, 5, -2 it gives 192, the
// same top row that stackSpan gives series 1.
int TChartFX::Impl::stackTop(int position) {
  if (position < 0 || position >= table.points()) return 0;
  int rows = 0;
  for (int h : stackHeights(position))
    if (h > 0) rows += h;
  return static_cast<int>(std::lround(plot->yAxis->coordToPixel(0))) - rows;
}

bool TChartFX::Impl::chooseView() {
  // A call to SetStacked settles the view for good; from then on the width no longer decides.
  if (viewChosen) return false;
  // Grouped bars of many series at a readable number of categories would be slivers, and slivers
  // merge or vanish: then one stack per category shows every count.
  const bool stack = cfx::groupedTooThin(axisPixels(), table.series(), table.points());
  if (stack == table.stacked) return false;
  table.stacked = stack;
  // Otherwise the toggled signal would call SetStacked, which sets viewChosen and would end the
  // automatic choice at its first use.
  const QSignalBlocker block(stackedAction);
  stackedAction->setChecked(stack);
  return true;
}

// Every change of the category range passes here: drag, wheel, scroll bar and applyWindow.
void TChartFX::Impl::onKeyRange(const QCPRange& range) {
  const QCPRange clamped = cfx::clampWindow(range, extent(), maxVisiblePoints());
  if (clamped.lower != range.lower || clamped.upper != range.upper) {
    plot->xAxis->setRange(clamped);  // comes back here with an allowed range
    return;
  }
  // A range the chart did not set itself is a move by the user, so later layouts keep that window.
  if (!settingRange) autoWindow = false;
  syncScroll();
  // The highest bar in view may be another one now; without autoscale the value range does not
  // depend on the window.
  if (axes[kValueAxis].autoScale) updateValueRange();
}

// The size is kept, so scrolling does not change the zoom: value 7 with a size of 10 gives 6.5 to
// 16.5.
void TChartFX::Impl::onScroll(int value) {
  const double size = plot->xAxis->range().size();
  plot->xAxis->setRange(value - 0.5, value - 0.5 + size);
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartFX::Impl::onAfterLayout() {
  // A new widget size grants fresh attempts and may change how many legend rows fit.
  if (plot->size() != lastPlotSize) {
    lastPlotSize = plot->size();
    relayoutBudget = kRelayoutBudget;
    updateLegendWrap();
  }
  const int width = plot->axisRect()->width();
  // Stops when the width has settled or the attempts are used up.
  if (width == lastAxisWidth || relayoutBudget <= 0) return;
  lastAxisWidth = width;
  --relayoutBudget;
  // The chart's own choice of view follows the width it really has, once laid out.
  if (!viewChosen && table.points() > 0 && chooseView()) pushView();
  // Ticks were made for the old width; the window may also fit more or fewer points now.
  if (autoWindow && extent() > 0) applyWindow(static_cast<int>(std::lround(plot->xAxis->range().lower + 0.5)));
  // Queued, as this already runs in the middle of a replot.
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartFX::Impl::syncScroll() {
  const QCPRange r = plot->xAxis->range();
  const int ext = extent();
  const int visible = std::max(1, static_cast<int>(std::lround(r.size())));
  const bool needed = ext > visible;
  {
    // Without the block, setting the value would call onScroll, which would round a freely zoomed
    // range to whole categories.
    const QSignalBlocker block(scroll);
    // The value is the first category shown: 30 categories with 12 visible scroll from 0 to 18.
    scroll->setRange(0, std::max(0, ext - visible));
    scroll->setPageStep(visible);
    scroll->setSingleStep(1);
    scroll->setValue(static_cast<int>(std::lround(r.lower + 0.5)));
  }
  // Asks whether the bar would show inside the chart, which also works before the window itself is
  // open, and leaves the layout alone when nothing changes.
  if (scroll->isVisibleTo(q) != needed) scroll->setVisible(needed);
}

// The value axis covers either the whole table or, with autoscale, the categories in view. Zero is
// part of the range in both cases.
void TChartFX::Impl::updateValueRange() {
  const AxisState& a = axes[kValueAxis];
  const int series = table.series();
  const int points = table.points();
  const bool stacked = table.stacked;
  double lo = table.lowest();
  double hi = table.highest();
  if (a.autoScale && points > 0 && series > 0) {
    const QCPRange r = plot->xAxis->range();
    // A category counts when its centre is in view: a range of 4.5 to 16.5 takes in 5 to 16.
    const int first = std::max(0, static_cast<int>(std::ceil(r.lower)));
    const int last = std::min(points - 1, static_cast<int>(std::floor(r.upper)));
    lo = 0;
    hi = 0;
    for (int p = first; p <= last; ++p) {
      double up = 0;
      double down = 0;
      for (int s = 0; s < series; ++s) {
        if (!shown(s)) continue;
        const double v = table.valueAt(s, p);
        if (!std::isfinite(v)) continue;
        if (stacked) {
          (v < 0 ? down : up) += v;
        } else {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
      // The sums stay 0 in the grouped view, where the loop has already compared each value by
      // itself.
      lo = std::min(lo, down);
      hi = std::max(hi, up);
    }
  }
  // Room above the highest bar for its value label, or the stack's total.
  const double headroom = labelStyle.on || stacked ? 0.15 : 0.05;
  // In the stacked view a lowest sum of -100 gives -115, and a highest of 200 gives 230. A maximum
  // set by the caller is used as it is, without extra room.
  lo = lo < 0 ? lo * (1 + headroom) : 0.0;
  if (a.max > 0 && std::isfinite(a.max))
    hi = a.max;
  else
    hi = hi > 0 ? hi * (1 + headroom) : 1.0;
  if (hi <= lo) hi = lo + 1;
  plot->yAxis->setRange(lo, hi);
}

void TChartFX::Impl::updateLegend() {
  const bool shown = legendOn && table.series() > 0;
  plot->legend->setVisible(shown);
  if (shown && !legendPlaced) {
    plot->plotLayout()->addElement(0, 1, legendCell);
    plot->plotLayout()->setColumnStretchFactor(1, 0.001);
    legendPlaced = true;
  } else if (!shown && legendPlaced) {
    // take() hands the cell back undeleted, and simplify() removes the empty column so the bars
    // get its width.
    plot->plotLayout()->take(legendCell);
    plot->plotLayout()->simplify();
    legendPlaced = false;
  }
  updateLegendWrap();
}

// The legend stays small: never more than a quarter of the chart's width. Series with counts come
// first; what does not fit (series without counts first) is folded into a last entry with its number.
void TChartFX::Impl::updateLegendWrap() {
  QCPLegend* legend = plot->legend;
  // During a load the table may already have more series than there are bars.
  const int series = std::min(table.series(), static_cast<int>(bars.size()));
  const QFontMetrics fm(legend->font());
  const int itemHeight = fm.height() + legend->rowSpacing();
  // Before the first layout the plot has no useful height, so the widget's is used with some room
  // for the toolbar.
  const int height = plot->height() > 50 ? plot->height() : q->height() - 40;
  const int rows = std::max(1, (height - 20) / std::max(1, itemHeight));
  // For a widget 800 wide this is 188. Icon, padding, column spacing and 4 more pixels take 26, so
  // names up to 60 wide give 188 / 86 = 2 columns, and a name 300 wide is cut to 162 in a single
  // column.
  const int room = std::max(60, q->width() / 4 - 12);  // legend and cell margins
  const int chrome = legend->iconSize().width() + legend->iconTextPadding() + legend->columnSpacing() + 4;
  int widest = 0;
  for (int s = 0; s < series; ++s)
    widest = std::max(widest, fm.horizontalAdvance(cfx::displayText(table.legend(s))));
  const int textRoom = std::min(widest, room - chrome);
  const int columns = std::max(1, room / std::max(1, textRoom + chrome));
  std::vector<int> entries;
  for (int s = 0; s < series; ++s)
    if (table.hasValues(s)) entries.push_back(s);
  for (int s = 0; s < series; ++s)
    if (!table.hasValues(s)) entries.push_back(s);
  const size_t capacity = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  // When not all fit, one place is kept for the note: 25 series with room for 20 list 19 and "+ 6
  // more".
  const size_t listed = entries.size() <= capacity ? entries.size() : capacity - 1;
  std::vector<int> layout(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(listed));
  layout.push_back(rows);
  layout.push_back(textRoom);
  // Resizing calls this often; the items are rebuilt only when the listed series, the rows or the
  // text width differ.
  if (layout == legendLayout) return;
  legendLayout = layout;

  legend->clearItems();
  for (size_t i = 0; i < listed; ++i) {
    const int s = entries[i];
    const QString name = cfx::displayText(table.legend(s));
    // The shortened name goes to the bars alone; tooltips read the full one from the table.
    bars[static_cast<size_t>(s)]->setName(fm.horizontalAdvance(name) <= textRoom
                                              ? name
                                              : fm.elidedText(name, Qt::ElideMiddle, textRoom));
    legend->addItem(new QCPPlottableLegendItem(legend, bars[static_cast<size_t>(s)]));
  }
  if (listed < entries.size())
    legend->addItem(new cfx::LegendNote(legend, QObject::tr("+ %1 more").arg(entries.size() - listed)));
  legend->setWrap(legend->itemCount() > rows ? rows : 0);
  legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
  // The new items start with the legend's own text colour, so hidden series have to be made pale
  // again.
  applyColors();
}

// Nothing is painted during a load, as CloseData asks for a replot at its end. Queued requests
// made in a row end in one repaint.
void TChartFX::Impl::requestReplot() {
  if (!loading) plot->replot(QCustomPlot::rpQueuedReplot);
}

// Images take the size of the whole widget; the plot's own size stands in while the widget has
// none.
QSize TChartFX::Impl::exportSize() const {
  const QSize size = q->size();
  return size.width() > 0 && size.height() > 0 ? size : plot->size();
}

void TChartFX::Impl::setAxisMax(int axis, double max) {
  // 0 means that no maximum is set; negative, infinite and undefined values are treated the same
  // way.
  if (!std::isfinite(max) || max < 0) max = 0;
  axes[axis].max = max;
  if (axis == kCategoryAxis) {
    // The stored maximum takes effect when CloseData applies the window.
    if (loading) return;
    applyWindow(std::max(0, static_cast<int>(std::lround(plot->xAxis->range().lower + 0.5))));
  } else if (axis == kValueAxis) {
    updateValueRange();
  }
  requestReplot();
}

void TChartFX::Impl::setAxisTitle(int axis, const QString& title) {
  axes[axis].title = title;
  const QString shown = cfx::displayText(title);
  if (axis == kValueAxis) {
    plot->yAxis->setLabel(shown);
  } else if (axis == kCategoryAxis) {
    plot->xAxis->setLabel(shown);
  } else if (!table.sorted) {  // the sorted view has the percent axis there
    plot->yAxis2->setLabel(shown);
    plot->yAxis2->setVisible(!title.isEmpty());
  }
  requestReplot();
}

void TChartFX::Impl::setAxisDecimals(int axis, int decimals) {
  decimals = std::clamp(decimals, 0, 10);
  axes[axis].decimals = decimals;
  if (axis == kValueAxis) {
    plot->yAxis->setNumberPrecision(decimals);
    // The value labels on the bars are written with the same decimals as the value axis.
    labelStyle.decimals = decimals;
  } else if (axis == kSecondValueAxis) {
    plot->yAxis2->setNumberPrecision(decimals);
  }
  requestReplot();
}

// The angle is stored as given and limited only for drawing: 120 is still reported by LabelAngle,
// while the text is turned as for 90.
void TChartFX::Impl::setAxisLabelAngle(int axis, int degrees) {
  axes[axis].labelAngle = degrees;
  // Positive angles turn text counter-clockwise, so 90 reads bottom to top.
  const double rotation = -std::clamp(degrees, -90, 90);
  if (axis == kCategoryAxis)
    plot->xAxis->setTickLabelRotation(rotation);
  else if (axis == kValueAxis)
    plot->yAxis->setTickLabelRotation(rotation);
  else
    plot->yAxis2->setTickLabelRotation(rotation);
  requestReplot();
}

void TChartFX::Impl::setAxisStep(int axis, double step, bool minor) {
  // A step that is negative or not finite is stored as 0; for the minor step this also switches
  // the sub-ticks off.
  if (!std::isfinite(step) || step < 0) step = 0;
  (minor ? axes[axis].minorStep : axes[axis].step) = step;
  QCPAxis* target = axis == kCategoryAxis ? plot->xAxis : axis == kValueAxis ? plot->yAxis : plot->yAxis2;
  if (minor) target->setSubTicks(step > 0);
  requestReplot();
}

void TChartFX::Impl::setAxisAutoScale(int axis, bool on) {
  axes[axis].autoScale = on;
  if (axis == kValueAxis && !loading) {
    updateValueRange();
    requestReplot();
  }
}

void TChartFX::Impl::setPointLabel(int point, const QString& text) {
  std::vector<QString>& labels = table.labels();
  if (point < 0 || point >= std::max(table.points(), kMaxLabelIndex)) return;
  // The list grows to the highest point named so far; points passed over keep an empty label.
  if (point >= static_cast<int>(labels.size())) labels.resize(static_cast<size_t>(point) + 1);
  labels[static_cast<size_t>(point)] = text;
  requestReplot();
}

int TChartFX::Impl::legendSeriesAt(const QPointF& pos) const {
  QCPLegend* legend = plot->legend;
  if (!legend->visible()) return -1;
  for (int i = 0; i < legend->itemCount(); ++i) {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
    // Folded series have no entry here, so they cannot be highlighted or clicked from the legend.
    if (entry && entry->realVisibility() && entry->rect().contains(pos.toPoint())) return seriesOf(entry->plottable());
  }
  return -1;
}

int TChartFX::Impl::seriesOf(const QCPAbstractPlottable* plottable) const {
  const auto it = std::find(bars.begin(), bars.end(), plottable);
  return it == bars.end() ? -1 : static_cast<int>(it - bars.begin());
}

// Finds the bar under a pixel. s and position are written along the way and mean something only
// when the result is true.
bool TChartFX::Impl::barAt(const QPointF& pos, int& s, int& position) const {
  const int series = table.series();
  const int points = table.points();
  if (points <= 0 || series <= 0 || loading || !plot->axisRect()->rect().contains(pos.toPoint())) return false;
  const double key = plot->xAxis->pixelToCoord(pos.x());
  position = static_cast<int>(std::lround(key));
  const double offset = key - position;
  // Category 7 is centred on key 7; pointing further from it than half a group is pointing into
  // the gap between groups.
  if (position < 0 || position >= points || std::abs(offset) > cfx::kGroupWidth / 2) return false;
  const double pointed = plot->yAxis->pixelToCoord(pos.y());
  // A few pixels of grace, so that a bar of 0 or 1 can still be pointed at.
  const double grace = std::abs(plot->yAxis->pixelToCoord(0) - plot->yAxis->pixelToCoord(3));
  if (table.stacked) {
    double up = 0;
    double down = 0;
    for (s = 0; s < series; ++s) {
      const double v = shown(s) ? table.valueAt(s, position) : 0.0;
      if (v == 0 || !std::isfinite(v)) continue;
      // Positive and negative values grow away from zero in separate stacks. With values 3 and 4,
      // pointing at 5 passes the first segment, 0 to 3, and hits the second, 3 to 7.
      double& edge = v < 0 ? down : up;
      const double from = edge;
      edge += v;
      if (pointed >= std::min(from, edge) && pointed <= std::max(from, edge)) return true;
    }
    return false;
  }
  const int visible = table.visibleSeries();
  if (visible == 0) return false;
  // Which bar of the group, counted from the left. With a group of width w and four bars, an
  // offset of -w/8 gives (3w/8) / (w/4) = 1.5, so slot 1. The clamp catches the right edge, where
  // the quotient reaches the number of bars.
  const int slot = std::clamp(static_cast<int>(std::floor((offset + cfx::kGroupWidth / 2) / (cfx::kGroupWidth / visible))), 0,
                              visible - 1);
  // Slots count shown series only: with series 1 hidden, slot 1 is series 2.
  int seen = -1;
  for (s = 0; s < series; ++s)
    if (shown(s) && ++seen == slot) break;
  const double v = table.valueAt(s, position);
  return std::isfinite(v) && pointed >= std::min(0.0, v) - grace && pointed <= std::max(0.0, v) + grace;
}

// Looks at the legend first, then the bars, then the strip of labels below the axis; an empty text
// means there is nothing to tell.
QString TChartFX::Impl::toolTipAt(const QPointF& pos) const {
  const int entry = legendSeriesAt(pos);
  if (entry >= 0)
    return cfx::displayText(table.legend(entry)) + u'\n' +
           (shown(entry) ? QObject::tr("Click to hide this series") : QObject::tr("Click to show this series"));
  int s = 0;
  int position = 0;
  if (barAt(pos, s, position)) {
    QString text = cfx::displayText(table.legend(s)) + u'\n' + cfx::displayText(table.label(table.pointAt(position))) +
                   u'\n' + workbook::numberText(table.valueAt(s, position));
    if (table.stacked)
      text += u'\n' + QObject::tr("Total: %1").arg(workbook::numberText(table.totals()[static_cast<size_t>(position)]));
    return text;
  }
  // The category labels, whole: long ones are cut on the axis.
  const QRect area = plot->axisRect()->rect();
  if (pos.x() < area.left() || pos.x() > area.right() || pos.y() <= area.bottom() ||
      pos.y() > plot->axisRect()->outerRect().bottom())
    return QString();
  const auto* ticker = static_cast<const cfx::PointTicker*>(plot->xAxis->ticker().data());
  const QFontMetricsF fm(plot->xAxis->tickLabelFont());
  const QVector<double> ticks = plot->xAxis->tickVector();
  // True for labels turned by more than 30 degrees either way.
  const bool upright = std::abs(std::sin(qDegreesToRadians(plot->xAxis->tickLabelRotation()))) > 0.5;
  const double spacing =
      ticks.size() > 1 ? std::abs(plot->xAxis->coordToPixel(ticks[1]) - plot->xAxis->coordToPixel(ticks[0])) : area.width();
  // Turned labels stand close together, so each answers for about half a line height on either
  // side; level ones answer for half the distance to the next tick.
  const double reach = upright ? fm.height() / 2 + 2 : spacing / 2;
  for (double tick : ticks) {
    const QString* label = ticker->labelAt(std::llround(tick));
    if (label && std::abs(plot->xAxis->coordToPixel(tick) - pos.x()) <= reach) return cfx::displayText(*label);
  }
  return QString();
}

// ---- ICfxAxis / ICfxAxisEnum ----------------------------------------------------------------

// An axis handle outside the collection is accepted and ignored, as the control does.
#define QLL_AXIS_IMPL (chart_ && validAxis(index_) ? chart_->d.get() : nullptr)

void ICfxAxis::Set_Max(double max) {
  if (auto* d = QLL_AXIS_IMPL) d->setAxisMax(index_, max);
}
void ICfxAxis::Set_Title(const QString& title) {
  if (auto* d = QLL_AXIS_IMPL) d->setAxisTitle(index_, title);
}
// A variant that does not convert to a whole number leaves the axis as it is.
void ICfxAxis::Set_Decimals(const QVariant& decimals) {
  bool ok = false;
  const int n = decimals.toInt(&ok);
  if (auto* d = QLL_AXIS_IMPL; d && ok) d->setAxisDecimals(index_, n);
}
void ICfxAxis::Set_Style(int style) {
  if (auto* d = QLL_AXIS_IMPL) d->axes[index_].style = style;
}
void ICfxAxis::Set_AutoScale(bool on) {
  if (auto* d = QLL_AXIS_IMPL) d->setAxisAutoScale(index_, on);
}
void ICfxAxis::Set_STEP(double step) {
  if (auto* d = QLL_AXIS_IMPL) d->setAxisStep(index_, step, false);
}
void ICfxAxis::Set_MinorStep(double step) {
  if (auto* d = QLL_AXIS_IMPL) d->setAxisStep(index_, step, true);
}
void ICfxAxis::Set_LabelAngle(int degrees) {
  if (auto* d = QLL_AXIS_IMPL) d->setAxisLabelAngle(index_, degrees);
}
void ICfxAxis::Set_Label(int point, const QString& text) {
  // Only the category axis has point labels.
  if (auto* d = QLL_AXIS_IMPL; d && index_ == kCategoryAxis) d->setPointLabel(point, text);
}

#undef QLL_AXIS_IMPL

// Makes a new handle at each call and does not check the index; the setters of the handle do.
std::unique_ptr<ICfxAxis> ICfxAxisEnum::Item(int index) const { return std::make_unique<ICfxAxis>(chart_, index); }

// ---- TChartFX -------------------------------------------------------------------------------

TChartFX::TChartFX(QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>(this)) { d->build(); }

TChartFX::~TChartFX() {
  // Tickers and bars point into d: the plot goes first, and takes the legend column with it.
  d->plot->removeEventFilter(this);
  // A cell that is not placed has no owner; putting it back lets the plot delete it together with
  // the legend.
  if (!d->legendPlaced) d->plot->plotLayout()->addElement(0, 1, d->legendCell);
  delete d->plot;
  d->plot = nullptr;
}

void TChartFX::SetToolBar(bool on) {
  d->toolBarOn = on;
  d->toolBar->setVisible(on);
  d->dataBar->setVisible(on);
}
bool TChartFX::ToolBar() const { return d->toolBarOn; }

void TChartFX::SetSerLegBox(bool on) {
  d->legendOn = on;
  d->updateLegend();
  d->requestReplot();
}
bool TChartFX::SerLegBox() const { return d->legendOn; }

void TChartFX::SetPointLabels(bool on) {
  d->labelStyle.on = on;
  // Labels need more room above the bars, so the value range changes with them.
  if (!d->loading) d->updateValueRange();
  d->requestReplot();
}
bool TChartFX::PointLabels() const { return d->labelStyle.on; }

std::unique_ptr<ICfxAxisEnum> TChartFX::Get_Axis() { return std::make_unique<ICfxAxisEnum>(this); }

int TChartFX::OpenDataEx(int /*type*/, int series, int points) {
  // A refused size returns -1 and does not start a load.
  if (!d->table.open(series, points)) return -1;
  d->loading = true;
  return 0;
}

// Names may come before or during the load; those for series without bars are just stored until
// pushData reads them.
void TChartFX::Set_SerLeg(int series, const QString& text) {
  if (series < 0 || series > kMaxSeries) return;
  std::vector<QString>& legends = d->table.legends();
  if (series >= static_cast<int>(legends.size())) legends.resize(static_cast<size_t>(series) + 1);
  legends[static_cast<size_t>(series)] = text;
  if (series < static_cast<int>(d->bars.size())) {
    d->bars[static_cast<size_t>(series)]->setName(cfx::displayText(text));
    // The layout key would not show a changed name, so it is emptied to force a rebuild.
    d->legendLayout.clear();
    d->updateLegendWrap();
    d->requestReplot();
  }
}

void TChartFX::Set_ValueEx(short series, int point, double value) {
  if (!d->table.hasCell(series, point)) return;
  d->table.setValue(series, point, value);
  // During a load values go to the table alone; CloseData puts them all into the bars at once.
  if (d->loading) return;
  if (d->table.stacked || d->table.sorted) {
    // Totals, stacks and the order all follow the one value.
    if (series < static_cast<int>(d->bars.size())) {
      d->pushView();
      d->updateValueRange();
      d->requestReplot();
    }
    return;
  }
  // A change after CloseData shows at once, so the bars never disagree with ValueEx.
  if (series < static_cast<int>(d->bars.size()) && point < d->table.points()) {
    // The bars hold the drawn points only: the point's bar is found by its key, or added.
    QCPBarsDataContainer& bars = *d->bars[series]->data();
    // Finds the first bar with a key not below the point, which may belong to a later point; hence
    // the comparison of keys that follows.
    const auto at = bars.findBegin(point, false);
    if (at != bars.constEnd() && at->key == point)
      (bars.begin() + (at - bars.constBegin()))->value = value;
    else
      bars.add(QCPBarsData(point, value));
    // Without autoscale the value axis is drawn from the table's extremes, which have to take in
    // the new value first.
    d->table.widenRange(value);
    d->updateValueRange();
    d->requestReplot();
  }
}

// Everything the setters skipped during the load is made up for by pushData.
int TChartFX::CloseData(int /*type*/) {
  d->loading = false;
  d->pushData();
  d->plot->replot(QCustomPlot::rpQueuedReplot);
  return 0;
}

int TChartFX::SeriesCount() const { return d->table.series(); }
int TChartFX::PointCount() const { return d->table.points(); }

double TChartFX::ValueEx(int series, int point) const {
  return d->table.hasCell(series, point) ? d->table.value(series, point) : 0.0;
}

QString TChartFX::SerLeg(int series) const { return d->table.legend(series); }
QString TChartFX::PointLabel(int point) const { return d->table.label(point); }

QString TChartFX::AxisTitle(int axis) const { return validAxis(axis) ? d->axes[axis].title : QString(); }
double TChartFX::AxisMax(int axis) const { return validAxis(axis) ? d->axes[axis].max : 0.0; }
int TChartFX::LabelAngle() const { return d->axes[kCategoryAxis].labelAngle; }

bool TChartFX::SaveAsPng(const QString& file) {
  if (file.isEmpty()) return false;
  const QSize size = d->exportSize();
  return d->plot->savePng(file, size.width(), size.height());
}

bool TChartFX::SaveAsPdf(const QString& file) {
  if (file.isEmpty()) return false;
  const QSize size = d->exportSize();
  return d->plot->savePdf(file, size.width(), size.height());
}

void TChartFX::CopyImage() {
  const QSize size = d->exportSize();
  QApplication::clipboard()->setImage(d->plot->toPixmap(size.width(), size.height()).toImage());
}

// Back to the first category, and the window follows the widget's width again.
void TChartFX::ResetZoom() {
  d->autoWindow = true;
  d->relayoutBudget = kRelayoutBudget;
  d->applyWindow(0);
  d->plot->replot(QCustomPlot::rpQueuedReplot);
}

QCustomPlot* TChartFX::plot() const { return d->plot; }

void TChartFX::SetDialogs(Dialogs* dialogs) { d->dialogs = dialogs; }

void TChartFX::SetSeriesVisible(int series, bool on) {
  // Refused during a load, when the series of the table and the bars need not match.
  if (series < 0 || series >= d->table.series() || d->loading || series >= static_cast<int>(d->bars.size())) return;
  if (d->shown(series) == on) return;
  d->table.setShown(series, on);
  // A highlight left on a hidden series would keep all the others pale.
  if (!on && d->highlighted == series) d->highlighted = -1;
  d->pushView();
  d->updateValueRange();
  d->requestReplot();
}

bool TChartFX::SeriesVisible(int series) const {
  return series >= 0 && series < d->table.series() && d->shown(series);
}

void TChartFX::SetStacked(bool on) {
  // Set before the early return, so asking for the view already shown also stops the chart from
  // choosing by itself.
  d->viewChosen = true;
  if (d->table.stacked == on) return;
  d->table.stacked = on;
  {
    const QSignalBlocker block(d->stackedAction);
    d->stackedAction->setChecked(on);
  }
  if (d->loading) return;  // CloseData builds the view
  d->pushView();
  // One bar per category needs less room: the window may show more categories.
  if (d->autoWindow)
    d->applyWindow(d->firstShown());
  else
    d->updateValueRange();
  d->requestReplot();
}

bool TChartFX::Stacked() const { return d->table.stacked; }

void TChartFX::SetSorted(bool on) {
  if (d->table.sorted == on) return;
  d->table.sorted = on;
  {
    const QSignalBlocker block(d->sortedAction);
    d->sortedAction->setChecked(on);
  }
  if (d->loading) return;
  d->pushView();
  // After reordering, a position stands for another category, so the old window means nothing and
  // the view starts at the first one.
  d->autoWindow = true;
  d->applyWindow(0);
  d->requestReplot();
}

bool TChartFX::Sorted() const { return d->table.sorted; }

// Translates a place on the axis into the number of the data point shown there, which differ in
// the sorted view; -1 outside the data or during a load.
int TChartFX::ShownPoint(int position) const {
  return position >= 0 && position < d->table.points() && !d->loading ? d->table.pointAt(position) : -1;
}

double TChartFX::ShownTotal(int position) const {
  const std::vector<double>& totals = d->table.totals();
  return position >= 0 && position < static_cast<int>(totals.size()) ? totals[static_cast<size_t>(position)] : 0.0;
}

// The list is filled in the sorted view only, so other views give 0.
double TChartFX::CumulativePercent(int position) const {
  const std::vector<double>& c = d->overlay->cumulative;
  return position >= 0 && position < static_cast<int>(c.size()) ? c[static_cast<size_t>(position)] : 0.0;
}

int TChartFX::HighlightedSeries() const { return d->highlighted; }

QString TChartFX::DataText() const {
  if (d->loading) return QString();
  return d->table.text(d->axes[kCategoryAxis].title);
}

void TChartFX::SaveData(const QString& file) {
  if (file.isEmpty() || d->loading) throw Error(tr("No file name, or the chart is being loaded."));
  // The ending picks the format: any name that does not end in .csv is written as a workbook.
  if (file.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
    d->table.saveCsv(file, d->axes[kCategoryAxis].title);
  else
    d->table.saveWorkbook(file, d->axes[kCategoryAxis].title);
}

// During a load DataText is empty, so the clipboard then gets an empty text.
void TChartFX::CopyData() { QApplication::clipboard()->setText(DataText()); }

// Sees the plot's events before the plot does. Moves and leaving are passed on afterwards, so
// dragging still works.
bool TChartFX::eventFilter(QObject* watched, QEvent* event) {
  if (watched == d->plot) {
    switch (event->type()) {
      case QEvent::MouseMove: {
        const int s = d->legendSeriesAt(static_cast<QMouseEvent*>(event)->position());
        // Pointing at a hidden series highlights nothing, as its bars are not on the chart.
        d->setHighlight(s >= 0 && d->shown(s) ? s : -1);
        break;
      }
      case QEvent::Leave:
        d->setHighlight(-1);
        break;
      case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = d->toolTipAt(help->pos());
        if (text.isEmpty())
          QToolTip::hideText();
        else
          // Only while the pointer stays on the spot: a move to the next bar must not keep this text.
          QToolTip::showText(help->globalPos(), text, d->plot, QRect(help->pos() - QPoint(3, 3), QSize(7, 7)));
        // The tooltip event ends here, so the plot does not handle it a second time.
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qll
