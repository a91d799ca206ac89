// The view the user switches a chart to is the view it opens in on the next run; a chart never
// switched picks its own.
#include <gtest/gtest.h>

#include <QAction>

#include "WindowFixture.h"
#include "app/MainWindow.h"
#include "platform/chartfx/ChartFX.h"

namespace {

QAction* toolbarAction(qll::TChartFX* chart, const char* name) {
  return chart->findChild<QAction*>(QString::fromLatin1(name));
}

TEST(ChartViewsMemory, TheUsersChoiceComesBackPerChart) {
  qlltest::WindowEnv env;
  {
    auto& w = env.open();
    EXPECT_FALSE(w.ChartFX2->Stacked());
    toolbarAction(w.ChartFX2, "chartStacked")->trigger();
    toolbarAction(w.ChartFX3, "chartSorted")->trigger();
    ASSERT_TRUE(w.ChartFX2->Stacked());
  }
  auto& next = env.open();  // the next run
  EXPECT_TRUE(next.ChartFX2->Stacked());
  EXPECT_FALSE(next.ChartFX2->Sorted());
  EXPECT_TRUE(next.ChartFX3->Sorted());
  EXPECT_FALSE(next.ChartFX3->Stacked());
  EXPECT_TRUE(toolbarAction(next.ChartFX2, "chartStacked")->isChecked());
  // Untouched charts have made no choice: forty series would stack, three stay grouped.
  for (qll::TChartFX* chart : {next.ChartFX1, next.ChartFX4}) {
    chart->resize(762, 334);
    chart->OpenDataEx(qll::kCfxValues, 40, 40);
    chart->CloseData(qll::kCfxValues);
    EXPECT_TRUE(chart->Stacked()) << chart->objectName().toStdString();
    chart->OpenDataEx(qll::kCfxValues, 3, 40);
    chart->CloseData(qll::kCfxValues);
    EXPECT_FALSE(chart->Stacked()) << chart->objectName().toStdString();
  }
  // A chart switched back to grouped keeps grouped even at forty series.
  toolbarAction(next.ChartFX2, "chartStacked")->trigger();
  auto& third = env.open();
  third.ChartFX2->resize(762, 334);
  third.ChartFX2->OpenDataEx(qll::kCfxValues, 40, 40);
  third.ChartFX2->CloseData(qll::kCfxValues);
  EXPECT_FALSE(third.ChartFX2->Stacked());
}

}  // namespace
