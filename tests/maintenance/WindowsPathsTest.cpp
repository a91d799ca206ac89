// The move that never replaces, on Windows paths: Korean folder names, drive letters, the
// extended (\\?\) and UNC forms, another volume, and a file another program holds open.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/TestSupport.h"
#include "platform/common/FileMove.h"

using namespace qlltest;

namespace {

QByteArray pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char(i * 31 % 251);
  return bytes;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

struct WinMoveCase {
  const char* name;
  const char* sourceFolder;  // below the source root
  const char* targetFolder;  // below the target root
  bool otherVolume;          // source under the system drive's temporary folder, target elsewhere
  bool targetExists;
  // How the names are written: 0 drive letter, 1 "\\?\" extended form, 2 forward slashes.
  int form;
};
void PrintTo(const WinMoveCase& c, std::ostream* os) { *os << c.name; }

QString written(const QString& path, int form) {
  const QString n = native(QFileInfo(path).absoluteFilePath());
  if (form == 1) return QStringLiteral("\\\\?\\") + n;
  if (form == 2) return QDir::fromNativeSeparators(n);
  return n;
}

class WindowsMove : public ::testing::TestWithParam<WinMoveCase> {};

TEST_P(WindowsMove, MovesOnlyToAFreeName) {
  const WinMoveCase& c = GetParam();
  QTemporaryDir targetRoot;
  // The working folder of the tests is on Wine's Z: (the Unix root); the temporary folder on C:.
  QTemporaryDir sourceRoot(c.otherVolume ? QDir::currentPath() + "/qll-move-XXXXXX" : QString());
  ASSERT_TRUE(targetRoot.isValid() && sourceRoot.isValid());
  if (c.otherVolume && QFileInfo(sourceRoot.path()).absolutePath().left(2).compare(targetRoot.path().left(2),
                                                                                   Qt::CaseInsensitive) == 0)
    GTEST_SKIP() << "the working folder and the temporary folder are on one drive here";
  const QString fromDir = sourceRoot.path() + "/" + QString::fromUtf8(c.sourceFolder);
  const QString toDir = targetRoot.path() + "/" + QString::fromUtf8(c.targetFolder);
  ASSERT_TRUE(QDir().mkpath(fromDir) && QDir().mkpath(toDir));
  const QString from = fromDir + "/LoadData.mdb";
  const QString to = toDir + QString::fromUtf8("/백업 LoadData.mdb");
  const QByteArray content = pattern(2 * 1024 * 1024 + 5);
  writeFile(from, content);
  if (c.targetExists) writeFile(to, "older");

  QString error;
  qint64 lastDone = -1;
  try {
    qll::MoveFileNoReplace(written(from, c.form), written(to, c.form), [&](qint64 done, qint64) {
      lastDone = done;
      return true;
    });
  } catch (const qll::Error& e) {
    error = e.message();
  }
  if (c.targetExists) {
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(from), content);
    EXPECT_EQ(readFile(to), "older");
  } else {
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(readFile(to), content);
    // Wine's drives on one Unix file system are renamed across; a real copy reports its end.
    if (lastDone >= 0) EXPECT_EQ(lastDone, content.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsMove,
    ::testing::Values(WinMoveCase{"drive_letter", "a", "b", false, false, 0},
                      WinMoveCase{"drive_letter_target_exists", "a", "b", false, true, 0},
                      WinMoveCase{"korean_folders", "로그/원본", "로그 백업/2026년", false, false, 0},
                      WinMoveCase{"korean_folders_target_exists", "로그", "백업", false, true, 0},
                      WinMoveCase{"extended_form", "a", "백업", false, false, 1},
                      WinMoveCase{"extended_form_target_exists", "a", "b", false, true, 1},
                      WinMoveCase{"forward_slashes", "a", "b", false, false, 2},
                      WinMoveCase{"other_volume", "로그", "백업", true, false, 0},
                      WinMoveCase{"other_volume_target_exists", "a", "b", true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// \\server\share: the administrative share of the local machine names the same folder.
TEST(WindowsMoveUnc, MovesThroughAShareAndRefusesAnExistingName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString local = native(dir.path());
  const QString unc = QStringLiteral("\\\\localhost\\%1$%2").arg(local.left(1), local.mid(2));
  if (!QFileInfo(unc).isDir()) GTEST_SKIP() << "Wine serves no \\\\server\\share folders (no SMB client)";
  writeFile(dir.path() + "/LoadData.mdb", "log");
  writeFile(dir.path() + "/Taken.mdb", "older");
  EXPECT_THROW(qll::MoveFileNoReplace(unc + "\\LoadData.mdb", unc + "\\Taken.mdb"), qll::Error);
  EXPECT_EQ(readFile(dir.path() + "/Taken.mdb"), "older");
  qll::MoveFileNoReplace(unc + "\\LoadData.mdb", unc + "\\Backup.mdb");
  EXPECT_EQ(readFile(dir.path() + "/Backup.mdb"), "log");
}

// The child: opens the file the way a loader keeps its log (others may read, not delete or move)
// and holds it until its input closes.
TEST(WindowsHeldFileChild, HoldsTheFileOpen) {
  const QString path = qEnvironmentVariable("QLL_HOLD_FILE");
  if (path.isEmpty()) GTEST_SKIP() << "run by WindowsHeldFile";
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native(path).utf16()), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::printf("holding\n");
  std::fflush(stdout);
  char c;
  DWORD n;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
  }
  CloseHandle(h);
}

TEST(WindowsHeldFile, IsNotMovedWhileAnotherProgramHoldsIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString from = dir.path() + "/LoadData.mdb";
  const QString to = dir.path() + "/Backup.mdb";
  writeFile(from, "in use");
  QProcess holder;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("QLL_HOLD_FILE", from);
  holder.setProcessEnvironment(e);
  holder.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowsHeldFileChild.*"});
  ASSERT_TRUE(holder.waitForStarted());
  QByteArray out;
  while (!out.contains("holding") && holder.state() == QProcess::Running) {
    holder.waitForReadyRead(1000);
    out += holder.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains("holding")) << out.toStdString();

  EXPECT_THROW(qll::MoveFileNoReplace(from, to), qll::Error);
  EXPECT_EQ(readFile(from), "in use");
  EXPECT_FALSE(QFileInfo::exists(to));

  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(30000));
  qll::MoveFileNoReplace(from, to);  // free again
  EXPECT_EQ(readFile(to), "in use");
}

}  // namespace
#endif
