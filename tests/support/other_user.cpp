/*
 * Runs code or programs as another uid and gid. as_user forks and switches ids in the child, while
 * start_as hands the switch to setpriv.
 */
#include "tests/support/other_user.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kntest {

// Only an effective uid of 0 may call setgroups, setgid and setuid for arbitrary ids.
bool can_switch_user() { return ::geteuid() == 0; }

int as_user(const Account& who, const std::function<int()>& work)
{
    // The primary group also goes into the supplementary list, so the child holds it both ways.
    std::vector<gid_t> groups{who.gid};
    groups.insert(groups.end(), who.groups.begin(), who.groups.end());
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The groups first: once the user is taken, they can no longer be changed.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)
            ::_exit(99);
        // 98 stays the exit code when work throws.
        int code = 98;
        try {
            code = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        } catch (...) {
        }
        // _exit skips flushing stdio, so the message is flushed by hand first.
        std::fflush(stderr);
        ::_exit(code);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, and any other error gives -1.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void start_as(QProcess& p, const Account& who, const QString& program, const QStringList& args)
{
    QStringList groups{QString::number(who.gid)};
    for (const gid_t g : who.groups)
        groups << QString::number(g);
    // Taking another user clears the signal the program gets when the test ends: setpriv sets it again.
    end_with_test(p);
    // For example, uid 1001, gid 1001 and groups {50} give --reuid=1001 --regid=1001
    // --groups=1001,50 before the program and its arguments.
    p.start(QStringLiteral("/usr/bin/setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(who.uid),
                                                            QStringLiteral("--regid=%1").arg(who.gid),
                                                            QStringLiteral("--groups=") + groups.join(u','),
                                                            QStringLiteral("--pdeathsig=KILL"), QStringLiteral("--")} +
                                                    QStringList{program} + args);
}

} // namespace kntest
