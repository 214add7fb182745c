// The real program: started in a program folder of its own on the offscreen platform, it creates its staging
// database, writes its settings, holds the single-instance lock and keeps running until told to end.
#include "connector_support.h"

#include "staging.h"

#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace kntest_conn;

namespace {

class ProgramFolder {
public:
    explicit ProgramFolder(const QString& erp_path)
    {
        root_ = dir_.path() + "/";
        prog_ = root_ + "prog/";
        QDir().mkpath(prog_ + "logs");
        QDir().mkpath(root_ + "run");
        QFile::setPermissions(root_ + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy, not a link: the program takes its folder from its own file.
        const QString exe = prog_ + "kanitro";
        if (!QFile::copy(QStringLiteral(KN_KANITRO), exe))
            throw std::runtime_error("cannot copy the program");
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::link(kntest::sourceDir() + "/images", prog_ + "images");
        kntest::writeFile(prog_ + "settings.ini", ("[DB]\r\npath=" + erp_path + "\r\n").toUtf8());
    }

    QString prog() const { return prog_; }
    QString boxes() const { return root_ + "boxes.log"; }

    std::unique_ptr<QProcess> start(const QStringList& args = {}) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KN_MSGBOX_LOG", boxes());
        env.insert("XDG_RUNTIME_DIR", root_ + "run");
        env.insert("XDG_DATA_HOME", root_ + "data");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(root_);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(prog_ + "kanitro", args);
        return p;
    }

private:
    QTemporaryDir dir_;
    QString root_, prog_;
};

// Waits until `ready` holds, while the process runs.
bool wait_for(QProcess& p, const std::function<bool()>& ready, int ms = 90000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (ready())
            return true;
        if (p.state() == QProcess::NotRunning)
            return ready();
        p.waitForFinished(100);
    }
    return false;
}

} // namespace

class KanitroProgram : public kntest::ErpDemoTest {};

TEST_F(KanitroProgram, StartsHoldsItsLockAndEndsOnSigterm)
{
    ProgramFolder folder(erp->path());
    auto first = folder.start();
    ASSERT_TRUE(first->waitForStarted(10000));

    const QString ini = folder.prog() + "efood.ini";
    // The [DB] port is the last setting read, after the lock and the [General] keys.
    ASSERT_TRUE(wait_for(*first, [&] { return read_ini(ini).values.contains("DB/port"); }))
        << "settings never written";
    // Then the staging database opens and the lists fill; give it the time to get there.
    ASSERT_TRUE(wait_for(*first, [&] { return QFileInfo::exists(folder.prog() + "dbs/connector.fdb"); }));
    QThread::msleep(1500);
    ASSERT_EQ(first->state(), QProcess::Running);

    const ini_contents settings = read_ini(ini);
    EXPECT_EQ(settings.keys.size(), 20);
    EXPECT_EQ(settings.values.value("General/file"), "print.prn");
    EXPECT_EQ(settings.values.value("General/bell"), "ΚΟΥΔΟΥΝΙ");
    EXPECT_EQ(settings.values.value("General/start_timer"), "0");
    EXPECT_EQ(settings.values.value("DB/path"), "dbs/connector.fdb");
    EXPECT_EQ(settings.values.value("DB/port"), "3050");

    // The missing mail library's box did not block: it went to the log.
    const QList<msgbox::Record> boxes = msgbox::read_log(folder.boxes());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().text.contains("vorlipa"));

    // A second copy for the same database and seventh parameter ends at once, quietly.
    auto second = folder.start();
    ASSERT_TRUE(second->waitForFinished(90000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // Told to end, it ends its loop and shuts down normally: its database connections are still there for
    // the data module's shutdown, which shows nothing.
    const qsizetype shown = msgbox::read_log(folder.boxes()).size();
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    const QList<msgbox::Record> after = msgbox::read_log(folder.boxes());
    EXPECT_EQ(after.size(), shown) << after.last().text.toStdString();

    // The staging database it made holds its tables and generators.
    kndb::Connection c;
    c.setDatabase(folder.prog() + "dbs/connector.fdb");
    c.connect();
    for (const QString& t : staging::table_names())
        EXPECT_EQ(count_rows(c, t), 0) << t.toStdString();
    EXPECT_EQ(c.selectValue("select gen_id(\"gen_orders_id\", 0) from RDB$DATABASE").toInt(), 0);
}
