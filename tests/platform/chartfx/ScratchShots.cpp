/*
 * Renders charts of several sizes and loads and saves them as PNG files under /tmp for looking at.
 * Nothing is asserted, so a failed save goes unnoticed by the tests. Each grab follows a short
 * wait that runs the event loop, giving queued layout and drawing time to finish.
 */
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <QTest>
#include "ChartFXTestSupport.h"
TEST(Scratch, Shots) {
  QWidget tab; tab.resize(762, 334);
  qll::TChartFX chart(&tab); chart.setGeometry(0, 0, 762, 334); tab.show();
  qlltest::applyTabSetup(chart, 0.0);
  // Points with p % 7 == 3 are 0 in every series, which leaves gaps. Elsewhere values vary: s=1,
  // p=5 gives (185 + 11) % 300 + 1 = 197.
  qlltest::loadChart(chart, 3, 150, [](int s){ return QStringLiteral("EQ%1\t[PR1]").arg(s); },
     [](int p){ return QStringLiteral("R%1").arg(p); }, [](int s, int p){ return double((p*37+s*11)%300 + (p%4==0?0:1)) * (p%7==3 ? 0 : 1); });
  QTest::qWait(100);
  tab.grab().save("/tmp/scratch_grab.png");
  qll::TChartFX c2(nullptr); c2.resize(762,334); c2.show();
  qlltest::applyTabSetup(c2, 0.0);
  // A million values, far more categories than the widget has pixels across.
  qlltest::loadChart(c2, 20, 50000, [](int s){ return QStringLiteral("EQ%1\t[PR1]").arg(s); },
     [](int p){ return QStringLiteral("RCP%1").arg(p); }, [](int s, int p){ return double((p*37+s*11)%300); });
  QTest::qWait(100);
  c2.grab().save("/tmp/scratch_many.png");
  // Same data at a larger size, without loading again.
  c2.resize(1000, 744); QTest::qWait(100);
  c2.grab().save("/tmp/scratch_many_big.png");
}
TEST(Scratch, Labels) {
  qll::TChartFX chart(nullptr); chart.resize(762, 334); chart.show();
  qlltest::applyTabSetup(chart, 6);
  qlltest::loadChart(chart, 2, 6, [](int s){ return QStringLiteral("EQ%1[PR1]").arg(s); },
     [](int p){ return QStringLiteral("2024-05-%1").arg(p+10); }, [](int s, int p){ return p==2 && s==1 ? 0.0 : double((p*3737+s*1911)%3000); });
  QTest::qWait(100);
  chart.grab().save("/tmp/scratch_labels.png");
  chart.Get_Axis()->Item(2)->Set_LabelAngle(0);
  // Loads again with eight series in place of two, setting values but no legends or labels.
  chart.OpenDataEx(6, 8, 6);
  for (int s=0;s<8;++s) for (int p=0;p<6;++p) chart.Set_ValueEx(s,p,(p*3737+s*1911)%3000);
  chart.CloseData(6);
  QTest::qWait(100);
  chart.grab().save("/tmp/scratch_labels8.png");
}
