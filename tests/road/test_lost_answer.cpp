// The connector whose ERP connection fails between a request and its answer: a relay in front of its loopback
// Firebird server lets a posting's commit reach the server and drops the answer (and, in a second part, drops
// the answers from a seeded random moment on), then cuts the connection. Every order ends as one customer and
// one sale with its lines, and the connector never ends.
#include "tests/road/road_support.h"

#include "common/qvmtools_ini.h"
#include "tests/support/firebird_server.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <random>

using namespace roadtest;

TEST(RoadLostAnswer, OrdersWhoseAnswersAreLostAtTheCommitOrAtRandomAreEachOneCustomerAndOneSale)
{
    kntest::FirebirdServer server;
    RoadFolder f;
    const QString password = "Relay-7Pass";
    const QString why = server.start({QString(), {{"SYSDBA", password}}, {}, true});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    kntest::TcpRelay relay(server.port());
    ASSERT_EQ(QString(), relay.start());
    const QString db = f.root() + "dbs/main.fdb";
    ini_value(f.root() + "settings.ini", "DB", "path", QStringLiteral("127.0.0.1/%1:%2").arg(relay.port()).arg(db), save);
    ini_value(f.root() + "settings.ini", "DB", "password", password, save);
    const QByteArray sample = kntest::readFile(f.root() + "samples/efood.txt");
    ASSERT_FALSE(sample.isEmpty());

    // The test's own look at the ERP, past the relay.
    kndb::Connection erp;
    erp.setDatabase(server.connection(db));
    erp.setPassword(password);
    erp.connect();
    auto count = [&](const QString& sql, const QString& sxetika = QString()) {
        return erp.selectValue(sql, sxetika.isEmpty() ? QVariantMap() : QVariantMap{{"s", sxetika}}).toLongLong();
    };
    auto sales_of = [&](const QString& sx) { return count(R"(select count(*) from "pvlhseis" where "Sxetika" = :s)", sx); };
    auto lines_of = [&](const QString& sx) {
        return count(R"(select count(*) from "grammes" g join "pvlhseis" p on p."Aa" = g."Aapar" where p."Sxetika" = :s)", sx);
    };
    auto customers = [&] { return count(R"(select count(*) from "pelates")"); };
    auto logged = [&](const QString& text) {
        for (const QString& l : f.log_lines())
            if (l.contains(text))
                return true;
        return false;
    };

    QProcess& connector = f.start("kanitro");
    ASSERT_TRUE(wait_until([&] { return f.connector_ready(); }, 90000)) << f.boxes().join('\n').toStdString();

    // One order through a sound line: its lines are what every order of the sample is to have.
    const qint64 customers_before = customers();
    int number = 71000;
    QStringList orders;
    auto deliver = [&] {
        ++number;
        orders << "EF" + QString::number(number);
        f.deliver(efood_order(sample, number));
        return orders.back();
    };
    const QString first = deliver();
    ASSERT_TRUE(wait_until([&] { return sales_of(first) == 1; }, 60000)) << f.boxes().join('\n').toStdString();
    const qint64 lines = lines_of(first);
    ASSERT_GT(lines, 0);

    // The commit reaches the ERP and its answer is lost: the sale is there, the connector heard nothing.
    for (int i = 0; i < 3; ++i) {
        const int commits = relay.commits_lost();
        const int cuts = relay.cuts();
        relay.lose_answers_from_commit_after(QStringLiteral("EF%1").arg(number + 1).toUtf8());
        const QString sx = deliver();
        ASSERT_TRUE(wait_until([&] { return relay.commits_lost() > commits && relay.cuts() > cuts; }, 60000))
            << sx.toStdString() << ": no commit was cut\n" << f.boxes().join('\n').toStdString();
        ASSERT_TRUE(wait_until([&] { return logged("order EF " + sx.mid(2) + " was posted as sale"); }, 60000))
            << sx.toStdString() << ": the posting that committed was not found again\n"
            << f.log_lines().join('\n').toStdString();
        ASSERT_EQ(connector.state(), QProcess::Running) << f.boxes().join('\n').toStdString();
    }

    // The answers lost from a seeded moment of a posting on: any request of it from the first that names the
    // order, its commit, or a request after it (the next posting's).
    const int span = relay.requests_to_commit();
    ASSERT_GT(span, 3);
    std::mt19937 rng(2027);
    std::uniform_int_distribution<int> moment(0, span + 4);
    for (int i = 0; i < 8; ++i) {
        const int at = moment(rng);
        SCOPED_TRACE(at);
        relay.lose_answers_after(QStringLiteral("EF%1").arg(number + 1).toUtf8(), at);
        const QString sx = deliver();
        // Past the commit the connection is cut at the next order's first request.
        ASSERT_TRUE(wait_until([&] { return sales_of(sx) == 1; }, 90000))
            << sx.toStdString() << " is no sale\n" << f.boxes().join('\n').toStdString();
        ASSERT_EQ(connector.state(), QProcess::Running) << f.boxes().join('\n').toStdString();
    }
    // Orders are posted in the order they were staged: once the last one, through a sound line, is a sale, no
    // earlier one waits to be posted again.
    const QString last = deliver();
    ASSERT_TRUE(wait_until([&] { return sales_of(last) == 1; }, 90000)) << f.boxes().join('\n').toStdString();
    EXPECT_GE(relay.cuts(), 10);

    for (const QString& sx : orders) {
        EXPECT_EQ(1, sales_of(sx)) << sx.toStdString();
        EXPECT_EQ(lines, lines_of(sx)) << sx.toStdString();
    }
    // One customer for each order (each posting makes its own; the sample's earlier ones are merged into it).
    EXPECT_EQ(customers_before + orders.size(), customers());
    EXPECT_EQ(connector.state(), QProcess::Running);
    std::cout << "[ lost answer ] " << orders.size() << " orders, " << relay.commits_lost() << " commits' answers lost, "
              << relay.cuts() << " connections cut, " << span << " requests from the order's first to its commit" << std::endl;
    f.stop(connector);
}
