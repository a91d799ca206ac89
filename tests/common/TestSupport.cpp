#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cstdio>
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
int fakeReaderMain(int argc, char** argv) {
#ifdef _WIN32
  const QByteArray body = qgetenv("QLL_FAKE_READER");
  if (body.isEmpty() || (argc > 1 && QByteArray(argv[1]).startsWith("--gtest"))) return -1;
  // Ends as a reader killed by an access violation does; a real fault would first wait for
  // Wine's debugger to write its backtrace, longer than the silence the test allows.
  if (body == "kill -SEGV $$") TerminateProcess(GetCurrentProcess(), 0xC0000005);
  if (body == "exec sleep 30") {
    Sleep(30000);
    return 0;
  }
  if (body.startsWith("printf '") && body.endsWith("'")) {  // printf with octal escapes only
    QByteArray out;
    const QByteArray text = body.mid(8, body.size() - 9);
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size()) {
        out += char(text.mid(i + 1, 3).toInt(nullptr, 8));
        i += 3;
      } else {
        out += text[i];
      }
    }
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
  }
  std::fprintf(stderr, "no fake reader for: %s\n", body.constData());
  return 99;
#else
  (void)argc;
  (void)argv;
  return -1;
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
