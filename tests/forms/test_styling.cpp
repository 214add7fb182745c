// The styling of the forms on real widgets: no theme, the light and the dark theme, labels, links, debug names,
// file dialogs per running mode, the preview toolbar, the theme's colours in the settings, applying twice.
#include "tests/forms/forms_support.h"

#include "common/qvmtools.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace formstest;

namespace {

// A form with one control of each kind the styling knows, placed by coordinates.
struct test_form : QMainWindow {
    // Members are built in declaration order, so Panel1 exists before the controls that take it as
    // parent. Every control is its child, which is how findChildren on the form reaches them all.
    QWidget* Panel1 = new QWidget(this);
    QLineEdit* Edit1 = new QLineEdit(Panel1);
    TDBGrid* DBGrid1 = new TDBGrid(Panel1);
    TLabel* fits = new TLabel(QStringLiteral("Ποσό"), Panel1);
    // Set 40 pixels wide below, so its text cannot fit, while fits gets 200.
    TLabel* too_long = new TLabel(QStringLiteral("Ένα πολύ μεγάλο κείμενο ετικέτας"), Panel1);
    // Tag 1 is what the tests expect the styling to turn into the full-width header bar.
    TLabel* header = new TLabel(QStringLiteral("Παραγγελίες"), Panel1);
    // The empty slot gives clicked a receiver. The tests then expect this label to get the
    // pointing cursor and the link colour.
    TLabel* link = new TLabel(QStringLiteral("Άνοιγμα"), Panel1);
    QPushButton* Button1 = new QPushButton(QStringLiteral("Αποθήκευση"), Panel1);
    QPushButton* Button2 = new QPushButton(QStringLiteral("Άλλο"), Panel1);
    QCheckBox* CheckBox1 = new QCheckBox(QStringLiteral("Auto"), Panel1);
    QRadioButton* RadioButton1 = new QRadioButton(QStringLiteral("Ένα"), Panel1);
    QComboBox* ComboBox1 = new QComboBox(Panel1);
    QSplitter* Splitter1 = new QSplitter(Panel1);
    TShape* Shape1 = new TShape(Panel1);
    // Parented to the form, so they are destroyed with it and found by the styling's walk over it.
    TOpenDialog* OpenDialog1 = new TOpenDialog(this);
    TSaveDialog* SaveDialog1 = new TSaveDialog(this);
    QMenu* File1 = nullptr;
    QAction *N1 = nullptr, *OK1 = nullptr, *N2 = nullptr;
    kndb::MemTable table;

    test_form()
    {
        setObjectName("form1");
        setCentralWidget(Panel1);
        Panel1->setObjectName("Panel1");
        resize(600, 400);
        // Object names matter: debug mode appends them as "(Button1)", and look() keys each widget
        // by its name.
        for (auto [w, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
                 {Edit1, "Edit1"}, {DBGrid1, "DBGrid1"}, {fits, "fits"}, {too_long, "too_long"}, {header, "header"},
                 {link, "link"}, {Button1, "Button1"}, {Button2, "Button2"}, {CheckBox1, "CheckBox1"},
                 {RadioButton1, "RadioButton1"}, {ComboBox1, "ComboBox1"}, {Splitter1, "Splitter1"}, {Shape1, "Shape1"}})
            w->setObjectName(name);
        OpenDialog1->setObjectName("OpenDialog1");
        SaveDialog1->setObjectName("SaveDialog1");
        Edit1->setGeometry(10, 40, 120, 22);
        fits->setGeometry(140, 40, 200, 18);
        too_long->setGeometry(140, 60, 40, 18);
        header->Tag = 1;
        header->setGeometry(20, 100, 100, 20);
        link->setGeometry(140, 80, 200, 18);
        connect(link, &TLabel::clicked, this, [] {});
        Button1->setGeometry(10, 130, 90, 26);
        Button1->setToolTip("Save");
        Button2->setGeometry(110, 130, 90, 26);
        CheckBox1->setGeometry(10, 160, 90, 20);
        RadioButton1->setGeometry(110, 160, 90, 20);
        ComboBox1->setGeometry(210, 160, 90, 22);
        // Thirty items, more than the ten visible items the styling sets, so that limit is
        // observable.
        for (int i = 0; i < 30; ++i)
            ComboBox1->addItem(QString::number(i));
        Splitter1->setGeometry(10, 190, 200, 40);
        // Two panes give the splitter a handle whose width the tests read.
        Splitter1->addWidget(new QWidget);
        Splitter1->addWidget(new QWidget);
        Shape1->setGeometry(220, 190, 14, 14);
        // A pure green brush. The light theme must keep it, and the dark theme must lighten it at
        // luminance 100.
        Shape1->setBrushColor(QColor(0, 0xFF, 0));
        DBGrid1->setGeometry(10, 240, 400, 120);
        // A string field of size 40 and a float field. One posted row gives the grid data to show.
        table.addField("Onoma", kndb::FieldType::String, kndb::FieldKind::Data, 40);
        table.addField("Poso", kndb::FieldType::Float);
        table.open();
        table.append();
        table.fieldByName("Onoma").setAsString("Α");
        table.post();
        DBGrid1->setDataset(&table);
        DBGrid1->setColumnColor(0, QColor(0xD0, 0xF2, 0xDF));   // $00DFF2D0, a colour of its own
        File1 = menuBar()->addMenu("Αρχείο");
        File1->setObjectName("File1");
        N1 = File1->addAction("Εκτύπωση");
        N1->setObjectName("N1");
        OK1 = File1->addAction("OK");
        OK1->setObjectName("OK1");
        // A separator-like "-" caption. The debug test expects it left unchanged.
        N2 = File1->addAction("-");
        N2->setObjectName("N2");
    }
};

// Each test gets a fresh temporary folder published as KN_TSCLIENT_DIR. The rdp and remoteapp
// modes are expected to use it as the dialogs' start folder and as rdp_client.
class Styling : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        tsclient.reset(new QTemporaryDir);
        qputenv("KN_TSCLIENT_DIR", QFile::encodeName(tsclient->path()));
    }
    void TearDown() override
    {
        // The form is destroyed before the environment variable goes and the base fixture tears
        // down.
        form.reset();
        qunsetenv("KN_TSCLIENT_DIR");
        FormsTest::TearDown();
    }
    // Any earlier form is destroyed by the reset. The new one is shown and events are processed,
    // so its geometry is real before a test styles it.
    test_form& open_form()
    {
        form = std::make_unique<test_form>();
        Tdbs::set_main_form(form.get());
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // The grid's column colour after the form is styled, for one kept in the grid's own colour too.
    std::unique_ptr<test_form> form;
    std::unique_ptr<QTemporaryDir> tsclient;
};

// Helpers reading the palette roles the styling changes: Base for edit and grid backgrounds,
// WindowText for labels.
QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }
QColor text_colour(QWidget* w) { return w->palette().color(QPalette::WindowText); }

TEST_F(Styling, WithoutAThemeFontsCursorsLabelsDropDownsAndDialogsApply)
{
    // No theme() call, so the start-up runs unthemed.
    Tdbs& d = start_full();
    EXPECT_FALSE(d.theme_enabled);
    test_form& f = open_form();
    // Column 1 is set to the grid's own base colour, the case kept without a theme and also under
    // the dark theme.
    f.DBGrid1->setColumnColor(1, base(f.DBGrid1));
    const QColor edit_before = base(f.Edit1);
    // A copy taken before styling, to prove styling without a theme leaves the stored colours
    // alone.
    const auto wcolors = d.wcolors;
    d.boldlabels_hintlabels_menusinit(&f);

    // The user's font and the background colour ([General] bgcolor, white by default).
    EXPECT_EQ("Arial", f.font().family());
    EXPECT_EQ(10, f.font().pointSize());
    EXPECT_EQ(QColor(Qt::white), f.palette().color(QPalette::Window));
    // Steps of a theme do not happen: colours of edits, grid columns and stored colours stay.
    EXPECT_EQ(edit_before, base(f.Edit1));
    EXPECT_EQ(QColor(0xD0, 0xF2, 0xDF), f.DBGrid1->columnColor(0));
    EXPECT_EQ(wcolors, d.wcolors);
    // Cursors and drop-downs.
    for (QWidget* w : std::initializer_list<QWidget*>{f.CheckBox1, f.RadioButton1, f.ComboBox1, f.Button1, f.link})
        EXPECT_EQ(Qt::PointingHandCursor, w->cursor().shape()) << w->objectName().toStdString();
    EXPECT_EQ(10, f.ComboBox1->maxVisibleItems());
    EXPECT_EQ(5, f.Splitter1->handleWidth());
    EXPECT_EQ(5000, f.Button1->toolTipDuration());
    // Labels: one that fits gets no hint, one that does not shows its whole text as its hint.
    EXPECT_TRUE(f.fits->toolTip().isEmpty());
    EXPECT_FALSE(f.fits->property("kn_ellipsis").toBool());
    EXPECT_EQ(f.too_long->text(), f.too_long->toolTip());
    EXPECT_TRUE(f.too_long->property("kn_ellipsis").toBool());
    EXPECT_EQ("Ένα πολύ μεγάλο κείμενο ετικέτας", f.too_long->text());   // its text stays whole
    // A clickable label is blue ($00C45300) without a theme.
    EXPECT_EQ(QColor(0x00, 0x53, 0xC4), text_colour(f.link));
    // The header bar across the form: from the left edge, as wide as the form, moved up by 4, a blank in front.
    EXPECT_EQ(QRect(0, 96, f.width(), 20), f.header->geometry());
    EXPECT_EQ(" Παραγγελίες", f.header->text());
    EXPECT_TRUE(f.header->font().bold());
    EXPECT_EQ(qt_color(ui::style::sys::clBtnFace), f.header->palette().color(QPalette::Window));
    // After the form grows to 700, the header follows, so its width tracks the form's right edge.
    f.resize(700, 400);
    QApplication::processEvents();
    EXPECT_EQ(700, f.header->width());   // anchored at the right
    // Without debug, hints and menu captions stay.
    EXPECT_EQ("Save", f.Button1->toolTip());
    EXPECT_EQ("Εκτύπωση", f.N1->text());
    // Dialogs of a desktop session: places shown, the home folder.
    for (TOpenDialog* dlg : {static_cast<TOpenDialog*>(f.OpenDialog1), static_cast<TOpenDialog*>(f.SaveDialog1)}) {
        EXPECT_EQ(QDir::homePath() + "/", dlg->InitialDir);
        EXPECT_TRUE(dlg->PlacesBar);
        EXPECT_EQ(TOpenDialog::ofHideReadOnly | TOpenDialog::ofEnableSizing, dlg->Options);
        EXPECT_EQ(QDir(QDir::homePath()), dlg->directory());
    }
    // The start-up leaves debug at 0 in the program's settings.ini when none was set.
    EXPECT_EQ("0", read_ini(cur + "settings.ini", "General", "debug"));
}

TEST_F(Styling, DebugNamesInHintsAndMenus)
{
    // Set before start-up, so the data module reads debug mode on.
    ini("General", "debug", "1");
    Tdbs& d = start_full();
    test_form& f = open_form();
    d.boldlabels_hintlabels_menusinit(&f);
    EXPECT_EQ("Save (Button1)", f.Button1->toolTip());
    // Button2 had no hint, so it gets only its name in parentheses. The "OK" and "-" captions
    // below are expected unchanged.
    EXPECT_EQ("(Button2)", f.Button2->toolTip());
    EXPECT_EQ("Εκτύπωση (N1)", f.N1->text());
    EXPECT_EQ("OK", f.OK1->text());
    EXPECT_EQ("-", f.N2->text());
    // A label whose text fits shows its name only.
    EXPECT_EQ("(fits)", f.fits->toolTip());
    // Applied again, the names are appended again.
    d.boldlabels_hintlabels_menusinit(&f);
    EXPECT_EQ("Save (Button1) (Button1)", f.Button1->toolTip());
    EXPECT_EQ("Εκτύπωση (N1) (N1)", f.N1->text());
}

TEST_F(Styling, FileDialogFoldersFollowTheRunningMode)
{
    struct mode {
        const char* running_on;
        const char* id;
    };
    // Each mode needs a new data module, so dm is reset and started again. The personal settings
    // file is removed at the end so the next mode starts without the rdp_client value written
    // here.
    for (const mode m : {mode{"3", "rdp"}, mode{"1", "remoteapp"}, mode{"2", "webclient"}}) {
        SCOPED_TRACE(m.id);
        ini("General", "running_on", m.running_on);
        dm.reset();
        Tdbs& d = start_full();
        ASSERT_EQ(m.id, d.app_running_id);
        test_form& f = open_form();
        d.boldlabels_hintlabels_menusinit(&f);
        // The web client opens dialogs in the system temp folder, and rdp and remoteapp in the
        // client folder. The desktop case, checked earlier, uses the home folder.
        const QString expected = QString(m.id) == "webclient" ? QDir::tempPath() + "/" : tsclient->path() + "/";
        for (TOpenDialog* dlg : {static_cast<TOpenDialog*>(f.OpenDialog1), static_cast<TOpenDialog*>(f.SaveDialog1)}) {
            EXPECT_EQ(expected, dlg->InitialDir);
            EXPECT_FALSE(dlg->PlacesBar);
            EXPECT_EQ(TOpenDialog::ofHideReadOnly | TOpenDialog::ofNoChangeDir | TOpenDialog::ofNoNetworkButton |
                          TOpenDialog::ofDontAddToRecent,
                      dlg->Options);
            // The dialog's child named sidebar must exist and be hidden, matching PlacesBar being
            // false.
            QWidget* places = dlg->findChild<QWidget*>("sidebar");
            ASSERT_NE(nullptr, places);
            EXPECT_TRUE(places->isHidden());
        }
        // The rdp folder is read (and its default written) only outside desktop and web client.
        EXPECT_EQ(QString(m.id) == "webclient" ? QString() : tsclient->path() + "/",
                  personal_value("General", "rdp_client"));
        QFile::remove(tempcur + "settings.ini");
    }
}

TEST_F(Styling, ALightThemeChangesNoStoredColour)
{
    theme("light");
    Tdbs& d = start_full();
    ASSERT_TRUE(d.theme_enabled);
    EXPECT_FALSE(d.IsColorDark_);
    ASSERT_NE(nullptr, ui::style::active());
    // The start-up took the style's colours.
    EXPECT_EQ(0x00FFFFFFu, d.bgcolor);          // clWindow
    // Colours are held as 0x00BBGGRR. So 0x00D77800 is red 0x00, green 0x78, blue 0xD7, the same
    // value the grid's highlight shows below as QColor(0x00, 0x78, 0xD7).
    EXPECT_EQ(0x00D77800u, d.hlcolor);          // clHighlight #0078D7
    EXPECT_EQ(0x00FFFFFFu, d.font_.Color);      // clHighlightText
    EXPECT_EQ(QColor(0xF0, 0xF0, 0xF0), QApplication::palette().color(QPalette::Window));   // scPanel
    test_form& f = open_form();
    // Copies of the stored and on-screen keyboard colours, which a light theme must not alter when
    // styling.
    const auto wcolors = d.wcolors;
    const auto kbd = d.virtual_keyboard_colors;
    d.boldlabels_hintlabels_menusinit(&f);
    EXPECT_EQ(wcolors, d.wcolors);
    EXPECT_EQ(kbd, d.virtual_keyboard_colors);
    EXPECT_EQ(QColor(0xD0, 0xF2, 0xDF), f.DBGrid1->columnColor(0));
    EXPECT_EQ(QColor(0, 0xFF, 0), f.Shape1->brushColor());
    // Edit boxes in the style's window colours, the header bar in its dark 3-D shadow.
    EXPECT_EQ(QColor(Qt::white), base(f.Edit1));
    EXPECT_EQ(QColor(0xB4, 0xB4, 0xB4), f.header->palette().color(QPalette::Window));
    // The link colour is the same as without a theme: 0x00C45300 read as BGR gives QColor(0x00,
    // 0x53, 0xC4).
    EXPECT_EQ(QColor(0x00, 0x53, 0xC4), text_colour(f.link));
    EXPECT_EQ(QColor(0x00, 0x78, 0xD7), f.DBGrid1->palette().color(QPalette::Highlight));   // the active row
    // url_link_color writes the stored value as eight hex digits after #, here 00C45300, not as
    // #RRGGBB.
    EXPECT_EQ("<A href=\"https://example.org\"><FONT color=\"#00C45300\">Βοήθεια</FONT></A>",
              d.url_link_color("https://example.org", "Βοήθεια"));
}

TEST_F(Styling, ADarkThemeLightensColoursOfTheirOwn)
{
    theme("dark");
    Tdbs& d = start_full();
    ASSERT_TRUE(d.theme_enabled);
    ASSERT_TRUE(d.IsColorDark_);
    test_form& f = open_form();
    // Read before styling, so it is the grid's own base colour.
    const QColor grid_own = base(f.DBGrid1);
    f.DBGrid1->setColumnColor(1, grid_own);   // the grid's own colour: kept
    const auto wcolors = d.wcolors;
    d.boldlabels_hintlabels_menusinit(&f);
    // Column 0's own colour is lightened to luminance 100, while column 1, holding the grid's own
    // colour, is kept.
    EXPECT_EQ(qt_color(with_luminance(0x00DFF2D0, 100)), f.DBGrid1->columnColor(0));
    EXPECT_EQ(grid_own, f.DBGrid1->columnColor(1));
    // Every stored colour is expected to be lightened at luminance 100, index by index.
    for (size_t i = 0; i < wcolors.size(); ++i)
        EXPECT_EQ(with_luminance(wcolors[i], 100), d.wcolors[i]) << i;
    // The edit box: the style's window colour, then lightened.
    EXPECT_EQ(qt_color(with_luminance(0x002B2B2B, 100)), base(f.Edit1));
    EXPECT_EQ(QColor(0xE6, 0xE6, 0xE6), f.Edit1->palette().color(QPalette::Text));
    EXPECT_EQ(qt_color(with_luminance(0x0000FF00, 100)), f.Shape1->brushColor());
    EXPECT_EQ(qt_color(with_luminance(0x00000000, 100)), f.Shape1->penColor());
    // A clickable label: the link colour at luminance 200.
    EXPECT_EQ(qt_color(with_luminance(0x00C45300, 200)), text_colour(f.link));
    // Zero-padded to eight uppercase hex digits, matching the format url_link_color writes under
    // the dark theme.
    const QString hex = QStringLiteral("%1").arg(with_luminance(0x00C45300, 200), 8, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ("<A href=\"u\"><FONT color=\"#" + hex + "\">t</FONT></A>", d.url_link_color("u", "t"));
    // Under the dark theme, a second argument of 1 gives luminance 100 and 7 gives 200.
    EXPECT_EQ(with_luminance(0x00123456, 100), d.Bright_if_dark(0x00123456, 1));
    EXPECT_EQ(with_luminance(0x00123456, 200), d.Bright_if_dark(0x00123456, 7));
}

TEST_F(Styling, ApplyingTwiceKeepsTheLookButTheHeaderBarAndDebugNames)
{
    theme("dark");
    Tdbs& d = start_full();
    test_form& f = open_form();
    d.boldlabels_hintlabels_menusinit(&f);
    // A snapshot of everything styling touches except the header bar: each widget's colours, font,
    // cursor, hint and top edge, the grid's column colours, the shape's brush, the dialog folder
    // and the stored colours. Equal snapshots mean a second run did not lighten anything twice.
    auto look = [&] {
        QStringList out;
        for (QWidget* w : f.findChildren<QWidget*>()) {
            if (w == f.header)
                continue;
            const QPalette p = w->palette();
            out << w->objectName() + "|" + p.color(QPalette::Window).name() + p.color(QPalette::WindowText).name() +
                       p.color(QPalette::Base).name() + p.color(QPalette::Text).name() + "|" + w->font().toString() +
                       "|" + QString::number(w->cursor().shape()) + "|" + w->toolTip() + "|" +
                       QString::number(w->geometry().top());
        }
        for (int c = 0; c < 2; ++c)
            out << f.DBGrid1->columnColor(c).name();
        out << f.Shape1->brushColor().name() << f.OpenDialog1->InitialDir;
        for (quint32 c : d.wcolors)
            out << QString::number(c);
        return out;
    };
    const QStringList once = look();
    // The header is recorded apart because it still moves: each run lifts it by 4 more and puts
    // one more blank in front.
    const int header_top = f.header->y();
    d.boldlabels_hintlabels_menusinit(&f);
    EXPECT_EQ(once, look());
    EXPECT_EQ(header_top - 4, f.header->y());
    EXPECT_EQ("  Παραγγελίες", f.header->text());
}

TEST_F(Styling, ThemeColoursAreStoredAndTheDarkThemeGreysThePreviewToolbar)
{
    struct c {
        const char* theme;
        bool grey;
    };
    // "Carbon" has no style file here, so like "" it falls back to system colours. dm and the
    // active style are reset each time so nothing leaks from the theme before.
    for (const c k : {c{"dark", true}, c{"light", false}, c{"", false}, c{"Carbon", false}}) {
        SCOPED_TRACE(k.theme);
        dm.reset();
        ui::style::reset();
        theme(k.theme);
        Tdbs& d = start_full();
        report::Report rep;
        report::PreviewWindow w(rep);
        w.show();
        QApplication::processEvents();
        const QColor bar = w.printButton()->parentWidget()->palette().color(QPalette::Window);
        // Only the dark theme paints the preview toolbar grey 0x808080; the others use the data
        // module's background.
        EXPECT_EQ(k.grey ? QColor(0x80, 0x80, 0x80) : qt_color(d.bgcolor), bar);
        // Ten toolbar images come from the data module's image list: print is image 30.
        ASSERT_EQ(56u, d.ImageList.size());
        EXPECT_EQ(d.ImageList[30].cacheKey(), d.preview_toolbar_images[1].cacheKey());
        EXPECT_EQ(d.ImageList[52].cacheKey(), d.preview_toolbar_images[25].cacheKey());
        EXPECT_FALSE(w.printButton()->icon().isNull());
        EXPECT_EQ(d.ImageList[30].pixmap(16, 16).toImage(), w.printButton()->icon().pixmap(16, 16).toImage());
        // The five keys the theme sets, in decimal.
        const QString theme = k.theme;
        // The expected first keyboard colour per theme. It is stored as a signed 32-bit decimal,
        // so the value is converted the same way before comparing.
        const quint32 kbd0 = theme == "dark" ? 0x00454545u : theme == "light" ? 0x00DBCDBFu
                             : theme.isEmpty() ? 0x00AEFFFDu : ui::style::sys::clInactiveCaption;
        EXPECT_EQ(QString::number(qint32(kbd0)), personal_value("general_colors", "kbd_color_0"));
        EXPECT_EQ(QString::number(qint32(d.wcolors[0])), personal_value("general_colors", "color_0"));
        EXPECT_EQ(kbd0, d.virtual_keyboard_colors[0]);
        if (theme == "dark") {
            EXPECT_EQ(0x003A3A3Au, d.wcolors[1]);   // scGenericGradientBase
            EXPECT_EQ(0x00D0D0D0u, d.wcolors[4]);   // sfGridItemFixedNormal
            EXPECT_EQ(0x00804A25u, d.wcolors[7]);   // scButtonPressed
        }
        if (theme.isEmpty())
            EXPECT_EQ(ui::style::sys::clWindowText, d.wcolors[7]);
    }
}

TEST_F(Styling, AThemeThatCannotBeUsedLeavesTheProgramUnthemedWithOneLogLine)
{
    // Logging is turned on so each refused style leaves a line to count.
    ini("General", "Logs", "1");
    struct c {
        const char* name;
        QByteArray contents;   // empty: no file
        const char* reason;
    };
    // The "old" contents give their length, 12, because they begin with a zero byte that would
    // otherwise end the string.
    const c cases[] = {
        {"missing", {}, "no such file"},
        {"old", QByteArray("\x00\x01VSF binary", 12), "does not begin"},
        {"partial", "kn-style 1\n[system]\nclWindow = #FFFFFF\n", "is missing"},
        {"typo", "kn-style 1\n[system]\nclWindw = #FFFFFF\n", "line 3"},
        {"badcolour", "kn-style 1\n[style]\nscPanel = white\n", "not a colour"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        dm.reset();
        ui::style::reset();
        const QPalette before = QApplication::palette();
        // The missing case writes nothing, so the loader finds no file.
        if (!k.contents.isEmpty()) {
            QFile f(cur + "images/" + k.name + ".vsf");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(k.contents);
        }
        theme(k.name);
        Tdbs& d = start_full();
        // A refused style must not surface as an unhandled error, must leave no theme active and
        // must leave the application palette as it was.
        EXPECT_TRUE(d.last_unhandled.isEmpty()) << d.last_unhandled.toStdString();
        EXPECT_FALSE(d.theme_enabled);
        EXPECT_EQ(nullptr, ui::style::active());
        EXPECT_EQ(before, QApplication::palette());
        // The log file goes on from the earlier cases: this case's line names its own file.
        int lines = 0;
        for (const QString& l : d.LogDisk->LogLines())
            if (l.contains("Visual style not loaded") && l.contains("/" + QString(k.name) + ".vsf")) {
                ++lines;
                EXPECT_TRUE(l.contains(k.reason)) << l.toStdString();
            }
        EXPECT_EQ(1, lines);
        // The start-up went on to its end: a theme name without its style keeps the system colours.
        EXPECT_EQ(QString::number(qint32(ui::style::sys::clInactiveCaption)), personal_value("general_colors", "kbd_color_0"));
    }
    // No theme chosen: no line.
    auto style_lines = [](Tdbs& d) { return d.LogDisk->LogLines().filter("Visual style").size(); };
    const qsizetype before = style_lines(*dm);
    dm.reset();
    theme("");
    Tdbs& d = start_full();
    EXPECT_EQ(before, style_lines(d));
}

TEST(StyleFile, TheShippedThemesAreCompleteAndAUnreadableFileIsRefused)
{
    // Each shipped file must load. Only dark's scPanel is dark, and its system section must hold
    // as many colours as there are system names.
    for (const char* t : {"light", "dark"}) {
        QString error;
        const auto s = ui::style::load(QString(KN_SOURCE_DIR) + "/images/" + t + ".vsf", &error);
        ASSERT_TRUE(s.has_value()) << error.toStdString();
        EXPECT_EQ(QString(t) == "dark", is_dark(s->color("scPanel")));
        EXPECT_EQ(ui::style::system_names().size(), qsizetype(s->system.size()));
    }
    QTemporaryDir dir;
    const QString locked = dir.path() + "/locked.vsf";
    QFile::copy(QString(KN_SOURCE_DIR) + "/images/light.vsf", locked);
    // With every permission removed the copy should be unreadable. When it can still be opened,
    // the refusal check is skipped.
    QFile::setPermissions(locked, QFileDevice::Permissions{});
    QString error;
    if (!QFile(locked).open(QIODevice::ReadOnly)) {   // root reads any file
        EXPECT_FALSE(ui::style::load(locked, &error).has_value());
        EXPECT_TRUE(error.contains("locked.vsf"));
    }
    EXPECT_FALSE(ui::style::load(dir.path() + "/none.vsf", &error).has_value());
    // Colours are #RRGGBB in the file, 0x00BBGGRR in the program.
    const auto s = ui::style::parse("kn-style 1\n[system]\n" + QByteArray("clWindow = #123456\n"), "x.vsf", &error);
    EXPECT_FALSE(s.has_value());
    EXPECT_TRUE(error.contains("is missing"));
}

}  // namespace
