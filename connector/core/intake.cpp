/*
 * Takes printout text files that another program writes at a configured path, waits until each is
 * finished, moves it into a spool folder, then prints, shows and parses it and stages its orders
 * through callbacks. intake_tick drives this: take_file follows the file across ticks through
 * pending_, move_to_spool renames or copies it in, and work_spool first prints each unprinted
 * spool entry, then stages entries in spool order. A staging failure holds all staging back for
 * staging_retry_ms. Spool files carry their state in their suffix, .taken or .printed, so
 * load_spool can rebuild the list after a restart; rejected printouts go to their own folder, from
 * which give_back returns them. pdf_tick runs a converter that turns a PDF into the text file,
 * which the intake then takes, and lines_ and encoding_ hold the printout being worked on for
 * read_spooled, print, parse and save_preview.
 */
#include "connector/core/intake.h"
#include "common/qvmclock.h"

#include "common/CLogDisk.h"
#include "platform/os/os.h"
#include "platform/print/printing.h"
#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"
#include "common/reentry_guard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intake {

namespace {

// Log prefix for a parser kind: every kind other than efood is named deliveras.
QString kind_name(printout::printout_kind kind)
{
    return kind == printout::printout_kind::efood ? QStringLiteral("efood") : QStringLiteral("deliveras");
}

// Exception text decoded from the local 8-bit encoding, for log lines.
QString what_of(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// An open descriptor closed on every way out.
struct fd_guard {
    // -1 means nothing to close; code that closes the descriptor by hand sets it back to -1 so the
    // destructor does not close it twice.
    int fd = -1;
    ~fd_guard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// True when some process holds a lock on the file that keeps readers out: its writer is not done with it.
bool locked_by_writer(int fd)
{
    // A shared flock is refused with EWOULDBLOCK only while another descriptor holds an exclusive
    // flock; any other error returns false at once, without the fcntl test.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    // The shared lock just taken is let go, then a POSIX record lock is tested: F_GETLK over the
    // whole file (start 0, length 0 reaches to the end) reports a lock that would conflict with a
    // read lock, which only a write lock does.
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
        return true;
    return false;
}

// The whole file from an open descriptor; false on a read error.
bool read_all(int fd, QByteArray& out)
{
    out.clear();
    // Reads in 64 KiB pieces until end of file; a read cut short by a signal is tried again, and
    // any other error returns false with errno still set for the caller's message.
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

// An empty or blank path gives an empty string, which callers take as no file. A relative path is
// taken from program_folder, or from the current folder when that is empty; e.g. folder /opt/app
// and "logs/../in.txt" give /opt/app/in.txt.
QString resolve_path(const QString& program_folder, const QString& path)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return {};
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    return QDir::cleanPath(QDir(program_folder.isEmpty() ? QDir::currentPath() : program_folder).filePath(p));
}

// Each line goes to log_disk prefixed by the user and a '|'; with no log_disk, or when Log throws
// a std::exception, the line goes to qWarning instead.
std::function<void(const QString&)> disk_log(TLogDisk* log_disk, const QString& user)
{
    return [log_disk, user](const QString& line) {
        if (!log_disk) {
            qWarning().noquote() << line;
            return;
        }
        try {
            log_disk->Log(user + QLatin1Char('|') + line);
        } catch (const std::exception& e) {
            qWarning().noquote() << line << "(log not written:" << what_of(e) << ")";
        }
    };
}

bool open_for_writing(const QString& path)
{
    // The kernel tells at once: it refuses a read lease while any process has the file open for writing. Only
    // the file's owner (or a process with CAP_LEASE) may take one, and not on every file system; otherwise the
    // open files of every process are looked at.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    // When the file cannot be opened (missing, a symbolic link under O_NOFOLLOW, no permission),
    // or the lease fails with anything but EAGAIN (not the owner, no leases on this file system),
    // the answer comes from the /proc scan.
    if (fd >= 0) {
        // A writer that opens the file while the lease is held waits the few microseconds until it is let go;
        // the signal that would tell us of it is one that changes nothing.
        ::fcntl(fd, F_SETSIG, SIGURG);
        // errno is saved at once, before the unlock and close can change it.
        const int rc = ::fcntl(fd, F_SETLEASE, F_RDLCK);
        const int error = errno;
        // A lease granted means no process had it open for writing; it is released before the
        // descriptor is closed.
        if (rc == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
        if (rc == 0)
            return false;
        if (error == EAGAIN)
            return true;
    }
    return open_for_writing_by_scan(path);
}

// Goes through /proc/<pid>/fd of every process it may read, matches the target by device and
// inode, and reads each match's open mode from fdinfo; an access mode other than read-only counts
// as a writer. A file that cannot be stat'ed, or no /proc, gives false: nobody is held to be
// writing.
bool open_for_writing_by_scan(const QString& path)
{
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent* p = ::readdir(proc);
        if (!p)
            break;
        // Only names starting with a digit 1 to 9 are process folders; entries such as self are
        // skipped.
        if (p->d_name[0] < '1' || p->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + p->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;   // another user's process, or gone
        while (const dirent* f = ::readdir(fds)) {
            // Skips . and .. and anything that is not a descriptor number.
            if (f->d_name[0] < '0' || f->d_name[0] > '9')
                continue;
            struct stat st {};
            // stat follows the fd link to the file it is open on, so the same device and inode
            // mean the same file even under another name.
            if (::stat((base + "/fd/" + f->d_name).c_str(), &st) != 0 || st.st_ino != target.st_ino
                || st.st_dev != target.st_dev)
                continue;
            // "flags:" in fdinfo is the open mode in octal.
            QFile info(QString::fromStdString(base + "/fdinfo/" + f->d_name));
            if (!info.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (!line.startsWith("flags:"))
                    continue;
                bool ok = false;
                // The six characters of "flags:" are cut off; e.g. "flags:\t0100001" reads as
                // octal 0100001, whose O_ACCMODE bits are O_WRONLY, so that descriptor is a
                // writer.
                const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok && (flags & O_ACCMODE) != O_RDONLY)
                    found = true;
            }
            // One writer is enough: the inner loop stops here and the outer one ends through
            // found.
            if (found)
                break;
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

// Name of an order for log lines: delivery_sid and id joined by a space, or just the id when
// delivery_sid is empty.
QString order_name(const printout::staged_order& order)
{
    const QString service = printout::value_of(order.row, QStringLiteral("delivery_sid")).toString();
    const QString id = printout::value_of(order.row, QStringLiteral("id")).toString();
    return service.isEmpty() ? id : service + QLatin1Char(' ') + id;
}

printout_intake::printout_intake(intake_callbacks callbacks) : cb_(std::move(callbacks)) {}

// A log callback that throws is swallowed and the line goes to qWarning, so a failing callback
// does not stop the intake.
void printout_intake::log(const QString& line) const
{
    if (cb_.log) {
        try {
            cb_.log(line);
            return;
        } catch (...) {
        }
    }
    qWarning().noquote() << line;
}

// Logs the line only the first time its key is seen; the key stays in logged_ until removed, so
// one state is not logged again on every tick.
void printout_intake::log_once(const QString& key, const QString& line)
{
    if (logged_.contains(key))
        return;
    logged_.insert(key);
    log(line);
}

// Drops every "odd|path|..." key, so a path that stops being odd, or becomes odd in another way,
// is logged again.
void printout_intake::forget_odd(const QString& path)
{
    const QString prefix = QStringLiteral("odd|") + path + QLatin1Char('|');
    logged_.removeIf([&prefix](const QString& k) { return k.startsWith(prefix); });
}

// Hands lines_ to the show_lines callback; a failure is logged, not passed on.
void printout_intake::show() const
{
    if (!cb_.show_lines)
        return;
    try {
        cb_.show_lines(lines_);
    } catch (const std::exception& e) {
        log(QStringLiteral("printout|the list cannot be shown: %1").arg(what_of(e)));
    } catch (...) {
        log(QStringLiteral("printout|the list cannot be shown"));
    }
}

// The same text is passed on only once in a row; the empty text that work_spool sends after a
// success resets it, so the next failure alerts again. alerted_ is kept even with no alert
// callback, for the recovery log line in work_spool.
void printout_intake::alert(const QString& text)
{
    if (text == alerted_)
        return;
    alerted_ = text;
    if (!cb_.alert)
        return;
    try {
        cb_.alert(text);
    } catch (...) {
        log(QStringLiteral("printout|the user could not be told: %1").arg(text));
    }
}

// Size, mtime in nanoseconds, inode and device of a regular file, following symbolic links; empty
// for an empty path, a missing file or anything that is no regular file. e.g. an mtime of 12 s and
// 500 ns gives 12000000500.
std::optional<printout_intake::identity> printout_intake::stat_file(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    identity id;
    id.size = st.st_size;
    id.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.inode = st.st_ino;
    id.device = st.st_dev;
    return id;
}

file_step printout_intake::intake_tick(const intake_settings& settings)
{
    // A tick entered while another is still running returns busy without touching any state.
    const reentry_guard guard(busy_);
    if (!guard)
        return file_step::busy;
    // The spool is read from disk again whenever the program folder differs from the one it was
    // loaded for.
    if (spool_loaded_for_ != settings.program_folder)
        load_spool(settings);
    const QString path = resolve_path(settings.program_folder, settings.file);
    // take_file runs first, so a printout just moved into the spool is printed in the same tick.
    const file_step taken = take_file(settings, path);
    if (spool_.isEmpty())
        return taken;
    // work_spool runs only when the spool holds something. Its answer is returned only when the
    // file was handled or absent; waiting, unreadable and the file's other steps are returned in
    // its place.
    const file_step worked = work_spool(settings);
    // What became of the printout just taken, or of the spool when no file was there.
    return taken == file_step::handled || taken == file_step::no_file ? worked : taken;
}

// Looks at the file once per call and returns a step. The file must show the same identity on two
// ticks in a row before it is read, and only a read that matches that identity, a complete text
// (or the unfinished wait run out) and no writer left turn it into a spool entry.
file_step printout_intake::take_file(const intake_settings& settings, const QString& path)
{
    if (path.isEmpty())
        return file_step::no_file;
    struct stat st {};
    // lstat, not stat: a symbolic link at the path is reported and left alone, never followed. A
    // missing file ends any wait, forgets an undeletable file at this path and lets the odd-file
    // messages be logged again.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        pending_.reset();
        if (undeletable_ && undeletable_->path == path)
            undeletable_.reset();
        forget_odd(path);
        return file_step::no_file;
    }
    if (!S_ISREG(st.st_mode)) {
        pending_.reset();
        const QString what = S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link")
            : S_ISDIR(st.st_mode)                ? QStringLiteral("a folder")
                                                 : QStringLiteral("no regular file");
        // A new kind of oddness at the path first clears keys of the old kind, so a change from
        // folder to link is logged; the same kind again is logged once only.
        const QString key = QStringLiteral("odd|") + path + QLatin1Char('|') + what;
        if (!logged_.contains(key))
            forget_odd(path);
        log_once(key, QStringLiteral("printout|%1|is %2, not a printout|left alone").arg(path, what));
        return file_step::not_a_file;
    }
    // A regular file clears the odd keys, so if it turns odd later that is logged anew.
    forget_odd(path);
    identity seen;
    seen.size = st.st_size;
    seen.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    seen.inode = st.st_ino;
    seen.device = st.st_dev;

    // The file that could not be removed, as it was when it was taken, is not handled twice.
    if (undeletable_ && undeletable_->path == path && undeletable_->id == seen) {
        pending_.reset();
        return file_step::unchanged;
    }
    // A file is taken once it stays the same from one tick to the next, reads as a whole printout (or has stayed
    // the same for the wait) and no process has it open for writing: its writer has finished.
    const QDateTime now = qvmclock::now();
    // First sight, another path or any change starts the wait over; e.g. a file of 100 bytes at
    // one tick and 150 at the next is waited for again, with pending_since_ set anew.
    if (!pending_ || pending_path_ != path || *pending_ != seen) {
        pending_ = seen;
        pending_path_ = path;
        pending_since_ = now;
        return file_step::waiting;
    }
    // A file over the limit is never read: once still and with no writer it is moved to logs/
    // unread.
    if (seen.size > max_printout_bytes) {
        if (open_for_writing(path))
            return file_step::waiting;
        return set_aside(settings, path, seen);
    }

    fd_guard f;
    // O_NOFOLLOW makes the open fail if a symbolic link was put at the path since the lstat.
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    // The key names this version of the file, so the unreadable and unfinished messages are logged
    // once per size and mtime.
    const QString key = path + QLatin1Char('|') + QString::number(seen.size) + QLatin1Char('|')
        + QString::number(seen.mtime_ns);
    auto unreadable = [&](const QString& reason) {
        if (unreadable_logged_ != key) {
            unreadable_logged_ = key;
            log(QStringLiteral("printout|%1|cannot be read: %2|tried again on the next tick").arg(path, reason));
        }
        return file_step::unreadable;
    };
    if (f.fd < 0)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    // A writer's lock keeps the file waiting, with no message.
    if (locked_by_writer(f.fd))
        return file_step::waiting;
    QByteArray bytes;
    if (!read_all(f.fd, bytes))
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    // Changed while it was read: take it once it is still again.
    const std::optional<identity> after = stat_file(path);
    // A stat after the read must show the same identity and the read must have returned exactly
    // seen.size bytes; otherwise the new state, or none if the file is gone, becomes the one
    // waited for.
    if (!after || *after != seen || bytes.size() != seen.size) {
        pending_ = after;
        pending_since_ = now;
        return file_step::waiting;
    }
    ::close(f.fd);
    // Closed by hand before the writer check and the move; -1 keeps fd_guard from closing it
    // again.
    f.fd = -1;

    // A printout that reads as unfinished may still be written in parts: it gets the time to be completed.
    const QString text = printout::decode_text(bytes);
    const QStringList lines = printout::split_lines(text);
    // pending_since_ is when this identity was first seen, so e.g. with unfinished_wait_ms at
    // 10000 an unchanged unfinished text is taken on the first tick 10 s or more after that.
    if (!printout::printout_complete(text) && pending_since_.msecsTo(now) < unfinished_wait_ms) {
        log_once(QStringLiteral("unfinished|") + key,
                 QStringLiteral("printout|%1|reads unfinished (%2 lines)|taken once unchanged for %3 s")
                     .arg(path)
                     .arg(lines.size())
                     .arg(unfinished_wait_ms / 1000));
        return file_step::waiting;
    }
    // Once the text is taken, its unfinished key is dropped so keys do not pile up in logged_.
    logged_.remove(QStringLiteral("unfinished|") + key);
    // Looked at only now, right before it is taken: the scan of every process's files is the costly part.
    if (open_for_writing(path))
        return file_step::waiting;

    // An empty result means the spool could not take it; the wait is kept, so the next tick reads
    // it again at once.
    const std::optional<spooled_printout> entry = move_to_spool(settings, path, seen, bytes);
    if (!entry)
        return file_step::unreadable;
    pending_.reset();
    unreadable_logged_.clear();
    // takes_ counts printouts taken; pdf_tick compares it before and after a conversion.
    ++takes_;
    spool_.append(*entry);
    return file_step::handled;
}

// Moves a file over the limit, unread, into logs/ as oversize_<time>.prn, adding _1, _2 and so on
// up to _999 while a name is taken.
file_step printout_intake::set_aside(const intake_settings& settings, const QString& path, const identity& seen)
{
    const QString folder = resolve_path(settings.program_folder, QStringLiteral("logs"));
    const QString stamp = qvmclock::now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target;
    for (int n = 0; n < 1000; ++n) {
        target = QDir(folder).filePath(QStringLiteral("oversize_%1%2.prn")
                                           .arg(stamp, n ? QLatin1Char('_') + QString::number(n) : QString()));
        if (!QFileInfo::exists(target))
            break;
    }
    // A failed move is logged once per path and inode and the file stays, so the next tick finds
    // it unchanged and tries the move again.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        log_once(QStringLiteral("oversize|") + path + QString::number(seen.inode),
                 QStringLiteral("printout|%1|%2 bytes, over the limit of %3|cannot be set aside in %4: %5")
                     .arg(path)
                     .arg(seen.size)
                     .arg(max_printout_bytes)
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return file_step::unreadable;
    }
    ::chmod(QFile::encodeName(target).constData(), 0640);
    // The target is set to mode 0640 just before, whatever mode the writer gave the file.
    pending_.reset();
    log(QStringLiteral("printout|%1|%2 bytes, over the limit of %3|set aside unread as %4")
            .arg(path)
            .arg(seen.size)
            .arg(max_printout_bytes)
            .arg(target));
    return file_step::set_aside;
}

namespace {

// fsync on the folder itself makes a rename, create or unlink in it durable; false when the folder
// cannot be opened or synced, which the callers here do not check.
bool sync_folder(const QString& folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

} // namespace

// Gives the printout a spool entry under a fresh mark. The file is renamed into the spool when it
// can be, else the bytes already read are written there and the source is unlinked; an empty
// result means nothing was spooled and the source is still in place.
std::optional<printout_intake::spooled_printout> printout_intake::move_to_spool(const intake_settings& settings,
                                                                                const QString& path,
                                                                                const identity& seen,
                                                                                const QByteArray& bytes)
{
    const QString folder = resolve_path(settings.program_folder, QLatin1String(spool_folder));
    if (!QFileInfo(folder).isDir()) {
        // mkdir racing another process is fine: EEXIST counts as made. The new folder's entry is
        // then synced into the program folder.
        if (::mkdir(QFile::encodeName(folder).constData(), 0770) != 0 && errno != EEXIST) {
            log_once(QStringLiteral("spool|") + folder,
                     QStringLiteral("printout|%1|the spool folder %2 cannot be made: %3|the printout waits")
                         .arg(path, folder, QString::fromLocal8Bit(std::strerror(errno))));
            return std::nullopt;
        }
        sync_folder(settings.program_folder);
    }
    // A mark is the time to the millisecond, the process id and a six-digit counter, e.g. counter
    // 12 ends it in _000012, so marks differ within one process and their string order follows the
    // time they were made.
    auto new_mark = [this] {
        return qvmclock::now().toString(QStringLiteral("yyyyMMdd_HHmmsszzz")) + QLatin1Char('_')
            + QString::number(::getpid()) + QLatin1Char('_') + QStringLiteral("%1").arg(++spool_counter_, 6, 10, QLatin1Char('0'));
    };
    spooled_printout entry{new_mark(), false, false};
    QString target = QDir(folder).filePath(entry.mark + QStringLiteral(".taken"));
    const QString source_folder = QFileInfo(path).absolutePath();
    int moved_rc = -1;
    // Up to 100 tries, each with a fresh mark, while a spool file of that name exists; any other
    // error ends the loop and falls back to copying.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Never over another printout of the spool.
        moved_rc = ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                               QFile::encodeName(target).constData(), RENAME_NOREPLACE);
        if (moved_rc == 0 || errno != EEXIST)
            break;
        entry.mark = new_mark();
        target = QDir(folder).filePath(entry.mark + QStringLiteral(".taken"));
    }
    if (moved_rc == 0) {
        ::chmod(QFile::encodeName(target).constData(), 0640);
        sync_folder(folder);
        sync_folder(source_folder);
        // Rewritten in place between its read and the move: what was read is a printout of its own, and
        // goes into the spool before it.
        const std::optional<identity> moved = stat_file(target);
        // Only size and mtime are compared, as the rename keeps inode and device; a difference
        // means the file was written to after the read but before the move. The bytes read are
        // then appended to spool_ before the caller appends entry.
        if (moved && (moved->size != seen.size || moved->mtime_ns != seen.mtime_ns)) {
            const spooled_printout earlier{new_mark(), false, false};
            QString error;
            if (printout::write_new_file(QDir(folder).filePath(earlier.mark + QStringLiteral(".taken")), bytes, &error)) {
                sync_folder(folder);
                spool_.append(earlier);
            } else {
                log(QStringLiteral("printout|%1|rewritten while it was taken; the first text cannot be kept: %2")
                        .arg(path, error));
            }
        }
        // A moved file leaves nothing at the source, so no undeletable record is kept.
        undeletable_.reset();
        return entry;
    }
    // Another file system, or a folder we may not change: the bytes read go into the spool, then the file
    // is removed.
    QString error;
    // Reached when the rename failed with anything but EEXIST.
    if (!printout::write_new_file(target, bytes, &error)) {
        log_once(QStringLiteral("spool|") + folder,
                 QStringLiteral("printout|%1|cannot be kept in %2: %3|the printout waits").arg(path, folder, error));
        return std::nullopt;
    }
    sync_folder(folder);
    // The source is unlinked only if it is still exactly the file that was read, so a newer
    // printout put there since is not lost.
    const std::optional<identity> before_delete = stat_file(path);
    if (!before_delete || *before_delete != seen) {
        // Its writer has put the next printout there since it was read: that one is taken on a later tick.
        undeletable_.reset();
    } else if (::unlink(QFile::encodeName(path).constData()) == 0) {
        undeletable_.reset();
        sync_folder(source_folder);
    } else {
        // Remembered with its identity so take_file does not spool the same unchanged file again.
        undeletable_ = kept_file{path, seen};
        log(QStringLiteral("printout|%1|cannot be deleted: %2|taken again once it changes")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return entry;
}

// Path of a spool entry: its mark plus .printed or .taken by its printed flag.
QString printout_intake::spool_path(const intake_settings& settings, const spooled_printout& p) const
{
    return QDir(resolve_path(settings.program_folder, QLatin1String(spool_folder)))
        .filePath(p.mark + (p.printed ? QStringLiteral(".printed") : QStringLiteral(".taken")));
}

// Rebuilds spool_ from the folder: each .taken or .printed file becomes an entry with from_before
// set, sorted by mark. copied_ is cleared, so copies under logs/ are written again for these
// entries.
void printout_intake::load_spool(const intake_settings& settings)
{
    spool_loaded_for_ = settings.program_folder;
    spool_.clear();
    copied_.clear();
    QDir folder(resolve_path(settings.program_folder, QLatin1String(spool_folder)));
    if (!folder.exists())
        return;
    // Files half-written by a run that stopped are no printouts: their source was not removed.
    for (const QString& n : folder.entryList({QStringLiteral(".new-*")}, QDir::Files | QDir::Hidden))
        folder.remove(n);
    const QStringList names =
        folder.entryList({QStringLiteral("*.taken"), QStringLiteral("*.printed")}, QDir::Files, QDir::Name);
    for (const QString& n : names) {
        const bool printed = n.endsWith(QLatin1String(".printed"));
        // The mark is the name without its last suffix; e.g. "X.printed" gives mark X, already
        // printed.
        spool_.append({n.left(n.lastIndexOf(QLatin1Char('.'))), printed, true});
    }
    std::sort(spool_.begin(), spool_.end(),
              [](const spooled_printout& a, const spooled_printout& b) { return a.mark < b.mark; });
    // The forget_others callback gets every mark still in the spool.
    if (cb_.forget_others) {
        QStringList kept;
        for (const spooled_printout& p : spool_)
            kept << p.mark;
        try {
            cb_.forget_others(kept);
        } catch (...) {
            // Left for the next start: a mark of a printout that is gone matches no printout to come.
        }
    }
    if (!spool_.isEmpty())
        log(QStringLiteral("printout|%1 printouts kept in %2 by an earlier run|staged now unless they were")
                .arg(spool_.size())
                .arg(folder.path()));
}

// Loads a spool file into lines_ and encoding_; on failure lines_ keeps what it held, and the
// failure is logged once per mark until remove_spooled or reject clears the key.
bool printout_intake::read_spooled(const intake_settings& settings, const spooled_printout& p)
{
    QFile f(spool_path(settings, p));
    if (!f.open(QIODevice::ReadOnly)) {
        log_once(QStringLiteral("spooled|") + p.mark,
                 QStringLiteral("printout|%1|cannot be read: %2|tried again later").arg(f.fileName(), f.errorString()));
        return false;
    }
    // Reads at most max_printout_bytes + 1 bytes, so a spool file grown past the limit is not read
    // whole.
    const QByteArray bytes = f.read(max_printout_bytes + 1);
    if (f.error() != QFileDevice::NoError) {
        log_once(QStringLiteral("spooled|") + p.mark,
                 QStringLiteral("printout|%1|cannot be read: %2|tried again later").arg(f.fileName(), f.errorString()));
        return false;
    }
    // decode_text reports the encoding it used through enc; it is kept for save_copy and
    // save_preview.
    printout::text_encoding enc = printout::text_encoding::ansi;
    lines_ = printout::split_lines(printout::decode_text(bytes, &enc));
    encoding_ = enc;
    return true;
}

// Renames .taken to .printed so that a restart does not print it again; p.printed changes only
// when the rename worked.
void printout_intake::mark_printed(const intake_settings& settings, spooled_printout& p)
{
    const QString from = spool_path(settings, p);
    spooled_printout printed = p;
    printed.printed = true;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(spool_path(settings, printed)).constData())
        == 0) {
        sync_folder(QFileInfo(from).absolutePath());
    } else {
        // It is printed once more only if the program stops before it is staged.
        log(QStringLiteral("printout|%1|cannot be marked as printed: %2")
                .arg(from, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    p.printed = true;
}

// A file already gone (ENOENT) counts as removed. Its copy and log keys are dropped either way;
// the caller takes the entry out of spool_.
void printout_intake::remove_spooled(const intake_settings& settings, const spooled_printout& p)
{
    const QString path = spool_path(settings, p);
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) {
        sync_folder(QFileInfo(path).absolutePath());
        if (cb_.forget) {
            try {
                cb_.forget(p.mark);
            } catch (...) {
                // A mark left behind names a printout that no longer exists.
            }
        }
    } else {
        // At the next start its mark tells that it was staged.
        log(QStringLiteral("printout|%1|cannot be removed from the spool: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    copied_.remove(p.mark);
    logged_.remove(QStringLiteral("spooled|") + p.mark);
}

// First every unprinted entry is read, shown, printed if accepted and marked printed. Then, unless
// an earlier failure set retry_at_ and it has not passed, entries are staged in spool order: a
// staging failure ends the pass at that entry and holds the rest, while an unreadable entry is
// passed over.
file_step printout_intake::work_spool(const intake_settings& settings)
{
    // Every printout is printed as soon as it is taken, also while staging is held back.
    for (spooled_printout& p : spool_) {
        if (p.printed)
            continue;
        if (!read_spooled(settings, p))
            continue;
        show();
        if (printout::printout_accepted(lines_))
            print(settings, spool_path(settings, p));
        mark_printed(settings, p);
    }
    const QDateTime now = qvmclock::now();
    // e.g. with staging_retry_ms at 30000, a failure at 12:00:00 holds all staging until 12:00:30,
    // though new printouts are still printed.
    if (retry_at_.isValid() && now < retry_at_)
        return file_step::held;
    retry_at_ = QDateTime();

    // result ends as the step of the last entry dealt with, or no_file when there was none.
    file_step result = file_step::no_file;
    qsizetype i = 0;
    while (i < spool_.size()) {
        spooled_printout& p = spool_[i];
        const QString what = spool_path(settings, p);
        // lines_ is read again for each entry, as the first pass and parse change it.
        if (!read_spooled(settings, p)) {
            if (!QFileInfo::exists(what)) {
                log(QStringLiteral("printout|%1|is gone from the spool").arg(what));
                spool_.removeAt(i);
            } else {
                // Tried again on later ticks; the printouts behind it go on.
                ++i;
                result = file_step::held;
            }
            continue;
        }
        show();
        // A failed stage sets from_before, so that on the next try staged_already is asked whether
        // the stage went through all the same; the failure is logged once per reason and the user
        // is alerted.
        auto failed = [&](const QString& reason) {
            p.from_before = true;
            retry_at_ = now.addMSecs(staging_retry_ms);
            log_once(QStringLiteral("staging|") + reason,
                     QStringLiteral("printout|%1|not staged: %2|kept in the spool, tried again every %3 s")
                         .arg(what, reason)
                         .arg(staging_retry_ms / 1000));
            alert(QStringLiteral("Orders cannot be written to the staging database: %1\n\nThe printouts are kept "
                                 "in \"%2\" and staged as soon as the staging database works again.")
                      .arg(reason, QLatin1String(spool_folder)));
            return file_step::held;
        };
        // The reason is guessed from the line count: e.g. 3 lines give "3 lines, fewer than 10",
        // 12 lines give blank text, and no lines at all give empty file.
        if (!printout::printout_accepted(lines_)) {
            QString why = lines_.size() < 10 ? QStringLiteral("%1 lines, fewer than 10").arg(lines_.size())
                                             : QStringLiteral("blank text");
            if (lines_.isEmpty())
                why = QStringLiteral("empty file");
            log(QStringLiteral("printout|%1|%2|shown, not printed or parsed").arg(what, why));
            remove_spooled(settings, p);
            spool_.removeAt(i);
            result = file_step::not_accepted;
            continue;
        }
        // Only entries from an earlier run or an earlier failed try are checked, since their stage
        // may have gone through before the program stopped or the call threw.
        if (p.from_before && cb_.staged_already) {
            bool staged = false;
            try {
                staged = cb_.staged_already(p.mark);
            } catch (const std::exception& e) {
                return failed(what_of(e));
            } catch (...) {
                return failed(QStringLiteral("unknown error"));
            }
            if (staged) {
                log(QStringLiteral("printout|%1|staged before the program stopped|removed from the spool").arg(what));
                remove_spooled(settings, p);
                spool_.removeAt(i);
                result = file_step::handled;
                continue;
            }
        }
        // Copies under logs/ are written only on the first parse of a mark, not on each retry.
        const bool write_copies = !copied_.contains(p.mark);
        copied_.insert(p.mark);
        QStringList reasons, copies;
        const QList<parsed_order> orders = parse(settings, what, write_copies, reasons, copies);
        // No order from any parser: the printout goes to the rejected folder with the reasons
        // collected.
        if (orders.isEmpty()) {
            reject(settings, p, reasons, copies);
            spool_.removeAt(i);
            result = file_step::rejected;
            continue;
        }
        // With no stage callback the entry is held as a failure too, and tried again every
        // staging_retry_ms.
        if (!cb_.stage)
            return failed(QStringLiteral("no staging database"));
        try {
            cb_.stage(orders, p.mark);
        } catch (const std::exception& e) {
            return failed(what_of(e));
        } catch (...) {
            return failed(QStringLiteral("unknown error"));
        }
        // Each value cut to fit is logged with its table, column and the two lengths, then one
        // line per order staged.
        for (const parsed_order& o : orders) {
            const QString name = kind_name(o.kind);
            for (const printout::staged_order::cut& c : o.order.cuts)
                log(QStringLiteral("%1|order %2|\"%3\".\"%4\" cut from %5 to %6 characters")
                        .arg(name, order_name(o.order), c.table, c.column)
                        .arg(c.length)
                        .arg(c.size));
            log(QStringLiteral("%1|order %2 staged with %3 lines")
                    .arg(name, order_name(o.order))
                    .arg(o.order.lines.size()));
        }
        // After a success a standing alert is cleared and every staging key dropped, so a later
        // failure is logged and alerted again.
        if (!alerted_.isEmpty())
            log(QStringLiteral("printout|the staging database works again"));
        alert(QString());
        logged_.removeIf([](const QString& k) { return k.startsWith(QLatin1String("staging|")); });
        remove_spooled(settings, p);
        spool_.removeAt(i);
        result = file_step::handled;
    }
    return result;
}

// Moves a spool file with no order into the rejected folder as printout_<minute>.prn, adding _1 up
// to _9999 while a name exists; RENAME_NOREPLACE makes the check and the move one step. If it
// cannot be kept there the spool file is removed, and the rejected callback is told in both cases,
// with an empty kept path in the second.
void printout_intake::reject(const intake_settings& settings, const spooled_printout& p, const QStringList& reasons,
                             const QStringList& copies)
{
    const QString from = spool_path(settings, p);
    const QString folder = resolve_path(settings.program_folder, QLatin1String(rejected_folder));
    rejected_printout told{QString(), copies, reasons.join(QStringLiteral("; "))};
    if (told.reason.isEmpty())
        told.reason = QStringLiteral("no order in it");
    // A failed mkdir is not reported here: the rename below then fails and its error is logged.
    if (!QFileInfo(folder).isDir() && ::mkdir(QFile::encodeName(folder).constData(), 0770) == 0)
        sync_folder(settings.program_folder);
    const QString stamp = qvmclock::now().toString(QStringLiteral("yyyyMMdd_HHmm"));
    QString error;
    for (int n = 0; n < 10000; ++n) {
        const QString target = QDir(folder).filePath(
            QStringLiteral("printout_%1%2.prn").arg(stamp, n ? QLatin1Char('_') + QString::number(n) : QString()));
        if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE)
            == 0) {
            told.kept = target;
            break;
        }
        // Any error but EEXIST ends the search, and its text goes into the log line.
        if (errno != EEXIST) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
    }
    if (!told.kept.isEmpty()) {
        sync_folder(folder);
        sync_folder(QFileInfo(from).absolutePath());
        if (cb_.forget) {
            try {
                cb_.forget(p.mark);
            } catch (...) {
                // A mark left behind names a printout that no longer exists.
            }
        }
        copied_.remove(p.mark);
        logged_.remove(QStringLiteral("spooled|") + p.mark);
        log(QStringLiteral("printout|%1|no order staged: %2|kept as %3").arg(from, told.reason, told.kept));
    } else {
        // Its copies under "logs/" are what is left of it.
        log(QStringLiteral("printout|%1|no order staged: %2|cannot be kept in %3: %4")
                .arg(from, told.reason, folder, error));
        remove_spooled(settings, p);
    }
    if (cb_.rejected) {
        try {
            cb_.rejected(told);
        } catch (...) {
            log(QStringLiteral("printout|the user could not be told of %1").arg(from));
        }
    }
}

// Full paths of the .prn files in the rejected folder, in name order; an empty list when the
// folder does not exist.
QStringList printout_intake::rejected_files(const QString& program_folder) const
{
    const QDir folder(resolve_path(program_folder, QLatin1String(rejected_folder)));
    QStringList out;
    for (const QString& n : folder.entryList({QStringLiteral("*.prn")}, QDir::Files, QDir::Name))
        out << folder.filePath(n);
    return out;
}

// Moves every rejected printout back into the spool as a .printed entry, so it is staged again but
// not printed again, and returns how many moved. Each gets a fresh mark and no from_before flag.
int printout_intake::give_back(const intake_settings& settings)
{
    if (spool_loaded_for_ != settings.program_folder)
        load_spool(settings);
    const QString spool = resolve_path(settings.program_folder, QLatin1String(spool_folder));
    if (!QFileInfo(spool).isDir() && ::mkdir(QFile::encodeName(spool).constData(), 0770) != 0 && errno != EEXIST) {
        log(QStringLiteral("printout|the spool folder %1 cannot be made: %2|nothing given back")
                .arg(spool, QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    int given = 0;
    for (const QString& path : rejected_files(settings.program_folder)) {
        // Printed when it was first taken: it goes back as printed.
        spooled_printout entry{qvmclock::now().toString(QStringLiteral("yyyyMMdd_HHmmsszzz")) + QLatin1Char('_')
                                   + QString::number(::getpid()) + QLatin1Char('_')
                                   + QStringLiteral("%1").arg(++spool_counter_, 6, 10, QLatin1Char('0')),
                               true, false};
        // RENAME_NOREPLACE keeps a rejected file from landing on an existing spool file; a failure
        // leaves it in the rejected folder.
        const QString target = spool_path(settings, entry);
        if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE)
            != 0) {
            log(QStringLiteral("printout|%1|cannot be given back: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        spool_.append(entry);
        ++given;
        log(QStringLiteral("printout|%1|given back to the intake as %2").arg(path, target));
    }
    if (given) {
        sync_folder(spool);
        sync_folder(resolve_path(settings.program_folder, QLatin1String(rejected_folder)));
    }
    return given;
}

// Prints lines_ as plain text in Tahoma 8 on printer_name, first switching the current printer
// when the names differ beyond case; a blank name means no printing. Errors are logged and parsing
// goes on.
void printout_intake::print(const intake_settings& settings, const QString& what)
{
    const QString name = settings.printer_name;
    if (is_blank(name))
        return;
    try {
        if (printing::current_printer().compare(name, Qt::CaseInsensitive) != 0)
            printing::select_printer(name);
        printing::print_text(lines_.join(QLatin1Char('\n')), QFont(QStringLiteral("Tahoma"), 8), QString());
    } catch (const std::exception& e) {
        log(QStringLiteral("printout|%1|not printed on %2: %3|parsed all the same").arg(what, name, what_of(e)));
    } catch (...) {
        log(QStringLiteral("printout|%1|not printed on %2|parsed all the same").arg(what, name));
    }
}

// Runs before_parse, then each parser whose test takes the text, efood first and deliveras second,
// so one printout can give up to two orders. reasons and copies collect what went wrong and which
// copies were written.
QList<parsed_order> printout_intake::parse(const intake_settings& settings, const QString& what, bool write_copies,
                                           QStringList& reasons, QStringList& copies)
{
    if (cb_.before_parse) {
        try {
            cb_.before_parse();
        } catch (const std::exception& e) {
            log(QStringLiteral("printout|%1|staging tables not refreshed: %2").arg(what, what_of(e)));
        } catch (...) {
            log(QStringLiteral("printout|%1|staging tables not refreshed").arg(what));
        }
    }
    QList<parsed_order> orders;
    bool parsed = false;
    for (const printout::printout_kind kind : {printout::printout_kind::efood, printout::printout_kind::deliveras}) {
        // The deliveras test reads the text as the efood parser left it.
        const QString text = printout::list_text(lines_);
        const bool takes = kind == printout::printout_kind::efood ? printout::is_efood_printout(text)
                                                                  : printout::is_deliveras_printout(text);
        if (!takes)
            continue;
        parsed = true;
        // run_parser replaces lines_ with the parser's lines, which the next test then reads.
        if (std::optional<printout::parse_result> r = run_parser(settings, kind, what, write_copies, reasons, copies))
            orders.append({kind, r->order});
    }
    // A deliveras printout names "deliveras", so the efood parser reads it first and finds no efood order in it:
    // that is no reason to give when the deliveras parser read it too.
    if (reasons.size() > 1 && reasons.first().startsWith(QLatin1String("efood: not an efood order")))
        reasons.removeFirst();
    // No test took it: one reason naming the line count, e.g. "40 lines of neither the efood nor
    // the deliveras layout".
    if (!parsed) {
        const QString why = QStringLiteral("%1 lines of neither the efood nor the deliveras layout").arg(lines_.size());
        log(QStringLiteral("printout|%1|%2|not parsed").arg(what, why));
        reasons << why;
    }
    return orders;
}

// Writes the copy first when asked, then runs one parser on lines_. On success lines_ becomes the
// parser's output and is shown; any failure adds "kind: reason" to reasons and gives an empty
// result.
std::optional<printout::parse_result> printout_intake::run_parser(const intake_settings& settings,
                                                                  printout::printout_kind kind, const QString& what,
                                                                  bool write_copy, QStringList& reasons,
                                                                  QStringList& copies)
{
    const QString name = kind_name(kind);
    QString copy = what;
    if (write_copy) {
        QString error;
        // The copy is the record of the printout; an order is not given up for a missing "logs/" folder.
        if (!printout::save_copy(settings.program_folder, kind, lines_, encoding_, qvmclock::now(), &error, &copy)) {
            log(QStringLiteral("%1|copy not written: %2|parsed all the same").arg(name, error));
            // copy falls back to the spool path, so the log lines still name where the printout
            // is.
            copy = what;
        } else {
            copies << copy;
        }
    }
    printout::parse_result result;
    try {
        result = kind == printout::printout_kind::efood ? printout::connector_efood(lines_, settings.payments)
                                                        : printout::connector_deliveras(lines_, settings.payments);
    } catch (const std::exception& e) {
        log(QStringLiteral("%1|parser failed: %2|nothing staged, printout in %3").arg(name, what_of(e), copy));
        reasons << QStringLiteral("%1: %2").arg(name, what_of(e));
        return std::nullopt;
    } catch (...) {
        log(QStringLiteral("%1|parser failed|nothing staged, printout in %2").arg(name, copy));
        reasons << QStringLiteral("%1: the parser failed").arg(name);
        return std::nullopt;
    }
    lines_ = result.lines;
    show();
    if (!result.staged) {
        log(QStringLiteral("%1|nothing staged: %2|printout in %3").arg(name, result.error, copy));
        reasons << QStringLiteral("%1: %2").arg(name, result.error);
        return std::nullopt;
    }
    return result;
}

// Converts the PDF at pdffile into the text file with converter_name from the program folder. Like
// take_file it waits for the PDF to be the same on two ticks, and does nothing while the text file
// exists, so the printout before it is taken first. A failed PDF is remembered by its key and not
// tried again until it changes.
pdf_step printout_intake::pdf_tick(const intake_settings& settings)
{
    const reentry_guard guard(pdf_busy_);
    if (!guard)
        return pdf_step::busy;
    const QString pdf = resolve_path(settings.program_folder, settings.pdffile);
    const QString text = resolve_path(settings.program_folder, settings.file);
    const std::optional<identity> seen = stat_file(pdf);
    if (!seen || text.isEmpty()) {
        pdf_pending_.reset();
        return pdf_step::no_pdf;
    }
    // A waiting printout is taken first.
    if (QFileInfo::exists(text))
        return pdf_step::waiting;
    // Size, mtime and inode make the key, so a new PDF at the same path is tried again even after
    // a failure.
    const QString key = pdf + QLatin1Char('|') + QString::number(seen->size) + QLatin1Char('|')
        + QString::number(seen->mtime_ns) + QLatin1Char('|') + QString::number(seen->inode);
    if (key == pdf_failed_)
        return pdf_step::failed_before;
    const QString folder = settings.program_folder.isEmpty() ? QDir::currentPath() : settings.program_folder;
    const QString converter = QDir(folder).filePath(QString::fromLatin1(converter_name));
    const QFileInfo cfi(converter);
    if (!cfi.isFile() || !cfi.isExecutable()) {
        if (pdf_logged_ != key) {
            pdf_logged_ = key;
            log(QStringLiteral("pdf|%1|the converter %2 is missing|PDF kept").arg(pdf, converter));
        }
        return pdf_step::no_converter;
    }
    if (!pdf_pending_ || pdf_pending_path_ != pdf || *pdf_pending_ != *seen) {
        pdf_pending_ = seen;
        pdf_pending_path_ = pdf;
        return pdf_step::waiting;
    }
    // The wait is over; a later change starts a new one.
    pdf_pending_.reset();

    // takes_ before the run tells afterwards whether the intake took the text during the wait.
    const quint64 takes_before = takes_;
    os::Child child = os::start_child(converter, {pdf, text}, folder);
    if (!child.started()) {
        pdf_failed_ = key;
        log(QStringLiteral("pdf|%1|the converter %2 cannot be started|PDF kept, tried again once it changes")
                .arg(pdf, converter));
        return pdf_step::failed;
    }
    int code = -1;
    // Polls for the end every few milliseconds and runs events meanwhile, so the rest of the
    // program goes on during the conversion.
    while (!os::child_ended(child, &code)) {
        if (app_terminating()) {
            // The child's owner stops the converter: a text it wrote after this would be taken at the next
            // start beside the PDF kept here.
            log(QStringLiteral("pdf|%1|the program is ending: conversion stopped|PDF kept").arg(pdf));
            return pdf_step::failed;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }

    // The file watch may have taken the text file already, inside the wait.
    const bool wrote = QFileInfo::exists(text) || takes_ != takes_before;
    // Exit code 0 with no text file counts as a failure too, and the log says so.
    if (code != 0 || !wrote) {
        pdf_failed_ = key;
        log(QStringLiteral("pdf|%1|not converted (the converter ended with code %2%3)|PDF kept, tried again "
                           "once it changes")
                .arg(pdf)
                .arg(code)
                .arg(code == 0 ? QStringLiteral(", no text file") : QString()));
        return pdf_step::failed;
    }
    QFile done(pdf);
    // A PDF that cannot be removed is marked failed so it is not converted again, but the step is
    // still reported as converted.
    if (!done.remove()) {
        // Left in place it would be converted again on every tick.
        pdf_failed_ = key;
        log(QStringLiteral("pdf|%1|converted to %2 but cannot be deleted: %3|not converted again until it changes")
                .arg(pdf, text, done.errorString()));
        return pdf_step::converted;
    }
    log(QStringLiteral("pdf|%1|converted to %2").arg(pdf, text));
    return pdf_step::converted;
}

// Writes the current lines_ with their encoding to preview.txt in the program folder; false, with
// a log line, when it fails.
bool printout_intake::save_preview(const QString& program_folder)
{
    const QString path = resolve_path(program_folder, QStringLiteral("preview.txt"));
    QString error;
    if (printout::save_lines(path, lines_, encoding_, &error))
        return true;
    log(QStringLiteral("preview|not written: %1").arg(error));
    return false;
}

} // namespace intake
