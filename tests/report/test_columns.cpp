// The column layout of a dataset printed through a shipped template, on a real ERP database.
#include "tests/report/report_support.h"

#include "tests/support/erp_fixture.h"
#include "platform/report/report.h"

#include <QFile>

namespace rtest {
namespace {

// Prints a two-row query through the column builder and checks the bands it fills in the shipped
// template: which fields become columns, their left edges and widths, alignment, number format and
// the summary sum, and the text of the printed PDF. Columns extends the report fixture by
// connecting the data module's database to a fresh ERP database in SetUp and opening a query on
// that connection. TearDown undoes the steps in reverse, so the ERP database goes only after the
// base fixture's TearDown.
class Columns : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        erp = std::make_unique<kntest::ErpDatabase>();
        dm->EDatabase->setDatabase(erp->path());
        dm->EDatabase->setUsername(QStringLiteral("SYSDBA"));
        // The query opened at the end of SetUp runs on this connection, so connecting must come
        // first.
        dm->EDatabase->connect();
        q = dm->genquery;
        // Two rows built from literals, with no table: 12.5 and 25.005 in a double precision
        // column, so the printed totals are 12,50 and 25,01, and their sum 37,505 rounds to 37,51
        // with the shop's decimal comma.
        q->setSql(QStringLiteral(
            "select cast(7 as integer) \"doc\", cast('Alpha' as varchar(40)) \"name\", cast(12.5 as double precision) \"total\" "
            "from rdb$database union all "
            "select 8, 'Βήτα', 25.005 from rdb$database"));
        q->open();
    }
    void TearDown() override
    {
        // The query is closed before its connection goes.
        q->close();
        dm->EDatabase->disconnect();
        ReportTest::TearDown();
        erp.reset();
    }
    const report::Band& band(const char* name)
    {
        // Looks the band up by name in the report prepared by the last print; a missing band is
        // reported as a test failure that names it.
        const report::Band* b = dm->frxReport1->findBand(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return *b;
    }
    std::unique_ptr<kntest::ErpDatabase> erp;
    kndb::Query* q = nullptr;
};

TEST_F(Columns, ShippedTemplateGetsOneColumnPerFieldAndSums)
{
    // The printer name "print" makes a print job, which the fixture routes to a PDF file in
    // prints/.
    dm->print_create_fields(q, QStringLiteral("Πωλήσεις"), QStringLiteral("sales_common.fr3"), QStringLiteral("print"), {});

    // "doc" is left out; "name" (40 characters) is 80 wide, "total" the least width 50.
    const report::Band& head = band("PageHeader1");
    ASSERT_EQ(2u, head.objects.size());
    EXPECT_EQ(QStringLiteral("name"), head.objects[0].text);
    EXPECT_EQ(0, head.objects[0].left);
    EXPECT_EQ(80, head.objects[0].width);
    EXPECT_EQ(QStringLiteral("total"), head.objects[1].text);
    // total starts where name ends: left 0 plus width 80 gives 80.
    EXPECT_EQ(80, head.objects[1].left);
    EXPECT_EQ(50, head.objects[1].width);
    EXPECT_EQ(40, head.height);
    const report::Band& data = band("MasterData1");
    ASSERT_EQ(2u, data.objects.size());
    EXPECT_EQ(QStringLiteral("gendataset"), data.objects[1].dataSet);
    EXPECT_EQ(QStringLiteral("total"), data.objects[1].dataField);
    EXPECT_EQ(report::HAlign::Right, data.objects[1].halign);
    EXPECT_EQ(QStringLiteral("%2.2f"), data.objects[1].format);
    EXPECT_EQ(report::HAlign::Left, data.objects[0].halign);
    const report::Band& sum = band("ReportSummary1");
    ASSERT_EQ(1u, sum.objects.size());
    // The sum names the data band, so it adds every row of gendataset.
    EXPECT_EQ(QStringLiteral("[SUM(<gendataset.\"total\">,MasterData1)]"), sum.objects[0].text);
    // The sum sits under the total column, at its left of 80.
    EXPECT_EQ(80, sum.objects[0].left);
    EXPECT_EQ(20, sum.objects[0].height);

    ASSERT_EQ(1, jobs().size());
    const QString text = pdf_text(jobs().front());
    for (const char* t : {"Πωλήσεις", "name", "total", "Alpha", "Βήτα", "12,50", "25,01", "37,51"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();
    // The left-out doc column must not appear anywhere in the printed text, not even as a header.
    EXPECT_FALSE(text.contains(QStringLiteral("doc")));
    // The dataset was read, not moved.
    EXPECT_EQ(1, q->recNo());
}

TEST_F(Columns, OnlyDoublePrecisionColumnsAreRightAlignedFormattedAndSummed)
{
    q->close();
    q->setSql(QStringLiteral(
        "select cast(7 as integer) \"doc\", cast(12.5 as numeric(18,4)) \"amount\", cast(3 as smallint) \"qty\", "
        "cast(4 as integer) \"lines\", cast(2.5 as double precision) \"total\" from rdb$database"));
    q->open();
    dm->print_create_fields(q, QStringLiteral("Πωλήσεις"), QStringLiteral("sales_common.fr3"), QStringLiteral("print"), {});

    const report::Band& data = band("MasterData1");
    // doc is left out again, so four of the five fields remain as columns, in query order.
    ASSERT_EQ(4u, data.objects.size());
    // Only the double precision total gets the two-decimal format and the sum; integer lines is
    // right-aligned without a format, while numeric amount and smallint qty stay left-aligned.
    struct expected {
        const char* field;
        report::HAlign align;
        const char* format;
    } rows[] = {{"amount", report::HAlign::Left, ""},
                {"qty", report::HAlign::Left, ""},
                {"lines", report::HAlign::Right, ""},
                {"total", report::HAlign::Right, "%2.2f"}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].field);
        EXPECT_EQ(QString::fromLatin1(rows[i].field), data.objects[i].dataField);
        EXPECT_EQ(rows[i].align, data.objects[i].halign);
        EXPECT_EQ(QString::fromLatin1(rows[i].format), data.objects[i].format);
    }
    const report::Band& sum = band("ReportSummary1");
    ASSERT_EQ(1u, sum.objects.size());
    EXPECT_EQ(QStringLiteral("[SUM(<gendataset.\"total\">,MasterData1)]"), sum.objects[0].text);
}

TEST_F(Columns, LocalTemplateGetsNoColumns)
{
    // A template in forms/ named after the report plus the language suffix, here
    // sales_common_el.fr3, is used in place of the shipped one, and the builder adds no columns to
    // it, so the print carries no rows.
    ASSERT_TRUE(QFile::copy(cur + QStringLiteral("forms/templates/common_el.fr3"), cur + QStringLiteral("forms/sales_common_el.fr3")));
    dm->print_create_fields(q, QStringLiteral("Πωλήσεις"), QStringLiteral("sales_common.fr3"), QStringLiteral("print"), {});
    EXPECT_TRUE(band("PageHeader1").objects.empty());
    EXPECT_TRUE(band("MasterData1").objects.empty());
    ASSERT_EQ(1, jobs().size());
    EXPECT_FALSE(pdf_text(jobs().front()).contains(QStringLiteral("Alpha")));
}

TEST_F(Columns, HiddenFieldsAreLeftOut)
{
    // Hiding a field removes its column, and the next column moves to the left edge.
    q->fieldByName(QStringLiteral("name")).visible = false;
    dm->print_create_fields(q, QStringLiteral("x"), QStringLiteral("sales_common.fr3"), QStringLiteral("print"), {});
    ASSERT_EQ(1u, band("PageHeader1").objects.size());
    EXPECT_EQ(QStringLiteral("total"), band("PageHeader1").objects[0].text);
    EXPECT_EQ(0, band("PageHeader1").objects[0].left);
}

TEST_F(Columns, ShippedTemplateWithoutTheBandsIsAnError)
{
    // Only a data band is given, with no PageHeader1; bare.fr3 resolves to
    // forms/templates/bare_el.fr3 through the same language suffix.
    put(QStringLiteral("forms/templates/bare_el.fr3"), tmpl(QStringLiteral("<MasterData Name=\"MasterData1\" Dataset=\"gendataset\"/>")));
    try {
        dm->print_create_fields(q, QStringLiteral("x"), QStringLiteral("bare.fr3"), QStringLiteral("print"), {});
        FAIL() << "no error";
    } catch (const report::ReportError& e) {
        EXPECT_EQ(cur + QStringLiteral("forms/templates/bare_el.fr3"), e.file());
        EXPECT_TRUE(e.reason().contains(QStringLiteral("PageHeader1")));
    }
    // The error comes before anything is printed.
    EXPECT_TRUE(jobs().isEmpty());
}

}  // namespace
}  // namespace rtest
