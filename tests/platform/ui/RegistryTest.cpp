/*
 * Checks that the registry reader opens only keys that exist, gives an empty text for a missing
 * value and throws for a value that isn't a string. On Windows the values are written by running
 * reg; elsewhere a settings file in a temporary directory holds them, and QSettings is pointed
 * there. Either way the values are in place before the reader opens a key.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/ui/Registry.h"

#ifdef _WIN32
// The values as an administrator's script writes them, with reg.exe (under Wine: wine reg add).
void regAdd(const QString& key, const QString& name, const QString& type, const QString& data) {
  QProcess reg;
  reg.start("reg", {"add", "HKCU\\Software\\Veltor System\\Norvane\\" + key, "/v", name, "/t", type, "/d", data, "/f"});
  ASSERT_TRUE(reg.waitForFinished(30000));
  ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
}

TEST(Registry, ReadsStringsOfExistingKeysOnly) {
  QProcess del;
  del.start("reg", {"delete", "HKCU\\Software\\Veltor System\\Norvane\\Folder", "/f"});
  // The result isn't checked, because the key may not be there yet; deleting it first keeps values
  // of an earlier run out.
  del.waitForFinished(30000);
  regAdd("Folder\\Equipment1", "EquipID", "REG_SZ", QString::fromUtf8("장비 1,A"));
  regAdd("Folder\\Equipment1", "ProcessNO", "REG_DWORD", "5");
  regAdd("Folder\\Equipment1", "ProcessNO2", "REG_SZ", "");
  qll::TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Folder\\Equipment2"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Folder\\Equipment1"));
  EXPECT_EQ(reg.ReadString("EquipID"), QString::fromUtf8("장비 1,A"));
  EXPECT_EQ(reg.ReadString("ProcessNO2"), "");
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_THROW(reg.ReadString("ProcessNO"), qll::RegistryError);
}
#else
TEST(Registry, ReadsStringsOfExistingKeysOnly) {
  QTemporaryDir dir;
  // Has to come before the reader is created, so that it finds the temporary directory instead of
  // the user's own settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QDir().mkpath(dir.path() + "/Veltor System");
  QFile f(dir.path() + "/Veltor System/Norvane.conf");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Folder/Equipment1]\nEquipID=E1\nProcessNO=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
  // Closing writes out what is still buffered, so the reader finds the whole file.
  f.close();
  qll::TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Folder\\Equipment2"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Folder\\Equipment1"));
  EXPECT_EQ(reg.ReadString("EquipID"), "E1");
  EXPECT_EQ(reg.ReadString("ProcessNO2"), "");
  EXPECT_THROW(reg.ReadString("ProcessNO"), qll::RegistryError);
}
#endif
