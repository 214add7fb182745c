// The delivery-order connector: splash, application, form translator, title, main window, data module, about
// form, then the message loop until "Exit" (or SIGTERM/SIGINT, which end the loop the same way).
#include "kanitrop.h"
#include "Unit4.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "datamodule/splash_.h"
#include "platform/os/os.h"
#include "platform/ui/lng.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};
std::atomic<bool> end_requested{false};

void on_end_signal(int)
{
    end_requested = true;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &c, 1);
}

void take_end_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// SIGTERM and SIGINT end the message loop, so the data module's shutdown runs as after "Exit".
void end_loop_on_signals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
        }
        // A wait for an outside program stops as soon as the program is marked as ending.
        os::mark_terminating();
        // exit, not quit: quit first asks every window to close, and the main window refuses.
        QCoreApplication::exit(0);
    });
    take_end_signals();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs its application object before the first window, so it comes ahead of the splash form.
    QApplication app(argc, argv);
    // The program lives in the notification area: closing the about form must not end it.
    app.setQuitOnLastWindowClosed(false);
    end_loop_on_signals(app);

    // 1.
    auto* splash_form = new Tsplash;
    splash_form->show_and_paint();
    // 3.
    lng::start(lang_file());
    // 4.
    os::set_application_title(QStringLiteral("OVTA connector"));
    // 5.
    auto* main_form = new Tkanitro;
    Tdbs::set_main_form(main_form);
    auto* data_module = new Tdbs(&app);
    // The Firebird client, loaded by the data module's connection, puts its own handler in front of ours,
    // and that one shuts every database attachment down before the data module's shutdown could use it.
    take_end_signals();
    auto* about_form = new Tabout(main_form);
    // 6.
    delete splash_form;

    // 7.
    int rc = 0;
    if (!end_requested) {
        main_form->show();
        rc = app.exec();
    }
    os::mark_terminating();
    delete about_form;
    delete data_module;
    delete main_form;
    return rc;
}
