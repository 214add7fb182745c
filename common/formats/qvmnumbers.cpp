#include "qvmnumbers.h"
#include "qvmformats.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void rounded_digits(double av, int dec, QString* int_part, QString* frac_part)
{
    const int sig = av >= 1e15 ? 17 : 15;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, av);
    QString digits;
    int exp10 = 0;
    {
        const char* p = buf;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                digits += QLatin1Char(*p);
        if (*p == 'e')
            exp10 = std::atoi(p + 1);
    }
    // Value = 0.digits x 10^(exp10 + 1); keep exp10 + 1 + dec digits.
    const int keep = exp10 + 1 + dec;
    QString kept;
    if (keep >= 0) {
        kept = digits.left(keep);
        while (kept.size() < keep)
            kept += QLatin1Char('0');
        if (keep < digits.size() && digits.at(keep).unicode() >= '5') {
            int k = int(kept.size()) - 1;
            while (k >= 0) {
                if (kept.at(k) == QLatin1Char('9')) {
                    kept[k] = QLatin1Char('0');
                    --k;
                } else {
                    kept[k] = QChar(kept.at(k).unicode() + 1);
                    break;
                }
            }
            if (k < 0)
                kept.prepend(QLatin1Char('1'));
        }
    }
    while (kept.size() < dec + 1)
        kept.prepend(QLatin1Char('0'));
    QString ip = kept.left(kept.size() - dec);
    while (ip.size() > 1 && ip.at(0) == QLatin1Char('0'))
        ip.remove(0, 1);
    *int_part = ip;
    *frac_part = kept.right(dec);
}

QString format_float(const QString& pattern, double value)
{
    // One section (before any ";").
    const QString p = pattern.section(QLatin1Char(';'), 0, 0);
    static const QRegularExpression digit_chars(QStringLiteral("[0#.,]"));
    const int first = int(p.indexOf(digit_chars));
    const int last = int(p.lastIndexOf(digit_chars));
    QString prefix = first > 0 ? p.left(first) : QString();
    QString suffix = last >= 0 && last + 1 < p.size() ? p.mid(last + 1) : QString();
    if (first < 0)
        prefix = p;
    prefix.remove(QLatin1Char('"'));
    suffix.remove(QLatin1Char('"'));
    const QString body = first < 0 ? QString() : p.mid(first, last - first + 1);

    const int dot = int(body.indexOf(QLatin1Char('.')));
    const QString int_pattern = dot < 0 ? body : body.left(dot);
    const QString frac_pattern = dot < 0 ? QString() : body.mid(dot + 1);
    const int fixed = int(frac_pattern.count(QLatin1Char('0')));
    const int optional = int(frac_pattern.count(QLatin1Char('#')));
    const bool grouping = int_pattern.contains(QLatin1Char(','));
    const int min_int = int(int_pattern.count(QLatin1Char('0')));

    if (!std::isfinite(value))
        return prefix + (std::isnan(value) ? QStringLiteral("NAN") : value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF")) + suffix;

    QString ip, fp;
    rounded_digits(std::fabs(value), fixed + optional, &ip, &fp);
    while (fp.size() > fixed && fp.endsWith(QLatin1Char('0')))
        fp.chop(1);
    const bool zero = ip == QLatin1String("0") && !fp.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (min_int == 0 && ip == QLatin1String("0"))
        ip.clear();
    while (ip.size() < min_int)
        ip.prepend(QLatin1Char('0'));
    const format_settings& fs = formats();
    if (grouping && !fs.thousand_separator.isNull()) {
        for (int i = int(ip.size()) - 3; i > 0; i -= 3)
            ip.insert(i, fs.thousand_separator);
    }
    QString out = ip;
    if (!fp.isEmpty())
        out += fs.decimal_separator + fp;
    if (out.isEmpty())
        out = QStringLiteral("0");
    if (value < 0 && !zero)
        out.prepend(QLatin1Char('-'));
    return prefix + out + suffix;
}

QString qt_date_pattern(const QString& tools)
{
    const format_settings& fs = formats();
    const bool twelve_hour = tools.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                             tools.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                             tools.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    QString out;
    const int n = int(tools.size());
    int i = 0;
    auto run = [&](QChar c) {
        int j = i;
        while (j < n && tools.at(j).toLower() == c)
            ++j;
        return j - i;
    };
    while (i < n) {
        const QChar c = tools.at(i);
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = int(tools.indexOf(c, i + 1));
            const QString lit = tools.mid(i + 1, end < 0 ? -1 : end - i - 1);
            out += QLatin1Char('\'') + QString(lit).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            i = end < 0 ? n : end + 1;
            continue;
        }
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
        const int k = run(lc);
        if (lc == QLatin1Char('d')) {
            out += QString(std::min(k, 4), QLatin1Char('d'));
        } else if (lc == QLatin1Char('m')) {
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
            out += fs.date_separator == QLatin1Char('\'') ? QStringLiteral("''") : QString(fs.date_separator);
            i += 1;
            continue;
        } else if (c == QLatin1Char(':')) {
            out += QString(fs.time_separator);
            i += 1;
            continue;
        } else if (c.isLetter()) {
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
