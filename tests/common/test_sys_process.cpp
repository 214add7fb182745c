// System tools across processes: the running-copy counter and ending processes by program name.
#include "common/qvmtools.h"
#include "platform/os/os.h"
#include "tests/common/test_sys_probe.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using kntest::Probe;

namespace {

class SysProcesses : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    }
    QTemporaryDir runtime_;
    QProcessEnvironment env_;
};

}  // namespace

TEST_F(SysProcesses, CounterCountsCopiesInAndOut)
{
    Probe a({QStringLiteral("count")}, env_);
    EXPECT_EQ(a.line(), QStringLiteral("1"));
    {
        Probe b({QStringLiteral("count")}, env_);
        EXPECT_EQ(b.line(), QStringLiteral("2"));
        b.send(QStringLiteral("out"));
        EXPECT_EQ(b.line(), QStringLiteral("1"));
    }
    Probe c({QStringLiteral("count")}, env_);
    EXPECT_EQ(c.line(), QStringLiteral("2"));
}

TEST_F(SysProcesses, CopyKilledWithoutCountingOutStopsCounting)
{
    Probe a({QStringLiteral("count")}, env_);
    EXPECT_EQ(a.line(), QStringLiteral("1"));
    Probe b({QStringLiteral("count")}, env_);
    EXPECT_EQ(b.line(), QStringLiteral("2"));
    b.kill();
    Probe c({QStringLiteral("count")}, env_);
    EXPECT_EQ(c.line(), QStringLiteral("2"));
    a.kill();
    c.kill();
    Probe d({QStringLiteral("count")}, env_);
    EXPECT_EQ(d.line(), QStringLiteral("1"));  // starts again once no copy runs
}

TEST_F(SysProcesses, CounterInThisProcess)
{
    kntest::EnvScope runtime("XDG_RUNTIME_DIR", runtime_.path());
    EXPECT_EQ(instance_count(false), 1);
    EXPECT_EQ(instance_count(false), 2);
    EXPECT_EQ(instance_count(true), 1);
    EXPECT_EQ(instance_count(true), 0);
    // A copy of another program file has a counter of its own.
    EXPECT_EQ(os::change_running_count(QStringLiteral("/opt/erp/other"), false), 1);
    EXPECT_EQ(instance_count(false), 1);
}

TEST_F(SysProcesses, CounterUnusableGivesZero)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-folder"));
    kntest::writeFile(file, "x");
    kntest::EnvScope runtime("XDG_RUNTIME_DIR", file);
    kntest::EnvScope tmp("TMPDIR", file);
    EXPECT_EQ(instance_count(false), 0);
}

TEST_F(SysProcesses, KillProcessesEndsEveryCopyByNameOrPath)
{
    // A private copy of the probe, so no other test's processes share its name.
    QTemporaryDir dir;
    const QString name = QStringLiteral("probe_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString path = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(kntest::probePath(), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_FALSE(kill_processes(name));  // none runs yet

    Probe a(path, {QStringLiteral("lock"), QStringLiteral("one")}, env_);
    Probe b(path, {QStringLiteral("lock"), QStringLiteral("two")}, env_);
    ASSERT_EQ(a.line(), QStringLiteral("locked"));
    ASSERT_EQ(b.line(), QStringLiteral("locked"));
    EXPECT_TRUE(kill_processes(name.toUpper()));  // ASCII letters compared ignoring case
    EXPECT_TRUE(a.finished());
    EXPECT_TRUE(b.finished());
    EXPECT_EQ(a.exitStatus(), QProcess::CrashExit);

    Probe c(path, {QStringLiteral("lock"), QStringLiteral("three")}, env_);
    ASSERT_EQ(c.line(), QStringLiteral("locked"));
    EXPECT_TRUE(kill_processes(path));  // by full path
    EXPECT_TRUE(c.finished());

    EXPECT_FALSE(kill_processes(QStringLiteral("no_such_program_4711")));
}

namespace {

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 once the process is gone.
char process_state(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

}  // namespace

TEST(SysChild, ItsOwnerLeavesNoProcessBehind)
{
    // Left running by an early return: killed and reaped.
    pid_t running = -1;
    {
        os::Child c = os::start_child(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, QString());
        ASSERT_TRUE(c.started());
        running = c.pid();
        EXPECT_NE(process_state(running), 0);
    }
    EXPECT_EQ(process_state(running), 0);

    // Ended but never asked after (a zombie): reaped.
    pid_t ended = -1;
    {
        os::Child c = os::start_child(QStringLiteral("/bin/true"), {}, QString());
        ASSERT_TRUE(c.started());
        ended = c.pid();
        kntest::wait_until([&] { return process_state(ended) == 'Z'; }, 20000, 5);
        ASSERT_EQ(process_state(ended), 'Z');
    }
    EXPECT_EQ(process_state(ended), 0);

    // Moved: one owner, the last one ends it.
    os::Child a = os::start_child(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, QString());
    const pid_t moved = a.pid();
    os::Child b = std::move(a);
    EXPECT_FALSE(a.started());
    EXPECT_EQ(b.pid(), moved);
    b = os::Child();
    EXPECT_EQ(process_state(moved), 0);

    // Waited for to its end as before: the exit code, and nothing left to end.
    os::Child w = os::start_child(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, QString());
    int code = -1;
    kntest::wait_until([&] { return os::child_ended(w, &code); }, 20000, 5);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(w.started());
}
