/*
 * Runs a private CUPS scheduler for tests out of a temporary folder and drives it with the
 * standard CUPS command-line tools. start() writes the configuration, links the system's helpers
 * and backends, adds a small shell backend, launches cupsd and points this process's libcups at
 * its socket. The backend copies each job into the "out" folder, where jobs() reads them. The
 * fault switches (reject, hold, hang, fail, stop/restart) all act on the one queue named at
 * start(). admin() retries each tool, because the scheduler can refuse requests just after it
 * starts.
 */
#include "tests/support/cups_queue.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cups/cups.h>
#include <csignal>
#include <unistd.h>

namespace kntest {

// Teardown order matters: the environment is put back only if start() got far enough to change it.
CupsQueue::~CupsQueue()
{
    // A process stopped with SIGSTOP keeps SIGTERM pending, so waitForFinished would only time
    // out; it is resumed first.
    hang(false);
    if (cupsd_.state() != QProcess::NotRunning) {
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(10000)) {
            cupsd_.kill();
            cupsd_.waitForFinished();
        }
    }
    if (set_env_) {
        // An empty saved value unsets the variable, so one that was set but empty before start()
        // ends up unset.
        if (previous_server_.isEmpty())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", previous_server_);
        // Makes libcups read CUPS_SERVER again, as in start().
        cupsSetServer(nullptr);
    }
}

QString CupsQueue::start(const QString& name, const QString& ppd)
{
    // Each early return is a reason to skip, not an error; nothing has been created yet.
    if (::geteuid() != 0)
        return "cupsd runs its backends as lp, which needs root";
    if (!QFileInfo::exists("/usr/sbin/cupsd") || !QFileInfo::exists("/usr/sbin/lpadmin"))
        return "CUPS is not installed";
    const QString d = dir_.path();
    for (const char* sub : {"spool", "cache", "state", "tmp", "bin/backend", "out", "logs"})
        QDir().mkpath(d + "/" + sub);
    // The scheduler's own helpers, and the system's backends beside ours.
    for (const QString& e : QDir("/usr/lib/cups").entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot))
        if (e != "backend")
            QFile::link("/usr/lib/cups/" + e, d + "/bin/" + e);
    // Symlinks keep the system's backends (and helpers) usable while ServerBin points at the
    // private "bin".
    for (const QString& e : QDir("/usr/lib/cups/backend").entryList(QDir::Files | QDir::NoDotAndDotDot))
        QFile::link("/usr/lib/cups/backend/" + e, d + "/bin/backend/" + e);
    // With no arguments the backend only reports its device class, which is how cupsd lists
    // backends. "$dest/../fail" is the "fail" flag that fail() writes, one level above "out". With
    // a file in $6 it copies that; otherwise the job comes on stdin. Writing "*.pdf.part" and then
    // renaming it keeps a half-written job out of jobs(), whose pattern is "job-*.pdf".
    writeFile(d + "/bin/backend/kntest",
              "#!/bin/sh\n"
              "# Copies each job into the folder its device names (kntest:/folder).\n"
              "if [ $# -eq 0 ]; then echo 'direct kntest \"Unknown\" \"Test file backend\"'; exit 0; fi\n"
              "dest=${DEVICE_URI#kntest:}\n"
              "if [ -e \"$dest/../fail\" ]; then echo 'ERROR: the printer is out of paper' >&2; exit 1; fi\n"
              "out=\"$dest/job-$1-$(date +%s%N).pdf\"\n"
              "if [ -n \"$6\" ]; then cp \"$6\" \"$out.part\"; else cat > \"$out.part\"; fi\n"
              "mv \"$out.part\" \"$out\"\n");
    // cupsd runs the backend as lp, so group and others need read and execute.
    QFile::setPermissions(d + "/bin/backend/kntest", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                         QFile::ExeOther);
    // The backend runs as lp: it must reach the folder and write into it.
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther | QFile::ReadOther);
    // Sets every Qt read, write and execute flag, so the lp user can create job files here.
    QFile::setPermissions(d + "/out", QFileDevice::Permissions(0x7777));
    writeFile(d + "/cupsd.conf", ("Listen " + socket() + "\n"
                                  "LogLevel warn\n"
                                  "WebInterface No\n"
                                  "DefaultAuthType None\n"
                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  // Every operation without authentication: the queue is added by lpadmin.
                                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                                     .toUtf8());
    // Every path the scheduler writes to stays inside the temporary folder.
    writeFile(d + "/cups-files.conf", ("User lp\nGroup lp\nServerRoot " + d + "\nRequestRoot " + d + "/spool\n"
                                       "CacheDir " + d + "/cache\nStateDir " + d + "/state\nTempDir " + d + "/tmp\n"
                                       "ServerBin " + d + "/bin\nAccessLog " + d + "/logs/access_log\n"
                                       "ErrorLog " + d + "/logs/error_log\nPageLog " + d + "/logs/page_log\n")
                                          .toUtf8());
    // Stored before launching because add_queue() and the later queue commands use them.
    name_ = name;
    ppd_ = ppd;
    const QString why = launch();
    if (!why.isEmpty())
        return why;
    // Only set after a successful launch, so a failed start() leaves set_env_ false and the
    // destructor leaves the environment alone.
    previous_server_ = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QFile::encodeName(socket()));
    // libcups keeps the scheduler it first read for the whole process: this one from now on.
    cupsSetServer(nullptr);
    set_env_ = true;
    return add_queue();
}

QString CupsQueue::launch()
{
    const QString d = dir_.path();
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    end_with_test(cupsd_);
    cupsd_.start("/usr/sbin/cupsd", {"-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"});
    if (!cupsd_.waitForStarted(10000))
        return "cupsd does not start";
    // The socket file appearing is taken as the sign that cupsd listens; on timeout, cupsd's
    // merged output and its error log explain why.
    if (!wait_until(cupsd_, [&] { return QFileInfo::exists(socket()); }, 30000))
        return "cupsd does not listen: " + QString::fromUtf8(cupsd_.readAll()) +
               QString::fromUtf8(readFile(d + "/logs/error_log"));
    return {};
}

// Runs one tool up to 20 times, 250 ms apart (about 5 s in all). Empty means exit code 0;
// otherwise it returns the last attempt's output plus the scheduler's error log.
QString CupsQueue::admin(const QString& program, const QStringList& args)
{
    int rc = 0;
    QString out;
    // The scheduler may take a moment to accept the request right after it starts.
    for (int attempt = 0; attempt < 20; ++attempt) {
        out = QString::fromUtf8(run(program, args, &rc));
        if (rc == 0)
            return {};
        QThread::msleep(250);
    }
    return program + " failed: " + out + QString::fromUtf8(readFile(dir_.path() + "/logs/error_log"));
}

// The device URI "kntest:<dir>/out" is what the backend strips into its destination folder. "-E"
// enables the queue and lets it accept jobs.
QString CupsQueue::add_queue()
{
    // A job the printer fails is aborted (the default would stop the queue and keep the job).
    QStringList args = {"-p", name_, "-v", "kntest:" + dir_.path() + "/out", "-E", "-o",
                        "printer-error-policy=abort-job"};
    if (!ppd_.isEmpty())
        args << "-P" << ppd_;
    return admin("/usr/sbin/lpadmin", args);
}

QString CupsQueue::remove_queue() { return admin("/usr/sbin/lpadmin", {"-x", name_}); }

QString CupsQueue::reject(bool on)
{
    return admin(on ? "/usr/sbin/cupsreject" : "/usr/sbin/cupsaccept", {name_});
}

// Asking for the state already in force succeeds even when cupsd is not running. Otherwise only a
// running cupsd is signalled, and hung_ changes only when the signal was delivered.
QString CupsQueue::hang(bool on)
{
    if (on == hung_ || cupsd_.state() != QProcess::Running)
        return on == hung_ ? QString() : QStringLiteral("cupsd does not run");
    if (::kill(pid_t(cupsd_.processId()), on ? SIGSTOP : SIGCONT) != 0)
        return QStringLiteral("cannot signal cupsd");
    hung_ = on;
    return {};
}

// Only the flag file changes; the backend checks it on each job, so this takes effect from the
// next job.
QString CupsQueue::fail(bool on)
{
    const QString flag = dir_.path() + "/fail";
    if (on)
        writeFile(flag, "1");
    else
        QFile::remove(flag);
    // A queue that a failure stopped takes jobs again.
    return on ? QString() : admin("/usr/sbin/cupsenable", {name_});
}

QString CupsQueue::hold(bool on) { return admin(on ? "/usr/sbin/cupsdisable" : "/usr/sbin/cupsenable", {name_}); }

QString CupsQueue::cancel_all() { return admin("/usr/bin/cancel", {"-a", name_}); }

// lpstat prints one line per job that is not yet completed; empty output with exit code 0 means
// idle. The do-while checks at least once, even with ms of 0. On timeout it returns the last
// listing.
QString CupsQueue::wait_idle(int ms)
{
    QDeadlineTimer deadline(ms);
    QString left;
    do {
        int rc = 0;
        left = QString::fromUtf8(run("/usr/bin/lpstat", {"-W", "not-completed", "-o"}, &rc)).trimmed();
        if (rc == 0 && left.isEmpty())
            return {};
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return "jobs not done: " + left;
}

// Always returns empty; unlike the destructor it does not check whether cupsd runs.
QString CupsQueue::stop()
{
    hang(false);
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(10000)) {
        cupsd_.kill();
        cupsd_.waitForFinished();
    }
    // A scheduler that ends removes its socket; one that was killed may leave it behind.
    QFile::remove(socket());
    return {};
}

// The same configuration files are reused, so the queues kept in the state folder come back.
QString CupsQueue::restart()
{
    const QString why = launch();
    if (!why.isEmpty())
        return why;
    // Listening is not yet answering: wait until the queue is known again.
    return admin("/usr/bin/lpstat", {"-p", name_});
}

// Full paths in name order. A job still being written is ".part" and is left out.
QStringList CupsQueue::jobs() const
{
    QStringList out;
    for (const QString& f : QDir(dir_.path() + "/out").entryList({"job-*.pdf"}, QDir::Files, QDir::Name))
        out << dir_.path() + "/out/" + f;
    return out;
}

} // namespace kntest
