// Datasets over real tables: keys from generators, navigation, locate, filter, refresh, editing.
#include "common/formats/qvmformats.h"
#include "common/formats/qvmnumbers.h"
#include "tests/platform/db_helpers.h"

using namespace kndb;

// The fixture adds four cities and restarts the sequence at 4, so the first gen_id(..., 1) returns
// 5.
class Datasets : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db.executeScript(
            "create sequence \"gen_poleis_id\";"
            "create table \"poleis\" (\"Aa\" integer not null primary key, \"Onomasia\" varchar(100), "
            "  \"modified\" timestamp, \"country\" varchar(3));"
            "insert into \"poleis\" values (1, 'Αθήνα', null, 'GR');"
            "insert into \"poleis\" values (2, 'Θεσσαλονίκη', null, 'GR');"
            "insert into \"poleis\" values (3, 'Λευκωσία', null, 'CY');"
            "insert into \"poleis\" values (4, 'ΑΘΗΝΑ ΚΕΝΤΡΟ', null, 'GR');"
            "alter sequence \"gen_poleis_id\" restart with 4;");
    }

    // New key on start of a row, as the data module's new-row event takes it.
    void keyFromGenerator(Dataset& ds, Query& telos)
    {
        // The generator name comes from the dataset's name, e.g. "poleis" gives gen_poleis_id. The
        // text is cleared first because sql() << appends. telos is captured by reference and must
        // outlive ds.
        ds.onNewRecord = [&telos](Dataset& d) {
            telos.sql().clear();
            telos.sql() << QStringLiteral("select gen_id(\"gen_%1_id\", 1) as fname from RDB$DATABASE;").arg(d.name());
            telos.open();
            // The key is set inside the new-row event, so it is there before any user edit or
            // post.
            d.fieldByName("Aa").setAsInteger(telos.fieldByName("fname").asInteger());
        };
    }
};

TEST_F(Datasets, KeysFromGeneratorsEvenForCancelledRows)
{
    Query poleis(&db);
    poleis.setName("poleis");
    // "first 0" returns no rows but still gives the dataset its full field list, so append has
    // fields to fill.
    poleis.sql() << "select first 0 * from \"poleis\"";
    Query telos(&db);
    keyFromGenerator(poleis, telos);
    poleis.open();
    EXPECT_EQ(0, poleis.recordCount());
    poleis.append();
    EXPECT_EQ(5, poleis.fieldByName("Aa").asInteger());
    // Cancelling does not give the number back: the next append draws 6 and 5 is never used.
    poleis.cancel();
    poleis.append();
    EXPECT_EQ(6, poleis.fieldByName("Aa").asInteger());
    poleis.fieldByName("Onomasia").setAsString("Πάτρα");
    poleis.post();
    EXPECT_EQ(1, poleis.recordCount());
    EXPECT_EQ("Πάτρα", db.selectValue("select \"Onomasia\" from \"poleis\" where \"Aa\" = 6").toString());
}

// Sorted in memory as Firebird's order by sorts: descending keys, nulls lowest, ties decided by the next key.
TEST_F(Datasets, SortInMemoryOrdersAsTheServersOrderBy)
{
    db.executeScript(
        "create table \"s\" (\"k\" integer not null primary key, \"t\" timestamp, \"n\" integer);"
        "insert into \"s\" values (1, '2024-05-01 10:00:00', 3);"
        "insert into \"s\" values (2, '2024-05-01 10:00:00.001', 1);"
        "insert into \"s\" values (3, null, 2);"
        "insert into \"s\" values (4, '2024-05-01 10:00:00', null);"
        "insert into \"s\" values (5, '2024-05-01 10:00:00', 3);"
        "insert into \"s\" values (6, null, null);"
        "insert into \"s\" values (7, '2024-04-30 23:59:59', 2);");
    struct row {
        const char* fields;
        const char* order_by;
    };
    // The index field text is split on semicolons, spaces are trimmed and DESC is matched in any
    // case. Under the server's order for the first row, t descending puts key 2 (a millisecond
    // later) first, then the ties at 10:00:00 by n desc and k (1, 5, 4), then 7, then the null
    // times 3 and 6.
    const row rows[] = {
        {"t DESC;n desc;k", "\"t\" desc, \"n\" desc, \"k\""},
        {" n ; t  DESC ; k DESC", "\"n\", \"t\" desc, \"k\" desc"},
        {"t;n;k", "\"t\", \"n\", \"k\""},
    };
    auto keys = [](Dataset& ds) {
        QList<int> out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.fieldByName("k").asInteger();
        return out;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.fields);
        Query server(&db);
        server.setSql(QStringLiteral("select * from \"s\" order by ") + QLatin1String(r.order_by));
        server.open();
        Query memory(&db);
        memory.setSql("select * from \"s\"");
        memory.setIndexFieldNames(QLatin1String(r.fields));
        memory.open();
        EXPECT_EQ(keys(memory), keys(server));
    }
    // "DESCENDING" is not read as a direction. The whole text is taken as one field name, so open
    // fails with fieldNotFound for exactly that text.
    Query q(&db);
    q.setSql("select * from \"s\"");
    q.setIndexFieldNames("t DESCENDING");
    try {
        q.open();
        ADD_FAILURE() << "an unknown sort field opened";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), msg::fieldNotFound("t DESCENDING"));
    }
}

TEST_F(Datasets, ReplacingOneKeysRowsGivesThemAsAReadingAgainWould)
{
    db.executeScript(
        "create table \"l\" (\"k\" integer not null primary key, \"doc\" integer, \"t\" varchar(20));"
        "insert into \"l\" values (1, 1, 'a1');"
        "insert into \"l\" values (2, 2, 'b1');"
        "insert into \"l\" values (3, 2, 'b2');"
        "insert into \"l\" values (4, 3, 'c1');");
    Query list(&db);
    list.setSql("select * from \"l\"");
    // Sorted by doc descending and then k, the list starts as 4, 2, 3, 1, as the first expected
    // string shows.
    list.setIndexFieldNames("doc DESC;k");
    // The calculated label "t/doc" shows that replaced rows are calculated like fetched ones.
    list.addField("label", FieldType::String, FieldKind::Calculated, 40);
    list.onCalcFields = [](Dataset& d) {
        d.fieldByName("label").setAsString(d.fieldByName("t").asString() + "/" + d.fieldByName("doc").asString());
    };
    list.open();
    // The cursor is left on the last row; after a replacement the test expects record number 1.
    list.last();
    // Document 2 changes (a line changed, one gone, one new); so does document 1, which is not replaced.
    db.executeScript(
        "update \"l\" set \"t\" = 'b1x' where \"k\" = 2;"
        "delete from \"l\" where \"k\" = 3;"
        "insert into \"l\" values (5, 2, 'b3');"
        "update \"l\" set \"t\" = 'a1x' where \"k\" = 1;");
    // Each row is written as key:label in dataset order, joined by spaces.
    auto rows = [](Dataset& ds) {
        QStringList out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.fieldByName("k").asString() + ":" + ds.fieldByName("label").asString();
        return out.join(' ').toStdString();
    };

    Query lacking(&db);
    lacking.setSql("select \"k\", \"doc\" from \"l\" where \"doc\" = 2");
    lacking.open();
    // The source lacks the t column, so the call throws and the list keeps all its old rows and
    // labels.
    EXPECT_THROW(list.replaceRows("doc", 2, lacking), DbError);
    EXPECT_EQ(rows(list), "4:c1/3 2:b1/2 3:b2/2 1:a1/1") << "a source without every field changes nothing";

    Query part(&db);
    part.setSql("select * from \"l\" where \"doc\" = 2");
    part.open();
    list.last();
    // Only doc 2's rows are swapped: 2 takes b1x, 3 goes and 5 enters in sort order. Row 1 keeps
    // a1 although the table now holds a1x.
    list.replaceRows("doc", 2, part);
    EXPECT_EQ(list.recNo(), 1);
    EXPECT_EQ(rows(list), "4:c1/3 2:b1x/2 5:b3/2 1:a1/1");

    // A key whose rows are all gone, and one the dataset did not hold.
    db.execSQL("delete from \"l\" where \"doc\" = 3");
    db.execSQL("insert into \"l\" values (6, 4, 'd1')");
    // An empty source for doc 3 removes key 4's row. Doc 4, never held, adds row 6, which sorts
    // first because 4 is the highest doc.
    for (int doc : {3, 4}) {
        Query one(&db);
        one.setSql(QStringLiteral("select * from \"l\" where \"doc\" = %1").arg(doc));
        one.open();
        list.replaceRows("doc", doc, one);
    }
    EXPECT_EQ(rows(list), "6:d1/4 2:b1x/2 5:b3/2 1:a1/1");
    EXPECT_EQ(list.recordCount(), 4);

    // Under a filter the new rows are filtered as read ones are.
    list.setFilter("t <> 'b4'");
    list.setFiltered(true);
    db.execSQL("insert into \"l\" values (7, 2, 'b4')");
    db.execSQL("insert into \"l\" values (8, 2, 'b0')");
    Query filtered(&db);
    filtered.setSql("select * from \"l\" where \"doc\" = 2");
    filtered.open();
    // Row 7 (b4) fails the filter and row 8 (b0) passes, sorting after 5 by k.
    list.replaceRows("doc", 2, filtered);
    EXPECT_EQ(rows(list), "6:d1/4 2:b1x/2 5:b3/2 8:b0/2 1:a1/1");
}

TEST_F(Datasets, NavigationAndRecordCount)
{
    Table t(&db);
    t.setTableName("poleis");
    // Navigating before open throws.
    EXPECT_THROW(t.first(), DbError);
    t.setIndexFieldNames("Aa");
    t.open();
    EXPECT_EQ(4, t.recordCount());
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(1, t.recNo());
    int scrolls = 0;
    t.afterScroll = [&](Dataset&) { ++scrolls; };
    QList<int> keys;
    for (t.first(); !t.eof(); t.next())
        keys << t.fieldByName("Aa").asInteger();
    EXPECT_EQ(QList<int>({1, 2, 3, 4}), keys);
    // first() and the moves to keys 2, 3 and 4 scroll. The final next() that reaches eof adds
    // none.
    EXPECT_EQ(4, scrolls);  // first() and three moves
    t.prior();
    // Field names are matched without regard to case.
    EXPECT_EQ(3, t.fieldByName("aa").asInteger());
    t.setRecNo(2);
    EXPECT_EQ(2, t.fieldByName("Aa").asInteger());
    // From row 2 of 4 only two moves are possible, so moveBy returns the moves made (2) and ends
    // at eof.
    EXPECT_EQ(2, t.moveBy(5));
    EXPECT_TRUE(t.eof());
    t.close();
    try {
        t.next();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ("Cannot perform this operation on a closed dataset", e.message());
    }
}

TEST_F(Datasets, LocateOptions)
{
    Query q(&db);
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    q.open();
    struct Case {
        const char* field;
        QVariant value;
        LocateOptions opt;
        int found;  // key, 0 = none
    };
    // Options are written as {case-insensitive, partial}. Unaccented lower-case text misses row 1,
    // whose name carries an accent, but with both options set it is a prefix of row 4's name.
    const Case cases[] = {
        {"Onomasia", QString("Θεσσαλονίκη"), {}, 2},
        {"Onomasia", QString("θεσσαλονίκη"), {}, 0},
        {"Onomasia", QString("θεσσαλονίκη"), {true, false}, 2},
        {"Onomasia", QString("ΑΘΉΝΑ"), {true, false}, 1},
        {"Onomasia", QString("αθηνα"), {true, true}, 4},
        {"Onomasia", QString("Λευκ"), {false, true}, 3},
        {"Onomasia", QString("Λευκ"), {}, 0},
        {"Aa", QString("3"), {}, 3},
        {"Aa", 9, {}, 0},
        {"country;Aa", QVariantList{"GR", 4}, {}, 4},
    };
    for (const Case& c : cases) {
        // Each case starts from the first row, so a failed locate must leave recNo at 1.
        q.first();
        const bool ok = q.locate(c.field, c.value, c.opt);
        EXPECT_EQ(c.found != 0, ok) << c.field << " " << c.value.toString().toStdString();
        if (c.found)
            EXPECT_EQ(c.found, q.fieldByName("Aa").asInteger());
        else
            EXPECT_EQ(1, q.recNo()) << "a failed locate does not move: " << c.field << " " << c.value.toString().toStdString();
    }
    const int at = q.recNo();
    EXPECT_EQ("Λευκωσία", q.lookup("Aa", 3, "Onomasia").toString());
    EXPECT_EQ(at, q.recNo());  // lookup does not move
}

TEST_F(Datasets, FilterExpressions)
{
    Query q(&db);
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    q.open();
    struct Case {
        const char* expr;
        QList<int> keys;
    };
    // Expressions accept quoted field names, parentheses, not, and is null.
    const Case cases[] = {
        {"country='GR'", {1, 2, 4}},
        {"Aa=3", {3}},
        {"Aa>=2 and country<>'CY'", {2, 4}},
        {"(Aa=1 or Aa=3) and not country='CY'", {1}},
        {"modified is null and Aa<2", {1}},
        {"\"Onomasia\"='Αθήνα'", {1}},
    };
    for (const Case& c : cases) {
        q.setFilter(c.expr);
        q.setFiltered(true);
        QList<int> keys;
        for (q.first(); !q.eof(); q.next())
            keys << q.fieldByName("Aa").asInteger();
        EXPECT_EQ(c.keys, keys) << c.expr;
        // recordCount counts only the rows the filter passes.
        EXPECT_EQ(c.keys.size(), q.recordCount());
        q.setFiltered(false);
    }
    EXPECT_EQ(4, q.recordCount());
    EXPECT_THROW(q.setFilter("Aa = = 2"), DbError);
    // A filter naming a field the dataset lacks fails and leaves the filter as it was.
    q.setFilter("country='CY'");
    q.setFiltered(true);
    // A filter naming an unknown field throws, and the previous expression and its count of 1 stay
    // in force.
    EXPECT_THROW(q.setFilter("nosuch=1"), DbError);
    EXPECT_EQ("country='CY'", q.filter());
    EXPECT_EQ(1, q.recordCount());
    q.setFiltered(false);
    // A predicate adds to the expression.
    q.setFilter("country='GR'");
    // The predicate is combined with the expression: GR rows 1, 2 and 4 minus key 2 leave 2.
    q.onFilterRecord = [](Dataset& d) { return d.fieldByName("Aa").asInteger() != 2; };
    q.setFiltered(true);
    EXPECT_EQ(2, q.recordCount());
    // Case-insensitive comparison on request.
    q.onFilterRecord = nullptr;
    q.setFilterCaseInsensitive(true);
    // Setting the expression while filtered re-applies it; with case folding 'gr' matches the
    // three GR rows.
    q.setFilter("country='gr'");
    EXPECT_EQ(3, q.recordCount());
}

TEST_F(Datasets, RefreshKeepsTheCurrentRowAndSeesOtherWriters)
{
    Query q(&db);
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    q.open();
    ASSERT_TRUE(q.locate("Aa", 3));
    // A second attachment commits changes that this dataset sees only on refresh.
    auto b = other();
    b->execSQL("insert into \"poleis\" (\"Aa\", \"Onomasia\") values (0, 'Αρχή')");
    b->execSQL("update \"poleis\" set \"Onomasia\" = 'Nicosia' where \"Aa\" = 3");
    // Key 0 sorts before key 3 and shifts its position. Refresh still returns to key 3 and shows
    // its new name.
    q.refresh();
    EXPECT_EQ(5, q.recordCount());
    EXPECT_EQ(3, q.fieldByName("Aa").asInteger());
    EXPECT_EQ("Nicosia", q.fieldByName("Onomasia").asString());
    // One row alone.
    b->execSQL("update \"poleis\" set \"Onomasia\" = 'Lefkosia' where \"Aa\" = 3");
    b->execSQL("update \"poleis\" set \"Onomasia\" = 'Athens' where \"Aa\" = 1");
    // Only the current row is read again, so row 1 keeps its old name.
    q.refreshRecord();
    EXPECT_EQ("Lefkosia", q.fieldByName("Onomasia").asString());
    EXPECT_EQ("Αθήνα", q.lookup("Aa", 1, "Onomasia").toString());
    // A row deleted elsewhere leaves the dataset on refreshing it.
    b->execSQL("delete from \"poleis\" where \"Aa\" = 3");
    // Refreshing a row deleted elsewhere removes it: 5 rows become 4.
    q.refreshRecord();
    EXPECT_EQ(4, q.recordCount());
    EXPECT_FALSE(q.locate("Aa", 3));
}

TEST_F(Datasets, QueryReusedWithNewText)
{
    Query q(&db);
    q.sql() << "select \"Aa\", \"Onomasia\" from \"poleis\" where \"country\" = :c";
    q.paramByName("c").setAsString("CY");
    q.open();
    EXPECT_EQ(1, q.recordCount());
    Field* name = q.findField("Onomasia");
    ASSERT_NE(nullptr, name);
    // Clearing the text closes the dataset.
    q.sql().clear();
    EXPECT_FALSE(q.active());
    q.sql() << "select count(*) as n, \"country\" from \"poleis\"" << "where \"country\" = :c and \"Aa\" > :low group by 2";
    EXPECT_EQ(2, q.paramCount());
    // Parameter names match in any case, as "C" shows, and a kept name loses its old value.
    EXPECT_FALSE(q.paramByName("c").given());  // a new text takes back the value of a name it keeps
    q.paramByName("C").setAsString("GR");
    q.paramByName("low").setAsInteger(1);
    q.open();
    EXPECT_EQ(2, q.fieldByName("n").asInteger());
    EXPECT_EQ(nullptr, q.findField("Onomasia"));
    // The unquoted alias n comes back upper-cased as "N".
    EXPECT_EQ(QStringList({"N", "country"}), q.fieldNames());
    // A Field pointer taken before the text changed throws once its dataset has new fields.
    EXPECT_THROW(name->asString(), DbError);  // the old field is no longer part of the dataset
    EXPECT_THROW(q.paramByName("gone"), DbError);
    // The same text run as a statement without rows.
    q.sql().setText("update \"poleis\" set \"country\" = :c where \"Aa\" = :a");
    q.paramByName("c").setAsString("IT");
    q.paramByName("a").setAsInteger(2);
    q.execute();
    EXPECT_FALSE(q.active());
    EXPECT_EQ(1, q.rowsAffected());
    // Open on an update statement throws, because the statement has no rows.
    EXPECT_THROW(q.open(), DbError);
}

TEST_F(Datasets, RepeatedColumnNamesGetASuffix)
{
    Query q(&db);
    q.sql() << "select a.\"Onomasia\", b.\"Onomasia\" from \"poleis\" a join \"poleis\" b on b.\"Aa\" = a.\"Aa\" + 1 where a.\"Aa\" = 1";
    q.open();
    // The second column of the same name gets "_1" and can be reached by that name.
    EXPECT_EQ(QStringList({"Onomasia", "Onomasia_1"}), q.fieldNames());
    EXPECT_EQ("Θεσσαλονίκη", q.fieldByName("Onomasia_1").asString());
}

TEST_F(Datasets, EditingEventsAndWritesByKey)
{
    Query q(&db);
    q.setName("poleis");
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    Query telos(&db);
    keyFromGenerator(q, telos);
    QStringList order;
    q.beforeInsert = [&](Dataset&) { order << "beforeInsert"; };
    // The generator handler is copied into newRow and chained, so the key is still drawn after the
    // event is logged.
    auto newRow = q.onNewRecord;
    q.onNewRecord = [&, newRow](Dataset& d) { order << "newRecord"; newRow(d); };
    q.beforePost = [&](Dataset& d) {
        order << "beforePost";
        d.fieldByName("modified").setAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    };
    q.afterPost = [&](Dataset&) { order << "afterPost"; };
    q.afterDelete = [&](Dataset&) { order << "afterDelete"; };
    q.open();
    // Setting a field outside edit or insert state throws.
    EXPECT_THROW(q.fieldByName("Onomasia").setAsString("x"), DbError);  // not in edit mode
    q.append();
    q.fieldByName("Onomasia").setAsString("Βόλος");
    // Moving off a row that is being inserted posts it, so the whole insert sequence is logged.
    q.next();  // moving posts
    EXPECT_EQ(QStringList({"beforeInsert", "newRecord", "beforePost", "afterPost"}), order);
    EXPECT_EQ(5, q.recordCount());
    EXPECT_EQ("2024-01-02T03:04:05", db.selectValue("select \"modified\" from \"poleis\" where \"Onomasia\" = 'Βόλος'").toDateTime().toString(Qt::ISODate));
    // Edit by key: only the changed column is written.
    ASSERT_TRUE(q.locate("Aa", 2));
    q.edit();
    // country is varchar(3), so "GRC" fits.
    q.fieldByName("country").setAsString("GRC");
    EXPECT_TRUE(q.modified());
    q.post();
    EXPECT_EQ("GRC", db.selectValue("select \"country\" from \"poleis\" where \"Aa\" = 2").toString());
    // Cancel drops the change.
    q.edit();
    q.fieldByName("country").setAsString("XX");
    q.cancel();
    EXPECT_EQ("GRC", q.fieldByName("country").asString());
    order.clear();
    // Only afterDelete is logged, because order was cleared just before.
    q.remove();
    EXPECT_EQ(QStringList({"afterDelete"}), order);
    EXPECT_EQ(0, db.selectValue("select count(*) from \"poleis\" where \"Aa\" = 2").toInt());
    EXPECT_EQ(4, q.recordCount());
}

TEST_F(Datasets, UpdateThatFindsNotExactlyOneRowFails)
{
    Query q(&db);
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    q.open();
    ASSERT_TRUE(q.locate("Aa", 1));
    // Another attachment deletes row 1, so the update by key finds no row.
    other()->execSQL("delete from \"poleis\" where \"Aa\" = 1");
    q.edit();
    q.fieldByName("country").setAsString("IT");
    try {
        q.post();
        FAIL() << "post succeeded";
    } catch (const DbError& e) {
        // The message gives the number of rows found. The error names this dataset and does not
        // come from the server.
        EXPECT_EQ("Update failed. Found 0 records", e.message());
        EXPECT_EQ(&q, e.dataset());
        EXPECT_FALSE(e.isServerError());
    }
    // A failed post leaves the dataset in edit state, so cancel is needed.
    EXPECT_EQ(DatasetState::Edit, q.state());
    q.cancel();

    // Without a key every column identifies the row: two identical rows are found together.
    db.executeScript("create table \"nokey\" (\"pc\" varchar(20), \"v\" integer);"
                     "insert into \"nokey\" values ('a', 1); insert into \"nokey\" values ('a', 1);");
    Query n(&db);
    n.sql() << "select * from \"nokey\"";
    n.open();
    // Without a key the update matches every column, so both identical rows match, and the test
    // expects neither to change.
    n.edit();
    n.fieldByName("v").setAsInteger(2);
    try {
        n.post();
        FAIL() << "post succeeded";
    } catch (const DbError& e) {
        EXPECT_EQ("Update failed. Found 2 records", e.message());
    }
    n.cancel();
    EXPECT_EQ(2, db.selectValue("select count(*) from \"nokey\" where \"v\" = 1").toInt());
}

TEST_F(Datasets, CalculatedAndLookupFieldsAndTextEvents)
{
    MemTable countries;
    countries.addField("code", FieldType::String, FieldKind::Data, 3);
    countries.addField("name", FieldType::String, FieldKind::Data, 50);
    countries.open();
    // An in-memory table serves as the lookup source from code to name.
    for (auto [c, n] : {std::pair{"GR", "Ελλάδα"}, std::pair{"CY", "Κύπρος"}}) {
        countries.append();
        countries.fieldByName("code").setAsString(c);
        countries.fieldByName("name").setAsString(n);
        countries.post();
    }

    Query q(&db);
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    q.addField("label", FieldType::String, FieldKind::Calculated, 100);
    q.addField("pos", FieldType::Integer, FieldKind::Calculated);
    q.addLookupField("countryName", FieldType::String, "country", &countries, "code", "name", 50);
    int calcs = 0;
    q.onCalcFields = [&](Dataset& d) {
        ++calcs;
        EXPECT_TRUE(d.fieldByName("label").isNull());  // cleared before each calculation
        d.fieldByName("label").setAsString(d.fieldByName("Onomasia").asString() + " (" + d.fieldByName("country").asString() + ")");
        // pos is set only for rows that have a record number, which a new row lacks.
        if (d.recNo() >= 1)
            d.fieldByName("pos").setAsInteger(d.recNo());
    };
    // The text event changes only the display form; text() stays bare.
    q.fieldByName("label").onGetText = [](Field& f, QString& text, bool display) {
        if (display)
            text = "[" + text + "]";
    };
    q.open();
    EXPECT_EQ(4, calcs);  // once per fetched row
    // The comma operator moves to row 3 before the label is read.
    EXPECT_EQ("Λευκωσία (CY)", (q.setRecNo(3), q.fieldByName("label").asString()));
    EXPECT_EQ(3, q.fieldByName("pos").asInteger());
    EXPECT_EQ("Κύπρος", q.fieldByName("countryName").asString());
    EXPECT_EQ("[Λευκωσία (CY)]", q.fieldByName("label").displayText());
    EXPECT_EQ("Λευκωσία (CY)", q.fieldByName("label").text());
    // Field change recalculates while editing; post stores and calculates again.
    q.edit();
    // Changing a field while editing recalculates the label and the lookup at once.
    q.fieldByName("country").setText("GR");
    EXPECT_EQ("Λευκωσία (GR)", q.fieldByName("label").asString());
    EXPECT_EQ("Ελλάδα", q.fieldByName("countryName").asString());
    // onSetText upper-cases the text before storing it, so "cy" is stored as "CY".
    q.fieldByName("country").onSetText = [](Field& f, const QString& text) { f.setAsString(text.toUpper()); };
    q.fieldByName("country").setText("cy");
    EXPECT_EQ("CY", q.fieldByName("country").asString());
    calcs = 0;
    q.post();
    // Post calculates once more for the stored row.
    EXPECT_EQ(1, calcs);
    // Without automatic calculation a field change does not recalculate.
    q.setAutoCalcFields(false);
    q.edit();
    q.fieldByName("country").setAsString("GR");
    EXPECT_EQ("Λευκωσία (CY)", q.fieldByName("label").asString());
    q.cancel();
    // A new row has no record number yet.
    q.append();
    EXPECT_EQ(0, q.recNo());
    EXPECT_TRUE(q.fieldByName("pos").isNull());
    q.cancel();
    // Persistent fields survive reopening; a persistent data field must be in the result.
    q.close();
    q.open();
    // Reopening keeps the added fields and the text event.
    EXPECT_EQ("[Αθήνα (GR)]", q.fieldByName("label").displayText());
    Query r(&db);
    r.sql() << "select \"Aa\" from \"poleis\"";
    // A declared data field that the select does not return makes open fail and leave the query
    // closed.
    r.addField("Onomasia", FieldType::String);
    try {
        r.open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ("Field 'Onomasia' not found", e.message());
    }
    EXPECT_FALSE(r.active());
}

TEST_F(Datasets, ValueConversions)
{
    db.executeScript("create table \"v\" (\"Aa\" integer not null primary key, \"s\" smallint, \"f\" double precision, "
                     "\"d\" date, \"b\" boolean, \"big\" bigint, \"memo\" blob sub_type text);");
    Table t(&db);
    t.setTableName("v");
    t.open();
    t.append();
    // Text is converted to the field's type.
    t.fieldByName("Aa").setAsString("7");
    t.fieldByName("s").setValue(12.6);
    t.fieldByName("f").setAsString("2.5");
    t.fieldByName("d").setAsDate(QDate(2024, 2, 29));
    t.fieldByName("b").setAsBoolean(true);
    // 9000000000 exceeds 32 bits and must survive in a bigint.
    t.fieldByName("big").setAsInteger(Q_INT64_C(9000000000));
    t.fieldByName("memo").setAsString(QString(40000, QChar(0x03A9)));
    // Non-numeric text, and 40000 beyond smallint's range of 32767, both throw.
    EXPECT_THROW(t.fieldByName("s").setAsString("abc"), DbError);
    EXPECT_THROW(t.fieldByName("s").setAsInteger(40000), DbError);
    t.fieldByName("s").setAsString("");  // an empty text stores null
    EXPECT_TRUE(t.fieldByName("s").isNull());
    t.fieldByName("s").setAsInteger(13);
    t.post();
    t.close();
    t.open();
    EXPECT_EQ(13, t.fieldByName("s").asInteger());
    EXPECT_DOUBLE_EQ(2.5, t.fieldByName("f").asFloat());
    EXPECT_EQ(QDate(2024, 2, 29), t.fieldByName("d").asDate());
    EXPECT_TRUE(t.fieldByName("b").asBoolean());
    EXPECT_EQ(Q_INT64_C(9000000000), t.fieldByName("big").asLargeInt());
    EXPECT_EQ(40000, t.fieldByName("memo").asString().size());
    {
        format_settings comma = formats();
        comma.decimal_separator = QLatin1Char(',');
        formats_scope scope(comma);
        // The display format rounds to two decimals with the scoped comma separator, while
        // asString keeps the bare value "2,5".
        t.fieldByName("f").displayFormat = "0.00";
        EXPECT_EQ("2,50", t.fieldByName("f").displayText());
        EXPECT_EQ("2,5", t.fieldByName("f").asString());
    }
    format_settings dot = formats();
    dot.decimal_separator = QLatin1Char('.');
    dot.thousand_separator = QLatin1Char(',');
    {
        formats_scope scope(dot);
        EXPECT_EQ("1,234.50", format_float("#,##0.00", 1234.5));
        // Spaces are stripped so that only digits, separator and sign are compared; 12.345 rounds
        // to 12.35.
        EXPECT_EQ("12.35%", format_float("0.## %", 12.345).remove(' '));
    }
    // A process without a thousands separator groups nothing (no NUL characters in the text).
    dot.thousand_separator = QChar();
    formats_scope scope(dot);
    EXPECT_EQ("1234.50", format_float("#,##0.00", 1234.5));
}

TEST_F(Datasets, ServerTypesReadAsStored)
{
    // Scaled numbers give the double nearest to the decimal; CHAR loses only its padding, also
    // after a 4-byte character; times keep their milliseconds.
    db.executeScript("create table \"n\" (\"Aa\" integer not null primary key, \"n4\" numeric(18,4), "
                     "\"n2\" numeric(9,2), \"n1\" numeric(4,1), \"c\" char(4), \"ts\" timestamp, \"b\" boolean);"
                     "insert into \"n\" values (1, 19.9999, -0.07, 123.4, 'a\xF0\x9F\x98\x80 ', '2024-03-31 03:30:15.123', true);"
                     "insert into \"n\" values (2, 1.0003, 12345.67, -0.1, ' x', '1999-12-31 23:59:59.999', false);");
    Query q(&db);
    q.sql() << "select * from \"n\" order by \"Aa\"";
    q.open();
    // Exact EXPECT_EQ works because scaled values must give the double nearest the decimal
    // literal.
    EXPECT_EQ(19.9999, q.fieldByName("n4").asFloat());
    EXPECT_EQ(-0.07, q.fieldByName("n2").asFloat());
    EXPECT_EQ(123.4, q.fieldByName("n1").asFloat());
    EXPECT_EQ(QString::fromUtf8("a\xF0\x9F\x98\x80"), q.fieldByName("c").asString());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 31), QTime(3, 30, 15, 123)).toString(Qt::ISODateWithMs),
              q.fieldByName("ts").asDateTime().toString(Qt::ISODateWithMs));
    EXPECT_TRUE(q.fieldByName("b").asBoolean());
    EXPECT_TRUE(q.locate("n4", 1.0003));
    EXPECT_EQ(2, q.fieldByName("Aa").asInteger());
    EXPECT_EQ(" x", q.fieldByName("c").asString());
    EXPECT_EQ(12345.67, q.fieldByName("n2").asFloat());
    // Written back through the dataset and read again, every value is the same.
    q.edit();
    q.fieldByName("n4").setAsFloat(0.0001);
    q.fieldByName("n2").setAsString("-1.5");
    q.post();
    q.close();
    q.open();
    ASSERT_TRUE(q.locate("Aa", 2));
    EXPECT_EQ(0.0001, q.fieldByName("n4").asFloat());
    EXPECT_EQ(-1.5, q.fieldByName("n2").asFloat());
    EXPECT_FALSE(q.fieldByName("b").asBoolean());
    // Booleans and numbers as parameters.
    EXPECT_EQ(1, db.selectValue("select count(*) from \"n\" where \"b\" = :b and \"n4\" = :x",
                                {{"b", true}, {"x", 19.9999}}).toInt());
}
