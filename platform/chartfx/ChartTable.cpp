/*
 * Holds a chart's values as one flat grid and derives from it what is drawn and exported. A load
 * goes through open, then the values are filled in, then computeView works out the order, the
 * totals and the range from the series that are shown. The exports build on header and row, which
 * skip the same hidden series so that titles and cells line up. They read totals by position, so
 * computeView must have run since the last change.
 */
#include "platform/chartfx/ChartTable.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "platform/chartfx/ChartFXParts.h"
#include "platform/common/Error.h"
#include "platform/workbook/Workbook.h"

namespace qll::cfx {

namespace {
constexpr int kMaxSeries = 32767;            // series indexes arrive as 16-bit numbers
constexpr long long kMaxCells = 50'000'000;  // 400 MB of values; beyond that the load is refused
}  // namespace

bool ChartTable::open(int series, int points) {
  // The product is taken in 64 bits so it cannot wrap before the comparison: 32767 series of 1525
  // points are 49,969,675 cells and pass, one more point makes 50,002,442 and is refused.
  if (series < 0 || points < 0 || series > kMaxSeries || static_cast<long long>(series) * points > kMaxCells)
    return false;
  series_ = series;
  points_ = points;
  values_.assign(static_cast<size_t>(series) * static_cast<size_t>(points), 0.0);
  // Unlike the values, names set earlier survive within the new size; added ones are empty.
  legends_.resize(static_cast<size_t>(series));
  labels_.resize(static_cast<size_t>(points));
  hidden_.assign(static_cast<size_t>(series), 0);
  order_.clear();
  return true;
}

QString ChartTable::legend(int s) const {
  return s >= 0 && s < static_cast<int>(legends_.size()) ? legends_[static_cast<size_t>(s)] : QString();
}

QString ChartTable::label(int p) const {
  return p >= 0 && p < static_cast<int>(labels_.size()) ? labels_[static_cast<size_t>(p)] : QString();
}

int ChartTable::visibleSeries() const {
  int n = 0;
  for (int s = 0; s < series_; ++s) n += shown(s) ? 1 : 0;
  return n;
}

bool ChartTable::hasValues(int s) const {
  if (s < 0 || s >= series_) return false;
  const double* v = values_.data() + index(s, 0);
  // A NaN or an infinity counts as no value, and a chart without points gives false.
  return std::any_of(v, v + points_, [](double x) { return x != 0 && std::isfinite(x); });
}

void ChartTable::computeView() {
  totals_.assign(static_cast<size_t>(points_), 0.0);
  below_.assign(static_cast<size_t>(points_), 0.0);
  for (int s = 0; s < series_; ++s) {
    if (!shown(s)) continue;
    const double* v = values_.data() + index(s, 0);
    for (int p = 0; p < points_; ++p) {
      // One NaN would turn the whole total into NaN, so such cells are left out of both sums.
      if (!std::isfinite(v[p])) continue;
      totals_[static_cast<size_t>(p)] += v[p];
      if (v[p] < 0) below_[static_cast<size_t>(p)] += v[p];
    }
  }
  order_.clear();
  if (sorted) {
    // Both sums are by point up to here and by position afterwards: with order 2, 0, 1 the totals
    // 4, 1, 9 become 9, 4, 1.
    order_ = paretoOrder(totals_);
    std::vector<double> byOrder(totals_.size());
    std::vector<double> belowByOrder(totals_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
      byOrder[i] = totals_[static_cast<size_t>(order_[i])];
      belowByOrder[i] = below_[static_cast<size_t>(order_[i])];
    }
    totals_.swap(byOrder);
    below_.swap(belowByOrder);
  }
  lowest_ = 0;
  highest_ = 0;
  if (stacked) {
    for (int p = 0; p < points_; ++p) {
      lowest_ = std::min(lowest_, below_[static_cast<size_t>(p)]);
      // Negative values stack down from 0 and the others up: 5, -2 and 3 have total 6 and below
      // -2, so the bar runs from -2 to 6 - (-2) = 8.
      highest_ = std::max(highest_, totals_[static_cast<size_t>(p)] - below_[static_cast<size_t>(p)]);
    }
    return;
  }
  for (int s = 0; s < series_; ++s) {
    if (!shown(s)) continue;
    for (int p = 0; p < points_; ++p) widenRange(values_[index(s, p)]);
  }
}

void ChartTable::widenRange(double v) {
  if (!std::isfinite(v)) return;
  lowest_ = std::min(lowest_, v);
  highest_ = std::max(highest_, v);
}

QStringList ChartTable::header(const QString& categoryTitle, bool spreadsheet) const {
  auto cell = [spreadsheet](const QString& text) { return spreadsheet ? spreadsheetText(text) : text; };
  const QString title = displayText(categoryTitle);
  QStringList out{title.isEmpty() ? QObject::tr("Category") : cell(title)};
  for (int s = 0; s < series_; ++s)
    if (shown(s)) out << cell(displayText(legend(s)));
  out << QObject::tr("Total");
  return out;
}

QStringList ChartTable::row(int position, bool spreadsheet) const {
  auto number = [](double v) { return std::isfinite(v) ? workbook::numberText(v) : QString(); };
  const QString text = displayText(label(pointAt(position)));
  QStringList out{spreadsheet ? spreadsheetText(text) : text};
  for (int s = 0; s < series_; ++s)
    if (shown(s)) out << number(valueAt(s, position));
  // Already in shown order, so the position is used directly, without pointAt.
  out << number(totals_[static_cast<size_t>(position)]);
  return out;
}

QString ChartTable::text(const QString& categoryTitle) const {
  QString out = delimitedLine(header(categoryTitle, true), u'\t') + u'\n';
  for (int p = 0; p < points_; ++p) out += delimitedLine(row(p, true), u'\t') + u'\n';
  return out;
}

void ChartTable::saveCsv(const QString& file, const QString& categoryTitle) const {
  // QSaveFile writes to a temporary file and remembers a failed write, so checking commit is
  // enough and a failure leaves the old file as it was.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) throw Error(out.errorString());
  // The mark tells spreadsheets the text is UTF-8, so Korean names arrive intact.
  out.write("\xEF\xBB\xBF");
  out.write(delimitedLine(header(categoryTitle, true), u',').toUtf8() + "\r\n");
  for (int p = 0; p < points_; ++p) out.write(delimitedLine(row(p, true), u',').toUtf8() + "\r\n");
  if (!out.commit()) throw Error(out.errorString());
}

void ChartTable::saveWorkbook(const QString& file, const QString& categoryTitle) const {
  const QStringList head = header(categoryTitle, false);
  std::vector<TextColumn> columns(static_cast<size_t>(head.size()));
  for (int p = 0; p < points_; ++p) {
    const QStringList cells = row(p, false);
    for (qsizetype c = 0; c < cells.size(); ++c) columns[static_cast<size_t>(c)].append(cells[c]);
  }
  std::vector<const TextColumn*> shownColumns;
  // These point into columns, which must not be resized until the sheet is written.
  for (const TextColumn& c : columns) shownColumns.push_back(&c);
  // Every column after the category holds counts.
  workbook::SheetLayout layout;
  layout.numberColumns.assign(columns.size(), true);
  if (!layout.numberColumns.empty()) layout.numberColumns[0] = false;
  layout.freezeHeader = true;
  workbook::writeSheet(file, QStringLiteral("Chart data"), head, shownColumns, {}, layout);
}

}  // namespace qll::cfx
