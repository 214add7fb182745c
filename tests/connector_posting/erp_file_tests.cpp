// The ERP database under the posting: a customer code another program is giving at the same moment is not
// given twice, the connector's objects are made in an ERP database that lacks them, and an ERP file that was
// replaced or removed while the connector ran takes no order into the file set aside.
#include "tests/connector_posting/posting_fixture.h"

#include "connector/core/erp_objects.h"
#include "platform/db/script_objects.h"

#include <QFile>

using namespace kntest_posting;
using posting::outcome;

namespace {

// Another program's attachment to the same ERP file (the embedded engine in Classic mode).
std::unique_ptr<kndb::Connection> other_program(const QString& path)
{
    auto c = std::make_unique<kndb::Connection>();
    c->setDatabase(path);
    c->connect();
    return c;
}

qint64 duplicate_codes(connector_rig& rig)
{
    return rig.erp_value("select count(*) from (select \"Kvdikos\" from \"pelates\" group by \"Eidosp\", \"Kvdikos\" "
                         "having count(*) > 1)")
        .toLongLong();
}

} // namespace

TEST_F(PostingTest, ACodeAnotherProgramIsGivingButHasNotCommittedIsPassedOver)
{
    // The other program numbers as the connector does (highest code of the relation plus one) and holds its
    // new customer uncommitted while the connector posts.
    auto other = other_program(erp->path());
    other->startTransaction();
    other->execSQL("insert into \"pelates\" (\"Kvdikos\", \"Eidosp\", \"Epiueto\", \"active\") values ('E1003', 8, 'ΑΛΛΟΣ', 1)");

    rig->stage(order("EF", 9101, "Α Β", {line("x", 1, 1)}, "efood"));
    const posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    EXPECT_EQ(QVariant("E1004"), rig->erp_value("select \"Kvdikos\" from \"pelates\" where \"Aa\" = :aa", {{"aa", r.customer_aa}}));
    other->commit();
    EXPECT_EQ(0, duplicate_codes(*rig));

    // A code given back (the other program rolled its customer back) is free again for the next one.
    other->startTransaction();
    other->execSQL("insert into \"pelates\" (\"Kvdikos\", \"Eidosp\", \"Epiueto\", \"active\") values ('E1005', 8, 'ΤΡΙΤΟΣ', 1)");
    other->rollback();
    rig->stage(order("EF", 9102, "Γ Δ", {line("x", 1, 1)}, "efood"));
    const posting::result r2 = rig->tick();
    ASSERT_EQ(outcome::posted, r2.what);
    EXPECT_EQ(QVariant("E1005"), rig->erp_value("select \"Kvdikos\" from \"pelates\" where \"Aa\" = :aa", {{"aa", r2.customer_aa}}));
}

TEST_F(PostingTest, AnotherProgramsCustomerIsSavedEvenWhenItsCodeIsTaken)
{
    // The triggers never make another program's save fail: a code already given is kept as that program chose.
    auto other = other_program(erp->path());
    other->execSQL("insert into \"pelates\" (\"Kvdikos\", \"Eidosp\", \"Epiueto\", \"active\") values ('E1000', 8, 'ΔΙΠΛΟΣ', 1)");
    other->execSQL("update \"pelates\" set \"Kvdikos\" = 'E1001' where \"Epiueto\" = 'ΔΙΠΛΟΣ'");
    other->execSQL("delete from \"pelates\" where \"Epiueto\" = 'ΔΙΠΛΟΣ'");
    // E1000 and E1001 still belong to the demo's customers, so they stay taken.
    EXPECT_EQ(2, rig->erp_value("select count(*) from \"pelates_kvdikoi\" where \"Eidosp\" = 8 and \"Kvdikos\" in ('E1000', 'E1001')").toInt());
    // A code changed or removed with its only customer is given back.
    other->execSQL("update \"pelates\" set \"Kvdikos\" = 'E2000' where \"Kvdikos\" = 'E1002'");
    EXPECT_EQ(0, rig->erp_value("select count(*) from \"pelates_kvdikoi\" where \"Kvdikos\" = 'E1002'").toInt());
    EXPECT_EQ(1, rig->erp_value("select count(*) from \"pelates_kvdikoi\" where \"Eidosp\" = 8 and \"Kvdikos\" = 'E2000'").toInt());
}

TEST(PostingErpObjects, AreMadeInAnErpDatabaseThatLacksThemWithTheCodesAlreadyGiven)
{
    // An ERP made from its own schema and data only, as a shop's database would be.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/plain.fdb";
    const QStringList objects = kndb::scriptObjects(erp_objects::script());
    {
        // The schema without the connector's customer-code section.
        QString schema = QString::fromUtf8(kntest::readFile(kntest::sourceDir() + "/db/erp.sql"));
        const qsizetype from = schema.indexOf("-- ==== pelates_kvdikoi: begin");
        const qsizetype to = schema.indexOf("-- ==== pelates_kvdikoi: end");
        ASSERT_TRUE(from > 0 && to > from);
        schema.remove(from, to - from);
        kndb::Connection c;
        c.setDatabase(path);
        c.createDatabase(8192, false);
        c.executeScript(schema);
        c.executeScript(QString::fromUtf8(kntest::readFile(kntest::sourceDir() + "/db/erp-demo.sql")));
        ASSERT_EQ(kndb::missingObjects(c, objects), objects);
    }
    connector_rig rig(path, dir.path());
    rig.stage(order("EF", 9201, "Α Β", {line("x", 1, 1)}, "efood"));
    ASSERT_EQ(outcome::posted, rig.tick().what);
    EXPECT_TRUE(kndb::missingObjects(rig.erp(), objects).isEmpty());
    // The demo's four customers and the new one.
    EXPECT_EQ(rig.erp_value("select count(distinct \"Kvdikos\") from \"pelates\"").toInt(),
              rig.erp_value("select count(*) from \"pelates_kvdikoi\"").toInt());
    EXPECT_EQ(1, rig.erp_value("select count(*) from \"pelates_kvdikoi\" where \"Kvdikos\" = 'E1003'").toInt());
    // Made once: a second run finds nothing to make.
    EXPECT_TRUE(erp_objects::ensure(rig.erp()).isEmpty());
}

TEST_F(PostingTest, AnErpFileReplacedWhileRunningIsOpenedAnewBeforeTheNextPosting)
{
    rig->stage(order("EF", 9301, "Α Β", {line("x", 1, 1)}, "efood"));
    ASSERT_EQ(outcome::posted, rig->tick().what);

    // The file is set aside and a restored copy takes its place (a shop restoring a backup).
    const QString aside = erp->path() + ".aside";
    ASSERT_TRUE(QFile::rename(erp->path(), aside));
    const kntest::ErpDatabase restored(true);
    ASSERT_TRUE(QFile::copy(restored.path(), erp->path()));

    rig->stage(order("EF", 9302, "Γ Δ", {line("x", 1, 1)}, "efood"));
    ASSERT_EQ(outcome::posted, rig->tick().what);
    // The order is in the file the path names, not in the one set aside.
    EXPECT_EQ(1, rig->erp_count("\"pvlhseis\" where \"Sxetika\" like '%9302%'"));
    EXPECT_EQ(0, rig->erp_count("\"pvlhseis\" where \"Sxetika\" like '%9301%'"));
    auto old = other_program(aside);
    EXPECT_EQ(0, old->selectValue("select count(*) from \"pvlhseis\" where \"Sxetika\" like '%9302%'").toInt());
    EXPECT_EQ(1, old->selectValue("select count(*) from \"pvlhseis\" where \"Sxetika\" like '%9301%'").toInt());
}

TEST_F(PostingTest, AnOrderWaitsWhileTheErpFileIsNotThere)
{
    const QString aside = erp->path() + ".aside";
    ASSERT_TRUE(QFile::rename(erp->path(), aside));
    const qint64 aa = rig->stage(order("EF", 9401, "Α Β", {line("x", 1, 1)}, "efood"));
    EXPECT_EQ(outcome::nothing, rig->tick().what);
    EXPECT_TRUE(rig->poster.note(aa).contains("is not there")) << rig->poster.note(aa).toStdString();
    EXPECT_EQ(1, rig->staged_count("orders"));
    // The posting timer goes on, so the order is tried again by itself.
    EXPECT_TRUE(rig->timer_on);

    // Back in place (the same file): the order goes in.
    ASSERT_TRUE(QFile::rename(aside, erp->path()));
    ASSERT_EQ(outcome::posted, rig->tick().what);
    EXPECT_EQ(0, rig->staged_count("orders"));
    EXPECT_TRUE(rig->poster.note(aa).isEmpty());
}

TEST(PostingErpObjects, TheTrigramTableOfAnExistingErpIsFilledInStepsWhileOrdersArePosted)
{
    // An ERP of 3 000 customers made without the customers' trigram table, as a shop's database would be.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/plain.fdb";
    const int customers = 3000;
    {
        const QString schema = erp_schema_without_trigrams();
        ASSERT_FALSE(schema.isEmpty());
        kndb::Connection c;
        c.setDatabase(path);
        c.createDatabase(8192, false);
        c.executeScript(schema);
        c.executeScript(QString::fromUtf8(kntest::readFile(kntest::sourceDir() + "/db/erp-demo.sql")));
        c.execSQL(QStringLiteral("execute block as declare i integer = 0; begin\n"
                                 " while (i < %1) do begin\n"
                                 "  insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"Dieyuynsh\", \"Perioxh\", \"active\")\n"
                                 "  values (1000 + :i, 'K' || :i, 1, 'Όνομα' || mod(:i, 97), 'Επώνυμο' || :i, 'ΟΔΟΣ ' || mod(:i, 301),\n"
                                 "    'ΑΘΗΝΑ, ΚΕΝΤΡΟ', 1);\n"
                                 "  i = i + 1; end end")
                      .arg(customers));
        c.execSQL(QStringLiteral("alter sequence \"gen_pelates_id\" restart with %1").arg(1000 + customers));
    }
    connector_rig rig(path, dir.path());
    // An order of the customer 1000 + i, as the ERP has it.
    auto order_of = [](int id, int i) {
        printout::staged_order o = order("EF", id, QStringLiteral("Όνομα%1 Επώνυμο%2").arg(i % 97).arg(i), {line("x", 1, 1)}, "efood");
        set(o.row, "d_street", QStringLiteral("Οδός %1").arg(i % 301));
        set(o.row, "d_phone1", QString());
        set(o.row, "d_phone2", QString());
        return o;
    };
    // Active customers with their rows in the table.
    auto customers_in_table = [&] {
        return rig.erp_value("select count(distinct t.\"pelaths\") from \"pelates_trigrams\" t "
                             "join \"pelates\" p on p.\"Aa\" = t.\"pelaths\" where p.\"active\" = 1").toInt();
    };
    const int active = rig.erp_value("select count(*) from \"pelates\" where \"active\" = 1").toInt();

    // The first posting makes the table and returns without filling it; the next order is posted before it is
    // filled too, the merge searching every customer meanwhile.
    rig.stage(order_of(9301, 5));
    ASSERT_EQ(outcome::posted, rig.tick().what);
    EXPECT_LT(customers_in_table(), active / 2);
    rig.dm().pelates_trigrams_step_ = 100;
    ASSERT_FALSE(rig.dm().fill_pelates_trigrams());
    EXPECT_FALSE(rig.dm().pelates_trigrams);
    rig.stage(order_of(9302, 6));
    ASSERT_EQ(outcome::posted, rig.tick().what);
    EXPECT_LT(customers_in_table(), active);
    // Both new customers were merged with their earlier namesakes through the full search.
    EXPECT_EQ(0, rig.erp_value("select \"active\" from \"pelates\" where \"Aa\" = 1005").toInt());
    EXPECT_EQ(0, rig.erp_value("select \"active\" from \"pelates\" where \"Aa\" = 1006").toInt());

    // The steps fill it; then the search goes through it.
    int steps = 0;
    while (!rig.dm().fill_pelates_trigrams() && steps < 1000)
        ++steps;
    EXPECT_GT(steps, 3);
    EXPECT_TRUE(rig.dm().pelates_trigrams);
    EXPECT_EQ(customers_in_table(), rig.erp_value("select count(*) from \"pelates\" where \"active\" = 1").toInt());
    rig.stage(order_of(9303, 7));
    ASSERT_EQ(outcome::posted, rig.tick().what);
    EXPECT_EQ(0, rig.erp_value("select \"active\" from \"pelates\" where \"Aa\" = 1007").toInt());
}
