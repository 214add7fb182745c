#pragma once
// The real programs in a program folder made as scripts/demo makes it (scripts/program-folder): started
// offscreen with their own runtime and data folders, print jobs as PDF files in prints/, message boxes written
// to logs/messages.log.
#include "platform/db/db.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace kntest {
class FirebirdServer;
}

namespace roadtest {

using kntest::wait_until;

// The sale lines the desk has not printed yet, of any day.
int pending_lines(kndb::Connection& erp);

// One efood order of its own number, made from the folder's efood sample.
QByteArray efood_order(const QByteArray& sample, int number);

class RoadFolder {
public:
    RoadFolder();
    ~RoadFolder();
    QString root() const { return root_; }   // trailing "/"
    QString prints() const { return root_ + "prints/"; }
    // The programs' runtime folder (locks, the running-copy counters) of session 0.
    QString runtime() const { return run_; }

    // Starts a program of the folder ("kanitro", "dirarovuzur"); ended (SIGTERM, then killed) with the folder.
    // `session` other than 0 runs it as another session of the folder (a runtime folder of its own).
    QProcess& start(const QString& program, int session = 0);
    // Ends a program the way Ctrl+C in the demo does.
    void stop(QProcess& p);
    // True once both programs have finished their first activation (their settings written).
    bool connector_ready() const;
    bool desk_ready() const;

    // A printout put into print.prn the way a printing program does: written beside it and moved into place once
    // the connector took the last one (the file at the path is gone). One still there after `wait_ms` fails the
    // test, or is written over when `overwrite` (as a delivery program does after a while).
    void deliver(const QByteArray& printout, int wait_ms = 60000, bool overwrite = false);
    // A sample printout of samples/ so.
    void drop(const QString& sample);
    // The print jobs whose file names end with "_<printer>.pdf", oldest first.
    QStringList jobs(const QString& printer) const;
    QStringList boxes() const;
    // The lines of the programs' logs (their data folder's "Qvm systems/Logs/OVTA/"), every file.
    QStringList log_lines() const;

    // From now on the folder's programs and the test's own connection reach the folder's ERP database through
    // this server (which the test has started and keeps running while the folder is in use).
    void serve_erp(const kntest::FirebirdServer& server);
    // The folder's ERP database as its settings name it: the file, or the server's connection string to it.
    QString erp_path() const { return erp_path_.isEmpty() ? root_ + "dbs/main.fdb" : erp_path_; }
    // A connection of the test's own to the folder's ERP database (embedded, or through the server).
    kndb::Connection& erp();

private:
    QTemporaryDir dir_;
    QString root_, run_, data_, erp_path_;
    std::vector<std::unique_ptr<QProcess>> programs_;
    std::unique_ptr<kndb::Connection> erp_;
};

} // namespace roadtest
