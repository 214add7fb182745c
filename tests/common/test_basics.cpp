// The one trim, line split and number check that the settings files, the logs, the printouts, the database
// layer and the reports share.
#include "common/formats/qvmbasics.h"

#include <gtest/gtest.h>

#include <QDate>

TEST(Basics, TrimTakesBlanksAndControlCharactersOffBothEnds)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral(" \t\r\n"), QString()},
        {QStringLiteral("\x01 a b \x1f"), QStringLiteral("a b")},
        {QString::fromUtf16(u"\0key\0", 5), QStringLiteral("key")},
        // A no-break space and letters above U+0020 are kept.
        {QString::fromUtf16(u"\u00a0Κ ", 3), QString::fromUtf16(u"\u00a0Κ", 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_blanks(c.in), c.out) << c.in.toStdString();
}

TEST(Basics, LinesEndAtCrLfCrOrLf)
{
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {"a"}},
        {QStringLiteral("a\r\nb\r\n"), {"a", "b"}},
        {QStringLiteral("a\rb\nc"), {"a", "b", "c"}},
        {QStringLiteral("a\n\rb"), {"a", "", "b"}},
        {QStringLiteral("\r\n"), {""}},
        {QStringLiteral("\r\n\r\n"), {"", ""}},
        {QStringLiteral("a\r\r\n"), {"a", ""}},
        // NULs are text here; only the printout reader drops them.
        {QString::fromUtf16(u"a\r\n\0", 4), {"a", QString(QChar(0))}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_lines(c.text), c.lines) << c.text.toStdString();
}

TEST(Basics, NumbersAreTheIntegerAndFloatingTypes)
{
    const struct {
        QVariant v;
        bool integral;
        bool number;
    } cases[] = {
        {QVariant(1), true, true},
        {QVariant(qint64(1) << 40), true, true},
        {QVariant::fromValue<ushort>(7), true, true},
        {QVariant::fromValue<long>(7), true, true},
        {QVariant(2.5), false, true},
        {QVariant(2.5f), false, true},
        {QVariant(true), false, false},
        {QVariant(QStringLiteral("12")), false, false},
        {QVariant(QDate(2026, 1, 1)), false, false},
        {QVariant(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.isValid() ? c.v.typeName() : "invalid");
        EXPECT_EQ(is_integral_value(c.v), c.integral);
        EXPECT_EQ(is_number_value(c.v), c.number);
    }
}
