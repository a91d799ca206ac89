/*
 * Pins the exact SQL text built from plain values: a time range, a ticked equipment tree and a
 * list of values. Literals go in and whole strings are compared, so spaces and brackets count as
 * much as the logic. When nothing is selected the tree and list builders answer with an empty
 * string, which a caller has to handle before joining conditions with AND.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "query/Conditions.h"

using qll::TreeNodeInfo;

TEST(DateCondition, RunsFromTheEarlierToTheLaterInstant) {
  const struct {
    const char *from, *to, *expected;
    bool swapped;
  } cases[] = {
      {"20041213070000", "20041214070000", "( DTIME >= '20041213070000' AND DTIME <= '20041214070000' )", false},
      {"20041214070000", "20041213070000", "( DTIME >= '20041213070000' AND DTIME <= '20041214070000' )", true},
      {"20041213070000", "20041213070000", "( DTIME >= '20041213070000' AND DTIME <= '20041213070000' )", true},
  };
  for (const auto& c : cases) {
    // Preset to the opposite of the expected flag, so leaving it unwritten fails the case. Equal
    // instants expect true: the flag is false only when the first instant is strictly earlier.
    bool swapped = !c.swapped;
    EXPECT_EQ(qll::DateConditionText(c.from, c.to, &swapped), c.expected);
    EXPECT_EQ(swapped, c.swapped) << c.from << " " << c.to;
  }
}

TEST(EqpProcessCondition, FollowsTheTreeStructure) {
  auto eq = [](const char* t, bool ticked) { return TreeNodeInfo{t, 0, ticked}; };
  auto pr = [](const char* t, bool ticked) { return TreeNodeInfo{t, 1, ticked}; };
  // The tree is a flat list: a level 0 equipment owns the level 1 nodes up to the next level 0
  // node. Ticked equipment whose processes are all unticked is dropped, while one with no process
  // nodes stands alone. The missing space in 'P2'OR is part of the expected text.
  const struct {
    const char* what;
    std::vector<TreeNodeInfo> nodes;
    const char* expected;
  } cases[] = {
      {"two equipments", {eq("E1", 1), pr("P1", 1), pr("P2", 1), eq("E2", 1), pr("Q1", 1)},
       "( EQP = 'E1' AND ( PROCESS = 'P1' OR PROCESS = 'P2')) OR ( EQP = 'E2' AND ( PROCESS = 'Q1' ))"},
      {"a third process", {eq("E1", 1), pr("P1", 1), pr("P2", 1), pr("P3", 1), eq("E2", 1), pr("Q1", 1)},
       "( EQP = 'E1' AND ( PROCESS = 'P1' OR PROCESS = 'P2'OR PROCESS = 'P3')) OR ( EQP = 'E2' AND ( PROCESS = 'Q1' ))"},
      {"one and one", {eq("E", 1), pr("P", 1)}, "( EQP = 'E' AND ( PROCESS = 'P' ))"},
      {"nothing ticked", {eq("E1", 0), pr("P1", 0)}, ""},
      {"empty tree", {}, ""},
      {"unticked equipment ignores its ticked processes", {eq("E1", 1), pr("P1", 1), eq("E2", 0), pr("Q1", 1)},
       "( EQP = 'E1' AND ( PROCESS = 'P1' ))"},
      {"ticked equipment with no ticked process", {eq("E1", 1), pr("P1", 0), eq("E2", 1), pr("Q1", 1)},
       "( EQP = 'E2' AND ( PROCESS = 'Q1' ))"},
      {"equipment without process nodes", {eq("E1", 1), eq("E2", 1), pr("Q1", 1)},
       "( EQP = 'E1' ) OR ( EQP = 'E2' AND ( PROCESS = 'Q1' ))"},
      {"only unticked processes under unticked equipment", {eq("E1", 0), pr("P1", 1)}, ""},
      {"quotes doubled", {eq("E'1", 1), pr("P' OR '1'='1", 1)}, "( EQP = 'E''1' AND ( PROCESS = 'P'' OR ''1''=''1' ))"},
  };
  for (const auto& c : cases) EXPECT_EQ(qll::EqpProcessConditionText(c.nodes), QString::fromUtf8(c.expected)) << c.what;
}

TEST(InList, QuotesEveryValueAndKeepsItsShape) {
  EXPECT_EQ(qll::InListText("RECIPE", {"A", "B"}), "RECIPE in ( 'A','B')");
  EXPECT_EQ(qll::InListText("RECIPE", {"A"}), "RECIPE in ( 'A')");
  EXPECT_EQ(qll::InListText("LOT", {"O'B"}), "LOT in ( 'O''B')");
  // With no values the column name goes too, not just the brackets.
  EXPECT_EQ(qll::InListText("CST", {}), "");
}
