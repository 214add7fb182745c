// The routing of a document's lines to the print stations, without a window: the plain routing over the rows
// of a document, the routing statement answered by a real ERP database.
#include "desk/core/desk_sql.h"
#include "desk/core/routing.h"

#include "tests/desk/desk_support.h"
#include "tests/support/erp_fixture.h"

#include <gtest/gtest.h>

namespace {

// Seeds a real ERP database with three categories, four groups, six items, three stations and five
// rules. Item keys come out in call order, so pizza=1, salad=2, cola=3, water=4, extra=5 and
// ice=6.
class DocumentRouting : public kntest::ErpTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that db exists before any insert below.
        ErpTest::SetUp();
        exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (1, 'Φαγητά'))");
        exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (2, 'Ποτά'))");
        exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (3, 'Άλλα'))");
        exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (1, 'Πίτσες', 1))");
        exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (2, 'Σαλάτες', 1))");
        exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (3, 'Αναψυκτικά', 2))");
        exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (4, 'Διάφορα', 3))");
        // extra and ice get Monada 1000 and the others get 1. line() decides which lines are
        // add-ons by comparing item keys with extra and ice, not by reading Monada.
        pizza = item(1, 1);
        salad = item(2, 1);
        cola = item(3, 1);
        water = item(4, 1);
        extra = item(1, 1000);
        ice = item(3, 1000);
        // The kitchen takes the food by its category and the pizzas once more by their subcategory; the bar the
        // drinks, and the salads by the item's key; a station without a printer takes everything of the food.
        station(1, "Κουζίνα", "Kitchen", 2, 1);
        station(2, "Μπαρ", "Bar", 1, 0);
        // An empty printer name; every test expects this station to be left out of the result.
        station(3, "Χωρίς εκτυπωτή", "", 1, 0);
        // Each rule fills exactly one of category, group or item key. Rules 1 and 2 both reach
        // pizza for station 1, which the first test expects to yield a single copy.
        rule(1, 1, {}, {});
        rule(1, {}, 1, {});
        rule(2, 2, {}, {});
        // The salad's item key is passed as text. Together with the kitchen's category rule, this
        // sends the salad to both stations.
        rule(2, {}, {}, QString::number(salad));
        rule(3, 1, {}, {});
    }

    // params defaults to empty for statements without placeholders.
    void exec(const QString& sql, const QVariantMap& params = {}) { db->execSQL(sql, params); }
    int item(int omada, int monada)
    {
        // The pre-increment makes the first item key 1, so the order of item() calls in SetUp
        // fixes every key.
        const int aa = ++items_;
        // The code is "I" plus the key, giving each item a distinct code.
        exec(R"(insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh") values (:aa, :code, 'x', :monada, :omada, 1))",
             {{"aa", aa}, {"code", QStringLiteral("I%1").arg(aa)}, {"monada", monada}, {"omada", omada}});
        return aa;
    }
    void station(int key, const QString& title, const QString& printer, int copies, int barcode)
    {
        desktest::station(*db, key, title, printer, copies, barcode);
    }
    void rule(int station, const QVariant& kathgoria, const QVariant& omada, const QVariant& eidos)
    {
        desktest::rule(*db, station, kathgoria, omada, eidos);
    }

    // The routing statement of a main line, on the database, counted.
    desk::routing_answers answers()
    {
        // The lambda captures this, so it counts into statements and queries db. It must not
        // outlive the fixture.
        return [this](qint64 doc_type, qint64 item_) {
            // The count goes up before the query runs, so tests can check one statement per main
            // line and none per add-on.
            ++statements;
            kndb::Query q(db);
            // routing_sql() returns the statement as a list of lines, joined here with newlines.
            q.setSql(desk::routing_sql().join(QLatin1Char('\n')));
            const QVariantMap params = desk::routing_params(doc_type, item_);
            // Every parameter from routing_params is bound by name, so the SQL must declare each
            // of those names.
            for (auto p = params.begin(); p != params.end(); ++p)
                q.paramByName(p.key()).setValue(p.value());
            q.open();
            QList<desk::station_answer> out;
            // One station_answer per row. The braces follow the member order: key, printer,
            // copies, barcode, title.
            for (q.first(); !q.eof(); q.next())
                out << desk::station_answer{q.fieldByName("aaxvroy").asInteger(), q.fieldByName("ektypvthsxvroy").asString(),
                                            q.fieldByName("antigrafaxvroy").asInteger(), q.fieldByName("barcode").asInteger(),
                                            q.fieldByName("titlosxvroy").asString()};
            return out;
        };
    }

    // A document line of item `item_`, its key `aa`, its description `text`.
    desk::document_line line(qint64 aa, int item_, const QString& text, double qty = 1, double value = 2.5) const
    {
        desk::document_line d;
        d.ticket.aa = aa;
        d.ticket.addon = item_ == extra || item_ == ice;
        d.ticket.posothta = qty;
        d.ticket.timh = value;
        d.ticket.perigrafh = text;
        // Series "A" and number "1207" become seiraaapar "A1207" and last_digits "7" in the second
        // test.
        d.ticket.seira = QStringLiteral("A");
        d.ticket.ariumospar = QStringLiteral("1207");
        d.parastatiko = 5;
        d.eidos = item_;
        return d;
    }

    static desk::ticket_settings layout()
    {
        desk::ticket_settings s;
        // A fixed width of 40 characters for the ticket lines.
        s.charnumber = 40;
        return s;
    }
    // A station's item lines with the quantity column taken off.
    static QStringList bodies(const desk::document_routing& r, int station)
    {
        QStringList out;
        // A station absent from the result gives an empty list, which matches rows that expect {}.
        const auto it = r.stations.find(station);
        if (it != r.stations.end())
            for (const QString& l : it->second.lines.lines)
                out << l.mid(6);
        return out;
    }

    int pizza = 0, salad = 0, cola = 0, water = 0, extra = 0, ice = 0;
    int statements = 0;

private:
    int items_ = 0;
};

TEST_F(DocumentRouting, LinesGoToTheStationsTheirRulesNameAndAddOnsFollowTheLineBefore)
{
    struct row {
        const char* why;
        QList<desk::document_line> lines;
        QStringList kitchen, bar;       // the item lines' texts on each station
        qint64 last_routed;
        // The first row has two main lines and therefore expects 2. An orphan add-on or a trailing
        // add-on runs no statement.
        int statements;                 // routing statements run: one per main line
    };
    const QList<row> rows = {
        {"add-on lines follow the line before them",
         {line(11, pizza, "Μαργαρίτα"), line(12, extra, "Έξτρα τυρί"), line(13, cola, "Cola"), line(14, ice, "Πάγος")},
         {"Μαργαρίτα", "|--Έξτρα τυρί"}, {"Cola", "|--Πάγος"}, 14, 2},
        {"a document whose first line is an add-on",
         {line(21, extra, "Ορφανό έξτρα"), line(22, pizza, "Μαργαρίτα"), line(23, extra, "Έξτρα τυρί")},
         {"Μαργαρίτα", "|--Έξτρα τυρί"}, {}, 23, 1},
        {"a line routed to two stations", {line(31, salad, "Χωριάτικη")}, {"Χωριάτικη"}, {"Χωριάτικη"}, 31, 1},
        {"two rules of one station matching one line give one copy", {line(41, pizza, "Μαργαρίτα")},
         {"Μαργαρίτα"}, {}, 41, 1},
        {"a line no rule takes, and its add-on, go nowhere; the last routed line stays",
         {line(51, pizza, "Μαργαρίτα"), line(52, water, "Νερό"), line(53, extra, "Έξτρα τυρί")}, {"Μαργαρίτα"}, {}, 51, 2},
        {"nothing routed", {line(61, water, "Νερό")}, {}, {}, -1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // Reset for each row, because every answers() callable adds to the same member.
        statements = 0;
        const desk::document_routing got = desk::route_document(r.lines, answers(), layout());
        EXPECT_EQ(bodies(got, 1), r.kitchen);
        EXPECT_EQ(bodies(got, 2), r.bar);
        // A station without a printer name gets nothing.
        EXPECT_EQ(got.stations.count(3), 0u);
        EXPECT_EQ(got.last_routed, r.last_routed);
        EXPECT_EQ(statements, r.statements);
        // Every line read counts, routed or not.
        QList<qint64> keys;
        for (const desk::document_line& l : r.lines)
            keys << l.ticket.aa;
        EXPECT_EQ(got.read, keys);
        // routed holds one entry per station and line pair, so a salad sent to both stations
        // counts twice.
        EXPECT_EQ(got.routed.size(), r.kitchen.size() + r.bar.size());
        EXPECT_TRUE(got.refused_stations.isEmpty());
    }
}

TEST_F(DocumentRouting, EachStationKeepsItsPrinterCopiesBarcodeTitleAndTotals)
{
    // The arguments after each text are quantity and value.
    const QList<desk::document_line> lines = {line(1, pizza, "Μαργαρίτα", 2, 10), line(2, extra, "Έξτρα", 1, 0),
                                              line(3, cola, "Cola", 3, 4.5), line(4, salad, "Χωριάτικη", 1, 7)};
    const desk::document_routing got = desk::route_document(lines, answers(), layout());
    ASSERT_EQ(got.stations.size(), 2u);
    const desk::station_ticket& kitchen = got.stations.at(1);
    EXPECT_EQ(kitchen.printer, "Kitchen");
    EXPECT_EQ(kitchen.copies, 2);
    EXPECT_EQ(kitchen.barcode, 1);
    EXPECT_EQ(kitchen.title, "Κουζίνα");
    // Kitchen quantities are pizza 2, extra 1 and salad 1, which gives 4. The values 10, 0 and 7
    // give 17.
    EXPECT_DOUBLE_EQ(kitchen.synposot, 2 + 1 + 1);
    EXPECT_DOUBLE_EQ(kitchen.synolo, 10 + 0 + 7);
    const desk::station_ticket& bar = got.stations.at(2);
    EXPECT_EQ(bar.printer, "Bar");
    EXPECT_EQ(bar.title, "Μπαρ");
    EXPECT_DOUBLE_EQ(bar.synposot, 3 + 1);
    EXPECT_DOUBLE_EQ(bar.synolo, 4.5 + 7);
    EXPECT_EQ(got.seiraaapar, "A1207");
    EXPECT_EQ(got.last_digits, "7");
    // A line of value 0 shows no quantity; each station's lines are routed in the document's order.
    EXPECT_EQ(kitchen.lines.lines.value(1), "      |--Έξτρα");
    std::map<int, QList<int>> routed;
    for (const desk::routed_line& r : got.routed)
        routed[r.station] << r.line;
    // Routed indexes are positions in lines: the kitchen gets pizza 0, extra 1 and salad 3; the
    // bar gets cola 2 and salad 3.
    EXPECT_EQ(routed, (std::map<int, QList<int>>{{1, {0, 1, 3}}, {2, {2, 3}}}));

    // The compact layout keeps no totals and no document number.
    desk::ticket_settings compact = layout();
    // Turning paraggeliapelath off selects the compact layout.
    compact.paraggeliapelath = false;
    const desk::document_routing c = desk::route_document(lines, answers(), compact);
    EXPECT_DOUBLE_EQ(c.stations.at(1).synposot, 0);
    EXPECT_DOUBLE_EQ(c.stations.at(1).synolo, 0);
    EXPECT_TRUE(c.seiraaapar.isEmpty());
}

TEST_F(DocumentRouting, AStationKeyBelowZeroIsRefusedAndItsLinesGoNowhere)
{
    // The rule on category 2 also matches cola, so the negative-key station receives cola and its
    // add-on and must refuse them.
    station(-4, "Αρνητικός", "Kitchen", 1, 0);
    rule(-4, 2, {}, {});
    const desk::document_routing got =
        desk::route_document({line(1, cola, "Cola"), line(2, ice, "Πάγος")}, answers(), layout());
    EXPECT_EQ(got.refused_stations, QSet<int>{-4});
    // The bar still gets both lines, because refusing one station does not stop the others.
    EXPECT_EQ(bodies(got, 2), (QStringList{"Cola", "|--Πάγος"}));
    EXPECT_EQ(got.stations.count(-4), 0u);
    // Only the bar's two lines count as routed; the refused station adds none.
    EXPECT_EQ(got.routed.size(), 2);
}

} // namespace
