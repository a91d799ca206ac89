#include "charts/ChartCounting.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qll::charts {

namespace {
std::string_view view(QByteArrayView b) { return std::string_view(b.data(), std::size_t(b.size())); }

void append(std::string& s, QByteArrayView b) { s.append(b.data(), std::size_t(b.size())); }

// std::string compares through char_traits<char>, which orders bytes as unsigned: byte order.
std::string_view beforeFirstTab(std::string_view key) { return key.substr(0, key.find('\t')); }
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

int DayCount(const QDate& start, const QDate& end) {
  if (!start.isValid() || !end.isValid()) return 0;
  return int(std::max<qint64>(0, start.daysTo(end) + 1));
}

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
  if (!date.isValid()) throw std::runtime_error("'" + std::string(view(dtime)) + "' is not a valid date");
  return date;
}

ChartData CountDaily(const ChartRows& rows, const std::vector<SeriesPair>& series, const QDate& start,
                     const QDate& end, const std::function<QString(const QDate&)>& dayLabel) {
  const int days = DayCount(start, end);
  ChartData out;
  std::unordered_map<std::string, int> first;  // key -> first series with it
  for (const SeriesPair& s : series) {
    const QString legend = s.equipment + QLatin1Char('[') + s.process + QLatin1Char(']');
    first.emplace(legend.toStdString(), int(out.legends.size()));
    out.legends.push_back(legend);
  }
  out.values.assign(series.size(), std::vector<double>(std::size_t(days), 0.0));
  for (int d = 0; d < days; ++d) out.labels.push_back(dayLabel(start.addDays(d)));

  std::string key;
  const qsizetype n = rows.count();
  for (qsizetype r = 0; r < n; ++r) {
    const qint64 day = start.daysTo(DateOfDTime(rows.field(r, RowField::DTime)));
    key.clear();
    append(key, rows.field(r, RowField::Eqp));
    key += '[';
    append(key, rows.field(r, RowField::Process));
    key += ']';
    const auto s = first.find(key);
    // Rows outside the range are there when the range changed after the search.
    if (s == first.end() || day < 0 || day >= days) continue;
    out.values[std::size_t(s->second)][std::size_t(day)] += 1.0;
  }
  return out;
}

std::vector<QByteArray> GroupedSeriesKeys(const std::vector<SeriesPair>& series) {
  std::vector<QByteArray> keys;
  keys.reserve(series.size());
  for (const SeriesPair& s : series) keys.push_back((s.equipment + QStringLiteral("\t[") + s.process + QLatin1Char(']')).toUtf8());
  std::sort(keys.begin(), keys.end(), [](const QByteArray& a, const QByteArray& b) { return view(a) < view(b); });
  return keys;
}

ChartData CountGrouped(const ChartRows& rows, const std::vector<SeriesPair>& series, PointText point) {
  const std::vector<QByteArray> keys = GroupedSeriesKeys(series);

  // One pass: rows per distinct group key (point text, tab, series key of the row's pair).
  std::unordered_map<std::string, qint64> groups;
  std::string key;
  const qsizetype n = rows.count();
  for (qsizetype r = 0; r < n; ++r) {
    key.clear();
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
    ++groups[key];
  }

  std::vector<std::pair<std::string_view, qint64>> sorted(groups.begin(), groups.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  struct Record {
    std::size_t series, point;
    qint64 count;
  };
  std::vector<Record> records;
  ChartData out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::string_view entry = sorted[i].first;
    const std::string_view text = beforeFirstTab(entry);
    const std::string_view pair = entry.substr(text.size() + 1);
    // The first of equal series keys takes the count.
    const auto s = std::lower_bound(keys.begin(), keys.end(), pair,
                                    [](const QByteArray& k, std::string_view p) { return view(k) < p; });
    if (s != keys.end() && view(*s) == pair)
      records.push_back({std::size_t(s - keys.begin()), out.labels.size(), sorted[i].second});
    if (i + 1 == sorted.size() || beforeFirstTab(sorted[i + 1].first) != text)
      out.labels.push_back(QString::fromUtf8(text.data(), qsizetype(text.size())));
  }

  for (const QByteArray& k : keys) out.legends.push_back(QString::fromUtf8(k));
  out.values.assign(keys.size(), std::vector<double>(out.labels.size(), 0.0));
  for (const Record& r : records) out.values[r.series][r.point] = double(r.count);
  return out;
}

}  // namespace qll::charts
