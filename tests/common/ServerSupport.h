#pragma once
// The PostgreSQL server of a test run: QLL_TEST_PG holds its connection string
// ("Provider=PostgreSQL;Host=...;Database=...;User ID=..."). Without it the server tests skip.
#include <QString>

namespace qlltest {

QString serverConnection();

// True when this test program runs its shared tests on the server (QLL_TEST_ENGINE=postgresql).
bool serverMode();

// A schema of its own on the test server, so tests running at the same time never meet; dropped
// with everything in it at the end.
class ServerSchema {
 public:
  ServerSchema();
  ~ServerSchema();
  ServerSchema(const ServerSchema&) = delete;
  ServerSchema& operator=(const ServerSchema&) = delete;

  QString name() const { return name_; }
  // Reaches only this schema.
  QString connection() const;
  // A data link file for it, written as Windows writes them (UTF-16LE with a byte order mark).
  void writeDataLink(const QString& path) const;

 private:
  QString name_;
};

// A PostgreSQL cluster of one test's own (scripts/pg-cluster.sh), for faults that would disturb other
// tests on the shared server: a restart, a server gone away. Stopped and removed with the object.
class PrivateCluster {
 public:
  PrivateCluster();
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  QString connection() const { return connection_; }
  void down();  // the server stops; the cluster stays
  void up();
  void restart() {
    down();
    up();
  }

 private:
  QString dir_;
  QString connection_;
};

}  // namespace qlltest

#define QLL_NEEDS_SERVER()                          \
  if (qlltest::serverConnection().isEmpty())        \
  GTEST_SKIP() << "QLL_TEST_PG is not set: no PostgreSQL server to test on"

// For tests of what only a database file does (moving it, its journal, its catalog tables).
#define QLL_FILE_DATABASE_ONLY() \
  if (qlltest::serverMode()) GTEST_SKIP() << "about the database file itself; the server's own test covers this"
