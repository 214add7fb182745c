// The efood layout: the fixture printouts field by field, then the rules one by one.
#include "tests/connector_parsers/parsers_support.h"

using namespace printout;
using namespace kntest_parsers;

namespace {

// The discount mark the efood parser looks for, given as escapes. A later case shows that
// "ΕΚΠΤΩΣΗ" written in Greek letters only is not taken as this mark.
const QString EKPTOSH = QStringLiteral("EK\u03a0T\u03a9\u03a3H");

// A small efood printout around the given item lines (they start at index 4).
QStringList efood_printout(const QStringList& items, const QString& date_line = QStringLiteral("*** 1/2/2024 10:00 ***"),
                           const QString& order_line = QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 100 ***"))
{
    // Four header lines come first: the service word, the date line, the order marker and a dashed
    // line, so the items start at index 4. The failure cases show that the order number is not
    // read without the marker's trailing "***".
    QStringList l{QStringLiteral("efood"), date_line, order_line, QStringLiteral("-----")};
    l += items;
    // The rule line is needed for any item to be staged. The customer labels and a closing line
    // follow it.
    l += QStringList{QStringLiteral("================="), QStringLiteral("ΟΝ/ΜΟ: Άννα Β"),
                     QStringLiteral("ΚΙΝΗΤΟ: 6900000000"), QStringLiteral("ΠΟΛΗ: Πάτρα"), QStringLiteral("######")};
    return l;
}

} // namespace

// Besides names and labels, the fixtures show three rules. Continuation lines join without a
// blank, so "Πίτσα Μαργαρίτα" and "μεγάλη" become one name. The printed amount is the price as it
// stands: 2 pizzas at 8,50 give 8.5, not the half that the deliveras rule would give. Options sit
// between an item and its amount.
TEST_F(ParsersTest, EfoodFixturesStageTheirOrdersFieldByField)
{
    const struct {
        const char* file;
        want_row order;
        std::vector<want_line> lines;
    } cases[] = {
        {"efood_card_bom.txt",
         {{"id", 48213377},
          {"delivery_sid", QStringLiteral("EF")},
          {"d_nomos", QStringLiteral("2")},
          {"d_lastname", QStringLiteral("Seán O'Brien")},
          {"d_phone1", QStringLiteral("6912345678")},
          {"d_phone2", QStringLiteral("2101234567")},
          {"d_city", QStringLiteral("Αθήνα")},
          {"d_street", QStringLiteral("Πατησίων 100")},
          {"d_zip", QStringLiteral("11257")},
          {"d_floor", QStringLiteral("2ος")},
          {"d_bellname", QStringLiteral("Παπαδόπουλος")},
          {"d_comments", QStringLiteral("Όχι \"κουδούνι\", 100% γρήγορα; τηλ. 'πριν'")},
          {"dt_submit_date", QDateTime(QDate(2024, 3, 15), QTime(20, 15))}},
         {{item(QStringLiteral("Πίτσα Μαργαρίταμεγάλη"), 2, 8.5), {}},
          {item(QStringLiteral("Burger"), 1, 8.5), {option(QStringLiteral("Μπέικον")), option(QStringLiteral("Κρεμμύδι"))}},
          {item(QStringLiteral("Νερό"), 1, 0.5), {}},
          // The discount keeps its "€" (it has a minus) and is staged as the deliveras discount is.
          {discount(-2), {}}}},
        {"efood_click_nobom.txt",
         {{"id", 9001},
          {"delivery_sid", QStringLiteral("CD")},
          {"d_nomos", QStringLiteral("3")},
          {"d_lastname", QStringLiteral("Μαρία Κ.")},
          {"d_phone1", QStringLiteral("6998765432")},
          {"d_city", QStringLiteral("Θεσσαλονίκη")},
          {"d_street", QStringLiteral("Τσιμισκή 5")},
          {"d_zip", QStringLiteral("54623")},
          {"d_floor", QString(0, QChar())},
          {"d_bellname", QStringLiteral("Κ.")},
          {"d_comments", QString(0, QChar())},
          {"dt_submit_date", QDateTime(QDate(2024, 3, 16), QTime(21, 5))}},
         {{item(QStringLiteral("Σουβλάκι χοιρινό"), 1, 3.5), {option(QStringLiteral("Πατάτες")), option(QStringLiteral("Τζατζίκι"))}},
          {item(QStringLiteral("Coca-Cola 330ml"), 3, 1.5), {}}}},
    };
    for (const auto& c : cases) {
        const printout_file f = load_fixture(QString::fromUtf8(c.file));
        // Recognition is asserted first. The parse must then stage and leave the error text empty.
        ASSERT_TRUE(is_efood_printout(list_text(f.lines))) << c.file;
        const parse_result r = connector_efood(f.lines, payments());
        ASSERT_TRUE(r.staged) << c.file << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.isEmpty());
        expect_row(r.order.row, c.order, c.file);
        expect_lines(r.order.lines, c.lines, c.file);
        // The rewritten list must not be recognised as a deliveras printout, so the normalised
        // efood text is not taken for the other layout.
        EXPECT_FALSE(is_deliveras_printout(list_text(r.lines))) << c.file;
    }
}

// Normalising keeps one shown line per input line, so the indices match the fixture. The "+30"
// prefix is cut but its following blank stays. A line with a minus keeps its "€". The total after
// the discount mark has its "€" turned into "e". The loop lets only indices 16, 20 and 21 differ.
TEST_F(ParsersTest, EfoodNormalisesTheListItShows)
{
    const printout_file f = load_fixture(QStringLiteral("efood_card_bom.txt"));
    const parse_result r = connector_efood(f.lines, payments());
    ASSERT_EQ(r.lines.size(), f.lines.size());
    EXPECT_EQ(r.lines.at(20), QStringLiteral("ΚΙΝΗΤΟ:  6912345678")); // "+30" removed
    EXPECT_EQ(r.lines.at(14), QStringLiteral("-2,00€"));               // has a minus: stays a price
    EXPECT_EQ(r.lines.at(16), QStringLiteral("24,00e"));               // the total after the discount mark
    EXPECT_FALSE(list_text(r.lines).contains(QStringLiteral("+30")));
    // Only those lines changed.
    for (int i = 0; i < f.lines.size(); ++i)
        if (i != 20 && i != 21 && i != 16) {
            EXPECT_EQ(r.lines.at(i), f.lines.at(i)) << i;
        }
    // Text values are empty texts, not nulls.
    EXPECT_FALSE(value_of(r.order.lines.at(0).row, QStringLiteral("comment")).toString().isNull());
}

// An item line holds the quantity and name. Following lines extend the name or add " + " or " - "
// options until an amount line closes it. The amount needs a comma, so "2.00€" leaves the item
// open and it is dropped. "5,€" gives 5 and ",5€" gives 0.5. An amount on the item line is only
// text: "1 x Cola 2,00€" then "3,00€" stages "Cola 2,00€" at 3.
TEST_F(ParsersTest, EfoodItemRules)
{
    const struct {
        const char* what;
        QStringList items;
        std::vector<want_line> lines;
    } cases[] = {
        {"continuation lines join without a blank", {"2 x Pizza", "Margherita", "8,50€"},
         {{item(QStringLiteral("PizzaMargherita"), 2, 8.5), {}}}},
        {"an amount on the item line stays in the name and closes nothing", {"1 x Cola 2,00€"}, {}},
        {"...the next amount line closes it", {"1 x Cola 2,00€", "3,00€"},
         {{item(QStringLiteral("Cola 2,00€"), 1, 3), {}}}},
        {"options lie between the item and its amount", {"1 x Pizza", " + Bacon", " - Onion", "8,50€"},
         {{item(QStringLiteral("Pizza"), 1, 8.5), {option(QStringLiteral("Bacon")), option(QStringLiteral("Onion"))}}}},
        {"an option without the blank before its sign stays in the name", {"1 x Pizza", "+Bacon", "8,50€"},
         {{item(QStringLiteral("Pizza+Bacon"), 1, 8.5), {}}}},
        {"an amount right after the item gives no options", {"1 x Cola", "2,00€"},
         {{item(QStringLiteral("Cola"), 1, 2), {}}}},
        // An amount line that closes no item line is no item.
        {"a further amount line is no item", {"1 x Pizza", " + Bacon", "8,50€", "1,00€"},
         {{item(QStringLiteral("Pizza"), 1, 8.5), {option(QStringLiteral("Bacon"))}}}},
        {"an amount before any item line is no item", {"1,50€", "1 x Cola", "2,00€"},
         {{item(QStringLiteral("Cola"), 1, 2), {}}}},
        {"an amount with a decimal point is no amount here", {"1 x Cola", "2.00€"}, {}},
        {"an amount with digits on one side of the comma", {"1 x Cola", "5,€", "1 x Tea", ",5€"},
         {{item(QStringLiteral("Cola"), 1, 5), {}}, {item(QStringLiteral("Tea"), 1, 0.5), {}}}},
        {"the line open at the end is dropped", {"1 x Cola", "2,00€", "1 x Water"},
         {{item(QStringLiteral("Cola"), 1, 2), {}}}},
        {"a name is cut at 255 characters", {"1 x " + QString(300, QLatin1Char('n')), "2,00€"},
         {{item(QString(255, QLatin1Char('n')), 1, 2), {}}}},
    };
    for (const auto& c : cases) {
        // Every case must stage, including those that yield no lines at all.
        const parse_result r = connector_efood(efood_printout(c.items), payments());
        ASSERT_TRUE(r.staged) << c.what << ": " << r.error.toStdString();
        expect_lines(r.order.lines, c.lines, c.what);
    }
}

// Amount lines after the items that close no item line: the discount after its mark is staged as the
// deliveras discount is ("ΕΚΠΤΩΣΗ", quantity 1, the amount with its sign); a total or any other amount is no
// line. None of them gives a line without a name.
TEST_F(ParsersTest, EfoodAmountsThatCloseNoItem)
{
    // A second mark, used to show that only EKPTOSH turns a following negative amount into a
    // discount.
    const QString peinata = QStringLiteral("\u03a0EINATA");
    // The closed line that all but one case expect first.
    const auto cola = item(QStringLiteral("Cola"), 1, 2);
    // A negative amount after EKPTOSH becomes the discount, whether it sits on the mark's own line
    // or a later one. A positive amount there does not, nor does a negative one after the other
    // mark. When an item line sits between the mark and the amount, that −2,00 closes the item
    // instead.
    const struct {
        const char* what;
        QStringList items;
        std::vector<want_line> lines;
    } cases[] = {
        {"the discount on its own line; the total after it is hidden", {"1 x Cola", "2,00€", EKPTOSH, "-0,50€", "Σύνολο 1,50€", "1,50€"},
         {{cola, {}}, {discount(-0.5), {}}}},
        {"the discount on the mark's line", {"1 x Cola", "2,00€", EKPTOSH + " -0,50€", "Σύνολο", "1,50€"},
         {{cola, {}}, {discount(-0.5), {}}}},
        {"no mark: the total's amount is no line", {"1 x Cola", "2,00€", "Σύνολο", "2,00€"}, {{cola, {}}}},
        {"a positive amount after the mark is no discount", {"1 x Cola", "2,00€", EKPTOSH, "Σύνολο 2,00€", "0,50€"},
         {{cola, {}}}},
        {"a negative amount after the other mark is no discount", {"1 x Cola", "2,00€", peinata, "-0,50€", "1,50€"},
         {{cola, {}}}},
        {"an item between the mark and its amount keeps its amount", {EKPTOSH, "1 x Cola", "-2,00€"},
         {{item(QStringLiteral("Cola"), 1, -2), {}}}},
        {"the all-Greek spelling of the word is not the mark", {"1 x Cola", "2,00€", "ΕΚΠΤΩΣΗ", "-1,50€"}, {{cola, {}}}},
    };
    for (const auto& c : cases) {
        const parse_result r = connector_efood(efood_printout(c.items), payments());
        ASSERT_TRUE(r.staged) << c.what << ": " << r.error.toStdString();
        expect_lines(r.order.lines, c.lines, c.what);
        // Whatever amounts were dropped, no staged line may have an empty name.
        for (const staged_line& l : r.order.lines)
            EXPECT_FALSE(value_of(l.row, QStringLiteral("itemname")).toString().isEmpty()) << c.what;
    }
    // The total after a mark loses its "€", so that it closes nothing.
    const parse_result r = connector_efood(
        efood_printout({"1 x Cola", "2,00€", EKPTOSH, "-0,50€", "Σύνολο 1,50€", "1,50€"}), payments());
    // The items start at index 4, so "Σύνολο 1,50€", the fifth item line given, sits at index 8.
    // It follows the mark, so its "€" became "e".
    EXPECT_EQ(r.lines.at(8), QStringLiteral("Σύνολο 1,50e"));
}

// Without customer labels after the rule line, the text columns are still present, as empty texts.
// The date "1/2/2024" reads day first, as 1 February. "1 x A" closed by "1,00€" gives the single
// line.
TEST_F(ParsersTest, EfoodOrderWithoutCustomerLabels)
{
    const QStringList l{QStringLiteral("efood"), QStringLiteral("*** 1/2/2024 10:00 ***"),
                        QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 77 ***"), QStringLiteral("-"), QStringLiteral("1 x A"),
                        QStringLiteral("1,00€"), QStringLiteral("=================")};
    const parse_result r = connector_efood(l, payments());
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    const QString empty(0, QChar());
    expect_row(r.order.row,
               {{"id", 77}, {"delivery_sid", QStringLiteral("EF")}, {"d_nomos", QStringLiteral("1")},
                {"d_lastname", empty}, {"d_city", empty}, {"d_street", empty}, {"d_zip", empty}, {"d_floor", empty},
                {"d_bellname", empty}, {"d_comments", empty},
                {"dt_submit_date", QDateTime(QDate(2024, 2, 1), QTime(10, 0))}},
               "no labels");
    EXPECT_EQ(r.order.lines.size(), 1);
}

// When several service or payment words appear on the first line, the last one decides. "food
// click" gives CD although "food" alone gives EF. PAYPAL after ΠΙΣΤΩΤΙΚΗ gives 3 instead of the 2
// that ΠΙΣΤΩΤΙΚΗ gives alone. With no payment word, d_nomos is 1.
TEST_F(ParsersTest, EfoodServiceAndPaymentLastMatchWins)
{
    const struct {
        const char* words;
        QVariant sid;
        const char* nomos;
    } cases[] = {
        {"food click", QStringLiteral("CD"), "1"},
        {"deliveras ΠΙΣΤΩΤΙΚΗ PAYPAL", QStringLiteral("CD"), "3"},
        {"food ΠΙΣΤΩΤΙΚΗ", QStringLiteral("EF"), "2"},
    };
    for (const auto& c : cases) {
        QStringList l = efood_printout({"1 x A", "1,00€"});
        // Only the first line is replaced; the rest is the default printout.
        l[0] = QString::fromUtf8(c.words);
        const parse_result r = connector_efood(l, payments());
        ASSERT_TRUE(r.staged);
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("delivery_sid")), c.sid) << c.words;
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_nomos")), QString::fromUtf8(c.nomos)) << c.words;
    }
    // None of the three service words: the column stays unset.
    QStringList l = efood_printout({"1 x A", "1,00€"});
    // "e-shop" holds none of the service words, so delivery_sid is left out rather than set empty.
    l[0] = QStringLiteral("e-shop");
    const parse_result r = connector_efood(l, payments());
    ASSERT_TRUE(r.staged);
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("delivery_sid")));
}

// The order row is still staged from the header, with id 100 from the default marker. Without the
// rule line, however, no item is taken.
TEST_F(ParsersTest, EfoodWithoutRuleLineStagesTheOrderWithoutLines)
{
    QStringList l = efood_printout({"1 x A", "1,00€"});
    l.removeAll(QStringLiteral("================="));
    const parse_result r = connector_efood(l, payments());
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("id")), QVariant(100));
    EXPECT_TRUE(r.order.lines.isEmpty());
}

// The date is read from the line above the order marker. With no line there, the column is left
// out and the parse still stages. A date line that is present but holds no date fails instead.
TEST_F(ParsersTest, EfoodOrderMarkerOnTheFirstLineLeavesNoDate)
{
    QStringList l = efood_printout({"1 x A", "1,00€"});
    l.removeFirst();
    l.removeFirst(); // the marker is now line 0, so there is no date line above it
    const parse_result r = connector_efood(l, payments());
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("dt_submit_date")));
}

// Each failure stages nothing and names its cause. 4294967296 is one past the largest 32-bit
// unsigned value and is refused as "not an integer". A marker without its trailing "***" gives "no
// order number". A bad quantity after a good item still discards everything.
TEST_F(ParsersTest, EfoodFailuresStageNothing)
{
    const struct {
        const char* what;
        QStringList lines;
        const char* reason; // part of the reason
    } cases[] = {
        {"order number not an integer", efood_printout({"1 x A", "1,00€"}, "*** 1/2/2024 10:00 ***", "ΠΑΡΑΓΓΕΛΙΑ: 12a ***"),
         "not an integer"},
        {"order number beyond 32 bits", efood_printout({"1 x A", "1,00€"}, "*** 1/2/2024 ***", "ΠΑΡΑΓΓΕΛΙΑ: 4294967296 ***"),
         "not an integer"},
        {"no date", efood_printout({"1 x A", "1,00€"}, "***  ***"), "not a date"},
        {"no valid date", efood_printout({"1 x A", "1,00€"}, "*** 31/2/2024 10:00 ***"), "not a date"},
        {"a time that is no time", efood_printout({"1 x A", "1,00€"}, "*** 1/2/2024 25:00 ***"), "not a date"},
        {"no order number", efood_printout({"1 x A", "1,00€"}, "*** 1/2/2024 ***", "ΠΑΡΑΓΓΕΛΙΑ: 100"),
         "no order number"},
        // The order row and the first line would already be stored; none of it is staged.
        {"quantity not a number", efood_printout({"1 x A", "1,00€", "Pizza 2 x Big", "3,00€"}), "not a number"},
        {"no order marker", QStringList{"efood", "1 x A", "1,00€", "================="}, "ΠΑΡΑΓΓΕΛΙΑ:"},
    };
    for (const auto& c : cases) {
        const parse_result r = connector_efood(c.lines, payments());
        EXPECT_FALSE(r.staged) << c.what;
        EXPECT_TRUE(r.order.row.isEmpty() && r.order.lines.isEmpty()) << c.what;
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << r.error.toStdString();
        // Even on failure, r.lines keeps one entry per input line.
        EXPECT_EQ(r.lines.size(), c.lines.size()) << c.what;
    }
}

// Date lines are read day before month by default. They accept a two-digit year, an optional time
// with seconds, and "μμ" or "PM" markers. "9:05 μμ" gives 21:05, "12:30 PM" stays 12:30, and a
// date without a time gets midnight.
TEST_F(ParsersTest, EfoodDateTimeFollowsTheRegionalFormats)
{
    const struct {
        const char* line;
        QDateTime when;
    } cases[] = {
        {"*** 5/3/2024 ***", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"*** 05/03/24 9:05:07 ***", QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7))},
        {"*** 5/3/2024 9:05 μμ ***", QDateTime(QDate(2024, 3, 5), QTime(21, 5))},
        {"*** 5/3/2024 12:30 PM ***", QDateTime(QDate(2024, 3, 5), QTime(12, 30))},
    };
    for (const auto& c : cases) {
        const parse_result r = connector_efood(efood_printout({"1 x A", "1,00€"}, QString::fromUtf8(c.line)), payments());
        ASSERT_TRUE(r.staged) << c.line << ": " << r.error.toStdString();
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("dt_submit_date")), QVariant(c.when)) << c.line;
    }
    // Month first where the short date format says so.
    format_settings us = greek_formats();
    // Starting from greek_formats(), only the short date is switched to month first, so
    // "3/25/2024" reads as 25 March.
    us.short_date_format = QStringLiteral("m/d/yyyy");
    // formats_scope applies the month-first settings to the parse below.
    formats_scope scope(us);
    const parse_result r = connector_efood(efood_printout({"1 x A", "1,00€"}, "*** 3/25/2024 ***"), payments());
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("dt_submit_date")), QVariant(QDateTime(QDate(2024, 3, 25), QTime(0, 0))));
}
