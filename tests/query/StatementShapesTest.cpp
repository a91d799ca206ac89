// The search statements the window builds are the shapes the providers take their short cuts on:
// a search in record order whose date-time range is a condition every row meets.
#include <gtest/gtest.h>

#include "SampleLog.h"
#include "SelectionGrids.h"
#include "platform/ado/StatementShapes.h"
#include "platform/spread/Spread.h"

namespace {

TEST(StatementShapes, TheWindowsSearchesAreRecognisedForADayAndForAMonth) {
  qlltest::SampleLog t;
  auto& w = *t.w;
  const struct {
    const char* from;
    const char* to;
    bool halves;  // long enough to be read in two halves
  } ranges[] = {{"20041213070000", "20041214070000", false}, {"20041201070000", "20041231070000", true}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.from);
    qlltest::setRange(w, r.from, r.to);
    w.GETRECIPEClick();
    qlltest::tickOnly(w.vaSpread2, {"R1", "R2"});  // an IN list before the range
    w.RecipeToLotClick();
    w.LotToCSTClick();
    w.SearchClick();
    ASSERT_TRUE(t.shown().isEmpty()) << t.shown().join('|').toStdString();
    ASSERT_GT(w.vaSpread1->MaxRows(), 0);
    const QString sql = w.SqlText;
    EXPECT_TRUE(qll::keyOrderedSearch(sql).has_value()) << sql.toStdString();
    const auto range = qll::timeRangeOf(sql);
    ASSERT_TRUE(range.has_value()) << sql.toStdString();
    EXPECT_EQ(range->from, r.from);
    EXPECT_EQ(range->to, r.to);
    EXPECT_EQ(sql.sliced(range->span.begin, range->span.end - range->span.begin),
              QString("( DTIME >= '%1' AND DTIME <= '%2' )").arg(r.from, r.to));
    EXPECT_EQ(qll::splitByTimeRange(sql).has_value(), r.halves);
  }
}

}  // namespace
