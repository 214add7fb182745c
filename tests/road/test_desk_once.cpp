// Every line of every sale on exactly one ticket, with the real desk: killed during its print jobs and started
// again, quit while tickets wait for their printer, two desks on one ERP (two program folders, and two sessions of
// one folder), and one of two desks killed while it claims lines, at that instant or at random moments.
#include "tests/road/road_support.h"

#include "common/qvmtools_ini.h"
#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <map>
#include <random>

using namespace roadtest;

namespace {

// A sale of document type 5 entered straight into the ERP, `lines` lines alternating between the kitchen's
// pizza and the bar's cola, each line's text its own ("T<sale number>-<line>").
QStringList new_sale(kndb::Connection& c, int number, int lines)
{
    const int aa = c.selectValue(R"(select gen_id("gen_pvlhseis_id", 1) from RDB$DATABASE)").toInt();
    c.startTransaction();
    c.execSQL(R"(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath")
                 values (:aa, 5, 'EF', :n, :when, 1))",
              {{"aa", aa}, {"n", number}, {"when", QDateTime::currentDateTime()}});
    QStringList texts;
    for (int i = 1; i <= lines; ++i) {
        const QString text = QStringLiteral("T%1-%2").arg(number).arg(i);
        c.execSQL(R"(insert into "grammes" ("Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
                     values (:aa, :item, :text, 1, 8, 0, 24, 1, :i))",
                  {{"aa", aa}, {"item", i % 2 ? 12 : 13}, {"text", text}, {"i", i}});
        texts << text;
    }
    c.commit();
    return texts;
}

// How often each line's text stands on the tickets of these folders, and how many tickets there are.
std::map<QString, int> printed_lines(const QStringList& prints, int* tickets = nullptr)
{
    std::map<QString, int> out;
    static const QRegularExpression line(QStringLiteral("T\\d+-\\d+"));
    int n = 0;
    for (const QString& folder : prints)
        for (const QString& f : QDir(folder).entryList({"*.pdf"}, QDir::Files)) {
            if (!f.endsWith("_Kitchen.pdf") && !f.endsWith("_Bar.pdf"))
                continue;
            ++n;
            const QString text = kntest::pdf_text(folder + f);
            for (auto it = line.globalMatch(text); it.hasNext();)
                ++out[it.next().captured()];
        }
    if (tickets)
        *tickets = n;
    return out;
}

int stored_tickets(const QString& root)
{
    return int(QDir(root + "pending").entryList({"*.claimed", "*.ready"}, QDir::Files).size());
}

// All printed and the stores empty, and no new job for a while.
bool settled(RoadFolder& f, const QStringList& roots, const QStringList& prints)
{
    int before = -1;
    return wait_until(
        [&] {
            if (pending_lines(f.erp()) != 0)
                return false;
            for (const QString& r : roots)
                if (stored_tickets(r) != 0)
                    return false;
            int n = 0;
            for (const QString& p : prints)
                n += int(QDir(p).entryList({"*.pdf"}, QDir::Files).size());
            const bool same = n == before;
            before = n;
            return same;
        },
        90000, 150);
}

// The folder's ERP on a Firebird server of the test's own, as a shop has it where more than one program opens
// it: a program killed while another has an embedded database open can leave that database's lock table held,
// and every other program on it then hangs. Empty when it runs; otherwise why not.
QString serve_erp(kntest::FirebirdServer& server, RoadFolder& f)
{
    const QString why = server.start({QString(), {{"SYSDBA", "masterkey"}}, {}, false});
    if (why.isEmpty())
        f.serve_erp(server);
    return why;
}

TEST(DeskOnce, KilledDuringPrintJobsAndQuitWithTicketsWaitingPrintsEveryLine)
{
    kntest::FirebirdServer server;
    RoadFolder f;
    if (const QString why = serve_erp(server, f); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QProcess* desk = &f.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.desk_ready(); }, 90000));
    std::mt19937 random(2026);
    QStringList texts;
    int number = 5000;
    const int kills = 12;
    for (int k = 0; k < kills; ++k) {
        // A few sales at once keep the desk printing for seconds; it dies at a random moment of them.
        for (int s = 0; s < 3; ++s)
            texts += new_sale(f.erp(), ++number, 3);
        QThread::msleep(std::uniform_int_distribution<int>(1000, 3000)(random));
        ::kill(pid_t(desk->processId()), SIGKILL);
        desk->waitForFinished(30000);
        desk = &f.start("dirarovuzur");
    }
    // Every line of the killed runs is on a ticket once the last run has printed.
    ASSERT_TRUE(settled(f, {f.root()}, {f.prints()}));
    {
        const std::map<QString, int> seen = printed_lines({f.prints()});
        int lost = 0;
        for (const QString& t : texts)
            lost += seen.count(t) ? 0 : 1;
        EXPECT_EQ(lost, 0) << "lines on no ticket after the kills";
    }

    // The bar's printer gone: its tickets wait, and the desk is quit meanwhile (as the session ends).
    const QByteArray printers = kntest::readFile(f.prints() + "printers.txt");
    kntest::writeFile(f.prints() + "printers.txt", QByteArray(printers).replace("Bar\n", ""));
    texts += new_sale(f.erp(), ++number, 4);
    ASSERT_TRUE(wait_until([&] { return stored_tickets(f.root()) > 0 && pending_lines(f.erp()) == 0; }, 60000));
    f.stop(*desk);
    EXPECT_GT(stored_tickets(f.root()), 0);
    kntest::writeFile(f.prints() + "printers.txt", printers);
    f.start("dirarovuzur");
    ASSERT_TRUE(settled(f, {f.root()}, {f.prints()}));

    int tickets = 0;
    const std::map<QString, int> seen = printed_lines({f.prints()}, &tickets);
    int twice = 0;
    for (const QString& t : texts) {
        const int n = seen.count(t) ? seen.at(t) : 0;
        EXPECT_GE(n, 1) << t.toStdString() << " is on no ticket";
        EXPECT_LE(n, 2) << t.toStdString();
        if (n > 1)
            ++twice;
    }
    // A line is on two tickets only where a kill caught its ticket between the job and the store's answer: at
    // most one ticket a kill, so at most one ticket's lines (two of the kitchen's or one of the bar's here).
    EXPECT_LE(twice, 2 * kills);
    std::printf("[ figures  ] %d lines of %d sales, %d kills: %d tickets, %d lines printed twice\n",
                int(texts.size()), number - 5000, kills, tickets, twice);
    for (const QString& box : f.boxes())
        EXPECT_TRUE(box.contains("vorlipa") || box.contains("Bar")) << box.toStdString();
}

TEST(DeskOnce, TwoDesksOnOneErpPrintEachLineOnce)
{
    RoadFolder f, g;
    // The second folder's desk works on the first folder's ERP.
    ini_value(g.root() + "settings.ini", "DB", "path", f.root() + "dbs/main.fdb", save);
    f.start("dirarovuzur");
    f.start("dirarovuzur", 1);   // another session of the same folder
    g.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.desk_ready() && g.desk_ready(); }, 90000));
    // Let every desk have its first look before the sales come.
    QThread::msleep(3000);
    QStringList texts;
    for (int s = 0; s < 20; ++s) {
        texts += new_sale(f.erp(), 7000 + s, 2);
        QThread::msleep(150);
    }
    ASSERT_TRUE(settled(f, {f.root(), g.root()}, {f.prints(), g.prints()}));
    int tickets = 0;
    const std::map<QString, int> seen = printed_lines({f.prints(), g.prints()}, &tickets);
    for (const QString& t : texts)
        EXPECT_EQ(seen.count(t) ? seen.at(t) : 0, 1) << t.toStdString();
    std::printf("[ figures  ] 20 sales, 40 lines, three desks: %d tickets (%d in the second folder)\n", tickets,
                int(QDir(g.prints()).entryList({"*_Kitchen.pdf", "*_Bar.pdf"}, QDir::Files).size()));
    EXPECT_TRUE(g.boxes().isEmpty() || g.boxes().filter("vorlipa").size() == g.boxes().size()) << g.boxes().join('\n').toStdString();
    std::printf("%s\n", g.log_lines().join('\n').toUtf8().constData());
}

// A desk's claim made to commit slowly, or not at all for now, by triggers of the test's own, so that a kill falls
// between the tickets kept and the commit: in any transaction that marked lines printed, the commit spins while
// the generator "test_hold" is 1, then for "test_slow" milliseconds.
void slow_claim_commits(kndb::Connection& erp)
{
    erp.executeScript(R"sql(
create sequence "test_hold";
create sequence "test_slow";
SET TERM ^ ;
create trigger test_claimed for "grammes" active before update as
begin
  if (new."action" = 1 and old."action" is distinct from 1) then
    rdb$set_context('USER_TRANSACTION', 'test_claimed', '1');
end^
create trigger test_hold_commit active on transaction commit as
declare until_ timestamp;
begin
  if (rdb$get_context('USER_TRANSACTION', 'test_claimed') = '1') then
  begin
    while (gen_id("test_hold", 0) = 1) do begin end
    until_ = dateadd(gen_id("test_slow", 0) millisecond to cast('NOW' as timestamp));
    while (cast('NOW' as timestamp) < until_) do begin end
  end
end^
SET TERM ; ^
)sql");
}

void set_generator(kndb::Connection& erp, const char* name, int value)
{
    erp.selectValue(QStringLiteral(R"(select gen_id("%1", %2 - gen_id("%1", 0)) from RDB$DATABASE)")
                        .arg(QLatin1String(name))
                        .arg(value));
}

int claimed_entries(const QString& root)
{
    return int(QDir(root + "pending").entryList({"*.claimed"}, QDir::Files).size());
}

TEST(DeskOnce, ADeskKilledBeforeItsClaimCommittedPrintsNothingThatAnotherDeskPrinted)
{
    kntest::FirebirdServer server;
    RoadFolder f, g;
    if (const QString why = serve_erp(server, f); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ini_value(g.root() + "settings.ini", "DB", "path", f.erp_path(), save);
    slow_claim_commits(f.erp());
    set_generator(f.erp(), "test_hold", 1);
    QProcess& a = f.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.desk_ready(); }, 90000));
    const QStringList texts = new_sale(f.erp(), 8100, 3);
    // Desk A has kept its tickets and waits in its commit: killed there, its claim rolls back.
    ASSERT_TRUE(wait_until([&] { return claimed_entries(f.root()) == 2; }, 60000));
    const qint64 pid = a.processId();
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(a.waitForFinished(30000));
    // The server ends a dead client's attachment, its commit cancelled, once it sees the connection gone; let
    // the commit go on before that and it completes, as for a desk killed just after its commit.
    ASSERT_TRUE(wait_until([&] {
        kndb::Connection c;   // a monitoring snapshot lasts a transaction: a new look each time
        c.setDatabase(f.erp_path());
        c.setPassword("masterkey");
        c.connect();
        return c.selectValue("select count(*) from mon$attachments where mon$remote_pid = :p", {{"p", pid}}).toInt() == 0;
    }, 60000)) << "the server keeps the killed desk's attachment";
    set_generator(f.erp(), "test_hold", 0);
    EXPECT_EQ(pending_lines(f.erp()), 3);

    // Desk B prints the sale, then A starts again and settles what it kept.
    g.start("dirarovuzur");
    ASSERT_TRUE(settled(f, {g.root()}, {g.prints()}));
    ASSERT_EQ(g.jobs("Kitchen").size() + g.jobs("Bar").size(), 2);
    f.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return stored_tickets(f.root()) == 0; }, 60000));
    ASSERT_TRUE(settled(f, {f.root(), g.root()}, {f.prints(), g.prints()}));
    const std::map<QString, int> seen = printed_lines({f.prints(), g.prints()});
    for (const QString& t : texts)
        EXPECT_EQ(seen.count(t) ? seen.at(t) : 0, 1) << t.toStdString();
    EXPECT_TRUE(f.jobs("Kitchen").isEmpty() && f.jobs("Bar").isEmpty()) << "desk A printed its rolled-back claim";
    // No claim's record stays behind: A's rolled back with its claim, B's went once its tickets were kept.
    EXPECT_EQ(f.erp().selectValue(R"(select count(*) from "grammes_krathseis")").toInt(), 0);
}


// Two desks on one ERP, one of them killed at random moments while both print, their claims taking 0.6 s to commit
// (so that kills fall into them): every line on one ticket, except a ticket that a kill caught between its printer
// taking it and the desk crossing it off.
TEST(DeskOnce, TwoDesksOneKilledAtRandomMomentsPrintEachLineOnce)
{
    kntest::FirebirdServer server;
    RoadFolder f, g;
    if (const QString why = serve_erp(server, f); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ini_value(g.root() + "settings.ini", "DB", "path", f.erp_path(), save);
    slow_claim_commits(f.erp());
    set_generator(f.erp(), "test_slow", 600);
    QProcess* a = &f.start("dirarovuzur");
    g.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.desk_ready() && g.desk_ready(); }, 90000));
    std::mt19937 random(26);
    QStringList texts;
    int number = 9000, caught = 0;
    const int kills = 10;
    for (int k = 0; k < kills; ++k) {
        // The desk started again has its first look before the sales come.
        QThread::msleep(2500);
        for (int s = 0; s < 3; ++s)
            texts += new_sale(f.erp(), ++number, 2);
        QThread::msleep(std::uniform_int_distribution<int>(300, 2500)(random));
        ::kill(pid_t(a->processId()), SIGKILL);
        a->waitForFinished(30000);
        caught += claimed_entries(f.root()) > 0 ? 1 : 0;
        a = &f.start("dirarovuzur");
    }
    ASSERT_TRUE(settled(f, {f.root(), g.root()}, {f.prints(), g.prints()}));
    int tickets = 0, twice = 0, both = 0;
    const std::map<QString, int> seen = printed_lines({f.prints(), g.prints()}, &tickets);
    const std::map<QString, int> by_a = printed_lines({f.prints()});
    for (const QString& t : texts) {
        const int n = seen.count(t) ? seen.at(t) : 0;
        EXPECT_GE(n, 1) << t.toStdString() << " is on no ticket";
        EXPECT_LE(n, 2) << t.toStdString();
        twice += n > 1 ? 1 : 0;
        // A ticket printed again after a kill is printed again by the desk that kept it; a line on a ticket of
        // each desk is a claim that both took as their own.
        const int a = by_a.count(t) ? by_a.at(t) : 0;
        EXPECT_FALSE(a > 0 && a < n) << t.toStdString() << " is on a ticket of each desk";
        both += a > 0 && a < n ? 1 : 0;
    }
    // One ticket a kill at most, of one line here.
    EXPECT_LE(twice, kills);
    EXPECT_EQ(f.erp().selectValue(R"(select count(*) from "grammes_krathseis")").toInt(), 0);
    std::printf("[ figures  ] %d lines of %d sales, two desks, %d kills of one (%d of them in a claim): %d tickets "
                "(%d of the killed desk), %d lines printed twice (%d by both desks)\n",
                int(texts.size()), number - 9000, kills, caught, tickets,
                int((f.jobs("Kitchen") + f.jobs("Bar")).size()), twice, both);
}

} // namespace
