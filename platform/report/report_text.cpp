/*
 * Turns values into display text for report objects. displayText gives each type's default form,
 * and formatted applies a display format first. Formats starting with '%' are printf-like,
 * %[-][width][.precision] with type f, n, m, d, g or s, and are handled here using the separators
 * and currency decimals from the process-wide format settings. Any other format is a date pattern
 * for dates or a number pattern for numbers. formatted can also report how many fixed decimals its
 * result has.
 */
#include "platform/report/report_text.h"
#include "platform/report/report_expr.h"

#include "common/qvmclock.h"
#include "common/formats/qvmformats.h"
#include "common/formats/qvmnumbers.h"
#include "common/qvmtools_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace report {
namespace {

struct PercentFormat {
    bool valid = false;
    bool leftAlign = false;
    int width = 0;
    int precision = -1;
    QChar type;
};

PercentFormat parsePercent(const QString& f)
{
    // Type letters match in either case; "%-8.2F" gives left alignment, width 8, precision 2 and
    // type 'f'; width is capped at 255 and precision at 10.
    static const QRegularExpression re(QStringLiteral("^%(-)?([0-9]*)(?:\\.([0-9]+))?([fndgsmFNDGSM])$"));
    PercentFormat p;
    const QRegularExpressionMatch m = re.match(f);
    if (!m.hasMatch())
        return p;
    p.valid = true;
    p.leftAlign = !m.captured(1).isEmpty();
    p.width = m.captured(2).isEmpty() ? 0 : std::min(m.captured(2).toInt(), 255);
    p.precision = m.captured(3).isEmpty() ? -1 : std::min(m.captured(3).toInt(), 10);
    p.type = m.captured(4).at(0).toLower();
    return p;
}

QString number(double v)
{
    // Up to 15 significant digits, so 0.1 + 0.2 shows as "0.3"; the decimal point becomes the
    // configured separator.
    QString s = QString::number(v, 'g', 15);
    const QChar sep = formats().decimal_separator;
    if (sep != u'.')
        s.replace(u'.', sep);
    return s;
}

QString withThousands(const QString& text)
{
    const format_settings& fs = formats();
    const qsizetype dot = text.indexOf(fs.decimal_separator);
    // Only the integer part is grouped, counting digits from the right; with '.' and ','
    // "1234567.5" gives "1,234,567.5", and a leading '-' is copied without counting.
    QString ip = dot < 0 ? text : text.left(dot);
    const QString rest = dot < 0 ? QString() : text.mid(dot);
    int digits = 0;
    QString out;
    for (qsizetype i = ip.size() - 1; i >= 0; --i) {
        const QChar c = ip.at(i);
        if (c.isDigit()) {
            if (digits > 0 && digits % 3 == 0)
                out.prepend(fs.thousand_separator);
            ++digits;
        }
        out.prepend(c);
    }
    return out + rest;
}

QString pad(const QString& s, const PercentFormat& p)
{
    // A width of 0, or a text already that long, leaves the text unchanged.
    if (s.size() >= p.width)
        return s;
    const QString fill(p.width - s.size(), u' ');
    return p.leftAlign ? s + fill : fill + s;
}

// A number pattern ("#,##0.00", "0.##", "0.00 €"): "0" a digit always written, "#" one written when it counts,
// "," thousands separators, "." the decimal separator; other characters before and after the digits are kept.
// A number by a pattern ("0.00", "#,##0.##"), through the process's one formatter; `decimals` is the
// pattern's fixed decimals, -1 when it has optional ones.
QString numberPattern(const QString& pattern, double v, int* decimals)
{
    if (decimals) {
        const QString p = pattern.section(u';', 0, 0);
        const qsizetype dot = p.indexOf(u'.');
        const QString fp = dot < 0 ? QString() : p.mid(dot + 1);
        *decimals = fp.count(u'#') == 0 ? int(fp.count(u'0')) : -1;
    }
    return format_float(pattern, v);
}

bool isDate(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}

QDateTime asDateTime(const QVariant& v)
{
    // A plain date becomes that day at midnight.
    return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}

}  // namespace

QString displayText(const QVariant& v)
{
    // Null gives an empty text before its type is looked at.
    if (expr::isNull(v))
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return number(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return date_str(QStringLiteral("ddddd"), asDateTime(v));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at exactly midnight shows as its date alone.
        if (dt.time() == QTime(0, 0))
            return date_str(QStringLiteral("ddddd"), dt);
        return date_str(QStringLiteral("ddddd"), dt) + u' ' + date_str(formats().long_time_format, dt);
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

QVariant today() { return qvmclock::today(); }

bool validFormat(const QString& format, QString* why)
{
    if (!format.startsWith(u'%') || parsePercent(format).valid)
        return true;
    if (why)
        *why = QStringLiteral("unknown display format \"%1\" (use %f, %n, %m, %d, %g or %s, e.g. %2.2f)").arg(format);
    return false;
}

QString formatted(const QString& format, const QVariant& v, int* decimals)
{
    if (decimals)
        *decimals = -1;
    if (expr::isNull(v))
        return {};
    if (format.isEmpty())
        return displayText(v);
    if (format.startsWith(u'%')) {
        const PercentFormat p = parsePercent(format);
        if (!p.valid)
            return displayText(v);
        // %s, and any value that is neither a number nor a bool, gets its default text, padded.
        if (p.type == u's' || !(expr::isNumber(v) || v.typeId() == QMetaType::Bool))
            return pad(displayText(v), p);
        const double d = expr::toNumber(v);
        // Infinity and NaN keep their default text.
        if (!std::isfinite(d))
            return pad(displayText(v), p);
        QString s;
        if (p.type == u'f' || p.type == u'n' || p.type == u'm') {
            // Without a precision, f and n use 2 decimals and m the currency's decimals.
            const int dec = p.precision < 0 ? (p.type == u'm' ? formats().currency_decimals : 2) : p.precision;
            if (decimals)
                *decimals = dec;
            s = format_num(0, dec, p.type == u'm', d);
            // n and m get thousands separators; f does not.
            if (p.type != u'f')
                s = withThousands(s);
        } else if (p.type == u'd') {
            if (decimals)
                *decimals = 0;
            s = format_num(0, 0, false, d);
        } else {
            // A precision of 0 for %g counts as 1.
            QString g = QString::number(d, 'g', p.precision < 0 ? 15 : std::max(p.precision, 1));
            if (formats().decimal_separator != u'.')
                g.replace(u'.', formats().decimal_separator);
            s = g;
        }
        return pad(s, p);
    }
    // A format without '%' is a date pattern for dates and a number pattern for numbers; other
    // values ignore it.
    if (isDate(v))
        return date_str(format, asDateTime(v));
    if (expr::isNumber(v))
        return numberPattern(format, expr::toNumber(v), decimals);
    return displayText(v);
}

}  // namespace report
