// The process's format settings: taken from a locale, set and put back.
#include "common/qvmtools.h"

#include <gtest/gtest.h>

namespace {
// Turns a UTF-8 literal into a QString, so the Greek text and euro signs in the cases read as
// written.
QString u(const char* s) { return QString::fromUtf8(s); }
}

TEST(FormatSettings, FromLocale)
{
    struct {
        QLocale locale;
        char decimal, date_sep;
        int currency_format;
        const char* currency;
        const char* short_date;
        const char* short_time;
        const char* long_time;
    } cases[] = {
        {QLocale(QLocale::Greek, QLocale::Greece), ',', '/', 3, "€", "d/m/yy", "h:nn ampm", "h:nn:ss ampm"},
        {QLocale(QLocale::German, QLocale::Germany), ',', '.', 3, "€", "dd/mm/yy", "hh:nn", "hh:nn:ss"},
        {QLocale(QLocale::English, QLocale::UnitedStates), '.', '/', 0, "$", "m/d/yy", "h:nn ampm", "h:nn:ss ampm"},
        {QLocale(QLocale::French, QLocale::France), ',', '/', 3, "€", "dd/mm/yyyy", "hh:nn", "hh:nn:ss"},
    };
    for (const auto& c : cases) {
        const format_settings fs = format_settings::from_locale(c.locale);
        const std::string name = c.locale.name().toStdString();
        EXPECT_EQ(fs.decimal_separator, QLatin1Char(c.decimal)) << name;
        EXPECT_EQ(fs.date_separator, QLatin1Char(c.date_sep)) << name;
        EXPECT_EQ(fs.time_separator, QLatin1Char(':')) << name;
        EXPECT_EQ(fs.currency_format, c.currency_format) << name;
        EXPECT_EQ(fs.currency_string, u(c.currency)) << name;
        EXPECT_EQ(fs.currency_decimals, 2) << name;
        EXPECT_EQ(fs.short_date_format, u(c.short_date)) << name;
        EXPECT_EQ(fs.short_time_format, u(c.short_time)) << name;
        EXPECT_EQ(fs.long_time_format, u(c.long_time)) << name;
        EXPECT_EQ(fs.long_month_names.size(), 12) << name;
        EXPECT_EQ(fs.long_day_names.size(), 7) << name;
    }
    const format_settings el = format_settings::from_locale(QLocale(QLocale::Greek, QLocale::Greece));
    EXPECT_EQ(el.thousand_separator, QLatin1Char('.'));
    EXPECT_EQ(el.time_am_string, u("π.μ."));
    EXPECT_EQ(el.long_date_format, u("dddd d mmmm yyyy"));
    EXPECT_EQ(el.long_day_names.at(0), QLocale(QLocale::Greek, QLocale::Greece).dayName(7)); // Sunday first
}

TEST(FormatSettings, GreekDatesAndNumbers)
{
    // formats_scope installs the Greek settings for the rest of this test and puts the previous
    // ones back when it leaves scope, so later tests still see their own settings.
    formats_scope s(format_settings::from_locale(QLocale(QLocale::Greek, QLocale::Greece)));
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(date_str(u("ddddd"), t), u("5/3/24"));
    // The expected text is the Greek pm marker with each '.' turned into '/', which gives 2:07
    // μ/μ/.
    EXPECT_EQ(date_str(u("t"), t), u("2:07 μ.μ.").replace(QLatin1Char('.'), QLatin1Char('/')));
    EXPECT_EQ(date_str(u("mmmm"), t), QLocale(QLocale::Greek, QLocale::Greece).monthName(3));
    // 12.5 with two decimals and the Greek comma gives 12,50, with three blanks before it and a
    // blank plus the euro sign after it.
    EXPECT_EQ(format_num(5, 2, true, 12.5), u("   12,50 €"));
    // The mask is the short date d/m/yy with its month letter written as M.
    EXPECT_EQ(date_mask(), u("d/M/yy"));
    // to_float still accepts '.', while is_number takes only the locale's ',' as the decimal
    // separator.
    EXPECT_DOUBLE_EQ(to_float(u("2.5")), 2.5);
    EXPECT_TRUE(is_number(u("2,5")));
    EXPECT_FALSE(is_number(u("2.5")));
}

TEST(FormatSettings, ScopePutsBackAndSystemFill)
{
    // Fills the process settings from QLocale::system(), so they match a fresh from_locale of that
    // same locale.
    load_system_formats();
    const format_settings system = format_settings::from_locale(QLocale::system());
    EXPECT_EQ(formats().decimal_separator, system.decimal_separator);
    EXPECT_EQ(formats().short_date_format, system.short_date_format);
    {
        format_settings fs = formats();
        fs.decimal_separator = QLatin1Char('#');
        formats_scope s(fs);
        EXPECT_EQ(formats().decimal_separator, QLatin1Char('#'));
        // Keeps the digits and whatever decimal separator is current, here '#', and drops the 'x'.
        // The check therefore follows the live settings, not a fixed '.'.
        EXPECT_EQ(keep_number_chars(u("1#5x")), u("1#5"));
    }
    EXPECT_EQ(formats().decimal_separator, system.decimal_separator);
    format_settings fs = formats();
    fs.short_time_format = u("hh:nn");
    // set_formats replaces the settings without a scope. They stay until the next
    // load_system_formats call, which here brings back the system short time.
    set_formats(fs);
    EXPECT_EQ(formats().short_time_format, u("hh:nn"));
    load_system_formats();
    EXPECT_EQ(formats().short_time_format, system.short_time_format);
}
