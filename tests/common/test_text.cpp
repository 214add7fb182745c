// Text and number helpers of the tools.
#include "tests/support/greek_formats.h"
#include "common/qvmtools.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {

using kntest::greek_formats;

class TextTest : public ::testing::Test {
protected:
    // Every test in the fixture runs with the Greek format settings, held by formats_scope for the
    // test's lifetime. Expectations below such as the trailing € and "μμ" rest on them.
    formats_scope scope{greek_formats()};
};

// The tables are written as UTF-8 literals, so Greek and emoji text reach QString intact.
QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST_F(TextTest, BlanksAndBuilders)
{
    EXPECT_TRUE(is_blank(QString()));
    EXPECT_TRUE(is_blank(u("   ")));
    // Only spaces count as blank; a tab does not.
    EXPECT_FALSE(is_blank(u("\t")));
    EXPECT_FALSE(is_blank(u(" a ")));
    EXPECT_EQ(spaces(3), u("   "));
    EXPECT_EQ(spaces(0), QString());
    // A zero or negative count gives an empty string.
    EXPECT_EQ(spaces(-2), QString());
    // The first text is returned only when the second one is not blank.
    EXPECT_EQ(if_filled(u("x"), u("  ")), QString());
    EXPECT_EQ(if_filled(u("x"), u("a")), u("x"));

    // Padding goes on the left, before a minus sign, so -5 in width 4 with '0' gives "00-5". A
    // number wider than the width, or a width of zero or less, gives the plain number.
    struct { int value, width; char fill; const char* want; } cases[] = {
        {-5, 4, '0', "00-5"}, {42, 5, ' ', "   42"}, {12345, 3, '0', "12345"}, {7, 0, 'x', "7"}, {7, -3, 'x', "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pad_int(c.value, c.width, QLatin1Char(c.fill)), u(c.want)) << c.value << " " << c.width;
}

TEST_F(TextTest, Fields)
{
    // Fields are numbered from 1. The empty text before a leading ':' is field 1, and a number
    // past the last field gives empty text.
    struct { const char* text; int n; const char* want; } of[] = {
        {":a", 1, ""}, {":a", 2, "a"}, {":a", 3, ""}, {"a::b", 3, "b"}, {"a:b", 3, ""},
        {"a:b:c", 2, "b"}, {"abc", 1, "abc"}, {"", 1, ""}, {"a:b", 0, "b"}, {"", 0, ""}, {"a:b", 300, ""},
    };
    for (const auto& c : of)
        EXPECT_EQ(field_of(u(c.text), c.n, QLatin1Char(':')), u(c.want)) << c.text << " field " << c.n;

    // The count is the number of separators plus one, except that a trailing separator opens no
    // field. So "a:" gives 2, "::" gives 2, and empty text gives 0.
    struct { const char* text; int want; } count[] = {
        {"", 0}, {":", 1}, {"a:", 2}, {"::", 2}, {"a:b", 2}, {"abc", 1},
    };
    for (const auto& c : count)
        EXPECT_EQ(field_count(u(c.text), QLatin1Char(':')), c.want) << c.text;

    EXPECT_EQ(text_between(u("[a]1[/a]"), u("[a]"), u("[/a]")), u("1"));
    EXPECT_EQ(text_between(u("[a]1"), u("[a]"), u("[/a]")), QString());
    EXPECT_EQ(text_between(u("1[/a]"), u("[a]"), u("[/a]")), QString());
    // The result runs from just after the first opening marker to the first closing marker, so an
    // inner "[a]" stays in the result. If either marker is missing, the result is empty.
    EXPECT_EQ(text_between(u("x[a]1[a]2[/a]3[/a]"), u("[a]"), u("[/a]")), u("1[a]2"));
    EXPECT_EQ(text_between(u("[A]1[/a]"), u("[a]"), u("[/a]")), QString()); // case-sensitive

    // Counting ignores case, Greek letters included, so "ΑΒΓαβγ" holds "αβγ" twice.
    EXPECT_EQ(occurrences(u("abcABCabc"), u("abc")), 3);
    EXPECT_EQ(occurrences(u("aaaa"), u("aa")), 2); // non-overlapping
    EXPECT_EQ(occurrences(u("ΑΒΓαβγ"), u("αβγ")), 2);
    EXPECT_EQ(occurrences(u("abc"), QString()), 0); // reported, not a division by zero

    // In this example, b is kept as is, while both ά and a become "aά", as in the first entry
    // holding them. Every apostrophe is doubled, even with no entries at all.
    EXPECT_EQ(expand_chars({u("aά"), u("eέ"), u("aα")}, u("bάa'")), u("baάaά''"));
    EXPECT_EQ(expand_chars({}, u("it's")), u("it''s"));
}

TEST_F(TextTest, Numbers)
{
    // Digits and a minus sign are gathered from anywhere in the text, so "a1-2b3" gives -123.
    // Results beyond int clamp to its limits rather than wrapping, and text with no digits gives
    // 0.
    struct { const char* text; int want; } ints[] = {
        {"a1-2b3", -123}, {"", 0}, {"   ", 0}, {"42", 42}, {"x", 0},
        {"99999999999", std::numeric_limits<int>::max()},
        {"-99999999999", std::numeric_limits<int>::min()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"12345678901234567890123", std::numeric_limits<int>::max()},
    };
    for (const auto& c : ints)
        EXPECT_EQ(digits_to_int(u(c.text)), c.want) << c.text;

    // Digits and the comma are kept while dots and other characters are dropped, so "1.5" gives
    // "15". Non-empty text with nothing kept gives "0", but empty text stays empty.
    struct { const char* text; const char* want; } keep[] = {
        {"x", "0"}, {"", ""}, {"12,5 kg", "12,5"}, {"1.5", "15"},
    };
    for (const auto& c : keep)
        EXPECT_EQ(keep_number_chars(u(c.text)), u(c.want)) << c.text;

    // Accepted are a comma decimal, a sign, surrounding spaces and an exponent. Rejected are a
    // dot, a tab, an inner space, a lone comma or sign, an empty exponent and an exponent out of
    // range.
    struct { const char* text; bool want; } num[] = {
        {"12,5", true}, {" -12,5 ", true}, {"12.5", false}, {"", false}, {"1e5", true}, {"1,5E-3", true},
        {",", false}, {"1,", true}, {",5", true}, {"+3", true}, {"1e", false}, {"1 2", false}, {"abc", false},
        {"\t1", false}, {"1e999", false}, {"-", false},
    };
    for (const auto& c : num)
        EXPECT_EQ(is_number(u(c.text)), c.want) << c.text;
}

TEST_F(TextTest, ToFloat)
{
    // Both '.' and ',' act as the decimal mark, and a trailing minus negates, so "3,20-" gives
    // -3.2. Reading stops at a line end, "1.5e3" gives 1.53, and "1.234,56" gives 0. Of these
    // cases, only "x." and "-." clear ok.
    struct { const char* text; double want; bool ok; } cases[] = {
        {"12.5", 12.5, true}, {"12,5", 12.5, true}, {"12,5 kg", 12.5, true}, {"-3,20", -3.2, true},
        {"3,20-", -3.2, true}, {"1.234,56", 0, true}, {"abc", 0, true}, {"", 0, true}, {".", 0, true},
        {",", 0, true}, {"   ", 0, true}, {"12,5\r\n99", 12.5, true}, {"5.", 5, true}, {".5", 0.5, true},
        {"-7", -7, true}, {"1.5e3", 1.53, true}, {"x.", 0, false}, {"-.", 0, false},
        {"12345678901234567890", 12345678901234567890.0, true},
    };
    for (const auto& c : cases) {
        // ok starts as the opposite of the expected value, so each case proves the function writes
        // it.
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(to_float(u(c.text), &ok), c.want) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // The process's separator does not matter for the reading.
    format_settings dot = formats();
    dot.decimal_separator = QLatin1Char('.');
    formats_scope s(dot);
    // Even with '.' as the process's decimal separator, both marks still read the same.
    EXPECT_DOUBLE_EQ(to_float(u("12,5")), 12.5);
    EXPECT_DOUBLE_EQ(to_float(u("12.5")), 12.5);
    EXPECT_DOUBLE_EQ(to_float(u("-3,20")), -3.2);
}

TEST_F(TextTest, FloatDot)
{
    // Output uses '.' and up to 15 significant digits, so 0.1 + 0.2 prints "0.3". Plain notation
    // covers 1e-4 and 15-digit integers, E notation starts at 1e-5 and at 16 integer digits, and
    // NaN and infinity both give "0".
    struct { double value; const char* want; } cases[] = {
        {12.5, "12.5"}, {0.1 + 0.2, "0.3"}, {1e-4, "0.0001"}, {1e-5, "1E-5"}, {-2.5e-5, "-2.5E-5"},
        {1e-6, "1E-6"}, {1.5e-7, "1.5E-7"},
        {1e20, "1E20"}, {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1.23456789012346E15"},
        {-2.5, "-2.5"}, {0, "0"}, {100, "100"}, {std::nan(""), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(float_dot(c.value), u(c.want)) << c.value;
}

TEST_F(TextTest, FormatNum)
{
    // The last two digits of the mode set the decimals. A hundreds digit of 1 rounds down and 2
    // rounds up to a whole number, so 12.5 in mode 102 gives 12 and -12.1 in mode 202 gives -12.
    // The integer part is padded to the digit count: 5 digits of 12.5 give "   12" + ",50".
    // Negatives get no padding.
    struct { int digits, mode; double value; const char* want; } cases[] = {
        {5, 2, 12.5, "   12,50"}, {5, 102, 12.5, "   12,00"}, {5, 202, 12.1, "   13,00"},
        {5, 2, -12.5, "-12,50"}, {1, 2, 0, "0,00"}, {0, 0, 3, "3"},
        {2, 0, 12345, "12345"},                 // more integer digits than asked
        {3, 2, 2.675, "  2,68"}, {3, 2, 1.005, "  1,01"}, // halves away from zero, as typed
        {3, 2, -2.675, "-2,68"}, {3, 1, -0.04, "  0,0"},  // a negative that rounds to zero has no sign
        {5, 202, -12.1, "-12,00"}, {5, 102, -12.1, "-13,00"},
        {1, 12, 0.5, "0,5000000000"},           // decimals above 10 count as 10
        {20, 0, 7, "         7"},               // digits above 10 count as 10
        {4, 0, 1005, "1005"}, {4, 0, 105, " 105"}, {5, 1, 0.05, "    0,1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_num(c.digits, c.mode, false, c.value), u(c.want))
            << c.digits << " " << c.mode << " " << c.value;

    // With the Greek settings the € follows after a space, and the negative value is again
    // unpadded.
    EXPECT_EQ(format_num(4, 2, true, 3.5), u("   3,50 €"));
    EXPECT_EQ(format_num(4, 2, true, -3.5), u("-3,50 €"));
    EXPECT_EQ(format_num(3, 0, false, std::nan("")), u("NAN"));
    format_settings before = formats();
    before.currency_format = 0;
    before.currency_string = QStringLiteral("$");
    formats_scope s(before);
    // currency_format 0 with "$" puts the symbol in front of the padded number instead of after
    // it.
    EXPECT_EQ(format_num(4, 2, true, 3.5), u("$    3,50"));
}

TEST_F(TextTest, IncTrailingNumber)
{
    const QString nines20(20, QLatin1Char('9'));
    const QString nines40(40, QLatin1Char('9'));
    // Only the trailing digit run changes, and it is added to as a decimal of any length. "X99"
    // carries into "X100", runs of 20 and 40 digits carry past qint64, and text with no digits
    // gains "1".
    struct { QString text; qint64 n; QString want; } cases[] = {
        {u("C00123"), 1, u("C00124")}, {u("A9"), 1, u("A10")}, {u("ABC"), 1, u("ABC1")},
        {u("12-12"), 1, u("12-13")}, {u("C0000001"), 1, u("C000002")}, {QString(), 1, u("1")},
        {u("X99"), 1, u("X100")}, {u("007"), -1, u("006")}, {u("K0"), 5, u("K5")},
        {u("N") + nines20, 1, u("N1") + QString(20, QLatin1Char('0'))},
        {nines40, 1, u("1") + QString(40, QLatin1Char('0'))},
        {u("Z1") + QString(39, QLatin1Char('0')), -1, u("Z0") + nines40.left(39)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inc_trailing_number(c.text, c.n), c.want) << c.text.toStdString();
}

TEST_F(TextTest, RandomAndBits)
{
    const QString r = random_text(30);
    ASSERT_EQ(r.size(), 30);
    for (QChar c : r)
        EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                    || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')));
    // Two 30-character draws are expected to differ; a zero length gives empty text.
    EXPECT_NE(random_text(30), r);
    EXPECT_EQ(random_text(0), QString());

    // The lowest count bits are written most significant first, and count is capped at 32. In
    // grouped form a space precedes each full group of eight counted from the right, so 258 in 16
    // bits gives " 00000001 00000010" and 0xFFF in 12 bits gives "1111 11111111".
    struct { quint32 value; int count; bool grouped; const char* want; } cases[] = {
        {5, 4, false, "0101"}, {258, 16, true, " 00000001 00000010"}, {0xFFF, 12, true, "1111 11111111"},
        {0xFFFFFFFF, 0, true, ""}, {1, 40, false, "00000000000000000000000000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits_to_text(c.value, c.count, c.grouped), u(c.want)) << c.value << " " << c.count;
}

TEST_F(TextTest, Greek)
{
    // greek_upper drops accents and diaeresis and turns ς into Σ. greeklish then maps each letter
    // to Latin, for example Θ to 8, Ψ to PS, Ξ to KS, Η to H and Ω to W. Other letters are only
    // upper-cased.
    struct { const char* text; const char* upper; const char* latin; } cases[] = {
        {"Άρης", "ΑΡΗΣ", "ARHS"},
        {"Θάλασσα", "ΘΑΛΑΣΣΑ", "8ALASSA"},
        {"καλημέρα", "ΚΑΛΗΜΕΡΑ", "KALHMERA"},
        {"Ψωμί", "ΨΩΜΙ", "PSWMI"},
        {"ξένος", "ΞΕΝΟΣ", "KSENOS"},
        {"Ϊϊϋ Ϋ", "ΙΙΥ Υ", "IIY Y"},
        {"Όλα ύπνος ώρα Έλα Ή Ί", "ΟΛΑ ΥΠΝΟΣ ΩΡΑ ΕΛΑ Η Ι", "OLA YPNOS WRA ELA H I"},
        {"abc 12", "ABC 12", "ABC 12"},
        {"ΐΰ", "ΐΰ", "IY"},            // no capital form: left as is, then transliterated
        {"straße", "STRAßE", "STRAßE"}, // one character stays one character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(greek_upper(u(c.text)), u(c.upper)) << c.text;
        EXPECT_EQ(greeklish(u(c.text)), u(c.latin)) << c.text;
    }

    struct { const char* text; const char* want; } pat[] = {
        {"Main Street 12", "Main%Street%12"}, {"6944-123456", "6944_123456"}, {"12.5", ""}, {"abcd", ""},
        {"%", ""}, {"  a b c  ", "a%b%c"}, {"a/b\\c'd\"e", "a_b_c_d_e"}, {"x+y*z,w=v#u", "x_y_z_w_v_u"},
        {"", ""},
    };
    for (const auto& c : pat)
        EXPECT_EQ(search_pattern(u(c.text)), u(c.want)) << c.text;
}

TEST_F(TextTest, Colours)
{
    EXPECT_TRUE(is_dark(0x000000));
    EXPECT_FALSE(is_dark(0xFFFFFF));
    // 0x808080 is not dark while 0x7F7F7F is, so dark means a luminance below 128. The low byte is
    // red, and the red and green values fit weights near 0.299 and 0.587.
    EXPECT_FALSE(is_dark(0x808080));
    EXPECT_TRUE(is_dark(0x7F7F7F));
    EXPECT_TRUE(is_dark(0x0000FF));  // red: 76
    EXPECT_FALSE(is_dark(0x00FF00)); // green: 150

    // Luminance runs from 0 to 240: 240 gives white, 0 gives black, and 500 clamps to white. Pure
    // blue at 120 is unchanged, 0x808080 at 60 drops to 0x3F3F3F, and pure green at 180 lightens
    // to 0x80FF80.
    struct { quint32 colour; int lum; quint32 want; } cases[] = {
        {0x0000FF, 240, 0xFFFFFF}, {0x0000FF, 0, 0x000000}, {0x0000FF, 120, 0x0000FF},
        {0x808080, 60, 0x3F3F3F}, {0x00FF00, 180, 0x80FF80}, {0xFF0000, 500, 0xFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_luminance(c.colour, c.lum), c.want) << std::hex << c.colour << " " << std::dec << c.lum;
}

TEST_F(TextTest, DayCounts)
{
    EXPECT_DOUBLE_EQ(to_day_count(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and noon on 2024-03-05 is 45356.5.
    EXPECT_DOUBLE_EQ(to_day_count(QDateTime(QDate(1900, 1, 1), QTime(0, 0))), 2.0);
    EXPECT_DOUBLE_EQ(to_day_count(QDateTime(QDate(2024, 3, 5), QTime(12, 0))), 45356.5);
    EXPECT_DOUBLE_EQ(to_day_count(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // For negative counts the whole part steps back in days while the fraction still adds time. So
    // -1.25 is 06:00 on the 29th, not 18:00.
    EXPECT_EQ(from_day_count(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(from_day_count(45356.75), QDateTime(QDate(2024, 3, 5), QTime(18, 0)));
    const QDateTime t(QDate(2031, 7, 9), QTime(23, 59, 59, 999));
    // The round trip keeps milliseconds exactly; NaN and a count as large as 1e12 give an invalid
    // QDateTime.
    EXPECT_EQ(from_day_count(to_day_count(t)), t);
    EXPECT_FALSE(from_day_count(std::nan("")).isValid());
    EXPECT_FALSE(from_day_count(1e12).isValid());
}

TEST_F(TextTest, DateStr)
{
    const double t = to_day_count(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45)));
    const double midnight = to_day_count(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    // m right after an hour means minutes, and n always means minutes. c omits the time at
    // midnight, and am/pm keeps the case written in the pattern. ampm uses the settings' word,
    // here "μμ". Quoted text is copied literally, and two adjacent quoted pieces join with no
    // quote between them.
    struct { const char* pattern; double when; const char* want; } cases[] = {
        {"yyyymmdd_hhnn", t, "20240305_1407"},
        {"hh:mm:ss:zzz", t, "14:07:09:045"},   // m after an hour is the minute
        {"ddmmyyyyhhnnsszzz", t, "05032024140709045"},
        {"m/d/yyyy HH:nn:ss", t, "3/5/2024 14:07:09"},
        {"d/m/yy", t, "5/3/24"},
        {"c", t, "5/3/2024 14:07:09"}, {"c", midnight, "5/3/2024"},
        {"ddddd", t, "5/3/2024"}, {"t", t, "14:07"}, {"tt", t, "14:07:09"},
        {"h:nn am/pm", t, "2:07 pm"}, {"h:nn AM/PM", midnight, "12:00 AM"}, {"h a/p", t, "2 p"},
        {"hh ampm", t, "02 μμ"}, {"\"at\" hh 'o''clock'", t, "at 14 oclock"},
        {"dd.mm.yyyy", t, "05/03/2024"}, // every "." becomes "/"
        {"", t, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(date_str(u(c.pattern), c.when), u(c.want)) << c.pattern;

    // A process whose date separator is "." still gets "/".
    format_settings dots = formats();
    dots.date_separator = QLatin1Char('.');
    {
        formats_scope s(dots);
        // A '.' separator does not replace '/', so the slashes stay.
        EXPECT_EQ(date_str(u("m/d/yyyy"), t), u("3/5/2024"));
    }
    format_settings dashes = formats();
    dashes.date_separator = QLatin1Char('-');
    formats_scope s(dashes);
    // Any other separator, such as '-', replaces every '/' in the output. NaN gives empty text.
    EXPECT_EQ(date_str(u("m/d/yyyy"), t), u("3-5-2024"));
    EXPECT_EQ(date_str(u("m/d/yyyy"), QDateTime(QDate(2024, 3, 5), QTime(1, 0))), u("3-5-2024"));
    EXPECT_EQ(date_str(u("yyyy"), std::nan("")), QString());
}

TEST_F(TextTest, Stamps)
{
    bool ok = false;
    // A stamp is ddmmyyyyhhnnss, with or without a trailing zzz, so it has 14 or 17 characters.
    const double t = stamp_to_datetime(u("05032024140709045"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(from_day_count(t), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45)));
    EXPECT_EQ(from_day_count(stamp_to_datetime(u("05032024140709"))), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    // Each two-digit field may start with a space in place of a leading zero, so " 5 32024 4 7 9"
    // reads as 05/03/2024 04:07:09.
    EXPECT_EQ(from_day_count(stamp_to_datetime(u(" 5 32024 4 7 9"))), QDateTime(QDate(2024, 3, 5), QTime(4, 7, 9)));

    const QDateTime now(QDate(2025, 12, 31), QTime(23, 58, 1, 7));
    // A stamp written by date_str reads back to the same millisecond.
    EXPECT_EQ(from_day_count(stamp_to_datetime(date_str(u("ddmmyyyyhhnnsszzz"), now))), now);

    // These fail: a letter, day 32 with month 13, empty text, a 10-character stamp, 29 February
    // 2023, hour 25, and a space after a digit. Each gives 0.0 and clears ok.
    for (const char* bad : {"xx032024140709045", "32132024000000000", "", "0503202414", "29022023000000000",
                            "05032024250000000", "5 032024140709045"}) {
        ok = true;
        EXPECT_EQ(stamp_to_datetime(u(bad), &ok), 0.0) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

TEST_F(TextTest, Masks)
{
    struct { const char* time; const char* want; } times[] = {
        {"hh:nn", "HH:mm"}, {"h:nn tt", "h:mm "}, {"hh:nn:ss", "HH:mm:ss"},
    };
    for (const auto& c : times) {
        format_settings fs = formats();
        fs.short_time_format = u(c.time);
        formats_scope s(fs);
        // hh becomes HH, while h stays h and nn becomes mm. A trailing "tt" is dropped but its
        // preceding space is kept.
        EXPECT_EQ(time_mask(), u(c.want)) << c.time;
    }
    struct { const char* date; const char* want; } dates[] = {
        {"d/m/yyyy", "d/M/yyyy"}, {"dd/mm/yyyy", "dd/MM/yyyy"}, {"dd/mm/yy", "dd/MM/yy"}, {"m/d/yy", "M/d/yy"},
    };
    for (const auto& c : dates) {
        format_settings fs = formats();
        fs.short_date_format = u(c.date);
        formats_scope s(fs);
        // Month letters become capital M, while day and year letters pass through unchanged.
        EXPECT_EQ(date_mask(), u(c.want)) << c.date;
    }
}

// Printout text and hand-typed settings: nothing may crash or throw.
TEST_F(TextTest, AnyTextIsAccepted)
{
    const QString lone_high(QChar(0xD800));
    const QString lone_low(QChar(0xDC00));
    // The inputs include lone surrogates, NULs, control characters, 5000 nines and a doubled
    // exponent.
    const QStringList texts = {
        QString(), u("."), u(","), u("x."), u("12345678901234567890"), lone_high, lone_low + u("Ά") + lone_high,
        u("\r"), u("\r\n"), u("-"), u("--"), u("1e308e308"), QString(5000, QLatin1Char('9')), u("\x01\x7f"),
        u("😀Ά"), QString(3, QChar(0)),
    };
    for (const QString& t : texts) {
        is_blank(t);
        // Width 255 and a fill taken from the text's first character, which may be a surrogate or
        // a NUL, are accepted.
        pad_int(digits_to_int(t), 255, t.isEmpty() ? QLatin1Char(' ') : t.at(0));
        if_filled(t, t);
        text_between(t, t, t);
        field_of(t, 255, QLatin1Char(':'));
        // A lone high surrogate is accepted as the separator.
        field_count(t, QChar(0xD800));
        occurrences(t, t);
        expand_chars({t}, t);
        date_str(t, 45356.5);
        stamp_to_datetime(t);
        keep_number_chars(t);
        is_number(t);
        const double f = to_float(t);
        // No input, even "1e308e308" or 5000 nines, makes to_float return NaN.
        EXPECT_FALSE(std::isnan(f));
        // The qint64 extremes are accepted as the step without overflow failures.
        inc_trailing_number(t, std::numeric_limits<qint64>::max());
        inc_trailing_number(t, std::numeric_limits<qint64>::min());
        greek_upper(t);
        greeklish(t);
        search_pattern(t);
    }
    EXPECT_EQ(greek_upper(lone_high), lone_high);
    // The emoji, a surrogate pair, passes through unchanged while ά still becomes A.
    EXPECT_EQ(greeklish(u("😀ά")), u("😀A"));
    // Digit and decimal counts above 10 are capped, so even the largest double produces text.
    EXPECT_EQ(format_num(255, 255, true, std::numeric_limits<double>::max()).isEmpty(), false);
    EXPECT_EQ(format_num(-1, -1, false, -std::numeric_limits<double>::infinity()), u("-INF"));
    // Adding 1 to a run of qint64's maximum value still carries into a longer decimal.
    EXPECT_EQ(inc_trailing_number(u("A9223372036854775807"), 1), u("A9223372036854775808"));
}
