/*
 * Builds the report workbook from the log without opening a window. RunReport turns the command
 * line into a ReportRequest; WriteReport checks the paths, cuts the equipment list, runs one
 * SELECT and hands the rows, kept in a single RowSet, to the counting functions of the charts.
 * Sheets and images are built in a scratch folder beside the target, and the finished file is
 * moved to its name as the last step. Failures travel as exceptions up to RunReport, which turns
 * them into a message and an exit code.
 */
#include "app/Report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "app/Application.h"
#include "app/EquipmentList.h"
#include "app/ProgramSettings.h"
#include "charts/ChartLoad.h"
#include "charts/EquipmentCounting.h"
#include "db/AccessLog.h"
#include "platform/common/ErrorText.h"
#include "platform/common/FileMove.h"
#include "platform/ado/Ado.h"
#include "platform/ado/Provider.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/workbook/AnalysisWorkbook.h"
#include "query/Conditions.h"

namespace qll {

namespace {

const char* const kUsage =
    "usage: QuarnLoaderLogAnalysis --report (--from yyyyMMddHHmmss --to yyyyMMddHHmmss | --yesterday)\n"
    "       [--day-start HH:MM] [--equipment E1,E2] [--database FILE|LINK.udl] OUT.xlsx";

// Both tests count: 20240230070000 has 14 digits but names 30 February, so it fails isValid().
// `option` is there for the message.
QDateTime instant(const QString& text, const char* option) {
  const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss"));
  if (text.size() != 14 || !t.isValid())
    throw Error(QStringLiteral("%1 wants 14 digits yyyyMMddHHmmss, not '%2'.").arg(QLatin1String(option), text));
  return t;
}

// The result rows as the charts read them, in place.
class RowSetRows : public charts::ChartRows {
 public:
  // SELECT * leaves the column order to the table, so each column is looked up by name once, in
  // any case of letters. A missing one throws here, before any counting starts.
  explicit RowSetRows(const RowSet& rows) : rows_(rows) {
    const auto index = [&](const char* name) {
      for (qsizetype i = 0; i < rows.names.size(); ++i)
        if (rows.names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return std::size_t(i);
      throw Error(QStringLiteral("The log has no column %1.").arg(QLatin1String(name)));
    };
    columns_[int(charts::RowField::DTime)] = index("DTIME");
    columns_[int(charts::RowField::Recipe)] = index("RECIPE");
    columns_[int(charts::RowField::Lot)] = index("LOT");
    columns_[int(charts::RowField::Eqp)] = index("EQP");
    columns_[int(charts::RowField::Process)] = index("PROCESS");
  }
  qsizetype count() const override { return qsizetype(rows_.rowCount()); }
  QByteArrayView field(qsizetype row, charts::RowField f) const override {
    return rows_.columns[columns_[int(f)]].bytes(std::size_t(row));
  }

 private:
  // A reference, not a copy: the RowSet must outlive this object.
  const RowSet& rows_;
  // Indexed by the number of the RowField, so a further field needs a larger array and its own
  // line in the constructor.
  std::size_t columns_[5] = {};
};

// The equipment list cut to the asked equipments, each with its processes.
std::vector<TreeNodeInfo> reportedNodes(const QStringList& equipment) {
  // The list is flat: an equipment (level 0) is followed by its processes. `keep` is decided at
  // each equipment and holds until the next one. With E2 asked, the list E1, P1, E2, P1, P2 is cut
  // to E2, P1, P2.
  const std::vector<TreeNodeInfo> all = ReadEquipmentNodes();
  if (all.empty()) throw Error("The equipment list is empty: there is nothing to report on.");
  if (equipment.isEmpty()) return all;
  std::vector<TreeNodeInfo> kept;
  bool keep = false;
  QStringList found;
  for (const TreeNodeInfo& n : all) {
    if (n.level == 0) {
      keep = equipment.contains(n.text);
      if (keep) found << n.text;
    }
    if (keep) kept.push_back(n);
  }
  // An unknown name stops the report, so that a misspelt equipment is not silently left out. The
  // names must match in upper and lower case too.
  for (const QString& e : equipment)
    if (!found.contains(e)) throw Error(QStringLiteral("The equipment '%1' is not in the equipment list.").arg(e));
  return kept;
}

// One series for each process of an equipment, or a single one with an empty process and the flag
// set when it has none. The nodes E1, P1, P2, E2 give (E1, P1), (E1, P2) and (E2, empty, true).
// This relies on the processes standing directly after their equipment.
std::vector<charts::SeriesPair> seriesOf(const std::vector<TreeNodeInfo>& nodes) {
  std::vector<charts::SeriesPair> series;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].level != 0) continue;
    const bool hasProcess = i + 1 < nodes.size() && nodes[i + 1].level == 1;
    if (!hasProcess) series.push_back({nodes[i].text, QString(), true});
    for (std::size_t j = i + 1; j < nodes.size() && nodes[j].level == 1; ++j) series.push_back({nodes[i].text, nodes[j].text});
  }
  return series;
}

QString isoDay(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// The first column is text and the others are numbers. The header needs at least one column,
// because kinds[0] is set without a test.
void addTable(workbook::AnalysisWorkbook& book, const QString& name, const QStringList& header,
              const std::vector<QStringList>& rows) {
  std::vector<workbook::CellKind> kinds(std::size_t(header.size()), workbook::CellKind::Number);
  kinds[0] = workbook::CellKind::Text;
  // Holds the UTF-8 bytes for as long as addSheet runs: the callback returns views, which would
  // point at nothing if the texts were converted inside it.
  std::vector<std::vector<QByteArray>> cells;
  for (const QStringList& r : rows) {
    std::vector<QByteArray> row;
    for (const QString& c : r) row.push_back(c.toUtf8());
    cells.push_back(std::move(row));
  }
  book.addSheet(name, header, kinds, cells.size(), [&](std::size_t r, std::size_t c) {
    // A row shorter than the header gets empty cells at its end.
    return c < cells[r].size() ? QByteArrayView(cells[r][c]) : QByteArrayView();
  });
}

// Draws the chart into a file and reads the bytes back. Each call writes the same chart.png, so
// the image must be read before the next chart is drawn. The folder must exist.
QByteArray chartImage(const charts::ChartData& data, const QString& axisTitle, const QString& folder) {
  TChartFX chart;
  chart.resize(1200, 600);
  charts::LoadChart(&chart, data, axisTitle);
  const QString file = folder + QStringLiteral("/chart.png");
  if (!chart.SaveAsPng(file)) throw Error(QStringLiteral("The chart '%1' could not be drawn.").arg(axisTitle));
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("The chart '%1' could not be drawn.").arg(axisTitle));
  return f.readAll();
}

}  // namespace

// One pass over the arguments, then the checks on them together. The range is worked out after the
// loop, so --day-start also counts when it follows --yesterday. A repeated option replaces its
// earlier value, except --equipment, which adds to the list.
ReportRequest ParseReportArguments(const QStringList& args, const QDateTime& now, const QTime& savedDayStart) {
  ReportRequest r;
  r.dayStart = savedDayStart;
  bool yesterday = false;
  QString from, to;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Moves `i` on to the value, so the loop does not meet it again as an argument.
    const auto value = [&]() -> QString {
      if (i + 1 >= args.size()) throw Error(QStringLiteral("%1 needs a value.").arg(a));
      return args[++i];
    };
    if (a == QLatin1String("--from")) {
      from = value();
    } else if (a == QLatin1String("--to")) {
      to = value();
    } else if (a == QLatin1String("--yesterday")) {
      yesterday = true;
    } else if (a == QLatin1String("--day-start")) {
      const QString v = value();
      r.dayStart = QTime::fromString(v, QStringLiteral("HH:mm"));
      if (!r.dayStart.isValid()) throw Error(QStringLiteral("--day-start wants HH:MM, not '%1'.").arg(v));
    } else if (a == QLatin1String("--equipment")) {
      for (const QString& e : value().split(QLatin1Char(','), Qt::SkipEmptyParts)) r.equipment << e;
    } else if (a == QLatin1String("--database")) {
      r.database = value();
    } else if (a.startsWith(QLatin1String("--"))) {
      // Stands after the known options and before the output name, so a misspelt option is refused
      // and not taken for the workbook.
      throw Error(QStringLiteral("Unknown option %1.").arg(a));
    } else if (r.out.isEmpty()) {
      r.out = a;
    } else {
      throw Error(QStringLiteral("Only one output workbook, not '%1' and '%2'.").arg(r.out, a));
    }
  }
  if (r.out.isEmpty()) throw Error("No output workbook given.");
  if (yesterday && (!from.isEmpty() || !to.isEmpty())) throw Error("--yesterday and --from/--to exclude each other.");
  if (yesterday) {
    // The last production day that has ended by now.
    QDateTime end(now.date(), r.dayStart);
    // With a day start of 07:00 and now at 06:30 on 5 March, `end` is still ahead and steps back
    // to 4 March 07:00; the range then starts on 3 March 07:00. At exactly 07:00 the day counts as
    // ended.
    if (end > now) end = end.addDays(-1);
    r.from = end.addDays(-1);
    r.to = end;
  } else {
    if (from.isEmpty() || to.isEmpty()) throw Error("Give the range with --from and --to, or --yesterday.");
    // The order of the two ends is not checked here; WriteReport sorts them for the charts.
    r.from = instant(from, "--from");
    r.to = instant(to, "--to");
  }
  return r;
}

// Reads the equipment list anew, so it throws for an empty list or an unknown equipment as
// reportedNodes does. The brackets keep an OR among the equipment conditions from reaching past
// the date range, since AND binds tighter.
QString ReportStatement(const ReportRequest& request) {
  const QString from14 = request.from.toString(QStringLiteral("yyyyMMddHHmmss"));
  const QString to14 = request.to.toString(QStringLiteral("yyyyMMddHHmmss"));
  return QStringLiteral("SELECT * FROM LD_MAIN WHERE ") + DateConditionText(from14, to14) + QStringLiteral(" AND (") +
         EqpProcessConditionText(reportedNodes(request.equipment)) + QStringLiteral(") ORDER BY NUM");
}

qint64 WriteReport(const ReportRequest& request, const std::function<void(const QString&)>& say) {
  const QFileInfo out(request.out);
  // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
  // notice a dangling link under that name.
  if (out.exists() || out.isSymLink())
    throw Error(QStringLiteral("%1 already exists; it is not replaced.").arg(request.out));
  // The scratch folder is created in there as well.
  if (!out.absoluteDir().exists())
    throw Error(QStringLiteral("The folder of %1 does not exist.").arg(request.out));
  const QString database = request.database.isEmpty()
                               ? QDir::current().filePath(QStringLiteral("DataBase/LoadData.mdb"))
                               : QFileInfo(request.database).absoluteFilePath();
  // A data link skips this test. For a plain file the message names the missing path before a
  // connection is tried.
  if (!isDataLinkFile(database) && !QFileInfo(database).isFile())
    throw Error(QStringLiteral("There is no log database at %1.").arg(database));

  const std::vector<TreeNodeInfo> nodes = reportedNodes(request.equipment);
  const QString sql = ReportStatement(request);
  say(QStringLiteral("Reading the records from %1 to %2 in %3 ...")
          .arg(request.from.toString(Qt::ISODate), request.to.toString(Qt::ISODate), database));
  RowSet rows;
  openConnection(StatementConnectionString(database))->run(sql, rows);
  say(QStringLiteral("%1 records.").arg(rows.rowCount()));

  const RowSetRows chartRows(rows);
  const std::vector<charts::SeriesPair> series = seriesOf(nodes);
  // For a range given backwards, the charts still get the earlier day first.
  const QDate firstDay = std::min(request.from.date(), request.to.date());
  const QDate lastDay = std::max(request.from.date(), request.to.date());
  const QDateTime earlier = std::min(request.from, request.to), later = std::max(request.from, request.to);
  const QByteArray earlier14 = earlier.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
  const QByteArray later14 = later.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
  struct Chart {
    QString name, pointHeader;
    charts::ChartData data;
  };
  // The equipment chart must stay first: the cross-tab below takes chartList[0]. Its ends go
  // through ProductionDay with the day start, while the daily chart gets plain calendar dates. The
  // names also become sheet names and image titles.
  const std::vector<Chart> chartList = {
      {QStringLiteral("Equipment"), QStringLiteral("Production day"),
       charts::CountEquipmentDays(chartRows, charts::ProductionDay(earlier14, request.dayStart),
                                  charts::ProductionDay(later14, request.dayStart), request.dayStart, &isoDay)},
      {QStringLiteral("Daily"), QStringLiteral("Day"), charts::CountDaily(chartRows, series, firstDay, lastDay, &isoDay)},
      {QStringLiteral("Recipe"), QStringLiteral("RECIPE"), charts::CountGrouped(chartRows, series, charts::PointText::Recipe)},
      {QStringLiteral("Lot"), QStringLiteral("LOT"), charts::CountGrouped(chartRows, series, charts::PointText::Lot)},
      {QStringLiteral("Recipe & Lot"), QStringLiteral("RECIPE<LOT>"),
       charts::CountGrouped(chartRows, series, charts::PointText::RecipeLot)},
  };

  // Lies in the target's folder so that the final move stays within one file system. The folder
  // and what is left in it are removed when `scratch` goes out of scope, also after an exception.
  QTemporaryDir scratch(out.absoluteDir().filePath(QStringLiteral(".report-XXXXXX")));
  if (!scratch.isValid()) throw Error(QStringLiteral("Cannot write into the folder of %1.").arg(request.out));
  const QString building = scratch.filePath(out.fileName());
  {
    // The inner block ends the life of `book` before the file is moved.
    workbook::AnalysisWorkbook book(building);
    say(QStringLiteral("Writing the records ..."));
    book.addSheet(QStringLiteral("Records"), rows.names, workbook::logColumnKinds(rows.names), rows.rowCount(),
                  [&](std::size_t r, std::size_t c) { return rows.columns[c].bytes(r); });
    const charts::TextTable cross = charts::CrossTab(chartList[0].data, QStringLiteral("EQP[PROCESS]"));
    addTable(book, QStringLiteral("Equipment by day"), cross.header, cross.rows);
    for (const Chart& c : chartList) {
      const charts::ChartTable t = charts::ChartDataTable(c.data, c.pointHeader);
      addTable(book, c.name + QStringLiteral(" chart data"), t.header, t.rows);
    }
    say(QStringLiteral("Drawing the charts ..."));
    std::vector<std::pair<QString, QByteArray>> images;
    for (const Chart& c : chartList) images.emplace_back(c.name, chartImage(c.data, c.pointHeader, scratch.path()));
    book.addImageSheet(QStringLiteral("Charts"), images);
    book.close();
  }
  // The test at the start may be out of date by now, as reading and drawing take time; a move that
  // does not replace covers a file that has appeared since.
  MoveFileNoReplace(building, out.absoluteFilePath());
  say(QStringLiteral("Wrote %1.").arg(out.absoluteFilePath()));
  return qint64(rows.rowCount());
}

int RunReport(int argc, char** argv) {
  // A report runs where there is no display, from cron or a scheduled task.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform plugin is chosen here, so the variable above has to be set first. The charts are
  // widgets and need a QApplication even when nothing is shown.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuarnLoaderLogAnalysis"));
  // Leaves out the program's name and "--report".
  const QStringList args = QApplication::arguments().mid(2);
  ReportRequest request;
  try {
    // Caught apart from the report's own failures: wrong arguments print the usage and return 2, a
    // failed report returns 1.
    request = ParseReportArguments(args, QDateTime::currentDateTime(), ProductionDayStart());
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n%s\n", e.what(), kUsage);
    return 2;
  }
  installAccessLogs();
  QElapsedTimer clock;
  clock.start();
  try {
    const qint64 rows = WriteReport(request, [](const QString& line) {
      std::printf("%s\n", line.toLocal8Bit().constData());
      // Output to a file or pipe is buffered in blocks; without the flush the steps would show up
      // late.
      std::fflush(stdout);
    });
    std::printf("Report of %lld records in %.1f s.\n", static_cast<long long>(rows), clock.elapsed() / 1000.0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "No report: %s\n", ErrorMessage(e).toLocal8Bit().constData());
    return 1;
  }
}

}  // namespace qll
