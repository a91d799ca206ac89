/*
 * Tells from a statement's text alone whether it has one of a few known shapes; anything that does
 * not fit yields nullopt. keyOrderedSearch finds the condition of a search in key order, and
 * withoutKeyOrder, timeRangeOf and, through the latter, splitByTimeRange cut or rewrite the text
 * by the offsets it returns, which hold for that very string. liftLiterals works apart from them:
 * it scans a changing statement byte by byte into a shape with ? marks and a list of values.
 * keyDeleteShape then reads such a shape. Nothing is kept between calls except the compiled
 * patterns.
 */
#include "platform/ado/StatementShapes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cctype>

#include "platform/common/SqlText.h"
#include "platform/schema/LogShape.h"

namespace qll {

namespace {
// A statement with more values than this is no batch of one shape.
constexpr std::size_t kMostLiftedValues = 200;
// Below this length a range is read whole.
constexpr qint64 kSplitFromSeconds = 2 * 24 * 3600;
}  // namespace

// The offsets count from the start of sql as passed, leading blanks included. With LD_MAIN and NUM
// as table and key, "SELECT * FROM LD_MAIN WHERE A=1 ORDER BY NUM" gives 28 and 31, the place of
// "A=1".
std::optional<KeyOrderedSearch> keyOrderedSearch(const QString& sql) {
  // Most statements are told apart by their first word, without the pattern.
  if (!QStringView(sql).trimmed().startsWith(u"SELECT", Qt::CaseInsensitive)) return std::nullopt;
  // The condition is matched lazily, but the pattern is anchored at the end, so an ORDER BY
  // further inside does not end it. Dots match line breaks too, so a condition may span lines.
  static const QRegularExpression shape(
      QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+%1\\s+WHERE\\s+(.+?)\\s+ORDER\\s+BY\\s+%2\\s*;?\\s*$")
          .arg(QLatin1String(kLogTable), QLatin1String(kLogKey)),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = shape.match(sql);
  if (!m.hasMatch()) return std::nullopt;
  return KeyOrderedSearch{m.capturedStart(1), m.capturedEnd(1)};
}

// Cuts at the end of the condition, which drops the ORDER BY together with a closing semicolon.
std::optional<QString> withoutKeyOrder(const QString& sql) {
  const auto search = keyOrderedSearch(sql);
  if (!search) return std::nullopt;
  return sql.first(search->conditionEnd);
}

namespace {
// Bytes with the high bit set count as word characters, so a UTF-8 name is not broken up. The cast
// is needed because isalnum is undefined for negative values.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80); }
bool isWord(QByteArrayView word, const char* upper) { return word.compare(upper, Qt::CaseInsensitive) == 0; }
}  // namespace

// One pass that copies the text and puts ? for each value. "UPDATE T SET A='it''s', B=5 WHERE
// C=1.5" gives the shape "UPDATE T SET A=?, B=? WHERE C=1.5" with the values it's and 5.
std::optional<LiftedStatement> liftLiterals(QByteArrayView sql) {
  qsizetype i = 0;
  const qsizetype n = sql.size();
  while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  qsizetype w = i;
  while (w < n && isWordChar(sql[w])) ++w;
  const QByteArrayView first = sql.sliced(i, w - i);
  if (!isWord(first, "DELETE") && !isWord(first, "INSERT") && !isWord(first, "UPDATE")) return std::nullopt;

  LiftedStatement out;
  out.shape.reserve(sql.size());
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      // A text literal; a doubled quote stands for one.
      QByteArray text;
      qsizetype j = i + 1;
      for (;;) {
        const qsizetype quote = sql.indexOf('\'', j);
        // A literal without its closing quote makes the whole statement unfit.
        if (quote < 0) return std::nullopt;
        text += sql.sliced(j, quote - j);
        if (quote + 1 < n && sql[quote + 1] == '\'') {
          text += '\'';
          j = quote + 2;
          continue;
        }
        j = quote;
        break;
      }
      out.values.push_back({true, std::move(text), 0});
      out.shape += '?';
      i = j + 1;
    } else if (c == '"' || c == '[' || c == '`') {
      // A quoted name is copied with its quotes, so that digits or apostrophes inside it are not
      // taken for values.
      const char close = c == '[' ? ']' : c;
      const qsizetype j = sql.indexOf(close, i + 1);
      if (j < 0) return std::nullopt;
      out.shape += sql.sliced(i, j + 1 - i);
      i = j + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      qsizetype j = i;
      while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      // Only plain whole numbers: 1.5, 1e3, 0x1F and the like stay as written.
      if (j < n && (isWordChar(sql[j]) || sql[j] == '.')) {
        while (j < n && (isWordChar(sql[j]) || sql[j] == '.')) ++j;
        out.shape += sql.sliced(i, j - i);
      } else {
        bool ok = false;
        const qint64 v = sql.sliced(i, j - i).toLongLong(&ok);
        // A number beyond 64 signed bits cannot be carried as a value, so the statement is given
        // up and not changed in part.
        if (!ok) return std::nullopt;
        out.values.push_back({false, {}, v});
        out.shape += '?';
      }
      i = j;
    } else if (isWordChar(c)) {
      // The whole word is taken at once, so the 1 in T1 is part of a name and not a number.
      qsizetype j = i;
      while (j < n && isWordChar(sql[j])) ++j;
      const QByteArrayView word = sql.sliced(i, j - i);
      // Where a number is not a value (ORDER BY 1, GROUP BY 2) or a statement reads rows, or a
      // blob literal X'..'.
      if (isWord(word, "SELECT") || isWord(word, "ORDER") || isWord(word, "GROUP") || isWord(word, "LIMIT") ||
          isWord(word, "RETURNING"))
        return std::nullopt;
      if (isWord(word, "X") && j < n && sql[j] == '\'') return std::nullopt;
      out.shape += sql.sliced(i, j - i);
      i = j;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      // A parameter already there would be mixed up with the ? marks added here, and the values
      // would no longer match by position.
      return std::nullopt;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // Quotes and digits inside a comment would be read as literals, so statements with comments
      // are left alone.
      return std::nullopt;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      return std::nullopt;
    } else {
      // A minus sign passes through here: -5 becomes -? with the value 5.
      out.shape += c;
      ++i;
    }
  }
  if (out.values.empty() || out.values.size() > kMostLiftedValues) return std::nullopt;
  return out;
}

std::optional<TimeRangeLink> timeRangeOf(const QString& sql) {
  static const QRegularExpression range(
      QStringLiteral("^\\(\\s*DTIME\\s*>=\\s*'(\\d{14})'\\s+AND\\s+DTIME\\s*<=\\s*'(\\d{14})'\\s*\\)$"),
      QRegularExpression::CaseInsensitiveOption);
  const std::optional<KeyOrderedSearch> whole = keyOrderedSearch(sql);
  if (!whole) return std::nullopt;
  const QStringView condition = QStringView(sql).sliced(whole->conditionStart, whole->conditionEnd - whole->conditionStart);

  // Every row of the result must meet the range: it is one of the conditions the WHERE clause joins
  // with AND at its top level, and the only range there.
  const auto links = topLevelConjuncts(condition);
  // No top-level AND list, no way to know that every row must meet the range.
  if (!links) return std::nullopt;
  std::optional<TimeRangeLink> found;
  for (const TextSpan& span : *links) {
    const QRegularExpressionMatch m = range.match(condition.sliced(span.begin, span.end - span.begin).toString());
    if (!m.hasMatch()) continue;
    // A second range would leave open which one to split by.
    if (found) return std::nullopt;
    // The spans count from the start of the condition; adding conditionStart makes them offsets
    // into the whole statement.
    found = TimeRangeLink{m.captured(1), m.captured(2),
                          {whole->conditionStart + span.begin, whole->conditionStart + span.end}};
  }
  return found;
}

// Cuts the range at its middle second: one of 345600 seconds is split 172800 seconds after its
// start. The first half ends before the middle and the second starts on it, so a row exactly there
// is found once.
std::optional<TimeRangeHalves> splitByTimeRange(const QString& sql) {
  const std::optional<TimeRangeLink> link = timeRangeOf(sql);
  if (!link) return std::nullopt;
  // UTC has no clock changes, so no hour of the day is missing or doubled.
  const auto parse = [](QStringView digits) {
    return QDateTime(QDate(digits.first(4).toInt(), digits.sliced(4, 2).toInt(), digits.sliced(6, 2).toInt()),
                     QTime(digits.sliced(8, 2).toInt(), digits.sliced(10, 2).toInt(), digits.sliced(12, 2).toInt()),
                     Qt::UTC);
  };
  const QDateTime lo = parse(link->from), hi = parse(link->to);
  // Below a few days the second handle and the merge cost more than they save (a day's search took
  // longer in halves than whole).
  if (!lo.isValid() || !hi.isValid() || lo.secsTo(hi) < kSplitFromSeconds) return std::nullopt;
  const QString middle = lo.addSecs(lo.secsTo(hi) / 2).toString(QStringLiteral("yyyyMMddHHmmss"));

  const qsizetype at = link->span.begin, length = link->span.end - link->span.begin;
  // Each half starts as its own full copy, so the same offsets fit both replacements.
  TimeRangeHalves halves{sql, sql};
  halves.first.replace(at, length,
                       QStringLiteral("( DTIME >= %1 AND DTIME < %2 )").arg(SqlLiteral(link->from), SqlLiteral(middle)));
  halves.second.replace(at, length,
                        QStringLiteral("( DTIME >= %1 AND DTIME <= %2 )").arg(SqlLiteral(middle), SqlLiteral(link->to)));
  return halves;
}

// Takes plain unquoted ASCII names and a single ? as the whole condition; "DELETE FROM T WHERE K =
// ?" gives T and K.
std::optional<KeyDelete> keyDeleteShape(QByteArrayView shape) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*DELETE\\s+FROM\\s+([A-Za-z_][A-Za-z0-9_]*)\\s+WHERE\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*\\?\\s*;?\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(shape));
  if (!m.hasMatch()) return std::nullopt;
  return KeyDelete{m.captured(1), m.captured(2)};
}

}  // namespace qll
