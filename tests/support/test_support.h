#pragma once
// Small helpers shared by every test binary.
#include <QString>
#include <QByteArray>

namespace kntest {
// The source tree (schemas, fixtures) and the build tree (programs).
QString sourceDir();
QString buildDir();
// Whole-file helpers for byte-exact checks.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
}
