/*
 * Supplies what the parser tests share: the payment ids, the path and loading of fixture
 * printouts, and exact column-by-column checks of staged rows. expect_lines walks each line row
 * and its option rows through expect_row, which collects the actual columns into a map and
 * compares them with the expected list in both directions. item, discount and option build those
 * expected lists in the types the comparison demands.
 */
#include "tests/connector_parsers/parsers_support.h"
#include "tests/support/test_support.h"

#include <QMap>

namespace kntest_parsers {

printout::payment_ids payments()
{
    return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
}

QString fixture_path(const QString& name)
{
    return kntest::sourceDir() + QStringLiteral("/tests/connector_parsers/printouts/") + name;
}

printout::printout_file load_fixture(const QString& name)
{
    printout::printout_file f;
    QString error;
    // A failed read is recorded as a non-fatal failure, and the file is still returned as
    // read_printout left it, so the calling test goes on.
    EXPECT_TRUE(printout::read_printout(fixture_path(name), f, &error)) << error.toStdString();
    return f;
}

static std::string show(const QVariant& v)
{
    if (!v.isValid())
        return "null";
    // The type name is printed with the text, so that an int 1 and a QString "1", which compare as
    // different here, read apart in a failure message.
    return std::string(v.typeName()) + " " + v.toString().toStdString();
}

void expect_row(const printout::staged_row& actual, const want_row& expected, const std::string& what)
{
    QMap<QString, QVariant> got;
    for (const printout::staged_value& v : actual) {
        EXPECT_FALSE(got.contains(v.column)) << what << ": column set twice: " << v.column.toStdString();
        got.insert(v.column, v.value);
    }
    QMap<QString, QVariant> want;
    for (const auto& [c, v] : expected)
        want.insert(c, v);
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        if (!got.contains(it.key())) {
            ADD_FAILURE() << what << ": column " << it.key().toStdString() << " not set, expected "
                          << show(it.value());
            continue;
        }
        const QVariant& g = got.value(it.key());
        // Values must be both null, or of the same meta type and equal: a qint64 41 does not match
        // an int 41.
        const bool same = g.isValid() == it.value().isValid()
            && (!g.isValid() || (g.metaType() == it.value().metaType() && g == it.value()));
        EXPECT_TRUE(same) << what << ": column " << it.key().toStdString() << " is " << show(g) << ", expected "
                          << show(it.value());
    }
    // Columns the parser set but the test did not expect also fail, so the match is exact.
    for (auto it = got.cbegin(); it != got.cend(); ++it)
        EXPECT_TRUE(want.contains(it.key())) << what << ": unexpected column " << it.key().toStdString() << " = "
                                             << show(it.value());
}

void expect_lines(const QList<printout::staged_line>& actual, const std::vector<want_line>& expected,
                  const std::string& what)
{
    // ASSERT returns from this helper on a count mismatch, so the indexed loop below never reads
    // past the end of actual.
    ASSERT_EQ(size_t(actual.size()), expected.size()) << what << ": number of line rows";
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string w = what + ", line " + std::to_string(i + 1);
        expect_row(actual.at(i).row, expected[i].row, w);
        ASSERT_EQ(size_t(actual.at(i).addons.size()), expected[i].addons.size()) << w << ": number of options";
        for (size_t k = 0; k < expected[i].addons.size(); ++k)
            expect_row(actual.at(i).addons.at(k), expected[i].addons[k], w + ", option " + std::to_string(k + 1));
    }
}

want_row item(const QString& name, double quantity, double price)
{
    // Quantity and price are doubles and itemcode is the string "0", so the parser's values must
    // carry those same types.
    return {{"itemcode", QStringLiteral("0")}, {"comment", QString(0, QChar())}, {"itemname", name},
            {"quantity", quantity}, {"price", price}};
}

want_row discount(double price)
{
    return item(QStringLiteral("ΕΚΠΤΩΣΗ"), 1, price);
}

want_row option(const QString& name)
{
    // The option's value is the int 1, not a string or a double.
    return {{"optionname", name}, {"optionvalue", 1}};
}

} // namespace kntest_parsers
