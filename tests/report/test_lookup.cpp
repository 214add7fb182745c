// Finding and loading a template: the language in the name, forms/ before forms/templates/, "_common", the
// designer's copy, the designer on a missing template, an upper-case extension; the title, the logo and the
// variables. (A missing template to print from is an error: see test_print.cpp.)
#include "tests/report/report_support.h"

#include "platform/report/report.h"

#include <QFileInfo>
#include <QImage>

namespace rtest {
namespace {

// A template whose memo "marker" says which file it is.
QByteArray marked(const QString& marker)
{
    return ReportTest::tmpl(QStringLiteral("<ReportTitle Name=\"ReportTitle1\" Height=\"40\"><Memo Name=\"marker\" Width=\"300\">%1</Memo>"
                                           "<Memo Name=\"pagetitle\" Top=\"20\" Width=\"300\">design title</Memo></ReportTitle>")
                                .arg(marker));
}

struct LookupCase {
    const char* name;
    std::vector<const char*> files;   // created, each marked with its own name
    const char* file;                 // file_ of the call
    const char* title;
    bool shipped;                     // the result
    const char* loaded;               // the file loaded (relative), whose marker is checked; "" = none exists
    const char* copied;               // a file the call must have made, with the content of `copied_from`
    const char* copied_from;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public ReportTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, FindsLoadsAndCopies)
{
    const LookupCase& c = GetParam();
    for (const char* f : c.files)
        put(QString::fromLatin1(f), marked(QString::fromLatin1(f)));
    const QByteArray shipped_before = get(QStringLiteral("forms/templates/ordering_el.fr3"));

    const bool from_shipped = dm->print_assignments(*dm->frxReport1, QString::fromLatin1(c.file), QString::fromLatin1(c.title));

    EXPECT_EQ(c.shipped, from_shipped);
    const QString loaded = QString::fromLatin1(c.loaded);
    EXPECT_EQ(cur + loaded, dm->frxReport1->fileName());
    report::Object* marker = dm->frxReport1->findObject(QStringLiteral("marker"));
    if (QFileInfo::exists(cur + loaded)) {
        ASSERT_NE(marker, nullptr);
        // A designer copy carries the marker of the file it was copied from.
        const QString expected = *c.copied && loaded == QLatin1String(c.copied) ? QString::fromLatin1(c.copied_from) : loaded;
        EXPECT_EQ(expected, marker->text);
    } else {
        EXPECT_EQ(marker, nullptr);
        EXPECT_TRUE(dm->frxReport1->definition().pages.empty());
    }
    if (*c.copied)
        EXPECT_EQ(get(QString::fromLatin1(c.copied_from)), get(QString::fromLatin1(c.copied)));
    // The designer never changes a file that was there, and the shipped templates stay as they are.
    for (const char* f : c.files)
        EXPECT_EQ(marked(QString::fromLatin1(f)), get(QString::fromLatin1(f))) << f;
    EXPECT_EQ(shipped_before, get(QStringLiteral("forms/templates/ordering_el.fr3")));
}

const LookupCase cases[] = {
    {"ShippedOnly", {"forms/templates/list_el.fr3"}, "list.fr3", "", true, "forms/templates/list_el.fr3", "", ""},
    {"LocalWins", {"forms/templates/list_el.fr3", "forms/list_el.fr3"}, "list.fr3", "", false, "forms/list_el.fr3", "", ""},
    {"CommonFallsBackToShared", {"forms/templates/common_el.fr3"}, "x_common.fr3", "", true, "forms/templates/common_el.fr3", "", ""},
    {"CommonWithItsOwnLocal", {"forms/templates/common_el.fr3", "forms/x_common_el.fr3"}, "x_common.fr3", "", false, "forms/x_common_el.fr3", "", ""},
    {"CommonDesignerCopy", {"forms/templates/common_el.fr3"}, "x_common.fr3", "edit", true, "forms/x_common_el.fr3",
     "forms/x_common_el.fr3", "forms/templates/common_el.fr3"},
    {"DesignerCopy", {"forms/templates/list_el.fr3"}, "list.fr3", "edit", true, "forms/list_el.fr3", "forms/list_el.fr3",
     "forms/templates/list_el.fr3"},
    {"DesignerKeepsLocal", {"forms/templates/list_el.fr3", "forms/list_el.fr3"}, "list.fr3", "edit", false, "forms/list_el.fr3", "", ""},
    {"DesignerWithoutShipped", {}, "nothing.fr3", "edit", true, "forms/nothing_el.fr3", "", ""},
    {"UpperCaseExtensionGetsNoLanguage", {"forms/templates/list.FR3", "forms/templates/list_el.fr3"}, "list.FR3", "", true,
     "forms/templates/list.FR3", "", ""},
    {"OnlyTheFirstExtensionGetsTheLanguage", {"forms/templates/a_el.fr3.fr3"}, "a.fr3.fr3", "", true, "forms/templates/a_el.fr3.fr3", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Templates, Lookup, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

TEST_F(ReportTest, DesignerWithoutShippedTemplateCopiesNothing)
{
    dm->print_assignments(*dm->frxReport1, QStringLiteral("nothing.fr3"), QStringLiteral("edit"));
    EXPECT_FALSE(QFileInfo::exists(cur + QStringLiteral("forms/nothing_el.fr3")));
}

TEST_F(ReportTest, TitleIsPrintedAsGivenAndLogoLoaded)
{
    put(QStringLiteral("forms/templates/list_el.fr3"),
        tmpl(QStringLiteral("<ReportTitle Name=\"ReportTitle1\" Height=\"120\">"
                            "<Memo Name=\"pagetitle\" Width=\"500\" Height=\"20\">old</Memo>"
                            "<Picture Name=\"pagelogo\" Top=\"30\" Width=\"80\" Height=\"80\"/></ReportTitle>")));
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(cur + QStringLiteral("logo.png")));
    dm->logo_formas = cur + QStringLiteral("logo.png");

    dm->print_create_fields(nullptr, QStringLiteral("Πωλήσεις [αντίγραφο] 'Α'"), QStringLiteral("list.fr3"), QStringLiteral("print"), {});

    const report::Object* logoObject = dm->frxReport1->findObject(QStringLiteral("pagelogo"));
    ASSERT_NE(logoObject, nullptr);
    EXPECT_EQ(QSize(40, 20), logoObject->picture.size());
    ASSERT_EQ(1, jobs().size());
    EXPECT_TRUE(pdf_text(jobs().front()).contains(QStringLiteral("Πωλήσεις [αντίγραφο] 'Α'")));
    // Nothing of the loaded template is printed as its title.
    EXPECT_FALSE(pdf_text(jobs().front()).contains(QStringLiteral("old")));
}

TEST_F(ReportTest, VariablesAreStringConstants)
{
    put(QStringLiteral("forms/templates/vars_el.fr3"),
        tmpl(QStringLiteral("<ReportTitle Name=\"ReportTitle1\" Height=\"60\">"
                            "<Memo Name=\"Values\" Width=\"600\">a=[a] b=[b] c=[c] sum=[a + b]</Memo></ReportTitle>")
                 .replace(QStringLiteral("<Page"), QStringLiteral("<Variables><Variable Name=\"a\" Value=\"'x'\"/><Variable Name=\"c\" Value=\"''\"/></Variables>\n<Page"))));

    dm->print_create_fields(nullptr, {}, QStringLiteral("vars.fr3"), QStringLiteral("print"), QStringLiteral("a|1~b|2~c|O'Brien [x]"));

    EXPECT_EQ(QStringLiteral("'1'"), dm->frxReport1->variable(QStringLiteral("a")));
    EXPECT_EQ(QStringLiteral("'2'"), dm->frxReport1->variable(QStringLiteral("b")));
    EXPECT_EQ(QStringLiteral("'O''Brien [x]'"), dm->frxReport1->variable(QStringLiteral("c")));
    ASSERT_EQ(1, jobs().size());
    // Texts are joined, not added.
    EXPECT_TRUE(pdf_text(jobs().front()).contains(QStringLiteral("a=1 b=2 c=O'Brien [x] sum=12"))) << pdf_text(jobs().front()).toStdString();
}

TEST_F(ReportTest, ClearParenthesis)
{
    EXPECT_EQ(QStringLiteral("Orders"), Tdbs::clear_parenthesis(QStringLiteral("Orders (copy)")));
    EXPECT_EQ(QStringLiteral("Orders"), Tdbs::clear_parenthesis(QStringLiteral("  Orders  ")));
    EXPECT_EQ(QString(), Tdbs::clear_parenthesis(QStringLiteral("(x) y")));
    EXPECT_EQ(QStringLiteral("a"), Tdbs::clear_parenthesis(QStringLiteral("a (b) (c)")));
}

}  // namespace
}  // namespace rtest
