// The deliveras layout: the fixture printouts field by field, then the rules one by one.
#include "tests/connector_parsers/parsers_support.h"

using namespace printout;
using namespace kntest_parsers;

namespace {

// Fixed date handed to every deliveras parse. The printout carries only a time, so each expected
// submit date is this date joined with the printed time, and the results do not depend on the day
// the tests run.
const QDate today(2024, 5, 20);

// A small deliveras printout; the item lines start at index 7 (after the comments line).
QStringList deliveras_printout(const QStringList& items, const QString& name = QStringLiteral("Άννα Βέη"),
                               const QString& address = QStringLiteral("Ερμού 5 Πάτρα 26221"),
                               const QStringList& tail = {})
{
    // The seven header lines in the order the tests give them: order code, receive time, name,
    // address, bell, mobile and delivery comments. The first item therefore lands at index 7.
    QStringList l{QStringLiteral("Κωδικός παραγγελίας: 314"), QStringLiteral("Λήψη παραγγελίας: 12:00"), name,
                  address, QStringLiteral("Κουδούνι: Βέη"), QStringLiteral("Κινητό: 6900000000"),
                  QStringLiteral("Σχόλια παράδοσης: όχι")};
    l += items;
    // A total line follows the items even when the item list is empty, as it is in the address and
    // name tests.
    l += QStringLiteral("Σύνολο: 1.00");
    // Payment words and discount lines go after the total, where the payment and discount tests
    // place them.
    l += tail;
    return l;
}

} // namespace

// Each fixture must first be recognised as a deliveras printout, then staged, and only then are
// its row and lines compared column by column. A failed parse therefore cannot be mistaken for a
// recognition failure.
TEST_F(ParsersTest, DeliverasFixturesStageTheirOrdersFieldByField)
{
    // The expected values follow the rules tested below. "Γεώργιος Παπαδάκης" is stored surname
    // first, in capitals without accents. Unit prices are the printed amount over the quantity:
    // 19,00 for 2 pizzas gives 9.5, and 5,50 for 11 κουλουράκια gives 0.5. The card fixture keeps
    // the leading blank that a one-word name and a comma before the city leave.
    const struct {
        const char* file;
        want_row order;
        std::vector<want_line> lines;
    } cases[] = {
        {"deliveras_discount_utf16le.txt",
         {{"delivery_sid", QStringLiteral("DL")},
          {"d_nomos", QStringLiteral("1")},
          {"d_bellname", QStringLiteral("ΠΑΠΑΔΑΚΗΣ")},
          {"d_lastname", QStringLiteral("ΠΑΠΑΔΑΚΗΣ ΓΕΩΡΓΙΟΣ")},
          {"d_zip", QStringLiteral("11111")},
          {"d_city", QStringLiteral("ΑΘΗΝΑ")},
          {"d_street", QStringLiteral("ΟΔΟΣ ΠΑΠΑΔΑΚΗ 12")},
          {"id", 778899},
          {"dt_submit_date", QDateTime(today, QTime(20, 42))},
          {"d_floor", QStringLiteral("3ΟΣ")},
          {"d_phone2", QStringLiteral("2101112223")},
          {"d_phone1", QStringLiteral("6901112223")},
          {"d_comments", QStringLiteral("ΠΡΟΣΟΧΗ ΣΤΟ ΣΚΥΛΟ")}},
         {{item(QStringLiteral("PIZZA"), 2, 9.5), {option(QStringLiteral("EXTRA CHEESE")), option(QStringLiteral("ΧΩΡΙΣ ONION"))}},
          {item(QStringLiteral("COLA"), 1, 2), {}},
          {item(QStringLiteral("ΚΟΥΛΟΥΡΑΚΙΑ"), 11, 0.5), {}},
          {{{"itemname", QStringLiteral("ΕΚΠΤΩΣΗ")}, {"quantity", 1.0}, {"itemcode", QStringLiteral("0")},
            {"comment", QString(0, QChar())}, {"price", -2.0}}, {}}}},
        {"deliveras_card_both.txt",
         {{"delivery_sid", QStringLiteral("DL")},
          {"d_nomos", QStringLiteral("2")},
          {"d_bellname", QStringLiteral("O'BRIEN & ΣΙΑ")},
          {"d_lastname", QStringLiteral(" O'BRIEN")},
          {"d_zip", QStringLiteral("11111")},
          {"d_city", QStringLiteral(" ΑΘΗΝΑ")},
          {"d_street", QStringLiteral("ΠΑΠΑΔΑΚΗ 12")},
          {"id", 5550001},
          {"dt_submit_date", QDateTime(today, QTime(13, 5, 30))},
          {"d_phone1", QStringLiteral("+30 6944555666")},
          {"d_comments", QStringLiteral("\"ΓΡΗΓΟΡΑ\" – 100% 'ΣΠΙΤΙ'")}},
         {{item(QStringLiteral("ΦΡΕΝΤΟ ΕΣΠΡΕΣΟ"), 1, 2.8), {option(QStringLiteral("EXTRA ΖΑΧΑΡΗ"))}}}},
    };
    for (const auto& c : cases) {
        const printout_file f = load_fixture(QString::fromUtf8(c.file));
        ASSERT_TRUE(is_deliveras_printout(list_text(f.lines))) << c.file;
        const parse_result r = connector_deliveras(f.lines, payments(), today);
        // ASSERT ends the case on failure and prints the parser's error text next to the fixture
        // name.
        ASSERT_TRUE(r.staged) << c.file << ": " << r.error.toStdString();
        expect_row(r.order.row, c.order, c.file);
        expect_lines(r.order.lines, c.lines, c.file);
    }
}

// r.lines holds the rewritten printout. It has a "Deliveras.gr" heading and words in normal case.
// Each item and modifier sits on its own line, with the amount on the last of them. Amounts use
// comma decimals and "€", and the discount and payment lines follow the total. That total of 24,50
// equals 19,00 + 2,00 + 5,50 − 2,00.
TEST_F(ParsersTest, DeliverasRewritesThePrintoutOnePartPerLine)
{
    const printout_file f = load_fixture(QStringLiteral("deliveras_discount_utf16le.txt"));
    const parse_result r = connector_deliveras(f.lines, payments(), today);
    const QStringList expected{
        "Deliveras.gr", "Κωδικός παραγγελίας: 778899", "Λήψη παραγγελίας: 20:42", "Γεώργιος Παπαδάκης",
        "Οδός Παπαδάκη 12 Αθήνα 11111", "Κουδούνι: Παπαδάκης", "Όροφος: 3ος", "Σταθερό: 2101112223",
        "Κινητό: 6901112223", "Σχόλια παράδοσης: Προσοχή στο σκύλο", "2 x  Pizza ", " +  Cheese ",
        " -  Onion 19,00€", "1 x  Cola 2,00€", "11 x  Κουλουράκια 5,50€", "Σύνολο: 24,50€", "Έκπτωση: -2,00€",
        "Τρόπος πληρωμής: Μετρητά"};
    EXPECT_EQ(r.lines, expected);
}

// Each case wraps its item lines in the small printout, so only the item rules vary. The amount
// closing a line covers all units: "2x Pizza … 19.00" gives 9.5 each, and "100x Napkin 5.00" gives
// 0.05.
TEST_F(ParsersTest, DeliverasItemRules)
{
    const struct {
        const char* what;
        QStringList items;
        std::vector<want_line> lines;
    } cases[] = {
        {"an item with its own amount", {"1x Cola 2.00"}, {{item(QStringLiteral("COLA"), 1, 2), {}}}},
        {"modifiers with & become options; the price is per unit",
         {"2x Pizza & Extra 1x Cheese & Χωρίς Onion 19.00"},
         {{item(QStringLiteral("PIZZA"), 2, 9.5), {option(QStringLiteral("EXTRA CHEESE")), option(QStringLiteral("ΧΩΡΙΣ ONION"))}}}},
        {"modifiers up to 4x", {"1x Pita & Extra 4x Sauce & Extra 3x Salt 3.00"},
         {{item(QStringLiteral("PITA"), 1, 3), {option(QStringLiteral("EXTRA SAUCE")), option(QStringLiteral("EXTRA SALT"))}}}},
        {"a modifier without & stays in the name", {"1x Pizza Extra 1x Cheese 9.00"},
         {{item(QStringLiteral("PIZZA + CHEESE"), 1, 9), {}}}},
        // Quantities of several digits, those ending in 0 among them, are item lines like any other.
        {"10x, 11x and 100x are item lines", {"10x Coffee 20.00", "11x Coffee 22.00", "100x Napkin 5.00"},
         {{item(QStringLiteral("COFFEE"), 10, 2), {}}, {item(QStringLiteral("COFFEE"), 11, 2), {}},
          {item(QStringLiteral("NAPKIN"), 100, 0.05), {}}}},
        {"an item without an amount is dropped at the end", {"1x Cola 2.00", "1x Water"},
         {{item(QStringLiteral("COLA"), 1, 2), {}}}},
        {"a zero quantity keeps the amount", {"0 x Cola 2.00"}, {{item(QStringLiteral("COLA"), 0, 2), {}}}},
        // A blank right before the "€": the amount text is empty and the unit price 0.
        {"an empty amount", {"2x Cola €"}, {{item(QStringLiteral("COLA"), 2, 0), {}}}},
    };
    for (const auto& c : cases) {
        // Every case must stage, including the zero quantity and the empty amount.
        const parse_result r = connector_deliveras(deliveras_printout(c.items), payments(), today);
        ASSERT_TRUE(r.staged) << c.what << ": " << r.error.toStdString();
        expect_lines(r.order.lines, c.lines, c.what);
    }
}

// The address splits into trailing digits as the zip, the word before them as the city and the
// rest as the street. Seven trailing digits still make a zip. Eight do not, and they stay on the
// city. A comma leaves its following blank on the city. A single word becomes the street, with an
// empty city and an empty but present zip.
TEST_F(ParsersTest, DeliverasAddressRules)
{
    // An invalid QVariant marks a case where d_zip must be missing from the row. has_column is
    // compared with isValid(), so any valid value, even an empty text, must be present.
    const QVariant unset;
    const struct {
        const char* address;
        QVariant zip;
        const char* street;
        const char* city;
    } cases[] = {
        {"Οδός Παπαδάκη 12 Αθήνα 11111", QStringLiteral("11111"), "ΟΔΟΣ ΠΑΠΑΔΑΚΗ 12", "ΑΘΗΝΑ"},
        {"Παπαδάκη 12, Αθήνα 11111", QStringLiteral("11111"), "ΠΑΠΑΔΑΚΗ 12", " ΑΘΗΝΑ"},
        // A phone at the end (9 or more digits and blanks) is no zip.
        {"Παπαδάκη 12 Αθήνα 6944555666", unset, "ΠΑΠΑΔΑΚΗ 12", "ΑΘΗΝΑ 6944555666"},
        {"Ερμού 5 Πάτρα 1234567", QStringLiteral("1234567"), "ΕΡΜΟΥ 5", "ΠΑΤΡΑ"},
        {"Ερμού 5 Πάτρα 12345678", unset, "ΕΡΜΟΥ 5", "ΠΑΤΡΑ 12345678"},
        {"Αθήνα", QString(0, QChar()), "ΑΘΗΝΑ", ""},
    };
    for (const auto& c : cases) {
        // The name and the empty item list are fixed, so only the address line differs between
        // cases.
        const parse_result r = connector_deliveras(deliveras_printout({}, QStringLiteral("Άννα Βέη"), QString::fromUtf8(c.address)),
                                                   payments(), today);
        ASSERT_TRUE(r.staged) << c.address << ": " << r.error.toStdString();
        EXPECT_EQ(has_column(r.order.row, QStringLiteral("d_zip")), c.zip.isValid()) << c.address;
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_zip")), c.zip) << c.address;
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_street")), QString::fromUtf8(c.street)) << c.address;
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_city")), QString::fromUtf8(c.city)) << c.address;
    }
}

// The stored name is the second word, a blank, then the first word, in capitals without accents. A
// single word leaves an empty surname, hence the leading blank. With three words the third is
// dropped, and the double blank in that case does not produce an empty surname.
TEST_F(ParsersTest, DeliverasNameRules)
{
    const struct {
        const char* name;
        const char* lastname;
    } cases[] = {
        {"Άννα Βέη", "ΒΕΗ ΑΝΝΑ"},
        {"Νίκος", " ΝΙΚΟΣ"},
        {"Νίκος  Παπάς Τρίτος", "ΠΑΠΑΣ ΝΙΚΟΣ"},
    };
    for (const auto& c : cases) {
        const parse_result r = connector_deliveras(deliveras_printout({}, QString::fromUtf8(c.name)), payments(), today);
        ASSERT_TRUE(r.staged) << r.error.toStdString();
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_lastname")), QString::fromUtf8(c.lastname)) << c.name;
        // The bell name comes from the helper's fixed bell line, so it is the same whatever the
        // name.
        EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_bellname")), QStringLiteral("ΒΕΗ"));
    }
}

// Blank lines and the offer line are skipped when the header fields are located. With three lines
// inserted, the name and address are still found.
TEST_F(ParsersTest, DeliverasEmptyAndOfferLinesDoNotCount)
{
    QStringList l = deliveras_printout({"1x Cola 2.00"});
    l.insert(4, QString());                        // between the address and the bell
    l.insert(3, QStringLiteral("Προσφορά: -10%")); // between the name and the address
    // Inserted at the same index as the offer, so this blank ends up just before it.
    l.insert(3, QString());
    const parse_result r = connector_deliveras(l, payments(), today);
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_lastname")), QStringLiteral("ΒΕΗ ΑΝΝΑ"));
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_street")), QStringLiteral("ΕΡΜΟΥ 5"));
    // The three inserted lines are also left out of the rewritten list.
    EXPECT_EQ(r.lines.size(), l.size() - 3);
}

// Two discount lines are given and only the later one, −0.50, is staged. The failure test with an
// earlier bad discount shows that each one is still checked.
TEST_F(ParsersTest, DeliverasDiscountComesLastAfterTheOpenRow)
{
    // A plain line after the last amount: its row (code, comment) is stored just before the discount. An
    // amount does not end an item's name, so that line is also part of the name.
    const parse_result r = connector_deliveras(
        deliveras_printout({"1x Cola 2.00", "Σημείωση"}, QStringLiteral("Άννα Βέη"), QStringLiteral("Ερμού 5 Πάτρα 26221"),
                           {"Έκπτωση: -0.60", "Έκπτωση: -0.50"}),
        payments(), today);
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    // Expected order: the item, with the plain line joined to its name without a blank; then the
    // row carrying only a code and an empty comment; then the discount with quantity 1 and the
    // negative amount as its price.
    expect_lines(r.order.lines,
                 {{item(QStringLiteral("COLAΣΗΜΕΙΩΣΗ"), 1, 2), {}},
                  {{{"itemcode", QStringLiteral("0")}, {"comment", QString(0, QChar())}}, {}},
                  {{{"itemname", QStringLiteral("ΕΚΠΤΩΣΗ")}, {"quantity", 1.0}, {"itemcode", QStringLiteral("0")},
                    {"comment", QString(0, QChar())}, {"price", -0.5}}, {}}},
                 "discount");
}

// Payment words after the total decide d_nomos, and with PAYPAL after ΠΙΣΤΩΤΙΚΗ it is 3. Missing
// floor and fixed-phone labels leave those columns out rather than empty.
TEST_F(ParsersTest, DeliverasPaymentAndMissingLabels)
{
    QStringList l = deliveras_printout({"1x Cola 2.00"}, QStringLiteral("Άννα Βέη"), QStringLiteral("Ερμού 5"),
                                       {"ΠΙΣΤΩΤΙΚΗ", "PAYPAL"});
    parse_result r = connector_deliveras(l, payments(), today);
    ASSERT_TRUE(r.staged);
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_nomos")), QStringLiteral("3"));
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("d_phone2")));
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("d_floor")));

    // Without a bell line the address comes from the last line and there is no name.
    l = QStringList{"Κωδικός παραγγελίας: 9", "1x Cola 2.00", "Σύνολο: 2.00", "Ερμού 5 Πάτρα 26221"};
    r = connector_deliveras(l, payments(), today);
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("d_bellname")));
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("d_lastname")));
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_zip")), QStringLiteral("26221"));
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_city")), QStringLiteral("ΠΑΤΡΑ"));
    // There is no "Λήψη παραγγελίας:" line, so no time is read and the submit date column is left
    // out.
    EXPECT_FALSE(has_column(r.order.row, QStringLiteral("dt_submit_date")));
    // No "Κινητό:" or comments line: the items run from the first line.
    expect_lines(r.order.lines, {{item(QStringLiteral("COLA"), 1, 2), {}}}, "no labels");
}

// Each failure names its cause in the error text: the bell label, "discount", "not a time", "not
// an integer", "no order number", the order code label or "not a number". A bell label within the
// first two lines fails. An empty order number and a non-integer one give different reasons. An
// unreadable discount fails even when a later discount parses.
TEST_F(ParsersTest, DeliverasFailuresStageNothing)
{
    const struct {
        const char* what;
        QStringList lines;
        const char* reason;
    } cases[] = {
        {"bell on the second line", {"Κωδικός παραγγελίας: 1", "Κουδούνι: Α", "Σύνολο: 1.00"}, "Κουδούνι:"},
        {"bell on the first line", {"Κουδούνι: Α Κωδικός παραγγελίας: 1"}, "Κουδούνι:"},
        {"discount not a number", deliveras_printout({"1x Cola 2.00"}, "Άννα Βέη", "Ερμού 5", {"Έκπτωση: δέκα"}),
         "discount"},
        {"an earlier bad discount", deliveras_printout({}, "Άννα Βέη", "Ερμού 5", {"Έκπτωση:", "Έκπτωση: 1.00"}),
         "discount"},
        {"time not a time", QStringList{"Κωδικός παραγγελίας: 1", "Λήψη παραγγελίας: 25:10"}, "not a time"},
        {"order number not an integer", QStringList{"Κωδικός παραγγελίας: A-1"}, "not an integer"},
        {"order number empty", QStringList{"Κωδικός παραγγελίας:"}, "no order number"},
        {"no order code", QStringList{"Λήψη παραγγελίας: 10:00", "1x Cola 2.00"}, "Κωδικός παραγγελίας:"},
        {"price not a number", deliveras_printout({"1x Cola 2.00", "1x Tea x1.50"}), "not a number"},
        {"quantity not a number", deliveras_printout({"1x Cola 2.00", "A1 x Tea 1.50"}), "not a number"},
    };
    for (const auto& c : cases) {
        const parse_result r = connector_deliveras(c.lines, payments(), today);
        EXPECT_FALSE(r.staged) << c.what;
        // Nothing is partly staged: both the row and the line list must be empty.
        EXPECT_TRUE(r.order.row.isEmpty() && r.order.lines.isEmpty()) << c.what;
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << r.error.toStdString();
    }
}
