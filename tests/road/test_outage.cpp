// The connector through ERP outages: its Firebird server stops for 10, 30 and 60 s while a delivery program keeps
// writing printouts (overwriting one its reader has not taken within 20 s). Every order becomes a sale once the
// server is back, and the connector never ends.
#include "tests/road/road_support.h"

#include "common/qvmtools_ini.h"
#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using namespace roadtest;

TEST(RoadOutage, EveryOrderWrittenWhileTheErpServerIsDownBecomesASaleWhenItIsBack)
{
    kntest::FirebirdServer server;
    RoadFolder f;
    const QString password = "Conn-7Pass";
    const QString why = server.start({QString(), {{"SYSDBA", password}}, {}});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = f.root() + "dbs/main.fdb";
    ini_value(f.root() + "settings.ini", "DB", "path", server.connection(db), save);
    ini_value(f.root() + "settings.ini", "DB", "password", password, save);
    const QByteArray sample = kntest::readFile(f.root() + "samples/efood.txt");
    ASSERT_FALSE(sample.isEmpty());

    std::unique_ptr<kndb::Connection> erp;
    auto sales = [&] {
        QSet<QString> got;
        try {
            if (!erp) {
                erp = std::make_unique<kndb::Connection>();
                erp->setDatabase(server.connection(db));
                erp->setPassword(password);
                erp->connect();
            }
            kndb::Query q(erp.get());
            q.setSql(R"(select "Sxetika" from "pvlhseis" where "Sxetika" starting with 'EF7')");
            q.open();
            for (q.first(); !q.eof(); q.next())
                got << q.field(0).asString();
        } catch (...) {
            erp.reset();
        }
        return got;
    };

    QProcess& connector = f.start("kanitro");
    ASSERT_TRUE(wait_until([&] { return f.connector_ready(); }, 90000)) << f.boxes().join('\n').toStdString();

    QSet<QString> want;
    int number = 70000;
    auto one_more = [&] {
        ++number;
        want << "EF" + QString::number(number);
        // As a delivery program writes: it waits up to 20 s for the last one to be taken, then writes over it.
        f.deliver(efood_order(sample, number), 20000, true);
    };
    one_more();
    ASSERT_TRUE(wait_until([&] { return sales() == want; }, 30000)) << f.boxes().join('\n').toStdString();

    QElapsedTimer whole;
    whole.start();
    for (const int outage : {10, 30, 60}) {
        erp.reset();
        server.stop();
        // An order every 4 s while the server is gone.
        QElapsedTimer down;
        down.start();
        while (down.elapsed() < outage * 1000 && connector.state() == QProcess::Running) {
            one_more();
            wait_until([&] { return connector.state() != QProcess::Running; }, 4000);
        }
        ASSERT_EQ(connector.state(), QProcess::Running) << "ended in the " << outage << " s outage\n"
                                                        << f.boxes().join('\n').toStdString();
        // The connector says once that the ERP cannot be reached.
        EXPECT_TRUE(wait_until([&] {
            for (const QString& b : f.boxes())
                if (b.contains("ERP"))
                    return true;
            return false;
        }, 10000)) << f.boxes().join('\n').toStdString();
        ASSERT_TRUE(server.restart().isEmpty());
        one_more();
        EXPECT_TRUE(wait_until([&] { return sales() == want; }, 60000))
            << "after the " << outage << " s outage " << sales().size() << " of " << want.size() << " orders are sales\n"
            << f.boxes().join('\n').toStdString();
        ASSERT_EQ(connector.state(), QProcess::Running);
    }
    // One sale per order: none twice.
    EXPECT_EQ(erp->selectValue(R"(select count(*) from "pvlhseis" where "Sxetika" starting with 'EF7')").toInt(), want.size());
    // One box for each outage at most, not one per tick.
    int erp_boxes = 0;
    for (const QString& b : f.boxes())
        erp_boxes += b.contains("ERP") ? 1 : 0;
    EXPECT_LE(erp_boxes, 3) << f.boxes().join('\n').toStdString();
    std::cout << "[ outage ] " << want.size() << " orders through outages of 10, 30 and 60 s in "
              << whole.elapsed() / 1000 << " s" << std::endl;
    erp.reset();
    f.stop(connector);
}
