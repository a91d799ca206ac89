#pragma once
// Helpers for the ADO tests: the program's connection strings and statement sequence, and a plain
// SQLite handle to look at a file the way another tool would.
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/schema/LogSchema.h"

// Failures show texts, not bytes.
// QString printing comes with TestSupport.h.

namespace adotest {

inline QString queryConnection(const QString& path) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source= ") + path;
}
inline QString createConnection(const QString& path) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path;
}

// A recordset set up as the program sets one up, before Source/Open.
inline std::unique_ptr<qll::AdoRecordset> statementRecordset(const QString& path) {
  auto rs = std::make_unique<qll::AdoRecordset>();
  qll::SetUpStatementRecordset(*rs, queryConnection(path));
  return rs;
}

// One statement on its own recordset and connection, settings in the program's order.
inline std::unique_ptr<qll::AdoRecordset> openRecordset(const QString& path, const QString& sql) {
  auto rs = std::make_unique<qll::AdoRecordset>();
  qll::SetUpStatementRecordset(*rs, queryConnection(path), sql);
  rs->Open();
  return rs;
}

// The creation sequence of the program: catalog, then each schema statement on its own recordset.
inline void createLogDatabase(const QString& path) {
  qll::AdoxCatalog().Create(createConnection(path));
  for (const QString& sql : qll::LogSchemaStatements()) openRecordset(path, sql);
}

inline QString insertStatement(const QStringList& values) {
  QStringList quoted;
  for (QString v : values)
    quoted << QLatin1Char('\'') + v.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
  return QStringLiteral("INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (") +
         quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Every row of a query read through Fields/Item/Value; a null value reads "<null>".
inline std::vector<QStringList> rowsOf(const QString& path, const QString& sql) {
  auto rs = openRecordset(path, sql);
  auto fields = rs->Fields();
  std::vector<QStringList> rows;
  while (!rs->Eof()) {
    QStringList row;
    for (int i = 0; i < fields->Count(); ++i) {
      const QVariant v = fields->Item(i).Value();
      row << (v.isValid() ? v.toString() : QStringLiteral("<null>"));
    }
    rows.push_back(row);
    rs->MoveNext();
  }
  return rows;
}

inline QStringList folderListing(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Plain SQLite on a file, outside the program's layer.
class RawDb {
 public:
  explicit RawDb(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql.toStdString());
    }
  }
  std::vector<QStringList> rows(const QString& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql.toStdString());
    std::vector<QStringList> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row << (t ? QString::fromUtf8(t) : QStringLiteral("<null>"));
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }
  QString scalar(const QString& sql) {
    const auto r = rows(sql);
    return r.empty() || r.front().isEmpty() ? QString() : r.front().front();
  }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// LD_MAIN as another tool makes it: plain SQLite types, an index on each of the columns named.
inline void createPlainLog(RawDb& raw, const QStringList& indexed) {
  raw.exec(
      "CREATE TABLE LD_MAIN (NUM INTEGER PRIMARY KEY AUTOINCREMENT, DTIME TEXT, RECIPE TEXT, LOT TEXT, "
      "CST TEXT, WAFER TEXT, EQP TEXT, PROCESS TEXT)");
  for (const QString& column : indexed) raw.exec(QStringLiteral("CREATE INDEX %1 ON LD_MAIN(%1)").arg(column));
}

// Runs `body` and returns the AutomationError message it raised; fails the test when none was raised.
template <class F>
QString automationErrorOf(F&& body) {
  try {
    body();
  } catch (const qll::AutomationError& e) {
    return e.message();
  }
  ADD_FAILURE() << "no AutomationError was raised";
  return QString();
}

// A fresh log database in a folder of its own, made by the program's creation sequence.
struct LogFile {
  LogFile() {
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    path = dir.filePath("LoadData.mdb");
    createLogDatabase(path);
  }
  QTemporaryDir dir;
  QString path;
};

// A test on a LogFile.
class LogFileTest : public ::testing::Test {
 protected:
  // One record, written through a statement recordset as the program writes it.
  void insert(const QStringList& values) { openRecordset(path, insertStatement(values)); }

  LogFile log;
  const QTemporaryDir& dir = log.dir;
  const QString& path = log.path;
};

}  // namespace adotest
