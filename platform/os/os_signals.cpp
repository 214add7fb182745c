// Ending the message loop on SIGTERM and SIGINT through a socket pair, since a signal handler may do
// nothing but write a byte.
#include "platform/os/os.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace os {
namespace {

int signal_pipe[2] = {-1, -1};
std::atomic<bool> requested{false};

void on_end_signal(int)
{
    requested = true;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &c, 1);
}

} // namespace

void take_end_signals()
{
    if (signal_pipe[1] < 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void end_loop_on_signals()
{
    auto* app = QCoreApplication::instance();
    if (!app || signal_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buf[16];
        while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
        }
        // A wait for an outside program stops as soon as the program is marked as ending.
        mark_terminating();
        // exit, not quit: quit first asks every window to close, and a main window may refuse.
        QCoreApplication::exit(0);
    });
    take_end_signals();
}

bool end_requested() { return requested; }


} // namespace os
