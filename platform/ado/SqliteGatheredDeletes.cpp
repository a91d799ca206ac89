// Deletes of single rows by key, gathered and run some hundreds to a statement.
#include "platform/ado/SqliteInternal.h"

#include "platform/common/SqlText.h"

namespace qll::sqlite {

namespace {

// Gathered deletes run this many to a statement: one statement per row re-seeks every index from
// its root, while a list lets the engine walk each index once.
constexpr int kGatheredDeletes = 500;

}  // namespace

void SqliteConnection::gatherKeyDeletes() {
  if (depth_ == 0) fail(QStringLiteral("No transaction is active."));
  runGatheredDeletes();
  endGathering();
  gathering_.depth = depth_;
}

void SqliteConnection::endGathering() {
  sqlite3_finalize(gathering_.handle);
  gathering_ = Gathering();
}

bool SqliteConnection::isKeyDeleteShape(const QByteArray& shape) {
  if (shape == gathering_.shape) return gathering_.shapeIsKeyDelete;
  runGatheredDeletes();  // the ones gathered are of the shape before
  sqlite3_finalize(gathering_.handle);
  gathering_.handle = nullptr;
  gathering_.shape = shape;
  gathering_.shapeIsKeyDelete = false;
  const std::optional<KeyDelete> shaped = keyDeleteShape(shape);
  if (!shaped) return false;
  const QByteArray table = shaped->table.toUtf8(), key = shaped->key.toUtf8();
  // Only the table's own integer key, and only where no trigger or foreign key could tell one
  // row's delete from another's: then a list deletes exactly what the statements one by one would.
  const char* type = nullptr;
  int primaryKey = 0;
  if (sqlite3_table_column_metadata(db_, nullptr, table.constData(), key.constData(), &type, nullptr, nullptr,
                                    &primaryKey, nullptr) != SQLITE_OK ||
      !primaryKey || !type || QByteArrayView(type).compare("INTEGER", Qt::CaseInsensitive) != 0)
    return false;
  try {
    if (scalar("SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0", QString::fromUtf8(table)) != 1 ||
        scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
               QString::fromUtf8(table)) != 0 ||
        scalar("SELECT count(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
               QString::fromUtf8(table)) != 0 ||
        scalar("PRAGMA foreign_keys") != 0)
      return false;
  } catch (const AutomationError&) {
    return false;
  }
  gathering_.table = QString::fromUtf8(table);
  gathering_.key = QString::fromUtf8(key);
  gathering_.shapeIsKeyDelete = true;
  return true;
}

bool SqliteConnection::gatherKeyDelete(const QByteArray& utf8) {
  const std::optional<LiftedStatement> lifted = liftLiterals(utf8);
  if (!lifted || lifted->values.size() != 1 || lifted->values.front().text) return false;
  if (!isKeyDeleteShape(lifted->shape)) return false;
  // The first runs at once, so that a file that cannot be changed says so at the first row.
  if (!gathering_.firstRun) {
    gathering_.firstRun = true;
    return false;
  }
  gathering_.keys.push_back(lifted->values.front().number);
  if (gathering_.keys.size() == std::size_t(kGatheredDeletes)) runGatheredDeletes();
  return true;
}

void SqliteConnection::runGatheredDeletes() {
  if (gathering_.keys.empty()) return;
  std::vector<qint64> keys;
  keys.swap(gathering_.keys);
  if (!gathering_.handle) {
    QString marks = QStringLiteral("?");
    for (int i = 1; i < kGatheredDeletes; ++i) marks += QStringLiteral(",?");
    Statement st;
    prepare(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                .arg(SqlIdentifier(gathering_.table), SqlIdentifier(gathering_.key), marks)
                .toUtf8(),
            st);
    std::swap(gathering_.handle, st.handle);
  }
  sqlite3_stmt* h = gathering_.handle;
  for (std::size_t done = 0; done < keys.size(); done += kGatheredDeletes) {
    // A short list is filled up with its last key again: deleting a row twice deletes it once.
    for (int i = 0; i < kGatheredDeletes; ++i)
      sqlite3_bind_int64(h, i + 1, keys[std::min(done + std::size_t(i), keys.size() - 1)]);
    stepToEnd(h);
  }
}

}  // namespace qll::sqlite
