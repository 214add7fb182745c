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

    // Starts the scheduler and adds the queue `name`; empty when it works, else the reason. With a PPD, the
    // queue takes its page sizes and its default page from it.
    QString start(const QString& name, const QString& ppd = {});
    // The jobs that reached the queue's device so far, oldest first.
    QStringList jobs() const;
    // Printer faults: the queue refuses jobs (cupsreject) or takes them again; the queue removed or added
    // back; the scheduler stopped or started again (same folder, same socket, its queues kept). Empty when done.
    QString reject(bool on);
    QString remove_queue();
    QString add_queue();
    // Waits until the scheduler has ended every job it took (a job it was still sending to the device when it
    // stopped is sent again once it starts again). Empty when done, else what is left.
    QString wait_idle(int ms = 60000);
    QString stop();
    QString restart();
    // The scheduler hung: it keeps taking connections and answers nothing (stopped with SIGSTOP), or goes on.
    QString hang(bool on);
    // The printer fails each job it is given (the backend ends in error; the queue aborts the job), or works.
    QString fail(bool on);
    // The queue holds its jobs without printing them (cupsdisable), or prints again (cupsenable).
    QString hold(bool on);
    // Cancels every job of the queue.
    QString cancel_all();
    bool running() const { return cupsd_.state() == QProcess::Running; }
    qint64 pid() const { return cupsd_.processId(); }
    QString socket() const { return dir_.path() + "/cups.sock"; }

private:
    QString launch();
    QString admin(const QString& program, const QStringList& args);
    QString name_, ppd_;
    QTemporaryDir dir_;
    QProcess cupsd_;
    QByteArray previous_server_;
    bool set_env_ = false;
    bool hung_ = false;
};

} // namespace kntest
