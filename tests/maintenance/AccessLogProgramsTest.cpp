// Several programs of one user following one Access log that another program keeps changing: they
// share the working copies in the cache folder, append to them and make them afresh at the same
// time, and each search still gives the rows of one state of the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "AccessFixtures.h"
#include "OtherPrograms.h"
#include "ServerSupport.h"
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
  ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(log).constData()), 0);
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
  QTemporaryDir cache, work;
  const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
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
  const int order[] = {1, 2, 0, 1, 3, 1, 0, 2, 3, 0, 1, 3, 2, 1};
  for (const int s : order) {
    QThread::msleep(250);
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
  EXPECT_GT(seen.size(), 1);
  auto db = qll::openConnection(queryConnection(log));
  EXPECT_EQ(qlltest::rowKeys(db->query("SELECT * FROM LD_MAIN ORDER BY NUM")), qlltest::expectedRows(states[1]));
  qputenv("XDG_CACHE_HOME", oldCache);
}

}  // namespace
