// Starting programs (argument vectors; a shell only for fixed commands), capturing their output, the process
// list, systemd units, the session kind, printers and the architecture test.
#include "platform/os/os.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

// Passed to posix_spawn so that children get this process's environment.
extern char** environ;

namespace os {

namespace {

// argv for posix_spawn; the byte arrays must outlive the call.
struct Argv {
    // storage owns the encoded bytes and ptrs points into them. All pushes to storage come before
    // ptrs is filled, so the pointers stay valid.
    std::vector<QByteArray> storage;
    std::vector<char*> ptrs;
    Argv(const QString& program, const QStringList& args)
    {
        storage.push_back(QFile::encodeName(program));
        for (const QString& a : args)
            storage.push_back(a.toLocal8Bit());
        for (QByteArray& s : storage)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

// Starts the program by its path with posix_spawn, which does no PATH search. null_streams sends
// all three standard streams to /dev/null. Otherwise out_fd, when 0 or more, becomes both stdout
// and stderr, and stdin is inherited. A non-empty folder becomes the child's working folder.
// Returns the pid, or -1.
pid_t spawn(const QString& program, const QStringList& args, const QString& folder, int out_fd, bool null_streams)
{
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0)
        return -1;
    if (null_streams) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    } else if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    }
    const QByteArray dir = QFile::encodeName(folder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&fa, dir.constData());
    Argv argv(program, args);
    const QByteArray path = QFile::encodeName(program);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.constData(), &fa, nullptr, argv.ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Blocks until the child ends. Returns its exit status, or -1 when a signal killed it or waitpid
// failed.
int wait_for(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

// Reads at most PATH_MAX bytes of a link target. A /proc/<pid>/exe link to a removed file ends in
// " (deleted)", and those 10 characters are cut so the name compares with names on disk.
QString read_link(const QString& path)
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, PATH_MAX);
    if (n <= 0)
        return {};
    QString s = QString::fromLocal8Bit(buf, int(n));
    if (s.endsWith(QStringLiteral(" (deleted)")))
        s.chop(10);
    return s;
}

bool is_executable_file(const QFileInfo& fi)
{
    return fi.exists() && fi.isFile() && fi.isExecutable();
}

// -1 means no override, so the environment decides; 0 or 1 is an answer forced by
// set_remote_session.
int g_remote_mode = -1;

}  // namespace

// A name holding a slash is checked as a path. Otherwise the current folder is tried before PATH,
// so a program in the working folder wins over one of the same name on PATH. Returns an absolute
// path or an empty string.
QString find_program(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return is_executable_file(fi) ? fi.absoluteFilePath() : QString();
    }
    const QFileInfo here(QDir::current().filePath(program));
    if (is_executable_file(here))
        return here.absoluteFilePath();
    return QStandardPaths::findExecutable(program);
}

// stdout and stderr share one pipe, so the result interleaves both. *exit_code stays -1 unless the
// program ran and exited normally.
QString capture(const QString& program, const QStringList& args, const QString& folder, int* exit_code)
{
    if (exit_code)
        *exit_code = -1;
    int p[2];
    // O_CLOEXEC keeps both pipe ends out of the child, apart from the dup2 copies on descriptors 1
    // and 2.
    if (::pipe2(p, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = spawn(program, args, folder, p[1], false);
    ::close(p[1]);
    if (pid <= 0) {
        ::close(p[0]);
        return {};
    }
    QByteArray out;
    char buf[255];
    for (;;) {
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, int(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(p[0]);
    // The child is reaped only after its output is drained. A child writing more than the pipe
    // holds therefore never waits on a full pipe.
    const int code = wait_for(pid);
    if (exit_code)
        *exit_code = code;
    return QString::fromUtf8(out);
}

// The whole command is one argument to sh -c, so the shell parses it. No exit code is passed back.
QString capture_shell(const QString& command, const QString& folder)
{
    return capture(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, folder);
}

// The program runs detached through QProcess, so there is nothing to reap, and all three streams
// go to the null device. *pid receives its id when pid is non-null.
bool start_detached(const QString& program, const QStringList& args, const QString& folder, qint64* pid)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached(pid);
}

// First ends any child this object already owns, then takes other's pid and leaves other with -1,
// so only one object ever reaps it.
Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        end();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// A child that has already exited is only reaped. One still running (WNOHANG gives 0) is killed
// with SIGKILL and waited for, so no zombie remains. A pid_ of 0 or less means nothing is owned.
void Child::end()
{
    if (pid_ <= 0)
        return;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
        ::kill(pid_, SIGKILL);
        do
            r = ::waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
    }
    pid_ = -1;
}

Child start_child(const QString& program, const QStringList& args, const QString& folder)
{
    // A failed spawn yields a Child holding -1, which child_ended reports as ended at once.
    return Child(spawn(program, args, folder, -1, true));
}

// Checks without blocking. EINTR counts as still running, and any other waitpid error counts as
// ended with exit code -1. Once this returns true, pid_ is cleared so Child::end does not wait
// again.
bool child_ended(Child& child, int* exit_code)
{
    if (child.pid_ <= 0)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(child.pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    if (exit_code)
        *exit_code = (r == child.pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    child.pid_ = -1;
    return true;
}

// Splits on spaces and tabs outside double quotes. Quotes group text and are dropped, and ""
// inside quotes gives one quote. have lets an empty pair of quotes yield an empty argument.
// Example: a "b c" "" d""e gives [a, b c, (empty), de]; inside quotes, "x""y" gives x"y.
QStringList split_parameters(const QString& text)
{
    QStringList out;
    QString cur;
    bool quoted = false;
    bool have = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cur += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (have)
                out << cur;
            cur.clear();
            have = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            have = true;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        out << cur;
    return out;
}

// Collects numeric /proc entries owned by the real user id, together with their executable path.
// Entries whose exe link cannot be read are skipped. QDir sorts the names as text ("10" before
// "9"), so the list is re-sorted by pid.
QList<ProcessInfo> own_processes()
{
    QList<ProcessInfo> list;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        struct stat st;
        const QString dir = QStringLiteral("/proc/") + e;
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QString exe = read_link(dir + QStringLiteral("/exe"));
        if (exe.isEmpty())
            continue;
        list.append(ProcessInfo{pid_t(pid), exe});
    }
    std::sort(list.begin(), list.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return list;
}

// A pid of 0 or less is refused, since kill with such a value targets process groups.
bool kill_process(pid_t pid)
{
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

// comm holds at most 15 characters, so the name is cut to 15 before comparing. A longer name also
// needs a readable exe link ending in the full name. An unreadable link is accepted on the comm
// match alone.
bool process_running(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(e));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString c = QString::fromLocal8Bit(comm.readAll()).trimmed();
            if (!c.isEmpty() && c == name.left(15)) {
                const QString exe = read_link(QStringLiteral("/proc/%1/exe").arg(e));
                // comm is cut to 15 characters; where the program file can be read it decides.
                if (exe.isEmpty() || name.size() <= 15 || QFileInfo(exe).fileName() == name)
                    return true;
            }
        }
    }
    return false;
}

// Asks systemctl show for LoadState and ActiveState. Returns 0 when systemctl is absent or fails,
// when the unit is not loaded, or when the state is unknown. Otherwise it returns 1 for inactive
// or failed, 2 for activating, 3 for deactivating and 4 for active or reloading. "--" keeps a unit
// name starting with '-' from being read as an option.
int unit_state(const QString& unit)
{
    if (unit.isEmpty())
        return 0;
    const QString systemctl = find_program(QStringLiteral("systemctl"));
    if (systemctl.isEmpty())
        return 0;
    int code = -1;
    const QString out = capture(systemctl,
                                {QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                 QStringLiteral("--property=ActiveState"), QStringLiteral("--"), unit},
                                QStringLiteral("/"), &code);
    if (code != 0)
        return 0;
    QString load, active;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        // "LoadState=" is 10 characters and "ActiveState=" 12, the lengths that mid skips.
        if (line.startsWith(QStringLiteral("LoadState=")))
            load = line.mid(10).trimmed();
        else if (line.startsWith(QStringLiteral("ActiveState=")))
            active = line.mid(12).trimmed();
    }
    if (load != QStringLiteral("loaded"))
        return 0;
    if (active == QStringLiteral("active") || active == QStringLiteral("reloading"))
        return 4;
    if (active == QStringLiteral("inactive") || active == QStringLiteral("failed"))
        return 1;
    if (active == QStringLiteral("activating"))
        return 2;
    if (active == QStringLiteral("deactivating"))
        return 3;
    return 0;
}

// An override from set_remote_session wins; otherwise a non-empty XRDP_SESSION means remote.
bool remote_session()
{
    if (g_remote_mode >= 0)
        return g_remote_mode == 1;
    return !qEnvironmentVariableIsEmpty("XRDP_SESSION");
}

// A negative mode clears the override; any other nonzero value forces remote.
void set_remote_session(int mode)
{
    g_remote_mode = mode < 0 ? -1 : (mode ? 1 : 0);
}

// True only for a build with 4-byte pointers on a kernel whose machine name holds "64" or is
// "s390x". Example: a 32-bit build on "x86_64" gives true. Throws std::runtime_error when uname
// fails.
bool is_32bit_on_64bit()
{
    struct utsname u;
    if (::uname(&u) != 0)
        throw std::runtime_error("Invalid handle");
    const QByteArray machine(u.machine);
    const bool kernel64 = machine.contains("64") || machine == "s390x";
    return sizeof(void*) == 4 && kernel64;
}

}  // namespace os
