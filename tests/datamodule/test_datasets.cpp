// The data module's datasets: inventory, new keys from the generators, record stamps, and the statement
// helpers on a real ERP database.
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "tests/support/erp_fixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a fresh data module whose EDatabase is connected to the fixture's ERP, next to
// the fixture's own connection db, which the tests use to seed and inspect tables.
class DatasetsTest : public kntest::ErpTest {
protected:
    void SetUp() override
    {
        kntest::ErpTest::SetUp();
        dbsp_forms::install();
        dm = std::make_unique<Tdbs>(nullptr, false);
        dm->EDatabase->setDatabase(erp->path());
        dm->EDatabase->connect();
    }
    void TearDown() override
    {
        // The module goes first, so its connection closes before the base TearDown disposes of the
        // ERP database.
        dm.reset();
        kntest::ErpTest::TearDown();
    }
    qint64 generator(const QString& name)
    {
        // gen_id with step 0 reads the generator's current value without advancing it.
        return db->selectValue(QStringLiteral("select gen_id(\"%1\", 0) from RDB$DATABASE").arg(name)).toLongLong();
    }
    std::unique_ptr<Tdbs> dm;
};

TEST_F(DatasetsTest, InventoryNamesKindsAndTables)
{
    int queries = 0, tables = 0, memtables = 0;
    // Every dataset must be findable by its object name and must start closed; the kind tallies
    // below cover every dataset the module lists.
    for (kndb::Dataset* d : dm->datasets()) {
        EXPECT_FALSE(d->objectName().isEmpty());
        EXPECT_EQ(dm->dataset(d->objectName()), d);
        EXPECT_FALSE(d->active()) << d->objectName().toStdString();
        queries += d->kindName() == "query";
        tables += d->kindName() == "table";
        memtables += d->kindName() == "memtable";
    }
    EXPECT_EQ(queries, 50);
    EXPECT_EQ(tables, 13);
    EXPECT_EQ(memtables, 6);
    // These four datasets have names that differ from the tables they edit.
    EXPECT_EQ(dm->fpam->tableName(), "fpa");
    EXPECT_EQ(dm->tameiam->tableName(), "tameia");
    EXPECT_EQ(dm->diakanonismosm->tableName(), "diakanonismos");
    EXPECT_EQ(dm->dromologhshxvroi->tableName(), "dromologhshxvroi");
    EXPECT_EQ(dm->otherQuery->connection(), dm->otherDB);
    EXPECT_EQ(dm->pelates->connection(), dm->EDatabase);
    EXPECT_TRUE(dm->settings->cachedUpdates());
    EXPECT_TRUE(dm->grammes->cachedUpdates());
    EXPECT_FALSE(dm->pelates->cachedUpdates());
    EXPECT_TRUE(dm->dirarovuzur->readOnly());
    // The design statement of pelates fetches no rows until a caller replaces it.
    EXPECT_EQ(dm->pelates->sql().text(), "select first 0 * from \"pelates\"");
}

TEST_F(DatasetsTest, DesignStatementsOpen)
{
    // Every dataset that has a statement or table opens on the ERP schema.
    for (kndb::Dataset* d : dm->datasets()) {
        auto* q = qobject_cast<kndb::Query*>(d);
        // Memory tables and queries with no statement are skipped; every other dataset is opened
        // and closed at once, so none stays open for the next one.
        if (d->kindName() == "memtable" || (q && q->sql().isEmpty()))
            continue;
        EXPECT_NO_THROW(d->open()) << d->objectName().toStdString();
        d->close();
    }
}

// The key comes from "gen_" + the dataset's name + "_id" when the row is started.
TEST_F(DatasetsTest, KeysFromTheDatasetsGenerator)
{
    struct Case { kndb::Dataset* ds; const char* generator; };
    const Case cases[] = {
        {dm->grammes, "gen_grammes_id"},     {dm->pelates, "gen_pelates_id"},
        {dm->fpam, "gen_fpam_id"},           {dm->tameiam, "gen_tameiam_id"},
        {dm->diakanonismosm, "gen_diakanonismosm_id"}, {dm->dromologhshxvroi, "gen_dromologhshxvroi_id"},
        {dm->poleis, "gen_poleis_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generator);
        // After a restart at 40, append draws the next value, 41, as the row's key; the generator
        // itself then reads 41.
        db->execSQL(QStringLiteral("alter sequence \"%1\" restart with 40").arg(c.generator));
        c.ds->open();
        c.ds->append();
        EXPECT_EQ(c.ds->fieldByName("Aa").asInteger(), 41);
        EXPECT_EQ(generator(c.generator), 41);
        // Cancelling does not give the drawn key back; each case restarts its own generator, so
        // earlier cases do not affect later ones.
        c.ds->cancel();
        c.ds->close();
    }
    // The generators of the tables themselves are not touched by the three renamed datasets.
    EXPECT_EQ(generator("gen_fpa_id"), 0);
}

TEST_F(DatasetsTest, CancelledRowLeavesAGap)
{
    dm->grammes->open();
    // The key is drawn at append, so the cancelled row's key is lost and the next row gets first +
    // 1.
    dm->grammes->append();
    const int first = dm->grammes->fieldByName("Aa").asInteger();
    dm->grammes->cancel();
    dm->grammes->append();
    const int second = dm->grammes->fieldByName("Aa").asInteger();
    dm->grammes->fieldByName("Posothta").setAsFloat(2);
    dm->grammes->post();
    // grammes keeps cached updates, so the row reaches the table only at applyUpdates, and only
    // the posted row is there.
    dm->grammes->applyUpdates();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(db->selectValue("select count(*) from \"grammes\"").toInt(), 1);
    EXPECT_EQ(db->selectValue("select \"Aa\" from \"grammes\"").toInt(), second);
    // telosQ is the key statement's query: its text was replaced.
    EXPECT_TRUE(dm->telosQ->sql().text().contains("gen_grammes_id"));
}

TEST_F(DatasetsTest, StampOnPost)
{
    // Stamps are compared one second either way around the current time, so a stamp stored to the
    // second still passes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    dm->poleis->open();
    dm->poleis->append();
    dm->poleis->fieldByName("Onomasia").setAsString(QStringLiteral("Αθήνα"));
    dm->poleis->post();
    const QDateTime stamp = db->selectValue("select \"modified\" from \"poleis\"").toDateTime();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTime().addSecs(1));

    // An edit stamps again; a dataset without the stamp leaves "modified" alone.
    db->execSQL("update \"poleis\" set \"modified\" = '1/1/2000 00:00:00'");
    dm->poleis->refresh();
    dm->poleis->edit();
    dm->poleis->fieldByName("Onomasia").setAsString(QStringLiteral("Πάτρα"));
    dm->poleis->post();
    EXPECT_GE(db->selectValue("select \"modified\" from \"poleis\"").toDateTime(), before);

    dm->pelates->open();
    dm->pelates->append();
    dm->pelates->fieldByName("Kvdikos").setAsString("1");
    dm->pelates->post();
    // pelates must also end with a modified value no earlier than before; for dromologhshxvroi the
    // post only has to succeed.
    EXPECT_GE(db->selectValue("select \"modified\" from \"pelates\"").toDateTime(), before);

    dm->dromologhshxvroi->open();
    dm->dromologhshxvroi->append();
    dm->dromologhshxvroi->fieldByName("Titlos").setAsString("bar");
    EXPECT_NO_THROW(dm->dromologhshxvroi->post());
}

TEST_F(DatasetsTest, InsteadLocate)
{
    db->execSQL("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Epiueto\") values (42, 'ab12', 'O''Brien')");
    db->execSQL("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Epiueto\") values (43, 'xy', 'Smith')");

    struct Case { const char* key; QString value; int expectAa; };
    const Case cases[] = {
        {"Aa", QStringLiteral("'42'"), 42},          // outer apostrophes dropped
        {"Aa", QStringLiteral("43"), 43},
        {"Epiueto", QStringLiteral("O'Brien"), 42},  // an inner apostrophe is part of the value
        {"Kvdikos", QStringLiteral("AB12"), 42},     // compared in capitals
        {"Kvdikos", QStringLiteral("'Xy'"), 43},
        {"Epiueto", QStringLiteral("smith"), 0},     // other columns keep their case
        {"Epiueto", QStringLiteral("x' or '1'='1"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toStdString());
        // On a hit, the dataset holds exactly the one matching row. The last case finds nothing
        // because the whole text, quotes included, is compared as one value.
        const bool found = dm->instead_locate(dm->pelates, c.key, c.value);
        EXPECT_EQ(found, c.expectAa != 0);
        if (c.expectAa) {
            EXPECT_EQ(dm->pelates->recordCount(), 1);
            EXPECT_EQ(dm->pelates->fieldByName("Aa").asInteger(), c.expectAa);
        }
    }
    // After the loop, the statement keeps the last case's column, with the value bound to the
    // :timh parameter.
    EXPECT_EQ(dm->pelates->sql()[0], "select * from \"pelates\"");
    EXPECT_EQ(dm->pelates->sql()[1], "where \"Epiueto\" = :timh");

    // A blank value changes nothing.
    dm->pelates->sql().setText("select first 0 * from \"pelates\"");
    EXPECT_FALSE(dm->instead_locate(dm->pelates, "Aa", "  "));
    EXPECT_EQ(dm->pelates->sql().text(), "select first 0 * from \"pelates\"");
}

TEST_F(DatasetsTest, ChangeBase)
{
    dm->base = "2024";
    // Only these exact table names get the base added: "Entoles" stays as it is, and text that
    // already has the base gets it again.
    EXPECT_EQ(dm->change_base("select * from metafores_grammes join metafores"),
              "select * from metafores_grammes2024 join metafores2024");
    EXPECT_EQ(dm->change_base("metafores2024"), "metafores20242024");
    EXPECT_EQ(dm->change_base("entoles, ergasies, shmeivseis, Entoles"),
              "entoles2024, ergasies2024, shmeivseis2024, Entoles");
    dm->base.clear();
    EXPECT_EQ(dm->change_base("metafores_grammes metafores"), "metafores_grammes metafores");
}

TEST_F(DatasetsTest, SetTelosCreatesAndRestartsGenerators)
{
    db->execSQL("create table \"extra\" (\"Aa\" integer not null primary key)");
    db->execSQL("insert into \"extra\" values (7)");
    db->execSQL("insert into \"pelates\" (\"Aa\") values (15)");
    db->execSQL("alter sequence \"gen_dromologhsh_id\" restart with 99");
    // Each generator is set to its table's largest "Aa" plus one: 7 gives 8 for the new table's
    // generator and 15 gives 16. The empty table's generator goes from 99 to 0.
    dm->set_telos();
    EXPECT_EQ(generator("gen_extra_id"), 8);
    EXPECT_EQ(generator("gen_pelates_id"), 16);
    EXPECT_EQ(generator("gen_dromologhsh_id"), 0);  // an empty table restarts at 0
    // The key of the next row follows.
    dm->pelates->open();
    dm->pelates->append();
    // Appending draws from the reset generator, so 16 becomes 17.
    EXPECT_EQ(dm->pelates->fieldByName("Aa").asInteger(), 17);
    dm->pelates->cancel();
}

}  // namespace
