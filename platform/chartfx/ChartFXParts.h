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

// A category label as drawn: cut to maxPixels so that long upright labels leave the bars room.
QString tickText(const QString& label, const QFontMetricsF& fm, double maxPixels);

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
// range only.
class PointTicker : public QCPAxisTicker {
 public:
  PointTicker(const std::vector<QString>* labels, const AxisState* state, QCPAxis* axis,
              std::function<int()> extent, std::function<double()> axisPixels);

 protected:
  double getTickStep(const QCPRange& range) override;
  int getSubTickCount(double tickStep) override;
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

 private:
  double labelThickness(const QCPRange& range) const;
  double maxLabelPixels() const;

  const std::vector<QString>* labels_;
  const AxisState* state_;
  QCPAxis* axis_;
  std::function<int()> extent_;
  std::function<double()> axisPixels_;
};

// Bars that write their value above themselves when there is room.
class LabelledBars : public QCPBars {
  Q_OBJECT
 public:
  LabelledBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const BarLabelStyle* style);

 protected:
  void draw(QCPPainter* painter) override;

 private:
  const BarLabelStyle* style_;
};

}  // namespace qll::cfx
