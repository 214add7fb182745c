// The settings half of the data module's start-up, whole, against the demo database in a program folder of its
// own: the settings it writes back, the fields it sets, the weekly index statistics and the clock check.
#include "tests/datamodule_errors/dm_support.h"

#include "common/qvmtools.h"
#include "tests/support/erp_fixture.h"
#include "tests/support/test_support.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QTableView>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh database and a program folder rooted in its own temporary directory, set
// up from that database's path before the test body runs.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp = std::make_unique<kntest::ErpDatabase>(true);
        // The trailing slash matters: the tests append "images/..." straight onto root, so the
        // expected logo path only matches when root ends in '/'.
        p.root = dir.path() + "/prog/";
        p.db = erp->path();
        p.prepare(erp->path());
    }
    QTemporaryDir dir;
    std::unique_ptr<kntest::ErpDatabase> erp;
    dmtest::program p;
};

// Packs a colour with red in the low byte, the form the module's colour fields are compared in:
// red 0x12, green 0x34, blue 0x56 give 0x00563412.
quint32 win(const QColor& c) { return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16; }

// Keeps the lines that end with end, in their original order; no match gives an empty list.
QStringList lines_ending(const QStringList& lines, const QString& end)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.endsWith(end))
            out << l;
    return out;
}

// Reads one key of the database-only rows (pc 'db_only', root 'db') straight from the settings
// table through the given connection, not through the module.
QString db_only_value(kndb::Connection& c, const QString& key)
{
    return c.selectValue("select \"initext\" from \"settings\" where \"pc\" = 'db_only' and \"root\" = 'db' and "
                         "\"key\" = :k",
                         {{"k", key}})
        .toString();
}

}  // namespace

TEST_F(StartUp, EverySettingIsWrittenBackWithItsDefault)
{
    kndb::Connection& c = erp->connection();
    // The same statement adds three rows that differ in pc, and the pc decides which of them the
    // module loads.
    const QString add = "insert into \"settings\" (\"pc\", \"root\", \"key\", \"initext\") values (:pc, :r, :k, '1')";
    c.execSQL(add, {{"pc", "bridge.ini"}, {"r", "b"}, {"k", "k"}});
    c.execSQL(add, {{"pc", "other.ini"}, {"r", "b"}, {"k", "k"}});
    // This row's pc uses the upper-cased user name, while the search near the end uses the name as
    // is and still expects a match.
    c.execSQL(add, {{"pc", windows_user().toUpper() + ".pa_lista.ini"}, {"r", "width"}, {"k", "col"}});
    p.enter();
    QApplication::setOverrideCursor(Qt::BusyCursor);   // a wait of the caller's, under the start-up's own
    auto dm = dmtest::start_module(true);
    ASSERT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();

    // Both files are read only after the start-up, so these maps hold what it wrote back.
    const QMap<QString, QString> prog = dmtest::ini_entries(p.ini());
    const QMap<QString, QString> pers = dmtest::ini_entries(p.personal_ini());
    const QString cur = p.root;
    // Expected text per key of the program ini; the logo default is built from the folder root, so
    // it follows wherever the temporary folder lies.
    const std::pair<const char*, QString> program_keys[] = {
        {"general/vat_prefix", "EL"}, {"general/dekadika_m", "2"}, {"general/dekadika_s", "2"},
        {"general/dekadika_f", "0"}, {"general/dekadika_p", "0"}, {"general/dropdownheight", "200"},
        {"general/dropdownlines", "10"}, {"general/record_history", "1"}, {"general/running_on", "4"},
        {"general/bgcolor", "$FFFFFF"}, {"general/logo", cur + "images/qvm.jpg"}, {"email/host", ""},
        {"email/port", "25"}, {"email/user", ""}, {"email/password", ""}, {"email/type", "TEXT"},
        {"email/charset", "utf-8"}, {"email/encoding", "Base64|UseRequireTLS"}, {"email/sender", ""},
        {"email/reply", ""}, {"email/cc", ""}, {"sms/to", ""}, {"sms/text", ""}, {"sms/7bit", "0"},
        {"sms/prefix", ""}, {"sms/digits", "10"}, {"sms/post", "0"},
    };
    // ASSERT on a missing key stops the test there rather than comparing against an empty value.
    for (const auto& [key, value] : program_keys) {
        ASSERT_TRUE(prog.contains(key)) << key;
        EXPECT_EQ(value, prog.value(key)) << key;
    }
    EXPECT_TRUE(prog.contains("general/currencysymbol"));
    EXPECT_TRUE(prog.contains("general/documents"));
    // The symbol's text depends on the formats in effect, so it is compared with formats() rather
    // than with a literal.
    EXPECT_EQ(formats().currency_string, prog.value("general/currencysymbol"));

    const std::pair<const char*, const char*> personal_keys[] = {
        {"general/sounds_enabled", "1"}, {"general/hidewinborder", "0"}, {"general/theme", ""},
        {"general/autogridlength", "0"}, {"general/eikoniko_fontsize", "10"}, {"general/eikoniko_fontname", "Arial"},
        {"general/eikoniko_fontcharset", "1"}, {"general/eikoniko_color", "$000000"},
        {"pvlhseis/open_clear_window", "1"}, {"general/ektypvsh_fontname", "Arial Narrow"},
        {"general/ektypvsh_fontcharset", "1"}, {"general/ektypvsh_fontsize", "9"}, {"general/lock_predefined", "1"},
        {"general/search_enter", "0"}, {"general/autofill", "1"}, {"general/uniqueautofill", "1"},
        {"general/auto_keyboard", "0"}, {"general_colors/color_0", "14676688"}, {"general_colors/color_2", "$007DC8FF"},
        {"general_colors/color_3", "$00BEE6A2"}, {"general_colors/color_5", "$00E7E4CF"},
        {"general_colors/color_8", "$008080FF"}, {"general_colors/color_9", "$0000E800"},
        {"general_colors/color_r", "$005155FF"}, {"general_colors/color_l", "$0055FF55"},
        {"general_colors/color_y", "$0035FFFF"}, // The theme's colours replace these five, in decimal ($00DFF2D0 ...).
        {"general_colors/kbd_color_0", "11468797"}, {"general_colors/kbd_color_1", "13430217"},
        {"general_colors/kbd_color_2", "15256308"}, {"general_colors/kbd_color_3", "14676688"},
    };
    for (const auto& [key, value] : personal_keys) {
        ASSERT_TRUE(pers.contains(key)) << key;
        EXPECT_EQ(QString(value), pers.value(key)) << key;
    }

    // The fields.
    EXPECT_EQ("EL", dm->def_tax);
    // The decimal settings become strings of zeros, one per digit: dekadika_s 2 gives "00",
    // dekadika_p 0 gives the empty string.
    EXPECT_EQ("00", dm->dekadika_s);
    EXPECT_EQ("", dm->dekadika_p);
    EXPECT_EQ(10, dm->sms_digits);
    EXPECT_FALSE(dm->sms7bit);
    EXPECT_EQ("Base64|UseRequireTLS", dm->r_tenc);
    EXPECT_EQ(25, dm->r_port);
    EXPECT_EQ("desktop", dm->app_running_id);
    EXPECT_TRUE(dm->minimize_to_tray);
    EXPECT_FALSE(dm->theme_enabled);
    // bgcolor "$FFFFFF" is read as hex and ends up as 0x00FFFFFF.
    EXPECT_EQ(0x00FFFFFFu, dm->bgcolor);
    // Without a theme the highlight colour comes from the application palette, packed by win().
    EXPECT_EQ(win(QApplication::palette().color(QPalette::Highlight)), dm->hlcolor);
    EXPECT_EQ("Arial", dm->font_.Name);
    EXPECT_EQ(10, dm->font_.Size);
    EXPECT_EQ("Arial Narrow", dm->print_font.Name);
    EXPECT_EQ(9, dm->print_font.Size);
    EXPECT_EQ(0x00FFFFFFu, dm->MenuStyler.SelectedFont.Color);
    EXPECT_EQ("Arial", dm->MenuStyler.Font.Name);
    EXPECT_TRUE(dm->filesfolder.endsWith('/'));
    EXPECT_EQ(cur + "images/qvm.jpg", dm->logo_formas);
    EXPECT_TRUE(dm->lock_predefined);
    EXPECT_TRUE(dm->autofill);
    EXPECT_FALSE(dm->auto_keyboard);
    // color_0 is written in decimal: 14676688 is 0xDFF2D0, so the ini value and this field agree;
    // wcolors[12] takes color_y, $0035FFFF.
    EXPECT_EQ(0x00DFF2D0u, dm->wcolors[0]);
    EXPECT_EQ(0x0035FFFFu, dm->wcolors[12]);
    EXPECT_EQ(0xFF00000Fu, dm->wcolors[1]);   // clBtnFace without a theme
    // Likewise kbd_color_2, 15256308, is 0xE8CAF4.
    EXPECT_EQ(0x00E8CAF4u, dm->virtual_keyboard_colors[2]);
    EXPECT_TRUE(formats().thousand_separator.isNull());
    EXPECT_EQ(nullptr, dm->rdp_fix);
    // Null here means the start-up removed the busy cursor set before it as well as any of its
    // own.
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    EXPECT_TRUE(dm->lang_search_listbox.isEmpty());
    ASSERT_NE(nullptr, dm->autolistbox);
    EXPECT_FALSE(dm->autolistbox->isVisible());
    EXPECT_EQ(QAbstractItemView::SelectRows, dm->autolistbox->selectionBehavior());
    // Users and rights are open, the sort orders set.
    EXPECT_TRUE(dm->xrhstes->active());
    EXPECT_EQ(2, dm->xrhstes->recordCount());
    EXPECT_TRUE(dm->dikaivmata->active());
    EXPECT_EQ("Onomasia", dm->poleis->indexFieldNames());
    EXPECT_EQ("Tameio", dm->eidhpar->indexFieldNames());
    // The settings rows of the store are loaded: the shared ones and this user's, not another user's.
    EXPECT_TRUE(dm->settings->active());
    // locate takes the key fields joined by ';' and one value per field.
    EXPECT_TRUE(dm->settings->locate("pc;root;key", QVariantList{"settings.ini", "pvlhseis", "addon_prefix"}));
    EXPECT_TRUE(dm->settings->locate("pc;root;key", QVariantList{"bridge.ini", "b", "k"}));
    // The stored pc was upper-cased and the searched one is not; the extra options are what let
    // this search still match.
    EXPECT_TRUE(dm->settings->locate("pc;root;key", QVariantList{windows_user() + ".pa_lista.ini", "width", "col"},
                                     {true, false}));
    // The row for another user's ini and the other.ini row must stay out of the loaded set.
    EXPECT_FALSE(dm->settings->locate("pc;root;key", QVariantList{"demo.settings.ini", "dirarovuzur", "parastatika"}));
    EXPECT_FALSE(dm->settings->locate("pc;root;key", QVariantList{"other.ini", "b", "k"}));

    // Only the missing mail library spoke; a database on this computer gets no clock check.
    const QList<msgbox::Record> boxes = p.boxes();
    // A single box: a clock warning would make this two, as the server test shows.
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes[0].text.contains("vorlipa"));
    // genquery never received the clock statement; in ClockCheckOnServer it holds that query after
    // start-up.
    EXPECT_TRUE(dm->genquery->sql().isEmpty());

    // The database-only keys reach the table at shutdown.
    dm->DataModuleDestroy();
    EXPECT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
    kndb::Connection& db = erp->connection();
    EXPECT_EQ("1", db_only_value(db, "check_time"));
    // The stamp uses the "ddmmyyyyhhnnsszzz" form, 2+2+4+2+2+2+3 = 17 characters.
    EXPECT_EQ(17, db_only_value(db, "stats_lastday").size());
}

TEST_F(StartUp, ChosenSettings)
{
    // Each case gets its own database and folder: arrange writes files after the folder is
    // prepared and before the module starts, args go to enter, and check inspects the started
    // module.
    struct Case {
        const char* name;
        std::function<void(const dmtest::program&)> arrange;
        QStringList args;
        std::function<void(Tdbs&)> check;
    };
    const QString G = "General";
    const Case cases[] = {
        {"decimals",
         [&](const dmtest::program& q) {
             ini_value(q.ini(), G, "Dekadika_p", "3", save);
             ini_value(q.ini(), G, "Dekadika_m", "20", save);
         },
         {},
         [](Tdbs& d) {
             EXPECT_EQ(3, d.dekadikan_p);
             EXPECT_EQ("000", d.dekadika_p);
             EXPECT_EQ(20, d.dekadikan_m);
             // Dekadika_m 20 keeps a count of 20, yet the zero string is expected to stop at 15
             // characters.
             EXPECT_EQ(QString(15, '0'), d.dekadika_m);
         }},
        {"sms switches",
         [&](const dmtest::program& q) {
             ini_value(q.ini(), "sms", "7bit", "false", save);
             ini_value(q.ini(), "sms", "post", "0", save);
         },
         {},
         [](Tdbs& d) {
             EXPECT_TRUE(d.sms7bit);
             EXPECT_FALSE(d.sms_post);
         }},
        {"web client", [&](const dmtest::program& q) { ini_value(q.ini(), G, "running_on", "2", save); }, {},
         [](Tdbs& d) {
             EXPECT_EQ("webclient", d.app_running_id);
             EXPECT_FALSE(d.minimize_to_tray);
         }},
        {"unknown running mode", [&](const dmtest::program& q) { ini_value(q.ini(), G, "running_on", "7", save); },
         {},
         [](Tdbs& d) {
             // A running_on outside the handled values, such as 7, falls back to the desktop
             // behaviour.
             EXPECT_EQ("desktop", d.app_running_id);
             EXPECT_TRUE(d.minimize_to_tray);
         }},
        {"borderless", [&](const dmtest::program& q) { ini_value(q.personal_ini(), G, "hidewinborder", "1", save); },
         {}, [](Tdbs& d) { EXPECT_TRUE(d.hidewinborder); }},
        {"borderless, third parameter",
         [&](const dmtest::program& q) { ini_value(q.personal_ini(), G, "hidewinborder", "1", save); },
         {"a", "b", "c"}, [](Tdbs& d) { EXPECT_FALSE(d.hidewinborder); }},
        {"theme without its file",
         [&](const dmtest::program& q) {
             ini_value(q.personal_ini(), G, "theme", "Carbon", save);
             ini_value(q.ini(), G, "bgcolor", "$00112233", save);
         },
         {},
         [](Tdbs& d) {
             EXPECT_FALSE(d.theme_enabled);
             EXPECT_EQ(0x00112233u, d.bgcolor);
         }},
        {"theme with its file",
         [&](const dmtest::program& q) {
             ini_value(q.personal_ini(), G, "theme", "Carbon", save);
             ini_value(q.ini(), G, "bgcolor", "$00112233", save);
             QDir().mkpath(q.root + "images");
             // A real style file from the source tree, copied under the theme's name so the theme
             // can load it.
             QFile::copy(QString(KN_SOURCE_DIR) + "/images/dark.vsf", q.root + "images/Carbon.vsf");
         },
         {},
         [](Tdbs& d) {
             EXPECT_TRUE(d.theme_enabled);
             EXPECT_EQ(0x002B2B2Bu, d.bgcolor);   // the style's window colour
             EXPECT_EQ(win(QApplication::palette().color(QPalette::Base)), d.bgcolor);
             EXPECT_EQ(win(QApplication::palette().color(QPalette::HighlightedText)), d.font_.Color);
             // The loaded style is global; resetting it here keeps it from reaching the cases
             // after this one.
             ui::style::reset();
         }},
        {"theme whose file is no style",
         [&](const dmtest::program& q) {
             ini_value(q.personal_ini(), G, "theme", "Carbon", save);
             ini_value(q.ini(), G, "bgcolor", "$00112233", save);
             QDir().mkpath(q.root + "images");
             // A file with the right name but content that is not a style: the theme stays off and
             // the ini's bgcolor survives.
             kntest::writeFile(q.root + "images/Carbon.vsf", "style\n");
         },
         {},
         [](Tdbs& d) {
             EXPECT_FALSE(d.theme_enabled);
             EXPECT_EQ(nullptr, ui::style::active());
             EXPECT_EQ(0x00112233u, d.bgcolor);
         }},
        {"language files",
         [&](const dmtest::program& q) {
             QDir().mkpath(q.root + "language");
             // The search file has leading bytes before the first word and CRLF line ends; the
             // check expects exactly the two words, so neither the prefix nor an empty last line
             // may reach the list.
             kntest::writeFile(q.root + "language/search_el.txt", "\xEF\xBB\xBFπίτσα\r\nσουβλάκι\r\n");
             // Tab-separated table text: a header line, two field lines, then two rows; the check
             // counts the rows and reads the first title.
             kntest::writeFile(q.root + "language/lookupvalues_el.xml",
                               "kndb-memtable\t1\nfield\tkind\tstring\t20\nfield\ttitle\tstring\t100\n"
                               "row\tpay\tΜετρητά\nrow\tpay\tΚάρτα\n");
             kntest::writeFile(q.root + "language/print_el.frc", "preview=Προεπισκόπηση\n");
         },
         {},
         [](Tdbs& d) {
             EXPECT_EQ((QStringList{"πίτσα", "σουβλάκι"}), d.lang_search_listbox);
             EXPECT_TRUE(d.naioxi->active());
             EXPECT_EQ(2, d.naioxi->recordCount());
             EXPECT_EQ("Μετρητά", d.naioxi->fieldByName("title").asString());
             EXPECT_TRUE(d.report_texts.contains("preview=Προεπισκόπηση"));
         }},
        {"colours", [&](const dmtest::program& q) { ini_value(q.personal_ini(), "general_colors", "color_r", "$000000FF", save); },
         {}, [](Tdbs& d) { EXPECT_EQ(0x000000FFu, d.wcolors[10]); }},
        {"a value that does not convert stops the start-up",
         [&](const dmtest::program& q) { ini_value(q.ini(), G, "Dekadika_s", "two", save); }, {},
         [](Tdbs& d) {
             EXPECT_TRUE(d.last_unhandled.contains("two")) << d.last_unhandled.toStdString();
             // A normal start leaves rdp_fix null, as the first test shows; finding it still set,
             // with an empty search list, shows the start-up stopped at the bad value.
             EXPECT_NE(nullptr, d.rdp_fix);       // later steps did not run
             EXPECT_TRUE(d.lang_search_listbox.isEmpty());
         }},
    };
    // n gives each case its own folder, p0, p1 and so on, so files written by one case never reach
    // the next.
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh database per case, since each start writes back into the settings table.
        kntest::ErpDatabase db(true);
        dmtest::program q;
        q.root = dir.path() + QString("/p%1/").arg(n++);
        q.prepare(db.path());
        q.enter(k.args);
        // The personal ini's folder is created before arrange writes into it.
        QDir().mkpath(QFileInfo(q.personal_ini()).path());
        k.arrange(q);
        auto dm = dmtest::start_module(true);
        // The failing case expects last_unhandled to be set, so only the others check that it is
        // empty; the choice goes by the name's prefix, so renaming that case changes the path.
        if (QString(k.name).startsWith("a value"))
            k.check(*dm);
        else {
            EXPECT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
            k.check(*dm);
        }
    }
}

TEST_F(StartUp, IndexStatisticsOnceAWeek)
{
    kndb::Connection& db = erp->connection();
    // Due since yesterday.
    const QString yesterday = date_str("ddmmyyyyhhnnsszzz", QDateTime::currentDateTime().addDays(-1));
    db.execSQL("insert into \"settings\" (\"pc\", \"root\", \"key\", \"initext\") values ('db_only', 'db', "
               "'stats_lastday', :v)",
               {{"v", yesterday}});
    // Firebird keeps an index's selectivity in rdb$statistics as 1 over its number of distinct
    // keys; this reads it for the primary key of poleis.
    auto selectivity = [&] {
        return db.selectValue("select rdb$statistics from rdb$indices where rdb$relation_name = 'poleis' and "
                              "rdb$index_name starting with 'PK_'")
            .toDouble();
    };
    const double before = selectivity();

    p.enter();
    auto dm = dmtest::start_module(true);
    ASSERT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
    QStringList stats = lines_ending(p.log_lines(), "|1784");
    ASSERT_EQ(1, stats.size());
    // The comparison starts after the line's first 13 characters, so whatever they hold is not
    // compared.
    EXPECT_EQ("|Recalculate indices statistics|" + date_str("m/d", QDateTime::currentDateTime()) + "|1784",
              stats[0].mid(13));
    EXPECT_TRUE(dm->genquery->sql().isEmpty());
    dm->DataModuleDestroy();
    // The statistics of the three cities' key were recomputed.
    EXPECT_NE(before, selectivity());
    // Three distinct keys give 1/3, about 0.333333.
    EXPECT_NEAR(1.0 / 3, selectivity(), 1e-6);
    // Due again in a week.
    bool ok = false;
    const QDateTime next = from_day_count(stamp_to_datetime(db_only_value(db, "stats_lastday"), &ok));
    ASSERT_TRUE(ok);
    // The new stamp must land within a minute of seven days from now.
    EXPECT_LE(std::abs(next.secsTo(QDateTime::currentDateTime().addDays(7))), 60);
    // The first module is released before the second start below.
    dm.reset();

    // The next start within the week leaves them alone.
    auto again = dmtest::start_module(true);
    ASSERT_TRUE(again->last_unhandled.isEmpty()) << again->last_unhandled.toStdString();
    // Still the one earlier line, so the second start did not recalculate.
    EXPECT_EQ(1, lines_ending(p.log_lines(), "|1784").size());
    again->DataModuleDestroy();
    // The stamp found after the second shutdown equals the one from the first, so a start within
    // the week leaves the stored moment as it was.
    EXPECT_EQ(date_str("ddmmyyyyhhnnsszzz", next), db_only_value(db, "stats_lastday"));
}

TEST_F(StartUp, FirstStartStoresTheMomentAndComputesNothing)
{
    p.enter();
    auto dm = dmtest::start_module(true);
    // Without a stamp inserted beforehand, as the weekly test does, nothing is recalculated.
    EXPECT_TRUE(lines_ending(p.log_lines(), "|1784").isEmpty());
    dm->DataModuleDestroy();
    bool ok = false;
    const QDateTime stored = from_day_count(stamp_to_datetime(db_only_value(erp->connection(), "stats_lastday"), &ok));
    ASSERT_TRUE(ok);
    // The stored moment is now rather than a week ahead, so it is already past at the next start.
    EXPECT_LE(std::abs(stored.secsTo(QDateTime::currentDateTime())), 60);
}

TEST(ClockCheck, ThreeWholeSecondsApart)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(12, 0, 0));
    // The bound: 2999 ms either way counts as the same time, a full 3 s either way as different.
    EXPECT_FALSE(Tdbs::clock_differs(t, t));
    EXPECT_FALSE(Tdbs::clock_differs(t, t.addMSecs(2999)));
    EXPECT_FALSE(Tdbs::clock_differs(t, t.addMSecs(-2999)));
    EXPECT_TRUE(Tdbs::clock_differs(t, t.addSecs(3)));
    EXPECT_TRUE(Tdbs::clock_differs(t, t.addSecs(-3)));
}

TEST(ClockCheckOnServer, RunsOnlyForADatabaseOnAServer)
{
    QTemporaryDir dir;
    kntest::ErpDatabase erp(true);
    // The server's clock runs an hour ahead of this program's.
    dmtest::fb_server server;
    // An empty return means the server started; otherwise the text is the reason and the test is
    // skipped.
    const QString why = server.start(dir.path() + "/fb", dmtest::zone_ahead(1));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    dmtest::program p;
    p.root = dir.path() + "/prog/";
    // The folder is prepared with the server's connection instead of the local path, which is what
    // brings the clock check into play.
    p.prepare(server.connection(erp.path()));
    p.enter();
    const QString clock_statement = "select cast('NOW' as timestamp) dbtime from RDB$DATABASE";
    {
        auto dm = dmtest::start_module(true);
        ASSERT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
        EXPECT_EQ("127.0.0.1", dm->EDatabase->server());
        EXPECT_EQ(server.port(), dm->EDatabase->port());
        const QList<msgbox::Record> boxes = p.boxes();
        // The single box of a local start plus the clock warning.
        ASSERT_EQ(2, boxes.size());
        EXPECT_EQ(msgbox::Kind::Warning, boxes[1].kind);
        EXPECT_EQ(QString::fromUtf8("Προσοχή! Η ώρα στο τρέχον σύστημα και στη βάση δεδομένων έχει διαφορά.\rΑν δεν "
                                    "διορθωθεί, θα υπάρξει απώλεια δεδομένων στη χρήση συγχρονισμού."),
                  boxes[1].text);
        EXPECT_EQ(clock_statement, dm->genquery->sql().text());
        // Switched off for the next start (the demo's database-only row).
        dm->genquery->sql().clear();
        dm->genquery->sql() << "update \"settings\" set \"initext\" = '0' where \"pc\" = 'db_only' and \"key\" = "
                               "'check_time'";
        EXPECT_EQ(1, dm->genquery->execSQL());
        dm->DataModuleDestroy();
    }
    // Removing the recorded boxes makes the next count cover the second start only.
    QFile::remove(p.boxes_file());
    auto dm = dmtest::start_module(true);
    ASSERT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
    // Back to one box: with check_time at '0' there is neither the warning nor the clock query.
    EXPECT_EQ(1, p.boxes().size());
    EXPECT_TRUE(dm->genquery->sql().isEmpty());
    dm->DataModuleDestroy();
}
