/*
 * Turns a connection string into a database connection and holds the helpers that read keys and
 * order rows whatever the engine. Opening, creating and classifying all go through providerFor,
 * which has resolveConnectionString parse the text and follow one data link file, then picks the
 * table entry whose function pointers do the engine's work. parseConnectionString reports trouble
 * in its result's error field; the callers here turn that into an AutomationError. The Access copy
 * resolver is shared by the whole process and has to be set before an Access file is opened if its
 * copy is to be used.
 */
#include "platform/ado/Provider.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <array>

#include <charconv>

#include "platform/ado/AccessReader.h"
#include "platform/ado/Keyset.h"
#include "platform/ado/Automation.h"
#include "platform/ado/PostgresProvider.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/schema/LogShape.h"

namespace qll {

RowSet DbConnection::query(const QString& sql) {
  RowSet rows;
  if (!run(sql, rows)) throw AutomationError("The statement returns no rows: " + sql.toStdString());
  return rows;
}

// Appends to keys without clearing it, so on a bad value the keys before it are already in the
// list when the error is thrown. Columns after the first are ignored.
void DbConnection::readKeys(const QString& sql, KeyList& keys, const std::function<bool(std::size_t)>& progress) {
  RowSet rows;
  rows.progress = progress;
  if (!run(sql, rows) || rows.columns.empty()) throw AutomationError("The statement returns no keys: " + sql.toStdString());
  const TextColumn& column = rows.columns.front();
  for (std::size_t r = 0; r < column.size(); ++r) {
    const QByteArrayView b = column.bytes(r);
    qint64 k = 0;
    const auto [end, error] = std::from_chars(b.data(), b.data() + b.size(), k);
    // from_chars takes neither leading blanks nor a plus sign and stops at the first character
    // that is no digit, so the end check refuses "12.0" or "12 ". A number beyond 64 bits fails
    // through the error code.
    if (column.isNull(r) || error != std::errc() || end != b.data() + b.size())
      throw AutomationError("A key of the result is not a whole number: " + b.toByteArray().toStdString());
    keys.push_back(k);
  }
}

// Rows, if there are some, are dropped, and a false from run is no error here, unlike in query.
void DbConnection::execute(const QString& sql) {
  RowSet ignored;
  run(sql, ignored);
}

void DbConnection::appendRows(const QString&, const RowSet&) {
  throw AutomationError("This database cannot take rows in bulk.");
}

namespace {

// Makes keys comparable: " Data   Source" becomes "data source".
QString normalisedKey(QStringView key) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return key.trimmed().toString().replace(blanks, QStringLiteral(" ")).toLower();
}

struct ProviderEntry {
  QStringView name;
  bool needsFile;  // Data Source names a database file
  std::unique_ptr<DbConnection> (*open)(const ConnectionString&);
  void (*create)(const ConnectionString&);
};

// Returns a reference so that setAccessCopyResolver can assign through it. Until then the resolver
// is empty and tests as false.
AccessCopyResolver& accessCopyResolver() {
  static AccessCopyResolver resolver;
  return resolver;
}

std::unique_ptr<DbConnection> openJetConnection(const ConnectionString& cs) {
  if (accessCopyResolver() && isAccessFile(cs.dataSource))
    return openSqliteConnection(accessCopyResolver()(cs.dataSource), true);
  return openSqliteConnection(cs.dataSource, true);
}

// The Jet provider's databases are SQLite files here; the statements stay in Jet's dialect.
// A server database is reached through a data link file given as the Jet provider's Data Source.
const std::array<ProviderEntry, 2>& providers() {
  static const std::array<ProviderEntry, 2> list{{
      {u"Microsoft.Jet.OLEDB.4.0", true, openJetConnection,
       [](const ConnectionString& cs) { createSqliteDatabase(cs.dataSource); }},
      {u"PostgreSQL", false, openPostgresConnection, createPostgresDatabase},
  }};
  return list;
}

constexpr qint64 kMaxDataLinkBytes = 64 * 1024;

// Fills parsed as well as returning the entry, which lives in a static table and stays valid. The
// checks run on the resolved string, so a Jet string that names a link to a server ends at the
// server's entry and needs no Data Source.
const ProviderEntry& providerFor(const QString& connectionString, ConnectionString& parsed) {
  parsed = resolveConnectionString(connectionString);
  if (parsed.provider.isEmpty()) throw AutomationError("The connection string names no provider (Provider=...).");
  for (const ProviderEntry& p : providers()) {
    if (parsed.provider.compare(p.name, Qt::CaseInsensitive) != 0) continue;
    if (p.needsFile && parsed.dataSource.isEmpty())
      throw AutomationError("The connection string names no database file (Data Source=...).");
    return p;
  }
  QStringList known;
  for (const ProviderEntry& p : providers()) known << QLatin1Char('\'') + p.name.toString() + QLatin1Char('\'');
  // Both texts go into one arg call, so a %2 inside the user's provider name is not taken for a
  // place marker.
  throw AutomationError(QStringLiteral("The provider '%1' is not available; this program can use %2.")
                            .arg(parsed.provider, known.join(QStringLiteral(", ")))
                            .toStdString());
}

}  // namespace

bool isDataLinkFile(const QString& path) { return path.trimmed().endsWith(QLatin1String(".udl"), Qt::CaseInsensitive); }

QString readDataLinkFile(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile()) throw AutomationError(QStringLiteral("Could not find the data link file '%1'.").arg(path).toStdString());
  if (!file.open(QIODevice::ReadOnly))
    throw AutomationError(QStringLiteral("Could not read '%1': %2.").arg(path, file.errorString()).toStdString());
  // One byte more than the limit is asked for, so a file of exactly 65536 bytes passes and a
  // longer one shows itself without being read whole.
  const QByteArray bytes = file.read(kMaxDataLinkBytes + 1);
  if (bytes.size() > kMaxDataLinkBytes)
    throw AutomationError(QStringLiteral("'%1' is too large for a data link file.").arg(path).toStdString());
  QString text;
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    auto decode = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    text = decode(QByteArrayView(bytes).sliced(2));
  } else {
    auto decode = QStringDecoder(QStringDecoder::Utf8);
    // The decoder works when its result is converted to the string, so hasError means something
    // only after this assignment.
    text = decode(bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes));
    if (decode.hasError())
      throw AutomationError(QStringLiteral("'%1' is not a data link file (not UTF-8 or UTF-16 text).").arg(path).toStdString());
  }
  // "[oledb]" and "; comment" lines come before the connection string.
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  // Searching from the end skips blank lines after the connection string. Meeting a comment or
  // section line first means that nothing follows it, and the search ends in the error below.
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = it->trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u';') || line.startsWith(u'['))
      break;
    return line;
  }
  throw AutomationError(QStringLiteral("'%1' holds no connection string on its last line.").arg(path).toStdString());
}

ConnectionString resolveConnectionString(const QString& connectionString) {
  ConnectionString parsed = parseConnectionString(connectionString);
  if (!parsed.ok()) throw AutomationError(parsed.error.toStdString());
  if (parsed.provider.compare(providers().front().name, Qt::CaseInsensitive) != 0 || !isDataLinkFile(parsed.dataSource))
    return parsed;
  // Kept because parsed is overwritten next and the messages still have to name the link file.
  const QString link = parsed.dataSource;
  parsed = parseConnectionString(readDataLinkFile(link));
  if (!parsed.ok()) throw AutomationError(QStringLiteral("%1 (in '%2')").arg(parsed.error, link).toStdString());
  // Links are followed one level deep, which also rules out a file that names itself.
  if (isDataLinkFile(parsed.dataSource))
    throw AutomationError(QStringLiteral("'%1' names another data link file; it must hold the connection itself.")
                              .arg(link)
                              .toStdString());
  return parsed;
}

// Does not throw for malformed text: the first error is kept and the scan goes on, so callers must
// check ok() before using the result. An unquoted value may hold a semicolon as long as no '='
// follows in that part: "Data Source=/a;b" gives "/a;b", but "/a;b=c" starts a key b.
ConnectionString parseConnectionString(QStringView text) {
  ConnectionString out;
  struct Part {
    QString key;
    QString value;
  };
  QList<Part> parts;
  QString pending;  // blank parts since the last value
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    qsizetype j = i;
    while (j < n && text[j] != u';' && text[j] != u'=') ++j;
    if (j >= n || text[j] == u';') {
      // Blank parts count only when more of the same value follows ("/a;;b").
      const QStringView loose = text.mid(i, j - i);
      if (loose.trimmed().isEmpty()) {
        pending += u';' + loose.toString();
      } else if (parts.isEmpty()) {
        if (out.error.isEmpty())
          out.error = QStringLiteral("The connection string has a part without '=': '%1'.").arg(loose.trimmed());
      } else {
        // For "/a;;b" the value is "/a", the empty part left ";" in pending, and this adds ";" and
        // "b", restoring the text as written.
        parts.last().value += pending + u';' + loose.toString();
        pending.clear();
      }
      i = j + 1;
      continue;
    }
    // A new key begins, so blank parts before it were mere separators and do not belong to the
    // previous value.
    pending.clear();
    Part part{text.mid(i, j - i).trimmed().toString(), QString()};
    qsizetype v = j + 1;
    while (v < n && text[v] != u';' && text[v].isSpace()) ++v;
    if (v < n && (text[v] == u'"' || text[v] == u'\'')) {
      const QChar quote = text[v];
      ++v;
      bool closed = false;
      while (v < n) {
        if (text[v] == quote) {
          // A doubled quote stands for one quote character: 'it''s' reads as it's.
          if (v + 1 < n && text[v + 1] == quote) {
            part.value += quote;
            v += 2;
            continue;
          }
          closed = true;
          ++v;
          break;
        }
        part.value += text[v++];
      }
      if (!closed && out.error.isEmpty())
        out.error = QStringLiteral("A quoted value in the connection string is not closed.");
      while (v < n && text[v] != u';') {
        if (!text[v].isSpace() && out.error.isEmpty())
          out.error = QStringLiteral("The connection string has text after the quoted value of '%1'.").arg(part.key);
        ++v;
      }
    } else {
      qsizetype e = v;
      while (e < n && text[e] != u';') ++e;
      part.value = text.mid(v, e - v).toString();
      v = e;
    }
    if (part.key.isEmpty() && out.error.isEmpty())
      out.error = QStringLiteral("The connection string has a value without a key.");
    parts.append(part);
    // v is at the semicolon or at the end of the text; in the latter case i passes n and the loop
    // ends.
    i = v + 1;
  }
  for (const Part& p : parts) {
    const QString value = p.value.trimmed();
    out.properties.append({p.key, value});
    const QString key = normalisedKey(p.key);
    // When a key is repeated the last one wins here, while properties keeps each occurrence in
    // order.
    if (key == QLatin1String("provider")) out.provider = value;
    if (key == QLatin1String("data source")) out.dataSource = value;
  }
  return out;
}

// Resolves the string as opening does, so it may read a link file and throws the same errors.
bool isServerConnection(const QString& connectionString) {
  ConnectionString parsed;
  return !providerFor(connectionString, parsed).needsFile;
}

void setAccessCopyResolver(AccessCopyResolver resolver) { accessCopyResolver() = std::move(resolver); }

void closeIdleConnections() {
  closeIdleSqliteHandles();
  closeIdleServerSessions();
}

std::unique_ptr<DbConnection> openConnection(const QString& connectionString) {
  ConnectionString parsed;
  return providerFor(connectionString, parsed).open(parsed);
}

// With a link file, the database created or checked is the one the link names.
void createDatabase(const QString& connectionString) {
  ConnectionString parsed;
  providerFor(connectionString, parsed).create(parsed);
}

QString queryPlan(const QString& connectionString, const QString& sql) {
  return openConnection(connectionString)->queryPlan(sql);
}

// Sorts rows and keys together by ascending key; each column must hold one row per key. Returns
// false on duplicate keys, leaving both untouched.
bool sortByKey(RowSet& rows, std::vector<qint64>& keys) {
  const std::size_t n = keys.size();
  // The search looks for a neighbour that is equal or smaller, so finding none proves strictly
  // ascending keys. Empty and single-key lists return here too.
  if (std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<qint64>()) == keys.end()) return true;
  // order[i] is the old row that goes to place i. Row numbers are held in 32 bits, which bounds
  // how many rows can be sorted.
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = std::uint32_t(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  for (std::size_t i = 1; i < n; ++i)
    if (keys[order[i - 1]] == keys[order[i]]) return false;
  // Rows that stay neighbours move as one run.
  for (TextColumn& column : rows.columns) {
    TextColumn sorted;
    sorted.reserve(n, column.byteSize());
    // Keys 30, 10, 20 give order 1, 2, 0: rows 1 and 2 are copied in one call, then row 0.
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && order[j] == order[j - 1] + 1) ++j;
      sorted.appendRows(column, order[i], j - i);
      i = j;
    }
    column = std::move(sorted);
  }
  std::vector<qint64> sortedKeys(n);
  for (std::size_t i = 0; i < n; ++i) sortedKeys[i] = keys[order[i]];
  keys = std::move(sortedKeys);
  return true;
}

}  // namespace qll
