/*
 * Generates a small log of three days in a temporary folder and queries it with SQLite for whole
 * lots, well-formed times and enough variety. The equipment list made from the same options is
 * then read back through QSettings, and each equipment-process pair in the data must appear in it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QSettings>
#include <QTemporaryDir>

#include "bench/Generator.h"

namespace {
// Gives the first column of the first row as text. A query that fails or finds nothing gives an
// empty string, which matches none of the expected values.
QString scalar(const QString& db, const char* sql) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  QString out;
  if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}
}  // namespace

TEST(Generator, WritesWholeLotsOverTheDaysWithAMatchingEquipmentList) {
  QTemporaryDir dir;
  const QString db = dir.path() + "/DataBase/LoadData.mdb";
  qllbench::GeneratorOptions o;
  // 6000 rows at 2000 a day make three days, counted back from the last one: the 13th, 14th and
  // 15th.
  o.rows = 3 * 2000;
  o.rowsPerDay = 2000;
  o.lastDay = QDate(2004, 12, 15);
  qllbench::CreateEmptyLogDatabase(db);
  EXPECT_EQ(qllbench::GenerateLog(db, o), 3);

  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM LD_MAIN"), "6000");
  EXPECT_EQ(scalar(db, "SELECT group_concat(d) FROM (SELECT DISTINCT substr(DTIME,1,8) d FROM LD_MAIN ORDER BY d)"),
            "20041213,20041214,20041215");
  // Counts the lots that break the rule, so 0 means each has wafers 01 to 25 once.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM (SELECT LOT FROM LD_MAIN GROUP BY LOT HAVING COUNT(*) <> 25 "
                       "OR COUNT(DISTINCT WAFER) <> 25 OR MIN(WAFER) <> '01' OR MAX(WAFER) <> '25')"),
            "0");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM LD_MAIN WHERE length(DTIME) <> 14 OR DTIME GLOB '*[^0-9]*'"), "0");
  EXPECT_EQ(scalar(db, "SELECT COUNT(DISTINCT EQP) FROM LD_MAIN"), "20");
  EXPECT_GT(scalar(db, "SELECT COUNT(DISTINCT RECIPE) FROM LD_MAIN").toInt(), 100);
  // Some cassettes carry two lots.
  EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM (SELECT CST FROM LD_MAIN GROUP BY CST HAVING COUNT(DISTINCT LOT) > 1)").toInt(), 0);

  // Every equipment-process pair in the data is in the equipment list.
  const QString ini = dir.path() + "/Norvane.conf";
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(qllbench::EquipmentIni(o).toUtf8());
  f.close();
  QSettings s(ini, QSettings::IniFormat);
  QSet<QString> listed;
  // Sections are numbered from 1; reading stops at the first gap or after 100.
  for (int n = 1; s.childGroups().contains("Folder") && n <= 100; ++n) {
    const QString g = QString("Folder/Equipment%1/").arg(n);
    if (!s.contains(g + "EquipID")) break;
    for (const char* v : {"ProcessNO", "ProcessNO2"}) listed << s.value(g + "EquipID").toString() + "/" + s.value(g + v).toString();
  }
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT DISTINCT EQP || '/' || PROCESS FROM LD_MAIN", -1, &st, nullptr);
  int pairs = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++pairs;
    EXPECT_TRUE(listed.contains(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  // With 20 equipments, more than 20 pairs means some run several processes; it also fails if the
  // loop read nothing.
  EXPECT_GT(pairs, 20);
}
