#pragma once
// A fresh embedded ERP database driven through isql-fb, for checking the schema scripts on their own.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace schematest {

struct IsqlResult {
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const { return exitCode == 0 && err.trimmed().isEmpty(); }
};

class IsqlDb {
public:
    IsqlDb();
    // Creates the database file (UTF8 default character set, user SYSDBA).
    IsqlResult create();
    // Runs a script file against the database, stopping at the first error.
    IsqlResult runFile(const QString& file);
    // Runs script text; "SET LIST ON;" is put in front so results read as "name value" lines.
    IsqlResult run(const QString& sql);
    QString path() const { return path_; }

private:
    IsqlResult isql(const QStringList& args);
    QTemporaryDir dir_;
    QString path_;
    int scripts_ = 0;
};

// Values of one result column in isql's list output, in row order.
QStringList column(const QString& listOutput, const QString& name);

}
