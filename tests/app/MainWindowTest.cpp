/*
 * Drives the real main window in a scripted environment and checks its layout, its idle start, the
 * equipment tree built from stored settings, and how errors and closing are handled. WindowEnv
 * supplies the database path and the settings and records the dialogs, so an empty record means
 * that nothing was reported. Calling open() again on the same environment stands for a restart on
 * the same data. The last tests run the event loop itself and judge by its exit code.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidgetItem>

#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/Application.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

using qll::ScriptedDialogs;
using qlltest::treeShape;
using qlltest::WindowEnv;

namespace {

// Covers the widget types that carry a caption in the table below. Other types yield an empty
// string, so a caption expected of them would fail the comparison.
QString widgetCaption(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

}  // namespace

// Compares each named widget with a table of fixed bounds. The positions are relative to the
// parent: DateTimePicker1 at 22,55 inside GroupBox1 at 18,4 lies at 40,59 in the group's own
// parent.
TEST(MainWindow, ControlsSitAtTheirBoundsWithTheirCaptions) {
  WindowEnv env;
  auto& w = env.open();
  struct Case {
    const char* name;
    int x, y, width, height;
    // An empty caption means that it is not checked, not that it must be empty.
    const char* caption;
  } cases[] = {
      {"GroupBox1", 18, 4, 769, 238, "검색항목 선택"},  {"GroupBox3", 9, 19, 137, 210, "DateTime"},
      {"DateTimePicker1", 22, 55, 121, 21, ""},         {"DateTimePicker2", 22, 77, 121, 21, ""},
      {"Label1", 61, 84, 12, 13, "∼"},                 {"DateTimePicker3", 22, 120, 121, 21, ""},
      {"DateTimePicker4", 22, 142, 121, 21, ""},        {"GETRECIPE", 20, 168, 97, 25, "GET RECIPE"},
      {"vaSpread2", 147, 24, 128, 183, ""},             {"Edit3", 146, 208, 129, 21, ""},
      {"RecipeToLot", 280, 116, 24, 25, "▶"},           {"vaSpread3", 309, 24, 146, 183, ""},
      {"Edit4", 309, 208, 146, 21, ""},                 {"LotToCST", 460, 116, 24, 25, "▶"},
      {"vaSpread4", 490, 24, 129, 183, ""},             {"Edit5", 490, 208, 129, 21, ""},
      {"Panel1", 625, 24, 134, 145, ""},                {"Label4", 27, 3, 82, 13, "EQP - PROCESS"},
      {"TreeView1", 1, 17, 127, 90, ""},                {"Search", 654, 136, 75, 25, "검색"},
      {"GroupBox2", 625, 173, 134, 56, "총 건 수"},     {"Label3", 6, 27, 32, 13, "Wafer:"},
      {"PageControl1", 18, 257, 770, 362, ""},          {"vaSpread1", 0, 0, 650, 334, ""},
      {"GroupBox6", 661, 41, 92, 116, "데이터"},        {"Import", 13, 22, 66, 25, "Import"},
      {"Export", 13, 48, 66, 25, "Export"},             {"Delete", 13, 74, 66, 25, "Delete"},
      {"ChartFX1", 0, 0, 762, 334, ""},                 {"ChartFX2", 0, 0, 762, 334, ""},
      {"ChartFX3", 0, 0, 762, 334, ""},                 {"ChartFX4", 0, 0, 762, 334, ""},
      {"Full_Screen_BT", 721, 252, 67, 25, "전체화면"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* widget = w.findChild<QWidget*>(c.name);
    // Stops the test here, since the checks that follow dereference the pointer.
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), QRect(c.x, c.y, c.width, c.height));
    EXPECT_EQ(widget->accessibleDescription(), c.name);
    if (*c.caption) {
      EXPECT_EQ(widgetCaption(widget), QString::fromUtf8(c.caption));
    }
  }
  EXPECT_EQ(w.windowTitle(), "Quarn Loader Log Analysis");
  // Equal bounds under another parent would be another place on screen, so some parents are
  // checked too.
  EXPECT_EQ(w.Label1->parentWidget(), w.GroupBox3);
  EXPECT_EQ(w.GETRECIPE->parentWidget(), w.GroupBox3);
  EXPECT_EQ(w.DateTimePicker1->parentWidget(), w.GroupBox1);

  // A doubled ampersand is how Qt writes a literal one in a tab caption; a single one would mark a
  // shortcut key.
  const QStringList tabs = {"검색결과", "일 별", "Recipe별", "Lot 별", "Recipe && Lot 별"};
  for (int i = 0; i < tabs.size(); ++i) EXPECT_EQ(w.PageControl1->tabText(i), tabs[i]);

  QStringList items;
  // Joins object name and text, so one comparison covers the order of the menu items as well as
  // their wording.
  for (QAction* a : w.File->actions()) items << a->objectName() + "=" + a->text();
  EXPECT_EQ(items, QStringList({"BackUpData=BackUp DB", "OpenDB=Open DB", "OpenFileXSL=Open File(*.XSL)",
                                "SaveasXSL=Save as (*.XSL)", "Exit=Close"}));
  EXPECT_EQ(w.SaveDialog1.defaultExt, "XLS");
  EXPECT_EQ(w.OpenDialog1.filters.front(), "MS Access database (*.mdb)|*.mdb");
  EXPECT_EQ(w.SaveDialog2.filters.front(), "MS Office Access(*.mdb)|*.mdb");
}

TEST(MainWindow, StartsIdleWithTheDatabaseCreatedSilently) {
  WindowEnv env;
  auto& w = env.open();
  EXPECT_TRUE(env.dialogs.shown.empty()) << env.dialogs.texts().join(" | ").toStdString();
  EXPECT_TRUE(QFileInfo::exists(env.dbPath()));
  EXPECT_EQ(qlltest::queryRows(env.dbPath(), "SELECT COUNT(*) FROM LD_MAIN"), QStringList{"0"});
  // Canonical paths make two spellings of one file equal. They are empty for a missing file, so
  // the existence check above has to hold for this to mean anything.
  EXPECT_EQ(QFileInfo(w.DBFileName).canonicalFilePath(), QFileInfo(env.dbPath()).canonicalFilePath());

  // These captions are more than labels: BuildInList uses the header text as the column name in
  // its IN list.
  const std::pair<qll::TvaSpread*, QString> headers[] = {{w.vaSpread2, "RECIPE"}, {w.vaSpread3, "LOT"}, {w.vaSpread4, "CST"}};
  for (const auto& [grid, caption] : headers) {
    EXPECT_EQ(grid->CellText(1, 0), caption);
    EXPECT_EQ(grid->MaxRows(), 0);
  }
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  // The other pages stay hidden until a search has filled the result grid.
  for (QWidget* page : {w.TabSheet2, w.TabSheet3, w.TabSheet4, w.TabSheet5}) EXPECT_FALSE(w.IsTabVisible(page));
  EXPECT_TRUE(w.IsTabVisible(w.TabSheet1));
  for (QPushButton* b : {w.Import, w.Export, w.Delete}) EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(w.SaveasXSL->isEnabled());
  EXPECT_EQ(w.Label2->text(), "0");

  // The default range runs from yesterday 07:00 to today 07:00.
  const QDate today = QDate::currentDate();
  EXPECT_EQ(w.DateTimePicker1->date(), today.addDays(-1));
  EXPECT_EQ(w.DateTimePicker3->date(), today);
  EXPECT_EQ(w.DateTimePicker2->time(), QTime(7, 0, 0));
  EXPECT_EQ(w.DateTimePicker4->time(), QTime(7, 0, 0));
  EXPECT_EQ(w.StartDateText, qll::TQuarnLoaderLogAnalysis_Main::ShortDateText(today.addDays(-1)));
  EXPECT_EQ(w.EndDateText, qll::TQuarnLoaderLogAnalysis_Main::ShortDateText(today));
  EXPECT_EQ(treeShape(w.TreeView1), "E1(P1,P2) E2(Q1,Q2)");
  for (QTreeWidgetItem* n : w.TreeView1->Nodes()) EXPECT_EQ(w.GetNodeCheckState(n), 1);
}

TEST(MainWindow, AnExistingDatabaseIsLeftAlone) {
  WindowEnv env;
  env.open();
  // The first open created the database. With a row added, a start that built it anew would be
  // noticed.
  qlltest::insertRows(env.dbPath(), {{"20041213070512", "R1", "L1", "C1", "01", "E1", "P1"}});
  // Comparing bytes also catches a write that leaves the rows as they were.
  const QByteArray before = qlltest::readFile(env.dbPath());
  env.open();
  EXPECT_EQ(qlltest::readFile(env.dbPath()), before);
  EXPECT_TRUE(env.dialogs.shown.empty());
}

// Entries are read from Equipment1 upwards until a number is missing, so with 1 and 3 stored only
// E1 appears. An empty or "*" process adds no node, while " * " with its blanks is an ordinary
// text. An entry with an empty EquipID gives its processes to the equipment before it, or to none
// if it is the first.
TEST(EquipmentTree, IsBuiltFromTheEquipmentList) {
  struct Case {
    const char* what;
    const char* ini;
    // Expected tree in the notation of treeShape: equipment names with their processes in
    // parentheses.
    const char* shape;
    const char* stopBox;  // the error shown when start-up stops at a bad value
  } cases[] = {
      {"gap ends the list",
       "[Folder/Equipment1]\nEquipID=E1\nProcessNO=P1\n[Folder/Equipment3]\nEquipID=E3\n", "E1(P1)", ""},
      {"star and empty values", "[Folder/Equipment1]\nEquipID=E1\nProcessNO=*\nProcessNO2=B\n"
                                "[Folder/Equipment2]\nEquipID=E2\nProcessNO=\nProcessNO2=*\n",
       "E1(B) E2()", ""},
      {"missing values", "[Folder/Equipment1]\nEquipID=E1\n[Folder/Equipment2]\nEquipID=E2\nProcessNO2=Q2\n",
       "E1() E2(Q2)", ""},
      {"empty EquipID adds to the equipment before",
       "[Folder/Equipment1]\nEquipID=E1\nProcessNO=P1\n[Folder/Equipment2]\nEquipID=\nProcessNO=X\nProcessNO2=Y\n",
       "E1(P1,X,Y)", ""},
      {"empty first EquipID attaches its processes nowhere",
       "[Folder/Equipment1]\nEquipID=\nProcessNO=X\n[Folder/Equipment2]\nEquipID=E2\nProcessNO=Q1\n", "E2(Q1)", ""},
      {"no first key", "[Folder/Equipment2]\nEquipID=E2\n", "", ""},
      {"values are taken as stored", "[Folder/Equipment1]\nEquipID=\" E1 \"\nProcessNO=\" * \"\n", " E1 ( * )", ""},
      {"non-text value stops start-up keeping earlier nodes",
       "[Folder/Equipment1]\nEquipID=E1\nProcessNO=P1\n[Folder/Equipment2]\nEquipID=E2\nProcessNO=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n",
       "E1(P1) E2()", "Invalid data type for 'ProcessNO'"},
      {"the other INI form", "[Folder]\nEquipment1\\EquipID=E1\nEquipment1\\ProcessNO=P1\n", "E1(P1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment per case, so settings and recorded dialogs do not carry over.
    WindowEnv env(QString::fromUtf8(c.ini));
    auto& w = env.open();
    EXPECT_EQ(treeShape(w.TreeView1), QString::fromUtf8(c.shape));
    if (*c.stopBox) {  // a last character before "." gets no full stop
      ASSERT_EQ(env.dialogs.shown.size(), 1u);
      EXPECT_EQ(env.dialogs.shown[0].kind, ScriptedDialogs::Shown::Kind::StopBox);
      EXPECT_EQ(env.dialogs.shown[0].text, c.stopBox);
      EXPECT_EQ(env.dialogs.shown[0].caption, "QuarnLoaderLogAnalysis");
    } else {
      EXPECT_TRUE(env.dialogs.shown.empty());
    }
    // Nodes start ticked, including those built before a bad value stopped the start.
    for (QTreeWidgetItem* n : w.TreeView1->Nodes()) EXPECT_EQ(w.GetNodeCheckState(n), 1);
  }
}

// QSettings reads an unquoted comma in an INI value as a list separator, so "P1,P2" arrives as two
// strings. The tree must still show one process with the text as written. Quotes keep outer
// blanks, a comment after ";" is dropped, and \x41 stands for the letter A, which turns P\x41,B
// into "PA,B". The text "*,*" is not the lone star, so it does become a node.
TEST(EquipmentTree, AValueWithACommaIsOneText) {
  const struct {
    const char* ini;
    const char* equipment;
    const char* process;
  } cases[] = {
      {"[Folder/Equipment1]\nEquipID=EQ,1\nProcessNO=P1,P2\n", "EQ,1", "P1,P2"},
      {"[Folder/Equipment1]\nEquipID=EQ, 1\nProcessNO=P1 ,P2  \n", "EQ, 1", "P1 ,P2"},
      {"[Folder/Equipment1]\nEquipID=\"E\",\"Q\"\nProcessNO=\"P1, P2\"\n", "E,Q", "P1, P2"},
      {"[Folder/Equipment1]\nEquipID=\" E,1 \"\nProcessNO=P\\x41,B ; note\n", " E,1 ", "PA,B"},
      {"[Folder]\nEquipment1\\EquipID=EQ,1\nEquipment1\\ProcessNO=*,*\n", "EQ,1", "*,*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WindowEnv env(QString::fromUtf8(c.ini));
#ifdef _WIN32
    // The registry holds plain texts, so the values the INI lines mean go there as they are.
    QSettings reg(QSettings::NativeFormat, QSettings::UserScope, "Veltor System", "Norvane");
    // Removes the whole group first, so entries from an earlier case cannot add further equipment.
    reg.remove("Folder");
    reg.setValue("Folder/Equipment1/EquipID", QString::fromUtf8(c.equipment));
    reg.setValue("Folder/Equipment1/ProcessNO", QString::fromUtf8(c.process));
    // Writes the values out before the window reads them through its own settings object.
    reg.sync();
#endif
    auto& w = env.open();
    EXPECT_TRUE(env.dialogs.shown.empty()) << env.dialogs.texts().join(" | ").toStdString();
    // Must hold before the first item is fetched, as topLevelItem returns null for an empty tree.
    ASSERT_EQ(w.TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem* equipment = w.TreeView1->topLevelItem(0);
    EXPECT_EQ(equipment->text(0), QString::fromUtf8(c.equipment));
    ASSERT_EQ(equipment->childCount(), 1);
    EXPECT_EQ(equipment->child(0)->text(0), QString::fromUtf8(c.process));
  }
}

// Checks that a tick does not spread to parent or children, which the condition text depends on:
// an equipment and its processes are weighed separately.
TEST(EquipmentTree, TicksAreIndependentAndLabelsEditable) {
  WindowEnv env;
  auto& w = env.open();
  const auto nodes = w.TreeView1->Nodes();  // E1 P1 P2 E2 Q1 Q2
  ASSERT_EQ(nodes.size(), 6u);
  // Unticking the equipment E1 must leave P1 and P2 ticked.
  w.SetNodeCheckState(nodes[0], 0);
  EXPECT_EQ(w.GetNodeCheckState(nodes[0]), 0);
  EXPECT_EQ(w.GetNodeCheckState(nodes[1]), 1);
  EXPECT_EQ(w.GetNodeCheckState(nodes[2]), 1);
  // The other direction: unticking the process Q1 changes neither its equipment E2 nor its sibling
  // Q2.
  w.SetNodeCheckState(nodes[4], 0);
  EXPECT_EQ(w.GetNodeCheckState(nodes[3]), 1);
  EXPECT_EQ(w.GetNodeCheckState(nodes[5]), 1);
  // A click on the box toggles only that node.
  nodes[5]->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(w.GetNodeCheckState(nodes[3]), 1);
  EXPECT_TRUE(nodes[1]->flags() & Qt::ItemIsEditable);
  nodes[1]->setText(0, "P9");
  // An unticked equipment contributes nothing, so E1 must be ticked again. E2 is still ticked, but
  // Q1 and Q2 are both off by now, so E1 forms the only group.
  w.SetNodeCheckState(nodes[0], 1);
  // The edited label is what the conditions use.
  EXPECT_EQ(w.BuildEqpProcessCondition(w.TreeView1),
            "( EQP = 'E1' AND ( PROCESS = 'P9' OR PROCESS = 'P2'))");
}

// The box adds a full stop when the message ends in a letter, as "Disk error" and the Korean text
// do. One that ends in a full stop, question mark or quote stays as it is, and an empty one stays
// empty.
TEST(Application, AnEscapedErrorIsShownAndTheWindowGoesOn) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {{"Disk error", "Disk error."}, {"Stopped.", "Stopped."}, {"Why?", "Why?"}, {"'quoted'", "'quoted'"}, {"데이터 오류", "데이터 오류."}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedDialogs d;
    // RunGuarded catches the exception, shows it and returns false, so nothing reaches the test
    // itself.
    const bool ok = qll::RunGuarded(d, [&] { throw qll::AutomationError(c.message); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].kind, ScriptedDialogs::Shown::Kind::StopBox);
    EXPECT_EQ(d.shown[0].text, QString::fromUtf8(c.shown));
    EXPECT_EQ(d.shown[0].caption, "QuarnLoaderLogAnalysis");
  }
}

TEST(Application, AMissingDatabaseIsReportedByAStopBoxAndTheHandlerEnds) {
  WindowEnv env;
  auto& w = env.open();
  // Removed only after the start, because opening the window creates a missing database.
  QFile::remove(env.dbPath());
  // Driven through the button as a person would: the error passes through the event handling.
  w.GETRECIPE->click();
  ASSERT_FALSE(env.dialogs.shown.empty());
  // Looks at the last dialog, so earlier ones would not disturb the check.
  EXPECT_EQ(env.dialogs.shown.back().kind, ScriptedDialogs::Shown::Kind::StopBox);
  EXPECT_TRUE(env.dialogs.shown.back().text.contains("LoadData.mdb")) << env.dialogs.shown.back().text.toStdString();
  // The failed query must not leave a new, empty database behind in place of the missing one.
  EXPECT_FALSE(QFileInfo::exists(env.dbPath()));
  EXPECT_TRUE(w.isEnabled());
}

TEST(Application, CloseEndsTheLoopWithExitCodeZero) {
  WindowEnv env;
  auto& w = env.open();
  w.show();
  // A zero timer fires once the loop is running, so the close action is handled inside exec().
  QTimer::singleShot(0, &w, [&] { w.Exit->trigger(); });
  // Ends a loop that would otherwise hang. Its exit code 7 differs from the expected 0, so a
  // window that fails to close shows up as a failed comparison.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(w.isVisible());
}

// Nothing here closes the window: the loop can end with code 0 only if the failed creation of the
// Recordset asks the program to terminate. The click handler is left first, then the loop ends.
TEST(Application, ATerminateRequestEndsTheProgramAfterTheHandler) {
  WindowEnv env;
  auto& w = env.open();
  w.show();
  // Makes creating the recordset fail with this text, which the dialog is expected to carry as its
  // caption.
  env.objects.setFault("ADODB.Recordset", qlltest::FaultyObjects::Fault::Error, "Class not registered");
  QTimer::singleShot(0, &w, [&] { w.GETRECIPE->click(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
  // Code 0 tells the requested end from the timer's 7.
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_FALSE(env.dialogs.shown.empty());
  EXPECT_EQ(env.dialogs.shown[0].text, "Could not create Recordset object");
  EXPECT_EQ(env.dialogs.shown[0].caption, "Class not registered");
}
