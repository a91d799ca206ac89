/*
 * Tests the PostgreSQL side of the database layer, from turning a connection string into libpq
 * parameters to importing, searching and deleting at the same moment. The fixture tests open a
 * connection on a schema of the test server, send it the Access-style statements of kSchema, and
 * compare what comes back as text. Further connections made from the same schema string show what
 * another program would see, such as an uncommitted row or a table that already exists. The
 * connection string and data link tests run without a server. The password test sets a
 * process-wide prompt and clears it again before it ends.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "ServerSupport.h"
#include "TestSupport.h"
#include "platform/ado/Automation.h"
#include "platform/ado/PostgresProvider.h"
#include "platform/ado/Provider.h"

using qlltest::ServerSchema;

namespace {

// The blank after the equals sign lands in front of each path appended here, yet location() is
// expected to return the path without it.
const QString kJet = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source= ";
// The table comes first because the indexes need it, and the data link test relies on that order
// when it runs only front(). The indexes are named after their columns; on the server they are
// expected under a table prefix, RECIPE as ld_main_recipe.
const QStringList kSchema = {
    "CREATE TABLE LD_MAIN (NUM AUTOINCREMENT(1,1) NOT NULL   PRIMARY KEY  , DTIME TEXT (14), RECIPE text (20), LOT TEXT "
    "(20), CST TEXT (13), WAFER TEXT (20), EQP TEXT (10), PROCESS TEXT(10));",
    "CREATE INDEX RECIPE  ON LD_MAIN(RECIPE);", "CREATE INDEX LOT     ON LD_MAIN(LOT);",
    "CREATE INDEX DTIME   ON LD_MAIN(DTIME);",  "CREATE INDEX CST     ON LD_MAIN(CST);",
    "CREATE INDEX EQP     ON LD_MAIN(EQP);",    "CREATE INDEX PROCESS ON LD_MAIN(PROCESS);"};

// Leaves NUM out so that the database numbers the row. The values go between quotes unescaped, so
// an argument must not contain an apostrophe. Passing all three to one arg() call replaces the
// markers in a single pass, so a percent sign inside a value is not taken for a marker.
QString insert(const QString& dtime, const QString& recipe, const QString& process = "P1") {
  return QString("INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES ('%1','%2','L1','C1','01','E1','%3')")
      .arg(dtime, recipe, process);
}

// Gives one string per row with the cells joined by a bar, such as "NEW|3000". A null is spelled
// out so that it cannot be mistaken for an empty text.
QStringList lines(const qll::RowSet& rows) {
  QStringList out;
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    QStringList cells;
    for (const auto& c : rows.columns) cells << (c.isNull(r) ? "<null>" : c.text(r));
    out << cells.join('|');
  }
  return out;
}

// Turns a thrown AutomationError into its message so that a test can look for a phrase in it.
// Other exception types pass through to the test framework.
QString errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const qll::AutomationError& e) {
    return e.message();
  }
  return "<no error>";
}

TEST(PostgresConnectionString, KeysBecomeLibpqParametersAndPasswordsAreRefused) {
  // Joins the pairs in the order they are returned, so the comparisons below also fix that order.
  // The blanks are for reading only: a value may contain one itself, as "x y" does.
  const auto params = [](const QString& text) {
    QStringList out;
    for (const auto& [k, v] : qll::postgresConnectionParameters(qll::parseConnectionString(text)))
      out << QString::fromUtf8(k) + "=" + QString::fromUtf8(v);
    return out.join(' ');
  };
  // The spellings Host, Database and User ID become host, dbname and user. Provider and Persist
  // Security Info yield no parameter, while the application name and the encoding are added at the
  // end though the text does not mention them.
  EXPECT_EQ(params("Provider=PostgreSQL;Host=db.example;Port=5432;Database=loader;User ID=eng;sslmode=verify-full;"
                   "Persist Security Info=False"),
            "host=db.example port=5432 dbname=loader user=eng sslmode=verify-full "
            "fallback_application_name=QuarnLoaderLogAnalysis client_encoding=UTF8");
  // A value with ';' or '=' stays one value: no way to smuggle a second parameter in.
  EXPECT_EQ(params("Provider=PostgreSQL;Server='a;host=evil';Initial Catalog=x y;UID=u"),
            "host=a;host=evil dbname=x y user=u fallback_application_name=QuarnLoaderLogAnalysis client_encoding=UTF8");
  // Both spellings of the password key must be refused, and a misspelt key is reported by name
  // instead of being passed over.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {{"Provider=PostgreSQL;Host=h;Password=secret", "password file"},
                 {"Provider=PostgreSQL;Host=h;PWD=secret", "password file"},
                 {"Provider=PostgreSQL;Hots=h", "does not know the key 'Hots'"}};
  for (const auto& c : refused) {
    const QString e = errorOf([&] { params(c.text); });
    EXPECT_TRUE(e.contains(c.error)) << c.text << ": " << e.toStdString();
    // The refusal must not repeat the password it refuses, since messages end up on screens and in
    // logs.
    EXPECT_FALSE(e.contains("secret"));
  }
}

// A Data Source may name a .udl file instead of a database; the connection string is then read
// from that file. The database is created first, so the good cases have something to open.
TEST(DataLinkFile, TheLastLineNamesTheDatabase) {
  QTemporaryDir dir;
  const QString root = qlltest::makeTempDir(dir);
  const QString db = root + "/log.mdb";
  qll::createDatabase("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db);
  qll::openConnection(kJet + db)->execute(kSchema.front());
  const QString line = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db;
  // Writes the byte order mark and then the 16-bit units as they lie in memory, which is
  // little-endian order on little-endian machines. size() counts units, hence the factor of two
  // for bytes.
  const auto utf16 = [](const QString& s) {
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  };
  // The header is optional: the byte order mark case starts directly with the connection string.
  // The case that points at another link names a.udl, the file it is written to, so following it
  // would go in a circle. The "not text" bytes carry an explicit length because one of them is
  // zero and would otherwise end the array early.
  const struct {
    const char* what;
    QByteArray bytes;
    const char* error;  // empty: opens the database
  } cases[] = {
      {"utf-16 as Windows writes it", utf16("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + line + "\r\n"), ""},
      {"utf-8 with blank lines after", ("[oledb]\n" + line + "\n\n  \n").toUtf8(), ""},
      {"utf-8 with byte order mark", "\xEF\xBB\xBF" + line.toUtf8(), ""},
      {"only the header", "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n", "holds no connection string"},
      {"empty", "", "holds no connection string"},
      {"pointing at another link", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (root + "/a.udl").toUtf8(), "another data link"},
      {"not text", QByteArray("\xC3\x28\x00\x01", 4), "not a data link file"},
      {"no provider", "Data Source=x", "names no provider"},
  };
  // Each round overwrites the same link file, so the content has to be read afresh at every open
  // and not remembered by path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString link = root + "/a.udl";
    qlltest::writeFile(link, c.bytes);
    if (*c.error == 0) {
      // The location is the database behind the link, not the link itself, and such a connection
      // does not count as a server connection although a link was followed.
      EXPECT_EQ(qll::openConnection(kJet + link)->location(), db);
      EXPECT_FALSE(qll::isServerConnection(kJet + link));
    } else {
      const QString e = errorOf([&] { qll::openConnection(kJet + link); });
      EXPECT_TRUE(e.contains(c.error)) << e.toStdString();
    }
  }
  // A link that does not exist is reported as not found, which differs from one that exists but is
  // empty.
  EXPECT_TRUE(errorOf([&] { qll::openConnection(kJet + root + "/missing.udl"); }).contains("Could not find"));
}

// Gives each test its own ServerSchema with the log table in it and one open connection, db_.
// Tests that need a second party open another connection from schema_->connection().
class PostgresEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    QLL_NEEDS_SERVER();
    schema_ = std::make_unique<ServerSchema>();
    db_ = qll::openConnection(schema_->connection());
    for (const QString& s : kSchema) db_->execute(s);
  }
  // Members are destroyed in reverse order of declaration, so db_ is closed before the schema
  // object it works in goes away. Keep schema_ first.
  std::unique_ptr<ServerSchema> schema_;
  std::unique_ptr<qll::DbConnection> db_;
};

TEST_F(PostgresEngine, SchemaStatementsMakeTheTableOnceAndLeaveItAlone) {
  // This row is the witness: had the second round of creation replaced the table, the count below
  // would be 0.
  db_->execute(insert("20041213070000", "R1"));
  // A second creation, as every program opening the shared log makes it, changes nothing.
  auto other = qll::openConnection(schema_->connection());
  // run() returns false for statements that give no rows. The row set is only there to fill the
  // parameter and lives until the end of the expression.
  for (const QString& s : kSchema) EXPECT_FALSE(other->run(s, *std::make_unique<qll::RowSet>()));
  EXPECT_EQ(lines(db_->query("SELECT count(*) FROM LD_MAIN")), QStringList{"1"});
  // Asks the server's own catalogue what the Access types became: AUTOINCREMENT an integer, TEXT
  // (n) a text with collation C. That collation makes the server compare by bytes. The length is
  // not part of the type; a later test shows it is still enforced. NUM has no collation, so
  // coalesce() puts a dash there.
  EXPECT_EQ(lines(db_->query("SELECT column_name || ' ' || data_type || ' ' || coalesce(collation_name, '-') FROM "
                             "information_schema.columns WHERE table_schema = current_schema() AND table_name = 'ld_main' "
                             "ORDER BY ordinal_position")),
            QStringList({"num integer -", "dtime text C", "recipe text C", "lot text C", "cst text C", "wafer text C",
                         "eqp text C", "process text C"}));
  // Six names come from the CREATE INDEX statements and ld_main_pkey from the primary key. A
  // repeated creation that added a second index would lengthen this list.
  EXPECT_EQ(lines(db_->query("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1")),
            QStringList({"ld_main_cst", "ld_main_dtime", "ld_main_eqp", "ld_main_lot", "ld_main_pkey", "ld_main_process",
                         "ld_main_recipe"}));
}

TEST_F(PostgresEngine, NamesComeBackAsWrittenAndDistinctListsAscendInByteOrder) {
  for (const char* r : {"r2", "R10", "R2", "R1", "R2", "b", "B"}) db_->execute(insert("20041213070000", r));
  const qll::RowSet all = db_->query("SELECT * FROM LD_MAIN ORDER BY NUM");
  // PostgreSQL folds unquoted names to lower case, so the server itself would answer num, dtime
  // and so on. Callers look for the names in capitals, and SELECT * must supply them so.
  EXPECT_EQ(all.names, QStringList({"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"}));
  const qll::RowSet distinct = db_->query("SELECT DISTINCT RECIPE FROM LD_MAIN WHERE ( DTIME >= '20041213000000' AND "
                                          "DTIME <= '20041214000000' ) AND (( EQP = 'E1' AND ( PROCESS = 'P1' )))");
  EXPECT_EQ(distinct.names, QStringList{"RECIPE"});
  // Capitals sort before small letters in byte order, and R10 before R2 because '1' is less than
  // '2'. R2 went in twice and appears once. A language-aware collation would mix b and B.
  EXPECT_EQ(lines(distinct), QStringList({"B", "R1", "R10", "R2", "b", "r2"}));
  // A column takes the spelling used in the select list, an alias keeps its capitals, and an
  // expression without a name keeps the one PostgreSQL gives it.
  EXPECT_EQ(db_->query("select Recipe, count(*) AS Anzahl, NUM + 0 from ld_main group by recipe, num").names,
            QStringList({"Recipe", "Anzahl", "?column?"}));
  // Seven rows went into a new table, so the numbers above 5 are 6 and 7.
  EXPECT_EQ(lines(db_->query("SELECT DISTINCT NUM FROM LD_MAIN WHERE NUM > 5")), QStringList({"6", "7"}));
}

TEST_F(PostgresEngine, LengthsAreRefusedReadablyAndNumbersAreNeverReused) {
  // The three long values are each one character over: 15 for DTIME, 21 for RECIPE and 11 for
  // PROCESS. The other entries cover a number given by the caller, a syntax error, an unknown
  // column and two statements in one text.
  const struct {
    QString sql;
    const char* message;
  } refused[] = {
      {insert("200412130700001", "R1"), "DTIME: text longer than 14 characters"},
      {insert("20041213070000", "R12345678901234567890"), "RECIPE: text longer than 20 characters"},
      {insert("20041213070000", "R1", "PROCESS-111"), "PROCESS: text longer than 10 characters"},
      {"INSERT INTO LD_MAIN (NUM, DTIME) VALUES (7, 'x')", "NUM is numbered by the database"},
      {"SELECT * FROM LD_MAIN WHERE ORDER", "Syntax error near \"ORDER\""},
      {"SELECT NOPE FROM LD_MAIN", "There is no column NOPE"},
      {"SELECT 1; DELETE FROM LD_MAIN", "multiple commands"},
  };
  for (const auto& c : refused) EXPECT_TRUE(errorOf([&] { db_->execute(c.sql); }).contains(c.message)) << c.sql.toStdString();
  // Exactly at the limits is fine; Korean text counts characters, not bytes.
  db_->execute(insert("20041213070000", "레시피레시피레시피레시피레시피레시피레시", "P123456789"));
  db_->execute(insert("20041213070001", "R2"));
  // Removing the highest number sets the trap: numbering by max(NUM) + 1 would hand the deleted
  // number to the next row.
  db_->execute("DELETE FROM LD_MAIN WHERE NUM = (SELECT max(NUM) FROM LD_MAIN)");
  db_->execute(insert("20041213070002", "R3"));
  const QStringList nums = lines(db_->query("SELECT NUM, RECIPE FROM LD_MAIN ORDER BY NUM"));
  ASSERT_EQ(nums.size(), 2);
  // The recipe has 20 syllables, exactly the limit, but takes 60 bytes in UTF-8. It must come back
  // whole.
  EXPECT_TRUE(nums[0].endsWith("|레시피레시피레시피레시피레시피레시피레시"));
  // If the first row has number n, the deleted one had at least n + 1, so the last must be above
  // that. The exact values are left open because refused inserts may have used up numbers too.
  EXPECT_GT(nums[1].section('|', 0, 0).toInt(), nums[0].section('|', 0, 0).toInt() + 1) << nums.join(' ').toStdString();
}

// PostgreSQL by itself rejects every further statement of a transaction once one has failed. Here
// row B must still go in after the overlong recipe was refused, so only the failed statement may
// be undone.
TEST_F(PostgresEngine, TransactionsNestAndABadStatementUndoesOnlyItself) {
  db_->begin();
  db_->execute(insert("20041213070000", "A"));
  EXPECT_FALSE(errorOf([&] { db_->execute(insert("20041213070000", "R12345678901234567890")); }).isEmpty());
  db_->execute(insert("20041213070000", "B"));  // the transaction goes on
  // The depth goes to 2 here and back to 1 at the rollback, which takes C away and leaves A and B.
  // The second inner transaction ends with a commit, so D stays.
  db_->begin();
  db_->execute(insert("20041213070000", "C"));
  db_->rollback();
  db_->begin();
  db_->execute(insert("20041213070000", "D"));
  db_->commit();
  EXPECT_EQ(db_->transactionDepth(), 1);
  auto other = qll::openConnection(schema_->connection());
  // Committing the inner transaction publishes nothing. Another session sees 0 rows until the
  // outermost commit brings the depth to 0.
  EXPECT_EQ(lines(other->query("SELECT count(*) FROM LD_MAIN")), QStringList{"0"});
  db_->commit();
  EXPECT_EQ(lines(other->query("SELECT RECIPE FROM LD_MAIN ORDER BY NUM")), QStringList({"A", "B", "D"}));
  EXPECT_EQ(db_->transactionDepth(), 0);
  // With the depth at 0 there is nothing left to commit, and that is an error, not a silent
  // success.
  EXPECT_TRUE(errorOf([&] { db_->commit(); }).contains("No transaction"));
}

TEST_F(PostgresEngine, BulkRowsKeepEveryCharacterAndNull) {
  qll::RowSet rows;
  // Only these four columns are supplied. The database numbers the rows.
  rows.names = QStringList({"DTIME", "RECIPE", "LOT", "WAFER"});
  rows.columns.resize(4);
  // Tab, line break and backslash separate or escape in PostgreSQL's COPY text format, and \N
  // stands for null there. As data they must arrive unchanged.
  const QStringList tricky = {"tab\there", "new\nline", "back\\slash", "\\N"};
  for (const QString& t : tricky) {
    rows.columns[0].append(QString("20041213070000"));
    rows.columns[1].append(t);
    // The second argument marks the cell as null. LOT is null and WAFER an empty text, two things
    // the round trip must keep apart.
    rows.columns[2].append(QByteArrayView("", 0), true);
    rows.columns[3].append(QString(""));
  }
  db_->appendRows("LD_MAIN", rows);
  const qll::RowSet back = db_->query("SELECT RECIPE, LOT, WAFER FROM LD_MAIN ORDER BY NUM");
  // The numbers are given in the order the rows were appended, so row r read back belongs to
  // tricky[r].
  for (std::size_t r = 0; r < back.rowCount(); ++r) {
    EXPECT_EQ(back.columns[0].text(r), tricky[qsizetype(r)]);
    EXPECT_TRUE(back.columns[1].isNull(r));
    EXPECT_FALSE(back.columns[2].isNull(r));
  }
  // The loop runs over the rows that came back, so it would check nothing if there were none. This
  // count closes that gap.
  EXPECT_EQ(back.rowCount(), 4u);
}

TEST_F(PostgresEngine, OneDaySearchPlansOnTheDtimeIndex) {
  qll::RowSet rows;
  rows.names = QStringList({"DTIME", "EQP", "PROCESS"});
  rows.columns.resize(3);
  // Makes 200 different DTIME values with 100 rows each, while EQP and PROCESS have only two
  // values. An index on either of those would still leave half the table to read.
  for (int i = 0; i < 20000; ++i) {
    rows.columns[0].append(QString("2004%1000000").arg(1 + i / 100, 4, 10, QChar('0')));
    rows.columns[1].append(QString("E%1").arg(i % 2));
    rows.columns[2].append(QString("P%1").arg(i % 2));
  }
  db_->appendRows("LD_MAIN", rows);
  // Gives the planner current figures about the table just filled; without them its choice would
  // rest on general assumptions.
  db_->execute("ANALYZE LD_MAIN");
  // The two bounds take in one of the 200 DTIME values, so 100 of 20000 rows, which makes the time
  // index the cheap way in.
  const QString plan = db_->queryPlan(
      "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20040105070000' AND DTIME <= '20040106070000' ) AND (( EQP = 'E1' AND ( "
      "PROCESS = 'P1' )) OR ( EQP = 'E0' AND ( PROCESS = 'P0' ))) ORDER BY NUM");
  EXPECT_TRUE(plan.contains("ld_main_dtime")) << plan.toStdString();
}

// A search in record order is read without the server's sort and put in NUM order afterwards: the
// rows must be those of the statement as written, row for row.
TEST_F(PostgresEngine, ASearchInRecordOrderIsTheStatementsRowForRow) {
  qll::RowSet rows;
  rows.names = QStringList({"DTIME", "LOT", "EQP"});
  rows.columns.resize(3);
  // Later records, earlier times: NUM order and DTIME order disagree.
  for (int i = 0; i < 3000; ++i) {
    // Counts down by 1000 per row: i = 0 gives 20040199999999 and i = 1 gives 20040199998999. They
    // need not be real times, as the column is compared as text.
    rows.columns[0].append(QString("200401%1").arg(99999999 - i * 1000, 8, 10, QChar('0')));
    rows.columns[1].append(QString("L%1").arg(i % 40));
    rows.columns[2].append(QString("E%1").arg(i % 3));
  }
  db_->appendRows("LD_MAIN", rows);
  // Rows changed after they were written lie elsewhere in the table: the server's order differs again.
  db_->execute("UPDATE LD_MAIN SET LOT = 'moved' WHERE NUM % 7 = 0");
  db_->execute("ANALYZE LD_MAIN");
  // The upper bound cuts off the first 1000 rows and leaves 2000. Dropping E2, every third row,
  // leaves 1333.
  const QString sql =
      "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20040150000000' AND DTIME <= '20040199000000' ) AND ( EQP <> 'E2' ) "
      "ORDER BY NUM";
  const auto asLines = [](const qll::RowSet& r) {
    QStringList lines;
    for (std::size_t row = 0; row < r.rowCount(); ++row) {
      QStringList cells;
      for (const qll::TextColumn& c : r.columns) cells << c.text(row);
      lines << cells.join('|');
    }
    return lines;
  };
  // Inside a transaction the statement runs as written.
  db_->begin();
  const QStringList expected = asLines(db_->query(sql));
  db_->commit();
  const qll::RowSet got = db_->query(sql);
  // Makes sure the comparison covers a large result; two empty results would be equal as well.
  EXPECT_GT(expected.size(), 1000);
  EXPECT_EQ(asLines(got), expected);
  EXPECT_EQ(got.names.value(0), "NUM");
}

// On a table whose NUM is text the server's order is text order: the rows come as the statement
// gives them, not put into number order.
TEST_F(PostgresEngine, ASearchInRecordOrderOnATextKeyKeepsTheServersOrder) {
  // Replaces the fixture's table by one in the server's own syntax, with NUM as text.
  db_->execute("DROP TABLE LD_MAIN");
  db_->execute("CREATE TABLE LD_MAIN (NUM text COLLATE \"C\" PRIMARY KEY, DTIME text, RECIPE text, LOT text, CST text, "
               "WAFER text, EQP text, PROCESS text)");
  // The rows go in as 9, 10, 100, 2, which is neither text order nor number order. By text the
  // result is 10, 100, 2, 9; sorted as numbers it would be 2, 9, 10, 100.
  for (const char* n : {"9", "10", "100", "2"})
    db_->execute(QString("INSERT INTO LD_MAIN (NUM, DTIME) VALUES ('%1', '20041213070000')").arg(n));
  const QString sql = "SELECT * FROM LD_MAIN WHERE ( DTIME >= '20041213000000' AND DTIME <= '20041214000000' ) ORDER BY NUM";
  const auto keys = [](const qll::RowSet& rows) {
    QStringList out;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) out << rows.columns.front().text(r);
    return out;
  };
  EXPECT_EQ(keys(db_->query(sql)), QStringList({"10", "100", "2", "9"}));
}

// A session that ended under a connection (the server restarted, or ended it): a read runs once
// more on a fresh session, a change never.
TEST_F(PostgresEngine, ALostSessionRunsAReadAgainButNeverAChange) {
  db_->execute(insert("20041213070000", "R1"));
  // Ends the session under db_ from a second connection, which needs the process number db_
  // reports first. It waits until the server no longer lists that process; otherwise the next
  // statement might still reach the old session.
  const auto endSession = [&] {
    const QString pid = lines(db_->query("SELECT pg_backend_pid()")).value(0);
    auto other = qll::openConnection(schema_->connection());
    other->execute("SELECT pg_terminate_backend(" + pid + ")");
    ASSERT_TRUE(qlltest::waitFor(
        [&] { return lines(other->query("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid)) == QStringList{"0"}; },
        "the session to end"));
  };
  endSession();
  // The read meets the dead session, and the caller notices nothing.
  EXPECT_EQ(lines(db_->query("SELECT RECIPE FROM LD_MAIN ORDER BY NUM")), QStringList{"R1"});
  endSession();
  // An insert must not be repeated: if the first attempt had reached the server before the loss,
  // the row would be stored twice. The caller gets the error and decides.
  const QString lost = errorOf([&] { db_->execute(insert("20041213070001", "R2")); });
  EXPECT_TRUE(lost.contains("was lost")) << lost.toStdString();
  // The connection is usable again after the error, and the failed insert has left no row.
  EXPECT_EQ(lines(db_->query("SELECT RECIPE FROM LD_MAIN ORDER BY NUM")), QStringList{"R1"});
}

// A server restart ends the sessions kept idle; the next connection does not get one of them, so
// the first search after the restart works.
TEST(PostgresSession, AServerRestartCostsNoFailedStatement) {
  QLL_NEEDS_SERVER();
  // A restart ends the sessions of everybody on the server, so this test uses a cluster of its own
  // and not the shared one.
  qlltest::PrivateCluster cluster;
  {
    auto db = qll::openConnection(cluster.connection());
    for (const QString& s : kSchema) db->execute(s);
    db->execute(insert("20041213070000", "R1"));
  }  // its session waits for the next connection
  cluster.restart();
  auto db = qll::openConnection(cluster.connection());
  EXPECT_EQ(lines(db->query("SELECT RECIPE FROM LD_MAIN")), QStringList{"R1"});
  db->execute(insert("20041213070001", "R2"));
  EXPECT_EQ(lines(db->query("SELECT count(*) FROM LD_MAIN")), QStringList{"2"});
}

TEST(PostgresPassword, AskedOnceKeptInMemoryAndNeverInTheMessage) {
  QLL_NEEDS_SERVER();
  auto admin = qll::openConnection(qlltest::serverConnection());
  // The test cluster asks this role, and only it, for a password (scripts/pg-cluster.sh).
  try {
    // Removes a role that an earlier, interrupted run may have left behind, since CREATE ROLE
    // fails on an existing name.
    admin->execute("DROP ROLE IF EXISTS qll_password_check");
    admin->execute("CREATE ROLE qll_password_check LOGIN PASSWORD 'right-one'");
  } catch (const qll::AutomationError& e) {
    GTEST_SKIP() << "the test server does not let us make a role: " << e.what();
  }
  QString conn = qlltest::serverConnection();
  // Keeps the rest of the connection string and swaps only the user, up to the next semicolon.
  conn.replace(QRegularExpression("User ID=[^;]*"), "User ID=qll_password_check");
  // libpq would otherwise take a password from the file or the environment, and the prompt would
  // not be reached.
  qputenv("PGPASSFILE", "/nonexistent");
  qunsetenv("PGPASSWORD");

  QStringList asked;
  std::deque<QString> answers;
  // Stands in for the user: it records each question, then gives the next prepared answer, or
  // returns false for a cancelled dialog when none is left. It holds references to local
  // variables, so it has to be replaced before this test returns.
  qll::setPasswordPrompt([&](const QString& where, QString& password) {
    asked << where;
    if (answers.empty()) return false;
    password = answers.front();
    answers.pop_front();
    return true;
  });
  qll::forgetPasswords();
  const QString declined = errorOf([&] { qll::openConnection(conn); });
  EXPECT_TRUE(declined.contains("needs a password")) << declined.toStdString();
  answers = {"wrong-one"};
  const QString wrong = errorOf([&] { qll::openConnection(conn); });
  EXPECT_TRUE(wrong.contains("password authentication failed")) << wrong.toStdString();
  EXPECT_FALSE(wrong.contains("wrong-one"));
  answers = {"right-one"};
  EXPECT_EQ(lines(qll::openConnection(conn)->query("SELECT current_user")), QStringList{"qll_password_check"});
  // One question each for the cancelled, the wrong and the right answer. The third shows that the
  // wrong password was not kept, or it would have been tried again without asking.
  EXPECT_EQ(asked.size(), 3);
  EXPECT_TRUE(asked.back().contains("qll_password_check")) << asked.back().toStdString();
  // Kept for the run: a new session does not ask.
  qll::closeIdleServerSessions();
  // The idle sessions were closed just before, so this open has to log in again. A reused session
  // would say nothing about the remembered password.
  qll::openConnection(conn);
  EXPECT_EQ(asked.size(), 3);
  // Leaves no prompt, remembered password or idle session of this role for the tests that follow.
  qll::setPasswordPrompt({});
  qll::forgetPasswords();
  qll::closeIdleServerSessions();
  admin->execute("DROP ROLE qll_password_check");
}

// An import in one transaction while other connections search and delete: every search sees none
// or all of the import, the deletes never wait for it, and no row is lost.
TEST_F(PostgresEngine, ImportSearchAndDeleteAtOnce) {
  constexpr int kOld = 2000, kImport = 3000, kSearches = 40;
  qll::RowSet old;
  old.names = QStringList({"DTIME", "RECIPE", "EQP", "PROCESS"});
  old.columns.resize(4);
  for (int i = 0; i < kOld; ++i) {
    old.columns[0].append(QString("20041212070000"));
    old.columns[1].append(QString("OLD"));
    old.columns[2].append(QString("E1"));
    old.columns[3].append(QString("P1"));
  }
  db_->appendRows("LD_MAIN", old);

  // The flag and the counters are shared between the threads, hence atomic.
  std::atomic<bool> importing{true};
  std::atomic<int> torn{0}, seenAll{0};
  QString failure;
  std::thread searcher([&] {
    try {
      auto s = qll::openConnection(schema_->connection());
      for (int i = 0;; ++i) {
        // A search that starts after the commit must see the whole import.
        const bool committed = !importing;
        const int n = s->query("SELECT * FROM LD_MAIN WHERE DTIME >= '20041213000000' ORDER BY NUM").rowCount();
        // The old rows are dated the day before and fall outside the search, so the count is 0 or
        // 3000. Any other number is half an import.
        if (n != 0 && n != kImport) ++torn;
        if (n == kImport) ++seenAll;
        // Goes on for at least kSearches rounds and until one search has begun after the commit,
        // so seenAll cannot stay 0 by unlucky timing.
        if (committed && i >= kSearches) break;
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  std::thread deleter([&] {
    try {
      auto d = qll::openConnection(schema_->connection());
      d->begin();
      // The old rows were the first in a new table and have the numbers 1 to 2000. The odd ones
      // are deleted, which leaves 1000.
      for (int num = 1; num <= kOld; num += 2) d->execute("DELETE from LD_MAIN where NUM = " + QString::number(num));
      d->commit();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  {
    auto importer = qll::openConnection(schema_->connection());
    importer->begin();
    for (int i = 0; i < kImport; ++i)
      importer->execute(insert(QString("20041213%1").arg(i, 6, 10, QChar('0')), "NEW"));
    importer->commit();
  }
  // Cleared only after commit() has returned; the searcher takes it as proof that the whole import
  // is visible.
  importing = false;
  // Both threads must have finished before their results are read below.
  deleter.join();
  searcher.join();
  EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(seenAll, 0);
  EXPECT_EQ(lines(db_->query("SELECT RECIPE, count(*) FROM LD_MAIN GROUP BY RECIPE ORDER BY RECIPE")),
            QStringList({"NEW|3000", "OLD|1000"}));
}

}  // namespace
