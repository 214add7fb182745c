// Print mode: one job a call on the current printer, or on the printer and in the copies that the template names;
// and templates that cannot be read: an error naming the file and the place, nothing printed.
#include "tests/report/report_support.h"

#include "platform/print/printing.h"
#include "platform/report/report.h"
#include "tests/support/test_support.h"

#include <QFileInfo>

namespace rtest {
namespace {

// One memo with a Greek text; the PDF tests below look for this text to tell that the body was
// printed, and count it to tell how many copies were printed.
const QString body = QStringLiteral("<ReportTitle Name=\"ReportTitle1\" Height=\"30\"><Memo Name=\"Hello\" Width=\"400\">Καλημέρα κουζίνα</Memo></ReportTitle>");

class Print : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        // The printer list names the installed printers, Kitchen and Bar; the tests select these
        // two and also name "Gone", which is not in the list.
        put(QStringLiteral("prints/printers.txt"), "Kitchen\nBar\n");
    }
};

TEST_F(Print, OneJobOnTheCurrentPrinter)
{
    put(QStringLiteral("forms/templates/hello_el.fr3"), tmpl(body));
    // Lower-case "bar" is accepted, and the job below carries the listed spelling "Bar", so
    // selection matches the list without regard to case.
    ASSERT_TRUE(report::Report::selectPrinter(QStringLiteral("bar")));
    dm->print_create_fields(nullptr, {}, QStringLiteral("hello.fr3"), QStringLiteral("print"), {});
    ASSERT_EQ(1, jobs().size());
    // Each job's file name ends in "_<printer>.pdf", which is how these tests tell which printer
    // received the job.
    EXPECT_TRUE(jobs().front().endsWith(QStringLiteral("_Bar.pdf"))) << jobs().front().toStdString();
    EXPECT_EQ(QStringLiteral("1"), pdf_info(jobs().front(), QStringLiteral("Pages")));
    EXPECT_TRUE(pdf_text(jobs().front()).contains(QStringLiteral("Καλημέρα κουζίνα")));
    // Printing leaves the print dialog off until the next template is loaded.
    EXPECT_FALSE(dm->frxReport1->printOptions().showDialog);
    // A second call still makes its own job with the dialog off: each call adds exactly one job.
    dm->print_create_fields(nullptr, {}, QStringLiteral("hello.fr3"), QStringLiteral("print"), {});
    EXPECT_EQ(2, jobs().size());
}

TEST_F(Print, TemplatePrinterAndCopies)
{
    // Here tmpl's second argument adds a PrintOptions element, so the template asks for Kitchen
    // and 2 copies while Bar is the current printer.
    put(QStringLiteral("forms/templates/hello_el.fr3"), tmpl(body, QStringLiteral("<PrintOptions Printer=\"Kitchen\" Copies=\"2\"/>")));
    ASSERT_TRUE(report::Report::selectPrinter(QStringLiteral("Bar")));
    dm->print_create_fields(nullptr, {}, QStringLiteral("hello.fr3"), QStringLiteral("print"), {});
    ASSERT_EQ(1, jobs().size());
    EXPECT_TRUE(jobs().front().endsWith(QStringLiteral("_Kitchen.pdf"))) << jobs().front().toStdString();
    // Both copies in the one job.
    EXPECT_EQ(QStringLiteral("2"), pdf_info(jobs().front(), QStringLiteral("Pages")));
    // Each copy is its own page in the same PDF, so the memo text appears twice.
    EXPECT_EQ(2, pdf_text(jobs().front()).count(QStringLiteral("Καλημέρα κουζίνα")));
    // The engine's current printer is left as it was.
    EXPECT_EQ(QStringLiteral("Bar"), printing::current_printer());
}

TEST_F(Print, TemplatePrinterNotInstalledPrintsOnTheCurrentOne)
{
    // "Gone" is not in printers.txt, so the template's printer is passed over and the job goes to
    // the current one, Kitchen.
    put(QStringLiteral("forms/templates/hello_el.fr3"), tmpl(body, QStringLiteral("<PrintOptions Printer=\"Gone\"/>")));
    ASSERT_TRUE(report::Report::selectPrinter(QStringLiteral("Kitchen")));
    dm->print_create_fields(nullptr, {}, QStringLiteral("hello.fr3"), QStringLiteral("print"), {});
    ASSERT_EQ(1, jobs().size());
    EXPECT_TRUE(jobs().front().endsWith(QStringLiteral("_Kitchen.pdf")));
}

TEST_F(Print, MissingTemplateSaysWhichAndWhereAndPrintsNothing)
{
    // Printing and exporting (the preview likewise, before it opens): the error names the file looked for and
    // both folders.
    const QString targets[] = {QStringLiteral("print"), cur + QStringLiteral("out.pdf")};
    // The same missing template is tried once for printing and once for export to a PDF path; both
    // must raise before anything is written.
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        try {
            dm->print_create_fields(nullptr, {}, QStringLiteral("nothing.fr3"), target, {});
            // ADD_FAILURE, not FAIL, so the loop still goes on to the second target when the first
            // raises nothing.
            ADD_FAILURE() << "a missing template raised nothing";
        } catch (const report::ReportError& e) {
            EXPECT_EQ(QStringLiteral("nothing_el.fr3"), e.file());
            EXPECT_TRUE(e.reason().contains(cur + QStringLiteral("forms/templates/"))) << e.message().toStdString();
            // The trailing space after "forms/" checks that the plain forms folder is named on its
            // own; without it, the check would also pass on the prefix of "forms/templates/".
            EXPECT_TRUE(e.reason().contains(cur + QStringLiteral("forms/ "))) << e.message().toStdString();
        }
    }
    // Neither target left output: no print job and no exported file.
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cur + QStringLiteral("out.pdf")));
    // A "_common" list names its own file and the shared one it falls back to.
    try {
        // The shared list template forms/templates/common_el.fr3 is there by default, so
        // "sales_common.fr3" falls back to it and prints; this call's job is the one counted at
        // the end.
        dm->print_create_fields(nullptr, QStringLiteral("Λίστα"), QStringLiteral("sales_common.fr3"), QStringLiteral("print"), {});
    } catch (const report::ReportError& e) {
        ADD_FAILURE() << "the shared list template is there: " << e.message().toStdString();
    }
    // With the shared template gone, both "sales_common_el.fr3" and its fallback are missing.
    QFile::remove(cur + QStringLiteral("forms/templates/common_el.fr3"));
    try {
        dm->print_create_fields(nullptr, QStringLiteral("Λίστα"), QStringLiteral("sales_common.fr3"), QStringLiteral("print"), {});
        ADD_FAILURE() << "a missing template raised nothing";
    } catch (const report::ReportError& e) {
        // The error's file is the shared fallback, and its reason still names the list's own file,
        // which was looked for first.
        EXPECT_EQ(QStringLiteral("common_el.fr3"), e.file());
        EXPECT_TRUE(e.reason().contains(QStringLiteral("sales_common_el.fr3"))) << e.message().toStdString();
    }
    // Only the first "sales_common" call printed; the failed calls added no job.
    EXPECT_EQ(1, jobs().size());
}

struct BadCase {
    const char* name;
    const char* xml;      // the whole file; "@" stands for a page of the body below
    const char* body;
    int line;             // the line named in the error (0: any)
    const char* reason;   // a part of the reason
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadTemplate : public ReportTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadTemplate, ReportsFileAndPlaceAndPrintsNothing)
{
    const BadCase& c = GetParam();
    const QString xml = QString::fromUtf8(c.xml);
    put(QStringLiteral("forms/bad_el.fr3"), xml == u'@' ? tmpl(QString::fromUtf8(c.body)) : xml.toUtf8());
    try {
        dm->print_create_fields(nullptr, {}, QStringLiteral("bad.fr3"), QStringLiteral("print"), {});
        FAIL() << "no error";
    } catch (const report::ReportError& e) {
        // Here the error names the full path of the template that was read, unlike a missing
        // template, whose error names only the bare file name.
        EXPECT_EQ(cur + QStringLiteral("forms/bad_el.fr3"), e.file());
        if (c.line > 0)
            EXPECT_TRUE(e.place().contains(QStringLiteral("line %1").arg(c.line))) << e.message().toStdString();
        EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        // The message is the file, then ": ", then the place and the reason.
        EXPECT_TRUE(e.message().startsWith(e.file() + QStringLiteral(": ")));
    }
    EXPECT_TRUE(jobs().isEmpty());
    // The report holds nothing of the bad template.
    EXPECT_TRUE(dm->frxReport1->preparedPages().empty());
}

const BadCase bad[] = {
    {"NotWellFormed", "<?xml version=\"1.0\"?>\n<Report Version=\"1\">\n<Page Name=\"P\">\n</Report>\n", "", 4, ""},
    {"NotATemplate", "<?xml version=\"1.0\"?>\n<html/>\n", "", 2, "<Report>"},
    {"UnknownObject", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Chart Name=\"C\"/></ReportTitle>", 5, "unknown object <Chart>"},
    {"UnknownBand", "@", "<GroupHeader Name=\"G\"/>", 5, "unknown band <GroupHeader>"},
    {"UnknownAttribute", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\" Widht=\"20\"/></ReportTitle>", 5, "unknown attribute Widht"},
    {"NotANumber", "@", "<ReportTitle Name=\"T\" Height=\"twenty\"/>", 5, "not a number"},
    {"ExpressionDoesNotParse", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">Total: [1 +]</Memo></ReportTitle>", 5,
     "character 12"},
    {"UnclosedBracket", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">[order_print.\"area\"</Memo></ReportTitle>", 5, "without its ']'"},
    {"UnknownFunction", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">[AVG(1)]</Memo></ReportTitle>", 5, "unknown function AVG"},
    {"SumOfNoBand", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">[SUM(1, MasterData9)]</Memo></ReportTitle>", 5, "MasterData9"},
    {"UnknownFormat", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\" Format=\"%2.2q\">[1]</Memo></ReportTitle>", 5, "display format"},
    {"UnknownSymbology", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Barcode Name=\"B\" Symbology=\"Code999\">1</Barcode></ReportTitle>", 5, "Code999"},
    {"UnknownDataset", "@", "<MasterData Name=\"D\" Height=\"20\" Dataset=\"orders_print\"/>", 5, "unknown dataset orders_print"},
    {"UnknownField", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">[order_print.\"colour\"]</Memo></ReportTitle>", 5,
     "no field \"colour\""},
    {"UnknownVariable", "@", "<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">[shop]</Memo></ReportTitle>", 5, "unknown variable shop"},
    {"BarcodeThatCannotBeWritten", "@",
     "<ReportTitle Name=\"T\" Height=\"80\"><Barcode Name=\"B\" Symbology=\"EAN13\">ABC</Barcode></ReportTitle>", 5, "EAN13"},
};

INSTANTIATE_TEST_SUITE_P(Templates, BadTemplate, ::testing::ValuesIn(bad),
                         [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace rtest
