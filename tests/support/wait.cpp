#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>

namespace kntest {

bool wait_until(const std::function<bool()>& ready, int ms, int every_ms)
{
    const QDeadlineTimer deadline(ms);
    QCoreApplication* app = QCoreApplication::instance();
    const bool events = app && app->thread() == QThread::currentThread();
    for (;;) {
        if (ready())
            return true;
        if (deadline.hasExpired())
            return false;
        // Events are handled in short steps, so a timer or a pipe is served on time between two asks.
        const QDeadlineTimer next(std::min<qint64>(every_ms, deadline.remainingTime()));
        do {
            if (events)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(ulong(std::clamp<qint64>(next.remainingTime(), 0, 10)));
        } while (!next.hasExpired());
    }
}

bool wait_until(const QProcess& running, const std::function<bool()>& ready, int ms, int every_ms)
{
    bool held = false, ended = false;
    wait_until(
        [&] {
            if ((held = ready()))
                return true;
            ended = running.state() == QProcess::NotRunning;
            return ended;
        },
        ms, every_ms);
    // What an ended program did last may show only now.
    return ended ? ready() : held;
}

void run_events(int ms)
{
    wait_until([] { return false; }, ms, ms);
}

} // namespace kntest
