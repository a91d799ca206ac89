#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
  *os << '}';
}

namespace qlltest {
// A fresh temporary folder that is removed with the object.
QString makeTempDir(QTemporaryDir& dir);
// Writes bytes to a file, creating parent folders.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// True when the program runs under Wine rather than on Windows itself.
bool underWine();

// Qt's offscreen platform on Windows has fonts only from the folder QT_QPA_FONTDIR names; without
// one every text is measured with no font at all. Names QLL_TEST_FONTDIR's folder (Wine hands no
// QT_* variable over), else Windows' own fonts. Call before the application object exists.
void giveOffscreenFonts();


// While it lives, the program's cache folder (QStandardPaths::CacheLocation) is a new, empty one of
// its own, and the programs it starts (startOtherProgram) use the same. On Linux through
// XDG_CACHE_HOME. On Windows the folder is the shell's Local AppData folder followed by the
// organization and program names, and no environment variable moves it: the organization name
// becomes one of the object's own, handed to the programs it starts as QLL_TEST_CACHE_ORG.
class OwnCacheFolder {
 public:
  OwnCacheFolder();
  ~OwnCacheFolder();
  OwnCacheFolder(const OwnCacheFolder&) = delete;
  OwnCacheFolder& operator=(const OwnCacheFolder&) = delete;

 private:
  QTemporaryDir dir_;
  QByteArray oldVariable_;
  bool hadVariable_ = false;
  QString oldOrganization_;
};
// In a program started by another test: takes the cache folder its starter gave it (see
// OwnCacheFolder). Call at the start of main.
void takeGivenCacheFolder();

// Spins the event loop until `ready` holds; past the timeout the result names what never came.
// For ASSERT_TRUE / EXPECT_TRUE.
[[nodiscard]] ::testing::AssertionResult waitFor(const std::function<bool()>& ready, const char* what,
                                                 int timeoutMs = 5000);
}  // namespace qlltest

// The independent readers the workbook tests compare with are Python programs. Under Wine,
// /usr/bin/python3 is a Linux program, and Wine runs it outside the Windows process that started
// it: QProcess gets neither its output nor its exit code (it sees 0 at once).
#define QLL_NEEDS_HOST_PYTHON()                                                                        \
  if (qlltest::underWine())                                                                            \
  GTEST_SKIP() << "Wine limitation: /usr/bin/python3 (a Linux program) runs outside the Windows "     \
                  "process, so neither its output nor its exit code reaches QProcess"
