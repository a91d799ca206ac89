#pragma once
// Helpers of the workbook tests: zip packages built in the test, sheets as rows, Python readers.
#include "TestSupport.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ostream>
#include <cstring>
#include <utility>
#include <vector>
#include <zip.h>

#include "platform/workbook/Workbook.h"

// Readable failure messages for texts (found by argument-dependent lookup).
// QString printing comes with TestSupport.h.

namespace wbtest {

using Rows = std::vector<QStringList>;

// Runs a workbook call: false, with the WorkbookError's message in `error`, when it fails.
template <class F>
bool succeeds(F&& call, QString& error) {
  try {
    call();
    return true;
  } catch (const qll::workbook::WorkbookError& e) {
    error = e.message();
    return false;
  }
}

inline Rows rowsOf(const qll::workbook::Sheet& s) {
  Rows rows(s.rowCount());
  for (std::size_t r = 0; r < s.rowCount(); ++r)
    for (const qll::TextColumn& c : s.columns) rows[r] << c.text(r);
  return rows;
}

inline std::string show(const Rows& rows) {
  std::string out;
  for (const QStringList& r : rows) out += "[" + r.join(QStringLiteral("|")).toStdString() + "]\n";
  return out;
}

// A zip archive of the given parts; `store` keeps them uncompressed.
inline bool writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& parts) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& [name, bytes] : parts) {
    // libzip keeps the pointer until zip_close, so hand it its own copy.
    void* copy = malloc(std::size_t(bytes.size()) + 1);
    memcpy(copy, bytes.constData(), std::size_t(bytes.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
    if (!src || zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) < 0) {
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

// Runs /usr/bin/python3 with a script; skipped() tells when the module is missing.
struct PythonResult {
  bool missingModule = false;
  int exitCode = -1;
  QString out;
  QString err;
};

inline PythonResult runPython(const QString& module, const QString& script, const QStringList& args) {
  PythonResult r;
  if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
    r.missingModule = true;
    return r;
  }
  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + module});
  probe.waitForFinished(60000);
  if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    r.missingModule = true;
    return r;
  }
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
  p.waitForFinished(300000);
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Rows printed by the Python scripts: one JSON list of texts per line.
inline Rows parseJsonRows(const QString& out) {
  Rows rows;
  for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
    QStringList row;
    for (const QJsonValue& v : QJsonDocument::fromJson(line.toUtf8()).array()) row << v.toString();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace wbtest
