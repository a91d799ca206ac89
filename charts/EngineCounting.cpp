#include "charts/EngineCounting.h"

#include <QStringList>

#include "platform/ado/Provider.h"
#include "platform/common/Error.h"
#include "platform/common/SqlText.h"

namespace qll::charts {

namespace {

const char* columnName(RowField f) {
  switch (f) {
    case RowField::DTime: return "DTIME";
    case RowField::Recipe: return "RECIPE";
    case RowField::Lot: return "LOT";
    case RowField::Eqp: return "EQP";
    case RowField::Process: return "PROCESS";
  }
  return "";
}

// DTIME goes on past `kept` characters as a valid rest of a time of day ("mmss" after the hour,
// "ss" after the minute). One pattern test a row: the check must cost next to nothing against
// the grouping. Explicit digit sets, so no collation can widen a range.
QString validTimeRest(int kept, bool server) {
  QString digits;
  for (int pos = kept + 1; pos <= 14; ++pos)
    digits += (pos - kept) % 2 == 1 ? QStringLiteral("[012345]") : QStringLiteral("[0123456789]");
  if (server) return QStringLiteral("DTIME ~ '^.{%1}%2'").arg(kept).arg(digits);
  return QStringLiteral("DTIME GLOB '%1%2*'").arg(QString(kept, QLatin1Char('?')), digits);
}

// DTIME as much of it as the detail tells apart; a time whose cut-off rest is no valid time keeps
// the date alone, which reads as midnight as the full text does.
QString timeKey(TimeDetail detail, bool server) {
  const auto cut = [server](int kept) {
    return QStringLiteral("CASE WHEN %1 THEN substr(DTIME, 1, %2) ELSE substr(DTIME, 1, 8) END")
        .arg(validTimeRest(kept, server))
        .arg(kept);
  };
  switch (detail) {
    case TimeDetail::None: return {};
    case TimeDetail::Day: return QStringLiteral("substr(DTIME, 1, 8)");
    case TimeDetail::Hour: return cut(10);
    case TimeDetail::Minute: return cut(12);
    case TimeDetail::Second: return QStringLiteral("DTIME");
  }
  return {};
}

// The key back as a DTIME of the instant it starts: the rest of a kept hour or minute is zeros.
QByteArray timeOfKey(QByteArrayView key, TimeDetail detail) {
  QByteArray t(key.data(), key.size());
  if ((detail == TimeDetail::Hour || detail == TimeDetail::Minute) && key.size() > 8 && key.size() < 14)
    t.append(14 - key.size(), '0');
  return t;
}

QString snapshotCondition(const SearchRows& search) {
  // Joined, not through arg(): the condition's literals may hold "%1".
  return QLatin1Char('(') + search.condition + QStringLiteral(") AND NUM <= ") + QString::number(search.maxKey);
}

std::vector<QString> groupColumns(const SearchRows& search, const RowNeeds& needs) {
  std::vector<QString> cols;
  for (RowField f : needs.fields)
    if (f != RowField::DTime) cols.push_back(QLatin1String(columnName(f)));
  if (needs.time != TimeDetail::None) cols.push_back(timeKey(needs.time, isServerConnection(search.connection)));
  return cols;
}

bool isDate(QByteArrayView dtime) {
  try {
    DateOfDTime(dtime);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Counting row by row stops at the first row in NUM order whose DTIME holds no date, naming it
// whole: the groups hold only its first characters.
[[noreturn]] void failOnFirstBadDate(DbConnection& db, const SearchRows& search, const RowNeeds& needs,
                                     const QStringList& badKeys) {
  QStringList literals;
  for (const QString& k : badKeys) literals << SqlLiteral(k);
  const QString sql = QStringLiteral("SELECT DTIME FROM LD_MAIN WHERE %1 AND COALESCE(%2, '') IN (%3) ORDER BY NUM LIMIT 1")
                          .arg(snapshotCondition(search), timeKey(needs.time, isServerConnection(search.connection)),
                               literals.join(QLatin1Char(',')));
  const RowSet first = db.query(sql);
  if (first.rowCount() > 0) DateOfDTime(first.columns[0].bytes(0));
  // Changed since the grouping: the group's own text is all there is to name.
  DateOfDTime(badKeys.front().toUtf8());
  throw Error("'" + badKeys.front().toStdString() + "' is not a valid date");  // not reached
}

}  // namespace

TimeDetail DetailForDayStart(const QTime& dayStart) { return DetailForBuckets({BucketKind::ProductionDay, dayStart, {}}); }

TimeDetail DetailForBuckets(const TimeBuckets& buckets) {
  std::vector<QTime> bounds;
  switch (buckets.kind) {
    case BucketKind::ProductionDay: bounds.push_back(buckets.dayStart); break;
    case BucketKind::Shift:
      bounds = buckets.shiftStarts;
      if (bounds.empty()) bounds.push_back(buckets.dayStart);
      break;
    case BucketKind::Hour: return TimeDetail::Hour;
  }
  TimeDetail d = buckets.kind == BucketKind::ProductionDay ? TimeDetail::Day : TimeDetail::Hour;
  for (const QTime& t : bounds) {
    if (t.second() != 0 || t.msec() != 0) return TimeDetail::Second;
    if (t.minute() != 0) d = TimeDetail::Minute;
    else if (t.hour() != 0 && d == TimeDetail::Day) d = TimeDetail::Hour;
  }
  return d;
}

QByteArrayView GroupRows::field(qsizetype row, RowField f) const {
  const std::vector<QByteArray>& column = fields_[int(f)];
  return column.empty() ? QByteArrayView() : QByteArrayView(column[std::size_t(row)]);
}

void GroupRows::add(const QByteArray (&fields)[5], qint64 weight) {
  for (int f = 0; f < 5; ++f)
    if (held_[f]) fields_[f].push_back(fields[f]);
  weights_.push_back(weight);
}

QString GroupStatement(const SearchRows& search, const RowNeeds& needs) {
  const std::vector<QString> cols = groupColumns(search, needs);
  QStringList list;
  for (const QString& c : cols) list << c;
  const QString keys = list.join(QStringLiteral(", "));
  return QStringLiteral("SELECT %1, COUNT(*) FROM LD_MAIN WHERE %2 GROUP BY %1").arg(keys, snapshotCondition(search));
}

std::unique_ptr<GroupRows> GroupOnEngine(const SearchRows& search, const RowNeeds& needs) {
  const std::unique_ptr<DbConnection> db = openConnection(search.connection);
  const RowSet set = db->query(GroupStatement(search, needs));

  std::vector<RowField> order;
  for (RowField f : needs.fields)
    if (f != RowField::DTime) order.push_back(f);
  const bool timed = needs.time != TimeDetail::None;
  const std::size_t countColumn = order.size() + (timed ? 1 : 0);
  if (set.columns.size() != countColumn + 1) throw Error("the database answered the count of chart rows in another shape");

  auto out = std::make_unique<GroupRows>();
  for (RowField f : order) out->hold(f);
  if (timed) out->hold(RowField::DTime);
  QStringList badKeys;
  const std::size_t n = set.rowCount();
  for (std::size_t r = 0; r < n; ++r) {
    // A NULL reads as the empty text the result grid shows for it; NULL and '' are two groups
    // here that the counting adds up.
    QByteArray fields[5];
    for (std::size_t c = 0; c < order.size(); ++c) fields[int(order[c])] = set.columns[c].bytes(r).toByteArray();
    if (timed) {
      const QByteArrayView key = set.columns[order.size()].bytes(r);
      if (!isDate(key)) badKeys << QString::fromUtf8(key);
      fields[int(RowField::DTime)] = timeOfKey(key, needs.time);
    }
    out->add(fields, set.columns[countColumn].bytes(r).toLongLong());
  }
  if (!badKeys.isEmpty()) failOnFirstBadDate(*db, search, needs, badKeys);
  return out;
}

}  // namespace qll::charts
