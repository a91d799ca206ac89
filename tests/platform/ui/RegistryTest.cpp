#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/ui/Registry.h"

TEST(Registry, ReadsStringsOfExistingKeysOnly) {
  QTemporaryDir dir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QDir().mkpath(dir.path() + "/Veltor System");
  QFile f(dir.path() + "/Veltor System/Norvane.conf");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Folder/Equipment1]\nEquipID=E1\nProcessNO=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
  f.close();
  qll::TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Folder\\Equipment2"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Folder\\Equipment1"));
  EXPECT_EQ(reg.ReadString("EquipID"), "E1");
  EXPECT_EQ(reg.ReadString("ProcessNO2"), "");
  EXPECT_THROW(reg.ReadString("ProcessNO"), qll::RegistryError);
}
