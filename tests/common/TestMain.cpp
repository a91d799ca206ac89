/*
 * Runs the program's GoogleTest tests under a QApplication, offscreen by default.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin on construction.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qlltest::giveOffscreenFonts();
  qlltest::takeGivenCacheFolder();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
