/*
 * Checks that deleting selected grid rows also removes their records from LD_MAIN, and that
 * sorting row blocks moves only the entries asked for. Each delete case loads its own window,
 * works out the expected grid and NUM list before anything is selected, then scripts the
 * confirmation, clicks, and compares dialogs, grid and database. After a search grid row n holds
 * NUM n, so a case can name rows and records by the same numbers. The last test fills the grid by
 * hand, so that grid and database must differ afterwards.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <array>

#include "MaintenanceSupport.h"
#include "platform/spread/Spread.h"

using qll::RowBlock;
using Kind = qll::ScriptedDialogs::Shown::Kind;
using namespace qlltest;

namespace {

const QString kSelectHeaders = "삭제할 Row의 Header를 선택 하세요.";
const QString kConfirm = "선택된 ROW를 삭제 하시겠습니까?";

QStringList numbers(const std::vector<RowBlock>& blocks) {
  QStringList out;
  for (const RowBlock& b : blocks) out << QString("%1+%2").arg(b.StartRow).arg(b.RowCount);
  return out;
}

TEST(SortRowBlocks, SortsTheGivenEntriesLargestStartFirst) {
  struct Case {
    std::vector<RowBlock> blocks;
    // Zero-based and inclusive: with 1 and 2 only the middle two of four entries change places. An
    // empty list is passed as 0 and -1.
    int first, last;
    QStringList expected;
  };
  const Case cases[] = {
      {{{3, 2}, {8, 3}}, 0, 1, {"8+3", "3+2"}},
      {{{8, 3}, {3, 2}}, 0, 1, {"8+3", "3+2"}},
      {{{5, 1}, {1, 1}, {9, 2}, {7, 1}}, 0, 3, {"9+2", "7+1", "5+1", "1+1"}},
      // Only entries first..last move.
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}}, 1, 2, {"1+1", "3+1", "2+1", "4+1"}},
      {{{4, 1}}, 0, 0, {"4+1"}},
      {{}, 0, -1, {}},
  };
  for (const Case& c : cases) {
    // The sort works in place, so it gets a copy of the const case.
    std::vector<RowBlock> b = c.blocks;
    qll::TQuarnLoaderLogAnalysis_Main::SortRowBlocks(b, c.first, c.last);
    EXPECT_EQ(numbers(b), c.expected);
  }
}

struct DeleteCase {
  const char* name;
  // A column of -1 selects whole rows, a row of -1 whole columns: {-1, 3, -1, 4} is rows 3 to 4.
  std::vector<std::array<int, 4>> selections;  // col, row, col2, row2 as AddSelection takes them
  bool yes;
  std::vector<int> notNumbers;  // grid rows whose NUM cell is made a non-number first
  QString notice;               // the one box shown instead of the confirmation, if any
  std::vector<int> gridRemoved; // grid rows (= NUM after the search) that leave the grid
  std::vector<int> dbDeleted;   // NUMs that leave LD_MAIN
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteRows : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteRows, DeletesSelectedWholeRowsFromDatabaseAndGrid) {
  const DeleteCase& c = GetParam();
  Loaded t;
  t.search();
  auto& w = *t.w;
  // Runs after the search, so only the grid changes: row 4 reads x4 while record 4 is still in
  // LD_MAIN. The row is expected to go and the record to stay.
  for (int r : c.notNumbers) {
    w.vaSpread1->SetCol(1);
    w.vaSpread1->SetRow(r);
    w.vaSpread1->SetText("x" + QString::number(r));
  }
  QStringList expectedGrid = gridRows(w.vaSpread1);
  // Goes from the bottom up, so gridRemoved must be ascending: for rows 3 and 4, removing index 2
  // first would move row 4 from index 3 to 2.
  for (auto it = c.gridRemoved.rbegin(); it != c.gridRemoved.rend(); ++it) expectedGrid.removeAt(*it - 1);
  QStringList expectedNums;
  for (int n = 1; n <= 300; ++n)
    if (std::find(c.dbDeleted.begin(), c.dbDeleted.end(), n) == c.dbDeleted.end()) expectedNums << QString::number(n);

  for (const auto& s : c.selections) w.vaSpread1->AddSelection(s[0], s[1], s[2], s[3]);
  t.env.dialogs.confirmAnswers = {c.yes};
  w.DeleteClick();

  if (c.notice.isEmpty())
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{kConfirm});
  else
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{c.notice});
  EXPECT_EQ(gridRows(w.vaSpread1), expectedGrid);
  EXPECT_EQ(w.vaSpread1->MaxRows(), 300 - int(c.gridRemoved.size()));
  EXPECT_EQ(queryRows(t.env.dbPath(), "SELECT NUM FROM LD_MAIN ORDER BY NUM"), expectedNums);
  // The count still tells what the search found.
  EXPECT_EQ(w.Label2->text(), "300");
}

// The overlapping blocks 3 to 5 and 4 to 7 add up to seven rows but cover only five, so 295 rows
// must remain, not 293.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteRows,
    ::testing::Values(
        DeleteCase{"TwoBlocks", {{-1, 3, -1, 4}, {-1, 8, -1, 10}}, true, {}, {}, {3, 4, 8, 9, 10}, {3, 4, 8, 9, 10}},
        DeleteCase{"TwoBlocksLowerSelectedLast", {{-1, 8, -1, 10}, {-1, 3, -1, 4}}, true, {}, {}, {3, 4, 8, 9, 10},
                   {3, 4, 8, 9, 10}},
        DeleteCase{"LastRow", {{-1, 300, -1, 300}}, true, {}, {}, {300}, {300}},
        DeleteCase{"NothingSelected", {}, true, {}, kSelectHeaders, {}, {}},
        DeleteCase{"CellsOnly", {{2, 3, 4, 5}}, true, {}, kSelectHeaders, {}, {}},
        DeleteCase{"ColumnOnly", {{3, -1, 3, -1}}, true, {}, kSelectHeaders, {}, {}},
        DeleteCase{"MixedTakesOnlyWholeRows", {{2, 1, 3, 2}, {-1, 5, -1, 6}}, true, {}, {}, {5, 6}, {5, 6}},
        DeleteCase{"Declined", {{-1, 3, -1, 4}}, false, {}, {}, {}, {}},
        DeleteCase{"NumNotWholeLeavesGridOnly", {{-1, 3, -1, 5}}, true, {4}, {}, {3, 4, 5}, {3, 5}},
        DeleteCase{"OverlappingBlocks", {{-1, 3, -1, 5}, {-1, 4, -1, 7}}, true, {}, {}, {3, 4, 5, 6, 7},
                   {3, 4, 5, 6, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Delete, GridWithOtherHeaderRunsNoStatement) {
  Loaded t;
  auto& w = *t.w;
  QStringList header = logHeader();
  header[0] = "KEY";
  // Column 1 holds numbers of existing records, but the header says they are no NUMs.
  fillGrid(w.vaSpread1, header,
           {"1|20041213070512|R1|L1|C7|01|E1|P1", "2|20041213070513|R1|L1|C7|02|E1|P1",
            "3|20041213070514|R1|L1|C7|03|E1|P1"});
  w.vaSpread1->AddSelection(-1, 2, -1, 3);
  w.DeleteClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{kConfirm});
  EXPECT_EQ(gridRows(w.vaSpread1), QStringList{"1|20041213070512|R1|L1|C7|01|E1|P1"});
  EXPECT_EQ(recordCount(t.env.dbPath()), 300);
}

}  // namespace
