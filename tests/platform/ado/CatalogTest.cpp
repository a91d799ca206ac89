/*
 * Checks that AdoxCatalog::Create makes empty SQLite files under the names asked for, and that a
 * refused creation leaves the folder and its files as they were. Results are looked at from
 * outside, by bytes, folder listing and a plain SQLite handle, so the program's own layer does not
 * vouch for itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AdoTestSupport.h"
#include "common/TestSupport.h"

using namespace qll;
using adotest::RawDb;

namespace {

TEST(Catalog, CreatesEmptyDatabasesAsOftenAsAsked) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  AdoxCatalog catalog;
  const QStringList names = {"LoadData.mdb", "LoadData_backup.mdb", QStringLiteral("로그 2.mdb")};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString path = dir.filePath(name);
    catalog.Create(adotest::createConnection(path));
    EXPECT_TRUE(qlltest::readFile(path).startsWith(QByteArray("SQLite format 3\0", 16)));
    // Opened read-only, since the default flags of RawDb would create a missing file and hide a
    // failed creation.
    RawDb raw(path, SQLITE_OPEN_READONLY);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema"), QStringLiteral("0"));
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
  }
  QStringList expected = names;
  expected.sort();
  // The exact listing also shows that no journal or other side file stayed behind. It is sorted by
  // name, hence the sorted copy of the names.
  EXPECT_EQ(adotest::folderListing(dir.path()), expected);

  // A fresh catalog object does the same; the blank of the statement connection string is trimmed too.
  const QString other = dir.filePath("other.mdb");
  AdoxCatalog().Create(adotest::queryConnection(other));
  EXPECT_TRUE(QFileInfo(other).isFile());
  EXPECT_NO_THROW(adotest::openRecordset(other, qll::LogSchemaStatements().front()));
}

TEST(Catalog, RefusesWhatItCannotMakeAndChangesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existingDb = dir.filePath("exists.mdb");
  adotest::createLogDatabase(existingDb);
  const QString existingText = dir.filePath("notes.mdb");
  qlltest::writeFile(existingText, "not a database");
  const QString plainFile = dir.filePath("plain");
  qlltest::writeFile(plainFile, "x");

  struct Case {
    QString path;
    QString expected;
  };
  // The first two paths are taken, by a database and by a text; the third lacks its parent folder,
  // and the last has a plain file in the place of that folder.
  const Case cases[] = {
      {existingDb, "a file of that name exists already"},
      {existingText, "a file of that name exists already"},
      {dir.filePath("missing/LoadData.mdb"), "does not exist"},
      {plainFile + "/LoadData.mdb", "is not a folder"},
  };
  // A folder nobody may write to, root included.
  const QString unwritable = QStringLiteral("/proc/LoadData.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QStringList listing = adotest::folderListing(dir.path());
    const QByteArray before = qlltest::readFile(c.path);
    const QString message =
        adotest::automationErrorOf([&] { AdoxCatalog().Create(adotest::createConnection(c.path)); });
    EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
    EXPECT_TRUE(message.contains(c.path)) << message.toStdString();
    EXPECT_EQ(qlltest::readFile(c.path), before);
    // Comparing the one file is not enough: a parent folder made on the way to a failure would
    // only show here.
    EXPECT_EQ(adotest::folderListing(dir.path()), listing);
  }
  // The database that was in the way still opens and still has its table.
  EXPECT_EQ(adotest::rowsOf(existingDb, "SELECT count(*) FROM LD_MAIN").front().front(), QStringLiteral("0"));

  const QString message =
      adotest::automationErrorOf([&] { AdoxCatalog().Create(adotest::createConnection(unwritable)); });
  EXPECT_TRUE(message.startsWith("Could not create the database '" + unwritable + "': ")) << message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(unwritable));
}

}  // namespace
