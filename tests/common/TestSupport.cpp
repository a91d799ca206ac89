#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <stdexcept>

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
}  // namespace qlltest
