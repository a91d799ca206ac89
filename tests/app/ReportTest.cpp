/*
 * Checks the report at three levels: WriteReport called directly and its workbook read back,
 * ParseReportArguments fed argument lists with a fixed current time, and the built program run as
 * a process. Expected figures come from SQL run straight on the sample log's database, so the
 * workbook is measured against the data itself. Failures are checked by a part of their message,
 * and by the output folder and existing files staying as they were.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <map>

#include "SampleLog.h"
#include "TestSupport.h"
#include "app/Report.h"
#include "platform/common/Error.h"
#include "platform/workbook/Workbook.h"

using qlltest::SampleLog;

namespace {

// Takes 14 digits, yyyyMMddHHmmss; other text gives an invalid QDateTime without an error.
QDateTime at(const char* t14) { return QDateTime::fromString(QString::fromLatin1(t14), "yyyyMMddHHmmss"); }

// A valid request with no equipment chosen and days starting at 07:00; the failure cases spoil one
// field of it.
qll::ReportRequest request(const SampleLog& log, const QString& out, const char* from, const char* to) {
  qll::ReportRequest r;
  r.from = at(from);
  r.to = at(to);
  r.database = log.env.dbPath();
  r.out = out;
  r.dayStart = QTime(7, 0);
  return r;
}

qll::workbook::Sheet sheetNamed(const QString& file, const QString& name) {
  QStringList names;
  qll::workbook::sheetNames(file, names);
  const qsizetype i = names.indexOf(name);
  // A missing sheet throws with the names that do exist, so the test fails with a useful text and
  // readSheet never gets index -1.
  if (i < 0) throw std::runtime_error(("no sheet " + name + " in " + names.join(',')).toStdString());
  qll::workbook::Sheet s;
  qll::workbook::readSheet(file, int(i), s);
  return s;
}

// Column comes before row, both from 0; row 0 is the heading.
QString cell(const qll::workbook::Sheet& s, std::size_t col, std::size_t row) { return s.columns[col].text(row); }

}  // namespace

// The cross-tab of production days from 07:00 against GROUP BY over each day's range, the records
// as typed cells, and the chart images inside: on the sample log, in file and server mode.
TEST(Report, WritesRecordsCrossTabAndChartsOfTheRange) {
  SampleLog log;
  QTemporaryDir outDir;
  const QString out = outDir.filePath("daily.xlsx");
  QStringList said;
  const qint64 rows = qll::WriteReport(request(log, out, "20041213070000", "20041215070000"),
                                       [&](const QString& line) { said << line; });
  // Both ends of the range are inclusive, as in the report, and the order by NUM is the order
  // expected of the Records rows. Each row comes back as one string with '|' between its fields.
  const QStringList expectedRows = qlltest::queryRows(
      log.env.dbPath(),
      "SELECT NUM, DTIME, WAFER FROM LD_MAIN WHERE DTIME >= '20041213070000' AND DTIME <= '20041215070000' ORDER BY NUM");
  ASSERT_EQ(rows, expectedRows.size());
  // An empty result must stop the test here, since the row check below reads index rows - 1.
  ASSERT_GT(rows, 0);
  EXPECT_TRUE(said.last().startsWith("Wrote ")) << said.join('\n').toStdString();

  const auto records = sheetNamed(out, "Records");
  ASSERT_EQ(records.rowCount(), std::size_t(rows) + 1);
  EXPECT_EQ(cell(records, 0, 0), "NUM");
  // First and last record only; record r stands in sheet row r + 1, below the heading.
  for (std::size_t r : {std::size_t(0), std::size_t(rows - 1)}) {
    const QStringList v = expectedRows[qsizetype(r)].split('|');
    EXPECT_EQ(cell(records, 0, r + 1), v[0]);
    // A real date-time cell reads back as a date, a wafer name as the text it was.
    EXPECT_EQ(cell(records, 1, r + 1), QDateTime::fromString(v[1], "yyyyMMddHHmmss").toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(cell(records, 5, r + 1), v[2]);
  }

  // Production days 13th, 14th and 15th, the last holding only the range's end instant 07:00:00.
  const auto cross = sheetNamed(out, "Equipment by day");
  std::map<QString, QString> shown;  // "EQP[PROCESS]|day" -> count
  const std::size_t cols = cross.columns.size();
  // Skips the heading row and column and the totals at the far end of both: with 5 rows, r runs
  // from 1 to 3.
  for (std::size_t r = 1; r + 1 < cross.rowCount(); ++r)
    for (std::size_t c = 1; c + 1 < cols; ++c) shown[cell(cross, 0, r) + "|" + cell(cross, c, 0)] = cell(cross, c, r);
  std::map<QString, QString> grouped;
  qint64 total = 0;
  for (const QDate day : {QDate(2004, 12, 13), QDate(2004, 12, 14), QDate(2004, 12, 15)}) {
    // Cuts each production day to the report's range. The strings have equal length, so text order
    // is time order. For the 15th the start is 20041215070000, and the end is the smaller of
    // 20041216065959 and 20041215070000, which leaves a single second.
    const QString from = std::max(day.toString("yyyyMMdd") + "070000", QString("20041213070000"));
    const QString to = std::min(day.addDays(1).toString("yyyyMMdd") + "065959", QString("20041215070000"));
    for (const QString& g : qlltest::queryRows(log.env.dbPath(),
                                               "SELECT EQP, PROCESS, COUNT(*) FROM LD_MAIN WHERE DTIME >= '" + from +
                                                   "' AND DTIME <= '" + to + "' GROUP BY EQP, PROCESS")) {
      const QStringList v = g.split('|');
      grouped[v[0] + "[" + v[1] + "]|" + day.toString("yyyy-MM-dd")] = v[2];
      total += v[2].toLongLong();
    }
  }
  // Compared both ways: each group must be shown with its count, and a cell without a group must
  // read "0". A group absent from the sheet yields an empty string here and fails.
  for (const auto& [key, count] : grouped) EXPECT_EQ(shown[key], count) << key.toStdString();
  for (const auto& [key, count] : shown)
    if (!grouped.count(key)) {
      EXPECT_EQ(count, "0") << key.toStdString();
    }
  // The bottom right cell is the grand total; that it equals the record count shows no record
  // falls between two days or is counted twice.
  EXPECT_EQ(cell(cross, cols - 1, cross.rowCount() - 1), QString::number(total));
  EXPECT_EQ(total, rows);

  // Each chart's data and the images sheet are there.
  QStringList names;
  qll::workbook::sheetNames(out, names);
  for (const char* n : {"Daily chart data", "Recipe chart data", "Lot chart data", "Recipe & Lot chart data", "Charts"})
    EXPECT_TRUE(names.contains(n)) << n << " in " << names.join(',').toStdString();
  // A workbook is a ZIP archive, which keeps its entry names uncompressed, so the image's path can
  // be searched for in the raw bytes.
  const QByteArray bytes = qlltest::readFile(out);
  EXPECT_TRUE(bytes.contains("xl/media/image1.png")) << "no chart image in the workbook";
}

// Whatever fails, OUT is untouched (or not made) and the reason names the fault.
TEST(Report, FailsWithItsReasonAndNeverReplacesTheOutput) {
  SampleLog log;
  QTemporaryDir outDir;
  const QString existing = outDir.filePath("kept.xlsx");
  qlltest::writeFile(existing, "mine");
  struct Case {
    const char* what;
    std::function<void(qll::ReportRequest&)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"the output exists", [&](qll::ReportRequest& r) { r.out = existing; }, "already exists"},
      {"an unknown equipment", [](qll::ReportRequest& r) { r.equipment = {"E1", "E9"}; }, "'E9' is not in the equipment list"},
      {"no database there", [&](qll::ReportRequest& r) { r.database = outDir.filePath("none.mdb"); }, "no log database"},
      {"a missing folder", [&](qll::ReportRequest& r) { r.out = outDir.filePath("no/such.xlsx"); }, "does not exist"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so a case carries only its own fault.
    qll::ReportRequest r = request(log, outDir.filePath("new.xlsx"), "20041213070000", "20041214070000");
    c.change(r);
    try {
      qll::WriteReport(r, [](const QString&) {});
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const qll::Error& e) {
      EXPECT_TRUE(e.message().contains(c.reason)) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(outDir.filePath("new.xlsx"))) << c.what;
  }
  EXPECT_EQ(qlltest::readFile(existing), "mine");
  // Hidden entries are listed too, so a temporary file left behind by a failed report would show
  // up.
  EXPECT_EQ(QDir(outDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"kept.xlsx"});
}

TEST(Report, ArgumentsGiveTheRangeOrTheReason) {
  const QTime seven(7, 0);
  // The current time is passed in, so the results do not depend on the clock.
  const auto parse = [&](const QStringList& a, const char* now) { return qll::ParseReportArguments(a, at(now), seven); };
  // --yesterday is the last production day that has ended.
  struct Day {
    const char* now;
    const char* from;
    const char* to;
  };
  // At exactly 07:00 the day has ended and counts. At 06:59:59 on the 16th the day begun on the
  // 15th is still running, so the answer is the one begun on the 14th. One minute past midnight on
  // 1 January, the day of the 31st is running, which gives the 30th, across the year's end.
  for (const Day& d : {Day{"20261216073000", "20261215070000", "20261216070000"},
                       Day{"20261216070000", "20261215070000", "20261216070000"},
                       Day{"20261216065959", "20261214070000", "20261215070000"},
                       Day{"20270101000100", "20261230070000", "20261231070000"}}) {
    const qll::ReportRequest r = parse({"--yesterday", "out.xlsx"}, d.now);
    EXPECT_EQ(r.from, at(d.from)) << d.now;
    EXPECT_EQ(r.to, at(d.to)) << d.now;
  }
  // --day-start overrides the 07:00 passed in; at midnight sharp the 15th has just ended.
  const qll::ReportRequest midnight = parse({"--yesterday", "--day-start", "00:00", "o.xlsx"}, "20261216000000");
  EXPECT_EQ(midnight.from, at("20261215000000"));

  const qll::ReportRequest r = parse({"--from", "20261215070000", "--to", "20261216070000", "--equipment", "E1,E2",
                                      "--database", "x.udl", "o.xlsx"},
                                     "20261216073000");
  EXPECT_EQ(r.from, at("20261215070000"));
  EXPECT_EQ(r.equipment, QStringList({"E1", "E2"}));
  EXPECT_EQ(r.database, "x.udl");
  EXPECT_EQ(r.out, "o.xlsx");

  // The first start has only 10 digits; the second has 14 but names month 13, and is refused with
  // the same reason.
  const std::pair<QStringList, const char*> bad[] = {
      {{"--from", "2026121507", "--to", "20261216070000", "o.xlsx"}, "14 digits"},
      {{"--from", "20261315070000", "--to", "20261216070000", "o.xlsx"}, "14 digits"},
      {{"--yesterday"}, "No output workbook"},
      {{"--yesterday", "--from", "20261215070000", "o.xlsx"}, "exclude each other"},
      {{"--to", "20261216070000", "o.xlsx"}, "--from and --to"},
      {{"--yesterday", "a.xlsx", "b.xlsx"}, "Only one output"},
      {{"--yesterday", "--colour", "o.xlsx"}, "Unknown option --colour"},
      {{"--yesterday", "o.xlsx", "--database"}, "needs a value"},
  };
  for (const auto& [args, reason] : bad) {
    try {
      parse(args, "20261216073000");
      ADD_FAILURE() << args.join(' ').toStdString() << ": accepted";
    } catch (const qll::Error& e) {
      EXPECT_TRUE(e.message().contains(reason)) << args.join(' ').toStdString() << ": " << e.what();
    }
  }
}

// The program itself, with no display: progress on stdout, exit 0; exit non-zero with the reason.
TEST(Report, RunsFromTheCommandLineWithoutADisplay) {
  SampleLog log;
  QTemporaryDir outDir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without these the program cannot borrow the display or the platform plugin of the session
  // running the tests.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("XDG_CONFIG_HOME", log.env.root() + "/config");
  // Returns the exit code, or -1 for a crash or a run longer than two minutes. Output holds stdout
  // followed by stderr; after a timeout it keeps the text of the run before.
  const auto run = [&](const QStringList& args, QString& output) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(log.env.workDir());
    p.start(QLL_PROGRAM, QStringList{"--report"} + args);
    if (!p.waitForFinished(120000)) return -1;
    output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QString output;
  const QString out = outDir.filePath("r.xlsx");
  ASSERT_EQ(run({"--from", "20041213070000", "--to", "20041214070000", "--equipment", "E2", "--database",
                 log.env.dbPath(), out},
                output),
            0)
      << output.toStdString();
  const QStringList e2 = qlltest::queryRows(
      log.env.dbPath(),
      "SELECT COUNT(*) FROM LD_MAIN WHERE DTIME >= '20041213070000' AND DTIME <= '20041214070000' AND EQP = 'E2'");
  EXPECT_TRUE(output.contains(e2.value(0) + " records.")) << output.toStdString();
  EXPECT_EQ(sheetNamed(out, "Records").rowCount(), std::size_t(e2.value(0).toInt()) + 1);

  const QByteArray before = qlltest::readFile(out);
  // Exit code 1 stands for a report that failed, 2 for arguments that could not be understood,
  // which also prints the usage.
  EXPECT_EQ(run({"--yesterday", "--database", log.env.dbPath(), out}, output), 1);
  EXPECT_TRUE(output.contains("already exists")) << output.toStdString();
  EXPECT_EQ(qlltest::readFile(out), before);
  EXPECT_EQ(run({"--from", "x", out}, output), 2);
  EXPECT_TRUE(output.contains("usage:")) << output.toStdString();
}
