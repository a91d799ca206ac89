// Hostile values through every way a value reaches a statement: equipment tree labels, the
// recipe/lot/cassette captions read back from the database, typed text and workbook cells.
// Decoy records differ from the target only where a LIKE wildcard, a dropped or doubled quote,
// an eaten backslash or a cut at NUL would make them match.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidgetItem>
#include <algorithm>

#include "MaintenanceSupport.h"
#include "TestSupport.h"
#include "common/ServerSupport.h"
#include "SelectionGrids.h"
#include "platform/common/TextColumn.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"
#include "platform/workbook/Workbook.h"

using Kind = qll::ScriptedDialogs::Shown::Kind;
using namespace qlltest;

namespace {

const QChar kNul(u'\0');

struct Hostile {
  const char* name;
  QString value;
};
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

const Hostile kHostile[] = {
    {"SingleQuote", "O'B"},
    {"DoubledQuote", "O''B"},
    {"DoubleQuote", "\"Q\""},
    {"Percent", "R%"},
    {"Underscore", "R_1"},
    {"Backslash", "B\\S\\"},
    {"Nul", QString("A") + kNul + "B"},
    {"Injection", "';DROP TABLE LD_MAIN"},  // 20 characters: fits RECIPE and LOT
    {"Korean", "레시피 한글"},
    {"TenThousand", QString(10000, u'x')},
    {"LongInjection", "'; DROP TABLE LD_MAIN; --"},
};

// Values a broken statement would match instead of, or besides, `v`.
QStringList decoys(const QString& v) {
  QStringList d;
  auto add = [&](const QString& s) {
    if (!s.isEmpty() && s != v && !d.contains(s)) d << s;
  };
  add(QString(v).replace('%', "X"));
  add(QString(v).replace('_', "Y"));
  add(QString(v).remove('\''));
  add(QString(v).replace("'", "''"));
  add(QString(v).replace("''", "'"));
  add(QString(v).remove('"'));
  add(QString(v).replace("\\", "\\\\"));
  add(QString(v).remove('\\'));
  if (v.contains(kNul)) add(v.left(v.indexOf(kNul)));
  add(QString(v).remove(kNul));
  add(v + "x");
  return d;
}

QString fit(const QString& v, int limit) { return v.left(limit); }

QStringList sorted(QStringList l) {
  std::sort(l.begin(), l.end());
  return l;
}

// The database is still a log: LD_MAIN there with exactly `rows` records.
void expectLogIntact(const QString& dbPath, int rows) {
  EXPECT_EQ(recordCount(dbPath), rows);  // fails loudly when LD_MAIN is gone
  if (!serverMode()) EXPECT_EQ(queryRows(dbPath, "PRAGMA integrity_check"), QStringList{"ok"});
}

// PostgreSQL's text holds no NUL at all: such values are refused there, row by row.
#define SKIP_NUL_ON_SERVER(v) \
  if (serverMode() && (v).contains(kNul)) GTEST_SKIP() << "the server's text type cannot hold NUL"

// A column's bytes as upper-case hex, on either engine.
QString hexOf(const char* column) {
  return serverMode() ? QString("upper(encode(convert_to(%1, 'UTF8'), 'hex'))").arg(column)
                      : QString("hex(%1)").arg(column);
}

class HostileValue : public ::testing::TestWithParam<Hostile> {};

// Captions come back from the database, are typed into the boxes and go into the IN lists.
TEST_P(HostileValue, CaptionsAndTypedTextMatchExactlyTheirRecords) {
  const QString v = GetParam().value;
  SKIP_NUL_ON_SERVER(v);
  const bool storable = v.size() <= 20;  // RECIPE and LOT hold 20 characters
  const QString value = storable ? v : "R0";
  const QString cst = fit(value, 13);
  std::vector<LogRow> rows = {{"20041213120000", value, value, cst, "01", "E1", "P1"},
                              {"20041213120001", value, value, cst, "02", "E1", "P1"},
                              {"20041213120002", value, "LOT-OTHER", "C-OTHER", "03", "E1", "P1"},
                              {"20041213120003", value, value, "C-OTHER", "04", "E1", "P1"}};
  QStringList recipes{value};
  for (const QString& d : decoys(value)) {
    if (d.size() > 20) continue;
    rows.push_back({"20041213120100", d, d, fit(d, 13), "05", "E1", "P1"});
    recipes << d;
  }
  LogWindow log(rows, "20041213000000", "20041214000000");
  auto& w = *log.w;
  auto& env = log.env;

  w.GETRECIPEClick();
  EXPECT_EQ(sorted(captions(w.vaSpread2)), sorted(recipes));

  // Typed text ticks exactly the rows it equals; the hostile text itself when it is not listed.
  w.Edit3->setText(v);
  w.Recipe_Select(w.Edit3, 'A');
  EXPECT_EQ(ticked(w.vaSpread2), storable ? QStringList{v} : QStringList{});
  if (!storable) {
    w.Edit3->setText(value);
    w.Recipe_Select(w.Edit3, 'A');
  }
  w.RecipeToLotClick();
  EXPECT_EQ(sorted(captions(w.vaSpread3)), sorted({value, "LOT-OTHER"}));
  w.Edit4->setText(value);
  w.LOT_Select(w.Edit4, 'A');
  EXPECT_EQ(ticked(w.vaSpread3), QStringList{value});
  w.LotToCSTClick();
  EXPECT_EQ(sorted(captions(w.vaSpread4)), sorted({cst, "C-OTHER"}));
  tickOnly(w.vaSpread4, {cst});
  w.SearchClick();

  EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join(" / ").left(300).toStdString();
  EXPECT_EQ(w.Label2->text(), "2");
  ASSERT_EQ(w.vaSpread1->MaxRows(), 2);
  for (int r = 1; r <= 2; ++r) {
    EXPECT_EQ(w.vaSpread1->CellText(1, r), QString::number(r));  // the two target records
    EXPECT_EQ(w.vaSpread1->CellText(3, r), value);
    EXPECT_EQ(w.vaSpread1->CellText(4, r), value);
    EXPECT_EQ(w.vaSpread1->CellText(5, r), cst);
  }
  expectLogIntact(env.dbPath(), int(rows.size()));
}

// Equipment and process names from the equipment list go into the EQP-PROCESS condition.
TEST_P(HostileValue, TreeLabelsMatchExactlyTheirRecords) {
  const QString v = GetParam().value;
  SKIP_NUL_ON_SERVER(v);
  WindowEnv env("");
  {
#ifdef _WIN32
    QSettings ini(QSettings::NativeFormat, QSettings::UserScope, "Veltor System", "Norvane");  // the registry
#else
    QSettings ini(env.root() + "/config/Veltor System/Norvane.conf", QSettings::IniFormat);
#endif
    ini.setValue("Folder/Equipment1/EquipID", v);
    ini.setValue("Folder/Equipment1/ProcessNO", v);
    ini.setValue("Folder/Equipment1/ProcessNO2", "*");
    ini.sync();
    ASSERT_EQ(ini.status(), QSettings::NoError);
  }
  auto& w = env.open();
  const auto nodes = w.TreeView1->Nodes();
  ASSERT_EQ(nodes.size(), 2);
  EXPECT_EQ(nodes[0]->text(0), v);
  EXPECT_EQ(nodes[1]->text(0), v);

  const bool storable = v.size() <= 10;  // EQP and PROCESS hold 10 characters
  std::vector<LogRow> rows;
  if (storable)
    rows = {{"20041213120000", "RT", "LT", "CT", "01", v, v}, {"20041213120001", "RT", "LT", "CT", "02", v, v}};
  for (const QString& d : decoys(v))
    if (d.size() <= 10) rows.push_back({"20041213120100", "RD", "LD", "CD", "03", d, d});
  rows.push_back({"20041213120200", "RE", "LE", "CE", "04", "E1", "P1"});
  insertRows(env.dbPath(), rows);
  setRange(w, "20041213000000", "20041214000000");

  w.GETRECIPEClick();
  EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join(" / ").left(300).toStdString();
  if (!storable) {
    EXPECT_EQ(w.GETRECIPE->text(), "검색 데이터 없음");
    EXPECT_EQ(w.vaSpread2->MaxRows(), 0);
  } else {
    EXPECT_EQ(captions(w.vaSpread2), QStringList{"RT"});
    w.RecipeToLotClick();
    w.LotToCSTClick();
    w.SearchClick();
    EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join(" / ").left(300).toStdString();
    EXPECT_EQ(w.Label2->text(), "2");
    EXPECT_EQ(gridRows(w.vaSpread1).size(), 2);
    for (int r = 1; r <= w.vaSpread1->MaxRows(); ++r) EXPECT_EQ(w.vaSpread1->CellText(7, r), v);
  }
  expectLogIntact(env.dbPath(), int(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(Values, HostileValue, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that are no UTF-8 in the equipment list become a label that matches no record, and
// never the record whose name is the label without those bytes.
TEST(BadInput, InvalidUtf8InTheEquipmentListMatchesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows: the registry holds UTF-16 texts, so the equipment list cannot hold invalid UTF-8";
#endif
  WindowEnv env("");
  writeFile(env.root() + "/config/Veltor System/Norvane.conf",
            QByteArray("[Folder/Equipment1]\nEquipID=E\xff\xfe" "1\nProcessNO=P\xc3" "1\n"));
  auto& w = env.open();
  ASSERT_EQ(w.TreeView1->Nodes().size(), 2);
  EXPECT_NE(w.TreeView1->Nodes()[0]->text(0), "E1");
  insertRows(env.dbPath(), {{"20041213120000", "R1", "L1", "C1", "01", "E1", "P1"}});
  setRange(w, "20041213000000", "20041214000000");
  w.GETRECIPEClick();
  EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join(" / ").toStdString();
  EXPECT_EQ(w.GETRECIPE->text(), "검색 데이터 없음");
  expectLogIntact(env.dbPath(), 1);
}

// Workbook rows: every value that fits goes in exactly as written; a value longer than its
// column is refused for that row with the column named, and the other rows still go in.
struct WorkbookCase {
  const char* name;
  const char* fileName;
};
void PrintTo(const WorkbookCase& c, std::ostream* os) { *os << c.name; }

class HostileWorkbook : public ::testing::TestWithParam<WorkbookCase> {};

TEST_P(HostileWorkbook, ImportsEveryFittingValueExactlyAndRefusesTooLongOnes) {
  QLL_NEEDS_HOST_PYTHON();
  Loaded t;
  auto& w = *t.w;
  const bool xlsx = QString(GetParam().fileName).endsWith(".xlsx");
  QStringList good;  // DTIME..PROCESS as they must land
  std::vector<QStringList> sheet;
  int key = 0;
  auto row = [&](const QStringList& cells) { sheet.push_back(QStringList{QString("k%1").arg(++key)} + cells); };
  for (const Hostile& h : kHostile) {
    // NUL cannot be written to .xlsx (no XML character stands for it), nor held by the server's text.
    if ((xlsx || serverMode()) && h.value.contains(kNul)) continue;
    const QString v = h.value;
    if (v.size() <= 20) {
      const QStringList cells{"20041216120000", v, v, fit(v, 13), fit(v, 20), fit(v, 10), fit(v, 10)};
      row(cells);
      good << cells.join('|');  // NUL included: the .xls reader keeps every character
    }
  }
  const QString tooLong = QString(10000, u'x');
  const QString injection = "'; DROP TABLE LD_MAIN; --";
  row({"20041216120000", tooLong, "L", "C", "01", "E1", "P1"});
  row({"20041216120000", "R", injection, "C", "01", "E1", "P1"});
  row({"20041216120000", "R", "L", injection, "01", "E1", "P1"});
  row({"200412161200001", "R", "L", "C", "01", "E1", "P1"});
  row({"20041216120000", "R", "L", "C", "01", injection, "P1"});
  const QStringList last{"20041216120000", "R-LAST", "L", "C", "01", "E1", "P1"};
  row(last);
  good << last.join('|');

  const QString path = t.env.root() + "/" + GetParam().fileName;
  if (xlsx) {
    writeXlsxWithOpenpyxl(path, {{"S", sheet}});
  } else {
    std::vector<qll::TextColumn> columns(8);
    for (const QStringList& r : sheet)
      for (int c = 0; c < 8; ++c) columns[std::size_t(c)].append(r[c]);
    std::vector<const qll::TextColumn*> data;
    for (const qll::TextColumn& c : columns) data.push_back(&c);
    // The writer puts the header first; the first sheet row then reads as a grid row too.
    ASSERT_NO_THROW(qll::workbook::writeSheet(path, "S", sheet.front(), data));
    sheet.insert(sheet.begin(), sheet.front());
    good.prepend(good.front());
  }
  t.env.dialogs.fileAnswers = {path};
  w.OpenFileXSLClick();
  ASSERT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join(" / ").left(300).toStdString();
  ASSERT_EQ(w.vaSpread1->MaxRows(), int(sheet.size()));

  w.ImportClick();
  EXPECT_EQ(shownOf(t.env.dialogs, Kind::Confirm), QStringList{"데이터 베이스에 입력 하시겠습니까?"});
  QStringList refusals;
  for (const auto& s : t.env.dialogs.shown)
    if (s.kind == Kind::MessageBox) refusals << s.caption;
  EXPECT_EQ(refusals, QStringList({"RECIPE: text longer than 20 characters", "LOT: text longer than 20 characters",
                                   "CST: text longer than 13 characters", "DTIME: text longer than 14 characters",
                                   "EQP: text longer than 10 characters"}));
  EXPECT_EQ(shownOf(t.env.dialogs, Kind::StopBox), QStringList{});

  QStringList landed;
  for (const QString& r : queryRows(t.env.dbPath(), "SELECT NUM FROM LD_MAIN WHERE NUM > 300 ORDER BY NUM")) {
    // Read back with bytes intact (queryRows stops at NUL).
    QStringList cells;
    for (const char* col : {"DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"})
      cells << queryRows(t.env.dbPath(), QString("SELECT %1 FROM LD_MAIN WHERE NUM = %2").arg(hexOf(col), r)).value(0);
    landed << cells.join('|');
  }
  QStringList expected;
  for (const QString& g : good) {
    QStringList cells;
    for (const QString& c : g.split('|')) cells << QString::fromLatin1(c.toUtf8().toHex().toUpper());
    expected << cells.join('|');
  }
  EXPECT_EQ(landed, expected);
  expectLogIntact(t.env.dbPath(), 300 + int(good.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileWorkbook,
                         ::testing::Values(WorkbookCase{"Xlsx", "hostile.xlsx"}, WorkbookCase{"Xls", "hostile.xls"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A workbook whose text is no UTF-8 is refused as a whole; grid and database stay as they were.
TEST(BadInput, WorkbookWithInvalidUtf8IsRefusedWholeAndChangesNothing) {
  QLL_NEEDS_HOST_PYTHON();
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QString path = t.env.root() + "/bytes.xlsx";
  writeXlsxWithOpenpyxl(path, {{"S", {{"k1", "20041216120000", "MARKER", "L", "C", "01", "E1", "P1"}}}});
  QProcess p;
  p.start("/usr/bin/python3", {"-c", R"(
import sys, zipfile
src = sys.argv[1]
parts = {i.filename: zipfile.ZipFile(src).read(i.filename) for i in zipfile.ZipFile(src).infolist()}
with zipfile.ZipFile(src, "w") as z:
    for name, data in parts.items():
        z.writestr(name, data.replace(b"MARKER", b"M\xff\xfeR"))
)",
                                   path});
  ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
  const QStringList before = gridRows(w.vaSpread1);
  t.env.dialogs.fileAnswers = {path};
  w.OpenFileXSLClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Import did not succeed."});
  EXPECT_EQ(gridRows(w.vaSpread1), before);
  EXPECT_FALSE(w.Import->isEnabled());
  expectLogIntact(t.env.dbPath(), 300);
}

}  // namespace
