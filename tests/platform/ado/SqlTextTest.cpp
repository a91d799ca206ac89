/*
 * Builds a SELECT from a quoted value and a quoted column name, runs it on an in-memory SQLite
 * database and compares what the engine returns with the original texts.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/common/SqlText.h"

using namespace qll;

namespace {

// What is written into a statement comes back from the engine as it was, quotes and all.
TEST(SqlText, LiteralsAndNamesReadBackAsWritten) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const QString texts[] = {"", "plain", "O'Brien", "''", "'; DROP TABLE LD_MAIN; --", "a\"b\"\"", "검색 'x'"};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    // The prefix keeps the column name from being empty when the text is.
    const QString name = QStringLiteral("n ") + text;
    const QByteArray sql = (QStringLiteral("SELECT ") + SqlLiteral(text) + QStringLiteral(" AS ") + SqlIdentifier(name)).toUtf8();
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK) << sql.constData();
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), text);
    EXPECT_EQ(QString::fromUtf8(sqlite3_column_name(st, 0)), name);
    // A quote that ended its literal early could turn the remaining text into further SQL.
    EXPECT_EQ(sqlite3_column_count(st), 1);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

}  // namespace
