/*
 * IsqlDb runs the isql-fb tool over a database file kept in its own temporary folder. create
 * writes a one-statement script that makes the file and runs it. runFile then feeds further
 * scripts to that file. Both go through isql, which collects the exit code and both output streams
 * into an IsqlResult.
 */
#include "tests/schema/isql_db.h"
#include "tests/support/test_support.h"
#include <QFile>
#include <QProcess>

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
    // Doubling each single quote keeps the path valid inside the SQL string literal, so /tmp/O'x
    // becomes /tmp/O''x.
    quoted.replace("'", "''");
    const QString file = dir_.filePath("create.sql");
    kntest::writeFile(file, QStringLiteral("create database '%1' user 'SYSDBA' default character set utf8;\n")
                                .arg(quoted).toUtf8());
    // The script itself names the file, so no database path argument follows.
    return isql({"-q", "-b", "-ch", "UTF8", "-i", file});
}

IsqlResult IsqlDb::runFile(const QString& file)
{
    return isql({"-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", "-i", file, path_});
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
    // Closing standard input gives the tool end of input instead of leaving it waiting for typed
    // statements.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A crash leaves exitCode at -1, so ok() fails even though no exit code was read.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}
