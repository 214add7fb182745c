// The text of the desk's tickets: line texts, the wrapping into a sheet and the two layouts.
#include "desk/core/ticket.h"
#include "tests/support/greek_formats.h"
#include "tests/support/test_support.h"

#include "common/formats/qvmformats.h"
#include "common/qvmtools_text.h"

#include <gtest/gtest.h>

using namespace desk;

namespace {

// The Greek formats as the data module's start-up leaves them for the desk: no thousands grouping, two-digit
// years.
format_settings greek_formats()
{
    // Clearing the thousands separator keeps long quantities such as "123456,5" ungrouped, and
    // "d/m/yy" gives the "9/3/25" dates the layouts expect.
    format_settings fs = kntest::greek_formats();
    fs.thousand_separator = QChar();
    fs.short_date_format = QStringLiteral("d/m/yy");
    return fs;
}

// Gives a plain main line fixed category, customer, series and number values, so the category
// prefix and the compact layout's codes are known in advance.
ticket_line main_line(const QString& text, double qty, double value)
{
    ticket_line l;
    l.perigrafh = text;
    l.posothta = qty;
    l.timh = value;
    l.omada = QStringLiteral("Πίτσες");
    l.kpelath = QStringLiteral("E1001");
    l.seira = QStringLiteral("EF");
    l.ariumospar = QStringLiteral("1234");
    return l;
}

} // namespace

TEST(TicketLine, QuantityCategoryAndAddOnMarkByTheSwitches)
{
    formats_scope scope(greek_formats());
    ticket_settings s;
    s.charnumber = 30;
    // The number of characters in dekadika_p is the number of decimals in the quantity, so "0"
    // shows 2 as "2,0".
    s.dekadika_p = QStringLiteral("0");
    ticket_line addon = main_line(QStringLiteral("Έξτρα τυρί"), 1, 0.5);
    addon.addon = true;

    struct row {
        bool showcategory, addons_product;
        const ticket_line* line;
        const char* text;
    };
    const ticket_line pizza = main_line(QStringLiteral("Μαργαρίτα"), 2, 9.9);
    // The quantity is right-aligned in five characters and followed by a blank. An add-on gets
    // "|--" after it, and it shows its category only when both switches are on.
    const row rows[] = {
        {false, true, &pizza, "  2,0 Μαργαρίτα"},
        {true, true, &pizza, "  2,0 Πίτσες - Μαργαρίτα"},
        {true, false, &pizza, "  2,0 Πίτσες - Μαργαρίτα"},
        {false, true, &addon, "  1,0 |--Έξτρα τυρί"},
        {true, true, &addon, "  1,0 |--Πίτσες - Έξτρα τυρί"},
        {true, false, &addon, "  1,0 |--Έξτρα τυρί"},
    };
    for (const row& r : rows) {
        s.showcategory = r.showcategory;
        s.addons_product = r.addons_product;
        EXPECT_EQ(line_text(*r.line, s), QString::fromUtf8(r.text));
    }

    // A line of value 0 shows no quantity; a long quantity keeps its last five characters.
    s.showcategory = false;
    // With value 0 the quantity field becomes six blanks.
    EXPECT_EQ(line_text(main_line("Δώρο", 1, 0), s), "      Δώρο");
    // 123456.5 formats as "123456,5", and only its last five characters, "456,5", are kept.
    EXPECT_EQ(line_text(main_line("Πολλά", 123456.5, 1), s), "456,5 Πολλά");

    // The compact layout: the customer code cut to 4, series and number to 6.
    s.paraggeliapelath = false;
    s.dekadika_p.clear();
    // With no decimals the quantity is "2". "E1001" is cut to "E100", and "EF1234" fills the
    // six-character code field.
    EXPECT_EQ(line_text(pizza, s), "E100 EF1234     2 Μαργαρίτα");
    ticket_line short_codes = pizza;
    short_codes.kpelath = QStringLiteral("7");
    short_codes.seira.clear();
    short_codes.ariumospar = QStringLiteral("5");
    // Short codes are padded: "7" to four characters and "5" (empty series plus number) to six,
    // each followed by a blank, then the quantity "    2".
    EXPECT_EQ(line_text(short_codes, s), "7    5          2 Μαργαρίτα");
}

TEST(SheetLines, ItemAndHeaderModesWrapInAtMostFiveChunks)
{
    sheet sh;
    // At width 10 the first chunk takes 10 characters and each continuation takes 6 blanks plus 4
    // characters, which gives "abcd", "efgh", "ij".
    add_sheet_line(sh, QStringLiteral("1234567890abcdefghij"), true, 10);
    EXPECT_EQ(sh.lines, (QStringList{"1234567890", "      abcd", "      efgh", "      ij"}));

    sheet addon;
    // For an add-on at width 12 the continuations are indented by nine blanks, which leaves three
    // characters each. 5 + 3 + 3 + 3 + 2 letters fit in exactly five chunks.
    add_sheet_line(addon, QStringLiteral("  1 |--abcdefghijklmnop"), true, 12);
    EXPECT_EQ(addon.lines, (QStringList{"  1 |--abcde", "         fgh", "         ijk", "         lmn", "         op"}));

    // Beyond the fifth chunk the text is dropped.
    sheet longer;
    // Of the 100 characters, 10 + 4 × 4 = 26 are kept in five chunks and the other 74 are dropped.
    add_sheet_line(longer, QString(100, QLatin1Char('x')), true, 10);
    EXPECT_EQ(longer.lines.size(), 5);
    EXPECT_EQ(longer.lines.last(), "      xxxx");

    // Header mode: above everything, in order, blank chunks left out.
    sheet head;
    head.lines = QStringList{"items"};
    // Header chunks have no indent, each takes the full width of 10, and they go above the
    // existing lines. The all-blank text added next produces no chunk.
    add_sheet_line(head, QStringLiteral("Σχόλιο: κουδούνι δεύτερο"), false, 10);
    add_sheet_line(head, QStringLiteral("          "), false, 10);
    EXPECT_EQ(head.lines, (QStringList{"Σχόλιο: κο", "υδούνι δεύ", "τερο", "items"}));
}

TEST(TicketCodes, DocumentCodeFloorLineAndLastDigits)
{
    // The number is zero-padded to 7 digits ("0001234") and the code to 3 ("005"), followed by
    // month and two-digit year ("0325"), all between "^" marks.
    EXPECT_EQ(document_code("1234", "5", QDateTime(QDate(2025, 3, 9), QTime(20, 15))), "^0001234005" "0325^");
    // Longer values keep their last digits: "123456789" becomes "3456789" and "1234" becomes
    // "234".
    EXPECT_EQ(document_code("123456789", "1234", QDateTime(QDate(2024, 12, 31), QTime())), "^3456789234" "1224^");
    // The floor label is added only when the floor is non-empty.
    EXPECT_EQ(floor_line("11522", "2ος"), "11522 Όροφος: 2ος");
    EXPECT_EQ(floor_line("11522", ""), "11522");
    // Each case here gives the final character, and an empty input stays empty.
    EXPECT_EQ(last_digits("1207"), "7");
    EXPECT_EQ(last_digits("100"), "0");
    EXPECT_EQ(last_digits("5"), "5");
    EXPECT_EQ(last_digits(""), "");
}

namespace {

// The header's document_code is the value that the 2025-03-09 case above produces.
ticket_header header()
{
    ticket_header h;
    h.comment = QStringLiteral("Χωρίς κρεμμύδι");
    h.thlefvno = QStringLiteral("2101234567");
    h.kinhto = QStringLiteral("6971234567");
    h.email = QStringLiteral("a@example.com");
    h.phones = h.thlefvno + QLatin1Char(' ') + h.kinhto;
    h.address = QStringLiteral("Ερμού 5 Κέντρο");
    h.city = QStringLiteral("Αθήνα");
    h.floor = QStringLiteral("10563 Όροφος: 3");
    h.user = QStringLiteral("maria");
    h.customer_line = QStringLiteral("E1001 Παπαδόπουλος Νίκος");
    h.document_code = QStringLiteral("^0001234005" "0325^");
    h.seiraaapar = QStringLiteral("EF1234");
    h.last_digits = QStringLiteral("34");
    return h;
}

} // namespace

TEST(TicketLayout, CustomerOrderTicketLineByLine)
{
    formats_scope scope(greek_formats());
    ticket_settings s;
    s.charnumber = 30;
    s.bigcharnumber = 14;
    // The frame is 15 "#" wide, and with last_digits_in_frame the last digits are centred inside
    // it at bigcharnumber: (14 − 2) / 2 = 6 blanks before "34".
    s.frame_chars = 15;
    s.dekadikan_p = 0;
    s.dekadikan_s = 2;
    s.maker_address = QStringLiteral("www.example.com");
    s.print_user = true;
    s.last_digits_in_frame = true;
    // Each line of order_lines, split at CRLF, has "#NAM" replaced by the customer line and "#MOB"
    // by the mobile number, and is cut to 30 characters.
    s.order_lines = QStringLiteral("Πελάτης #NAM\r\nΚιν. #MOB");
    sheet sh;
    add_sheet_line(sh, QStringLiteral("    2 Μαργαρίτα"), true, s.charnumber);
    const QString dashes(30, QLatin1Char('-'));
    // Passing false for the barcode flag makes dashes close the ticket after the document code.
    // dekadikan_p 0 shows the quantity total as "3", and dekadikan_s 2 shows the sum as "21,08".
    compose_ticket(sh, s, header(), QStringLiteral("Κουζίνα"), 3, 21.08, false, QDateTime(QDate(2025, 3, 9), QTime(20, 15, 7)));
    const QStringList expected{
        "###############",
        "",
        "      34",
        "",
        "###############",
        "",
        "           Κουζίνα",
        "       9/3/25 20:15:07",
        "     Αριθμός.Παρ.: EF1234",
        dashes,
        "Χρήστης: maria",
        "",
        "E1001 Παπαδόπουλος Νίκος",
        "Ερμού 5 Κέντρο",
        "10563 Όροφος: 3",
        "Αθήνα",
        "2101234567 6971234567",
        "Σχόλιο: Χωρίς κρεμμύδι",
        "",
        "Ποσ.  Περιγραφή",
        dashes,
        "    2 Μαργαρίτα",
        dashes,
        "Σύνολο ποσότητας: 3",
        "Σύνολο: 21,08",
        "Πελάτης E1001 Παπαδόπουλος Νίκ",
        "Κιν. 6971234567",
        "",
        "       www.example.com",
        "",
        "       ^00012340050325^",
        dashes,
    };
    EXPECT_EQ(sh.lines, expected);
    // Five is the number of lines in the frame block.
    EXPECT_EQ(sh.big_lines, 5);
}

TEST(TicketLayout, SwitchesLeaveTheirLinesOut)
{
    formats_scope scope(greek_formats());
    ticket_settings s;
    s.charnumber = 40;
    // With customer data and price off, the user, customer, address, phone and comment lines and
    // the "Σύνολο:" line are left out. Centring at width 40 puts 16 blanks before "Κουζίνα".
    s.customer_data = false;
    s.showprice = false;
    s.qvm_logo = false;
    sheet sh;
    // The line is appended directly, without the wrapping of add_sheet_line.
    sh.lines << QStringLiteral("    1 Σαλάτα");
    // The barcode follows: no dashes after the document code.
    compose_ticket(sh, s, header(), QStringLiteral("Κουζίνα"), 1, 5, true, QDateTime(QDate(2025, 3, 9), QTime(9, 1, 2)));
    const QString dashes(40, QLatin1Char('-'));
    const QStringList expected{
        "",
        "                Κουζίνα",
        "            9/3/25 09:01:02",
        "          Αριθμός.Παρ.: EF1234",
        dashes,
        "",
        "Ποσ.  Περιγραφή",
        dashes,
        "    1 Σαλάτα",
        dashes,
        "Σύνολο ποσότητας: 1",
        "",
        "            ^00012340050325^",
    };
    EXPECT_EQ(sh.lines, expected);
    EXPECT_EQ(sh.big_lines, 0);
}

TEST(TicketLayout, CompactLayoutHasNoTotalsCustomerFrameOrBarcode)
{
    formats_scope scope(greek_formats());
    ticket_settings s;
    s.paraggeliapelath = false;
    s.charnumber = 40;
    s.last_digits_in_frame = true;
    s.qvm_logo = false;
    sheet sh;
    sh.lines << QStringLiteral("E100 EF1234     2 Μαργαρίτα");
    compose_ticket(sh, s, header(), QStringLiteral("Μπαρ"), 2, 10, true, QDateTime(QDate(2025, 3, 9), QTime(9, 1, 2)));
    const QString dashes(40, QLatin1Char('-'));
    // The compact layout joins the title and time with " - " and has customer and series columns.
    // Its closing dashes follow the document code even with the barcode flag set.
    EXPECT_EQ(sh.lines, (QStringList{"Μπαρ - 9/3/25 09:01:02", "Πελ. Παρασ. Ποσ.  Περιγραφή", dashes,
                                     "E100 EF1234     2 Μαργαρίτα", "", "            ^00012340050325^", dashes}));
    EXPECT_EQ(sh.big_lines, 0);
}

// The quantity on a ticket line rounds as the grid columns and the tools do.
TEST(TicketLine, QuantityRoundsAsEverywhereElse)
{
    formats_scope scope(greek_formats());
    ticket_settings s;
    s.charnumber = 40;
    // Rounding is half away from zero on the decimal text: 2.675 gives "2,68" and -2.675 gives
    // "-2,68". 0.125 gives "0,1" with one decimal and "0" with none.
    const struct {
        double value;
        const char* zeros;
        const char* text;
    } rows[] = {{2.675, "00", "2,68"}, {1.005, "00", "1,01"}, {-2.675, "00", "-2,68"}, {0.125, "00", "0,13"}, {0.125, "0", "0,1"}, {0.125, "", "0"}};
    for (const auto& r : rows) {
        s.dekadika_p = QString::fromLatin1(r.zeros);
        ticket_line l = main_line("x", r.value, 1);
        // The quantity is the line's first five characters, with blanks trimmed.
        const QString qty = line_text(l, s).left(5).trimmed();
        EXPECT_EQ(qty, QString::fromUtf8(r.text)) << r.value;
        // The same value through format_num, with the length of dekadika_p as the number of
        // decimals, must give the same text.
        EXPECT_EQ(qty, format_num(0, int(s.dekadika_p.size()), false, r.value).trimmed());
    }
}
