#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "AccessFixtures.h"
#include "SelectionGrids.h"
#include "WindowFixture.h"
#include "app/Application.h"
#include "db/AccessLog.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/spread/Spread.h"

using qlltest::sharedAccess;
using qlltest::WindowEnv;

namespace {

// A file's access and modification times, taken and put back to the file system's own resolution.
class FileTimes {
 public:
  explicit FileTimes(const QString& path) : path_(path) {
#ifdef _WIN32
    const HANDLE h = open();
    ok_ = h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, &accessed_, &written_);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
    struct stat st {};
    ok_ = ::stat(QFile::encodeName(path_).constData(), &st) == 0;
    times_[0] = st.st_atim;
    times_[1] = st.st_mtim;
#endif
  }
  bool taken() const { return ok_; }
  bool putBack() const {
#ifdef _WIN32
    const HANDLE h = open();
    const bool done = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, &accessed_, &written_);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return done;
#else
    return ::utimensat(AT_FDCWD, QFile::encodeName(path_).constData(), times_, 0) == 0;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE open() const {
    return CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path_).utf16()),
                       FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  FILETIME accessed_{}, written_{};
#else
  timespec times_[2]{};
#endif
  QString path_;
  bool ok_ = false;
};

// The equipments of the Access logs, without process nodes: only the date range and the lists pick.
QString accessEquipment() {
  QString ini;
  int n = 1;
  for (const char* e : {"EQP-00", "EQP-01", "EQP-02", "EQP-03", "장비0", "장비1", "장비2", "장비3"})
    ini += QStringLiteral("[Folder/Equipment%1]\nEquipID=%2\n").arg(n++).arg(QString::fromUtf8(e));
  return ini;
}

struct AccessWindow {
  qlltest::ReaderUnderTest reader;
  qlltest::OwnCacheFolder cache;
  WindowEnv env{accessEquipment()};
  explicit AccessWindow(const QString& accessFile) {
    if (!accessFile.isEmpty()) place(accessFile);
  }
  QString logPath() const { return env.workDir() + "/DataBase/LoadData.mdb"; }
  // The loader's file as another program replaces it: a new size or time, the same name.
  void place(const QString& accessFile) {
    QDir().mkpath(env.workDir() + "/DataBase");
    QFile::remove(logPath());
    QFile::copy(accessFile, logPath());
    QFile(logPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  QByteArray logBytes() const {
    QFile f(logPath());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  // Every row of the working copy in NUM order.
  QStringList copyRows() const {
    auto db = qll::openSqliteConnection(qll::accessCopyPath(logPath()), false);
    return qlltest::rowKeys(db->query("SELECT * FROM LD_MAIN ORDER BY NUM"));
  }
  QStringList searched(qll::TQuarnLoaderLogAnalysis_Main& w) {
    qlltest::setRange(w, "20261215000000", "20261217000000");
    w.GETRECIPEClick();
    w.RecipeToLotClick();
    w.LotToCSTClick();
    w.SearchClick();
    QStringList rows;
    for (int r = 1; r <= w.vaSpread1->MaxRows(); ++r) {
      QStringList cells;
      for (int c = 1; c <= 8; ++c) cells << w.vaSpread1->CellText(c, r);
      rows << cells.join('|');
    }
    return rows;
  }
};

// The rows a search over the whole range with everything ticked shows: every row with a moment and
// an equipment of the list; the grid shows a NULL as an empty cell.
QStringList searchable(const QStringList& expected) {
  QStringList out;
  for (const QString& row : expected) {
    const QStringList c = row.split('|');
    const auto null = [&](int i) { return c[i] == qlltest::kNullMark; };
    if (null(1) || c[1].isEmpty() || null(6) || c[6].isEmpty()) continue;
    QStringList shown = c;
    for (QString& s : shown)
      if (s == qlltest::kNullMark) s.clear();
    out << shown.join('|');
  }
  return out;
}

TEST(AccessLog, StartUpOnAnAccessLogSearchesItsRows) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  for (const char* name : {"logs/ld_v2000.mdb", "logs/ld_v2003.mdb", "logs/ld_v2010.accdb"}) {
    SCOPED_TRACE(name);
    AccessWindow t(sharedAccess(name));
    const QByteArray before = t.logBytes();
    auto& w = t.env.open();
    EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
    const QStringList expected = qlltest::expectedRows(sharedAccess(name));
    EXPECT_EQ(t.copyRows(), expected);

    const QStringList rows = t.searched(w);
    EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
    const QStringList want = searchable(expected);
    EXPECT_GT(want.size(), 200);
    EXPECT_EQ(rows, want);
    EXPECT_EQ(w.Label2->text(), QString::number(want.size()));
    EXPECT_EQ(t.logBytes(), before);
  }
}

TEST(AccessLog, AGrownLogIsAppendedAndAThinnedOneCopiedAfresh) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  AccessWindow t(sharedAccess("sync/grow_200.mdb"));
  auto& w = t.env.open();
  EXPECT_EQ(t.searched(w).size(), searchable(qlltest::expectedRows(sharedAccess("sync/grow_200.mdb"))).size());
  EXPECT_EQ(qll::syncAccessLog(t.logPath()).kind, qll::AccessSync::Kind::Unchanged);

  const struct {
    const char* file;
    qll::AccessSync::Kind kind;
  } steps[] = {{"sync/grow_300.mdb", qll::AccessSync::Kind::Appended},
               {"sync/deleted_10_19.mdb", qll::AccessSync::Kind::Rebuilt}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.file);
    t.place(sharedAccess(s.file));
    const QStringList expected = qlltest::expectedRows(sharedAccess(s.file));
    EXPECT_EQ(qll::syncAccessLog(t.logPath()).kind, s.kind);
    EXPECT_EQ(t.copyRows(), expected);
    // The next search sees the file as it is now, with nothing more to read.
    EXPECT_EQ(t.searched(w), searchable(expected));
    EXPECT_EQ(qll::syncAccessLog(t.logPath()).kind, qll::AccessSync::Kind::Unchanged);
  }
  // Replaced behind the window's back and searched at once: the search itself follows the file.
  t.place(sharedAccess("sync/grow_200.mdb"));
  EXPECT_EQ(t.searched(w), searchable(qlltest::expectedRows(sharedAccess("sync/grow_200.mdb"))));
}

// Another log of the same size put in the place of the first, its time set back to the first's:
// the file's identity and its pages tell them apart, whether it is a new file or written in place.
TEST(AccessLog, AFileReplacedByOneOfTheSameSizeAndTimeIsReadAgain) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  const QString first = sharedAccess("sync/grow_300.mdb"), second = sharedAccess("sync/deleted_10_19.mdb");
  ASSERT_EQ(QFileInfo(first).size(), QFileInfo(second).size());
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "written in place" : "a new file");
    AccessWindow t(first);
    ASSERT_EQ(qll::syncAccessLog(t.logPath()).kind, qll::AccessSync::Kind::Rebuilt);
    const FileTimes before(t.logPath());
    ASSERT_TRUE(before.taken());
    if (inPlace) {
      QFile source(second), log(t.logPath());
      ASSERT_TRUE(source.open(QIODevice::ReadOnly) && log.open(QIODevice::ReadWrite));
      log.write(source.readAll());
    } else {
      t.place(second);
    }
    ASSERT_TRUE(before.putBack());
    EXPECT_EQ(qll::syncAccessLog(t.logPath()).kind, qll::AccessSync::Kind::Rebuilt);
    EXPECT_TRUE(t.copyRows() == qlltest::expectedRows(second));
  }
}

// Several programs of one user following one grown log at once: the rows added are added once,
// and none of them fails.
TEST(AccessLog, AGrownLogFollowedFromSeveralPlacesAtOnceIsAppendedOnce) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  AccessWindow t(sharedAccess("sync/grow_200.mdb"));
  ASSERT_EQ(qll::syncAccessLog(t.logPath()).kind, qll::AccessSync::Kind::Rebuilt);
  t.place(sharedAccess("sync/grow_300.mdb"));
  // This program once more, in follower mode (the test programs' main), sharing the cache folder.
  // Started detached: under Wine, watching several children at once through QProcess now and then
  // left this program hanging at its exit.
  QStringList results;
  for (int i = 0; i < 4; ++i) {
    results << t.env.root() + QStringLiteral("/follower-%1").arg(i);
    ASSERT_TRUE(QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                        {"--follow-access-log", t.logPath(), qll::accessReadSettings().program,
                                         results.back()}));
  }
  QElapsedTimer waited;
  waited.start();
  const auto allDone = [&] {
    return std::all_of(results.begin(), results.end(), [](const QString& r) { return QFileInfo::exists(r); });
  };
  while (!allDone() && waited.elapsed() < 120000) QThread::msleep(50);
  for (const QString& r : results) {
    QFile f(r);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << r.toStdString() << " not written";
    EXPECT_EQ(f.readAll(), "ok");
  }
  EXPECT_EQ(t.copyRows(), qlltest::expectedRows(sharedAccess("sync/grow_300.mdb")));
}

// The loader writes its log in place while the program searches it: a search during a short write
// waits for it to end; while the writer goes on, the search gives the rows of the last state read
// whole and the status line says how old they are; never a box, never rows of no single moment.
TEST(AccessLog, ALogBeingWrittenIsNeverDamagedNorHalfRead) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  AccessWindow t(sharedAccess("sync/grow_200.mdb"));
  qll::accessReadSettings().retryWindowMs = 800;
  auto& w = t.env.open();
  const QStringList small = searchable(qlltest::expectedRows(sharedAccess("sync/grow_200.mdb")));
  const QStringList grown = searchable(qlltest::expectedRows(sharedAccess("sync/grow_300.mdb")));
  ASSERT_EQ(t.searched(w), small);
  const auto note = [&] {
    auto* bar = w.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return bar ? bar->currentMessage() : QString();
  };
  // Page by page over the file as it is, `pauseMs` after each, once or until told to stop.
  std::atomic<bool> begun{false};
  const auto writeInPlace = [&](const QString& from, int pauseMs, const std::atomic<bool>* until) {
    QFile source(from);
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    do {
      QFile f(t.logPath());
      f.open(QIODevice::ReadWrite);
      for (qsizetype at = 0; at < bytes.size(); at += 4096) {
        f.seek(at);
        f.write(bytes.mid(at, 4096));
        f.flush();
        begun = true;
        QThread::msleep(pauseMs);
      }
      f.resize(bytes.size());
    } while (until && !until->load());
  };

  // Rows appended by one write of a few hundred milliseconds.
  std::thread shortWrite([&] { writeInPlace(sharedAccess("sync/grow_300.mdb"), 4, nullptr); });
  while (!begun) QThread::msleep(1);
  const QStringList afterShort = t.searched(w);
  shortWrite.join();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
  EXPECT_TRUE(afterShort == grown) << afterShort.size() << " rows";
  EXPECT_EQ(note(), QString());

  // A writer that does not stop: the grown log as it last stood whole, and the note.
  std::atomic<bool> stop{false};
  begun = false;
  std::thread writing([&] { writeInPlace(sharedAccess("sync/grow_200.mdb"), 1, &stop); });
  while (!begun) QThread::msleep(1);
  const QStringList during = t.searched(w);
  stop = true;
  writing.join();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
  EXPECT_TRUE(during == grown) << during.size() << " rows";
  EXPECT_TRUE(note().startsWith("the log is being written; rows up to ")) << note().toStdString();
  EXPECT_EQ(w.Label2->text(), QString::number(grown.size()));

  // At rest again: read whole, the note gone.
  const QStringList atRest = t.searched(w);
  EXPECT_TRUE(atRest == small) << atRest.size() << " rows";
  EXPECT_EQ(note(), QString());
}

TEST(AccessLog, ImportDeleteAndBackUpLeaveTheFileAsItWas) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  AccessWindow t(sharedAccess("logs/ld_v2000.mdb"));
  auto& w = t.env.open();
  t.searched(w);
  const QByteArray before = t.logBytes();
  const QString said =
      QDir::toNativeSeparators(t.logPath()) + "\nis a Microsoft Access log, which this program reads without changing.";
  t.env.dialogs.fileAnswers = {t.env.root() + "/backup.mdb"};
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"import", [&] { w.ImportClick(); }},
      {"delete", [&] { w.vaSpread1->AddSelection(-1, 1, -1, 2); w.DeleteClick(); }},
      {"back up", [&] { w.BackUpDataClick(); }},
  };
  for (const auto& [name, act] : actions) {
    SCOPED_TRACE(name);
    t.env.dialogs.clear();
    act();
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{said});
    EXPECT_EQ(t.logBytes(), before);
  }
  EXPECT_FALSE(QFileInfo::exists(t.env.root() + "/backup.mdb"));
  EXPECT_EQ(t.copyRows(), qlltest::expectedRows(sharedAccess("logs/ld_v2000.mdb")));
}

TEST(AccessLog, OpenDbOnAccessFilesThatAreNoLogKeepsTheDatabaseInUse) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  AccessWindow t{QString()};
  auto& w = t.env.open();
  qlltest::insertRows(t.env.dbPath(), {{"20261215080000", "R1", "L1", "C1", "W1", "EQP-01", "P1"}});
  const QString inUse = w.DBFileName;
  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"other/V1997_testV1997.mdb", "is an Access file without the table LD_MAIN."},
      {"other/V2010_testEmoticonsV2010.accdb", "is an Access file without the table LD_MAIN."},
      {"other/encryption_data_office-agile-4.4.accdb", "encrypted Access files cannot be read."},
      {"other/password_data_V2003_with-password.mdb", "is protected by a database password, and none was given."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    t.env.dialogs.clear();
    t.env.dialogs.fileAnswers = {sharedAccess(c.file)};
    w.OpenDBClick();
    ASSERT_EQ(t.env.dialogs.texts().size(), 1);
    EXPECT_TRUE(t.env.dialogs.texts().front().endsWith(c.says)) << t.env.dialogs.texts().front().toStdString();
    EXPECT_EQ(w.DBFileName, inUse);
  }
  // Still usable: the log in use answers as before.
  t.env.dialogs.clear();
  qlltest::setRange(w, "20261215000000", "20261217000000");
  w.GETRECIPEClick();
  EXPECT_TRUE(t.env.dialogs.texts().isEmpty());
  EXPECT_EQ(qlltest::captions(w.vaSpread2), QStringList{"R1"});

  // An Access log opened by Open DB is searched like the start-up one, the dialog offering .accdb.
  t.env.dialogs.fileAnswers = {sharedAccess("logs/ld_v2010.accdb")};
  w.OpenDBClick();
  EXPECT_TRUE(w.OpenDialog1.filters.contains("Access 2007 database (*.accdb)|*.accdb"));
  EXPECT_EQ(w.DBFileName, sharedAccess("logs/ld_v2010.accdb"));
  EXPECT_EQ(t.searched(w), searchable(qlltest::expectedRows(sharedAccess("logs/ld_v2010.accdb"))));
}

TEST(AccessLog, AReaderThatCrashesIsAMessageAndTheWindowStaysUp) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  AccessWindow t(sharedAccess("logs/ld_v2000.mdb"));
  QTemporaryDir scripts;
  qll::accessReadSettings().program = qlltest::writeReaderScript(scripts.path(), "kill -SEGV $$");
  auto& w = t.env.open();
  ASSERT_EQ(t.env.dialogs.texts().size(), 1);
  EXPECT_TRUE(t.env.dialogs.texts().front().contains("stopped abnormally"));
  t.env.dialogs.clear();
  qlltest::setRange(w, "20261215000000", "20261217000000");
  // As a click runs it: the query's own failure box, the reason as its caption, never the stop box.
  qll::RunGuarded(t.env.dialogs, [&] { w.GETRECIPEClick(); });
  ASSERT_EQ(t.env.dialogs.shown.size(), 1u);
  EXPECT_EQ(t.env.dialogs.shown[0].kind, qll::ScriptedDialogs::Shown::Kind::MessageBox);
  EXPECT_TRUE(t.env.dialogs.shown[0].text.startsWith("Could not open - SELECT "));
  EXPECT_TRUE(t.env.dialogs.shown[0].caption.contains("stopped abnormally")) << t.env.dialogs.shown[0].caption.toStdString();
  EXPECT_FALSE(qll::TerminateRequested());
  EXPECT_FALSE(QFileInfo::exists(qll::accessCopyPath(t.logPath())));

  // A progress box cancelled while the copy is made leaves no copy.
  qll::accessReadSettings().program = QStringLiteral(QLL_ACCESS_READER);
  t.env.dialogs.clear();
  t.env.dialogs.cancelProgressAt = 0;
  qll::RunGuarded(t.env.dialogs, [&] { w.GETRECIPEClick(); });
  EXPECT_TRUE(t.env.dialogs.texts().join('|').contains("cancelled")) << t.env.dialogs.texts().join('|').toStdString();
  EXPECT_FALSE(QFileInfo::exists(qll::accessCopyPath(t.logPath())));
  EXPECT_TRUE(QDir(qll::accessCopyFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace

namespace {

struct ProgramRun {
  int code = -1;
  QString out, err;
};

ProgramRun convert(const QString& from, const QString& to) {
  QProcess p;
  p.start(QStringLiteral(QLL_PROGRAM), {"--convert-access", from, to});
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(AccessLog, ConvertingWritesEveryRecordAndNeverReplacesAFile) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  QTemporaryDir dir;
  const QString source = sharedAccess("logs/ld_v2003.mdb");
  const QString target = dir.filePath("new.mdb");
  const ProgramRun done = convert(source, target);
  ASSERT_EQ(done.code, 0) << done.err.toStdString();
  EXPECT_TRUE(done.out.contains("ld_v2003.mdb: 300 of 300 records")) << done.out.toStdString();
  EXPECT_TRUE(done.out.contains("Wrote 300 records of " + source + " to " + target)) << done.out.toStdString();
  {
    auto db = qll::openSqliteConnection(target, false);
    EXPECT_EQ(qlltest::rowKeys(db->query("SELECT * FROM LD_MAIN ORDER BY NUM")), qlltest::expectedRows(source));
    // A log of our own kind: its indexes and the planner's statistics come with it.
    EXPECT_EQ(db->query("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'LD_MAIN'").columns[0].text(0), "6");
    EXPECT_EQ(db->query("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'LD_MAIN'").columns[0].text(0), "6");
  }
  QFile f(target);
  f.open(QIODevice::ReadOnly);
  const QByteArray written = f.readAll();
  f.close();

  const struct {
    QString from, to, says;
  } failures[] = {
      {source, target, "'" + target + "' exists already; it is never replaced."},
      {sharedAccess("other/V1997_testV1997.mdb"), dir.filePath("other.mdb"), "is an Access file without the table LD_MAIN."},
      {target, dir.filePath("again.mdb"), "'" + target + "' is not a Microsoft Access file."},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.from.toStdString());
    const ProgramRun r = convert(c.from, c.to);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.trimmed().endsWith(c.says)) << r.err.toStdString();
  }
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), written);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.mdb"});
}

}  // namespace
