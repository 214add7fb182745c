// The desk's start-up: its settings, the document-type check, the print sheets and line widths, and the
// remembered login of its data module.
#include "tests/desk/desk_support.h"

#include "desk/core/qvmtools_desk.h"

#include "common/qvmtools.h"
#include "tests/support/test_support.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace desktest;

namespace {

// Every test here begins with the document-type setting at "5", which passes the desk's
// document-type check; tests that need another value overwrite it before start_desk().
class DeskStart : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        personal("dirarovuzur", "parastatika", "5");
    }
    void stations(const QList<int>& keys)
    {
        // Each key becomes one station row with a title built from the key, printer 'PDF', one
        // copy and barcode 0. The keys need not be consecutive, which OneSheetPerStation relies on
        // with 1, 4 and 100000.
        for (int k : keys)
            exec(QStringLiteral(R"(insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (%1, 'Σταθμός %1', 'PDF', 1, 0))")
                     .arg(k));
    }
};

TEST_F(DeskStart, FirstRunWritesEveryDeskSettingWithItsDefault)
{
    start_desk();
    open_desk();
    struct row {
        const char* section;
        const char* key;
        const char* def;
    };
    // Each row pairs a key with its expected default. An empty default must still appear as the
    // key, an equals sign and CRLF, so an absent key fails the file check below.
    const row rows[] = {
        {"dirarovuzur", "fastreports", "1"},       {"dirarovuzur", "addons_product", "1"},
        {"dirarovuzur", "paraggeliapelath", "1"},  {"dirarovuzur", "subtractchar", "0"},
        {"dirarovuzur", "last_digits_in_frame", "0"}, {"dirarovuzur", "customer_data", "1"},
        {"dirarovuzur", "showprice", "1"},         {"dirarovuzur", "showcategory", "0"},
        {"General", "hidetopmenu", "0"},           {"dirarovuzur", "ektypvsh_fontname", "Lucida Console"},
        {"dirarovuzur", "ektypvsh_fontcharset", "1"}, {"dirarovuzur", "ektypvsh_fontsize", "9"},
        {"dirarovuzur", "ektypvsh_fontstyle", "1"}, {"dirarovuzur", "qvm_logo", "1"},
        {"dirarovuzur", "print_user", "0"},        {"dirarovuzur", "order_lines", ""},
        {"main", "dromologhshxvroi_sel", ""},      {"main", "dirarovuzur_pos", ""},
    };
    const QString file = tempcur + "settings.ini";
    const QString text = QString::fromUtf8(kntest::readFile(file));
    for (const row& r : rows) {
        SCOPED_TRACE(r.key);
        // The raw-text check ignores the section, so it tells rows apart only because no two rows
        // share a key. For example, {"dirarovuzur", "ektypvsh_fontsize", "9"} needs
        // "ektypvsh_fontsize=9\r\n" in the file.
        EXPECT_TRUE(text.contains(QStringLiteral("%1=%2\r\n").arg(QLatin1String(r.key), QString::fromUtf8(r.def))));
        EXPECT_EQ(personal_value(r.section, r.key), QString::fromUtf8(r.def));
    }
    EXPECT_EQ(read_ini(cur + "settings.ini", "pvlhseis", "addon_prefix"), "|--");
    // The generator query is compared as exact text, trailing semicolon included.
    EXPECT_EQ(dm->telosQ->sql().text(), R"(select gen_id("gen_pvlhseis_id", 0) as pvid from RDB$DATABASE;)");
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer2->isActive());
    EXPECT_TRUE(form->Timer3->isActive());
    // The "5" written in SetUp must reach parastatikasql unchanged.
    EXPECT_EQ(form->parastatikasql, "5");
}

TEST_F(DeskStart, HiddenTopMenuLeavesTheMarkingAndTheTemplateEntries)
{
    // Settings are read when the desk starts, so this one is written before start_desk().
    personal("General", "hidetopmenu", "1");
    start_desk();
    open_desk();
    EXPECT_FALSE(form->N33->isVisible());
    EXPECT_FALSE(form->N16->isVisible());
    EXPECT_TRUE(form->N1->isVisible());
    EXPECT_TRUE(form->N2->isVisible());
}

// A value that reads as no switch or number: one box naming the key and the value, a log line, and the key's
// default; the desk starts its timers all the same.
TEST_F(DeskStart, UnreadableSettingIsSaidAndItsDefaultUsed)
{
    struct row {
        const char* section;
        const char* key;
        const char* value;
        const char* default_;
    };
    // In the order the desk reads them.
    const row rows[] = {
        {"dirarovuzur", "last_digits_in_frame", "2x", "0"},
        {"dirarovuzur", "showprice", "yes", "1"},
        {"General", "hidetopmenu", "on", "0"},
        {"dirarovuzur", "ektypvsh_fontsize", "abc", "9"},
    };
    // All four bad values are written before one start, so a single start must report each of
    // them.
    for (const row& r : rows)
        personal(r.section, r.key, r.value);
    ini("General", "Logs", "1");
    start_desk();
    open_desk();
    EXPECT_TRUE(form->showprice);
    EXPECT_EQ(form->ektypvsh_fontsize, 9);
    EXPECT_EQ(form->ticket_font.pointSize(), 9);
    EXPECT_FALSE(form->last_digits_in_frame);
    // "on" is not accepted for hidetopmenu, so its default 0 applies and N33 stays visible.
    EXPECT_TRUE(form->N33->isVisible());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer2->isActive());
    const QList<msgbox::Record> shown = other_boxes();
    // Exactly one box per bad row. The loop pairs box i with row i, which holds only because the
    // rows follow the desk's reading order.
    ASSERT_EQ(shown.size(), 4);
    const QString log = log_text();
    for (int i = 0; i < 4; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.key);
        const QString said = shown[i].text;
        // For the first row, the box must contain "[dirarovuzur] last_digits_in_frame", «2x» and
        // «0».
        EXPECT_TRUE(said.contains(QStringLiteral("[%1] %2").arg(r.section, r.key))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("«%1»").arg(r.value))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("«%1»").arg(r.default_))) << said.toStdString();
        EXPECT_TRUE(log.contains(said)) << log.toStdString();
        // The value stays for the shop to correct.
        EXPECT_EQ(personal_value(r.section, r.key), r.value);
    }
}

using DeskStartDeath = DeskStart;

TEST_F(DeskStartDeath, BlankDocumentTypesEndTheProgramAfterTheirMessage)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test program,
    // so this test's setup runs again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A value of spaces only counts as blank.
    personal("dirarovuzur", "parastatika", "  ");
    start_desk();
    // The program must end with code 0, and the third argument is a regular expression matched
    // against the error output.
    EXPECT_EXIT(
        {
            boxes.reset();   // the box goes to the error output and answers OK
            open_desk();
        },
        testing::ExitedWithCode(0), "Πρέπει να ορίσεις τα παραστατικά");
}

TEST_F(DeskStartDeath, MalformedDocumentTypesEndTheProgramNamingTheSetting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The value holds parentheses and an or-clause rather than a plain list of numbers. The
    // expected pattern escapes the parentheses so they match literally.
    personal("dirarovuzur", "parastatika", "5) or (1=1");
    start_desk();
    EXPECT_EXIT(
        {
            boxes.reset();
            open_desk();
        },
        testing::ExitedWithCode(0), "parastatika .*5\\) or \\(1=1");
}

// A sheet for each station there is, not for every number up to the highest key (a key of 100 000 made
// 100 001 sheets).
TEST_F(DeskStart, OneSheetPerStation)
{
    start_desk();
    open_desk();
    // With no station rows the highest key is 0 and no sheet exists.
    EXPECT_EQ(form->max_printer_id, 0);
    EXPECT_TRUE(form->fylloektypvshs.empty());
    // Destroying the form makes the next open_desk() build a new one that reads the stations added
    // below.
    form.reset();

    stations({1, 4, 100000});
    open_desk();
    EXPECT_EQ(form->max_printer_id, 100000);
    std::vector<int> keys;
    for (const auto& [key, sheet] : form->fylloektypvshs) {
        keys.push_back(key);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->width(), 1000);
        EXPECT_EQ(sheet->lineWrapMode(), QTextEdit::NoWrap);
        EXPECT_TRUE(sheet->toPlainText().isEmpty());
    }
    EXPECT_EQ(keys, (std::vector<int>{1, 4, 100000}));
}

TEST_F(DeskStart, StationKeyChosenInTheSettingsPositionsTheStationTable)
{
    // Stations are inserted after start_desk() but before open_desk(), so the row with key 2
    // exists when the table is positioned.
    personal("main", "dromologhshxvroi_sel", "2");
    start_desk();
    stations({1, 2, 3});
    open_desk();
    EXPECT_EQ(dm->dromologhshxvroi->fieldByName("Aa").asInteger(), 2);
}

TEST_F(DeskStart, LineWidthsOfAMonospacedFontAndSubtractchar)
{
    personal("dirarovuzur", "ektypvsh_fontname", "DejaVu Sans Mono");
    personal("dirarovuzur", "ektypvsh_fontsize", "8");
    personal("dirarovuzur", "subtractchar", "5");
    start_desk();
    open_desk();
    EXPECT_EQ(form->ticket_font.family(), "DejaVu Sans Mono");
    QFont f("DejaVu Sans Mono");
    f.setPointSize(8);
    f.setBold(true);
    // The expected widths are recomputed with the same bold font, at 8 points and at double size.
    // For example, an advance of 7 px gives 264 / 7 = 37, so charnumber is 37 - 1 - 5 = 31. An
    // advance of 14 px at size 16 gives 264 / 14 = 18, so bigcharnumber is 17. Subtractchar lowers
    // only the normal width.
    const int w = QFontMetrics(f, form.get()).horizontalAdvance('#');
    f.setPointSize(16);
    const int big = QFontMetrics(f, form.get()).horizontalAdvance('#');
    // Guards the integer divisions below against a zero advance.
    ASSERT_GT(w, 0);
    EXPECT_EQ(form->charnumber, 264 / w - 1 - 5);
    EXPECT_EQ(form->bigcharnumber, 264 / big - 1);
}

TEST_F(DeskStart, MissingTicketFontFallsBackToAnInstalledMonospacedFontOnce)
{
    start_desk();   // the default "Lucida Console" is not installed here
    open_desk();
    EXPECT_TRUE(QFontInfo(form->ticket_font).fixedPitch());
    EXPECT_NE(form->ticket_font.family(), "Lucida Console");
    // The fallback font's advance is not known beforehand, so only a lower bound is checked here.
    EXPECT_GT(form->charnumber, 20);
    // Two further calls must leave charnumber as the formula gives it for the fallback font
    // itself.
    form->prepare_sheets();
    form->prepare_sheets();
    // Logging is off in these folders; the fallback is said once on the warning output (checked by hand), and
    // the widths stay those of a fixed-pitch font.
    EXPECT_EQ(form->charnumber, 264 / QFontMetrics(form->ticket_font, form.get()).horizontalAdvance('#') - 1);
}

// ---- the remembered login --------------------------------------------------------------------------------

class DeskLogin : public DeskStart {
protected:
    // Logging is on for every login test, because login_line() searches the log files.
    void SetUp() override
    {
        DeskStart::SetUp();
        ini("General", "Logs", "1");
    }
    // Inserts, over its own connection to main_db, rights row 7 and two users that point to it.
    // The second name is exactly ten characters long, which
    // NameOverTenCharactersMatchesOnlyItsFirstTen relies on.
    void users()
    {
        kndb::Connection c;
        c.setDatabase(main_db);
        c.connect();
        c.execSQL(R"(insert into "dikaivmata" ("Aa") values (7))");
        c.execSQL(R"(insert into "xrhstes" ("Aa", "Onoma", "Kvdikos", "Dikaivmata", "Pelaths", "Email") values (1, 'maria', '1111', 7, 55, 'm@example.com'))");
        c.execSQL(R"(insert into "xrhstes" ("Aa", "Onoma", "Kvdikos", "Dikaivmata", "Pelaths", "Email") values (2, 'nikolaos12', '2222', 7, 56, 'n@example.com'))");
    }
    // Name and password are both scrambled with shift_crypt under key, which defaults to
    // windows_user(). Any other key stores text the desk decodes differently, as
    // LoginScrambledWithAnotherUsersNameMatchesNobody shows.
    void remember(const QString& name, const QString& password, const QString& key = windows_user())
    {
        company(user + ".prv", "username", shift_crypt(name, key, 0));
        company(user + ".prv", "password", shift_crypt(password, key, 0));
    }
    QStringList log_lines() const
    {
        QStringList out;
        // Searches appdata recursively for every .log file, so the tests do not depend on where
        // the log is written.
        QDirIterator it(appdata.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QString::fromUtf8(kntest::readFile(it.next())).split('\n', Qt::SkipEmptyParts);
        return out;
    }
    bool login_line(const QString& begins) const
    {
        for (const QString& l : log_lines())
            if (l.section('|', 1).startsWith(begins + "||Είσοδος|2307"))
                return true;
        return false;
    }
};

TEST_F(DeskLogin, NoRememberedLoginWritesTheKeysEmptyAndFindsNobody)
{
    users();
    start_desk();
    // With no remembered login, both keys are written empty. The raw-text checks require the
    // literal "key=" and CRLF lines, not merely an empty read.
    EXPECT_EQ(read_ini(tempcur + user + ".prv", "Login", "username"), "");
    EXPECT_TRUE(QString::fromUtf8(kntest::readFile(tempcur + user + ".prv")).contains("username=\r\n"));
    EXPECT_TRUE(QString::fromUtf8(kntest::readFile(tempcur + user + ".prv")).contains("password=\r\n"));
    // A user_aa of -1 means no row matched, and the end timer runs.
    EXPECT_EQ(dm->user_aa, -1);
    EXPECT_TRUE(dm->terminate_->isActive());
    EXPECT_TRUE(login_line("maria"));   // the row the users table stands on
}

TEST_F(DeskLogin, RightNameAndCodeSetEveryUserField)
{
    users();
    remember("maria", "1111");
    start_desk();
    EXPECT_EQ(dm->user_, "maria");
    EXPECT_EQ(dm->pass_, "1111");
    EXPECT_EQ(dm->user_aa, 1);
    EXPECT_EQ(dm->user_id, 55);
    EXPECT_EQ(dm->user_email, "m@example.com");
    // user_password comes from the table and pass_ from the remembered file. They are equal here,
    // but the wrong-code test below separates them.
    EXPECT_EQ(dm->user_password, "1111");
    EXPECT_EQ(dm->dikaivmata->fieldByName("Aa").asInteger(), 7);
    EXPECT_FALSE(dm->terminate_->isActive());
    EXPECT_TRUE(login_line("maria"));
}

TEST_F(DeskLogin, WrongCodeSetsTheFieldsAndStartsTheEndTimerWhichTheDeskIgnores)
{
    users();
    remember("maria", "9999");
    start_desk();
    EXPECT_EQ(dm->user_aa, 1);
    // The row is still chosen by name, so user_aa is 1 and user_password is the table's "1111",
    // while the end timer runs because the code differs.
    EXPECT_EQ(dm->user_password, "1111");
    EXPECT_TRUE(dm->terminate_->isActive());
    // Once the desk's window shows, the timer stops without ending anything.
    open_desk();
    form->show();
    // Calling the handler directly after show() stands for the timer firing while the window is
    // visible.
    dm->terminate_Timer();
    EXPECT_FALSE(dm->terminate_->isActive());
}

TEST_F(DeskLogin, NameOverTenCharactersMatchesOnlyItsFirstTen)
{
    users();
    remember("nikolaos12345", "2222");
    start_desk();
    // Only the first ten characters take part in the match, so "nikolaos12345" finds row 2. The
    // end timer still runs, and user_ keeps the full remembered name.
    EXPECT_EQ(dm->user_aa, 2);   // "nikolaos12" is the row
    EXPECT_TRUE(dm->terminate_->isActive());
    EXPECT_EQ(dm->user_, "nikolaos12345");
}

TEST_F(DeskLogin, EmptyUsersTableReadsNoLoginFile)
{
    // users() is not called here, so the users table stays empty.
    remember("maria", "1111");
    start_desk();
    EXPECT_EQ(dm->user_, "");
    EXPECT_EQ(dm->pass_, "");
    EXPECT_EQ(dm->user_aa, -1);
    EXPECT_TRUE(login_line(""));
}

TEST_F(DeskLogin, LoginScrambledWithAnotherUsersNameMatchesNobody)
{
    users();
    // The desk reads the login with its own key, so the text scrambled under "someone_else"
    // decodes to another name and no row matches.
    remember("maria", "1111", "someone_else");
    start_desk();
    EXPECT_EQ(dm->user_aa, -1);
    EXPECT_TRUE(dm->terminate_->isActive());
    EXPECT_NE(dm->user_, "maria");
}

TEST_F(DeskLogin, SeventhParameterDoesNotChangeTheLoginFile)
{
    users();
    remember("maria", "1111");
    // The company of the seventh parameter's file is this folder's database as well.
    company(user + "_shop2.prv", "xrhshetairia", "");
    install_desk_startup();
    start(dmtest::args7("shop2"));
    // User row 1 matching shows the login still came from the file remember() wrote, not from the
    // seventh parameter's file, which holds no username.
    EXPECT_EQ(dm->user_aa, 1);
}

} // namespace

#include "tests/support/firebird_server.h"

namespace {

// A server that is shut down answers the desk's next statement with "connection shutdown" (code -902): the
// running desk takes it for a lost connection, passes it to the caller and shows nothing.
TEST_F(DeskStart, ServerShutdownPassesToTheCallerWithoutABox)
{
    kntest::FirebirdServer server;
    const QString why = use_server(server);
    // A non-empty reason from use_server skips the test instead of failing it.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    start_desk();
    open();
    // The tick against the running server leaves prevage at 0.
    form->Timer1Timer();
    ASSERT_EQ(form->prevage, 0);   // a fresh ERP: no sale yet
    server.stop();
    // Every tick after the stop gives -1, so repeated failures keep the same result and raise no
    // box.
    for (int i = 0; i < 3; ++i) {
        form->Timer1Timer();
        EXPECT_EQ(form->prevage, -1);
    }
    EXPECT_TRUE(other_boxes().isEmpty()) << other_boxes().value(0).text.toStdString();
    // An empty string from restart() means the server is back. The next tick reads 0 again on the
    // same form.
    ASSERT_TRUE(server.restart().isEmpty());
    form->Timer1Timer();
    EXPECT_EQ(form->prevage, 0);
    dm.reset();   // its shutdown reaches the server while it runs
}

} // namespace

#include "common/qvmclock.h"
#include "platform/ui/trayicon.h"

namespace {

TEST_F(DeskStart, TwoEscapesWithinTheWindowCloseAndTheTrayExitSavesPlaceAndLayout)
{
    ini("General", "Logs", "1");
    start_desk();
    open_desk();
    form->show();
    QApplication::processEvents();
    // The manual clock makes the gap between the two presses exactly 300 ms, inside the 0.432 s
    // window named below.
    qvmclock::manual clock(QDateTime::currentDateTime());
    reset_slow_enough();
    form->N3Click();             // the first Esc only arms
    EXPECT_TRUE(form->isVisible() && !form->isMinimized());
    clock.advance_ms(300);
    form->N3Click();             // the second within 0.432 s closes: to the notification area
    EXPECT_TRUE(!form->isVisible() || form->isMinimized());
    form->TrayIconClick();
    EXPECT_TRUE(form->isVisible());

    form->N4Click();
    EXPECT_EQ(form->closeaction, Tmaindirarovuzur::close_action::free);
    // Only the length of the saved position is checked, not its content.
    EXPECT_EQ(personal_value("main", "dirarovuzur_pos").size(), 22);
    EXPECT_TRUE(QFileInfo::exists(tempcur + "pa_lista.ini"));
    EXPECT_TRUE(log_text().contains("||Έξοδος|313"));
}

TEST_F(DeskStart, TheOperatorsGridLayoutLastsThroughEveryReloadAndIsSavedAsItStands)
{
    start_desk();
    // The number column first, the quantity hidden, every width the operator's own (the date and the number
    // wide enough that the start does not widen them).
    const QString saved = "2:95|0:210|1:30|3:-1|4:180|5:100|6:60|7:70|8:80|";
    // Pairs of column and width in display order, with -1 marking the hidden quantity column. This
    // string must come back unchanged through every step below.
    ini_value(tempcur + "pa_lista.ini", "Width", "col", saved, save);
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    line(sale(5, QDateTime::currentDateTime().addSecs(-120), c, 17), pizza, "Μαργαρίτα", 2, 1);
    open_desk();
    QHeaderView* header = form->DBGrid2->horizontalHeader();
    // The layout must be exactly the saved string right after opening, before any data is loaded.
    EXPECT_EQ(Tdbs::grid_layout(header).toStdString(), saved.toStdString()) << "as restored";

    form->calc_para();   // the first reload fills the grid
    QApplication::processEvents();
    ASSERT_EQ(form->DBGrid2->model()->rowCount(), 1);
    EXPECT_EQ(Tdbs::grid_layout(header).toStdString(), saved.toStdString()) << "after the first reload";

    // The operator widens the description; a new sale is polled for and printed by the tick.
    header->resizeSection(4, 222);
    const QString widened = "2:95|0:210|1:30|3:-1|4:222|5:100|6:60|7:70|8:80|";
    line(sale(5, QDateTime::currentDateTime().addSecs(-60), c, 18), pizza, "Σαλάτα", 1, QVariant());
    // The poll, the tick and the reload each run once, and the widened width must survive all
    // three.
    form->Timer1Timer();
    form->Timer2Timer();
    form->refrClick();
    QApplication::processEvents();
    EXPECT_EQ(form->DBGrid2->model()->rowCount(), 2);
    EXPECT_EQ(Tdbs::grid_layout(header).toStdString(), widened.toStdString()) << "after the poll, the tick and the reload";

    form->N4Click();
    // On exit the layout as it now stands, not the one restored at start, is written back.
    EXPECT_EQ(ini_value(tempcur + "pa_lista.ini", "Width", "col", QString(), restore).toStdString(), widened.toStdString());
}

TEST_F(DeskStart, HelpOpensTheLanguagesDeliveryOrdersPage)
{
    start_desk();
    open_desk();
    EXPECT_EQ(form->help_address(), "https://www.example.com/help/el/delivery-orders");
}

} // namespace
