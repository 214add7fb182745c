#include "test_support.h"
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace kntest {
QString sourceDir() { return QStringLiteral(KN_SOURCE_DIR); }
QString buildDir() { return QStringLiteral(KN_BUILD_DIR); }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}
}
