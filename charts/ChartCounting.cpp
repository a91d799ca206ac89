/*
 * Turns log rows into chart data: a matrix of counts with one line per ticked series and one
 * column per point. CountOverTime, and CountDaily on top of it, place rows on a given list of time
 * points and keep the series in the caller's order. CountGrouped finds its points in the rows
 * themselves and sorts both points and series by bytes. In both ways a row counts for at most one
 * series, the earliest that matches its equipment and process or its whole equipment. Rows come
 * through ChartRows with a weight, so one row may stand for several.
 */
#include "charts/ChartCounting.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/common/Error.h"

namespace qll::charts {

namespace {
std::string_view view(QByteArrayView b) { return std::string_view(b.data(), std::size_t(b.size())); }

void append(std::string& s, QByteArrayView b) { s.append(b.data(), std::size_t(b.size())); }

// std::string compares through char_traits<char>, which orders bytes as unsigned: byte order.
std::string_view beforeFirstTab(std::string_view key) { return key.substr(0, key.find('\t')); }

// The largest possible index, so std::min against a real index picks the real one.
constexpr std::size_t kNone = std::size_t(-1);

// The series of whole equipments by equipment, each to the first such series in `order`.
template <class Key>
std::unordered_map<std::string, std::size_t> wholeEquipmentSeries(const std::vector<Key>& order) {
  std::unordered_map<std::string, std::size_t> whole;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].whole) whole.emplace(order[i].equipment, i);
  return whole;
}

std::size_t wholeSeriesOf(const std::unordered_map<std::string, std::size_t>& whole, QByteArrayView eqp) {
  // Spares building a string for each lookup when no whole equipment is ticked.
  if (whole.empty()) return kNone;
  const auto w = whole.find(std::string(view(eqp)));
  return w == whole.end() ? kNone : w->second;
}

// A series with its sort key; the equipment is kept apart so that wholeEquipmentSeries can read
// it.
struct GroupedKey {
  QByteArray key;
  bool whole;
  std::string equipment;
};

std::vector<GroupedKey> sortedGroupedKeys(const std::vector<SeriesPair>& series) {
  std::vector<GroupedKey> keys;
  keys.reserve(series.size());
  for (const SeriesPair& s : series) {
    const QByteArray eqp = s.equipment.toUtf8();
    // Equipment EQ01 with process PR1 becomes "EQ01", a tab and "[PR1]"; ticked as a whole it is
    // just "EQ01", which sorts ahead of its own processes.
    keys.push_back({s.wholeEquipment ? eqp : eqp + "\t[" + s.process.toUtf8() + ']', s.wholeEquipment, eqp.toStdString()});
  }
  // Stable, so series with equal keys keep the caller's order and the first of them takes the
  // counts.
  std::stable_sort(keys.begin(), keys.end(), [](const GroupedKey& a, const GroupedKey& b) { return view(a.key) < view(b.key); });
  return keys;
}
}  // namespace

QByteArrayView RowRecords::field(qsizetype row, RowField f) const {
  const RowRecord& r = rows_[std::size_t(row)];
  switch (f) {
    case RowField::DTime: return r.dtime;
    case RowField::Recipe: return r.recipe;
    case RowField::Lot: return r.lot;
    case RowField::Eqp: return r.eqp;
    case RowField::Process: return r.process;
  }
  return {};
}

// Both ends count: the same day twice gives 1, and an end before the start gives 0.
int DayCount(const QDate& start, const QDate& end) {
  if (!start.isValid() || !end.isValid()) return 0;
  return int(std::max<qint64>(0, start.daysTo(end) + 1));
}

// Reads the first eight characters as year, month and day and ignores what follows. Text that is
// too short, holds a non-digit there or names no real day, such as "20240230", throws.
QDate DateOfDTime(QByteArrayView dtime) {
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  bool ok = dtime.size() >= 8;
  for (int i = 0, pos = 0; ok && i < 3; ++i)
    for (int j = 0; ok && j < widths[i]; ++j, ++pos) {
      const char c = dtime[pos];
      ok = c >= '0' && c <= '9';
      parts[i] = parts[i] * 10 + (c - '0');
    }
  const QDate date = ok ? QDate(parts[0], parts[1], parts[2]) : QDate();
  if (!date.isValid()) throw Error("'" + std::string(view(dtime)) + "' is not a valid date");
  return date;
}

ChartData CountOverTime(const ChartRows& rows, const std::vector<SeriesPair>& series, std::vector<QString> labels,
                        const std::function<qint64(QByteArrayView dtime)>& pointOf) {
  // Taken here because labels is moved into the result further down.
  const qint64 points = qint64(labels.size());
  ChartData out;
  std::unordered_map<std::string, std::size_t> first;  // key -> first series with it
  // Carries the two members wholeEquipmentSeries reads, here in the caller's order.
  struct DailyKey {
    bool whole;
    std::string equipment;
  };
  std::vector<DailyKey> order;
  for (const SeriesPair& s : series) {
    const QString legend = s.wholeEquipment ? s.equipment : s.equipment + QLatin1Char('[') + s.process + QLatin1Char(']');
    // The index is the legend count before the push, which is this series' own position. A
    // duplicate keeps the first index.
    if (!s.wholeEquipment) first.emplace(legend.toStdString(), out.legends.size());
    order.push_back({s.wholeEquipment, s.equipment.toStdString()});
    out.legends.push_back(legend);
  }
  const auto whole = wholeEquipmentSeries(order);
  // Everything starts at zero, so a series without rows still has a full line of values.
  out.values.assign(series.size(), std::vector<double>(std::size_t(points), 0.0));
  out.labels = std::move(labels);

  std::string key;
  const qsizetype n = rows.count();
  for (qsizetype r = 0; r < n; ++r) {
    // This runs before the series is looked up, so in a daily chart a bad date throws even on a
    // row that no series would count.
    const qint64 point = pointOf(rows.field(r, RowField::DTime));
    key.clear();
    append(key, rows.field(r, RowField::Eqp));
    key += '[';
    append(key, rows.field(r, RowField::Process));
    key += ']';
    const auto pair = first.find(key);
    // The earlier series wins. With EQ01 first and EQ01[PR1] after it, EQ01 takes every row of
    // that equipment; the other way round, EQ01 gets only the rows of its other processes.
    const std::size_t s = std::min(pair == first.end() ? kNone : pair->second, wholeSeriesOf(whole, rows.field(r, RowField::Eqp)));
    // Rows outside the range are there when the range changed after the search.
    if (s == kNone || point < 0 || point >= points) continue;
    out.values[s][std::size_t(point)] += double(rows.weight(r));
  }
  return out;
}

ChartData CountDaily(const ChartRows& rows, const std::vector<SeriesPair>& series, const QDate& start,
                     const QDate& end, const std::function<QString(const QDate&)>& dayLabel) {
  const int days = DayCount(start, end);
  std::vector<QString> labels;
  for (int d = 0; d < days; ++d) labels.push_back(dayLabel(start.addDays(d)));
  // The start day is point 0 and the end day is point days - 1; earlier days come out negative and
  // are skipped.
  return CountOverTime(rows, series, std::move(labels),
                       [&start](QByteArrayView dtime) { return start.daysTo(DateOfDTime(dtime)); });
}

// Uses the same sort as CountGrouped, so for the same series position i here is line i of its
// result.
std::vector<QByteArray> GroupedSeriesKeys(const std::vector<SeriesPair>& series) {
  std::vector<QByteArray> keys;
  for (GroupedKey& k : sortedGroupedKeys(series)) keys.push_back(std::move(k.key));
  return keys;
}

ChartData CountGrouped(const ChartRows& rows, const std::vector<SeriesPair>& series, PointText point) {
  const std::vector<GroupedKey> keys = sortedGroupedKeys(series);
  const auto whole = wholeEquipmentSeries(keys);

  // One pass: rows per distinct group key (point text, tab, series key of the row's pair), and
  // the whole-equipment series the group's equipment has, if any.
  struct Group {
    qint64 count = 0;
    std::size_t whole = kNone;
  };
  std::unordered_map<std::string, Group> groups;
  std::string key;
  const qsizetype n = rows.count();
  for (qsizetype r = 0; r < n; ++r) {
    key.clear();
    // A recipe and lot point gives "RCP-001<LOT0000001>", then a tab, the equipment, a tab and
    // "[PR1]".
    if (point == PointText::Lot) {
      append(key, rows.field(r, RowField::Lot));
    } else {
      append(key, rows.field(r, RowField::Recipe));
      if (point == PointText::RecipeLot) {
        key += '<';
        append(key, rows.field(r, RowField::Lot));
        key += '>';
      }
    }
    key += '\t';
    append(key, rows.field(r, RowField::Eqp));
    key += "\t[";
    append(key, rows.field(r, RowField::Process));
    key += ']';
    Group& g = groups[key];
    // A zero count marks a new group, so the equipment is looked up once per group and not for
    // each row.
    if (g.count == 0) g.whole = wholeSeriesOf(whole, rows.field(r, RowField::Eqp));
    g.count += rows.weight(r);
  }

  // The views point into the map's keys, so groups must stay alive and unchanged from here on.
  std::vector<std::pair<std::string_view, Group>> sorted(groups.begin(), groups.end());
  // Entries with the same point text share the prefix up to the tab, so sorting puts them side by
  // side.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // Counts wait here because the number of points, and so the width of the matrix, is known only
  // after the loop.
  struct Record {
    std::size_t series, point;
    qint64 count;
  };
  std::vector<Record> records;
  ChartData out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::string_view entry = sorted[i].first;
    const std::string_view text = beforeFirstTab(entry);
    // What remains has the form of a series key, so it can be searched for in keys directly.
    const std::string_view pair = entry.substr(text.size() + 1);
    // The first series the group belongs to takes the count: of equal keys the first, and an
    // equipment without processes where it comes first.
    auto s = std::lower_bound(keys.begin(), keys.end(), pair,
                              [](const GroupedKey& k, std::string_view p) { return view(k.key) < p; });
    while (s != keys.end() && view(s->key) == pair && s->whole) ++s;
    const std::size_t exact = s != keys.end() && view(s->key) == pair ? std::size_t(s - keys.begin()) : kNone;
    // Both are positions in the sorted keys. An equipment sorts before its processes, so when both
    // are ticked the whole equipment takes the count.
    const std::size_t target = std::min(exact, sorted[i].second.whole);
    // The label is pushed only after the last entry of this text, so the current label count is
    // already its index.
    if (target != kNone) records.push_back({target, out.labels.size(), sorted[i].second.count});
    // A point gets its label even if none of its groups belongs to a series; its column then stays
    // at zero.
    if (i + 1 == sorted.size() || beforeFirstTab(sorted[i + 1].first) != text)
      out.labels.push_back(QString::fromUtf8(text.data(), qsizetype(text.size())));
  }

  for (const GroupedKey& k : keys) out.legends.push_back(QString::fromUtf8(k.key));
  out.values.assign(keys.size(), std::vector<double>(out.labels.size(), 0.0));
  // A whole equipment gathers the groups of all its processes.
  for (const Record& r : records) out.values[r.series][r.point] += double(r.count);
  return out;
}

}  // namespace qll::charts
