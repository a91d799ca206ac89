#pragma once
// Jet SQL as the program writes it, turned into SQLite SQL. Pure text functions; any input is safe.
#include <QString>
#include <QStringView>

namespace qll {

struct JetTranslation {
  enum class Kind { Other, CreateTable, CreateIndex, SelectDistinct };
  QString sql;    // the statement for SQLite; empty when refused
  QString error;  // why the statement is refused; empty when it is not
  Kind kind = Kind::Other;
  QString table;  // the table a CREATE TABLE or CREATE INDEX is about, unquoted
};

// CREATE TABLE: COUNTER / AUTOINCREMENT(1,1) become INTEGER PRIMARY KEY AUTOINCREMENT (rows
// numbered 1, 2, 3, ..., never reused); TEXT (n) keeps its type and gains a named CHECK so a
// longer text is refused with the column named. SELECT DISTINCT without ORDER BY gets an
// ascending, byte-order ORDER BY on its columns. Anything else passes unchanged.
JetTranslation translateJetSql(QStringView sql);

// The name of the CHECK that limits a text column; SQLite reports it when a value is refused.
QString textLengthRuleName(QStringView column, qint64 maxChars);

// The readable form of SQLite's "CHECK constraint failed: <rule>" for a text length rule,
// or an empty text when `message` is something else.
QString textLengthRuleMessage(QStringView message);

}  // namespace qll
