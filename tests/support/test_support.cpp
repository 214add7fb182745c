/*
 * Gathers helpers for tests: source and build paths, file writing, PDF writing and reading through
 * poppler tools, running programs, tying child processes to the test's life, and a watchdog that
 * ends a hung test binary.
 */
#include "tests/support/test_support.h"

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
#include <gtest/gtest.h>
#include <algorithm>
#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kntest {
// Both paths come from macros set when the tests are compiled.
QString sourceDir() { return QStringLiteral(KN_SOURCE_DIR); }
QString buildDir() { return QStringLiteral(KN_BUILD_DIR); }

void end_with_test(QProcess& p)
{
    // The pid is taken in the parent before fork, so the child compares its parent against the
    // test process itself.
    const pid_t test = ::getpid();
    p.setChildProcessModifier([test] {
        // In the child, between fork and exec: async-signal-safe calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the line above: then the child is another's already.
        if (::getppid() != test)
            ::_exit(127);
    });
}

bool copy_shipped_templates(const QString& program_folder)
{
    const QString shipped = sourceDir() + QStringLiteral("/forms/templates");
    // program_folder is joined without a separator, so it must end with a slash.
    const QString to = program_folder + QStringLiteral("forms/templates/");
    QDir().mkpath(to);
    bool all = true;
    for (const QString& f : QDir(shipped).entryList(QDir::Files)) {
        // QFile::copy does not overwrite, so each target is removed first.
        QFile::remove(to + f);
        // The copy comes before && all, so every file is tried even after one fails.
        all = QFile::copy(shipped + u'/' + f, to + f) && all;
    }
    return all;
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
    // Missing parent folders are created, and an unopenable file throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}

void hand_over(const QString& path, const QByteArray& bytes, bool replace)
{
    // The bytes go to a .part file first and are renamed into place, so a watcher never sees a
    // half-written file.
    const QString part = path + ".part";
    writeFile(part, bytes);
    // QFile::rename fails onto an existing file, so replace removes the target first.
    if (replace)
        QFile::remove(path);
    ASSERT_TRUE(QFile::rename(part, path)) << path.toStdString();
}

void write_pdf(const QString& path, const QStringList& lines, const QList<int>& page_starts)
{
    QPdfWriter pdf(path);
    pdf.setResolution(300);
    QPainter p(&pdf);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    p.setFont(font);
    const int step = p.fontMetrics().lineSpacing();
    // Each line moves down by one line spacing, and y restarts at the top of each page.
    int y = step;
    for (int i = 0; i < lines.size(); ++i) {
        if (page_starts.contains(i)) {
            pdf.newPage();
            y = step;
        }
        p.drawText(0, y, lines[i]);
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
    // Closing standard input lets a program that reads it see its end instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    if (exit_code)
        *exit_code = p.exitCode();
    const QByteArray err = p.readAllStandardError();
    // When the caller asks for the exit code, a non-zero code is theirs to judge and adds no
    // failure.
    if (p.exitCode() != 0 && !exit_code)
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " failed: " << err.toStdString();
    return p.readAllStandardOutput();
}

QString pdf_text(const QString& pdf)
{
    // The - argument makes pdftotext write to standard output, and -layout keeps columns in place.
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
    // rc is requested only so that a non-zero exit from zbarimg is not reported as a test failure.
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/zbarimg"), {QStringLiteral("--quiet"), picture}, &rc)).trimmed();
}

}

namespace kntest {

// The thread waits up to the given number of seconds for the destructor. If it is not signalled by
// then, it names what was awaited and ends the whole process with _Exit, which runs no
// destructors.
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
        // done_ is set under the mutex, so the waiting thread cannot miss it between its check and
        // its wait.
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

} // namespace kntest
