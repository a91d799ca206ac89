/*
 * Turns the window, its grid, the log database and workbook files into plain values that tests
 * compare with ==, and builds the inputs for those tests. Rows travel as strings with their cells
 * joined by '|', so grid rows, query results and workbook lines can be set side by side; a cell
 * that itself holds '|' would shift the cells after it. Workbooks are written and read by short
 * Python scripts in a child process, and a script that fails becomes an exception in the test.
 */
#include "MaintenanceSupport.h"

#include "platform/common/TextColumn.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <stdexcept>

#include "platform/spread/Spread.h"

namespace qlltest {

namespace {
// Prints one digit per flag, so {true, false, false, true} comes out as 1001.
void printFlags(const ChartFlags& f, std::ostream* os) {
  for (bool b : f) *os << (b ? '1' : '0');
}
}  // namespace

// GoogleTest finds this overload through the type's namespace; it has to stay in qlltest for a
// failed comparison to show named values.
void PrintTo(const GridSource& s, std::ostream* os) {
  *os << "{caption \"" << s.caption.toStdString() << "\", import " << s.importOn << ", export " << s.exportOn
      << ", delete " << s.deleteOn << ", chart tabs ";
  printFlags(s.tabs, os);
  *os << '}';
}

void PrintTo(const WindowState& s, std::ostream* os) {
  PrintTo(s.source, os);
  *os << " {rows " << s.rows << ", label \"" << s.label.toStdString() << "\", save as " << s.saveAsOn
      << ", from database " << s.fromDatabase << ", stale charts ";
  printFlags(s.stale, os);
  *os << '}';
}

WindowState windowState(qll::TQuarnLoaderLogAnalysis_Main& w) {
  WindowState s;
  s.source.caption = w.TabCaption(w.TabSheet1);
  s.source.importOn = w.Import->isEnabled();
  s.source.exportOn = w.Export->isEnabled();
  s.source.deleteOn = w.Delete->isEnabled();
  // Positions follow ChartFlags, and the stale flags below use the same order, so tabs[i] and
  // stale[i] speak of the same chart.
  s.source.tabs = {w.IsTabVisible(w.TabSheet2), w.IsTabVisible(w.TabSheet3), w.IsTabVisible(w.TabSheet4),
                   w.IsTabVisible(w.TabSheet5)};
  s.rows = w.vaSpread1->MaxRows();
  s.label = w.Label2->text();
  s.saveAsOn = w.SaveasXSL->isEnabled();
  s.fromDatabase = w.ResultFromDatabase;
  s.stale = {w.DailyChartStale, w.RecipeChartStale, w.LotChartStale, w.RecipeLotChartStale};
  return s;
}

QStringList gridRows(qll::TvaSpread* grid) {
  QStringList out;
  // Rows count from 1 because row 0 holds the header; an empty grid gives an empty list.
  for (int r = 1; r <= grid->MaxRows(); ++r) {
    QStringList cells;
    for (int c = 1; c <= 8; ++c) cells << grid->CellText(c, r);
    out << cells.join('|');
  }
  return out;
}

void fillGrid(qll::TvaSpread* grid, const QStringList& header, const QStringList& rows) {
  grid->SetMaxRows(0);
  grid->SetMaxCols(8);
  grid->SetMaxRows(int(rows.size()));
  grid->SetRow(0);
  for (int c = 1; c <= 8; ++c) {
    grid->SetCol(c);
    // value() yields an empty string past the end of the list, so a short header leaves the
    // remaining columns blank instead of failing.
    grid->SetText(header.value(c - 1));
  }
  for (int r = 1; r <= int(rows.size()); ++r) {
    const QStringList cells = rows[r - 1].split('|');
    grid->SetRow(r);
    for (int c = 1; c <= 8; ++c) {
      grid->SetCol(c);
      // The row "a|b" fills columns 1 and 2 and writes empty text to 3 through 8; cells after the
      // eighth are ignored.
      grid->SetText(cells.value(c - 1));
    }
  }
}

void bigGrid(qll::TvaSpread* grid, int n) {
  std::vector<qll::TextColumn> cols(8);
  for (int i = 0; i < n; ++i) {
    const QString k = QString::number(i + 1);
    // The number is padded to six digits: i = 0 gives 20041213000000 and i = 70000 gives
    // 20041213070000. It is a plain counter, not a clock, so i = 60 ends in 000060, and from i =
    // 1000000 the text grows beyond 14 characters.
    const QString cells[8] = {k, QString("20041213%1").arg(i, 6, 10, QChar('0')), "R1", "L" + k, "C1", "01", "E1", "P1"};
    for (int c = 0; c < 8; ++c) cols[std::size_t(c)].append(cells[c]);
  }
  grid->SetMaxCols(8);
  grid->LoadColumns(std::move(cols));
  grid->SetRow(0);
  for (int c = 1; c <= 8; ++c) {
    grid->SetCol(c);
    grid->SetText(logHeader()[c - 1]);
  }
}

QStringList logHeader() { return {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"}; }

QStringList records(const QString& dbPath) {
  return queryRows(dbPath, "SELECT DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS FROM LD_MAIN ORDER BY NUM");
}

int recordCount(const QString& dbPath) { return queryRows(dbPath, "SELECT COUNT(*) FROM LD_MAIN").value(0).toInt(); }

QStringList shownOf(const qll::ScriptedDialogs& d, qll::ScriptedDialogs::Shown::Kind kind) {
  QStringList out;
  for (const auto& s : d.shown)
    if (s.kind == kind)
      out << (kind == qll::ScriptedDialogs::Shown::Kind::MessageBox ? s.caption + ": " + s.text : s.text);
  return out;
}

namespace {
QString runPython(const QString& script, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Python would otherwise pick its encoding from the locale; the output is decoded as UTF-8
  // below, and Korean sheet names or cells must survive that.
  env.insert("PYTHONIOENCODING", "utf-8");
  p.setProcessEnvironment(env);
  p.start("/usr/bin/python3", QStringList{"-c", script} + args);
  if (!p.waitForStarted()) throw std::runtime_error("python3 does not start");
  p.write(input);
  // json.load reads standard input to its end, so without closing the channel the writing script
  // would wait forever.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  // The script's error output goes into the exception, so a Python traceback such as a missing
  // module shows in the test's failure.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error("python3 failed: " + p.readAllStandardError().toStdString());
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

// The sheets go to the script as JSON, [[name, [[cell, ...], ...]], ...]. Every value is a string,
// so "5" is written as a text cell and not as a number, and an empty string writes no cell at all.
void writeXlsxWithOpenpyxl(const QString& path, const std::vector<SheetContent>& sheets) {
  QJsonArray all;
  for (const SheetContent& s : sheets) {
    QJsonArray rows;
    for (const QStringList& r : s.rows) rows.append(QJsonArray::fromStringList(r));
    all.append(QJsonArray{s.name, rows});
  }
  // A new openpyxl workbook already has one sheet; it is removed so that the first entry of the
  // list really is the first sheet.
  runPython(R"(
import json, sys, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name, rows in json.load(sys.stdin):
    ws = wb.create_sheet(name)
    for i, row in enumerate(rows, start=1):
        for j, v in enumerate(row, start=1):
            if v != "":
                ws.cell(row=i, column=j, value=v)
wb.save(sys.argv[1])
)",
            {path}, QJsonDocument(all).toJson());
}

// The extension alone selects the library, in either case, so out.XLSX goes to openpyxl.
QStringList readWorkbookWithPython(const QString& path) {
  const QString out = runPython(R"(
import sys
path = sys.argv[1]
if path.lower().endswith(".xlsx"):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    for ws in wb.worksheets:
        print("sheet:" + ws.title)
        for row in ws.iter_rows(values_only=True):
            print("|".join("" if v is None else str(v) for v in row))
else:
    import xlrd
    wb = xlrd.open_workbook(path)
    for ws in wb.sheets():
        print("sheet:" + ws.name)
        for r in range(ws.nrows):
            print("|".join(str(v) for v in ws.row_values(r)))
)",
                                {path});
  // Dropping empty parts removes the end of the last line, but also a row that printed as nothing.
  // A row of eight empty cells still prints seven bars and is kept.
  return out.split('\n', Qt::SkipEmptyParts);
}

// Loads the whole workbook, not in the read-only mode used above, because panes, filter and column
// widths are wanted along with the cells. Values with strftime are caught before the general case,
// so a date is printed in a fixed format while the number 5 becomes int:5.
QStringList readTypedXlsx(const QString& path) {
  const QString out = runPython(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print("sheet:" + ws.title)
    print("frozen:" + str(ws.freeze_panes))
    print("filter:" + str(ws.auto_filter.ref))
    cols = [openpyxl.utils.get_column_letter(i) for i in range(1, ws.max_column + 1)]
    print("widths:" + ",".join(str(round(ws.column_dimensions[c].width or 0)) for c in cols))
    for row in ws.iter_rows(values_only=True):
        cells = []
        for v in row:
            if v is None:
                cells.append("")
            elif hasattr(v, "strftime"):
                cells.append("datetime:" + v.strftime("%Y-%m-%d %H:%M:%S"))
            else:
                cells.append(type(v).__name__ + ":" + str(v))
        print("|".join(cells))
)",
                                {path});
  return out.split('\n', Qt::SkipEmptyParts);
}

}  // namespace qlltest
