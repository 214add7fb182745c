#include "greek_formats.h"

namespace kntest {
format_settings greek_formats()
{
    format_settings fs;
    fs.decimal_separator = QLatin1Char(',');
    fs.thousand_separator = QLatin1Char('.');
    fs.currency_string = QStringLiteral("€");
    fs.currency_format = 3;
    fs.date_separator = QLatin1Char('/');
    fs.time_separator = QLatin1Char(':');
    fs.short_date_format = QStringLiteral("d/m/yyyy");
    fs.short_time_format = QStringLiteral("h:nn");
    fs.long_time_format = QStringLiteral("h:nn:ss");
    fs.time_am_string = QStringLiteral("πμ");
    fs.time_pm_string = QStringLiteral("μμ");
    return fs;
}
}
