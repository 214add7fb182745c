// Two programs write one embedded database at the same time: the engine runs in Classic mode from
// the project's Firebird root folder, which the layer finds by itself.
#include "tests/platform/db_helpers.h"
#include "tests/support/test_support.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QFileInfo>

using namespace kndb;

namespace {
QProcess* startProbe(const QStringList& args, const QProcessEnvironment& env)
{
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(KN_DB_PROBE), args);
    return p;
}
}

class Classic : public dbtest::DbTest {};

TEST_F(Classic, TwoProcessesWriteOneDatabaseAtOnce)
{
    db.executeScript("create table \"w\" (\"id\" integer not null primary key, \"who\" integer);");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FIREBIRD");  // the probe must find the root folder itself
    std::unique_ptr<QProcess> a(startProbe({path, "insert", "w", "1000", "300"}, env));
    std::unique_ptr<QProcess> b(startProbe({path, "insert", "w", "2000", "300"}, env));
    // This process writes too, while both are running.
    for (int i = 0; i < 50; ++i)
        db.execSQL("insert into \"w\" values (:i, 0)", {{"i", i}});
    for (QProcess* p : {a.get(), b.get()}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(0, p->exitCode()) << p->readAllStandardError().toStdString();
        EXPECT_EQ("ok 300\n", p->readAllStandardOutput().toStdString());
    }
    EXPECT_EQ(650, db.selectValue("select count(*) from \"w\"").toInt());
    EXPECT_EQ(3, db.selectValue("select count(distinct \"who\") from \"w\"").toInt());
    // Each attachment saw the others at work: the writers overlapped in time.
    std::unique_ptr<QProcess> w(startProbe({path, "wait-rows", "w", "651", "10000"}, env));
    ASSERT_TRUE(w->waitForStarted());
    ASSERT_TRUE(w->canReadLine() || w->waitForReadyRead(20000));
    ASSERT_EQ("waiting\n", w->readLine().toStdString()) << "it saw fewer rows first";
    db.execSQL("insert into \"w\" values (9999, 0)");
    ASSERT_TRUE(w->waitForFinished(20000));
    EXPECT_EQ("ok 651\n", w->readAllStandardOutput().toStdString());
}

TEST_F(Classic, ASuperServerEngineCouldNotShareTheFile)
{
    // The control case: with ServerMode = Super a second process cannot open a file this one holds.
    QTemporaryDir root;
    kntest::writeFile(root.path() + "/firebird.conf", "ServerMode = Super\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", root.path());
    db.executeScript("create table \"w\" (\"id\" integer not null primary key, \"who\" integer);");
    std::unique_ptr<QProcess> p(startProbe({path, "insert", "w", "1", "1"}, env));
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(1, p->exitCode());
    EXPECT_FALSE(p->readAllStandardError().isEmpty());
}

TEST(EmbeddedRoot, SetWhenTheEnvironmentNamesNone)
{
    Connection::loadClientLibrary(QString());  // the engine has read FIREBIRD once and for all
    const QByteArray saved = qgetenv("FIREBIRD");
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QString(), Connection::prepareEmbeddedRoot());  // named already: left alone
    qunsetenv("FIREBIRD");
    // Nothing beside the test program or up the build tree: the source tree's folder.
    const QString found = Connection::prepareEmbeddedRoot();
    EXPECT_EQ(kntest::sourceDir() + "/firebird", found);
    EXPECT_EQ(found.toLocal8Bit(), qgetenv("FIREBIRD"));
    qputenv("FIREBIRD", saved);
    EXPECT_TRUE(QString::fromUtf8(kntest::readFile(found + "/firebird.conf")).contains("ServerMode = Classic"));
}
