#pragma once
// The failure tests' own helpers beside the program folder of the shared data-module fixture: a Firebird server
// whose SYSDBA has the test password, and time zones ahead of this one.
#include "tests/support/datamodule/program_folder.h"
#include "tests/support/firebird_server.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace dmtest {

// A Firebird server of its own on 127.0.0.1 (the shared loopback server fixture) whose SYSDBA has the test
// password, the process's time zone as given. Ended when the object goes.
class fb_server {
public:
    // Empty when started; otherwise why not (the test skips).
    QString start(const QString& folder, const QByteArray& tz = {});
    int port() const { return srv_.port(); }
    QString connection(const QString& db) const { return srv_.connection(db); }

private:
    kntest::FirebirdServer srv_;
};

// A TZ value whose clock runs `hours` ahead of this process's local time.
QByteArray zone_ahead(int hours);

}  // namespace dmtest
