// Kept statements: prepared once, run with each call's values and transaction, and out of the way of DDL.
#include "tests/platform/db_helpers.h"

using namespace kndb;

class StatementCache : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db.executeScript("create table \"t\" (\"Aa\" integer not null primary key, \"name\" varchar(20));\n"
                         "create table \"u\" (\"Aa\" integer not null primary key);");
        db.setStatementCache(4);
    }
    int count(const QString& where = QString())
    {
        Query q(&db);
        q.setSql("select count(*) from \"t\"" + where);
        q.open();
        return q.field(0).asInteger();
    }
    // The columns "select *" returns now.
    int columns()
    {
        Query q(&db);
        q.setSql("select * from \"t\"");
        q.open();
        return q.fieldCount();
    }
    // Another program adds a column.
    void otherAddsColumn(const QString& name)
    {
        auto o = other();
        o->execSQL("alter table \"t\" add \"" + name + "\" integer");
    }
};

TEST_F(StatementCache, KeptStatementsSeeEachRunsValuesAndRows)
{
    const QString insert = "insert into \"t\" values (:aa, :name)";
    for (int i = 1; i <= 3; ++i) {
        db.execSQL(insert, {{"aa", i}, {"name", QString("n%1").arg(i)}});
        EXPECT_EQ(i, count());
    }
    // A transaction of its own: the kept statement runs in the held one, and its change goes with it.
    db.startTransaction();
    db.execSQL(insert, {{"aa", 4}, {"name", "n4"}});
    EXPECT_EQ(4, count());
    db.rollback();
    EXPECT_EQ(3, count());
    // Two queries of one text open at once each have their rows.
    Query a(&db), b(&db);
    for (Query* q : {&a, &b})
        q->setSql("select \"name\" from \"t\" where \"Aa\" >= :from order by 1");
    a.paramByName("from").setAsInteger(1);
    a.open();
    b.paramByName("from").setAsInteger(3);
    b.open();
    EXPECT_EQ(3, a.recordCount());
    EXPECT_EQ(1, b.recordCount());
    EXPECT_EQ("n3", b.fieldByName("name").asString());
    a.close();
    a.open();
    EXPECT_EQ(3, a.recordCount());
    // More texts than are kept: the oldest goes, every one still runs.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(i < 3 ? 3 - i : 0, count(QString(" where \"Aa\" > %1").arg(i)));
}

TEST_F(StatementCache, AFailedRunDoesNotSpoilTheNext)
{
    const QString sql = "select 10 / cast(:d as integer) from rdb$database";
    db.onError = [](Connection&, DbError&, bool& fail) { fail = true; };
    EXPECT_EQ(5, db.selectValue(sql, {{"d", 2}}).toInt());
    EXPECT_THROW(db.selectValue(sql, {{"d", 0}}), DbError);
    EXPECT_EQ(10, db.selectValue(sql, {{"d", 1}}).toInt());
}

TEST_F(StatementCache, KeptUntilDdlHereOrADisconnect)
{
    EXPECT_EQ(2, columns());
    // Prepared once: the kept "select *" has the columns it was prepared with.
    otherAddsColumn("b");
    EXPECT_EQ(2, columns());
    // DDL on this connection lets go of every kept statement.
    db.execSQL("create table \"v\" (\"x\" integer)");
    EXPECT_EQ(3, columns());
    otherAddsColumn("c");
    EXPECT_EQ(3, columns());
    db.disconnect();
    EXPECT_EQ(4, columns());
    // Switched off, nothing is kept.
    db.setStatementCache(0);
    otherAddsColumn("d");
    EXPECT_EQ(5, columns());
}
