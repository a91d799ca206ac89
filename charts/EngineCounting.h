#pragma once
// The chart rows of a search counted by its database engine: one row per group of rows that the
// chart cannot tell apart, weighted by the group's size, so a year of rows never leaves the engine.
#include <QByteArray>
#include <QTime>
#include <memory>
#include <vector>

#include "charts/ChartCounting.h"
#include "charts/EquipmentCounting.h"
#include "platform/common/TextColumn.h"

namespace qll::charts {

// The rows of a search as the database held them when it ran: those that meet its condition and
// have a NUM up to the highest it found.
struct SearchRows {
  QString connection;
  QString condition;  // a WHERE condition in the program's dialect
  qint64 maxKey = 0;
};

// How much of DTIME a chart reads: none, the date, or the date and the time to the hour, minute
// or second. A group's DTIME holds that much and reads as a DTIME of that instant; one whose time
// of day is no valid time keeps only its date, which reads as midnight, as the full text does.
enum class TimeDetail { None, Day, Hour, Minute, Second };

// The least detail that puts every DTIME in the bucket its full text falls in.
TimeDetail DetailForDayStart(const QTime& dayStart);
TimeDetail DetailForBuckets(const TimeBuckets& buckets);

// What a chart reads of each row.
struct RowNeeds {
  std::vector<RowField> fields;  // other than DTIME
  TimeDetail time = TimeDetail::None;
};

// Groups held in memory, each with its size as its weight.
class GroupRows : public ChartRows {
 public:
  explicit GroupRows(std::vector<qint64> weights) : weights_(std::move(weights)) {}
  qsizetype count() const override { return qsizetype(weights_.size()); }
  QByteArrayView field(qsizetype row, RowField f) const override;
  qint64 weight(qsizetype row) const override { return weights_[std::size_t(row)]; }
  // The texts of a field, one a group; a field not held reads as empty.
  void hold(RowField f, TextColumn texts);

 private:
  TextColumn fields_[5];
  bool held_[5] = {};
  std::vector<qint64> weights_;
};

// The search's rows grouped on its engine as `needs` says, in no particular order. When a DTIME
// holds no date, Error as DateOfDTime gives for the first such row in NUM order, which is where
// counting row by row stops. AutomationError when the database cannot be read.
std::unique_ptr<GroupRows> GroupOnEngine(const SearchRows& search, const RowNeeds& needs);

// The statement GroupOnEngine runs (for measuring it against the engine alone).
QString GroupStatement(const SearchRows& search, const RowNeeds& needs);

}  // namespace qll::charts
