/*
 * Holds the process-wide format_settings in a function-local static, built from the system locale
 * on the first call. from_locale fills a format_settings from any QLocale. It reads separators,
 * currency position and decimals from the locale's own formatted output, and translates Qt date
 * and time patterns token by token into the tools' pattern language. formats() hands out the
 * shared instance by reference, and set_formats and load_system_formats overwrite it.
 * formats_scope keeps a copy and puts it back when it is destroyed.
 */
#include "common/formats/qvmformats.h"

namespace {

bool is_ascii_letter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The first character of a Qt pattern that separates its fields (outside quotes); null when none.
QChar first_separator(const QString& qt_pattern)
{
    bool quoted = false;
    for (QChar c : qt_pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        // Letters, blanks, no-break spaces and commas are skipped, so "d MMMM yyyy" gives null
        // while "dd.MM.yyyy" gives ".".
        if (quoted || is_ascii_letter(c) || c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QLatin1Char(','))
            continue;
        return c;
    }
    return {};
}

QString quote_literal(const QString& text)
{
    // An empty literal emits nothing. Double quotes are used unless the text holds one, in which
    // case single quotes are used.
    if (text.isEmpty())
        return {};
    if (!text.contains(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Translates a Qt date/time pattern into the tools' pattern language. `date_sep` and `time_sep`
// become "/" and ":"; other "/" and ":" characters are quoted so that they stay literal.
QString from_qt_pattern(const QString& qt, QChar date_sep, QChar time_sep)
{
    QString out;
    QString literal;
    auto flush = [&] {
        out += quote_literal(literal);
        literal.clear();
    };
    const int len = int(qt.size());
    int i = 0;
    while (i < len) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text; '' is one apostrophe.
            int j = i + 1;
            if (j < len && qt.at(j) == QLatin1Char('\'')) {
                literal += QLatin1Char('\'');
                i = j + 1;
                continue;
            }
            while (j < len) {
                if (qt.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < len && qt.at(j + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += qt.at(j);
                ++j;
            }
            // An unterminated quote runs to the end of the pattern; i then passes len and the loop
            // stops.
            i = j + 1;
            continue;
        }
        if (!is_ascii_letter(c)) {
            // A separator match comes before the literal checks: with date_sep '.', "dd.MM.yyyy"
            // gives "dd/mm/yyyy".
            if (!date_sep.isNull() && c == date_sep) {
                flush();
                out += QLatin1Char('/');
            } else if (!time_sep.isNull() && c == time_sep) {
                flush();
                out += QLatin1Char(':');
            } else if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('"')) {
                literal += c;
            } else {
                flush();
                out += c;
            }
            ++i;
            continue;
        }
        int j = i;
        while (j < len && qt.at(j) == c)
            ++j;
        const int n = j - i;
        QString piece;
        switch (c.unicode()) {
        // A run of one letter is one token: "MMM" gives "mmm" and "yyy" gives "yyyy". Minutes "mm"
        // become "nn" because m means month in the target language.
        case 'd': piece = QString(qMin(n, 4), QLatin1Char('d')); break;
        case 'M': piece = QString(qMin(n, 4), QLatin1Char('m')); break;
        case 'y': piece = n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        case 'h':
        case 'H': piece = QString(qMin(n, 2), QLatin1Char('h')); break;
        case 'm': piece = QString(qMin(n, 2), QLatin1Char('n')); break;
        case 's': piece = QString(qMin(n, 2), QLatin1Char('s')); break;
        case 'z': piece = QStringLiteral("zzz"); break;
        case 'A':
        case 'a':
            piece = QStringLiteral("ampm");
            // Qt's "AP" or "ap" is consumed as one am/pm marker.
            if (j < len && (qt.at(j) == QLatin1Char('P') || qt.at(j) == QLatin1Char('p')))
                ++j;
            break;
        case 't': piece = QStringLiteral("\x01"); break; // time zone: dropped below
        // Letters with no counterpart are kept as quoted literal text.
        default: literal += qt.mid(i, n); i = j; continue;
        }
        flush();
        out += piece;
        i = j;
    }
    flush();
    // The time zone has no place in these formats; drop it with the blank before it.
    out.replace(QStringLiteral(" \x01"), QString());
    out.remove(QChar(0x01));
    return out.trimmed();
}

int currency_format_of(const QLocale& l)
{
    const QString sym = l.currencySymbol(QLocale::CurrencySymbol);
    const QString s = l.toCurrencyString(1.0);
    if (sym.isEmpty())
        return 0;
    const qsizetype at = s.indexOf(sym);
    if (at < 0)
        return 0;
    auto is_space = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F); };
    if (at == 0)
        return (at + sym.size() < s.size() && is_space(s.at(at + sym.size()))) ? 2 : 0;
    return is_space(s.at(at - 1)) ? 3 : 1;
}

int currency_decimals_of(const QLocale& l)
{
    const QString s = l.toCurrencyString(1.0);
    const QString dp = l.decimalPoint();
    const qsizetype at = s.indexOf(dp);
    if (at < 0)
        return 0;
    int n = 0;
    // Counts the digits after the decimal point of the formatted 1: "1,00 €" gives 2, and no point
    // gives 0.
    for (qsizetype i = at + dp.size(); i < s.size() && s.at(i).isDigit(); ++i)
        ++n;
    return n;
}

format_settings& storage()
{
    // Built once on the first call; later locale changes take effect only through
    // load_system_formats.
    static format_settings fs = format_settings::from_locale(QLocale::system());
    return fs;
}

} // namespace

format_settings format_settings::from_locale(const QLocale& l)
{
    format_settings fs;
    const QString dp = l.decimalPoint();
    // Only the first character of a longer separator is kept; a locale with no group separator
    // leaves a null QChar.
    fs.decimal_separator = dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
    const QString gs = l.groupSeparator();
    fs.thousand_separator = gs.isEmpty() ? QChar() : gs.at(0);
    fs.currency_string = l.currencySymbol(QLocale::CurrencySymbol);
    fs.currency_format = currency_format_of(l);
    fs.currency_decimals = currency_decimals_of(l);

    const QString qt_short_date = l.dateFormat(QLocale::ShortFormat);
    const QString qt_short_time = l.timeFormat(QLocale::ShortFormat);
    const QChar ds = first_separator(qt_short_date);
    const QChar ts = first_separator(qt_short_time);
    fs.date_separator = ds.isNull() ? QLatin1Char('/') : ds;
    fs.time_separator = ts.isNull() ? QLatin1Char(':') : ts;
    // Each pattern gets only its own separator. A long date gets none, so any "/" or ":" in it
    // stays a quoted literal.
    fs.short_date_format = from_qt_pattern(qt_short_date, ds, QChar());
    fs.long_date_format = from_qt_pattern(l.dateFormat(QLocale::LongFormat), QChar(), QChar());
    fs.short_time_format = from_qt_pattern(qt_short_time, QChar(), ts);
    fs.long_time_format = from_qt_pattern(l.timeFormat(QLocale::LongFormat), QChar(), ts);
    fs.time_am_string = l.amText();
    fs.time_pm_string = l.pmText();

    for (int m = 1; m <= 12; ++m) {
        fs.short_month_names << l.monthName(m, QLocale::ShortFormat);
        fs.long_month_names << l.monthName(m, QLocale::LongFormat);
    }
    // Sunday first.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        // QLocale numbers days from 1 for Monday to 7 for Sunday, so 7 comes first to put Sunday
        // at index 0.
        fs.short_day_names << l.dayName(d, QLocale::ShortFormat);
        fs.long_day_names << l.dayName(d, QLocale::LongFormat);
    }
    return fs;
}

format_settings& formats() { return storage(); }

void load_system_formats() { storage() = format_settings::from_locale(QLocale::system()); }

void set_formats(const format_settings& fs) { storage() = fs; }

// Copies the current formats before setting the new ones; nested scopes restore in reverse order
// as they end.
formats_scope::formats_scope(const format_settings& fs) : saved_(formats()) { set_formats(fs); }

formats_scope::~formats_scope() { set_formats(saved_); }
