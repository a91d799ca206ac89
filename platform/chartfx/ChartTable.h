#pragma once
// The numbers a chart was given and the views of them (hidden series, stacked, sorted), apart from
// any widget: what the bars show, what the tool tips and the data export read.
#include <QString>
#include <QStringList>
#include <vector>

namespace qll::cfx {

class ChartTable {
 public:
  // Sized for a new load, every value 0 and every series shown; false (nothing changed) when too large.
  bool open(int series, int points);
  int series() const { return series_; }
  int points() const { return points_; }

  bool hasCell(int s, int p) const { return s >= 0 && s < series_ && p >= 0 && p < points_; }
  double value(int s, int p) const { return values_[index(s, p)]; }
  void setValue(int s, int p, double v) { values_[index(s, p)] = v; }

  // Legends and labels may be set before the load that sizes them.
  std::vector<QString>& legends() { return legends_; }
  const std::vector<QString>& legends() const { return legends_; }
  std::vector<QString>& labels() { return labels_; }
  const std::vector<QString>& labels() const { return labels_; }
  QString legend(int s) const;
  QString label(int p) const;

  bool shown(int s) const { return s >= static_cast<int>(hidden_.size()) || !hidden_[static_cast<size_t>(s)]; }
  void setShown(int s, bool on) { hidden_[static_cast<size_t>(s)] = on ? 0 : 1; }
  void showAll() { hidden_.assign(static_cast<size_t>(series_), 0); }
  int visibleSeries() const;
  // Whether the series has a count other than 0 anywhere.
  bool hasValues(int s) const;

  bool stacked = false;
  bool sorted = false;

  // Order and totals of the view; call after values, hidden series or sorting changed.
  void computeView();
  // The shown order no longer applies (labels are being set by point).
  void clearOrder() { order_.clear(); }
  // The point drawn at a position of the category axis.
  int pointAt(int position) const { return order_.empty() ? position : order_[static_cast<size_t>(position)]; }
  double valueAt(int s, int position) const { return value(s, pointAt(position)); }
  const std::vector<int>& order() const { return order_; }
  // Per shown position: the sum of the visible series, and of their negative values.
  const std::vector<double>& totals() const { return totals_; }
  const std::vector<double>& below() const { return below_; }
  // Smallest and largest value the bars reach over all positions, 0 included.
  double lowest() const { return lowest_; }
  double highest() const { return highest_; }
  // A value changed after the view was computed, in the grouped view: the range takes it in.
  void widenRange(double v);

  // One row per category in shown order, a column per visible series, a total. Spreadsheet
  // texts are guarded against being read as formulas.
  QStringList header(const QString& categoryTitle, bool spreadsheet) const;
  QStringList row(int position, bool spreadsheet) const;
  QString text(const QString& categoryTitle) const;  // tab-separated lines, header first
  // Throw Error (a WorkbookError for the workbook) when the file cannot be written.
  void saveCsv(const QString& file, const QString& categoryTitle) const;
  void saveWorkbook(const QString& file, const QString& categoryTitle) const;

 private:
  size_t index(int s, int p) const { return static_cast<size_t>(s) * static_cast<size_t>(points_) + static_cast<size_t>(p); }

  int series_ = 0;
  int points_ = 0;
  std::vector<double> values_;  // series-major
  std::vector<QString> legends_;
  std::vector<QString> labels_;
  std::vector<char> hidden_;    // per series
  std::vector<int> order_;      // shown position -> point while sorted; empty in built order
  std::vector<double> totals_;
  std::vector<double> below_;
  double lowest_ = 0;
  double highest_ = 0;
};

}  // namespace qll::cfx
