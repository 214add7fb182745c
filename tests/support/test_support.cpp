#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kntest {
QString sourceDir() { return QStringLiteral(KN_SOURCE_DIR); }
QString buildDir() { return QStringLiteral(KN_BUILD_DIR); }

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

void end_with_test(QProcess& p)
{
    const pid_t test = ::getpid();
    p.setChildProcessModifier([test] {
        // In the child, between fork and exec: async-signal-safe calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the line above: then the child is another's already.
        if (::getppid() != test)
            ::_exit(127);
    });
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}

void hand_over(const QString& path, const QByteArray& bytes, bool replace)
{
    const QString part = path + ".part";
    writeFile(part, bytes);
    if (replace)
        QFile::remove(path);
    ASSERT_TRUE(QFile::rename(part, path)) << path.toStdString();
}

void write_pdf(const QString& path, const QStringList& lines)
{
    QPdfWriter pdf(path);
    pdf.setResolution(300);
    QPainter p(&pdf);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    p.setFont(font);
    const int step = p.fontMetrics().lineSpacing();
    int y = step;
    for (const QString& line : lines) {
        p.drawText(0, y, line);
        y += step;
    }
    p.end();
}

QByteArray run(const QString& program, const QStringList& args, int* exit_code)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " does not start";
        return {};
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    if (exit_code)
        *exit_code = p.exitCode();
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 && !exit_code)
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " failed: " << err.toStdString();
    return p.readAllStandardOutput();
}

QString pdf_text(const QString& pdf)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
}

QString pdf_info(const QString& pdf, const QString& key)
{
    const QString out = QString::fromUtf8(run(QStringLiteral("/usr/bin/pdfinfo"), {pdf}));
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

QString python(const QString& script, const QStringList& args)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args));
}

QString zbar(const QString& picture)
{
    int rc = 0;
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/zbarimg"), {QStringLiteral("--quiet"), picture}, &rc)).trimmed();
}

}

namespace kntest {

Watchdog::Watchdog(int seconds, const char* what)
    : thread_([this, seconds, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
              std::fprintf(stderr, "still waiting after %d s: %s\n", seconds, what);
              std::fflush(stderr);
              std::_Exit(1);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

} // namespace kntest
