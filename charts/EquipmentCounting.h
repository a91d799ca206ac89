#pragma once
// Wafers per equipment-process pair and production day: the equipment view and the report's
// cross-tab, counted from result rows like the other charts.
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <vector>

#include "charts/ChartCounting.h"

namespace qll::charts {

// The production day of a DTIME: a day begins at `dayStart`, so with 07:00 the moment
// 06:59:59 still belongs to the day before. A DTIME without a valid time of day counts from
// midnight. Error, as DateOfDTime, when the date is not valid.
QDate ProductionDay(QByteArrayView dtime, const QTime& dayStart);

// How the daily chart groups time: by production day, by shift (up to three a day, each from its
// start to the next one's, the last across midnight into the next day) or by hour.
enum class BucketKind { ProductionDay, Shift, Hour };
struct TimeBuckets {
  BucketKind kind = BucketKind::ProductionDay;
  QTime dayStart = QTime(0, 0);
  std::vector<QTime> shiftStarts;  // ascending; a moment before the first belongs to the day before's last
};

// The shift of a DTIME: the day on which it began and its index in `starts`. Error as DateOfDTime.
std::pair<QDate, int> ShiftOf(QByteArrayView dtime, const std::vector<QTime>& starts);

// Wafers per bucket, counted as CountDaily counts (series from the tree, first series a row
// belongs to). Points: every bucket of the production days `first` to `last`, widened to every
// row's bucket, labelled from dayLabel (a shift adds its start time, an hour "HH:00").
ChartData CountInBuckets(const ChartRows& rows, const std::vector<SeriesPair>& series, QDate first, QDate last,
                         const TimeBuckets& buckets, const std::function<QString(const QDate&)>& dayLabel);

// Series: every equipment[process] pair the rows hold, in byte order of that key (whatever the
// tree's ticks). Points: production days from `first` to `last`, widened to every row's day.
ChartData CountEquipmentDays(const ChartRows& rows, QDate first, QDate last, const QTime& dayStart,
                             const std::function<QString(const QDate&)>& dayLabel);

// The cross-tab of such data: a column of series names, one column per point and a total
// column; one row per series and a total row. Cells are decimal texts.
struct TextTable {
  QStringList header;
  std::vector<QStringList> rows;
};
TextTable CrossTab(const ChartData& data, const QString& corner);

}  // namespace qll::charts
