// The form translator: forms and resource strings from a ".lng" file; missing and faulty files are ignored.
#include "platform/ui/lng.h"
#include "datamodule/forms/splash_.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A small form laid out the way the programs' forms are: named children, a menu with actions.
class Tdemoform : public QWidget {
public:
    // Two children share the object name "Label1": one sits directly on the form and one inside
    // Panel2, so a key must be resolved by its dotted path and not by the name alone. The action
    // Close1 hangs on the menu rather than being a widget child.
    Tdemoform()
    {
        setObjectName(QStringLiteral("demoform"));
        setWindowTitle(QStringLiteral("Qvm systems - connector"));
        title = new QLabel(QStringLiteral("TXT file"), this);
        title->setObjectName(QStringLiteral("Label1"));
        panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel2"));
        inner = new QLabel(QStringLiteral("inner"), panel);
        inner->setObjectName(QStringLiteral("Label1"));
        save = new QPushButton(QStringLiteral("Save"), this);
        save->setObjectName(QStringLiteral("BitBtn2"));
        save->setToolTip(QStringLiteral("Save"));
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("PopupMenu1"));
        exit = menu->addAction(QStringLiteral("Exit"));
        exit->setObjectName(QStringLiteral("Close1"));
    }
    // The tests read these pointers after translating. Each object is owned by its Qt parent: the
    // form, or Panel2 for the inner label, or the menu for the action.
    QLabel* title;
    QWidget* panel;
    QLabel* inner;
    QPushButton* save;
    QMenu* menu;
    QAction* exit;
};

class Lng : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The translator's state is global, so without this a loaded file or automatic mode would
        // carry into the next test and translate its forms.
        lng::set_auto(false);
        lng::unload();
    }
    // Every file goes to the same path under this test's own temporary folder, so a second write
    // in one test replaces the first.
    QString write(const QByteArray& bytes)
    {
        const QString path = tmp.filePath(QStringLiteral("language/el/kanitro.lng"));
        kntest::writeFile(path, bytes);
        return path;
    }
    QTemporaryDir tmp;
};

// Keys match ignoring case ("bitbtn2.tooltip" reaches BitBtn2), values keep their blanks and read
// "\n" escapes, and lines end in CRLF. Of the nine form entries six apply: windowTitle,
// Label1.text, Panel2.Label1.text, the tooltip, BitBtn2.text and Close1.text. An unknown control,
// an unknown property and the non-text "checkable" are skipped.
const QByteArray good_file =
    "\xEF\xBB\xBF; translated by hand\r\n"
    "[demoform]\r\n"
    "windowTitle=Σύνδεση\r\n"
    "Label1.text=Αρχείο κειμένου\r\n"
    "Panel2.Label1.text=εσωτερικό\r\n"
    "bitbtn2.tooltip=Αποθήκευση\r\n"
    "BitBtn2.text= Αποθήκευση\\nτώρα\r\n"
    "Close1.text=Έξοδος\r\n"
    "NoSuchControl.text=x\r\n"
    "BitBtn2.noSuchProperty=x\r\n"
    "BitBtn2.checkable=true\r\n"
    "\r\n"
    "[ResourceStrings]\r\n"
    "Keimeno_Exit=Έξοδος (el)\r\n";

}  // namespace

TEST_F(Lng, TranslatesAFormsTextsByObjectNameAndProperty)
{
    ASSERT_TRUE(lng::load(write(good_file))) << lng::error().toStdString();
    Tdemoform form;
    // translate returns how many properties it set, here the six applicable entries of good_file.
    EXPECT_EQ(lng::translate(&form), 6);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Σύνδεση"));
    EXPECT_EQ(form.title->text(), QStringLiteral("Αρχείο κειμένου"));
    EXPECT_EQ(form.inner->text(), QStringLiteral("εσωτερικό"));  // the path picks the one inside Panel2
    EXPECT_EQ(form.save->toolTip(), QStringLiteral("Αποθήκευση"));
    EXPECT_EQ(form.save->text(), QStringLiteral(" Αποθήκευση\nτώρα"));  // blanks kept, escape read
    EXPECT_EQ(form.exit->text(), QStringLiteral("Έξοδος"));
    EXPECT_FALSE(form.save->isCheckable());  // only text properties are set
}

// A translated form is remembered, so a second call sets nothing and keeps what the program wrote
// since. The forced call applies the file again.
TEST_F(Lng, AFormIsTranslatedOnceUnlessForced)
{
    ASSERT_TRUE(lng::load(write(good_file)));
    Tdemoform form;
    EXPECT_GT(lng::translate(&form), 0);
    form.title->setText(QStringLiteral("changed by the program"));
    EXPECT_EQ(lng::translate(&form), 0);
    EXPECT_EQ(form.title->text(), QStringLiteral("changed by the program"));
    EXPECT_GT(lng::translate(&form, true), 0);
    EXPECT_EQ(form.title->text(), QStringLiteral("Αρχείο κειμένου"));
}

TEST_F(Lng, ResourceStringsByNameIgnoringCase)
{
    ASSERT_TRUE(lng::load(write(good_file)));
    // The second argument is the fallback, returned when no entry in [ResourceStrings] has that
    // name.
    EXPECT_EQ(lng::res(QStringLiteral("keimeno_exit"), QStringLiteral("Έξοδος")), QStringLiteral("Έξοδος (el)"));
    EXPECT_EQ(lng::res(QStringLiteral("other"), QStringLiteral("Προσοχή!")), QStringLiteral("Προσοχή!"));
}

TEST_F(Lng, TheSplashFormIsTranslatedByItsClassSection)
{
    // The section is named after the class, so Label2 is found without the form's object name.
    // Label3 has no entry and keeps its own text, which makes the count 1.
    ASSERT_TRUE(lng::load(write("[Tsplash]\nLabel2.text=Waiting for the database\n")));
    Tsplash form;
    EXPECT_EQ(lng::translate(&form), 1);
    EXPECT_EQ(form.Label2->text(), QStringLiteral("Waiting for the database"));
    EXPECT_EQ(form.Label3->text(), QStringLiteral("Παρακαλώ περιμένετε"));
}

TEST_F(Lng, AutomaticModeTranslatesEachWindowWhenFirstShown)
{
    // start loads the file and switches on automatic mode. Nothing changes at construction, the
    // first show translates, and a later show after hide does not translate again.
    ASSERT_TRUE(lng::start(write(good_file)));
    Tdemoform form;
    EXPECT_EQ(form.title->text(), QStringLiteral("TXT file"));
    form.show();
    EXPECT_EQ(form.title->text(), QStringLiteral("Αρχείο κειμένου"));
    form.hide();
    form.title->setText(QStringLiteral("changed"));
    form.show();
    EXPECT_EQ(form.title->text(), QStringLiteral("changed"));
}

TEST_F(Lng, AMissingFileIsIgnored)
{
    // start answers false and nothing is loaded, so every lookup falls back to what the form or
    // the caller already has.
    EXPECT_FALSE(lng::start(tmp.filePath(QStringLiteral("language/el/none.lng"))));
    EXPECT_FALSE(lng::loaded());
    Tdemoform form;
    form.show();
    EXPECT_EQ(lng::translate(&form), 0);
    EXPECT_EQ(form.title->text(), QStringLiteral("TXT file"));
    EXPECT_EQ(lng::res(QStringLiteral("Keimeno_Exit"), QStringLiteral("Έξοδος")), QStringLiteral("Έξοδος"));
}

struct FaultyCase {
    const char* name;
    QByteArray bytes;
};
// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const FaultyCase& c, std::ostream* os) { *os << c.name; }

class LngFaulty : public Lng, public ::testing::WithParamInterface<FaultyCase> {};

TEST_P(LngFaulty, IsIgnoredAsAWholeAndDropsWhatWasLoaded)
{
    // A good file is loaded first, so the test shows that a failing load also drops it, not only
    // that it adds nothing.
    ASSERT_TRUE(lng::load(write(good_file)));
    const QString bad = tmp.filePath(QStringLiteral("bad.lng"));
    kntest::writeFile(bad, GetParam().bytes);
    EXPECT_FALSE(lng::load(bad));
    EXPECT_FALSE(lng::error().isEmpty());
    Tdemoform form;
    EXPECT_EQ(lng::translate(&form), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Qvm systems - connector"));
    EXPECT_EQ(lng::res(QStringLiteral("Keimeno_Exit"), QStringLiteral("Έξοδος")), QStringLiteral("Έξοδος"));
}

// Each case breaks the file in one way, and the last argument names every instance after its case.
// The Binary case passes a length because its bytes hold zeros, which would otherwise end the
// array at the first one.
INSTANTIATE_TEST_SUITE_P(
    LngFiles, LngFaulty,
    ::testing::Values(
        FaultyCase{"NotUtf8", QByteArray("[demoform]\nLabel1.text=\xC1\xF1\xF7\xE5\xDF\xEF\n")},
        FaultyCase{"Binary", QByteArray("TPF0\x00\x01\x02[demoform]\n", 19)},
        FaultyCase{"KeyBeforeSection", QByteArray("Label1.text=x\n[demoform]\n")},
        FaultyCase{"LineWithoutEquals", QByteArray("[demoform]\nLabel1.text x\n")},
        FaultyCase{"EmptyKey", QByteArray("[demoform]\n=x\n")},
        FaultyCase{"EmptySection", QByteArray("[ ]\nLabel1.text=x\n")},
        FaultyCase{"UnclosedSection", QByteArray("[demoform\nLabel1.text=x\n")}),
    [](const ::testing::TestParamInfo<FaultyCase>& info) { return std::string(info.param.name); });

TEST_F(Lng, AFileFarTooLargeIsIgnoredWithoutReadingIt)
{
    // More than 17 MiB: valid opening lines followed by one long line of ';' characters, so only
    // its size can make it fail.
    QByteArray bytes = "[demoform]\nLabel1.text=x\n";
    bytes += QByteArray(17 * 1024 * 1024, ';').append('\n');
    ASSERT_FALSE(lng::load(write(bytes)));
    EXPECT_FALSE(lng::loaded());
}

TEST_F(Lng, ManySectionsAndRepeatedOnesMergeIntoOne)
{
    // Sections form0 to form199999 are all distinct. [DEMOFORM] and [demoform] merge by name
    // ignoring case, and the second [form7] joins the first, giving 200000 + 1 = 200001 sections.
    // The form gets two entries, one from each demoform block.
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += "[form" + QByteArray::number(i) + "]\nLabel1.text=" + QByteArray::number(i) + "\n";
    bytes += "[DEMOFORM]\nLabel1.text=πρώτο\n[form7]\nLabel2.text=x\n[demoform]\nwindowTitle=δεύτερο\n";
    ASSERT_TRUE(lng::load(write(bytes))) << lng::error().toStdString();
    EXPECT_EQ(lng::sections().size(), 200001);
    Tdemoform form;
    EXPECT_EQ(lng::translate(&form), 2);
    EXPECT_EQ(form.title->text(), QStringLiteral("πρώτο"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("δεύτερο"));
}

TEST_F(Lng, OddKeysAreSkippedAndNamesStay)
{
    // None of the keys built here changes the form: a path 5000 levels deep that resolves to
    // nothing, a write to objectName, an empty path step, an empty control name, an empty property
    // and a property of a property. Only the final Label1.text=ok applies, so the count is 1.
    QByteArray deep = "[demoform]\n";
    for (int i = 0; i < 5000; ++i)
        deep += "Panel2.";
    deep += "Label1.text=deep\n";
    deep += "Label1.objectName=Renamed\nPanel2..Label1.text=x\n.text=x\nLabel1.=x\nLabel1.text.text=x\n";
    deep += "Label1.text=ok\n";
    ASSERT_TRUE(lng::load(write(deep))) << lng::error().toStdString();
    Tdemoform form;
    EXPECT_EQ(lng::translate(&form), 1);
    EXPECT_EQ(form.title->objectName(), QStringLiteral("Label1"));
    EXPECT_EQ(form.title->text(), QStringLiteral("ok"));
    EXPECT_EQ(form.inner->text(), QStringLiteral("inner"));
}

TEST_F(Lng, RandomBytesAreIgnored)
{
    QByteArray bytes;
    // A fixed seed gives the same 100000 bytes on every run, so a failure can be repeated.
    quint32 x = 12345;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1103515245u + 12345u;
        bytes += char(x >> 16);
    }
    EXPECT_FALSE(lng::load(write(bytes)));
    EXPECT_FALSE(lng::loaded());
}
