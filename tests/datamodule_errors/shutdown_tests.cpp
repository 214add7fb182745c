// The data module's shutdown (settings rows, copy counter, connection), its two timers, the keyboard switch and
// the company helpers.
#include "tests/datamodule_errors/dm_support.h"
#include "datamodule/forms/dbsp_forms.h"

#include "common/qvmtools.h"
#include "tests/support/erp_fixture.h"
#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Counts every row of the settings table, whatever its pc, root or key.
int settings_rows(kndb::Connection& c) { return c.selectValue("select count(*) from \"settings\"").toInt(); }

// Looks up one stored value by pc, root and key; the tests read an empty result as no row.
QString stored(kndb::Connection& c, const QString& pc, const QString& root, const QString& key)
{
    return c.selectValue("select \"initext\" from \"settings\" where \"pc\" = :p and \"root\" = :r and \"key\" = :k",
                         {{"p", pc}, {"r", root}, {"k", key}})
        .toString();
}

// The program in table mode: every setting in the table "settings".
void table_mode(const dmtest::program& p) { ini_value(p.ini(), "General", "fileini", "0", save); }

}  // namespace

TEST(Shutdown, WritesTheCachedRowsCountsOutAndCloses)
{
    QTemporaryDir dir;
    kntest::ErpDatabase erp(false);
    dmtest::program p;
    p.root = dir.path() + "/prog/";
    p.prepare(erp.path());
    table_mode(p);
    p.enter();
    auto dm = dmtest::start_module(true);
    ASSERT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();

    // During the run the rows are only in the cache; this copy is counted in.
    auto check = erp.newConnection();
    check->connect();
    // The fresh connection sees no rows yet, so nothing is written until shutdown.
    EXPECT_EQ(0, settings_rows(*check));
    EXPECT_TRUE(dm->settings->updatesPending());
    // The counter is keyed by process id; this process counts 1 while the module runs.
    EXPECT_EQ(1, p.counter().value(::getpid()));

    // Shutdown writes the cached rows, removes this process from the counter and disconnects.
    dm->DataModuleDestroy();
    EXPECT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
    EXPECT_FALSE(dm->EDatabase->connected());
    // Defaults to 0, so a removed entry passes as well as a zero.
    EXPECT_EQ(0, p.counter().value(::getpid(), 0));
    // Personal rows are stored under the lower-case user name with ".settings.ini", shared ones
    // under "settings.ini" and database-only ones under "db_only".
    const QString me = windows_user().toLower() + ".settings.ini";
    EXPECT_EQ("2", stored(*check, "settings.ini", "general", "dekadika_s"));
    EXPECT_EQ("Base64|UseRequireTLS", stored(*check, "settings.ini", "email", "encoding"));
    EXPECT_EQ("10", stored(*check, "settings.ini", "sms", "digits"));
    EXPECT_EQ(p.root + "images/qvm.jpg", stored(*check, "settings.ini", "general", "logo"));
    EXPECT_EQ("1", stored(*check, me, "general", "sounds_enabled"));
    EXPECT_EQ("1", stored(*check, me, "pvlhseis", "open_clear_window"));
    EXPECT_EQ("14676688", stored(*check, me, "general_colors", "color_0"));   // the theme's colour, $00DFF2D0
    // A database on this computer never reads the clock check's switch.
    EXPECT_TRUE(stored(*check, "db_only", "db", "check_time").isEmpty());
    EXPECT_EQ(17, stored(*check, "db_only", "db", "stats_lastday").size());
    // The keys that are always read from the files are not in the table.
    EXPECT_TRUE(stored(*check, me, "general", "hidewinborder").isEmpty());
    EXPECT_TRUE(stored(*check, me, "general", "theme").isEmpty());
    // Such a key stays in the personal ini file instead.
    EXPECT_EQ("0", dmtest::ini_entries(p.personal_ini()).value("general/hidewinborder"));
    const int rows = settings_rows(*check);
    // The count after the first shutdown; later runs have to leave it unchanged.
    EXPECT_EQ(58, rows);
    // The second run finds every row; only the index statistics, due since the first start, move their
    // next date. A third run has nothing to write.
    dm.reset();
    auto again = dmtest::start_module(true);
    again.reset();
    EXPECT_EQ(rows, settings_rows(*check));
    auto third = dmtest::start_module(true);
    EXPECT_FALSE(third->settings->updatesPending());
    third.reset();
    EXPECT_EQ(rows, settings_rows(*check));
}

TEST(Shutdown, CleansDuplicatesWhenTheFirstWriteFails)
{
    QTemporaryDir dir;
    kntest::ErpDatabase erp(false);
    dmtest::program p;
    p.root = dir.path() + "/prog/";
    p.prepare(erp.path());
    table_mode(p);
    kndb::Connection& db = erp.connection();
    // Two copies once added the same key; this database takes no new rows while such doubles exist.
    for (int i = 0; i < 2; ++i)
        db.execSQL("insert into \"settings\" (\"pc\", \"root\", \"key\", \"initext\", \"user\") values "
                   "('settings.ini', 'general', 'vat_prefix', 'CY', 5)");
    // "set term" lets the trigger body hold semicolons.
    db.executeScript("create exception e_doubles 'settings doubles';\n"
                     "set term ^;\n"
                     "create trigger settings_no_doubles for \"settings\" active before insert position 5 as\n"
                     "begin\n"
                     "  if (exists(select 1 from \"settings\" group by \"pc\", \"root\", \"key\" having count(*) > 1)) then\n"
                     "    exception e_doubles;\n"
                     "end^\n"
                     "set term ;^\n");
    // Disconnected before the module starts and reconnected later to read the result.
    db.disconnect();
    p.enter();
    auto dm = dmtest::start_module(true);
    ASSERT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
    // The module reads the doubled key at start-up with its value "CY".
    EXPECT_EQ("CY", dm->def_tax);
    dm->DataModuleDestroy();
    EXPECT_TRUE(dm->last_unhandled.isEmpty()) << dm->last_unhandled.toStdString();
    // The first write failed through the error handler (logged, statement kept) and went on to the clean-up.
    bool logged = false;
    for (const QString& l : p.log_lines())
        logged |= l.contains("settings doubles") && l.endsWith("|3171");
    EXPECT_TRUE(logged);
    // The failed write left exactly one statement file.
    EXPECT_EQ(1, p.statement_files().size());
    db.connect();
    // One row is left for the key, keeping its value and user 5.
    EXPECT_EQ(1, db.selectValue("select count(*) from \"settings\" where \"key\" = 'vat_prefix'").toInt());
    EXPECT_EQ("CY", stored(db, "settings.ini", "general", "vat_prefix"));
    EXPECT_EQ(5, db.selectValue("select \"user\" from \"settings\" where \"key\" = 'vat_prefix'").toInt());
    // The other settings are written after the clean-up.
    EXPECT_EQ("2", stored(db, "settings.ini", "general", "dekadika_s"));
}

TEST(Shutdown, AHardExitWritesNeitherRowsNorTheCounter)
{
    dmtest::shared_folder shared;
    dmtest::program p;
    p.root = shared.path() + "prog/";
    p.db = p.root + "erp.fdb";
    if (!shared.child()) {
        kntest::ErpDatabase erp(false);
        p.prepare(p.db);
        ASSERT_TRUE(QFile::copy(erp.path(), p.db));
        table_mode(p);
    }
    // The child starts with pending rows and feeds an unavailable database error, which ends the
    // process before any shutdown write. With nothing pending it returns instead, which
    // EXPECT_EXIT reports as a failure.
    EXPECT_EXIT(
        {
            p.enter();
            auto dm = dmtest::start_module(true);
            if (!dm->settings->updatesPending())
                return;
            kndb::DbError e("unavailable database", -904, 335544375L);
            bool fail = true;
            dm->EDatabaseError(*dm->EDatabase, e, fail);
        },
        ::testing::ExitedWithCode(0), "");
    if (shared.child())
        return;
    kndb::Connection c;
    c.setDatabase(p.db);
    c.connect();
    // None of the cached rows reached the table.
    EXPECT_EQ(0, settings_rows(c));
    // The child's line is still counted in.
    const QMap<qint64, int> counts = p.counter();
    ASSERT_EQ(1, counts.size());
    EXPECT_EQ(1, counts.first());
}

TEST(Shutdown, LogOffLeavesTheCounterAlone)
{
    QTemporaryDir dir;
    kntest::ErpDatabase erp(false);
    dmtest::program p;
    p.root = dir.path() + "/prog/";
    p.prepare(erp.path());
    // With logs off the counter is never written, at start or at shutdown.
    ini_value(p.ini(), "General", "Logs", "0", save);
    p.enter();
    auto dm = dmtest::start_module(true);
    EXPECT_TRUE(p.counter().isEmpty());
    dm->DataModuleDestroy();
    EXPECT_TRUE(p.counter().isEmpty());
    EXPECT_FALSE(dm->EDatabase->connected());
}

TEST(Shutdown, KeyboardEndsOnlyWithAutoKeyboard)
{
    QTemporaryDir dir;
    kntest::ErpDatabase erp(false);
    dmtest::program p;
    p.root = dir.path() + "/prog/";
    p.prepare(erp.path());
    // A stand-in keyboard program named "osk".
    const QString osk = dir.path() + "/bin/osk";
    QDir().mkpath(dir.path() + "/bin");
    // The copy runs "sleep 60", so it stays alive long enough for the module to end it by name.
    ASSERT_TRUE(QFile::copy("/bin/sleep", osk));
    QFile::setPermissions(osk, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "auto_keyboard on" : "auto_keyboard off");
        os::Child keyboard = os::start_child(osk, {"60"}, dir.path());
        ASSERT_TRUE(keyboard.started());
        QDir().mkpath(QFileInfo(p.personal_ini()).path());
        // Written to the personal ini before each start, as the module reads it at start-up.
        ini_value(p.personal_ini(), "General", "auto_keyboard", on ? "1" : "0", save);
        p.enter();
        auto dm = dmtest::start_module(true);
        EXPECT_EQ(on, dm->auto_keyboard);
        dm->DataModuleDestroy();
        // The process should end only when auto_keyboard is on.
        const bool ended = kntest::wait_until([&] { return os::child_ended(keyboard); }, 1000, 20);
        EXPECT_EQ(on, ended);
        if (!ended) {
            // Ended here when the module left it running, so the next round starts with a new
            // process.
            keyboard.end();
        }
    }
}

TEST(Timers, RdpFixIsGoneAfterItsTick)
{
    dbsp_forms::install();
    Tdbs dm(nullptr, false);
    ASSERT_NE(nullptr, dm.rdp_fix);
    EXPECT_TRUE(dm.rdp_fix->isActive());
    // The first timer runs at construction every 1000 ms; the second stays stopped with 10 ms
    // until started.
    EXPECT_EQ(1000, dm.rdp_fix->interval());
    EXPECT_FALSE(dm.terminate_->isActive());
    EXPECT_EQ(10, dm.terminate_->interval());
    QPointer<QTimer> t = dm.rdp_fix;
    // The tick clears the pointer and leaves deletion to deferred deletion, so the QPointer still
    // holds the timer until posted events run.
    dm.rdp_fixTimer();
    EXPECT_EQ(nullptr, dm.rdp_fix);
    dm.free_rdp_fix();   // nothing left to free
    // Runs the pending deferred deletion; only then does the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(t.isNull());
}

TEST(Timers, TerminateWaitsForTheDesksMainWindow)
{
    dbsp_forms::install();
    Tdbs dm(nullptr, false);
    QWidget main;
    main.setObjectName("maindirarovuzur");
    Tdbs::set_main_form(&main);
    dm.terminate_->start();
    // With this main window hidden, the timer keeps running; once shown, the next tick stops it.
    dm.terminate_Timer();   // hidden in the notification area: keeps ticking
    EXPECT_TRUE(dm.terminate_->isActive());
    main.show();
    dm.terminate_Timer();
    EXPECT_FALSE(dm.terminate_->isActive());
    Tdbs::set_main_form(nullptr);
}

TEST(Timers, TerminateEndsAProgramWithAnotherMainWindow)
{
    // A shown main window of another name ends the process with code 0 on the first tick.
    EXPECT_EXIT(
        {
            dbsp_forms::install();
            Tdbs dm(nullptr, false);
            QWidget main;
            main.setObjectName("kanitro");
            Tdbs::set_main_form(&main);
            main.show();
            dm.terminate_Timer();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CompanyHelpers, DatabaseNameSyncUseAndPersonalFolder)
{
    QTemporaryDir dir;
    dbsp_forms::install();
    Tdbs dm(nullptr, false);
    dm.cur = dir.path() + "/";
    dm.tempcur = dm.cur + "personal/" + windows_user() + "/";
    QDir().mkpath(dm.tempcur);
    QWidget main;
    Tdbs::set_main_form(&main);
    main.setWindowTitle("OVTA connector");
    // A title with no bracketed part gives an empty name, and sync_use is then false.
    EXPECT_EQ("", dm.get_db_name());
    EXPECT_FALSE(dm.sync_use());
    main.setWindowTitle("OVTA connector [srv/3051:/data/co.fdb ]");
    // The name is the path after the colon inside the brackets, with the trailing space dropped:
    // "[srv/3051:/data/co.fdb ]" gives "/data/co.fdb".
    EXPECT_EQ("/data/co.fdb", dm.get_db_name());
    // Not switched on for that name: false, and the switch is written with its default.
    EXPECT_FALSE(dm.sync_use());
    // The switch key is "sync_use" followed by the database path.
    EXPECT_EQ("0", dmtest::ini_entries(dm.cur + "settings.ini").value("db/sync_use/data/co.fdb"));
    ini_value(dm.cur + "settings.ini", "DB", "sync_use/data/co.fdb", "1", save);
    const QString u = windows_user();
    ini_value(dm.tempcur + u + ".prv", "Login", "xrhshetairia", "|srv:/data/co.fdb|", save);
    ini_value(dm.tempcur + u + "_sync_use.prv", "Login", "xrhshetairia", "|srv:/data/co.fdb|x", save);
    // A _sync_use.prv value that contains the user's own company entry gives false; one naming
    // another database gives true.
    EXPECT_FALSE(dm.sync_use());
    ini_value(dm.tempcur + u + "_sync_use.prv", "Login", "xrhshetairia", "|srv:/data/other.fdb|", save);
    EXPECT_TRUE(dm.sync_use());
    Tdbs::set_main_form(nullptr);

    // The program arguments are process-wide; with only the program name the personal folder stays
    // as it is.
    Tdbs::set_program_arguments({"prog"});
    EXPECT_EQ(dm.tempcur, dm.newTEMPCUR());
    // An eighth argument names the personal folder; "shop2" gives cur + "personal/shop2/", and the
    // folder is created.
    Tdbs::set_program_arguments({"prog", "", "", "", "", "", "", "shop2"});
    EXPECT_EQ(dm.cur + "personal/shop2/", dm.newTEMPCUR());
    EXPECT_TRUE(QFileInfo(dm.cur + "personal/shop2").isDir());
    // Reset so later tests do not inherit these arguments.
    Tdbs::reset_program_arguments();
}
