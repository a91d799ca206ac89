/*
 * Holds a search result as a list of row keys and fetches the rows themselves from the database
 * only when a block of them is asked for. A key list starts in a compact form and switches to a
 * wider one when a key does not fit. Sorted or filtered views are made by asking the engine for
 * keys again and keeping those the whole result still holds; a view points back to that whole
 * result, so erasing from the view shrinks both. Connections are opened on first need and can be
 * let go between calls.
 */
#include "platform/ado/Keyset.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>

#include "platform/ado/Provider.h"
#include "platform/common/SqlText.h"

namespace qll {

// The switch is one-way: a key such as -1 or 4294967296 does not fit 32 bits unsigned, and from
// then on every access goes to wide_keys_, even if that key is erased later.
void KeyList::widen() {
  if (wide_) return;
  wide_keys_.assign(narrow_.begin(), narrow_.end());
  narrow_ = {};
  wide_ = true;
}

void KeyList::erase(std::size_t first, std::size_t count) {
  // Clamping first before count keeps the unsigned subtraction from wrapping. With 10 keys, first
  // 8 and count 5 erases 2; first 20 erases none.
  first = std::min(first, size());
  count = std::min(count, size() - first);
  if (wide_) wide_keys_.erase(wide_keys_.begin() + std::ptrdiff_t(first), wide_keys_.begin() + std::ptrdiff_t(first + count));
  else narrow_.erase(narrow_.begin() + std::ptrdiff_t(first), narrow_.begin() + std::ptrdiff_t(first + count));
}

void KeyList::truncate(std::size_t rows) {
  // Without this return, resize would lengthen the list with zero keys.
  if (rows >= size()) return;
  if (wide_) wide_keys_.resize(rows);
  else narrow_.resize(rows);
}

void KeyList::sortAscending() {
  if (wide_) {
    if (!std::is_sorted(wide_keys_.begin(), wide_keys_.end())) std::sort(wide_keys_.begin(), wide_keys_.end());
  } else if (!std::is_sorted(narrow_.begin(), narrow_.end())) {
    std::sort(narrow_.begin(), narrow_.end());
  }
}

ResultPaging& resultPaging() {
  static ResultPaging paging;
  return paging;
}

KeysetRows::KeysetRows(std::shared_ptr<DbConnection> connection, QString connectionString, QString table,
                       QString keyColumn, QStringList names, QString condition, KeyList keys)
    : connection_(std::move(connection)),
      connectionString_(std::move(connectionString)),
      table_(std::move(table)),
      keyColumn_(std::move(keyColumn)),
      names_(std::move(names)),
      condition_(std::move(condition)),
      keys_(std::move(keys)) {
  // keyIndex_ stays -1 when the key column is not among the names; read() then cannot match rows
  // to keys and flags each one gone.
  for (qsizetype i = 0; i < names_.size(); ++i)
    if (names_[i].compare(keyColumn_, Qt::CaseInsensitive) == 0) keyIndex_ = int(i);
  for (std::size_t i = 0; i < keys_.size(); ++i) maxKey_ = std::max(maxKey_, keys_[i]);
}

void KeysetRows::erase(qsizetype first, qsizetype count) {
  first = std::clamp<qsizetype>(first, 0, rowCount());
  count = std::clamp<qsizetype>(count, 0, rowCount() - first);
  if (base_ && count > 0) {
    // The whole result's keys ascend: the gone ones are found there and taken out in one pass.
    std::vector<qint64> gone;
    // The keys must be copied out before keys_ is erased at the end, and sorted because a view can
    // hold them in any order while binary_search needs them ascending.
    for (qsizetype i = 0; i < count; ++i) gone.push_back(keys_[std::size_t(first + i)]);
    std::sort(gone.begin(), gone.end());
    KeyList kept;
    kept.reserve(base_->keys_.size() > gone.size() ? base_->keys_.size() - gone.size() : 0);
    for (std::size_t i = 0; i < base_->keys_.size(); ++i)
      if (!std::binary_search(gone.begin(), gone.end(), base_->keys_[i])) kept.push_back(base_->keys_[i]);
    base_->keys_ = std::move(kept);
  }
  keys_.erase(std::size_t(first), std::size_t(count));
}

// Needs an object owned by a shared_ptr when there is no base_, as shared_from_this throws
// otherwise.
std::shared_ptr<KeysetRows> KeysetRows::whole() { return base_ ? base_ : shared_from_this(); }

std::shared_ptr<KeysetRows> KeysetRows::arranged(const KeysetArrangement& a,
                                                 const std::function<bool(std::size_t)>& progress) {
  // Arranging a view starts again from the whole result, so filters do not pile up and base_ never
  // points to another view.
  std::shared_ptr<KeysetRows> all = whole();
  if (a.isPlain()) return all;
  const auto column = [](const QString& name) { return SqlName(name); };
  // The brackets keep an OR in the condition from escaping the key limit, which shuts out rows
  // with keys above the search's highest. All four values go in with one arg call, so a "%1"
  // inside the condition is not taken for a placeholder.
  QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3) AND %1 <= %4")
                    .arg(column(keyColumn_), table_, condition_, QString::number(all->maxKey_));
  if (!a.filterText.isEmpty()) {
    const QString value = QStringLiteral("COALESCE(%1, '')").arg(column(a.filterColumn));
    // replace() takes the text out of the value where it occurs: exact and case-sensitive on both engines.
    sql += a.equals ? QStringLiteral(" AND %1 = %2").arg(value, SqlLiteral(a.filterText))
                    : QStringLiteral(" AND replace(%1, %2, '') <> %1").arg(value, SqlLiteral(a.filterText));
  }
  const QString direction = a.descending ? QStringLiteral(" DESC") : QString();
  // Ties are broken by ascending key even in a descending order, so equal values have a fixed
  // sequence. COALESCE puts nulls among the empty texts, where the engines would otherwise place
  // them differently.
  if (a.orderColumn.isEmpty() || a.orderColumn.compare(keyColumn_, Qt::CaseInsensitive) == 0)
    sql += QStringLiteral(" ORDER BY %1%2").arg(column(keyColumn_), a.orderColumn.isEmpty() ? QString() : direction);
  else
    sql += QStringLiteral(" ORDER BY COALESCE(%1, '')%2, %3").arg(column(a.orderColumn), direction, column(keyColumn_));
  if (!connection_) connection_ = openConnection(connectionString_);
  connection_->checkSameDatabase();
  KeyList keys;
  connection_->readKeys(sql, keys, progress);
  // Rows the whole result no longer holds (deleted from the grid) stay out of the view too.
  KeyList shown;
  shown.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (all->keys_.containsAscending(keys[i])) shown.push_back(keys[i]);
  auto view = std::make_shared<KeysetRows>(connection_, connectionString_, table_, keyColumn_, names_, condition_,
                                           std::move(shown));
  // The constructor took the maximum of the shown keys only; the view carries the limit of the
  // whole result instead.
  view->maxKey_ = all->maxKey_;
  view->base_ = all;
  return view;
}

KeysetRows::~KeysetRows() { letGo(); }

void KeysetRows::letGo() {
  // Views share the connection with their whole result, so only the last holder asks it to close.
  // After the reset, the next read() or arranged() opens a new one from connectionString_.
  if (connection_ && connection_.use_count() == 1) connection_->closeWhenDone();
  connection_.reset();
}

void KeysetRows::read(qsizetype first, qsizetype count, std::vector<TextColumn>& columns, std::vector<bool>& gone) {
  first = std::clamp<qsizetype>(first, 0, rowCount());
  count = std::clamp<qsizetype>(count, 0, rowCount() - first);
  // The outputs follow names_ and the clamped count, so near the end of the result fewer rows come
  // back than were asked for.
  columns.assign(std::size_t(names_.size()), TextColumn());
  gone.assign(std::size_t(count), false);
  if (count == 0) return;
  if (!connection_) connection_ = openConnection(connectionString_);
  // A file replaced since the search holds other rows under the same keys.
  connection_->checkSameDatabase();
  // IN promises no row order and leaves out missing keys, so the answer is matched back to keys_
  // below. The return on a zero count above avoids an empty list here.
  QByteArray sql = "SELECT * FROM " + table_.toUtf8() + " WHERE " + keyColumn_.toUtf8() + " IN (";
  for (qsizetype i = 0; i < count; ++i) {
    if (i) sql += ',';
    sql += QByteArray::number(keys_[std::size_t(first + i)]);
  }
  sql += ')';
  RowSet rows;
  connection_->run(QString::fromUtf8(sql), rows);

  // The columns as the search named them, wherever this statement has them.
  std::vector<int> from(std::size_t(names_.size()), -1);
  int keyAt = -1;
  for (qsizetype i = 0; i < names_.size(); ++i)
    for (qsizetype j = 0; j < rows.names.size(); ++j)
      if (rows.names[j].compare(names_[i], Qt::CaseInsensitive) == 0) from[std::size_t(i)] = int(j);
  if (keyIndex_ >= 0) keyAt = from[std::size_t(keyIndex_)];
  std::vector<std::pair<qint64, std::size_t>> found;
  found.reserve(rows.rowCount());
  if (keyAt >= 0)
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
      const QByteArrayView b = rows.columns[std::size_t(keyAt)].bytes(r);
      qint64 k = 0;
      const auto [end, error] = std::from_chars(b.data(), b.data() + b.size(), k);
      // The whole text must parse as a number: "12x" is skipped rather than read as 12.
      if (error == std::errc() && end == b.data() + b.size()) found.emplace_back(k, r);
    }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (TextColumn& c : columns) c.reserve(std::size_t(count), 16 * count);
  for (qsizetype i = 0; i < count; ++i) {
    const qint64 k = keys_[std::size_t(first + i)];
    // For keys 7, 3, 9 and an answer holding rows 9 and 3, found is (3,1), (9,0): 7 is flagged
    // gone, 3 takes row 1 and 9 takes row 0.
    const auto at = std::lower_bound(found.begin(), found.end(), k, [](const auto& a, qint64 v) { return a.first < v; });
    const bool present = at != found.end() && at->first == k;
    gone[std::size_t(i)] = !present;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int j = from[c];
      if (present && j >= 0) {
        const TextColumn& src = rows.columns[std::size_t(j)];
        columns[c].append(src.bytes(at->second), src.isNull(at->second));
      } else if (int(c) == keyIndex_) {
        // A gone row still shows its key, while its other columns are filled with empty values so
        // that all columns keep the same length.
        columns[c].append(QByteArrayView(QByteArray::number(k)));
      } else {
        columns[c].append(QByteArrayView());
      }
    }
  }
}

}  // namespace qll
