#include "platform/chartfx/ChartFX.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/chartfx/ChartFXParts.h"

namespace qll {

using cfx::AxisState;

namespace {
constexpr int kValueAxis = 0;
constexpr int kSecondValueAxis = 1;
constexpr int kCategoryAxis = 2;
constexpr int kAxisCount = 3;
constexpr int kMaxSeries = 32767;                  // series indexes arrive as 16-bit numbers
constexpr long long kMaxCells = 50'000'000;        // 400 MB of values; beyond that the load is refused
constexpr int kMaxLabelIndex = 10'000'000;         // labels may be set before the load that sizes them
constexpr int kMaxVisiblePoints = 1000;            // zooming out stops here; more bars are a blur
constexpr int kRelayoutBudget = 3;

bool validAxis(int axis) { return axis >= 0 && axis < kAxisCount; }
}  // namespace

struct TChartFX::Impl {
  explicit Impl(TChartFX* owner) : q(owner) {}

  TChartFX* q;
  QCustomPlot* plot = nullptr;
  QToolBar* toolBar = nullptr;
  QScrollBar* scroll = nullptr;
  QCPLayoutGrid* legendCell = nullptr;
  bool legendPlaced = false;
  QCPBarsGroup* group = nullptr;
  std::vector<cfx::LabelledBars*> bars;
  cfx::BarLabelStyle labelStyle;
  AxisState axes[kAxisCount];

  bool toolBarOn = false;
  bool legendOn = false;

  int series = 0;
  int points = 0;
  std::vector<double> values;  // series-major: values[s * points + p]
  std::vector<QString> legends;
  std::vector<QString> labels;
  double dataMin = 0;
  double dataMax = 0;

  bool loading = false;
  bool autoWindow = true;  // the window follows the widget's width until the user moves it
  bool settingRange = false;
  int relayoutBudget = kRelayoutBudget;
  int lastAxisWidth = -1;
  QSize lastPlotSize;

  void build();
  void buildToolBar();
  int extent() const;
  double axisPixels() const;
  void pushData();
  void applyWindow(int first);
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

void TChartFX::Impl::build() {
  auto* box = new QVBoxLayout(q);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  toolBar = new QToolBar(q);
  toolBar->setObjectName(QStringLiteral("chartToolBar"));
  plot = new QCustomPlot(q);
  plot->setObjectName(QStringLiteral("chartPlot"));
  scroll = new QScrollBar(Qt::Horizontal, q);
  scroll->setObjectName(QStringLiteral("chartScroll"));
  box->addWidget(toolBar);
  box->addWidget(plot, 1);
  box->addWidget(scroll);
  toolBar->setVisible(false);
  scroll->setVisible(false);
  buildToolBar();

  plot->setNotAntialiasedElements(QCP::aePlottables);
  plot->setNoAntialiasingOnDrag(true);

  QFont small = plot->font();
  small.setPointSizeF(8);
  labelStyle.font = small;

  QCPAxis* key = plot->xAxis;
  key->setTicker(QSharedPointer<cfx::PointTicker>::create(
      &labels, &axes[kCategoryAxis], key, [this] { return extent(); }, [this] { return axisPixels(); }));
  key->grid()->setVisible(false);
  key->setSubTicks(false);
  key->setTickLabelFont(small);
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
  QObject::connect(value, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot->yAxis2,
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
  plot->axisRect()->insetLayout()->take(legend);
  legendCell = new QCPLayoutGrid;
  legendCell->addElement(0, 0, legend);
  legendCell->addElement(1, 0, new QCPLayoutElement(plot));
  legendCell->setRowStretchFactor(0, 0.001);
  legendCell->setMargins(QMargins(0, 6, 4, 0));

  group = new QCPBarsGroup(plot);
  group->setSpacingType(QCPBarsGroup::stAbsolute);
  group->setSpacing(0);

  plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot->axisRect()->setRangeDrag(Qt::Horizontal);
  plot->axisRect()->setRangeZoom(Qt::Horizontal);

  QObject::connect(key, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), q,
                   [this](const QCPRange& r) { onKeyRange(r); });
  QObject::connect(plot, &QCustomPlot::afterLayout, q, [this] { onAfterLayout(); });
  QObject::connect(scroll, &QScrollBar::valueChanged, q, [this](int v) { onScroll(v); });
}

void TChartFX::Impl::buildToolBar() {
  auto add = [this](const QString& text, const QString& name, auto slot) {
    QAction* action = toolBar->addAction(text);
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, q, slot);
  };
  auto saveThrough = [this](const QString& caption, const QString& filter, const QString& suffix,
                            bool (TChartFX::*save)(const QString&)) {
    QString file = QFileDialog::getSaveFileName(q, caption, QString(), filter);
    if (file.isEmpty()) return;
    if (!file.endsWith(suffix, Qt::CaseInsensitive)) file += suffix;
    if (!(q->*save)(file))
      QMessageBox::warning(q, caption, QObject::tr("The chart could not be written to %1.").arg(file));
  };
  add(QStringLiteral("PNG"), QStringLiteral("chartSavePng"), [saveThrough] {
    saveThrough(QObject::tr("Save chart as PNG"), QObject::tr("PNG image (*.png)"), QStringLiteral(".png"),
                &TChartFX::SaveAsPng);
  });
  add(QStringLiteral("PDF"), QStringLiteral("chartSavePdf"), [saveThrough] {
    saveThrough(QObject::tr("Save chart as PDF"), QObject::tr("PDF document (*.pdf)"), QStringLiteral(".pdf"),
                &TChartFX::SaveAsPdf);
  });
  add(QStringLiteral("Copy"), QStringLiteral("chartCopy"), [this] { q->CopyImage(); });
  add(QStringLiteral("Reset zoom"), QStringLiteral("chartResetZoom"), [this] { q->ResetZoom(); });
}

int TChartFX::Impl::extent() const {
  const double max = axes[kCategoryAxis].max;
  if (max > 0 && std::isfinite(max)) return static_cast<int>(std::min<double>(std::llround(max), kMaxLabelIndex));
  return points;
}

double TChartFX::Impl::axisPixels() const {
  const int laidOut = plot->axisRect()->width();
  if (laidOut > 20) return laidOut;
  // Not laid out yet: the widget minus room for the value axis and the legend.
  return std::max(100, q->width() - (legendOn && series > 0 ? 170 : 60));
}

void TChartFX::Impl::pushData() {
  while (static_cast<int>(bars.size()) > series) {
    plot->removePlottable(bars.back());
    bars.pop_back();
  }
  while (static_cast<int>(bars.size()) < series) {
    auto* b = new cfx::LabelledBars(plot->xAxis, plot->yAxis, &labelStyle);
    const QColor color = cfx::seriesColor(static_cast<int>(bars.size()));
    b->setPen(Qt::NoPen);
    b->setBrush(color);
    b->setWidthType(QCPBars::wtPlotCoords);
    b->setBarsGroup(group);
    bars.push_back(b);
  }
  const double width = 0.8 / std::max(series, 1);
  dataMin = 0;
  dataMax = 0;
  for (int s = 0; s < series; ++s) {
    const double* v = values.data() + static_cast<size_t>(s) * points;
    QVector<QCPBarsData> column;
    column.reserve(points);
    for (int p = 0; p < points; ++p) {
      column.append(QCPBarsData(p, v[p]));
      if (std::isfinite(v[p])) {
        dataMin = std::min(dataMin, v[p]);
        dataMax = std::max(dataMax, v[p]);
      }
    }
    cfx::LabelledBars* b = bars[s];
    b->setWidth(width);
    b->setName(cfx::displayText(s < static_cast<int>(legends.size()) ? legends[s] : QString()));
    // Keys are 0..points-1 in order: the container takes the vector as it is.
    b->data()->set(column, true);
  }
  updateLegend();
  autoWindow = true;
  relayoutBudget = kRelayoutBudget;
  applyWindow(0);
}

void TChartFX::Impl::applyWindow(int first) {
  const int ext = extent();
  const int count = std::max(1, std::min(ext, cfx::windowPoints(axisPixels(), series)));
  const QCPRange wanted(first - 0.5, first - 0.5 + count);
  settingRange = true;
  plot->xAxis->setRange(cfx::clampWindow(wanted, ext, kMaxVisiblePoints));
  settingRange = false;
  syncScroll();
  updateValueRange();
}

void TChartFX::Impl::onKeyRange(const QCPRange& range) {
  const QCPRange clamped = cfx::clampWindow(range, extent(), kMaxVisiblePoints);
  if (clamped.lower != range.lower || clamped.upper != range.upper) {
    plot->xAxis->setRange(clamped);  // comes back here with an allowed range
    return;
  }
  if (!settingRange) autoWindow = false;
  syncScroll();
  if (axes[kValueAxis].autoScale) updateValueRange();
}

void TChartFX::Impl::onScroll(int value) {
  const double size = plot->xAxis->range().size();
  plot->xAxis->setRange(value - 0.5, value - 0.5 + size);
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartFX::Impl::onAfterLayout() {
  if (plot->size() != lastPlotSize) {
    lastPlotSize = plot->size();
    relayoutBudget = kRelayoutBudget;
    updateLegendWrap();
  }
  const int width = plot->axisRect()->width();
  if (width == lastAxisWidth || relayoutBudget <= 0) return;
  lastAxisWidth = width;
  --relayoutBudget;
  // Ticks were made for the old width; the window may also fit more or fewer points now.
  if (autoWindow && extent() > 0) applyWindow(static_cast<int>(std::lround(plot->xAxis->range().lower + 0.5)));
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartFX::Impl::syncScroll() {
  const QCPRange r = plot->xAxis->range();
  const int ext = extent();
  const int visible = std::max(1, static_cast<int>(std::lround(r.size())));
  const bool needed = ext > visible;
  {
    const QSignalBlocker block(scroll);
    scroll->setRange(0, std::max(0, ext - visible));
    scroll->setPageStep(visible);
    scroll->setSingleStep(1);
    scroll->setValue(static_cast<int>(std::lround(r.lower + 0.5)));
  }
  if (scroll->isVisibleTo(q) != needed) scroll->setVisible(needed);
}

void TChartFX::Impl::updateValueRange() {
  const AxisState& a = axes[kValueAxis];
  double lo = dataMin;
  double hi = dataMax;
  if (a.autoScale && points > 0 && series > 0) {
    const QCPRange r = plot->xAxis->range();
    const int first = std::max(0, static_cast<int>(std::ceil(r.lower)));
    const int last = std::min(points - 1, static_cast<int>(std::floor(r.upper)));
    lo = 0;
    hi = 0;
    for (int s = 0; s < series; ++s) {
      const double* v = values.data() + static_cast<size_t>(s) * points;
      for (int p = first; p <= last; ++p) {
        if (!std::isfinite(v[p])) continue;
        lo = std::min(lo, v[p]);
        hi = std::max(hi, v[p]);
      }
    }
  }
  // Room above the highest bar for its value label.
  const double headroom = labelStyle.on ? 0.15 : 0.05;
  lo = lo < 0 ? lo * (1 + headroom) : 0.0;
  if (a.max > 0 && std::isfinite(a.max))
    hi = a.max;
  else
    hi = hi > 0 ? hi * (1 + headroom) : 1.0;
  if (hi <= lo) hi = lo + 1;
  plot->yAxis->setRange(lo, hi);
}

void TChartFX::Impl::updateLegend() {
  const bool shown = legendOn && series > 0;
  plot->legend->setVisible(shown);
  if (shown && !legendPlaced) {
    plot->plotLayout()->addElement(0, 1, legendCell);
    plot->plotLayout()->setColumnStretchFactor(1, 0.001);
    legendPlaced = true;
  } else if (!shown && legendPlaced) {
    plot->plotLayout()->take(legendCell);
    plot->plotLayout()->simplify();
    legendPlaced = false;
  }
  updateLegendWrap();
}

void TChartFX::Impl::updateLegendWrap() {
  QCPLegend* legend = plot->legend;
  const int itemHeight = QFontMetrics(legend->font()).height() + legend->rowSpacing();
  const int height = plot->height() > 50 ? plot->height() : q->height() - 40;
  const int rows = std::max(1, (height - 20) / std::max(1, itemHeight));
  const int wrap = legend->itemCount() > rows ? rows : 0;
  if (legend->wrap() != wrap || legend->fillOrder() != QCPLayoutGrid::foRowsFirst) {
    legend->setWrap(wrap);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
  }
}

void TChartFX::Impl::requestReplot() {
  if (!loading) plot->replot(QCustomPlot::rpQueuedReplot);
}

QSize TChartFX::Impl::exportSize() const {
  const QSize size = q->size();
  return size.width() > 0 && size.height() > 0 ? size : plot->size();
}

void TChartFX::Impl::setAxisMax(int axis, double max) {
  if (!std::isfinite(max) || max < 0) max = 0;
  axes[axis].max = max;
  if (axis == kCategoryAxis) {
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
  } else {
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
    labelStyle.decimals = decimals;
  } else if (axis == kSecondValueAxis) {
    plot->yAxis2->setNumberPrecision(decimals);
  }
  requestReplot();
}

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
  if (point < 0 || point >= std::max(points, kMaxLabelIndex)) return;
  if (point >= static_cast<int>(labels.size())) labels.resize(static_cast<size_t>(point) + 1);
  labels[static_cast<size_t>(point)] = text;
  requestReplot();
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

std::unique_ptr<ICfxAxis> ICfxAxisEnum::Item(int index) const { return std::make_unique<ICfxAxis>(chart_, index); }

// ---- TChartFX -------------------------------------------------------------------------------

TChartFX::TChartFX(QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>(this)) { d->build(); }

TChartFX::~TChartFX() {
  // Tickers and bars point into d: the plot goes first, and takes the legend column with it.
  if (!d->legendPlaced) d->plot->plotLayout()->addElement(0, 1, d->legendCell);
  delete d->plot;
  d->plot = nullptr;
}

void TChartFX::SetToolBar(bool on) {
  d->toolBarOn = on;
  d->toolBar->setVisible(on);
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
  if (!d->loading) d->updateValueRange();
  d->requestReplot();
}
bool TChartFX::PointLabels() const { return d->labelStyle.on; }

std::unique_ptr<ICfxAxisEnum> TChartFX::Get_Axis() { return std::make_unique<ICfxAxisEnum>(this); }

int TChartFX::OpenDataEx(int /*type*/, int series, int points) {
  if (series < 0 || points < 0 || series > kMaxSeries || static_cast<long long>(series) * points > kMaxCells)
    return -1;
  d->loading = true;
  d->series = series;
  d->points = points;
  d->values.assign(static_cast<size_t>(series) * static_cast<size_t>(points), 0.0);
  d->legends.resize(static_cast<size_t>(series));
  d->labels.resize(static_cast<size_t>(points));
  return 0;
}

void TChartFX::Set_SerLeg(int series, const QString& text) {
  if (series < 0 || series > kMaxSeries) return;
  if (series >= static_cast<int>(d->legends.size())) d->legends.resize(static_cast<size_t>(series) + 1);
  d->legends[static_cast<size_t>(series)] = text;
  if (series < static_cast<int>(d->bars.size())) {
    d->bars[static_cast<size_t>(series)]->setName(cfx::displayText(text));
    d->requestReplot();
  }
}

void TChartFX::Set_ValueEx(short series, int point, double value) {
  if (series < 0 || series >= d->series || point < 0 || point >= d->points) return;
  d->values[static_cast<size_t>(series) * static_cast<size_t>(d->points) + static_cast<size_t>(point)] = value;
  if (d->loading) return;
  // A change after CloseData shows at once, so the bars never disagree with ValueEx.
  if (series < static_cast<int>(d->bars.size()) && point < d->bars[series]->data()->size()) {
    (d->bars[series]->data()->begin() + point)->value = value;
    if (std::isfinite(value)) {
      d->dataMin = std::min(d->dataMin, value);
      d->dataMax = std::max(d->dataMax, value);
    }
    d->updateValueRange();
    d->requestReplot();
  }
}

int TChartFX::CloseData(int /*type*/) {
  d->loading = false;
  d->pushData();
  d->plot->replot(QCustomPlot::rpQueuedReplot);
  return 0;
}

int TChartFX::SeriesCount() const { return d->series; }
int TChartFX::PointCount() const { return d->points; }

double TChartFX::ValueEx(int series, int point) const {
  if (series < 0 || series >= d->series || point < 0 || point >= d->points) return 0.0;
  return d->values[static_cast<size_t>(series) * static_cast<size_t>(d->points) + static_cast<size_t>(point)];
}

QString TChartFX::SerLeg(int series) const {
  return series >= 0 && series < static_cast<int>(d->legends.size()) ? d->legends[static_cast<size_t>(series)]
                                                                     : QString();
}

QString TChartFX::PointLabel(int point) const {
  return point >= 0 && point < static_cast<int>(d->labels.size()) ? d->labels[static_cast<size_t>(point)]
                                                                  : QString();
}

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

void TChartFX::ResetZoom() {
  d->autoWindow = true;
  d->relayoutBudget = kRelayoutBudget;
  d->applyWindow(0);
  d->plot->replot(QCustomPlot::rpQueuedReplot);
}

QCustomPlot* TChartFX::plot() const { return d->plot; }

}  // namespace qll
