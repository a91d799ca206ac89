#pragma once
// ADO stand-ins: "ADODB.Recordset" with its Fields, and "ADOX.Catalog", on our database provider.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ado/Automation.h"
#include "platform/common/RowSource.h"
#include "platform/common/TextColumn.h"

namespace qll {

class DbConnection;  // platform/ado/Provider.h
struct RowSet;       // materialised rows of one query (Provider.h)
struct RecordCursor; // the rows of an open recordset and its current row, shared with its Fields
class KeysetRows;    // Keyset.h

// The rows of a query as columns of texts: nulls are empty texts flagged null, numbers decimal text.
struct ResultTable {
  QStringList names;
  std::vector<TextColumn> columns;
  std::size_t rowCount() const { return columns.empty() ? 0 : columns.front().size(); }
};

class AdoField {
 public:
  AdoField(std::shared_ptr<const RowSet> rows, std::size_t row, int index);
  // A field of a keyset cursor's row: the row is read from the database.
  AdoField(std::shared_ptr<const RowSet> rows, std::shared_ptr<KeysetRows> keyset, std::size_t row, int index);
  QString Name() const;
  // Byte size of the current value; a null QVariant when the value is null.
  QVariant ActualSize() const;
  // The current value: null QVariant for NULL, otherwise its text (numbers in decimal).
  QVariant Value() const;

 private:
  std::shared_ptr<const RowSet> rows_;
  std::shared_ptr<KeysetRows> keyset_;
  std::size_t row_;
  int index_;
};

class AdoRecordset;
class AdoFields {
 public:
  explicit AdoFields(const AdoRecordset* owner);
  int Count() const;
  AdoField Item(int index) const;  // AutomationError when out of range

 private:
  const AdoRecordset* owner_;
  std::shared_ptr<const RecordCursor> cursor_;  // outlives the recordset, as the Fields slot may
};

// CursorType and LockType values, in ADO's numbering, as far as the program sets them.
enum AdoCursorType : int { kKeysetCursor = 1 };
enum AdoLockType : int { kOptimisticLock = 3 };

class AdoRecordset {
 public:
  AdoRecordset();
  ~AdoRecordset();
  AdoRecordset(const AdoRecordset&) = delete;
  AdoRecordset& operator=(const AdoRecordset&) = delete;

  void SetCacheSize(int rows);
  int CacheSize() const;
  void SetSource(const QString& sql);
  QString Source() const;
  // Opens a new connection for this recordset; AutomationError when it cannot.
  void SetActiveConnection(const QString& connectionString);
  QString ActiveConnection() const;
  void SetCursorType(int type);
  int CursorType() const;
  void SetLockType(int type);
  int LockType() const;

  // Runs Source. A query materialises all its rows, so RecordCount is exact; with a keyset cursor a
  // large search in record order holds its rows' keys instead (resultPaging in Keyset.h), its rows
  // read from the database when asked for. A statement that returns no rows leaves the recordset
  // closed again.
  void Open();
  // Asked now and then while Open runs a query, with the rows so far; false stops it and Open
  // throws OperationCancelled.
  void SetProgress(std::function<bool(std::size_t rows)> progress);
  void Close();
  bool IsOpen() const;
  int RecordCount() const;
  bool Eof() const;
  void MoveNext();
  std::shared_ptr<AdoFields> Fields() const;

  // Transactions on this recordset's connection.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  // Deletes of single rows by key may be run together until the transaction ends; a fault of one
  // may then come with a later statement or with CommitTrans.
  void GatherKeyDeletes();

  // Hands over the rows from the current one to the end (the recordset is at EOF afterwards).
  ResultTable TakeRows();
  // A keyset cursor at its first row hands over its keys with the connection that reads their rows
  // (the recordset is at EOF afterwards); nothing for other recordsets.
  std::shared_ptr<RowSource> TakeKeyset();

  // Internals for AdoFields.
  std::shared_ptr<const RowSet> rowSet() const;
  std::size_t position() const;
  std::shared_ptr<const RecordCursor> cursor() const;

 private:
  std::shared_ptr<KeysetRows> readKeyset(QStringList names);
  struct Impl;
  std::unique_ptr<Impl> d;
};

// Connection string of every query and statement: one blank before the path.
QString StatementConnectionString(const QString& dbFile);
// Connection string with which a new database file is made: no blank.
QString CreationConnectionString(const QString& dbFile);

// Sets a recordset up the way the program runs every query and statement: 50 rows cached, a keyset
// cursor, optimistic locks, a connection of its own. The source, when given, goes in before the
// connection; without one it is set before each Open. AutomationError when it cannot connect.
void SetUpStatementRecordset(AdoRecordset& rs, const QString& connectionString);
void SetUpStatementRecordset(AdoRecordset& rs, const QString& connectionString, const QString& source);

class AdoxCatalog {
 public:
  // Makes a new, empty database file; AutomationError when the file exists or cannot be made.
  void Create(const QString& connectionString);
};

}  // namespace qll
