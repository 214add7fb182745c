// SIGTERM and SIGINT end either program cleanly, whether they come during its start-up (held where the data
// module loads the mail library) or once its message loop runs: exit code 0, no box, the copy counted out by
// the data module's end; a signal during the start-up ends the program before its window is ever shown.
#include "tests/road/road_support.h"

#include "common/qvmtools_sys.h"
#include "tests/support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>

using namespace roadtest;

namespace {

enum class When { StartUp, Loop };

struct EndCase {
    const char* program;
    int signal;
    When when;
};

// True while `signal` waits to be handled by the process.
bool signal_pending(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (signal - 1)))
                return true;
    return false;
}

// The running-copy counts of the folder's programs: pid -> count.
QMap<qint64, int> running_copies(const RoadFolder& folder)
{
    QMap<qint64, int> counts;
    QDirIterator it(folder.runtime() + "/qvm-counters", QDir::Files);
    while (it.hasNext())
        for (const QString& line : QString::fromUtf8(kntest::readFile(it.next())).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(' ', Qt::SkipEmptyParts);
            if (f.size() >= 3)
                counts[f.first().toLongLong()] = f.last().toInt();
        }
    return counts;
}

// What the main window's first activation leaves: the connector's staging database, the desk's list settings.
bool window_activated(const RoadFolder& folder, const QString& program)
{
    if (program == "kanitro")
        return QFile::exists(folder.root() + "dbs/connector.fdb");
    const QString personal = folder.root() + "personal/" + windows_user() + "/settings.ini";
    return QString::fromUtf8(kntest::readFile(personal)).contains("order_lines=");
}

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.program << (c.signal == SIGTERM ? " SIGTERM" : " SIGINT")
         << (c.when == When::StartUp ? " during the start-up" : " in the loop");
}

class EndSignals : public ::testing::TestWithParam<EndCase> {};

}  // namespace

TEST_P(EndSignals, EndTheProgramCleanly)
{
    const EndCase c = GetParam();
    const QString program = QString::fromLatin1(c.program);
    RoadFolder folder;
    // The mail library holds the start-up unless it finds "start_go" already there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KN_HOLD_START_LIBRARY), folder.root() + "vorlipa.so"));
    QFile go(folder.root() + "start_go");
    if (c.when == When::Loop) {
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
    }
    QProcess& p = folder.start(program);
    const qint64 pid = p.processId();

    if (c.when == When::StartUp) {
        ASSERT_TRUE(wait_until(p, [&] { return QFile::exists(folder.root() + "start_held"); }))
            << "the start-up never loaded the mail library";
        ::kill(pid_t(pid), c.signal);
        // Let the start-up go on only once the signal was taken.
        ASSERT_TRUE(wait_until(p, [&] { return !signal_pending(pid, c.signal); }, 30000));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
    } else {
        ASSERT_TRUE(wait_until(p, [&] { return window_activated(folder, program); })) << "never shown";
        ::kill(pid_t(pid), c.signal);
    }

    ASSERT_TRUE(p.waitForFinished(60000)) << "still running after the signal";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(window_activated(folder, program), c.when == When::Loop);
    // The data module's end ran, the last of what the program made: it counted this copy out.
    EXPECT_EQ(running_copies(folder).value(pid, 0), 0);
    EXPECT_EQ(folder.boxes(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, EndSignals,
    ::testing::Values(EndCase{"kanitro", SIGTERM, When::StartUp}, EndCase{"kanitro", SIGINT, When::StartUp},
                      EndCase{"kanitro", SIGTERM, When::Loop}, EndCase{"dirarovuzur", SIGTERM, When::StartUp},
                      EndCase{"dirarovuzur", SIGINT, When::StartUp}, EndCase{"dirarovuzur", SIGINT, When::Loop}),
    [](const ::testing::TestParamInfo<EndCase>& info) {
        return std::string(info.param.program) + (info.param.signal == SIGTERM ? "_SIGTERM" : "_SIGINT") +
               (info.param.when == When::StartUp ? "_DuringStartUp" : "_InTheLoop");
    });
