/*
 * Checks what a recordset does with files it cannot use: missing, foreign, damaged or locked ones,
 * and one left in WAL mode. Most cases prepare a file, try to connect or open, and then check the
 * message, the bytes and the folder listing, so a refusal may neither change the file nor leave
 * others beside it. The locking tests change the shared sqliteSettings and put them back
 * afterwards. The last test calls the header classification directly, without files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "AdoTestSupport.h"
#include "common/TestSupport.h"
#include "platform/ado/SqliteProvider.h"

using namespace qll;
using adotest::RawDb;

namespace {

// Returns the bytes of a filled log database and removes the file again, so the folder is left
// without it.
QByteArray logDatabaseBytes(const QString& folder, int rows) {
  const QString path = folder + "/source.mdb";
  adotest::createLogDatabase(path);
  {
    // The block closes this handle before the file is read below, so the bytes are those of a
    // finished database.
    RawDb raw(path);
    // One transaction for all rows; otherwise each of the thousands of inserts would be committed
    // to disk by itself.
    raw.exec("BEGIN");
    for (int i = 0; i < rows; ++i)
      raw.exec(
          adotest::insertStatement({"20240101000000", "RECIPE-" + QString::number(i), "LOT", "CST", "01", "E1", "P1"}));
    raw.exec("COMMIT");
  }
  const QByteArray bytes = qlltest::readFile(path);
  QFile::remove(path);
  return bytes;
}

QByteArray accessHeader(const char* kind) {
  // The length is given because the literal starts with a zero byte and would otherwise count as
  // empty. The kind follows at offset 4; "Standard Jet DB" with its zero ends at byte 20, and
  // filler brings the header to 4096 bytes.
  QByteArray bytes("\0\x01\0\0", 4);
  bytes += kind;
  bytes += '\0';
  bytes += QByteArray(4096 - bytes.size(), '\x2a');
  return bytes;
}

TEST(ConnectionFailure, FilesThatAreNotLogDatabasesAreRefusedAndLeftAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray fullDatabase = logDatabaseBytes(dir.path(), 3000);
  // Half of the file is then still more than 8192 bytes, far beyond the 100-byte SQLite header.
  // That case is about missing pages, while the cut at 60 bytes is about the header itself.
  ASSERT_GT(fullDatabase.size(), 16384);

  struct Case {
    const char* name;
    std::function<void(const QString&)> make;  // leaves the file (or its absence) at the path
    QString expected;
  };
  const Case cases[] = {
      {"missing", [](const QString&) {}, "Could not find the database file"},
      {"text file", [](const QString& p) { qlltest::writeFile(p, "DTIME,RECIPE\n20240101000000,R1\n"); },
       "is not a database file"},
      {"empty file", [](const QString& p) { qlltest::writeFile(p, QByteArray()); }, "is empty"},
      {"truncated database",
       [&](const QString& p) { qlltest::writeFile(p, fullDatabase.left(fullDatabase.size() / 2)); }, "is damaged"},
      {"database cut inside its header", [&](const QString& p) { qlltest::writeFile(p, fullDatabase.left(60)); },
       "is damaged"},
      {"Access 2000 file", [](const QString& p) { qlltest::writeFile(p, accessHeader("Standard Jet DB")); },
       "is a Microsoft Access file; this program keeps its log in SQLite database files."},
      {"Access 2007 file", [](const QString& p) { qlltest::writeFile(p, accessHeader("Standard ACE DB")); },
       "is a Microsoft Access file"},
      {"folder", [](const QString& p) { QDir().mkpath(p); }, "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so the listing shows only what this case left.
    const QString folder = dir.filePath(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/LoadData.mdb";
    c.make(path);
    const QByteArray before = qlltest::readFile(path);
    const QStringList listing = adotest::folderListing(folder);

    AdoRecordset rs;
    const QString message = adotest::automationErrorOf([&] { rs.SetActiveConnection(adotest::queryConnection(path)); });
    EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_EQ(qlltest::readFile(path), before);
    EXPECT_EQ(adotest::folderListing(folder), listing);
    // A refused connection string is not kept in the recordset.
    EXPECT_TRUE(rs.ActiveConnection().isEmpty());
  }
}

TEST(ConnectionFailure, DatabaseWithoutTheLogTableFailsAtTheStatementNamingTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("Other.mdb");
  // The temporary handle closes at the end of this statement, before the bytes are taken for
  // comparison.
  RawDb(path).exec("CREATE TABLE SOMETHING (A TEXT)");
  const QByteArray before = qlltest::readFile(path);

  auto rs = adotest::statementRecordset(path);
  rs->SetSource("SELECT * FROM LD_MAIN WHERE ( DTIME >= '1' AND DTIME <= '2' ) ORDER BY NUM");
  const QString message = adotest::automationErrorOf([&] { rs->Open(); });
  EXPECT_EQ(message, QStringLiteral("'%1' has no table LD_MAIN; it is not a log database of this program.").arg(path));
  // Releases the recordset first, so the listing is taken after its connection has gone and would
  // show anything left behind.
  rs.reset();
  EXPECT_EQ(qlltest::readFile(path), before);
  EXPECT_EQ(adotest::folderListing(dir.path()), QStringList({"Other.mdb"}));
}

TEST(ConnectionFailure, AFileLeftInWalModeIsTurnedBackToOneFile) {
  const adotest::LogFile log;
  const QString& path = log.path;
  {
    RawDb raw(path);
    // WAL mode is stored in the file and outlasts this handle, so the next connection finds it
    // there.
    EXPECT_EQ(raw.rows("PRAGMA journal_mode = WAL").front().front(), QStringLiteral("wal"));
  }
  // The returned recordset is destroyed at the end of the statement, so its connection is released
  // before the folder is listed.
  adotest::openRecordset(path, adotest::insertStatement({"20240101000000", "R", "L", "C", "W", "E", "P"}));
  EXPECT_EQ(adotest::folderListing(log.dir.path()), QStringList({"LoadData.mdb"}));
  RawDb raw(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM LD_MAIN"), QStringLiteral("1"));
}

class LockedFile : public adotest::LogFileTest {
 protected:
  void TearDown() override { sqliteSettings() = saved; }

  // Copied when the fixture is constructed, before the test body changes the shared settings;
  // TearDown restores them even after a failed assertion.
  SqliteSettings saved = sqliteSettings();
};

TEST_F(LockedFile, AWriterHoldingTheFileBeyondTheWaitIsReported) {
  sqliteSettings().busyTimeoutMs = 50;
  RawDb other(path);
  // An exclusive transaction keeps readers out as well in this journal mode, so connecting already
  // fails, before any statement is run.
  other.exec("BEGIN EXCLUSIVE; " + adotest::insertStatement({"20240101000000", "R", "L", "C", "W", "E", "P"}));

  AdoRecordset rs;
  const QString message = adotest::automationErrorOf([&] { rs.SetActiveConnection(adotest::queryConnection(path)); });
  EXPECT_TRUE(message.contains("is in use by another program")) << message.toStdString();
  EXPECT_TRUE(message.contains(path));

  other.exec("COMMIT");
  // The refused connection did not disturb the other writer: its commit goes through and its one
  // row is there.
  EXPECT_EQ(adotest::rowsOf(path, "SELECT count(*) FROM LD_MAIN").front().front(), QStringLiteral("1"));
}

TEST_F(LockedFile, AWriterThatFinishesWithinTheWaitIsWaitedFor) {
  sqliteSettings().busyTimeoutMs = 20000;
  RawDb other(path);
  // The lock is taken before the thread starts, so it is already held when the read below begins.
  // The 300 ms until the commit are far within the 20 s allowed.
  other.exec("BEGIN EXCLUSIVE; " + adotest::insertStatement({"20240101000000", "R", "L", "C", "W", "E", "P"}));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  std::vector<QStringList> rows;
  // An exception must not leave the test here: destroying a thread that was not joined ends the
  // whole process.
  EXPECT_NO_THROW(rows = adotest::rowsOf(path, "SELECT count(*) FROM LD_MAIN"));
  writer.join();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().front(), QStringLiteral("1"));  // read after the other program's commit, not refused
}

TEST(DatabaseFileKind, HeadersAreClassified) {
  QByteArray sqlite(100, '\0');
  sqlite.replace(0, 16, QByteArray("SQLite format 3\0", 16));
  sqlite[16] = 0x10;  // 4096-byte pages
  sqlite[31] = 3;     // 3 pages, trusted: change counter equals version-valid-for (both 0)
  struct Case {
    const char* name;
    QByteArray head;
    qint64 size;
    DatabaseFileKind kind;
  };
  QByteArray badPageSize = sqlite;
  badPageSize[16] = 0x10;
  // The size is stored high byte first, so this makes 0x1001 = 4097, which is not a power of two.
  badPageSize[17] = 0x01;
  QByteArray untrustedCount = sqlite;
  untrustedCount[27] = 1;  // change counter differs: the page count may be stale
  // The header promises 3 * 4096 = 12288 bytes, so 8192 are too few, unless the page count is
  // stale and does not count. The cut Jet header keeps 10 bytes, only six letters of its name, too
  // few to recognise.
  const Case cases[] = {
      {"whole", sqlite, 3 * 4096, DatabaseFileKind::SQLite},
      {"short of its pages", sqlite, 2 * 4096, DatabaseFileKind::Truncated},
      {"shorter than a page", sqlite, 1000, DatabaseFileKind::Truncated},
      {"header cut", sqlite.left(40), 40, DatabaseFileKind::Truncated},
      {"stale page count", untrustedCount, 2 * 4096, DatabaseFileKind::SQLite},
      {"odd page size", badPageSize, 3 * 4096, DatabaseFileKind::NotDatabase},
      {"empty", QByteArray(), 0, DatabaseFileKind::Empty},
      {"jet", accessHeader("Standard Jet DB").left(100), 4096, DatabaseFileKind::Access},
      {"jet cut", accessHeader("Standard Jet DB").left(10), 10, DatabaseFileKind::NotDatabase},
      {"text", "SQLite format 2 and more text", 29, DatabaseFileKind::NotDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyDatabaseFile(c.head, c.size), c.kind);
  }
}

}  // namespace
