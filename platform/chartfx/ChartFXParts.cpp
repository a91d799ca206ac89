/*
 * Computes and paints the parts of a chart: label texts, spacing and window sizes, pixel heights
 * of stacks, axis ticks, bars and the overlay above them. The free functions hold the arithmetic
 * and keep no state; the tickers and drawables call them whenever ticks are set up or a replot
 * paints. Tickers and drawables keep pointers to axis state, labels, order and label style owned
 * elsewhere, so a change there shows at the next replot and those objects must outlive them. Keys
 * on the category axis are shown positions; only the category ticker translates them through the
 * order into point indexes.
 */
#include "platform/chartfx/ChartFXParts.h"

#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>

namespace qll::cfx {

QString displayText(const QString& text) {
  // A tab becomes two blanks and another control character one, so a line break inside a name can
  // never start a new line in a legend or tick label.
  QString out;
  out.reserve(text.size() + 2);
  for (QChar c : text) {
    if (c == u'\t')
      out += QStringLiteral("  ");
    else if (c.unicode() < 0x20)
      out += u' ';
    else
      out += c;
  }
  return out;
}

namespace {
// Where the second line of a name<part> label begins, or -1.
qsizetype secondLine(const QString& label) {
  // The first '<' decides, and it must not open the label: recipe<lot> splits at 6 into recipe and
  // <lot>, while <lot> alone stays on one line.
  const qsizetype open = label.indexOf(u'<');
  return open > 0 && label.endsWith(u'>') ? open : -1;
}
}  // namespace

QString tickText(const QString& label, const QFontMetricsF& fm, double maxPixels) {
  // Below 20 pixels hardly more than the ellipsis would remain, so a smaller limit is raised. Both
  // lines of a split label are cut separately to this width.
  const double room = std::max(maxPixels, 20.0);
  const qsizetype split = secondLine(label);
  if (split < 0) return fm.elidedText(displayText(label), Qt::ElideMiddle, room);
  return fm.elidedText(displayText(label.left(split)), Qt::ElideMiddle, room) + u'\n' +
         fm.elidedText(displayText(label.mid(split)), Qt::ElideMiddle, room);
}

// Must agree with tickText on when a label splits, because labelThickness reserves height by this
// count.
int tickLines(const QString& label) { return secondLine(label) < 0 ? 1 : 2; }

QString spreadsheetText(const QString& text) {
  // front() needs a non-empty string, so this test has to come first.
  if (text.isEmpty()) return text;
  const QChar first = text.front();
  if (first != u'=' && first != u'+' && first != u'-' && first != u'@') return text;
  // A sign may also begin a real number: -5 parses and passes unchanged, while -abc becomes '-abc.
  bool number = false;
  text.toDouble(&number);
  return number ? text : QLatin1Char('\'') + text;
}

QString delimitedLine(const QStringList& fields, QChar delimiter) {
  QString line;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) line += delimiter;
    const QString& f = fields[i];
    if (delimiter == u'\t') {
      // Tabs and line breaks are all below 0x20, so displayText turns them into blanks and a field
      // cannot add a column or a row. Quotes stay as they are in this format.
      line += displayText(f);
    } else if (f.contains(delimiter) || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r')) {
      // The inner quotes are doubled before the outer pair is added, otherwise the outer pair
      // would be doubled too: a"b becomes "a""b".
      QString quoted = f;
      quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
      line += u'"' + quoted + u'"';
    } else {
      line += f;
    }
  }
  return line;
}

// Returns point indexes, not totals: {3, 7, 3} gives {1, 0, 2}, the two equal totals staying in
// built order thanks to the stable sort.
std::vector<int> paretoOrder(const std::vector<double>& totals) {
  std::vector<int> order(totals.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Not-a-number sorts last rather than breaking the ordering.
  auto key = [&totals](int i) { return std::isnan(totals[static_cast<size_t>(i)]) ? -HUGE_VAL : totals[static_cast<size_t>(i)]; };
  std::stable_sort(order.begin(), order.end(), [&key](int a, int b) { return key(a) > key(b); });
  return order;
}

// Takes the totals after paretoOrder has been applied: {5, 3, 2} gives 50, 80, 100. Totals that
// are not finite add nothing, so the share stays level at their position. A negative total at the
// end lets the share pass 100 before it: {5, -1} gives 125, then 100.
std::vector<double> cumulativePercent(const std::vector<double>& orderedTotals) {
  double grand = 0;
  for (double t : orderedTotals)
    if (std::isfinite(t)) grand += t;
  std::vector<double> out(orderedTotals.size(), 0.0);
  // Written as a negated comparison so that a not-a-number sum would also end here, before the
  // division.
  if (!(grand > 0)) return out;
  double running = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (std::isfinite(orderedTotals[i])) running += orderedTotals[i];
    out[i] = 100.0 * running / grand;
  }
  if (!out.empty()) out.back() = 100.0;  // the sum of all is all, whatever the rounding
  return out;
}

namespace {
// 1, 2, 5 x 10^k at or above x (x >= 1).
double niceAbove(double x) {
  // Splits x into a power of ten and a factor from 1 to 10, then lifts the factor: 30 is 3 x 10
  // and becomes 50, 7 becomes 10. The small tolerance keeps a value that is 2 apart from rounding
  // noise from jumping to 5.
  const double mag = std::pow(10.0, std::floor(std::log10(x)));
  const double m = x / mag;
  const double eps = 1e-9;
  const double nice = m <= 1 + eps ? 1 : m <= 2 + eps ? 2 : m <= 5 + eps ? 5 : 10;
  return nice * mag;
}
}  // namespace

double wholeTickStep(double raw) {
  // Not-a-number fails the comparison and ends up at 1 like the small and infinite values. A raw
  // step of 2.5 becomes 5.
  if (!(raw > 1.0) || !std::isfinite(raw)) return 1.0;
  return std::round(niceAbove(raw));
}

// Example: 100 visible points on 600 pixels with labels 20 pixels thick leave room for 30 labels,
// so at least every 4th point could be labelled, and rounding up to a nice number gives 5. A
// minimum step that already suffices is returned as it is, without that rounding.
int categoryLabelStep(double visiblePoints, double axisPixels, double labelThickness, double minStep) {
  const int base = minStep > 1.0 && std::isfinite(minStep) ? static_cast<int>(std::ceil(minStep - 1e-9)) : 1;
  // Before the layout is known the sizes can be zero; the minimum step is then the only usable
  // answer and the divisions below are avoided.
  if (!(axisPixels > 0) || !(labelThickness > 0) || !(visiblePoints > 0)) return base;
  const double room = std::max(1.0, std::floor(axisPixels / labelThickness));
  const double need = std::ceil(visiblePoints / room - 1e-9);
  if (need <= base) return base;
  // The cap keeps the conversion to int within range.
  return static_cast<int>(std::min(niceAbove(need), 1e9));
}

double pointPixels(double labelThickness, int series) {
  // The bars share only kGroupWidth of the category, so the width they need is divided by it: 4
  // series x 3 pixels / 0.8 = 15 pixels.
  const double bars = std::max(series, 1) * kMinBarPixels / kGroupWidth;
  return std::max({labelThickness, bars, 1.0});
}

int windowPoints(double axisPixels, double pointPixels) {
  // An unknown size still yields one point, so callers never get an empty window.
  if (!(axisPixels > 0) || !(pointPixels > 0)) return 1;
  return static_cast<int>(std::clamp(std::floor(axisPixels / pointPixels), 1.0, 1e6));
}

bool groupedTooThin(double axisPixels, int series, int points) {
  // Stacking a single series would not make its bar wider, so one series never counts as too thin.
  if (series <= 1 || points <= 0) return false;
  const int wanted = std::min(points, 10);
  // A bar is read by its height only when it is a little wider than the narrowest drawn.
  return axisPixels * kGroupWidth / (static_cast<double>(wanted) * series) < kMinBarPixels + 1;
}

// Rounds down first, then moves single pixels until the sum fits. Values {100, 1, 1} at 0.1 pixels
// per unit are 10, 0.1 and 0.1 high; the minimums make that 10 + 1 + 1 = 12 against a target of
// 10, so the large segment gives two back and the result is {8, 1, 1}. The result has one entry
// per input value, in the same order, with 0 for zero or non-finite values.
std::vector<int> stackPixelHeights(const std::vector<double>& values, double pixelsPerUnit) {
  std::vector<int> heights(values.size(), 0);
  if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) return heights;
  double total = 0;
  int nonZero = 0;
  std::vector<double> exact(values.size(), 0.0);
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = std::abs(values[i]);
    if (!(v > 0) || !std::isfinite(v)) continue;
    exact[i] = v * pixelsPerUnit;
    total += exact[i];
    ++nonZero;
    heights[i] = std::max(1, static_cast<int>(std::floor(exact[i])));
  }
  if (nonZero == 0) return heights;
  // The target is never below the number of non-zero values, otherwise the loop taking pixels away
  // could not keep one for each.
  const int target = std::max(nonZero, static_cast<int>(std::lround(total)));
  int sum = 0;
  for (int h : heights) sum += h;
  // Too short: the largest remainders get a pixel more. Too tall (the 1-pixel minimums): the
  // tallest segments give one back, never below one pixel.
  while (sum < target) {
    // Exact heights 2.6, 2.6 and 2.8 start as 2, 2, 2 with a target of 8: the third gets the first
    // extra pixel, then the first segment, as the earlier one wins a tie, giving 3, 2, 3.
    size_t best = 0;
    double bestRest = -1;
    for (size_t i = 0; i < heights.size(); ++i) {
      if (heights[i] == 0) continue;
      const double rest = exact[i] - heights[i];
      if (rest > bestRest) {
        bestRest = rest;
        best = i;
      }
    }
    ++heights[best];
    ++sum;
  }
  while (sum > target) {
    // Despite its name, this first picks the segment that stands furthest above its exact height,
    // among those that have a pixel to spare.
    size_t tallest = 0;
    for (size_t i = 1; i < heights.size(); ++i)
      if (heights[i] - exact[i] > heights[tallest] - exact[tallest] && heights[i] > 1) tallest = i;
    if (heights[tallest] <= 1) {
      // The search starts at index 0, which may itself be a one-pixel or empty segment that no
      // other beats. The highest segment then gives the pixel.
      tallest = static_cast<size_t>(std::max_element(heights.begin(), heights.end()) - heights.begin());
      if (heights[tallest] <= 1) break;
    }
    --heights[tallest];
    --sum;
  }
  return heights;
}

// Example with 10 points and at most 5 visible: a wanted range of 3 to 13 shrinks to 5 around its
// centre, 5.5 to 10.5, and is then pushed back to 4.5 to 9.5, showing points 5 to 9. With no
// points the result is -0.5 to 0.5.
QCPRange clampWindow(const QCPRange& wanted, int extent, int maxVisible) {
  const double maxSize = std::max(1, std::min(std::max(extent, 0), std::max(maxVisible, 1)));
  double size = wanted.size();
  if (!std::isfinite(size) || size < 1.0) size = 1.0;
  if (size > maxSize) size = maxSize;
  double lower = wanted.lower;
  // Only a changed size moves the lower edge, so that the window shrinks or grows about its
  // centre; plain scrolling keeps the edge it asked for.
  if (size != wanted.size()) lower = wanted.center() - size / 2;
  if (!std::isfinite(lower)) lower = -0.5;
  // The inner max matters when extent is 0: std::clamp requires its upper bound not to be below
  // the lower one.
  const double highest = std::max(-0.5, extent - 0.5 - size);
  lower = std::clamp(lower, -0.5, highest);
  return QCPRange(lower, lower + size);
}

LabelFit fitBarLabel(double barWidth, double roomAbove, double textWidth, double textHeight, double inkHeight) {
  const double gap = 2.0;
  // Flat text is preferred and may overhang the bar by one pixel in total. A 20 x 14 text with 9
  // pixel digits over a 12 pixel bar fails here, but stands upright if at least 22 pixels are free
  // above.
  if (textWidth <= barWidth + 1 && roomAbove >= textHeight + gap) return LabelFit::Horizontal;
  if (inkHeight <= barWidth && roomAbove >= textWidth + gap) return LabelFit::Vertical;
  return LabelFit::None;
}

QColor seriesColor(int index) {
  // Strong tones first, then their light partners, so neighbours in a group stay apart.
  static const std::array<QRgb, 20> palette = {
      0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf,
      0xaec7e8, 0xffbb78, 0x98df8a, 0xff9896, 0xc5b0d5, 0xc49c94, 0xf7b6d2, 0xc7c7c7, 0xdbdb8d, 0x9edae5};
  if (index >= 0 && index < static_cast<int>(palette.size())) return QColor(palette[index]);
  // Golden-ratio hues keep later series apart from each other.
  const double hue = std::fmod(0.11 + 0.618033988749895 * index, 1.0);
  // Brightness changes every three series, 0.90 for index 20 and 0.70 for 21 to 23, as a second
  // difference besides the hue.
  const double value = (index / 3) % 2 ? 0.70 : 0.90;
  return QColor::fromHsvF(static_cast<float>(hue), 0.65f, static_cast<float>(value));
}

// A set step is used only while it yields about 100 ticks or fewer; a step of 5 on a range of 1000
// would yield 200, so the automatic step takes over. With whole-number labels a fractional step is
// rounded up, otherwise neighbouring ticks could show the same number.
double CountTicker::getTickStep(const QCPRange& range) {
  const bool whole = state_->decimals <= 0;
  const double step = state_->step;
  if (step > 0 && range.size() / step <= 100) return whole ? std::max(1.0, std::ceil(step)) : step;
  const double automatic = QCPAxisTicker::getTickStep(range);
  return whole ? wholeTickStep(automatic) : automatic;
}

int CountTicker::getSubTickCount(double tickStep) {
  if (!(state_->minorStep > 0)) return 0;
  // Sub-ticks are the gaps minus one: a step of 10 with a minor step of 2 makes 5 gaps and 4
  // sub-ticks. Beyond 20 gaps they are dropped altogether.
  const double n = std::round(tickStep / state_->minorStep);
  return n >= 2 && n <= 20 ? static_cast<int>(n) - 1 : 0;
}

// The two callbacks are asked anew at each tick calculation, so data loads and resizes need no new
// ticker. They are called without a check and must be set.
PointTicker::PointTicker(const std::vector<QString>* labels, const std::vector<int>* order, const AxisState* state,
                         QCPAxis* axis, std::function<int()> extent, std::function<double()> axisPixels)
    : labels_(labels),
      order_(order),
      state_(state),
      axis_(axis),
      extent_(std::move(extent)),
      axisPixels_(std::move(axisPixels)) {}

// With order {2, 0, 1}, position 0 yields the label of point 2. Positions outside the order and
// points without a label give nullptr; the returned pointer refers into the label vector and lasts
// only until that vector changes.
const QString* PointTicker::labelAt(long long position) const {
  long long index = position;
  if (!order_->empty()) {
    if (position < 0 || position >= static_cast<long long>(order_->size())) return nullptr;
    index = (*order_)[static_cast<size_t>(position)];
  }
  if (index < 0 || index >= static_cast<long long>(labels_->size())) return nullptr;
  return &(*labels_)[static_cast<size_t>(index)];
}

// Projects the rotated text box onto the axis: upright labels count by their line height, flat
// ones by their widest line, slanted ones by a share of both, plus a gap of 6 pixels. With a 16
// pixel line height, an upright label needs 22 pixels, or 38 on two lines.
double PointTicker::labelThickness(const QCPRange& range) const {
  const QFontMetricsF fm(axis_->tickLabelFont());
  const double rad = qDegreesToRadians(axis_->tickLabelRotation());
  const double s = std::abs(std::sin(rad));
  const double c = std::abs(std::cos(rad));
  double widest = 0;
  int lines = 1;
  const double limit = maxLabelPixels();
  const long long lo = std::max(0LL, static_cast<long long>(std::ceil(range.lower)));
  const long long hi = static_cast<long long>(std::floor(range.upper));
  // Every label of the window, so that none overlaps its neighbour; the window holds at most a
  // thousand points, and a wider range (never shown) is only sampled.
  const long long stride = std::max(1LL, (hi - lo + 1) / 1000);
  for (long long i = lo; i <= hi; i += stride) {
    const QString* label = labelAt(i);
    if (!label) continue;
    lines = std::max(lines, tickLines(*label));
    // Nearly upright labels take almost nothing from their width, so the costly eliding and
    // measuring of each text is skipped.
    if (c > 0.01) {
      for (const QString& line : tickText(*label, fm, limit).split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
  }
  return s * lines * fm.height() + c * widest + 6.0;
}

double PointTicker::readableSpacing() const {
  const long long extent = extent_();
  // Measures across the whole extent instead of the visible window, so the spacing does not depend
  // on the scroll position.
  return labelThickness(QCPRange(-0.5, static_cast<double>(std::max(extent, 1LL)) - 0.5));
}

double PointTicker::getTickStep(const QCPRange& range) {
  // Here only the visible labels count, so the step can change when longer labels scroll into
  // view. The step set on the axis acts as a minimum.
  return categoryLabelStep(range.size(), axisPixels_(), labelThickness(range), state_->step);
}

int PointTicker::getSubTickCount(double tickStep) {
  if (!(state_->minorStep > 0)) return 0;
  // Categories lie on whole positions, so a minor step below 1 counts as 1.
  const double n = std::round(tickStep / std::max(1.0, state_->minorStep));
  return n >= 2 && n <= 100 ? static_cast<int>(n) - 1 : 0;
}

QString PointTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
  const QString* label = labelAt(std::llround(tick));
  // Uses the same font and pixel limit as labelThickness; if the two differed, the reserved room
  // would not match the drawn text.
  return label ? tickText(*label, QFontMetricsF(axis_->tickLabelFont()), maxLabelPixels()) : QString();
}

double PointTicker::maxLabelPixels() const {
  // Upright labels take height from the bars, flat ones width from their neighbours.
  const QCustomPlot* plot = axis_->parentPlot();
  const double rad = qDegreesToRadians(axis_->tickLabelRotation());
  // Labels turned by more than 30 degrees are limited by the plot's height, flatter ones by its
  // width. An upright label in a plot 600 pixels high may take 180 pixels.
  const bool upright = std::abs(std::sin(rad)) > 0.5;
  return std::max(60.0, 0.3 * (upright ? plot->height() : plot->width()));
}

QVector<double> PointTicker::createTickVector(double tickStep, const QCPRange& range) {
  QVector<double> ticks;
  const long long extent = extent_();
  if (extent <= 0) return ticks;
  const long long step = std::max(1LL, std::llround(tickStep));
  long long lo = std::max(0LL, static_cast<long long>(std::ceil(range.lower)));
  // Rounds up to the next multiple: step 5 on a range of 2.5 to 17.5 starts at 3, moves to 5 and
  // yields 5, 10, 15.
  lo = (lo + step - 1) / step * step;  // multiples of the step stay put while scrolling
  const long long hi = std::min(extent - 1, static_cast<long long>(std::floor(range.upper)));
  if (hi >= lo) ticks.reserve(static_cast<int>((hi - lo) / step + 1));
  for (long long p = lo; p <= hi; p += step) ticks.append(static_cast<double>(p));
  return ticks;
}

LabelledBars::LabelledBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const BarLabelStyle* style)
    : QCPBars(keyAxis, valueAxis), style_(style) {}

// Expects a normalized rectangle. A bar from 99.8 to 100.1 rounds to no height at all; with the
// base at 100.1 its centre lies above the base, so it gets the pixel row 99.
QRect visibleBar(const QRectF& bar, double basePixel) {
  int left = static_cast<int>(std::lround(bar.left()));
  int right = static_cast<int>(std::lround(bar.right()));
  if (right <= left) {
    // Thinner than a pixel: the pixel under its centre.
    left = static_cast<int>(std::floor(bar.center().x()));
    right = left + 1;
  }
  int top = static_cast<int>(std::lround(bar.top()));
  int bottom = static_cast<int>(std::lround(bar.bottom()));
  if (bottom <= top) {
    if (bar.center().y() <= basePixel)
      top = bottom - 1;  // above the base: grows upwards from it
    else
      bottom = top + 1;
  }
  // QRect corner points are inclusive, hence the minus one on both.
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void LegendNote::draw(QCPPainter* painter) {
  painter->setFont(mFont);
  painter->setPen(QPen(mTextColor));
  painter->drawText(mRect, Qt::AlignLeft | Qt::AlignVCenter, text_);
}

QSize LegendNote::minimumOuterSizeHint() const {
  const QFontMetrics fm(mFont);
  // The layout reserves this outer size, so the margins are added; draw writes into the inner
  // rectangle, without them.
  return QSize(fm.horizontalAdvance(text_), fm.height()) + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
}

// Measures with the style's font but sets neither font nor pen on the painter: callers must set
// both first, or the text would not match its measured size. Zero, negative and non-finite values
// get no label.
void drawValueLabel(QCPPainter* painter, const QRectF& bar, double value, const BarLabelStyle& style, double top) {
  if (!(value > 0) || !std::isfinite(value)) return;
  const QFontMetricsF fm(style.font);
  const double textHeight = fm.height();
  const double inkHeight = fm.tightBoundingRect(QStringLiteral("0123456789")).height();
  // The least width that could hold a label, upright digits or a single flat one. The one-pixel
  // allowance matches the one in fitBarLabel.
  const double narrowest = std::min(inkHeight, fm.horizontalAdvance(u'0'));
  if (bar.width() + 1 < narrowest) return;  // too thin for any label; skip the formatting
  const QString text = QString::number(value, 'f', style.decimals);
  const double textWidth = fm.horizontalAdvance(text);
  switch (fitBarLabel(bar.width(), bar.top() - top, textWidth, textHeight, inkHeight)) {
    case LabelFit::Horizontal:
      painter->drawText(
          QRectF(bar.center().x() - textWidth / 2 - 1, bar.top() - textHeight - 1, textWidth + 2, textHeight),
          Qt::AlignHCenter | Qt::AlignBottom, text);
      break;
    case LabelFit::Vertical:
      painter->save();
      // Moves the origin to two pixels above the middle of the bar and turns it, so that the
      // text's x direction runs up the screen and the label reads upwards from the bar.
      painter->translate(bar.center().x(), bar.top() - 2);
      painter->rotate(-90);
      painter->drawText(QRectF(0, -textHeight / 2, textWidth + 2, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        text);
      painter->restore();
      break;
    case LabelFit::None:
      break;
  }
}

// Works in two passes, first all bars of the series, then the labels, so that a later bar of the
// same series cannot cover an earlier label.
void LabelledBars::draw(QCPPainter* painter) {
  if (mDataContainer->isEmpty() || !mKeyAxis || !mValueAxis) return;
  QCPBarsDataContainer::const_iterator begin, end;
  getVisibleDataBounds(begin, end);
  if (begin == end) return;
  const double base = mValueAxis->coordToPixel(0);
  for (auto it = begin; it != end; ++it) {
    // Zero must be skipped before visibleBar, which would give it a visible pixel.
    if (it->value == 0 || !std::isfinite(it->value)) continue;
    QRect rect = visibleBar(getBarRect(it->key, it->value), base);
    // In a stack only the left and right edges come from the bar itself. The rows come from the
    // callback, inclusive at both ends, so that segments follow the shared pixel heights rather
    // than being rounded one by one.
    if (span_) {
      int top = 0;
      int bottom = 0;
      if (!span_(static_cast<int>(std::lround(it->key)), top, bottom)) continue;
      rect.setTop(top);
      rect.setBottom(bottom);
    }
    painter->fillRect(rect, mBrush);
  }
  if (span_ || !style_ || !style_->on) return;
  const double top = clipRect().top();
  painter->save();
  painter->setFont(style_->font);
  painter->setPen(style_->color);
  for (auto it = begin; it != end; ++it) {
    if (!(it->value > 0) || !std::isfinite(it->value)) continue;
    drawValueLabel(painter, getBarRect(it->key, it->value).normalized(), it->value, *style_, top);
  }
  painter->restore();
}

ChartOverlay::ChartOverlay(QCustomPlot* plot, const QString& layer, const BarLabelStyle* style)
    : QCPLayerable(plot, layer), style_(style) {}

void ChartOverlay::applyDefaultAntialiasingHint(QCPPainter* painter) const {
  applyAntialiasingHint(painter, true, QCP::aeOther);
}

QRect ChartOverlay::clipRect() const {
  return mParentPlot ? mParentPlot->axisRect()->rect() : QRect();
}

void ChartOverlay::draw(QCPPainter* painter) {
  if (!mParentPlot || (totals.empty() && cumulative.empty())) return;
  const QCPRange keys = mParentPlot->xAxis->range();
  // Rounding outwards includes bars whose centre lies outside the window but which still reach
  // into it.
  const int first = std::max(0, static_cast<int>(std::floor(keys.lower)));
  const int last = static_cast<int>(std::ceil(keys.upper));
  drawTotals(painter, first, last);
  drawCumulative(painter, first, last);
}

void ChartOverlay::drawTotals(QCPPainter* painter, int first, int last) {
  // The style's on flag is not consulted here; totals are switched off by leaving the vector
  // empty.
  if (totals.empty() || !style_) return;
  QCPAxis* key = mParentPlot->xAxis;
  QCPAxis* value = mParentPlot->yAxis;
  const double top = clipRect().top();
  painter->save();
  painter->setFont(style_->font);
  painter->setPen(style_->color);
  const int end = std::min(last, static_cast<int>(totals.size()) - 1);
  for (int p = first; p <= end; ++p) {
    const double total = totals[static_cast<size_t>(p)];
    if (!(total > 0) || !std::isfinite(total)) continue;
    const double left = key->coordToPixel(p - barWidth / 2);
    const double right = key->coordToPixel(p + barWidth / 2);
    // The drawn top can differ from the value's own pixel, since small segments are raised to one
    // pixel; the label follows the drawn stack when the callback is set.
    const double barTop = stackTop ? stackTop(p) : value->coordToPixel(total);
    const QRectF bar(QPointF(left, barTop), QPointF(right, value->coordToPixel(0)));
    drawValueLabel(painter, bar.normalized(), total, *style_, top);
  }
  painter->restore();
}

void ChartOverlay::drawCumulative(QCPPainter* painter, int first, int last) {
  if (cumulative.empty() || !percentAxis) return;
  QCPAxis* key = mParentPlot->xAxis;
  // One point beyond each edge, so the line leaves the window instead of stopping short.
  const int from = std::max(0, first - 1);
  const int to = std::min(static_cast<int>(cumulative.size()) - 1, last + 1);
  if (to < from) return;
  QPolygonF line;
  line.reserve(to - from + 1);
  for (int p = from; p <= to; ++p)
    line << QPointF(key->coordToPixel(p), percentAxis->coordToPixel(cumulative[static_cast<size_t>(p)]));
  painter->save();
  QPen pen(QColor(0x30, 0x30, 0x30));
  pen.setWidthF(1.5);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPolyline(line);
  // The dots are 4.4 pixels wide, so they are drawn only when neighbouring points are at least 6
  // pixels apart; closer ones would run together into a thick line.
  const double spacing = std::abs(key->coordToPixel(1) - key->coordToPixel(0));
  if (spacing >= 6) {
    painter->setBrush(QColor(0x30, 0x30, 0x30));
    for (const QPointF& pt : line) painter->drawEllipse(pt, 2.2, 2.2);
  }
  painter->restore();
}

}  // namespace qll::cfx
