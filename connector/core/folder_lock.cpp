/*
 * Holds the folder lock for as long as this object lives. hold opens the lock file once and keeps
 * the descriptor, then tries a non-blocking exclusive flock; closing the descriptor in the
 * destructor releases it. The holder writes who it is into the file so that others can read it.
 */
#include "connector/core/folder_lock.h"

#include "platform/os/os.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace intake {

folder_lock::folder_lock(const QString& folder)
    : path_(QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(QLatin1String(lock_file_name)))
{
}

folder_lock::~folder_lock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool folder_lock::hold()
{
    // Once the lock is held, no further system call is made.
    if (held_)
        return true;
    const QByteArray p = QFile::encodeName(path_);
    if (fd_ < 0) {
        // Readable by everyone, so that a second user's connector can wait on it; a read-only descriptor
        // takes an flock as well.
        fd_ = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        // When the file cannot be opened for writing, the lock is still taken through a read-only
        // descriptor.
        if (fd_ < 0)
            fd_ = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            return false;
    }
    // While another process holds the lock this fails at once, and the descriptor is kept for the
    // next try.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return false;
    held_ = true;
    const QByteArray who = (os::user_name() + QStringLiteral(" on ") + os::computer_name()
                            + QStringLiteral(", process ") + QString::number(::getpid()))
                               .toUtf8();
    // A failed truncate or write still leaves the lock held; only holder() loses the name.
    if (::ftruncate(fd_, 0) == 0)
        (void)::pwrite(fd_, who.constData(), size_t(who.size()), 0);
    return true;
}

QString folder_lock::holder() const
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the first 512 bytes are read.
    return QString::fromUtf8(f.read(512)).trimmed();
}

} // namespace intake
