/*
 * Trims blanks and control characters from both ends of a text and splits a text into lines across
 * CR, LF and CR LF. It also tells whether a QVariant holds an integer or a floating-point number,
 * judged only by its stored type.
 */
#include "common/formats/qvmbasics.h"

QString trim_blanks(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20)
        ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20)
        --b;
    // An all-blank text gives an empty string.
    return (a == 0 && b == s.size()) ? s : s.mid(a, b - a);
}

QStringList split_lines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            // CR followed by LF is one break: "a\r\nb" gives "a","b", while "a\r\rb" gives
            // "a","","b".
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // A text ending in a break adds no empty last line, and an empty text gives an empty list.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

bool is_integral_value(const QVariant& v)
{
    // Only the stored type counts: the string "5" and a bool both give false.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return true;
    default: return false;
    }
}

bool is_number_value(const QVariant& v)
{
    return is_integral_value(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}
