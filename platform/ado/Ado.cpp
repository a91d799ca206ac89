/*
 * Gives statements run through a DbConnection the manners of an ADO recordset: set a source and a
 * connection, open, step through the rows, read fields, close. A recordset is open exactly while
 * it holds a cursor, and source and connection can be changed only while it is closed. The cursor
 * carries either rows read whole or a keyset that fetches rows on request, with the count and the
 * position beside them. AdoFields and AdoField share ownership of that data, so they stay usable
 * after Close. Misuse is reported by throwing AutomationError.
 */
#include "platform/ado/Ado.h"

#include "platform/ado/Keyset.h"
#include "platform/ado/Provider.h"
#include "platform/ado/StatementShapes.h"
#include "platform/schema/LogShape.h"

namespace qll {

// With a keyset, `rows` is still set but holds the column names alone, which is enough for Count
// and Name. A position equal to count means Eof.
struct RecordCursor {
  std::shared_ptr<RowSet> rows;
  std::shared_ptr<KeysetRows> keyset;  // a large search: its keys, the rows read when asked for
  std::size_t count = 0;  // stays exact after TakeRows has moved the rows out
  std::size_t position = 0;
};

namespace {
[[noreturn]] void fail(const char* message) { throw AutomationError(message); }

constexpr char kClosed[] = "Operation is not allowed when the object is closed.";
constexpr char kOpen[] = "Operation is not allowed when the object is open.";
constexpr char kNoCurrentRecord[] = "Either BOF or EOF is True, or the current record has been deleted.";
constexpr char kNoConnection[] = "The recordset has no connection; set ActiveConnection first.";

// Returns the whole column once both indexes are checked, so callers can ask it for the row's
// bytes and its null flag. After TakeRows the columns are still there but shorter, so the error is
// a missing record and not a closed object.
const TextColumn& cell(const std::shared_ptr<const RowSet>& rows, std::size_t row, int index) {
  if (!rows || index < 0 || std::size_t(index) >= rows->columns.size()) fail(kClosed);
  const TextColumn& column = rows->columns[std::size_t(index)];
  if (row >= column.size()) fail(kNoCurrentRecord);
  return column;
}
}  // namespace

// ---- AdoField ----

AdoField::AdoField(std::shared_ptr<const RowSet> rows, std::size_t row, int index)
    : rows_(std::move(rows)), row_(row), index_(index) {}

QString AdoField::Name() const {
  // Checks no row, so names can be read at Eof and on an empty result.
  if (!rows_ || index_ < 0 || index_ >= rows_->names.size()) fail(kClosed);
  return rows_->names.at(index_);
}

namespace {
// The current row of a keyset cursor, read when a field of it is asked for.
RowSet keysetRow(const std::shared_ptr<KeysetRows>& keyset, std::size_t row) {
  RowSet one;
  one.names = keyset->columnNames();
  if (row >= std::size_t(keyset->rowCount())) fail(kNoCurrentRecord);
  std::vector<bool> gone;
  keyset->read(qsizetype(row), 1, one.columns, gone);
  // The keys were read at Open and a row may have been deleted since; the keyset reports this
  // through `gone`.
  if (gone.front()) fail(kNoCurrentRecord);
  return one;
}
}  // namespace

AdoField::AdoField(std::shared_ptr<const RowSet> rows, std::shared_ptr<KeysetRows> keyset, std::size_t row, int index)
    : rows_(std::move(rows)), keyset_(std::move(keyset)), row_(row), index_(index) {
  if (keyset_) {
    // The set passed in has names only and is replaced by one holding just this row, hence index 0
    // afterwards. The row is read once, here: later calls on this field see that reading, while
    // another Item call reads anew.
    rows_ = std::make_shared<RowSet>(keysetRow(keyset_, row_));
    row_ = 0;
  }
}

QVariant AdoField::ActualSize() const {
  const TextColumn& column = cell(rows_, row_, index_);
  if (column.isNull(row_)) return QVariant();
  // Counts UTF-8 bytes, not characters: "é" gives 2.
  return QVariant(qlonglong(column.bytes(row_).size()));
}

QVariant AdoField::Value() const {
  const TextColumn& column = cell(rows_, row_, index_);
  // NULL becomes an invalid QVariant, an empty cell a valid one with empty text, so callers can
  // tell the two apart.
  if (column.isNull(row_)) return QVariant();
  const QByteArrayView bytes = column.bytes(row_);
  return QVariant(bytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(bytes));
}

// ---- AdoFields ----

AdoFields::AdoFields(const AdoRecordset* owner) : owner_(owner), cursor_(owner ? owner->cursor() : nullptr) {}

// Goes by the cursor taken when the collection was made, so a later Close of the recordset does
// not change the answer. Made from a closed recordset, it is 0.
int AdoFields::Count() const { return cursor_ && cursor_->rows ? int(cursor_->rows->names.size()) : 0; }

AdoField AdoFields::Item(int index) const {
  if (index < 0 || index >= Count())
    fail("Item cannot be found in the collection corresponding to the requested name or ordinal.");
  // A keyset field reads its row from the database while it is constructed, which must not be
  // tried past the last row.
  if (cursor_->keyset) {
    // Only the name needs no row.
    if (cursor_->position >= cursor_->count) return AdoField(cursor_->rows, cursor_->position, index);
    return AdoField(cursor_->rows, cursor_->keyset, cursor_->position, index);
  }
  return AdoField(cursor_->rows, cursor_->position, index);
}

// ---- AdoRecordset ----

struct AdoRecordset::Impl {
  int cacheSize = 1;
  QString source;
  QString connectionString;
  int cursorType = 0;  // forward-only
  int lockType = 1;    // read-only
  std::shared_ptr<DbConnection> connection;
  std::shared_ptr<RecordCursor> cursor;  // set while open
  std::function<bool(std::size_t)> progress;

  const RecordCursor& open() const {
    if (!cursor) fail(kClosed);
    return *cursor;
  }
  DbConnection& connected() const {
    if (!connection) fail(kNoConnection);
    return *connection;
  }
};

AdoRecordset::AdoRecordset() : d(std::make_unique<Impl>()) {}
AdoRecordset::~AdoRecordset() = default;

void AdoRecordset::SetCacheSize(int rows) {
  d->cacheSize = rows;
}
int AdoRecordset::CacheSize() const { return d->cacheSize; }

void AdoRecordset::SetSource(const QString& sql) {
  if (d->cursor) fail(kOpen);
  d->source = sql;
}
QString AdoRecordset::Source() const { return d->source; }

void AdoRecordset::SetActiveConnection(const QString& connectionString) {
  if (d->cursor) fail(kOpen);
  // The old connection goes first: a recordset never holds two files open.
  d->connection.reset();
  d->connectionString.clear();
  // If this throws, the recordset is left without a connection and with an empty connection
  // string, and Open then refuses to run.
  d->connection = openConnection(connectionString);
  d->connectionString = connectionString;
}
QString AdoRecordset::ActiveConnection() const { return d->connectionString; }

void AdoRecordset::SetCursorType(int type) {
  d->cursorType = type;
}
int AdoRecordset::CursorType() const { return d->cursorType; }

void AdoRecordset::SetLockType(int type) {
  d->lockType = type;
}
int AdoRecordset::LockType() const { return d->lockType; }

void AdoRecordset::Open() {
  if (d->cursor) fail(kOpen);
  DbConnection& connection = d->connected();
  if (d->source.trimmed().isEmpty()) fail("The recordset has no statement; set Source first.");
  auto rows = std::make_shared<RowSet>();
  rows->progress = d->progress;
  // A keyset cursor on a search in record order holds a large result as its keys only. Read whole
  // first, up to the size where that costs no more than the keys; beyond it, the keys.
  const ResultPaging paging = resultPaging();
  // Paging needs all three: the keyset cursor type, a limit above 0, and a statement that
  // keyOrderedSearch recognises. Anything else is read whole in the last branch.
  const bool pageable = d->cursorType == kKeysetCursor && paging.readAllUpTo > 0 && keyOrderedSearch(d->source);
  std::shared_ptr<KeysetRows> keyset;
  if (pageable && connection.limitsRows()) {
    rows->rowLimit = paging.readAllUpTo;
    // When run returns false, here or in the branches below, Open returns without an exception and
    // without a cursor; IsOpen tells the caller.
    if (!connection.run(d->source, *rows)) return;
    if (rows->truncated) {
      rows->columns.clear();  // the rows read so far are no part of the result
      // The cut-off run has already given the column names, which spares readKeyset a statement.
      keyset = readKeyset(rows->names);
    }
  } else if (pageable) {
    // An engine that cannot stop early: a result its planner expects to be small is read whole;
    // otherwise the keys come first, and a small result is then read whole after all.
    const qint64 expected = connection.estimatedRows(d->source);
    // An estimate can be off, so only half the limit is trusted: with a limit of 10000, an
    // estimate of 5000 is read whole and 5001 goes by keys first. A negative estimate goes by keys
    // too.
    if (expected >= 0 && std::size_t(expected) <= paging.readAllUpTo / 2) {
      if (!connection.run(d->source, *rows)) return;
    } else {
      keyset = readKeyset({});
      // The number of keys is exact, so the full limit applies here. A result within it is run
      // again as whole rows and the keys are dropped.
      if (std::size_t(keyset->rowCount()) <= paging.readAllUpTo) {
        keyset.reset();
        if (!connection.run(d->source, *rows)) return;
      }
    }
  } else if (!connection.run(d->source, *rows)) {
    return;
  }
  // The row set lives on in the cursor, and the callback must not be held beyond Open.
  rows->progress = nullptr;
  auto cursor = std::make_shared<RecordCursor>();
  if (keyset) {
    rows->columns.clear();
    rows->names = keyset->columnNames();
    cursor->count = std::size_t(keyset->rowCount());
    cursor->keyset = std::move(keyset);
  } else {
    cursor->count = rows->rowCount();
  }
  cursor->rows = std::move(rows);
  // Set last, so an exception anywhere above leaves the recordset closed.
  d->cursor = std::move(cursor);
}

std::shared_ptr<KeysetRows> AdoRecordset::readKeyset(QStringList names) {
  // Expects a source that keyOrderedSearch accepts; Open calls this only when that was so.
  const auto search = keyOrderedSearch(d->source);
  // conditionEnd lies one past the last character: a start of 30 and an end of 42 cut out 12
  // characters. The same text selects the keys and is handed to the KeysetRows.
  const QString condition = d->source.mid(search->conditionStart, search->conditionEnd - search->conditionStart);
  const QString table = QString::fromLatin1(kLogTable), key = QString::fromLatin1(kLogKey);
  KeyList keys;
  d->connection->readKeys(QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + condition,
                          keys, d->progress);
  // The key statement asks for no order, so the record order of the search is made here.
  keys.sortAscending();
  if (names.isEmpty()) {
    // The columns the search names, from a statement that reads no row.
    RowSet none;
    d->connection->run(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (-1)"), none);
    names = none.names;
  }
  return std::make_shared<KeysetRows>(d->connection, d->connectionString, table, key, std::move(names), condition,
                                      std::move(keys));
}

void AdoRecordset::SetProgress(std::function<bool(std::size_t rows)> progress) { d->progress = std::move(progress); }

void AdoRecordset::Close() {
  if (!d->cursor) fail(kClosed);
  // Drops only the cursor. Source and connection stay, so the recordset can be opened again as it
  // is.
  d->cursor.reset();
}

bool AdoRecordset::IsOpen() const { return d->cursor != nullptr; }

// The count from Open; it stays the same after TakeRows and TakeKeyset.
int AdoRecordset::RecordCount() const { return int(d->open().count); }

bool AdoRecordset::Eof() const {
  const RecordCursor& c = d->open();
  return c.position >= c.count;
}

void AdoRecordset::MoveNext() {
  d->open();
  // Stepping off the last row is allowed and leads to Eof. With 3 rows, three calls succeed and a
  // fourth fails.
  if (d->cursor->position >= d->cursor->count) fail(kNoCurrentRecord);
  ++d->cursor->position;
}

std::shared_ptr<AdoFields> AdoRecordset::Fields() const { return std::make_shared<AdoFields>(this); }

// The transaction calls need only a connection; the recordset may be closed.
void AdoRecordset::BeginTrans() { d->connected().begin(); }
void AdoRecordset::CommitTrans() { d->connected().commit(); }
void AdoRecordset::RollbackTrans() { d->connected().rollback(); }
void AdoRecordset::GatherKeyDeletes() { d->connected().gatherKeyDeletes(); }

std::shared_ptr<RowSource> AdoRecordset::TakeKeyset() {
  d->open();
  RecordCursor& c = *d->cursor;
  // Handed over only from the first row. A null result leaves the cursor as it was, so the rows
  // can still be read or taken.
  if (!c.keyset || c.position != 0) return nullptr;
  // The recordset is at Eof from here on. With its keyset gone the cursor holds names and no rows,
  // so a following TakeRows yields an empty table.
  c.position = c.count;
  return std::move(c.keyset);
}

ResultTable AdoRecordset::TakeRows() {
  d->open();
  if (d->cursor->keyset) {
    // Rows of a keyset read in whole after all: the caller asked for them.
    RecordCursor& c = *d->cursor;
    ResultTable table;
    table.names = c.keyset->columnNames();
    table.columns.resize(std::size_t(table.names.size()));
    std::vector<TextColumn> part;
    std::vector<bool> gone;
    // At least 1, since a block of 0 would keep the loop below from advancing. 250 rows in blocks
    // of 100 are read as 100, 100 and 50.
    const int block = std::max(resultPaging().blockRows, 1);
    for (std::size_t first = c.position; first < c.count; first += std::size_t(block)) {
      c.keyset->read(qsizetype(first), qsizetype(std::min<std::size_t>(std::size_t(block), c.count - first)), part, gone);
      // Rows deleted since the keys were read are left out, so the table may hold fewer rows than
      // RecordCount says.
      for (std::size_t j = 0; j < part.size(); ++j)
        for (std::size_t r = 0; r < part[j].size(); ++r)
          if (!gone[r]) table.columns[j].append(part[j].bytes(r), part[j].isNull(r));
    }
    c.position = c.count;
    return table;
  }
  RecordCursor& c = *d->cursor;
  ResultTable table;
  table.names = c.rows->names;
  // After an earlier TakeRows the position can lie beyond the rows still held: position 5 with 0
  // rows left gives 0, and the empty columns are moved out.
  const std::size_t first = std::min(c.position, c.rows->rowCount());
  if (first == 0) {
    // The usual case, a grid filled from the first row: the buffers change hands without a copy.
    table.columns = std::move(c.rows->columns);
    // Empty columns take the place of the moved ones, so the row set keeps as many columns as it
    // has names.
    c.rows->columns.assign(table.columns.size(), TextColumn());
  } else {
    table.columns.resize(c.rows->columns.size());
    for (std::size_t j = 0; j < c.rows->columns.size(); ++j) {
      const TextColumn& from = c.rows->columns[j];
      TextColumn& to = table.columns[j];
      if (first >= from.size()) continue;
      // The cell texts lie one after another, so the distance between two cells is the bytes of
      // the rows skipped. For "ab", "cde", "f" and first = 2 it is 5, and 1 byte of 6 is reserved.
      const qsizetype skipped = from.bytes(first).data() - from.bytes(0).data();
      to.reserve(from.size() - first, from.byteSize() - skipped);
      for (std::size_t r = first; r < from.size(); ++r) to.append(from.bytes(r), from.isNull(r));
    }
    // Handed over means gone from here, as in the move above.
    for (TextColumn& column : c.rows->columns) column.resize(first);
  }
  c.position = c.count;
  return table;
}

// Unlike the calls above, these three answer on a closed recordset too, with null or 0.
std::shared_ptr<const RowSet> AdoRecordset::rowSet() const { return d->cursor ? d->cursor->rows : nullptr; }
std::size_t AdoRecordset::position() const { return d->cursor ? d->cursor->position : 0; }
std::shared_ptr<const RecordCursor> AdoRecordset::cursor() const { return d->cursor; }

// ---- AdoxCatalog ----

QString StatementConnectionString(const QString& dbFile) {
  // The blank after "Data Source=" is the one difference from CreationConnectionString.
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source= ") + dbFile;
}

QString CreationConnectionString(const QString& dbFile) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dbFile;
}

namespace {
// The recordset must be closed, since setting the source or connection throws while it is open. A
// null source leaves the present one in place.
void setUp(AdoRecordset& rs, const QString& connectionString, const QString* source) {
  rs.SetCacheSize(50);
  if (source) rs.SetSource(*source);
  rs.SetActiveConnection(connectionString);
  // This type is what lets Open consider holding a large result as keys.
  rs.SetCursorType(kKeysetCursor);
  rs.SetLockType(kOptimisticLock);
}
}  // namespace

void SetUpStatementRecordset(AdoRecordset& rs, const QString& connectionString) { setUp(rs, connectionString, nullptr); }

void SetUpStatementRecordset(AdoRecordset& rs, const QString& connectionString, const QString& source) {
  setUp(rs, connectionString, &source);
}

void AdoxCatalog::Create(const QString& connectionString) { createDatabase(connectionString); }

}  // namespace qll
