#pragma once
// Wafer counting behind the four charts, free of widgets: rows in, series, points and values out.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <functional>
#include <vector>

namespace qll::charts {

// The result-grid columns the charts read.
enum class RowField { DTime, Recipe, Lot, Eqp, Process };

// Read access to the result rows as UTF-8 bytes; rows counted from 0. A row may stand for
// several equal rows (a group counted elsewhere): its weight is how many.
class ChartRows {
 public:
  virtual ~ChartRows() = default;
  virtual qsizetype count() const = 0;
  virtual QByteArrayView field(qsizetype row, RowField f) const = 0;
  virtual qint64 weight(qsizetype) const { return 1; }
};

// Rows held in memory, one record per row.
struct RowRecord {
  QByteArray dtime, recipe, lot, eqp, process;
};
class RowRecords : public ChartRows {
 public:
  explicit RowRecords(std::vector<RowRecord> rows) : rows_(std::move(rows)) {}
  qsizetype count() const override { return qsizetype(rows_.size()); }
  QByteArrayView field(qsizetype row, RowField f) const override;

 private:
  std::vector<RowRecord> rows_;
};

// One ticked process node: its equipment (the parent's text) and its own text, in tree order.
// An equipment listed without processes is a series of its own that takes all its rows.
struct SeriesPair {
  QString equipment;
  QString process;
  bool wholeEquipment = false;
};

struct ChartData {
  std::vector<QString> legends;             // one per series
  std::vector<QString> labels;              // one per point
  std::vector<std::vector<double>> values;  // values[series][point]

  int seriesCount() const { return int(legends.size()); }
  int pointCount() const { return int(labels.size()); }
};

// Day count of a range of calendar dates, both ends included; 0 when the range is empty.
int DayCount(const QDate& start, const QDate& end);

// The calendar date in the first eight characters of a DTIME ("yyyymmdd..."); Error naming the
// whole value when they are not a date.
QDate DateOfDTime(QByteArrayView dtime);

// Wafers per day: series in tree order with the key equipment[process] (the equipment alone
// for a whole equipment); a row counts for the first series it belongs to, on its day if that
// lies in the range.
ChartData CountDaily(const ChartRows& rows, const std::vector<SeriesPair>& series, const QDate& start,
                     const QDate& end, const std::function<QString(const QDate&)>& dayLabel);

// Wafers per point of time, counted as CountDaily counts: `pointOf` gives a row's point from its
// DTIME (a point outside the labels is not counted).
ChartData CountOverTime(const ChartRows& rows, const std::vector<SeriesPair>& series, std::vector<QString> labels,
                        const std::function<qint64(QByteArrayView dtime)>& pointOf);

enum class PointText { Recipe, Lot, RecipeLot };

// Series keys of the grouped charts, equipment + "\t[" + process + "]" (the equipment alone for
// a whole equipment), in byte order.
std::vector<QByteArray> GroupedSeriesKeys(const std::vector<SeriesPair>& series);

// Wafers per point text and equipment-process pair: series and points in byte order of
// their texts; rows whose pair is not a series still make their point.
ChartData CountGrouped(const ChartRows& rows, const std::vector<SeriesPair>& series, PointText point);

}  // namespace qll::charts
