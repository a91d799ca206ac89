#pragma once
// Pieces the chart builders share: the rows they count, the result grid's or the search's on its engine.
#include <memory>

#include "charts/ChartCounting.h"
#include "charts/EngineCounting.h"
#include "platform/spread/Spread.h"

namespace qll {
class TQuarnLoaderLogAnalysis_Main;
}

namespace qll::charts {

// The ticked process nodes of TreeView1, in tree order.
std::vector<SeriesPair> TickedSeries(TQuarnLoaderLogAnalysis_Main& w);

// The result grid's rows 1..MaxRows, read in place.
class GridRows : public ChartRows {
 public:
  explicit GridRows(const TvaSpread* grid) : grid_(grid), rows_(grid->MaxRows()) {}
  qsizetype count() const override { return rows_; }
  QByteArrayView field(qsizetype row, RowField f) const override {
    return grid_->CellBytes(column(f), int(row) + 1);
  }
  static int column(RowField f) {
    switch (f) {
      case RowField::DTime: return 2;
      case RowField::Recipe: return 3;
      case RowField::Lot: return 4;
      case RowField::Eqp: return 7;
      case RowField::Process: return 8;
    }
    return 0;
  }

 private:
  const TvaSpread* grid_;
  qsizetype rows_;
};

// The rows a chart counts, as much of each as `needs` says. While the grid does not hold the
// search's rows (it reads them a block at a time), the search's rows grouped on its engine;
// otherwise the grid's own rows, whatever they came from.
std::unique_ptr<ChartRows> ChartRowsOf(TQuarnLoaderLogAnalysis_Main& w, const RowNeeds& needs);

}  // namespace qll::charts
