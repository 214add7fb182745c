// Application-wide facts: title, terminating mark, hard exit, program file, names and folders.
#include "platform/os/os.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <atomic>
#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {
// Written by mark_terminating; terminating() also reports true once Qt's application is closing
// down.
std::atomic<bool> g_terminating{false};
}

QString application_title()
{
    return QGuiApplication::applicationDisplayName();
}

void set_application_title(const QString& title)
{
    QGuiApplication::setApplicationDisplayName(title);
}

void mark_terminating()
{
    g_terminating = true;
}

bool terminating()
{
    return g_terminating || QCoreApplication::closingDown();
}

void exit_now(int code)
{
    ::_exit(code);
}

QString program_file()
{
    char buf[PATH_MAX + 1];
    // readlink writes no terminating NUL, so the returned length is used; Qt's path is the
    // fallback when it fails.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n > 0)
        return QString::fromLocal8Bit(buf, int(n));
    return QCoreApplication::applicationFilePath();
}

QString program_dir()
{
    QString dir = QFileInfo(program_file()).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString user_name()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit; anything below 1024 becomes 16384.
    if (size < 1024)
        size = 16384;
    QByteArray buf(int(size), '\0');
    struct passwd pw;
    struct passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user is not found, hence both checks.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), size_t(buf.size()), &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    // A user the password database does not name (a directory service that is down, a container) is still
    // this one user and not every other unnamed one: its number, as "ls -l" shows it.
    return QString::number(::geteuid());
}

QString computer_name()
{
    // Zero-filled and one byte larger than the size passed, so the name stays terminated even if
    // gethostname truncates it.
    char buf[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

QString app_data_dir()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used; trailing slashes are trimmed, but a lone "/" is
    // kept.
    QString dir = (!xdg.isEmpty() && xdg.startsWith(QLatin1Char('/'))) ? xdg : QDir::homePath() + QStringLiteral("/.local/share");
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString runtime_dir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/')) {
        struct stat st;
        // XDG_RUNTIME_DIR is used only when it is absolute and names an existing directory.
        if (::stat(xdg.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            QString dir = QString::fromLocal8Bit(xdg);
            while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
                dir.chop(1);
            return dir;
        }
    }
    // No session folder: a private one under the temporary folder, refused when someone else planted it.
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st;
    // lstat does not follow links, so a symlink fails S_ISDIR, and a folder that already existed
    // must belong to this user.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // Group or other permission bits on an existing folder are cleared to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return dir;
}

QString safe_file_name(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        // ASCII letters, digits, '.', '_', '-' and every byte of 0x80 or above stay; anything else
        // becomes %XX, e.g. "/" gives "%2F" and a space "%20".
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                           u == '_' || u == '-' || u >= 0x80;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        }
    }
    // A leading dot is escaped, so ".." becomes "%2E." and no name is hidden or a folder alias; an
    // empty text gives "%".
    if (out.startsWith('.'))
        out = "%2E" + out.mid(1);
    if (out.isEmpty())
        out = "%";
    // File names hold 255 bytes; "~" never occurs in an escaped name, so hashed names stay apart from them.
    if (out.size() > 180) {
        int cut = 100;
        // Backs off from byte 100 over UTF-8 continuation bytes (10xxxxxx) so no character is
        // split; the result is at most 100 + 1 + 64 bytes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out = out.left(cut) + '~' + QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex();
    }
    return QString::fromUtf8(out);
}

bool make_world_writable_dir(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty() || ::mkdir(path.constData(), 0777) != 0)
        return false;
    ::chmod(path.constData(), 0777);  // the umask must not narrow it
    return true;
}

void restrict_umask()
{
    // The umask can only be read by setting it; it is read with 0 and set back with S_IWOTH added,
    // so 022 stays 022 and 0 becomes 002.
    const mode_t m = ::umask(0);
    ::umask(m | S_IWOTH);
}

void settle_time_zone()
{
    // Only when TZ is empty or unset and /etc/localtime is readable; the leading ":" makes the C
    // library read the file named after it.
    if (qEnvironmentVariableIsEmpty("TZ") && ::access("/etc/localtime", R_OK) == 0)
        qputenv("TZ", ":/etc/localtime");
}

}  // namespace os
