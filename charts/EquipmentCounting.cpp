/*
 * Places each row's DTIME in a production day, a shift or an hour and adds up row weights per
 * series and bucket. Both counting functions first run over the rows to settle the range of
 * buckets, then count each row by its distance from the low end, so no position is negative. A bad
 * date ends the count with DateOfDTime's error, while a bad time of day merely reads as midnight.
 * CrossTab turns finished counts into texts with totals.
 */
#include "charts/EquipmentCounting.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <map>

namespace qll::charts {

namespace {

// Takes hour, minute and second as digit pairs from offset 8, so "20240305065959" gives 06:59:59.
// Bytes past the fourteenth are ignored, and an impossible time such as 25:00:00 gives midnight.
QTime TimeOfDTime(QByteArrayView dtime) {
  if (dtime.size() < 14) return QTime(0, 0);
  int v[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      const char c = dtime[8 + 2 * i + j];
      if (c < '0' || c > '9') return QTime(0, 0);
      v[i] = v[i] * 10 + (c - '0');
    }
  const QTime t(v[0], v[1], v[2]);
  return t.isValid() ? t : QTime(0, 0);
}

// Formats through an integer because QString::number on a double would write 1234567 as
// 1.23457e+06.
QString number(double v) { return QString::number(qint64(v)); }

}  // namespace

QDate ProductionDay(QByteArrayView dtime, const QTime& dayStart) {
  const QDate date = DateOfDTime(dtime);
  // The comparison is strict: the moment equal to dayStart opens the new day, and with a dayStart
  // of midnight no row moves back.
  return TimeOfDTime(dtime) < dayStart ? date.addDays(-1) : date;
}

ChartData CountEquipmentDays(const ChartRows& rows, QDate first, QDate last, const QTime& dayStart,
                             const std::function<QString(const QDate&)>& dayLabel) {
  // Keys first: byte order of "EQP[PROCESS]", with per-key counts by day.
  std::map<QByteArray, std::map<qint64, double>> counts;
  QByteArray key;
  // Days are kept per row because `first` may still move in this pass; offsets from it hold only
  // once the last row is seen.
  std::vector<QDate> days(std::size_t(rows.count()));
  for (qsizetype r = 0; r < rows.count(); ++r) {
    const QDate day = ProductionDay(rows.field(r, RowField::DTime), dayStart);
    // An end that is not valid takes the first row's day; a valid one is only ever widened.
    if (!first.isValid() || day < first) first = day;
    if (!last.isValid() || day > last) last = day;
    days[std::size_t(r)] = day;
  }
  for (qsizetype r = 0; r < rows.count(); ++r) {
    key.clear();
    key.append(rows.field(r, RowField::Eqp).data(), rows.field(r, RowField::Eqp).size());
    key += '[';
    key.append(rows.field(r, RowField::Process).data(), rows.field(r, RowField::Process).size());
    key += ']';
    counts[key][first.daysTo(days[std::size_t(r)])] += double(rows.weight(r));
  }
  ChartData out;
  const int n = DayCount(first, last);
  for (int d = 0; d < n; ++d) out.labels.push_back(dayLabel(first.addDays(d)));
  for (const auto& [k, byDay] : counts) {
    out.legends.push_back(QString::fromUtf8(k));
    std::vector<double> values(std::size_t(n), 0.0);
    // A key holds only the days it has rows on; the others keep the 0.0 of the fill.
    for (const auto& [d, c] : byDay) values[std::size_t(d)] = c;
    out.values.push_back(std::move(values));
  }
  return out;
}

// Looks from the latest start backwards, which needs `starts` ascending. With 06:00, 14:00 and
// 22:00, a time of 15:30 gives index 1, while 03:00 matches none and gives index 2 of the day
// before.
std::pair<QDate, int> ShiftOf(QByteArrayView dtime, const std::vector<QTime>& starts) {
  const QDate date = DateOfDTime(dtime);
  if (starts.empty()) return {date, 0};
  const QTime t = TimeOfDTime(dtime);
  for (int i = int(starts.size()) - 1; i >= 0; --i)
    if (starts[std::size_t(i)] <= t) return {date, i};
  return {date.addDays(-1), int(starts.size()) - 1};
}

ChartData CountInBuckets(const ChartRows& rows, const std::vector<SeriesPair>& series, QDate first, QDate last,
                         const TimeBuckets& buckets, const std::function<QString(const QDate&)>& dayLabel) {
  // Without shift starts the day is one shift from dayStart, which also keeps perDay from being
  // zero in the divisions below.
  std::vector<QTime> shifts = buckets.shiftStarts;
  if (shifts.empty()) shifts.push_back(buckets.dayStart);
  const qint64 perDay = buckets.kind == BucketKind::Shift ? qint64(shifts.size()) : 1;
  // Buckets as ordinals: days since the epoch of the calendar, times shifts or hours.
  const auto ordinalOf = [&](QByteArrayView dtime) -> qint64 {
    switch (buckets.kind) {
      case BucketKind::ProductionDay: return ProductionDay(dtime, buckets.dayStart).toJulianDay();
      case BucketKind::Shift: {
        const auto [day, index] = ShiftOf(dtime, shifts);
        // With three shifts, the last of day J is 3J+2 and the first of the next is 3J+3, so
        // neighbours in time are neighbours in number.
        return day.toJulianDay() * perDay + index;
      }
      case BucketKind::Hour: return DateOfDTime(dtime).toJulianDay() * 24 + TimeOfDTime(dtime).hour();
    }
    return 0;
  };
  // High below low marks an empty range; with no valid dates and no rows it stays so and no label
  // is made.
  qint64 low = 0, high = -1;
  if (first.isValid() && last.isValid() && first <= last) {
    if (buckets.kind == BucketKind::Hour) {
      // Hours follow the production day: with 07:00, a single day runs from its hour 7 to hour 6
      // of the next date, 24 buckets. Minutes of dayStart are dropped.
      low = first.toJulianDay() * 24 + buckets.dayStart.hour();
      high = (last.toJulianDay() + 1) * 24 + buckets.dayStart.hour() - 1;
    } else {
      low = first.toJulianDay() * perDay;
      high = last.toJulianDay() * perDay + perDay - 1;
    }
  }
  for (qsizetype r = 0; r < rows.count(); ++r) {
    const qint64 o = ordinalOf(rows.field(r, RowField::DTime));
    if (high < low) low = high = o;
    low = std::min(low, o);
    high = std::max(high, o);
  }
  std::vector<QString> labels;
  for (qint64 o = low; o <= high; ++o) {
    switch (buckets.kind) {
      case BucketKind::ProductionDay: labels.push_back(dayLabel(QDate::fromJulianDay(o))); break;
      case BucketKind::Shift:
        labels.push_back(dayLabel(QDate::fromJulianDay(o / perDay)) + QLatin1Char(' ') +
                         shifts[std::size_t(o % perDay)].toString(QStringLiteral("HH:mm")));
        break;
      case BucketKind::Hour:
        labels.push_back(dayLabel(QDate::fromJulianDay(o / 24)) + QStringLiteral(" %1:00").arg(o % 24, 2, 10, QLatin1Char('0')));
        break;
    }
  }
  // The first pass widened the range to every row, so each position here has a label.
  return CountOverTime(rows, series, std::move(labels), [&](QByteArrayView dtime) { return ordinalOf(dtime) - low; });
}

// Series of 2, 3 and 4, 1 give row totals 5 and 5, column totals 6 and 4, and 10 in the corner
// where they meet.
TextTable CrossTab(const ChartData& data, const QString& corner) {
  TextTable t;
  t.header << corner;
  for (const QString& l : data.labels) t.header << l;
  t.header << QStringLiteral("Total");
  std::vector<double> columnTotals(data.labels.size(), 0.0);
  double all = 0;
  for (int s = 0; s < data.seriesCount(); ++s) {
    QStringList row{data.legends[std::size_t(s)]};
    double total = 0;
    for (int p = 0; p < data.pointCount(); ++p) {
      const double v = data.values[std::size_t(s)][std::size_t(p)];
      row << number(v);
      total += v;
      columnTotals[std::size_t(p)] += v;
    }
    row << number(total);
    all += total;
    t.rows.push_back(row);
  }
  QStringList totals{QStringLiteral("Total")};
  for (double v : columnTotals) totals << number(v);
  totals << number(all);
  t.rows.push_back(totals);
  return t;
}

}  // namespace qll::charts
