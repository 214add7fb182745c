// The rounding's digits come from std::to_chars; they must be the digits that printf's "%.14e" / "%.16e" gave,
// and a pattern must write what the routine built on printf wrote, on awkward values and on a broad sample.
#include "common/formats/qvmformats.h"
#include "common/formats/qvmnumbers.h"

#include <QRegularExpression>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The routines as they were written on printf, kept here as the reference.
void printf_rounded_digits(double av, int dec, QString* int_part, QString* frac_part)
{
    // The value is printed with 15 significant digits below 1e15 and 17 from 1e15 up. For example,
    // 2.675 prints as "2.67500000000000e+00", which gives the digits "267500000000000" and exp10
    // 0.
    const int sig = av >= 1e15 ? 17 : 15;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, av);
    QString digits;
    int exp10 = 0;
    const char* p = buf;
    // The loop collects digits up to the 'e' and skips the point. For inf or nan no digit and no
    // 'e' appear, so the digits stay empty and the result is all zeros.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    if (*p == 'e')
        exp10 = std::atoi(p + 1);
    // keep counts the digits left of the point plus dec. For 2.675 with dec 2, keep is 3, giving
    // "267"; the next digit is '5', so the result is "268". This rounds half up on the printed
    // digits, not on the binary value.
    const int keep = exp10 + 1 + dec;
    QString kept;
    // A negative keep leaves kept empty. It is then filled with zeros below.
    if (keep >= 0) {
        kept = digits.left(keep);
        while (kept.size() < keep)
            kept += QLatin1Char('0');
        if (keep < digits.size() && digits.at(keep).unicode() >= '5') {
            int k = int(kept.size()) - 1;
            // A run of nines carries left: "999" becomes "000", and then the '1' is prepended,
            // giving "1000".
            for (; k >= 0 && kept.at(k) == QLatin1Char('9'); --k)
                kept[k] = QLatin1Char('0');
            if (k >= 0)
                kept[k] = QChar(kept.at(k).unicode() + 1);
            else
                kept.prepend(QLatin1Char('1'));
        }
    }
    // For 0.005 with dec 2: exp10 is -3 and keep is 0. Digit '5' rounds the empty string up to
    // "1", padding makes "001", and the parts are "0" and "01".
    while (kept.size() < dec + 1)
        kept.prepend(QLatin1Char('0'));
    QString ip = kept.left(kept.size() - dec);
    // Leading zeros are dropped from the integer part, but at least one digit is always kept.
    while (ip.size() > 1 && ip.at(0) == QLatin1Char('0'))
        ip.remove(0, 1);
    *int_part = ip;
    *frac_part = kept.right(dec);
}

QString printf_format_float(const QString& pattern, double value)
{
    // Only the section before the first ';' is used. The "(0)" section in "\"EUR \"#,##0.000;(0)"
    // is never reached.
    const QString p = pattern.section(QLatin1Char(';'), 0, 0);
    static const QRegularExpression digit_chars(QStringLiteral("[0#.,]"));
    const int first = int(p.indexOf(digit_chars));
    const int last = int(p.lastIndexOf(digit_chars));
    QString prefix = first > 0 ? p.left(first) : QString();
    QString suffix = last >= 0 && last + 1 < p.size() ? p.mid(last + 1) : QString();
    // A pattern with no digit character, such as "Σύνολο", becomes its own prefix with an empty
    // body.
    if (first < 0)
        prefix = p;
    prefix.remove(QLatin1Char('"'));
    suffix.remove(QLatin1Char('"'));
    const QString body = first < 0 ? QString() : p.mid(first, last - first + 1);
    const int dot = int(body.indexOf(QLatin1Char('.')));
    const QString int_pattern = dot < 0 ? body : body.left(dot);
    const QString frac_pattern = dot < 0 ? QString() : body.mid(dot + 1);
    // A '0' after the point is a decimal that always shows. A '#' shows only when it is not a
    // trailing zero.
    const int fixed = int(frac_pattern.count(QLatin1Char('0')));
    const int optional = int(frac_pattern.count(QLatin1Char('#')));
    const bool grouping = int_pattern.contains(QLatin1Char(','));
    const int min_int = int(int_pattern.count(QLatin1Char('0')));
    if (!std::isfinite(value))
        return prefix + (std::isnan(value) ? QStringLiteral("NAN") : value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF")) + suffix;
    QString ip, fp;
    printf_rounded_digits(std::fabs(value), fixed + optional, &ip, &fp);
    // Trailing zeros are trimmed down to the fixed count. "0.##" applied to 2.5 gives "50", which
    // becomes "5".
    while (fp.size() > fixed && fp.endsWith(QLatin1Char('0')))
        fp.chop(1);
    // zero decides whether a sign is allowed. For example, -0.004 with "0.00" prints "0.00"
    // without a minus.
    const bool zero = ip == QLatin1String("0") && !fp.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // With no '0' before the point, a zero integer part vanishes. For "#.##" on 0.004 the result
    // is empty and then becomes "0".
    if (min_int == 0 && ip == QLatin1String("0"))
        ip.clear();
    while (ip.size() < min_int)
        ip.prepend(QLatin1Char('0'));
    const format_settings& fs = formats();
    // Separators are inserted every three digits from the right. For "1234567", i goes 4 then 1,
    // giving "1,234,567".
    if (grouping && !fs.thousand_separator.isNull())
        for (int i = int(ip.size()) - 3; i > 0; i -= 3)
            ip.insert(i, fs.thousand_separator);
    QString out = ip;
    if (!fp.isEmpty())
        out += fs.decimal_separator + fp;
    if (out.isEmpty())
        out = QStringLiteral("0");
    if (value < 0 && !zero)
        out.prepend(QLatin1Char('-'));
    return prefix + out + suffix;
}

// Values where digits, carries and the 15/17-digit switch are easy to get wrong.
std::vector<double> awkward_values()
{
    std::vector<double> v = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             0.005,
                             0.015,
                             0.125,
                             1.005,
                             2.675,
                             9.995,
                             99.995,
                             999.9995,
                             0.0049999999999999,
                             0.045,
                             1234567.005,
                             0.1 + 0.2,
                             1.0 / 3.0,
                             2.0 / 3.0,
                             123456789012345.6,
                             999999999999999.4,
                             999999999999999.5,
                             1e15,
                             std::nextafter(1e15, 0.0),
                             std::nextafter(1e15, 2e15),
                             4503599627370495.5,
                             9007199254740993.0,
                             1e17,
                             1.7976931348623157e308,
                             DBL_MIN,
                             DBL_TRUE_MIN,
                             4.9406564584124654e-324 * 3,
                             2.2250738585072009e-308,
                             1e-300,
                             5e-11,
                             4.9999999999999e-11,
                             1e22,
                             1e23,
                             9.999999999999999e22,
                             0.9999999999999999,
                             9.9999999999999995,
                             99999.999999999985};
    // Every power of ten from 1e-20 to 1e25 is added together with its two neighbours, its
    // half-way multiples and a value near 5p.
    for (int e = -20; e <= 25; ++e) {
        const double p = std::pow(10.0, e);
        v.insert(v.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 5 * p, 0.5 * p * 9.99, p * 1.5});
    }
    return v;
}

// Money and quantities as a database holds them, magnitudes from tiny to huge, and arbitrary bit patterns.
std::vector<double> sampled_values(size_t n)
{
    // A fixed seed makes every run test the same sample.
    std::mt19937_64 rng(20240503);
    std::vector<double> v;
    v.reserve(n);
    std::uniform_int_distribution<long long> cents(-100000000000LL, 100000000000LL);
    std::uniform_int_distribution<int> scale(0, 6);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0), unit(0.0, 1.0);
    std::uniform_int_distribution<unsigned long long> bits;
    while (v.size() < n) {
        // The four kinds rotate by index. A non-finite bit pattern is not stored, so the size
        // stays the same and the next draw is again a bit pattern.
        switch (v.size() % 4) {
        case 0: v.push_back(double(cents(rng)) / std::pow(10.0, scale(rng))); break;
        case 1: v.push_back(std::pow(10.0, exponent(rng)) * (unit(rng) < 0.5 ? -1 : 1)); break;
        // These values end half a thousandth past a multiple of 0.001, right on a rounding
        // boundary at three decimals.
        case 2: v.push_back(std::round(unit(rng) * 1e6) / 1000.0 + 0.0005); break;
        default: {
            const unsigned long long b = bits(rng);
            double d;
            std::memcpy(&d, &b, sizeof d);
            if (std::isfinite(d))
                v.push_back(d);
        }
        }
    }
    return v;
}

// Both results are joined with '|' so a mismatch shows both parts at once. The hexfloat output
// shows the value's exact bits.
void expect_same_digits(double value, int dec)
{
    QString ip, fp, want_ip, want_fp;
    rounded_digits(std::fabs(value), dec, &ip, &fp);
    printf_rounded_digits(std::fabs(value), dec, &want_ip, &want_fp);
    ASSERT_EQ(want_ip + QLatin1Char('|') + want_fp, ip + QLatin1Char('|') + fp)
        << std::hexfloat << value << std::defaultfloat << " (" << value << ") with " << dec << " decimals";
}

}  // namespace

TEST(NumberDigits, SameDigitsAsPrintfOnAwkwardValues)
{
    for (double v : awkward_values())
        for (int dec : {0, 1, 2, 3, 4, 6, 10, 14, 16, 20, 30})
            expect_same_digits(v, dec);
    // Outside the finite numbers the digits are zeros, as they were.
    for (double v : {HUGE_VAL, std::nan("")})
        expect_same_digits(v, 2);
}

TEST(NumberDigits, SameDigitsAsPrintfOnASample)
{
    // The decimal count cycles from 0 to 10 with i % 11.
    const std::vector<double> values = sampled_values(200000);
    for (size_t i = 0; i < values.size(); ++i)
        expect_same_digits(values[i], int(i % 11));
}

TEST(NumberDigits, PatternsWriteWhatTheyWrote)
{
    const QStringList patterns = {"0.00",   "#,##0.00", "0.##",       "0.",          "#.##",       "0.00 €",
                                  "000.0#", "#,##0",    "\"EUR \"#,##0.000;(0)", "0.## %", "Σύνολο", "#,##0.0000000000"};
    std::vector<double> values = awkward_values();
    const std::vector<double> sample = sampled_values(6000);
    values.insert(values.end(), sample.begin(), sample.end());
    values.insert(values.end(), {HUGE_VAL, -HUGE_VAL, std::nan("")});
    struct separators {
        char decimal, thousands;
    };
    // The last setting has no thousands separator, which switches grouping off in the reference.
    for (const separators s : {separators{',', '.'}, separators{'.', ','}, separators{',', 0}}) {
        format_settings fs = formats();
        fs.decimal_separator = QLatin1Char(s.decimal);
        fs.thousand_separator = s.thousands ? QChar(QLatin1Char(s.thousands)) : QChar();
        formats_scope scope(fs);
        for (const QString& p : patterns)
            for (double v : values)
                ASSERT_EQ(printf_format_float(p, v), format_float(p, v)) << p.toStdString() << " " << v;
    }
}

TEST(NumberDigits, PatternValueIsTheShownTextReadBack)
{
    const QStringList plain = {"0.00", "#,##0.00", "0.##", "0.", "#.##", "000.0#", "#,##0", "0.0000000000"};
    std::vector<double> values = awkward_values();
    const std::vector<double> sample = sampled_values(20000);
    values.insert(values.end(), sample.begin(), sample.end());
    // The loop runs over a copy, so pushing the negatives does not change the sequence being
    // iterated.
    for (double v : std::vector<double>(values))
        values.push_back(-v);
    format_settings fs = formats();
    fs.decimal_separator = QLatin1Char(',');
    fs.thousand_separator = QLatin1Char('.');
    formats_scope scope(fs);
    for (const QString& p : plain)
        for (double v : values) {
            QString t = format_float(p, v);
            t.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double back = t.toDouble(&ok);
            // shown starts at an arbitrary value, so that an unset result could not pass the
            // checks by chance.
            double shown = 12345;
            const bool read = pattern_value(p, v, &shown);
            if (!ok) {
                // The text gives no number (beyond the largest one): the caller keeps the value.
                EXPECT_FALSE(read) << p.toStdString() << " " << v;
                continue;
            }
            if (!read) {
                // Only a shown number below the smallest normal one is left to the text.
                EXPECT_FALSE(std::isnormal(back)) << p.toStdString() << " " << v;
                continue;
            }
            // -0.0 and +0.0 compare equal, so the sign is checked on its own first.
            ASSERT_EQ(std::signbit(back), std::signbit(shown)) << p.toStdString() << " " << v << " shown " << t.toStdString();
            ASSERT_EQ(back, shown) << p.toStdString() << " " << v << " shown " << t.toStdString();
        }
    // Text around the digits and values that are not numbers are left to the caller.
    double shown = 1;
    EXPECT_FALSE(pattern_value("0.00 €", 2.5, &shown));
    EXPECT_FALSE(pattern_value("\"x\"0", 2.5, &shown));
    EXPECT_FALSE(pattern_value("0.00", std::nan(""), &shown));
    EXPECT_FALSE(pattern_value("0.00", -HUGE_VAL, &shown));
    // The calls that returned false left shown unchanged.
    EXPECT_EQ(1, shown);
    EXPECT_TRUE(pattern_value("0.00", -0.004, &shown));
    EXPECT_FALSE(std::signbit(shown));   // "0,00" reads back as +0
}
