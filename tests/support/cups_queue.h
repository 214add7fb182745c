#pragma once
// A CUPS scheduler of the test's own: cupsd run from a private folder, reached through a Unix socket
// (CUPS_SERVER is pointed at it for this process), with queues whose device is a small backend that copies each
// job into a folder. Needs root (cupsd runs its backends as "lp"); start() says why when it cannot run.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kntest {

class CupsQueue {
public:
    CupsQueue() = default;
    ~CupsQueue();
    CupsQueue(const CupsQueue&) = delete;
    CupsQueue& operator=(const CupsQueue&) = delete;

    // Starts the scheduler and adds the queue `name`; empty when it works, else the reason.
    QString start(const QString& name);
    // The jobs that reached the queue's device so far, oldest first.
    QStringList jobs() const;
    QString socket() const { return dir_.path() + "/cups.sock"; }

private:
    QTemporaryDir dir_;
    QProcess cupsd_;
    QByteArray previous_server_;
    bool set_env_ = false;
};

} // namespace kntest
