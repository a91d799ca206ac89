#pragma once
#include <QString>
#include <QTemporaryDir>

namespace qlltest {
// A fresh temporary folder that is removed with the object.
QString makeTempDir(QTemporaryDir& dir);
// Writes bytes to a file, creating parent folders.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
}  // namespace qlltest
