/*
 * Runs the window's backup and open-database handlers against scripted dialog answers, then
 * compares the recorded messages, the files on disk, the grids and the record counts with what is
 * expected. A test queues its file answer before the click, because the handler asks for the file
 * name while it runs, and reads the dialogs afterwards. Clearing the dialogs between two clicks
 * keeps the messages of one apart from those of the next. Refusals are checked from both sides:
 * the message shown, and the database and grids left as they were.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "MaintenanceSupport.h"
#include "common/TestSupport.h"
#include "app/Application.h"
#include "platform/spread/Spread.h"

using qlltest::FaultyObjects;
using Kind = qll::ScriptedDialogs::Shown::Kind;
using namespace qlltest;

namespace {

// Files this process holds open whose path starts with `prefix`.
QStringList openFilesUnder(const QString& prefix) {
  QStringList out;
  // Linux lists one symbolic link per open descriptor here. Where the folder does not exist the
  // list is empty, so the caller's check passes without proving anything.
  const QDir fds("/proc/self/fd");
  // System adds sockets, pipes and links whose target is gone, which Files alone leaves out.
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
    const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
    // Matching by prefix also catches side files such as the backup's name followed by "-journal".
    if (target.startsWith(prefix)) out << target;
  }
  return out;
}

TEST(Backup, MovesTheDatabaseAndStartsAnEmptyOne) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  t.search();
  auto& w = *t.w;
  // Records and grid are both read before the click, since afterwards the same path names the new,
  // empty database.
  const QStringList before = records(t.env.dbPath());
  const QStringList gridBefore = gridRows(w.vaSpread1);
  const QString backup = t.env.root() + "/saved/LoadData-2004.mdb";
  QDir().mkpath(t.env.root() + "/saved");
  t.env.dialogs.fileAnswers = {backup};

  w.BackUpDataClick();

  ASSERT_EQ(t.env.dialogs.dialogsRun.size(), 1u);
  EXPECT_EQ(t.env.dialogs.dialogsRun[0].name, "SaveDialog2");
  EXPECT_EQ(t.env.dialogs.dialogsRun[0].title, "Back Up DataBase(저장될 파일 이름 지정)");
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"BackUp complete."});
  EXPECT_EQ(records(backup), before);
  EXPECT_EQ(recordCount(t.env.dbPath()), 0);
  // SQLite gives its automatic indexes names that begin with "sqlite", so the filter leaves just
  // the six that were created by name.
  EXPECT_EQ(queryRows(t.env.dbPath(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%' "
                                      "ORDER BY name"),
            QStringList({"CST", "DTIME", "EQP", "LOT", "PROCESS", "RECIPE"}));
  // On Linux an open descriptor follows a renamed file, so a connection kept from before the move
  // would show up under the backup's name.
  EXPECT_TRUE(openFilesUnder(backup).isEmpty()) << openFilesUnder(backup).join(' ').toStdString();
  EXPECT_TRUE(w.QueryRecordset.hasObject());
  EXPECT_EQ(gridRows(w.vaSpread1), gridBefore);

  // The grid's numbers name records of the backup, not of the new database.
  const std::vector<LogRow> sample = sampleRows();
  // These five records give a delete by number something to hit; in an empty database the count
  // below would prove nothing.
  insertRows(t.env.dbPath(), std::vector<LogRow>(sample.begin(), sample.begin() + 5));
  t.env.dialogs.clear();
  w.vaSpread1->AddSelection(-1, 3, -1, 4);
  w.DeleteClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"선택된 ROW를 삭제 하시겠습니까?"});
  // Rows 3 to 4 leave the grid, 300 - 2 = 298, while neither the five new records nor the 300 in
  // the backup lose one.
  EXPECT_EQ(w.vaSpread1->MaxRows(), 298);
  EXPECT_EQ(recordCount(t.env.dbPath()), 5);
  EXPECT_EQ(recordCount(backup), 300);
}

TEST(Backup, NewDatabaseStartsEmpty) {
  Loaded t;
  auto& w = *t.w;
  t.env.dialogs.fileAnswers = {t.env.root() + "/b.mdb"};
  w.BackUpDataClick();
  // Drops the backup's own messages, so the check below speaks for the recipe query alone. That
  // query reports an empty result on its button and not in a dialog.
  t.env.dialogs.clear();
  w.GETRECIPEClick();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty());
  EXPECT_EQ(w.GETRECIPE->text(), "검색 데이터 없음");
}

TEST(Backup, ExistingNameIsNeverReplaced) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  auto& w = *t.w;
  const QString existing = t.env.root() + "/old.mdb";
  // Plain text and not a database, so a byte comparison is enough to reveal an overwrite.
  writeFile(existing, "an older backup");
  // Naming the database itself is an existing name as well.
  for (const QString& target : {existing, t.env.dbPath()}) {
    t.env.dialogs.clear();
    t.env.dialogs.fileAnswers = {target};
    w.BackUpDataClick();
    // The dialog does not offer to replace what the move refuses anyway.
    ASSERT_EQ(t.env.dialogs.dialogsRun.size(), 1u);
    EXPECT_FALSE(t.env.dialogs.dialogsRun[0].overwritePrompt);
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Fault BackUp."});
    EXPECT_EQ(readFile(existing), "an older backup");
    EXPECT_EQ(recordCount(t.env.dbPath()), 300);
    EXPECT_TRUE(w.QueryRecordset.hasObject());
  }
}

// SQLite finds a journal or write-ahead log by the database's name plus a suffix. Moving the main
// file alone would part it from changes that may exist only in the side file, so the backup has to
// be refused.
TEST(Backup, DatabaseWithAJournalBesideItIsNotMoved) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  auto& w = *t.w;
  // Raw bytes are compared because a query would open the database with the made-up side file next
  // to it.
  const QByteArray before = readFile(t.env.dbPath());
  for (const char* side : {"-journal", "-wal"}) {
    const QString sidecar = t.env.dbPath() + side;
    writeFile(sidecar, "changes of another program");
    const QString target = t.env.root() + "/b.mdb";
    t.env.dialogs.clear();
    t.env.dialogs.fileAnswers = {target};
    w.BackUpDataClick();
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Fault BackUp."}) << side;
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(readFile(t.env.dbPath()), before);
    // Leaves the "-wal" pass with its own side file only. It also proves that the backup did not
    // delete the file, as removing a missing one returns false.
    ASSERT_TRUE(QFile::remove(sidecar));
  }
}

// With no source file the backup must stop before it creates anything: neither the target nor a
// fresh database may appear.
TEST(Backup, MissingDatabaseIsNamed) {
  Loaded t;
  auto& w = *t.w;
  ASSERT_TRUE(QFile::remove(t.env.dbPath()));
  const QString target = t.env.root() + "/b.mdb";
  t.env.dialogs.fileAnswers = {target};
  w.BackUpDataClick();
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{w.DBFileName + "\n원본 파일이 없습니다."});
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(t.env.dbPath()));
}

// Neither the success text nor the fault text may appear, and all 300 records stay.
TEST(Backup, CancelDoesNothing) {
  Loaded t;
  t.env.dialogs.fileAnswers = {""};
  t.w->BackUpDataClick();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty());
  EXPECT_EQ(recordCount(t.env.dbPath()), 300);
}

// One way in which creating the recordset goes wrong during a backup, with the messages and the
// end-of-program request expected from it.
struct RecordsetFault {
  const char* name;
  FaultyObjects::Fault fault;
  QStringList shown;  // texts, message boxes as "caption: text"
  bool terminates;
};
// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const RecordsetFault& c, std::ostream* os) { *os << c.name; }

class BackupRecordsetFault : public ::testing::TestWithParam<RecordsetFault> {};

TEST_P(BackupRecordsetFault, LeavesTheDatabaseWhereItIs) {
  const RecordsetFault& c = GetParam();
  Loaded t;
  auto& w = *t.w;
  const QString target = t.env.root() + "/b.mdb";
  t.env.dialogs.fileAnswers = {target};
  // Set only after the window has loaded, so the fault meets the objects requested by the backup
  // and not those of the start-up.
  t.env.objects.setFault("ADODB.Recordset", c.fault, "ADO is missing");
  w.BackUpDataClick();
  t.env.objects.clearFaults();

  // Message boxes keep their caption because it carries the fault's own text: "ADO is missing"
  // joined to "Could not create Recordset object". File dialogs are left out, being questions and
  // not reports.
  QStringList shown;
  for (const auto& s : t.env.dialogs.shown) {
    if (s.kind == Kind::MessageBox) shown << s.caption + ": " + s.text;
    else if (s.kind != Kind::FileDialog) shown << s.text;
  }
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(qll::TerminateRequested(), c.terminates);
  // The old recordset and fields are already released when the new one fails, yet the file has not
  // moved, so the window is left without them but the data is intact.
  EXPECT_FALSE(w.QueryRecordset.hasObject());
  EXPECT_FALSE(w.QueryFields.hasObject());
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(recordCount(t.env.dbPath()), 300);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BackupRecordsetFault,
    ::testing::Values(RecordsetFault{"Error", FaultyObjects::Fault::Error,
                                     {"ADO is missing: Could not create Recordset object"}, true},
                      RecordsetFault{"Empty", FaultyObjects::Fault::Empty, {"Unable to find ADODB-Recordset."}, false},
                      RecordsetFault{"Null", FaultyObjects::Fault::Null, {"Could not connect to ADO"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The move succeeds before the new database is tried, so the completion notice and the error box
// both appear. The 300 records then exist only in the backup, and nothing stands at the old path.
TEST(Backup, FailedNewDatabaseIsReportedAndTheBackupKept) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  auto& w = *t.w;
  const QString backup = t.env.root() + "/b.mdb";
  t.env.dialogs.fileAnswers = {backup};
  // No catalog object can be made for the new database.
  w.DbCatalog.clear();
  // Clearing the catalog only forces a new one to be requested; this fault makes that request
  // fail.
  t.env.objects.setFault("ADOX.Catalog", FaultyObjects::Fault::Error, "Class not registered");
  w.BackUpDataClick();
  t.env.objects.clearFaults();

  EXPECT_EQ(shownOf(t.env.dialogs, Kind::Notice), QStringList{"BackUp complete."});
  EXPECT_EQ(shownOf(t.env.dialogs, Kind::MessageBox),
            QStringList{"Class not registered: Could not create a new database:\n" + w.DBFileName});
  EXPECT_TRUE(shownOf(t.env.dialogs, Kind::StopBox).isEmpty());
  EXPECT_EQ(recordCount(backup), 300);
  EXPECT_FALSE(QFileInfo::exists(t.env.dbPath()));
}

TEST(OpenDB, MissingFileChangesNothing) {
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QString db = w.DBFileName;
  t.env.dialogs.fileAnswers = {t.env.root() + "/nowhere.mdb"};
  w.OpenDBClick();
  EXPECT_EQ(t.env.dialogs.dialogsRun.at(0).title, "Open MS Access database");
  EXPECT_EQ(t.env.dialogs.dialogsRun.at(0).name, "OpenDialog1");
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"File is not exist"});
  EXPECT_EQ(w.DBFileName, db);
  EXPECT_EQ(w.vaSpread1->MaxRows(), 300);
  EXPECT_EQ(w.Label2->text(), "300");
  EXPECT_TRUE(w.Export->isEnabled());
}

// A database that cannot be used is refused before the switch: the one in use, its grids and the
// later drill-down stay as they were.
TEST(OpenDB, ADatabaseThatCannotBeUsedKeepsTheOneInUse) {
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QString inUse = w.DBFileName;
  const QString link = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n%1\r\n";
  const struct {
    const char* name;
    QByteArray content;
    // A fragment that the single message must contain, not its full text.
    const char* says;
  } cases[] = {
      {"password.udl", link.arg("Provider=PostgreSQL;Host=db.example;Database=loader;Password=secret").toUtf8(),
       "password file"},
      // A socket folder without a server in it.
      {"down.udl", link.arg("Provider=PostgreSQL;Host=" + t.env.root() + ";Port=5999;Database=loader").toUtf8(),
       "Could not connect"},
      {"garbage.mdb", QByteArray("no database at all, only text\n").repeated(200), "not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = t.env.root() + "/" + c.name;
    writeFile(file, c.content);
    t.env.dialogs.clear();
    t.env.dialogs.fileAnswers = {file};
    w.OpenDBClick();
    const QStringList shown = t.env.dialogs.texts();
    ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].contains(c.says)) << shown[0].toStdString();
    // The first case's file holds a password, which must not be repeated in the message.
    EXPECT_FALSE(shown[0].contains("secret"));
    EXPECT_EQ(w.DBFileName, inUse);
    EXPECT_EQ(w.vaSpread1->MaxRows(), 300);
    EXPECT_EQ(w.Label2->text(), "300");
    EXPECT_TRUE(w.Export->isEnabled());
    EXPECT_GT(w.vaSpread2->MaxRows(), 0);
  }
  t.env.dialogs.clear();
  w.GETRECIPEClick();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
  EXPECT_EQ(w.vaSpread2->MaxRows(), 3);
}

TEST(OpenDB, SwitchesToAnotherDatabaseAndEmptiesTheGrids) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  auto& w = *t.w;
  // Another database: a copy of the schema with two records of its own.
  const QString other = t.env.root() + "/other/Other.mdb";
  QDir().mkpath(t.env.root() + "/other");
  {
    WindowEnv second;
    second.open();
    // Copied inside the block, while the second environment and its database file still exist.
    ASSERT_TRUE(QFile::copy(second.dbPath(), other));
  }
  insertRows(other, {{"20041214080000", "RX", "LX", "CX", "01", "E1", "P1"},
                     {"20041214080001", "RX", "LX", "CX", "02", "E2", "Q2"}});

  t.search();
  {
    // Without the blocker, changing the page would emit the tab control's signals and could run
    // handlers that build a chart, which would upset the stale flags checked below.
    const QSignalBlocker block(w.PageControl1);
    w.PageControl1->setCurrentWidget(w.TabSheet3);
  }
  // What an empty recipe query leaves on the button.
  w.GETRECIPE->setText("검색 데이터 없음");
  // Makes sure there is something to empty; otherwise the zero row counts after the switch would
  // prove little.
  ASSERT_GT(w.vaSpread2->MaxRows(), 0);
  t.env.dialogs.fileAnswers = {other};
  w.OpenDBClick();

  EXPECT_TRUE(t.env.dialogs.texts().isEmpty());
  EXPECT_EQ(w.DBFileName, other);
  EXPECT_EQ(w.GETRECIPE->text(), "GET RECIPE");
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  for (qll::TvaSpread* g : {w.vaSpread1, w.vaSpread2, w.vaSpread3, w.vaSpread4}) EXPECT_EQ(g->MaxRows(), 0);
  EXPECT_EQ(w.Label2->text(), "0");
  EXPECT_FALSE(w.Export->isEnabled());
  EXPECT_FALSE(w.Import->isEnabled());
  EXPECT_FALSE(w.Delete->isEnabled());
  // No chart was built on the way, and the chart tabs and Save as stay as they were.
  EXPECT_TRUE(w.DailyChartStale && w.RecipeChartStale && w.LotChartStale && w.RecipeLotChartStale);
  EXPECT_TRUE(w.IsTabVisible(w.TabSheet2));
  EXPECT_TRUE(w.SaveasXSL->isEnabled());
  EXPECT_EQ(w.TabCaption(w.TabSheet1), "검색결과");

  // From now on every query goes to the other file.
  w.GETRECIPEClick();
  // The order matters: recipes lead to lots, lots to cassettes, and the search comes last. Two
  // rows with recipe "RX" can only come from the other file, as the first database holds 300
  // records.
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.SearchClick();
  EXPECT_EQ(w.vaSpread1->MaxRows(), 2);
  EXPECT_EQ(w.vaSpread1->CellText(3, 1), "RX");
}

}  // namespace
