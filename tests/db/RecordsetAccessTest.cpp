/*
 * Checks how the main window runs statements: making recordsets, filling a grid from a query,
 * running single statements and creating a log database. The tests work in a WindowEnv and judge
 * by the boxes recorded in env.dialogs, the return value, the terminate request and which slots
 * still hold an object. RunGuarded tells failures the window handles itself, where it returns
 * true, from those that escape as an exception, where it returns false.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "ServerSupport.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/Application.h"
#include "db/LogDatabase.h"
#include "platform/ado/Provider.h"
#include "platform/spread/Spread.h"

using qlltest::FaultyObjects;
using qll::ScriptedDialogs;
using qlltest::WindowEnv;
using Kind = qll::ScriptedDialogs::Shown::Kind;
using Main = qll::TQuarnLoaderLogAnalysis_Main;

namespace {
const QString kQuery = "SELECT * FROM LD_MAIN ORDER BY NUM";
}

// Each fault meets both OpenGridQuery and PrepareStatementRecordset, which must give the same
// single box and leave the slots empty. An error or a null object also asks the program to end; an
// empty slot gives a notice and lets it go on.
TEST(OpenGridQuery, CreationFailuresShowTheirMessageAndReturnZero) {
  const struct {
    FaultyObjects::Fault fault;
    Kind kind;
    const char* text;
    const char* caption;
    bool terminate;
  } cases[] = {
      {FaultyObjects::Fault::Error, Kind::MessageBox, "Could not create Recordset object", "Class not registered", true},
      {FaultyObjects::Fault::Empty, Kind::Notice, "Unable to find ADODB-Recordset.", "QuarnLoaderLogAnalysis", false},
      {FaultyObjects::Fault::Null, Kind::Notice, "Could not connect to ADO", "QuarnLoaderLogAnalysis", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WindowEnv env;
    auto& w = env.open();
    // The fault is set after open(), since the window's start already creates a database with
    // these objects.
    env.objects.setFault("ADODB.Recordset", c.fault, "Class not registered");
    for (int call = 0; call < 2; ++call) {
      env.dialogs.clear();
      // The request stays set until it is reset, so the first call's would pass for the second's.
      qll::ResetTerminateRequest();
      if (call == 0)
        EXPECT_EQ(w.OpenGridQuery(w.vaSpread1, kQuery), Main::kGridQueryFailed);
      else
        w.PrepareStatementRecordset();
      ASSERT_EQ(env.dialogs.shown.size(), 1u);
      EXPECT_EQ(env.dialogs.shown[0].kind, c.kind);
      EXPECT_EQ(env.dialogs.shown[0].text, c.text);
      EXPECT_EQ(env.dialogs.shown[0].caption, c.caption);
      EXPECT_EQ(qll::TerminateRequested(), c.terminate);
      EXPECT_TRUE(w.QueryRecordset.isEmpty());
      EXPECT_TRUE(w.QueryFields.isEmpty());
    }
  }
}

// Finding no rows is not an error: there is no box, and the recordset stays in its slot. A
// statement that cannot run gives a box quoting it, and the slot is emptied.
TEST(OpenGridQuery, BadStatementAndEmptyResult) {
  WindowEnv env;
  auto& w = env.open();
  // A grid with content that an empty result must leave alone.
  w.vaSpread1->SetRow(0);
  w.vaSpread1->SetCol(1);
  w.vaSpread1->SetText("KEEP");
  w.vaSpread1->SetMaxRows(2);
  w.vaSpread1->SetRow(1);
  w.vaSpread1->SetText("row");

  EXPECT_EQ(w.OpenGridQuery(w.vaSpread1, kQuery), Main::kGridQueryNoRows);
  EXPECT_TRUE(env.dialogs.shown.empty());
  EXPECT_EQ(w.vaSpread1->CellText(1, 0), "KEEP");
  EXPECT_EQ(w.vaSpread1->CellText(1, 1), "row");
  EXPECT_EQ(w.vaSpread1->MaxRows(), 2);
  EXPECT_TRUE(w.QueryRecordset.hasObject());

  const QString bad = "SELECT * FROM LD_MAIN WHERE ORDER";
  EXPECT_EQ(w.OpenGridQuery(w.vaSpread1, bad), Main::kGridQueryFailed);
  ASSERT_EQ(env.dialogs.shown.size(), 1u);
  EXPECT_EQ(env.dialogs.shown[0].kind, Kind::MessageBox);
  EXPECT_EQ(env.dialogs.shown[0].text, "Could not open - " + bad);
  EXPECT_FALSE(env.dialogs.shown[0].caption.isEmpty());
  EXPECT_TRUE(w.QueryRecordset.isEmpty());
}

// The records differ where filling is delicate: an empty recipe, a long one and a null, which must
// show as an empty cell. Field names go to grid row 0 and records from row 1 on, in the order of
// NUM.
TEST(FillGridRows, WritesHeadersCellsAndWidths) {
  WindowEnv env;
  auto& w = env.open();
  qlltest::insertRows(env.dbPath(), {{"20041213070512", "", "L1", "C1", "01", "E1", "P1"},
                                     {"20041213070513", "RECIPE-LONG-NAME-20", "L2", "C2", "02", "E1", "P1"}});
  // A null value, which the program never writes but another tool may.
  qlltest::queryRows(env.dbPath(), "UPDATE LD_MAIN SET WAFER = NULL WHERE NUM = 2");
  ASSERT_EQ(w.OpenGridQuery(w.vaSpread1, kQuery), Main::kGridQueryHasRows);
  EXPECT_TRUE(w.QueryFields.hasObject());
  w.FillGridRows(w.vaSpread1);
  // Filling uses up the recordset and empties its slot, while the fields object stays.
  EXPECT_TRUE(w.QueryRecordset.isEmpty());
  EXPECT_TRUE(w.QueryFields.hasObject());

  ASSERT_EQ(w.vaSpread1->MaxRows(), 2);
  QStringList headers, row1, row2;
  for (int c = 1; c <= 8; ++c) {
    headers << w.vaSpread1->CellText(c, 0);
    row1 << w.vaSpread1->CellText(c, 1);
    row2 << w.vaSpread1->CellText(c, 2);
  }
  EXPECT_EQ(headers, qll::LogColumnNames());
  EXPECT_EQ(row1, QStringList({"1", "20041213070512", "", "L1", "C1", "01", "E1", "P1"}));
  EXPECT_EQ(row2, QStringList({"2", "20041213070513", "RECIPE-LONG-NAME-20", "L2", "C2", "", "E1", "P1"}));
  for (int c = 1; c <= 8; ++c) {
    SCOPED_TRACE(c);
    // Widths are whole pixels: within a tenth of a unit.
    EXPECT_NEAR(w.vaSpread1->ColWidth(c), w.vaSpread1->Get_MaxTextColWidth(c) + 2.0, 0.1);
    w.vaSpread1->SetCol(c);
    w.vaSpread1->SetRow(-1);
    EXPECT_EQ(w.vaSpread1->TypeHAlign(), qll::kAlignCentre);
  }
  // Column 3 has to fit the 19 characters of RECIPE-LONG-NAME-20, column 8 nothing longer than its
  // header PROCESS.
  EXPECT_GT(w.vaSpread1->ColWidth(3), w.vaSpread1->ColWidth(8));
}

// Unlike OpenGridQuery, RunStatement keeps its recordset after a failure, so the next statement
// needs no new PrepareStatementRecordset. The refused value PROCESS-111 has 11 characters, and the
// caption must name its column.
TEST(RunStatement, AFailureIsReportedAndTheNextStatementStillRuns) {
  WindowEnv env;
  auto& w = env.open();
  w.PrepareStatementRecordset();
  ASSERT_TRUE(w.QueryRecordset.hasObject());
  const QString tooLong = "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES ('20041213070512','R1','L1','C1','01','E1','PROCESS-111')";
  EXPECT_FALSE(w.RunStatement(tooLong));
  ASSERT_EQ(env.dialogs.shown.size(), 1u);
  EXPECT_EQ(env.dialogs.shown[0].text, "Could not open - " + tooLong);
  EXPECT_TRUE(env.dialogs.shown[0].caption.contains("PROCESS")) << env.dialogs.shown[0].caption.toStdString();
  EXPECT_TRUE(w.QueryRecordset.hasObject());
  EXPECT_TRUE(w.RunStatement("INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES ('20041213070512','R1','L1','C1','01','E1','P1')"));
  // A server's numbering never goes back: the refused row used up number 1 there.
  EXPECT_EQ(qlltest::queryRows(env.dbPath(), "SELECT NUM, PROCESS FROM LD_MAIN"),
            QStringList{qlltest::serverMode() ? "2|P1" : "1|P1"});
}

// A server gone away gives one box, whether a session was kept from before or not: the reason
// first, where nothing cuts it off, the statement below it.
TEST(OpenGridQuery, AServerGoneAwayIsOneBoxWithTheReasonAboveTheStatement) {
  QLL_NEEDS_SERVER();
  // Declared before env, so it is destroyed after it: the window is gone before the cluster is
  // removed.
  qlltest::PrivateCluster cluster;
  WindowEnv env;
  auto& w = env.open();
  const QString link = env.root() + "/private.udl";
  qlltest::writeFile(link, ("[oledb]\r\n" + cluster.connection() + "\r\n").toUtf8());
  w.DBFileName = link;
  w.CreateLogDatabase(link);
  ASSERT_TRUE(env.dialogs.shown.empty()) << env.dialogs.texts().join('|').toStdString();
  const QString sql = "SELECT DISTINCT RECIPE FROM LD_MAIN";
  ASSERT_EQ(w.OpenGridQuery(w.vaSpread2, sql), Main::kGridQueryNoRows);  // its session is kept
  cluster.down();
  std::vector<ScriptedDialogs::Shown> boxes;
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept);
    // The first round meets a session that died with the server; closing the idle ones makes the
    // second round connect anew.
    if (!kept) qll::closeIdleConnections();
    env.dialogs.clear();
    int result = -1;
    EXPECT_TRUE(qll::RunGuarded(env.dialogs, [&] { result = w.OpenGridQuery(w.vaSpread2, sql); }));
    EXPECT_EQ(result, Main::kGridQueryFailed);
    ASSERT_EQ(env.dialogs.shown.size(), 1u);
    boxes.push_back(env.dialogs.shown[0]);
  }
  for (const auto& box : boxes) {
    EXPECT_EQ(box.kind, Kind::MessageBox);
    EXPECT_TRUE(box.text.endsWith("\n\nCould not open - " + sql)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("Could not connect to PostgreSQL database")) << box.text.toStdString();
    EXPECT_FALSE(box.text.contains("?.")) << box.text.toStdString();
    EXPECT_FALSE(box.caption.contains("?.")) << box.caption.toStdString();
  }
  // The user must not be able to tell a dead session from a refused connection, so both boxes
  // match in full.
  EXPECT_EQ(boxes[0].text, boxes[1].text);
  EXPECT_EQ(boxes[0].caption, boxes[1].caption);
}

// The expected fileMade follows from the order of creation: the catalog makes the file, then a
// recordset runs the statements. A missing catalog therefore leaves no file, while a recordset
// fault leaves one without its table.
TEST(CreateLogDatabase, FailuresOfTheAutomationObjects) {
  QLL_FILE_DATABASE_ONLY();
  struct Case {
    const char* progId;
    FaultyObjects::Fault fault;
    const char* text;
    bool terminate;
    bool fileMade;
  } cases[] = {
      {"ADOX.Catalog", FaultyObjects::Fault::Empty, "Unable to find ADODB-Recordset.", false, false},
      {"ADODB.Recordset", FaultyObjects::Fault::Error, "Could not create Recordset object", true, true},
      {"ADODB.Recordset", FaultyObjects::Fault::Null, "Could not connect to ADO", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowEnv env;
    auto& w = env.open();
    const QString path = env.root() + "/new.mdb";
    w.DBFileName = path;
    env.objects.setFault(c.progId, c.fault, "Class not registered");
    // The window holds a catalog from its start; emptying the slot makes CreateLogDatabase ask the
    // factory for a new one and so meet the fault.
    w.DbCatalog.clear();
    qll::ResetTerminateRequest();
    w.CreateLogDatabase(path);
    EXPECT_EQ(env.dialogs.texts(), QStringList{c.text});
    EXPECT_EQ(qll::TerminateRequested(), c.terminate);
    EXPECT_EQ(QFileInfo::exists(path), c.fileMade);
  }
}

TEST(CreateLogDatabase, AFailingStatementStopsTheRest) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  auto& w = env.open();
  // The statements run on DBFileName; there LD_MAIN exists already.
  const QString path = env.root() + "/other.mdb";
  // The new file is made at path, but the first statement is refused by the start-up database. A
  // single box shows that the others were not tried, and DdlRecordset keeps the object that a full
  // success releases.
  w.CreateLogDatabase(path);
  ASSERT_EQ(env.dialogs.shown.size(), 1u);
  EXPECT_EQ(env.dialogs.shown[0].text, "Could not open - " + qll::LogSchemaStatements().front());
  EXPECT_TRUE(w.DdlRecordset.hasObject());
  EXPECT_TRUE(QFileInfo::exists(path));
}

// The second round shows that the first leaves nothing behind in the window that would disturb
// another creation.
TEST(CreateLogDatabase, MakesTheTableTwiceInOneRunAndNeverOverwrites) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  auto& w = env.open();
  ASSERT_TRUE(w.DbCatalog.hasObject());
  for (const char* name : {"/b1.mdb", "/b2.mdb"}) {
    w.DBFileName = env.root() + name;
    w.CreateLogDatabase(w.DBFileName);
    EXPECT_TRUE(env.dialogs.shown.empty());
    EXPECT_TRUE(w.DdlRecordset.isEmpty());
    EXPECT_EQ(qlltest::queryRows(w.DBFileName, "SELECT name FROM pragma_table_info('LD_MAIN') ORDER BY cid"),
              qll::LogColumnNames());
    // Names beginning with sqlite_ belong to indexes SQLite makes by itself, so they are left out
    // of the comparison.
    EXPECT_EQ(qlltest::queryRows(w.DBFileName,
                                 "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='LD_MAIN' "
                                 "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              QStringList({"CST", "DTIME", "EQP", "LOT", "PROCESS", "RECIPE"}));
  }
  // Over an existing file the creation fails and the file keeps its records.
  qlltest::insertRows(w.DBFileName, {{"20041213070512", "R1", "L1", "C1", "01", "E1", "P1"}});
  const QByteArray before = qlltest::readFile(w.DBFileName);
  // False means the creation threw; comparing all bytes then shows that the file was not touched,
  // let alone emptied.
  EXPECT_FALSE(qll::RunGuarded(env.dialogs, [&] { w.CreateLogDatabase(w.DBFileName); }));
  EXPECT_EQ(qlltest::readFile(w.DBFileName), before);
}

TEST(Startup, AMissingDatabaseStaysMissingAndAForeignFileIsRefused) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  auto& w = env.open();
  // An Access file that cannot be read fails the query like a statement that cannot run: the
  // query's own box, the reason (naming the file) as its caption.
  const struct {
    const char* what;
    QByteArray content;  // empty: no file
    Kind kind;
  } cases[] = {{"missing", {}, Kind::StopBox},
               {"text", "NUM;DTIME\n1;2\n", Kind::StopBox},
               {"access", QByteArray("\0\x01\0\0Standard Jet DB\0", 20) + QByteArray(2048, '\0'), Kind::MessageBox}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.dialogs.clear();
    // The case's name is also the file's name, so finding it in the message below proves that the
    // message names the file.
    w.DBFileName = env.root() + "/" + c.what + ".mdb";
    if (!c.content.isEmpty()) qlltest::writeFile(w.DBFileName, c.content);
    // Only what escapes the handler reaches the stop box.
    const bool handled = qll::RunGuarded(env.dialogs, [&] { w.OpenGridQuery(w.vaSpread2, "SELECT DISTINCT RECIPE FROM LD_MAIN"); });
    EXPECT_EQ(handled, c.kind != Kind::StopBox);
    ASSERT_EQ(env.dialogs.shown.size(), 1u);
    EXPECT_EQ(env.dialogs.shown[0].kind, c.kind);
    const QString said = c.kind == Kind::StopBox ? env.dialogs.shown[0].text : env.dialogs.shown[0].caption;
    EXPECT_TRUE(said.contains(c.what)) << said.toStdString();
    // A query must not create the file it fails to find, as SQLite's default way of opening would.
    EXPECT_EQ(QFileInfo::exists(w.DBFileName), !c.content.isEmpty());
    if (!c.content.isEmpty()) {
      EXPECT_EQ(qlltest::readFile(w.DBFileName), c.content);
    }
  }
}

TEST(Startup, AVeryLongWorkingDirectoryIsUsedWhole) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  // Each turn adds 24 characters, so from a usual temporary folder the path ends between 300 and
  // 323, beyond the classic Windows limit of 260.
  QString deep = env.workDir();
  while (deep.size() < 300) deep += "/folder-with-a-long-name";
  QDir().mkpath(deep);
  QDir::setCurrent(deep);
  // Made directly and not by env.open(), which would go back to workDir. The current directory is
  // set before, as the constructor builds DBFileName from it and creates the database there.
  qll::TQuarnLoaderLogAnalysis_Main w(env.dialogs);
  EXPECT_TRUE(env.dialogs.shown.empty()) << env.dialogs.texts().join('|').toStdString();
  EXPECT_EQ(QDir::fromNativeSeparators(w.DBFileName), deep + "/DataBase/LoadData.mdb");
  EXPECT_TRUE(QFileInfo::exists(w.DBFileName));
}
