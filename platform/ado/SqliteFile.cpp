// Database files: what a file is, opening one for a connection, making a new one.
#include "platform/ado/SqliteInternal.h"

#include "platform/ado/FileHead.h"

#include <cstring>

#include <QFile>
#include <QFileInfo>

namespace qll::sqlite {

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // 16 bytes with its terminating zero
// The magic holds zero bytes, so its length cannot come from a string function: 4 leading bytes
// and the 15 characters after them make the 19 compared, without the literal's own terminating
// zero.
constexpr char kJetMagic[] = "\0\x01\0\0Standard Jet DB";
constexpr char kAceMagic[] = "\0\x01\0\0Standard ACE DB";
constexpr qsizetype kAccessMagicSize = 19;
constexpr int kApplicationId = 0x514C4C41;  // "QLLA": the files this program makes

// Does no bounds check: the caller must have made sure that at + 3 lies inside `b`. Each byte goes
// through uint8_t first, since a signed char of 0x80 or more would spread its sign over the higher
// bytes.
std::uint32_t bigEndian32(QByteArrayView b, qsizetype at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

bool startsWith(QByteArrayView head, const char* magic, qsizetype size) {
  return head.size() >= size && std::memcmp(head.data(), magic, std::size_t(size)) == 0;
}

}  // namespace

// SQLite can take a name starting with "file:" as a URI; with "./" in front, "file:a.db" stays a
// plain relative path.
QByteArray sqliteFileName(const QString& path) {
  QByteArray name = path.toUtf8();
  if (name.startsWith("file:")) name.prepend("./");
  return name;
}

}  // namespace qll::sqlite

namespace qll {

using namespace sqlite;

// `head` is the start of the file and `fileSize` the length of the whole, so a cut-off copy shows
// without reading further. The magic is tested before the length: a short file of another kind is
// NotDatabase, not Truncated.
DatabaseFileKind classifyDatabaseFile(QByteArrayView head, qint64 fileSize) {
  if (fileSize <= 0 && head.isEmpty()) return DatabaseFileKind::Empty;
  if (startsWith(head, kJetMagic, kAccessMagicSize) || startsWith(head, kAceMagic, kAccessMagicSize))
    return DatabaseFileKind::Access;
  if (!startsWith(head, kSqliteMagic, sizeof kSqliteMagic)) return DatabaseFileKind::NotDatabase;
  // The SQLite header is 100 bytes long; this check also covers the reads up to offset 95 below.
  if (head.size() < 100 || fileSize < 100) return DatabaseFileKind::Truncated;
  const std::uint32_t rawPageSize = std::uint32_t(std::uint8_t(head[16])) << 8 | std::uint8_t(head[17]);
  // 65536 does not fit in two bytes and is stored as 1. Bytes 0x10 0x00 give 4096.
  const qint64 pageSize = rawPageSize == 1 ? 65536 : rawPageSize;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
  // 992 and is refused.
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return DatabaseFileKind::NotDatabase;
  if (fileSize < pageSize) return DatabaseFileKind::Truncated;
  // The page count in the header is trusted only when written by the same change as the counter.
  const std::uint32_t pages = bigEndian32(head, 28);
  // Ten pages of 4096 need 40960 bytes, so a file of 36864 is Truncated; a longer file than needed
  // passes.
  if (pages > 0 && bigEndian32(head, 24) == bigEndian32(head, 92) && fileSize < qint64(pages) * pageSize)
    return DatabaseFileKind::Truncated;
  return DatabaseFileKind::SQLite;
}

std::unique_ptr<DbConnection> openSqliteConnection(const QString& path, bool jetDialect) {
  if (path.isEmpty()) fail(QStringLiteral("The connection string names no database file."));
  QByteArray native = QFile::encodeName(path);
  QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  FileIdentity identity;
  // A handle kept from an earlier connection to the same file skips the header check and
  // initialise(), which it went through when first opened.
  if (identify(native, folder, identity)) {
    if (sqlite3* db = takeIdleHandle(path, identity)) {
      // The kept handle still has the timeout of its former use, and the setting may have changed
      // since.
      sqlite3_busy_timeout(db, sqliteSettings().busyTimeoutMs);
      auto connection = std::make_unique<SqliteConnection>(db, path, jetDialect);
      connection->setOpenedFile(std::move(native), std::move(folder), identity);
      return connection;
    }
  }
  const QFileInfo info(path);
  if (!info.exists()) fail(QStringLiteral("Could not find the database file '%1'.").arg(path));
  if (info.isDir()) fail(QStringLiteral("'%1' is a folder, not a database file.").arg(path));

  // Read the header ourselves: SQLite would take an empty file as a new database and write to it.
  QString unreadable;
  const std::optional<FileHead> first = readFileHead(path, 100, &unreadable);
  if (!first) fail(QStringLiteral("Could not read '%1': %2.").arg(path, unreadable));
  const QByteArray& head = first->bytes;
  const qint64 size = first->size;
  // Only the SQLite case goes on; the others rely on fail() throwing, or they would run into the
  // next case.
  switch (classifyDatabaseFile(head, size)) {
    case DatabaseFileKind::SQLite:
      break;
    case DatabaseFileKind::Empty:
      fail(QStringLiteral("'%1' is empty; it is not a database file.").arg(path));
    case DatabaseFileKind::Access:
      fail(QStringLiteral("'%1' is a Microsoft Access file; this program keeps its log in SQLite database files.")
               .arg(path));
    case DatabaseFileKind::Truncated:
      fail(QStringLiteral("'%1' is damaged: the file is shorter than the database it holds (cut off while "
                          "being copied?).")
               .arg(path));
    case DatabaseFileKind::NotDatabase:
      fail(QStringLiteral("'%1' is not a database file.").arg(path));
  }
  // Bytes 18 and 19 are the header's write and read versions; 2 means WAL, which initialise() then
  // tries to switch off.
  const bool walFile = head.size() > 19 && (head[18] == 2 || head[19] == 2);

  sqlite3* db = nullptr;
  // A connection is used by one thread at a time; SQLite's own locking per call is not needed.
  if (sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; the
    // text is copied first.
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close_v2(db);
    fail(QStringLiteral("Could not open '%1': %2.").arg(path, message));
  }
  // From here the connection owns `db`, so an exception further down closes it through the
  // destructor.
  auto connection = std::make_unique<SqliteConnection>(db, path, jetDialect);
  if (identify(native, folder, identity)) connection->setOpenedFile(std::move(native), std::move(folder), identity);
  connection->initialise(walFile);
  return connection;
}

void createSqliteDatabase(const QString& path) {
  const auto refuse = [&](const QString& why) {
    fail(QStringLiteral("Could not create the database '%1': %2.").arg(path, why));
  };
  if (path.isEmpty()) fail(QStringLiteral("The connection string names no database file."));
  const QFileInfo info(path);
  // exists() follows links and is false for one whose target is missing, hence the separate test
  // for a link.
  if (info.exists() || info.isSymLink()) refuse(QStringLiteral("a file of that name exists already"));
  const QFileInfo folder(info.absolutePath());
  if (!folder.exists()) refuse(QStringLiteral("the folder '%1' does not exist").arg(folder.filePath()));
  if (!folder.isDir()) refuse(QStringLiteral("'%1' is not a folder").arg(folder.filePath()));

  // NewOnly: a file that appears meanwhile is never taken over.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) refuse(file.errorString());
  // The empty file stays behind to hold the name, and SQLite opens it below without the flag that
  // would let it create one.
  file.close();

  sqlite3* db = nullptr;
  QString error;
  if (sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  } else {
    // Writing the header makes the file a database of its own rather than an empty file.
    const QByteArray sql = "PRAGMA application_id = " + QByteArray::number(kApplicationId);
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
      error = QString::fromUtf8(sqlite3_errmsg(db));
  }
  // Closed before the removal below, as Windows does not delete a file that SQLite holds open.
  sqlite3_close_v2(db);
  if (!error.isEmpty()) {
    // NewOnly proved the file to be ours, so removing it loses nobody's data, and a second try is
    // not refused because of a leftover.
    QFile::remove(path);
    refuse(error);
  }
}

}  // namespace qll
