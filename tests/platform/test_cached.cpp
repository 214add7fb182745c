// Cached updates: held in the dataset, applied in order in one transaction, all or nothing.
#include "tests/platform/db_helpers.h"

using namespace kndb;

class Cached : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db.executeScript(
            "create sequence \"gen_log\";"
            "create table \"lines\" (\"Aa\" integer not null primary key, \"doc\" integer, \"qty\" double precision);"
            "create table \"log\" (\"seq\" integer, \"what\" varchar(30));"
            "insert into \"lines\" values (1, 10, 1);"
            "insert into \"lines\" values (2, 10, 2);"
            "SET TERM ^ ;"
            "create trigger lines_log for \"lines\" after insert or update or delete as begin"
            "  insert into \"log\" values (gen_id(\"gen_log\", 1),"
            "    case when inserting then 'I' || new.\"Aa\" when updating then 'U' || new.\"Aa\" else 'D' || old.\"Aa\" end);"
            "end^"
            "SET TERM ; ^");
        q = std::make_unique<Query>(&db);
        q->setCachedUpdates(true);
        q->sql() << "select * from \"lines\" order by \"Aa\"";
        q->open();
    }
    void add(int key, double qty)
    {
        q->append();
        q->fieldByName("Aa").setAsInteger(key);
        q->fieldByName("doc").setAsInteger(10);
        q->fieldByName("qty").setAsFloat(qty);
        q->post();
    }
    QStringList log()
    {
        Query l(&db);
        l.sql() << "select \"what\" from \"log\" order by \"seq\"";
        l.open();
        QStringList out;
        for (l.first(); !l.eof(); l.next())
            out << l.fieldByName("what").asString();
        return out;
    }
    int count() { return db.selectValue("select count(*) from \"lines\"").toInt(); }
    std::unique_ptr<Query> q;
};

TEST_F(Cached, AppliedInOrderInOneTransaction)
{
    add(5, 1);
    ASSERT_TRUE(q->locate("Aa", 2));
    q->edit();
    q->fieldByName("qty").setAsFloat(20);
    q->post();
    add(3, 3);
    ASSERT_TRUE(q->locate("Aa", 1));
    q->remove();
    q->edit();  // editing a pending insert again stays one insert
    EXPECT_TRUE(q->updatesPending());
    q->cancel();
    EXPECT_EQ(2, count());  // nothing reached the database yet
    EXPECT_TRUE(log().isEmpty());
    q->applyUpdates();
    EXPECT_FALSE(q->updatesPending());
    EXPECT_EQ(QStringList({"I5", "U2", "I3", "D1"}), log());
    EXPECT_EQ(3, count());
    EXPECT_DOUBLE_EQ(20, db.selectValue("select \"qty\" from \"lines\" where \"Aa\" = 2").toDouble());
    // Applied rows are ordinary rows now: a later change is one update.
    ASSERT_TRUE(q->locate("Aa", 5));
    q->edit();
    q->fieldByName("qty").setAsFloat(6);
    q->post();
    q->applyUpdates();
    EXPECT_EQ("U5", log().last());
}

TEST_F(Cached, NothingIsAppliedWhenOneFails)
{
    add(6, 1);
    add(2, 9);  // key 2 exists: this insert fails
    add(7, 1);
    int errors = 0;
    db.onError = [&](Connection&, DbError& e, bool&) {
        ++errors;
        EXPECT_EQ(-803, e.sqlCode());
        EXPECT_EQ(q.get(), e.dataset());
    };
    EXPECT_THROW(q->applyUpdates(), DbError);
    EXPECT_EQ(1, errors);
    EXPECT_EQ(2, count());
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(q->updatesPending());
    // Put right and applied again: every change goes in.
    ASSERT_TRUE(q->locate("qty", 9.0));
    q->edit();
    q->fieldByName("Aa").setAsInteger(8);
    q->post();
    q->applyUpdates();
    EXPECT_EQ(QStringList({"I6", "I8", "I7"}), log());
}

TEST_F(Cached, CancelUpdatesRestoresTheRows)
{
    add(9, 1);
    q->first();
    q->edit();
    q->fieldByName("qty").setAsFloat(100);
    q->post();
    q->last();
    q->remove();
    q->cancelUpdates();
    EXPECT_FALSE(q->updatesPending());
    EXPECT_EQ(2, q->recordCount());
    q->first();
    EXPECT_DOUBLE_EQ(1, q->fieldByName("qty").asFloat());
    add(13, 1);
    EXPECT_THROW(q->setCachedUpdates(false), DbError);  // not while changes are pending
}

TEST_F(Cached, HeldTransactionSpansStatementsAndApplies)
{
    // One posting: a statement, cached rows and another statement, committed or rolled back together.
    {
        Transaction tr(db);
        db.execSQL("update \"lines\" set \"qty\" = 50 where \"Aa\" = 1");
        add(11, 1);
        q->applyUpdates();
        db.execSQL("delete from \"lines\" where \"Aa\" = 2");
        EXPECT_EQ(2, other()->selectValue("select count(*) from \"lines\"").toInt());  // not visible outside yet
        // no commit: rolled back when the guard goes
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(2, count());
    EXPECT_DOUBLE_EQ(1, db.selectValue("select \"qty\" from \"lines\" where \"Aa\" = 1").toDouble());
    EXPECT_TRUE(q->updatesPending());  // the rolled-back row 11 waits for the next apply
    {
        Transaction tr(db);
        db.execSQL("update \"lines\" set \"qty\" = 50 where \"Aa\" = 1");
        add(12, 1);
        q->applyUpdates();
        tr.commit();
    }
    EXPECT_EQ(4, other()->selectValue("select count(*) from \"lines\"").toInt());
    EXPECT_THROW(db.commit(), DbError);
}

TEST_F(Cached, FailedApplyInsideHeldTransactionLeavesNothingThere)
{
    // The caller's transaction goes on after the error: the rows written before it are undone.
    Transaction tr(db);
    db.execSQL("update \"lines\" set \"qty\" = 50 where \"Aa\" = 1");
    add(6, 1);
    add(2, 9);  // key 2 exists: this insert fails
    EXPECT_THROW(q->applyUpdates(), DbError);
    EXPECT_TRUE(q->updatesPending());
    tr.commit();
    EXPECT_EQ(2, count());
    EXPECT_EQ(QStringList({"U1"}), log());
}

TEST_F(Cached, RolledBackTransactionLeavesItsAppliedChangesPending)
{
    add(7, 1);
    ASSERT_TRUE(q->locate("Aa", 1));
    q->edit();
    q->fieldByName("qty").setAsFloat(30);
    q->post();
    ASSERT_TRUE(q->locate("Aa", 2));
    q->remove();
    {
        Transaction tr(db);
        q->applyUpdates();
        EXPECT_FALSE(q->updatesPending());
        // no commit
    }
    EXPECT_TRUE(q->updatesPending());
    EXPECT_EQ(2, count());
    EXPECT_EQ(2, q->recordCount());
    q->applyUpdates();
    EXPECT_FALSE(q->updatesPending());
    EXPECT_EQ(2, count());
    EXPECT_DOUBLE_EQ(30, db.selectValue("select \"qty\" from \"lines\" where \"Aa\" = 1").toDouble());
    EXPECT_EQ(1, db.selectValue("select count(*) from \"lines\" where \"Aa\" = 7").toInt());
    EXPECT_EQ(0, db.selectValue("select count(*) from \"lines\" where \"Aa\" = 2").toInt());
    // A committed one keeps them applied.
    add(9, 1);
    {
        Transaction tr(db);
        q->applyUpdates();
        tr.commit();
    }
    EXPECT_FALSE(q->updatesPending());
    EXPECT_EQ(3, count());
}
