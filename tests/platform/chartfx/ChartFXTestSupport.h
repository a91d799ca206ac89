#pragma once
// Shared helpers of the chart tests: the set-up the chart tabs apply, and loads like theirs.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

#include <qcustomplot.h>

#include "platform/chartfx/ChartFX.h"

namespace qlltest {

// Axis settings in the order and with the values the chart tabs use.
void applyTabSetup(qll::TChartFX& chart, double categoryMax);

// OpenDataEx, legends, labels, values series by series, CloseData.
void loadChart(qll::TChartFX& chart, int series, int points, const std::function<QString(int)>& legend,
               const std::function<QString(int)>& label, const std::function<double(int, int)>& value);

// Pixels of exactly this colour inside the area.
int countColor(const QImage& image, const QRect& area, QColor color);

// Waits until the chart's window is exposed and a pass of the event loop no longer replots the chart:
// showing, resizing and new data lay the plot out again in queued steps.
[[nodiscard]] ::testing::AssertionResult waitUntilDrawn(qll::TChartFX& chart);

// Pixels darker than the grid and the axis labels' grey, inside the area.
int countDark(const QImage& image, const QRect& area);

// The bars of a series, and the value drawn at a position: the bars hold drawn points only.
QCPBars* barsOf(const qll::TChartFX& chart, int s);
double barValue(const QCPBars* bars, int position);

}  // namespace qlltest
