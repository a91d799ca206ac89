#include "charts/EngineCounting.h"

#include <QStringList>
#include <algorithm>

#include "platform/ado/JetDialect.h"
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
// the grouping. GLOB ranges are ranges of code points; on the server explicit digit sets, so no
// collation can widen a range.
QString validTimeRest(int kept, bool server) {
  QString digits;
  for (int pos = kept + 1; pos <= 14; ++pos) {
    const bool tens = (pos - kept) % 2 == 1;
    if (server) digits += tens ? QStringLiteral("[012345]") : QStringLiteral("[0123456789]");
    else digits += tens ? QStringLiteral("[0-5]") : QStringLiteral("[0-9]");
  }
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
  // Joined, not through arg(): the condition's literals may hold "%1". A condition that joins its
  // parts with AND alone needs no brackets, and its time range stays one of the conditions the
  // engine sees at the top, where it can split the count.
  const QString bound = QStringLiteral(" AND NUM <= ") + QString::number(search.maxKey);
  if (topLevelConjuncts(search.condition)) return search.condition + bound;
  return QLatin1Char('(') + search.condition + QLatin1Char(')') + bound;
}

// The fields grouped on besides the time, in one order: time, RECIPE, LOT, EQP, PROCESS. Rows come
// in DTIME order through its index, so the engine's sorter gets them nearly sorted.
std::vector<RowField> groupedFields(const RowNeeds& needs) {
  std::vector<RowField> fields;
  for (RowField f : {RowField::Recipe, RowField::Lot, RowField::Eqp, RowField::Process})
    if (std::find(needs.fields.begin(), needs.fields.end(), f) != needs.fields.end()) fields.push_back(f);
  return fields;
}

std::vector<QString> groupColumns(const SearchRows& search, const RowNeeds& needs) {
  std::vector<QString> cols;
  if (needs.time != TimeDetail::None) cols.push_back(timeKey(needs.time, isServerConnection(search.connection)));
  for (RowField f : groupedFields(needs)) cols.push_back(QLatin1String(columnName(f)));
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
  return held_[int(f)] ? fields_[int(f)].bytes(std::size_t(row)) : QByteArrayView();
}

void GroupRows::hold(RowField f, TextColumn texts) {
  fields_[int(f)] = std::move(texts);
  held_[int(f)] = true;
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
  RowSet set = db->query(GroupStatement(search, needs));

  const std::vector<RowField> fields = groupedFields(needs);
  const bool timed = needs.time != TimeDetail::None;
  const std::size_t first = timed ? 1 : 0;
  const std::size_t countColumn = first + fields.size();
  if (set.columns.size() != countColumn + 1) throw Error("the database answered the count of chart rows in another shape");

  const std::size_t n = set.rowCount();
  std::vector<qint64> weights(n);
  for (std::size_t r = 0; r < n; ++r) weights[r] = set.columns[countColumn].bytes(r).toLongLong();
  auto out = std::make_unique<GroupRows>(std::move(weights));
  // The engine's texts as they came: a NULL reads as the empty text the result grid shows for
  // it, so NULL and '' are two groups that the counting adds up.
  for (std::size_t c = 0; c < fields.size(); ++c) out->hold(fields[c], std::move(set.columns[first + c]));
  QStringList badKeys;
  if (timed) {
    TextColumn& keys = set.columns[0];
    for (std::size_t r = 0; r < n; ++r)
      if (!isDate(keys.bytes(r))) badKeys << QString::fromUtf8(keys.bytes(r));
    if (needs.time == TimeDetail::Hour || needs.time == TimeDetail::Minute) {
      TextColumn times;
      times.reserve(n, keys.byteSize() + qsizetype(n) * 4);
      for (std::size_t r = 0; r < n; ++r) times.append(QByteArrayView(timeOfKey(keys.bytes(r), needs.time)));
      out->hold(RowField::DTime, std::move(times));
    } else {
      out->hold(RowField::DTime, std::move(keys));
    }
  }
  if (!badKeys.isEmpty()) failOnFirstBadDate(*db, search, needs, badKeys);
  return out;
}

}  // namespace qll::charts
