// Reads outside the caller's transaction share one read-only transaction until the event loop turns; what may
// write, or must see its own transaction's state, runs in a transaction of its own.
#include "tests/platform/db_helpers.h"
#include <QCoreApplication>

using namespace kndb;

class SharedReads : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db.executeScript("create table \"t\" (\"Aa\" integer not null primary key, \"name\" varchar(20));\n"
                         "insert into \"t\" values (1, 'one');\n"
                         "set term ^ ;\n"
                         "create procedure \"p_add\" (aa integer) returns (r integer) as begin\n"
                         "  insert into \"t\" values (:aa, 'added'); r = :aa; suspend; end^\n"
                         // Swallows its own failure, as the ERP's code-taking procedure does.
                         "create procedure \"p_try\" (aa integer) returns (r integer) as begin\n"
                         "  r = 1; begin insert into \"t\" values (:aa, 'tried'); when any do r = 0; end suspend; end^\n"
                         "create procedure \"p_tx\" returns (r bigint) as begin r = current_transaction; suspend; end^\n"
                         "set term ; ^\n"
                         "create view \"v_add\" (r) as select r from \"p_add\"(100);\n");
    }
    qint64 tx() { return db.selectValue("select current_transaction from rdb$database").toLongLong(); }
    // Transactions the database has started so far, as a fresh transaction sees it.
    qint64 started()
    {
        auto o = other();
        return o->selectValue("select mon$next_transaction from mon$database").toLongLong();
    }
    int rows() { return db.selectValue("select count(*) from \"t\"").toInt(); }
};

TEST_F(SharedReads, ReadsOfOneTurnShareATransactionThatSeesEveryCommit)
{
    const qint64 before = started();
    const qint64 reader = tx();
    for (int i = 0; i < 20; ++i) {
        Query q(&db);
        q.setSql("select \"name\", current_transaction as tx from \"t\" where \"Aa\" = :aa");
        q.paramByName("aa").setAsInteger(1);
        q.open();
        EXPECT_EQ("one", q.fieldByName("name").asString());
        EXPECT_EQ(reader, q.fieldByName("tx").asLargeInt());
    }
    // Twenty reads, one transaction (the count's own attachment starts a few of its own).
    EXPECT_LE(started() - before, 4);

    // Commits of another attachment and of this one's short writes are seen at once.
    auto o = other();
    o->execSQL("insert into \"t\" values (2, 'two')");
    EXPECT_EQ(2, rows());
    db.execSQL("insert into \"t\" values (3, 'three')");
    EXPECT_EQ(3, rows());
    EXPECT_EQ(3, o->selectValue("select count(*) from \"t\"").toInt());
    // The caller's own transaction sees its own changes, and they go with its rollback.
    db.startTransaction();
    db.execSQL("insert into \"t\" values (4, 'four')");
    EXPECT_EQ(4, rows());
    EXPECT_NE(reader, tx());
    db.rollback();
    EXPECT_EQ(3, rows());
    EXPECT_EQ(reader, tx());

    // The turn of the event loop ends it; the next read starts another.
    QCoreApplication::processEvents();
    EXPECT_GT(tx(), reader);
}

TEST_F(SharedReads, WhatMayWriteOrSeesItsOwnTransactionRunsInATransactionOfItsOwn)
{
    const qint64 reader = tx();
    const struct {
        const char* sql;
        bool shared;
    } cases[] = {
        {"select current_transaction from \"t\" where \"Aa\" = 1", true},
        {"with x as (select 1 a from rdb$database) select current_transaction from x", true},
        {"/* a note */ select current_transaction from rdb$database -- and another", true},
        {"select current_transaction from \"t\" where \"Aa\" = 1 with lock", false},
        {"select r from \"p_tx\"", false},
        {"select current_transaction from mon$database", false},
        {"select current_transaction from rdb$database where rdb$get_context('SYSTEM', 'DB_NAME') is not null", false},
        {"execute block returns (r bigint) as begin r = current_transaction; suspend; end", false},
    };
    for (const auto& c : cases) {
        const qint64 ran = db.selectValue(c.sql).toLongLong();
        EXPECT_EQ(c.shared, ran == reader) << c.sql;
    }
    EXPECT_EQ(reader, tx());
}

TEST_F(SharedReads, ReadsThatWriteStillWriteAndCommit)
{
    tx();
    // A procedure the statement names, a view over one (Firebird refuses its write in the read-only transaction,
    // and the statement runs again in one that may), and a procedure that would swallow that refusal.
    EXPECT_EQ(5, db.selectValue("select r from \"p_add\"(5)").toInt());
    EXPECT_EQ(100, db.selectValue("select r from \"v_add\"").toInt());
    EXPECT_EQ(1, db.selectValue("select r from \"p_try\"(6)").toInt());
    Query q(&db);
    q.setSql("select r from \"p_try\"(7)");
    q.open();
    EXPECT_EQ(1, q.field(0).asInteger());
    auto o = other();
    EXPECT_EQ(4, o->selectValue("select count(*) from \"t\" where \"Aa\" in (5, 6, 7, 100)").toInt());
    // Generators move as in any transaction.
    db.executeScript("create sequence \"g\";");
    EXPECT_EQ(1, db.selectValue("select gen_id(\"g\", 1) from rdb$database").toInt());
    EXPECT_EQ(2, db.selectValue("select next value for \"g\" from rdb$database").toInt());
}

TEST_F(SharedReads, ASchemaChangeHereOrADisconnectEndsIt)
{
    db.executeScript("create table \"u\" (\"Aa\" integer not null primary key);");
    EXPECT_EQ(0, db.selectValue("select count(*) from \"u\"").toInt());
    const qint64 reader = tx();
    db.execSQL("drop table \"u\"");
    EXPECT_NE(reader, tx());
    // A procedure made here afterwards is known for one that may write.
    db.executeScript("set term ^ ;\n"
                     "create procedure \"p_late\" returns (r integer) as begin\n"
                     "  r = 1; begin insert into \"t\" values (50, 'late'); when any do r = 0; end suspend; end^\n"
                     "set term ; ^");
    EXPECT_EQ(1, db.selectValue("select r from \"p_late\"").toInt());
    tx();
    db.disconnect();
    db.connect();
    EXPECT_EQ(2, rows());
}
