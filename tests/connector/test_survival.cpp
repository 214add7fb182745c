// The real program under trouble: killed at any moment, a broken staging database, two users' connectors on
// one program folder, and an open umask. Printouts are never lost, and never staged twice.
#include "tests/connector/connector_support.h"

#include "connector/core/folder_lock.h"
#include "connector/core/intake.h"

#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kntest_conn;

namespace {

QByteArray efood_printout(int id)
{
    QByteArray text = kntest::readFile(kntest::sourceDir() + "/tests/connector_parsers/printouts/efood_click_nobom.txt");
    return text.replace("9001", QByteArray::number(id));
}

// The files of a folder opened since it was made, by name, through inotify.
class spool_reads {
public:
    explicit spool_reads(const QString& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~spool_reads()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    spool_reads(const spool_reads&) = delete;
    spool_reads& operator=(const spool_reads&) = delete;

    // How often `name` was opened since the last call.
    int opened(const QString& name)
    {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && QFile::decodeName(e->name) == name)
                    ++n;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd_;
};

class KanitroSurvival : public kntest::ErpDemoTest {
protected:
    void SetUp() override
    {
        // The test itself keeps no connection to the ERP: only the connectors open it.
        erp = std::make_unique<kntest::ErpDatabase>(true);
        folder = std::make_unique<ProgramFolder>(erp->path());
        folder->env.insert("LC_ALL", "el_GR.UTF-8");
        folder->env.insert("LANG", "el_GR.UTF-8");
        staging_path = folder->prog() + "dbs/connector.fdb";
        print = folder->prog() + "print.prn";
    }

    void TearDown() override
    {
        if (HasFailure() && folder)
            tell_logs();
        for (auto* p : {&program, &second})
            if (*p && (*p)->state() != QProcess::NotRunning) {
                (*p)->kill();
                (*p)->waitForFinished(10000);
            }
        staging.reset();
        server.reset();
        kntest::ErpDemoTest::TearDown();
    }

    // The ERP served by a Firebird server of the test's own, as a shop runs one that more than one program
    // opens: a program killed while another has an embedded database open can leave that database's lock
    // table held, and the other program then hangs on it.
    void serve_erp()
    {
        server = std::make_unique<kntest::FirebirdServer>();
        const QString why = server->start({QString(), {{"SYSDBA", "masterkey"}}, {}, false});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        kntest::writeFile(folder->prog() + "settings.ini",
                          ("[DB]\r\npath=" + server->connection(erp->path()) + "\r\n").toUtf8());
    }

    // The staging database on that server too, for connectors that share it (it is made empty here; the
    // connector adds its tables).
    void serve_staging()
    {
        QDir().mkpath(folder->prog() + "dbs");
        kntest::createEmptyDatabase(staging_path);
        staging_db = server->connection(staging_path);
        kntest::writeFile(folder->prog() + "efood.ini", ("[DB]\r\npath=" + staging_db + "\r\n").toUtf8());
    }

    std::unique_ptr<QProcess> start_program(const QMap<QString, QString>& extra = {})
    {
        const QMap<QString, QString> saved = folder->env;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            folder->env.insert(it.key(), it.value());
        auto p = folder->start();
        folder->env = saved;
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Waits until the program's staging database holds its tables.
    bool ready(QProcess& p)
    {
        return wait_for(p, [&] {
            if (!QFileInfo::exists(staging_path))
                return false;
            try {
                open_staging();
                count_rows(*staging, "addons");
                return true;
            } catch (const std::exception&) {
                staging.reset();
                return false;
            }
        });
    }

    void open_staging()
    {
        if (staging && staging->connected())
            return;
        staging = std::make_unique<kndb::Connection>();
        staging->setDatabase(staging_db.isEmpty() ? staging_path : staging_db);
        staging->setPassword("masterkey");
        staging->connect();
    }

    // The order numbers staged, each as often as it is staged.
    QList<int> staged_ids()
    {
        open_staging();
        QList<int> ids;
        kndb::Query q(staging.get());
        q.sql().add("select \"id\" from \"orders\" order by \"id\"");
        q.open();
        for (; !q.eof(); q.next())
            ids << q.fieldByName("id").asInteger();
        return ids;
    }

    // What the programs logged, and what is left in the spool: the record of a failed run.
    void tell_logs() const
    {
        std::string out = "spool: " + spool().join(' ').toStdString() + "\n";
        QDirIterator it(folder->root() + "data", {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out += "---- " + path.toStdString() + "\n" + kntest::readFile(path).toStdString();
        }
        std::cout << out << std::flush;
    }

    // Kills the program and waits until it has ended: a connector started beside one that has not ended yet
    // finds the single-instance lock taken and ends at once.
    void kill_program(QProcess& p)
    {
        ASSERT_EQ(p.state(), QProcess::Running) << ended(p);
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(60000)) << "the killed connector has not ended";
    }

    // Whether the program still runs, for a failure's message.
    static std::string ended(const QProcess& p)
    {
        if (p.state() != QProcess::NotRunning)
            return "the connector runs";
        if (p.exitStatus() == QProcess::CrashExit)
            return "the connector ended by itself: crashed";
        return "the connector ended by itself: exit code " + std::to_string(p.exitCode());
    }

    QStringList spool() const
    {
        return QDir(folder->prog() + intake::spool_folder).entryList(QDir::Files, QDir::Name);
    }

    std::unique_ptr<kntest::FirebirdServer> server;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<QProcess> program, second;
    std::unique_ptr<kndb::Connection> staging;
    QString staging_path, print;
    QString staging_db;   // the staging database's connection string when it is served
};

} // namespace

TEST_F(KanitroSurvival, KilledAtRandomMomentsItLosesNoPrintoutAndStagesNoneTwice)
{
    // KN_TEST_SEED replays a run whose seed a failure printed.
    const quint32 seed = [] {
        bool given = false;
        const quint32 s = qEnvironmentVariable("KN_TEST_SEED").toUInt(&given);
        return given ? s : QRandomGenerator::global()->generate();
    }();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    // The waits share a time within the test's own limit, so that a run slow enough to be stopped fails with
    // its message and the programs' logs.
    const QDeadlineTimer budget(240000);
    const auto within = [&](int ms) { return int(std::min<qint64>(ms, budget.remainingTime())); };
    constexpr int printouts = 16;
    ASSERT_NO_FATAL_FAILURE(serve_erp());
    if (IsSkipped())
        return;
    program = start_program();
    ASSERT_TRUE(ready(*program));
    staging.reset();
    int kills = 0;
    for (int i = 0; i < printouts; ++i) {
        // A printing program waits until the last printout was taken.
        ASSERT_TRUE(wait_for(*program, [&] { return !QFileInfo::exists(print); }, within(60000)))
            << "printout " << i << " not taken; " << ended(*program) << "; " << kills << " kills"
            << (budget.hasExpired() ? "; the test's time ran out" : "");
        kntest::hand_over(print, efood_printout(7000 + i));
        const int when = random.bounded(3);
        if (when > 0) {
            if (when == 1) {
                // Right as the printout is taken, before its order can be staged.
                wait_for(*program, [&] { return !QFileInfo::exists(print); }, within(10000));
            } else {
                // Anywhere in taking, printing, parsing, staging or giving the printout up.
                QThread::msleep(random.bounded(700));
            }
            ASSERT_NO_FATAL_FAILURE(kill_program(*program)) << "printout " << i;
            ++kills;
            program = start_program();
        }
    }
    ASSERT_TRUE(wait_for(*program, [&] { return !QFileInfo::exists(print) && spool().isEmpty(); }, within(60000)))
        << spool().join(' ').toStdString() << "; " << ended(*program) << "; " << kills << " kills"
        << (budget.hasExpired() ? "; the test's time ran out" : "");
    ASSERT_TRUE(ready(*program));
    // A printout's mark goes right after the printout leaves the spool.
    kntest::wait_until([&] { return count_rows(*staging, "printouts") == 0; }, 10000);
    const QList<int> ids = staged_ids();
    QList<int> expected;
    for (int i = 0; i < printouts; ++i)
        expected << 7000 + i;
    EXPECT_EQ(ids, expected) << kills << " kills";
    EXPECT_GT(kills, 0);
    // Each staged printout's mark went with it.
    EXPECT_EQ(count_rows(*staging, "printouts"), 0);
}

TEST_F(KanitroSurvival, ABrokenStagingDatabaseKeepsThePrintoutsUntilItWorksAgain)
{
    program = start_program();
    ASSERT_TRUE(ready(*program));
    staging.reset();
    const QByteArray good = kntest::readFile(staging_path);
    ASSERT_FALSE(good.isEmpty());

    // Cut to a third: the next staging fails.
    ASSERT_EQ(::truncate(QFile::encodeName(staging_path).constData(), good.size() / 3), 0);
    const auto told = [&] {
        int n = 0;
        for (const msgbox::Record& r : msgbox::read_log(folder->boxes()))
            n += r.text.contains("staging database") ? 1 : 0;
        return n;
    };
    kntest::hand_over(print, efood_printout(8101));
    ASSERT_TRUE(kntest::wait_until([&] { return !QFileInfo::exists(print); }, 30000));
    // The second printout comes once the first one's staging has failed.
    ASSERT_TRUE(kntest::wait_until([&] { return told() > 0; }, 30000));
    kntest::hand_over(print, efood_printout(8102));
    ASSERT_TRUE(kntest::wait_until([&] { return !QFileInfo::exists(print); }, 30000));
    ASSERT_TRUE(kntest::wait_until([&] { return spool().size() == 2; }, 30000)) << spool().join(' ').toStdString();
    // Each try of the staging reads the oldest printout of the spool again: once it has been read twice, the
    // first of these tries is over.
    {
        const QString first = spool().value(0);
        spool_reads reads(folder->prog() + intake::spool_folder);
        int n = 0;
        ASSERT_TRUE(kntest::wait_until([&] { return (n += reads.opened(first)) >= 2; }, 30000)) << n << " reads";
    }
    EXPECT_EQ(spool().size(), 2) << "kept while the staging fails";
    EXPECT_EQ(told(), 1) << "one box for the whole time";

    // The database is whole again (put back as another file): the printouts are staged, in order.
    kntest::writeFile(staging_path + ".good", good);
    ASSERT_TRUE(QFile::remove(staging_path));
    ASSERT_TRUE(QFile::rename(staging_path + ".good", staging_path));
    ASSERT_TRUE(kntest::wait_until([&] { return spool().isEmpty(); }, 30000)) << spool().join(' ').toStdString();
    EXPECT_EQ(staged_ids(), (QList<int>{8101, 8102}));
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(program->state(), QProcess::Running);
}

// The single-instance guard holds per desktop login; two users' connectors on one program folder both run, but
// only one takes the printouts and posts at a time. Both have the folder's staging database open, so it is
// served as the ERP is.
TEST_F(KanitroSurvival, TwoUsersConnectorsOnOneFolderTakeAndPostEachPrintoutOnce)
{
    ASSERT_NO_FATAL_FAILURE(serve_erp());
    if (IsSkipped())
        return;
    serve_staging();
    program = start_program();
    ASSERT_TRUE(ready(*program));
    staging.reset();
    const QString other_run = folder->root() + "run2";
    QDir().mkpath(other_run);
    QFile::setPermissions(other_run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    second = start_program({{"XDG_RUNTIME_DIR", other_run}});
    ASSERT_TRUE(kntest::wait_until([&] {
        for (const msgbox::Record& r : msgbox::read_log(folder->boxes()))
            if (r.text.contains("Another connector"))
                return true;
        return second->state() == QProcess::NotRunning;
    }, 60000));
    ASSERT_EQ(second->state(), QProcess::Running) << "the second login's connector runs";

    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(wait_for(*program, [&] { return !QFileInfo::exists(print); }, 30000)) << i << ": " << ended(*program);
        kntest::hand_over(print, efood_printout(8200 + i));
    }
    ASSERT_TRUE(wait_for(*program, [&] { return !QFileInfo::exists(print) && spool().isEmpty(); }, 30000))
        << spool().join(' ').toStdString() << "; " << ended(*program);
    // The first ends: the second takes over. Its first staging waits until Firebird's lock manager gives up the
    // killed connector's locks, which it does only after its deadlock timeout: the waits below leave room for
    // that on a machine under load.
    ASSERT_NO_FATAL_FAILURE(kill_program(*program));
    for (int i = 10; i < 14; ++i) {
        ASSERT_TRUE(wait_for(*second, [&] { return !QFileInfo::exists(print); }, 60000))
            << "the second never took over: printout " << i << "; " << ended(*second);
        kntest::hand_over(print, efood_printout(8200 + i));
    }
    ASSERT_TRUE(wait_for(*second, [&] { return !QFileInfo::exists(print) && spool().isEmpty(); }, 60000))
        << spool().join(' ').toStdString() << "; " << ended(*second);
    QList<int> expected;
    for (int i = 0; i < 14; ++i)
        expected << 8200 + i;
    EXPECT_EQ(staged_ids(), expected);
    int told = 0;
    for (const msgbox::Record& r : msgbox::read_log(folder->boxes()))
        told += r.text.contains("Another connector") ? 1 : 0;
    EXPECT_EQ(told, 1);
}

// Whatever umask the program starts with, nothing it writes is writable by others, and the files that hold
// passwords or customers' names and addresses are not readable by others either.
TEST_F(KanitroSurvival, UnderAnOpenUmaskNothingItWritesIsOpenToOthers)
{
    const mode_t before = ::umask(0);
    program = start_program();
    ::umask(before);
    ASSERT_TRUE(ready(*program));
    kntest::hand_over(print, efood_printout(8301));
    ASSERT_TRUE(kntest::wait_until([&] { return staged_ids().size() == 1; }, 30000));

    int checked = 0;
    QDirIterator it(folder->prog(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink() || fi.fileName() == "kanitro")
            continue;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // The shared personal folder is meant for every user (sticky, like /tmp).
        if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
            continue;
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path.toStdString() << " is writable by others";
        ++checked;
    }
    EXPECT_GT(checked, 5);
    const QStringList secret{"settings.ini", "efood.ini", "dbs/connector.fdb"};
    for (const QString& name : secret) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder->prog() + name).constData(), &st), 0) << name.toStdString();
        EXPECT_EQ(st.st_mode & S_IROTH, 0u) << name.toStdString() << " is readable by others";
    }
    const QStringList copies = QDir(folder->prog() + "logs").entryList({"efood_*.txt"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(QFileInfo(folder->prog() + "logs/" + copies[0]).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    QDirIterator personal(folder->prog() + "personal", {"*.ini", "*.prv"}, QDir::Files, QDirIterator::Subdirectories);
    int personal_files = 0;
    while (personal.hasNext()) {
        const QString path = personal.next();
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), 0) << path.toStdString();
        ++personal_files;
    }
    EXPECT_GT(personal_files, 0);
}
