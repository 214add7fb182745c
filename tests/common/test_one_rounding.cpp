// Money reads the same in a grid column, through the tools and in a pattern-formatted line.
#include "common/formats/qvmformats.h"
#include "common/formats/qvmnumbers.h"
#include "common/qvmtools_text.h"
#include "platform/db/db.h"

#include <gtest/gtest.h>

namespace {
struct rounding_case {
    double value;
    int decimals;
    const char* text;
};
}

// One value with one decimal count must read the same in a table field's display text, through
// format_num and through format_float.
TEST(OneRounding, GridColumnToolsAndPatternsAgree)
{
    format_settings fs = formats();
    fs.decimal_separator = QLatin1Char(',');
    // With no thousands separator, 1234.5 at 0 decimals shows as "1235" with nothing inserted.
    fs.thousand_separator = QChar();
    formats_scope scope(fs);

    const rounding_case cases[] = {
        {2.675, 2, "2,68"},   {1.005, 2, "1,01"},  {-2.675, 2, "-2,68"}, {0.125, 2, "0,13"},
        {0.125, 1, "0,1"},    {0.125, 0, "0"},     {2.675, 1, "2,7"},    {1.005, 0, "1"},
        {-0.125, 2, "-0,13"}, {-0.004, 2, "0,00"}, {1234.5, 0, "1235"},  {0.0, 3, "0,000"},
    };
    kndb::MemTable t;
    t.addField("v", kndb::FieldType::Float);
    t.open();
    for (const rounding_case& c : cases) {
        // The decimal count becomes a pattern: for example, 2 gives "0.00" and 0 gives "0".
        const QString pattern = c.decimals ? QStringLiteral("0.") + QString(c.decimals, QLatin1Char('0')) : QStringLiteral("0");
        t.fieldByName("v").displayFormat = pattern;
        t.append();
        t.fieldByName("v").setAsFloat(c.value);
        t.post();
        SCOPED_TRACE(QStringLiteral("%1 with %2 decimals").arg(c.value).arg(c.decimals).toStdString());
        EXPECT_EQ(t.fieldByName("v").displayText(), QString::fromUtf8(c.text));
        // The format_num result is trimmed before it is compared.
        EXPECT_EQ(format_num(0, c.decimals, false, c.value).trimmed(), QString::fromUtf8(c.text));
        EXPECT_EQ(format_float(pattern, c.value), QString::fromUtf8(c.text));
    }
}

TEST(OneRounding, PatternsOfTheClassLibraryKind)
{
    format_settings fs = formats();
    fs.decimal_separator = QLatin1Char('.');
    fs.thousand_separator = QLatin1Char(',');
    formats_scope scope(fs);
    EXPECT_EQ(format_float("#,##0.00", 1234567.005), "1,234,567.01");
    EXPECT_EQ(format_float("0.##", 2.5), "2.5");
    EXPECT_EQ(format_float("0.##", 2.0), "2");
    // "0." has a point but no decimal places, so 3.6 rounds to the whole number "4".
    EXPECT_EQ(format_float("0.", 3.6), "4");        // a quantity pattern without decimals
    EXPECT_EQ(format_float("#.##", 0.004), "0");
    EXPECT_EQ(format_float("0.00 €", -1.005), "-1.01 €");
}

TEST(OneRounding, ToolsDatePatternsBecomeQtPatterns)
{
    format_settings fs = formats();
    fs.date_separator = QLatin1Char('/');
    fs.time_separator = QLatin1Char(':');
    formats_scope scope(fs);
    // m becomes M for months, nn becomes mm for minutes, hh becomes HH, and ampm becomes AP. Each
    // '/' becomes the date separator.
    EXPECT_EQ(qt_date_pattern("d/m/yy"), "d/M/yy");
    EXPECT_EQ(qt_date_pattern("dd/mm/yyyy"), "dd/MM/yyyy");
    EXPECT_EQ(qt_date_pattern("hh:nn:ss"), "HH:mm:ss");
    EXPECT_EQ(qt_date_pattern("h:nn ampm"), "h:mm AP");
    fs.date_separator = QLatin1Char('.');
    // A second scope opens while the first is still alive, and the later settings apply to the
    // call that follows.
    formats_scope dots(fs);
    EXPECT_EQ(qt_date_pattern("d/m/yyyy"), "d.M.yyyy");
}
