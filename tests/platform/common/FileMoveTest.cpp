/*
 * Runs qll::MoveFileNoReplace through a table of cases, within one file system and across two.
 * Each case builds its source and target in temporary directories, makes the move and turns a
 * thrown qll::Error into a flag and a message. A successful move must carry content and
 * permissions over and remove the source; a refused one must leave both sides as they were. The
 * directories delete themselves at the end of the test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "common/TestSupport.h"
#include "platform/common/FileMove.h"

using namespace qlltest;

namespace {

// A failed stat gives dev_t(-1), so two failures compare equal and the cross-device case is
// skipped.
dev_t deviceOf(const QString& path) {
  struct stat st;
  return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// Filled by position in the table at the end, so a new or moved field means changing every row
// there.
struct MoveCase {
  const char* name;
  bool crossDevice;   // source on another file system than the target
  bool targetExists;
  bool sourceMissing;
  bool targetFolderMissing;
  bool moved;
};
// googletest finds this by argument type, so it must stay in the namespace of MoveCase; failures
// then show the case name instead of raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveFile : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveFile, MovesOnlyToAFreeName) {
  const MoveCase& c = GetParam();
  QTemporaryDir targetDir;
  ASSERT_TRUE(targetDir.isValid());
  std::unique_ptr<QTemporaryDir> sourceDir;
  if (c.crossDevice) {
    // /dev/shm is a tmpfs of its own on Linux machines.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isDir()) GTEST_SKIP() << "no /dev/shm";
    // Checked by device number below, because without a second file system the case would only
    // repeat the plain move.
    sourceDir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qll-move-XXXXXX"));
    if (!sourceDir->isValid() || deviceOf(sourceDir->path()) == deviceOf(targetDir.path()))
      GTEST_SKIP() << "no second file system here";
  } else {
    sourceDir = std::make_unique<QTemporaryDir>();
  }
  const QString from = sourceDir->path() + "/LoadData.mdb";
  // The subfolder is named but never created.
  const QString folder = c.targetFolderMissing ? targetDir.path() + "/missing" : targetDir.path();
  const QString to = folder + "/Backup.mdb";
  // Over 3 MiB and 17 bytes past a round size, so a copy made in blocks has to handle a short last
  // one.
  QByteArray content(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which divides no power of two, so a lost or swapped block
  // of such a size changes the content. Byte 9 is 279 % 251 = 28.
  for (int i = 0; i < content.size(); ++i) content[i] = char(i * 31 % 251);
  // Qt also reports separate bits for the current user; the mask leaves owner, group and other.
  const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                      QFile::ExeOther;
  QFile::Permissions sourceMode;
  if (!c.sourceMissing) {
    writeFile(from, content);
    // Group may read and others may not, a mix that a newly created file is unlikely to get by
    // default, so lost permissions show up.
    ASSERT_TRUE(QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    sourceMode = QFileInfo(from).permissions() & modeBits;
  }
  if (c.targetExists) writeFile(to, "older");

  QString error;
  bool moved = true;
  // Any other exception type escapes and fails the test.
  try {
    qll::MoveFileNoReplace(from, to);
  } catch (const qll::Error& e) {
    moved = false;
    error = e.message();
  }
  EXPECT_EQ(moved, c.moved);

  if (c.moved) {
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(readFile(to), content);
#ifdef _WIN32
    // Windows keeps no group or other bits: Qt derives them all from the read-only attribute.
    EXPECT_EQ(QFileInfo(to).permissions() & modeBits, sourceMode);
#else
    EXPECT_EQ(QFileInfo(to).permissions() & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
#endif
  } else {
    EXPECT_FALSE(error.isEmpty());
    if (!c.sourceMissing) {
      // After a refused move the source must still be complete.
      EXPECT_EQ(readFile(from), content);
    }
    if (c.targetExists) {
      EXPECT_EQ(readFile(to), "older");
    } else {
      EXPECT_FALSE(QFileInfo::exists(to));
    }
  }
  // No half-made copies are left beside the target.
  const QStringList left = QDir(targetDir.path()).entryList(QDir::Files | QDir::Hidden);
  // With a missing target folder the list must be empty, since creating the folder is not expected
  // to leave files here.
  EXPECT_EQ(left, c.moved || c.targetExists ? QStringList{"Backup.mdb"} : QStringList()) << left.join(' ').toStdString();
}

// The flags follow the field order of MoveCase: crossDevice, targetExists, sourceMissing,
// targetFolderMissing, moved. Only the two rows with a source, a folder and a free name expect a
// move.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFile,
    ::testing::Values(MoveCase{"SameFileSystem", false, false, false, false, true},
                      MoveCase{"SameFileSystemTargetExists", false, true, false, false, false},
                      MoveCase{"SourceMissing", false, false, true, false, false},
                      MoveCase{"TargetFolderMissing", false, false, false, true, false},
                      MoveCase{"AcrossFileSystems", true, false, false, false, true},
                      MoveCase{"AcrossFileSystemsTargetExists", true, true, false, false, false},
                      MoveCase{"AcrossFileSystemsTargetFolderMissing", true, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
