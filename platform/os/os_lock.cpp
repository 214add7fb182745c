// The single-instance lock and the running-copy counter: small files in the user's runtime folder, guarded by
// flock, which the kernel releases when the holder dies.
#include "platform/os/os.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// Returns "<runtime_dir>/<name>", creating the folder with mode 0700 when absent. An existing
// entry of that name counts as success (EEXIST). The result is empty when there is no runtime
// folder or the folder cannot be made.
QString private_subdir(const QString& name)
{
    const QString base = runtime_dir();
    if (base.isEmpty())
        return {};
    const QString dir = base + QLatin1Char('/') + name;
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return dir;
}

// Opens or creates the file read-write with mode 0600, retrying when a signal interrupts the call.
// O_NOFOLLOW makes it fail when the last path part is a symbolic link. O_CLOEXEC keeps the
// descriptor, and so the flock, out of programs this process starts. Returns -1 on failure.
int open_private(const QString& path)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Restarted on EINTR so that the blocking LOCK_EX in change_running_count is not cut short by a
// signal. Returns 0 on success, otherwise -1 with errno set.
int flock_retry(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); -1 when the process does
// not run (a zombie counts as ended), 0 when it runs but /proc cannot tell.
qint64 process_start(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        // With no /proc entry, signal 0 only probes for the process. EPERM still proves the
        // process exists, so it counts as running with an unknown start.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            return 0;
        return -1;
    }
    const QByteArray line = f.readAll();
    // The command name in parentheses may itself hold spaces or ')', so fields are counted from
    // the last ')'. The state letter follows after ") ".
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    // fields[0] is field 3 (the state), so field 22 is fields[19].
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.isEmpty())
        return 0;
    if (fields[0] == "Z" || fields[0] == "X")
        return -1;
    if (fields.size() < 20)
        return 0;
    bool ok = false;
    const qint64 start = fields[19].toLongLong(&ok);
    return ok ? start : 0;
}

}  // namespace

InstanceLock::~InstanceLock()
{
    release();
}

// Drops any lock already held, then tries an exclusive flock on "qvm-locks/<safe name>.lock". It
// returns false when any other open descriptor, in this or another process, holds the lock. The
// file stays on disk; only the lock decides.
bool InstanceLock::try_lock(const QString& name)
{
    release();
    const QString dir = private_subdir(QStringLiteral("qvm-locks"));
    if (dir.isEmpty())
        return false;
    const QString path = dir + QLatin1Char('/') + safe_file_name(name) + QStringLiteral(".lock");
    const int fd = open_private(path);
    if (fd < 0)
        return false;
    // LOCK_NB makes a second instance fail at once instead of waiting.
    if (flock_retry(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void InstanceLock::release()
{
    // fd_ of -1 means nothing is held, so a second release, or the destructor after one, does
    // nothing.
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor drops the flock
        fd_ = -1;
    }
}

// Adds or removes one count for this process in a per-name file and returns the total over all
// live processes, or 0 on any failure. Each line reads "pid start count". The blocking exclusive
// flock, held from the read to the write, serialises this read-modify-write across copies.
int change_running_count(const QString& name, bool decrement)
{
    const QString dir = private_subdir(QStringLiteral("qvm-counters"));
    if (dir.isEmpty())
        return 0;
    const int fd = open_private(dir + QLatin1Char('/') + safe_file_name(name));
    if (fd < 0)
        return 0;
    if (flock_retry(fd, LOCK_EX) != 0) {
        ::close(fd);
        return 0;
    }

    QByteArray text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, int(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }

    // pid -> (start time, count); only processes that still run keep their lines.
    struct Entry { qint64 start = 0; int count = 0; };
    QMap<qint64, Entry> entries;
    // Lines that are not three numbers with a positive pid are dropped, so a damaged file is
    // rewritten clean on the next change.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const qint64 pid = parts[0].toLongLong(&ok1);
        const qint64 start = parts[1].toLongLong(&ok2);
        const int count = parts[2].toInt(&ok3);
        if (!ok1 || !ok2 || !ok3 || pid <= 0)
            continue;
        const qint64 now = process_start(pid);
        // A start of 0 on either side means unknown and is not a mismatch; only two known,
        // differing starts mark a reused pid. Example: the line "1234 500 1" while /proc says 1234
        // started at 800 is dropped.
        if (now < 0 || (now > 0 && start > 0 && now != start))
            continue;  // ended, or its id now belongs to another process
        // Repeated lines for one pid are summed, keeping the last line's start.
        entries[pid] = Entry{start, entries.value(pid, Entry{start, 0}).count + count};
    }

    const qint64 me = ::getpid();
    // Creates an entry with start 0 and count 0 when this process had no line yet.
    Entry& mine = entries[me];
    if (mine.start == 0)
        mine.start = process_start(me) > 0 ? process_start(me) : 0;
    // A decrement with no earlier increment leaves a count of -1, which is written back as it is.
    mine.count += decrement ? -1 : 1;

    int total = 0;
    QByteArray out;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Zero counts are not written, so a process whose count returns to 0 leaves no line.
        if (it->count == 0)
            continue;
        total += it->count;
        out += QByteArray::number(it.key()) + ' ' + QByteArray::number(it->start) + ' ' +
               QByteArray::number(it->count) + '\n';
    }

    // Truncates, then writes from offset 0 with pwrite; a partial write continues from where it
    // stopped.
    bool written = ::ftruncate(fd, 0) == 0;
    qint64 off = 0;
    while (written && off < out.size()) {
        const ssize_t n = ::pwrite(fd, out.constData() + off, size_t(out.size() - off), off);
        if (n > 0)
            off += n;
        else if (!(n < 0 && errno == EINTR))
            written = false;
    }
    ::close(fd);
    // A failed truncate or write also returns 0.
    return written ? total : 0;
}

}  // namespace os
