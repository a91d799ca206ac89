#pragma once
// The daily report without the window: the search's records, the equipment cross-tab and every
// chart's data and image in one new workbook.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>

namespace qll {

struct ReportRequest {
  QDateTime from, to;     // the range, both ends included as in the search
  QStringList equipment;  // equipments of the equipment list to report on; empty: all
  QString database;       // log database file or data link; empty: the start-up rule's file
  QString out;            // the workbook to write; never replaced
  QTime dayStart;         // when a production day begins
};

// The arguments after "--report". `now` decides what --yesterday means: the last production day
// that has ended. Error with the reason for arguments that make no report.
ReportRequest ParseReportArguments(const QStringList& args, const QDateTime& now, const QTime& savedDayStart);

// The one statement the report reads its records with: the search with every recipe, lot and
// cassette ticked, on the asked equipments of the equipment list.
QString ReportStatement(const ReportRequest& request);

// Writes the report and returns the number of records in it; `say` gets a line per step.
// Error with the reason on any failure; the workbook then is not there, and an existing file at
// `out` is never touched.
qint64 WriteReport(const ReportRequest& request, const std::function<void(const QString&)>& say);

// `QuarnLoaderLogAnalysis --report ...`: returns the exit code.
int RunReport(int argc, char** argv);

}  // namespace qll
