// Connectors side by side: two on two ERP databases in one process, and one beside another process that
// writes the same ERP database (embedded, Classic mode). No document may be lost or numbered twice.
#include "tests/connector_posting/posting_fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

using namespace kntest_posting;
using posting::outcome;

namespace {

const QString names[] = {QStringLiteral("ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ"), QStringLiteral("Μαρία Νίκου"), QStringLiteral("Άλλος Πελάτης")};

void stage_many(connector_rig& rig, const QString& sid, int first_id, int count, const QString& shop)
{
    for (int i = 0; i < count; ++i)
        rig.stage(order(sid, first_id + i, names[i % 3], {line("Πίτσα", 1, 12.4, {"Τυρί"})}, shop));
}

// Posts until nothing is staged; a busy row is tried again after a short pause.
int post_all(connector_rig& rig, int* busy = nullptr)
{
    int posted = 0;
    for (int guard = 0; rig.staged_count("orders") > 0 && guard < 100000; ++guard) {
        const posting::result r = rig.tick();
        if (r.what == outcome::posted) {
            ++posted;
        } else if (r.what == outcome::busy) {
            if (busy)
                ++*busy;
            QThread::msleep(QRandomGenerator::global()->bounded(1, 20));
        } else {
            ADD_FAILURE() << "posting stopped: " << int(r.what);
            break;
        }
    }
    return posted;
}

// The numbers of one document type: every one once, from `first` on without a gap.
void expect_numbers(connector_rig& rig, int doc, int first, int count)
{
    kndb::Query q(&rig.erp());
    q.setSql("select \"Ariumospar\" from \"pvlhseis\" where \"Parastatiko\" = :p and \"Ariumospar\" >= :f order by 1");
    q.paramByName("p").setValue(doc);
    q.paramByName("f").setValue(first);
    q.open();
    QList<int> got;
    for (q.first(); !q.eof(); q.next())
        got << q.field(0).asInteger();
    QList<int> want;
    for (int i = 0; i < count; ++i)
        want << first + i;
    EXPECT_EQ(want, got);
    EXPECT_EQ(first + count, rig.erp_value("select \"Ariumos\" from \"eidhpar\" where \"Aa\" = :p", {{"p", doc}}).toInt());
}

void expect_each_order_once(connector_rig& rig, const QString& sid, int first_id, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString sx = sid + QString::number(first_id + i);
        ASSERT_EQ(1, rig.erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", sx}})) << sx.toStdString();
        EXPECT_EQ(2, rig.erp_count("\"grammes\" g join \"pvlhseis\" p on p.\"Aa\" = g.\"Aapar\" where p.\"Sxetika\" = :s",
                                   {{"s", sx}}));
    }
}

} // namespace

TEST(PostingSideBySide, TwoConnectorsOnTwoErpDatabases)
{
    QTemporaryDir d1, d2;
    kntest::ErpDatabase erp1(true), erp2(true);
    connector_rig a(erp1.path(), d1.path());
    connector_rig b(erp2.path(), d2.path());
    const int n = 12;
    stage_many(a, "EF", 100, n, "efood");
    stage_many(b, "EF", 100, n, "efood");   // the same order numbers, each in its own ERP
    stage_many(b, "DL", 500, n, "deliveras");

    // Interleaved, as two programs' timers would run.
    int posted_a = 0, posted_b = 0;
    while (a.staged_count("orders") + b.staged_count("orders") > 0) {
        if (a.staged_count("orders") > 0) {
            ASSERT_EQ(outcome::posted, a.tick().what);
            ++posted_a;
        }
        if (b.staged_count("orders") > 0) {
            ASSERT_EQ(outcome::posted, b.tick().what);
            ++posted_b;
        }
    }
    EXPECT_EQ(n, posted_a);
    EXPECT_EQ(2 * n, posted_b);
    expect_numbers(a, 5, 2, n);
    expect_numbers(b, 5, 2, n);
    expect_numbers(b, 6, 1, n);
    EXPECT_EQ(1, a.erp_value("select \"Ariumos\" from \"eidhpar\" where \"Aa\" = 6").toInt());
    expect_each_order_once(a, "EF", 100, n);
    expect_each_order_once(b, "EF", 100, n);
    expect_each_order_once(b, "DL", 500, n);
    EXPECT_EQ(1 + n, a.erp_count("\"pvlhseis\""));
    EXPECT_EQ(1 + 2 * n, b.erp_count("\"pvlhseis\""));
}

class PostingBesideAnotherProcess : public PostingTest {
protected:
    // Starts the probe and waits until it is ready to write.
    void start_probe(QProcess& p, const QStringList& args)
    {
        p.setProgram(QStringLiteral(KN_POSTING_PROBE));
        p.setArguments(args);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("ready") && p.state() == QProcess::Running)
            if (p.waitForReadyRead(60000))
                out += p.readAll();
        ASSERT_TRUE(out.contains("ready")) << out.toStdString();
    }
    // Lets it go and waits for its end; returns its "done" line.
    QByteArray finish_probe(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(180000));
        const QByteArray out = p.readAll();
        EXPECT_EQ(0, p.exitCode()) << out.toStdString();
        return out;
    }
};

TEST_F(PostingBesideAnotherProcess, TwoConnectorsPostIntoTheSameErpDatabase)
{
    QTemporaryDir other;
    const int n = 25;
    QProcess probe;
    start_probe(probe, {"post", erp->path(), other.path(), QString::number(n), "9000"});
    stage_many(*rig, "EF", 100, n, "efood");

    probe.write("go\n");
    probe.waitForBytesWritten(5000);
    int busy = 0;
    EXPECT_EQ(n, post_all(*rig, &busy));
    const QByteArray out = finish_probe(probe);
    EXPECT_TRUE(out.contains(QByteArray("done ") + QByteArray::number(n))) << out.toStdString();
    std::cout << "[ posting ] here busy " << busy << ", probe " << out.trimmed().toStdString() << std::endl;

    // Every order of both once; the numbers of the shared type without gap or repeat.
    expect_each_order_once(*rig, "EF", 100, n);
    expect_each_order_once(*rig, "EF", 9000, n);
    expect_numbers(*rig, 5, 1, 2 * n + 1);
    EXPECT_EQ(2 * n + 1, rig->erp_count("\"pvlhseis\""));
    // Every new customer of both its own code.
    EXPECT_EQ(4 + 2 * n, rig->erp_count("\"pelates\""));
    EXPECT_EQ(0, rig->erp_value("select count(*) from (select \"Kvdikos\" from \"pelates\" "
                                "group by \"Eidosp\", \"Kvdikos\" having count(*) > 1)").toInt());
}

TEST_F(PostingBesideAnotherProcess, TheConnectorBesideATillNumberingTheSameDocumentType)
{
    const int n = 25, till = 60;
    QProcess probe;
    start_probe(probe, {"number", erp->path(), QString::number(till), "5"});
    stage_many(*rig, "EF", 100, n, "efood");

    probe.write("go\n");
    probe.waitForBytesWritten(5000);
    int busy = 0;
    EXPECT_EQ(n, post_all(*rig, &busy));
    const QByteArray out = finish_probe(probe);
    EXPECT_TRUE(out.contains(QByteArray("done ") + QByteArray::number(till))) << out.toStdString();
    std::cout << "[ posting ] here busy " << busy << ", till " << out.trimmed().toStdString() << std::endl;

    expect_each_order_once(*rig, "EF", 100, n);
    expect_numbers(*rig, 5, 1, n + till + 1);
    EXPECT_EQ(till, rig->erp_count("\"pvlhseis\" where \"Sxetika\" starting with 'TILL'"));
}

TEST_F(PostingTest, OnePrintoutGivenToTwoConnectorsOnOneErpIsOneSale)
{
    // A second connector of another program folder on the same ERP database, given the same orders.
    QTemporaryDir other_dir;
    connector_rig other(erp->path(), other_dir.path());
    // Customers of their own, whom no other posting merges: nothing else holds the two postings apart.
    auto lone = [](int id) {
        printout::staged_order o = order("EF", id, QStringLiteral("Ξένος Πελάτης%1").arg(id), {line("Πίτσα", 1, 12.4, {"Τυρί"})}, "efood");
        set(o.row, "d_phone1", QStringLiteral("69%1").arg(id, 8, 10, QLatin1Char('0')));
        set(o.row, "d_phone2", QString());
        set(o.row, "d_street", QStringLiteral("Οδός %1").arg(id));
        return o;
    };
    const int n = 4;
    for (int i = 0; i < n; ++i) {
        rig->stage(lone(300 + i));
        other.stage(lone(300 + i));
    }

    // The other connector's timer fires while this one holds the order in its transaction (it has looked for an
    // earlier sale and found none, its own is not written yet), and once more after it is committed: neither
    // time does it post the order.
    QList<outcome> inside;
    rig->poster_hooks.step_done = [&](const char* step) {
        if (QLatin1String(step) == QLatin1String("lines"))
            inside << other.tick().what;
    };
    int posted = 0, elsewhere = 0;
    for (int guard = 0; guard < 50 && rig->staged_count("orders") + other.staged_count("orders") > 0; ++guard) {
        if (rig->staged_count("orders") > 0 && rig->tick().what == outcome::posted)
            ++posted;
        if (other.staged_count("orders") > 0)
            elsewhere += other.tick().what == outcome::posted_elsewhere ? 1 : 0;
    }
    EXPECT_EQ(n, posted);
    EXPECT_EQ(n, elsewhere);
    EXPECT_EQ(QList<outcome>(n, outcome::busy), inside);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(1, rig->erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", "EF" + QString::number(300 + i)}}));
    expect_each_order_once(*rig, "EF", 300, n);
    EXPECT_EQ(0, other.staged_count("orders"));

    // The same printout dropped again into the connector that posted it updates its sale, as before.
    rig->stage(lone(300));
    rig->poster_hooks.step_done = nullptr;
    const posting::result again = rig->tick();
    EXPECT_EQ(outcome::posted, again.what);
    EXPECT_TRUE(again.updated);
    expect_each_order_once(*rig, "EF", 300, 1);
}
