/*
 * Tests the ADO-style recordset on a SQLite log file. A test puts rows into the file at path,
 * opens a recordset with a statement, and reads it through Fields(), whose items follow the cursor
 * as MoveNext() advances it. TakeRows() is the other way out and hands over all remaining rows at
 * once. Errors are expected as AutomationError, and a failed Open() must leave the recordset
 * closed and usable for the next statement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AdoTestSupport.h"
#include "platform/ado/Provider.h"

using namespace qll;
using adotest::RawDb;

namespace {

class Recordset : public adotest::LogFileTest {};

TEST_F(Recordset, DistinctListsComeBackInByteOrderWhateverThePlan) {
  // Inserted so that neither NUM nor DTIME order is the ascending one.
  const QStringList recipes = {"b", "B",  "a", QStringLiteral("가"), "A10", "A2",
                               "a", "_x", "Z", QStringLiteral("나"), "B"};
  RawDb raw(path);
  raw.exec("BEGIN");
  for (int i = 0; i < recipes.size(); ++i)
    raw.exec(adotest::insertStatement(
        {QString::number(20240103070000LL - i), recipes[i], "L" + QString::number(i % 3), "C1", "01", "E1", "P1"}));
  raw.exec("COMMIT");

  // A set of byte arrays sorts by bytes and drops duplicates, which is the order required of the
  // query: A10, A2, B, Z, _x, a, b, then the Korean names. Eleven inserted names become nine.
  std::set<QByteArray> distinct;
  for (const QString& r : recipes) distinct.insert(r.toUtf8());
  QStringList expected;
  for (const QByteArray& r : distinct) expected << QString::fromUtf8(r);

  // All three match every row but give SQLite different ways to find them: by time, by lot as
  // well, or with no condition. The order must not depend on which one it takes.
  const QString shapes[] = {
      "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE ( DTIME >= '20240102000000' AND DTIME <= '20240104000000' ) AND "
      "(( EQP = 'E1' AND ( PROCESS = 'P1' )))",
      "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE LOT in ( 'L0','L1','L2') AND ( DTIME >= '20240102000000' AND "
      "DTIME <= '20240104000000' ) AND (( EQP = 'E1' AND ( PROCESS = 'P1' )))",
      "SELECT DISTINCT RECIPE FROM LD_MAIN",
  };
  for (const QString& sql : shapes) {
    SCOPED_TRACE(sql.toStdString());
    QStringList got;
    for (const QStringList& row : adotest::rowsOf(path, sql)) got << row.front();
    EXPECT_EQ(got, expected);
  }
}

TEST_F(Recordset, NullAndEmptyTextsReadAsSizeNullAndSizeZero) {
  RawDb raw(path);
  // EQP is not mentioned in the insert and so is null as well, like the explicit NULL for RECIPE.
  raw.exec(
      QStringLiteral("INSERT INTO LD_MAIN (DTIME, RECIPE, LOT, CST, WAFER) VALUES ('20240101000000', NULL, '', "
                     "'한글', ' ')"));
  auto rs = adotest::openRecordset(path, "SELECT RECIPE, LOT, CST, WAFER, EQP FROM LD_MAIN");
  auto fields = rs->Fields();
  ASSERT_EQ(fields->Count(), 5);

  struct Case {
    int item;
    bool null;
    QString value;
  };
  // LOT is the case to watch: it is empty but not null, so its size is 0 and its value an empty
  // text.
  const Case cases[] = {
      {0, true, ""}, {1, false, ""}, {2, false, QStringLiteral("한글")}, {3, false, " "}, {4, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fields->Item(c.item).Name().toStdString());
    const AdoField f = fields->Item(c.item);
    if (c.null) {
      EXPECT_TRUE(f.ActualSize().isNull());
      EXPECT_TRUE(f.Value().isNull());
      continue;
    }
    // ActualSize counts UTF-8 bytes, not characters: the two Korean syllables give 6.
    EXPECT_EQ(f.ActualSize().toLongLong(), c.value.toUtf8().size());
    EXPECT_FALSE(f.Value().isNull());
    EXPECT_EQ(f.Value().toString(), c.value);
  }
}

TEST_F(Recordset, NumbersReadAsDecimalTextThatRoundTrips) {
  insert({"20240101000000", "R", "L", "C", "W", "E", "P"});
  auto rs = adotest::openRecordset(
      path, "SELECT NUM, 12345678901234, -7, 0.1, 2.5, 1e300, 1.0/3, 100.0, typeof(NUM) FROM LD_MAIN");
  auto fields = rs->Fields();
  EXPECT_EQ(fields->Item(0).Value().toString(), QStringLiteral("1"));
  EXPECT_EQ(fields->Item(1).Value().toString(), QStringLiteral("12345678901234"));
  EXPECT_EQ(fields->Item(2).Value().toString(), QStringLiteral("-7"));
  EXPECT_EQ(fields->Item(3).Value().toString(), QStringLiteral("0.1"));
  EXPECT_EQ(fields->Item(4).Value().toString(), QStringLiteral("2.5"));
  // For these values the spelling is left open. It only has to read back as exactly the same
  // double and stay within 22 characters.
  const double reals[] = {1e300, 1.0 / 3, 100.0};
  for (int i = 0; i < 3; ++i) {
    const QString text = fields->Item(5 + i).Value().toString();
    bool ok = false;
    EXPECT_EQ(text.toDouble(&ok), reals[i]) << text.toStdString();
    EXPECT_TRUE(ok);
    EXPECT_LE(text.size(), 22);
  }
  // The value is an integer inside SQLite; it becomes text only when it is read here.
  EXPECT_EQ(fields->Item(8).Value().toString(), QStringLiteral("integer"));
}

TEST_F(Recordset, CursorWalksEveryRowAndStopsAtTheEnd) {
  for (int i = 0; i < 5; ++i) insert({"2024010100000" + QString::number(i), "R", "L", "C", "W", "E", "P"});
  // The condition leaves out the first of the five rows, so the cursor sees NUM 2 to 5.
  auto rs = adotest::openRecordset(path, "SELECT * FROM LD_MAIN WHERE DTIME >= '20240101000001' ORDER BY NUM");
  EXPECT_TRUE(rs->IsOpen());
  EXPECT_EQ(rs->RecordCount(), 4);
  // Fetched once before the loop; the same object gives the values of whichever row the cursor is
  // on.
  auto fields = rs->Fields();
  QStringList names;
  for (int i = 0; i < fields->Count(); ++i) names << fields->Item(i).Name();
  EXPECT_EQ(names, QStringList({"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"}));
  QStringList seen;
  while (!rs->Eof()) {
    seen << fields->Item(0).Value().toString();
    rs->MoveNext();
  }
  EXPECT_EQ(seen, QStringList({"2", "3", "4", "5"}));
  // Past the last row there is nothing to move to and no value to read. There are eight fields, so
  // 8 is the first index out of range.
  EXPECT_THROW(rs->MoveNext(), AutomationError);
  EXPECT_THROW(fields->Item(0).Value(), AutomationError);
  EXPECT_THROW(fields->Item(8), AutomationError);
  EXPECT_THROW(fields->Item(-1), AutomationError);
  EXPECT_THROW(rs->SetSource("SELECT 1"), AutomationError);  // open: it must be closed first
  rs->Close();
  EXPECT_NO_THROW(rs->SetSource("SELECT 1"));
}

// A search that finds nothing is a normal result: the recordset is open, stands at the end, and
// still knows its columns, so a caller can build an empty table.
TEST_F(Recordset, AQueryWithoutRowsIsOpenEmptyAndKeepsItsFieldNames) {
  auto rs = adotest::openRecordset(path, "SELECT DISTINCT LOT FROM LD_MAIN WHERE RECIPE in ( 'none')");
  EXPECT_TRUE(rs->IsOpen());
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->Eof());
  ASSERT_EQ(rs->Fields()->Count(), 1);
  EXPECT_EQ(rs->Fields()->Item(0).Name(), QStringLiteral("LOT"));
}

TEST_F(Recordset, FailedStatementsAreReadableAndChangeNothing) {
  insert({"20240101000000", "R", "L", "C", "W", "E", "P"});
  struct Case {
    QString sql;
    QString expected;
  };
  const Case cases[] = {
      {"SELEC * FROM LD_MAIN", "Syntax error near \"SELEC\""},
      {"SELECT NOPE FROM LD_MAIN", "There is no column NOPE"},
      {"SELECT * FROM LD_MAIN WHERE", "The statement is incomplete"},
      {"SELECT * FROM LD_MAIN; DELETE FROM LD_MAIN", "Characters found after the end of the SQL statement"},
      {"SELECT * FROM LD_OTHER", "has no table LD_OTHER"},
      {"  ", "no statement"},
  };
  // One recordset serves all cases. SetSource() is refused while a recordset is open, so the next
  // round also depends on the failed Open() having left it closed.
  auto rs = adotest::statementRecordset(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.toStdString());
    rs->SetSource(c.sql);
    const QString message = adotest::automationErrorOf([&] { rs->Open(); });
    EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
    EXPECT_FALSE(rs->IsOpen());
  }
  // The count is still 1, so the DELETE after the semicolon was not carried out.
  rs->SetSource("SELECT count(*) FROM LD_MAIN");
  rs->Open();
  EXPECT_EQ(rs->Fields()->Item(0).Value().toString(), QStringLiteral("1"));
}

TEST_F(Recordset, TakeRowsHandsOverTheRemainingRows) {
  RawDb raw(path);
  raw.exec("BEGIN");
  for (int i = 1; i <= 6; ++i)
    raw.exec(QStringLiteral("INSERT INTO LD_MAIN (DTIME, RECIPE, LOT) VALUES ('2024010100000%1', %2, 'L%1')")
                 .arg(i)
                 .arg(i % 2 ? QStringLiteral("NULL") : QStringLiteral("'R%1'").arg(i)));
  raw.exec("COMMIT");
  const QString sql = "SELECT NUM, RECIPE, LOT FROM LD_MAIN ORDER BY NUM";

  // Covers a handover from the first row, from the middle, and from a cursor already at the end,
  // where the table has its names and columns but no rows.
  for (int skip : {0, 2, 6}) {
    SCOPED_TRACE(skip);
    auto rs = adotest::openRecordset(path, sql);
    auto fields = rs->Fields();
    for (int i = 0; i < skip; ++i) rs->MoveNext();
    // Taken before the handover to see what becomes of a field whose row has been given away.
    const AdoField before = fields->Item(0);
    const ResultTable table = rs->TakeRows();

    EXPECT_EQ(table.names, QStringList({"NUM", "RECIPE", "LOT"}));
    ASSERT_EQ(table.columns.size(), 3u);
    ASSERT_EQ(table.rowCount(), std::size_t(6 - skip));
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
      // Row 0 of the table is the row the cursor stood on: after skipping 2, it has NUM 3. Odd
      // numbers were written with a null recipe, even ones with R and the number.
      const int num = skip + int(r) + 1;
      EXPECT_EQ(table.columns[0].text(r), QString::number(num));
      EXPECT_EQ(table.columns[1].isNull(r), num % 2 == 1);
      EXPECT_EQ(table.columns[1].text(r), num % 2 ? QString() : QStringLiteral("R%1").arg(num));
      EXPECT_EQ(table.columns[2].text(r), QStringLiteral("L%1").arg(num));
    }
    EXPECT_TRUE(rs->Eof());
    // The count stays that of the whole result, not of what is left.
    EXPECT_EQ(rs->RecordCount(), 6);
    if (skip < 6) {
      EXPECT_THROW(before.Value(), AutomationError);  // handed over, not left dangling
    }
    // The rows can be taken once; a second call finds none and is not an error.
    EXPECT_EQ(rs->TakeRows().rowCount(), 0u);
  }
}

TEST_F(Recordset, FieldsOutliveTheirRecordset) {
  insert({"20240101000000", "R", "L", "C", "W", "E", "P"});
  // The fields share ownership of what they read, so names and values remain available after the
  // recordset is destroyed.
  std::shared_ptr<AdoFields> fields;
  {
    auto rs = adotest::openRecordset(path, "SELECT RECIPE, LOT FROM LD_MAIN");
    fields = rs->Fields();
  }
  ASSERT_EQ(fields->Count(), 2);
  EXPECT_EQ(fields->Item(1).Name(), QStringLiteral("LOT"));
  EXPECT_EQ(fields->Item(1).Value().toString(), QStringLiteral("L"));
}

TEST_F(Recordset, UsingAnUnconnectedRecordsetIsAnError) {
  AdoRecordset rs;
  // Setting the text needs no connection. Opening, starting a transaction and asking for the end
  // do, while Fields() merely comes back empty.
  rs.SetSource("SELECT 1");
  EXPECT_THROW(rs.Open(), AutomationError);
  EXPECT_THROW(rs.BeginTrans(), AutomationError);
  EXPECT_THROW(rs.Eof(), AutomationError);
  EXPECT_EQ(rs.Fields()->Count(), 0);
}

TEST_F(Recordset, QueryPlanIsReadableText) {
  const QString plan = queryPlan(adotest::queryConnection(path),
                                 "SELECT DISTINCT LOT FROM LD_MAIN WHERE ( DTIME >= '1' AND DTIME <= '2' )");
  EXPECT_TRUE(plan.contains("USING INDEX DTIME")) << plan.toStdString();
  // A statement that cannot be prepared raises an error instead of giving an empty plan.
  EXPECT_THROW(queryPlan(adotest::queryConnection(path), "SELEC 1"), AutomationError);
}

}  // namespace
