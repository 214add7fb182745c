#pragma once
// The process's number, currency, date and time formats. The text helpers read them;
// they are filled from the system locale on first use, the data module adjusts them at
// start, and tests set them explicitly.
//
// Date and time patterns use the day-count pattern language of the tools (see date_str):
// d dd ddd dddd ddddd dddddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, t tt, c,
// am/pm a/p ampm, quoted literals; "/" stands for date_separator and ":" for time_separator.
#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

struct format_settings {
    QChar decimal_separator = QLatin1Char('.');
    QChar thousand_separator = QLatin1Char(',');
    QString currency_string = QStringLiteral("$");
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int currency_format = 0;
    int currency_decimals = 2;
    QChar date_separator = QLatin1Char('/');
    QChar time_separator = QLatin1Char(':');
    QString short_date_format = QStringLiteral("m/d/yyyy");
    QString long_date_format = QStringLiteral("dddd, mmmm d, yyyy");
    QString short_time_format = QStringLiteral("h:nn ampm");
    QString long_time_format = QStringLiteral("h:nn:ss ampm");
    QString time_am_string = QStringLiteral("AM");
    QString time_pm_string = QStringLiteral("PM");
    // Index 0 is January / Sunday.
    QStringList short_month_names;
    QStringList long_month_names;
    QStringList short_day_names;
    QStringList long_day_names;

    // The formats a locale implies (Qt patterns translated to the tools' pattern language).
    static format_settings from_locale(const QLocale& locale);
};

// The process's one set of formats; filled from QLocale::system() on first use.
format_settings& formats();
// Refill the process's formats from the system locale (follows LANG / LC_ALL).
void load_system_formats();
// Replace the process's formats (tests, the data module's start-up).
void set_formats(const format_settings& fs);

// Sets the process's formats for one scope and puts the previous ones back after it.
class formats_scope {
public:
    explicit formats_scope(const format_settings& fs);
    ~formats_scope();
    formats_scope(const formats_scope&) = delete;
    formats_scope& operator=(const formats_scope&) = delete;

private:
    format_settings saved_;
};
