// A real Firebird server on loopback, started by the test from a private root folder.
#include "tests/platform/db_helpers.h"
#include <QCoreApplication>
#include "tests/support/firebird_server.h"
#include "tests/support/loopback.h"
#include "tests/support/test_support.h"
#include <QDir>
#include <QElapsedTimer>
#include <firebird/Interface.h>
#include <algorithm>
#include <atomic>
#include <limits>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime has it; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace kndb;

class Server : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The database: made here (embedded), then left to the server.
        db.executeScript("create table \"t\" (\"Aa\" integer not null primary key, \"name\" varchar(20));"
                         "insert into \"t\" values (1, 'one');"
                         "grant all on \"t\" to user kntester;");
        db.disconnect();
        kntest::FirebirdServer::Options o;
        o.users = {{"kntester", "kn-test-pw"}};
        const QString why = server.start(o);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        port = server.port();
    }
    // A connection of the test user to the database on the server, not yet connected.
    std::unique_ptr<Connection> remote()
    {
        auto c = std::make_unique<Connection>();
        c->setServer("127.0.0.1");
        c->setPort(port);
        c->setDatabase(path);
        c->setUsername("kntester");
        c->setPassword("kn-test-pw");
        return c;
    }
    kntest::FirebirdServer server;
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

    // A server killed because it was slow to stop looks the same to the client.
    server.stop();
    ASSERT_FALSE(server.running());
    EXPECT_THROW(q.open(), DbError);
    EXPECT_EQ(1, errors);
    EXPECT_TRUE(lost);
    // Failover tried once more and could not reach the server: the statement's own error. Whether the client
    // meets the closed socket on its write or on its read depends on how far the server got before it died.
    EXPECT_TRUE(code == isc_net_read_err || code == isc_net_write_err) << code;
    EXPECT_TRUE(message == "Error reading data from the connection."
                || message == "Error writing data to the connection.")
        << message.toStdString();
}

namespace {
// Heap in use and resident pages of this process, and its open descriptors.
struct Usage {
    size_t heap = 0;
    long rss = 0;
    int fds = 0;
};

Usage usage()
{
    Usage u;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves every malloc of the process and keeps its own count.
    u.heap = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    u.heap = m.uordblks + m.hblkhd;
#endif
    long size = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &u.rss) != 2)
            u.rss = 0;
        std::fclose(f);
    }
    u.rss *= sysconf(_SC_PAGESIZE);
    u.fds = int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
    return u;
}

const char* const poll_sql = "select gen_id(\"gen_pvlhseis_id\", 0) as pvid from RDB$DATABASE";
}

// The desk polls the ERP every 2 s. While the server is down each poll fails; however many fail, they leave
// neither memory nor descriptors behind, and once the server is back the same query works again.
TEST_F(Server, FailedPollsAgainstAStoppedServerLeaveNothingBehindAndReconnect)
{
    {
        auto owner = other();
        owner->execSQL("create sequence \"gen_pvlhseis_id\"");
        owner->execSQL("alter sequence \"gen_pvlhseis_id\" restart with 41");
        owner->execSQL("grant usage on sequence \"gen_pvlhseis_id\" to user kntester");
    }
    auto c = remote();
    c->setFailover(true);
    int errors = 0, lost = 0;
    c->onError = [&](Connection&, DbError& e, bool&) {
        ++errors;
        lost += e.isLostConnection() ? 1 : 0;
    };
    Query poll(c.get());
    poll.sql() << poll_sql;
    poll.open();
    EXPECT_EQ(41, poll.fieldByName("pvid").asInteger());
    poll.close();

    server.stop();
    auto fail_polls = [&](int n) {
        for (int i = 0; i < n; ++i) {
            EXPECT_THROW(poll.open(), DbError);
            EXPECT_FALSE(poll.active());
        }
    };
    fail_polls(50);  // warm-up: the client's own buffers and caches settle
    // A leak grows the heap in every window of polls; the client's caches grow now and then and settle (on a
    // busy machine one window grew 19 KB), so the least growth of three windows is what a leak cannot hide.
    qint64 least_heap = std::numeric_limits<qint64>::max();
    long least_rss = std::numeric_limits<long>::max();
    for (int window = 0; window < 3; ++window) {
        const Usage before = usage();
        fail_polls(400);
        const Usage after = usage();
        EXPECT_EQ(before.fds, after.fds);
        least_heap = std::min(least_heap, qint64(after.heap) - qint64(before.heap));
        least_rss = std::min(least_rss, after.rss - before.rss);
    }
    EXPECT_EQ(1250, errors);
    EXPECT_EQ(1250, lost);
    EXPECT_FALSE(c->connected());
    // A leak of one small object (16 bytes) a poll shows as 6.4 KB in each window of 400 polls.
    EXPECT_LT(least_heap, 4 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer freed blocks wait in its quarantine, so the process grows whatever it frees.
    EXPECT_LT(least_rss, 256 * 1024);
#else
    (void)least_rss;
#endif

    ASSERT_EQ("", server.restart().toStdString());
    poll.open();
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(41, poll.fieldByName("pvid").asInteger());
    EXPECT_EQ(1250, errors);
}

// Statements that work and statements that fail at each stage (prepare, binding, execution, fetching, the
// layer's own checks half way through) leave no statement or transaction open on the server, and no memory
// in the client.
TEST_F(Server, ManyStatementsAndFailuresLeaveNoHandlesBehind)
{
    {
        auto owner = other();
        owner->executeScript("create table \"h\" (\"Aa\" integer not null primary key, \"n\" integer, \"m\" blob sub_type text);"
                             "insert into \"h\" values (1, 0, 'memo');"
                             "grant all on \"h\" to user kntester;");
    }
    auto c = remote();
    c->connect();
    c->onError = [](Connection&, DbError&, bool&) {};
    Query read(c.get());
    read.sql() << "select * from \"h\" where \"Aa\" = :a";
    Query write(c.get());
    write.setName("h");
    write.sql() << "select * from \"h\"";
    const QString long_text(40000, QChar('x'));
    auto round = [&](int i) {
        read.paramByName("a").setAsInteger(1);
        read.open();
        EXPECT_EQ("memo", read.fieldByName("m").asString());
        read.close();
        EXPECT_EQ(1, c->execSQL("update \"h\" set \"m\" = :m where \"Aa\" = 1", {{"m", QStringLiteral("memo")}}));
        read.paramByName("a").setAsString("not a number");                                  // binding
        EXPECT_THROW(read.open(), DbError);
        EXPECT_THROW(c->execSQL("select * from \"nosuch\""), DbError);                      // prepare
        EXPECT_THROW(c->execSQL("insert into \"h\" (\"Aa\") values (1)"), DbError);           // execution
        EXPECT_THROW(c->selectValue("select 1 / (\"n\" - \"n\") from \"h\""), DbError);       // fetch
        EXPECT_THROW(c->execSQL("update \"h\" set \"n\" = :n", {{"n", long_text}}), DbError); // layer, half way
        Transaction tx(*c);
        EXPECT_EQ(1, c->execSQL("update \"h\" set \"n\" = :n where \"Aa\" = 1", {{"n", i}}));
        EXPECT_THROW(c->execSQL("insert into \"h\" (\"Aa\") values (1)"), DbError);
        write.open();
        write.append();
        write.fieldByName("Aa").setAsInteger(1000 + i);
        write.fieldByName("m").setAsString("row");
        write.post();
        write.close();
        // rolled back
    };
    for (int i = 0; i < 30; ++i)
        round(i);
    const size_t heap = usage().heap;
    for (int i = 0; i < 200; ++i)
        round(i);
    EXPECT_LT(qint64(usage().heap) - qint64(heap), 32 * 1024);

    // The reads' shared transaction ends when the event loop turns.
    QCoreApplication::processEvents();
    const int statements = c->selectValue("select count(*) from mon$statements where mon$attachment_id = current_connection").toInt();
    const int transactions = c->selectValue("select count(*) from mon$transactions where mon$attachment_id = current_connection").toInt();
    EXPECT_LE(statements, 2);
    EXPECT_EQ(1, transactions);  // the one of this count
    EXPECT_EQ(1, c->selectValue("select count(*) from \"h\"").toInt());
}

namespace {
// A TCP listener on 127.0.0.1 that takes every connection and never says a word.
class SilentListener {
public:
    // `take` false: nothing is accepted and the backlog is kept full, so that new connections are dropped
    // unanswered, as on the way to a switched-off machine.
    explicit SilentListener(bool take = true)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || (port_ = kntest::bind_loopback(fd_, take ? 8 : 0)) == 0)
            return;
        sockaddr_in a = kntest::loopback(port_);
        if (!take) {
            // Fill the queue: a connection made here waits in it for an accept that never comes.
            for (int i = 0; i < 2; ++i) {
                const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
                taken_.push_back(c);
            }
            return;
        }
        taker_ = std::thread([this] {
            for (;;) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                ++accepted_;
                taken_.push_back(c);
            }
        });
    }
    ~SilentListener()
    {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (taker_.joinable())
            taker_.join();
        for (int c : taken_)
            ::close(c);
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<int> taken_;
    std::thread taker_;
};
}

// A server that takes the connection and never answers does not hold the program for minutes: the attach
// gives up after the connect timeout, as a lost connection.
TEST(ConnectTimeout, ServerThatNeverAnswersGivesUpInTime)
{
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    Connection c;
    EXPECT_EQ(10, c.connectTimeout());
    c.setServer("127.0.0.1");
    c.setPort(silent.port());
    c.setDatabase("/nowhere/erp.fdb");
    c.setPassword("x");
    c.setConnectTimeout(2);
    int calls = 0;
    bool lost = false;
    QString message;
    c.onError = [&](Connection&, DbError& e, bool&) {
        ++calls;
        lost = e.isLostConnection();
        message = e.message();
    };
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(c.connect(), DbError);
    const qint64 ms = t.elapsed();
    EXPECT_GE(silent.accepted(), 1);
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 8000);
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(lost) << message.toStdString();
    EXPECT_FALSE(c.connected());
}

// The same for a server whose packets are lost on the way: the client library's own TCP connect has no limit
// but the system's retries (about two minutes), so the layer tells this case apart itself.
TEST(ConnectTimeout, ServerWhosePacketsAreLostGivesUpInTime)
{
    SilentListener full(false);
    ASSERT_GT(full.port(), 0);
    Connection c;
    c.setDatabase(QStringLiteral("127.0.0.1/%1:/nowhere/erp.fdb").arg(full.port()));
    c.setPassword("x");
    c.setConnectTimeout(2);
    c.setFailover(true);
    int calls = 0;
    DbError seen("");
    c.onError = [&](Connection&, DbError& e, bool&) {
        ++calls;
        seen = e;
    };
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(c.connect(), DbError);
    const qint64 ms = t.elapsed();
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 8000);
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(seen.isLostConnection());
    EXPECT_EQ(isc_network_error, seen.iscCode());
    EXPECT_EQ(-902, seen.sqlCode());
    EXPECT_TRUE(seen.message().startsWith("Unable to complete network request to host \"127.0.0.1\".\n"))
        << seen.message().toStdString();
}
