// Database failures: real Firebird errors through the classifier and the data module's error handler, with the
// box, the log line and the failed-statement file of each; the fatal ones end the process (death tests).
#include "datamodule/forms/pwp.h"
#include "tests/datamodule_errors/dm_support.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp_errors.h"
#include "tests/support/erp_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using dbsp_errors::db_error_class;
using dbsp_errors::classify_db_error;

namespace {

// What the handler saw, tapped off the connection's error event before the handler runs.
struct tap {
    // Number of times the connection's error event fired since attach.
    int calls = 0;
    // Message and SQL code of the most recent error, kept for comparing with the box, the log line
    // and the caught exception.
    QString message;
    int sql_code = 0;
    void attach(Tdbs& dm)
    {
        // The current handler is copied first so the wrapper can call through to it; assigning
        // without the copy would drop the data module's own handler. The wrapper keeps a pointer
        // to this tap, so the tap has to stay alive while errors can reach the connection.
        auto handler = dm.EDatabase->onError;
        // Counts and copies are taken before the original handler runs, so they are in place
        // whatever that handler does next.
        dm.EDatabase->onError = [this, handler](kndb::Connection& c, kndb::DbError& e, bool& fail) {
            ++calls;
            message = e.message();
            sql_code = e.sqlCode();
            handler(c, e, fail);
        };
    }
};

// Skips 13 characters: the 12 of the time stamp and the separator after it, so the result begins
// at the user field. With an empty user it starts "|EDbError|...".
QString log_body(const QString& line) { return line.mid(13); }   // after "hh:mm:ss:zzz|"

// A multi-line Firebird message is written to the log on one line, so CR and LF become spaces
// before comparing; "a\n-b" becomes "a -b".
QString flat(QString s) { return s.replace('\n', ' ').replace('\r', ' '); }

// The newest failed-statement file of a folder.
QString newest_statement(const dmtest::program& p)
{
    // Stays empty when the folder has no statement files, which the callers assert against.
    QString best;
    QDateTime when;
    for (const QString& f : p.statement_files()) {
        const QDateTime m = QFileInfo(f).lastModified();
        // The empty check takes the first file whatever its date; with ">=" a tie goes to the file
        // listed later.
        if (best.isEmpty() || m >= when) {
            best = f;
            when = m;
        }
    }
    return best;
}

// Covers both outputs that could carry connection details: every log line and every
// failed-statement file.
void expect_no_password(const dmtest::program& p)
{
    for (const QString& line : p.log_lines())
        EXPECT_FALSE(line.contains(dmtest::test_password())) << line.toStdString();
    for (const QString& f : p.statement_files())
        EXPECT_FALSE(QString::fromUtf8(kntest::readFile(f)).contains(dmtest::test_password())) << f.toStdString();
}

}  // namespace

TEST(DbErrorClassifier, WordsAndCodes)
{
    // One row per call: the message, the SQL code, the program's first parameter and the class the
    // classifier has to return.
    struct Case {
        const char* message;
        int code;
        const char* first_param;
        db_error_class expected;
    };
    // As the rows show, the phrases match in any case, -902 with no known phrase is a refused
    // login, -803 alone is a duplicate, a lock conflict counts as a lost connection, and a first
    // parameter "u" turns a missing table or generator into other, while the -206 row with
    // "unique" in its message still comes out duplicate.
    const Case cases[] = {
        {"Unable to complete network request to host \"srv\"", -902, "", db_error_class::lost_connection},
        {"UNABLE TO COMPLETE NETWORK REQUEST", 0, "", db_error_class::lost_connection},
        {"connection lost to database", -902, "", db_error_class::lost_connection},
        {"Cannot find the file", 0, "", db_error_class::lost_connection},
        {"Failed to locate host machine.", 0, "", db_error_class::lost_connection},
        {"invalid transaction handle (expecting explicit transaction start) inactive transaction", 0, "",
         db_error_class::lost_connection},
        {"Error reading data from the connection.", -902, "", db_error_class::lost_connection},
        {"operation aborted", 0, "", db_error_class::lost_connection},
        {"feature is not supported: unsupported on-disk structure", -820, "", db_error_class::lost_connection},
        {"unavailable database", -904, "", db_error_class::lost_connection},
        {"unable to allocate memory from operating system", -904, "", db_error_class::lost_connection},
        {"database file appears corrupt () consistency check", -902, "", db_error_class::lost_connection},
        {"lock conflict on no wait transaction deadlock", -901, "", db_error_class::lost_connection},
        {"anything at all", -902, "", db_error_class::refused_login},
        {"Your user name and password are not defined.", 0, "", db_error_class::refused_login},
        {"Table unknown NOSUCH", -204, "", db_error_class::missing_object},
        {"invalid request BLR at offset 51\n-generator gen_x_id is not defined", -104, "x",
         db_error_class::missing_object},
        {"invalid request BLR at offset 51\n-generator gen_x_id is not defined", -104, "u", db_error_class::other},
        {"Table unknown NOSUCH", -204, "u", db_error_class::other},
        {"Column unknown; unique words follow", -206, "u", db_error_class::duplicate},
        {"deadlock update conflicts with concurrent update", -913, "", db_error_class::deadlock},
        {"attempt to store duplicate value", 0, "", db_error_class::duplicate},
        {"whatever", -803, "", db_error_class::duplicate},
        {"conversion error from string \"abc\"", -413, "", db_error_class::other},
    };
    // Message, code and parameter are printed with a failure so the failing row can be told apart.
    for (const Case& k : cases)
        EXPECT_EQ(k.expected, classify_db_error(QString::fromUtf8(k.message), k.code, QString::fromUtf8(k.first_param)))
            << k.message << " / " << k.code << " / " << k.first_param;
}

TEST(DbErrorClassifier, ExceptionCheck)
{
    using dbsp_errors::exception_class;
    // A missing field or a closed dataset both call for an upgrade; an unknown message is only
    // information.
    EXPECT_EQ(exception_class::upgrade, dbsp_errors::classify_exception("Field 'X' not found"));
    EXPECT_EQ(exception_class::upgrade, dbsp_errors::classify_exception("Cannot perform this operation on a closed dataset"));
    EXPECT_EQ(exception_class::information, dbsp_errors::classify_exception("something odd"));
    // Only the exact-case "Update failed. Found 0 records" is not_allowed; the same words in lower
    // case fall to lost, like a count other than 0.
    EXPECT_EQ(exception_class::not_allowed, dbsp_errors::classify_exception("Update failed. Found 0 records"));
    EXPECT_EQ(exception_class::lost, dbsp_errors::classify_exception("Update failed. Found 2 records"));
    EXPECT_EQ(exception_class::lost, dbsp_errors::classify_exception("update FAILED. found 0 records"));
    // The not_allowed box leaves the system message out, while the lost box quotes it between
    // "\r\r" separators.
    EXPECT_EQ(QString::fromUtf8("Δεν επιτρέπεται η επεξεργασία αυτή τη στιγμή\r\rΗ εφαρμογή θα κλείσει."),
              dbsp_errors::exception_box_text(exception_class::not_allowed, "Update failed. Found 0 records"));
    EXPECT_EQ(QString::fromUtf8("Χάθηκε η σύνδεση με τη βάση δεδομένων!\r\rΜήνυμα συστήματος: Update failed. Found 2 "
                                "records\r\rΗ εφαρμογή θα κλείσει."),
              dbsp_errors::exception_box_text(exception_class::lost, "Update failed. Found 2 records"));
}

// ---- errors that do not end the program --------------------------------------------------------------------------

class DbErrorsGoOn : public ::testing::Test {
protected:
    // Each test gets a fresh database and a program folder that points at it, so the duplicate row
    // inserted by a test never leaks into another.
    void SetUp() override
    {
        // The fixture's own connection (db) is used to set up rows and locks outside the data
        // module.
        erp = std::make_unique<kntest::ErpDatabase>(false);
        p.root = dir.path() + "/prog/";
        p.prepare(erp->path());
        db = &erp->connection();
    }
    // Declared first so it is destroyed last, after the program folder that lives inside it.
    QTemporaryDir dir;
    std::unique_ptr<kntest::ErpDatabase> erp;
    // Not owned; points at the connection held by erp.
    kndb::Connection* db = nullptr;
    dmtest::program p;
};

TEST_F(DbErrorsGoOn, RealErrorsTable)
{
    struct Case {
        const char* name;
        // Run by a second connection whose transaction stays open while the statement under test
        // runs, so the row or table is locked.
        const char* held;          // run by another attachment inside a transaction it keeps open
        const char* sql;
        // Assigned to the module after it starts; the two primary-key rows show that with it on
        // the duplicate gets no box and reaches the caller instead of being cancelled.
        bool noerror_db;
        const char* first_param;
        db_error_class expected;
        bool silent;               // cancelled silently (else the error goes on to the caller)
        const char* box;           // expected box text, %1 = the error's message; empty: no box
        // Expected kind of the box; compared only when box is not empty.
        msgbox::Kind kind;
    };
    // A lock conflict from dropping a locked table is classed as a lost connection, yet with
    // noerror_db on it reaches the caller rather than ending the process as the fatal table's lock
    // conflict does.
    const Case cases[] = {
        {"primary key", nullptr, "insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'B')", false, "",
         db_error_class::duplicate, true,
         "Προσοχή! Το πεδίο δέχεται μοναδικές τιμές. Ξαναπροσπάθησε.\r\rΜήνυμα συστήματος: %1 #803", msgbox::Kind::Error},
        {"primary key, desk", nullptr, "insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'B')", true, "",
         db_error_class::duplicate, false, "", msgbox::Kind::Error},
        {"update conflict", "update \"doy\" set \"Titlos\" = 'other' where \"Aa\" = 1",
         "update \"doy\" set \"Titlos\" = 'mine' where \"Aa\" = 1", false, "", db_error_class::deadlock, true,
         "Μήνυμα συστήματος: %1 #913", msgbox::Kind::Error},
        {"conversion", nullptr, "update \"doy\" set \"Aa\" = 'abc'", false, "", db_error_class::other, false, "",
         msgbox::Kind::Error},
        {"unknown table, first parameter u", nullptr, "select * from \"nosuch\"", false, "u", db_error_class::other,
         false, "", msgbox::Kind::Error},
        {"unknown column, first parameter u", nullptr, "select \"nosuch\" from \"doy\"", false, "u",
         db_error_class::other, false, "", msgbox::Kind::Error},
        {"lock conflict, desk", "insert into \"doy\" (\"Aa\", \"Titlos\") values (2, 'held')", "drop table \"doy\"",
         true, "", db_error_class::lost_connection, false, "", msgbox::Kind::Error},
    };
    // The one row with Aa 1: the duplicate inserts collide with it and the update cases target it.
    db->execSQL("insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'A')");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts with no boxes file, so boxes from the case before cannot be miscounted.
        QFile::remove(p.boxes_file());
        // The first parameter is passed as a program argument only when given, since it changes
        // how missing objects are classed.
        p.enter(QString(k.first_param).isEmpty() ? QStringList() : QStringList{k.first_param});
        auto dm = dmtest::start_module(false);
        // The module's last unhandled message is printed when it failed to connect.
        ASSERT_TRUE(dm->EDatabase->connected()) << dm->last_unhandled.toStdString();
        dm->noerror_db = k.noerror_db;
        tap seen;
        // Attached only after the module has started, so start-up errors are not counted against
        // the statement.
        seen.attach(*dm);
        std::unique_ptr<kndb::Connection> other;
        // The second connection comes from the fixture, not the module, so the conflict is between
        // two separate attachments.
        if (k.held) {
            other = erp->newConnection();
            other->connect();
            other->startTransaction();
            other->execSQL(k.held);
        }
        // Taken after start-up, so the start-up's own box is left out of the comparison.
        const int boxes_before = p.boxes().size();
        // Cleared before the statement is added, so genquery holds only this case's SQL.
        dm->genquery->sql().clear();
        dm->genquery->sql() << k.sql;
        // Exactly one of the two is expected: a silent cancel or the error passed on.
        bool silent = false, raised = false;
        try {
            dm->genquery->execute();
        } catch (const kndb::SilentAbort&) {
            silent = true;
        } catch (const kndb::DbError& e) {
            raised = true;
            // When the error reaches the caller it is the same one the handler saw.
            EXPECT_EQ(seen.message, e.message());
        }
        // The held transaction ends right after the statement, before any check can leave the case
        // early.
        if (other)
            other->rollback();
        // The handler runs once for the failing statement, with no retries.
        ASSERT_EQ(1, seen.calls);
        EXPECT_EQ(k.silent, silent);
        EXPECT_EQ(!k.silent, raised);
        // The class is rechecked with what the handler actually received, so the expected class
        // holds for the real server's message and code.
        EXPECT_EQ(k.expected, classify_db_error(seen.message, seen.sql_code, k.first_param)) << seen.message.toStdString();

        // The box.
        const QList<msgbox::Record> boxes = p.boxes().mid(boxes_before);
        if (QString(k.box).isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty());
        } else {
            ASSERT_EQ(1, boxes.size());
            EXPECT_EQ(k.kind, boxes[0].kind);
            // The box shows the code without its sign: SQL code -803 appears as "#803", while the
            // log line keeps "-803".
            EXPECT_EQ(QString::fromUtf8(k.box).arg(seen.message), boxes[0].text);
            EXPECT_EQ(QStringList{"OK"}, boxes[0].buttons);
        }
        // The log line: user, class, message, empty stack trace, signed code, event code.
        const QStringList lines = p.log_lines();
        ASSERT_FALSE(lines.isEmpty());
        // After the time stamp: empty user, "EDbError", the flattened message, two spaces around
        // the empty stack trace, the signed code and event 3171; a duplicate gives "...
        // -803|3171".
        EXPECT_EQ("|EDbError|" + flat(seen.message) + "  " + QString::number(seen.sql_code) + "|3171",
                  log_body(lines.last()));
        // The statement file of this minute holds the failed statement.
        const QString file = newest_statement(p);
        ASSERT_FALSE(file.isEmpty());
        // Eight date digits, an underscore and four digits of hour and minute, as "yyyyMMdd_HHmm".
        EXPECT_TRUE(QFileInfo(file).fileName().contains(QRegularExpression("^\\d{8}_\\d{4}\\.sql$")))
            << file.toStdString();
        EXPECT_EQ(QString(k.sql), QString::fromUtf8(kntest::readFile(file)));
    }
    // Checked once after all cases, over every log line and statement file they produced.
    expect_no_password(p);
}

TEST_F(DbErrorsGoOn, MissingLogsFolderDoesNotHideTheError)
{
    // Removed before the module starts, so the error handler meets a folder that is not there.
    QDir(p.root + "logs").removeRecursively();
    p.enter();
    auto dm = dmtest::start_module(false);
    // Inserted through the fixture after the module is up; the module's insert below is the
    // duplicate.
    db->execSQL("insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'A')");
    const int before = p.boxes().size();
    dm->genquery->sql() << "insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'B')";
    // A duplicate is cancelled silently here too; the box and log line below show the handler
    // still ran in full.
    EXPECT_THROW(dm->genquery->execSQL(), kndb::SilentAbort);
    // Classified and shown all the same; only the statement file is missing.
    const QList<msgbox::Record> boxes = p.boxes().mid(before);
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("Προσοχή! Το πεδίο δέχεται μοναδικές τιμές.")));
    // The handler does not create the folder again to save the statement.
    EXPECT_FALSE(QFileInfo::exists(p.root + "logs"));
    ASSERT_FALSE(p.log_lines().isEmpty());
    EXPECT_TRUE(p.log_lines().last().endsWith("-803|3171"));
    // A conversion error goes on to the caller as before.
    dm->genquery->sql().clear();
    dm->genquery->sql() << "update \"doy\" set \"Aa\" = 'abc'";
    // A conversion error is class other, so it still reaches the caller through the same module.
    EXPECT_THROW(dm->genquery->execSQL(), kndb::DbError);
}

TEST_F(DbErrorsGoOn, UnwritableStatementFileDoesNotHideTheError)
{
    p.enter();
    auto dm = dmtest::start_module(false);
    db->execSQL("insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'A')");
    // Folders in the way of this minute's and the next minute's statement file.
    const QDateTime now = QDateTime::currentDateTime();
    // The next minute is blocked as well, so the write still fails if the minute changes before
    // the handler runs.
    for (const QDateTime& t : {now, now.addSecs(60)})
        QDir().mkpath(p.root + "logs/" + t.toString("yyyyMMdd_HHmm") + ".sql");
    const int before = p.boxes().size();
    dm->genquery->sql() << "insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'B')";
    // The duplicate is classified, shown and cancelled as ever; only its statement file is missing.
    EXPECT_THROW(dm->genquery->execSQL(), kndb::SilentAbort);
    const QList<msgbox::Record> boxes = p.boxes().mid(before);
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("Προσοχή! Το πεδίο δέχεται μοναδικές τιμές.")));
    ASSERT_FALSE(p.log_lines().isEmpty());
    EXPECT_TRUE(p.log_lines().last().endsWith("-803|3171"));
}

TEST_F(DbErrorsGoOn, DeadlockClosesTheProgressPanelGivingBackTheWindowsAndRestoresTheCursor)
{
    p.enter();
    auto dm = dmtest::start_module(false);
    QWidget main;
    main.show();
    // The progress panel disables this window while open; the handler has to enable it again.
    Tdbs::set_main_form(&main);
    Tpw progress;
    // Opening the panel disables the main window, which the asserts below confirm before the error
    // is raised.
    progress.progress_window("Παρακαλώ περιμένετε", pp_open, 0, true);
    ASSERT_TRUE(progress.isVisible());
    ASSERT_FALSE(main.isEnabled());
    // Pushed so the test can see the handler restore the cursor; one push means nullptr afterwards
    // shows at least one restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    db->execSQL("insert into \"doy\" (\"Aa\", \"Titlos\") values (1, 'A')");
    auto other = erp->newConnection();
    other->connect();
    other->startTransaction();
    // The open transaction holds the row, so the module's update of the same row fails with an
    // update conflict, classed as a deadlock.
    other->execSQL("update \"doy\" set \"Titlos\" = 'x' where \"Aa\" = 1");
    dm->genquery->sql() << "update \"doy\" set \"Titlos\" = 'y' where \"Aa\" = 1";
    EXPECT_THROW(dm->genquery->execSQL(), kndb::SilentAbort);
    // Released only after the failure, so the conflict was real when the statement ran.
    other->rollback();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(progress.windows_disabled());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    // The main form is process-wide; reset so later tests do not reach this destroyed widget.
    Tdbs::set_main_form(nullptr);
}

TEST_F(DbErrorsGoOn, LostConnectionIsReconnectedAndRetried)
{
    p.enter();
    auto dm = dmtest::start_module(false);
    kndb::RetryMode asked = kndb::RetryMode::Raise;
    // Wrapped the same way as the tap: the module's handler runs first and the retry mode it chose
    // is recorded.
    auto lost = dm->EDatabase->onConnectionLost;
    dm->EDatabase->onConnectionLost = [&](kndb::Connection& c, kndb::Dataset* d, kndb::RetryMode& m) {
        lost(c, d, m);
        asked = m;
    };
    tap seen;
    seen.attach(*dm);
    // Deletes every attachment except the fixture's own, which drops the module's connection under
    // it.
    db->execSQL("delete from mon$attachments where mon$attachment_id <> current_connection");
    dm->genquery->sql() << "select count(*) n from \"doy\"";
    // The open meets the dropped connection; with ReconnectExecute the query is reconnected and
    // run again, returning a count of 0 for the empty table.
    dm->genquery->open();
    EXPECT_EQ(0, dm->genquery->fieldByName("n").asInteger());
    EXPECT_EQ(kndb::RetryMode::ReconnectExecute, asked);
    // A lost connection that is retried never reaches the error event.
    EXPECT_EQ(0, seen.calls);
}

TEST_F(DbErrorsGoOn, ExceptionCheckThatReturns)
{
    p.enter();
    auto dm = dmtest::start_module(false);
    const int before = p.boxes().size();
    // The information class returns without ending the process: one Information box and a log line
    // with event 7151 and no SQL code.
    dm->exception_check("EDbError", "something odd");
    const QList<msgbox::Record> boxes = p.boxes().mid(before);
    ASSERT_EQ(1, boxes.size());
    EXPECT_EQ(msgbox::Kind::Information, boxes[0].kind);
    EXPECT_EQ(QString::fromUtf8("Μήνυμα συστήματος: something odd"), boxes[0].text);
    EXPECT_EQ("||EDbError|something odd|7151", "|" + log_body(p.log_lines().last()));
}

// ---- errors that end the program -----------------------------------------------------------------------------------

namespace {
// One fatal error per row; the child process meets it and the parent checks what it left behind.
struct fatal_case {
    const char* name;
    const char* held;             // kept open by a second attachment of the program
    // Null for the missing database, which fails at start-up, and for constructed errors.
    const char* sql;              // run through genquery; null: see below
    const char* force;            // [DB] force before the start
    bool missing_database;        // [DB] path names a file that does not exist
    // Fed straight to the module's error handler, for errors a test cannot provoke on this
    // database.
    const char* constructed;      // an error fed to the handler: message (code and ISC code below)
    int constructed_code;
    // ISC status number passed with the constructed error.
    long constructed_isc;
    const char* box;              // %1 = the error's message; null: no box
    msgbox::Kind kind;
    // Program's first parameter; empty for none.
    const char* first_param;
};

// The "force 2" lock conflict ends the process with no box at all. A missing generator, by gen_id
// or by next value, comes out -104 and asks for an upgrade.
const fatal_case fatal_cases[] = {
    {"missing database file", nullptr, nullptr, nullptr, true, nullptr, 0, 0,
     "Χάθηκε η σύνδεση με τη βάση δεδομένων!\r\rΜήνυμα συστήματος: %1 #902\r\rΗ εφαρμογή θα κλείσει.",
     msgbox::Kind::Information, ""},
    {"unknown table", nullptr, "select * from \"nosuch\"", nullptr, false, nullptr, 0, 0,
     "Προσοχή! Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις\r\r%1 #204", msgbox::Kind::Warning, ""},
    {"unknown column", nullptr, "select \"nosuch\" from \"doy\"", nullptr, false, nullptr, 0, 0,
     "Προσοχή! Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις\r\r%1 #206", msgbox::Kind::Warning,
     "x"},
    {"missing generator", nullptr, "select gen_id(\"gen_x_id\", 1) from rdb$database", nullptr, false, nullptr, 0, 0,
     "Προσοχή! Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις\r\r%1 #104", msgbox::Kind::Warning, ""},
    {"missing generator, next value", nullptr, "select next value for \"gen_x_id\" from rdb$database", nullptr, false,
     nullptr, 0, 0, "Προσοχή! Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις\r\r%1 #104",
     msgbox::Kind::Warning, ""},
    {"missing procedure", nullptr, "execute procedure \"nosuch\"", nullptr, false, nullptr, 0, 0,
     "Προσοχή! Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις\r\r%1 #204", msgbox::Kind::Warning, ""},
    {"lock conflict", "insert into \"doy\" (\"Aa\", \"Titlos\") values (2, 'held')", "drop table \"doy\"", nullptr,
     false, nullptr, 0, 0,
     "Χάθηκε η σύνδεση με τη βάση δεδομένων!\r\rΜήνυμα συστήματος: %1 #901\r\rΗ εφαρμογή θα κλείσει.",
     msgbox::Kind::Information, ""},
    {"lock conflict, force 2", "insert into \"doy\" (\"Aa\", \"Titlos\") values (2, 'held')", "drop table \"doy\"",
     "2", false, nullptr, 0, 0, nullptr, msgbox::Kind::Information, ""},
    {"refused login", nullptr, nullptr, nullptr, false,
     "Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
     -902, 335544472L,
     "Ο χρήστης ή και ο κωδικός της βάσης δεδομένων δεν έχουν συμπληρωθεί ή είναι λάθος.\r\rΜήνυμα συστήματος: %1 "
     "#902\r\rΗ εφαρμογή θα κλείσει.",
     msgbox::Kind::Error, ""},
    {"unavailable database", nullptr, nullptr, nullptr, false, "unavailable database", -904, 335544375L,
     "Χάθηκε η σύνδεση με τη βάση δεδομένων!\r\rΜήνυμα συστήματος: %1 #904\r\rΗ εφαρμογή θα κλείσει.",
     msgbox::Kind::Information, ""},
};

// Inside the program folder but never created, so connecting to it fails.
QString missing_path(const dmtest::program& p) { return p.root + "dbs/missing.fdb"; }

// The child's side: the program starts and meets its error.
void run_fatal(const dmtest::program& p, const fatal_case& k)
{
    p.enter(QString(k.first_param).isEmpty() ? QStringList() : QStringList{k.first_param});
    auto dm = dmtest::start_module(false);
    std::unique_ptr<kndb::Connection> other;
    if (k.held) {
        // Opens the program's own copy of the database, the same file the module uses, so the lock
        // is met by the module's statement.
        other = std::make_unique<kndb::Connection>();
        other->setDatabase(p.db);
        other->connect();
        other->startTransaction();
        other->execSQL(k.held);
    }
    if (k.sql) {
        dm->genquery->sql() << k.sql;
        dm->genquery->execute();
    }
    if (k.constructed) {
        kndb::DbError e(QString::fromUtf8(k.constructed), k.constructed_code, k.constructed_isc);
        // Starts as true, as for a real failure reaching the handler.
        bool fail = true;
        dm->EDatabaseError(*dm->EDatabase, e, fail);
    }
}

// The parent's side: the same error, met without the data module, for its exact message.
QString expected_message(const dmtest::program& p, const fatal_case& k, const QString& template_db)
{
    // Constructed errors need no server run: the message is the text given.
    if (k.constructed)
        return QString::fromUtf8(k.constructed);
    QTemporaryDir d;
    const QString db = d.path() + "/erp.fdb";
    QFile::copy(template_db, db);
    kndb::Connection c;
    // The missing-database case fails here, in connect, with the same message the module meets at
    // start-up.
    c.setDatabase(k.missing_database ? missing_path(p) : db);
    std::unique_ptr<kndb::Connection> other;
    try {
        c.connect();
        if (k.held) {
            other = std::make_unique<kndb::Connection>();
            other->setDatabase(db);
            other->connect();
            other->startTransaction();
            other->execSQL(k.held);
        }
        kndb::Query q(&c);
        q.sql() << k.sql;
        q.execute();
    } catch (const kndb::DbError& e) {
        // Released before returning, so the temporary copy can be removed with its folder.
        if (other)
            other->rollback();
        return e.message();
    }
    // No error: empty, which the caller asserts against.
    return QString();
}
}  // namespace

// The parent prepares each case; the child process runs this body again with shared.child() true,
// skips preparation and checks, and only reaches the death statement, so every path has to be
// built the same way on both sides.
TEST(DbErrorsFatal, EndTheProcessAfterTheirMessage)
{
    dmtest::shared_folder shared;
    std::unique_ptr<kntest::ErpDatabase> erp;
    // Only the parent has the database fixture; erp stays null in the child.
    if (!shared.child())
        erp = std::make_unique<kntest::ErpDatabase>(false);
    for (size_t i = 0; i < std::size(fatal_cases); ++i) {
        const fatal_case& k = fatal_cases[i];
        SCOPED_TRACE(k.name);
        dmtest::program p;
        // A folder per case, so boxes, logs and statement files of one case never mix with
        // another's.
        p.root = shared.path() + QString("case%1/").arg(i);
        p.db = p.root + "erp.fdb";
        QString message;
        if (!shared.child()) {
            p.prepare(p.db);
            ASSERT_TRUE(QFile::copy(erp->path(), p.db));
            // Written before the child starts, as the module reads its settings only at start-up.
            if (k.force)
                ini_value(p.ini(), "DB", "force", k.force, save);
            if (k.missing_database)
                ini_value(p.ini(), "DB", "path", missing_path(p), save);
            // Only the parent has the message; in the child it stays empty and unused.
            message = expected_message(p, k, erp->path());
            ASSERT_FALSE(message.isEmpty());
        }
        // A fatal database error ends the process with exit code 0, not with a crash.
        EXPECT_EXIT(run_fatal(p, k), ::testing::ExitedWithCode(0), "");
        if (shared.child())
            continue;

        // The box (after the start-up's one about the missing mail library).
        QList<msgbox::Record> boxes = p.boxes();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes[0].text.contains("vorlipa"));
        boxes.removeFirst();
        if (!k.box) {
            EXPECT_TRUE(boxes.isEmpty());
        } else {
            ASSERT_EQ(1, boxes.size());
            EXPECT_EQ(k.kind, boxes[0].kind);
            EXPECT_EQ(QString::fromUtf8(k.box).arg(message), boxes[0].text);
        }
        // [DB] force "2" is left as "1" for the next start; otherwise it stays.
        EXPECT_EQ(QString(k.force && QString(k.force) == "2" ? "1" : (k.force ? k.force : "0")),
                  dmtest::ini_entries(p.ini()).value("db/force"));
        // The log line.
        const QStringList lines = p.log_lines();
        ASSERT_FALSE(lines.isEmpty());
        // Real errors carry the server's code, so for them only its minus sign is checked, through
        // the "  -" prefix.
        const int code = k.constructed ? k.constructed_code : 0;
        if (k.constructed)
            EXPECT_EQ("|EDbError|" + flat(message) + "  " + QString::number(code) + "|3171", log_body(lines.last()));
        else
            EXPECT_TRUE(log_body(lines.last()).startsWith("|EDbError|" + flat(message) + "  -"))
                << lines.last().toStdString();
        EXPECT_TRUE(lines.last().endsWith("|3171"));
        // The statement file: only for a statement of a query.
        const QStringList files = p.statement_files();
        if (k.sql) {
            ASSERT_EQ(1, files.size());
            EXPECT_EQ(QString(k.sql), QString::fromUtf8(kntest::readFile(files[0])));
            // A statement holds customers' data: for owner and group only.
            EXPECT_EQ(QFileInfo(files[0]).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                      QFile::Permissions());
        } else {
            // A start-up failure or a constructed error leaves no statement to save.
            EXPECT_TRUE(files.isEmpty());
        }
        expect_no_password(p);
    }
}

TEST(DbErrorsFatal, ExceptionCheckEnds)
{
    struct Case {
        const char* message;
        const char* box;
    };
    const Case cases[] = {
        {"Field 'Ekptvseis' not found", "Προσοχή! Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις\r\r%1"},
        {"Update failed. Found 0 records", "Δεν επιτρέπεται η επεξεργασία αυτή τη στιγμή\r\rΗ εφαρμογή θα κλείσει."},
        {"Update failed. Found 2 records",
         "Χάθηκε η σύνδεση με τη βάση δεδομένων!\r\rΜήνυμα συστήματος: %1\r\rΗ εφαρμογή θα κλείσει."},
    };
    dmtest::shared_folder shared;
    std::unique_ptr<kntest::ErpDatabase> erp;
    if (!shared.child())
        erp = std::make_unique<kntest::ErpDatabase>(false);
    // Each message gets its own folder; each ends the process with code 0 after its box.
    for (size_t i = 0; i < std::size(cases); ++i) {
        dmtest::program p;
        p.root = shared.path() + QString("check%1/").arg(i);
        p.db = p.root + "erp.fdb";
        if (!shared.child()) {
            p.prepare(p.db);
            ASSERT_TRUE(QFile::copy(erp->path(), p.db));
        }
        EXPECT_EXIT(
            {
                p.enter({"u"});   // has no effect here
                auto dm = dmtest::start_module(false);
                dm->exception_check("EDbError", cases[i].message);
            },
            ::testing::ExitedWithCode(0), "");
        if (shared.child())
            continue;
        // Two boxes: the start-up's and this one, which is Warning whatever its text.
        const QList<msgbox::Record> boxes = p.boxes();
        ASSERT_EQ(2, boxes.size());
        EXPECT_EQ(msgbox::Kind::Warning, boxes[1].kind);
        QString box = QString::fromUtf8(cases[i].box);
        // Only the upgrade text quotes the message; the other two have no %1.
        if (box.contains("%1"))
            box = box.arg(cases[i].message);
        EXPECT_EQ(box, boxes[1].text);
        // Event 7151 with the bare message, and no SQL code field.
        EXPECT_EQ(QString("|EDbError|") + cases[i].message + "|7151", log_body(p.log_lines().last()));
    }
}

TEST(DbErrorsFatal, RefusedLoginOnAServer)
{
    dmtest::shared_folder shared;
    dmtest::program p;
    p.root = shared.path() + "prog/";
    std::unique_ptr<kntest::ErpDatabase> erp;
    std::unique_ptr<dmtest::fb_server> server;
    // Written to the ini so the checks below can prove it appears in no log line.
    const QString wrong = "Wrong-7Pass";
    if (!shared.child()) {
        erp = std::make_unique<kntest::ErpDatabase>(false);
        server = std::make_unique<dmtest::fb_server>();
        // The server keeps its files in the shared folder; when it cannot start, the test is
        // skipped in the parent.
        const QString why = server->start(shared.path() + "fb");
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The program reaches the database through the server, so the login with the wrong
        // password is refused there.
        p.prepare(server->connection(erp->path()));
        ini_value(p.ini(), "DB", "password", wrong, save);
    }
    EXPECT_EXIT(
        {
            p.enter();
            dmtest::start_module(false);
        },
        ::testing::ExitedWithCode(0), "");
    if (shared.child())
        return;
    const QList<msgbox::Record> boxes = p.boxes();
    ASSERT_EQ(2, boxes.size());
    EXPECT_EQ(msgbox::Kind::Error, boxes[1].kind);
    const QString start = QString::fromUtf8(
        "Ο χρήστης ή και ο κωδικός της βάσης δεδομένων δεν έχουν συμπληρωθεί ή είναι λάθος.\r\rΜήνυμα συστήματος: ");
    EXPECT_TRUE(boxes[1].text.startsWith(start + "Your user name and password are not defined"))
        << boxes[1].text.toStdString();
    EXPECT_TRUE(boxes[1].text.endsWith(QString::fromUtf8(" #902\r\rΗ εφαρμογή θα κλείσει.")));
    const QStringList lines = p.log_lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(log_body(lines.last()).startsWith("|EDbError|Your user name and password are not defined"));
    // A refused login is logged with -902 and event 3171.
    EXPECT_TRUE(lines.last().endsWith("  -902|3171"));
    EXPECT_TRUE(p.statement_files().isEmpty());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(wrong));
}
