/*
 * Keeps pending tickets as one file per ticket in a folder that several desks use. An entry is
 * named after its id and ends in ".claimed" while its writer's transaction runs, then ".ready"
 * once confirmed. Each entry is written under a ".tmp-" name, synced and renamed into place.
 * write_claim creates locked claimed entries and returns a claim that can confirm them as ready,
 * drop them, or only leave them. ready() lists the entries and settles claimed ones no running
 * claim holds through the caller's commit test. printed_copy then rewrites or deletes each entry
 * as copies print. The .lock file lets one desk own the folder, and printed_ remembers progress
 * the disk could not take.
 */
#include "desk/core/ticket_store.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace desk {
namespace {

constexpr quint32 magic_v1 = 0x4f565431;   // "OVT1": without the claim
constexpr quint32 magic = 0x4f565432;      // "OVT2"
const QString claimed_suffix = QStringLiteral(".claimed");
const QString ready_suffix = QStringLiteral(".ready");

QByteArray encode(const pending_ticket& t)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_0);
    // The field order here and in decode must match; new fields go at the end.
    s << magic << t.document << qint32(t.station) << t.title << t.printer << qint32(t.copies_left) << t.from_template
      << t.text.lines << qint32(t.text.big_lines) << t.barcode << t.framed_digits << t.document_code << t.rows
      << t.header << t.lines << t.variables << t.claim << t.written << t.jobs;
    return out;
}

bool decode(const QByteArray& data, pending_ticket& t)
{
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 m = 0;
    qint32 station = 0, copies = 0, big = 0;
    s >> m;
    if (m != magic && m != magic_v1)
        return false;
    s >> t.document >> station >> t.title >> t.printer >> copies >> t.from_template >> t.text.lines >> big >>
        t.barcode >> t.framed_digits >> t.document_code >> t.rows >> t.header >> t.lines >> t.variables;
    // Claim and written exist only in the current format; a first-version entry keeps their
    // defaults.
    if (m == magic)
        s >> t.claim >> t.written;
    // An entry of an earlier version ends here: no job to follow.
    if (m == magic && s.status() == QDataStream::Ok && !s.atEnd())
        s >> t.jobs;
    t.station = station;
    t.copies_left = copies;
    t.text.big_lines = big;
    // A stream that ran short ends with a status other than Ok, so a truncated entry reads as
    // false.
    return s.status() == QDataStream::Ok;
}

bool write_all(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // A write may be partial, so the loop continues from where the last one stopped. It
        // retries after a signal and treats 0 bytes written as failure.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool sync_folder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Syncing the folder makes earlier renames and unlinks in it survive a crash, not only the
    // files' data.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

QString new_id(const pending_ticket& t)
{
    // UTC to the millisecond comes first, then 8 random hex digits, then document and station. The
    // leading time makes QDir::Name sorting in ready() list entries roughly in write order.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QLatin1Char('-') +
           QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0')) +
           QLatin1Char('-') + QString::number(t.document) + QLatin1Char('-') + QString::number(t.station);
}

} // namespace

ticket_store::ticket_store(const QString& folder) : folder_(folder) {}

ticket_store::~ticket_store() { unlock(); }

bool ticket_store::write_entry(const QString& name, const pending_ticket& t, int* locked_fd)
{
    const QDir dir(folder_);
    const QByteArray tmp = QFile::encodeName(dir.filePath(QStringLiteral(".tmp-") + name));
    // O_EXCL fails if a file of this temporary name is left over, which is why update removes its
    // own temporary first.
    const int fd = ::open(tmp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0660);
    if (fd < 0)
        return false;
    // Locked before it is visible under its name, so that no other desk settles an entry whose claim runs.
    const bool ok = (!locked_fd || ::flock(fd, LOCK_EX) == 0) && write_all(fd, encode(t)) && ::fsync(fd) == 0 &&
                    ::rename(tmp.constData(), QFile::encodeName(dir.filePath(name)).constData()) == 0;
    if (!ok) {
        // errno is kept across close and unlink so that the caller's message names the failure
        // that actually happened.
        const int saved = errno;
        ::close(fd);
        ::unlink(tmp.constData());
        errno = saved;
        return false;
    }
    sync_folder(folder_);
    // The descriptor stays open for a claim, since closing it would release the lock.
    if (locked_fd)
        *locked_fd = fd;
    else
        ::close(fd);
    return true;
}

std::unique_ptr<ticket_store::claim> ticket_store::write_claim(std::vector<pending_ticket>& tickets)
{
    std::unique_ptr<claim> c(new claim(*this));
    // An empty claim is returned without creating the folder.
    if (tickets.empty())
        return c;
    if (!QDir().mkpath(folder_))
        throw std::runtime_error("cannot make the folder " + folder_.toStdString());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (pending_ticket& t : tickets) {
        t.id = new_id(t);
        t.written = now;
        int fd = -1;
        // Throwing here destroys c, whose destructor drops the entries already written for this
        // claim.
        if (!write_entry(t.id + claimed_suffix, t, &fd))
            throw std::runtime_error("cannot write the pending ticket into " + folder_.toStdString() + ": " +
                                     std::strerror(errno));
        c->entries_.emplace_back(t.id, fd);
        if (!t.claim.isEmpty())
            c->claims_.insert(t.claim);
    }
    return c;
}

ticket_store::claim::~claim() { drop(); }

void ticket_store::claim::drop()
{
    const QDir dir(store_.folder_);
    // Each entry is unlinked before its descriptor closes, so no other desk finds it claimed and
    // unlocked.
    for (const auto& [id, fd] : entries_) {
        ::unlink(QFile::encodeName(dir.filePath(id + claimed_suffix)).constData());
        ::close(fd);
    }
    if (!entries_.empty())
        sync_folder(store_.folder_);
    entries_.clear();
}

bool ticket_store::claim::confirm()
{
    const QDir dir(store_.folder_);
    bool all_ready = true;
    // Each entry is renamed before its descriptor closes, so its lock holds until it is ready.
    for (const auto& [id, fd] : entries_) {
        // An entry left claimed by a failed rename is settled later by its claim's record, which must stay.
        if (::rename(QFile::encodeName(dir.filePath(id + claimed_suffix)).constData(),
                     QFile::encodeName(dir.filePath(id + ready_suffix)).constData()) != 0)
            all_ready = false;
        ::close(fd);
    }
    // On the disk before the claim's record may go.
    if (!entries_.empty() && !sync_folder(store_.folder_))
        all_ready = false;
    entries_.clear();
    // The writer removes its own records; ready() need not hand them back.
    if (all_ready)
        store_.handed_.unite(claims_);
    return all_ready;
}

void ticket_store::claim::leave()
{
    // Closes without renaming or removing: the entries stay claimed but unlocked, and a later
    // ready() settles them through its commit test.
    for (const auto& entry : entries_)
        ::close(entry.second);
    entries_.clear();
}

bool ticket_store::lock()
{
    if (lock_fd_ >= 0)
        return true;
    if (!QDir().mkpath(folder_))
        return false;
    const int fd = ::open(QFile::encodeName(QDir(folder_).filePath(QStringLiteral(".lock"))).constData(),
                          O_CREAT | O_RDWR | O_CLOEXEC, 0660);
    if (fd < 0)
        return false;
    // Non-blocking: returns false at once when another process holds the folder's lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lock_fd_ = fd;
    return true;
}

void ticket_store::unlock()
{
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    lock_fd_ = -1;
}

std::vector<pending_ticket> ticket_store::ready(const std::function<bool(const pending_ticket&)>& committed)
{
    std::vector<pending_ticket> out;
    // The claims made ready here, and those with an entry still claimed, whose records are still needed.
    QStringList settled, stays;
    bool unknown_stays = false;
    const QDir dir(folder_);
    // Names starting with a dot are hidden to QDir without QDir::Hidden, so temporary entries and
    // .lock are not listed.
    const QStringList names = dir.entryList({QLatin1Char('*') + claimed_suffix, QLatin1Char('*') + ready_suffix},
                                            QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QByteArray p = QFile::encodeName(path);
        const bool claimed = name.endsWith(claimed_suffix);
        const QString id = name.left(name.size() - (claimed ? claimed_suffix : ready_suffix).size());
        const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A claimed entry that cannot be opened may belong to any claim, so no claim is
            // released in this pass.
            unknown_stays = unknown_stays || claimed;
            continue;
        }
        // A claimed entry still locked belongs to a claim that runs now (its other entries may be ready already).
        if (claimed && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            unknown_stays = true;
            continue;
        }
        QFile f;
        pending_ticket t;
        const bool read = f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && decode(f.readAll(), t);
        f.close();
        if (!read) {
            // Not an entry this program wrote whole: kept aside, not read again.
            ::rename(p.constData(), QFile::encodeName(path + QStringLiteral(".bad")).constData());
            ::close(fd);
            unreadable_ << name;
            continue;
        }
        t.id = id;
        // printed_ holds progress that update could not write to disk. A fully printed ticket is
        // skipped. Otherwise the smaller copy count and the remembered jobs win, so a copy already
        // printed is not printed again.
        if (const auto done = printed_.constFind(id); done != printed_.cend()) {
            // Printed here, but the store could not record it.
            if (done->copies_left <= 0 && done->jobs.isEmpty()) {
                ::close(fd);
                continue;
            }
            t.copies_left = std::min(t.copies_left, done->copies_left);
            t.jobs = done->jobs;
        }
        if (claimed) {
            bool done = false;
            try {
                // committed tells whether the claim's transaction took place; an exception leaves
                // the entry claimed and keeps its claim's record.
                done = committed(t);
            } catch (...) {
                ::close(fd);
                stays << t.claim;
                continue;
            }
            // The transaction did not take place, so the entry is removed and not returned.
            if (!done) {
                ::unlink(p.constData());
                ::close(fd);
                continue;
            }
            // Gone meanwhile: its writer removed it (a rollback) or made it ready itself before this lock. Any
            // other failure leaves it claimed, settled again by a later look.
            if (::rename(p.constData(), QFile::encodeName(dir.filePath(id + ready_suffix)).constData()) != 0) {
                if (errno != ENOENT)
                    stays << t.claim;
                ::close(fd);
                continue;
            }
            // A claimed entry made ready here also falls through to be returned.
            settled << t.claim;
        } else if (!t.claim.isEmpty() && !handed_.contains(t.claim)) {
            // Ready since an earlier run (a desk that ended before it removed the claim's record).
            settled << t.claim;
        }
        ::close(fd);
        out.push_back(std::move(t));
    }
    // The entries made ready are on the disk before their claims' records may go.
    if (!settled.isEmpty())
        sync_folder(folder_);
    // Claims are released only when no claimed entry of unknown claim was seen, and then only once
    // each and not while any of their entries stays claimed.
    if (!unknown_stays)
        for (const QString& c : settled)
            if (!c.isEmpty() && !stays.contains(c) && !handed_.contains(c)) {
                settled_ << c;
                handed_.insert(c);
            }
    return out;
}

void ticket_store::printed_copy(pending_ticket& t, int job)
{
    --t.copies_left;
    // Only positive job numbers are kept as jobs to follow.
    if (job > 0)
        t.jobs << job;
    update(t);
}

void ticket_store::update(pending_ticket& t)
{
    const QDir dir(folder_);
    const QString path = dir.filePath(t.id + ready_suffix);
    // With nothing left to print or follow, the entry goes; a file already missing counts as gone.
    if (t.copies_left <= 0 && t.jobs.isEmpty()) {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            const int e = errno;
            // Remembered with no copies and no jobs, so ready() skips the entry for the rest of
            // the run.
            printed_.insert(t.id, {0, {}});
            throw std::runtime_error("the printed ticket " + path.toStdString() +
                                     " cannot be taken out of the store (" + std::strerror(e) +
                                     "); it is not printed again while the desk runs");
        }
        printed_.remove(t.id);
        sync_folder(folder_);
        return;
    }
    // The copies left and the jobs to follow, in place of the entry.
    ::unlink(QFile::encodeName(dir.filePath(QStringLiteral(".tmp-") + t.id + ready_suffix)).constData());
    // write_entry renames over the old ready file, replacing it in one step.
    if (!write_entry(t.id + ready_suffix, t, nullptr)) {
        const int e = errno;
        printed_.insert(t.id, {t.copies_left, t.jobs});
        throw std::runtime_error("the copies left of the ticket " + path.toStdString() + " cannot be written (" +
                                 std::strerror(e) + "); a copy printed is not printed again while the desk runs");
    }
    printed_.remove(t.id);
}

int ticket_store::count() const
{
    // Counts claimed and ready entries alike; hidden temporary files and entries renamed to ".bad"
    // are left out.
    return int(QDir(folder_).entryList({QLatin1Char('*') + claimed_suffix, QLatin1Char('*') + ready_suffix},
                                       QDir::Files).size());
}

} // namespace desk
