// Counting behind the charts, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>
#include <string>

#include "common/TestSupport.h"
#include "charts/ChartCounting.h"

using namespace qll::charts;

namespace {

// A grid row as string literals, its fields in the order that records() hands them to RowRecord,
// so the case tables below can spell rows inline.
struct Row {
  const char* dtime;
  const char* recipe;
  const char* lot;
  const char* eqp;
  const char* process;
};

// Copies each literal row into a RowRecord and moves the finished vector into the RowRecords that
// the counting functions take. An empty list is valid and stands for an empty grid.
RowRecords records(const std::vector<Row>& rows) {
  std::vector<RowRecord> out;
  for (const Row& r : rows) out.push_back({r.dtime, r.recipe, r.lot, r.eqp, r.process});
  return RowRecords(std::move(out));
}

// Passed to CountDaily as its label function, so the expected labels are fixed ISO dates and don't
// depend on the locale of the machine.
QString isoLabel(const QDate& d) { return d.toString(Qt::ISODate); }

using Values = std::vector<std::vector<double>>;

// ---- Daily chart ----------------------------------------------------------------------------

struct DailyCase {
  const char* name;
  QDate start, end;
  // In tree order, which the daily chart keeps. A third member set to true marks an equipment
  // without processes, whose series takes rows by equipment alone.
  std::vector<SeriesPair> series;
  std::vector<Row> rows;
  QStringList legends;
  QStringList labels;
  // Indexed as values[series][day], so there is one inner list per legend and one number per
  // label.
  Values values;
};

const std::vector<SeriesPair> kE1P1{{"E1", "P1"}};

// In the month-end case 29 November has one row, 30 November none, 1 December two and 2 December
// one, which gives {1, 0, 2, 1}. In the case of an equipment without processes, the first E2
// series stands before E2[Q1], so it takes both the Q1 row of the 13th and the row without a
// process of the 14th: {1, 1}. E2[Q1] and the second E2 are left with zeros, and the E1/P2 row
// matches no series.
const DailyCase kDailyCases[] = {
    {"range within one day", QDate(2004, 12, 13), QDate(2004, 12, 13), kE1P1,
     {{"20041213000000", "R", "L", "E1", "P1"}, {"20041213235959", "R", "L", "E1", "P1"}},
     {"E1[P1]"}, {"2004-12-13"}, {{2}}},
    {"range across midnight", QDate(2004, 12, 13), QDate(2004, 12, 14), kE1P1,
     {{"20041213230000", "R", "L", "E1", "P1"}, {"20041214005959", "R", "L", "E1", "P1"}},
     {"E1[P1]"}, {"2004-12-13", "2004-12-14"}, {{1, 1}}},
    {"several days across a month end", QDate(2004, 11, 29), QDate(2004, 12, 2), kE1P1,
     {{"20041129070000", "R", "L", "E1", "P1"}, {"20041201070000", "R", "L", "E1", "P1"},
      {"20041201235959", "R", "L", "E1", "P1"}, {"20041202000000", "R", "L", "E1", "P1"}},
     {"E1[P1]"}, {"2004-11-29", "2004-11-30", "2004-12-01", "2004-12-02"}, {{1, 0, 2, 1}}},
    {"days outside the range are ignored", QDate(2004, 12, 13), QDate(2004, 12, 14), kE1P1,
     {{"20041212235959", "R", "L", "E1", "P1"}, {"20041213000000", "R", "L", "E1", "P1"},
      {"20041215000000", "R", "L", "E1", "P1"}, {"20031213000000", "R", "L", "E1", "P1"}},
     {"E1[P1]"}, {"2004-12-13", "2004-12-14"}, {{1, 0}}},
    {"rows of unticked pairs are dropped", QDate(2004, 12, 13), QDate(2004, 12, 13), {{"E1", "P1"}, {"E2", "Q1"}},
     {{"20041213010000", "R", "L", "E2", "Q1"}, {"20041213020000", "R", "L", "E1", "P2"},
      {"20041213030000", "R", "L", "E2", "Q2"}, {"20041213040000", "R", "L", "e1", "P1"}},
     {"E1[P1]", "E2[Q1]"}, {"2004-12-13"}, {{0}, {1}}},
    {"series keep tree order", QDate(2004, 12, 13), QDate(2004, 12, 13), {{"E2", "Q1"}, {"E1", "P1"}},
     {{"20041213010000", "R", "L", "E1", "P1"}},
     {"E2[Q1]", "E1[P1]"}, {"2004-12-13"}, {{0}, {1}}},
    {"two series with one key: the first counts", QDate(2004, 12, 13), QDate(2004, 12, 13),
     {{"E1", "P1"}, {"E1", "P1"}},
     {{"20041213010000", "R", "L", "E1", "P1"}, {"20041213020000", "R", "L", "E1", "P1"}},
     {"E1[P1]", "E1[P1]"}, {"2004-12-13"}, {{2}, {0}}},
    {"empty grid gives zeros on every day", QDate(2004, 12, 13), QDate(2004, 12, 15), kE1P1, {},
     {"E1[P1]"}, {"2004-12-13", "2004-12-14", "2004-12-15"}, {{0, 0, 0}}},
    {"no ticked process: labels only", QDate(2004, 12, 13), QDate(2004, 12, 14), {},
     {{"20041213010000", "R", "L", "E1", "P1"}},
     {}, {"2004-12-13", "2004-12-14"}, {}},
    {"an equipment without processes counts all its rows, in its place", QDate(2004, 12, 13), QDate(2004, 12, 14),
     {{"E1", "P1"}, {"E2", "", true}, {"E2", "Q1"}, {"E2", "", true}},
     {{"20041213010000", "R", "L", "E2", "Q1"}, {"20041214020000", "R", "L", "E2", ""},
      {"20041213030000", "R", "L", "E1", "P1"}, {"20041213040000", "R", "L", "E1", "P2"}},
     {"E1[P1]", "E2", "E2[Q1]", "E2"}, {"2004-12-13", "2004-12-14"}, {{1, 0}, {1, 1}, {0, 0}, {0, 0}}},
    {"Korean equipment and process texts", QDate(2004, 12, 13), QDate(2004, 12, 13), {{"장비1", "공정"}},
     {{"20041213010000", "R", "L", "장비1", "공정"}},
     {"장비1[공정]"}, {"2004-12-13"}, {{1}}},
};

// GoogleTest finds this overload by argument type and prints the case name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const DailyCase& c, std::ostream* os) { *os << c.name; }

class DailyCounting : public testing::TestWithParam<DailyCase> {};

// Legends and labels are compared before the values, because a count in values[s][d] means
// something only if series s and day d are the expected ones.
TEST_P(DailyCounting, SeriesDaysAndCounts) {
  const DailyCase& c = GetParam();
  const ChartData data = CountDaily(records(c.rows), c.series, c.start, c.end, isoLabel);
  EXPECT_EQ(QStringList(data.legends.begin(), data.legends.end()), c.legends);
  EXPECT_EQ(QStringList(data.labels.begin(), data.labels.end()), c.labels);
  EXPECT_EQ(data.values, c.values);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the other
// characters of the case text become underscores. Two cases whose texts differ only in punctuation
// would get the same name, which GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(Cases, DailyCounting, testing::ValuesIn(kDailyCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // The cast to uchar matters because isalnum is undefined for negative
                           // values, which a plain char can hold for bytes outside ASCII.
                           std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(uchar(ch)); }, '_');
                           return n;
                         });

// The count is the distance in days plus one: 28 February to 1 March 2004 covers the 28th, the
// 29th and the 1st, so 3. A reversed range and an invalid start date both give 0 and not a
// negative number.
TEST(DayCount, BothEndsIncluded) {
  const struct {
    QDate start, end;
    int days;
  } cases[] = {
      {QDate(2004, 12, 13), QDate(2004, 12, 13), 1},
      {QDate(2004, 12, 13), QDate(2004, 12, 14), 2},
      {QDate(2004, 2, 28), QDate(2004, 3, 1), 3},   // leap year
      {QDate(1999, 12, 31), QDate(2000, 1, 6), 7},  // across a century
      {QDate(2004, 12, 14), QDate(2004, 12, 13), 0},
      {QDate(), QDate(2004, 12, 13), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DayCount(c.start, c.end), c.days) << c.start.toString(Qt::ISODate).toStdString() << " " << c.end.toString(Qt::ISODate).toStdString();
}

// What follows the eighth character is not looked at: a bare date without a time is accepted, and
// so is a time made of letters.
TEST(DateOfDTime, ReadsTheFirstEightCharacters) {
  const struct {
    const char* dtime;
    QDate date;
  } good[] = {
      {"20041213070512", QDate(2004, 12, 13)},
      {"20040229235959", QDate(2004, 2, 29)},
      {"20041213", QDate(2004, 12, 13)},
      {"19991231xxxxxx", QDate(1999, 12, 31)},
  };
  for (const auto& c : good) EXPECT_EQ(DateOfDTime(c.dtime), c.date) << c.dtime;
}

// Beside impossible days such as 29 February 2003, day 00 and year 0000, the list holds texts that
// a lenient number parser might let through: a leading space, a leading minus sign and full-width
// digits. Seven characters and the empty text are too short to hold a date.
TEST(DateOfDTime, NamesTheValueWhenItIsNoDate) {
  for (const char* bad : {"2004x213070512", "20041332000000", "20030229000000", "20041200000000", "00001213000000",
                          "2004121", "", " 2004121307051", "-2004121307051", "２００４１２１３"}) {
    try {
      // The result is dropped on purpose, as reaching the next line is already the failure. An
      // exception of a type other than runtime_error is not caught here and fails the test as
      // well.
      DateOfDTime(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::runtime_error& e) {
      // The message quotes the whole value, not just the eight characters that were read. It has
      // no full stop; the main window's dialog shows the same sentence with one.
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid date");
    }
  }
}

// The second row belongs to E9/Z, for which there is no series, and still the count must throw.
// Matching the series first and skipping such a row before reading its date would break this.
TEST(DailyCounting, BadDTimeStopsEvenOnAnUntickedRow) {
  const RowRecords rows = records({{"20041213010000", "R", "L", "E1", "P1"}, {"2004x213070512", "R", "L", "E9", "Z"}});
  EXPECT_THROW(CountDaily(rows, kE1P1, QDate(2004, 12, 13), QDate(2004, 12, 13), isoLabel), std::runtime_error);
}

// ---- Grouped charts -------------------------------------------------------------------------

struct GroupedCase {
  const char* name;
  // Selects the text that forms a point: the recipe, the lot, or both joined as recipe<lot>.
  PointText point;
  std::vector<SeriesPair> series;
  std::vector<Row> rows;
  // Unlike in the daily chart, a tab stands between equipment and bracket, and the legends come
  // sorted by bytes, whatever the order in series.
  QStringList legends;
  // The distinct point texts of all rows in byte order, including rows whose pair has no series.
  QStringList labels;
  Values values;
};

// Listed with E2 first, so a result in tree order would differ from the sorted legends that the
// cases expect.
const std::vector<SeriesPair> kTwoPairs{{"E2", "Q1"}, {"E1", "P1"}};
// One time shared by the rows, since the grouped charts don't use it.
const char* const kT = "20041213070000";

// In the case of equipments without processes, "E1\t[P1]" comes before "E10" because a tab sorts
// before '0'. E2 sorts before "E2\t[Q1]" and so takes the Q1 row itself: with the Q2 row that is 2
// for R1, then 1 for R2, giving {2, 1, 0}, while E2[Q1] stays at zero. R3 occurs only on the E1/P2
// row, which no series takes, yet it is still a point with zeros throughout.
const GroupedCase kGroupedCases[] = {
    {"one recipe on two pairs", PointText::Recipe, {{"E2", "Q1"}, {"E1", "P2"}, {"E1", "P1"}},
     {{kT, "R1", "L", "E1", "P1"}, {kT, "R1", "L", "E2", "Q1"}, {kT, "R1", "L", "E1", "P1"}},
     {"E1\t[P1]", "E1\t[P2]", "E2\t[Q1]"}, {"R1"}, {{2}, {0}, {1}}},
    {"points in byte order", PointText::Recipe, {{"E1", "P1"}},
     {{kT, "R2", "L", "E1", "P1"}, {kT, "r1", "L", "E1", "P1"}, {kT, "R10", "L", "E1", "P1"},
      {kT, "", "L", "E1", "P1"}, {kT, "가", "L", "E1", "P1"}, {kT, "R1", "L", "E1", "P1"},
      {kT, "R2", "L", "E1", "P1"}, {kT, "Z", "L", "E1", "P1"}},
     {"E1\t[P1]"}, {"", "R1", "R10", "R2", "Z", "r1", "가"}, {{1, 1, 1, 2, 1, 1, 1}}},
    {"series keys in byte order", PointText::Recipe, {{"E2", "P"}, {"E10", "P"}, {"E1", "P"}, {"e1", "P"}, {"E1A", "P"}},
     {{kT, "R", "L", "E10", "P"}, {kT, "R", "L", "E1A", "P"}},
     {"E1\t[P]", "E10\t[P]", "E1A\t[P]", "E2\t[P]", "e1\t[P]"}, {"R"}, {{0}, {1}, {1}, {0}, {0}}},
    {"a recipe named End is an ordinary point", PointText::Recipe, kTwoPairs,
     {{kT, "End", "L", "E1", "P1"}, {kT, "A", "L", "E2", "Q1"}, {kT, "End", "L", "E1", "P1"},
      {kT, "End", "L", "E2", "Q1"}},
     {"E1\t[P1]", "E2\t[Q1]"}, {"A", "End"}, {{0, 2}, {1, 1}}},
    {"unticked pairs still make points", PointText::Recipe, kTwoPairs,
     {{kT, "R1", "L", "E1", "P1"}, {kT, "R9", "L", "E1", "P2"}, {kT, "R5", "L", "E3", "Q1"}},
     {"E1\t[P1]", "E2\t[Q1]"}, {"R1", "R5", "R9"}, {{1, 0, 0}, {0, 0, 0}}},
    {"two series with one key: the first counts", PointText::Recipe, {{"E1", "P1"}, {"E1", "P1"}},
     {{kT, "R1", "L", "E1", "P1"}, {kT, "R1", "L", "E1", "P1"}},
     {"E1\t[P1]", "E1\t[P1]"}, {"R1"}, {{2}, {0}}},
    {"empty grid has no points", PointText::Recipe, kTwoPairs, {}, {"E1\t[P1]", "E2\t[Q1]"}, {}, {{}, {}}},
    {"no ticked process has no series", PointText::Recipe, {},
     {{kT, "R2", "L", "E1", "P1"}, {kT, "R1", "L", "E2", "Q1"}},
     {}, {"R1", "R2"}, {}},
    {"lots", PointText::Lot, kTwoPairs,
     {{kT, "R1", "L2", "E1", "P1"}, {kT, "R2", "L1", "E1", "P1"}, {kT, "R1", "L1", "E2", "Q1"}},
     {"E1\t[P1]", "E2\t[Q1]"}, {"L1", "L2"}, {{1, 1}, {1, 0}}},
    {"recipe and lot", PointText::RecipeLot, kTwoPairs,
     {{kT, "R1", "L2", "E1", "P1"}, {kT, "R1", "L1", "E1", "P1"}, {kT, "R1", "L1", "E1", "P1"},
      {kT, "R10", "L1", "E2", "Q1"}},
     // '0' sorts before '<'
     {"E1\t[P1]", "E2\t[Q1]"}, {"R10<L1>", "R1<L1>", "R1<L2>"}, {{0, 2, 1}, {1, 0, 0}}},
    {"an equipment without processes counts all its rows, in byte order", PointText::Recipe,
     {{"E2", "Q1"}, {"E2", "", true}, {"E1", "P1"}, {"E10", "", true}},
     {{kT, "R1", "L", "E2", "Q1"}, {kT, "R1", "L", "E2", "Q2"}, {kT, "R2", "L", "E2", ""},
      {kT, "R2", "L", "E1", "P1"}, {kT, "R2", "L", "E10", "P1"}, {kT, "R3", "L", "E1", "P2"}},
     {"E1\t[P1]", "E10", "E2", "E2\t[Q1]"}, {"R1", "R2", "R3"}, {{0, 1, 0}, {0, 1, 0}, {2, 1, 0}, {0, 0, 0}}},
    {"grouped charts ignore the date", PointText::Recipe, kTwoPairs,
     {{"2004x213070512", "R1", "L", "E1", "P1"}, {"", "R1", "L", "E1", "P1"}},
     {"E1\t[P1]", "E2\t[Q1]"}, {"R1"}, {{2}, {0}}},
};

void PrintTo(const GroupedCase& c, std::ostream* os) { *os << c.name; }

class GroupedCounting : public testing::TestWithParam<GroupedCase> {};

// No date range is passed, as the points come from the rows themselves. An empty grid therefore
// gives no labels, where the daily chart would still show its days.
TEST_P(GroupedCounting, SeriesPointsAndCounts) {
  const GroupedCase& c = GetParam();
  const ChartData data = CountGrouped(records(c.rows), c.series, c.point);
  EXPECT_EQ(QStringList(data.legends.begin(), data.legends.end()), c.legends);
  EXPECT_EQ(QStringList(data.labels.begin(), data.labels.end()), c.labels);
  EXPECT_EQ(data.values, c.values);
}

// Names need to be unique only within one suite, so a case text may also occur among the daily
// cases.
INSTANTIATE_TEST_SUITE_P(Cases, GroupedCounting, testing::ValuesIn(kGroupedCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(uchar(ch)); }, '_');
                           return n;
                         });

// The grouped walk as written down step by step: every row's key in a sorted list with the
// end marker, equal neighbours counted off, a point ending where the text before the first
// tab changes. The counting code must agree with it on any input.
ChartData literalGrouped(const std::vector<RowRecord>& rows, const std::vector<SeriesPair>& series, PointText kind) {
  // Keys are compared as UTF-8 in std::string, whose order is that of unsigned bytes, so Korean
  // texts sort after ASCII. Equal keys are kept, since each one is a series of its own. The marker
  // for an equipment without processes is not looked at, so this walk fits only series that don't
  // set it.
  std::vector<std::string> seriesKeys;
  for (const SeriesPair& s : series) seriesKeys.push_back((s.equipment + "\t[" + s.process + "]").toStdString());
  std::sort(seriesKeys.begin(), seriesKeys.end());

  std::vector<std::string> list;
  for (const RowRecord& r : rows) {
    std::string text = kind == PointText::Lot ? r.lot.toStdString() : r.recipe.toStdString();
    if (kind == PointText::RecipeLot) text += "<" + r.lot.toStdString() + ">";
    // The point text comes first, so sorting brings together the rows of one point and, within it,
    // the rows of one pair.
    list.push_back(text + "\t" + r.eqp.toStdString() + "\t[" + r.process.toStdString() + "]");
  }
  std::sort(list.begin(), list.end());
  // Taken before the marker is added: the loop visits real rows only, while list[i + 1] still
  // exists for the last of them. The marker goes in after the sort, so it stays last, and no row
  // can equal it because each row's entry ends with ']'.
  const std::size_t n = list.size();
  list.push_back("End\t");

  ChartData out;
  for (const std::string& k : seriesKeys) out.legends.push_back(QString::fromStdString(k));
  struct Rec {
    // Series index, point index and count of one run of equal entries.
    std::size_t s, k;
    double m;
  };
  std::vector<Rec> recs;
  double m = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    m = m + 1;
    // An equal neighbour follows, so the run goes on. With "R1\tE1\t[P1]" twice and "R1\tE2\t[Q1]"
    // once, m is 2 when the first run ends and 1 for the second, both recorded under k = 0, since
    // the text R1 has not changed between them.
    if (list[i + 1] == list[i]) continue;
    // Cut at the first tab, even if that tab belongs to the recipe or lot: "A\tB" yields the point
    // A, and the rest, which begins with "B", is looked up as the pair.
    const std::string text = list[i].substr(0, list[i].find('\t'));
    const std::string pair = list[i].substr(list[i].find('\t') + 1);
    for (std::size_t s = 0; s < seriesKeys.size(); ++s)
      if (seriesKeys[s] == pair) {
        recs.push_back({s, k, m});
        // Stopping at the first match is what leaves a second series with the same key at zero.
        break;
      }
    // The comparison with the whole marker is needed when the last point is itself called End. The
    // marker's text before its tab is also "End", so the second test alone would see no change and
    // the last label would be lost.
    if (list[i + 1] == "End\t" || list[i + 1].substr(0, list[i + 1].find('\t')) != text) {
      out.labels.push_back(QString::fromStdString(text));
      k = k + 1;
    }
    m = 0;
  }
  // The number of points is known only after the walk, so the runs were collected first. Plain
  // assignment is enough below, because two different entries never share both series and point.
  out.values.assign(seriesKeys.size(), std::vector<double>(k, 0.0));
  for (const Rec& r : recs) out.values[r.s][r.k] = r.m;
  return out;
}

// Each seed gives one set of series and rows, which is counted for the three kinds of point by
// both functions.
TEST(GroupedCounting, AgreesWithTheStepByStepWalkOnRandomRows) {
  // Texts chosen to collide: prefixes, letter case, an empty text, a tab inside a text,
  // the end marker's word, multi-byte characters that sort after ASCII.
  const QByteArray texts[] = {"", "R", "R1", "R10", "R2", "r1", "End", "End\t", "A\tB", "가", "가나", "Ω", "<", ">"};
  const QByteArray eqps[] = {"E1", "E10", "E2", "e1", "E1\t[P1]", "장비", ""};
  const QByteArray procs[] = {"P1", "P2", "[P1]", "", "공정"};
  constexpr int nt = int(std::size(texts)), ne = int(std::size(eqps)), np = int(std::size(procs));
  for (unsigned seed = 1; seed <= 60; ++seed) {
    // A fresh generator per seed lets a failing seed be rerun by itself. The distribution's
    // results may differ between standard libraries, so a seed stands for the same rows only with
    // the same library.
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    std::vector<SeriesPair> series;
    // Zero to five series, drawn with repetition, so empty and duplicate series both come up.
    for (int i = pick(6); i > 0; --i)
      series.push_back({QString::fromUtf8(eqps[pick(ne)]), QString::fromUtf8(procs[pick(np)])});
    std::vector<RowRecord> rows;
    for (int i = pick(300); i > 0; --i)
      rows.push_back({"20041213070000", texts[pick(nt)], texts[pick(nt)], eqps[pick(ne)], procs[pick(np)]});
    for (PointText kind : {PointText::Recipe, PointText::Lot, PointText::RecipeLot}) {
      const ChartData want = literalGrouped(rows, series, kind);
      // The rows are passed without a move because the next kind needs them again.
      const ChartData got = CountGrouped(RowRecords(rows), series, kind);
      // Fatal checks, so the run stops at the first difference. Legends and labels come first, as
      // they give the indexes of the values their meaning.
      ASSERT_EQ(got.legends, want.legends) << "seed " << seed;
      ASSERT_EQ(got.labels, want.labels) << "seed " << seed;
      ASSERT_EQ(got.values, want.values) << "seed " << seed;
    }
  }
}

// Compares totals instead of single cells: if a row were lost or counted under two series, the sum
// would differ from the number of ticked rows.
TEST(GroupedCounting, EveryRowOfATickedPairIsCountedOnce) {
  std::mt19937 rng(7);
  const std::vector<SeriesPair> series{{"E1", "P1"}, {"E2", "P1"}, {"E3", "P2"}};
  std::vector<RowRecord> rows;
  int ticked = 0;
  for (int i = 0; i < 20000; ++i) {
    const int e = int(rng() % 4) + 1;
    const QByteArray proc = e == 3 ? "P2" : "P1";
    // Equipments 1 to 3 have a series and 4 has none, so about a quarter of the rows should add
    // points but no counts.
    ticked += e <= 3;
    // Up to 300 recipes in random order, and lots of 25 consecutive rows each, so 20000 rows make
    // 800 lots.
    rows.push_back({"20041213070000", "R" + QByteArray::number(int(rng() % 300)), "L" + QByteArray::number(i / 25),
                    "E" + QByteArray::number(e), proc});
  }
  for (PointText kind : {PointText::Recipe, PointText::Lot, PointText::RecipeLot}) {
    const ChartData data = CountGrouped(RowRecords(rows), series, kind);
    double sum = 0;
    for (const auto& s : data.values)
      for (double v : s) sum += v;
    EXPECT_EQ(sum, ticked);
    // Compared as UTF-8 bytes, the order in which the grouped charts must list their points.
    EXPECT_TRUE(std::is_sorted(data.labels.begin(), data.labels.end(),
                               [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }));
  }
}

}  // namespace
