// The servers a test starts for itself (Firebird, CUPS) end with it: a test process that is killed (a timeout,
// Ctrl+C, SIGKILL) leaves none of them running.
#include "tests/support/cups_queue.h"
#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const char* const hold_env = "KN_TEST_HOLD_SERVERS";

// Whether the process is gone (a zombie no one has reaped yet counts as gone).
bool gone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    const QByteArray stat = kntest::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

QString program_of(qint64 pid)
{
    return QString::fromUtf8(kntest::readFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
}

} // namespace

// The child of the test below: starts the servers, says their process ids and waits to be killed.
TEST(OwnServersHolder, HoldsServersUntilKilled)
{
    const QString said = qEnvironmentVariable(hold_env);
    if (said.isEmpty())
        GTEST_SKIP() << "only as a child of OwnServers.EndWithAKilledTest";
    kntest::FirebirdServer firebird;
    const QString why = firebird.start({});
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    QByteArray pids = "firebird " + QByteArray::number(firebird.pid()) + "\n";
    kntest::CupsQueue cups;
    if (cups.start(QStringLiteral("HeldQ")).isEmpty())
        pids += "cupsd " + QByteArray::number(cups.pid()) + "\n";
    kntest::writeFile(said + ".part", pids);
    ASSERT_TRUE(QFile::rename(said + ".part", said));
    kntest::run_events(300000);
}

TEST(OwnServers, EndWithAKilledTest)
{
    QTemporaryDir dir;
    const QString said = dir.filePath(QStringLiteral("pids"));
    QProcess test;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(hold_env, said);
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::MergedChannels);
    kntest::end_with_test(test);
    test.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=OwnServersHolder.*")});
    ASSERT_TRUE(kntest::wait_until(test, [&] { return QFile::exists(said); }, 120000))
        << test.readAll().toStdString();

    QList<std::pair<QString, qint64>> servers;
    for (const QByteArray& line : kntest::readFile(said).split('\n'))
        if (const QList<QByteArray> w = line.split(' '); w.size() == 2)
            servers.append({QString::fromUtf8(w[0]), w[1].toLongLong()});
    ASSERT_FALSE(servers.isEmpty());
    for (const auto& [name, pid] : servers)
        ASSERT_EQ(program_of(pid), name) << pid;

    ::kill(pid_t(test.processId()), SIGKILL);
    ASSERT_TRUE(test.waitForFinished(30000));
    for (const auto& [name, pid] : servers) {
        EXPECT_TRUE(kntest::wait_until([&] { return gone(pid); }, 30000)) << name.toStdString() << " outlived its test";
        // Not left behind by this test either.
        if (!gone(pid) && program_of(pid) == name)
            ::kill(pid_t(pid), SIGKILL);
    }
}
