// qll_bench: times each user action on the real main window (offscreen, scripted dialogs) and the
// same work done directly on the engine in the same run, and prints one line per action.
//   qll_bench --rows N [--work DIR] [--runs K] [--skip ACTIONS]
//   qll_bench --rows N --server "Provider=PostgreSQL;Host=...;Database=...;User ID=..."
//     the drill-down and searches on a PostgreSQL server instead, against libpq running the same SQL
//   qll_bench --rows N --only-year [--server ...]
//     only the year lines: count and first screen, last screen, charts, Export, peak memory
#include <fcntl.h>
#include <sys/stat.h>
#include <glib.h>  // before libmdb, whose header includes it inside extern "C"
#include <libpq-fe.h>
#include <mdbtools.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "app/Report.h"
#include "bench/Generator.h"
#include "charts/EquipmentView.h"
#include "db/AccessLog.h"
#include "db/LogDatabase.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/JetDialect.h"
#include "platform/ado/PostgresProvider.h"
#include "platform/ado/Provider.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

namespace {

using Clock = QElapsedTimer;

double seconds(const std::function<void()>& f) {
  Clock t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.toStdString());
  }
  ~Raw() { sqlite3_close(db); }
  void exec(const QString& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  // Prepare, step every row, read every column; returns rows and their text bytes.
  std::pair<long long, long long> readAll(const QString& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    long long rows = 0, bytes = 0;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int i = 0; i < n; ++i) {
        sqlite3_column_text(st, i);
        bytes += sqlite3_column_bytes(st, i);
      }
    }
    sqlite3_finalize(st);
    return {rows, bytes};
  }
  long long scalar(const QString& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    const long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  }
  QString plan(const QString& sql) {
    sqlite3_stmt* st = nullptr;
    QStringList steps;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return steps.join("; ");
  }
};

QString shortPlan(QString p) {
  p.replace('\n', "; ");
  p = p.simplified();
  return p.size() > 70 ? p.left(67) + "..." : p;
}

// Scripted answers, but the program's own progress boxes (offscreen), so that what they cost is
// in the figures; `boxes` off gives a reporter that does nothing, to measure that cost.
struct BenchDialogs : qll::ScriptedDialogs {
  struct Silent : qll::ProgressReporter {
    bool update(qint64) override { return true; }
  };
  bool boxes = true;
  std::unique_ptr<qll::ProgressReporter> progress(const QString& label, qint64 total) override {
    if (!boxes) return std::make_unique<Silent>();
    return qll::QtDialogs().progress(label, total);
  }
};

double withoutBoxes(BenchDialogs& dialogs, const std::function<void()>& f) {
  dialogs.boxes = false;
  const double t = seconds(f);
  dialogs.boxes = true;
  return t;
}

QString boxCost(double withBoxes, double without) {
  return QString("progress boxes: %1 s without, %2%3%")
      .arg(without, 0, 'f', 3)
      .arg(withBoxes >= without ? "+" : "")
      .arg(without > 0 ? (withBoxes / without - 1) * 100 : 0, 0, 'f', 1);
}

struct Line {
  QString action, data;
  double ours = 0, raw = 0;
  QString target, ourPlan, rawPlan, note;
};

void print(const Line& l) {
  const double ratio = l.raw > 0 ? l.ours / l.raw : 0;
  std::printf("%-34s %-10s %9.3f %9.3f %7.2f  %-8s %s\n", qPrintable(l.action), qPrintable(l.data), l.ours, l.raw, ratio,
              qPrintable(l.target), qPrintable(l.note));
  if (!l.ourPlan.isEmpty() || !l.rawPlan.isEmpty())
    std::printf("    plan ours: %s\n    plan raw : %s\n", qPrintable(shortPlan(l.ourPlan)), qPrintable(shortPlan(l.rawPlan)));
  std::fflush(stdout);
}

void setRange(qll::TQuarnLoaderLogAnalysis_Main& w, const QDateTime& from, const QDateTime& to) {
  for (QDateTimeEdit* p : {w.DateTimePicker1, w.DateTimePicker2, w.DateTimePicker3, w.DateTimePicker4}) p->blockSignals(true);
  w.DateTimePicker1->setDate(from.date());
  w.DateTimePicker2->setTime(from.time());
  w.DateTimePicker3->setDate(to.date());
  w.DateTimePicker4->setTime(to.time());
  for (QDateTimeEdit* p : {w.DateTimePicker1, w.DateTimePicker2, w.DateTimePicker3, w.DateTimePicker4}) p->blockSignals(false);
  w.Change_DTime();
}

long long fileRows(const QString& marker) {
  QFile f(marker);
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
}

// Writes the grid's cells with libxlsxwriter directly, the fastest plain way to make the same file.
// More rows than a sheet holds go on to further sheets, each with the header row.
void writeXlsxDirect(const QString& file, qll::TvaSpread* grid, int rows) {
  constexpr int kSheetRows = 1048575;  // data rows of a sheet under its header row
  lxw_workbook_options opt{};
  opt.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(file.toUtf8().constData(), &opt);
  const int cols = grid->MaxCols();
  QByteArray cell;
  for (int first = 1, sheet = 1; first <= rows || sheet == 1; first += kSheetRows, ++sheet) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, QByteArray("Sheet" + QByteArray::number(sheet)).constData());
    for (int c = 1; c <= cols; ++c) worksheet_write_string(ws, 0, lxw_col_t(c - 1), grid->CellText(c, 0).toUtf8().constData(), nullptr);
    for (int r = first; r <= rows && r < first + kSheetRows; ++r)
      for (int c = 1; c <= cols; ++c) {
        const QByteArrayView b = grid->CellBytes(c, r);
        cell = QByteArray(b.data(), b.size());
        worksheet_write_string(ws, lxw_row_t(r - first + 1), lxw_col_t(c - 1), cell.constData(), nullptr);
      }
  }
  workbook_close(wb);
}

// The process's peak resident set (VmHWM of /proc/self/status) in bytes, -1 when not known.
long long peakResident() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

// Sets the peak back to the present resident set; false when the kernel does not allow it.
bool resetPeakResident() {
  QFile f("/proc/self/clear_refs");
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

QString megabytes(double bytes) { return QString::number(bytes / 1e6, 'f', 1); }

// The program's peak resident set over the actions timed through it: VmHWM set back to the present
// resident set before each and read after it, so that the raw side, which runs in the same
// process, is not counted. Where the kernel does not allow that, the peak of the whole run.
struct PeakWatch {
  bool resets = resetPeakResident();
  long long start = peakResident(), all = 0, part = 0;
  double time(const std::function<void()>& f) {
    if (resets) resetPeakResident();
    const double t = seconds(f);
    const long long p = peakResident();
    part = std::max(part, p);
    all = std::max(all, p);
    return t;
  }
  // The peak since the last call, in MB.
  QString takePart() {
    const QString s = megabytes(double(part));
    part = 0;
    return s;
  }
  void print(const QString& data, std::size_t gridBytes) const {
    std::printf("%-34s %-10s %9s %9s %7s  %-8s %s\n", "peak memory, one year", qPrintable(data), qPrintable(megabytes(double(all))),
                "", "", "< 300 MB",
                qPrintable(QString("MB, VmHWM %1; resident before the year %2 MB; grid %3 MB")
                               .arg(resets ? "over our actions (reset before each)" : "of the whole run, raw side included")
                               .arg(megabytes(double(start)))
                               .arg(megabytes(double(gridBytes)))));
    std::fflush(stdout);
  }
};

// Every cell of rows first..last of the grid as the window reads it; their characters.
long long readScreen(qll::TvaSpread* grid, int first, int last) {
  long long chars = 0;
  for (int r = std::max(first, 1); r <= last; ++r)
    for (int c = 1; c <= grid->MaxCols(); ++c) chars += grid->CellText(c, r).size();
  return chars;
}

// A year of the log: 07:00 of the day a year before the generator's last day to 07:00 of that day.
std::pair<QDateTime, QDateTime> yearRange(const qllbench::GeneratorOptions& gen) {
  return {QDateTime(gen.lastDay.addYears(-1), QTime(7, 0)), QDateTime(gen.lastDay, QTime(7, 0))};
}

// The search's condition: the text from WHERE to (not including) its ORDER BY.
// Rows of a screen of the result grid.
constexpr int kScreen = 30;

// The times of the year's search: ours, raw, the first screen, the raw count, the last screen.
struct YearSearchTimes {
  std::vector<double> ours, raw, screen, rawCount, last;
};

// The year's search line and the scroll line after it, alike on the file and on the server; the
// data column they print.
QString printYearSearch(const qll::TQuarnLoaderLogAnalysis_Main& w, const YearSearchTimes& t, long long counted,
                        const QString& planOurs, const QString& planRaw, const QString& peak) {
  const int rows = w.vaSpread1->MaxRows();
  const QString data = QString("%1 rows").arg(rows);
  print({"search, one year", data, median(t.ours), median(t.raw), "<= 1.2", planOurs, planRaw,
         QString("count and first screen (target < 1 s), the screen %1 s; raw count %2 s, first rows %3 s; count %4, Label2 %5; %6; "
                 "grid memory %7 MB; peak %8 MB")
             .arg(median(t.screen), 0, 'f', 3)
             .arg(median(t.rawCount), 0, 'f', 3)
             .arg(median(t.raw) - median(t.rawCount), 0, 'f', 3)
             .arg(counted)
             .arg(w.Label2->text())
             .arg(w.vaSpread1->IsPaged() ? "paged" : "read whole")
             .arg(megabytes(double(w.vaSpread1->MemoryBytes())))
             .arg(peak)});
  print({"scroll to the last row, one year", data, median(t.last), 0, "< 0.2 s", {}, {},
         QString("rows %1..%2, every cell: %3 ms").arg(rows - kScreen + 1).arg(rows).arg(median(t.last) * 1000, 0, 'f', 1)});
  return data;
}

QString whereOf(const QString& statement) {
  const qsizetype at = statement.indexOf("WHERE"), order = statement.lastIndexOf(" ORDER BY ");
  return statement.mid(at, order > at ? order - at : -1);
}

// The charts of the window with the GROUP BY that counts the same on the engine.
struct EngineChart {
  QString name;
  std::function<void()> build;
  QString groupBy;
};
std::vector<EngineChart> yearCharts(qll::TQuarnLoaderLogAnalysis_Main& w) {
  std::vector<EngineChart> charts = {
      {"daily chart", [&w] { w.BuildDailyChart(); }, "substr(DTIME,1,8), EQP, PROCESS"},
      {"recipe chart", [&w] { w.BuildRecipeChart(); }, "RECIPE, EQP, PROCESS"},
      {"lot chart", [&w] { w.BuildLotChart(); }, "LOT, EQP, PROCESS"},
      {"recipe & lot chart", [&w] { w.BuildRecipeLotChart(); }, "RECIPE, LOT, EQP, PROCESS"},
  };
  if (qll::EquipmentView* view = qll::EquipmentViewOf(w)) {
    // Per production day: the calendar day and whether the time is before the day's start give
    // the production day of every group.
    const QTime start = qll::ProductionDayStart();
    const QString day = start == QTime(0, 0) ? QString("substr(DTIME,1,8)")
                                             : QString("substr(DTIME,1,8), substr(DTIME,9,6) < '%1'").arg(start.toString("HHmmss"));
    charts.push_back({"equipment view", [view] { view->Build(); }, day + ", EQP, PROCESS"});
  }
  return charts;
}

// GET RECIPE and both arrows over the year, everything ticked as the lists come.
void drillDownYear(qll::TQuarnLoaderLogAnalysis_Main& w, const qllbench::GeneratorOptions& gen) {
  const auto [from, to] = yearRange(gen);
  setRange(w, from, to);
  w.GETRECIPEClick();
  w.RecipeToLotClick();
  w.LotToCSTClick();
}

// A year of the log through the window: the count and the first screen, scrolling to the last
// row, the charts, Export, and the program's peak memory over all of them. Raw is SQLite on its
// own copy: COUNT(*) of the search's condition plus its first 30 rows, each chart's GROUP BY,
// libxlsxwriter writing the same cells.
void benchYear(qll::TQuarnLoaderLogAnalysis_Main& w, Raw& raw, const QString& conn, const qllbench::GeneratorOptions& gen,
               int runs, const QString& work, BenchDialogs& dialogs) {
  PeakWatch peak;
  drillDownYear(w, gen);
  std::vector<double> o, r, last, screen, rawCount;
  QString statement;
  long long counted = 0;
  for (int i = 0; i < runs; ++i) {
    o.push_back(peak.time([&] {
      w.SearchClick();
      screen.push_back(seconds([&] { readScreen(w.vaSpread1, 1, kScreen); }));
    }));
    // Scrolling to the end: the last screen of the same result.
    last.push_back(peak.time([&] { readScreen(w.vaSpread1, w.vaSpread1->MaxRows() - kScreen + 1, w.vaSpread1->MaxRows()); }));
    statement = w.SqlText;
    r.push_back(seconds([&] {
      rawCount.push_back(seconds([&] { counted = raw.scalar("SELECT COUNT(*) FROM LD_MAIN " + whereOf(statement)); }));
      raw.readAll(statement + " LIMIT " + QString::number(kScreen));
    }));
  }
  const int rows = w.vaSpread1->MaxRows();
  const QString keys = "SELECT NUM FROM LD_MAIN " + whereOf(statement);
  const QString data = printYearSearch(w, {o, r, screen, rawCount, last}, counted, qll::queryPlan(conn, keys),
                                       raw.plan(statement + " LIMIT " + QString::number(kScreen)), peak.takePart());

  // Each chart of the year's result against its GROUP BY.
  const QString where = whereOf(statement);
  for (const EngineChart& c : yearCharts(w)) {
    std::vector<double> oc, rc;
    const QString sql = "SELECT " + c.groupBy + ", COUNT(*) FROM LD_MAIN " + where + " GROUP BY " + c.groupBy;
    for (int i = 0; i < runs; ++i) {
      oc.push_back(peak.time(c.build));
      rc.push_back(seconds([&] { raw.readAll(sql); }));
    }
    print({c.name + ", one year", data, median(oc), median(rc), "<= 1.2", {}, {}, "peak " + peak.takePart() + " MB"});
  }

  // Export of the year to .xlsx. Refused as more than a sheet holds: the first 1,048,575 rows.
  const QString file = work + "/export-year.xlsx", direct = work + "/direct-year.xlsx";
  const auto exportOnce = [&](QString& message) {
    QFile::remove(file);
    const std::size_t before = dialogs.shown.size();
    dialogs.fileAnswers = {file};
    const double t = peak.time([&] { w.ExportClick(); });
    QStringList said;
    for (std::size_t i = before; i < dialogs.shown.size(); ++i)
      if (dialogs.shown[i].kind != qll::ScriptedDialogs::Shown::Kind::FileDialog &&
          dialogs.shown[i].kind != qll::ScriptedDialogs::Shown::Kind::Progress)
        said << dialogs.shown[i].text.split('\n', Qt::SkipEmptyParts).join(' ');
    message = said.join(" / ");
    return t;
  };
  QString message;
  const double first = exportOnce(message);
  int count = rows;
  if (message.contains("holds at most")) {
    print({QString("Export %1 rows to .xlsx").arg(rows), "", first, 0, "", {}, {}, "refused: " + message});
    count = std::min(rows, 1048575);
    w.vaSpread1->SetMaxRows(count);
  }
  {
    std::vector<double> oe, re;
    for (int i = 0; i < runs; ++i) {
      if (i > 0 || count != rows) oe.push_back(exportOnce(message));
      else oe.push_back(first);
      re.push_back(seconds([&] { writeXlsxDirect(direct, w.vaSpread1, count); }));
    }
    print({QString("Export %1 rows to .xlsx, one year").arg(count), "", median(oe), median(re), "<= 2", {}, {},
           message + QString(" (raw = libxlsxwriter, constant memory; %1 MB file); peak %2 MB")
                         .arg(megabytes(double(QFileInfo(file).size())))
                         .arg(peak.takePart())});
  }
  QFile::remove(file);
  QFile::remove(direct);
  peak.print(data, w.vaSpread1->MemoryBytes());
}

// libpq with nothing around it: run the statement as the server takes it, touch every value.
struct RawServer {
  PGconn* conn = nullptr;
  explicit RawServer(const QString& connectionString) {
    std::vector<QByteArray> keep;
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : qll::postgresConnectionParameters(qll::parseConnectionString(connectionString))) {
      keep.push_back(k);
      keep.push_back(v);
    }
    for (std::size_t i = 0; i < keep.size(); i += 2) {
      keys.push_back(keep[i].constData());
      values.push_back(keep[i + 1].constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
  }
  ~RawServer() { PQfinish(conn); }
  long long readAll(const QString& jetSql) { return readServerSql(translated(jetSql)); }
  static QString translated(const QString& jetSql) { return qll::translateJetSql(jetSql, qll::SqlEngine::PostgreSQL).sql; }
  // The first value of the first row of a statement in the server's own dialect.
  long long scalar(const QString& sql) {
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    const long long v = ok && PQntuples(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
    const std::string m = ok ? std::string() : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(m);
    return v;
  }
  long long readServerSql(const QString& text) {
    const QByteArray sql = text.toUtf8();
    PGresult* r = PQexec(conn, sql.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      const std::string m = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(m);
    }
    long long bytes = 0;
    const int rows = PQntuples(r), cols = PQnfields(r);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) bytes += PQgetlength(r, i, j) + (PQgetvalue(r, i, j)[0] != 0);
    PQclear(r);
    return bytes;
  }
};

// The generated log copied onto the server (in the schema qll_bench), then the drill-down and the
// searches through the main window against the same statements on plain libpq.
int runServer(const QString& server, const QString& fileDb, long long rows, const qllbench::GeneratorOptions& gen,
              int runs, const QString& work, const QString& appDir, bool onlyYear) {
  const QString conn = server + ";options=-c search_path=qll_bench";
  qll::openConnection(server)->execute("CREATE SCHEMA IF NOT EXISTS qll_bench");
  auto db = qll::openConnection(conn);
  for (const QString& s : qll::LogSchemaStatements()) db->execute(s);
  long long inFile = 0;
  {
    Raw src(fileDb);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(src.db, "SELECT count(*) FROM LD_MAIN", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) inFile = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  if (db->query("SELECT count(*) FROM LD_MAIN").columns[0].text(0).toLongLong() != inFile) {
    std::printf("copying %lld rows (of %lld generated) onto the server ...\n", inFile, rows);
    const double t = seconds([&] {
      db->execute("TRUNCATE LD_MAIN RESTART IDENTITY");
      Raw src(fileDb);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(src.db, "SELECT DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS FROM LD_MAIN ORDER BY NUM", -1, &st, nullptr);
      qll::RowSet chunk;
      chunk.names = QStringList({"DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"});
      chunk.columns.resize(7);
      bool more = true;
      while (more) {
        more = sqlite3_step(st) == SQLITE_ROW;
        if (more)
          for (int c = 0; c < 7; ++c)
            chunk.columns[std::size_t(c)].append(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                                sqlite3_column_bytes(st, c)));
        if (chunk.rowCount() >= 500000 || (!more && chunk.rowCount() > 0)) {
          db->appendRows("LD_MAIN", chunk);
          chunk.columns.assign(7, qll::TextColumn());
        }
      }
      sqlite3_finalize(st);
      db->execute("VACUUM ANALYZE LD_MAIN");
    });
    std::printf("copied in %.1f s\n", t);
  }
  const QString link = work + "/server.udl";
  {
    QFile f(link);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(conn.toUtf8() + "\n");
  }
  std::printf("\n%-34s %-10s %9s %9s %7s  %-8s\n", "action (PostgreSQL)", "data", "ours [s]", "raw [s]", "ratio", "target");
  RawServer raw(conn);
  qll::ScriptedDialogs dialogs;
  QDir::setCurrent(appDir);
  qll::TQuarnLoaderLogAnalysis_Main w(dialogs);
  w.DBFileName = link;
  const QString statementConn = qll::StatementConnectionString(link);
  auto compare = [&](const QString& name, const QString& data, const QString& target, const std::function<void()>& ours) {
    std::vector<double> o, r;
    QString statement;
    // The statement is the window's; one of ours runs first. Then the two take turns at going first.
    o.push_back(seconds(ours));
    statement = w.SqlText;
    r.push_back(seconds([&] { raw.readAll(statement); }));
    for (int i = 1; i < runs + runs % 2; ++i) {
      const auto theirs = [&] { r.push_back(seconds([&] { raw.readAll(statement); })); };
      if (i % 2) theirs();
      o.push_back(seconds(ours));
      if (i % 2 == 0) theirs();
    }
    print({name, data, median(o), median(r), target, qll::queryPlan(statementConn, statement), QString(), {}});
  };
  if (!onlyYear) {
    const QDate day = gen.lastDay.addDays(-2);
    setRange(w, QDateTime(day, QTime(7, 0)), QDateTime(day.addDays(1), QTime(7, 0)));
    compare("GET RECIPE, one day", "1 day", "<= 1.3", [&] { w.GETRECIPEClick(); });
    compare("first arrow, one day, all ticked", "1 day", "<= 1.3", [&] { w.RecipeToLotClick(); });
    compare("second arrow, one day, all ticked", "1 day", "<= 1.3", [&] { w.LotToCSTClick(); });
    compare("search, one day", "1 day", "<= 1.3", [&] { w.SearchClick(); });
    std::printf("    (one-day search: %d rows in the grid, Label2 %s; messages: %s)\n", w.vaSpread1->MaxRows(),
                qPrintable(w.Label2->text()), qPrintable(dialogs.texts().join(" / ")));
    setRange(w, QDateTime(gen.lastDay.addDays(-30), QTime(7, 0)), QDateTime(gen.lastDay, QTime(7, 0)));
    w.GETRECIPEClick();
    w.RecipeToLotClick();
    w.LotToCSTClick();
    compare("search, 30 days", QString("30 days"), "<= 2", [&] { w.SearchClick(); });
    std::printf("    (30-day search: %d rows in the grid)\n", w.vaSpread1->MaxRows());
  }

  // A year: the count and the first screen, the last screen and the charts, against libpq's
  // COUNT(*) of the condition plus the first 30 rows, and each chart's GROUP BY. Turns as above.
  const auto inTurns = [&](const std::function<void()>& ours, const std::function<void()>& theirs, std::vector<double>& o,
                           std::vector<double>& r) {
    for (int i = 0; i < runs + runs % 2; ++i) {
      if (i % 2) r.push_back(seconds(theirs));
      o.push_back(seconds(ours));
      if (i % 2 == 0) r.push_back(seconds(theirs));
    }
  };
  PeakWatch peak;
  drillDownYear(w, gen);
  std::vector<double> o, r, last, screen, rawCount;
  long long counted = 0;
  inTurns(
      [&] {
        peak.time([&] {
          w.SearchClick();
          screen.push_back(seconds([&] { readScreen(w.vaSpread1, 1, kScreen); }));
        });
      },
      [&] {
        const QString statement = RawServer::translated(w.SqlText);
        rawCount.push_back(seconds([&] { counted = raw.scalar("SELECT COUNT(*) FROM LD_MAIN " + whereOf(statement)); }));
        raw.readServerSql(statement + " LIMIT " + QString::number(kScreen));
      },
      o, r);
  for (int i = 0; i < runs; ++i)
    last.push_back(peak.time([&] { readScreen(w.vaSpread1, w.vaSpread1->MaxRows() - kScreen + 1, w.vaSpread1->MaxRows()); }));
  const QString data = printYearSearch(w, {o, r, screen, rawCount, last}, counted,
                                       qll::queryPlan(statementConn, w.SqlText), QString(), peak.takePart());
  const QString where = whereOf(RawServer::translated(w.SqlText));
  for (const EngineChart& c : yearCharts(w)) {
    std::vector<double> oc, rc;
    const QString sql = "SELECT " + c.groupBy + ", COUNT(*) FROM LD_MAIN " + where + " GROUP BY " + c.groupBy;
    inTurns([&] { peak.time(c.build); }, [&] { raw.readServerSql(sql); }, oc, rc);
    print({c.name + ", one year", data, median(oc), median(rc), "<= 1.2", {}, {}, "peak " + peak.takePart() + " MB"});
  }
  peak.print(data, w.vaSpread1->MemoryBytes());
  return 0;
}

}  // namespace

// libmdb reading every row of LD_MAIN and the same rows inserted into an empty log in one
// transaction: the least a conversion has to do.
long long rawConvert(const QString& accessFile, const QString& target) {
  qllbench::CreateEmptyLogDatabase(target);
  Raw out(target);
  MdbHandle* mdb = mdb_open(accessFile.toLocal8Bit().constData(), MDB_NOFLAGS);
  if (!mdb) throw std::runtime_error("libmdb cannot open " + accessFile.toStdString());
  char name[] = "LD_MAIN";
  MdbTableDef* table = mdb_read_table_by_name(mdb, name, MDB_TABLE);
  if (!table) throw std::runtime_error("no LD_MAIN");
  mdb_read_columns(table);
  std::vector<std::vector<char>> values(table->num_cols, std::vector<char>(MDB_BIND_SIZE));
  std::vector<int> lengths(table->num_cols);
  for (unsigned c = 0; c < table->num_cols; ++c) mdb_bind_column(table, int(c) + 1, values[c].data(), &lengths[c]);
  mdb_rewind_table(table);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(out.db, "INSERT INTO LD_MAIN (NUM,DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (?,?,?,?,?,?,?,?)", -1, &st,
                     nullptr);
  out.exec("BEGIN");
  long long rows = 0;
  while (mdb_fetch_row(table)) {
    for (unsigned c = 0; c < 8 && c < table->num_cols; ++c)
      sqlite3_bind_text(st, int(c) + 1, values[c].data(), lengths[c], SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
    ++rows;
  }
  out.exec("COMMIT");
  sqlite3_finalize(st);
  mdb_free_tabledef(table);
  mdb_close(mdb);
  return rows;
}

// Converting the big Access log and opening an unchanged one again.
void benchAccess(const QString& packed, const QString& work, int runs, BenchDialogs& dialogs) {
  if (!QFileInfo::exists(packed)) {
    std::printf("(no %s: Access lines left out)\n", qPrintable(packed));
    return;
  }
  const QString folder = work + "/access";
  const QString log = folder + "/DataBase/LoadData.mdb";
  QDir().mkpath(folder + "/DataBase");
  if (!QFileInfo::exists(log)) {
    QProcess gunzip;
    gunzip.setStandardOutputFile(log);
    gunzip.start("gzip", {"-dc", packed});
    if (!gunzip.waitForFinished(300000) || gunzip.exitCode() != 0) throw std::runtime_error("cannot unpack " + packed.toStdString());
  }
  qll::accessReadSettings().program = QStringLiteral(QLL_ACCESS_READER);
  qputenv("XDG_CACHE_HOME", (folder + "/cache").toUtf8());
  std::vector<double> o, r;
  long long rows = 0;
  for (int i = 0; i < runs; ++i) {
    const QString ours = folder + "/converted.mdb", raw = folder + "/converted-raw.mdb";
    QFile::remove(ours);
    QFile::remove(raw);
    o.push_back(seconds([&] { rows = qll::convertAccessLog(log, ours, {}); }));
    r.push_back(seconds([&] { rawConvert(log, raw); }));
  }
  print({"convert Access log", QString("%1 rows").arg(rows), median(o), median(r), "<= 1.5", {}, {},
         "raw = libmdb + one insert transaction"});

  // The window on the Access log: the first start makes the working copy, later opens read nothing.
  QDir::setCurrent(folder);
  QDir(folder + "/cache").removeRecursively();
  double first = seconds([&] { qll::TQuarnLoaderLogAnalysis_Main w(dialogs); });
  qll::TQuarnLoaderLogAnalysis_Main w(dialogs);
  std::vector<double> again;
  for (int i = 0; i < std::max(runs, 5); ++i) {
    dialogs.fileAnswers = {log};
    again.push_back(seconds([&] { w.OpenDBClick(); }));
  }
  print({"first start on an Access log", QString("%1 rows").arg(rows), first, 0, "", {}, {}, "working copy made"});
  print({"Open DB, unchanged Access log", QString("%1 rows").arg(rows), median(again), 0, "<= 0.1 s", {}, {},
         QString("nothing read: %1 ms").arg(median(again) * 1000, 0, 'f', 2)});

  // Following the log, against its first opening (the raw column): after it grew (the sync pair,
  // the larger put in the smaller's place) and after its time was touched with nothing changed.
  {
    const QString syncDir = QFileInfo(packed).absolutePath() + "/../sync";
    const QString grow = folder + "/grow.mdb";
    std::vector<double> opened, grew;
    qint64 openedPages = 0, grewPages = 0;
    for (int i = 0; i < runs; ++i) {
      QDir(folder + "/cache").removeRecursively();
      QFile::remove(grow);
      QFile::copy(syncDir + "/grow_200.mdb", grow);
      opened.push_back(seconds([&] { openedPages = qll::syncAccessLog(grow).pagesRead; }));
      QFile::remove(grow);
      QFile::copy(syncDir + "/grow_300.mdb", grow);
      grew.push_back(seconds([&] { grewPages = qll::syncAccessLog(grow).pagesRead; }));
    }
    print({"re-search after the log grew", "200+100 rows", median(grew), median(opened), "", {}, {},
           QString("data pages read %1, first opening %2").arg(grewPages).arg(openedPages)});
    std::vector<double> touched;
    qint64 touchedPages = 0;
    for (int i = 0; i < std::max(runs, 5); ++i) {
      ::utimensat(AT_FDCWD, QFile::encodeName(log).constData(), nullptr, 0);
      touched.push_back(seconds([&] { touchedPages = qll::syncAccessLog(log).pagesRead; }));
    }
    print({"re-search, log touched but unchanged", QString("%1 rows").arg(rows), median(touched), first, "", {}, {},
           QString("data pages read %1; raw = first start").arg(touchedPages)});
  }

  // The drill-down and the search on the working copy, against the same statements run directly
  // on that copy. The log holds a few hundred rows a day: a year of it is the range.
  const QString copy = qll::accessCopyPath(log);
  Raw raw(copy);
  QString ini;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "SELECT EQP, group_concat(PROCESS, char(9)) FROM (SELECT DISTINCT EQP, PROCESS FROM LD_MAIN "
                       "WHERE EQP <> '' AND PROCESS <> '' ORDER BY 1, 2) GROUP BY EQP",
                       -1, &st, nullptr);
    for (int e = 1; sqlite3_step(st) == SQLITE_ROW; ++e) {
      const QStringList processes = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).split('\t');
      ini += QStringLiteral("[Folder/Equipment%1]\nEquipID=%2\nProcessNO=%3\nProcessNO2=%4\n\n")
                 .arg(e)
                 .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), processes.value(0),
                      processes.value(1, QStringLiteral("*")));
    }
    sqlite3_finalize(st);
  }
  QDateTime firstDay;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.db, "SELECT min(DTIME) FROM LD_MAIN WHERE DTIME <> ''", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW)
      firstDay = QDateTime::fromString(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "yyyyMMddHHmmss");
    sqlite3_finalize(st);
  }
  const QString iniPath = QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltor System", "Norvane").fileName();
  QFile iniFile(iniPath);
  iniFile.open(QIODevice::ReadOnly);
  const QByteArray keptIni = iniFile.readAll();
  iniFile.close();
  const auto writeIni = [&](const QByteArray& text) {
    QFile f(iniPath);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
  };
  writeIni(ini.toUtf8());
  {
    qll::TQuarnLoaderLogAnalysis_Main aw(dialogs);
    const QDateTime from(firstDay.date().addDays(1), QTime(7, 0));
    setRange(aw, from, from.addDays(365));
    auto compare = [&](const QString& name, const std::function<void()>& ours) {
      std::vector<double> o, r;
      QString statement;
      for (int i = 0; i < runs; ++i) {
        o.push_back(seconds(ours));
        statement = aw.SqlText;
        r.push_back(seconds([&] { raw.readAll(statement); }));
      }
      print({name, "365 days", median(o), median(r), "as file", {}, {}, "raw = the same SQL on the working copy"});
    };
    compare("GET RECIPE, Access log", [&] { aw.GETRECIPEClick(); });
    compare("first arrow, Access log", [&] { aw.RecipeToLotClick(); });
    compare("second arrow, Access log", [&] { aw.LotToCSTClick(); });
    compare("search, Access log", [&] { aw.SearchClick(); });
    std::printf("    (Access search: %d rows in the grid, Label2 %s)\n", aw.vaSpread1->MaxRows(), qPrintable(aw.Label2->text()));
  }
  writeIni(keptIni);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qll::QuarnApplication app(argc, argv);
  QCommandLineParser p;
  p.addHelpOption();
  p.addOption({"rows", "Rows in the log database.", "N", "1000000"});
  p.addOption({"work", "Work folder (databases are kept there between runs).", "DIR", "bench-work"});
  p.addOption({"runs", "Runs per action; the median is printed.", "K", "3"});
  p.addOption({"server", "Time the drill-down and searches on this PostgreSQL server instead.", "CONNECTION"});
  p.addOption({"access", "The packed Access log to convert (.mdb.gz).", "FILE",
               QStringLiteral(QLL_SOURCE_DIR "/../shared/access/big/ld_300k_v2000.mdb.gz")});
  p.addOption({"only-access", "Only the Access lines."});
  p.addOption({"only-day", "Only start-up, the drill-down, the one-day search and Delete (for profiling)."});
  p.addOption({"only-year", "Only the year lines (with --server: only those on the server)."});
  p.process(app);
  const long long rows = p.value("rows").toLongLong();
  const int runs = std::max(1, p.value("runs").toInt());
  const QString work = QDir(p.value("work")).absolutePath();
  const QString appDir = work + "/app";
  const QString dbPath = appDir + "/DataBase/LoadData.mdb";
  const QString rawPath = work + "/raw.db";
  QDir().mkpath(work + "/config/Veltor System");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work + "/config");

  qllbench::GeneratorOptions gen;
  gen.rows = rows;
  gen.lastDay = QDate(2026, 1, 31);
  try {
    if (fileRows(work + "/rows.txt") != rows) {
      std::printf("generating %lld rows ...\n", rows);
      QFile::remove(dbPath);
      QFile::remove(rawPath);
      const double t = seconds([&] {
        qllbench::CreateEmptyLogDatabase(dbPath);
        qllbench::GenerateLog(dbPath, gen);
      });
      std::printf("generated in %.1f s\n", t);
      QFile ini(work + "/config/Veltor System/Norvane.conf");
      ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
      ini.write(qllbench::EquipmentIni(gen).toUtf8());
      ini.close();
      QFile::copy(dbPath, rawPath);
      Raw(rawPath).exec("ANALYZE");
      QFile m(work + "/rows.txt");
      m.open(QIODevice::WriteOnly | QIODevice::Truncate);
      m.write(QByteArray::number(rows));
    }
    if (p.isSet("server")) return runServer(p.value("server"), dbPath, rows, gen, runs, work, appDir, p.isSet("only-year"));
    const QString emptyDir = work + "/empty";
    if (!QFileInfo::exists(emptyDir + "/DataBase/LoadData.mdb")) qllbench::CreateEmptyLogDatabase(emptyDir + "/DataBase/LoadData.mdb");

    std::printf("\n%-34s %-10s %9s %9s %7s  %-8s\n", "action", "data", "ours [s]", "raw [s]", "ratio", "target");
    Raw raw(rawPath);
    BenchDialogs dialogs;
    if (p.isSet("only-access")) {
      benchAccess(p.value("access"), work, runs, dialogs);
      return 0;
    }

    const bool onlyYear = p.isSet("only-year");
    // Start-up with the big database against start-up with an empty one.
    if (!onlyYear) {
      std::vector<double> full, empty;
      for (int i = 0; i < std::max(runs, 10) * 2 + 1; ++i) {  // short and noisy: many samples
        QDir::setCurrent(emptyDir);
        empty.push_back(seconds([&] { qll::TQuarnLoaderLogAnalysis_Main w(dialogs); }));
        QDir::setCurrent(appDir);
        full.push_back(seconds([&] { qll::TQuarnLoaderLogAnalysis_Main w(dialogs); }));
      }
      print({"start-up (FormCreate)", QString("%1 rows").arg(rows), median(full), median(empty), "<= 1.2", {}, {},
             "raw = start-up on an empty database"});
    }

    QDir::setCurrent(appDir);
    qll::TQuarnLoaderLogAnalysis_Main w(dialogs);
    const QString conn = qll::StatementConnectionString(dbPath);
    if (onlyYear) {
      benchYear(w, raw, conn, gen, runs, work, dialogs);
      return 0;
    }
    const QDate day = gen.lastDay.addDays(-2);
    const QDateTime dayFrom(day, QTime(7, 0)), dayTo(day.addDays(1), QTime(7, 0));

    auto compare = [&](const QString& name, const QString& data, const QString& target,
                       const std::function<void()>& ours, const std::function<QString()>& sql) {
      std::vector<double> o, r;
      QString statement;
      for (int i = 0; i < runs; ++i) {
        o.push_back(seconds(ours));
        statement = sql();
        r.push_back(seconds([&] { raw.readAll(statement); }));
      }
      print({name, data, median(o), median(r), target, qll::queryPlan(conn, statement), raw.plan(statement), {}});
    };

    setRange(w, dayFrom, dayTo);
    compare("GET RECIPE, one day", "1 day", "<= 1.2", [&] { w.GETRECIPEClick(); }, [&] { return w.SqlText; });
    compare("first arrow, one day, all ticked", "1 day", "<= 1.2", [&] { w.RecipeToLotClick(); }, [&] { return w.SqlText; });
    compare("second arrow, one day, all ticked", "1 day", "<= 1.2", [&] { w.LotToCSTClick(); }, [&] { return w.SqlText; });
    {
      std::vector<double> o, r;
      QString statement;
      std::vector<double> quiet;
      for (int i = 0; i < runs; ++i) {
        o.push_back(seconds([&] { w.SearchClick(); }));
        statement = w.SqlText;
        r.push_back(seconds([&] { raw.readAll(statement); }));
        quiet.push_back(withoutBoxes(dialogs, [&] { w.SearchClick(); }));
        raw.readAll(statement);  // each of ours after a raw run, as the first
      }
      print({"search, one day", "1 day", median(o), median(r), "<= 1.2", qll::queryPlan(conn, statement), raw.plan(statement),
             boxCost(median(o), median(quiet))});
    }
    std::printf("    (one-day search: %d rows in the grid, Label2 %s)\n", w.vaSpread1->MaxRows(), qPrintable(w.Label2->text()));

    // The report of one production day without the window: its statement, counting, workbook and
    // chart images, against the same statement read directly.
    {
      std::vector<double> o, r;
      qll::ReportRequest report;
      report.from = dayFrom;
      report.to = dayTo;
      report.database = dbPath;
      report.out = work + "/report.xlsx";
      report.dayStart = QTime(7, 0);
      qint64 reported = 0;
      const QString statement = qll::ReportStatement(report);
      for (int i = 0; i < runs; ++i) {
        QFile::remove(report.out);
        o.push_back(seconds([&] { reported = qll::WriteReport(report, [](const QString&) {}); }));
        r.push_back(seconds([&] { raw.readAll(statement); }));
      }
      print({"report, one production day", "1 day", median(o), median(r), "", {}, {},
             QString("%1 records, %2 KiB workbook; raw = its statement alone%3")
                 .arg(reported)
                 .arg(QFileInfo(report.out).size() / 1024)
                 .arg(statement == w.SqlText ? ", the one-day search's" : "")});
      QFile::remove(report.out);
    }

    // Delete of 10,000 selected rows of a one-day result; another day than the one measured above,
    // so that later runs of this program find the same data there. Each run takes rows away: a day
    // with too few left gives way to the day before.
    {
      std::vector<double> o, r;
      QDate delDay = gen.lastDay.addDays(-5);
      const auto searchDay = [&] {
        setRange(w, QDateTime(delDay, QTime(7, 0)), QDateTime(delDay.addDays(1), QTime(7, 0)));
        w.GETRECIPEClick();
        w.RecipeToLotClick();
        w.LotToCSTClick();
        w.SearchClick();
      };
      // Searches back from delDay for a day with 20,000 rows left, selects its first 10,000 and
      // answers the confirmation; their NUMs as a list, or nothing when no day is left.
      const auto selectRows = [&]() -> QString {
        searchDay();
        for (int back = 0; back < 60 && w.vaSpread1->MaxRows() < 20000; ++back) {
          delDay = delDay.addDays(-1);
          searchDay();
        }
        if (w.vaSpread1->MaxRows() < 20000) return {};
        QStringList nums;
        for (int row = 1; row <= 10000; ++row) nums << w.vaSpread1->CellText(1, row);
        w.vaSpread1->ClearSelection();
        w.vaSpread1->AddSelection(-1, 1, -1, 10000);
        dialogs.confirmAnswers = {true};
        return nums.join(',');
      };
      const int deleteRuns = runs + runs % 2;  // as often first as second
      for (int i = 0; i < deleteRuns; ++i) {
        // The raw side deletes the same rows from its own copy, so that both files keep the same rows.
        const QString nums = selectRows();
        if (nums.isEmpty()) break;
        const auto ours = [&] { o.push_back(seconds([&] { w.DeleteClick(); })); };
        const auto direct = [&] {
          r.push_back(seconds([&] {
            raw.exec("BEGIN");
            raw.exec("DELETE FROM LD_MAIN WHERE NUM IN (" + nums + ")");
            raw.exec("COMMIT");
          }));
        };
        // Whichever goes second finds the machine's caches warm, so the two take turns at going first.
        if (i % 2 == 0) {
          ours();
          direct();
        } else {
          direct();
          ours();
        }
      }
      // The same Delete with the progress boxes off, on rows of the day before.
      std::vector<double> quiet;
      dialogs.boxes = false;
      for (int i = 0; i < runs; ++i) {
        delDay = delDay.addDays(-1);
        const QString nums = selectRows();
        if (nums.isEmpty()) break;
        quiet.push_back(seconds([&] { w.DeleteClick(); }));
        // The raw copy loses the same rows, untimed, so that later lines compare the same data.
        raw.exec("DELETE FROM LD_MAIN WHERE NUM IN (" + nums + ")");
      }
      dialogs.boxes = true;
      print({"Delete of 10,000 selected rows", QString("%1 rows").arg(rows), median(o), median(r), "<= 1.2", {}, {},
             boxCost(median(o), median(quiet))});
    }
    if (p.isSet("only-day")) return 0;

    // Thirty days.
    setRange(w, QDateTime(gen.lastDay.addDays(-30), QTime(7, 0)), QDateTime(gen.lastDay, QTime(7, 0)));
    w.GETRECIPEClick();
    w.RecipeToLotClick();
    w.LotToCSTClick();
    {
      std::vector<double> o, r;
      long long textBytes = 0;
      QString statement;
      std::vector<double> quiet;
      for (int i = 0; i < runs; ++i) {
        o.push_back(seconds([&] { w.SearchClick(); }));
        statement = w.SqlText;
        r.push_back(seconds([&] { textBytes = raw.readAll(statement).second; }));
        quiet.push_back(withoutBoxes(dialogs, [&] { w.SearchClick(); }));
        raw.readAll(statement);
      }
      const double mem = double(w.vaSpread1->MemoryBytes()) / double(std::max<long long>(textBytes, 1));
      print({"search, 30 days", QString("%1 rows").arg(w.vaSpread1->MaxRows()), median(o), median(r), "<= 0.8",
             qll::queryPlan(conn, statement), raw.plan(statement),
             QString("grid memory %1 MB = %2 x text bytes (target <= 1.4); ").arg(w.vaSpread1->MemoryBytes() / 1e6, 0, 'f', 1).arg(mem, 0, 'f', 2) +
                 boxCost(median(o), median(quiet))});
    }

    // Charts on the thirty-day result, against GROUP BY counting the same in SQLite.
    const QString where = w.SqlText.mid(w.SqlText.indexOf("WHERE")).replace(" ORDER BY NUM", "");
    struct ChartCase {
      const char* name;
      std::function<void()> build;
      QString groupBy;
    } charts[] = {
        {"daily chart", [&] { w.BuildDailyChart(); }, "substr(DTIME,1,8), EQP, PROCESS"},
        {"recipe chart", [&] { w.BuildRecipeChart(); }, "RECIPE, EQP, PROCESS"},
        {"lot chart", [&] { w.BuildLotChart(); }, "LOT, EQP, PROCESS"},
        {"recipe & lot chart", [&] { w.BuildRecipeLotChart(); }, "RECIPE, LOT, EQP, PROCESS"},
    };
    for (const ChartCase& c : charts) {
      std::vector<double> o, r;
      const QString sql = "SELECT " + c.groupBy + ", COUNT(*) FROM LD_MAIN " + where + " GROUP BY " + c.groupBy;
      for (int i = 0; i < runs; ++i) {
        o.push_back(seconds(c.build));
        r.push_back(seconds([&] { raw.readAll(sql); }));
      }
      print({c.name, QString("%1 rows").arg(w.vaSpread1->MaxRows()), median(o), median(r), "<= 1", {}, {}, {}});
    }

    // Export: 65,535 rows to .xls and 1,000,000 rows to .xlsx, against libxlsxwriter writing the same cells.
    for (const auto& [wanted, ext] : {std::pair<int, const char*>{65535, "xls"}, {1000000, "xlsx"}}) {
      const int count = std::min(wanted, w.vaSpread1->MaxRows());
      w.vaSpread1->SetMaxRows(count);
      std::vector<double> o, r;
      const QString file = work + "/export." + ext;
      for (int i = 0; i < runs; ++i) {
        QFile::remove(file);
        dialogs.fileAnswers = {file};
        o.push_back(seconds([&] { w.ExportClick(); }));
        r.push_back(seconds([&] { writeXlsxDirect(work + "/direct.xlsx", w.vaSpread1, count); }));
      }
      print({QString("Export %1 rows to .%2").arg(count).arg(ext), "", median(o), median(r), "<= 2", {}, {},
             (dialogs.texts().isEmpty() ? QString() : dialogs.texts().last()) + " (raw = libxlsxwriter, constant memory)"});
      w.SearchClick();
    }

    // Open File of a 100,000-row .xlsx, against openpyxl's read-only load of the same sheet.
    const QString xlsx = work + "/100k.xlsx";
    {
      w.vaSpread1->SetMaxRows(100000);
      QFile::remove(xlsx);
      dialogs.fileAnswers = {xlsx};
      w.ExportClick();
      std::vector<double> o;
      for (int i = 0; i < runs; ++i) {
        dialogs.fileAnswers = {xlsx};
        o.push_back(seconds([&] { w.OpenFileXSLClick(); }));
      }
      double py = 0;
      QProcess proc;
      proc.start("/usr/bin/python3", {"-c",
                                      "import sys,time\ntry:\n import openpyxl\nexcept ImportError:\n print(-1); sys.exit()\n"
                                      "t=time.time(); wb=openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                                      "n=sum(1 for r in wb.worksheets[0].iter_rows(values_only=True)); print(time.time()-t)",
                                      xlsx});
      proc.waitForFinished(600000);
      py = proc.readAllStandardOutput().trimmed().toDouble();
      std::vector<double> quiet;
      for (int i = 0; i < runs; ++i)
        quiet.push_back(withoutBoxes(dialogs, [&] {
          dialogs.fileAnswers = {xlsx};
          w.OpenFileXSLClick();
        }));
      const QString cost = boxCost(median(o), median(quiet));
      print({"Open File of a 100,000-row .xlsx", QString("%1 rows").arg(w.vaSpread1->MaxRows()), median(o), py, "<= 0.5",
             {}, {}, (py < 0 ? "python3-openpyxl not installed" : "raw = openpyxl read-only load; ") + cost});
    }

    // Import of those rows into an empty database, against raw SQLite running the same INSERT texts.
    {
      std::vector<double> o, r;
      QStringList inserts;
      for (int row = 1; row <= w.vaSpread1->MaxRows(); ++row)
        inserts << "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (" + w.BuildValuesList(w.vaSpread1, 8, row);
      const QString keepDb = w.DBFileName;
      for (int i = 0; i < runs; ++i) {
        const QString target = work + "/import.mdb", rawTarget = work + "/import-raw.mdb";
        QFile::remove(target);
        QFile::remove(rawTarget);
        qllbench::CreateEmptyLogDatabase(target);
        qllbench::CreateEmptyLogDatabase(rawTarget);
        w.DBFileName = target;
        dialogs.confirmAnswers = {true};
        o.push_back(seconds([&] { w.ImportClick(); }));
        Raw ri(rawTarget);
        r.push_back(seconds([&] {
          ri.exec("BEGIN");
          for (const QString& s : inserts) ri.exec(s);
          ri.exec("COMMIT");
        }));
      }
      w.DBFileName = keepDb;
      print({"Import of 100,000 rows", "", median(o), median(r), "<= 2", {}, {}, {}});
    }
    benchYear(w, raw, conn, gen, runs, work, dialogs);
    benchAccess(p.value("access"), work, runs, dialogs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
