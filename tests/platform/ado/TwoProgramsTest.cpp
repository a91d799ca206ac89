// Two programs on one log file. POSIX drops every record lock a process holds on a file when any of
// its handles on that file is closed; a program that looks at a log (is it an Access file? what
// does its header say?) while its own import holds the write lock must not hand that lock away.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "AdoTestSupport.h"
#include "OtherPrograms.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Provider.h"

namespace {

constexpr char kOtherTest[] = "TwoPrograms.OtherProgramTriesToWrite";

// The other program: one attempt at the write lock, without waiting, and what came of it.
TEST(TwoPrograms, OtherProgramTriesToWrite) {
  QLL_ONLY_AS_OTHER_PROGRAM("writer");
  const QByteArray path = qgetenv("QLL_TEST_LOG");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO LD_MAIN (DTIME) VALUES ('other'); COMMIT", nullptr,
                              nullptr, nullptr);
  std::printf("write: %s\n", rc == SQLITE_OK ? "done" : rc == SQLITE_BUSY ? "busy" : sqlite3_errstr(rc));
  std::fflush(stdout);
  sqlite3_close(db);
}

TEST(TwoPrograms, LookingAtTheLogDuringAnImportKeepsItsWriteLock) {
  QTemporaryDir dir;
  const QString log = dir.filePath("LoadData.mdb");
  adotest::createLogDatabase(log);
  // The handles a program may have lying about when its import begins.
  adotest::openRecordset(log, "SELECT COUNT(*) FROM LD_MAIN");

  const struct {
    const char* what;
    std::function<void()> look;
  } looks[] = {
      {"a second connection opened and closed", [&] { qll::openConnection(adotest::queryConnection(log)); }},
      {"asked whether it is an Access file", [&] { qll::isAccessFile(log); }},
  };
  for (const auto& l : looks) {
    SCOPED_TRACE(l.what);
    auto import = qll::openConnection(adotest::queryConnection(log));
    import->begin();
    import->execute(adotest::insertStatement({"20261215080000", "R1", "L1", "C1", "W1", "E1", "P1"}));
    l.look();
    auto other = qlltest::startOtherProgram(kOtherTest, "writer", {"QLL_TEST_LOG=" + log});
    const qlltest::OtherProgramEnd end = qlltest::waitForOtherProgram(*other);
    EXPECT_EQ(end.code, 0) << end.out.toStdString();
    EXPECT_TRUE(end.out.contains("write: busy")) << end.out.toStdString();
    import->commit();
  }
  // The file is whole and holds the two imports and nothing of the other program.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(log).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  QStringList seen;
  sqlite3_exec(
      db, "PRAGMA integrity_check; SELECT DTIME FROM LD_MAIN ORDER BY NUM",
      [](void* out, int, char** values, char**) {
        static_cast<QStringList*>(out)->append(QString::fromUtf8(values[0]));
        return 0;
      },
      &seen, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(seen, (QStringList{"ok", "20261215080000", "20261215080000"}));
}

}  // namespace
