#pragma once
// What the providers know about the shapes of the statements the window writes: a search in record
// order, its date-time range, the values of a changing statement and a delete of one row by key.
// Both engines take their short cuts only on statements recognised here; pure text functions.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

#include "platform/ado/JetDialect.h"

namespace qll {

// A search of the log in record order: SELECT * FROM LD_MAIN WHERE <condition> ORDER BY NUM.
// Where its condition lies in the text, [conditionStart, conditionEnd); nothing for other statements.
struct KeyOrderedSearch {
  qsizetype conditionStart = 0;
  qsizetype conditionEnd = 0;
};
std::optional<KeyOrderedSearch> keyOrderedSearch(const QString& sql);

// Such a search without its ORDER BY: NUM is the table's key, so its rows put in NUM order are the
// statement's rows.
std::optional<QString> withoutKeyOrder(const QString& sql);

// The date-time range of such a search, "( DTIME >= 'from' AND DTIME <= 'to' )", when it is one of
// the conditions its WHERE clause joins with AND at the top level, and the only range there: a
// condition every row of the result meets. `span` is where it stands in the statement.
struct TimeRangeLink {
  QString from, to;  // 14 digits each
  TextSpan span;
};
std::optional<TimeRangeLink> timeRangeOf(const QString& sql);

// That search as two statements over the two halves of its range: their rows together, in record
// order, are exactly the search's rows. Nothing when the statement has no such range or the range
// is shorter than two days.
struct TimeRangeHalves {
  QString first, second;
};
std::optional<TimeRangeHalves> splitByTimeRange(const QString& sql);

// A statement that changes rows with its literal values taken out: `shape` holds a parameter where
// each stood, `values` the values in order (a text as its UTF-8 bytes, a whole number as its digits).
// Nothing for statements that read rows or already have parameters, and where a literal might not
// be a value (a column number, a type's size).
struct LiftedStatement {
  struct Value {
    bool text = false;
    QByteArray bytes;
    qint64 number = 0;
  };
  QByteArray shape;
  std::vector<Value> values;
};
std::optional<LiftedStatement> liftLiterals(QByteArrayView sql);

// A lifted shape "DELETE FROM table WHERE column = ?": the table and the column, as written.
// Whether the column is the table's key is for the engine to tell.
struct KeyDelete {
  QString table, key;
};
std::optional<KeyDelete> keyDeleteShape(QByteArrayView shape);

}  // namespace qll
