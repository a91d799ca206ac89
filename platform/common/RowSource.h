#pragma once
// Rows of a result that stay in the database and are read a block at a time, for a grid that
// shows millions of them without holding them.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/common/TextColumn.h"

namespace qll {

class RowSource {
 public:
  virtual ~RowSource() = default;

  virtual qsizetype rowCount() const = 0;
  // The rows of the whole result, of which a filtered view holds rowCount().
  virtual qsizetype resultRows() const { return rowCount(); }
  virtual QStringList columnNames() const = 0;
  // The key (NUM) of a row, counted from 0.
  virtual qint64 key(qsizetype row) const = 0;
  // Texts of rows [first, first + count), one column each, in the result's column order. A row that
  // is no longer in the database is flagged in `gone` and keeps only its key's text. Error (with
  // databaseFault) when the rows cannot be read, or the database is no longer the one searched.
  virtual void read(qsizetype first, qsizetype count, std::vector<TextColumn>& columns, std::vector<bool>& gone) = 0;
  // The result without rows [first, first + count); the database is not touched.
  virtual void erase(qsizetype first, qsizetype count) = 0;
  virtual void truncate(qsizetype rows) = 0;
  virtual std::size_t memoryBytes() const = 0;
  // Lets go of the database until the next read (a file about to be moved is held by nothing);
  // with a new place, the rows are read from there from now on (the file moved, its rows with it).
  virtual void release() = 0;
  virtual void relocate(const QString& connectionString) = 0;
};

}  // namespace qll
