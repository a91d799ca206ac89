// Faults from outside the program: killed processes, a second program on the same file, a folder
// that cannot be written, a full disk, a file replaced under us, a workbook gone before it is read.
// Each must end with a clear message and every record where it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MaintenanceSupport.h"
#include "common/FailingDisk.h"
#include "common/ServerSupport.h"
#include "app/Application.h"
#include "db/LogDatabase.h"
#include "platform/ado/Provider.h"
#include "platform/ui/CheckTree.h"
#include "platform/spread/Spread.h"

using qll::ScriptedDialogs;
using Kind = qll::ScriptedDialogs::Shown::Kind;
using namespace qlltest;

namespace {

bool intact(const QString& db) { return queryRows(db, "PRAGMA integrity_check") == QStringList{"ok"}; }

// n more records in one statement, fast enough for a file of tens of megabytes.
void addGeneratedRows(const QString& db, int n) {
  queryRows(db, QString("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) "
                        "INSERT INTO LD_MAIN (DTIME, RECIPE, LOT, CST, WAFER, EQP, PROCESS) "
                        "SELECT printf('20041214%06d', i), 'R' || (i % 50), 'L' || (i % 3000), 'C' || (i % 100), "
                        "printf('%02d', i % 25), 'E1', 'P1' FROM c")
                    .arg(n));
}

// A child run of this test program; its output is read line by line.
struct Child {
  QProcess p;
  QByteArray out;
  Child(const QString& filter, const QList<std::pair<const char*, QString>>& vars, const QString& tmp) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : vars) e.insert(k, v);
    e.insert("TMPDIR", tmp);
    e.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(e);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
    p.waitForStarted();
  }
  bool waitFor(const QByteArray& word, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!out.contains(word) && p.state() == QProcess::Running && t.elapsed() < ms) {
      p.waitForReadyRead(200);
      out += p.readAllStandardOutput();
    }
    out += p.readAllStandardOutput();
    return out.contains(word);
  }
  std::string log() { return (out + p.readAllStandardError()).toStdString(); }
};

void sayNow(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

// ---- A killed backup ----

const char* const kBackupDb = "QLL_BACKUP_CHILD_DB";
const char* const kBackupTo = "QLL_BACKUP_CHILD_TO";

TEST(BackupKillChild, BacksUpTheParentsDatabase) {
  const QString db = qEnvironmentVariable(kBackupDb);
  if (db.isEmpty()) GTEST_SKIP() << "runs only as the child of BackupKill.OriginalOrBackupIsAlwaysComplete";
  WindowEnv env;
  qll::TQuarnLoaderLogAnalysis_Main w(env.dialogs);
  w.DBFileName = db;
  env.dialogs.fileAnswers = {qEnvironmentVariable(kBackupTo)};
  sayNow("backing up");
  w.BackUpDataClick();
  sayNow(env.dialogs.texts().join('|').toUtf8().constData());
}

TEST(BackupKill, OriginalOrBackupIsAlwaysComplete) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  env.open();
  addGeneratedRows(env.dbPath(), 100000);
  const int rows = recordCount(env.dbPath());
  const QString prepared = env.root() + "/prepared.mdb";
  ASSERT_TRUE(QFile::copy(env.dbPath(), prepared));
  // Another file system makes the move a copy, which takes long enough to be cut.
  QTemporaryDir other(QDir("/dev/shm").exists() ? "/dev/shm/qll-backup-XXXXXX" : QString());
  ASSERT_TRUE(other.isValid());

  for (const int afterMs : {0, 3, 10, 30, 100, 300}) {
    SCOPED_TRACE(afterMs);
    QFile::remove(env.dbPath());
    ASSERT_TRUE(QFile::copy(prepared, env.dbPath()));
    const QString target = other.path() + QString("/LoadData-%1.mdb").arg(afterMs);
    Child child("BackupKillChild.BacksUpTheParentsDatabase", {{kBackupDb, env.dbPath()}, {kBackupTo, target}},
                env.root());
    ASSERT_TRUE(child.waitFor("backing up")) << child.log();
    QThread::msleep(afterMs);
    ::kill(pid_t(child.p.processId()), SIGKILL);
    child.p.waitForFinished();

    // A file under the backup's name is always the whole log; otherwise the original still is.
    const bool backedUp = QFileInfo::exists(target);
    if (backedUp) {
      EXPECT_EQ(recordCount(target), rows);
      EXPECT_TRUE(intact(target));
    } else {
      ASSERT_TRUE(QFileInfo::exists(env.dbPath()));
      EXPECT_EQ(recordCount(env.dbPath()), rows);
      EXPECT_TRUE(intact(env.dbPath()));
    }
    // What may remain at the original name is either the log or the new empty database.
    if (QFileInfo::exists(env.dbPath()) && backedUp) {
      const int left = recordCount(env.dbPath());
      EXPECT_TRUE(left == 0 || left == rows) << left;
    }
  }
}

// ---- Two programs on one file ----

const char* const kImportDb = "QLL_CONCURRENT_CHILD_DB";
constexpr int kConcurrentRows = 20000;

// Pauses the import half-way, so the other program searches while it holds its transaction.
class PausingDialogs : public ScriptedDialogs {
 public:
  std::unique_ptr<qll::ProgressReporter> progress(const QString&, qint64) override {
    struct Reporter : qll::ProgressReporter {
      bool paused = false;
      bool update(qint64 done) override {
        if (!paused && done >= kConcurrentRows / 2) {
          paused = true;
          sayNow("halfway");
          QThread::msleep(1500);
        }
        return true;
      }
    };
    return std::make_unique<Reporter>();
  }
};

TEST(ConcurrentChild, ImportsIntoTheParentsDatabase) {
  const QString db = qEnvironmentVariable(kImportDb);
  if (db.isEmpty()) GTEST_SKIP() << "runs only as the child of Concurrent.ImportWhileAnotherProgramSearches";
  WindowEnv env;
  PausingDialogs dialogs;
  qll::TQuarnLoaderLogAnalysis_Main w(dialogs);
  w.DBFileName = db;
  bigGrid(w.vaSpread1, kConcurrentRows);
  w.ImportClick();
  sayNow(("boxes:" + shownOf(dialogs, Kind::MessageBox).join('|')).toUtf8().constData());
  sayNow("imported");
}

TEST(Concurrent, ImportWhileAnotherProgramSearches) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;  // 300 records, the search range takes them all and the imported ones too
  const int before = recordCount(t.env.dbPath());
  Child child("ConcurrentChild.ImportsIntoTheParentsDatabase", {{kImportDb, t.env.dbPath()}}, t.env.root());
  ASSERT_TRUE(child.waitFor("halfway")) << child.log();

  QList<int> seen;
  bool done = false;
  while (!done) {
    done = child.p.state() != QProcess::Running;
    t.w->GETRECIPEClick();
    t.w->RecipeToLotClick();
    t.w->LotToCSTClick();
    t.w->SearchClick();
    seen << t.w->Label2->text().toInt();
    child.p.waitForReadyRead(10);
    child.out += child.p.readAllStandardOutput();
  }
  child.p.waitForFinished();
  child.out += child.p.readAllStandardOutput();

  EXPECT_TRUE(child.out.contains("boxes:\n")) << child.log();  // the importer saw no error
  EXPECT_TRUE(child.out.contains("imported")) << child.log();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
  // Every search saw none or all of the import; the first ran while it was half done.
  ASSERT_GE(seen.size(), 2);
  EXPECT_EQ(seen.first(), before);
  EXPECT_EQ(seen.last(), before + kConcurrentRows);
  for (int n : seen) EXPECT_TRUE(n == before || n == before + kConcurrentRows) << n;
  EXPECT_EQ(recordCount(t.env.dbPath()), before + kConcurrentRows);
  EXPECT_TRUE(intact(t.env.dbPath()));
}

// ---- A database that cannot be written ----

// File access as an ordinary user for this thread: root would write through any permission.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (geteuid() != 0) return;
    setfsgid(65534);
    setfsuid(65534);
    switched_ = true;
  }
  ~AsOrdinaryUser() {
    if (!switched_) return;
    setfsuid(0);
    setfsgid(0);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  bool switched_ = false;
};

struct ReadOnlyCase {
  const char* name;
  mode_t folder, file;
  bool backupMoves;  // a read-only file in a writable folder can still be moved away
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnly, ChangesFailWithOneClearMessageAndKeepEveryRecord) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QString db = t.env.dbPath();
  const QString folder = QFileInfo(db).absolutePath();
  const QStringList before = records(db);
  for (const QString& d : {t.env.root(), t.env.workDir()}) ::chmod(d.toUtf8().constData(), 0755);
  QDir().mkpath(t.env.root() + "/saved");  // where the backup goes is writable for anyone
  ::chmod((t.env.root() + "/saved").toUtf8().constData(), 0777);
  ::chmod(folder.toUtf8().constData(), GetParam().folder);
  ::chmod(db.toUtf8().constData(), GetParam().file);
  struct Restore {
    QString folder, db;
    ~Restore() {
      ::chmod(folder.toUtf8().constData(), 0755);
      ::chmod(db.toUtf8().constData(), 0644);
    }
  } restore{folder, db};
  {
    AsOrdinaryUser user;
    // Where even an ordinary user may write through the modes, there is nothing to test.
    QFile probe(GetParam().folder == 0555 ? folder + "/probe" : db);
    if (probe.open(QIODevice::Append)) {
      probe.close();
      if (GetParam().folder == 0555) probe.remove();
      GTEST_SKIP() << "file permissions are not enforced here";
    }

    // Delete: nothing leaves the grid or the file.
    const QStringList gridBefore = gridRows(w.vaSpread1);
    w.vaSpread1->AddSelection(-1, 1, -1, 5);
    t.env.dialogs.shown.clear();
    w.DeleteClick();
    QStringList boxes = shownOf(t.env.dialogs, Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains("read-only")) << boxes[0].toStdString();
    EXPECT_EQ(shownOf(t.env.dialogs, Kind::Notice),
              QStringList{"No row was deleted: the database failed and every change was undone."});
    EXPECT_EQ(gridRows(w.vaSpread1), gridBefore);

    // Import: one message, not one per row.
    bigGrid(w.vaSpread1, 50);
    w.ResultFromDatabase = false;
    t.env.dialogs.shown.clear();
    w.ImportClick();
    boxes = shownOf(t.env.dialogs, Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains("read-only")) << boxes[0].toStdString();
    EXPECT_EQ(shownOf(t.env.dialogs, Kind::Notice),
              QStringList{"No row was imported: the database failed and every change was undone."});

    // Backup: moved whole, or refused with the original in place.
    const QString target = t.env.root() + "/saved/LoadData-backup.mdb";
    t.env.dialogs.shown.clear();
    t.env.dialogs.fileAnswers = {target};
    w.BackUpDataClick();
    if (GetParam().backupMoves) {
      EXPECT_EQ(t.env.dialogs.texts().value(0), "BackUp complete.");
      EXPECT_EQ(records(target), before);
    } else {
      EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Fault BackUp."});
      EXPECT_FALSE(QFileInfo::exists(target));
    }
  }
  if (!GetParam().backupMoves) {
    EXPECT_EQ(records(db), before);
    EXPECT_TRUE(intact(db));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnly,
                         ::testing::Values(ReadOnlyCase{"ReadOnlyFolder", 0555, 0666, false},
                                           ReadOnlyCase{"ReadOnlyFile", 0777, 0444, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A full disk ----

// Files of this process may grow to `bytes` and no further; writes past it fail instead of
// killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(DiskFull, ImportBackupAndExportFailCleanly) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  auto& w = *t.w;
  const QString db = t.env.dbPath();
  const QStringList before = records(db);
  const qint64 size = QFileInfo(db).size();

  // Import: the file cannot grow; nothing of the import stays, the file is sound.
  bigGrid(w.vaSpread1, 20000);
  {
    FileSizeLimit limit(rlim_t(size + 64 * 1024));
    w.ImportClick();
  }
  QStringList boxes = shownOf(t.env.dialogs, Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
  EXPECT_TRUE(boxes[0].contains("no room left")) << boxes[0].toStdString();
  EXPECT_EQ(shownOf(t.env.dialogs, Kind::Notice),
            QStringList{"No row was imported: the database failed and every change was undone."});
  EXPECT_EQ(records(db), before);
  EXPECT_TRUE(intact(db));

  // Export: no half-written workbook under the chosen name.
  const QString book = t.env.root() + "/out.xlsx";
  t.env.dialogs.shown.clear();
  t.env.dialogs.fileAnswers = {book};
  {
    FileSizeLimit limit(16 * 1024);
    w.SaveasXSLClick();
  }
  EXPECT_FALSE(QFileInfo::exists(book)) << QFileInfo(book).size() << " bytes";
  EXPECT_NE(t.env.dialogs.texts().value(0), "Export complete.") << t.env.dialogs.texts().join('|').toStdString();

  // Backup to another file system: the copy cannot be finished, the original stays.
  if (QDir("/dev/shm").exists()) {
    QTemporaryDir other("/dev/shm/qll-full-XXXXXX");
    const QString target = other.path() + "/LoadData-backup.mdb";
    t.env.dialogs.shown.clear();
    t.env.dialogs.fileAnswers = {target};
    {
      FileSizeLimit limit(rlim_t(size / 2));
      w.BackUpDataClick();
    }
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{"Fault BackUp."});
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(records(db), before);
  }
}

TEST(FailingDisk, ADeleteWhoseCommitFailsKeepsEveryRow) {
  QLL_FILE_DATABASE_ONLY();
  qlltest::FailingDisk disk;  // before the window, so that its connections go through the disk
  Loaded t;
  t.search();
  auto& w = *t.w;
  const QString db = t.env.dbPath();
  const QStringList before = records(db);
  const QStringList gridBefore = gridRows(w.vaSpread1);
  ASSERT_GT(w.vaSpread1->MaxRows(), 40);
  // The rows' deletes all run; the commit cannot reach the disk.
  w.vaSpread1->AddSelection(-1, 1, -1, 40);
  t.env.dialogs.shown.clear();
  disk.failSyncs = true;
  w.DeleteClick();
  disk.failSyncs = false;
  const QStringList boxes = shownOf(t.env.dialogs, Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
  EXPECT_TRUE(boxes[0].contains("disk")) << boxes[0].toStdString();
  EXPECT_EQ(shownOf(t.env.dialogs, Kind::Notice),
            QStringList{"No row was deleted: the database failed and every change was undone."});
  EXPECT_EQ(gridRows(w.vaSpread1), gridBefore);
  EXPECT_EQ(records(db), before);
  EXPECT_TRUE(intact(db));
}

TEST(DiskFull, AStartThatCannotMakeTheDatabaseLeavesNoFileAndTheNextStartMakesIt) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  {
    FileSizeLimit limit(6000);  // room for an empty database file, not for its table
    env.open();
  }
  const QStringList shown = env.dialogs.texts();
  ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
  EXPECT_EQ(shown[0], "Could not open - " + qll::LogSchemaStatements().front());
  const QDir folder = QFileInfo(env.dbPath()).absoluteDir();
  EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
  // Creation reported its own failure: the equipment list is still read.
  EXPECT_EQ(env.window().TreeView1->topLevelItemCount(), 2);

  env.dialogs.clear();
  env.open();
  EXPECT_TRUE(env.dialogs.shown.empty()) << env.dialogs.texts().join('\n').toStdString();
  EXPECT_EQ(queryRows(env.dbPath(), "SELECT COUNT(*) FROM LD_MAIN"), QStringList{"0"});
}

// The disk fails at every write of the creation in turn: a start leaves either no database or one
// with its table and every index, never one that would be searched without them.
TEST(FailingDisk, ANewDatabaseIsPutInPlaceOnlyWhole) {
  QLL_FILE_DATABASE_ONLY();
  const QStringList indexes{"CST", "DTIME", "EQP", "LOT", "PROCESS", "RECIPE"};
  const QString indexQuery =
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%' ORDER BY name";
  int failedIndexes = 0;
  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    ASSERT_LT(allowed, 1000) << "the creation never got through";
    bool failed = false;
    {
      qlltest::FailingDisk disk;  // before the window, so that its connections go through the disk
      {
        WindowEnv env;
        disk.failWritesFrom = disk.writes + allowed;
        env.open();
        disk.failWritesFrom = -1;
        const QStringList shown = env.dialogs.texts();
        failed = !shown.isEmpty();
        if (failed && shown.front().contains("CREATE INDEX")) ++failedIndexes;
        if (QFileInfo::exists(env.dbPath()))
          EXPECT_EQ(queryRows(env.dbPath(), indexQuery), indexes) << shown.join('\n').toStdString();
        else
          EXPECT_TRUE(failed);
      }
      qll::closeIdleConnections();  // no handle outlives the disk it was opened on
    }
    if (!failed) break;
  }
  // The sweep met the faults this is about.
  EXPECT_GT(failedIndexes, 0);
}

// ---- The file replaced while the program runs ----

TEST(ReplacedDatabase, GarbageIsReportedAndLeftAsItIs) {
  QLL_FILE_DATABASE_ONLY();
  Loaded t;
  auto& w = *t.w;
  const QString db = t.env.dbPath();
  QByteArray garbage(64 * 1024, '\0');
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919) % 251);
  {
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(garbage);
  }

  // As the program runs them: an error escaping a handler ends in a box.
  const auto click = [&](void (qll::TQuarnLoaderLogAnalysis_Main::*handler)()) {
    qll::RunGuarded(t.env.dialogs, [&] { (w.*handler)(); });
  };
  click(&qll::TQuarnLoaderLogAnalysis_Main::GETRECIPEClick);
  click(&qll::TQuarnLoaderLogAnalysis_Main::SearchClick);
  bigGrid(w.vaSpread1, 10);
  click(&qll::TQuarnLoaderLogAnalysis_Main::ImportClick);
  const QString target = t.env.root() + "/LoadData-backup.mdb";
  t.env.dialogs.fileAnswers = {target};
  click(&qll::TQuarnLoaderLogAnalysis_Main::BackUpDataClick);

  const QStringList texts = t.env.dialogs.texts();
  EXPECT_TRUE(texts.filter("not a database").size() >= 2) << texts.join('\n').toStdString();
  EXPECT_TRUE(texts.contains("Fault BackUp.")) << texts.join('\n').toStdString();
  EXPECT_FALSE(texts.contains("BackUp complete."));
  EXPECT_FALSE(QFileInfo::exists(target));
  // The garbage is someone's file now: it is neither changed nor replaced by a new database.
  QFile f(db);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == garbage);
}

// ---- A workbook gone between the dialog and the read ----

class VanishingFileDialogs : public ScriptedDialogs {
 public:
  bool execute(qll::FileDialog& dlg) override {
    const bool ok = ScriptedDialogs::execute(dlg);
    if (ok) QFile::remove(dlg.fileName);
    return ok;
  }
};

TEST(VanishedWorkbook, OpenFileSaysSoAndKeepsTheGrid) {
  QLL_FILE_DATABASE_ONLY();
  WindowEnv env;
  VanishingFileDialogs dialogs;
  qll::TQuarnLoaderLogAnalysis_Main w(dialogs);
  fillGrid(w.vaSpread1, logHeader(), {"1|20041213070512|R1|L1|C1|01|E1|P1"});
  const QStringList gridBefore = gridRows(w.vaSpread1);
  const QString book = env.root() + "/in.xlsx";
  writeXlsxWithOpenpyxl(book, {{"Sheet1", {logHeader(), {"1", "20041213070512", "R9", "L9", "C9", "09", "E1", "P1"}}}});
  dialogs.fileAnswers = {book};
  w.OpenFileXSLClick();
  EXPECT_EQ(dialogs.texts(), QStringList{"File is not an Excel file or is locked and cannot be imported."});
  EXPECT_EQ(gridRows(w.vaSpread1), gridBefore);

  // Open DB of a file gone the same way keeps the database in use.
  const QString otherDb = env.root() + "/Other.mdb";
  ASSERT_TRUE(QFile::copy(env.dbPath(), otherDb));
  const QString inUse = w.DBFileName;
  dialogs.shown.clear();
  dialogs.fileAnswers = {otherDb};
  w.OpenDBClick();
  EXPECT_EQ(dialogs.texts(), QStringList{"File is not exist"});
  EXPECT_EQ(w.DBFileName, inUse);
}

}  // namespace
