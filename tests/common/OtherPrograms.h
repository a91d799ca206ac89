#pragma once
// Other programs on the same files: this test program started again, running only one test, which
// acts out its part when it finds its role in the environment (and skips itself otherwise).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

namespace qlltest {

constexpr const char* kRoleVariable = "QLL_TEST_ROLE";

#define QLL_ONLY_AS_OTHER_PROGRAM(role)                                                             \
  do {                                                                                             \
    if (qEnvironmentVariable(qlltest::kRoleVariable) != QLatin1String(role))                       \
      GTEST_SKIP() << "run by another test as a program of its own";                               \
  } while (0)

// Starts the test `suite.name` of this program as a process of its own with `role` and `extra`
// (NAME=value) in its environment.
inline std::unique_ptr<QProcess> startOtherProgram(const QString& test, const QString& role,
                                                   const QStringList& extra = {}) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kRoleVariable), role);
  for (const QString& kv : extra) env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::SeparateChannels);
  p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
  p->waitForStarted(10000);
  return p;
}

// The other program's end: its exit code (-1 when it crashed or did not end in time) and output.
struct OtherProgramEnd {
  int code = -1;
  QString out;
};
inline OtherProgramEnd waitForOtherProgram(QProcess& p, int timeoutMs = 120000) {
  OtherProgramEnd end;
  if (!p.waitForFinished(timeoutMs)) p.kill(), p.waitForFinished(5000);
  end.out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
  if (p.exitStatus() == QProcess::NormalExit) end.code = p.exitCode();
  return end;
}

}  // namespace qlltest
