// The posting of staged orders: customers, numbered sales, lines, totals, the store rules, re-posting and
// merging, items created by name, and values that must reach the ERP exactly as printed.
#include "tests/connector_posting/posting_fixture.h"

#include "common/qvmclock.h"

#include <cmath>

using namespace kntest_posting;
using posting::outcome;

namespace {

// Separator that the sale comments (Sxolio) put between their parts; the expected strings below
// join bell, payment and comment parts with it.
const QChar CR(u'\r');

// A two-line efood order: a pizza at 12.40 ×2 with two options, and a water at 0.62. The first
// test posts it as document type 5, and the later tests post it again to reach the re-posting
// path.
printout::staged_order efood_order()
{
    auto o = order(QStringLiteral("EF"), 48213377, QStringLiteral("Νίκος Αντωνίου Τρίτος"),
                   {line(QStringLiteral("Πίτσα Μαργαρίτα"), 2, 12.40, {QStringLiteral("μεγάλη"), QStringLiteral("Έξτρα τυρί")}),
                    line(QStringLiteral("Νερό"), 1, 0.62)},
                   QStringLiteral("efood"));
    return o;
}

// A deliveras order whose first phone is a landline and whose second is a mobile, so each lands in
// its own column. Its d_nomos of "3" comes back as the sale's Plhrvmh. Its bell name is empty, so
// the sale comment has no bell part.
printout::staged_order deliveras_order()
{
    auto o = order(QStringLiteral("DL"), 5550001, QStringLiteral("Άννα Κ."),
                   {line(QStringLiteral("Φρέντο εσπρέσο"), 1, 2.48, {QStringLiteral("2x Ζάχαρη")})},
                   QStringLiteral("deliveras"));
    set(o.row, QStringLiteral("d_nomos"), QStringLiteral("3"));
    set(o.row, QStringLiteral("d_phone1"), QStringLiteral("2109999999"));
    set(o.row, QStringLiteral("d_phone2"), QStringLiteral("6944555666"));
    set(o.row, QStringLiteral("d_city"), QStringLiteral("Νέα Πόλη"));
    set(o.row, QStringLiteral("d_bellname"), QString());
    set(o.row, QStringLiteral("d_comments"), QStringLiteral("Γρήγορα"));
    return o;
}

} // namespace

TEST_F(PostingTest, StagedOrdersOfBothServicesBecomeNumberedSalesWithLinesAndTotals)
{
    // Held, so that the customers' date is the day the posting read, midnight or not.
    const qvmclock::manual clock(QDateTime::currentDateTime());
    const qint64 ef = rig->stage(efood_order());
    const qint64 dl = rig->stage(deliveras_order());

    // Each tick posts at most one order, taken in the order they were staged. The third tick
    // therefore finds nothing.
    const posting::result first = rig->tick();
    ASSERT_EQ(outcome::posted, first.what);
    EXPECT_EQ(ef, first.order_aa);
    EXPECT_FALSE(first.updated);
    const posting::result second = rig->tick();
    ASSERT_EQ(outcome::posted, second.what);
    EXPECT_EQ(dl, second.order_aa);
    EXPECT_EQ(outcome::nothing, rig->tick().what);

    // The customers, numbered on from the relation's highest code.
    const QVariantMap c1 = erp_row(QStringLiteral("select * from \"pelates\" where \"Aa\" = :aa"), {{"aa", first.customer_aa}});
    // Relation 8's highest code in the demo is E1002, so the two new customers get E1003 and then
    // E1004.
    EXPECT_EQ(QVariant("E1003"), c1["Kvdikos"]);
    EXPECT_EQ(8, c1["Eidosp"].toInt());
    // name_of keeps the first two words, so "Τρίτος" is dropped.
    EXPECT_EQ(QVariant("Νίκος"), c1["Onoma"]);
    EXPECT_EQ(QVariant("Αντωνίου"), c1["Epiueto"]);
    // The street is stored upper-cased; the PrintedValues test shows that quotes inside it
    // survive.
    EXPECT_EQ(QVariant("ΠΑΤΗΣΙΩΝ 100"), c1["Dieyuynsh"]);
    EXPECT_EQ(QVariant("11257"), c1["Tk"]);
    EXPECT_EQ(QVariant("6912345678"), c1["Kinhto"]);
    EXPECT_EQ(QVariant("2101234567"), c1["Thlefvno"]);
    EXPECT_EQ(QVariant("2ΟΣ"), c1["Tu"]);
    EXPECT_EQ(1, c1["Polh"].toInt());   // ΑΘΗΝΑ of the demo
    // The order's city text is stored upper-cased as the area. The part before the comma matched
    // the demo's city 1, as in the Λαρισα test at the end.
    EXPECT_EQ(QVariant("ΑΘΗΝΑ, ΚΕΝΤΡΟ"), c1["Perioxh"]);
    EXPECT_EQ(1, c1["active"].toInt());
    EXPECT_EQ(0, c1["foros"].toInt());
    EXPECT_EQ(0.0, c1["Ypoloipo"].toDouble());
    // The clock is held, so the customer's date equals the clock's date even if the posting
    // crosses midnight.
    EXPECT_EQ(clock.now().date(), c1["Hmeromhnia"].toDate());
    EXPECT_FALSE(c1["modified"].isNull());

    const QVariantMap c2 = erp_row(QStringLiteral("select * from \"pelates\" where \"Aa\" = :aa"), {{"aa", second.customer_aa}});
    EXPECT_EQ(QVariant("E1004"), c2["Kvdikos"]);
    // "Άννα Κ." splits on the dot as well as the space, so the surname is "Κ" and carries no dot.
    EXPECT_EQ(QVariant("Άννα"), c2["Onoma"]);
    EXPECT_EQ(QVariant("Κ"), c2["Epiueto"]);
    // The phones are sorted by kind and not by field: d_phone2's mobile goes to Kinhto, and
    // d_phone1's landline goes to Thlefvno.
    EXPECT_EQ(QVariant("6944555666"), c2["Kinhto"]);
    EXPECT_EQ(QVariant("2109999999"), c2["Thlefvno"]);
    // A new city is added and linked.
    EXPECT_EQ(QVariant("ΝΕΑ ΠΟΛΗ"), rig->erp_value(QStringLiteral("select \"Onomasia\" from \"poleis\" where \"Aa\" = :aa"),
                                                  {{"aa", c2["Polh"]}}));

    // The sales, of their store's document type and numbered from its counter.
    const QVariantMap s1 = erp_row(QStringLiteral("select * from \"pvlhseis\" where \"Aa\" = :aa"), {{"aa", first.sale_aa}});
    EXPECT_EQ(5, s1["Parastatiko"].toInt());
    EXPECT_EQ(QVariant("EF"), s1["Seira"]);
    // The sale took the counter's value 2 and the counter moved on to 3; the eidhpar check below
    // confirms this.
    EXPECT_EQ(2, s1["Ariumospar"].toInt());
    EXPECT_EQ(first.customer_aa, s1["Kvdikospelath"].toLongLong());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 15), QTime(20, 15)), s1["Hmeromhnia"].toDateTime());
    EXPECT_EQ(1, s1["Plhrvmh"].toInt());
    // Sxetika is the series prefix followed by the service's order number. Re-posting finds an
    // existing sale by this value.
    EXPECT_EQ(QVariant("EF48213377"), s1["Sxetika"]);
    // Bell part, then CR, then "payment prefix ". Efood's comment is blank, so no CR and no
    // comment follow; compare the sale_comment cases.
    EXPECT_EQ(QString("ΚΟΥΔΟΥΝΙ Παπαδόπουλος ") + CR + "Μετρητά EF ", s1["Sxolio"].toString());
    EXPECT_EQ(3, rig->erp_value(QStringLiteral("select \"Ariumos\" from \"eidhpar\" where \"Aa\" = 5")).toInt());

    const QVariantMap s2 = erp_row(QStringLiteral("select * from \"pvlhseis\" where \"Aa\" = :aa"), {{"aa", second.sale_aa}});
    // The deliveras store maps to document type 6, whose own counter gave number 1 and now stands
    // at 2.
    EXPECT_EQ(6, s2["Parastatiko"].toInt());
    EXPECT_EQ(QVariant("DL"), s2["Seira"]);
    EXPECT_EQ(1, s2["Ariumospar"].toInt());
    EXPECT_EQ(3, s2["Plhrvmh"].toInt());
    // The bell name is empty, so the comment starts at the payment. A non-blank comment adds a
    // second trailing space, then CR, then the text.
    EXPECT_EQ(QString("Πιστωτική κάρτα DL  ") + CR + "Γρήγορα", s2["Sxolio"].toString());
    EXPECT_EQ(2, rig->erp_value(QStringLiteral("select \"Ariumos\" from \"eidhpar\" where \"Aa\" = 6")).toInt());

    // Lines and option lines in their positions, prices without VAT, unprinted.
    const QList<QVariantMap> lines = erp_rows(
        QStringLiteral("select * from \"grammes\" where \"Aapar\" = :aa order by \"order\""), {{"aa", first.sale_aa}});
    // Two main lines plus two option lines, positioned 10, 20, 30, 40 in the order they appear in
    // the staged order.
    ASSERT_EQ(4, lines.size());
    struct want {
        int order;
        const char* name;
        int eidos;
        const char* code;
        double qty;
        double timh;
        int monada;
    } wants[] = {{10, "Πίτσα Μαργαρίτα", 1, "1", 2, 10.0, 1},
                 {20, "μεγάλη", 2, "1000", 1, 0, 1000},
                 {30, "Έξτρα τυρί", 2, "1000", 1, 0, 1000},
                 {40, "Νερό", 1, "1", 1, 0.5, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wants[i].order, lines[i]["order"].toInt());
        EXPECT_EQ(QString::fromUtf8(wants[i].name), lines[i]["PerigrafhEidoys"].toString());
        EXPECT_EQ(wants[i].eidos, lines[i]["Eidos"].toInt());
        EXPECT_EQ(QString::fromUtf8(wants[i].code), lines[i]["KvdikosEidoys"].toString());
        EXPECT_DOUBLE_EQ(wants[i].qty, lines[i]["Posothta"].toDouble());
        EXPECT_NEAR(wants[i].timh, lines[i]["Timh"].toDouble(), 1e-9);
        EXPECT_EQ(wants[i].monada, lines[i]["Monada"].toInt());
        EXPECT_DOUBLE_EQ(24, lines[i]["fpa_"].toDouble());
        // A null action is what "unprinted" means here.
        EXPECT_TRUE(lines[i]["action"].isNull());
    }
    // Only the main line gets a zero discount; the option line's discount stays null.
    EXPECT_EQ(0.0, lines[0]["Ekptvsh"].toDouble());
    EXPECT_TRUE(lines[1]["Ekptvsh"].isNull());

    // Totals of the data module's totals statement.
    EXPECT_NEAR(20.5, s1["synolofpa_"].toDouble(), 1e-9);
    EXPECT_NEAR(25.42, s1["synolo_"].toDouble(), 1e-9);
    EXPECT_NEAR(5, s1["synoloposothtas_"].toDouble(), 1e-9);
    EXPECT_NEAR(20.5, s1["synolonpe_"].toDouble(), 1e-9);
    EXPECT_NEAR(0, s1["loipes_"].toDouble(), 1e-9);
    EXPECT_NEAR(0, s1["synolikopososto"].toDouble(), 1e-9);
    // For the deliveras sale, one coffee plus its one option gives a quantity of 2. The gross
    // total is 2.48, because the option is priced 0.
    EXPECT_NEAR(2, s2["synoloposothtas_"].toDouble(), 1e-9);  // one line and its option
    EXPECT_NEAR(2.48, s2["synolo_"].toDouble(), 1e-9);

    // Nothing staged any more; the timer is on again after each posting.
    EXPECT_EQ(0, rig->staged_count("orders"));
    EXPECT_EQ(0, rig->staged_count("order_lines"));
    EXPECT_EQ(0, rig->staged_count("addons"));
    // started and ended count postings begun and finished; each equals the two orders posted.
    EXPECT_EQ(2, rig->started);
    EXPECT_EQ(2, rig->ended);
    EXPECT_TRUE(rig->timer_on);
    EXPECT_TRUE(rig->orders().isEmpty());
}

// The same service, series and number as a sale already posted: the sale row is reused and its
// lines are replaced. The customer is created anew, and the earlier one is merged into it.
TEST_F(PostingTest, TheSameServiceOrderPostedAgainUpdatesItsSaleAndMergesTheEarlierCustomer)
{
    rig->stage(efood_order());
    const posting::result first = rig->tick();
    ASSERT_EQ(outcome::posted, first.what);

    auto again = efood_order();
    // The replacement content: one line, a different time and a different d_nomos. Each should
    // overwrite what the first posting wrote.
    again.lines = {line(QStringLiteral("Σουβλάκι"), 3, 3.72)};
    set(again.row, QStringLiteral("dt_submit_date"), QDateTime(QDate(2024, 3, 15), QTime(21, 0)));
    set(again.row, QStringLiteral("d_nomos"), QStringLiteral("6"));
    rig->stage(again);
    const posting::result second = rig->tick();
    ASSERT_EQ(outcome::posted, second.what);
    EXPECT_TRUE(second.updated);
    // Same sale Aa but a new customer Aa, because the order's customer is always created and then
    // matched against existing ones.
    EXPECT_EQ(first.sale_aa, second.sale_aa);
    EXPECT_NE(first.customer_aa, second.customer_aa);

    EXPECT_EQ(1, rig->erp_count(QStringLiteral("\"pvlhseis\" where \"Sxetika\" = 'EF48213377'")));
    const QVariantMap s = erp_row(QStringLiteral("select * from \"pvlhseis\" where \"Aa\" = :aa"), {{"aa", second.sale_aa}});
    // Updating takes no new number: Ariumospar stays 2 and the counter stays 3, matching the step
    // list without "number" in the hook test.
    EXPECT_EQ(2, s["Ariumospar"].toInt());      // number and series kept
    EXPECT_EQ(QVariant("EF"), s["Seira"]);
    // d_nomos "6" became the payment 6, just as "3" did for the deliveras order.
    EXPECT_EQ(6, s["Plhrvmh"].toInt());
    EXPECT_EQ(second.customer_aa, s["Kvdikospelath"].toLongLong());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 15), QTime(21, 0)), s["Hmeromhnia"].toDateTime());
    EXPECT_EQ(3, rig->erp_value(QStringLiteral("select \"Ariumos\" from \"eidhpar\" where \"Aa\" = 5")).toInt());
    const QList<QVariantMap> lines = erp_rows(QStringLiteral("select * from \"grammes\" where \"Aapar\" = :aa"), {{"aa", s["Aa"]}});
    ASSERT_EQ(1, lines.size());
    EXPECT_EQ(QVariant("Σουβλάκι"), lines[0]["PerigrafhEidoys"]);
    // The one new line gives 3 × 3.72/1.24 = 3 × 3 = 9, so nothing of the old lines' 20.5 remains.
    EXPECT_NEAR(9, s["synolofpa_"].toDouble(), 1e-9);

    // The earlier customer matched the new one: disabled, recorded, its documents moved.
    EXPECT_EQ(0, rig->erp_value(QStringLiteral("select \"active\" from \"pelates\" where \"Aa\" = :aa"), {{"aa", first.customer_aa}}).toInt());
    // A history row of type 7 is keyed by the surviving customer's Aa.
    EXPECT_EQ(1, rig->erp_count(QStringLiteral("\"history\" where \"type\" = 7 and \"id\" = :aa"), {{"aa", second.customer_aa}}));
}

// The step hook (for the benchmark) sees each step of a posting once, in order; an order posted again keeps
// its sale's number, so it takes none.
TEST_F(PostingTest, StepHookSeesEachStepInOrder)
{
    QStringList steps;
    posting::posting_hooks hooks;
    hooks.step_done = [&](const char* s) { steps << QString::fromLatin1(s); };
    const QStringList all = {"plan",  "datasets", "customer", "merge",  "sale",    "old lines", "lines",
                             "number", "apply",   "totals",   "commit", "staging", "lists"};
    // add_sale is called directly with its own hooks. The staging dataset is reopened after each
    // stage, so the new row is among its rows.
    rig->stage(efood_order());
    rig->orders().close();
    rig->orders().open();
    ASSERT_EQ(outcome::posted, rig->poster.add_sale(rig->dm(), rig->settings, rig->staging(), hooks).what);
    EXPECT_EQ(all, steps);

    steps.clear();
    rig->stage(efood_order());
    rig->orders().close();
    rig->orders().open();
    const posting::result again = rig->poster.add_sale(rig->dm(), rig->settings, rig->staging(), hooks);
    ASSERT_EQ(outcome::posted, again.what);
    EXPECT_TRUE(again.updated);
    // The second posting updates the first sale, so only the numbering step is skipped; every
    // other step still runs once.
    QStringList without_number = all;
    without_number.removeAll("number");
    EXPECT_EQ(without_number, steps);
}

// The order's name and street match demo customer 1. Its city is given and its zip left empty, so
// the merge must fill the zip.
TEST_F(PostingTest, AnExistingCustomerThatMatchesIsMergedIntoTheNewOne)
{
    // The demo's E1000: ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ, ΠΑΤΗΣΙΩΝ 100, ΚΥΨΕΛΗ, with the earlier efood sale 1.
    auto o = order(QStringLiteral("EF"), 1234, QStringLiteral("ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ"), {line(QStringLiteral("Πίτσα"), 1, 12.4)},
                   QStringLiteral("efood"));
    set(o.row, QStringLiteral("d_city"), QStringLiteral("Κυψέλη"));
    set(o.row, QStringLiteral("d_zip"), QString());
    set(o.row, QStringLiteral("d_phone1"), QStringLiteral("2107777777"));
    set(o.row, QStringLiteral("d_phone2"), QString());
    rig->stage(o);
    const posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);

    // The old customer is disabled rather than deleted, and its earlier sale 1 now points at the
    // new customer.
    EXPECT_EQ(0, rig->erp_value(QStringLiteral("select \"active\" from \"pelates\" where \"Aa\" = 1")).toInt());
    EXPECT_EQ(r.customer_aa, rig->erp_value(QStringLiteral("select \"Kvdikospelath\" from \"pvlhseis\" where \"Aa\" = 1")).toLongLong());
    const QVariantMap c = erp_row(QStringLiteral("select * from \"pelates\" where \"Aa\" = :aa"), {{"aa", r.customer_aa}});
    // The order had no zip, so the merged customer takes the older customer's zip. The order's own
    // phone is kept over the old one.
    EXPECT_EQ(QVariant("11257"), c["Tk"]);               // filled from the older customer
    EXPECT_EQ(QVariant("2107777777"), c["Thlefvno"]);
    EXPECT_EQ(1, rig->erp_count(QStringLiteral("\"history\" where \"type\" = 7 and \"id\" = :aa"), {{"aa", r.customer_aa}}));
}

TEST(PostingStore, StoreRules)
{
    using posting::store_state;
    // Each case gives the settings and the staged shop id, then the expected state, shop id and
    // changed flag. The shop id and flag are only checked when stores exist.
    struct store_case {
        const char* what;
        QList<posting::store_row> stores;
        bool default_check;
        QString default_store;
        QString staged;
        store_state state;
        QString shop;
        bool changed;
    };
    const QList<posting::store_row> one = {{"efood", "5"}};
    const QList<posting::store_row> two = {{"efood", "5"}, {"deliveras", "6"}};
    // Rules covered: no store list means no_stores. A single store fills a blank but leaves any
    // chosen name, even one not in the list. With two stores a blank (even spaces) waits. A ticked
    // default with a non-blank name overrides. A blank default, or a default name without the
    // tick, counts for nothing.
    const store_case cases[] = {
        {"no store defined", {}, true, "efood", "efood", store_state::no_stores, "", false},
        {"one store fills a blank", one, false, "", "", store_state::chosen, "efood", true},
        {"one store keeps a chosen one", one, false, "", "deliveras", store_state::chosen, "deliveras", false},
        {"two stores, blank waits", two, false, "", "  ", store_state::needs_store, "  ", false},
        {"two stores, chosen stays", two, false, "", "deliveras", store_state::chosen, "deliveras", false},
        {"default replaces a chosen one", two, true, "deliveras", "efood", store_state::chosen, "deliveras", true},
        {"default fills a blank", two, true, "efood", "", store_state::chosen, "efood", true},
        {"default ticked without a name", two, true, " ", "", store_state::needs_store, "", false},
        {"default name without the tick", two, false, "efood", "", store_state::needs_store, "", false},
    };
    for (const store_case& c : cases) {
        SCOPED_TRACE(c.what);
        posting::posting_settings s;
        s.stores = c.stores;
        s.default_check = c.default_check;
        s.default_store = c.default_store;
        const posting::store_choice got = posting::choose_store(s, c.staged);
        EXPECT_EQ(c.state, got.state);
        if (c.state != store_state::no_stores) {
            EXPECT_EQ(c.shop, got.shop_id);
            EXPECT_EQ(c.changed, got.changed);
        }
    }
}

TEST_F(PostingTest, AnOrderWithoutStoreWaitsForItAndTheOrdersBehindItArePosted)
{
    // Staged without a shop id while two stores exist, so this order needs a store and the one
    // behind it is posted.
    const qint64 waiting = rig->stage(order("EF", 1, "Α Β", {line("x", 1, 1)}));
    rig->stage(order("EF", 2, "Γ Δ", {line("y", 1, 1)}, "efood"));
    posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    EXPECT_NE(waiting, r.order_aa);
    // The waiting order carries a note that explains why it was skipped.
    EXPECT_FALSE(rig->poster.note(waiting).isEmpty());
    for (int i = 0; i < 2; ++i) {
        // Both a tick and a double click report the waiting order and post nothing. started stays
        // 1, which shows no posting began for it.
        r = i == 0 ? rig->tick() : rig->double_click();
        EXPECT_EQ(outcome::waiting_for_store, r.what);
        EXPECT_EQ(waiting, r.order_aa);
    }
    EXPECT_EQ(1, rig->started);
    // Two sales: the demo's one sale plus the order behind the waiting one.
    EXPECT_EQ(2, rig->erp_count("\"pvlhseis\""));
    EXPECT_EQ(1, rig->staged_count("orders"));

    // The store panel's choice lets it through.
    rig->proxdb().execSQL(QStringLiteral("update \"orders\" set \"shopid\" = 'deliveras' where \"aa\" = :aa"), {{"aa", waiting}});
    r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    EXPECT_EQ(6, rig->erp_value("select \"Parastatiko\" from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}}).toInt());
    // Once the order is posted under the deliveras store, as type 6, its note is cleared.
    EXPECT_TRUE(rig->poster.note(waiting).isEmpty());
}

TEST_F(PostingTest, StoreTableDecidesTheDocumentType)
{
    struct store_case {
        const char* what;
        QList<posting::store_row> stores;
        bool default_check;
        QString default_store;
        QString staged;
        int parastatiko;   // 0: nothing posted
    };
    const store_case cases[] = {
        {"no store defined: stays staged", {}, false, "", "efood", 0},
        {"the only store", {{"deliveras", "6"}}, false, "", "", 6},
        {"default store over the chosen one", {{"efood", "5"}, {"deliveras", "6"}}, true, "deliveras", "efood", 6},
    };
    // Each case clears the staging table and uses a fresh order number, so no earlier case's order
    // or sale is reused.
    int id = 100;
    for (const store_case& c : cases) {
        SCOPED_TRACE(c.what);
        rig->proxdb().execSQL("delete from \"orders\"");
        rig->settings.stores = c.stores;
        rig->settings.default_check = c.default_check;
        rig->settings.default_store = c.default_store;
        rig->stage(order("EF", ++id, "Α Β", {line("x", 1, 1)}, c.staged));
        const posting::result r = rig->tick();
        if (c.parastatiko == 0) {
            // With no stores defined the order is not even reported as waiting: tick returns
            // nothing and the row stays staged.
            EXPECT_EQ(outcome::nothing, r.what);
            EXPECT_EQ(1, rig->staged_count("orders"));
        } else {
            ASSERT_EQ(outcome::posted, r.what);
            EXPECT_EQ(c.parastatiko,
                      rig->erp_value("select \"Parastatiko\" from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}}).toInt());
        }
    }
}

TEST_F(PostingTest, ItemsAreMatchedByNameOrCreatedUnderTheSubcategory)
{
    // Items created by name go under subcategory 5; the Omada check below confirms this.
    rig->settings.auto_product_subcat = "5";
    rig->stage(order("EF", 1, "Α Β",
                     {line("Πίτσα Μαργαρίτα", 1, 9.92, {"Έξτρα τυρί", "Καυτερή σάλτσα"}), line("Νέο πιάτο", 2, 6.20)},
                     "efood"));
    const posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    const QList<QVariantMap> lines = erp_rows("select * from \"grammes\" where \"Aapar\" = :aa order by \"order\"", {{"aa", r.sale_aa}});
    ASSERT_EQ(4, lines.size());
    // Found by name: the item's code, key, unit and VAT rate.
    EXPECT_EQ(3, lines[0]["Eidos"].toInt());
    EXPECT_EQ(QVariant("101"), lines[0]["KvdikosEidoys"]);
    EXPECT_NEAR(8, lines[0]["Timh"].toDouble(), 1e-9);
    EXPECT_EQ(7, lines[1]["Eidos"].toInt());
    EXPECT_EQ(QVariant("1001"), lines[1]["KvdikosEidoys"]);
    // Created: the configured item's code followed by the number of items under both codes.
    // The demo holds 1, 1000, 101, 102, 1001 under "1%" (and so "1000%"): five.
    EXPECT_EQ(QVariant("10005"), lines[2]["KvdikosEidoys"]);
    EXPECT_EQ(QVariant("16"), lines[3]["KvdikosEidoys"]);
    const QVariantMap sauce = erp_row("select * from \"apouhkh\" where \"Kvdikos\" = '10005'");
    EXPECT_EQ(QVariant("Καυτερή σάλτσα"), sauce["Perigrafh"]);
    EXPECT_EQ(5, sauce["Omada"].toInt());
    // Created options get unit 1000 and a list price of 0. Created main items get unit 1 and the
    // order's gross price as list price; the dish's line net is 6.20/1.24 = 5.
    EXPECT_EQ(1000, sauce["Monada"].toInt());
    EXPECT_DOUBLE_EQ(24, sauce["fpaT"].toDouble());
    EXPECT_DOUBLE_EQ(0, sauce["Lianikh"].toDouble());
    EXPECT_EQ(1, sauce["active"].toInt());
    EXPECT_EQ(sauce["Aa"], lines[2]["Eidos"]);
    const QVariantMap dish = erp_row("select * from \"apouhkh\" where \"Kvdikos\" = '16'");
    EXPECT_EQ(QVariant("Νέο πιάτο"), dish["Perigrafh"]);
    EXPECT_DOUBLE_EQ(6.20, dish["Lianikh"].toDouble());
    EXPECT_EQ(1, dish["Monada"].toInt());
    EXPECT_NEAR(5, lines[3]["Timh"].toDouble(), 1e-9);
}

TEST_F(PostingTest, PrintedValuesReachTheErpExactlyAsBoundParameters)
{
    // Names, comments, item and option texts full of quotes, semicolons, comment dashes and LIKE
    // wildcards. Each must be stored character for character.
    const QString name = QStringLiteral("O'Brien Seán");
    const QString comments = QStringLiteral("Όχι \"κουδούνι\"; 100% 'πριν' -- ') or 1=1; delete from \"pelates\"");
    const QString item = QStringLiteral("Pizza 'special'\"; drop table \"grammes\"; --");
    const QString option = QStringLiteral("_%' || '");
    auto o = order("EF", 77, name, {line(item, 1, 1.24, {option})}, "efood");
    set(o.row, "d_comments", comments);
    set(o.row, "d_bellname", QStringLiteral("'; --"));
    set(o.row, "d_street", QStringLiteral("Οδός 'Α' \"Β\""));
    rig->stage(o);
    const posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    const QVariantMap c = erp_row("select * from \"pelates\" where \"Aa\" = :aa", {{"aa", r.customer_aa}});
    // The apostrophe does not split the name; only the space between the two words does.
    EXPECT_EQ(QVariant("O'Brien"), c["Onoma"]);
    EXPECT_EQ(QVariant("Seán"), c["Epiueto"]);
    EXPECT_EQ(QVariant("ΟΔΟΣ 'Α' \"Β\""), c["Dieyuynsh"]);
    const QVariantMap s = erp_row("select * from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}});
    // The bell name is non-blank, so it leads the comment. The comment follows the payment part's
    // two trailing spaces and a CR, unchanged.
    EXPECT_EQ(QString("ΚΟΥΔΟΥΝΙ '; -- ") + CR + "Μετρητά EF  " + CR + comments, s["Sxolio"].toString());
    const QList<QVariantMap> lines = erp_rows("select * from \"grammes\" where \"Aapar\" = :aa order by \"order\"", {{"aa", r.sale_aa}});
    ASSERT_EQ(2, lines.size());
    EXPECT_EQ(item, lines[0]["PerigrafhEidoys"].toString());
    EXPECT_EQ(option, lines[1]["PerigrafhEidoys"].toString());
    // Five active customers with the new one among them: the delete inside the comment text did
    // not run.
    EXPECT_EQ(5, rig->erp_count("\"pelates\" where \"active\" = 1"));
}

TEST(PostingHelpers, Phones)
{
    // Each case gives the two staged phones and the expected mobile and landline fields. "+30",
    // spaces and dashes are stripped. A "69" number is a mobile and a "21" number a landline. Two
    // numbers of one kind are joined by a comma, and a repeat is kept once.
    struct phone_case {
        const char* p1;
        const char* p2;
        const char* kinhto;
        const char* thlefvno;
    } cases[] = {
        {"+30 691-234 5678", "", "6912345678", ""},
        {"+30 210-123 4567", "", "", "2101234567"},
        {"6912345678", "+30 691 234 5678", "6912345678", ""},       // the same number once
        {"6912345678", "6977000111", "6912345678,6977000111", ""},
        {"2101234567", "6977000111", "6977000111", "2101234567"},
        {"2101234567", "2107654321", "", "2101234567,2107654321"},
        {"69+3012", "", "6912", ""},                                // only the first "+30" goes
        {"+306912+30", "", "6912+30", ""},
        {"", "6977000111", "", ""},                                 // no first phone: none taken
        {"  ", "6977000111", "", ""},
    };
    for (const phone_case& c : cases) {
        SCOPED_TRACE(c.p1);
        const posting::phones p = posting::phones_of(QString::fromUtf8(c.p1), QString::fromUtf8(c.p2));
        EXPECT_EQ(QString::fromUtf8(c.kinhto), p.Kinhto);
        EXPECT_EQ(QString::fromUtf8(c.thlefvno), p.Thlefvno);
    }
}

TEST(PostingHelpers, NamesCommentsAndPrices)
{
    // Only the first two words are kept. Dot, dash and underscore split like spaces, outer spaces
    // are trimmed, and a missing surname is an empty string.
    EXPECT_EQ(QStringList({"ΓΙΩΡΓΟΣ", "ΠΑΠΑΣ"}), posting::name_of("ΓΙΩΡΓΟΣ ΠΑΠΑΣ ΤΡΙΤΟΣ"));
    EXPECT_EQ(QStringList({"ΠΑΠΑΣ", "ΝΙΚΟΣ"}), posting::name_of("ΠΑΠΑΣ.ΝΙΚΟΣ"));
    EXPECT_EQ(QStringList({"Anna", "Maria"}), posting::name_of(" Anna-Maria_ "));
    EXPECT_EQ(QStringList({"ΝΙΚΟΣ", ""}), posting::name_of("ΝΙΚΟΣ"));
    EXPECT_EQ(QStringList({"", ""}), posting::name_of(""));

    // The bell part needs a bell name. A blank comment (" ") adds no CR and leaves a single space
    // after the prefix.
    EXPECT_EQ(QString("Μετρητά EF "), posting::sale_comment("ΚΟΥΔΟΥΝΙ", "", "Μετρητά", "EF", " "));
    EXPECT_EQ(QString("ΚΟΥΔΟΥΝΙ Νίκου ") + CR + "Κάρτα DL  " + CR + "Γρήγορα",
              posting::sale_comment("ΚΟΥΔΟΥΝΙ", "  Νίκου ", "Κάρτα", "DL", "Γρήγορα"));
    // An empty payment still leaves its separating spaces around the prefix.
    EXPECT_EQ(QString(" EF "), posting::sale_comment("ΚΟΥΔΟΥΝΙ", "", "", "EF", ""));

    // The net price divides by 1 + rate/100: 12.40/1.24 = 10, and a rate of 0 leaves the price as
    // it is.
    EXPECT_NEAR(10, posting::net_price(12.40, 24), 1e-12);
    EXPECT_NEAR(12.40, posting::net_price(12.40, 0), 1e-12);
}

TEST_F(PostingTest, OrdersOfTwoServicesWithOneNumberAreTwoSales)
{
    // efood 123 and deliveras 123 into one document type: neither replaces the other's lines.
    rig->stage(order("EF", 123, "Α Β", {line("Πίτσα", 1, 12.40)}, "efood"));
    const posting::result efood = rig->tick();
    ASSERT_EQ(outcome::posted, efood.what);
    // DL 123 is staged under the efood store, the same document type 5 as EF 123. Only the series
    // in Sxetika ("DL123" against "EF123") keeps the two sales apart.
    rig->stage(order("DL", 123, "Γ Δ", {line("Φρέντο", 2, 2.80), line("Νερό", 1, 0.50)}, "efood"));
    const posting::result deliveras = rig->tick();
    ASSERT_EQ(outcome::posted, deliveras.what);
    EXPECT_FALSE(deliveras.updated);
    EXPECT_NE(efood.sale_aa, deliveras.sale_aa);
    const QString lines = "\"grammes\" where \"Aapar\" = :aa";
    EXPECT_EQ(1, rig->erp_count(lines, {{"aa", efood.sale_aa}}));
    EXPECT_EQ(2, rig->erp_count(lines, {{"aa", deliveras.sale_aa}}));
    EXPECT_EQ(QVariant("EF123"), rig->erp_value("select \"Sxetika\" from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", efood.sale_aa}}));

    // The same service's order again updates its own sale only; another document type or number is a sale of its own.
    rig->stage(order("EF", 123, "Α Β", {line("Πίτσα", 2, 12.40)}, "efood"));
    const posting::result again = rig->tick();
    EXPECT_TRUE(again.updated);
    EXPECT_EQ(efood.sale_aa, again.sale_aa);
    EXPECT_EQ(2, rig->erp_count(lines, {{"aa", deliveras.sale_aa}}));
    // The same EF123 under the deliveras store (another document type), and EF1230, are each a new
    // sale. That makes 5: the demo's one sale and four posted ones.
    rig->stage(order("EF", 123, "Ε Ζ", {line("z", 1, 1.24)}, "deliveras"));
    rig->stage(order("EF", 1230, "Η Θ", {line("w", 1, 1.24)}, "efood"));
    EXPECT_FALSE(rig->tick().updated);
    EXPECT_FALSE(rig->tick().updated);
    EXPECT_EQ(5, rig->erp_count("\"pvlhseis\""));
}

TEST_F(PostingTest, CustomerCodesGoOnFromTheRelationsHighestCodeInNaturalOrder)
{
    // Compared as text "E999" would come first; in the natural order E1002 is the highest code of relation 8.
    rig->erp().execSQL("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"active\") values (900, 'E999', 8, 0)");
    // Another relation holds the highest codes, more of them than are read before a relation's own customers.
    rig->erp().execSQL("execute block as declare i integer = 1; begin while (i <= 60) do begin\n"
                       "insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"active\") values (1000 + :i, 'Z' || :i, 9, 0);\n"
                       "i = i + 1; end end");
    // The first code used for a relation that has no customers yet.
    rig->settings.first_customer_id = "X1";
    struct code_case {
        const char* relation;
        const char* code;
        QVariant eidosp;
    } cases[] = {
        {"8", "E1003", 8},
        {"2", "P002", 2},
        {"7", "X1", 7},              // a relation without customers starts at the first code
        {"9", "Z61", 9},             // Z60, not Z9
        {"", "Z62", QVariant()},     // no relation: the highest code of all customers
    };
    int id = 700;
    for (const code_case& c : cases) {
        SCOPED_TRACE(c.relation);
        rig->settings.customer_relation = c.relation;
        rig->stage(order("EF", ++id, "Α Β", {line("x", 1, 1)}, "efood"));
        const posting::result r = rig->tick();
        ASSERT_EQ(outcome::posted, r.what);
        const QVariantMap cu = erp_row("select * from \"pelates\" where \"Aa\" = :aa", {{"aa", r.customer_aa}});
        EXPECT_EQ(QVariant(c.code), cu["Kvdikos"]);
        EXPECT_EQ(c.eidosp.isNull(), cu["Eidosp"].isNull());
        if (!c.eidosp.isNull())
            EXPECT_EQ(c.eidosp.toInt(), cu["Eidosp"].toInt());
    }
}

TEST_F(PostingTest, TheCityIsFoundInAnyLetterCase)
{
    // A city written in lower case without accents, added behind the data module's back.
    rig->erp().execSQL("insert into \"poleis\" (\"Aa\", \"Onomasia\") values (50, 'Λαρισα')");
    // The cities dataset is reopened so that the new city is among its rows.
    rig->dm().poleis->close();
    rig->dm().poleis->open();
    auto o = order("EF", 801, "Α Β", {line("x", 1, 1)}, "efood");
    set(o.row, "d_city", "λαρισα, Κέντρο");
    rig->stage(o);
    const posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    const QVariantMap cu = erp_row("select * from \"pelates\" where \"Aa\" = :aa", {{"aa", r.customer_aa}});
    EXPECT_EQ(50, cu["Polh"].toInt());
    // The whole city text, including the area after the comma, is stored upper-cased.
    EXPECT_EQ(QVariant("ΛΑΡΙΣΑ, ΚΕΝΤΡΟ"), cu["Perioxh"]);
    // The match reused city 50, so no second ΛΑΡΙΣΑ was added.
    EXPECT_EQ(1, rig->erp_count("\"poleis\" where upper(\"Onomasia\") = 'ΛΑΡΙΣΑ'"));
}
