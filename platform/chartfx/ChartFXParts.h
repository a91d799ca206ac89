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
// bars room and still show how they begin and end (names differing at the end stay apart).
QString tickText(const QString& label, const QFontMetricsF& fm, double maxPixels);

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

// How many points the first window shows: room for every bar of a point, 10 to 100.
int windowPoints(double axisPixels, int series);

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

// Writes value above bar (flat or upright, or not at all when it does not fit below top).
void drawValueLabel(QCPPainter* painter, const QRectF& bar, double value, const BarLabelStyle& style, double top);

// Bars that write their value above themselves when there is room.
class LabelledBars : public QCPBars {
  Q_OBJECT
 public:
  LabelledBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const BarLabelStyle* style);
  // Off while the bars are a segment of a stack: the stack's total is written instead.
  void setLabelled(bool on) { labelled_ = on; }

 protected:
  void draw(QCPPainter* painter) override;

 private:
  const BarLabelStyle* style_;
  bool labelled_ = true;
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
