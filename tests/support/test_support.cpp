#include "tests/support/test_support.h"
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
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

QByteArray run(const QString& program, const QStringList& args, int* exit_code)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " does not start";
        return {};
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    if (exit_code)
        *exit_code = p.exitCode();
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 && !exit_code)
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " failed: " << err.toStdString();
    return p.readAllStandardOutput();
}

QString pdf_text(const QString& pdf)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
}

QString pdf_info(const QString& pdf, const QString& key)
{
    const QString out = QString::fromUtf8(run(QStringLiteral("/usr/bin/pdfinfo"), {pdf}));
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

QString python(const QString& script, const QStringList& args)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args));
}

QString zbar(const QString& picture)
{
    int rc = 0;
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/zbarimg"), {QStringLiteral("--quiet"), picture}, &rc)).trimmed();
}

}
