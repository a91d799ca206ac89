#pragma once
// Building blocks of TChartFX: axis state, tickers, bars with value labels, and the
// window arithmetic that keeps tens of thousands of points cheap to show.
#include <qcustomplot.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <functional>
#include <vector>

namespace qll::cfx {

// What the axis operations were told; the chart maps it onto QCustomPlot.
struct AxisState {
  double max = 0.0;
  QString title;
  int decimals = 0;
  int style = 0;
  bool autoScale = true;
  double step = 0.0;
  double minorStep = 0.0;
  int labelAngle = 0;
};

struct BarLabelStyle {
  bool on = false;
  int decimals = 0;
  QFont font;
  QColor color = Qt::black;
};

// Legend and category texts: a tab has no glyph in most fonts, so it becomes blanks.
QString displayText(const QString& text);

// A category label as drawn: cut in the middle to maxPixels so that long upright labels leave the
// bars room and still show how they begin and end (names differing at the end stay apart). A label
// of the form name<part> (recipe<lot>) takes two lines, the part on the second.
QString tickText(const QString& label, const QFontMetricsF& fm, double maxPixels);
// Lines tickText gives the label.
int tickLines(const QString& label);

// A text cell for a spreadsheet fed by text (CSV, pasted tabs): a text a spreadsheet would take
// for a formula (=, +, -, @ first) gets a leading apostrophe; plain numbers pass as they are.
// Category names come from log files, so they are not trusted to be harmless.
QString spreadsheetText(const QString& text);

// One line of delimited text: CSV quoting for ',' (quotes doubled, fields with the delimiter, a
// quote or a line break quoted); for '\t' breaks and tabs inside a field become blanks.
QString delimitedLine(const QStringList& fields, QChar delimiter);

// Point positions ordered by total, largest first; equal totals keep their built order.
std::vector<int> paretoOrder(const std::vector<double>& totals);

// Running share of the grand total, in percent, for totals already in their shown order.
// All zero when the grand total is not positive.
std::vector<double> cumulativePercent(const std::vector<double>& orderedTotals);

// Smallest of 1, 2, 5 x 10^k that is >= raw and at least 1, so value ticks stay whole.
double wholeTickStep(double raw);

// Distance in points between labelled category ticks: at least minStep, and few
// enough labels that each gets labelThickness pixels along the axis.
int categoryLabelStep(double visiblePoints, double axisPixels, double labelThickness, double minStep);

// Narrowest a grouped bar is drawn, in pixels: thinner bars would merge with their neighbours.
constexpr double kMinBarPixels = 3.0;
// Share of a category's width taken by its bars.
constexpr double kGroupWidth = 0.8;

// Width a category needs so that its label is readable and each of its bars (series of them side by
// side, or one stack when series is 1) is at least kMinBarPixels wide.
double pointPixels(double labelThickness, int series);
// How many points a window of the axis shows at that width: as many as fit, at least 1.
int windowPoints(double axisPixels, double pointPixels);
// Whether grouped bars would be too thin to read: ten categories (or all of them, when fewer) would
// leave a bar less than a pixel more than kMinBarPixels.
bool groupedTooThin(double axisPixels, int series, int points);

// Pixel heights of the segments of one stack: each non-zero value at least 1 pixel, so that no
// count vanishes beside large ones; together as tall as the total (more only when every segment
// needs its pixel), the pixels taken from the largest segments. Magnitudes: signs are the caller's.
std::vector<int> stackPixelHeights(const std::vector<double>& values, double pixelsPerUnit);

// Keeps a category range inside [-0.5, extent - 0.5], between 1 and maxVisible points wide.
QCPRange clampWindow(const QCPRange& wanted, int extent, int maxVisible);

enum class LabelFit { None, Horizontal, Vertical };
// Where a value label goes above a bar: flat when it fits the bar's width, upright when the
// bar is as wide as the digits are tall (inkHeight), nowhere when it would cover neighbours
// or leave the plot.
LabelFit fitBarLabel(double barWidth, double roomAbove, double textWidth, double textHeight, double inkHeight);

QColor seriesColor(int index);

// Value axis: automatic or fixed step; whole numbers while decimals is 0.
class CountTicker : public QCPAxisTicker {
 public:
  explicit CountTicker(const AxisState* state) : state_(state) {}

 protected:
  double getTickStep(const QCPRange& range) override;
  int getSubTickCount(double tickStep) override;

 private:
  const AxisState* state_;
};

// Category axis: one label per shown tick, taken from the point labels, for the visible
// range only. While order is not empty, position i shows the label of point order[i].
class PointTicker : public QCPAxisTicker {
 public:
  PointTicker(const std::vector<QString>* labels, const std::vector<int>* order, const AxisState* state,
              QCPAxis* axis, std::function<int()> extent, std::function<double()> axisPixels);
  const QString* labelAt(long long position) const;
  // Room along the axis that a category needs for its label to be read.
  double readableSpacing() const;

 protected:
  double getTickStep(const QCPRange& range) override;
  int getSubTickCount(double tickStep) override;
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

 private:
  double labelThickness(const QCPRange& range) const;
  double maxLabelPixels() const;

  const std::vector<QString>* labels_;
  const std::vector<int>* order_;
  const AxisState* state_;
  QCPAxis* axis_;
  std::function<int()> extent_;
  std::function<double()> axisPixels_;
};

// A last legend entry that stands for the series left out of a full legend.
class LegendNote : public QCPAbstractLegendItem {
  Q_OBJECT
 public:
  LegendNote(QCPLegend* parent, const QString& text) : QCPAbstractLegendItem(parent), text_(text) {}
  QString text() const { return text_; }

 protected:
  void draw(QCPPainter* painter) override;
  QSize minimumOuterSizeHint() const override;

 private:
  QString text_;
};

// Writes value above bar (flat or upright, or not at all when it does not fit below top).
void drawValueLabel(QCPPainter* painter, const QRectF& bar, double value, const BarLabelStyle& style, double top);

// A bar's rectangle on whole pixels, at least one pixel wide and high: a count is never too small
// to be seen. Growing keeps the edge at the value axis' zero (base) in place.
QRect visibleBar(const QRectF& bar, double basePixel);

// Bars that write their value above themselves when there is room, and draw every non-zero value.
class LabelledBars : public QCPBars {
  Q_OBJECT
 public:
  // The pixel rows (top, bottom) of this series' segment in the stack at a shown position; false
  // when it has none.
  using StackSpan = std::function<bool(int position, int& top, int& bottom)>;

  LabelledBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const BarLabelStyle* style);
  // While the bars are a segment of a stack: no own label (the stack's total is written instead)
  // and the rows the stack gives them. Empty: side by side, labelled.
  void setStackSpan(StackSpan span) { span_ = std::move(span); }

 protected:
  void draw(QCPPainter* painter) override;

 private:
  const BarLabelStyle* style_;
  StackSpan span_;
};

// Drawn over the bars: the total above each stack, and the cumulative-percent line of the
// sorted view on the percent axis. Keys are the shown positions 0, 1, 2 ...
class ChartOverlay : public QCPLayerable {
  Q_OBJECT
 public:
  ChartOverlay(QCustomPlot* plot, const QString& layer, const BarLabelStyle* style);

  std::vector<double> totals;      // empty: no totals written
  std::vector<double> cumulative;  // empty: no line
  double barWidth = 0.8;           // in points, as the stacks are drawn
  QCPAxis* percentAxis = nullptr;
  std::function<int(int position)> stackTop;  // pixel row of a stack's top as drawn

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
  QRect clipRect() const override;
  void draw(QCPPainter* painter) override;

 private:
  void drawTotals(QCPPainter* painter, int first, int last);
  void drawCumulative(QCPPainter* painter, int first, int last);

  const BarLabelStyle* style_;
};

}  // namespace qll::cfx
