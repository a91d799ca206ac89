#include <gtest/gtest.h>

#include <QSaveFile>

#include "TestSupport.h"

#include "ServerSupport.h"
#include "app/Application.h"
#include "db/AccessLog.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Automation.h"
#include "platform/ado/Keyset.h"

namespace {
// Server mode without a server: every test says why it did not run.
class ServerRequired : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qlltest::serverMode()) QLL_NEEDS_SERVER();
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qlltest::giveOffscreenFonts();
  qlltest::takeGivenCacheFolder();
  qll::QuarnApplication app(argc, argv);
  // --follow-access-log LOG READER RESULT: one more program following an Access log, for the tests
  // of several programs following one log at once. RESULT receives "ok" or the error.
  if (argc == 5 && qstrcmp(argv[1], "--follow-access-log") == 0) {
    qll::accessReadSettings().program = QString::fromLocal8Bit(argv[3]);
    QByteArray said = "ok";
    try {
      qll::syncAccessLog(QString::fromLocal8Bit(argv[2]));
    } catch (const qll::AutomationError& e) {
      said = e.message().toUtf8();
    }
    QSaveFile result(QString::fromLocal8Bit(argv[4]));
    return result.open(QIODevice::WriteOnly) && result.write(said) == said.size() && result.commit() ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ServerRequired);
  // QLL_TEST_PAGING=N,B,C: every search of more than N rows stays in the database, read B rows at a
  // time with C blocks kept, so that the window's own tests run on paged results too.
  if (const QByteArray paging = qgetenv("QLL_TEST_PAGING"); !paging.isEmpty()) {
    const QList<QByteArray> p = paging.split(',');
    if (p.size() == 3) qll::resultPaging() = {std::size_t(p[0].toULongLong()), p[1].toInt(), p[2].toInt()};
  }
  return RUN_ALL_TESTS();
}
