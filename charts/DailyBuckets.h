#pragma once
// The daily chart's counting with the user's production day and buckets; as designed until the
// user sets a day start or another bucket.
#include "charts/ChartCounting.h"
#include "charts/EquipmentCounting.h"

namespace qll {

class TQuarnLoaderLogAnalysis_Main;

charts::ChartData DailyChartData(TQuarnLoaderLogAnalysis_Main& w);

// Keeps new buckets and has the daily chart and the equipment view counted again.
void ApplyTimeBuckets(TQuarnLoaderLogAnalysis_Main& w, const charts::TimeBuckets& buckets);

}  // namespace qll
