// The layer on the project's ERP schema: generator keys, a posting held in one transaction.
#include "tests/platform/db_helpers.h"
#include <firebird/Interface.h>

using namespace kndb;

namespace {
// The data module's new-row event: "gen_" + dataset name + "_id".
void dbInc(Query& telos, Dataset& ds)
{
    ds.onNewRecord = [&telos](Dataset& d) {
        telos.sql().clear();
        telos.sql() << QStringLiteral("select gen_id(\"gen_%1_id\", 1) as fname from RDB$DATABASE;").arg(d.name());
        telos.open();
        d.fieldByName("Aa").setAsInteger(telos.fieldByName("fname").asInteger());
    };
}
}

class Erp : public kntest::ErpDemoTest {};

TEST_F(Erp, PostingOfOneOrderIsOneTransaction)
{
    Query telos(db);
    Query pelates(db), pvlhseis(db), grammes(db);
    pelates.setName("pelates");
    pvlhseis.setName("pvlhseis");
    grammes.setName("grammes");
    for (Query* q : {&pelates, &pvlhseis, &grammes}) {
        dbInc(telos, *q);
        q->sql() << QStringLiteral("select first 0 * from \"%1\"").arg(q->name());
    }
    pvlhseis.setCachedUpdates(true);
    grammes.setCachedUpdates(true);
    const int before = db->selectValue("select count(*) from \"pvlhseis\"").toInt();
    const qint64 gen = db->selectValue("select gen_id(\"gen_pvlhseis_id\", 0) from rdb$database").toLongLong();

    auto post = [&](bool fail) {
        Transaction tr(*db);
        pelates.open();
        pelates.append();
        pelates.fieldByName("Onoma").setAsString("Νίκος");
        pelates.fieldByName("Kvdikos").setAsString("E2000");
        pelates.post();
        pvlhseis.open();
        pvlhseis.append();
        pvlhseis.fieldByName("Kvdikospelath").setValue(pelates.fieldByName("Aa").value());
        pvlhseis.fieldByName("Parastatiko").setAsInteger(5);
        pvlhseis.post();
        grammes.open();
        for (int i = 1; i <= 2; ++i) {
            grammes.append();
            grammes.fieldByName("Aapar").setValue(pvlhseis.fieldByName("Aa").value());
            grammes.fieldByName("order").setAsInteger(i * 10);
            grammes.fieldByName("PerigrafhEidoys").setAsString(fail && i == 2 ? QString(1001, 'x') : QString("Πίτσα"));
            grammes.post();
        }
        grammes.applyUpdates();
        pvlhseis.applyUpdates();
        tr.commit();
    };
    EXPECT_THROW(post(true), DbError);  // the second line is too long for its column
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(before, db->selectValue("select count(*) from \"pvlhseis\"").toInt());
    EXPECT_EQ(0, db->selectValue("select count(*) from \"pelates\" where \"Kvdikos\" = 'E2000'").toInt());

    for (Query* q : {&pelates, &pvlhseis, &grammes}) {
        q->cancelUpdates();
        q->close();
    }
    post(false);
    EXPECT_EQ(before + 1, db->selectValue("select count(*) from \"pvlhseis\"").toInt());
    const int sale = pvlhseis.fieldByName("Aa").asInteger();
    EXPECT_EQ(gen + 2, sale);  // the failed posting used a key: generators are outside transactions
    EXPECT_EQ(2, db->selectValue("select count(*) from \"grammes\" where \"Aapar\" = :s", {{"s", sale}}).toInt());
    EXPECT_EQ("Νίκος", db->selectValue("select \"Onoma\" from \"pelates\" p join \"pvlhseis\" s on s.\"Kvdikospelath\" = p.\"Aa\" where s.\"Aa\" = :s", {{"s", sale}}).toString());
}

TEST_F(Erp, RowsWithoutKeyTakeItFromTheTrigger)
{
    Query history(db);
    history.sql() << "select first 1 * from \"history\"";
    history.open();
    history.append();
    history.fieldByName("text").setAsString("merged");
    history.fieldByName("type").setAsInteger(7);
    history.post();
    // The database's own key and stamp come back with the stored row.
    EXPECT_GT(history.fieldByName("Aa").asInteger(), 0);
    EXPECT_FALSE(history.fieldByName("modified").isNull());
    EXPECT_EQ(FieldType::Memo, history.fieldByName("text").dataType());
}

// The plan Firebird chooses, read from the prepared statement: indexes, a full read, a join, a statement with
// parameters and one that changes rows (prepared only: nothing is run).
TEST_F(Erp, PlanOfStatements)
{
    struct Case {
        const char* sql;
        const char* plan;
    };
    const Case cases[] = {
        {"select * from \"pelates\" where \"pelates\".\"Aa\" = :aa", "PLAN (pelates INDEX (PK_PELATES))"},
        {"select * from \"pelates\" where upper(\"Onoma\") like :x", "PLAN (pelates NATURAL)"},
        {"delete from \"grammes\" where \"grammes\".\"Aapar\" = :aapar", "PLAN (grammes INDEX (GRAMMES_AAPAR))"},
        {"select g.\"Aa\" from \"grammes\" g join \"eidhpar\" e on e.\"Aa\" = 5 where g.\"Aapar\" = 1",
         "PLAN JOIN (G INDEX (GRAMMES_AAPAR), E INDEX (PK_EIDHPAR))"},
        {"select 1 from rdb$database", "PLAN (RDB$DATABASE NATURAL)"},
        {"insert into \"history\" (\"text\") values (:t)", ""},
    };
    const int lines = db->selectValue("select count(*) from \"grammes\"").toInt();
    for (const Case& c : cases)
        EXPECT_EQ(c.plan, db->plan(QString::fromUtf8(c.sql)).toStdString()) << c.sql;
    EXPECT_EQ(lines, db->selectValue("select count(*) from \"grammes\"").toInt());
    // One plan line for each select of the statement.
    const QString two = db->plan("select (select count(*) from \"grammes\" where \"Aapar\" = v.\"Aa\") from \"pvlhseis\" v");
    EXPECT_EQ(2, two.count("PLAN")) << two.toStdString();
    // Inside a held transaction the statement joins it; a statement Firebird refuses is an error as ever.
    Transaction tx(*db);
    EXPECT_EQ("PLAN (pelates INDEX (PK_PELATES))", db->plan("select * from \"pelates\" where \"Aa\" = 1").toStdString());
    int seen = 0;
    db->onError = [&](Connection&, DbError& e, bool&) {
        ++seen;
        EXPECT_EQ(isc_dsql_error, e.iscCode());
    };
    EXPECT_THROW(db->plan("select * from \"nosuch\""), DbError);
    EXPECT_EQ(1, seen);
    EXPECT_TRUE(db->inTransaction());
}
