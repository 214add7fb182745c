// The whole road with the real programs: order printouts dropped into the demo's program folder become sales in
// the ERP and one ticket per print station; the desk keeps working through a database server that stops.
#include "tests/road/road_support.h"

#include "common/qvmtools_ini.h"
#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace roadtest;

namespace {

// The ERP's sale of a service's order number, and its document code as the tickets carry it.
struct posted_sale {
    int aa = 0;
    QString code;
};

posted_sale sale_where(kndb::Connection& erp, const QString& condition, const QString& param, const QVariant& value)
{
    kndb::Query q(&erp);
    q.setSql(R"(select "Aa", "Ariumospar", "Parastatiko", "Hmeromhnia" from "pvlhseis" where )" + condition);
    q.paramByName(param).setValue(value);
    q.open();
    if (q.recordCount() != 1)
        return {};
    posted_sale s;
    s.aa = q.fieldByName("Aa").asInteger();
    s.code = QStringLiteral("^%1%2%3^")
                 .arg(q.fieldByName("Ariumospar").asInteger(), 7, 10, QLatin1Char('0'))
                 .arg(q.fieldByName("Parastatiko").asInteger(), 3, 10, QLatin1Char('0'))
                 .arg(q.fieldByName("Hmeromhnia").asDateTime().toString("MMyy"));
    return s;
}

posted_sale sale_of(kndb::Connection& erp, const QString& order)
{
    return sale_where(erp, R"("Sxetika" like :o)", "o", "%" + order + "%");
}

// A sale of document type 5 entered straight into the ERP: one pizza, for the kitchen.
int new_sale(kndb::Connection& c, int number)
{
    const int aa = c.selectValue(R"(select gen_id("gen_pvlhseis_id", 1) from RDB$DATABASE)").toInt();
    c.execSQL(R"(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath")
                 values (:aa, 5, 'EF', :n, :when, 1))",
              {{"aa", aa}, {"n", number}, {"when", QDateTime::currentDateTime()}});
    c.execSQL(R"(insert into "grammes" ("Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
                 values (:aa, 3, 'Πίτσα Μαργαρίτα', 1, 8, 0, 24, 1, 1))",
              {{"aa", aa}});
    return aa;
}

int count_sales(kndb::Connection& erp, const QString& order)
{
    return erp.selectValue(R"(select count(*) from "pvlhseis" where "Sxetika" like :o)", {{"o", "%" + order + "%"}}).toInt();
}

// The barcodes zbarimg reads off a PDF's first page.
QString barcodes_of(const QString& pdf, const QString& scratch)
{
    int rc = 0;
    kntest::run("/usr/bin/pdftoppm", {"-r", "200", "-png", "-singlefile", pdf, scratch}, &rc);
    return kntest::zbar(scratch + ".png");
}

TEST(Road, PrintoutsBecomeSalesAndOneTicketPerStation)
{
    RoadFolder f;
    QProcess& connector = f.start("kanitro");
    QProcess& desk = f.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.connector_ready() && f.desk_ready(); }, 90000));

    // An efood order: food to the kitchen, the water to the bar.
    f.drop("efood.txt");
    ASSERT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() == 1 && f.jobs("Bar").size() == 1; }))
        << f.boxes().join('\n').toStdString();
    EXPECT_EQ(f.jobs("Printouts").size(), 1);   // the printout itself, printed on arrival
    const posted_sale efood = sale_of(f.erp(), "48213377");
    ASSERT_GT(efood.aa, 0);
    const QString kitchen = kntest::pdf_text(f.jobs("Kitchen").at(0));
    const QString bar = kntest::pdf_text(f.jobs("Bar").at(0));
    EXPECT_TRUE(kitchen.contains("Κουζίνα"));
    EXPECT_TRUE(kitchen.contains("Πίτσα Μαργαρίτα"));
    EXPECT_TRUE(kitchen.contains("Burger"));
    EXPECT_TRUE(kitchen.contains("Μπέικον"));
    EXPECT_FALSE(kitchen.contains("Νερό"));
    EXPECT_TRUE(kitchen.contains("O'Brien"));
    EXPECT_TRUE(kitchen.contains(efood.code));
    EXPECT_TRUE(bar.contains("Μπαρ"));
    EXPECT_TRUE(bar.contains("Νερό"));
    EXPECT_FALSE(bar.contains("Burger"));
    // The kitchen's ticket carries the document code as a barcode too.
    EXPECT_EQ(barcodes_of(f.jobs("Kitchen").at(0), f.root() + "kitchen"), "CODE-128:" + efood.code);

    // A deliveras order of a drink: only the bar.
    f.drop("deliveras.txt");
    ASSERT_TRUE(wait_until([&] { return f.jobs("Bar").size() == 2; })) << f.boxes().join('\n').toStdString();
    const posted_sale deliveras = sale_of(f.erp(), "5550001");
    ASSERT_GT(deliveras.aa, 0);
    const QString drink = kntest::pdf_text(f.jobs("Bar").at(1));
    EXPECT_TRUE(drink.contains("ΦΡΕΝΤΟ ΕΣΠΡΕΣΟ"));
    EXPECT_TRUE(drink.contains(deliveras.code));

    // The efood order printed again: its sale is updated, not doubled, and printed once more.
    f.drop("efood.txt");
    ASSERT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() == 2 && f.jobs("Bar").size() == 3; }))
        << f.boxes().join('\n').toStdString();
    EXPECT_EQ(count_sales(f.erp(), "48213377"), 1);
    EXPECT_EQ(sale_of(f.erp(), "48213377").aa, efood.aa);
    EXPECT_TRUE(kntest::pdf_text(f.jobs("Kitchen").at(1)).contains("Πίτσα Μαργαρίτα"));

    // Nothing is printed twice for one posting: a sale entered afterwards is the next ticket of the kitchen,
    // and the documents before it print nothing more meanwhile.
    EXPECT_EQ(pending_lines(f.erp()), 0);
    const posted_sale later = sale_where(f.erp(), R"("Aa" = :aa)", "aa", new_sale(f.erp(), 901));
    ASSERT_GT(later.aa, 0);
    ASSERT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() > 2; })) << f.boxes().join('\n').toStdString();
    EXPECT_EQ(f.jobs("Kitchen").size(), 3);
    EXPECT_TRUE(kntest::pdf_text(f.jobs("Kitchen").at(2)).contains(later.code));
    EXPECT_EQ(f.jobs("Bar").size(), 3);
    EXPECT_EQ(connector.state(), QProcess::Running);
    EXPECT_EQ(desk.state(), QProcess::Running);
    for (const QString& box : f.boxes())
        EXPECT_TRUE(box.contains("vorlipa")) << box.toStdString();
}

TEST(Road, DeskFollowsAnErpFileRestoredWhileItRuns)
{
    RoadFolder f;
    const QString db = f.root() + "dbs/main.fdb";
    // The shop's backup, taken while nothing has the file open.
    const QString backup = f.root() + "dbs/backup.fdb";
    ASSERT_TRUE(QFile::copy(db, backup));
    QProcess& desk = f.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.desk_ready(); }, 90000)) << f.boxes().join('\n').toStdString();
    new_sale(f.erp(), 601);
    ASSERT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() == 1; }, 20000)) << f.boxes().join('\n').toStdString();

    // The backup restored over the file: the next sale, saved into it, prints without a restart.
    ASSERT_TRUE(QFile::rename(db, f.root() + "dbs/main.aside"));
    ASSERT_TRUE(QFile::rename(backup, db));
    kndb::Connection restored;
    restored.setDatabase(db);
    restored.setPassword("masterkey");
    restored.connect();
    const int sale = new_sale(restored, 602);
    EXPECT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() == 2; }, 20000)) << f.boxes().join('\n').toStdString();
    EXPECT_EQ(restored.selectValue(R"(select count(*) from "grammes" where "Aapar"=:aa and "action"=1)", {{"aa", sale}}).toInt(), 1);
    EXPECT_EQ(f.log_lines().filter("was replaced").size(), 1) << f.log_lines().join('\n').toStdString();
    EXPECT_EQ(desk.state(), QProcess::Running);
}

TEST(Road, DeskGoesOnThroughAServerThatStopsAndStartsAgain)
{
    // The server outlives the folder's programs, so that the desk's shutdown still reaches it.
    kntest::FirebirdServer server;
    RoadFolder f;
    const QString password = "Desk-7Pass";
    const QString why = server.start({QString(), {{"SYSDBA", password}}, {}});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = f.root() + "dbs/main.fdb";
    ini_value(f.root() + "settings.ini", "DB", "path", server.connection(db), save);
    ini_value(f.root() + "settings.ini", "DB", "password", password, save);

    auto connect = [&] {
        auto c = std::make_unique<kndb::Connection>();
        c->setDatabase(server.connection(db));
        c->setPassword(password);
        c->connect();
        return c;
    };
    auto printed = [&](kndb::Connection& c, int aa) {
        return c.selectValue(R"(select count(*) from "grammes" where "Aapar"=:aa and "action"=1)", {{"aa", aa}}).toInt() == 1;
    };

    QProcess& desk = f.start("dirarovuzur");
    ASSERT_TRUE(wait_until([&] { return f.desk_ready(); }, 90000)) << f.boxes().join('\n').toStdString();
    {
        auto c = connect();
        const int first = new_sale(*c, 501);
        EXPECT_TRUE(wait_until([&] { return printed(*c, first); }, 20000));
    }
    EXPECT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() == 1; }, 20000));

    // The server goes away for a while: the polls fail, each one logged, and the desk stays through several.
    // The log's database error lines (they end in "|3171").
    const auto failures = [&] {
        int n = 0;
        for (const QString& line : f.log_lines())
            n += line.endsWith("|3171") ? 1 : 0;
        return n;
    };
    const int failed_before = failures();
    server.stop();
    EXPECT_TRUE(wait_until([&] { return failures() >= failed_before + 3 || desk.state() != QProcess::Running; }, 60000))
        << failures() - failed_before << " failures logged\n" << f.log_lines().join('\n').toStdString();
    EXPECT_EQ(desk.state(), QProcess::Running);
    ASSERT_TRUE(server.restart().isEmpty());

    auto c = connect();
    const int second = new_sale(*c, 502);
    EXPECT_TRUE(wait_until([&] { return printed(*c, second); }, 30000)) << f.boxes().join('\n').toStdString();
    EXPECT_TRUE(wait_until([&] { return f.jobs("Kitchen").size() == 2; }, 20000));
    EXPECT_EQ(desk.state(), QProcess::Running);
    // No box piled up for the failed polls.
    for (const QString& box : f.boxes())
        EXPECT_TRUE(box.contains("vorlipa")) << box.toStdString();
    c.reset();
}

} // namespace
