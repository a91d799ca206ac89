#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#endif

namespace qlltest {
QString makeTempDir(QTemporaryDir& dir) {
  if (!dir.isValid()) throw std::runtime_error("cannot make a temporary folder");
  return dir.path();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

::testing::AssertionResult waitFor(const std::function<bool()>& ready, const char* what, int timeoutMs) {
  if (QTest::qWaitFor(ready, timeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "still waiting after " << timeoutMs << " ms for " << what;
}

void giveOffscreenFonts() {
#ifdef _WIN32
  if (!qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) return;
  const QString given = qEnvironmentVariable("QLL_TEST_FONTDIR");  // scripts/windows/test.sh
  qputenv("QT_QPA_FONTDIR",
          QFile::encodeName(!given.isEmpty() ? given : qEnvironmentVariable("WINDIR") + QStringLiteral("/Fonts")));
#endif
}

bool underWine() {
#ifdef _WIN32
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
#else
  return false;
#endif
}
}  // namespace qlltest
