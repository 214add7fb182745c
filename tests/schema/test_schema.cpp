// The ERP schema and its demo data: db/erp.sql loads cleanly through isql-fb, and the statements that the
// connector, the desk and the data module run against it work (names, types, joins, indexes). The statements
// run in-process through the database layer on a copy of the template ERP database; the posting's and the
// data module's and the desk's come from their own builders.
#include "tests/support/erp_fixture.h"
#include "tests/schema/isql_db.h"
#include "tests/support/test_support.h"

#include "connector/core/posting.h"
#include "desk/core/desk_sql.h"
#include "datamodule/dbsp_calc.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

using schematest::IsqlDb;
using schematest::IsqlResult;

namespace {

// Joins with newlines, so a leading "-- ..." comment line ends before the statement that follows
// it.
QString sql(const QStringList& lines) { return lines.join('\n'); }

// Helpers over the fixture's db connection: each statement is prepared, its parameters bound by
// name, and its rows read back by result column name.
class ErpSchema : public kntest::ErpDemoTest {
protected:
    // Every value of one result column of a statement, in row order.
    QVariantList column(const QString& text, const QString& name, const QVariantMap& params = {})
    {
        // A fresh query for each call, so no parameters or open cursor carry over between
        // statements.
        kndb::Query q(db);
        q.setSql(text);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.paramByName(it.key()).setValue(it.value());
        q.open();
        QVariantList out;
        // Walks from first to eof, so a statement that yields no rows gives an empty list.
        for (q.first(); !q.eof(); q.next())
            out << q.fieldByName(name).value();
        return out;
    }
    QStringList texts(const QString& text, const QString& name, const QVariantMap& params = {})
    {
        // String forms let catalogue counts compare as text, e.g. a count of one becomes "1".
        QStringList out;
        for (const QVariant& v : column(text, name, params))
            out << v.toString();
        return out;
    }
    // The value of a statement that returns exactly one row.
    QVariant one(const QString& text, const QString& name, const QVariantMap& params = {})
    {
        const QVariantList v = column(text, name, params);
        // An EXPECT rather than an ASSERT, so the test goes on. On zero rows value(0) is an
        // invalid QVariant, so a following toInt() reads 0.
        EXPECT_EQ(v.size(), 1) << text.toStdString();
        return v.value(0);
    }
    // Returns what execSQL returns, which the tests compare as the number of rows a statement
    // touched, e.g. 1 for the one old line deleted.
    int exec(const QString& text, const QVariantMap& params = {}) { return db->execSQL(text, params); }
    int exec(const dbcalc::statement& st) { return db->execSQL(st.text(), st.params); }
    // A row written the way the programs' datasets write it (the layer's insert, keys from the triggers).
    QVariantMap append(const QString& table, const QVariantMap& values)
    {
        kndb::Query q(db);
        // "first 0" opens an empty dataset that still carries every column of the table, so append
        // and post can write a new row through the layer.
        q.setSql(QStringLiteral("select first 0 * from \"%1\"").arg(table));
        q.open();
        q.append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q.fieldByName(it.key()).setValue(it.value());
        q.post();
        QVariantMap stored;
        // Read after post, so the map also holds values the database filled in, such as the key of
        // a row given without "Aa".
        for (kndb::Field* f : q.fields())
            stored.insert(f->fieldName(), f->value());
        return stored;
    }
};

// The desk's statements, from its own builders, with their order by; their parameters (the one-day window ending
// at `now`, the types) come from listParams.
QString pendingLines(const QString& types)
{
    // Joins the builder's lines with CRLF and uses the server list order. The tests below expect
    // rows in that order.
    return desk::pending_lines_sql(types, desk::list_order::server).join("\r\n");
}

QString printedLines(const QString& types)
{
    // The printed lines' statement is built from the text of the pending one, so both share the
    // same columns and joins.
    return desk::printed_lines_sql(pendingLines(types));
}

// The window ends at the current time, so the demo's 2024 sale lies outside it and only orders
// dated today are listed.
QVariantMap listParams(const QString& types) { return desk::list_params(QDateTime::currentDateTime(), types); }

QString routing()
{
    return desk::routing_sql().join("\r\n");
}

// Datasets of the data module, each needing its key generator "gen_" + name + "_id".
const QStringList newKeyDatasets = {
    "pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis", "eidhpar", "diakanonismos",
    "tameia", "grammes", "seiriakoi", "rantevou", "biblio", "tropos", "skopos", "xrhstes", "dikaivmata", "ekptvseis",
    "ekptvseisgrammes", "dromologhsh", "dromologhshxvroi", "apouhkh_times", "apouhkh_pedia", "xvroi", "fpam",
    "tameiam", "poleis", "omades", "timhapokvdiko", "typosrantevou", "kathgories", "usage", "oxhmata",
    "subcategories_relations", "diakanonismosm", "custom_buttons"};

// Tables behind the data module's datasets, the customers' trigram table of the duplicate search with its fill's
// progress and the customers waiting for their rows, the customer codes given, the service orders posted and the desk's claims of lines.
const QStringList erpTables = {
    "pelates_trigrams", "pelates_trigrams_fill", "pelates_trigrams_later", "pelates_kvdikoi", "pvlhseis_sxetika", "grammes_krathseis",
    "pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis", "eidhpar", "diakanonismos",
    "tameia", "grammes", "seiriakoi", "rantevou", "biblio", "tropos", "skopos", "xrhstes", "dikaivmata", "ekptvseis",
    "ekptvseisgrammes", "dromologhsh", "dromologhshxvroi", "apouhkh_times", "apouhkh_pedia", "xvroi", "poleis",
    "omades", "timhapokvdiko", "typosrantevou", "kathgories", "usage", "oxhmata", "subcategories_relations",
    "custom_buttons", "kinhseis", "settings", "history", "barcodes", "relatedproducts"};

// The one test of the script itself through isql-fb, as a shop's administrator would load it.
TEST(ErpScript, LoadsThroughIsqlWithoutAnyOutput)
{
    IsqlDb db;
    // The database file must exist before either script can run against it.
    const IsqlResult created = db.create();
    ASSERT_TRUE(created.ok()) << created.err.toStdString();
    const IsqlResult schema = db.runFile(kntest::sourceDir() + "/db/erp.sql");
    // The demo data loads after the schema, into the tables the schema created.
    const IsqlResult demo = db.runFile(kntest::sourceDir() + "/db/erp-demo.sql");
    // Both runs must be silent: any text on either stream fails the test, not only a nonzero exit
    // code.
    for (const IsqlResult* r : {&schema, &demo}) {
        EXPECT_EQ(r->exitCode, 0);
        EXPECT_EQ(r->err.trimmed(), "");
        EXPECT_EQ(r->out.trimmed(), "");
    }
}

TEST_F(ErpSchema, EveryTableHasAnIntegerPrimaryKeyAaAndItsGenerator)
{
    // For each user table (system flag 0 and no view source), three counts: an "Aa" column of
    // field type 8, which is INTEGER, primary key segments on "Aa", and a generator named
    // "gen_<table>_id". Each must be exactly 1.
    const QString text = R"sql(
select trim(r.rdb$relation_name) tname,
  (select count(*) from rdb$relation_fields f join rdb$fields t on t.rdb$field_name = f.rdb$field_source
    where f.rdb$relation_name = r.rdb$relation_name and f.rdb$field_name = 'Aa' and t.rdb$field_type = 8) intkey,
  (select count(*) from rdb$relation_constraints c join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name
    where c.rdb$relation_name = r.rdb$relation_name and c.rdb$constraint_type = 'PRIMARY KEY' and s.rdb$field_name = 'Aa') pk,
  (select count(*) from rdb$generators g where g.rdb$generator_name = 'gen_' || trim(r.rdb$relation_name) || '_id') gen
from rdb$relations r where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null)sql";
    const QStringList names = texts(text, "TNAME");
    // Four runs of one statement, matched by row position, so row i of each list belongs to the
    // same table.
    const QStringList intkey = texts(text, "INTKEY"), pk = texts(text, "PK"), gen = texts(text, "GEN");
    // An equal size plus membership of every name means the tables found are exactly erpTables,
    // assuming no duplicate names.
    ASSERT_EQ(names.size(), erpTables.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(erpTables.contains(names[i])) << names[i].toStdString();
        EXPECT_EQ(intkey.value(i), "1") << names[i].toStdString();
        EXPECT_EQ(pk.value(i), "1") << names[i].toStdString();
        EXPECT_EQ(gen.value(i), "1") << names[i].toStdString();
    }
    const QStringList gens = texts("select trim(rdb$generator_name) g from rdb$generators where coalesce(rdb$system_flag, 0) = 0", "G");
    // Every dataset needs its generator, even those without a table in erpTables, such as "fpam",
    // "tameiam" and "diakanonismosm".
    for (const QString& d : newKeyDatasets)
        EXPECT_TRUE(gens.contains("gen_" + d + "_id")) << d.toStdString();
    // The loop reads no fields, because "first 0" gives no rows. Each listed name must still
    // prepare as a table, or the statement fails.
    for (const QString& t : erpTables)
        EXPECT_TRUE(column("select first 0 * from \"" + t + "\"", "Aa").isEmpty()) << t.toStdString();
}

TEST_F(ErpSchema, StampedTablesHaveTheirModifiedColumn)
{
    const QStringList stamped = {"pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis",
                                 "rantevou", "ekptvseis", "ekptvseisgrammes", "poleis", "omades", "kathgories", "usage",
                                 "subcategories_relations", "barcodes", "history"};
    // Field type 35 is TIMESTAMP, so a table whose "modified" column has another type drops out of
    // the found set.
    const QStringList found = texts(QString(R"sql(select trim(f.rdb$relation_name) tname from rdb$relation_fields f
join rdb$fields t on t.rdb$field_name = f.rdb$field_source
where f.rdb$field_name = 'modified' and t.rdb$field_type = 35 and f.rdb$relation_name in ('%1'))sql")
                                        .arg(stamped.join("','")),
                                    "TNAME");
    // Compared as sets, so the catalogue's row order does not matter, but a missing or extra table
    // fails.
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), QSet<QString>(stamped.begin(), stamped.end()));
}

TEST_F(ErpSchema, TextColumnsAreUtf8)
{
    // Types 14 and 37 are CHAR and VARCHAR, and type 261 with subtype 1 is a text BLOB: all the
    // user tables' text columns.
    const QString text = R"sql(from rdb$relation_fields f join rdb$fields t on t.rdb$field_name = f.rdb$field_source
join rdb$relations r on r.rdb$relation_name = f.rdb$relation_name
where coalesce(r.rdb$system_flag, 0) = 0 and (t.rdb$field_type in (14, 37) or (t.rdb$field_type = 261 and t.rdb$field_sub_type = 1)))sql";
    // Character set id 4 is UTF8, so any user text column in another set makes the count nonzero.
    EXPECT_EQ(0, one("select count(*) n " + text + " and t.rdb$character_set_id <> 4", "N").toInt());
    // Over 100 matching columns keeps the zero above from passing because the filter matched
    // nothing.
    EXPECT_GT(one("select count(*) n " + text, "N").toInt(), 100);
}

// Statements that name these columns without their table: each must lie in exactly one of the tables.
TEST_F(ErpSchema, ColumnsNamedWithoutTheirTableAreUniqueInTheirStatement)
{
    struct Case {
        const char* statement;
        QStringList tables;
        QStringList columns;
    };
    const Case cases[] = {
        {"desk lines", {"grammes", "pvlhseis", "pelates", "apouhkh"}, {"Sxetiko", "Seira", "Ariumospar", "Parastatiko", "Posothta"}},
        {"sale totals", {"grammes", "eidhpar"}, {"Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "type", "Emf_timvn", "related_products"}},
        {"customer balance", {"eidhpar", "pvlhseis", "diakanonismos"}, {"Emf_timvn", "Xrevstiko", "Kvdikospelath", "Ejoflhuh"}},
        {"line document", {"pvlhseis", "eidhpar"}, {"Xrevstiko", "Hmeromhnia"}},
        {"line movement", {"kinhseis", "monades"}, {"Grammh"}},
        {"seat codes", {"pelates", "xvroi"}, {"Kvdikos", "Ueseis"}},
    };
    for (const Case& c : cases) {
        // Counts each listed column name across the statement's tables, one row per name that
        // occurs at least once.
        const QString text = QString("select trim(f.rdb$field_name) fname, count(*) n from rdb$relation_fields f "
                                     "where f.rdb$relation_name in ('%1') and f.rdb$field_name in ('%2') "
                                     "group by f.rdb$field_name")
                                 .arg(c.tables.join("','"), c.columns.join("','"));
        const QStringList names = texts(text, "FNAME"), counts = texts(text, "N");
        // The set of names found must equal the list, so every column exists in at least one of
        // the tables.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(c.columns.begin(), c.columns.end())) << c.statement;
        // A count of "1" means no second table has the same column, which would make an
        // unqualified name ambiguous in that statement.
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(counts.value(i), "1") << c.statement << ": " << names[i].toStdString();
    }
}

TEST_F(ErpSchema, KeysAndStampsLeftEmptyAreFilledByTheDatabase)
{
    kndb::Query q(db);
    // Neither "Aa" nor "modified" is given, so "returning" shows what the database filled in: key
    // 1 for this table's first row, and a stamp.
    q.setSql(R"sql(insert into "history" ("id", "type", "text", "user") values (1, 7, 'E1001 ΜΑΡΙΑ ΝΙΚΟΥ ', -1)
returning "Aa", "modified")sql");
    q.execute();
    ASSERT_TRUE(q.active());
    EXPECT_EQ(1, q.fieldByName("Aa").asInteger());
    EXPECT_FALSE(q.fieldByName("modified").isNull());
    // The same through the layer's own insert, as the data module's datasets write.
    const QVariantMap stored = append("settings", {{"pc", "settings.ini"}, {"root", "general"}, {"key", "logs"},
                                                   {"initext", "1"}, {"user", 5}});
    // The settings row written without a key comes back with key 7.
    EXPECT_EQ(7, stored.value("Aa").toInt());
    // A key that the programs took from the generator stays as given.
    EXPECT_EQ(4, one(R"sql(insert into "grammes" ("Aa", "Aapar") values (gen_id("gen_grammes_id", 1), 1) returning "Aa")sql", "Aa").toInt());
    // With an empty handler, the failed insert surfaces as the DbError the next line expects.
    db->onError = [](kndb::Connection&, kndb::DbError&, bool&) {};
    // A settings row with an empty "pc" must be refused by the schema.
    EXPECT_THROW(exec(R"sql(insert into "settings" ("pc", "root", "key") values ('', 'general', 'logs'))sql"), kndb::DbError);
}

TEST_F(ErpSchema, DataModuleStartUpStatementsRun)
{
    // The earliest demo sale is dated 2024-03-01 20:15, and the data module's first statement must
    // find it.
    EXPECT_EQ(QDateTime(QDate(2024, 3, 1), QTime(20, 15)),
              one(sql({"-- FIRST DATETIME",
                       R"sql(select min("pvlhseis"."Hmeromhnia") dt from "pvlhseis" where "pvlhseis"."Hmeromhnia" is not null)sql"}),
                  "DT")
                  .toDateTime());
    // The start-up settings filter must match all six demo settings rows.
    EXPECT_EQ(6, column(sql({
                            R"sql(select * from "settings")sql",
                            R"sql(where "settings"."pc" like 'settings.ini%' or "settings"."pc" = 'db_only')sql",
                            R"sql(or lower("settings"."pc") like 'demo.%')sql",
                            R"sql(or "settings"."pc" like 'bridge.ini%')sql",
                        }),
                        "pc")
                     .size());
    // Recomputes the statistics of every index, as the data module does, so the execute block and
    // its dynamic statement must run.
    db->executeScript(sql({"SET TERM ^ ;",
                           "EXECUTE BLOCK AS",
                           "DECLARE INDEX_NAME VARCHAR(31);",
                           "BEGIN",
                           "FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES",
                           "INTO :INDEX_NAME DO",
                           R"sql(EXECUTE STATEMENT 'SET STATISTICS INDEX "' || :INDEX_NAME || '";';)sql",
                           "END^",
                           "SET TERM ; ^"}));
    // The database clock must be within 60 seconds of local time.
    EXPECT_LE(std::abs(one("select cast('NOW' as timestamp) dbtime from RDB$DATABASE", "DBTIME").toDateTime().secsTo(QDateTime::currentDateTime())), 60);
    const QString users = sql({
        R"sql(select "xrhstes"."Aa", "xrhstes"."Onoma", "xrhstes"."Kvdikos", "xrhstes"."Dikaivmata", "xrhstes"."Pelaths", "xrhstes"."Email",)sql",
        R"sql("xrhstes"."pososto", "xrhstes"."Ekptvseis", "pelates"."Kvdikos" pkvdikos, "pelates"."Onoma" ponoma, "pelates"."Epiueto",)sql",
        R"sql("pelates"."Epvnymia", "pelates"."Email" pemail from "xrhstes" left join "pelates" on "pelates"."Aa" = "xrhstes"."Pelaths")sql",
    });
    // Both demo users come back, in the statement's row order, through the left join to their
    // customers.
    EXPECT_EQ(texts(users, "Onoma"), (QStringList{"admin", "maria"}));
    // Only needs to run; the rows are not checked.
    column(R"sql(select * from "dikaivmata")sql", "Aa");
    // Ordered by "Tameio" then "Parastatiko", the demo's three document types give these series.
    EXPECT_EQ(texts(R"sql(select * from "eidhpar" order by "Tameio","Parastatiko")sql", "Seira"), (QStringList{"ΑΛΠ", "DL", "EF"}));
    column(R"sql(select * from "poleis")sql", "Aa");
}

// The posting's own statements, from its builders, with the values it binds.
TEST_F(ErpSchema, ConnectorPostingStatementsRun)
{
    // The generator's next customer key is 5, the key the new customer below is stored under.
    EXPECT_EQ(5, one(R"sql(select gen_id("gen_pelates_id",1) as fname from RDB$DATABASE)sql", "FNAME").toInt());
    // The new customer, as the posting stores it.
    append("pelates", {{"Aa", 5}, {"Eidosp", 8}, {"Kvdikos", "E1003"}, {"Onoma", "ΓΙΩΡΓΟΣ"}, {"Epiueto", "ΠΑΠΑΔΟΠΟΥΛΟΣ"},
                       {"Dieyuynsh", "ΠΑΤΗΣΙΩΝ 100"}, {"Tk", "11257"}, {"Kinhto", "6912345678"}, {"Thlefvno", "2101234567"},
                       {"Tu", "3"}, {"Hmeromhnia", QDate::currentDate()}, {"active", 1}, {"foros", 0}, {"taxob", 0},
                       {"Ypoloipo", 0.0}, {"modified", QDateTime::currentDateTime()}, {"Polh", 1}, {"Perioxh", "ΚΥΨΕΛΗ"}});
    EXPECT_EQ("ΓΙΩΡΓΟΣ", one(posting::customer_sql(), "Onoma", {{"aa", 5}}).toString());
    append("poleis", {{"Aa", one(R"sql(select gen_id("gen_poleis_id", 1) as fname from RDB$DATABASE)sql", "FNAME")},
                      {"Onomasia", "ΧΑΛΑΝΔΡΙ"}, {"modified", QDateTime::currentDateTime()}});

    // The highest code of the relation (or of every customer, the demo's supplier included), in natural order.
    exec(R"sql(insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "active") values (6, 'E999', 9, 1))sql");
    exec(R"sql(insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "active") values (7, 'E1010', 9, 1))sql");
    struct Code {
        QVariant relation;
        const char* expected;
    };
    // Relation 8 expects E1002 even though customer 5, with "aa" 5 bound, holds E1003. Relation 9
    // expects E1010, and no relation expects P001.
    for (const Code& c : {Code{8, "E1002"}, Code{9, "E1010"}, Code{QVariant(), "P001"}}) {
        QVariantMap params{{"aa", 5}};
        if (!c.relation.isNull())
            params.insert("eidosp", c.relation);
        // The relation parameter is bound only when the builder is asked for the statement that
        // filters by relation.
        EXPECT_EQ(QStringList{c.expected}, texts(posting::customer_code_sql(!c.relation.isNull()), "TT", params)) << c.expected;
    }

    // The earlier sale of the same order (of its document type only), then the number taken for a new one.
    const QString earlier = posting::earlier_sale_sql();
    // Found only when document type 5, "Sxetika" EF100001 and order 100001 all match. The three
    // checks below change one of them each and find nothing.
    EXPECT_EQ(QVariantList{1}, column(earlier, "Aa", {{"parastatiko", 5}, {"sxetika", "EF100001"}, {"order_no", "100001"}}));
    EXPECT_TRUE(column(earlier, "Aa", {{"parastatiko", 6}, {"sxetika", "EF100001"}, {"order_no", "100001"}}).isEmpty());
    EXPECT_TRUE(column(earlier, "Aa", {{"parastatiko", 5}, {"sxetika", "DL100001"}, {"order_no", "100001"}}).isEmpty());
    EXPECT_TRUE(column(earlier, "Aa", {{"parastatiko", 5}, {"sxetika", "EF100002"}, {"order_no", "100002"}}).isEmpty());
    kndb::Query number(db);
    number.setSql(posting::take_number_sql());
    number.paramByName("aa").setValue(5);
    // The statement hands out number 2 with series EF and leaves the document type's "Ariumos"
    // counter at 3, as the check below shows.
    number.execute();
    ASSERT_TRUE(number.active());
    EXPECT_EQ(2, number.fieldByName("ariumos").asInteger());
    EXPECT_EQ("EF", number.fieldByName("seira").asString());
    EXPECT_EQ(3, one(R"sql(select "Ariumos" from "eidhpar" where "eidhpar"."Aa"=5)sql", "Ariumos").toInt());
    // The new sale takes number 2 with payment 3. Its note carries that payment's description,
    // which the check below reads from "diakanonismos".
    const QVariantMap sale = append("pvlhseis", {{"Aa", 2}, {"Kvdikospelath", 5}, {"Hmeromhnia", QDateTime(QDate(2024, 3, 2), QTime(21, 0))},
                                                 {"Plhrvmh", 3}, {"Sxetika", "EF100002"},
                                                 {"Sxolio", QString("ΚΟΥΔΟΥΝΙ ΠΑΠΑΔΟΠΟΥΛΟΣ \rΠιστωτική κάρτα EF ")},
                                                 {"Parastatiko", 5}, {"Ariumospar", 2}, {"Seira", "EF"},
                                                 {"modified", QDateTime::currentDateTime()}});
    EXPECT_EQ(2, sale.value("Aa").toInt());
    // Once stored, sale 2 is the earlier sale of order 100002, which found nothing before.
    EXPECT_EQ(QVariantList{2}, column(earlier, "Aa", {{"parastatiko", 5}, {"sxetika", "EF100002"}, {"order_no", "100002"}}));
    EXPECT_EQ("Πιστωτική κάρτα", one(R"sql(select "Perigrafh" from "diakanonismos" where "Aa"=3)sql", "Perigrafh").toString());

    // Items: the configured ones by code, a matching one by description, the count for a new code.
    EXPECT_EQ(1000, one(posting::item_by_code_sql(), "Monada", {{"kvdikos", "1000"}}).toInt());
    EXPECT_EQ(3, one(posting::item_by_name_sql(), "Aa", {{"perigrafh", "Πίτσα Μαργαρίτα"}}).toInt());
    // With unit pattern "1%" and add-on pattern "1000%", the demo holds 5 items to count toward a
    // new code.
    EXPECT_EQ(5, one(posting::item_count_sql(), "fname", {{"unit_pattern", "1%"}, {"addon_pattern", "1000%"}}).toInt());
    append("apouhkh", {{"Aa", one(R"sql(select gen_id("gen_apouhkh_id", 1) as fname from RDB$DATABASE)sql", "FNAME")},
                       {"Kvdikos", "15"}, {"Perigrafh", "Burger"}, {"fpaT", 24}, {"Monada", 1}, {"Omada", 5},
                       {"Lianikh", 8.06}, {"active", 1}, {"modified", QDateTime::currentDateTime()}});
    // Adding a second item named Burger must still give only one row by description.
    EXPECT_EQ(1, column(posting::item_by_name_sql(), "Aa", {{"perigrafh", "Burger"}}).size());

    // The lines: old ones go, new ones come with positions; then the sale's totals.
    exec(R"sql(insert into "grammes" ("Aa", "Aapar", "PerigrafhEidoys") values (gen_id("gen_grammes_id", 1), 2, 'old'))sql");
    // The delete removes exactly the one "old" line put on sale 2 just above.
    EXPECT_EQ(1, exec(posting::delete_lines_sql(), {{"aapar", 2}}));
    for (const QVariantMap& l : {QVariantMap{{"Eidos", 1}, {"KvdikosEidoys", "1"}, {"Monada", 1}, {"fpa_", 24},
                                             {"PerigrafhEidoys", "Burger χωρίς κρεμμύδι"}, {"Posothta", 2}, {"Timh", 10}, {"Ekptvsh", 0}, {"order", 10}},
                                 QVariantMap{{"Eidos", 2}, {"KvdikosEidoys", "1000"}, {"Monada", 1000}, {"fpa_", 24},
                                             {"PerigrafhEidoys", "Έξτρα τυρί"}, {"Posothta", 1}, {"Timh", 0}, {"order", 20}}}) {
        QVariantMap row = l;
        // Each line gets its key from the generator before the layer's insert, as the posting
        // does.
        row.insert("Aa", one(R"sql(select gen_id("gen_grammes_id", 1) as fname from RDB$DATABASE)sql", "FNAME"));
        row.insert("Aapar", 2);
        append("grammes", row);
    }
    kndb::Query totals(db);
    for (const QString& l : dbcalc::sale_totals_sql())
        totals.sql().add(l);
    totals.paramByName("decimals").setAsInteger(2);
    totals.paramByName("proxvalue").setAsString("2");
    totals.paramByName("proxparastatiko").setAsString("5");
    EXPECT_EQ(1, totals.execSQL());
    // 2 × 10 = 20, plus 24% VAT, makes 24.8. The extra cheese line, priced 0, adds nothing.
    EXPECT_DOUBLE_EQ(24.8, one(R"sql(select "synolo_" from "pvlhseis" where "Aa"=2)sql", "synolo_").toDouble());
}

TEST_F(ErpSchema, SaleTotalsStatementRecomputesTheStoredTotals)
{
    // The stored totals are cleared first, so every value checked below must come from the
    // recompute.
    exec(R"sql(update "pvlhseis" set "synolofpa_"=null, "synolo_"=null, "synoloposothtas_"=null, "synolonpe_"=null,
  "loipes_"=null, "synolikopososto"=null where "Aa"=1)sql");
    // A movement row with volume 0.5 and weight 1.25 gives the "ogkos_syn" and "baros_syn" totals
    // expected below.
    exec(R"sql(insert into "kinhseis" ("Grammh", "aapar", "posothta", "quantity", "monada", "measureunit", "Ogkos", "Baros")
values (1, 1, 2, 0, 1, 2, 0.5, 1.25))sql");
    kndb::Query totals(db);
    for (const QString& l : dbcalc::sale_totals_sql())
        totals.sql().add(l);
    totals.paramByName("decimals").setAsInteger(2);
    totals.paramByName("proxvalue").setAsString("1");
    totals.paramByName("proxparastatiko").setAsString("5");
    // One row, sale 1, is updated.
    EXPECT_EQ(1, totals.execSQL());
    struct Expect {
        const char* column;
        double value;
    };
    // 14.63 is the total the customer balance statement also reads for this sale.
    for (const Expect& e : {Expect{"synolofpa_", 11.8}, Expect{"synolo_", 14.63}, Expect{"synoloposothtas_", 4},
                            Expect{"synolonpe_", 11.8}, Expect{"loipes_", 0}, Expect{"synolikopososto", 0},
                            Expect{"ogkos_syn", 0.5}, Expect{"baros_syn", 1.25}, Expect{"embado_syn", 0}})
        EXPECT_NEAR(one(R"sql(select * from "pvlhseis" where "Aa"=1)sql", e.column).toDouble(), e.value, 1e-9) << e.column;
}

// The customer merge's statements, from the data module's builders.
TEST_F(ErpSchema, CustomerMergeStatementsRun)
{
    append("pelates", {{"Aa", 5}, {"Kvdikos", "E1003"}, {"Eidosp", 8}, {"Onoma", "ΓΙΩΡΓΟΣ"}, {"Epiueto", "ΠΑΠΑΔΟΠΟΥΛΟΣ"},
                       {"Dieyuynsh", "ΠΑΤΗΣΙΩΝ 100"}, {"Perioxh", "ΚΥΨΕΛΗ"}, {"active", 1}});
    const dbcalc::map_record K({{"Aa", 5}, {"Onoma", "ΓΙΩΡΓΟΣ"}, {"Epiueto", "ΠΑΠΑΔΟΠΟΥΛΟΣ"},
                                {"Dieyuynsh", "ΠΑΤΗΣΙΩΝ 100"}, {"Perioxh", "ΚΥΨΕΛΗ"}});
    // Without a relation, the search for customer 5 finds customer 1.
    const std::optional<dbcalc::statement> search = dbcalc::merge_search(K, QString());
    ASSERT_TRUE(search);
    EXPECT_EQ(QVariantList{1}, column(search->text(), "Aa", search->params));
    // Of another relation: nobody.
    const std::optional<dbcalc::statement> other = dbcalc::merge_search(K, "9");
    ASSERT_TRUE(other);
    EXPECT_TRUE(column(other->text(), "Aa", other->params).isEmpty());

    exec(R"sql(update "pelates" set "Kinhto"='6912345678' where "pelates"."Aa"=5)sql");
    // Moves sale references in all three customer columns from customer 1 to customer 5. The check
    // below shows sale 1 now belongs to 5.
    for (const char* c : {"Kvdikospelath", "Paradosh", "assignor"})
        exec(dbcalc::move_documents(QString::fromLatin1(c), 5, 1));
    const dbcalc::map_record D({{"Aa", 1}, {"Kvdikos", "E1000"}, {"Onoma", "ΓΙΩΡΓΟΣ"}, {"Epiueto", "ΠΑΠΑΔΟΠΟΥΛΟΣ"}});
    // The merge leaves a type 7 history note on customer 5 that describes the absorbed customer.
    append("history", {{"text", dbcalc::merged_customer_text(D)}, {"id", 5}, {"type", 7}, {"user", -1}});
    // Disabling touches exactly one row, customer 1.
    EXPECT_EQ(1, exec(dbcalc::disable_customer(1)));
    EXPECT_EQ(5, one(R"sql(select "Kvdikospelath" from "pvlhseis" where "Aa"=1)sql", "Kvdikospelath").toInt());
    EXPECT_EQ(0, one(R"sql(select "active" from "pelates" where "Aa"=1)sql", "active").toInt());
    EXPECT_EQ(1, one(R"sql(select count(*) n from "history" where "type"=7 and "id"=5 and "modified" is not null)sql", "N").toInt());
    // After the merge the same search no longer finds customer 1.
    EXPECT_TRUE(column(search->text(), "Aa", search->params).isEmpty());
}

TEST_F(ErpSchema, DeskPendingAndPrintedLines)
{
    // gen_id with step 0 reads the generator without moving it, so the poll sees the latest sale
    // key without taking one.
    const QString poll = R"sql(select gen_id("gen_pvlhseis_id", 0) as pvid from RDB$DATABASE)sql";
    EXPECT_EQ(1, one(poll, "PVID").toInt());
    EXPECT_EQ(3, one(R"sql(select max("Aa") "maxaa" from "dromologhshxvroi")sql", "maxaa").toInt());
    // A new order of today: the old demo sale is outside the one-day window.
    db->executeScript(R"sql(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Plhrvmh", "Sxetika", "Sxolio", "Xrhsths")
values (gen_id("gen_pvlhseis_id", 1), 5, 'EF', 2, current_timestamp, 2, 1, 'EF100002', 'Μετρητά EF ', 1);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
values (10, 2, 6, '301', 'Coca-Cola 330ml', 2, 1.5, 0, 24, 1, 30);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
values (11, 2, 3, '101', 'Πίτσα Μαργαρίτα', 1, 10, 20, 24, 1, 10, 0);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
values (12, 2, 7, '1001', 'Έξτρα τυρί', 1, 0.8, 0, 24, 1000, 20);)sql");
    EXPECT_EQ(2, one(poll, "PVID").toInt());

    const QString pending = pendingLines("5,6");
    const QVariantMap params = listParams("5,6");
    // Lines come back by their "order" values 10, 20, 30, not in the order they were inserted.
    EXPECT_EQ(texts(pending, "PERIGRAFH", params), (QStringList{"Πίτσα Μαργαρίτα", "Έξτρα τυρί", "Coca-Cola 330ml"}));
    EXPECT_EQ(texts(pending, "Seira", params), (QStringList{"EF", "EF", "EF"}));
    EXPECT_EQ(texts(pending, "Parastatiko", params), (QStringList{"5", "5", "5"}));
    EXPECT_EQ(texts(pending, "xrhsths", params).value(0), "admin");
    EXPECT_EQ(texts(pending, "kpelath", params).value(0), "E1001");
    EXPECT_EQ(texts(pending, "Omada", params), (QStringList{"Πίτσες", "Επιλογές", "Αναψυκτικά"}));
    EXPECT_EQ(texts(pending, "kathgoria", params), (QStringList{"Φαγητά", "Φαγητά", "Ποτά"}));
    EXPECT_EQ(texts(pending, "monadat", params), (QStringList{"Τεμάχιο", "Επιλογή", "Τεμάχιο"}));
    EXPECT_EQ(texts(pending, "TITLOSPARASTATIKOU", params).value(0), "Παραγγελία efood");
    // The pizza's 10 less its 20 discount is 8, and with 24% VAT it is 9.92.
    EXPECT_NEAR(column(pending, "Timh", params).value(0).toDouble(), 9.92, 1e-9);
    EXPECT_TRUE(column(pending, "Sxetiko", params).value(0).isNull());
    EXPECT_TRUE(column(printedLines("5,6"), "Aa", params).isEmpty());
    // Document type 1 has no line in the window, so the list is empty.
    EXPECT_TRUE(column(pendingLines("1"), "Aa", listParams("1")).isEmpty());

    // Printed, then a reprint of the document, then the bulk marking.
    exec(R"sql(update "grammes" set "grammes"."action"=1 where "grammes"."Aapar"=2)sql");
    EXPECT_TRUE(column(pending, "Aa", params).isEmpty());
    EXPECT_EQ(column(printedLines("5,6"), "Aa", params).size(), 3);
    // Setting "action" back to 0 brings all three lines back as pending, as a reprint does.
    exec(R"sql(update "grammes" set "grammes"."action"=0 where "grammes"."Aapar"=2)sql");
    EXPECT_EQ(column(pending, "Aa", params).size(), 3);
    exec(R"sql(update "grammes" set "grammes"."action"=1 where ("grammes"."action" is null) or ("grammes"."action"<>1))sql");
    // Bulk marking covers every line, the demo's included, for six lines marked printed in all.
    EXPECT_EQ(6, one(R"sql(select count(*) n from "grammes" where "action"=1)sql", "N").toInt());
}

TEST_F(ErpSchema, RoutingSendsEachLineToItsStations)
{
    struct Case {
        int docType, item;
        QStringList stations;
    };
    // Item 5 joins subcategory 3, and station 2 takes group 3, so the salad also goes to the bar.
    exec(R"sql(insert into "subcategories_relations" ("product_id", "subcat") values (5, 3))sql");
    exec(R"sql(insert into "dromologhsh" ("Xvros", "Omada") values (2, 3))sql");
    // The keyed entry for station 2 routes item 7 for receipts only, as the last two option cases
    // show.
    exec(R"sql(insert into "dromologhsh" ("Xvros", "eidos") values (2, '7,#1'))sql");
    const Case cases[] = {
        {5, 3, {"1", "3"}},       // food of a delivery order: kitchen and delivery
        {5, 6, {"2", "3"}},       // a drink: bar and delivery
        {1, 3, {"1"}},            // food of a plain receipt: kitchen only
        {1, 5, {"1", "2"}},       // a salad that also belongs to the drinks' subcategory
        {1, 7, {"1", "2"}},       // an option listed by key for receipts also goes to the bar
        {5, 7, {"1", "3"}},       // but not for delivery orders
        {6, 99, {}},              // no such item
    };
    for (const Case& c : cases) {
        QStringList got = texts(routing(), "aaxvroy", desk::routing_params(c.docType, c.item));
        // Sorted because the routing statement's row order is not what is under test.
        got.sort();
        EXPECT_EQ(got, c.stations) << c.docType << "/" << c.item;
    }
    // The routing row also carries each station's printer and title: Kitchen and Κουζίνα for
    // station 1.
    EXPECT_EQ(texts(routing(), "ektypvthsxvroy", desk::routing_params(1, 3)), QStringList{"Kitchen"});
    EXPECT_EQ(texts(routing(), "titlosxvroy", desk::routing_params(1, 3)), QStringList{"Κουζίνα"});
}

TEST_F(ErpSchema, OtherDataModuleStatementsRun)
{
    // Customer balance up to a moment, with the cast to the database's sum type.
    const QString balance = R"sql(-- CALC CUST BALANCE erp.fdb
 select
cast(sum(case when ("eidhpar"."Xrevstiko"=1 and coalesce(diak."Ejoflhuh",0)=0) or ("eidhpar"."Xrevstiko"=6 and coalesce(diak."Ejoflhuh",0)=0)
  or "eidhpar"."Xrevstiko"=3 or (diak."Ejoflhuh">0 and "eidhpar"."Xrevstiko" not in (2,3))
  then (case when "Emf_timvn"=2 and diak."Ejoflhuh"=1 and "eidhpar"."Xrevstiko" in (0,1,5,6) then -1 else 1 end)
    * (case when "pvlhseis"."synolo_">-999999999999999999 then "pvlhseis"."synolo_" else 0 end) else 0 end) as sum_decimals) "xrewseis",
cast(sum(case when ("eidhpar"."Xrevstiko"=0 and coalesce(diak."Ejoflhuh",0)=0) or ("eidhpar"."Xrevstiko"=5 and coalesce(diak."Ejoflhuh",0)=0)
  or "eidhpar"."Xrevstiko"=2 or (diak."Ejoflhuh">0 and "eidhpar"."Xrevstiko" not in (2,3))
  then (case when "Emf_timvn"=2 and diak."Ejoflhuh"=1 and "eidhpar"."Xrevstiko" in (0,1,5,6) then -1 else 1 end)
    * (case when "pvlhseis"."synolo_">-999999999999999999 then "pvlhseis"."synolo_" else 0 end) else 0 end) as sum_decimals) "pistwseis",
max("pvlhseis"."Hmeromhnia") "maxdate", min("pvlhseis"."Hmeromhnia") "mindate", "Kvdikospelath" "custid"
from "eidhpar", "pvlhseis" left join "diakanonismos" diak on diak."Aa" = "pvlhseis"."Plhrvmh"
where "pvlhseis"."Ariumospar" > -1 and "eidhpar"."Aa" = "pvlhseis"."Parastatiko" and "Emf_timvn" > 0 and "eidhpar"."Xrevstiko" <> 4
and "pvlhseis"."Hmeromhnia" between '2/29/2024 00:00:00' and '3/31/2024 23:59:59'
and "Kvdikospelath" = 1
group by "Kvdikospelath")sql";
    EXPECT_NEAR(14.63, one(balance, "xrewseis").toDouble(), 1e-9);
    // The one demo sale of 14.63 counts on both sides, so the balance is even.
    EXPECT_NEAR(14.63, one(balance, "pistwseis").toDouble(), 1e-9);

    // Document and item details of a line; its movement row with the names of both units.
    EXPECT_EQ(1, one(R"sql(select "Xrevstiko", "Hmeromhnia" from "pvlhseis" left join "eidhpar" on "eidhpar"."Aa" = "pvlhseis"."Parastatiko"
where "pvlhseis"."Aa"=1)sql", "Xrevstiko").toInt());
    // Group and category names come from correlated subqueries through "omades".
    const QString item = R"sql(select "apouhkh"."fpaT", "apouhkh"."Lianikh", "apouhkh"."Timh_s", "apouhkh"."Kvdikos_s",
"apouhkh"."Fvtografia", "apouhkh"."Diauesimothta",
(select "omades"."Omada" from "omades" where "omades"."Aa"="apouhkh"."Omada") "omada_",
(select "kathgories"."Kathgoria" from "kathgories","omades" where "kathgories"."Aa"="omades"."Kathgoria" and "omades"."Aa"="apouhkh"."Omada") "kathgoria_",
"apouhkh"."custom1", "apouhkh"."custom50"
from "apouhkh" where "apouhkh"."Aa"=3)sql";
    EXPECT_EQ(texts(item, "omada_"), QStringList{"Πίτσες"});
    EXPECT_EQ(texts(item, "kathgoria_"), QStringList{"Φαγητά"});
    exec(R"sql(insert into "kinhseis" ("Grammh", "aapar", "posothta", "quantity", "monada", "measureunit")
values (1, 1, 2, 0, 1, 2))sql");
    const QString movement = R"sql(select * from "kinhseis"
left join "monades" mo1 on mo1."Aa"="kinhseis"."monada"
left join "monades" mo2 on mo2."Aa"="kinhseis"."measureunit"
where "Grammh"=1)sql";
    // The two units' names, the second as "Monades_1" (a repeated column name).
    EXPECT_EQ(texts(movement, "Monades"), QStringList{"Τεμάχιο"});
    // The second "monades" join repeats the column name, so the layer exposes it as "Monades_1".
    EXPECT_EQ(texts(movement, "Monades_1"), QStringList{"Μερίδα"});

    // Seat codes of the places, and the customers seated there.
    exec(R"sql(insert into "xvroi" ("Titlos", "Ueseis") values ('Βεράντα', 'E1000|' || ascii_char(13) || 'E1002'))sql");
    EXPECT_TRUE(one(R"sql(select list("xvroi"."Ueseis", ',') "ueseis" from "xvroi")sql", "ueseis").toString().contains("E1002"));
    const QString seated = one(R"sql(select list("pelates"."Aa") "ueseis" from "pelates","xvroi"
where position('|' || "pelates"."Kvdikos" || '|' in '|' || replace("xvroi"."Ueseis", ascii_char(13), '') || '|')>0
and "pelates"."Kvdikos" <> '')sql", "ueseis").toString();
    // Customers 1 and 3 hold E1000 and E1002. "list" fixes no order, so either order passes.
    EXPECT_TRUE(seated == "1,3" || seated == "3,1") << seated.toStdString();

    // Duplicate settings rows are found by their five columns.
    for (const char* initext : {"1", "1", "0"})
        exec(R"sql(insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'general', 'logs', :i, 5))sql",
             {{"i", initext}});
    const QString doubles = sql({
        "select",
        R"sql(max("settings"."pc") "pcn",max("settings"."root") "rootn",max("settings"."key") "keyn")sql",
        R"sql(,max("settings"."initext") "initextn",max("settings"."user") "usern")sql",
        R"sql(from "settings")sql",
        R"sql(group by "settings"."pc"||"settings"."root"||"settings"."key","pc","initext","root","key","user")sql",
        R"sql(having count("settings"."pc"||"settings"."root"||"settings"."key")>1)sql",
    });
    EXPECT_EQ(texts(doubles, "keyn"), QStringList{"logs"});
    EXPECT_EQ(texts(doubles, "usern"), QStringList{"5"});
    // The delete removes all three new rows, which leaves the six demo settings.
    exec(R"sql(delete from "settings" where "settings"."pc"='settings.ini' and "settings"."root"='general' and "settings"."key"='logs')sql");
    EXPECT_EQ(6, one(R"sql(select count(*) n from "settings")sql", "N").toInt());
}

// The statements that run for every posted order, merged customer or desk poll find their rows by index.
TEST_F(ErpSchema, FrequentStatementsUseIndexes)
{
    // A shop with some history, and index statistics as the data module recomputes them weekly.
    db->executeScript(sql({"SET TERM ^ ;",
                           "EXECUTE BLOCK AS",
                           "DECLARE I INTEGER = 100;",
                           "BEGIN",
                           "  WHILE (I < 3100) DO",
                           "  BEGIN",
                           R"sql(    insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "Epiueto", "active") values (:I, 'E' || (:I + 1000), mod(:I, 3) + 7, 'ΠΕΛΑΤΗΣ ' || :I, 1);)sql",
                           R"sql(    insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Omada", "Monada", "active") values (:I, 'A' || :I, 'Είδος ' || :I, 1, 1, 1);)sql",
                           R"sql(    insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Sxetika", "Paradosh", "assignor"))sql",
                           R"sql(      values (:I, mod(:I, 3) + 4, 'EF', :I, dateadd(-:I minute to timestamp '2024-01-01 00:00:00'), :I, 'EF' || :I, :I, :I);)sql",
                           R"sql(    insert into "grammes" ("Aa", "Aapar", "Eidos", "Posothta", "Timh", "Monada", "action") values (:I * 3, :I, :I, 1, 1, 1, 1);)sql",
                           R"sql(    insert into "grammes" ("Aa", "Aapar", "Eidos", "Posothta", "Timh", "Monada", "action") values (:I * 3 + 1, :I, 6, 1, 1, 1, 1);)sql",
                           R"sql(    insert into "grammes" ("Aa", "Aapar", "Eidos", "Posothta", "Timh", "Monada", "action") values (:I * 3 + 2, :I, 7, 1, 1, 1000, 1);)sql",
                           R"sql(    insert into "kinhseis" ("Grammh", "aapar", "Ogkos") values (:I * 3, :I, 1);)sql",
                           "    I = I + 1;",
                           "  END",
                           "END^",
                           "EXECUTE BLOCK AS",
                           "DECLARE INDEX_NAME VARCHAR(31);",
                           "BEGIN",
                           "FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES",
                           "INTO :INDEX_NAME DO",
                           R"sql(EXECUTE STATEMENT 'SET STATISTICS INDEX "' || :INDEX_NAME || '";';)sql",
                           "END^",
                           "SET TERM ; ^"}));
    // Reconnecting makes every plan below be prepared against the new statistics.
    db->disconnect();  // plans from the new statistics
    const QStringList statements = {
        // the desk
        pendingLines("5,6"),
        printedLines("5,6"),
        desk::reprint_sql(),
        routing(),
        // the data module's start
        R"sql(select min("pvlhseis"."Hmeromhnia") dt from "pvlhseis" where "pvlhseis"."Hmeromhnia" is not null)sql",
        // the posting
        posting::customer_code_sql(true),
        posting::customer_sql(),
        posting::earlier_sale_sql(),
        posting::take_number_sql(),
        posting::delete_lines_sql(),
        posting::item_by_code_sql(),
        posting::item_by_name_sql(),
        dbcalc::sale_totals_sql().join('\n'),
        // the customer merge
        dbcalc::move_documents("Kvdikospelath", 5, 1).text(),
        dbcalc::move_documents("Paradosh", 5, 1).text(),
        dbcalc::move_documents("assignor", 5, 1).text(),
        dbcalc::disable_customer(1).text(),
    };
    for (const QString& s : statements) {
        const QString plan = db->plan(s);
        // Every statement must prepare and return a plan.
        EXPECT_TRUE(plan.startsWith("PLAN")) << s.toStdString();
        // The routing tables are a handful of rows; everything else must not be read whole.
        QString rest = plan;
        // Only the two small routing tables may be read in full. Any other NATURAL in a plan
        // fails.
        rest.remove("dromologhsh NATURAL").remove("dromologhshxvroi NATURAL");
        EXPECT_FALSE(rest.contains("NATURAL")) << s.toStdString() << "\n" << plan.toStdString();
    }
    // The customer code by relation must reach its rows through the "Eidosp" index.
    EXPECT_TRUE(db->plan(posting::customer_code_sql(true)).contains("INDEX (PELATES_EIDOSP)"));
    // The highest codes of all customers are read down the code index alone, not after a gathering by relation.
    EXPECT_EQ("PLAN (pelates ORDER PELATES_KVDIKOS_NUMERIC)", db->plan(posting::top_codes_sql()));
    // The earlier sale lookup must use the "Sxetika" ordering index.
    EXPECT_TRUE(db->plan(posting::earlier_sale_sql()).contains("PVLHSEIS_SXETIKA_ORDER"));
}

}
