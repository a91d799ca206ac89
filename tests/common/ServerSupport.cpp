/*
 * Gives tests their PostgreSQL side: a schema for each ServerSchema object on the shared server,
 * or a whole cluster for each PrivateCluster object. Both exist from constructor to destructor; a
 * failed setup throws, while a failed teardown is swallowed, since a destructor must not throw.
 * The script that starts a cluster prints its connection text, which the constructor keeps.
 */
#include "ServerSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <atomic>
#include <stdexcept>

#include "platform/ado/Provider.h"

namespace qlltest {

QString serverConnection() { return qEnvironmentVariable("QLL_TEST_PG"); }

bool serverMode() { return qEnvironmentVariable("QLL_TEST_ENGINE").compare("postgresql", Qt::CaseInsensitive) == 0; }

ServerSchema::ServerSchema() {
  static std::atomic<int> next{0};
  if (serverConnection().isEmpty()) throw std::runtime_error("QLL_TEST_PG is not set");
  // The process id keeps test programs running side by side apart, the counter the schemas of one
  // program: process 4211 makes qll_t_4211_1, then qll_t_4211_2.
  name_ = QString("qll_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++next);
  auto db = qll::openConnection(serverConnection());
  // Process ids come round again, so a killed run may have left this very name, and CREATE SCHEMA
  // fails on an existing one.
  db->execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
  db->execute("CREATE SCHEMA " + name_);
}

ServerSchema::~ServerSchema() {
  try {
    qll::openConnection(serverConnection())->execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
  } catch (...) {
  }
}

QString ServerSchema::connection() const { return serverConnection() + ";options=-c search_path=" + name_; }

void ServerSchema::writeDataLink(const QString& path) const {
  const QString text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + connection() + "\r\n";
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
  f.write("\xFF\xFE");
  // size() counts 16-bit units, so the byte count is twice that.
  f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

namespace {
QString runCluster(const QString& command, const QString& dir) {
  QProcess p;
  p.start("bash", {QStringLiteral(QLL_SOURCE_DIR) + "/scripts/pg-cluster.sh", command, dir});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error("pg-cluster.sh " + command.toStdString() + ": " + p.readAllStandardError().toStdString());
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
}  // namespace

PrivateCluster::PrivateCluster()
    : dir_(QDir::tempPath() + "/qll-pg-" + QUuid::createUuid().toString(QUuid::Id128).left(12)) {
  connection_ = runCluster("start", dir_);
}

PrivateCluster::~PrivateCluster() {
  try {
    runCluster("stop", dir_);
  } catch (...) {
  }
}

void PrivateCluster::down() { runCluster("down", dir_); }
void PrivateCluster::up() { runCluster("up", dir_); }

}  // namespace qlltest
