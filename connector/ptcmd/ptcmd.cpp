// ptcmd <pdf> <txt>: the connector's PDF-to-text converter.
//
// Runs poppler's pdftotext (page layout kept, no page-break characters, UTF-8 without a byte-order mark) into a
// temporary file beside <txt> and then renames it to <txt>, so that the connector's file watch never sees a
// half-written text file. A printout already at <txt> is never replaced: the rename waits until the file watch
// has taken it.
// Exit codes: 0 <txt> written; 1 wrong arguments; 2 pdftotext could not read the PDF; 3 pdftotext could not be
// started; 4 pdftotext took too long and was stopped; 5 <txt> could not be written (or stayed taken).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A stuck conversion must not hold the connector's PDF route for ever.
constexpr int time_limit_seconds = 120;
// How long a printout waiting at <txt> may hold the converted one back.
constexpr int place_limit_seconds = 120;

// pdftotext reads a leading "-" as an option.
std::string as_operand(const std::string& path)
{
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

int fail(int code, const std::string& what)
{
    std::fprintf(stderr, "ptcmd: %s\n", what.c_str());
    return code;
}

// Renames `from` to `to` unless `to` exists, waiting while it does. 0 or the errno of the failure.
int place_file(const std::string& from, const std::string& to)
{
    const std::time_t deadline = std::time(nullptr) + place_limit_seconds;
    for (;;) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        int e = errno;
        if (e == EINVAL || e == ENOSYS) {
            // A file system without the no-replace rename: look, then rename.
            struct stat st {};
            if (::lstat(to.c_str(), &st) != 0 && errno == ENOENT)
                return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
            e = EEXIST;
        }
        if (e != EEXIST)
            return e;
        if (std::time(nullptr) > deadline)
            return EEXIST;
        const timespec pause{0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !*argv[1] || !*argv[2])
        return fail(1, "usage: ptcmd <pdf> <txt>");
    const std::string pdf = argv[1];
    const std::string txt = argv[2];

    struct stat st {};
    if (::stat(pdf.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(2, pdf + ": no such file");

    std::string tmp = txt + ".ptcmd-XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return fail(5, tmp + ": " + std::strerror(errno));
    tmp = name.data();
    // mkstemp makes the file private; the text file gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);

    const std::string in = as_operand(pdf);
    const std::string out = as_operand(tmp);
    std::vector<const char*> args = {"pdftotext", "-layout", "-nopgbrk", "-enc", "UTF-8",
                                     in.c_str(),  out.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "pdftotext", nullptr, nullptr, const_cast<char* const*>(args.data()),
                                  environ);
    if (rc != 0) {
        ::unlink(tmp.c_str());
        return fail(3, std::string("pdftotext cannot be started: ") + std::strerror(rc));
    }

    int status = 0;
    const std::time_t deadline = std::time(nullptr) + time_limit_seconds;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            ::unlink(tmp.c_str());
            return fail(3, std::string("pdftotext lost: ") + std::strerror(errno));
        }
        if (std::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::unlink(tmp.c_str());
            return fail(4, pdf + ": pdftotext stopped after " + std::to_string(time_limit_seconds) + " s");
        }
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::unlink(tmp.c_str());
        return fail(2, pdf + ": pdftotext failed");
    }
    if (const int e = place_file(tmp, txt); e != 0) {
        ::unlink(tmp.c_str());
        return fail(5, txt + ": " + std::strerror(e));
    }
    return 0;
}
