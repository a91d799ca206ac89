/*
 * Rewrites Jet's CREATE TABLE, CREATE INDEX and SELECT DISTINCT into what SQLite or PostgreSQL
 * accepts, and offers a few helpers on the same tokens. translateJetSql looks at the opening words
 * and passes the statement to one of three translators, which read it through Statement, a view of
 * its tokens without blanks and comments. They collect edits at positions in the original text and
 * apply them in one go, so the untouched parts keep their spelling. A JetTranslation carries the
 * result; its SQL stays as written when a translator has nothing to change or cannot follow the
 * statement. The name given to a text-length rule here is also read back here from SQLite's error
 * message.
 */
#include "platform/ado/JetDialect.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "platform/common/SqlText.h"

namespace qll {
namespace {

// Numbers have no kind of their own: 50 is a Word, and 1.5 is a Word, a Punct and a Word.
enum class Tok { Space, Comment, Word, Ident, String, Punct };

// Offsets into the tokenised text; end is one past the last character.
struct Token {
  Tok kind;
  qsizetype begin;
  qsizetype end;
};

// SQLite's own rules, so our token boundaries are the engine's.
bool isSqlSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}
bool isWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}

// Cuts the text into tokens that follow each other without gaps. It never fails: an unclosed
// quote, bracket or block comment becomes a token that runs to the end of the text.
std::vector<Token> tokenize(QStringView s) {
  std::vector<Token> out;
  const qsizetype n = s.size();
  qsizetype i = 0;
  while (i < n) {
    const qsizetype start = i;
    const QChar c = s[i];
    Tok kind = Tok::Punct;
    if (isSqlSpace(c)) {
      while (i < n && isSqlSpace(s[i])) ++i;
      kind = Tok::Space;
    } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
      while (i < n && s[i] != u'\n') ++i;
      kind = Tok::Comment;
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      i += 2;
      while (i + 1 < n && !(s[i] == u'*' && s[i + 1] == u'/')) ++i;
      // An unclosed comment leaves the loop at most one character before the end, so stepping over
      // the closing pair has to be capped at n.
      i = std::min(n, i + 2);
      kind = Tok::Comment;
    } else if (c == u'\'' || c == u'"' || c == u'`') {
      ++i;
      while (i < n) {
        if (s[i] == c) {
          // A doubled quote stands for one quote inside the text, so 'it''s' is a single token.
          if (i + 1 < n && s[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      kind = c == u'\'' ? Tok::String : Tok::Ident;
    } else if (c == u'[') {
      while (i < n && s[i] != u']') ++i;
      // A bracketed name ends at its first closing bracket; doubling means nothing here.
      if (i < n) ++i;
      kind = Tok::Ident;
    } else if (isWordChar(c)) {
      while (i < n && isWordChar(s[i])) ++i;
      kind = Tok::Word;
    } else {
      ++i;
    }
    out.push_back(Token{kind, start, i});
  }
  return out;
}

// The tokens that matter to the grammar, with the text they came from.
class Statement {
 public:
  // Keeps a view of the text and not a copy, so the text must outlive the Statement.
  explicit Statement(QStringView text) : text_(text) {
    for (const Token& t : tokenize(text))
      if (t.kind != Tok::Space && t.kind != Tok::Comment) sig_.push_back(t);
  }
  qsizetype size() const { return qsizetype(sig_.size()); }
  const Token& at(qsizetype i) const { return sig_[std::size_t(i)]; }
  QStringView text(qsizetype i) const { return text_.mid(at(i).begin, at(i).end - at(i).begin); }
  // Both ends are included, and so are the blanks and comments between the two tokens.
  QStringView span(qsizetype first, qsizetype last) const {
    return text_.mid(at(first).begin, at(last).end - at(first).begin);
  }
  // An index outside the statement answers false, as in isPunct and isName, so the translators can
  // look ahead without checking the size. A quoted "PRIMARY" is a name and does not match the
  // keyword.
  bool isWord(qsizetype i, QStringView word) const {
    return i >= 0 && i < size() && at(i).kind == Tok::Word && text(i).compare(word, Qt::CaseInsensitive) == 0;
  }
  bool isPunct(qsizetype i, QChar c) const {
    return i >= 0 && i < size() && at(i).kind == Tok::Punct && text(i).front() == c;
  }
  bool isName(qsizetype i) const {
    return i >= 0 && i < size() && (at(i).kind == Tok::Word || at(i).kind == Tok::Ident);
  }
  // A name without its quotes; doubled quotes inside stand for one.
  QString unquoted(qsizetype i) const {
    const QStringView t = text(i);
    if (at(i).kind != Tok::Ident || t.size() < 2) return t.toString();
    const QChar open = t.front();
    if (open == u'[') return t.mid(1, t.back() == u']' ? t.size() - 2 : t.size() - 1).toString();
    QStringView inner = t.mid(1, t.back() == open && t.size() >= 2 ? t.size() - 2 : t.size() - 1);
    QString out = inner.toString();
    out.replace(QString(2, open), QString(open));
    return out;
  }
  // Index just past a possibly qualified name starting at i (schema.table); -1 when none.
  qsizetype skipQualifiedName(qsizetype i) const {
    // For dbo.Items at i the result is i + 3, so the token just before the result is the last
    // part, the bare table or index name.
    if (!isName(i)) return -1;
    while (isPunct(i + 1, u'.') && isName(i + 2)) i += 2;
    return i + 1;
  }

 private:
  QStringView text_;
  std::vector<Token> sig_;
};

// A replacement of length characters at pos in the original text; with length 0 it is an
// insertion.
struct Edit {
  qsizetype pos;
  qsizetype length;
  QString text;
};

// Works from the back of the text to the front, so that the positions of the edits still to come
// stay valid. Edits at the same position run in the order they were added, and an insertion
// therefore lands in front of what earlier ones put there.
QString applyEdits(QStringView original, std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.pos > b.pos; });
  QString out = original.toString();
  for (const Edit& e : edits) out.replace(e.pos, e.length, e.text);
  return out;
}

// Accepts plain digits without a sign. The limit of 12 digits keeps toLongLong from overflowing;
// value is left alone when the answer is false.
bool parseWholeNumber(QStringView t, qint64& value) {
  if (t.isEmpty() || t.size() > 12) return false;
  for (QChar c : t)
    if (c < u'0' || c > u'9') return false;
  value = t.toLongLong();
  return true;
}

// Index of the ')' that closes the '(' at `open`, or -1.
qsizetype closingParen(const Statement& st, qsizetype open) {
  int depth = 0;
  for (qsizetype j = open; j < st.size(); ++j) {
    if (st.isPunct(j, u'(')) ++depth;
    // Counting starts at the opening parenthesis itself, so the depth returns to 0 exactly at its
    // partner.
    if (st.isPunct(j, u')') && --depth == 0) return j;
  }
  return -1;
}

bool isCounterType(const Statement& st, qsizetype i) {
  return st.isWord(i, u"COUNTER") || st.isWord(i, u"AUTOINCREMENT") || st.isWord(i, u"IDENTITY");
}

bool isTableConstraint(const Statement& st, qsizetype i) {
  return st.isWord(i, u"CONSTRAINT") || st.isWord(i, u"PRIMARY") || st.isWord(i, u"UNIQUE") || st.isWord(i, u"CHECK") ||
         st.isWord(i, u"FOREIGN");
}

// Searches the tokens from first up to, but not including, last.
qsizetype findPrimaryKey(const Statement& st, qsizetype first, qsizetype last) {
  for (qsizetype j = first; j + 1 < last; ++j)
    if (st.isWord(j, u"PRIMARY") && st.isWord(j + 1, u"KEY")) return j;
  return -1;
}

bool ifNotExists(const Statement& st, qsizetype k) {
  return st.isWord(k, u"IF") && st.isWord(k + 1, u"NOT") && st.isWord(k + 2, u"EXISTS");
}

// k is the token after TABLE. Leaving early keeps out.sql as the caller filled it; after a refusal
// out.error is set and the caller empties the SQL.
void translateCreateTable(const Statement& st, qsizetype k, QStringView sql, SqlEngine engine, JetTranslation& out) {
  out.kind = JetTranslation::Kind::CreateTable;
  const bool server = engine == SqlEngine::PostgreSQL;
  std::vector<Edit> edits;
  // Either way k now stands on the table's name.
  if (ifNotExists(st, k))
    k += 3;
  else if (server && k < st.size())
    edits.push_back({st.at(k).begin, 0, QStringLiteral("IF NOT EXISTS ")});
  const qsizetype afterName = st.skipQualifiedName(k);
  if (afterName < 0) return;
  out.table = st.unquoted(afterName - 1);
  if (!st.isPunct(afterName, u'(')) return;  // CREATE TABLE ... AS SELECT: nothing of Jet's in it
  const qsizetype close = closingParen(st, afterName);
  if (close < 0) return;  // SQLite reports the incomplete statement

  // Column and constraint definitions: the parts between commas at depth 1.
  std::vector<std::pair<qsizetype, qsizetype>> defs;
  qsizetype start = afterName + 1;
  // Counted from inside the outer parenthesis: separating commas are at depth 0, while the comma
  // of COUNTER(1,1) is at depth 1 and splits nothing. The closing parenthesis takes the depth to
  // -1, hence the separate test for it, which also ends the last definition.
  int depth = 0;
  for (qsizetype j = afterName + 1; j <= close; ++j) {
    if (st.isPunct(j, u'(')) ++depth;
    if (st.isPunct(j, u')')) --depth;
    if ((depth == 0 && st.isPunct(j, u',')) || j == close) {
      if (j > start) defs.emplace_back(start, j);
      start = j + 1;
    }
  }

  // Found out before the columns are translated, because a table constraint usually comes after
  // the columns it affects.
  bool tableLevelKey = false;
  for (const auto& [a, b] : defs)
    if (isTableConstraint(st, a) && findPrimaryKey(st, a, b) >= 0) tableLevelKey = true;

  int counters = 0;
  for (const auto& [a, b] : defs) {
    // Constraints are passed over, and so are columns without a type, which have nothing to
    // translate.
    if (isTableConstraint(st, a) || !st.isName(a) || a + 1 >= b) continue;
    const QString column = st.unquoted(a);
    const qsizetype type = a + 1;

    if (isCounterType(st, type)) {
      qsizetype typeEnd = type + 1;
      if (st.isPunct(typeEnd, u'(')) {
        qint64 seed = 0, step = 0;
        // The five tokens of (1,1) must all lie within this definition. Other seeds and steps are
        // refused because the replacement types below count 1, 2, 3.
        const bool shaped = typeEnd + 4 < b && parseWholeNumber(st.text(typeEnd + 1), seed) &&
                            st.isPunct(typeEnd + 2, u',') && parseWholeNumber(st.text(typeEnd + 3), step) &&
                            st.isPunct(typeEnd + 4, u')');
        if (!shaped || seed != 1 || step != 1) {
          out.error = QStringLiteral("%1: a counter column must start at 1 and count by 1").arg(column);
          return;
        }
        typeEnd += 5;
      }
      if (++counters > 1) {
        out.error = QStringLiteral("%1: a table can have only one counter column").arg(column);
        return;
      }
      // Replaces the type together with its (1,1). SQLite allows AUTOINCREMENT on a column
      // declared exactly INTEGER PRIMARY KEY, so no other integer type will do.
      edits.push_back({st.at(type).begin, st.at(typeEnd - 1).end - st.at(type).begin,
                       server ? QStringLiteral("integer GENERATED ALWAYS AS IDENTITY") : QStringLiteral("INTEGER")});
      const qsizetype pk = findPrimaryKey(st, typeEnd, b);
      if (server) {
        // An identity column is not a key by itself on the server; it becomes one here unless the
        // column or the table already declares a key.
        if (pk < 0 && !tableLevelKey) edits.push_back({st.at(typeEnd - 1).end, 0, QStringLiteral(" PRIMARY KEY")});
      } else if (pk >= 0) {
        // SQLite's grammar wants AUTOINCREMENT after PRIMARY KEY and its optional ASC: id COUNTER
        // PRIMARY KEY becomes id INTEGER PRIMARY KEY AUTOINCREMENT. It does not accept the word on
        // a descending key.
        qsizetype after = pk + 2;
        if (st.isWord(after, u"DESC")) {
          out.error = QStringLiteral("%1: a counter column cannot be a descending key").arg(column);
          return;
        }
        if (st.isWord(after, u"ASC")) ++after;
        if (!st.isWord(after, u"AUTOINCREMENT"))
          edits.push_back({st.at(after - 1).end, 0, QStringLiteral(" AUTOINCREMENT")});
      } else if (tableLevelKey) {
        // AUTOINCREMENT needs PRIMARY KEY on the column itself, and SQLite refuses a second
        // primary key beside the table's.
        out.error = QStringLiteral("%1: a counter column must be the table's primary key").arg(column);
        return;
      } else {
        edits.push_back({st.at(typeEnd - 1).end, 0, QStringLiteral(" PRIMARY KEY AUTOINCREMENT")});
      }
      continue;
    }

    // SQLite does not enforce a declared length, so TEXT(50) gets a CHECK of at most 50
    // characters. Its name carries the message that textLengthRuleMessage later extracts. A NULL
    // passes the check.
    qint64 length = 0;
    if (st.isWord(type, u"TEXT") && type + 3 < b && st.isPunct(type + 1, u'(') &&
        parseWholeNumber(st.text(type + 2), length) && st.isPunct(type + 3, u')')) {
      const QString rule = QStringLiteral(" CONSTRAINT %1 CHECK (length(%2) <= %3)")
                               .arg(SqlIdentifier(textLengthRuleName(column, length)), st.text(a).toString())
                               .arg(length);
      // The "C" collation compares bytes; orderDistinct counts on it when it adds no collation for
      // the server.
      if (server)
        edits.push_back({st.at(type).begin, st.at(type + 3).end - st.at(type).begin, QStringLiteral("text COLLATE \"C\"")});
      // Goes after the last token of the definition, behind NOT NULL and the like.
      edits.push_back({st.at(b - 1).end, 0, rule});
    }
  }
  out.sql = applyEdits(sql, std::move(edits));
}

// For SQLite this just reads the names. PostgreSQL keeps index names unique within a schema and
// not per table, so there the table's name is put in front: index Town on Clients becomes
// Clients_Town, while one already named Clients_Town stays as it is.
void describeCreateIndex(const Statement& st, qsizetype k, QStringView sql, SqlEngine engine, JetTranslation& out) {
  out.kind = JetTranslation::Kind::CreateIndex;
  const bool existsClause = ifNotExists(st, k);
  if (existsClause) k += 3;
  const qsizetype afterName = st.skipQualifiedName(k);
  if (afterName < 0 || !st.isWord(afterName, u"ON")) return;
  const qsizetype afterTable = st.skipQualifiedName(afterName + 1);
  if (afterTable > 0) out.table = st.unquoted(afterTable - 1);
  out.index = st.unquoted(afterName - 1);
  // A qualified index name (schema.name) is left as written.
  if (engine != SqlEngine::PostgreSQL || afterTable < 0 || afterName != k + 1) return;
  if (!out.table.isEmpty() && !out.index.startsWith(out.table + u'_', Qt::CaseInsensitive))
    out.index = out.table + u'_' + out.index;
  // The order of these two edits matters, as both start at the name: the name is replaced first
  // and IF NOT EXISTS then goes in front of it. The other way round, the replacement would
  // overwrite the inserted words.
  std::vector<Edit> edits{{st.at(k).begin, st.at(k).end - st.at(k).begin,
                           st.at(k).kind == Tok::Word ? out.index : SqlIdentifier(out.index)}};
  if (!existsClause) edits.push_back({st.at(k).begin, 0, QStringLiteral("IF NOT EXISTS ")});
  out.sql = applyEdits(sql, std::move(edits));
}

// Jet hands DISTINCT lists back sorted; SQLite's order depends on the plan.
void orderDistinct(const Statement& st, SqlEngine engine, JetTranslation& out) {
  out.kind = JetTranslation::Kind::SelectDistinct;
  std::vector<std::pair<qsizetype, qsizetype>> items;
  // The first item starts after SELECT and DISTINCT.
  qsizetype itemStart = 2;
  qsizetype end = st.size();  // one past the last token of the statement proper
  bool inList = true;
  int depth = 0;
  for (qsizetype j = 2; j < st.size(); ++j) {
    if (st.isPunct(j, u'(')) ++depth;
    if (st.isPunct(j, u')')) --depth;
    if (depth != 0) continue;
    if (st.isPunct(j, u';')) {
      end = j;
      break;
    }
    // A statement with its own order stays as it is. After LIMIT an ORDER BY would be a syntax
    // error, and in a compound query it would apply to the combined rows.
    if (st.isWord(j, u"ORDER") || st.isWord(j, u"LIMIT") || st.isWord(j, u"OFFSET") || st.isWord(j, u"UNION") ||
        st.isWord(j, u"INTERSECT") || st.isWord(j, u"EXCEPT"))
      return;
    if (!inList) continue;
    if (st.isPunct(j, u',') || st.isWord(j, u"FROM")) {
      items.emplace_back(itemStart, j);
      itemStart = j + 1;
      if (st.isWord(j, u"FROM")) inList = false;
    }
  }
  if (depth != 0) return;
  // Without a FROM, as in SELECT DISTINCT 1, 2, the last item ends with the statement.
  if (inList) items.emplace_back(itemStart, end);
  if (end <= 2) return;

  QStringList keys;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto [a, b] = items[i];
    if (a >= b) return;
    if (st.isPunct(b - 1, u'*')) return;  // column count unknown here
    // A bare number in ORDER BY means a column position, so a selected constant must not be
    // repeated there as a key. Constants and expressions are named by their own position instead:
    // city, a + b gives the keys city and 2.
    const bool number = b == a + 1 && st.at(a).kind == Tok::Word && st.text(a).front().isDigit();
    const bool column = !number && st.skipQualifiedName(a) == b;
    // The server's text columns are made in byte order already, and a collation on a number fails there.
    // Its NULL goes first, where SQLite puts it.
    keys << (column ? st.span(a, b - 1).toString() : QString::number(i + 1)) +
                (engine == SqlEngine::SQLite ? QStringLiteral(" COLLATE BINARY") : QStringLiteral(" NULLS FIRST"));
  }
  // Inserted right after the last real token, thus before a closing semicolon and before a
  // trailing comment, which would otherwise swallow it.
  std::vector<Edit> edits{{st.at(end - 1).end, 0, QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "))}};
  out.sql = applyEdits(out.sql, std::move(edits));
}

}  // namespace

JetTranslation translateJetSql(QStringView sql) { return translateJetSql(sql, SqlEngine::SQLite); }

JetTranslation translateJetSql(QStringView sql, SqlEngine engine) {
  JetTranslation out;
  out.sql = sql.toString();
  // Only CREATE and SELECT are ever rewritten: a statement plainly opening with another word is
  // passed on without being taken apart (rows deleted or written one statement each).
  qsizetype i = 0;
  while (i < sql.size() && isSqlSpace(sql[i])) ++i;
  qsizetype w = i;
  while (w < sql.size() && isWordChar(sql[w])) ++w;
  // A text that opens with something else, such as a comment, has no first word here and is
  // tokenised in full, since a CREATE or SELECT may follow.
  if (w > i) {
    const QStringView first = sql.sliced(i, w - i);
    if (first.compare(u"CREATE", Qt::CaseInsensitive) != 0 && first.compare(u"SELECT", Qt::CaseInsensitive) != 0)
      return out;
  }
  const Statement st(sql);
  if (st.size() == 0) return out;
  if (st.isWord(0, u"CREATE")) {
    qsizetype k = 1;
    if (st.isWord(k, u"TEMP") || st.isWord(k, u"TEMPORARY")) ++k;
    if (st.isWord(k, u"TABLE")) {
      translateCreateTable(st, k + 1, sql, engine, out);
      if (!out.error.isEmpty()) out.sql.clear();  // nothing half-translated can be run by mistake
      return out;
    }
    if (st.isWord(k, u"UNIQUE")) ++k;
    if (st.isWord(k, u"INDEX")) describeCreateIndex(st, k + 1, sql, engine, out);
    return out;
  }
  if (st.isWord(0, u"SELECT") && st.isWord(1, u"DISTINCT")) orderDistinct(st, engine, out);
  return out;
}

// Splits a condition at its outer ANDs: a = 1 AND b BETWEEN 2 AND 3 gives the spans of a = 1 and b
// BETWEEN 2 AND 3. It gives nothing when the parts might not stand alone: for OR, NOT (also in IS
// NOT NULL) or CASE outside parentheses, SELECT at any depth, comments, unbalanced parentheses or
// an empty part.
std::optional<std::vector<TextSpan>> topLevelConjuncts(QStringView condition) {
  std::vector<TextSpan> out;
  qsizetype first = -1, last = -1;  // the tokens of the link being read
  int depth = 0;
  bool between = false;  // a BETWEEN whose AND is still to come
  // Ends the current link; false when it has no tokens, as with a leading or doubled AND.
  const auto close = [&]() -> bool {
    if (first < 0) return false;
    out.push_back({first, last});
    first = last = -1;
    return true;
  };
  for (const Token& t : tokenize(condition)) {
    if (t.kind == Tok::Space) continue;
    if (t.kind == Tok::Comment) return std::nullopt;
    const QStringView text = condition.sliced(t.begin, t.end - t.begin);
    // An unclosed quote runs to the end of the text.
    if ((t.kind == Tok::String || t.kind == Tok::Ident) && text.front() != u'[' &&
        (text.size() < 2 || text.back() != text.front()))
      return std::nullopt;
    const auto isWord = [&](QStringView w) { return t.kind == Tok::Word && text.compare(w, Qt::CaseInsensitive) == 0; };
    if (isWord(u"SELECT")) return std::nullopt;
    if (t.kind == Tok::Punct && text.front() == u'(') ++depth;
    // Checked at each step, because a) AND (b balances in total.
    if (t.kind == Tok::Punct && text.front() == u')' && --depth < 0) return std::nullopt;
    if (depth == 0 && t.kind == Tok::Word) {
      if (isWord(u"OR") || isWord(u"NOT") || isWord(u"CASE")) return std::nullopt;
      if (isWord(u"BETWEEN")) between = true;
      if (isWord(u"AND")) {
        if (!between) {
          if (!close()) return std::nullopt;
          continue;
        }
        // This AND belongs to BETWEEN, so it falls through and becomes part of the link.
        between = false;
      }
    }
    if (first < 0) first = t.begin;
    last = t.end;
  }
  // No AND follows the last link, so it is closed here; an empty condition or a trailing AND fails
  // at this point.
  if (depth != 0 || between || !close()) return std::nullopt;
  return out;
}

// Maps each unquoted word in lower case to its first spelling in the text, so Town followed by
// TOWN gives town with Town. Keywords and numbers are included.
QHash<QString, QString> unquotedNameSpellings(QStringView sql) {
  QHash<QString, QString> out;
  const Statement st(sql);
  for (qsizetype i = 0; i < st.size(); ++i)
    if (st.at(i).kind == Tok::Word) {
      const QString word = st.text(i).toString();
      const QString key = word.toLower();
      if (!out.contains(key)) out.insert(key, word);
    }
  return out;
}

// Serves as constraint name and as message text, for example "Town: text longer than 30
// characters". The wording must stay in step with the pattern in textLengthRuleMessage.
QString textLengthRuleName(QStringView column, qint64 maxChars) {
  return QStringLiteral("%1: text longer than %2 %3")
      .arg(column.toString())
      .arg(maxChars)
      .arg(maxChars == 1 ? QStringLiteral("character") : QStringLiteral("characters"));
}

// SQLite reports a failed check with the constraint's name after a fixed prefix; this returns that
// name when it has the shape made by textLengthRuleName, and a null string for other messages.
QString textLengthRuleMessage(QStringView message) {
  static const QRegularExpression pattern(
      QStringLiteral("^CHECK constraint failed: (.+: text longer than \\d+ characters?)$"));
  const QRegularExpressionMatch m = pattern.match(message.toString());
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace qll
