/*
 * Builds the surroundings of a main window and reaches its database without going through it.
 * WindowEnv lays out a temporary folder with settings and, in server mode, a link file to its
 * schema; open() then makes the window there, with scripted dialogs and objects that can be told
 * to fail. insertRows and queryRows choose SQLite or the server by the file they are given. The
 * current directory, settings paths and terminate request are process-wide, so environments must
 * not overlap.
 */
#include "WindowFixture.h"

#include <sqlite3.h>

#include <QDateTimeEdit>
#include <QSettings>
#include <stdexcept>

#include "TestSupport.h"
#include "app/Application.h"
#include "db/LogDatabase.h"
#include "platform/ado/Provider.h"
#include "platform/ui/CheckTree.h"

namespace qlltest {

WindowEnv::WindowEnv(const QString& equipmentIni) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  QDir().mkpath(workDir());
  // Settings objects take their path when they are made, so this comes before any window reads its
  // equipment.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root() + "/config");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root() + "/config");
  writeEquipment(equipmentIni);
  if (serverMode()) {
    server_ = std::make_unique<ServerSchema>();
    server_->writeDataLink(dbPath());
  }
  oldCwd_ = QDir::currentPath();
  QDir::setCurrent(workDir());
  qll::ResetTerminateRequest();
}

WindowEnv::~WindowEnv() {
  // The window goes first, while its folder and schema still exist. The current directory then
  // leaves the folder before dir_ removes it, because Windows does not remove a directory that is
  // current.
  window_.reset();
  QDir::setCurrent(oldCwd_);
  qll::ResetTerminateRequest();
}

void FaultyObjects::setFault(const QString& progId, Fault fault, const QString& message) {
  faults_.insert(progId, Entry{fault, message});
}

qll::ObjectFactory::Made FaultyObjects::make(const QString& progId) {
  const auto it = faults_.constFind(progId);
  // Faults are looked up at each creation, so one set after open() strikes the next object asked
  // for, while those already made keep working.
  if (it == faults_.constEnd()) return real_.make(progId);
  switch (it->fault) {
    case Fault::Error:
      throw qll::AutomationError(it->message);
    case Fault::Empty:
      return {};
    case Fault::Null:
      return {nullptr, true};
  }
  return {};
}

QString WindowEnv::defaultEquipment() {
  return "[Folder/Equipment1]\nEquipID=E1\nProcessNO=P1\nProcessNO2=P2\n"
         "[Folder/Equipment2]\nEquipID=E2\nProcessNO=Q1\nProcessNO2=Q2\n";
}

void WindowEnv::writeEquipment(const QString& ini) {
  writeFile(root() + "/config/Veltor System/Norvane.conf", ini.toUtf8());
#ifdef _WIN32
  // The program reads the registry here: the same values go under its key, in place of any before.
  const QSettings from(root() + "/config/Veltor System/Norvane.conf", QSettings::IniFormat);
  QSettings to(QSettings::NativeFormat, QSettings::UserScope, "Veltor System", "Norvane");
  // Without this a shorter list would keep equipment groups of a longer one written earlier.
  to.remove("Folder");
  // The INI reader splits an unquoted "EQ,1" into a list; the program reads it as one text.
  for (const QString& key : from.allKeys()) {
    const QVariant v = from.value(key);
    to.setValue(key, v.typeId() == QMetaType::QStringList ? QVariant(v.toStringList().join(u',')) : v);
  }
  to.sync();
#endif
}

qll::TQuarnLoaderLogAnalysis_Main& WindowEnv::open() {
  window_.reset();
  QDir::setCurrent(workDir());
  window_ = std::make_unique<qll::TQuarnLoaderLogAnalysis_Main>(dialogs, objects);
  if (server_) {
    // The schema statements run on DBFileName, not on the argument, so it is set first; otherwise
    // they would go to the start-up database.
    window_->DBFileName = dbPath();
    window_->CreateLogDatabase(dbPath());
    if (!dialogs.shown.empty()) throw std::runtime_error("server schema: " + dialogs.texts().join(" / ").toStdString());
  }
  return *window_;
}

namespace {
struct Db {
  sqlite3* h = nullptr;
  explicit Db(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.toStdString());
    // Another connection may hold a lock at this moment; SQLite then retries for up to 5 seconds
    // instead of failing at once.
    sqlite3_busy_timeout(h, 5000);
  }
  ~Db() { sqlite3_close(h); }
};
}  // namespace

// The file decides, not serverMode(), so a test can hand over a link file of its own making in
// either mode.
bool onServer(const QString& dbPath) { return qll::isDataLinkFile(dbPath); }

void insertRows(const QString& dbPath, const std::vector<LogRow>& rows) {
  if (onServer(dbPath)) {
    qll::RowSet set;
    set.names = QStringList{"DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};
    set.columns.resize(7);
    for (const LogRow& r : rows) {
      const QString v[] = {r.dtime, r.recipe, r.lot, r.cst, r.wafer, r.eqp, r.process};
      for (int i = 0; i < 7; ++i) set.columns[std::size_t(i)].append(v[i]);
    }
    qll::openConnection(qll::StatementConnectionString(dbPath))->appendRows("LD_MAIN", set);
    return;
  }
  Db db(dbPath);
  // One transaction saves a disk sync per row and hides the rows from other connections until all
  // are in. NUM is not in the column list: the database numbers the rows.
  sqlite3_exec(db.h, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.h, "INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (?,?,?,?,?,?,?)", -1,
                         &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db.h));
  for (const LogRow& r : rows) {
    const QString v[] = {r.dtime, r.recipe, r.lot, r.cst, r.wafer, r.eqp, r.process};
    for (int i = 0; i < 7; ++i) {
      const QByteArray b = v[i].toUtf8();
      // SQLite must copy the text here, because b is gone before the step runs.
      sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.h));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db.h, "COMMIT", nullptr, nullptr, nullptr);
}

QStringList queryRows(const QString& dbPath, const QString& sql) {
  if (onServer(dbPath)) {
    qll::RowSet set;
    QStringList out;
    if (!qll::openConnection(qll::StatementConnectionString(dbPath))->run(sql, set)) return out;
    for (std::size_t r = 0; r < set.rowCount(); ++r) {
      QStringList cols;
      for (const auto& c : set.columns) cols << c.text(r);
      out << cols.join('|');
    }
    return out;
  }
  Db db(dbPath);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.h, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db.h));
  QStringList out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    QStringList cols;
    // A null column gives a null pointer, which becomes an empty string, so null and empty text
    // look alike in the result.
    for (int i = 0; i < sqlite3_column_count(st); ++i)
      cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
    out << cols.join('|');
  }
  sqlite3_finalize(st);
  // A statement that failed half-way (busy, full) must not look like one that found nothing.
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.h));
  return out;
}

std::vector<LogRow> sampleRows() {
  std::vector<LogRow> rows;
  const char* days[] = {"20041213", "20041214", "20041215"};
  const char* recipes[] = {"R1", "R2", "R10"};
  const char* pairs[][2] = {{"E1", "P1"}, {"E1", "P2"}, {"E2", "Q1"}, {"E2", "Q2"}};
  int n = 0;
  for (int d = 0; d < 3; ++d)
    for (int lot = 0; lot < 4; ++lot)
      for (int w = 1; w <= 25; ++w, ++n) {
        // Each day has four lots of 25 rows, starting six hours apart; the latest hour is 18 +
        // 25/5 = 23, so no row runs into the next day. For d=1, lot=2, w=7 the hour is 12 + 1 = 13
        // and DTIME 20041214131407, with recipe R1, lot L1-2, CST C1 and E1/P2. As row 100 + 50 +
        // 7 it gets NUM 157 in a new table.
        const int hour = (lot * 6 + w / 5) % 24;
        rows.push_back({QString("%1%2%3%4").arg(days[d]).arg(hour, 2, 10, QChar('0')).arg(w * 2 % 60, 2, 10, QChar('0')).arg(w, 2, 10, QChar('0')),
                        recipes[(d + lot) % 3], QString("L%1-%2").arg(d).arg(lot), QString("C%1").arg((d * 4 + lot) % 5),
                        QString("%1").arg(w, 2, 10, QChar('0')), pairs[(lot + w) % 4][0], pairs[(lot + w) % 4][1]});
      }
  return rows;
}

void setRange(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& from14, const QString& to14) {
  const QDateTime f = QDateTime::fromString(from14, "yyyyMMddHHmmss");
  const QDateTime t = QDateTime::fromString(to14, "yyyyMMddHHmmss");
  w.DateTimePicker1->setDate(f.date());
  w.DateTimePicker2->setTime(f.time());
  w.DateTimePicker3->setDate(t.date());
  w.DateTimePicker4->setTime(t.time());
}

QString treeShape(qll::TTreeView* tree) {
  QStringList parts;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* e = tree->topLevelItem(i);
    QStringList kids;
    for (int k = 0; k < e->childCount(); ++k) kids << e->child(k)->text(0);
    parts << e->text(0) + "(" + kids.join(',') + ")";
  }
  return parts.join(' ');
}

}  // namespace qlltest
