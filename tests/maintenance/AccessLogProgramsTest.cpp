// Several programs of one user following one Access log that another program keeps changing: they
// share the working copies in the cache folder, append to them and make them afresh at the same
// time, and each search still gives the rows of one state of the log.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#endif

#include "AccessFixtures.h"
#include "OtherPrograms.h"
#include "ServerSupport.h"
#include "TestSupport.h"
#include "db/AccessLog.h"
#include "platform/ado/Provider.h"

using qlltest::sharedAccess;

namespace {

constexpr char kSearcherTest[] = "AccessLogPrograms.OtherProgramSearches";

QString queryConnection(const QString& path) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source= ") + path;
}

// The loader's way of giving a new state: the whole file at once, under the same name.
void place(const QString& from, const QString& log) {
  const QString next = log + ".next";
  QFile::remove(next);
  QFile::copy(from, next);
  QFile(next).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
#ifdef _WIN32
  // Windows' rename never replaces an existing file; MoveFileEx does, and refuses while another
  // program has the file open without delete sharing (a reader copying it): the loader tries again.
  const QString from16 = QDir::toNativeSeparators(next), to16 = QDir::toNativeSeparators(log);
  QDeadlineTimer deadline(10000);
  DWORD error = 0;
  while (!MoveFileExW(reinterpret_cast<const wchar_t*>(from16.utf16()), reinterpret_cast<const wchar_t*>(to16.utf16()),
                      MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
    ASSERT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << "MoveFileEx: " << error;
    ASSERT_FALSE(deadline.hasExpired()) << "the log stayed open for 10 s; MoveFileEx: " << error;
    QThread::msleep(5);
  }
#else
  ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(log).constData()), 0);
#endif
}

// A program searching the log until told to stop, one line per search.
TEST(AccessLogPrograms, OtherProgramSearches) {
  QLL_ONLY_AS_OTHER_PROGRAM("searcher");
  qlltest::ReaderUnderTest reader;
  qll::installAccessLogs();
  const QString log = qEnvironmentVariable("QLL_TEST_LOG");
  const QString stop = qEnvironmentVariable("QLL_TEST_STOP");
  std::vector<QStringList> states;
  for (const QString& f : qEnvironmentVariable("QLL_TEST_STATES").split(';')) states.push_back(qlltest::expectedRows(f));
  bool last = false;
  while (!last) {
    last = QFileInfo::exists(stop);
    QString said;
    try {
      auto db = qll::openConnection(queryConnection(log));
      const QStringList rows = qlltest::rowKeys(db->query("SELECT * FROM LD_MAIN ORDER BY NUM"));
      const auto at = std::find(states.begin(), states.end(), rows);
      said = at == states.end() ? QStringLiteral("rows of no state (%1 rows)").arg(rows.size())
                                : QStringLiteral("state %1").arg(at - states.begin());
    } catch (const std::exception& e) {
      said = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
    std::printf("search: %s\n", said.toUtf8().constData());
    std::fflush(stdout);
  }
}

TEST(AccessLogPrograms, FourSearchWhileTheLogGrowsThinsAndChanges) {
  QLL_FILE_DATABASE_ONLY();  // an Access log is a file, and so is its working copy
  QLL_NEED_SHARED_ACCESS();
  qlltest::ReaderUnderTest reader;
  qll::installAccessLogs();
  qlltest::OwnCacheFolder cache;
  QTemporaryDir work;
  const QString log = work.filePath("LoadData.mdb");
  const QString stop = work.filePath("stop");
  // Grown (rows appended), thinned (rows 10 to 19 gone), changed (rows lengthened, some deleted),
  // and back: appends and rebuilds in turn.
  const QStringList states{sharedAccess("sync/grow_200.mdb"), sharedAccess("sync/grow_300.mdb"),
                           sharedAccess("sync/deleted_10_19.mdb"), sharedAccess("moved/ld_moved_v2003.mdb")};
  place(states[0], log);

  std::vector<std::unique_ptr<QProcess>> searchers;
  for (int i = 0; i < 4; ++i)
    searchers.push_back(qlltest::startOtherProgram(
        kSearcherTest, "searcher",
        {"QLL_TEST_LOG=" + log, "QLL_TEST_STOP=" + stop, "QLL_TEST_STATES=" + states.join(';')}));
  // The changes start once every searcher searches (a program takes seconds to start under Wine).
  ASSERT_TRUE(qlltest::waitFor(
      [&] { return std::all_of(searchers.begin(), searchers.end(), [](const auto& p) { return p->canReadLine(); }); },
      "a first search of every searcher", 60000));
  const int order[] = {1, 2, 0, 1, 3, 1, 0, 2, 3, 0, 1, 3, 2, 1};
  // Searches made so far, counted without taking the output.
  const auto searchesSoFar = [&] {
    qsizetype n = 0;
    for (auto& p : searchers) n += p->peek(p->bytesAvailable()).count("search: ");
    return n;
  };
  for (const int s : order) {
    // Each state stays at least 250 ms and until one more search has ended (slow under Wine).
    const qsizetype before = searchesSoFar();
    QThread::msleep(250);
    ASSERT_TRUE(qlltest::waitFor([&] { return searchesSoFar() > before; }, "one more search", 60000));
    place(states[s], log);
  }
  QThread::msleep(250);
  QFile(stop).open(QIODevice::WriteOnly);

  QSet<QString> seen;
  qsizetype searches = 0;
  for (auto& p : searchers) {
    const qlltest::OtherProgramEnd end = qlltest::waitForOtherProgram(*p);
    EXPECT_EQ(end.code, 0) << end.out.toStdString();
    const QStringList lines = end.out.split('\n').filter(QStringLiteral("search: "));
    EXPECT_FALSE(lines.isEmpty()) << end.out.toStdString();
    searches += lines.size();
    for (const QString& line : lines) {
      EXPECT_TRUE(line.startsWith("search: state ")) << line.toStdString();
      seen.insert(line);
    }
  }
  std::printf("%lld searches by four programs, %lld different answers\n", (long long)searches, (long long)seen.size());
  // The searches saw the log change, and the last searched the last state.
  EXPECT_GT(seen.size(), 1) << QStringList(seen.begin(), seen.end()).join(", ").toStdString();
  auto db = qll::openConnection(queryConnection(log));
  EXPECT_EQ(qlltest::rowKeys(db->query("SELECT * FROM LD_MAIN ORDER BY NUM")), qlltest::expectedRows(states[1]));
}

}  // namespace
