/*
 * Runs the tests offscreen unless a platform is given; a fakeReaderMain result of zero or more
 * ends the program first.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
  if (const int fake = qlltest::fakeReaderMain(argc, argv); fake >= 0) return fake;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
