/*
 * Backs up a log table on a shared server through the window and checks what reaches the backup
 * file and what stays in the table. Each test loads the sample log, puts file names into
 * fileAnswers, calls the click handler and then compares records or boxes. The answers must be in
 * place before the click, because the handler asks for the file while it runs. The last test opens
 * another server schema through a .udl link instead.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "MaintenanceSupport.h"
#include "common/TestSupport.h"
#include "db/LogDatabase.h"
#include "platform/ado/Provider.h"

using namespace qlltest;

namespace {

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would run on.
#define QLL_SERVER_MODE_ONLY() \
  if (!serverMode()) GTEST_SKIP() << "backs up a shared database; runs in server mode"

// Hidden files are listed too, so a leftover working file with a hidden name would also fail the
// comparison.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

TEST(SharedBackup, CopiesEveryRecordThenEmptiesTheSharedTable) {
  QLL_SERVER_MODE_ONLY();
  Loaded t;
  auto& w = *t.w;
  // Taken before the click, since the backup empties the table that these records come from.
  const QStringList before = records(t.env.dbPath());
  const QString folder = t.env.root() + "/saved";
  QDir().mkpath(folder);
  const QString backup = folder + "/LoadData-2004.mdb";
  t.env.dialogs.fileAnswers = {backup};

  w.BackUpDataClick();

  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"BackUp complete."});
  EXPECT_EQ(records(backup), before);
  EXPECT_EQ(queryRows(backup, "SELECT min(NUM), max(NUM) FROM LD_MAIN"), QStringList{"1|300"});
  // The name filter leaves out the indexes SQLite makes for itself; what remains must be one index
  // for each column except NUM.
  EXPECT_EQ(queryRows(backup, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%' ORDER BY name"),
            QStringList({"CST", "DTIME", "EQP", "LOT", "PROCESS", "RECIPE"}));
  EXPECT_EQ(filesIn(folder), QStringList{"LoadData-2004.mdb"});
  EXPECT_EQ(recordCount(t.env.dbPath()), 0);
  // The shared table stays in use, and its numbers go on where they were.
  insertRows(t.env.dbPath(), {{"20041216070000", "R1", "L1", "C1", "01", "E1", "P1"}});
  EXPECT_EQ(queryRows(t.env.dbPath(), "SELECT NUM FROM LD_MAIN"), QStringList{"301"});
}

TEST(SharedBackup, RecordsAddedMeanwhileStayOnTheServer) {
  QLL_SERVER_MODE_ONLY();
  Loaded t;
  auto& w = *t.w;
  // Another program has an import open (its record numbered 301, not committed) while a third
  // one's record 302 is committed: the backup takes 302 but must not delete 301 later.
  auto importer = qll::openConnection(qll::StatementConnectionString(t.env.dbPath()));
  importer->begin();
  importer->execute("INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES ('20041216070000','RI','LI','CI','01','E1','P1')");
  insertRows(t.env.dbPath(), {{"20041216070001", "RC", "LC", "CC", "02", "E1", "P1"}});
  const QString backup = t.env.root() + "/b.mdb";
  t.env.dialogs.fileAnswers = {backup};

  w.BackUpDataClick();
  // The commit comes after the backup on purpose: record 301 is invisible while the copy is made
  // and turns up only now.
  importer->commit();

  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"BackUp complete."});
  // The 300 sample records plus number 302; that the count equals the missing number 301 is
  // chance.
  EXPECT_EQ(recordCount(backup), 301);
  EXPECT_EQ(queryRows(backup, "SELECT NUM, RECIPE FROM LD_MAIN WHERE NUM > 300"), QStringList{"302|RC"});
  EXPECT_EQ(queryRows(t.env.dbPath(), "SELECT NUM, RECIPE FROM LD_MAIN"), QStringList{"301|RI"});
}

TEST(SharedBackup, AFailureLeavesTheServerAndTheFolderAsTheyWere) {
  QLL_SERVER_MODE_ONLY();
  Loaded t;
  auto& w = *t.w;
  const QString folder = t.env.root() + "/saved";
  QDir().mkpath(folder);
  const QString existing = folder + "/old.mdb";
  writeFile(existing, "an older backup");
  // A record the copy refuses: another tool lifted the server's length rule.
  auto db = qll::openConnection(qll::StatementConnectionString(t.env.dbPath()));
  // With the constraint gone the server accepts the 21-character recipe inserted next, while the
  // backup file still enforces the limit of 20. The constraint's name is also the reason expected
  // in the message.
  db->execute("ALTER TABLE LD_MAIN DROP CONSTRAINT \"RECIPE: text longer than 20 characters\"");
  insertRows(t.env.dbPath(), {{"20041216070000", "RECIPE-OF-21-CHARSXYZ", "L1", "C1", "01", "E1", "P1"}});
  // Read after the insert, so it includes the long record: 301 records that every failed backup
  // has to leave alone.
  const QStringList before = records(t.env.dbPath());

  const struct {
    const char* what;
    QString target;
    const char* reason;
  } cases[] = {{"existing name", existing, "exists already"},
               {"refused record", folder + "/new.mdb", "RECIPE: text longer than 20 characters"},
               {"missing folder", t.env.root() + "/nowhere/new.mdb", "does not exist"}};
  // All cases run in the same window one after another, so each also shows that the failure before
  // it left nothing behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Boxes collect from click to click; without clearing, the second case would count two texts.
    t.env.dialogs.clear();
    t.env.dialogs.fileAnswers = {c.target};
    w.BackUpDataClick();
    ASSERT_EQ(t.env.dialogs.texts().size(), 1);
    EXPECT_TRUE(t.env.dialogs.texts()[0].startsWith("Fault BackUp.\n")) << t.env.dialogs.texts()[0].toStdString();
    EXPECT_TRUE(t.env.dialogs.texts()[0].contains(c.reason)) << t.env.dialogs.texts()[0].toStdString();
    EXPECT_EQ(records(t.env.dbPath()), before);
    // For the refused record this means that the copy begun under new.mdb has been removed again.
    EXPECT_EQ(filesIn(folder), QStringList{"old.mdb"});
    EXPECT_EQ(readFile(existing), "an older backup");
  }
}

TEST(SharedOpenDB, MakesTheMissingLogTableAndKeepsAnExistingOne) {
  QLL_NEEDS_SERVER();
  Loaded t;
  auto& w = *t.w;
  ServerSchema other;
  const QString link = t.env.root() + "/other.udl";
  other.writeDataLink(link);
  // Round 0 opens a schema without the log table and then adds a record. Round 1 opens the same
  // link again, and the count of 1 afterwards shows that the table was neither made anew nor
  // emptied.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    t.env.dialogs.clear();
    t.env.dialogs.fileAnswers = {link};
    w.OpenDBClick();
    EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(w.DBFileName, link);
    EXPECT_EQ(t.env.dialogs.dialogsRun.at(0).filters,
              QStringList({"MS Access database (*.mdb)|*.mdb", "Data link to a server database (*.udl)|*.udl",
                           "Access 2007 database (*.accdb)|*.accdb"}));
    if (round == 0) insertRows(link, {{"20041214080000", "RX", "LX", "CX", "01", "E1", "P1"}});
  }
  EXPECT_EQ(recordCount(link), 1);
  // The primary key's index and one for each of the other six columns; a second opening must not
  // add more.
  EXPECT_EQ(queryRows(link, "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() ORDER BY indexname"),
            QStringList({"ld_main_cst", "ld_main_dtime", "ld_main_eqp", "ld_main_lot", "ld_main_pkey",
                         "ld_main_process", "ld_main_recipe"}));
  // The search passes through recipe, lot and CST in this order. Its single row proves that the
  // window now reads the linked schema and not the 300 sample records.
  w.GETRECIPEClick();
  w.RecipeToLotClick();
  w.LotToCSTClick();
  w.SearchClick();
  EXPECT_EQ(gridRows(w.vaSpread1), QStringList{"1|20041214080000|RX|LX|CX|01|E1|P1"});
}

}  // namespace
