#pragma once
// Jet SQL as the program writes it, turned into SQLite or PostgreSQL SQL. Pure text functions; any
// input is safe.
#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace qll {

enum class SqlEngine { SQLite, PostgreSQL };

struct JetTranslation {
  enum class Kind { Other, CreateTable, CreateIndex, SelectDistinct };
  QString sql;    // the statement for the engine; empty when refused
  QString error;  // why the statement is refused; empty when it is not
  Kind kind = Kind::Other;
  QString table;  // the table a CREATE TABLE or CREATE INDEX is about, unquoted
  QString index;  // the name a CREATE INDEX gives its index on the engine, unquoted
};

// CREATE TABLE: COUNTER / AUTOINCREMENT(1,1) become INTEGER PRIMARY KEY AUTOINCREMENT (rows
// numbered 1, 2, 3, ..., never reused); TEXT (n) keeps its type and gains a named CHECK so a
// longer text is refused with the column named. SELECT DISTINCT without ORDER BY gets an
// ascending, byte-order ORDER BY on its columns. Anything else passes unchanged.
JetTranslation translateJetSql(QStringView sql);

// The same for PostgreSQL, where a log table may be shared and exist already:
// CREATE TABLE / CREATE INDEX gain IF NOT EXISTS; the counter becomes an identity column
// (GENERATED ALWAYS, so numbers are never reused); TEXT (n) becomes text in byte order
// (COLLATE "C", as SQLite compares) with the same named length rule; an index is named after
// its table too ("LD_MAIN_RECIPE"), as index names share the schema with tables.
// SELECT DISTINCT gets the ascending ORDER BY.
JetTranslation translateJetSql(QStringView sql, SqlEngine engine);

// A part of a text: [begin, end).
struct TextSpan {
  qsizetype begin = 0;
  qsizetype end = 0;
};

// The conditions a WHERE condition joins with AND outside brackets, in order, each without the
// blanks around it (the AND of a BETWEEN joins nothing). Nothing when the condition is no such
// chain: an OR, NOT or CASE outside brackets, a subquery, a comment, an unbalanced bracket or quote.
std::optional<std::vector<TextSpan>> topLevelConjuncts(QStringView condition);

// The unquoted names of a statement by their lower-case form, as the statement spells them;
// a server that folds names hands them back in lower case.
QHash<QString, QString> unquotedNameSpellings(QStringView sql);

// The name of the CHECK that limits a text column; SQLite reports it when a value is refused.
QString textLengthRuleName(QStringView column, qint64 maxChars);

// The readable form of SQLite's "CHECK constraint failed: <rule>" for a text length rule,
// or an empty text when `message` is something else.
QString textLengthRuleMessage(QStringView message);

}  // namespace qll
