// Printouts that go through both parsers, bad input, and the rows handed to the staging writer.
#include "tests/connector_parsers/parsers_support.h"

#include <QRandomGenerator>

using namespace printout;
using namespace kntest_parsers;

namespace {

const QDate today(2024, 5, 20);

struct both_results {
    bool efood_ran = false, deliveras_ran = false;
    parse_result efood, deliveras;
};

// The intake's choice: the efood parser when its words are there, then the deliveras parser on the text as
// the efood parser left it.
both_results run_intake(const QStringList& lines)
{
    both_results b;
    QStringList current = lines;
    if (is_efood_printout(list_text(current))) {
        b.efood_ran = true;
        b.efood = connector_efood(current, payments());
        current = b.efood.lines;
    }
    if (is_deliveras_printout(list_text(current))) {
        b.deliveras_ran = true;
        b.deliveras = connector_deliveras(current, payments(), today);
    }
    return b;
}

int addon_count(const staged_order& o)
{
    int n = 0;
    for (const staged_line& l : o.lines)
        n += int(l.addons.size());
    return n;
}

} // namespace

TEST_F(ParsersTest, DeliverasPrintoutNamingDeliverasGoesThroughBothParsers)
{
    const printout_file f = load_fixture(QStringLiteral("deliveras_card_both.txt"));
    const both_results b = run_intake(f.lines);
    ASSERT_TRUE(b.efood_ran);
    ASSERT_TRUE(b.deliveras_ran);
    // Not an efood order: nothing staged, a reason, and its "+30" removal reaches the second parser.
    EXPECT_FALSE(b.efood.staged);
    EXPECT_TRUE(b.efood.error.contains(QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ:"))) << b.efood.error.toStdString();
    ASSERT_TRUE(b.deliveras.staged) << b.deliveras.error.toStdString();
    EXPECT_EQ(value_of(b.deliveras.order.row, QStringLiteral("d_phone1")), QStringLiteral("6944555666"));
    EXPECT_EQ(value_of(b.deliveras.order.row, QStringLiteral("id")), QVariant(5550001));
    expect_lines(b.deliveras.order.lines,
                 {{item(QStringLiteral("ΦΡΕΝΤΟ ΕΣΠΡΕΣΟ"), 1, 2.8), {option(QStringLiteral("EXTRA ΖΑΧΑΡΗ"))}}}, "both");
}

TEST_F(ParsersTest, PrintoutOfBothLayoutsStagesTwoOrders)
{
    printout_file f = load_fixture(QStringLiteral("efood_card_bom.txt"));
    f.lines.insert(27, QStringLiteral("Κωδικός παραγγελίας: 4242"));
    const both_results b = run_intake(f.lines);
    ASSERT_TRUE(b.efood.staged) << b.efood.error.toStdString();
    ASSERT_TRUE(b.deliveras.staged) << b.deliveras.error.toStdString();
    EXPECT_EQ(value_of(b.efood.order.row, QStringLiteral("id")), QVariant(48213377));
    EXPECT_EQ(value_of(b.deliveras.order.row, QStringLiteral("id")), QVariant(4242));
    EXPECT_EQ(value_of(b.deliveras.order.row, QStringLiteral("delivery_sid")), QStringLiteral("DL"));
    // Each parse writes its own option blocks, even where the line numbers repeat.
    EXPECT_EQ(addon_count(b.efood.order), 2);
}

TEST_F(ParsersTest, BadInputNeverCrashes)
{
    QRandomGenerator rng(20240315);
    QByteArray junk(64 * 1024, '\0');
    for (char& c : junk)
        c = char(rng.bounded(256));
    const QStringList junk_lines = split_lines(decode_text(junk));

    const QStringList efood_lines = load_fixture(QStringLiteral("efood_card_bom.txt")).lines;
    const QStringList deliveras_lines = load_fixture(QStringLiteral("deliveras_discount_utf16le.txt")).lines;

    const struct {
        const char* what;
        QStringList lines;
        bool efood_staged, deliveras_staged;
        int efood_lines, deliveras_lines; // line rows when staged
    } cases[] = {
        {"empty", {}, false, false, 0, 0},
        {"one empty line", {""}, false, false, 0, 0},
        {"fewer than 10 lines", {"ΠΑΡΑΓΓΕΛΙΑ: 5 ***", "Κωδικός παραγγελίας: 6"}, true, true, 0, 0},
        {"binary junk", junk_lines, false, false, 0, 0},
        {"neither format", QStringList(30, QStringLiteral("Lorem ipsum 1 x 2,00€ - + ***")), false, false, 0, 0},
        // Cut before the rule line and before the items: the order without its lines.
        {"efood cut in the middle", efood_lines.mid(0, 12), true, false, 0, 0},
        {"deliveras cut in the middle", deliveras_lines.mid(0, 9), false, true, 0, 0},
        {"markers only", {"ΠΑΡΑΓΓΕΛΙΑ:", "=================", "Κουδούνι:", "Κωδικός παραγγελίας:"}, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        const parse_result e = connector_efood(c.lines, payments());
        EXPECT_EQ(e.staged, c.efood_staged) << c.what << ": " << e.error.toStdString();
        EXPECT_EQ(e.staged, e.error.isEmpty()) << c.what;
        if (e.staged) {
            EXPECT_EQ(e.order.lines.size(), c.efood_lines) << c.what;
        }
        const parse_result d = connector_deliveras(c.lines, payments(), today);
        EXPECT_EQ(d.staged, c.deliveras_staged) << c.what << ": " << d.error.toStdString();
        EXPECT_EQ(d.staged, d.error.isEmpty()) << c.what;
        if (d.staged) {
            EXPECT_EQ(d.order.lines.size(), c.deliveras_lines) << c.what;
        }
    }
}

TEST_F(ParsersTest, TenMegabytePrintouts)
{
    const qsizetype ten_mb = 10 * 1024 * 1024;
    auto repeat = [&](const QStringList& unit) {
        QStringList l;
        qsizetype size = 0;
        while (size < ten_mb) {
            l += unit;
            size += list_text(unit).toUtf8().size();
        }
        return l;
    };

    // The same order printed over and over: the first one's items, the last one's date.
    const QStringList efood = repeat(load_fixture(QStringLiteral("efood_card_bom.txt")).lines);
    const parse_result e = connector_efood(efood, payments());
    ASSERT_TRUE(e.staged) << e.error.toStdString();
    EXPECT_EQ(e.order.lines.size(), 4);
    EXPECT_EQ(e.lines.size(), efood.size());

    // Labels of the last copy win; its items are staged.
    const QStringList deliveras = repeat(load_fixture(QStringLiteral("deliveras_discount_utf16le.txt")).lines);
    const parse_result d = connector_deliveras(deliveras, payments(), today);
    ASSERT_TRUE(d.staged) << d.error.toStdString();
    EXPECT_EQ(d.order.lines.size(), 4);

    // One item, then ten megabytes of options and amounts: the options are written once, and the amounts that
    // close no item are no lines.
    QStringList options{QStringLiteral("efood"), QStringLiteral("*** 1/2/2024 ***"), QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 1 ***"),
                        QStringLiteral("-"), QStringLiteral("1 x Pizza")};
    const qsizetype pairs = ten_mb / 16;
    options.reserve(pairs * 2 + 8);
    for (qsizetype i = 0; i < pairs; ++i)
        options << QStringLiteral(" + Bacon") << QStringLiteral("1,00€");
    options << QStringLiteral("=================");
    const parse_result o = connector_efood(options, payments());
    ASSERT_TRUE(o.staged) << o.error.toStdString();
    EXPECT_EQ(o.order.lines.size(), 1);
    EXPECT_EQ(addon_count(o.order), 1);

    // Junk without line breaks: one line of ten megabytes.
    const QStringList one_line{QString(ten_mb / 2, QChar(0x03A0)) + QStringLiteral(" x ") + QString(ten_mb / 2, QLatin1Char('.'))};
    EXPECT_FALSE(connector_efood(one_line, payments()).staged);
    EXPECT_FALSE(connector_deliveras(one_line, payments(), today).staged);
}

TEST_F(ParsersTest, ValuesAreStagedAsWritten)
{
    QStringList l{QStringLiteral("Κωδικός παραγγελίας: 1"), QStringLiteral("O'Brien"), QStringLiteral("Ερμού 5"),
                  QStringLiteral("Κουδούνι: O'Brien"), QStringLiteral("Σχόλια παράδοσης: 50% 'off' \"now\"; --"),
                  QStringLiteral("1x Cola 2.00"), QStringLiteral("Σύνολο: 2.00")};
    const parse_result r = connector_deliveras(l, payments(), today);
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_comments")), QStringLiteral("50% 'OFF' \"NOW\"; --"));
    EXPECT_EQ(value_of(r.order.row, QStringLiteral("d_bellname")), QStringLiteral("O'BRIEN"));
    // A long text is cut to its column's size.
    l[4] = QStringLiteral("Σχόλια παράδοσης: ") + QString(300, QChar(0x03B1));
    const parse_result t = connector_deliveras(l, payments(), today);
    ASSERT_TRUE(t.staged);
    EXPECT_EQ(value_of(t.order.row, QStringLiteral("d_comments")), QString(255, QChar(0x0391)));
}

TEST_F(ParsersTest, StagingInsertsDrawKeysAndLinkRows)
{
    const parse_result r = connector_efood(load_fixture(QStringLiteral("efood_card_bom.txt")).lines, payments());
    ASSERT_TRUE(r.staged) << r.error.toStdString();
    QStringList drawn;
    qint64 order_key = 40, line_key = 700;
    const QList<staging_insert> rows = staging_inserts(r.order, [&](const QString& generator) -> qint64 {
        drawn << generator;
        return generator == QLatin1String("gen_orders_id") ? ++order_key : ++line_key;
    });
    // The row that the discount's row took the place of, and the row left open at the end, are dropped, yet
    // took their keys (the fourth and the sixth line key).
    EXPECT_EQ(drawn, (QStringList{"gen_orders_id", "gen_order_lines_id", "gen_order_lines_id", "gen_order_lines_id",
                                  "gen_order_lines_id", "gen_order_lines_id", "gen_order_lines_id"}));
    EXPECT_EQ(line_key, 706);
    QStringList tables;
    for (const staging_insert& i : rows)
        tables << i.table;
    EXPECT_EQ(tables, (QStringList{"orders", "order_lines", "order_lines", "addons", "addons", "order_lines", "order_lines"}));

    // Keys come first; lines point at the order, options at their line.
    EXPECT_EQ(rows.at(0).values.at(0).column, QStringLiteral("aa"));
    EXPECT_EQ(rows.at(0).values.at(0).value, QVariant(qint64(41)));
    EXPECT_EQ(rows.at(0).values.size(), r.order.row.size() + 1);
    EXPECT_EQ(value_of(rows.at(0).values, QStringLiteral("d_lastname")), QStringLiteral("Seán O'Brien"));
    EXPECT_EQ(rows.at(2).values.at(0).column, QStringLiteral("id"));
    EXPECT_EQ(rows.at(2).values.at(0).value, QVariant(qint64(702)));
    EXPECT_EQ(value_of(rows.at(2).values, QStringLiteral("orderid")), QVariant(qint64(41)));
    EXPECT_EQ(value_of(rows.at(3).values, QStringLiteral("orderid")), QVariant(qint64(702)));
    EXPECT_EQ(value_of(rows.at(4).values, QStringLiteral("optionname")), QStringLiteral("Κρεμμύδι"));
    EXPECT_EQ(insert_statement(rows.at(3)),
              QStringLiteral("insert into \"addons\" (\"orderid\", \"optionname\", \"optionvalue\") values "
                             "(:orderid, :optionname, :optionvalue)"));
    EXPECT_EQ(value_of(rows.at(6).values, QStringLiteral("id")), QVariant(qint64(705)));
    EXPECT_EQ(insert_statement(rows.at(6)),
              QStringLiteral("insert into \"order_lines\" (\"id\", \"orderid\", \"itemname\", \"quantity\", \"itemcode\", "
                             "\"comment\", \"price\") values (:id, :orderid, :itemname, :quantity, :itemcode, :comment, :price)"));
}

TEST_F(ParsersTest, DroppedLineRowsStillTakeTheirKeys)
{
    const struct {
        const char* what;
        parse_result result;
        std::vector<qint64> line_ids; // of the stored lines
        qint64 keys_drawn;            // line keys in all
    } cases[] = {
        // No rule line: the one line row started is dropped.
        {"efood without items", connector_efood(QStringList{"efood", "*** 1/2/2024 ***", "ΠΑΡΑΓΓΕΛΙΑ: 1 ***", "-"}, payments()),
         {}, 1},
        {"efood with two items", connector_efood(QStringList{"efood", "*** 1/2/2024 ***", "ΠΑΡΑΓΓΕΛΙΑ: 1 ***", "-", "1 x A",
                                                             "1,00€", "1 x B", "2,00€", "================="},
                                                 payments()),
         {1, 2}, 3},
        // The row started after the last amount is dropped when the discount row starts.
        {"deliveras with a discount", connector_deliveras(QStringList{"Κωδικός παραγγελίας: 5", "Κινητό: 69", "1x Cola 2.00",
                                                                      "Σύνολο: 2.00", "Έκπτωση: -1.00"},
                                                          payments(), today),
         {1, 3}, 3},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.result.staged) << c.what << ": " << c.result.error.toStdString();
        qint64 line_key = 0;
        const QList<staging_insert> rows = staging_inserts(c.result.order, [&](const QString& generator) -> qint64 {
            return generator == QLatin1String("gen_orders_id") ? 9 : ++line_key;
        });
        std::vector<qint64> ids;
        for (const staging_insert& r : rows)
            if (r.table == QLatin1String("order_lines"))
                ids.push_back(value_of(r.values, QStringLiteral("id")).toLongLong());
        EXPECT_EQ(ids, c.line_ids) << c.what;
        EXPECT_EQ(line_key, c.keys_drawn) << c.what;
    }
}

// The amounts are read as the services print them: under a regional format with a decimal point (C, en_US) the
// orders have the same lines as under a Greek one.
TEST_F(ParsersTest, AmountsReadAsPrintedWhateverTheRegionalFormat)
{
    const QDate today(2024, 3, 16);
    auto lines_of = [&](const QString& fixture) {
        const printout_file f = load_fixture(fixture);
        const parse_result r = fixture.startsWith(QLatin1String("efood")) ? connector_efood(f.lines, payments())
                                                                         : connector_deliveras(f.lines, payments(), today);
        EXPECT_TRUE(r.staged) << fixture.toStdString() << ": " << r.error.toStdString();
        QList<QPair<double, double>> out;
        for (const staged_line& l : r.order.lines)
            out.append({value_of(l.row, QStringLiteral("quantity")).toDouble(), value_of(l.row, QStringLiteral("price")).toDouble()});
        return out;
    };
    const QStringList fixtures{QStringLiteral("efood_click_nobom.txt"), QStringLiteral("deliveras_discount_utf16le.txt"),
                               QStringLiteral("deliveras_card_both.txt")};
    QList<QList<QPair<double, double>>> greek;
    for (const QString& f : fixtures) {
        greek.append(lines_of(f));
        EXPECT_FALSE(greek.last().isEmpty()) << f.toStdString();
    }
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        format_settings fs = format_settings::from_locale(locale);
        // The efood click fixture's date is day first: only the amounts are under test here.
        fs.date_separator = QLatin1Char('/');
        fs.short_date_format = QStringLiteral("d/m/yy");
        formats_scope scope(fs);
        for (qsizetype i = 0; i < fixtures.size(); ++i)
            EXPECT_EQ(lines_of(fixtures.at(i)), greek.at(i)) << fixtures.at(i).toStdString();
    }
}
