/*
 * Reads Access log files through readAccessLog and checks the rows, counts, digests and error
 * texts that come back. Most tests go through readAll, which gathers the batches into a
 * ReadOutcome and turns an AutomationError into text, so success and failure are compared the same
 * way. Expected rows come from expectedRows for the same file; altered and damaged copies are
 * written into the temporary folder of the test. The password prompt and accessReadSettings are
 * shared by the whole process, so a test has to set them before it reads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "AccessFixtures.h"
#include "TestSupport.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Automation.h"

using qlltest::sharedAccess;

namespace {

// After a failure error holds the message and summary keeps its initial values, since the
// assignment in readAll is not reached. Rows delivered before the failure would still be here,
// which is why the failure tests also look at rows.
struct ReadOutcome {
  QStringList rows;
  qll::AccessReadSummary summary;
  QString error;
};

// Rows numbered above after are delivered, the others only enter the counts and the digest: with
// 200 on a log of 300 rows, 100 rows come back. The default of -1 delivers them all.
ReadOutcome readAll(const QString& file, qint64 after = -1) {
  ReadOutcome out;
  try {
    // The last callback empties what was gathered so far. Without it, a table read a second time
    // would leave the rows of the abandoned pass in the list as duplicates.
    out.summary = qll::readAccessLog(
        file, after,
        [&](const qll::RowSet& batch, qint64, qint64) {
          out.rows << qlltest::rowKeys(batch);
          return true;
        },
        [&] { out.rows.clear(); });
  } catch (const qll::AutomationError& e) {
    out.error = e.message();
  }
  // Compares the leading NUM field as a number, because as text "10" would sort before "9". The
  // tests using this helper therefore do not depend on the order in which batches arrive.
  std::sort(out.rows.begin(), out.rows.end(),
            [](const QString& a, const QString& b) { return a.section('|', 0, 0).toLongLong() < b.section('|', 0, 0).toLongLong(); });
  return out;
}


class AccessReader : public ::testing::Test {
 protected:
  qlltest::ReaderUnderTest reader;
  QTemporaryDir dir;
  // The prompt of the password test captures local variables by reference, so it must not outlive
  // that test. An empty function takes it away again, also when an assertion ended the test early.
  void TearDown() override { qll::setPasswordPrompt({}); }
};

TEST_F(AccessReader, EachFormatGivesExactlyItsExpectedRows) {
  QLL_NEED_SHARED_ACCESS();
  for (const char* name : {"logs/ld_v2000.mdb", "logs/ld_v2003.mdb", "logs/ld_v2010.accdb"}) {
    SCOPED_TRACE(name);
    const QString file = sharedAccess(name);
    const QStringList expected = qlltest::expectedRows(file);
    // A fixed count keeps an empty or short expected list from agreeing with an equally short
    // read.
    ASSERT_EQ(expected.size(), 300);
    const ReadOutcome got = readAll(file);
    ASSERT_TRUE(got.error.isEmpty()) << got.error.toStdString();
    EXPECT_EQ(got.rows, expected);
    EXPECT_EQ(got.summary.rows, 300);
    EXPECT_EQ(got.summary.maxNum, 300);
  }
}

TEST_F(AccessReader, RowsAboveANumberComeAloneWithADigestOfTheOthers) {
  QLL_NEED_SHARED_ACCESS();
  const ReadOutcome small = readAll(sharedAccess("sync/grow_200.mdb"));
  const ReadOutcome grown = readAll(sharedAccess("sync/grow_300.mdb"), 200);
  const ReadOutcome thinned = readAll(sharedAccess("sync/deleted_10_19.mdb"), 200);
  ASSERT_TRUE(small.error.isEmpty() && grown.error.isEmpty() && thinned.error.isEmpty());
  EXPECT_EQ(grown.rows, qlltest::expectedRows(sharedAccess("sync/grow_300.mdb")).mid(200));
  EXPECT_EQ(grown.summary.rowsUpTo, 200);
  // The smaller file stands for the log at the last read. Equal digests mean that its 200 rows are
  // still unchanged at the start of the grown file.
  EXPECT_EQ(grown.summary.digestUpTo, small.summary.digestAll);
  // Ten rows, 10 to 19, are gone, so 200 - 10 = 190 are left up to the limit. The count and the
  // digest both have to show it, though no row above 200 changed.
  EXPECT_EQ(thinned.summary.rowsUpTo, 190);
  EXPECT_NE(thinned.summary.digestUpTo, small.summary.digestAll);
}

// Rows lengthened by their writer live on another page, their old place pointing there; five of
// them were deleted afterwards, and neither their pointer nor their new place counts any more.
TEST_F(AccessReader, MovedRowsAreReadWhereTheyLiveAndDeletedOnesNotAtAll) {
  QLL_NEED_SHARED_ACCESS();
  const QString file = sharedAccess("moved/ld_moved_v2003.mdb");
  const QStringList expected = qlltest::expectedRows(file);
  ASSERT_EQ(expected.size(), 295);
  const ReadOutcome got = readAll(file);
  ASSERT_TRUE(got.error.isEmpty()) << got.error.toStdString();
  EXPECT_EQ(got.rows, expected);
  EXPECT_EQ(got.summary.rows, 295);
  // Read past the last NUM, the moved rows count into the digest as they are now.
  const ReadOutcome counted = readAll(file, got.summary.maxNum);
  // No row lies above the highest NUM, so none is delivered, yet all 295 are counted and digested.
  EXPECT_TRUE(counted.rows.isEmpty());
  EXPECT_EQ(counted.summary.rowsUpTo, 295);
  EXPECT_EQ(counted.summary.digestUpTo, got.summary.digestAll);
}

// Following a log: given the pages of the last read, only the new ones, the last known one and a
// few samples are read; rows gone where no page was read make the whole table read again.
TEST_F(AccessReader, KnownPagesAreTakenAsTheyWereAndNewOnesRead) {
  QLL_NEED_SHARED_ACCESS();
  // Unlike readAll this passes known pages on, lets an AutomationError end the test, and does not
  // sort: the comparisons below also check the order of delivery.
  const auto read = [](const QString& file, qint64 after, const std::vector<qll::AccessPage>& known) {
    QStringList rows;
    const qll::AccessReadSummary s = qll::readAccessLog(
        file, after, [&](const qll::RowSet& batch, qint64, qint64) { return rows << qlltest::rowKeys(batch), true; },
        [&] { rows.clear(); }, known);
    return std::pair{s, rows};
  };
  const auto [small, smallRows] = read(sharedAccess("sync/grow_200.mdb"), -1, {});
  const auto [whole, wholeRows] = read(sharedAccess("sync/grow_300.mdb"), 200, {});
  const auto [grown, grownRows] = read(sharedAccess("sync/grow_300.mdb"), 200, small.pages);
  EXPECT_EQ(grownRows, qlltest::expectedRows(sharedAccess("sync/grow_300.mdb")).mid(200));
  EXPECT_EQ(grown.rows, 300);
  EXPECT_EQ(grown.rowsUpTo, 200);
  EXPECT_EQ(grown.digestUpTo, small.digestAll);
  EXPECT_EQ(grown.digestAll, whole.digestAll);
  // The checks above would pass as well if every page were read again; only this one shows that
  // the known pages saved work.
  EXPECT_LT(grown.pagesRead, whole.pagesRead);
  // Its pages serve the next read as the whole read's do.
  ASSERT_EQ(grown.pages.size(), whole.pages.size());
  // The size check before the loop has to end the test on a mismatch, because one index runs
  // through both vectors.
  for (std::size_t i = 0; i < grown.pages.size(); ++i) EXPECT_EQ(grown.pages[i].digest, whole.pages[i].digest);

  const auto [thinnedWhole, unused] = read(sharedAccess("sync/deleted_10_19.mdb"), 300, {});
  // The known pages come from the file before the deletion, and no row is above 300. The result
  // must still be 300 - 10 = 290 rows with the digest of a full read, so the old page digests may
  // not simply be added up.
  const auto [thinned, thinnedRows] = read(sharedAccess("sync/deleted_10_19.mdb"), 300, whole.pages);
  EXPECT_TRUE(thinnedRows.isEmpty());
  EXPECT_EQ(thinned.rowsUpTo, 290);
  EXPECT_EQ(thinned.digestUpTo, thinnedWhole.digestUpTo);
}

TEST_F(AccessReader, FilesThatAreNoReadableLogSayWhy) {
  QLL_NEED_SHARED_ACCESS();
  const QString plain = dir.filePath("plain.mdb");
  QFile f(plain);
  f.open(QIODevice::WriteOnly);
  f.write(QByteArray(8192, 'x'));
  // QFile buffers its writes, so the file is closed before the reader opens it by its path.
  f.close();
  // A log whose table definition names the column WAFFR instead of WAFER.
  QFile log(sharedAccess("logs/ld_v2000.mdb"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QByteArray renamed = log.readAll();
  const QByteArray name = QByteArray::fromHex("0a00570041004600450052");  // length, "WAFER" in UTF-16
  // Without a match indexOf returns -1, which is no position to replace at.
  ASSERT_GE(renamed.indexOf(name), 0);
  // One letter changes and the length stays at 10 bytes, so nothing after the name moves and the
  // rest of the table definition stays readable.
  renamed.replace(renamed.indexOf(name), name.size(), QByteArray::fromHex("0a00570041004600460052"));
  const QString lacking = dir.filePath("lacking.mdb");
  QFile out(lacking);
  out.open(QIODevice::WriteOnly);
  out.write(renamed);
  out.close();
  // Each message is the text after the quoted path. The loop puts the two together and compares
  // the whole error, so a changed wording fails here.
  const struct {
    QString file;
    const char* message;
  } cases[] = {
      {lacking, "is an Access file whose LD_MAIN has no column WAFER."},
      {sharedAccess("other/V1997_testV1997.mdb"), "is an Access file without the table LD_MAIN."},
      {sharedAccess("other/V2003_testUnicodeCompV2003.mdb"), "is an Access file without the table LD_MAIN."},
      {sharedAccess("other/V2003_delColTestV2003.mdb"), "is an Access file without the table LD_MAIN."},
      {sharedAccess("other/V2010_testEmoticonsV2010.accdb"), "is an Access file without the table LD_MAIN."},
      {sharedAccess("other/data_V2000_empty.mdb"), "is an Access file without the table LD_MAIN."},
      {sharedAccess("other/encryption_data_office-agile-4.4.accdb"),
       "is an encrypted Access file; encrypted Access files cannot be read."},
      {sharedAccess("other/password_data_V2003_with-password.mdb"),
       "is protected by a database password, and none was given."},
      {plain, "is not a Microsoft Access file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    const ReadOutcome got = readAll(c.file);
    EXPECT_EQ(got.error, "'" + c.file + "' " + c.message);
    EXPECT_TRUE(got.rows.isEmpty());
  }
}

TEST_F(AccessReader, DatabasePasswordIsAskedOnceAndCheckedBeforeReading) {
  QLL_NEED_SHARED_ACCESS();
  const QString file = sharedAccess("other/password_data_V2003_with-password.mdb");
  QStringList asked;
  QStringList answers = {"wrong", "password"};
  qll::setPasswordPrompt([&](const QString& where, QString& answer) {
    // Noted before the answers are checked, so a question too many shows in the count even when no
    // answer is left for it.
    asked << where;
    if (answers.isEmpty()) return false;
    answer = answers.takeFirst();
    return true;
  });
  EXPECT_EQ(readAll(file).error, "The password for '" + file + "' is not right.");
  // One question for one read: a wrong answer ends it with an error instead of asking again. The
  // next read asks anew and takes the second answer.
  EXPECT_EQ(asked, QStringList{"'" + file + "'"});
  // The right one opens the file; this one holds no log, which is the next thing said.
  EXPECT_EQ(readAll(file).error, "'" + file + "' is an Access file without the table LD_MAIN.");
  EXPECT_EQ(asked.size(), 2);
  // Kept for the rest of the run.
  EXPECT_EQ(readAll(file).error, "'" + file + "' is an Access file without the table LD_MAIN.");
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(AccessReader, DamagedCopiesFailNamingTheFileNeverWithFewerRows) {
  QLL_NEED_SHARED_ACCESS();
  QFile source(sharedAccess("logs/ld_v2003.mdb"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray bytes = source.readAll();
  constexpr int kPage = 4096;
  // The data pages of LD_MAIN: type 1, owned by the table whose rows we read last.
  QList<int> dataPages;
  for (int p = 1; p * kPage < bytes.size(); ++p)
    if (bytes[p * kPage] == 0x01 && bytes[p * kPage + 1] == 0x01) dataPages << p;
  ASSERT_FALSE(dataPages.isEmpty());

  QByteArray truncated = bytes.left(bytes.size() / 2);
  QByteArray rowTable = bytes;
  // The row count of a data page says more rows than its offset table holds.
  const int page = dataPages.last() * kPage;
  // Low byte first, the two bytes now read 0x00F0, a count of 240 rows.
  rowTable[page + 12] = char(0xF0);
  rowTable[page + 13] = char(0x00);
  for (const auto& [name, content] : {std::pair{"truncated.mdb", truncated}, std::pair{"changed.mdb", rowTable}}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(name);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    const ReadOutcome got = readAll(path);
    EXPECT_TRUE(got.error.startsWith("'" + path + "' is a damaged Access file: ")) << got.error.toStdString();
    // readAll does not clear its rows on an error, so batches delivered before the damage was met
    // would show up here.
    EXPECT_TRUE(got.rows.isEmpty());
  }
}

TEST_F(AccessReader, ACrashingOrSilentReaderIsAMessage) {
  QLL_NEED_SHARED_ACCESS();
  const QString file = sharedAccess("logs/ld_v2000.mdb");
  // Printed as 0.5 s in the expected message, and far below the 30 s the silent script sleeps.
  qll::accessReadSettings().silenceLimitMs = 500;
  // The first script kills its own shell; the second uses exec, so the sleep is itself the process
  // to be stopped; the third ends by itself after a little output, which must not pass for a
  // complete read.
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"kill -SEGV $$", "Could not read the Access file '%1': the reader of Access files stopped abnormally on it."},
      {"exec sleep 30", "Could not read the Access file '%1': the reader of Access files sent nothing for 0.5 s and was stopped."},
      {"printf 'QLLA\\001R12'", "'%1' is a damaged Access file: the reader ended before the last row."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    qll::accessReadSettings().program = qlltest::writeReaderScript(dir.path(), c.body);
    EXPECT_EQ(readAll(file).error, QString::fromUtf8(c.message).arg(file));
  }
  qll::accessReadSettings().program = dir.filePath("missing-reader");
  EXPECT_TRUE(readAll(file).error.contains("missing-reader' is missing"));
}

}  // namespace
