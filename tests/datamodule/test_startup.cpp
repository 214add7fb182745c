// The data module's start-up in temporary program folders: folders, settings of the program folder, the
// company choice, the fallback to the main database, the client check and the first sale date.
#include "tests/support/datamodule/program_folder.h"
#include "datamodule/forms/splash_.h"
#include "tests/support/test_support.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "texts/keimena.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <sys/stat.h>

using dmtest::args7;

namespace {

// Returns the permission bits of a path, with the setuid, setgid and sticky bits, so the result
// compares directly with an octal literal such as 0600.
mode_t file_mode(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class StartupTest : public dmtest::ProgramFolderTest {};

TEST_F(StartupTest, NoCompanyFileOpensTheMainDatabase)
{
    // The clock held on a New Year's Eve: the year the start-up reads cannot turn while the test compares it.
    const qvmclock::manual clock(QDateTime(QDate(2030, 12, 31), QTime(23, 59, 59)));
    // start() builds the data module on the fixture's program folder and runs its start-up;
    // last_unhandled keeps the text of an error the start-up did not handle, so empty means it ran
    // through.
    Tdbs& d = start();
    EXPECT_TRUE(d.last_unhandled.isEmpty()) << d.last_unhandled.toStdString();
    EXPECT_TRUE(d.EDatabase->connected());
    EXPECT_EQ(d.EDatabase->database(), main_db);
    EXPECT_TRUE(d.EDatabase->server().isEmpty());
    EXPECT_EQ(d.EDatabase->username(), "SYSDBA");
    EXPECT_EQ(d.EDatabase->password(), "masterkey");
    EXPECT_TRUE(d.EDatabase->failover());
    EXPECT_EQ(d.cur, cur);
    EXPECT_EQ(d.tempcur, tempcur);
    // Start-up makes the program folder the current directory; the expected side is canonical, so
    // a temporary folder reached through a symbolic link still compares equal.
    EXPECT_EQ(QDir::currentPath() + "/", QFileInfo(cur).canonicalFilePath() + "/");
    // The base is the current year read from the held clock, here 2030.
    EXPECT_EQ(d.base, QString::number(qvmclock::today().year()));
    EXPECT_EQ(d.lang_id, "el");
    EXPECT_TRUE(d.fileini);
    EXPECT_EQ(dbs, &d);

    // The company file was made, with an empty choice; no warning.
    EXPECT_TRUE(QFileInfo::exists(tempcur + user + ".prv"));
    EXPECT_EQ(read_ini(tempcur + user + ".prv", "Login", "xrhshetairia"), "");
    EXPECT_TRUE(other_boxes().isEmpty());

    // The mail library is missing here: its box, and start-up went on.
    ASSERT_EQ(boxes->records().size(), 1);
    // The box is of kind Error, and with no mail library loaded dllHandle stays null.
    EXPECT_EQ(boxes->records()[0].kind, msgbox::Kind::Error);
    EXPECT_EQ(boxes->records()[0].text, keimena::vorlipa_missing.str());
    EXPECT_EQ(d.dllHandle, nullptr);

    // Every key of the program folder's file is present with its default.
    const QString ini = cur + "settings.ini";
    // The path default is dbs/main.fdb inside the program folder and the port 3050, and host and
    // library are written as empty texts.
    EXPECT_EQ(read_ini(ini, "General", "fileini"), "1");
    EXPECT_EQ(read_ini(ini, "General", "language"), "el");
    EXPECT_EQ(read_ini(ini, "DB", "username"), "SYSDBA");
    EXPECT_EQ(read_ini(ini, "DB", "password"), "masterkey");
    EXPECT_EQ(read_ini(ini, "DB", "port"), "3050");
    EXPECT_EQ(read_ini(ini, "DB", "path"), cur + "dbs/main.fdb");
    EXPECT_EQ(read_ini(ini, "DB", "force"), "0");
    EXPECT_EQ(read_ini(ini, "DB", "sqlmonitor"), "0");
    EXPECT_EQ(read_ini(ini, "DB", "host"), "");
    EXPECT_EQ(read_ini(ini, "DB", "library"), "");
}

TEST_F(StartupTest, PersonalFolderAndCompanyFileArePrivate)
{
    start();
    // The personal folder is owner only, 0700, and the company file owner read and write only,
    // 0600.
    EXPECT_EQ(file_mode(tempcur), mode_t(0700));
    EXPECT_EQ(file_mode(tempcur + user + ".prv"), mode_t(0600));
    // A later write of the file keeps it private.
    ini_value(tempcur + user + ".prv", "Login", "username", "someone", save);
    EXPECT_EQ(file_mode(tempcur + user + ".prv"), mode_t(0600));
    // A company file that exists with wider rights is narrowed.
    dm.reset();
    company(user + "_shop.prv", "xrhshetairia", "");
    ::chmod(QFile::encodeName(tempcur + user + "_shop.prv").constData(), 0644);
    start(args7("shop"));
    EXPECT_EQ(file_mode(tempcur + user + "_shop.prv"), mode_t(0600));
}

TEST_F(StartupTest, CompanySuffixGoesBeforeTheExtension)
{
    const QString co = add_database("dbs/main2024.fdb");
    // The choice 2024 goes between the base name and the extension: main.fdb becomes main2024.fdb.
    company(user + ".prv", "xrhshetairia", "2024");
    Tdbs& d = start();
    EXPECT_TRUE(d.EDatabase->connected()) << d.last_unhandled.toStdString();
    EXPECT_EQ(d.EDatabase->database(), co);
    EXPECT_TRUE(other_boxes().isEmpty());
}

TEST_F(StartupTest, MissingCompanyFileWithAFolderIsStillOpened)
{
    company(user + ".prv", "xrhshetairia", "2025");
    Tdbs& d = start({"dmtest"}, true);
    // No fallback: the path names a folder, so it may lie on a server; the open fails there.
    EXPECT_EQ(d.EDatabase->database(), cur + "dbs/main2025.fdb");
    EXPECT_FALSE(d.EDatabase->connected());
    EXPECT_FALSE(d.last_unhandled.isEmpty());
    EXPECT_TRUE(other_boxes().isEmpty());
}

TEST_F(StartupTest, WholeConnectionStringWithUserAndPassword)
{
    const QString other = add_database("elsewhere/co.fdb");
    // A choice that starts with | is a whole connection text, split at | into database, user name
    // and password.
    company(user + ".prv", "xrhshetairia", "|" + other + "|sysdba|secret");
    Tdbs& d = start();
    EXPECT_TRUE(d.EDatabase->connected()) << d.last_unhandled.toStdString();
    EXPECT_EQ(d.EDatabase->database(), other);
    EXPECT_EQ(d.EDatabase->username(), "sysdba");
    EXPECT_EQ(d.EDatabase->password(), "secret");
}

TEST_F(StartupTest, ServerHostPortAndUserWithEmptyPassword)
{
    // Here the database part is host/port:path, giving localhost, port 1 and /data/co.fdb; the
    // empty last part gives an empty password, not the default masterkey.
    company(user + ".prv", "xrhshetairia", "|localhost/1:/data/co.fdb|sysuser|");
    Tdbs& d = start({"dmtest"}, true);
    EXPECT_EQ(d.EDatabase->server(), "localhost");
    EXPECT_EQ(d.EDatabase->port(), 1);
    EXPECT_EQ(d.EDatabase->database(), "/data/co.fdb");
    EXPECT_EQ(d.EDatabase->username(), "sysuser");
    EXPECT_EQ(d.EDatabase->password(), "");
    EXPECT_FALSE(d.EDatabase->connected());
    // Host and port of the file serve a connection string without them.
    dm.reset();
    ini("DB", "host", "localhost");
    // The expected port 3001 equals 0xBB9, so the port setting is read from a $ hexadecimal text.
    ini("DB", "port", "$BB9");
    company(user + ".prv", "xrhshetairia", "|/data/co2.fdb");
    Tdbs& e = start({"dmtest"}, true);
    EXPECT_EQ(e.EDatabase->server(), "localhost");
    EXPECT_EQ(e.EDatabase->port(), 3001);
    EXPECT_EQ(e.EDatabase->database(), "/data/co2.fdb");
    // With no user or password parts in the choice, the defaults of the program folder's file fill
    // them.
    EXPECT_EQ(e.EDatabase->username(), "SYSDBA");
    EXPECT_EQ(e.EDatabase->password(), "masterkey");
}

TEST_F(StartupTest, FallbackToTheMainDatabase)
{
    // A server alias has no folder in its path, also after a port.
    for (const QString& alias : {QStringLiteral("srv:alias"), QStringLiteral("srv/3051:alias")}) {
        SCOPED_TRACE(alias.toStdString());
        boxes->clear();
        company(user + ".prv", "xrhshetairia", "|" + alias + "|someone|pw");
        Tdbs& d = start();
        ASSERT_EQ(other_boxes().size(), 1);
        EXPECT_EQ(other_boxes()[0].kind, msgbox::Kind::Warning);
        EXPECT_EQ(other_boxes()[0].text,
                  QStringLiteral("Η επιλεγμένη χρήση/εταιρία δεν υπάρχει.\rΘα ανοίξει η κεντρική βάση."));
        EXPECT_TRUE(d.EDatabase->connected()) << d.last_unhandled.toStdString();
        EXPECT_EQ(d.EDatabase->database(), main_db);
        // The port comes from the program folder's file, 3050, not from the alias's 3051.
        EXPECT_EQ(d.EDatabase->port(), 3050);
        // The company's user stays; only empty ones take the defaults.
        EXPECT_EQ(d.EDatabase->username(), "someone");
        EXPECT_EQ(d.EDatabase->password(), "pw");
        dm.reset();
    }
}

TEST_F(StartupTest, MainPathWithoutFolderGivesTheWarningAndIsOpenedAnyway)
{
    ini("DB", "path", "nosuch.fdb");
    // The main path itself has no folder: the same warning as the fallback appears, but with
    // nothing left to fall back to, nosuch.fdb is tried and the open fails.
    Tdbs& d = start({"dmtest"}, true);
    ASSERT_EQ(other_boxes().size(), 1);
    EXPECT_EQ(other_boxes()[0].kind, msgbox::Kind::Warning);
    EXPECT_EQ(d.EDatabase->database(), "nosuch.fdb");
    EXPECT_FALSE(d.EDatabase->connected());
}

TEST_F(StartupTest, ForceOpensTheMainDatabase)
{
    add_database("dbs/main2024.fdb");
    company(user + ".prv", "xrhshetairia", "2024");
    // force set to 1 skips the company choice: the main database opens although main2024.fdb
    // exists and is chosen, and no warning appears.
    ini("DB", "force", "1");
    Tdbs& d = start();
    EXPECT_TRUE(d.EDatabase->connected()) << d.last_unhandled.toStdString();
    EXPECT_EQ(d.EDatabase->database(), main_db);
    EXPECT_TRUE(other_boxes().isEmpty());
}

// The seventh parameter chooses the company file and key.
TEST_F(StartupTest, SeventhParameterChoosesTheCompanyFile)
{
    const QString co = add_database("dbs/main2024.fdb");
    struct Case { QString p7, file, key; };
    // sync_use2 shares the file of sync_use but reads key xrhshetairia2; the case of the parameter
    // is kept in the file name; _nw keeps its underscore, giving a double one; a blank parameter
    // selects the plain user.prv.
    const Case cases[] = {
        {"sync_use", user + "_sync_use.prv", "xrhshetairia"},
        {"sync_use2", user + "_sync_use.prv", "xrhshetairia2"},
        {"Sync_use", user + "_Sync_use.prv", "xrhshetairia"},
        {"branch", user + "_branch.prv", "xrhshetairia"},
        {"_nw", user + "__nw.prv", "xrhshetairia"},
        {" ", user + ".prv", "xrhshetairia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p7.toStdString());
        // company_file is checked on its own first, then the same choice is proven by a real start
        // against main2024.fdb.
        const auto src = Tdbs::company_file(tempcur, user, c.p7);
        EXPECT_EQ(src.file, tempcur + c.file);
        EXPECT_EQ(src.key, c.key);
        QFile::remove(tempcur + user + ".prv");
        company(c.file, c.key, "2024");
        Tdbs& d = start(args7(c.p7));
        EXPECT_EQ(d.EDatabase->database(), co);
        EXPECT_TRUE(d.EDatabase->connected());
        dm.reset();
        QFile::remove(tempcur + c.file);
    }
}

TEST_F(StartupTest, SwitchesAndLanguageOfTheProgramFolder)
{
    // The switches take false and TRUE alike, so their reading ignores case.
    ini("General", "fileini", "false");
    ini("General", "language", "en");
    ini("DB", "sqlmonitor", "TRUE");
    Tdbs& d = start();
    EXPECT_FALSE(d.fileini);
    EXPECT_EQ(d.lang_id, "en");
    EXPECT_TRUE(d.UniSQLMonitor1.Active);
    EXPECT_FALSE(d.LogDisk->Active());
}

TEST_F(StartupTest, BadSwitchStopsTheStartUp)
{
    // A text that is no switch value, such as maybe, stops the start-up with an error in
    // last_unhandled before the database is opened.
    ini("General", "fileini", "maybe");
    Tdbs& d = start();
    EXPECT_FALSE(d.last_unhandled.isEmpty());
    EXPECT_FALSE(d.EDatabase->connected());
    // The steps before it ran.
    EXPECT_EQ(d.cur, cur);
}

TEST_F(StartupTest, LogOnCountsThisCopy)
{
    ini("General", "Logs", "1");
    Tdbs& d = start();
    EXPECT_TRUE(d.LogDisk->Active());
    // instance counts the copies that log, this one included, so it is at least 1; the log file
    // lies under the fixture's appdata folder.
    EXPECT_GE(d.LogDisk->instance(), 1);
    EXPECT_TRUE(d.LogDisk->LogFileName().startsWith(appdata.path()));
}

TEST_F(StartupTest, FirstDateOfAnEmptySalesTable)
{
    // An empty table gives a first date of now less twelve months; the one-second margins on each
    // side, taken before and after the start, allow for the time the start-up takes.
    const QDateTime before = QDateTime::currentDateTime().addMonths(-12).addSecs(-1);
    Tdbs& d = start();
    EXPECT_GE(d.firstdatetime, before);
    EXPECT_LE(d.firstdatetime, QDateTime::currentDateTime().addMonths(-12).addSecs(1));
    EXPECT_TRUE(d.genquery->sql().isEmpty());
}

TEST_F(StartupTest, FirstDateOfAFilledSalesTable)
{
    {
        kndb::Connection c;
        c.setDatabase(main_db);
        c.connect();
        c.execSQL("insert into \"pvlhseis\" (\"Aa\", \"Hmeromhnia\") values (1, '3/5/2024 10:30:00')");
        c.execSQL("insert into \"pvlhseis\" (\"Aa\", \"Hmeromhnia\") values (2, '3/7/2024 08:00:00')");
        // A sale without a date plays no part in the result below.
        c.execSQL("insert into \"pvlhseis\" (\"Aa\") values (3)");
        c.disconnect();
    }
    Tdbs& d = start();
    // The earliest dated sale, 3/5/2024 10:30 read month first, is March 5; one day earlier gives
    // March 4 at 10:30.
    EXPECT_EQ(d.firstdatetime, QDateTime(QDate(2024, 3, 4), QTime(10, 30)));
}

TEST_F(StartupTest, ProcessFormats)
{
    // A four-digit year in the short date format is narrowed to yy by the start-up, and the time
    // formats become hh:nn and hh:nn:ss.
    format_settings fs = formats();
    fs.short_date_format = "dd/mm/yyyy";
    set_formats(fs);
    start();
    EXPECT_EQ(formats().short_date_format, "dd/mm/yy");
    EXPECT_EQ(formats().short_time_format, "hh:nn");
    EXPECT_EQ(formats().long_time_format, "hh:nn:ss");
}

TEST_F(StartupTest, SplashShowsPictureAndConnection)
{
    QDir().mkpath(cur + "images");
    QFile::copy(kntest::sourceDir() + "/images/splash_1.png", cur + "images/splash_1.png");
    // The splash is shown before start() so the start-up writes its state into it: Label3 gets the
    // database path and Label2 the waiting text.
    Tsplash s;
    s.show_and_paint();
    start();
    EXPECT_EQ(s.Label3->text(), main_db);
    EXPECT_EQ(s.Label2->text(), "Αναμονή για άνοιγμα βάσης δεδομένων");
    EXPECT_FALSE(s.splash_image->pixmap().isNull());
}

TEST_F(StartupTest, ContinuationRunsWithTheConnectionOpen)
{
    bool open = false;
    // create_continuation returns a reference to the stored callback; the lambda captures open by
    // reference and records whether the connection was open when it ran.
    Tdbs::create_continuation() = [&](Tdbs& d) { open = d.EDatabase->connected(); };
    start();
    EXPECT_TRUE(open);
}

// The client check ends the program at once, with exit code 0 and no box of its own.
class ClientCheckDeathTest : public dmtest::ProgramFolderTest {};

TEST_F(ClientCheckDeathTest, UnusableClientEndsTheProgram)
{
    // The dying copy runs in a folder of its own; the box log is the first copy's.
    if (qEnvironmentVariableIsEmpty("DM_DEATH_LOG"))
        qputenv("DM_DEATH_LOG", QFile::encodeName(cur + "boxes.log"));
    // Only the first copy sets DM_DEATH_LOG; a dying copy inherits it through the environment and
    // so writes its boxes to the first copy's log.
    const QString log = qEnvironmentVariable("DM_DEATH_LOG");
    // Two unusable clients: a path in a folder that does not exist, and an existing file that is
    // not a client library.
    const QString libraries[] = {cur + "missing/libfbclient.so.2", cur + "settings.ini"};
    for (const QString& lib : libraries) {
        SCOPED_TRACE(lib.toStdString());
        ini("DB", "library", lib);
        QFile::remove(log);
        // The recorder is cleared inside the dying copy so its boxes go to the log file; should
        // start() return, the copy prints still running and exits with 3, which fails the expected
        // exit code 0.
        EXPECT_EXIT(
            {
                msgbox::set_recorder({});
                qputenv("KN_MSGBOX_LOG", QFile::encodeName(log));
                start();
                std::fprintf(stderr, "still running\n");
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
        // No early return here: the dying copy runs this body too, up to its own statement.
        const QList<msgbox::Record> shown = msgbox::read_log(log);
        EXPECT_EQ(shown.size(), 1);
        if (!shown.isEmpty())
            EXPECT_EQ(shown[0].text, keimena::vorlipa_missing.str());
    }
    // Unset at the end, so a later run of this test in the same process picks the log path of its
    // own folder.
    qunsetenv("DM_DEATH_LOG");
}

TEST_F(StartupTest, ClientLibraryThatExistsIsAccepted)
{
    EXPECT_TRUE(Tdbs::client_usable(""));   // the embedded engine is installed here
    EXPECT_FALSE(Tdbs::client_usable(cur + "libfbclient.so.2"));
    // A copy of settings.ini under the client's file name passes while settings.ini itself fails,
    // so the check goes by the name and existence of the file, not by its contents.
    QFile::copy(cur + "settings.ini", cur + "libfbclient.so.2");
    EXPECT_TRUE(Tdbs::client_usable(cur + "libfbclient.so.2"));
    EXPECT_FALSE(Tdbs::client_usable(cur + "settings.ini"));
    for (const char* real : {"/usr/lib/x86_64-linux-gnu/libfbclient.so.2", "/usr/lib/aarch64-linux-gnu/libfbclient.so.2"}) {
        // Real client libraries are tried only where installed; each must connect and be the
        // library the connection uses.
        if (!QFileInfo::exists(real))
            continue;
        ini("DB", "library", real);
        Tdbs& d = start();
        EXPECT_TRUE(d.EDatabase->connected()) << d.last_unhandled.toStdString();
        EXPECT_EQ(d.EDatabase->clientLibrary(), real);
    }
}

}  // namespace
