#include "common/qvmtools_ini.h"
#include "common/qvmtools_text.h"
#include "common/formats/qvmbasics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

tools_file_error::tools_file_error(const QString& path, const QString& reason)
    : std::runtime_error((reason + QStringLiteral(": ") + path).toStdString()), path_(path), reason_(reason)
{
}

namespace {

const QByteArray utf8_bom("\xEF\xBB\xBF", 3);

bool same_name(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Whole-file read: missing file = no bytes; a folder or an unreadable file is an error.
bool read_bytes(const QString& path, QByteArray* bytes)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return false;
    if (fi.isDir())
        throw tools_file_error(path, QStringLiteral("Is a folder"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw tools_file_error(path, QStringLiteral("Cannot open file: ") + f.errorString());
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw tools_file_error(path, QStringLiteral("Cannot read file: ") + f.errorString());
    return true;
}

QString decode_utf8(QByteArray bytes)
{
    if (bytes.startsWith(utf8_bom))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// The mode of a new settings file: owner and group only, and the group only where the folder lets it in
// (a file in a private folder stays private).
mode_t new_file_mode(const QString& path)
{
    struct stat dir {};
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folder.constData(), &dir) == 0 && (dir.st_mode & (S_IRGRP | S_IXGRP)) == 0)
        return S_IRUSR | S_IWUSR;
    return S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
}

// Writes the file's new text into the file itself, keeping its owner, group and mode: the users of a shared
// folder each write files the others made.
void write_in_place(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw tools_file_error(path, QStringLiteral("Cannot open file: ") + QString::fromLocal8Bit(::strerror(errno)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = QString::fromLocal8Bit(::strerror(errno));
            ::close(fd);
            throw tools_file_error(path, QStringLiteral("Cannot write file: ") + why);
        }
        done += n;
    }
    const bool ok = ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fdatasync(fd) == 0;
    const QString why = ok ? QString() : QString::fromLocal8Bit(::strerror(errno));
    ::close(fd);
    if (!ok)
        throw tools_file_error(path, QStringLiteral("Cannot write file: ") + why);
}

// Replaces the file: a temporary file in the same folder, given the old file's owner, group and mode, renamed
// over it, so that a failed write leaves the old file as it was. Where the new file cannot be given the old
// one's owner and group (another user's file), or the folder takes no new file, the file is written in place.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    const QFileInfo fi(path);
    if (fi.exists() && (fi.isDir() || !fi.isWritable()))
        throw tools_file_error(path, QStringLiteral("Cannot write file: permission denied"));
    struct stat old {};
    const QByteArray name = QFile::encodeName(path);
    const bool existed = ::stat(name.constData(), &old) == 0;
    // Settings hold database passwords: never for others, whatever the umask.
    const mode_t mode = existed ? (old.st_mode & 0770) : new_file_mode(path);
    if (existed && old.st_uid != ::geteuid() && ::geteuid() != 0) {
        write_in_place(path, bytes);
        return;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (existed) {
            write_in_place(path, bytes);
            return;
        }
        throw tools_file_error(path, QStringLiteral("Cannot create file: ") + f.errorString());
    }
    const int fd = f.handle();
    if (existed && fd >= 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not a member of the file's group: the new file would lock that group out.
        f.cancelWriting();
        write_in_place(path, bytes);
        return;
    }
    if (!existed && fd >= 0) {
        // A new file belongs to its folder's group (the shop's users), where the writer is one of them.
        struct stat dir {};
        if (::stat(QFile::encodeName(fi.absolutePath()).constData(), &dir) == 0 && dir.st_gid != ::getegid())
            (void)::fchown(fd, uid_t(-1), dir.st_gid);
    }
    if (fd >= 0)
        ::fchmod(fd, mode);
    if (f.write(bytes) != bytes.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        throw tools_file_error(path, QStringLiteral("Cannot write file: ") + why);
    }
    if (!f.commit())
        throw tools_file_error(path, QStringLiteral("Cannot write file: ") + f.errorString());
}

// Serialises the writers of one folder (both programs share the program folder's files); readers share it,
// since a file may be written in place.
class folder_lock {
public:
    explicit folder_lock(const QString& file, bool shared = false)
    {
        const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
        fd_ = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, shared ? LOCK_SH : LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~folder_lock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

private:
    int fd_ = -1;
};

struct ini_section {
    QString name;
    QStringList lines; // "key=value" lines and other lines, in file order
};

struct mem_ini {
    QList<ini_section> sections;

    ini_section* section(const QString& name)
    {
        for (ini_section& s : sections)
            if (same_name(s.name, name))
                return &s;
        return nullptr;
    }

    static qsizetype key_index(const ini_section& s, const QString& key)
    {
        for (qsizetype i = 0; i < s.lines.size(); ++i) {
            const qsizetype eq = s.lines.at(i).indexOf(QLatin1Char('='));
            if (eq >= 0 && same_name(s.lines.at(i).left(eq), key))
                return i;
        }
        return -1;
    }

    bool read(const QString& sec, const QString& key, QString* value)
    {
        ini_section* s = section(sec);
        if (!s)
            return false;
        const qsizetype i = key_index(*s, key);
        if (i < 0)
            return false;
        const QString& line = s->lines.at(i);
        *value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        return true;
    }

    void write(const QString& sec, const QString& key, const QString& value)
    {
        ini_section* s = section(sec);
        if (!s) {
            sections.append({sec, {}});
            s = &sections.last();
        }
        const QString line = key + QLatin1Char('=') + value;
        const qsizetype i = key_index(*s, key);
        if (i >= 0)
            s->lines[i] = line;
        else
            s->lines.append(line);
    }

    static mem_ini parse(const QString& text)
    {
        mem_ini ini;
        ini_section* cur = nullptr;
        bool skipping = false;
        for (const QString& raw : split_lines(text)) {
            const QString s = trim_blanks(raw);
            if (s.isEmpty() || s.at(0) == QLatin1Char(';'))
                continue;
            if (s.at(0) == QLatin1Char('[') && s.size() >= 2 && s.back() == QLatin1Char(']')) {
                const QString name = s.mid(1, s.size() - 2);
                if (ini.section(name)) {
                    // A section that occurs again is ignored together with its lines.
                    cur = nullptr;
                    skipping = true;
                } else {
                    ini.sections.append({name, {}});
                    cur = &ini.sections.last();
                    skipping = false;
                }
                continue;
            }
            if (!cur || skipping)
                continue;
            const qsizetype eq = s.indexOf(QLatin1Char('='));
            if (eq >= 0)
                cur->lines << trim_blanks(s.left(eq)) + QLatin1Char('=') + trim_blanks(s.mid(eq + 1));
            else
                cur->lines << s;
        }
        return ini;
    }

    QByteArray serialise() const
    {
        QString out;
        for (const ini_section& s : sections) {
            out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
            for (const QString& l : s.lines)
                out += l + QStringLiteral("\r\n");
            out += QStringLiteral("\r\n");
        }
        return utf8_bom + out.toUtf8();
    }
};

mem_ini load(const QString& file)
{
    QByteArray bytes;
    if (!read_bytes(file, &bytes))
        return {};
    return mem_ini::parse(decode_utf8(bytes));
}

bool is_ascii_letter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Splits "host[/port]:path" into its host part and path. False for a local path: a Windows path with
// its drive letter, a Unix path, or a text without ":".
bool split_connection(const QString& c, QString* host_part, QString* path)
{
    if (c.size() >= 2 && is_ascii_letter(c.at(0)) && c.at(1) == QLatin1Char(':'))
        return false;
    if (c.startsWith(QLatin1Char('/')) || c.startsWith(QLatin1Char('\\')))
        return false;
    const qsizetype colon = c.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    *host_part = c.left(colon);
    *path = c.mid(colon + 1);
    return true;
}

} // namespace

QString ini_escape(const QString& text, int direction)
{
    QString t = text;
    if (direction == 0) {
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\\+"));
        t.replace(QStringLiteral("\r"), QStringLiteral("\\^"));
    } else if (direction == 1) {
        t.replace(QStringLiteral("\\^"), QStringLiteral("\r"));
        t.replace(QStringLiteral("\\+"), QStringLiteral("\r\n"));
    }
    return t;
}

QString ini_value(const QString& file, const QString& section, const QString& key, const QString& value,
                  grid_col mode)
{
    if (mode == restore) {
        QString stored;
        mem_ini ini;
        {
            folder_lock lock(file, true);
            ini = load(file);
        }
        if (ini.read(section, key, &stored))
            return ini_escape(stored, 1);
    }
    // A write: read again under the folder's lock so that a concurrent writer's change is kept.
    folder_lock lock(file);
    mem_ini ini = load(file);
    QString stored;
    if (mode == restore && ini.read(section, key, &stored))
        return ini_escape(stored, 1);
    stored = trim_blanks(ini_escape(value, 0));
    ini.write(section, key, stored);
    write_bytes(file, ini.serialise());
    return mode == restore ? ini_escape(stored, 1) : value;
}

void add_utf8_bom(const QString& file)
{
    QByteArray bytes;
    if (!read_bytes(file, &bytes))
        throw tools_file_error(file, QStringLiteral("File not found"));
    QString out;
    for (const QString& line : split_lines(decode_utf8(bytes)))
        out += line + QStringLiteral("\r\n");
    write_bytes(file, utf8_bom + out.toUtf8());
}

namespace {
QStringList& notes()
{
    static QStringList n;
    return n;
}

// The first place where "/" + name stands as a whole folder name of the path, ignoring case; -1 when none.
qsizetype folder_name_at(const QString& folder, const QString& name)
{
    const QString needle = QLatin1Char('/') + name;
    for (qsizetype at = folder.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = folder.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + needle.size();
        if (after == folder.size() || folder.at(after) == QLatin1Char('/'))
            return at;
    }
    return -1;
}
} // namespace

void startup_note(const QString& text)
{
    notes() << text;
    qWarning().noquote() << text;
}

QStringList take_startup_notes()
{
    QStringList n;
    n.swap(notes());
    return n;
}

QString lang_file(const QString& program_file)
{
    const QFileInfo fi(program_file);
    const QString program_folder = fi.absolutePath() + QLatin1Char('/');
    QString folder = fi.absolutePath();
    const QString name = fi.completeBaseName();
    qsizetype at = folder.indexOf(QLatin1String("/mobile/"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        folder.replace(at, 8, QStringLiteral("/"));
    // Only a folder named as the program is left out: "kanitro_demo" is a folder of its own.
    if (!name.isEmpty()) {
        at = folder_name_at(folder, name);
        if (at >= 0)
            folder.remove(at, name.size() + 1);
    }
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString ini = base + QStringLiteral("settings.ini");
    const QString section = QStringLiteral("General"), key = QStringLiteral("language"), def = QStringLiteral("el");
    QString code = def;
    try {
        mem_ini m;
        {
            folder_lock lock(ini, true);
            m = load(ini);
        }
        QString stored;
        if (m.read(section, key, &stored)) {
            code = ini_escape(stored, 1);
        } else {
            code = ini_value(ini, section, key, def, restore);
            if (base != program_folder)
                startup_note(QStringLiteral("[General] language=%1 written into %2").arg(code, ini));
        }
    } catch (const tools_file_error& e) {
        // A folder the user may not write (the folder above /opt/kanitro) must not stop the program.
        startup_note(QStringLiteral("%1: %2; the language %3 is used").arg(e.path(), e.reason(), def));
        code = def;
    }
    return base + QStringLiteral("language/") + code + QLatin1Char('/') + name + QStringLiteral(".lng");
}

QString lang_file()
{
    QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (program.isEmpty())
        program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return lang_file(program);
}

QString db_host(const QString& connection, const QString& def)
{
    QString host_part, path;
    if (!split_connection(connection, &host_part, &path))
        return def;
    const qsizetype slash = host_part.indexOf(QLatin1Char('/'));
    return slash >= 0 ? host_part.left(slash) : host_part;
}

int db_port(const QString& connection, int def)
{
    QString host_part, path;
    if (!split_connection(connection, &host_part, &path))
        return def;
    const qsizetype slash = host_part.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return def;
    return digits_to_int(host_part.mid(slash + 1));
}

QString db_path(const QString& connection)
{
    QString host_part, path;
    if (!split_connection(connection, &host_part, &path))
        return connection;
    return path;
}
