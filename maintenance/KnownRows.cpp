/*
 * One query fetches the log records between the grid's lowest and highest DTIME, and each grid row
 * is then looked up by its joined fields in a set held in memory.
 */
#include "maintenance/KnownRows.h"

#include <QByteArray>
#include <QSet>

#include "platform/ado/Ado.h"
#include "platform/ado/Provider.h"
#include "platform/common/SqlText.h"
#include "platform/spread/Spread.h"

namespace qll {

namespace {
// A unit separator cannot come from a cell, so joined keys of different rows never collide.
constexpr char kSeparator = '\x1f';
}  // namespace

std::vector<bool> RowsAlreadyInLog(const QString& dbFile, const TvaSpread* grid, int rows) {
  // A negative count would become a huge size here.
  std::vector<bool> known(std::size_t(std::max(rows, 0)), false);
  if (rows <= 0) return known;
  QByteArray low, high;
  for (int r = 1; r <= rows; ++r) {
    const QByteArray t = grid->CellBytes(2, r).toByteArray();
    // Row 1 sets both ends; an empty starting `low` would stay lowest.
    if (r == 1 || t < low) low = t;
    if (r == 1 || t > high) high = t;
  }
  RowSet log;
  openConnection(StatementConnectionString(dbFile))
      ->run(QStringLiteral("SELECT DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS FROM LD_MAIN WHERE DTIME >= ") +
                SqlLiteral(QString::fromUtf8(low)) + QStringLiteral(" AND DTIME <= ") + SqlLiteral(QString::fromUtf8(high)),
            log);
  QSet<QByteArray> keys;
  QByteArray key;
  for (std::size_t r = 0; r < log.rowCount(); ++r) {
    key.clear();
    // The SELECT's column order must match grid columns 2 to 8, or equal rows get different keys.
    for (const TextColumn& c : log.columns) key.append(c.bytes(r)).append(kSeparator);
    keys.insert(key);
  }
  for (int r = 1; r <= rows; ++r) {
    key.clear();
    for (int c = 2; c <= 8; ++c) key.append(grid->CellBytes(c, r)).append(kSeparator);
    // Grid row 1 lands in known[0]; repeats within the grid alone stay false.
    known[std::size_t(r - 1)] = keys.contains(key);
  }
  return known;
}

}  // namespace qll
