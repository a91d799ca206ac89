/*
 * Checks the rewriting of Jet SQL into statements that SQLite or, when asked for, PostgreSQL can
 * run. translateJetSql takes one statement and returns its kind, the rewritten text, the table or
 * index it concerns, and an error if it refuses. The tests compare whole output texts, so spacing,
 * letter case and trailing comments of the untouched parts count as well. Length rules link two
 * steps: the translation puts the message into a constraint's name, and textLengthRuleMessage
 * takes it back out of the engine's error.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "AdoTestSupport.h"
#include "platform/ado/JetDialect.h"

using namespace qll;
using Kind = JetTranslation::Kind;

namespace {

// These lie close to the rewritten forms but must stay as they are: DISTINCT with its own ORDER
// BY, a LIMIT, a UNION or a star, a table made from a SELECT, and type names that appear only
// inside string literals.
TEST(JetDialect, StatementsWithoutJetSyntaxPassUnchanged) {
  const QString cases[] = {
      "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES "
      "('20041213070512','R1','L1','C7','03','E1','P1')",
      "DELETE from LD_MAIN where NUM = 17",
      "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20240101070000' AND DTIME <= '20240102070000' ) AND (( EQP = 'E1' AND "
      "( PROCESS = 'P1' ))) ORDER BY NUM",
      "SELECT DISTINCT LOT FROM LD_MAIN ORDER BY LOT DESC",
      "SELECT DISTINCT LOT FROM LD_MAIN LIMIT 3",
      "SELECT DISTINCT LOT FROM LD_MAIN UNION SELECT 'x'",
      "SELECT DISTINCT * FROM LD_MAIN",
      "SELECT DISTINCT t.* FROM LD_MAIN t",
      "CREATE INDEX DTIME   ON LD_MAIN(DTIME);",
      "CREATE TABLE T2 AS SELECT * FROM LD_MAIN",
      "SELECT 'TEXT (14)', 'COUNTER' FROM LD_MAIN",
      "",
      "   ;  ",
  };
  for (const QString& sql : cases) {
    SCOPED_TRACE(sql.toStdString());
    const JetTranslation t = translateJetSql(sql);
    EXPECT_EQ(t.sql, sql);
    EXPECT_TRUE(t.error.isEmpty());
  }
}

// Plain columns are repeated by name, other expressions by position: in 'upper(LOT), 1' the second
// item becomes 2, because a bare 1 would sort by the first column again. An ORDER BY inside a
// string or a subquery does not count as the statement's own. The new clause goes before a closing
// semicolon or comment; after '-- note' it would be part of the comment.
TEST(JetDialect, DistinctListsGetAnAscendingOrder) {
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {"SELECT DISTINCT RECIPE FROM LD_MAIN WHERE ( DTIME >= '1' AND DTIME <= '2' ) AND (( EQP = 'E1' ))",
       "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE ( DTIME >= '1' AND DTIME <= '2' ) AND (( EQP = 'E1' )) "
       "ORDER BY RECIPE COLLATE BINARY"},
      {"SELECT DISTINCT LOT FROM LD_MAIN WHERE RECIPE in ( 'a order by x','c') ;",
       "SELECT DISTINCT LOT FROM LD_MAIN WHERE RECIPE in ( 'a order by x','c') ORDER BY LOT COLLATE BINARY ;"},
      {"select distinct [CST], t.EQP from LD_MAIN t",
       "select distinct [CST], t.EQP from LD_MAIN t ORDER BY [CST] COLLATE BINARY, t.EQP COLLATE BINARY"},
      {"SELECT DISTINCT upper(LOT), 1 FROM LD_MAIN",
       "SELECT DISTINCT upper(LOT), 1 FROM LD_MAIN ORDER BY 1 COLLATE BINARY, 2 COLLATE BINARY"},
      {"SELECT DISTINCT LOT FROM LD_MAIN WHERE LOT IN (SELECT LOT FROM X ORDER BY LOT LIMIT 2)",
       "SELECT DISTINCT LOT FROM LD_MAIN WHERE LOT IN (SELECT LOT FROM X ORDER BY LOT LIMIT 2) "
       "ORDER BY LOT COLLATE BINARY"},
      {"SELECT DISTINCT LOT FROM LD_MAIN -- note",
       "SELECT DISTINCT LOT FROM LD_MAIN ORDER BY LOT COLLATE BINARY -- note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    const JetTranslation t = translateJetSql(c.in);
    EXPECT_EQ(t.sql, c.out);
    EXPECT_EQ(t.kind, Kind::SelectDistinct);
  }
}

// SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY, so a counter without a key gets
// one. It also ignores the length in TEXT(5), hence the added CHECK, whose name holds the message
// for the user, with 'character' in the singular for a length of 1.
TEST(JetDialect, CreateTableBecomesCounterKeyAndLengthRules) {
  const JetTranslation t = translateJetSql(u"CREATE TABLE T (ID COUNTER, [NAME] TEXT(5) NOT NULL, N2 text (1))");
  EXPECT_TRUE(t.error.isEmpty()) << t.error.toStdString();
  EXPECT_EQ(t.kind, Kind::CreateTable);
  EXPECT_EQ(t.table, QStringLiteral("T"));
  EXPECT_EQ(t.sql,
            QStringLiteral("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, [NAME] TEXT(5) NOT NULL "
                           "CONSTRAINT \"NAME: text longer than 5 characters\" CHECK (length([NAME]) <= 5), "
                           "N2 text (1) CONSTRAINT \"N2: text longer than 1 character\" CHECK (length(N2) <= 1))"));

  const JetTranslation log = translateJetSql(LogSchemaStatements().front());
  EXPECT_TRUE(log.error.isEmpty());
  EXPECT_EQ(log.table, QStringLiteral("LD_MAIN"));
  // This counter already declares its key, so AUTOINCREMENT is placed after the existing PRIMARY
  // KEY and no second key is added. Only the beginning is compared, which leaves the later columns
  // free to change.
  EXPECT_TRUE(
      log.sql.startsWith(u"CREATE TABLE LD_MAIN (NUM INTEGER NOT NULL   PRIMARY KEY AUTOINCREMENT  , "
                         "DTIME TEXT (14) CONSTRAINT \"DTIME: text longer than 14 characters\""))
      << log.sql.toStdString();
}

// SQLite's counter is the table's single ascending integer key and has no start or step setting.
// That rules out (100,5), a descending key, two counters, and a key on another column. A single
// argument is refused as well, even when it is 1.
TEST(JetDialect, CounterShapesSQLiteCannotKeepAreRefused) {
  const QString cases[] = {
      "CREATE TABLE T (ID AUTOINCREMENT(100,5) PRIMARY KEY)",
      "CREATE TABLE T (ID AUTOINCREMENT(1) PRIMARY KEY)",
      "CREATE TABLE T (ID COUNTER PRIMARY KEY DESC)",
      "CREATE TABLE T (ID COUNTER, ID2 COUNTER)",
      "CREATE TABLE T (ID COUNTER, K TEXT(3), PRIMARY KEY (K))",
  };
  for (const QString& sql : cases) {
    SCOPED_TRACE(sql.toStdString());
    const JetTranslation t = translateJetSql(sql);
    EXPECT_FALSE(t.error.isEmpty());
    // A refused statement yields no text at all, so a caller cannot run a half-translated one.
    EXPECT_TRUE(t.sql.isEmpty());
  }
}

// The table name comes back bare: without its schema, without brackets or quotes, and with doubled
// quotes folded, so main.[My Log] gives My Log. Statements that are not about the schema give an
// empty name.
TEST(JetDialect, TellsWhichTableASchemaStatementIsAbout) {
  struct Case {
    QString sql;
    Kind kind;
    QString table;
  };
  const Case cases[] = {
      {"CREATE INDEX PROCESS ON LD_MAIN(PROCESS);", Kind::CreateIndex, "LD_MAIN"},
      {"create unique index if not exists X on main.[My Log] (A)", Kind::CreateIndex, "My Log"},
      {"CREATE TABLE IF NOT EXISTS \"Log \"\"2\"\"\" (A TEXT)", Kind::CreateTable, "Log \"2\""},
      {"SELECT * FROM LD_MAIN", Kind::Other, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.toStdString());
    const JetTranslation t = translateJetSql(c.sql);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.table, c.table);
  }
}

TEST(JetDialect, LengthRuleMessagesAreRecognised) {
  EXPECT_EQ(textLengthRuleMessage(u"CHECK constraint failed: PROCESS: text longer than 10 characters"),
            QStringLiteral("PROCESS: text longer than 10 characters"));
  // Builds the name with the function that supplies it and reads it back, so the two must agree on
  // the wording, also for a length of 1 and a column name outside ASCII.
  EXPECT_EQ(textLengthRuleMessage(QStringLiteral("CHECK constraint failed: ") + textLengthRuleName(u"공정", 1)),
            QStringLiteral("공정: text longer than 1 character"));
  // Other constraint failures give an empty result, which tells the caller that this is no length
  // rule.
  EXPECT_TRUE(textLengthRuleMessage(u"CHECK constraint failed: x > 0").isEmpty());
  EXPECT_TRUE(textLengthRuleMessage(u"UNIQUE constraint failed: LD_MAIN.NUM").isEmpty());
}

// Cut and scrambled statements: translation always returns, and whatever it returns SQLite can parse
// without harm (it may refuse it, it must not crash), and text it does not rewrite stays as it was.
TEST(JetDialect, AnyTextTranslatesWithoutHarm) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // Closes the database on every way out of the test; each statement is finalized inside the loop,
  // since sqlite3_close refuses while one is still open.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(db, &sqlite3_close);

  QStringList seeds = LogSchemaStatements();
  seeds << "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE RECIPE in ( 'A','B') AND (( EQP = 'E1' ))"
        << "CREATE TABLE [x (\"y\" COUNTER(1,1), z TEXT (3) /* c */ -- d\n)";
  const QString alphabet = QStringLiteral("(),;'\"[]`-/* \nTEXTCOUNTERDISTINCTORDER0123456789로");
  std::mt19937 random(7);
  for (const QString& seed : seeds) {
    // Runs from the empty text up to and including the whole statement, so each seed is cut at
    // every position.
    for (qsizetype cut = 0; cut <= seed.size(); ++cut) {
      QString text = seed.left(cut);
      // The first round translates the bare prefix, the next two the same prefix with one and then
      // two random characters inserted.
      for (int round = 0; round < 3; ++round) {
        const JetTranslation t = translateJetSql(text);
        if (t.kind == Kind::Other) {
          EXPECT_EQ(t.sql, text);
        }
        // An error and a text never come together, though both may be empty, as for an empty
        // statement.
        EXPECT_TRUE(t.error.isEmpty() || t.sql.isEmpty());
        if (t.error.isEmpty()) {
          const QByteArray utf8 = t.sql.toUtf8();
          sqlite3_stmt* st = nullptr;
          // The result code is ignored because a refusal is fine here. Preparing only compiles, so
          // nothing is executed, and after a refusal st is null, which sqlite3_finalize accepts.
          // The length is that of the UTF-8 bytes, not of the QString, as a Hangul letter takes
          // three bytes.
          sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &st, nullptr);
          sqlite3_finalize(st);
        }
        const qsizetype at = qsizetype(random() % std::uint32_t(text.size() + 1));
        text.insert(at, alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))]);
      }
    }
  }
}

}  // namespace

namespace {

// In PostgreSQL an index shares its schema's namespace with tables and other indexes, so RECIPE
// becomes LD_MAIN_RECIPE; a name that already has the prefix or a schema is kept. COLLATE "C"
// compares by bytes whatever the database's locale, and NULLS FIRST is needed because PostgreSQL
// puts nulls last in ascending order where SQLite puts them first. A text column without a length
// gets neither collation nor rule.
TEST(JetDialect, ServerStatementsLeaveExistingObjectsAndKeepByteOrder) {
  struct Case {
    QString in;
    QString out;
    Kind kind;
    QString index;
  };
  const Case cases[] = {
      {"CREATE TABLE LD_MAIN (NUM AUTOINCREMENT(1,1) NOT NULL   PRIMARY KEY  , DTIME TEXT (14), PROCESS TEXT(10));",
       "CREATE TABLE IF NOT EXISTS LD_MAIN (NUM integer GENERATED ALWAYS AS IDENTITY NOT NULL   PRIMARY KEY  , DTIME text "
       "COLLATE \"C\" CONSTRAINT \"DTIME: text longer than 14 characters\" CHECK (length(DTIME) <= 14), PROCESS text "
       "COLLATE \"C\" CONSTRAINT \"PROCESS: text longer than 10 characters\" CHECK (length(PROCESS) <= 10));",
       Kind::CreateTable, ""},
      {"create table if not exists T (N COUNTER, X text)",
       "create table if not exists T (N integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, X text)", Kind::CreateTable, ""},
      {"CREATE INDEX RECIPE  ON LD_MAIN(RECIPE);", "CREATE INDEX IF NOT EXISTS LD_MAIN_RECIPE  ON LD_MAIN(RECIPE);",
       Kind::CreateIndex, "LD_MAIN_RECIPE"},
      {"CREATE INDEX IF NOT EXISTS LD_MAIN_LOT ON LD_MAIN(LOT)", "CREATE INDEX IF NOT EXISTS LD_MAIN_LOT ON LD_MAIN(LOT)",
       Kind::CreateIndex, "LD_MAIN_LOT"},
      {"CREATE INDEX s.CST ON LD_MAIN(CST)", "CREATE INDEX s.CST ON LD_MAIN(CST)", Kind::CreateIndex, "CST"},
      {"SELECT DISTINCT CST FROM LD_MAIN WHERE LOT in ( 'L1')",
       "SELECT DISTINCT CST FROM LD_MAIN WHERE LOT in ( 'L1') ORDER BY CST NULLS FIRST", Kind::SelectDistinct, ""},
      {"SELECT DISTINCT NUM + 1, LOT FROM LD_MAIN",
       "SELECT DISTINCT NUM + 1, LOT FROM LD_MAIN ORDER BY 1 NULLS FIRST, LOT NULLS FIRST", Kind::SelectDistinct, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    const JetTranslation t = translateJetSql(c.in, SqlEngine::PostgreSQL);
    EXPECT_EQ(t.sql, c.out);
    EXPECT_EQ(t.kind, c.kind);
    // The index reported is the one the rewritten statement creates, not the name written in the
    // input.
    EXPECT_EQ(t.index, c.index);
    EXPECT_TRUE(t.error.isEmpty());
  }
  // What the file engine refuses, the server refuses too.
  EXPECT_FALSE(translateJetSql(u"CREATE TABLE T (A COUNTER, B COUNTER)", SqlEngine::PostgreSQL).error.isEmpty());
}

// PostgreSQL folds unquoted names to lower case, so the map leads from the folded form back to the
// spelling in the statement, aliases included.
TEST(JetDialect, UnquotedNamesAreFoundWithTheirSpelling) {
  const QHash<QString, QString> s = unquotedNameSpellings(u"select Recipe, \"Lot\", count(*) AS Anzahl FROM LD_MAIN where 'EQP' = x");
  EXPECT_EQ(s.value("recipe"), "Recipe");
  EXPECT_EQ(s.value("anzahl"), "Anzahl");
  // A quoted name keeps its case on the server and needs no entry; 'EQP' in single quotes is a
  // value, not a name.
  EXPECT_FALSE(s.contains("lot"));
  EXPECT_FALSE(s.contains("eqp"));
}

}  // namespace
