/*
 * Drives the main window through its drill-down and checks grids, messages and the SQL kept in
 * SqlText. GETRECIPEClick fills vaSpread2, RecipeToLotClick fills vaSpread3, LotToCSTClick fills
 * vaSpread4 and SearchClick puts the log rows into vaSpread1. Each step reads the ticks left by
 * the earlier ones together with the equipment tree and the date pickers, so the calls must come
 * in that order. Changing a picker or the recipe ticks through the window's own handlers empties
 * the lists that depend on them, whereas the tickOnly helper changes ticks and leaves later lists
 * filled.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include "SampleLog.h"
#include "SelectionGrids.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

using qll::TvaSpread;
using qlltest::WindowEnv;
using Loaded = qlltest::SampleLog;
using qlltest::captions;
using qlltest::tickOnly;
using qlltest::tickTree;
using qlltest::ticked;

TEST(DrillDown, GetRecipeListsTheRangesRecipesSortedAndTicked) {
  Loaded t;
  auto& w = *t.w;
  w.GETRECIPEClick();
  EXPECT_TRUE(t.shown().isEmpty()) << t.shown().join('|').toStdString();
  // Text order, not numeric: R10 sorts before R2 because '1' is less than '2'.
  EXPECT_EQ(captions(w.vaSpread2), QStringList({"R1", "R10", "R2"}));
  EXPECT_EQ(ticked(w.vaSpread2), captions(w.vaSpread2));
  EXPECT_EQ(w.vaSpread2->CellText(1, 0), "RECIPE");
  // A child widget is never visible while its window is hidden, so this demands a visible grid
  // only if the window is shown.
  EXPECT_TRUE(w.vaSpread2->isVisible() || !w.isVisible());
  // The statement has no ORDER BY, so the sorted order checked above is not visible in SqlText.
  EXPECT_EQ(w.SqlText,
            "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE ( DTIME >= '20041213000000' AND DTIME <= '20041215235959' ) AND "
            "(( EQP = 'E1' AND ( PROCESS = 'P1' OR PROCESS = 'P2')) OR ( EQP = 'E2' AND ( PROCESS = 'Q1' OR PROCESS = 'Q2')))");

  // Only E2/Q1 on the 13th: the list follows the tree and the range.
  tickTree(w, {"E2", "E2/Q1"});
  qlltest::setRange(w, "20041213000000", "20041213235959");
  w.GETRECIPEClick();
  // The expected list comes from a separately written query on the same database, with LIKE on the
  // day instead of two bounds, so it does not depend on the window's own condition text.
  const QStringList expected = qlltest::queryRows(
      t.env.dbPath(), "SELECT DISTINCT RECIPE FROM LD_MAIN WHERE DTIME LIKE '20041213%' AND EQP='E2' AND PROCESS='Q1' ORDER BY RECIPE");
  EXPECT_EQ(captions(w.vaSpread2), expected);
}

// The lists read the same on a file and on a server: byte order, and the row of no value (NULL)
// first, where the file puts it.
TEST(DrillDown, ListsPutNullFirstAndTextsInByteOrder) {
  qlltest::LogWindow t({{"20041213080000", "a", "l0", "C1", "01", "E1", "P1"},
                        {"20041213080001", "B", "L1", "C1", "02", "E1", "P1"},
                        {"20041213080002", "", "L1", "C1", "03", "E1", "P1"},
                        {"20041213080003", "R1", "L1", "C1", "04", "E1", "P1"}},
                       "20041213000000", "20041214000000");
  // Adds a row whose recipe and lot are NULL, distinct from the row above whose recipe is an empty
  // text.
  qlltest::queryRows(t.env.dbPath(), "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) "
                                     "VALUES ('20041213080004',NULL,NULL,'C1','05','E1','P1')");
  auto& w = *t.w;
  w.GETRECIPEClick();
  // The first blank is NULL and the second the empty text; both read as "" in the grid. Uppercase
  // letters have lower byte values than lowercase ones, so B and R1 come before a.
  EXPECT_EQ(captions(w.vaSpread2), QStringList({"", "", "B", "R1", "a"}));
  w.RecipeToLotClick();
  EXPECT_TRUE(t.shown().isEmpty()) << t.shown().join('|').toStdString();
  // The NULL lot occurs only on the row whose recipe is NULL too. An SQL in list never matches
  // NULL, so this row must survive another way when every recipe is ticked. L1 appears on three
  // rows but is listed once.
  EXPECT_EQ(captions(w.vaSpread3), QStringList({"", "L1", "l0"}));
}

TEST(DrillDown, EmptyRecipeResultShowsTheCaptionUntilTheRangeChanges) {
  Loaded t;
  auto& w = *t.w;
  w.GETRECIPEClick();
  w.RecipeToLotClick();
  w.LotToCSTClick();
  ASSERT_GT(w.vaSpread4->MaxRows(), 0);

  // No sample row lies in this range, so the next GET RECIPE finds nothing and all three lists
  // must end up empty.
  qlltest::setRange(w, "20050101000000", "20050102000000");
  w.GETRECIPEClick();
  EXPECT_EQ(w.GETRECIPE->text(), "검색 데이터 없음");
  for (TvaSpread* g : {w.vaSpread2, w.vaSpread3, w.vaSpread4}) EXPECT_EQ(g->MaxRows(), 0);
  EXPECT_TRUE(t.shown().isEmpty());

  // A later successful GET RECIPE keeps the caption; a picker change resets it.
  w.DateTimePicker1->blockSignals(true);
  w.DateTimePicker1->setDate(QDate(2004, 12, 13));
  w.DateTimePicker1->blockSignals(false);
  w.GETRECIPEClick();
  EXPECT_GT(w.vaSpread2->MaxRows(), 0);
  EXPECT_EQ(w.GETRECIPE->text(), "검색 데이터 없음");
  w.DateTimePicker2->setTime(w.DateTimePicker2->time());  // same value: no change, no reset
  // The time was 00:00:00, so one second is a real change: it restores the caption and also
  // empties the lists just filled.
  w.DateTimePicker2->setTime(QTime(0, 0, 1));
  EXPECT_EQ(w.GETRECIPE->text(), "GET RECIPE");
  for (TvaSpread* g : {w.vaSpread2, w.vaSpread3, w.vaSpread4}) EXPECT_EQ(g->MaxRows(), 0);
}

TEST(DrillDown, ChecksStopTheStepWithTheirMessage) {
  Loaded t;
  auto& w = *t.w;
  // Nothing has been listed yet, so all three steps stop at the same first check, the empty recipe
  // list, even though the lot and cassette lists are empty as well.
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.SearchClick();
  EXPECT_EQ(t.shown(), QStringList({"Recipe is NULL!!", "Recipe is NULL!!", "Recipe is NULL!!"}));
  t.env.dialogs.clear();

  w.GETRECIPEClick();
  // An empty tree selection makes GET RECIPE refuse before it touches the grid, which is why the
  // three recipes are still there afterwards.
  tickTree(w, {});
  w.GETRECIPEClick();
  EXPECT_EQ(captions(w.vaSpread2).size(), 3);  // the list stays
  w.RecipeToLotClick();
  tickTree(w, {"E1", "E1/P1"});
  // The refused RecipeToLotClick left the lot list empty, so with the tree ticked again this step
  // gets past the EQP-PROCESS check and stops at the lots.
  w.LotToCSTClick();
  tickOnly(w.vaSpread2, {});
  w.RecipeToLotClick();
  EXPECT_EQ(t.shown(), QStringList({"Checking EQP-PROCESS!!", "Checking EQP-PROCESS!!", "LOT is NULL!!",
                                    "Checking Recipe!!"}));
}

TEST(DrillDown, SearchChecksComeInTheirOrder) {
  // Each preparation goes just far enough to reach its own check. Several also fail later ones:
  // with no recipe ticked the lot list is empty too, yet only the recipe message may appear. That
  // is what fixes the order.
  const struct {
    const char* what;
    std::function<void(qll::TQuarnLoaderLogAnalysis_Main&)> prepare;
    const char* message;
  } cases[] = {
      {"no recipes", [](auto&) {}, "Recipe is NULL!!"},
      {"no recipe ticked", [](auto& w) { w.GETRECIPEClick(); tickOnly(w.vaSpread2, {}); }, "Checking Recipe!!"},
      {"no lots", [](auto& w) { w.GETRECIPEClick(); }, "LOT is NULL!!"},
      {"no lot ticked", [](auto& w) { w.GETRECIPEClick(); w.RecipeToLotClick(); tickOnly(w.vaSpread3, {}); }, "Checking Lot!!"},
      {"no cassettes", [](auto& w) { w.GETRECIPEClick(); w.RecipeToLotClick(); }, "CST is NULL!!"},
      {"no cassette ticked",
       [](auto& w) { w.GETRECIPEClick(); w.RecipeToLotClick(); w.LotToCSTClick(); tickOnly(w.vaSpread4, {}); },
       "Checking CST!!"},
      {"no tree tick", [](auto& w) { w.GETRECIPEClick(); w.RecipeToLotClick(); w.LotToCSTClick(); tickTree(w, {}); },
       "Checking EQP-PROCESS!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded t;
    auto& w = *t.w;
    // The window has to be shown, or the check that vaSpread1 stays invisible would hold for any
    // child widget.
    w.show();
    c.prepare(w);
    // Drops messages raised during the preparation, so that exactly one from the search is
    // expected.
    t.env.dialogs.clear();
    w.SearchClick();
    EXPECT_EQ(t.shown(), QStringList{c.message});
    EXPECT_FALSE(w.vaSpread1->isVisible());
    EXPECT_EQ(w.vaSpread1->MaxRows(), 0);
    EXPECT_EQ(w.Label2->text(), "0");
  }
}

TEST(DrillDown, StatementsMatchTheDocumentedExamples) {
  // Three recipes, two lots and two cassettes give 12 rows that share one time, equipment and
  // process, so only the ticks decide how many are found.
  std::vector<qlltest::LogRow> rows;
  for (const char* r : {"R1", "R2", "R3"})
    for (const char* l : {"L1", "L2"})
      for (const char* c : {"C1", "C7"}) rows.push_back({"20041213120000", r, l, c, "01", "E1", "P1"});
  qlltest::LogWindow log(rows, "20041213070000", "20041214070000");
  auto& w = *log.w;
  tickTree(w, {"E1", "E1/P1"});
  w.GETRECIPEClick();
  // Leaving R2 unticked is what brings the RECIPE list into the statement; see the search below
  // for fully ticked lists.
  tickOnly(w.vaSpread2, {"R1", "R3"});
  w.RecipeToLotClick();
  EXPECT_EQ(w.SqlText,
            "SELECT DISTINCT LOT FROM LD_MAIN WHERE RECIPE in ( 'R1','R3') AND ( DTIME >= '20041213070000' AND DTIME <= "
            "'20041214070000' ) AND (( EQP = 'E1' AND ( PROCESS = 'P1' )))");
  tickOnly(w.vaSpread3, {"L1"});
  w.LotToCSTClick();
  EXPECT_EQ(w.SqlText,
            "SELECT DISTINCT CST FROM LD_MAIN WHERE RECIPE in ( 'R1','R3') AND LOT in ( 'L1') AND ( DTIME >= "
            "'20041213070000' AND DTIME <= '20041214070000' ) AND (( EQP = 'E1' AND ( PROCESS = 'P1' )))");
  EXPECT_EQ(captions(w.vaSpread4), QStringList({"C1", "C7"}));

  // Recipes and lots are now fully ticked, so neither appears in the search statement and only CST
  // remains. The count follows: 3 recipes x 2 lots x 1 cassette = 6 rows.
  tickOnly(w.vaSpread2, {"R1", "R2", "R3"});
  tickOnly(w.vaSpread3, {"L1", "L2"});
  tickOnly(w.vaSpread4, {"C7"});
  w.SearchClick();
  EXPECT_EQ(w.SqlText,
            "SELECT * FROM LD_MAIN WHERE CST in ( 'C7') AND ( DTIME >= '20041213070000' AND DTIME <= '20041214070000' ) "
            "AND (( EQP = 'E1' AND ( PROCESS = 'P1' ))) ORDER BY NUM");
  EXPECT_EQ(w.vaSpread1->MaxRows(), 6);
  EXPECT_EQ(w.Label2->text(), "6");
}

TEST(DrillDown, HeaderClicksAndTypedTextTickRows) {
  std::vector<qlltest::LogRow> rows;
  for (const char* r : {"AB", "ABC", "X"}) rows.push_back({"20041213120000", r, "L1", "C1", "01", "E1", "P1"});
  qlltest::LogWindow log(rows, "20041213000000", "20041214000000");
  auto& w = *log.w;
  w.GETRECIPEClick();
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.Edit3->setText("x");
  w.Edit4->setText("y");
  w.Edit5->setText("z");

  // One tick left: the header unticks all; a second click ticks all.
  tickOnly(w.vaSpread2, {"X"});
  // The arguments are column, then row, and row 0 is the header. Any remaining tick makes the
  // click untick everything; only a list without ticks gets fully ticked. Since the recipe choice
  // changed, the later lists and all three text boxes are cleared too.
  w.RECIPE_Head_Click(w.vaSpread2, 1, 0);
  EXPECT_TRUE(ticked(w.vaSpread2).isEmpty());
  EXPECT_EQ(w.vaSpread3->MaxRows(), 0);
  EXPECT_EQ(w.vaSpread4->MaxRows(), 0);
  EXPECT_TRUE(w.Edit3->text().isEmpty() && w.Edit4->text().isEmpty() && w.Edit5->text().isEmpty());
  w.RECIPE_Head_Click(w.vaSpread2, 1, 0);
  EXPECT_EQ(ticked(w.vaSpread2).size(), 3);
  // A click on a row changes no tick here.
  w.RECIPE_Head_Click(w.vaSpread2, 1, 2);
  EXPECT_EQ(ticked(w.vaSpread2).size(), 3);

  // Typed text ticks only a recipe equal to it as a whole. "A" begins both AB and ABC but ticks
  // neither, and both letter case and a trailing space count. Whatever was ticked before is lost,
  // even when nothing matches.
  const struct {
    const char* typed;
    QStringList ticks;
  } typing[] = {{"A", {}}, {"AB", {"AB"}}, {"ABC", {"ABC"}}, {"abc", {}}, {"", {}}, {"AB ", {}}};
  for (const auto& c : typing) {
    // Refills the lots whenever a recipe is still ticked, as in the first pass where all three
    // are, so the zero row count below shows that typing empties that list.
    w.RecipeToLotClick();
    w.Edit3->setText(c.typed);
    w.Recipe_Select(w.Edit3, 'C');
    EXPECT_EQ(ticked(w.vaSpread2), c.ticks) << c.typed;
    EXPECT_EQ(w.vaSpread3->MaxRows(), 0);
  }
}

TEST(DrillDown, TypedKeysTickExceptWhileAnInputMethodComposes) {
  std::vector<qlltest::LogRow> rows;
  // Each value serves as both recipe and lot, so the same steps can run against either text box
  // and its grid.
  for (const char* v : {"å", "가", "X"}) rows.push_back({"20041213120000", v, v, "C1", "01", "E1", "P1"});
  qlltest::LogWindow log(rows, "20041213000000", "20041214000000");
  auto& w = *log.w;
  // A key release inserts no text into a QLineEdit, so callers set the box's content first.
  // Pending events are processed so that work queued by the handler is finished before the checks.
  auto release = [](QLineEdit* box, Qt::Key key, quint32 native, const QString& text) {
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, 0, native, 0, text);
    QCoreApplication::sendEvent(box, &e);
    QCoreApplication::processEvents();
  };
  // Preedit text is shown in the box but is not part of text() until a commit string arrives. A
  // non-empty preedit therefore means composing, and an empty one with a commit ends it.
  auto compose = [](QLineEdit* box, const QString& preedit, const QString& commit) {
    QInputMethodEvent e(preedit, {});
    e.setCommitString(commit);
    QCoreApplication::sendEvent(box, &e);
    QCoreApplication::processEvents();
  };
  const struct {
    const char* name;
    QLineEdit* box;
    TvaSpread* grid;
  } boxes[] = {{"recipes", w.Edit3, w.vaSpread2}, {"lots", w.Edit4, w.vaSpread3}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    w.GETRECIPEClick();
    w.RecipeToLotClick();
    // UTF-8 byte order: X is a single byte below 0x80, while å starts with 0xC3 and 가 with 0xEA.
    ASSERT_EQ(captions(b.grid), QStringList({"X", "å", "가"}));

    // On Linux "å" comes with key code 229: a letter like any other.
    tickOnly(b.grid, {"X"});
    b.box->setText("å");
    release(b.box, Qt::Key_Aring, 229, "å");
    EXPECT_EQ(ticked(b.grid), QStringList{"å"});

    // Keys released while a character is being composed change nothing; the committed text ticks.
    tickOnly(b.grid, {"X"});
    b.box->clear();
    compose(b.box, "ㄱ", {});
    release(b.box, Qt::Key_R, 'r', "r");
    compose(b.box, "가", {});
    release(b.box, Qt::Key_K, 'k', "k");
    EXPECT_EQ(ticked(b.grid), QStringList{"X"});
    // No key release follows the commit, so the tick must come from the input method event itself.
    compose(b.box, {}, "가");
    EXPECT_EQ(b.box->text(), "가");
    EXPECT_EQ(ticked(b.grid), QStringList{"가"});

    // Once the composition is over, keys tick again.
    b.box->setText("X");
    release(b.box, Qt::Key_X, 'x', "x");
    EXPECT_EQ(ticked(b.grid), QStringList{"X"});
  }
}

TEST(Search, FillsTheResultInNumOrderAndArmsTabsButtonsAndCharts) {
  Loaded t;
  auto& w = *t.w;
  w.show();
  w.GETRECIPEClick();
  tickOnly(w.vaSpread2, {"R10"});
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.SearchClick();
  EXPECT_TRUE(t.shown().isEmpty()) << t.shown().join('|').toStdString();

  // BETWEEN includes both ends, as the window's >= and <= do, so the two row sets can be compared
  // one to one.
  const QStringList expected = qlltest::queryRows(
      t.env.dbPath(), "SELECT * FROM LD_MAIN WHERE RECIPE='R10' AND DTIME BETWEEN '20041213000000' AND '20041215235959' ORDER BY NUM");
  // Stops the test on a mismatch, because the loop below indexes expected by grid row. Grid rows
  // start at 1 and the list at 0, hence r - 1.
  ASSERT_EQ(w.vaSpread1->MaxRows(), expected.size());
  for (int r = 1; r <= w.vaSpread1->MaxRows(); ++r) {
    QStringList cells;
    for (int c = 1; c <= 8; ++c) cells << w.vaSpread1->CellText(c, r);
    ASSERT_EQ(cells.join('|'), expected[r - 1]) << "row " << r;
  }
  QStringList headers;
  for (int c = 1; c <= 8; ++c) headers << w.vaSpread1->CellText(c, 0);
  EXPECT_EQ(headers, QStringList({"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"}));
  EXPECT_EQ(w.Label2->text(), QString::number(expected.size()));
  EXPECT_TRUE(w.vaSpread1->isVisible());
  for (QWidget* page : {w.TabSheet2, w.TabSheet3, w.TabSheet4, w.TabSheet5}) EXPECT_TRUE(w.IsTabVisible(page));
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.TabCaption(w.TabSheet1), "검색결과");
  EXPECT_TRUE(w.SaveasXSL->isEnabled());
  EXPECT_FALSE(w.Import->isEnabled());
  EXPECT_TRUE(w.Export->isEnabled());
  EXPECT_TRUE(w.Delete->isEnabled());
  // A successful search marks all four charts stale, whichever recipes or lots were ticked.
  EXPECT_TRUE(w.DailyChartStale && w.RecipeChartStale && w.LotChartStale && w.RecipeLotChartStale);

  // A search that finds nothing changes none of that, but shows the empty grid and "0".
  w.DailyChartStale = false;
  // Without blocked signals the range change would empty the lists, and the search would stop at
  // "Recipe is NULL!!" instead of running and finding nothing.
  for (QDateTimeEdit* p : {w.DateTimePicker1, w.DateTimePicker2, w.DateTimePicker3, w.DateTimePicker4}) p->blockSignals(true);
  qlltest::setRange(w, "20050101000000", "20050101000001");  // lists kept, range now empty
  w.SearchClick();
  EXPECT_EQ(w.vaSpread1->MaxRows(), 0);
  EXPECT_EQ(w.Label2->text(), "0");
  EXPECT_TRUE(w.vaSpread1->isVisible());
  EXPECT_FALSE(w.DailyChartStale);
  EXPECT_TRUE(w.IsTabVisible(w.TabSheet2));
  EXPECT_TRUE(w.Export->isEnabled());
}

TEST(Search, QuotesInValuesMatchExactlyThatValue) {
  // The last argument supplies the equipment tree, so a quote also reaches the EQP condition. Both
  // rows share time, cassette, equipment and process and differ in recipe, lot and wafer.
  qlltest::LogWindow log({{"20041213120000", "R' OR '1'='1", "O'B", "C1", "01", "E'1", "P1"},
                          {"20041213120000", "R2", "OB", "C1", "02", "E'1", "P1"}},
                         "20041213000000", "20041214000000", "[Folder/Equipment1]\nEquipID=E'1\nProcessNO=P1\n");
  auto& w = *log.w;
  auto& env = log.env;
  w.GETRECIPEClick();
  EXPECT_EQ(captions(w.vaSpread2), QStringList({"R' OR '1'='1", "R2"}));
  // Ticking one of the two recipes forces its text into the statement, since a fully ticked list
  // is left out. An undoubled quote would end the SQL literal early.
  tickOnly(w.vaSpread2, {"R' OR '1'='1"});
  w.RecipeToLotClick();
  EXPECT_EQ(captions(w.vaSpread3), QStringList({"O'B"}));
  w.LotToCSTClick();
  w.SearchClick();
  EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join('|').toStdString();
  EXPECT_EQ(w.vaSpread1->MaxRows(), 1);
  EXPECT_EQ(w.vaSpread1->CellText(4, 1), "O'B");
}

TEST(Conditions, DateConditionUsesPickerDatesAndTimesAndKeepsTheRealDates) {
  WindowEnv env;
  auto& w = env.open();
  // Pickers 1 and 2 give one instant, 20041214 with 010203, and pickers 3 and 4 the other,
  // 20041213 with 070000. The first is later, so the condition swaps them, and StartDate and
  // EndDate hold the swapped order.
  w.DateTimePicker1->setDateTime(QDateTime(QDate(2004, 12, 14), QTime(23, 0, 0)));  // its time does not count
  w.DateTimePicker2->setTime(QTime(1, 2, 3));
  w.DateTimePicker3->setDateTime(QDateTime(QDate(2004, 12, 13), QTime(5, 0, 0)));
  w.DateTimePicker4->setTime(QTime(7, 0, 0));
  EXPECT_EQ(w.BuildDateCondition(), "( DTIME >= '20041213070000' AND DTIME <= '20041214010203' )");
  EXPECT_EQ(w.StartDate, QDate(2004, 12, 13));
  EXPECT_EQ(w.EndDate, QDate(2004, 12, 14));
  EXPECT_EQ(w.StartDateText, qll::TQuarnLoaderLogAnalysis_Main::ShortDateText(QDate(2004, 12, 13)));

  QString out;
  w.vaSpread2->SetMaxRows(2);
  EXPECT_TRUE(w.HasUntickedRow(w.vaSpread2));
  // With rows but no tick the result is false, yet the opening text has already been written to
  // out, so a caller must test the result before using the text.
  EXPECT_FALSE(w.BuildInList(w.vaSpread2, out));
  EXPECT_EQ(out, "RECIPE in ( ");
  w.vaSpread2->SetMaxRows(0);
  // An empty grid has no unticked row either, so false here does not mean that something is
  // ticked; emptiness needs its own check.
  EXPECT_FALSE(w.HasUntickedRow(w.vaSpread2));
}
