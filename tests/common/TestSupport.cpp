/*
 * Helpers for test programs: files, waiting in the event loop, and a cache folder of a test's own.
 * OwnCacheFolder passes that folder to child programs through kCacheVariable; on Windows
 * takeGivenCacheFolder picks it up there, elsewhere XDG_CACHE_HOME works without help. The
 * environment and the organization name belong to the whole process, so the object saves both and
 * puts them back.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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
  // A file that cannot be opened reads as empty, just like an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

::testing::AssertionResult waitFor(const std::function<bool()>& ready, const char* what, int timeoutMs) {
  if (QTest::qWaitFor(ready, timeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "still waiting after " << timeoutMs << " ms for " << what;
}

namespace {
#ifdef _WIN32
constexpr char kCacheVariable[] = "QLL_TEST_CACHE_ORG";
#else
constexpr char kCacheVariable[] = "XDG_CACHE_HOME";
#endif
}  // namespace

OwnCacheFolder::OwnCacheFolder()
    : oldVariable_(qgetenv(kCacheVariable)),
      hadVariable_(qEnvironmentVariableIsSet(kCacheVariable)),
      oldOrganization_(QCoreApplication::organizationName()) {
  if (!dir_.isValid()) throw std::runtime_error("cannot make a temporary folder");
#ifdef _WIN32
  const QString organization = QStringLiteral("qlltest-cache-") + QFileInfo(dir_.path()).fileName();
  QCoreApplication::setOrganizationName(organization);
  qputenv(kCacheVariable, organization.toUtf8());
#else
  qputenv(kCacheVariable, QFile::encodeName(dir_.path()));
#endif
}

OwnCacheFolder::~OwnCacheFolder() {
#ifdef _WIN32
  // <Local AppData>/<organization>/<program>/cache: the organization's folder is ours alone.
  QDir organization(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
  // Two steps up from the cache, past the program's folder, is the organization's. The name is
  // compared before the recursive removal, so that another folder layout deletes nothing.
  organization.cdUp();
  organization.cdUp();
  if (organization.dirName() == QCoreApplication::organizationName()) organization.removeRecursively();
  QCoreApplication::setOrganizationName(oldOrganization_);
#endif
  // An unset variable and an empty one can mean different things to a program, so one that was
  // missing is removed, not set empty.
  if (hadVariable_)
    qputenv(kCacheVariable, oldVariable_);
  else
    qunsetenv(kCacheVariable);
}

void takeGivenCacheFolder() {
#ifdef _WIN32
  const QString organization = qEnvironmentVariable(kCacheVariable);
  if (!organization.isEmpty()) QCoreApplication::setOrganizationName(organization);
#endif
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
  // Wine's ntdll exports this function and Windows' own does not; the answer cannot change during
  // a run, so it is looked up once.
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
#else
  return false;
#endif
}
}  // namespace qlltest
