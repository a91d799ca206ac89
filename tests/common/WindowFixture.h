#pragma once
// A main window in a fresh working folder with its own equipment list and database.
#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "ServerSupport.h"
#include "TestSupport.h"
#include "app/MainWindow.h"
#include "platform/ado/Automation.h"
#include "platform/ui/Dialogs.h"

namespace qlltest {

// Automation objects as a broken installation gives them: a ProgID set to fail raises an error or
// gives an empty or a null slot; every other ProgID gives the program's own object.
class FaultyObjects : public qll::ObjectFactory {
 public:
  enum class Fault { Error, Empty, Null };
  void setFault(const QString& progId, Fault fault, const QString& message = "Invalid class string");
  void clearFaults() { faults_.clear(); }
  Made make(const QString& progId) override;

 private:
  struct Entry {
    Fault fault;
    QString message;
  };
  QHash<QString, Entry> faults_;
  qll::AdoObjectFactory real_;
};

struct LogRow {
  QString dtime, recipe, lot, cst, wafer, eqp, process;
};

class WindowEnv {
 public:
  // Equipment list in INI form, e.g. "[Folder/Equipment1]\nEquipID=E1\nProcessNO=P1\n".
  explicit WindowEnv(const QString& equipmentIni = defaultEquipment());
  ~WindowEnv();

  static QString defaultEquipment();  // E1 (P1, P2), E2 (Q1, Q2)

  QString root() const { return dir_.path(); }
  QString workDir() const { return dir_.path() + "/work"; }
  // The window's database: the file of the start-up rule, or in server mode a data link file to a
  // schema of this environment's own, which the window switches to as Open DB does.
  QString dbPath() const { return server_ ? root() + "/server.udl" : workDir() + "/DataBase/LoadData.mdb"; }
  void writeEquipment(const QString& ini);

  // Makes the window (runs FormCreate) in workDir; its automation objects come from `objects`.
  qll::TQuarnLoaderLogAnalysis_Main& open();
  qll::TQuarnLoaderLogAnalysis_Main& window() { return *window_; }
  qll::ScriptedDialogs dialogs;
  FaultyObjects objects;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<ServerSchema> server_;
  QString oldCwd_;
  std::unique_ptr<qll::TQuarnLoaderLogAnalysis_Main> window_;
};

// Inserts rows straight through SQLite, or the server for a data link file (the table must exist).
void insertRows(const QString& dbPath, const std::vector<LogRow>& rows);
// Runs a query straight through SQLite or the server; each row's columns joined by '|'.
QStringList queryRows(const QString& dbPath, const QString& sql);
// A few hundred rows over three days (2004-12-13..15), E1 (P1,P2) and E2 (Q1,Q2).
std::vector<LogRow> sampleRows();

// The tree as "E1(P1,P2) E2()": equipment nodes with their process nodes.
QString treeShape(qll::TTreeView* tree);

// The window's pickers set to a range.
void setRange(qll::TQuarnLoaderLogAnalysis_Main& w, const QString& from14, const QString& to14);

}  // namespace qlltest
