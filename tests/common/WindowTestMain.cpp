#include <gtest/gtest.h>

#include "TestSupport.h"

#include "ServerSupport.h"
#include "app/Application.h"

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
  return RUN_ALL_TESTS();
}
