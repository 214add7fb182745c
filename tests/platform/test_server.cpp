// A real Firebird server on loopback, started by the test from a private root folder.
#include "db_helpers.h"
#include "test_support.h"
#include <QDir>
#include <QFile>
#include <firebird/Interface.h>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kndb;

namespace {
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool listening(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}
}

class Server : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        const QString server = "/usr/sbin/firebird";
        const QString security = "/var/lib/firebird/3.0/system/security3.fdb";
        if (!QFile::exists(server) || !QFile::exists(security))
            GTEST_SKIP() << "the Firebird server package is not installed";
        ASSERT_TRUE(root.isValid());
        port = freePort();
        ASSERT_GT(port, 0);
        // Private root: own port, own security database with a test user, own lock folder.
        const QString r = root.path();
        ASSERT_TRUE(QFile::copy(security, r + "/security3.fdb"));
        kntest::writeFile(r + "/firebird.conf", QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                                               "SecurityDatabase = %2/security3.fdb\nServerMode = Super\n")
                                                    .arg(port).arg(r).toUtf8());
        QDir().mkpath(r + "/lock");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("FIREBIRD", r);
        env.insert("FIREBIRD_LOCK", r + "/lock");
        kntest::writeFile(r + "/user.sql", "create or alter user kntester password 'kn-test-pw' using plugin Srp; commit;");
        QProcess isql;
        isql.setProcessEnvironment(env);
        isql.start("isql-fb", {"-q", "-user", "SYSDBA", "-i", r + "/user.sql", r + "/security3.fdb"});
        if (!isql.waitForFinished(30000) || isql.exitCode() != 0)
            GTEST_SKIP() << "cannot add the test user: " << isql.readAllStandardError().toStdString();

        // The database: made here (embedded), then left to the server.
        db.executeScript("create table \"t\" (\"Aa\" integer not null primary key, \"name\" varchar(20));"
                         "insert into \"t\" values (1, 'one');"
                         "grant all on \"t\" to user kntester;");
        db.disconnect();

        srv.setProcessEnvironment(env);
        srv.setProcessChannelMode(QProcess::MergedChannels);
        srv.start(server, {});
        if (!srv.waitForStarted(10000))
            GTEST_SKIP() << "the Firebird server does not start here";
        for (int i = 0; i < 100 && !listening(port); ++i)
            QThread::msleep(100);
        if (!listening(port))
            GTEST_SKIP() << "the Firebird server does not listen: " << srv.readAll().toStdString();
    }
    void TearDown() override
    {
        if (srv.state() != QProcess::NotRunning) {
            srv.terminate();
            if (!srv.waitForFinished(10000))
                srv.kill();
            srv.waitForFinished(5000);
        }
    }
    QTemporaryDir root;
    QProcessEnvironment env;
    QProcess srv;
    int port = 0;
};

TEST_F(Server, ConnectByHostAndPortThenLoseTheServer)
{
    Connection c;
    c.setServer("127.0.0.1");
    c.setPort(port);
    c.setDatabase(path);
    c.setUsername("kntester");
    c.setPassword("kn-test-pw");
    c.setFailover(true);
    int errors = 0;
    QString message;
    long code = 0;
    bool lost = false;
    c.onError = [&](Connection&, DbError& e, bool&) {
        ++errors;
        message = e.message();
        code = e.iscCode();
        lost = e.isLostConnection();
    };
    c.connect();
    EXPECT_EQ(QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(path), c.attachString());
    EXPECT_EQ("TCPv4", c.selectValue("select mon$remote_protocol from mon$attachments where mon$attachment_id = current_connection").toString());
    Query q(&c);
    q.sql() << "select * from \"t\"";
    q.open();
    EXPECT_EQ("one", q.fieldByName("name").asString());
    q.close();

    // The same through the connection string alone.
    Connection s;
    s.setDatabase(QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(path));
    s.setUsername("kntester");
    s.setPassword("kn-test-pw");
    s.connect();
    EXPECT_EQ(1, s.selectValue("select count(*) from \"t\"").toInt());
    s.disconnect();

    // A wrong password is refused by the server.
    Connection w;
    w.setDatabase(c.attachString());
    w.setUsername("kntester");
    w.setPassword("wrong");
    int refused = 0;
    w.onError = [&](Connection&, DbError& e, bool&) {
        ++refused;
        EXPECT_EQ(isc_login, e.iscCode());
        EXPECT_TRUE(e.message().contains("Your user name and password are not defined")) << e.message().toStdString();
    };
    EXPECT_THROW(w.connect(), DbError);
    EXPECT_EQ(1, refused);

    // A loaded machine may keep the server busy past its shutdown wait: then it is killed, which the client
    // sees the same way.
    srv.terminate();
    if (!srv.waitForFinished(15000)) {
        srv.kill();
        ASSERT_TRUE(srv.waitForFinished(15000));
    }
    EXPECT_THROW(q.open(), DbError);
    EXPECT_EQ(1, errors);
    EXPECT_TRUE(lost);
    // Failover tried once more and could not reach the server: the statement's own error.
    EXPECT_EQ(isc_net_read_err, code);
    EXPECT_EQ("Error reading data from the connection.", message);
}
