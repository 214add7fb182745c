// The single-instance guard: its name, and real copies of a program that take or lose the lock.
#include "common/widgets/JustOne.h"
#include "platform/os/os.h"
#include "tests/common/test_sys_probe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kntest::Probe;

TEST(JustOneName, CleaningAndTheApplicationTitle)
{
    // cleanName drops '/', '\\', ':', '(', ')', '-' and blanks, keeps '.' and '_', and sets the
    // flag. An empty name, or one starting with a blank, gives the application title unchanged and
    // clears the flag.
    const QString app = QStringLiteral("OVTA - Παραγγελίες");
    const struct { QString wanted; QString name; bool cleaned; } cases[] = {
        {QStringLiteral("C:\\data\\erp.fdb") + QStringLiteral("OVTA connector"), QStringLiteral("Cdataerp.fdbOVTAconnector"), true},
        {QStringLiteral("/srv/erp/erp.fdbOVTA connector_nw"), QStringLiteral("srverperp.fdbOVTAconnector_nw"), true},
        {QStringLiteral("a(b)-c/d\\e:f g.h"), QStringLiteral("abcdefg.h"), true},
        {QString(), app, false},
        {QStringLiteral(" lead"), app, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected value, so the check proves cleanName set
        // it.
        bool cleaned = !c.cleaned;
        EXPECT_EQ(TXJustOne::cleanName(c.wanted, app, &cleaned), c.name) << c.wanted.toStdString();
        EXPECT_EQ(cleaned, c.cleaned);
    }
}

namespace {

// Starts copies of the probe program in lock mode, each with XDG_RUNTIME_DIR pointing at this
// test's own temporary folder. A test therefore meets only the locks its own copies take.
class JustOneProcesses : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    }
    Probe* start(const QStringList& args)
    {
        // The fixture owns every probe until the test ends, so each started process stays
        // reachable for later checks, such as kill().
        probes_.push_back(std::make_unique<Probe>(QStringList{QStringLiteral("lock")} + args, env_));
        return probes_.back().get();
    }
    // A copy that must end at once: exit code 0 and not a byte of output.
    void expectEndsSilently(const QStringList& args)
    {
        Probe* p = start(args);
        ASSERT_TRUE(p->finished());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(p->allOutput(), QByteArray());
    }

    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<Probe>> probes_;
};

const QString kName = QStringLiteral("/srv/erp/erp.fdbOVTA connector");

}  // namespace

TEST_F(JustOneProcesses, SecondCopyEndsAtOnceAnotherSeventhParameterRuns)
{
    // The first copy reports locked. The rest of the test counts on it holding the lock while
    // later copies start.
    ASSERT_EQ(start({kName})->line(), QStringLiteral("locked"));
    expectEndsSilently({kName});
    expectEndsSilently({QStringLiteral("/srv/erp/erp.fdb OVTA-connector")});  // the same name once cleaned
    // The _nw suffix and a different database each give a distinct cleaned name, so these copies
    // lock as well.
    EXPECT_EQ(start({kName + QStringLiteral("_nw")})->line(), QStringLiteral("locked"));
    EXPECT_EQ(start({QStringLiteral("/srv/erp/other.fdbOVTA connector")})->line(), QStringLiteral("locked"));
}

TEST_F(JustOneProcesses, LockIsReleasedWhenTheHolderIsKilled)
{
    Probe* first = start({kName});
    ASSERT_EQ(first->line(), QStringLiteral("locked"));
    // Killing the holder, with no cleanup, must free the name for the next copy.
    first->kill();
    EXPECT_EQ(start({kName})->line(), QStringLiteral("locked"));
}

TEST_F(JustOneProcesses, EmptyOrBlankLedNameUsesTheApplicationTitle)
{
    // An empty name falls back to the --title text, and so does a name starting with a blank, so
    // the second copy meets the first one's lock.
    ASSERT_EQ(start({QString(), QStringLiteral("--title=OVTA connector")})->line(), QStringLiteral("locked"));
    expectEndsSilently({QStringLiteral(" anything"), QStringLiteral("--title=OVTA connector")});
    // A different title is a different lock, so this copy locks too.
    EXPECT_EQ(start({QString(), QStringLiteral("--title=OVTA - Παραγγελίες")})->line(), QStringLiteral("locked"));
}

TEST_F(JustOneProcesses, AlreadyExistRunsBeforeTheEnd)
{
    ASSERT_EQ(start({kName})->line(), QStringLiteral("locked"));
    // With --on-exist, the copy that finds the lock taken prints exists and then ends with code 0.
    Probe* second = start({kName, QStringLiteral("--on-exist")});
    ASSERT_TRUE(second->finished());
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->allOutput(), QByteArray("exists\n"));
}

TEST_F(JustOneProcesses, LongNamesWorkWhole)
{
    // Far past 256 characters; names that differ only at their end stay apart.
    const QString base = QStringLiteral("/srv/") + QString(400, QLatin1Char('d')) + QStringLiteral("/erp.fdbOVTA connector");
    // A is taken, and B, which differs only in its last character, is still free. A second A then
    // ends silently.
    ASSERT_EQ(start({base + QStringLiteral("A")})->line(), QStringLiteral("locked"));
    EXPECT_EQ(start({base + QStringLiteral("B")})->line(), QStringLiteral("locked"));
    expectEndsSilently({base + QStringLiteral("A")});
}

TEST_F(JustOneProcesses, GuardInThisProcessHoldsUntilDestroyed)
{
    // The in-process guard and os::InstanceLock use this test's runtime folder, the same one the
    // probes use.
    kntest::EnvScope runtime("XDG_RUNTIME_DIR", runtime_.path());
    // kName once cleaned, which is the name the guard locks.
    const QString name = QStringLiteral("srverperp.fdbOVTAconnector");
    {
        TXJustOne guard;
        EXPECT_TRUE(guard.SwitchToPrevious());
        guard.setApplicationTitle(kName);
        // Switching the guard on with its title set takes the lock under the cleaned name.
        guard.setEnabled(true);
        EXPECT_TRUE(guard.isCreated());
        EXPECT_EQ(guard.ApplicationTitle(), name);
        {
            TXJustOne idle;  // never switched on: takes and frees nothing
        }
        os::InstanceLock other;
        // Another lock object in this same process cannot take the name either.
        EXPECT_FALSE(other.try_lock(name));
        expectEndsSilently({kName});
    }
    // Once the guard is destroyed, the name is free again.
    os::InstanceLock after;
    EXPECT_TRUE(after.try_lock(name));
}
