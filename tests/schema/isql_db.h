#pragma once
// A fresh embedded database driven through isql-fb, for loading the schema scripts as an administrator would.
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
    QString path() const { return path_; }

private:
    IsqlResult isql(const QStringList& args);
    QTemporaryDir dir_;
    QString path_;
};

}
