// The error event: what real Firebird reports for each kind of failure, silent cancel, failover.
#include "tests/platform/db_helpers.h"
#include <QCoreApplication>
#include <firebird/Interface.h>
#include <QFileInfo>
#include <algorithm>

using namespace kndb;

namespace {
// Tests how a Firebird connection reports failures to its error event, using a real server. The
// `watch` helper installs an `onError` handler that copies the latest `DbError` into a `Seen`
// record. Each test then provokes one kind of failure and checks the ISC code, SQL code, message
// text, dataset and statement the handler received. Conflicts come from a second attachment
// returned by `other()`, which holds an uncommitted transaction on the same rows. The failover
// tests cut `db` off by deleting its row from `mon$attachments` through that second attachment.
struct Seen {
    int calls = 0;
    QString message;
    int sqlCode = 0;
    long iscCode = 0;
    Dataset* dataset = nullptr;
    QString statement;
};

// The handler captures `s` by reference and overwrites every field on each call, so only the
// latest error is kept while `calls` counts them all. With `silence`, clearing `fail` makes the
// failing call throw `SilentAbort` instead of `DbError`, as the silent tests below expect.
void watch(Connection& c, Seen& s, bool silence = false)
{
    c.onError = [&s, silence](Connection&, DbError& e, bool& fail) {
        ++s.calls;
        s.message = e.message();
        s.sqlCode = e.sqlCode();
        s.iscCode = e.iscCode();
        s.dataset = e.dataset();
        s.statement = e.statement();
        if (silence)
            fail = false;
    };
}
}

class Errors : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // Table `t` starts with one row, Aa 1, name 'one', n 10. Later tests rely on the 10 to
        // show that a lost transaction left nothing behind.
        db.executeScript("create table \"t\" (\"Aa\" integer not null primary key, \"name\" varchar(20), \"n\" integer);"
                         "insert into \"t\" values (1, 'one', 10);");
    }
};

TEST_F(Errors, MissingDatabaseFile)
{
    Connection c;
    // No server part in the path, so the file is opened directly and the absence of the file is
    // reported as an I/O error.
    c.setDatabase(dir.path() + "/missing.fdb");
    Seen s;
    watch(c, s);
    // The handler runs exactly once before the throw, and the connection stays disconnected
    // afterwards.
    EXPECT_THROW(c.connect(), DbError);
    EXPECT_EQ(1, s.calls);
    EXPECT_EQ(isc_io_error, s.iscCode);
    EXPECT_EQ(-902, s.sqlCode);
    EXPECT_TRUE(s.message.contains("Error while trying to open file")) << s.message.toStdString();
    EXPECT_TRUE(s.message.contains("missing.fdb")) << s.message.toStdString();
    EXPECT_FALSE(c.connected());
}

TEST_F(Errors, UnreachableHost)
{
    Connection c;
    // The attach string has the form host/port:path. Port 1 on localhost has nothing listening, so
    // the attach fails with a network error, not a file error.
    c.setDatabase("127.0.0.1/1:x.fdb");
    Seen s;
    watch(c, s);
    EXPECT_THROW(c.connect(), DbError);
    EXPECT_EQ(1, s.calls);
    EXPECT_EQ(isc_network_error, s.iscCode);
    EXPECT_TRUE(s.message.toLower().contains("unable to complete network request to host \"127.0.0.1\"")) << s.message.toStdString();
    // The same through separate server and port settings.
    Connection c2;
    c2.setServer("127.0.0.1");
    c2.setPort(1);
    c2.setDatabase("x.fdb");
    // Setting server, port and database separately composes the same attach string as writing it
    // whole.
    EXPECT_EQ("127.0.0.1/1:x.fdb", c2.attachString());
}

TEST_F(Errors, TableDrivenStatementErrors)
{
    struct Case {
        const char* sql;
        long isc;
        int sqlCode;
        const char* words;
    };
    const Case cases[] = {
        {"select * from \"nosuch\"", isc_dsql_error, -204, "Table unknown"},
        {"select \"nosuch\" from \"t\"", isc_dsql_error, -206, "Column unknown"},
        {"insert into \"t\" (\"Aa\") values (1)", isc_unique_key_violation, -803, "violation of PRIMARY or UNIQUE KEY constraint"},
        {"update \"t\" set \"n\" = 'abc'", isc_convert_error, -413, "conversion error from string \"abc\""},
    };
    // A fresh `Seen` is watched on each case, so `calls` starts at zero for every statement.
    for (const Case& k : cases) {
        Seen s;
        watch(db, s);
        Query q(&db);
        q.setName("work");
        q.setSql(k.sql);
        EXPECT_THROW(q.execute(), DbError) << k.sql;
        EXPECT_EQ(1, s.calls) << k.sql;
        EXPECT_EQ(k.isc, s.iscCode) << k.sql;
        EXPECT_EQ(k.sqlCode, s.sqlCode) << k.sql;
        EXPECT_TRUE(s.message.contains(k.words)) << k.sql << ": " << s.message.toStdString();
        // The error carries the query that ran the statement and its SQL text exactly as it was
        // given.
        EXPECT_EQ(&q, s.dataset);
        EXPECT_EQ(QString(k.sql), s.statement);
    }
}

TEST_F(Errors, ConversionErrorOfBoundParameter)
{
    Seen s;
    watch(db, s);
    Query q(&db);
    q.sql() << "update \"t\" set \"n\" = :n where \"Aa\" = 1";
    // The value is sent as a string parameter and converted by the server, not by the client.
    q.paramByName("n").setAsString("12x");
    EXPECT_THROW(q.execSQL(), DbError);
    EXPECT_EQ(isc_dsql_error, s.iscCode);
    EXPECT_EQ(-303, s.sqlCode);
    // A bad bound value is a DSQL error with code -303, unlike the -413 conversion error of a
    // literal in the table above. The status lines are joined with newlines.
    EXPECT_EQ("Dynamic SQL Error\nSQL error code = -303\nconversion error from string \"12x\"", s.message);
}

TEST_F(Errors, UpdateConflictBetweenAttachments)
{
    // Another attachment changed the row and has not committed yet.
    auto b = other();
    // `b` changes row 1 and keeps its transaction open, so `db`'s update of the same row fails at
    // once instead of waiting.
    b->startTransaction();
    b->execSQL("update \"t\" set \"n\" = 11 where \"Aa\" = 1");
    Seen s;
    watch(db, s);
    EXPECT_THROW(db.execSQL("update \"t\" set \"n\" = 12 where \"Aa\" = 1"), DbError);
    EXPECT_EQ(isc_deadlock, s.iscCode);
    EXPECT_EQ(-913, s.sqlCode);
    EXPECT_TRUE(s.message.startsWith("deadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is"))
        << s.message.toStdString();
    b->rollback();
    // Once `b` rolls back, the same update succeeds and reports one changed row.
    EXPECT_EQ(1, db.execSQL("update \"t\" set \"n\" = 12 where \"Aa\" = 1"));
}

TEST_F(Errors, LockConflictBetweenAttachments)
{
    // A table that another attachment's transaction uses cannot be dropped: no waiting.
    auto b = other();
    // `b`'s open transaction uses table `t`, which is enough to make the metadata change fail.
    b->startTransaction();
    b->execSQL("update \"t\" set \"n\" = 11 where \"Aa\" = 1");
    Seen s;
    watch(db, s);
    EXPECT_THROW(db.execSQL("drop table \"t\""), DbError);
    EXPECT_EQ(isc_lock_conflict, s.iscCode);
    EXPECT_EQ(-901, s.sqlCode);
    EXPECT_EQ("lock conflict on no wait transaction\nunsuccessful metadata update\nobject TABLE \"t\" is in use", s.message);
    b->rollback();
}

// A row or table another attachment holds is one question of the error, whichever way Firebird words it;
// other failures are not conflicts.
TEST_F(Errors, ConflictsAreOneQuestionOfTheError)
{
    // Table `u` gives a row that `b` deletes rather than updates, so the conflict also covers a
    // row removed by another attachment.
    db.executeScript("create table \"u\" (\"Aa\" integer not null primary key, \"n\" integer);"
                     "insert into \"u\" values (1, 0);");
    auto b = other();
    b->startTransaction();
    b->execSQL("update \"t\" set \"n\" = 11 where \"Aa\" = 1");
    b->execSQL("delete from \"u\" where \"Aa\" = 1");
    struct Case {
        const char* sql;
        bool conflict;
        long code;   // one of the error's codes
    };
    const Case cases[] = {
        {"update \"t\" set \"n\" = 12 where \"Aa\" = 1", true, isc_update_conflict},
        {"delete from \"t\" where \"Aa\" = 1", true, isc_deadlock},
        {"update \"u\" set \"n\" = 1 where \"Aa\" = 1", true, isc_update_conflict},
        {"drop table \"t\"", true, isc_lock_conflict},
        {"insert into \"u\" values (2, 0)", false, 0},  // a row of its own: works
        {"insert into \"t\" (\"Aa\") values (1)", false, isc_unique_key_violation},
        {"update \"u\" set \"n\" = cast('x' as integer)", false, isc_convert_error},
    };
    // An empty handler lets each error reach the `catch` as `DbError` without being silenced.
    db.onError = [](Connection&, DbError&, bool&) {};
    for (const Case& k : cases) {
        // A code of 0 marks a statement that must succeed and change exactly one row.
        if (!k.code) {
            EXPECT_EQ(1, db.execSQL(k.sql)) << k.sql;
            continue;
        }
        try {
            db.execSQL(k.sql);
            ADD_FAILURE() << k.sql;
        } catch (const DbError& e) {
            // `isUpdateConflict` must hold for update conflicts, deadlocks and lock conflicts, and
            // must not hold for key or conversion errors.
            EXPECT_EQ(k.conflict, e.isUpdateConflict()) << k.sql << ": " << e.message().toStdString();
            // `iscCodes` holds every code of the status vector, so the expected code only has to
            // appear among them.
            const std::vector<long> codes = e.iscCodes();
            EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), k.code)) << k.sql;
            EXPECT_FALSE(e.isLostConnection());
        }
    }
    // An error built from message text alone, with no server codes, is not a conflict even when
    // its words are about a failed update.
    EXPECT_FALSE(DbError("Update failed. Found 0 records").isUpdateConflict());
    b->rollback();
    EXPECT_EQ(1, db.execSQL("update \"t\" set \"n\" = 12 where \"Aa\" = 1"));
}

// Inside the scope a conflict reaches the caller without the error event; every other error still passes
// it; after the scope the event is as before.
TEST_F(Errors, ConflictsToCallerScope)
{
    auto b = other();
    b->startTransaction();
    b->execSQL("update \"t\" set \"n\" = 11 where \"Aa\" = 1");
    Seen s;
    // The handler silences everything, so any error that reaches it surfaces as `SilentAbort`.
    watch(db, s, true);  // the program's handler: every error it sees is the end of the operation
    {
        // While `conflicts` lives, an update conflict skips `onError` and reaches the caller as
        // `DbError`. Other errors, such as the duplicate key below, still pass through the
        // handler.
        const ConflictsToCaller conflicts(db);
        Transaction tx(db);
        try {
            db.execSQL("update \"t\" set \"n\" = 12 where \"Aa\" = 1");
            ADD_FAILURE() << "no conflict";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.isUpdateConflict());
        }
        EXPECT_EQ(0, s.calls);
        EXPECT_THROW(db.execSQL("insert into \"t\" (\"Aa\") values (1)"), SilentAbort);
        EXPECT_EQ(1, s.calls);
        EXPECT_EQ(isc_unique_key_violation, s.iscCode);
    }
    // After the scope the same conflict goes to the handler again. That is the second call, and it
    // turns into `SilentAbort`.
    EXPECT_THROW(db.execSQL("update \"t\" set \"n\" = 12 where \"Aa\" = 1"), SilentAbort);
    EXPECT_EQ(2, s.calls);
    EXPECT_EQ(isc_deadlock, s.iscCode);
    b->rollback();
}

TEST_F(Errors, HandlerTurnsErrorIntoSilentAbort)
{
    Seen s;
    watch(db, s, true);
    Query q(&db);
    q.sql() << "insert into \"t\" (\"Aa\") values (1)";
    EXPECT_THROW(q.execSQL(), SilentAbort);
    EXPECT_EQ(1, s.calls);
    // The connection goes on working.
    EXPECT_EQ(1, db.selectValue("select count(*) from \"t\"").toInt());
}

TEST_F(Errors, KilledAttachmentIsReconnectedAndStatementRetried)
{
    // With failover on, a statement that finds its attachment killed triggers a reconnect and is
    // run again, without reaching the error event.
    db.setFailover(true);
    Seen s;
    watch(db, s);
    int reconnects = 0;
    db.afterReconnect = [&](Connection&) { ++reconnects; };
    Query q(&db);
    q.sql() << "select \"name\" from \"t\" where \"Aa\" = :a";
    q.paramByName("a").setAsInteger(1);
    q.open();
    q.close();
    auto b = other();
    // The delete removes every attachment except `b`'s own, `db`'s among them, so at least one row
    // goes.
    EXPECT_GE(b->execSQL("delete from mon$attachments where mon$attachment_id <> current_connection"), 1);
    q.open();
    EXPECT_EQ("one", q.fieldByName("name").asString());
    EXPECT_EQ(0, s.calls) << s.message.toStdString();
    // `afterReconnect` fires once for the single lost attachment.
    EXPECT_EQ(1, reconnects);
    // Writes are repeated the same way.
    b->execSQL("delete from mon$attachments where mon$attachment_id <> current_connection");
    EXPECT_EQ(1, db.execSQL("update \"t\" set \"n\" = 20 where \"Aa\" = 1"));
    EXPECT_EQ(20, b->selectValue("select \"n\" from \"t\" where \"Aa\" = 1").toInt());
    EXPECT_EQ(0, s.calls);
}

TEST_F(Errors, WithoutFailoverTheLostConnectionReachesTheHandler)
{
    Seen s;
    watch(db, s);
    db.selectValue("select 1 from rdb$database");
    auto b = other();
    b->execSQL("delete from mon$attachments where mon$attachment_id <> current_connection");
    // Without failover the next statement fails, and the handler sees `isc_att_shutdown`.
    EXPECT_THROW(db.selectValue("select 1 from rdb$database"), DbError);
    EXPECT_EQ(1, s.calls);
    EXPECT_EQ(isc_att_shutdown, s.iscCode);
    EXPECT_TRUE(s.message.contains("connection shutdown")) << s.message.toStdString();
}

TEST_F(Errors, LostConnectionInsideHeldTransactionIsNotRepeated)
{
    db.setFailover(true);
    Seen s;
    watch(db, s);
    // A transaction started explicitly is held, so the loss cannot be hidden by running the
    // statement again.
    db.startTransaction();
    db.execSQL("update \"t\" set \"n\" = 30 where \"Aa\" = 1");
    auto b = other();
    b->execSQL("delete from mon$attachments where mon$attachment_id <> current_connection");
    // The retry is refused because the first update, to 30, died with the old attachment. The
    // error goes to the handler, and the connection reports no transaction.
    EXPECT_THROW(db.execSQL("update \"t\" set \"n\" = 31 where \"Aa\" = 1"), DbError);
    EXPECT_EQ(1, s.calls);
    EXPECT_FALSE(db.inTransaction());
    // Reconnected for what follows; the lost transaction left nothing behind.
    EXPECT_EQ(10, db.selectValue("select \"n\" from \"t\" where \"Aa\" = 1").toInt());
}

TEST_F(Errors, ClientLibraryLoadedByPath)
{
    // Loads the system client library by its full path, not by the default lookup.
    const QString system = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
    ASSERT_TRUE(QFileInfo::exists(system));
    Connection c;
    c.setClientLibrary(system);
    c.setDatabase(path);
    c.connect();
    EXPECT_TRUE(c.clientVersion().contains("3.0")) << c.clientVersion().toStdString();
    EXPECT_EQ(1, c.selectValue("select count(*) from \"t\"").toInt());
    struct Case {
        QString file, words;
    };
    // A path where no file exists and a library that is not a Firebird client must each fail in
    // their own words.
    const Case cases[] = {
        {dir.path() + "/libfbclient.so", "Cannot load the database client library"},
        {"/lib/x86_64-linux-gnu/libz.so.1", "is not a Firebird 3 client"},
    };
    for (const Case& k : cases) {
        try {
            Connection::loadClientLibrary(k.file);
            ADD_FAILURE() << k.file.toStdString();
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(k.words)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(k.file));
            // These are client-side load failures that carry the path in the message, not errors
            // reported by a server.
            EXPECT_FALSE(e.isServerError());
        }
    }
}

TEST_F(Errors, NoHandlesLeftAfterManyOpensAndFailures)
{
    db.executeScript("create table \"h\" (\"Aa\" integer not null primary key, \"m\" blob sub_type text);"
                     "insert into \"h\" values (1, 'x');");
    db.onError = [](Connection&, DbError&, bool&) {};
    Query q(&db);
    q.sql() << "select * from \"h\" where \"Aa\" = :a";
    // 2000 successful open/close cycles, with a failing open after every tenth. Handles leaked by
    // either path would pile up in the monitoring tables.
    for (int i = 0; i < 2000; ++i) {
        q.paramByName("a").setAsInteger(1);
        q.open();
        q.close();
        if (i % 10 == 0) {
            // A string that is not a number for the integer parameter makes `open` throw. The
            // empty handler keeps it a `DbError`.
            q.paramByName("a").setAsString("not a number");
            EXPECT_THROW(q.open(), DbError);
        }
    }
    // The reads' shared transaction ends when the event loop turns.
    QCoreApplication::processEvents();
    // Counts the statements and transactions the server holds for this attachment. The bounds stay
    // small and fixed, whatever the loop count.
    const int statements = db.selectValue("select count(*) from mon$statements s where s.mon$attachment_id = current_connection").toInt();
    const int transactions = db.selectValue("select count(*) from mon$transactions t where t.mon$attachment_id = current_connection").toInt();
    EXPECT_LE(statements, 2);
    EXPECT_EQ(1, transactions);  // the one of this query
}
