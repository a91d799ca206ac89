#include "platform/ado/Ado.h"

#include "platform/ado/Provider.h"

namespace qll {

struct RecordCursor {
  std::shared_ptr<RowSet> rows;
  std::size_t count = 0;  // stays exact after TakeRows has moved the rows out
  std::size_t position = 0;
};

namespace {
[[noreturn]] void fail(const char* message) { throw AutomationError(message); }

constexpr char kClosed[] = "Operation is not allowed when the object is closed.";
constexpr char kOpen[] = "Operation is not allowed when the object is open.";
constexpr char kNoCurrentRecord[] = "Either BOF or EOF is True, or the current record has been deleted.";
constexpr char kNoConnection[] = "The recordset has no connection; set ActiveConnection first.";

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
  if (!rows_ || index_ < 0 || index_ >= rows_->names.size()) fail(kClosed);
  return rows_->names.at(index_);
}

QVariant AdoField::ActualSize() const {
  const TextColumn& column = cell(rows_, row_, index_);
  if (column.isNull(row_)) return QVariant();
  return QVariant(qlonglong(column.bytes(row_).size()));
}

QVariant AdoField::Value() const {
  const TextColumn& column = cell(rows_, row_, index_);
  if (column.isNull(row_)) return QVariant();
  const QByteArrayView bytes = column.bytes(row_);
  return QVariant(bytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(bytes));
}

// ---- AdoFields ----

AdoFields::AdoFields(const AdoRecordset* owner) : owner_(owner), cursor_(owner ? owner->cursor() : nullptr) {}

int AdoFields::Count() const { return cursor_ && cursor_->rows ? int(cursor_->rows->names.size()) : 0; }

AdoField AdoFields::Item(int index) const {
  if (index < 0 || index >= Count())
    fail("Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return AdoField(cursor_->rows, cursor_->position, index);
}

// ---- AdoRecordset ----

struct AdoRecordset::Impl {
  int cacheSize = 1;
  QString source;
  QString connectionString;
  int cursorType = 0;  // forward-only
  int lockType = 1;    // read-only
  std::unique_ptr<DbConnection> connection;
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
  const bool result = connection.run(d->source, *rows);
  rows->progress = nullptr;
  if (!result) return;
  auto cursor = std::make_shared<RecordCursor>();
  cursor->count = rows->rowCount();
  cursor->rows = std::move(rows);
  d->cursor = std::move(cursor);
}

void AdoRecordset::SetProgress(std::function<bool(std::size_t rows)> progress) { d->progress = std::move(progress); }

void AdoRecordset::Close() {
  if (!d->cursor) fail(kClosed);
  d->cursor.reset();
}

bool AdoRecordset::IsOpen() const { return d->cursor != nullptr; }

int AdoRecordset::RecordCount() const { return int(d->open().count); }

bool AdoRecordset::Eof() const {
  const RecordCursor& c = d->open();
  return c.position >= c.count;
}

void AdoRecordset::MoveNext() {
  d->open();
  if (d->cursor->position >= d->cursor->count) fail(kNoCurrentRecord);
  ++d->cursor->position;
}

std::shared_ptr<AdoFields> AdoRecordset::Fields() const { return std::make_shared<AdoFields>(this); }

void AdoRecordset::BeginTrans() { d->connected().begin(); }
void AdoRecordset::CommitTrans() { d->connected().commit(); }
void AdoRecordset::RollbackTrans() { d->connected().rollback(); }
void AdoRecordset::GatherKeyDeletes() { d->connected().gatherKeyDeletes(); }

ResultTable AdoRecordset::TakeRows() {
  d->open();
  RecordCursor& c = *d->cursor;
  ResultTable table;
  table.names = c.rows->names;
  const std::size_t first = std::min(c.position, c.rows->rowCount());
  if (first == 0) {
    // The usual case, a grid filled from the first row: the buffers change hands without a copy.
    table.columns = std::move(c.rows->columns);
    c.rows->columns.assign(table.columns.size(), TextColumn());
  } else {
    table.columns.resize(c.rows->columns.size());
    for (std::size_t j = 0; j < c.rows->columns.size(); ++j) {
      const TextColumn& from = c.rows->columns[j];
      TextColumn& to = table.columns[j];
      if (first >= from.size()) continue;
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

std::shared_ptr<const RowSet> AdoRecordset::rowSet() const { return d->cursor ? d->cursor->rows : nullptr; }
std::size_t AdoRecordset::position() const { return d->cursor ? d->cursor->position : 0; }
std::shared_ptr<const RecordCursor> AdoRecordset::cursor() const { return d->cursor; }

// ---- AdoxCatalog ----

QString StatementConnectionString(const QString& dbFile) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source= ") + dbFile;
}

QString CreationConnectionString(const QString& dbFile) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dbFile;
}

namespace {
void setUp(AdoRecordset& rs, const QString& connectionString, const QString* source) {
  rs.SetCacheSize(50);
  if (source) rs.SetSource(*source);
  rs.SetActiveConnection(connectionString);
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
