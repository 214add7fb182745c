// The template language on its own: expressions and formats as printed, stretching and moving objects, pages,
// and a template written back as it was read.
#include "tests/report/report_support.h"

#include "platform/report/report.h"
#include "platform/report/report_text.h"
#include "tests/support/test_support.h"

namespace rtest {
namespace {

// The fixture holds its own report r, apart from dm's report, so the template language is tested
// without lookup or printing.
class Template : public ReportTest {
protected:
    // The texts a one-memo template prints, page by page, item by item.
    QStringList texts(const QString& memoText, const QString& attributes = {}, const QString& variables = {})
    {
        // The memo text is HTML-escaped so that '<', '>', '&' and '"' in expressions survive the
        // XML; for example, "'a' < 'b'" is written as "'a' &lt; 'b'".
        QByteArray xml = tmpl(QStringLiteral("<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\" Width=\"600\" %1>%2</Memo></ReportTitle>")
                                  .arg(attributes, memoText.toHtmlEscaped()));
        // Variables are inserted as a Variables element just before the first "<Page" of tmpl's
        // output.
        if (!variables.isEmpty())
            xml.replace("<Page", ("<Variables>" + variables + "</Variables>\n<Page").toUtf8());
        // "t.fr3" is only the name that errors carry, as RuntimeErrorsNameTheObject checks.
        r.loadFromText(xml, QStringLiteral("t.fr3"));
        r.prepare();
        QStringList out;
        for (const report::PreparedPage& p : r.preparedPages())
            for (const report::PreparedItem& it : p.items)
                out << it.text;
        return out;
    }
    report::Report r;
};

TEST_F(Template, ExpressionsAndFormats)
{
    struct Case {
        const char* text;
        const char* format;
        const char* printed;
    };
    // The printed numbers use a comma for decimals and a dot for thousands; for example, [7 / 2]
    // prints "3,5", and "%d" rounds 2.5 to "3".
    const Case cases[] = {
        {"[1 + 2] [1.5 * 2] [7 / 2]", "", "3 3 3,5"},
        {"[2.675]", "%2.2f", "2,68"},
        {"[1234567.891]", "%2.2n", "1.234.567,89"},
        {"[1234.5]", "%2.2m", "1.234,50 €"},
        {"[12.5]", "%6.1f|", "  12,5|"},
        {"[12.5]", "%-6.1f|", "12,5  |"},
        {"[2.5]", "%d", "3"},
        {"[1234.5]", "#,##0.00", "1.234,50"},
        {"['a' + 'b'] ['x' + 1]", "", "ab x1"},
        {"[IIF(2 > 1, 'yes', 'no')] [IIF('' = TRIM('  '), 'empty', 'full')]", "", "yes empty"},
        {"[not (1 = 1) or (2 <> 3 and 'a' < 'b')]", "", "True"},
        {"[[literal] [1]", "", "[literal] 1"},
        {"[-3 + 1]", "%2.2f", "-2,00"},
        {"a '[v]' \"b\"", "", "a 'it''s' \"b\""},
    };
    for (const Case& c : cases) {
        // A trailing "|" in the format column is not part of the format: the text gets a "|"
        // appended, so padding becomes visible. For example, "%6.1f|" formats [12.5] as "  12,5",
        // then "|".
        const QString format = QString::fromLatin1(c.format).section(u'|', 0, 0);
        const QString attrs = format.isEmpty() ? QString() : QStringLiteral("Format=\"%1\"").arg(format);
        QString text = QString::fromUtf8(c.text);
        if (QString::fromLatin1(c.format).contains(u'|'))
            text += u'|';
        // Every case gets the variable v. Its XML value 'it''''s' is a quoted string with doubled
        // quotes, so it evaluates to it''s, which is printed inside the literal quotes as "a
        // 'it''s' \"b\"".
        EXPECT_EQ(QStringList{QString::fromUtf8(c.printed)}, texts(text, attrs, QStringLiteral("<Variable Name=\"v\" Value=\"'it''''s'\"/>")))
            << c.text;
    }
    // "d/m/yyyy" pads neither day nor month: 15 January 2025 gives "15/1/2025".
    EXPECT_EQ(QStringLiteral("15/1/2025"), report::formatted(QStringLiteral("d/m/yyyy"), QDate(2025, 1, 15)));
}

TEST_F(Template, RuntimeErrorsNameTheObject)
{
    try {
        // Division by zero fails while the report is prepared, and the error names the line of the
        // template and the object.
        texts(QStringLiteral("x [1 / 0]"));
        FAIL();
    } catch (const report::ReportError& e) {
        EXPECT_EQ(QStringLiteral("t.fr3"), e.file());
        EXPECT_EQ(QStringLiteral("line 5, object M"), e.place());
        EXPECT_TRUE(e.reason().contains(QStringLiteral("division by zero")));
    }
    // A variable whose value is the expression "a + 1" is not taken as a string constant, and
    // evaluating [a] raises a ReportError.
    EXPECT_THROW(texts(QStringLiteral("[a]"), {}, QStringLiteral("<Variable Name=\"a\" Value=\"a + 1\"/>")), report::ReportError);
}

TEST_F(Template, StretchedMemosMoveWhatIsBelowThem)
{
    // Forty words in a 100-unit-wide memo need far more than its 20 units of height, so Grow must
    // stretch.
    const QString longText = QStringLiteral("λέξη ").repeated(40).trimmed();
    put(QStringLiteral("t.fr3"), tmpl(QStringLiteral(
        "<ReportTitle Name=\"T\" Height=\"100\">"
        "<Memo Name=\"Grow\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Stretch=\"Grow\">%1</Memo>"
        "<Memo Name=\"Below\" Left=\"0\" Top=\"20\" Width=\"100\" Height=\"20\">below</Memo>"
        "<Memo Name=\"Empty\" Left=\"0\" Top=\"40\" Width=\"100\" Height=\"20\" Stretch=\"Actual\"></Memo>"
        "<Memo Name=\"Last\" Left=\"0\" Top=\"60\" Width=\"100\" Height=\"20\">last</Memo>"
        "<Memo Name=\"Side\" Left=\"200\" Top=\"60\" Width=\"100\" Height=\"20\">side</Memo>"
        "</ReportTitle><ReportSummary Name=\"S\" Height=\"20\"><Memo Name=\"After\" Width=\"100\">after</Memo></ReportSummary>").arg(longText)));
    r.loadFromFile(cur + QStringLiteral("t.fr3"));
    r.prepare();
    ASSERT_EQ(1, r.preparedPageCount());
    QHash<QString, QRectF> at;
    for (const report::PreparedItem& it : r.preparedPages().front().items)
        at.insert(it.objectName, it.rect);
    // The extra height that Grow took beyond its designed 20.
    const double grown = at[QStringLiteral("Grow")].height() - 20;
    EXPECT_GT(grown, 100);
    EXPECT_GT(at[QStringLiteral("Grow")].bottom(), at[QStringLiteral("Grow")].top());
    // Below was 20 under Grow's top; it moves down by exactly the grown amount.
    EXPECT_DOUBLE_EQ(at[QStringLiteral("Below")].top() - at[QStringLiteral("Grow")].top(), 20 + grown);
    // Empty has Stretch="Actual" and no text, so it produces no item and its 20 units are removed.
    EXPECT_FALSE(at.contains(QStringLiteral("Empty")));
    // The empty memo took its 20 back; the object beside nothing stays where it was.
    EXPECT_DOUBLE_EQ(at[QStringLiteral("Last")].top() - at[QStringLiteral("Grow")].top(), 40 + grown);
    // Side starts at Left 200, outside Grow's 0–100 width, so it keeps its designed offset of 60.
    EXPECT_DOUBLE_EQ(at[QStringLiteral("Side")].top() - at[QStringLiteral("Grow")].top(), 60);
    // The band grew by as much.
    EXPECT_DOUBLE_EQ(at[QStringLiteral("After")].top() - at[QStringLiteral("Grow")].top(), 100 + grown - 20);
}

TEST_F(Template, BandsFlowOverPagesWithHeadersAndFooters)
{
    // One hundred rows with n = 1..100, enough to flow over several pages.
    kndb::MemTable rows;
    rows.addField(QStringLiteral("n"), kndb::FieldType::Integer);
    rows.open();
    for (int i = 1; i <= 100; ++i) {
        rows.append();
        rows.fieldByName(QStringLiteral("n")).setAsInteger(i);
        rows.post();
    }
    report::DatasetLink link(QStringLiteral("rows"), &rows);
    r.addDataset(&link);
    r.loadFromText(tmpl(QStringLiteral("<ReportTitle Name=\"T\" Height=\"30\"><Memo Name=\"Title\">title</Memo></ReportTitle>"
                                       "<PageHeader Name=\"H\" Height=\"20\"><Memo Name=\"Head\">head</Memo></PageHeader>"
                                       "<MasterData Name=\"D\" Height=\"20\" Dataset=\"rows\"><Memo Name=\"Row\">[rows.\"n\"]</Memo></MasterData>"
                                       "<ReportSummary Name=\"S\" Height=\"20\"><Memo Name=\"Sum\">[COUNT(D)] [SUM(rows.\"n\", D)]</Memo></ReportSummary>"
                                       "<PageFooter Name=\"F\" Height=\"20\"><Memo Name=\"Foot\">page [Page]</Memo></PageFooter>"),
                                  {}, QStringLiteral("Width=\"100\" Height=\"100\" TopMargin=\"5\" BottomMargin=\"5\"")));
    r.prepare();
    // 100 mm is 378 units; less 2 x 5 mm and the footer, 328 units hold 16 rows of 20 (the first page less).
    const auto& pages = r.preparedPages();
    // The 100 rows, the headers and the footers fill 7 pages; the page count is fixed by the 100
    // mm page, its margins and the band heights.
    ASSERT_EQ(7, int(pages.size()));
    int seen = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        QStringList t;
        for (const report::PreparedItem& it : pages[p].items) {
            t << it.text;
            if (it.objectName == QLatin1String("Row"))
                ++seen;
            if (it.objectName == QLatin1String("Foot"))
                EXPECT_NEAR(it.rect.bottom(), (100 - 5) * 96 / 25.4, 0.01);
            EXPECT_LE(it.rect.bottom(), (100 - 5) * 96 / 25.4 + 0.01) << it.objectName.toStdString();
        }
        // The report title is printed on the first page only; the page header and a footer with
        // its own page number are on every page.
        EXPECT_EQ(p == 0, t.contains(QStringLiteral("title")));
        EXPECT_TRUE(t.contains(QStringLiteral("head")));
        EXPECT_TRUE(t.contains(QStringLiteral("page %1").arg(p + 1))) << p;
    }
    EXPECT_EQ(100, seen);
    bool sum = false;
    for (const report::PreparedItem& it : pages.back().items)
        sum = sum || it.text == QLatin1String("100 5050");
    EXPECT_TRUE(sum);
}

TEST_F(Template, ShippedTemplatesRoundTrip)
{
    // The shipped templates are read from the test folder, the same ones the lookup and ticket
    // tests use.
    for (const char* f : {"forms/templates/ordering_el.fr3", "forms/templates/common_el.fr3"}) {
        report::Report a, b;
        ASSERT_TRUE(a.loadFromFile(cur + QString::fromLatin1(f)));
        const QByteArray once = a.saveToText();
        b.loadFromText(once, QStringLiteral("again"));
        // The check compares two saves rather than the file itself, so a template must save
        // identically after one load and save, and must keep its page count.
        EXPECT_EQ(once, b.saveToText()) << f;
        EXPECT_EQ(a.definition().pages.size(), b.definition().pages.size());
    }
}

}  // namespace
}  // namespace rtest
