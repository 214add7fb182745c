#include "isql_db.h"
#include "test_support.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace schematest {

IsqlDb::IsqlDb()
{
    // The embedded engine in Classic mode, from the project's Firebird root folder.
    qputenv("FIREBIRD", QFile::encodeName(kntest::sourceDir() + "/firebird"));
    path_ = dir_.filePath("erp.fdb");
}

IsqlResult IsqlDb::create()
{
    QString quoted = path_;
    quoted.replace("'", "''");
    const QString file = dir_.filePath("create.sql");
    kntest::writeFile(file, QStringLiteral("create database '%1' user 'SYSDBA' default character set utf8;\n")
                                .arg(quoted).toUtf8());
    return isql({"-q", "-b", "-ch", "UTF8", "-i", file});
}

IsqlResult IsqlDb::runFile(const QString& file)
{
    return isql({"-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", "-i", file, path_});
}

IsqlResult IsqlDb::run(const QString& sql)
{
    const QString file = dir_.filePath(QStringLiteral("statement%1.sql").arg(++scripts_));
    kntest::writeFile(file, ("SET LIST ON;\n" + sql + "\n").toUtf8());
    return runFile(file);
}

IsqlResult IsqlDb::isql(const QStringList& args)
{
    QProcess p;
    p.start("isql-fb", args);
    IsqlResult r;
    if (!p.waitForStarted(10000)) {
        r.err = "isql-fb did not start";
        return r;
    }
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList column(const QString& listOutput, const QString& name)
{
    QStringList values;
    static const QRegularExpression blanks("\\s+");
    for (const QString& line : listOutput.split('\n')) {
        const QString l = line.trimmed();
        const int gap = l.indexOf(blanks);
        const QString head = gap < 0 ? l : l.left(gap);
        if (head == name)
            values << (gap < 0 ? QString() : l.mid(gap).trimmed());
    }
    return values;
}

}
