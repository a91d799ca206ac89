/*
 * Builds, once each on first use, the list of column names and the list of SQL statements that
 * create the log table and its indexes. The names come from the shape's array but the statements
 * are written out, so a changed column has to be changed in both.
 */
#include "platform/schema/LogSchema.h"

namespace qll {

const QStringList& LogColumnNames() {
  static const QStringList names = [] {
    QStringList n;
    for (const LogColumn& c : kLogColumns) n << QString::fromLatin1(c.name);
    return n;
  }();
  return names;
}

const QStringList& LogSchemaStatements() {
  static const QStringList s = {
      QStringLiteral("CREATE TABLE LD_MAIN (NUM AUTOINCREMENT(1,1) NOT NULL   PRIMARY KEY  , DTIME TEXT (14), "
                     "RECIPE text (20), LOT TEXT (20), CST TEXT (13), WAFER TEXT (20), EQP TEXT (10), PROCESS TEXT(10));"),
      QStringLiteral("CREATE INDEX RECIPE  ON LD_MAIN(RECIPE);"),
      QStringLiteral("CREATE INDEX LOT     ON LD_MAIN(LOT);"),
      QStringLiteral("CREATE INDEX DTIME   ON LD_MAIN(DTIME);"),
      QStringLiteral("CREATE INDEX CST     ON LD_MAIN(CST);"),
      QStringLiteral("CREATE INDEX EQP     ON LD_MAIN(EQP);"),
      QStringLiteral("CREATE INDEX PROCESS ON LD_MAIN(PROCESS);"),
  };
  return s;
}

// Skips entry 0, so the table statement must stay first.
QStringList LogIndexStatements() { return LogSchemaStatements().mid(1); }

}  // namespace qll
