#include "maintenance/ServerBackup.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "db/LogDatabase.h"
#include "platform/ado/Automation.h"
#include "platform/ado/Provider.h"
#include "platform/common/FileMove.h"

namespace qll {

namespace {
constexpr int kChunkRows = 50000;

qint64 count(DbConnection& db, const QString& sql) {
  const RowSet rows = db.query(sql);
  return rows.rowCount() == 1 && !rows.columns.empty() ? rows.columns.front().text(0).toLongLong() : -1;
}

[[noreturn]] void fail(const QString& why) { throw Error(why); }
}  // namespace

void BackUpSharedLog(const QString& connectionString, const QString& target) {
  const QFileInfo info(target);
  if (info.exists() || info.isSymLink()) fail(QStringLiteral("'%1' exists already.").arg(target));
  // Written under a hidden name beside the target; it gets the chosen name only once complete.
  const QString partial = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                          QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
  bool placed = false;
  try {
    std::unique_ptr<DbConnection> shared = openConnection(connectionString);
    createDatabase(CreationConnectionString(partial));
    std::unique_ptr<DbConnection> copy = openConnection(StatementConnectionString(partial));
    for (const QString& sql : LogSchemaStatements()) copy->execute(sql);

    shared->beginConsistent();
    const qint64 total = count(*shared, QStringLiteral("SELECT count(*) FROM LD_MAIN"));
    copy->begin();
    qint64 copied = 0;
    QString last = QStringLiteral("0");
    const QString columns = LogColumnNames().join(QStringLiteral(", "));
    for (;;) {
      // By key, a chunk at a time: the whole log never sits in memory, and each chunk starts on the index.
      const RowSet rows = shared->query(QStringLiteral("SELECT %1 FROM LD_MAIN WHERE NUM > %2 ORDER BY NUM LIMIT %3")
                                            .arg(columns, last)
                                            .arg(kChunkRows));
      if (rows.rowCount() == 0) break;
      copy->appendRows(QStringLiteral("LD_MAIN"), rows);
      copied += qint64(rows.rowCount());
      last = rows.columns.front().text(rows.rowCount() - 1);
    }
    copy->commit();
    const qint64 inCopy = count(*copy, QStringLiteral("SELECT count(*) FROM LD_MAIN"));
    copy.reset();
    if (copied != total || inCopy != total)
      fail(QStringLiteral("The copy holds %1 of %2 records.").arg(inCopy).arg(total));

    // The transaction's own view: a record another program adds meanwhile is not in it, even below `last`.
    const qint64 deleted = count(*shared, QStringLiteral("WITH gone AS (DELETE FROM LD_MAIN WHERE NUM <= %1 RETURNING 1) "
                                                        "SELECT count(*) FROM gone")
                                              .arg(last));
    if (deleted != total) fail(QStringLiteral("%1 records were to be deleted, but %2 were.").arg(total).arg(deleted));
    try {
      MoveFileNoReplace(partial, target);
    } catch (const Error& e) {
      fail(QStringLiteral("'%1': %2").arg(target, e.message()));
    }
    placed = true;
    shared->commit();
  } catch (const std::exception& e) {
    // The shared transaction, if open, ends undone with its connection.
    for (const QString& f : {partial, partial + QStringLiteral("-journal")}) QFile::remove(f);
    QString why = QString::fromUtf8(e.what());
    // A commit that fails on its way back may still have deleted the records on the server: the
    // complete backup stays, so they are at worst in both places, never in neither.
    if (placed)
      why += QStringLiteral("\nThe backup '%1' is complete and kept; the server may still hold its records.").arg(target);
    throw Error(why);
  }
}

}  // namespace qll
