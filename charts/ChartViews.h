#pragma once
// The view (stacked, sorted) the user last switched each chart to, across runs.

namespace qll {
class TQuarnLoaderLogAnalysis_Main;
}

namespace qll::charts {

// Puts each chart in the view last chosen for it and keeps every new choice.
void RememberChartViews(TQuarnLoaderLogAnalysis_Main& w);

}  // namespace qll::charts
