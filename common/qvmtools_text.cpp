/*
 * Helpers for texts, numbers, dates and colours, used to read settings and to format what is
 * shown. A date-time is held as a day count: whole days from 1899-12-30 plus the time as a
 * fraction of a day. decode splits such a count into parts, and append_format writes those parts
 * by pattern, using the shared format_settings from formats() for names, separators and nested
 * formats. Number readers range from lenient (digits anywhere) to strict (is_number). Writers give
 * a fixed or a general form, and trailing numbers are counted in __int128 or on digit texts.
 * Colour helpers work on 0x00BBGGRR values and an HLS scale of 0 to 240. Bad input mostly gives 0
 * or an empty text and logs a warning to "kn.tools" instead of throwing.
 */
#include "common/qvmtools_text.h"
#include "common/qvmclock.h"
#include "common/formats/qvmnumbers.h"

#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

Q_LOGGING_CATEGORY(lcTools, "kn.tools")

namespace {

constexpr qint64 ms_per_day = 86400000;
// 0001-01-01 and 9999-12-31 as day counts.
constexpr qint64 min_day = -693593;
constexpr qint64 max_day = 2958465;

// Keeps widths, counts and modes taken from callers within 0 to 255.
int clamp8(int v) { return std::clamp(v, 0, 255); }

// Bad input is shown in warnings only as far as needed to recognise it.
QString shown(const QString& text) { return text.size() <= 40 ? text : text.left(40) + QStringLiteral("..."); }

bool is_digit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Day 0 of every count. to_day_count measures from this date, and decode adds days to it.
const QDate& epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// When valid is false, every other field stays 0.
struct dt_parts {
    bool valid = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    int day_of_week = 0; // 0 Sunday
    bool has_time = false;
};

dt_parts decode(double days)
{
    dt_parts p;
    // The range test allows one day of slack either side, because the day is only known exactly
    // after rounding; the second test after rounding is the exact one.
    if (!std::isfinite(days) || days < double(min_day) - 1 || days > double(max_day) + 1)
        return p;
    // Rounded to the millisecond as a whole; before the epoch the time still counts forward.
    const qint64 total = std::llround(days * double(ms_per_day));
    // The division truncates toward zero, and the time is taken from the absolute remainder. This
    // mirrors to_day_count. Example: -1.25 gives total -108000000 ms, day -1 and time 21600000 ms,
    // which is 1899-12-29 06:00.
    const qint64 day = total / ms_per_day;
    const qint64 time = (total < 0 ? -total : total) % ms_per_day;
    if (day < min_day || day > max_day)
        return p;
    const QDate d = epoch().addDays(day);
    p.valid = d.isValid();
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    // QDate counts Monday as 1 and Sunday as 7, so % 7 turns Sunday into 0.
    p.day_of_week = d.dayOfWeek() % 7;
    p.hour = int(time / 3600000);
    p.minute = int(time / 60000 % 60);
    p.second = int(time / 1000 % 60);
    p.msec = int(time % 1000);
    // Exactly midnight counts as having no time. The 'C' token uses this to leave the time out.
    p.has_time = time != 0;
    return p;
}

// The digits of v, with zeros in front up to `width` characters; written in place, as dates are written often.
void put_num(QString& out, int v, int width = 0)
{
    char digits[16];
    // 16 characters hold any int written in decimal. Padding zeros are written before the digits,
    // and before a minus sign too.
    const int n = int(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    for (int k = n; k < width; ++k)
        out += QLatin1Char('0');
    out += QLatin1String(digits, n);
}

QString list_at(const QStringList& list, int i)
{
    // An index out of range gives an empty text, so month 0 or a short list of names writes
    // nothing.
    return i >= 0 && i < list.size() ? list.at(i) : QString();
}

bool starts_ci(const QString& s, int at, const char* what)
{
    const QLatin1StringView w(what);
    // A position at or past the end gives an empty view, so the test is false there.
    return QStringView(s).mid(at).startsWith(w, Qt::CaseInsensitive);
}

// The pattern language of the tools for date-times (see qvmformats.h).
void append_format(QString& out, const QString& fmt, const dt_parts& p, const format_settings& fs, int depth)
{
    // The 'ddddd', 'dddddd', 't', 'tt' and 'c' tokens insert other formats. Nesting stops after
    // two levels, so a format that names itself ends.
    if (depth > 2)
        return;
    const int len = int(fmt.size());
    // Remembers the last letter token. An 'm' run right after an hour is read as minutes ('N'),
    // because ':' and other non-letters do not change it. Example: in "hh:mm" the mm are minutes,
    // and in "dd/mm" they are the month.
    QChar last_token = QLatin1Char(' ');
    int i = 0;
    // The run counts the character exactly as written, so "Mm" is two runs of one letter each.
    auto count_run = [&](QChar starter) {
        int n = 1;
        while (i + n < len && fmt.at(i + n) == starter)
            ++n;
        return n;
    };
    while (i < len) {
        const QChar starter = fmt.at(i);
        QChar token = starter;
        const ushort u = starter.unicode();
        if (u >= 'a' && u <= 'z')
            token = QChar(u - 32);
        if (token.unicode() >= 'A' && token.unicode() <= 'Z') {
            if (token == QLatin1Char('M') && last_token == QLatin1Char('H'))
                token = QLatin1Char('N');
            last_token = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            const int n = count_run(starter);
            // One or two letters give a two-digit year, and three or more give four digits.
            // Example: 2005 with "yy" gives "05", and with "yyy" gives "2005".
            put_num(out, n <= 2 ? p.year % 100 : p.year, n <= 2 ? 2 : 4);
            i += n;
            break;
        }
        case 'M': {
            const int n = count_run(starter);
            // 'm' gives no padding, 'mm' gives two digits, 'mmm' the short name and 'mmmm' or more
            // the long name. Names are taken at index month - 1.
            if (n == 1)
                put_num(out, p.month);
            else if (n == 2)
                put_num(out, p.month, 2);
            else if (n == 3)
                out += list_at(fs.short_month_names, p.month - 1);
            else
                out += list_at(fs.long_month_names, p.month - 1);
            i += n;
            break;
        }
        case 'D': {
            const int n = count_run(starter);
            switch (n) {
            case 1: put_num(out, p.day); break;
            case 2: put_num(out, p.day, 2); break;
            case 3: out += list_at(fs.short_day_names, p.day_of_week); break;
            case 4: out += list_at(fs.long_day_names, p.day_of_week); break;
            case 5: append_format(out, fs.short_date_format, p, fs, depth + 1); break;
            default: append_format(out, fs.long_date_format, p, fs, depth + 1); break;
            }
            i += n;
            break;
        }
        case 'H': {
            const int n = count_run(starter);
            // A 12-hour clock when an am/pm mark follows before the next hour.
            bool twelve = false;
            // The look-ahead skips quoted text. It stops at the next hour letter or at the first
            // 'a', and an 'a' that starts none of the three marks leaves the 24-hour clock.
            // Example: "h:nn am/pm" at 13:05 writes "1:05 pm", and hour 0 writes 12.
            for (int j = i + n; j < len; ++j) {
                const QChar c = fmt.at(j);
                if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
                    twelve = starts_ci(fmt, j, "am/pm") || starts_ci(fmt, j, "a/p") || starts_ci(fmt, j, "ampm");
                    break;
                }
                if (c == QLatin1Char('H') || c == QLatin1Char('h'))
                    break;
                if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                    const qsizetype close = fmt.indexOf(c, j + 1);
                    if (close < 0)
                        break;
                    j = int(close);
                }
            }
            int h = p.hour;
            if (twelve)
                h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
            put_num(out, h, n == 1 ? 0 : 2);
            i += n;
            break;
        }
        case 'N': {
            const int n = count_run(starter);
            put_num(out, p.minute, n == 1 ? 0 : 2);
            i += n;
            break;
        }
        case 'S': {
            const int n = count_run(starter);
            put_num(out, p.second, n == 1 ? 0 : 2);
            i += n;
            break;
        }
        case 'Z': {
            const int n = count_run(starter);
            // The width is the run length, up to 3. So 'z' writes 7 and 'zzz' writes 007.
            put_num(out, p.msec, qMin(n, 3));
            i += n;
            break;
        }
        case 'T': {
            const int n = count_run(starter);
            // 't' inserts the short time format, and 'tt' or a longer run inserts the long one.
            append_format(out, n == 1 ? fs.short_time_format : fs.long_time_format, p, fs, depth + 1);
            i += n;
            break;
        }
        case 'C': {
            const int n = count_run(starter);
            append_format(out, fs.short_date_format, p, fs, depth + 1);
            if (p.has_time) {
                out += QLatin1Char(' ');
                append_format(out, fs.long_time_format, p, fs, depth + 1);
            }
            i += n;
            break;
        }
        case 'A': {
            const bool pm = p.hour >= 12;
            // "am/pm" and "a/p" copy their text from the pattern itself, so the case written there
            // is kept: "A/P" writes 'A' or 'P'. "ampm" uses the strings from the settings. Any
            // other 'a' is copied as it stands.
            if (starts_ci(fmt, i, "am/pm")) {
                out += fmt.mid(pm ? i + 3 : i, 2);
                i += 5;
            } else if (starts_ci(fmt, i, "a/p")) {
                out += fmt.at(pm ? i + 2 : i);
                i += 3;
            } else if (starts_ci(fmt, i, "ampm")) {
                out += pm ? fs.time_pm_string : fs.time_am_string;
                i += 4;
            } else {
                out += starter;
                ++i;
            }
            break;
        }
        case '/':
            // A null separator in the settings drops the '/' or ':' from the output altogether.
            if (!fs.date_separator.isNull())
                out += fs.date_separator;
            ++i;
            break;
        case ':':
            if (!fs.time_separator.isNull())
                out += fs.time_separator;
            ++i;
            break;
        case '\'':
        case '"': {
            // Quoted text is copied without its quotes. An unclosed quote copies the rest of the
            // pattern.
            const qsizetype close = fmt.indexOf(starter, i + 1);
            if (close < 0) {
                out += fmt.mid(i + 1);
                i = len;
            } else {
                out += fmt.mid(i + 1, close - i - 1);
                i = int(close) + 1;
            }
            break;
        }
        default:
            // Characters that are not tokens are copied as they are, including letters with no
            // meaning here.
            out += starter;
            ++i;
            break;
        }
    }
}

// Simple (one-to-one) upper-casing per code point, as the system's text functions do:
// ß and ΐ stay as they are instead of growing into several characters.
QString simple_upper(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const int len = int(text.size());
    for (int i = 0; i < len; ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is joined into one code point before it is upper-cased. A lone
        // surrogate is copied unchanged.
        if (c.isHighSurrogate() && i + 1 < len && text.at(i + 1).isLowSurrogate()) {
            const char32_t up = QChar::toUpper(QChar::surrogateToUcs4(c, text.at(i + 1)));
            out += QString::fromUcs4(&up, 1);
            ++i;
        } else if (c.isSurrogate()) {
            out += c;
        } else {
            out += QChar(QChar::toUpper(c.unicode()));
        }
    }
    return out;
}

// Digits of an ASCII run into a value, saturating beyond 64 bits.
quint64 digits_value(const QString& text, bool* overflow)
{
    quint64 v = 0;
    *overflow = false;
    for (QChar c : text) {
        // Non-digits are skipped wherever they stand, so "1-2a3" reads as 123. Once the value
        // overflows it stays at ULLONG_MAX.
        if (!is_digit(c))
            continue;
        const unsigned d = c.unicode() - '0';
        if (v > (ULLONG_MAX - d) / 10) {
            *overflow = true;
            v = ULLONG_MAX;
        } else if (!*overflow) {
            v = v * 10 + d;
        }
    }
    return v;
}

// Strict reading of digits with a single "." (already the only separator).
bool parse_plain_decimal(QString s, double* out)
{
    // ".5" becomes "0.5" and "5." becomes "5.0", so the C-locale reader accepts both. Results that
    // are not finite are refused.
    if (s.startsWith(QLatin1Char('.')))
        s.prepend(QLatin1Char('0'));
    if (s.endsWith(QLatin1Char('.')))
        s.append(QLatin1Char('0'));
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

QString general_number(double v, QChar sep)
{
    if (v == 0)
        return QStringLiteral("0");
    char buf[64];
    // %.14e gives 15 significant digits; trailing zeros are then dropped. Example: 1234.5 gives
    // the digits "12345" with exponent 3, which becomes "1234.5". 0.001 becomes "0.001", 0.00001
    // becomes "1E-5" and 1e15 becomes "1E15".
    std::snprintf(buf, sizeof buf, "%.14e", v);
    const bool neg = buf[0] == '-';
    QString digits;
    int exp10 = 0;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    if (*p == 'e')
        exp10 = std::atoi(p + 1);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString out;
    // Exponent form below 0.0001 and from 15 integer digits on (1E-5, 1E15).
    if (exp10 < -4 || exp10 >= 15) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += sep + digits.mid(1);
        out += QLatin1Char('E');
        if (exp10 < 0)
            out += QLatin1Char('-');
        out += QString::number(std::abs(exp10));
    } else if (exp10 >= 0) {
        QString ip = digits.left(exp10 + 1);
        while (ip.size() < exp10 + 1)
            ip += QLatin1Char('0');
        out = ip;
        if (digits.size() > exp10 + 1)
            out += sep + digits.mid(exp10 + 1);
    } else {
        out = QLatin1Char('0') + QString(sep) + QString(-exp10 - 1, QLatin1Char('0')) + digits;
    }
    return neg ? QLatin1Char('-') + out : out;
}

// Decimal text of a 128-bit value.
QString to_text(__int128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    const bool neg = v < 0;
    // Negating v + 1 and adding 1 back keeps the smallest __int128 from overflowing when it is
    // negated.
    unsigned __int128 u = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
    QString s;
    while (u > 0) {
        s.prepend(QChar(char16_t('0' + int(u % 10))));
        u /= 10;
    }
    return neg ? QLatin1Char('-') + s : s;
}

// a + b or a - b for digit texts without leading zeros where a > b (used beyond 128 bits).
QString add_digits(const QString& a, const QString& b, bool subtract)
{
    QString out;
    int carry = 0;
    int ia = int(a.size()) - 1, ib = int(b.size()) - 1;
    while (ia >= 0 || ib >= 0 || carry) {
        const int da = ia >= 0 ? a.at(ia).unicode() - '0' : 0;
        const int db = ib >= 0 ? b.at(ib).unicode() - '0' : 0;
        int d = subtract ? da - db - carry : da + db + carry;
        if (subtract) {
            carry = d < 0 ? 1 : 0;
            if (d < 0)
                d += 10;
        } else {
            carry = d / 10;
            d %= 10;
        }
        out.prepend(QChar(char16_t('0' + d)));
        --ia;
        --ib;
        // Since a > b, no borrow remains once both texts are used up, so subtraction stops there.
        // Example: "1000" minus "1" builds "0999", and the leading zero is then removed.
        if (subtract && ia < 0 && ib < 0)
            break;
    }
    while (out.size() > 1 && out.at(0) == QLatin1Char('0'))
        out.remove(0, 1);
    return out;
}

// Reads a part of a stamp as an integer: optional leading blanks, optional sign, at least one digit.
bool stamp_int(const QString& part, int* out)
{
    qsizetype a = 0;
    while (a < part.size() && part.at(a) == QLatin1Char(' '))
        ++a;
    const QString t = part.mid(a);
    // Blanks are allowed only in front. " 5" reads as 5, but "5 " or a leading tab fails.
    if (t.isEmpty() || t.back().isSpace() || t.front().isSpace())
        return false;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return false;
    *out = v;
    return true;
}

int hls_hue_to_rgb(int n1, int n2, int hue)
{
    constexpr int hlsmax = 240;
    if (hue < 0)
        hue += hlsmax;
    if (hue > hlsmax)
        hue -= hlsmax;
    // The hue is on a 0-to-240 scale and is wrapped once into range. Channels ramp over the first
    // sixth and again from one half to two thirds. Adding hlsmax / 12, half of the divisor, rounds
    // the division to nearest.
    if (hue < hlsmax / 6)
        return n1 + (((n2 - n1) * hue + (hlsmax / 12)) / (hlsmax / 6));
    if (hue < hlsmax / 2)
        return n2;
    if (hue < (hlsmax * 2) / 3)
        return n1 + (((n2 - n1) * (((hlsmax * 2) / 3) - hue) + (hlsmax / 12)) / (hlsmax / 6));
    return n1;
}

} // namespace

// ---- Day counts

double to_day_count(const QDateTime& dt)
{
    // An invalid date-time gives 0. Before the epoch the fraction is subtracted, so 1899-12-29
    // 06:00 gives -1.25, which decode reads back the same way.
    if (!dt.isValid())
        return 0;
    const qint64 day = epoch().daysTo(dt.date());
    const double frac = double(dt.time().msecsSinceStartOfDay()) / double(ms_per_day);
    return day >= 0 ? double(day) + frac : double(day) - frac;
}

double to_day_count(const QDate& day)
{
    // Only whole days; an invalid date gives 0.
    return day.isValid() ? double(epoch().daysTo(day)) : 0;
}

QDateTime from_day_count(double days)
{
    const dt_parts p = decode(days);
    if (!p.valid)
        return {};
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}

double now_day_count() { return to_day_count(qvmclock::now()); }

// ---- Blank tests and small builders

bool is_blank(const QString& text)
{
    // Only ' ' counts as blank, so a tab makes the text non-blank. An empty text is blank.
    for (QChar c : text)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}

QString spaces(int n) { return n <= 0 ? QString() : QString(n, QLatin1Char(' ')); }

QString pad_int(int value, int width, QChar fill)
{
    // The width is clamped to 0 to 255, and longer numbers are kept whole.
    QString s = QString::number(value);
    const int w = clamp8(width);
    if (s.size() < w)
        s.prepend(QString(w - s.size(), fill));
    return s;
}

QString if_filled(const QString& value, const QString& test) { return is_blank(test) ? QString() : value; }

// ---- Cutting text

QString text_between(const QString& text, const QString& start_mark, const QString& end_mark)
{
    // The end mark is searched only after the first start mark. If either mark is missing, the
    // result is empty.
    const qsizetype a = text.indexOf(start_mark);
    if (a < 0)
        return {};
    const qsizetype from = a + start_mark.size();
    const qsizetype b = text.indexOf(end_mark, from);
    if (b < 0)
        return {};
    return text.mid(from, b - from);
}

QString field_of(const QString& text, int n, QChar delimiter)
{
    // Fields are numbered from 1. Example with "a;b;c" and ';': 2 gives "b", 3 gives "c" and 4
    // gives an empty text.
    n = clamp8(n);
    // n = 0 never matches a field, so the walk ends with the last one.
    int field = 1;
    QString current;
    for (QChar c : text) {
        if (c == delimiter) {
            if (field == n)
                return current;
            ++field;
            current.clear();
        } else {
            current += c;
        }
    }
    return field < n ? QString() : current;
}

int field_count(const QString& text, QChar delimiter)
{
    int delims = 0;
    bool other = false;
    for (QChar c : text) {
        if (c == delimiter)
            ++delims;
        else
            other = true;
    }
    // The count is the number of delimiters, plus one if any other character appears. "" gives 0,
    // ";" gives 1, "a" gives 1 and "a;" gives 2.
    return delims + (other ? 1 : 0);
}

int occurrences(const QString& text, const QString& part)
{
    if (part.isEmpty()) {
        qCWarning(lcTools) << "occurrences: empty part, counted 0";
        return 0;
    }
    int n = 0;
    qsizetype from = 0;
    // The search ignores case and does not overlap: "aa" is found once in "aaa".
    while ((from = text.indexOf(part, from, Qt::CaseInsensitive)) >= 0) {
        ++n;
        from += part.size();
    }
    return n;
}

QString expand_chars(const QStringList& list, const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const QString* hit = nullptr;
        for (const QString& entry : list) {
            // Each character is replaced by the whole first list entry that contains it. Example:
            // the list {"aá"} turns "ab" into "aáb".
            if (entry.contains(c)) {
                hit = &entry;
                break;
            }
        }
        if (hit)
            out += *hit;
        else
            out += c;
    }
    // Apostrophes are doubled after the expansion, so those that come from entries are doubled
    // too.
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return out;
}

// ---- Dates

QString date_str(const QString& pattern, double date_time)
{
    const dt_parts p = decode(date_time);
    if (!p.valid) {
        qCWarning(lcTools) << "date_str: not a date-time:" << date_time;
        return {};
    }
    QString out;
    append_format(out, pattern, p, formats(), 0);
    // Every '.' in the result becomes '/', whether it came from the pattern, a name or a setting.
    out.replace(QLatin1Char('.'), QLatin1Char('/'));
    return out;
}

QString date_str(const QString& pattern, const QDateTime& date_time)
{
    // An invalid value gives an empty text without a warning.
    if (!date_time.isValid())
        return {};
    return date_str(pattern, to_day_count(date_time));
}

double stamp_to_datetime(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
    // The layout is DDMMYYYYHHNNSS from the start. Example: "25122023143005123" is 2023-12-25
    // 14:30:05.123. A text that is too short gives empty parts, which fail to read.
    const bool read = stamp_int(text.mid(0, 2), &d) && stamp_int(text.mid(2, 2), &m) && stamp_int(text.mid(4, 4), &y)
                      && stamp_int(text.mid(8, 2), &h) && stamp_int(text.mid(10, 2), &n)
                      && stamp_int(text.mid(12, 2), &s);
    // Milliseconds are read leniently, so missing or blank digits give 0.
    const int z = digits_to_int(text.mid(14, 3));
    if (!read) {
        qCWarning(lcTools) << "stamp_to_datetime: not a stamp:" << shown(text);
        return 0;
    }
    const QDate date(y, m, d);
    // The year is checked apart from QDate, because QDate also accepts years beyond 9999 and below
    // 1.
    if (!date.isValid() || y < 1 || y > 9999 || !QTime::isValid(h, n, s, z)) {
        qCWarning(lcTools) << "stamp_to_datetime: not a valid date and time:" << shown(text);
        return 0;
    }
    if (ok)
        *ok = true;
    return to_day_count(QDateTime(date, QTime(h, n, s, z)));
}

QString time_mask()
{
    QString f = formats().short_time_format;
    // Only the first "nn", "hh" and "tt" are changed. Example: "hh:nn tt" becomes "HH:mm ".
    qsizetype at = f.indexOf(QLatin1String("nn"));
    if (at >= 0)
        f.replace(at, 2, QStringLiteral("mm"));
    at = f.indexOf(QLatin1String("hh"));
    if (at >= 0)
        f.replace(at, 2, QStringLiteral("HH"));
    at = f.indexOf(QLatin1String("tt"));
    if (at >= 0)
        f.remove(at, 2);
    return f;
}

QString date_mask()
{
    QString f = formats().short_date_format;
    const qsizetype at = f.indexOf(QLatin1String("mm"));
    if (at >= 0)
        f.replace(at, 2, QStringLiteral("MM"));
    // A lone lower-case month letter is raised when it is the only 'm' of either case. "d/m/yyyy"
    // becomes "d/M/yyyy", while "dd/mm/yyyy" becomes "dd/MM/yyyy" through the first replace.
    if (f.count(QLatin1Char('m'), Qt::CaseInsensitive) == 1) {
        const qsizetype m = f.indexOf(QLatin1Char('m'));
        if (m >= 0)
            f[m] = QLatin1Char('M');
    }
    return f;
}

// ---- Numbers

int digits_to_int(const QString& text)
{
    if (is_blank(text))
        return 0;
    bool overflow = false;
    const quint64 v = digits_value(text, &overflow);
    // Any '-' anywhere makes the value negative. "a-1b2" gives -12, and "3000000000" is clamped to
    // INT_MAX with a warning.
    const bool neg = text.contains(QLatin1Char('-'));
    if (neg) {
        if (overflow || v > quint64(INT_MAX) + 1) {
            qCWarning(lcTools) << "digits_to_int: beyond 32 bits, clamped:" << shown(text);
            return INT_MIN;
        }
        return int(-qint64(v));
    }
    if (overflow || v > quint64(INT_MAX)) {
        qCWarning(lcTools) << "digits_to_int: beyond 32 bits, clamped:" << shown(text);
        return INT_MAX;
    }
    return int(v);
}

QString keep_number_chars(const QString& text)
{
    if (is_blank(text))
        return {};
    const QChar sep = formats().decimal_separator;
    QString out;
    // Only digits and the separator from the settings are kept, so signs are lost. A text that
    // keeps nothing gives "0".
    for (QChar c : text)
        if (is_digit(c) || c == sep)
            out += c;
    return out.isEmpty() ? QStringLiteral("0") : out;
}

bool is_number(const QString& text)
{
    const QChar sep = formats().decimal_separator;
    const int len = int(text.size());
    int i = 0;
    while (i < len && text.at(i) == QLatin1Char(' '))
        ++i;
    QString plain;
    if (i < len && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        plain += text.at(i++);
    int mantissa_digits = 0;
    while (i < len && is_digit(text.at(i))) {
        plain += text.at(i++);
        ++mantissa_digits;
    }
    // The decimal separator comes from the settings; it is rebuilt as '.' so the C-locale reader
    // can check the result.
    if (i < len && text.at(i) == sep) {
        plain += QLatin1Char('.');
        ++i;
        while (i < len && is_digit(text.at(i))) {
            plain += text.at(i++);
            ++mantissa_digits;
        }
    }
    // At least one digit must come before or after the separator, so "." or "-" alone is refused.
    if (mantissa_digits == 0)
        return false;
    if (i < len && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        plain += QLatin1Char('e');
        ++i;
        if (i < len && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            plain += text.at(i++);
        int exp_digits = 0;
        while (i < len && is_digit(text.at(i))) {
            plain += text.at(i++);
            ++exp_digits;
        }
        if (exp_digits == 0)
            return false;
    }
    while (i < len && text.at(i) == QLatin1Char(' '))
        ++i;
    if (i != len)
        return false;
    // Forms the C-locale reader may refuse are filled out. With ',' as the separator, " -,5 "
    // becomes "-0.5" and is a number.
    if (plain.endsWith(QLatin1Char('.')))
        plain += QLatin1Char('0');
    plain.replace(QStringLiteral("-."), QStringLiteral("-0."));
    plain.replace(QStringLiteral("+."), QStringLiteral("+0."));
    if (plain.startsWith(QLatin1Char('.')))
        plain.prepend(QLatin1Char('0'));
    plain.replace(QStringLiteral(".e"), QStringLiteral(".0e"));
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    // An overflow to infinity, such as "1e999", is not a number.
    return ok && std::isfinite(v);
}

double to_float(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    // These texts, like a text with more than one '.' or ',', give 0 while *ok stays true and no
    // warning is logged.
    if (is_blank(text) || text == QLatin1String(".") || text == QLatin1String(","))
        return 0;
    QString t = text;
    const qsizetype cr = t.indexOf(QLatin1Char('\r'));
    // Everything from the first carriage return on is ignored.
    if (cr >= 0)
        t.truncate(cr);
    if (t.count(QLatin1Char('.')) + t.count(QLatin1Char(',')) > 1)
        return 0;
    QChar mark;
    if (t.contains(QLatin1Char('.')))
        mark = QLatin1Char('.');
    else if (t.contains(QLatin1Char(',')))
        mark = QLatin1Char(',');
    if (!mark.isNull()) {
        const QChar sep = formats().decimal_separator;
        // Whichever mark occurs is taken as the decimal separator. Any '-' anywhere makes the
        // value negative. Example: "-12,5 €" reads as -12.5.
        QString kept = keep_number_chars(QString(t).replace(mark, sep));
        // Only digits and one separator are left; read them with "." whatever the separator is.
        double v = 0;
        const bool one_sep = kept.count(sep) == 1;
        kept.replace(sep, QLatin1Char('.'));
        const bool has_digit = std::any_of(kept.cbegin(), kept.cend(), is_digit);
        if (!one_sep || !has_digit || !parse_plain_decimal(kept, &v)) {
            qCWarning(lcTools) << "to_float: not a number, read as 0:" << shown(text);
            if (ok)
                *ok = false;
            return 0;
        }
        return t.contains(QLatin1Char('-')) ? -v : v;
    }
    // Whole numbers: beyond 32 bits read the digits as a floating-point number.
    QString digits;
    for (QChar c : t)
        if (is_digit(c))
            digits += c;
    while (digits.size() > 1 && digits.at(0) == QLatin1Char('0'))
        digits.remove(0, 1);
    // Fewer than 10 significant digits go through digits_to_int, which also applies the sign.
    // Longer runs are read as a double, so "12345678901" keeps its size.
    if (digits.size() < 10)
        return digits_to_int(t);
    double v = 0;
    if (!parse_plain_decimal(digits, &v)) {
        qCWarning(lcTools) << "to_float: number out of range, read as 0:" << shown(text);
        if (ok)
            *ok = false;
        return 0;
    }
    return t.contains(QLatin1Char('-')) ? -v : v;
}

QString float_dot(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return general_number(value, QLatin1Char('.'));
}

QString format_num(int digits, int mode, bool with_currency, double value)
{
    // The mode chooses the decimals and the rounding. 0 to 99 is the number of decimals; 100 to
    // 199 floors first and 200 to 255 ceils first, each less its hundreds. Decimals are capped at
    // 10.
    digits = clamp8(digits);
    mode = clamp8(mode);
    int dec = 0;
    double v = value;
    if (mode <= 99) {
        dec = mode;
    } else if (mode <= 199) {
        dec = mode - 100;
        v = std::floor(v);
    } else {
        dec = mode - 200;
        v = std::ceil(v);
    }
    dec = std::min(dec, 10);

    const format_settings& fs = formats();
    QString text;
    if (std::isnan(v)) {
        text = QStringLiteral("NAN");
    } else if (std::isinf(v)) {
        text = v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    } else if (std::fabs(v) >= 1e18) {
        text = general_number(v, fs.decimal_separator);
    } else {
        QString ip, fp;
        rounded_digits(std::fabs(v), dec, &ip, &fp);
        // A value that shows as all zeros gets no minus sign, so -0.001 with two decimals shows as
        // 0.00.
        const bool zero = ip == QLatin1String("0") && std::all_of(fp.cbegin(), fp.cend(), [](QChar c) { return c == QLatin1Char('0'); });
        const bool neg = v < 0 && !zero;
        // digits is the smallest integer width, at most 10, and a minus sign takes one place.
        // Example: 5 digits, 2 decimals and 3.25 with '.' give "    3.25"; -3.25 gives "-3.25"
        // once the blanks are removed.
        int int_digits = std::min(digits, 10);
        if (neg)
            --int_digits;
        int_digits = std::max(int_digits, 1);
        if (ip.size() < int_digits)
            ip.prepend(QString(int_digits - ip.size(), QLatin1Char('0')));
        // Leading zeros become blanks; the last integer digit always stays.
        for (int k = 0; k + 1 < ip.size() && ip.at(k) == QLatin1Char('0'); ++k)
            ip[k] = QLatin1Char(' ');
        text = (neg ? QStringLiteral("-") : QString()) + ip;
        if (dec > 0)
            text += fs.decimal_separator + fp;
    }
    // Negative numbers are never padded.
    if (text.contains(QLatin1Char('-')))
        text.remove(QLatin1Char(' '));
    if (!with_currency)
        return text;
    // Currency formats 1 and 3 put the currency after the number; any other puts it before. One
    // blank separates them.
    if (fs.currency_format == 1 || fs.currency_format == 3)
        return text + QLatin1Char(' ') + fs.currency_string;
    return fs.currency_string + QLatin1Char(' ') + text;
}

QString inc_trailing_number(const QString& text, qint64 n)
{
    QString t = text;
    qsizetype start = t.size();
    while (start > 0 && is_digit(t.at(start - 1)))
        --start;
    // A text with no trailing digits gets a "0" to count from. Example: "abc" with 5 gives "abc5".
    if (start == t.size())
        t += QLatin1Char('0');
    const QString run = t.mid(start);
    QString sig = run;
    while (sig.size() > 1 && sig.at(0) == QLatin1Char('0'))
        sig.remove(0, 1);

    QString result;
    // 37 digits fit in __int128 even after a 64-bit n is added.
    if (sig.size() <= 37) {
        __int128 v = 0;
        for (QChar c : sig)
            v = v * 10 + (c.unicode() - '0');
        result = to_text(v + n);
    } else {
        // Longer than any machine integer: add exactly on the digits (the run is far above |n|).
        const QString nd = to_text(n < 0 ? -(__int128)n : (__int128)n);
        result = add_digits(sig, nd, n < 0);
    }
    int zeros = 0;
    // Zeros are restored up to the old run length, but at most five. Example: "INV0099" with 1
    // gives "INV0100".
    while (result.size() < run.size() && zeros < 5) {
        result.prepend(QLatin1Char('0'));
        ++zeros;
    }
    return t.left(start) + result;
}

QString random_text(int n)
{
    if (n < 1) {
        qCWarning(lcTools) << "random_text: length below 1:" << n;
        return {};
    }
    static const QString chars =
        QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString out;
    out.reserve(n);
    QRandomGenerator* rng = QRandomGenerator::global();
    for (int i = 0; i < n; ++i)
        out += chars.at(int(rng->bounded(quint32(chars.size()))));
    return out;
}

QString bits_to_text(quint32 value, int count, bool grouped)
{
    count = std::min(clamp8(count), 32);
    QString out;
    for (int p = count; p >= 1; --p) {
        // The highest bit is written first. A blank goes before each position that is a multiple
        // of 8, including the first one. Example: 1 with count 8, grouped, gives " 00000001"; 5
        // with count 4 gives "0101".
        if (grouped && p % 8 == 0)
            out += QLatin1Char(' ');
        out += (value >> (p - 1)) & 1u ? QLatin1Char('1') : QLatin1Char('0');
    }
    return out;
}

// ---- Greek

QString greek_upper(const QString& text)
{
    // Accented letters and final sigma are turned into their plain forms first, so the upper-cased
    // result has no accented capitals.
    QString t = text;
    for (QChar& c : t) {
        switch (c.unicode()) {
        case 0x03AC: case 0x0386: c = QChar(0x03B1); break; // ά Ά -> α
        case 0x03AD: case 0x0388: c = QChar(0x03B5); break; // έ Έ -> ε
        case 0x03AE: case 0x0389: c = QChar(0x03B7); break; // ή Ή -> η
        case 0x03AF: case 0x038A: c = QChar(0x03B9); break; // ί Ί -> ι
        case 0x03CD: case 0x038E: c = QChar(0x03C5); break; // ύ Ύ -> υ
        case 0x03CE: case 0x038F: c = QChar(0x03C9); break; // ώ Ώ -> ω
        case 0x03C2: c = QChar(0x03C3); break;              // ς -> σ
        case 0x03CC: case 0x038C: c = QChar(0x03BF); break; // ό Ό -> ο
        case 0x03AA: case 0x03CA: c = QChar(0x0399); break; // Ϊ ϊ -> Ι
        case 0x03CB: case 0x03AB: c = QChar(0x03A5); break; // ϋ Ϋ -> Υ
        default: break;
        }
    }
    return simple_upper(t);
}

QString greeklish(const QString& text)
{
    // The text is upper-cased first, so only capitals and the listed accented forms need cases. Ξ
    // and Ψ become two letters each, and any other character is copied.
    const QString up = simple_upper(text);
    QString out;
    out.reserve(up.size());
    for (QChar c : up) {
        const char* latin = nullptr;
        switch (c.unicode()) {
        case 0x0391: case 0x0386: latin = "A"; break;
        case 0x0392: latin = "B"; break;
        case 0x0393: latin = "G"; break;
        case 0x0394: latin = "D"; break;
        case 0x0395: case 0x0388: latin = "E"; break;
        case 0x0396: latin = "Z"; break;
        case 0x0397: case 0x0389: latin = "H"; break;
        case 0x0398: latin = "8"; break;
        case 0x0399: case 0x038A: case 0x03AA: case 0x0390: latin = "I"; break;
        case 0x039A: latin = "K"; break;
        case 0x039B: latin = "L"; break;
        case 0x039C: latin = "M"; break;
        case 0x039D: latin = "N"; break;
        case 0x039E: latin = "KS"; break;
        case 0x039F: case 0x038C: latin = "O"; break;
        case 0x03A0: latin = "P"; break;
        case 0x03A1: latin = "R"; break;
        case 0x03A3: case 0x03C2: latin = "S"; break;
        case 0x03A4: latin = "T"; break;
        case 0x03A5: case 0x038E: case 0x03AB: case 0x03B0: latin = "Y"; break;
        case 0x03A6: latin = "F"; break;
        case 0x03A7: latin = "X"; break;
        case 0x03A8: latin = "PS"; break;
        case 0x03A9: case 0x038F: latin = "W"; break;
        default: break;
        }
        if (latin)
            out += QLatin1String(latin);
        else
            out += c;
    }
    return out;
}

QString search_pattern(const QString& text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && text.at(a) == QLatin1Char(' '))
        ++a;
    while (b > a && text.at(b - 1) == QLatin1Char(' '))
        --b;
    // Blanks are trimmed at both ends. Each inner blank becomes '%' and each listed mark becomes
    // '_'. Example: "  ab cd  " gives "ab%cd". A result shorter than five characters is empty, so
    // "abc" gives nothing.
    QString t = text.mid(a, b - a);
    static const QString marks = QStringLiteral("-\"'+*,.=#/\\");
    for (QChar& c : t) {
        if (c == QLatin1Char(' '))
            c = QLatin1Char('%');
        else if (marks.contains(c))
            c = QLatin1Char('_');
    }
    if (t == QLatin1String("%"))
        t.clear();
    return t.size() < 5 ? QString() : t;
}

// ---- Colours

bool is_dark(quint32 colour)
{
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    // Ties to even, as the platform's rounding does.
    const double lum = std::nearbyint(0.299 * r + 0.587 * g + 0.114 * b);
    return lum < 128;
}

quint32 with_luminance(quint32 colour, int luminance)
{
    constexpr int hlsmax = 240, rgbmax = 255, undefined_hue = hlsmax * 2 / 3;
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    const int cmax = std::max({r, g, b}), cmin = std::min({r, g, b});
    int hue = undefined_hue, sat = 0;
    // lum0 serves only to choose the saturation formula. The colour is turned into hue and
    // saturation on the 0-to-240 scale; the luminance is then replaced and the colour turned back.
    const int lum0 = (((cmax + cmin) * hlsmax) + rgbmax) / (2 * rgbmax);
    if (cmax != cmin) {
        if (lum0 <= hlsmax / 2)
            sat = (((cmax - cmin) * hlsmax) + ((cmax + cmin) / 2)) / (cmax + cmin);
        else
            sat = (((cmax - cmin) * hlsmax) + ((2 * rgbmax - cmax - cmin) / 2)) / (2 * rgbmax - cmax - cmin);
        const int rd = (((cmax - r) * (hlsmax / 6)) + ((cmax - cmin) / 2)) / (cmax - cmin);
        const int gd = (((cmax - g) * (hlsmax / 6)) + ((cmax - cmin) / 2)) / (cmax - cmin);
        const int bd = (((cmax - b) * (hlsmax / 6)) + ((cmax - cmin) / 2)) / (cmax - cmin);
        if (r == cmax)
            hue = bd - gd;
        else if (g == cmax)
            hue = (hlsmax / 3) + rd - bd;
        else
            hue = ((2 * hlsmax) / 3) + gd - rd;
        if (hue < 0)
            hue += hlsmax;
        if (hue > hlsmax)
            hue -= hlsmax;
    }
    const int lum = std::clamp(luminance, 0, hlsmax);
    int nr, ng, nb;
    if (sat == 0) {
        // A grey has saturation 0, so all three channels become lum * 255 / 240. Example: white
        // with luminance 120 gives 127 each, which is 0x007F7F7F.
        nr = ng = nb = (lum * rgbmax) / hlsmax;
    } else {
        const int m2 = lum <= hlsmax / 2 ? (lum * (hlsmax + sat) + (hlsmax / 2)) / hlsmax
                                         : lum + sat - ((lum * sat) + (hlsmax / 2)) / hlsmax;
        const int m1 = 2 * lum - m2;
        nr = (hls_hue_to_rgb(m1, m2, hue + (hlsmax / 3)) * rgbmax + (hlsmax / 2)) / hlsmax;
        ng = (hls_hue_to_rgb(m1, m2, hue) * rgbmax + (hlsmax / 2)) / hlsmax;
        nb = (hls_hue_to_rgb(m1, m2, hue - (hlsmax / 3)) * rgbmax + (hlsmax / 2)) / hlsmax;
    }
    nr = std::clamp(nr, 0, 255);
    ng = std::clamp(ng, 0, 255);
    nb = std::clamp(nb, 0, 255);
    return quint32(nr) | (quint32(ng) << 8) | (quint32(nb) << 16);
}
