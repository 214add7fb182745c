/*
 * Turns doubles into decimal text and date patterns into Qt ones. The rounding class takes a
 * value's 15-significant-digit scientific reading (17 from 1e15 on), rounds it half up on those
 * digits, and keeps the integer and fraction digits in its own buffer. format_float and
 * pattern_value both take their pattern apart through a small per-thread cache and round with that
 * class. format_float then writes the digits with the process's separators and the pattern's text,
 * while pattern_value reads them back as a double. qt_date_pattern rewrites the tools' date tokens
 * one run of letters at a time.
 */
#include "common/formats/qvmnumbers.h"
#include "common/formats/qvmformats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

// The kept digits of a rounding, with room in front for the carry of a last 9 rounded up.
class rounded {
public:
    // Example: 2.675 with dec 2 prints as "2.67500000000000e+00", giving digits "267500000000000"
    // and exp10 0. Then keep is 3, the kept "267" is followed by a '5' and becomes "268", so the
    // integer part is "2" and the fraction "68".
    rounded(double av, int dec)
    {
        // A negative decimal count is treated as zero.
        dec = std::max(dec, 0);
        // The reading the rounding works on: 15 significant digits (17 from 1e15 on), as "%.14e" prints them.
        const int sig = av >= 1e15 ? 17 : 15;
        char e[48];
        // A precision of sig - 1 gives one digit before the point and sig - 1 after it, so sig
        // digits in all.
        const std::to_chars_result r = std::to_chars(e, e + sizeof e, av, std::chars_format::scientific, sig - 1);
        char digits[24];
        int count = 0, exp10 = 0;
        const char* p = e;
        // Copies the mantissa's digits and skips the point, stopping at the exponent or the end of
        // the text.
        for (; p < r.ptr && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9' && count < int(sizeof digits))
                digits[count++] = *p;
        // A '+' sign is skipped, while a '-' is left for from_chars to read.
        if (p < r.ptr)
            std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exp10);   // inf and nan have no digits and exponent 0
        // Value = 0.digits x 10^(exp10 + 1); keep exp10 + 1 + dec digits.
        const int keep = exp10 + 1 + dec;
        // The kept digits, plus dec + 1 places in front for zero padding or the carry's '1', plus
        // one more.
        const int size = std::max(keep, 0) + dec + 2;
        // Large values such as 1e300 with 2 decimals need 307 characters and go to the heap.
        buf_ = size <= int(sizeof local_) ? local_ : (heap_ = std::make_unique<char[]>(size_t(size))).get();
        char* kept = buf_ + dec + 1;   // room for padding in front
        int n = 0;
        // When keep is below zero (0.0004 at 2 decimals gives -1), no digit is kept and the
        // padding below yields zeros.
        if (keep >= 0) {
            for (; n < keep; ++n)
                kept[n] = n < count ? digits[n] : '0';
            // Only the first dropped digit decides. 1.005 reads as "1.00500000000000", so it
            // becomes 1.01.
            if (keep < count && digits[keep] >= '5') {
                int k = n - 1;
                // Trailing 9s turn to 0 and the carry moves left. 9.995 at 2 decimals makes "999"
                // into "000", then a '1' is put in front: "1000", read as 10.00.
                for (; k >= 0 && kept[k] == '9'; --k)
                    kept[k] = '0';
                if (k >= 0)
                    ++kept[k];
                else {
                    *--kept = '1';
                    ++n;
                }
            }
        }
        // Pads on the left until there is at least one integer digit and dec fraction digits. For
        // 0.006 at 2 decimals the carry gives "1", padded to "001", that is 0.01.
        while (n < dec + 1) {
            *--kept = '0';
            ++n;
        }
        // Integer part without leading zeros, "0" at least.
        int int_len = n - dec, lead = 0;
        // Drops leading zeros but keeps the last integer digit.
        while (int_len - lead > 1 && kept[lead] == '0')
            ++lead;
        int_ = kept + lead;
        int_len_ = int_len - lead;
        // The fraction is always the last dec characters of the kept digits.
        frac_ = kept + int_len;
        frac_len_ = dec;
    }
    // The parts point into the object's own buffer.
    rounded(const rounded&) = delete;
    rounded& operator=(const rounded&) = delete;

    const char* int_digits() const { return int_; }
    int int_size() const { return int_len_; }
    const char* frac_digits() const { return frac_; }
    int frac_size() const { return frac_len_; }

private:
    char local_[96];
    std::unique_ptr<char[]> heap_;
    char* buf_ = nullptr;
    const char* int_ = nullptr;
    const char* frac_ = nullptr;
    int int_len_ = 0, frac_len_ = 0;
};

// A pattern taken apart once: its text before and after the digits, and what its digits ask for.
struct number_pattern {
    QString pattern, prefix, suffix;
    int fixed = 0, optional = 0, min_int = 0;
    bool grouping = false;

    // Example: "\"Total \"#,##0.0#" gives the prefix "Total " with its quotes removed and the body
    // "#,##0.0#". Its integer pattern "#,##0" means grouping and min_int 1, and its fraction "0#"
    // means fixed 1 and optional 1.
    explicit number_pattern(const QString& whole) : pattern(whole)
    {
        // One section (before any ";").
        const QString p = whole.section(QLatin1Char(';'), 0, 0);
        auto digit_char = [](QChar c) {
            return c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',');
        };
        int first = -1, last = -1;
        for (int i = 0; i < int(p.size()); ++i)
            if (digit_char(p.at(i))) {
                if (first < 0)
                    first = i;
                last = i;
            }
        // A section with no digit character is all prefix, with zero counts.
        prefix = first < 0 ? p : p.left(first);
        suffix = last >= 0 && last + 1 < p.size() ? p.mid(last + 1) : QString();
        prefix.remove(QLatin1Char('"'));
        suffix.remove(QLatin1Char('"'));
        const QString body = first < 0 ? QString() : p.mid(first, last - first + 1);
        const int dot = int(body.indexOf(QLatin1Char('.')));
        const QString int_pattern = dot < 0 ? body : body.left(dot);
        const QString frac_pattern = dot < 0 ? QString() : body.mid(dot + 1);
        // Only counts matter, not where the '0's and '#'s stand.
        fixed = int(frac_pattern.count(QLatin1Char('0')));
        optional = int(frac_pattern.count(QLatin1Char('#')));
        grouping = int_pattern.contains(QLatin1Char(','));
        min_int = int(int_pattern.count(QLatin1Char('0')));
    }
};

// Grids and exports format a column's values one after another: the last few patterns stay taken apart.
const number_pattern& parsed(const QString& pattern)
{
    // Four slots per thread, replaced in turn. A returned reference stays valid until four more
    // cache misses on the same thread.
    thread_local std::unique_ptr<number_pattern> recent[4];
    thread_local unsigned next = 0;
    for (const auto& p : recent)
        if (p && p->pattern == pattern)
            return *p;
    auto& slot = recent[next++ % 4];
    slot = std::make_unique<number_pattern>(pattern);
    return *slot;
}

}  // namespace

void rounded_digits(double av, int dec, QString* int_part, QString* frac_part)
{
    const rounded r(av, dec);
    *int_part = QString::fromLatin1(r.int_digits(), r.int_size());
    *frac_part = QString::fromLatin1(r.frac_digits(), r.frac_size());
}

// Rounds to all the pattern's decimals, trims optional zeros, then writes the prefix, sign, padded
// and grouped integer digits, the fraction and the suffix.
QString format_float(const QString& pattern, double value)
{
    const number_pattern& np = parsed(pattern);
    // Infinities and NaN keep the pattern's text around a word instead of digits.
    if (!std::isfinite(value))
        return np.prefix + (std::isnan(value) ? QStringLiteral("NAN") : value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF")) +
               np.suffix;

    const rounded r(std::fabs(value), np.fixed + np.optional);
    const char* ip = r.int_digits();
    int ip_len = r.int_size();
    const char* fp = r.frac_digits();
    int fp_len = r.frac_size();
    // With "0.0#", 2.50 trims to "2.5" and 2.00 keeps its fixed digit as "2.0".
    while (fp_len > np.fixed && fp[fp_len - 1] == '0')
        --fp_len;
    const bool int_zero = ip_len == 1 && ip[0] == '0';
    // A value that shows as zero gets no minus sign, so -0.004 with "0.00" gives "0.00".
    bool zero = int_zero;
    for (int k = 0; zero && k < fp_len; ++k)
        zero = fp[k] == '0';
    // With no '0' before the point ("#.##"), 0.5 shows as ".5".
    if (np.min_int == 0 && int_zero)
        ip_len = 0;
    const format_settings& fs = formats();
    const bool grouping = np.grouping && !fs.thousand_separator.isNull();

    QString out;
    out.reserve(np.prefix.size() + np.suffix.size() + ip_len + np.min_int + ip_len / 3 + fp_len + 3);
    out += np.prefix;
    if (value < 0 && !zero)
        out += QLatin1Char('-');
    const int pad = std::max(np.min_int - ip_len, 0);
    const int int_len = pad + ip_len;
    // Nothing left to show, as with 0.001 and "#.##", still prints "0".
    if (int_len + fp_len == 0) {
        out += QLatin1Char('0');
    } else {
        // Zero padding and digits, a thousands separator before every group of three counted from the right.
        for (int k = 0; k < int_len; ++k) {
            // For seven digits the separators go before positions 1 and 4: "1,234,567". Padding
            // zeros are grouped too.
            if (grouping && k > 0 && (int_len - k) % 3 == 0)
                out += fs.thousand_separator;
            out += QLatin1Char(k < pad ? '0' : ip[k - pad]);
        }
        // A pattern such as "0." shows no separator, since no fraction digits remain.
        if (fp_len > 0) {
            out += fs.decimal_separator;
            out += QLatin1String(fp, fp_len);
        }
    }
    out += np.suffix;
    return out;
}

// Writes the rounded digits as "[-]int.frac" and reads that text back with from_chars, which
// always takes '.' as the point. 2.675 with "0.00" gives 2.68.
bool pattern_value(const QString& pattern, double value, double* shown)
{
    const number_pattern& np = parsed(pattern);
    if (!std::isfinite(value) || !np.prefix.isEmpty() || !np.suffix.isEmpty())
        return false;
    const rounded r(std::fabs(value), np.fixed + np.optional);
    // "-", the integer digits, "." and the decimals; a value of any size is read whole.
    const int size = r.int_size() + r.frac_size() + 2;
    char local[128];
    std::unique_ptr<char[]> heap;
    char* text = size <= int(sizeof local) ? local : (heap = std::make_unique<char[]>(size_t(size))).get();
    char* p = text;
    // Any all-zero rounding is returned as +0, so the sign of -0.001 is dropped.
    bool zero = true;
    for (int k = 0; k < r.int_size(); ++k)
        zero = zero && r.int_digits()[k] == '0';
    for (int k = 0; k < r.frac_size(); ++k)
        zero = zero && r.frac_digits()[k] == '0';
    if (zero) {
        *shown = 0.0;
        return true;
    }
    if (value < 0)
        *p++ = '-';
    p = std::copy_n(r.int_digits(), r.int_size(), p);
    *p++ = '.';
    p = std::copy_n(r.frac_digits(), r.frac_size(), p);
    double v = 0;
    const std::from_chars_result back = std::from_chars(text, p, v);
    // Beyond the largest number or below the smallest normal one the text does not read back as a number.
    if (back.ec != std::errc() || !std::isnormal(v))
        return false;
    *shown = v;
    return true;
}

// Example: "dd/mm/yyyy hh:nn" becomes "dd", the date separator, "MM", the separator, "yyyy", "
// HH", the time separator and "mm".
QString qt_date_pattern(const QString& tools)
{
    const format_settings& fs = formats();
    // Any marker anywhere makes every hour token 12-hour.
    const bool twelve_hour = tools.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                             tools.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                             tools.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    QString out;
    const int n = int(tools.size());
    int i = 0;
    // Length of the case-insensitive run of c starting at i.
    auto run = [&](QChar c) {
        int j = i;
        while (j < n && tools.at(j).toLower() == c)
            ++j;
        return j - i;
    };
    while (i < n) {
        const QChar c = tools.at(i);
        const QChar lc = c.toLower();
        // A quoted literal goes into Qt's single quotes, with inner single quotes doubled. An
        // unclosed quote runs to the end.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = int(tools.indexOf(c, i + 1));
            const QString lit = tools.mid(i + 1, end < 0 ? -1 : end - i - 1);
            out += QLatin1Char('\'') + QString(lit).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Markers are tested before letter runs, so their letters are neither quoted nor taken as
        // month digits.
        if (tools.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AP");
            i += 5;
            continue;
        }
        if (tools.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AP");
            i += 4;
            continue;
        }
        if (tools.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("A");
            i += 3;
            continue;
        }
        // The whole run is consumed below. "dddddd" yields "dddd" and "yyy" yields "yyyy".
        const int k = run(lc);
        if (lc == QLatin1Char('d')) {
            out += QString(std::min(k, 4), QLatin1Char('d'));
        } else if (lc == QLatin1Char('m')) {
            // 'm' is always the month in the tools' language; minutes are 'n'.
            out += QString(std::min(k, 4), QLatin1Char('M'));
        } else if (lc == QLatin1Char('y')) {
            out += k <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        } else if (lc == QLatin1Char('h')) {
            out += QString(std::min(k, 2), twelve_hour ? QLatin1Char('h') : QLatin1Char('H'));
        } else if (lc == QLatin1Char('n')) {
            out += QString(std::min(k, 2), QLatin1Char('m'));
        } else if (lc == QLatin1Char('s')) {
            out += QString(std::min(k, 2), QLatin1Char('s'));
        } else if (lc == QLatin1Char('z')) {
            out += k >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        } else if (c == QLatin1Char('/')) {
            // A single-quote separator must be doubled to stand as a literal in Qt.
            out += fs.date_separator == QLatin1Char('\'') ? QStringLiteral("''") : QString(fs.date_separator);
            i += 1;
            continue;
        } else if (c == QLatin1Char(':')) {
            out += QString(fs.time_separator);
            i += 1;
            continue;
        } else if (c.isLetter()) {
            // Any other letter is quoted on its own so Qt does not read it as a token.
            out += QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
            i += 1;
            continue;
        } else {
            out += c;
            i += 1;
            continue;
        }
        i += k;
    }
    return out;
}
