// Postings whose ERP connection fails between a request and its answer: the server did what it was asked and
// the connector only hears that the connection is gone. A relay in front of a loopback Firebird server drops
// the server's answers from a chosen step of the posting on (or from a seeded random moment) and then cuts the
// connection. Whatever committed is found again and whatever did not is posted again: every order ends as one
// customer and one sale.
#include "tests/connector_posting/posting_fixture.h"

#include "platform/ui/msgbox.h"
#include "tests/support/firebird_server.h"
#include "tests/support/tcp_relay.h"

#include <QDeadlineTimer>
#include <QThread>
#include <random>

using namespace kntest_posting;
using posting::outcome;

namespace {

const QString password = QStringLiteral("Lost-7Pass");

// A customer of its own, whom no other order's posting merges.
printout::staged_order lone(int id)
{
    printout::staged_order o = order("EF", id, QStringLiteral("Ξένος Πελάτης%1").arg(id), {line("Πίτσα", 1, 12.4, {"Τυρί"})}, "efood");
    set(o.row, "d_phone1", QStringLiteral("69%1").arg(id, 8, 10, QLatin1Char('0')));
    set(o.row, "d_phone2", QString());
    set(o.row, "d_street", QStringLiteral("Οδός %1").arg(id));
    return o;
}

class LostAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = server.start({QString(), {{QStringLiteral("SYSDBA"), password}}, {}});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        relay = std::make_unique<kntest::TcpRelay>(server.port());
        ASSERT_EQ(QString(), relay->start());
        ASSERT_TRUE(dir.isValid());
        rig = std::make_unique<connector_rig>(QStringLiteral("127.0.0.1/%1:%2").arg(relay->port()).arg(erp.path()),
                                              dir.path(), password);
        // As the window has it once it has started: a lost connection is the posting's to handle.
        rig->dm().lost_connection_to_caller = true;
    }
    void TearDown() override { rig.reset(); }

    // Ticks until the order has left the staging tables (an ERP that cannot be reached, or a row still held by
    // the cut attachment's transaction, is tried again); the last tick's result.
    posting::result post_until_gone(qint64 aa)
    {
        posting::result r;
        const QDeadlineTimer deadline(60000);
        while (rig->proxdb().selectValue(QStringLiteral("select count(*) from \"orders\" where \"aa\" = :aa"), {{"aa", aa}}).toInt() > 0) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "order " << aa << " still staged: " << r.reason.toStdString();
                break;
            }
            r = rig->tick();
            if (r.what != outcome::posted)
                QThread::msleep(50);
        }
        return r;
    }

    void expect_once(int id)
    {
        const QString sx = QStringLiteral("EF%1").arg(id);
        EXPECT_EQ(1, rig->erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", sx}})) << sx.toStdString();
        EXPECT_EQ(2, rig->erp_count("\"grammes\" g join \"pvlhseis\" p on p.\"Aa\" = g.\"Aapar\" where p.\"Sxetika\" = :s",
                                    {{"s", sx}}))
            << sx.toStdString();
        // Active or merged away: one customer was made for the order.
        EXPECT_EQ(1, rig->erp_count("\"pelates\" where \"Kinhto\" = :k", {{"k", QStringLiteral("69%1").arg(id, 8, 10, QLatin1Char('0'))}}))
            << sx.toStdString();
    }

    kntest::FirebirdServer server;
    kntest::ErpDatabase erp{true};
    std::unique_ptr<kntest::TcpRelay> relay;
    QTemporaryDir dir;
    std::unique_ptr<connector_rig> rig;
};

} // namespace

TEST_F(LostAnswer, AtEveryStepTheOrderIsOneCustomerAndOneSale)
{
    // The answers lost from the end of each step on; after "totals" that is the commit's answer, the sale
    // committed.
    const char* steps[] = {"datasets", "customer", "merge", "sale", "old lines", "lines", "number", "apply", "totals"};
    int id = 400;
    for (const char* at : steps) {
        SCOPED_TRACE(at);
        ++id;
        const qint64 aa = rig->stage(lone(id));
        bool armed = false;
        rig->poster_hooks.step_done = [&](const char* step) {
            if (!armed && QLatin1String(step) == QLatin1String(at)) {
                armed = true;
                relay->lose_answers();
            }
        };
        const int cuts = relay->cuts();
        const posting::result lost = rig->tick();
        rig->poster_hooks.step_done = nullptr;
        ASSERT_TRUE(armed);
        EXPECT_EQ(cuts + 1, relay->cuts());
        const bool committed = QLatin1String(at) == QLatin1String("totals");
        EXPECT_EQ(committed || QLatin1String(at) == QLatin1String("datasets") ? 1 : 0, rig->erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", QStringLiteral("EF%1").arg(id)}}));
        // The transaction's start is run again on a new connection by the database layer; within the
        // transaction the order waits for the next tick.
        if (QLatin1String(at) == QLatin1String("datasets")) {
            EXPECT_EQ(outcome::posted, lost.what) << lost.reason.toStdString();
            expect_once(id);
            continue;
        }
        EXPECT_EQ(outcome::erp_unreachable, lost.what) << lost.reason.toStdString();

        const posting::result r = post_until_gone(aa);
        EXPECT_EQ(outcome::posted, r.what);
        EXPECT_EQ(committed, r.committed_before);
        EXPECT_EQ(r.sale_aa, rig->erp_value("select \"Aa\" from \"pvlhseis\" where \"Sxetika\" = :s", {{"s", QStringLiteral("EF%1").arg(id)}}).toLongLong());
        expect_once(id);
    }
    EXPECT_EQ(0, rig->staged_count("orders"));
}

TEST_F(LostAnswer, AtSeededRandomMomentsNoOrderIsPostedTwiceOrLost)
{
    const qint64 customers = rig->erp_count("\"pelates\"");
    const qint64 sales = rig->erp_count("\"pvlhseis\"");
    std::mt19937 rng(27);
    std::uniform_int_distribution<int> moment(0, 80);
    const int n = 12;
    for (int i = 0; i < n; ++i) {
        const int id = 500 + i;
        const qint64 aa = rig->stage(lone(id));
        // From the plan on: the lost answer may be any request of the posting, its commit, or a later one.
        const int delay = moment(rng);
        bool armed = false;
        rig->poster_hooks.step_done = [&](const char* step) {
            if (!armed && QLatin1String(step) == QLatin1String("plan")) {
                armed = true;
                relay->lose_answers(delay);
            }
        };
        post_until_gone(aa);
        rig->poster_hooks.step_done = nullptr;
    }
    for (int i = 0; i < n; ++i)
        expect_once(500 + i);
    EXPECT_EQ(customers + n, rig->erp_count("\"pelates\""));
    EXPECT_EQ(sales + n, rig->erp_count("\"pvlhseis\""));
    EXPECT_GT(relay->cuts(), 0);
}

TEST_F(LostAnswer, AnErpOfAnEarlierVersionGetsItsColumnOnceTheTableIsFreeAndNoOrderIsPostedTwiceMeanwhile)
{
    // An ERP whose table of posted orders an earlier version made, without the column naming the staged order;
    // another program holds the table's definition while the connector starts.
    kndb::Connection other;
    other.setDatabase(server.connection(erp.path()));
    other.setPassword(password);
    other.connect();
    const struct {
        const char* what;
        const char* hold;
        bool commit;
    } cases[] = {
        {"another program's change of the table, committed", R"(comment on table "pvlhseis_sxetika" is 'posted orders')", true},
        {"another connector adding the column, rolled back", R"(alter table "pvlhseis_sxetika" add "posting" varchar(64) character set utf8)", false},
    };
    auto has_column = [&] {
        return other.selectValue("select count(*) from rdb$relation_fields where rdb$relation_name = 'pvlhseis_sxetika' "
                                 "and rdb$field_name = 'posting'").toInt() == 1;
    };
    // What holds the table is no error to tell the user of in a box: the order's row says why it waits.
    const msgbox::Recording boxes;
    int id = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A connector started anew on the earlier ERP.
        rig.reset();
        if (has_column())
            other.execSQL(R"(alter table "pvlhseis_sxetika" drop "posting")");
        rig = std::make_unique<connector_rig>(QStringLiteral("127.0.0.1/%1:%2").arg(relay->port()).arg(erp.path()),
                                              dir.path(), password);
        rig->dm().lost_connection_to_caller = true;
        other.startTransaction();
        other.execSQL(c.hold);

        // While the column cannot be added the order waits, and says why.
        const int waiting = ++id;
        const qint64 aa = rig->stage(lone(waiting));
        for (int tick = 0; tick < 2; ++tick) {
            const posting::result r = rig->tick();
            EXPECT_EQ(outcome::busy, r.what) << r.reason.toStdString();
            EXPECT_TRUE(rig->poster.note(aa).contains("\"posting\"")) << rig->poster.note(aa).toStdString();
        }
        EXPECT_EQ(0, rig->erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", QStringLiteral("EF%1").arg(waiting)}}));
        EXPECT_EQ(1, rig->staged_count("orders"));

        // Once the table is free, the next posting adds the column and the order goes.
        if (c.commit)
            other.commit();
        else
            other.rollback();
        EXPECT_EQ(outcome::posted, post_until_gone(aa).what);
        EXPECT_TRUE(has_column());
        expect_once(waiting);

        // And a posting whose commit's answer is lost is found posted at the next try.
        const int lost = ++id;
        const qint64 aa2 = rig->stage(lone(lost));
        bool armed = false;
        rig->poster_hooks.step_done = [&](const char* step) {
            if (!armed && QLatin1String(step) == QLatin1String("totals")) {
                armed = true;
                relay->lose_answers();
            }
        };
        EXPECT_EQ(outcome::erp_unreachable, rig->tick().what);
        rig->poster_hooks.step_done = nullptr;
        ASSERT_TRUE(armed);
        const posting::result r = post_until_gone(aa2);
        EXPECT_EQ(outcome::posted, r.what);
        EXPECT_TRUE(r.committed_before);
        expect_once(lost);
    }
    EXPECT_TRUE(boxes.records().isEmpty()) << boxes.records().first().text.toStdString();
}

// An ERP made by an earlier version, whose table of posted orders the connector's user may fill but not alter
// (another user owns it): the orders are posted without the column, told once, and the column is added at a
// start whose user has the right.
TEST(LostAnswerRights, AnErpUserWhoMayNotAlterTheTablePostsEveryOrderAndIsToldOnce)
{
    kntest::FirebirdServer server;
    const QString conn_password = QStringLiteral("Conn-7Pass");
    const QString why = server.start({QString(), {{QStringLiteral("SYSDBA"), password}, {QStringLiteral("CONN"), conn_password}}, {}});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    kntest::ErpDatabase erp{true};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString url = QStringLiteral("127.0.0.1/%1:%2").arg(server.port()).arg(erp.path());
    kndb::Connection sys;
    sys.setDatabase(server.connection(erp.path()));
    sys.setPassword(password);
    sys.connect();
    auto has_column = [&] {
        return sys.selectValue("select count(*) from rdb$relation_fields where rdb$relation_name = 'pvlhseis_sxetika' "
                               "and rdb$field_name = 'posting'").toInt() > 0;
    };
    if (has_column())
        sys.execSQL(R"(alter table "pvlhseis_sxetika" drop "posting")");
    // Every right to read and write, none to change a table.
    QStringList grants;
    for (const auto& [sql, grant] : {std::pair{"select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag,0)=0",
                                               "grant all on \"%1\" to user CONN"},
                                     {"select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag,0)=0",
                                      "grant execute on procedure \"%1\" to user CONN"},
                                     {"select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag,0)=0",
                                      "grant usage on sequence \"%1\" to user CONN"}}) {
        kndb::Query q(&sys);
        q.setSql(QString::fromLatin1(sql));
        q.open();
        for (; !q.eof(); q.next())
            grants << QString::fromLatin1(grant).arg(q.fields()[0]->asString());
    }
    for (const QString& g : grants)
        sys.execSQL(g);

    QStringList log;
    auto start_as_conn = [&] {
        auto rig = std::make_unique<connector_rig>(url, dir.path(), password);
        // Its lines, kept here (no file is named).
        rig->dm().LogDisk->setContinuousWrite(false);
        rig->dm().LogDisk->setActive(true);
        rig->dm().LogDisk->OnAddStringEvent = [&](const QString& line) { log << line; };
        rig->dm().EDatabase->disconnect();
        rig->dm().EDatabase->setUsername("CONN");
        rig->dm().EDatabase->setPassword(conn_password);
        rig->dm().EDatabase->connect();
        for (kndb::Query* q : {rig->dm().pelates, rig->dm().poleis, rig->dm().eidhpar, rig->dm().grammes})
            q->open();
        rig->dm().lost_connection_to_caller = true;
        return rig;
    };
    const msgbox::Recording boxes;
    {
        auto rig = start_as_conn();
        for (int id : {901, 902}) {
            SCOPED_TRACE(id);
            rig->stage(lone(id));
            const posting::result r = rig->tick();
            EXPECT_EQ(outcome::posted, r.what) << r.reason.toStdString();
            EXPECT_EQ(1, rig->erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", QStringLiteral("EF%1").arg(id)}}));
        }
        EXPECT_EQ(0, rig->staged_count("orders"));
    }
    EXPECT_FALSE(has_column());
    // Once, with the statement that adds the column; the log says the same.
    ASSERT_EQ(1, boxes.records().size());
    const QString statement = QStringLiteral("alter table \"pvlhseis_sxetika\" add \"posting\" varchar(64) character set utf8;");
    EXPECT_TRUE(boxes.records().first().text.contains(statement)) << boxes.records().first().text.toStdString();
    EXPECT_TRUE(boxes.records().first().text.contains("ALTER")) << boxes.records().first().text.toStdString();
    EXPECT_EQ(1, log.join('\n').count(statement)) << log.join('\n').toStdString();

    // Given the right, the next start adds it, and says nothing.
    sys.execSQL("grant alter any table to user CONN");
    {
        auto rig = start_as_conn();
        rig->stage(lone(903));
        EXPECT_EQ(outcome::posted, rig->tick().what);
    }
    EXPECT_TRUE(has_column());
    EXPECT_EQ(1, boxes.records().size());
    EXPECT_EQ(1, sys.selectValue("select count(*) from \"pvlhseis_sxetika\" where \"posting\" is not null").toInt());
}
