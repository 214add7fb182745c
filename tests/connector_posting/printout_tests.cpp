// The road of an order from its printout: the real parsers stage it, the posting turns it into ERP rows.
#include "tests/connector_posting/posting_fixture.h"
#include "tests/support/greek_formats.h"

#include "common/formats/qvmformats.h"

using namespace kntest_posting;
using posting::outcome;

namespace {

// The efood printout that the real efood parser reads; its order number is expected to reappear as
// the sale's Sxetika behind an "EF" prefix.
const char* const efood_text =
    "          efood\n"
    "   *** 15/03/2024 20:15 ***\n"
    "ΠΑΡΑΓΓΕΛΙΑ: 48213377 ***\n"
    "--------------------------------\n"
    "2 x Πίτσα Μαργαρίτα\n"
    "24,80€\n"
    "1 x Burger\n"
    " + Μπέικον\n"
    " - Κρεμμύδι\n"
    "9,92€\n"
    "ΣΥΝΟΛΟ\n"
    "34,72€\n"
    "=================\n"
    "ΠΛΗΡΩΜΗ: ΜΕΤΡΗΤΑ\n"
    "ΟΝ/ΜΟ: Seán  O'Brien\n"
    "ΚΙΝΗΤΟ: +30 6912345678\n"
    "ΤΗΛΕΦΩΝΟ: +30 2101234567\n"
    "ΠΟΛΗ: Αθήνα\n"
    "ΟΔΟΣ: Πατησίων 100\n"
    "ΤΚ: 11257\n"
    "ΟΡΟΦΟΣ: 2ος\n"
    "ΚΟΥΔΟΥΝΙ: Παπαδόπουλος\n"
    "ΣΧΟΛΙΑ: Όχι \"κουδούνι\"; 'πριν'\n"
    "######\n";

// The deliveras printout carries only a time of receipt, so the test passes the parser its date,
// QDate(2024, 3, 16), separately.
const char* const deliveras_text =
    "www.deliveras.gr\n"
    "Κωδικός παραγγελίας: 5550001\n"
    "Λήψη παραγγελίας: 13:05:30\n"
    "Πληρωμή: ΜΕΤΡΗΤΑ\n"
    "Άννα Κωστοπούλου\n"
    "Παπαδάκη 12, Αθήνα 11111\n"
    "Κουδούνι: Κωστοπούλου\n"
    "Κινητό: +30 6944555666\n"
    "Σχόλια παράδοσης: Γρήγορα\n"
    "1x Φρέντο εσπρέσο & Extra 2x Ζάχαρη 2.48\n"
    "Σύνολο: 2.48\n";

} // namespace

TEST_F(PostingTest, PrintoutsOfBothServicesArePostedThroughTheParsers)
{
    // Keeps the Greek formats in force for the whole test, while the printouts' amounts are parsed
    // and posted.
    formats_scope greek(kntest::greek_formats());
    const printout::payment_ids pay{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("6")};
    const printout::parse_result ef = printout::connector_efood(printout::split_lines(QString::fromUtf8(efood_text)), pay);
    ASSERT_TRUE(ef.staged) << ef.error.toStdString();
    const printout::parse_result dl =
        printout::connector_deliveras(printout::split_lines(QString::fromUtf8(deliveras_text)), pay, QDate(2024, 3, 16));
    ASSERT_TRUE(dl.staged) << dl.error.toStdString();
    rig->settings.stores = {{"shop", "5"}};   // one store: every order gets it
    // Both orders are staged before any tick, and the loop below expects the efood order to be
    // posted first and the deliveras order second.
    rig->stage(ef.order);
    rig->stage(dl.order);

    struct want {
        const printout::parse_result* parsed;
        const char* sxetika;
    } wants[] = {{&ef, "EF48213377"}, {&dl, "DL5550001"}};
    // The expected Ariumospar of the first posted sale; each later sale is expected to take the
    // next number, so 2 and then 3.
    int number = 2;
    for (const want& w : wants) {
        SCOPED_TRACE(w.sxetika);
        // Each tick is expected to post exactly one staged order, which yields the ids of the sale
        // and the customer it wrote.
        const posting::result r = rig->tick();
        ASSERT_EQ(outcome::posted, r.what) << rig->poster.note(r.order_aa).toStdString();
        const QVariantMap s = erp_row("select * from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}});
        EXPECT_EQ(QString::fromUtf8(w.sxetika), s["Sxetika"].toString());
        EXPECT_EQ(number++, s["Ariumospar"].toInt());
        // One line per staged line and per option; the net sum of the staged lines (VAT 24 of the items).
        int lines = 0;
        double net = 0;
        for (const printout::staged_line& l : w.parsed->order.lines) {
            lines += 1 + int(l.addons.size());
            // Quantity times price is taken as gross and divided by 1.24 to give net; a row of
            // quantity 2 at price 12.40 adds 2 × 12.40 / 1.24 = 20.00.
            net += printout::value_of(l.row, "quantity").toDouble() * printout::value_of(l.row, "price").toDouble() / 1.24;
        }
        EXPECT_EQ(lines, rig->erp_count("\"grammes\" where \"Aapar\" = :aa", {{"aa", r.sale_aa}}));
        // The tolerance of 0.005 allows for rounding to the cent.
        EXPECT_NEAR(net, s["synolofpa_"].toDouble(), 0.005);
        const QVariantMap c = erp_row("select * from \"pelates\" where \"Aa\" = :aa", {{"aa", r.customer_aa}});
        // QStringList::value returns an empty string past the end, so a one-word name expects an
        // empty Epiueto.
        const QStringList name = posting::name_of(printout::value_of(w.parsed->order.row, "d_lastname").toString());
        EXPECT_EQ(name.value(0), c["Onoma"].toString());
        EXPECT_EQ(name.value(1), c["Epiueto"].toString());
    }
    // After both ticks, no order, line or addon may be left in staging.
    EXPECT_EQ(0, rig->staged_count("orders"));
    EXPECT_EQ(0, rig->staged_count("order_lines"));
    EXPECT_EQ(0, rig->staged_count("addons"));
}

// The demo's sample printouts and two ways of printing a discount, posted with items created by name: every
// sale line has its item's name, no item without a description is created, the discount is a line of its own,
// and the sale's total is the printout's.
TEST_F(PostingTest, EfoodSamplesPostTheirPrintedTotalWithoutNamelessLines)
{
    formats_scope greek(kntest::greek_formats());
    const printout::payment_ids pay{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("6")};
    rig->settings.stores = {{"shop", "5"}};
    rig->settings.auto_product_subcat = "5";
    // A failed read is only an EXPECT failure, so that case goes on with whatever lines the
    // printout_file holds.
    auto fixture = [](const char* name) {
        printout::printout_file f;
        EXPECT_TRUE(printout::read_printout(kntest::sourceDir() + "/tests/connector_parsers/printouts/" + name, f));
        return f.lines;
    };
    const QString mark = QStringLiteral("EK\u03a0T\u03a9\u03a3H");
    // A variant in which the discount's amount sits on the mark's line instead of on the line
    // after it.
    QStringList on_mark_line = fixture("efood_card_bom.txt");
    on_mark_line[13] = mark + " -2,00€";
    on_mark_line.removeAt(14);
    QStringList no_mark = fixture("efood_card_bom.txt");
    no_mark.removeAt(14);
    no_mark.removeAt(13);
    no_mark[14] = "26,00€";
    const struct {
        const char* what;
        QStringList lines;
        double total;
        int discounts;
    } cases[] = {
        {"efood sample, the discount on its own line", fixture("efood_card_bom.txt"), 24.0, 1},
        {"clickdelivery sample", fixture("efood_click_nobom.txt"), 8.0, 0},
        {"the discount on the mark's line", on_mark_line, 24.0, 1},
        {"no mark: the total's amount closes no item", no_mark, 26.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const printout::parse_result parsed = printout::connector_efood(c.lines, pay);
        ASSERT_TRUE(parsed.staged) << parsed.error.toStdString();
        rig->stage(parsed.order);
        const posting::result r = rig->tick();
        ASSERT_EQ(outcome::posted, r.what) << rig->poster.note(r.order_aa).toStdString();
        const QVariantMap s = erp_row("select * from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}});
        // The sale's gross total must equal the printout's total within a cent.
        EXPECT_NEAR(c.total, s["synolo_"].toDouble(), 0.005);
        int discounts = 0;
        for (const QVariantMap& l : erp_rows("select * from \"grammes\" where \"Aapar\" = :aa", {{"aa", r.sale_aa}})) {
            EXPECT_FALSE(l["PerigrafhEidoys"].toString().trimmed().isEmpty()) << "a sale line without a name";
            // A discount is expected as its own line, with quantity 1 and the printed −2,00€
            // stored net, i.e. −2 / 1.24 ≈ −1.6129.
            if (l["PerigrafhEidoys"].toString() == "ΕΚΠΤΩΣΗ") {
                ++discounts;
                EXPECT_DOUBLE_EQ(1, l["Posothta"].toDouble());
                EXPECT_NEAR(-2.0 / 1.24, l["Timh"].toDouble(), 1e-9);
            }
        }
        EXPECT_EQ(c.discounts, discounts);
        // The check covers the whole apouhkh table, so an item that an earlier case created
        // without a description also fails every later case.
        EXPECT_EQ(0, rig->erp_count("\"apouhkh\" where coalesce(trim(\"Perigrafh\"), '') = ''"))
            << "an item without a description";
    }
}
