#pragma once
// The Access files under ../shared/access and what they must give.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include "platform/ado/AccessReader.h"
#include "platform/ado/Provider.h"

namespace qlltest {

inline QString sharedAccess(const QString& relative = QString()) {
  return QDir::cleanPath(QStringLiteral(QLL_SOURCE_DIR "/../shared/access/") + relative);
}

// Under CI the files must be there; elsewhere their absence skips the test.
#define QLL_NEED_SHARED_ACCESS()                                                                   \
  do {                                                                                             \
    if (!QFileInfo(qlltest::sharedAccess("logs")).isDir()) {                                       \
      if (qEnvironmentVariable("CI") == QLatin1String("true"))                                     \
        FAIL() << "../shared/access is missing";                                                   \
      GTEST_SKIP() << "../shared/access is missing";                                               \
    }                                                                                              \
  } while (0)

// One row as "NUM|DTIME|...", a NULL spelt <NULL> so that it differs from an empty text.
inline QString rowKey(const QStringList& cells) { return cells.join(u'|'); }
constexpr const char* kNullMark = "<NULL>";

inline QStringList expectedRows(const QString& accessFile) {
  QFile f(accessFile + ".expected.jsonl");
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    QStringList cells;
    for (const QJsonValue& v : QJsonDocument::fromJson(line).array())
      cells << (v.isNull() ? QString::fromLatin1(kNullMark) : v.toString());
    out << rowKey(cells);
  }
  return out;
}

inline QStringList rowKeys(const qll::RowSet& rows) {
  QStringList out;
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    QStringList cells;
    for (const auto& c : rows.columns) cells << (c.isNull(r) ? QString::fromLatin1(kNullMark) : c.text(r));
    out << rowKey(cells);
  }
  return out;
}

// A stand-in reader: a shell script with this body.
inline QString writeReaderScript(const QString& folder, const QString& body) {
#ifdef _WIN32
  // No shell to write the reader in: qll_fake_reader does what the script would.
  (void)folder;
  qputenv("QLL_FAKE_READER", body.toUtf8());
  return QStringLiteral(QLL_FAKE_READER);
#endif
  const QString path = folder + "/reader.sh";
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// Points the reader settings at the built reader for one test and puts them back after.
struct ReaderUnderTest {
  qll::AccessReadSettings saved = qll::accessReadSettings();
  ReaderUnderTest() {
    qll::accessReadSettings().program = QStringLiteral(QLL_ACCESS_READER);
    qll::accessReadSettings().retryPauseMs = 50;
  }
  ~ReaderUnderTest() { qll::accessReadSettings() = saved; }
};

}  // namespace qlltest
