#include <gtest/gtest.h>

#include "TestSupport.h"

#include "ServerSupport.h"
#include "app/Application.h"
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
