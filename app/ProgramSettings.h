#pragma once
// The program's own settings file: what the user chose to keep between runs. The equipment list
// is never kept here, and nothing here is ever written to the equipment list.
#include <QSettings>
#include <QTime>
#include <memory>

#include "charts/EquipmentCounting.h"

namespace qll {

// $XDG_CONFIG_HOME/Quarn/QuarnLoaderLogAnalysis.ini (an INI file on every system).
std::unique_ptr<QSettings> OpenProgramSettings();

// When a production day begins; 00:00 until the user sets another time.
QTime ProductionDayStart();
void SetProductionDayStart(const QTime& start);

// The daily chart's buckets: production days (as designed while the day starts at 00:00), shifts
// or hours, with the day start and the shifts' start times (ascending, at most three).
charts::TimeBuckets DailyChartBuckets();
void SetDailyChartBuckets(const charts::TimeBuckets& buckets);

// Whether Import first looks for the workbook's rows already in the log; off until switched on.
bool CheckImportForKnownRows();
void SetCheckImportForKnownRows(bool on);

// Whether the result grid sorts by a header click and shows its filter box; off until switched on.
bool SortAndFilterGrid();
void SetSortAndFilterGrid(bool on);

// Whether the equipment view's tab comes with the chart tabs; off until switched on.
bool ShowEquipmentView();
void SetShowEquipmentView(bool on);

}  // namespace qll
