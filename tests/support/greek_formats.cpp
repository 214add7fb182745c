/*
 * Takes Qt's Greek (Greece) locale settings and then overwrites the separators, currency and time
 * fields with the values the program's desktop uses, so that tests reading printouts get fixed
 * text whatever the machine's locale data is.
 */
#include "tests/support/greek_formats.h"

namespace kntest {
format_settings greek_formats()
{
    format_settings fs = format_settings::from_locale(QLocale(QLocale::Greek, QLocale::Greece));
    fs.decimal_separator = QLatin1Char(',');
    fs.thousand_separator = QLatin1Char('.');
    fs.currency_string = QStringLiteral("€");
    fs.currency_format = 3;
    fs.date_separator = QLatin1Char('/');
    fs.time_separator = QLatin1Char(':');
    fs.short_date_format = QStringLiteral("d/m/yyyy");
    // The times as the data module's start-up sets them.
    fs.short_time_format = QStringLiteral("hh:nn");
    fs.long_time_format = QStringLiteral("hh:nn:ss");
    fs.time_am_string = QStringLiteral("πμ");
    fs.time_pm_string = QStringLiteral("μμ");
    return fs;
}
}
