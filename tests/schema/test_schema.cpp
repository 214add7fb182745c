// The ERP schema and its demo data: they load cleanly, and the statements that the connector, the
// desk and the data module run against them work (names, types, joins, indexes).
#include "isql_db.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <QDateTime>
#include <QSet>

using schematest::column;
using schematest::IsqlDb;
using schematest::IsqlResult;

namespace {

QString sql(const QStringList& lines) { return lines.join('\n'); }

class ErpSchema : public ::testing::Test {
protected:
    void SetUp() override
    {
        created = db.create();
        ASSERT_TRUE(created.ok()) << created.err.toStdString();
        schema = db.runFile(kntest::sourceDir() + "/db/erp.sql");
        ASSERT_TRUE(schema.ok()) << schema.err.toStdString();
        demo = db.runFile(kntest::sourceDir() + "/db/erp-demo.sql");
        ASSERT_TRUE(demo.ok()) << demo.err.toStdString();
    }

    // Runs statements that must succeed and returns their list output.
    QString query(const QString& text)
    {
        const IsqlResult r = db.run(text);
        EXPECT_TRUE(r.ok()) << "statement failed:\n" << text.toStdString() << "\n" << r.err.toStdString();
        return r.out;
    }

    QString one(const QString& text, const QString& name)
    {
        const QStringList v = column(query(text), name);
        EXPECT_EQ(v.size(), 1) << text.toStdString();
        return v.value(0);
    }

    IsqlDb db;
    IsqlResult created, schema, demo;
};

// The desk's pending-lines statement, line by line as the desk builds it.
QString pendingLines(const QString& since, const QString& types)
{
    return sql({
        R"sql(select "grammes"."Aa", "grammes"."Eidos", "grammes"."Aapar", "grammes"."action","Sxetiko", "pvlhseis"."Xrhsths" as "kxrhsth","pvlhseis"."Sxolio",)sql",
        R"sql((select "xrhstes"."Onoma" from "xrhstes" where "xrhstes"."Aa"="pvlhseis"."Xrhsths") as "xrhsths",)sql",
        R"sql("Seira", "Ariumospar", "Parastatiko", "grammes"."PerigrafhEidoys" as Perigrafh,)sql",
        R"sql("Posothta", "pvlhseis"."Hmeromhnia","pelates"."Kvdikos" as "kpelath", "pelates"."Epvnymia", "pelates"."Epiueto", "pelates"."Onoma",)sql",
        R"sql((select "omades"."Aa" from "omades" where "omades"."Aa"="apouhkh"."Omada") as "komadas",)sql",
        R"sql((select "omades"."Omada" from "omades" where "omades"."Aa"="apouhkh"."Omada") as "Omada",)sql",
        R"sql((select "kathgories"."Aa" from "omades","kathgories" where "kathgories"."Aa"="omades"."Kathgoria" and "omades"."Aa"="apouhkh"."Omada")  as "kkathgorias",)sql",
        R"sql((select "kathgories"."Kathgoria" from "omades","kathgories" where "kathgories"."Aa"="omades"."Kathgoria" and "omades"."Aa"="apouhkh"."Omada")  as "kathgoria",)sql",
        R"sql((select "monades"."Monades" from "monades" where "monades"."Aa"="apouhkh"."Monada")  as "monadat",)sql",
        R"sql( "apouhkh"."Monada","pelates"."Thlefvno","pelates"."Email", "pelates"."Kinhto", "pelates"."Dieyuynsh","pelates"."Perioxh","pelates"."Polh","pelates"."Tk","pelates"."Tu",)sql",
        R"sql((select "eidhpar"."Parastatiko" from "eidhpar" where "eidhpar"."Aa"="pvlhseis"."Parastatiko") titlosparastatikou,)sql",
        R"sql(("grammes"."Posothta"*(("grammes"."Timh"-"grammes"."Timh"*"grammes"."Ekptvsh" /100)+("grammes"."Timh"-"grammes"."Timh"*"grammes"."Ekptvsh" /100)*"grammes"."fpa_"/100)) as "Timh")sql",
        R"sql(,"grammes"."order")sql",
        R"sql(,"pvlhseis"."Sxetika")sql",
        R"sql(from "grammes","pvlhseis","pelates","apouhkh" where)sql",
        R"sql(("apouhkh"."Aa" = "grammes"."Eidos"))sql",
        R"sql(and ("grammes"."Aapar" = "pvlhseis"."Aa"))sql",
        R"sql(and ("pvlhseis"."Kvdikospelath" = "pelates"."Aa"))sql",
        R"sql(and)sql",
        R"sql((not ("pelates"."Epvnymia" is null and "pelates"."Epiueto" is null and "pelates"."Onoma" is null)) and)sql",
        R"sql(("pvlhseis"."Hmeromhnia" > ')sql" + since + "')",
        R"sql(and ("pvlhseis"."Parastatiko" in ()sql" + types + ")) ",
        R"sql(and ("pvlhseis"."Hmeromhnia" is not null))sql",
        R"sql(and (("grammes"."action" is null) or ("grammes"."action"<>1)) )sql",
        R"sql(order by  "pvlhseis"."Hmeromhnia" desc, "pvlhseis"."Ariumospar" desc, "grammes"."order", "grammes"."Aa")sql",
    });
}

QString printedLines(const QString& since, const QString& types)
{
    QString s = pendingLines(since, types);
    s.replace(R"sql(("grammes"."action" is null) or ("grammes"."action"<>1))sql", R"sql("grammes"."action"=1)sql");
    return s + ";";
}

QString oneDayAgo()
{
    return QDateTime::currentDateTime().addSecs(-24 * 3600).toString("M/d/yyyy HH:mm:ss");
}

// The desk's routing statement for one line.
QString routing(int docType, int item)
{
    const QString t = QString::number(docType), i = QString::number(item);
    return sql({
        R"sql(select "dromologhshxvroi"."Ektypvths" "ektypvthsxvroy","dromologhshxvroi"."Aa" "aaxvroy","dromologhshxvroi"."Antigrafa" "antigrafaxvroy","dromologhshxvroi"."barcode","dromologhshxvroi"."Titlos" "titlosxvroy" from "dromologhsh","dromologhshxvroi")sql",
        R"sql(where "dromologhsh"."Xvros"="dromologhshxvroi"."Aa")sql",
        R"sql(and ((case when "dromologhsh"."eidos" is not null and "dromologhsh"."eidos"<>'' then position(','||'#)sql" + t + R"sql('||',' in ','||"dromologhsh"."eidos"||',') else 0 end)>0 or "dromologhsh"."eidos" is null or position('#' in "dromologhsh"."eidos")=0))sql",
        R"sql(and ()sql",
        R"sql((case when "dromologhsh"."eidos" is not null and "dromologhsh"."eidos"<>'' then position(','||)sql" + i + R"sql(||',' in ','||"dromologhsh"."eidos"||',') else 0 end)>0)sql",
        R"sql(or (select count("apouhkh"."Aa") from "apouhkh" where "apouhkh"."Aa"=)sql" + i + R"sql( and "apouhkh"."Omada"="dromologhsh"."Omada")>0)sql",
        R"sql(or "dromologhsh"."Omada" in (select "subcategories_relations"."subcat" from "subcategories_relations" where "subcategories_relations"."product_id"=)sql" + i + ")",
        R"sql(or (select count("apouhkh"."Aa") from "apouhkh" where "apouhkh"."Aa"=)sql" + i + R"sql( and "apouhkh"."Omada" in (select "omades"."Aa" from "omades" where "omades"."Kathgoria"=  "dromologhsh"."Kathgoria"))>0)sql",
        ")",
        R"sql(group by "dromologhshxvroi"."Ektypvths","dromologhshxvroi"."Aa","dromologhshxvroi"."Antigrafa","dromologhshxvroi"."barcode","dromologhshxvroi"."Titlos";)sql",
    });
}

// The data module's totals statement of one document, with its line set written out per sum.
QString saleTotals(int sale, int docType, int decimals)
{
    const QString lines = QString(R"sql(from "grammes" left join "eidhpar" on "eidhpar"."Aa"=%2
where "grammes"."Aapar"=%1 and
-- CHILD PARENT
(("eidhpar"."related_products"=2 and "grammes"."type"=1) or 
("eidhpar"."related_products"=3 and "grammes"."type"=2) or 
"eidhpar"."related_products"<2 or "eidhpar"."related_products" is null or 
"grammes"."type" is null or "grammes"."type"<1)
-- CHILD PARENT
)sql").arg(sale).arg(docType);
    const QString e = R"sql((case when "Emf_timvn"=3 then 0 else 1 end))sql";
    const QString n = R"sql(("Timh"-"Timh"*"Ekptvsh"/100))sql";
    const QString x = R"sql((case when "grammes"."Monada">999 and round("fpa_",2)=0 and "Timh"<0 then 0 else 1 end))sql";
    const QString y = R"sql((case when ("grammes"."Monada">999 and round("fpa_",2)=0 and "Timh"<0) or ("grammes"."Monada">1999 and round("fpa_",2)=0) then 1 else 0 end))sql";
    const QString a = "(select coalesce(sum(\"Posothta\"*" + e + "*" + n + "*" + x + "),0) " + lines + ")";
    const QString b = "(select coalesce(sum(\"Posothta\"*" + e + "*\"Timh\"*" + x + "),0) " + lines + ")";
    const QString c = "(select coalesce(sum(\"Posothta\"*" + e + "*\"Timh\"*" + y + "),0) " + lines + ")";
    const QString g = "(select coalesce(sum(\"Posothta\"*(" + e + "*" + n + "+" + n + "*\"fpa_\"/100)),0) " + lines + ")";
    const QString q = "(select coalesce(sum(\"Posothta\"),0) " + lines + ")";
    const QString d = QString::number(decimals), k = QString::number(sale);
    auto physical = [&](const char* col) {
        return QString("(select coalesce(sum(\"%1\"),0) from \"kinhseis\" where \"aapar\"=%2)").arg(col, k);
    };
    return sql({
        "update \"pvlhseis\" set",
        "\"synolofpa_\"=round(" + a + "," + d + "),",
        "\"synolo_\"=round(" + g + "," + d + "),",
        "\"synoloposothtas_\"=" + q + ",",
        "\"synolonpe_\"=round(" + b + "," + d + "),",
        "\"loipes_\"=round(" + c + "," + d + "),",
        "\"synolikopososto\"=coalesce(case when " + b + "=0 then 0 else 100-((100*" + a + ")/" + b + ") end,0),",
        "\"ogkos_syn\"=" + physical("Ogkos") + ",",
        "\"embado_syn\"=" + physical("Embado") + ",",
        "\"baros_syn\"=" + physical("Baros") + ",",
        "\"ajia_syn\"=" + physical("Ajia"),
        "where \"pvlhseis\".\"Aa\"=" + k + ";",
    });
}

// Datasets of the data module, each needing its key generator "gen_" + name + "_id".
const QStringList newKeyDatasets = {
    "pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis", "eidhpar", "diakanonismos",
    "tameia", "grammes", "seiriakoi", "rantevou", "biblio", "tropos", "skopos", "xrhstes", "dikaivmata", "ekptvseis",
    "ekptvseisgrammes", "dromologhsh", "dromologhshxvroi", "apouhkh_times", "apouhkh_pedia", "xvroi", "fpam",
    "tameiam", "poleis", "omades", "timhapokvdiko", "typosrantevou", "kathgories", "usage", "oxhmata",
    "subcategories_relations", "diakanonismosm", "custom_buttons"};

// Tables behind the data module's datasets.
const QStringList erpTables = {
    "pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis", "eidhpar", "diakanonismos",
    "tameia", "grammes", "seiriakoi", "rantevou", "biblio", "tropos", "skopos", "xrhstes", "dikaivmata", "ekptvseis",
    "ekptvseisgrammes", "dromologhsh", "dromologhshxvroi", "apouhkh_times", "apouhkh_pedia", "xvroi", "poleis",
    "omades", "timhapokvdiko", "typosrantevou", "kathgories", "usage", "oxhmata", "subcategories_relations",
    "custom_buttons", "kinhseis", "settings", "history", "barcodes", "relatedproducts"};

TEST_F(ErpSchema, LoadsWithoutAnyOutput)
{
    for (const IsqlResult* r : {&schema, &demo}) {
        EXPECT_EQ(r->exitCode, 0);
        EXPECT_EQ(r->err.trimmed(), "");
        EXPECT_EQ(r->out.trimmed(), "");
    }
}

TEST_F(ErpSchema, EveryTableHasAnIntegerPrimaryKeyAaAndItsGenerator)
{
    const QString out = query(R"sql(
select trim(r.rdb$relation_name) tname,
  (select count(*) from rdb$relation_fields f join rdb$fields t on t.rdb$field_name = f.rdb$field_source
    where f.rdb$relation_name = r.rdb$relation_name and f.rdb$field_name = 'Aa' and t.rdb$field_type = 8) intkey,
  (select count(*) from rdb$relation_constraints c join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name
    where c.rdb$relation_name = r.rdb$relation_name and c.rdb$constraint_type = 'PRIMARY KEY' and s.rdb$field_name = 'Aa') pk,
  (select count(*) from rdb$generators g where g.rdb$generator_name = 'gen_' || trim(r.rdb$relation_name) || '_id') gen
from rdb$relations r where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null;)sql");
    const QStringList names = column(out, "TNAME");
    const QStringList intkey = column(out, "INTKEY"), pk = column(out, "PK"), gen = column(out, "GEN");
    ASSERT_EQ(names.size(), erpTables.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(erpTables.contains(names[i])) << names[i].toStdString();
        EXPECT_EQ(intkey.value(i), "1") << names[i].toStdString();
        EXPECT_EQ(pk.value(i), "1") << names[i].toStdString();
        EXPECT_EQ(gen.value(i), "1") << names[i].toStdString();
    }
    const QStringList gens = column(query("select trim(rdb$generator_name) g from rdb$generators "
                                          "where coalesce(rdb$system_flag, 0) = 0;"), "G");
    for (const QString& d : newKeyDatasets)
        EXPECT_TRUE(gens.contains("gen_" + d + "_id")) << d.toStdString();
    for (const QString& t : erpTables)
        query("select first 0 * from \"" + t + "\";");
}

TEST_F(ErpSchema, StampedTablesHaveTheirModifiedColumn)
{
    const QStringList stamped = {"pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis",
                                 "rantevou", "ekptvseis", "ekptvseisgrammes", "poleis", "omades", "kathgories", "usage",
                                 "subcategories_relations", "barcodes", "history"};
    const QString out = query(QString(R"sql(select trim(f.rdb$relation_name) tname from rdb$relation_fields f
join rdb$fields t on t.rdb$field_name = f.rdb$field_source
where f.rdb$field_name = 'modified' and t.rdb$field_type = 35 and f.rdb$relation_name in ('%1');)sql")
                                  .arg(stamped.join("','")));
    const QStringList found = column(out, "TNAME");
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), QSet<QString>(stamped.begin(), stamped.end()));
}

TEST_F(ErpSchema, TextColumnsAreUtf8)
{
    const QString text = R"sql(from rdb$relation_fields f join rdb$fields t on t.rdb$field_name = f.rdb$field_source
join rdb$relations r on r.rdb$relation_name = f.rdb$relation_name
where coalesce(r.rdb$system_flag, 0) = 0 and (t.rdb$field_type in (14, 37) or (t.rdb$field_type = 261 and t.rdb$field_sub_type = 1)))sql";
    EXPECT_EQ(one("select count(*) n " + text + " and t.rdb$character_set_id <> 4;", "N"), "0");
    EXPECT_GT(one("select count(*) n " + text + ";", "N").toInt(), 100);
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
        const QString out = query(QString("select trim(f.rdb$field_name) fname, count(*) n from rdb$relation_fields f "
                                          "where f.rdb$relation_name in ('%1') and f.rdb$field_name in ('%2') "
                                          "group by f.rdb$field_name;")
                                      .arg(c.tables.join("','"), c.columns.join("','")));
        const QStringList names = column(out, "FNAME"), counts = column(out, "N");
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(c.columns.begin(), c.columns.end())) << c.statement;
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(counts.value(i), "1") << c.statement << ": " << names[i].toStdString();
    }
}

TEST_F(ErpSchema, KeysAndStampsLeftEmptyAreFilledByTheDatabase)
{
    const QString out = query(R"sql(insert into "history" ("id", "type", "text", "user") values (1, 7, 'E1001 ΜΑΡΙΑ ΝΙΚΟΥ ', -1)
returning "Aa", "modified";)sql");
    EXPECT_EQ(column(out, "Aa"), QStringList{"1"});
    EXPECT_NE(column(out, "modified").value(0), "<null>");
    EXPECT_EQ(one(R"sql(insert into "settings" ("pc", "root", "key", "initext", "user")
values ('settings.ini', 'general', 'logs', '1', 5) returning "Aa";)sql", "Aa"), "7");
    // A key that the programs took from the generator stays as given.
    EXPECT_EQ(one(R"sql(insert into "grammes" ("Aa", "Aapar") values (gen_id("gen_grammes_id", 1), 1) returning "Aa";)sql", "Aa"), "4");
    const IsqlResult empty = db.run(R"sql(insert into "settings" ("pc", "root", "key") values ('', 'general', 'logs');)sql");
    EXPECT_FALSE(empty.ok());
}

TEST_F(ErpSchema, DataModuleStartUpStatementsRun)
{
    EXPECT_TRUE(one(sql({"-- FIRST DATETIME",
                         R"sql(select min("pvlhseis"."Hmeromhnia") dt from "pvlhseis" where "pvlhseis"."Hmeromhnia" is not null;)sql"}),
                    "DT")
                    .startsWith("2024-03-01 20:15:00"));
    const QString settings = query(sql({
        R"sql(select * from "settings")sql",
        R"sql(where "settings"."pc" like 'settings.ini%' or "settings"."pc" = 'db_only')sql",
        R"sql(or lower("settings"."pc") like 'demo.%')sql",
        R"sql(or "settings"."pc" like 'bridge.ini%';)sql",
    }));
    EXPECT_EQ(column(settings, "pc").size(), 6);
    query(sql({"SET TERM ^ ;",
               "EXECUTE BLOCK AS",
               "DECLARE INDEX_NAME VARCHAR(31);",
               "BEGIN",
               "FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES",
               "INTO :INDEX_NAME DO",
               R"sql(EXECUTE STATEMENT 'SET STATISTICS INDEX "' || :INDEX_NAME || '";';)sql",
               "END^",
               "SET TERM ; ^"}));
    query("select cast('NOW' as timestamp) dbtime from RDB$DATABASE;");
    const QString users = query(sql({
        R"sql(select "xrhstes"."Aa", "xrhstes"."Onoma", "xrhstes"."Kvdikos", "xrhstes"."Dikaivmata", "xrhstes"."Pelaths", "xrhstes"."Email",)sql",
        R"sql("xrhstes"."pososto", "xrhstes"."Ekptvseis", "pelates"."Kvdikos" pkvdikos, "pelates"."Onoma" ponoma, "pelates"."Epiueto",)sql",
        R"sql("pelates"."Epvnymia", "pelates"."Email" pemail from "xrhstes" left join "pelates" on "pelates"."Aa" = "xrhstes"."Pelaths";)sql",
    }));
    EXPECT_EQ(column(users, "Onoma"), (QStringList{"admin", "maria"}));
    query(R"sql(select * from "dikaivmata";)sql");
    const QString types = query(R"sql(select * from "eidhpar" order by "Tameio","Parastatiko";)sql");
    EXPECT_EQ(column(types, "Seira"), (QStringList{"ΑΛΠ", "DL", "EF"}));
    query(R"sql(select * from "poleis";)sql");
}

TEST_F(ErpSchema, ConnectorPostingStatementsRun)
{
    EXPECT_EQ(one(R"sql(select gen_id("gen_pelates_id",1) as fname from RDB$DATABASE;)sql", "FNAME"), "5");
    // The new customer, as the posting stores it.
    query(R"sql(insert into "pelates" ("Aa", "Eidosp", "Kvdikos", "Onoma", "Epiueto", "Dieyuynsh", "Tk", "Kinhto", "Thlefvno",
  "Tu", "Hmeromhnia", "active", "foros", "taxob", "Ypoloipo", "modified", "Polh", "Perioxh")
values (5, 8, 'E1003', 'ΓΙΩΡΓΟΣ', 'ΠΑΠΑΔΟΠΟΥΛΟΣ', 'ΠΑΤΗΣΙΩΝ 100', '11257', '6912345678', '2101234567',
  '3', current_date, 1, 0, 0, 0, current_timestamp, 1, 'ΚΥΨΕΛΗ');)sql");
    query(R"sql(insert into "poleis" ("Aa", "Onomasia", "modified") values (gen_id("gen_poleis_id", 1), 'ΧΑΛΑΝΔΡΙ', current_timestamp);)sql");

    struct Code {
        const char* relation;
        const char* expected;
    };
    query(R"sql(insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "active") values (6, 'E999', 9, 1);
insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "active") values (7, 'E1010', 9, 1);)sql");
    for (const Code& c : {Code{"8", "E1002"}, Code{"9", "E1010"}}) {
        const QStringList tt = column(query(QString(R"sql(select first 1 "pelates"."Kvdikos" tt from "pelates"
where "pelates"."Aa"<>5 and "pelates"."Eidosp"=%1
order by "pelates"."Kvdikos" collate natural_order desc;)sql").arg(c.relation)), "TT");
        EXPECT_EQ(tt, QStringList{c.expected}) << c.relation;
    }

    // The earlier sale of the same order, then the header as the posting stores it.
    EXPECT_EQ(one(R"sql(select * from "pvlhseis" where "pvlhseis"."Parastatiko"=5 and "pvlhseis"."Sxetika" like '__'||'100001';)sql", "Aa"), "1");
    EXPECT_EQ(column(query(R"sql(select * from "pvlhseis" where "pvlhseis"."Parastatiko"=6 and "pvlhseis"."Sxetika" like '__'||'100001';)sql"), "Aa"),
              QStringList{});
    EXPECT_EQ(one(R"sql(select "Ariumos", "Seira" from "eidhpar" where "eidhpar"."Aa"=5;)sql", "Ariumos"), "2");
    query(R"sql(update "eidhpar" set "Ariumos"="Ariumos"+1 where "eidhpar"."Aa"=5;)sql");
    EXPECT_EQ(one(R"sql(select "Ariumos" from "eidhpar" where "eidhpar"."Aa"=5;)sql", "Ariumos"), "3");
    query(R"sql(insert into "pvlhseis" ("Aa", "Kvdikospelath", "Hmeromhnia", "Plhrvmh", "Sxetika", "Sxolio", "Parastatiko",
  "Ariumospar", "Seira", "modified")
values (2, 5, '2024-03-02 21:00:00', 3, 'EF100002', 'ΚΟΥΔΟΥΝΙ ΠΑΠΑΔΟΠΟΥΛΟΣ ' || ascii_char(13) || 'Πιστωτική κάρτα EF ', 5,
  2, 'EF', current_timestamp);)sql");
    EXPECT_EQ(one(R"sql(select "Perigrafh" from "diakanonismos" where "Aa"=3;)sql", "Perigrafh"), "Πιστωτική κάρτα");

    // Items: the configured ones by code, a matching one by description, the count for a new code.
    EXPECT_EQ(one(R"sql(select * from "apouhkh" where "apouhkh"."Kvdikos"='1000';)sql", "Monada"), "1000");
    EXPECT_EQ(one(R"sql(select * from "apouhkh" where "apouhkh"."Perigrafh"='Πίτσα Μαργαρίτα';)sql", "Aa"), "3");
    EXPECT_EQ(one(R"sql(select count("apouhkh"."Aa") n from "apouhkh" where "apouhkh"."Kvdikos" like '1%' or "apouhkh"."Kvdikos" like '1000%';)sql", "N"), "5");
    query(R"sql(insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "fpaT", "Monada", "Omada", "Lianikh", "active", "modified")
values (gen_id("gen_apouhkh_id", 1), '15', 'Burger', 24, 1, 5, 8.06, 1, current_timestamp);)sql");

    // The lines: old ones go, new ones come with positions.
    query(R"sql(delete from "grammes" where "grammes"."Aapar"=2;)sql");
    query(R"sql(insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "Monada", "fpa_", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "order")
values (gen_id("gen_grammes_id", 1), 2, 1, '1', 1, 24, 'Burger χωρίς κρεμμύδι', 2, 10, 0, 10);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "Monada", "fpa_", "PerigrafhEidoys", "Posothta", "Timh", "order")
values (gen_id("gen_grammes_id", 1), 2, 2, '1000', 1000, 24, 'Έξτρα τυρί', 1, 0, 20);)sql");
    query(saleTotals(2, 5, 2));
    EXPECT_EQ(one(R"sql(select "synolo_" from "pvlhseis" where "Aa"=2;)sql", "synolo_").toDouble(), 24.8);
}

TEST_F(ErpSchema, SaleTotalsStatementRecomputesTheStoredTotals)
{
    query(R"sql(update "pvlhseis" set "synolofpa_"=null, "synolo_"=null, "synoloposothtas_"=null, "synolonpe_"=null,
  "loipes_"=null, "synolikopososto"=null where "Aa"=1;
insert into "kinhseis" ("Grammh", "aapar", "posothta", "quantity", "monada", "measureunit", "Ogkos", "Baros")
values (1, 1, 2, 0, 1, 2, 0.5, 1.25);)sql");
    query(saleTotals(1, 5, 2));
    const QString out = query(R"sql(select * from "pvlhseis" where "Aa"=1;)sql");
    struct Expect {
        const char* column;
        double value;
    };
    for (const Expect& e : {Expect{"synolofpa_", 11.8}, Expect{"synolo_", 14.63}, Expect{"synoloposothtas_", 4},
                            Expect{"synolonpe_", 11.8}, Expect{"loipes_", 0}, Expect{"synolikopososto", 0},
                            Expect{"ogkos_syn", 0.5}, Expect{"baros_syn", 1.25}, Expect{"embado_syn", 0}})
        EXPECT_NEAR(column(out, e.column).value(0).toDouble(), e.value, 1e-9) << e.column;
}

TEST_F(ErpSchema, CustomerMergeStatementsRun)
{
    query(R"sql(insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "Onoma", "Epiueto", "Dieyuynsh", "Perioxh", "active")
values (5, 'E1003', 8, 'ΓΙΩΡΓΟΣ', 'ΠΑΠΑΔΟΠΟΥΛΟΣ', 'ΠΑΤΗΣΙΩΝ 100', 'ΚΥΨΕΛΗ', 1);)sql");
    EXPECT_EQ(one(R"sql(select * from "pelates" where "pelates"."Aa"=5;)sql", "Kvdikos"), "E1003");
    const QString found = query(sql({
        "-- CUSTOMER TO DELETE",
        R"sql(select * from "pelates" where "pelates"."active"=1 and "pelates"."Aa"<>5)sql",
        R"sql(and upper("pelates"."Onoma") like upper('%ΓΙΩΡΓΟΣ%') and upper("pelates"."Epiueto") like upper('%ΠΑΠΑΔΟΠΟΥΛΟΣ%'))sql",
        R"sql(and upper("pelates"."Dieyuynsh") like upper('%πατησιων%100'))sql",
        R"sql(and upper("pelates"."Perioxh") like upper('%ΚΥΨΕΛΗ%'))sql",
        "and 1=1;",
    }));
    EXPECT_EQ(column(found, "Aa"), QStringList{"1"});
    query(R"sql(update "pelates" set "Kinhto"='6912345678' where "pelates"."Aa"=5;
update "pvlhseis" set "Kvdikospelath"=5 where "Kvdikospelath"=1;
update "pvlhseis" set "Paradosh"=5 where "Paradosh"=1;
update "pvlhseis" set "assignor"=5 where "assignor"=1;
insert into "history" ("text", "id", "type", "user") values ('E1000 ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ ', 5, 7, -1);
-- disable customer
update "pelates" set "pelates"."active"=0 where "pelates"."Aa"=1;)sql");
    EXPECT_EQ(one(R"sql(select "Kvdikospelath" from "pvlhseis" where "Aa"=1;)sql", "Kvdikospelath"), "5");
    EXPECT_EQ(one(R"sql(select "active" from "pelates" where "Aa"=1;)sql", "active"), "0");
    EXPECT_EQ(one(R"sql(select count(*) n from "history" where "type"=7 and "id"=5 and "modified" is not null;)sql", "N"), "1");
}

TEST_F(ErpSchema, DeskPendingAndPrintedLines)
{
    EXPECT_EQ(one(R"sql(select gen_id("gen_pvlhseis_id", 0) as pvid from RDB$DATABASE;)sql", "PVID"), "1");
    EXPECT_EQ(one(R"sql(select max("Aa") "maxaa" from "dromologhshxvroi";)sql", "maxaa"), "3");
    // A new order of today: the old demo sale is outside the one-day window.
    query(R"sql(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Plhrvmh", "Sxetika", "Sxolio", "Xrhsths")
values (gen_id("gen_pvlhseis_id", 1), 5, 'EF', 2, current_timestamp, 2, 1, 'EF100002', 'Μετρητά EF ', 1);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
values (10, 2, 6, '301', 'Coca-Cola 330ml', 2, 1.5, 0, 24, 1, 30);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
values (11, 2, 3, '101', 'Πίτσα Μαργαρίτα', 1, 10, 20, 24, 1, 10, 0);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
values (12, 2, 7, '1001', 'Έξτρα τυρί', 1, 0.8, 0, 24, 1000, 20);)sql");
    EXPECT_EQ(one(R"sql(select gen_id("gen_pvlhseis_id", 0) as pvid from RDB$DATABASE;)sql", "PVID"), "2");

    const QString pending = query(pendingLines(oneDayAgo(), "5,6") + ";");
    EXPECT_EQ(column(pending, "PERIGRAFH"), (QStringList{"Πίτσα Μαργαρίτα", "Έξτρα τυρί", "Coca-Cola 330ml"}));
    EXPECT_EQ(column(pending, "Seira"), (QStringList{"EF", "EF", "EF"}));
    EXPECT_EQ(column(pending, "Parastatiko"), (QStringList{"5", "5", "5"}));
    EXPECT_EQ(column(pending, "xrhsths").value(0), "admin");
    EXPECT_EQ(column(pending, "kpelath").value(0), "E1001");
    EXPECT_EQ(column(pending, "Omada"), (QStringList{"Πίτσες", "Επιλογές", "Αναψυκτικά"}));
    EXPECT_EQ(column(pending, "kathgoria"), (QStringList{"Φαγητά", "Φαγητά", "Ποτά"}));
    EXPECT_EQ(column(pending, "monadat"), (QStringList{"Τεμάχιο", "Επιλογή", "Τεμάχιο"}));
    EXPECT_EQ(column(pending, "TITLOSPARASTATIKOU").value(0), "Παραγγελία efood");
    EXPECT_NEAR(column(pending, "Timh").value(0).toDouble(), 9.92, 1e-9);
    EXPECT_EQ(column(pending, "Sxetiko").value(0), "<null>");
    EXPECT_TRUE(column(query(printedLines(oneDayAgo(), "5,6")), "Aa").isEmpty());
    EXPECT_TRUE(column(query(pendingLines(oneDayAgo(), "1") + ";"), "Aa").isEmpty());

    // Printed, then a reprint of the document, then the bulk marking.
    query(R"sql(update "grammes" set "grammes"."action"=1 where "grammes"."Aapar"=2;)sql");
    EXPECT_TRUE(column(query(pendingLines(oneDayAgo(), "5,6") + ";"), "Aa").isEmpty());
    EXPECT_EQ(column(query(printedLines(oneDayAgo(), "5,6")), "Aa").size(), 3);
    query(R"sql(update "grammes" set "grammes"."action"=0 where "grammes"."Aapar"=2;)sql");
    EXPECT_EQ(column(query(pendingLines(oneDayAgo(), "5,6") + ";"), "Aa").size(), 3);
    query(R"sql(update "grammes" set "grammes"."action"=1 where ("grammes"."action" is null) or ("grammes"."action"<>1);)sql");
    EXPECT_EQ(one(R"sql(select count(*) n from "grammes" where "action"=1;)sql", "N"), "6");
}

TEST_F(ErpSchema, RoutingSendsEachLineToItsStations)
{
    struct Case {
        int docType, item;
        QStringList stations;
    };
    query(R"sql(insert into "subcategories_relations" ("product_id", "subcat") values (5, 3);
insert into "dromologhsh" ("Xvros", "Omada") values (2, 3);
insert into "dromologhsh" ("Xvros", "eidos") values (2, '7,#1');)sql");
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
        QStringList got = column(query(routing(c.docType, c.item)), "aaxvroy");
        got.sort();
        EXPECT_EQ(got, c.stations) << c.docType << "/" << c.item;
    }
    const QString kitchen = query(routing(1, 3));
    EXPECT_EQ(column(kitchen, "ektypvthsxvroy"), QStringList{"Kitchen"});
    EXPECT_EQ(column(kitchen, "titlosxvroy"), QStringList{"Κουζίνα"});
}

TEST_F(ErpSchema, OtherDataModuleStatementsRun)
{
    // Customer balance up to a moment, with the cast to the database's sum type.
    const QString balance = query(R"sql(-- CALC CUST BALANCE erp.fdb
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
group by "Kvdikospelath";)sql");
    EXPECT_EQ(column(balance, "xrewseis"), QStringList{"14.6300"});
    EXPECT_EQ(column(balance, "pistwseis"), QStringList{"14.6300"});

    // Document and item details of a line; its movement row with the names of both units.
    EXPECT_EQ(one(R"sql(select "Xrevstiko", "Hmeromhnia" from "pvlhseis" left join "eidhpar" on "eidhpar"."Aa" = "pvlhseis"."Parastatiko"
where "pvlhseis"."Aa"=1;)sql", "Xrevstiko"), "1");
    const QString item = query(R"sql(select "apouhkh"."fpaT", "apouhkh"."Lianikh", "apouhkh"."Timh_s", "apouhkh"."Kvdikos_s",
"apouhkh"."Fvtografia", "apouhkh"."Diauesimothta",
(select "omades"."Omada" from "omades" where "omades"."Aa"="apouhkh"."Omada") "omada_",
(select "kathgories"."Kathgoria" from "kathgories","omades" where "kathgories"."Aa"="omades"."Kathgoria" and "omades"."Aa"="apouhkh"."Omada") "kathgoria_",
"apouhkh"."custom1", "apouhkh"."custom50"
from "apouhkh" where "apouhkh"."Aa"=3;)sql");
    EXPECT_EQ(column(item, "omada_"), QStringList{"Πίτσες"});
    EXPECT_EQ(column(item, "kathgoria_"), QStringList{"Φαγητά"});
    query(R"sql(insert into "kinhseis" ("Grammh", "aapar", "posothta", "quantity", "monada", "measureunit")
values (1, 1, 2, 0, 1, 2);)sql");
    const QString movement = query(R"sql(select * from "kinhseis"
left join "monades" mo1 on mo1."Aa"="kinhseis"."monada"
left join "monades" mo2 on mo2."Aa"="kinhseis"."measureunit"
where "Grammh"=1;)sql");
    EXPECT_EQ(column(movement, "Monades"), (QStringList{"Τεμάχιο", "Μερίδα"}));

    // Seat codes of the places, and the customers seated there.
    query(R"sql(insert into "xvroi" ("Titlos", "Ueseis") values ('Βεράντα', 'E1000|' || ascii_char(13) || 'E1002');)sql");
    EXPECT_TRUE(query(R"sql(select list("xvroi"."Ueseis", ',') "ueseis" from "xvroi";)sql").contains("E1002"));
    const QString seated = query(R"sql(select list("pelates"."Aa") "ueseis" from "pelates","xvroi"
where position('|' || "pelates"."Kvdikos" || '|' in '|' || replace("xvroi"."Ueseis", ascii_char(13), '') || '|')>0
and "pelates"."Kvdikos" <> '';)sql");
    EXPECT_TRUE(seated.contains("1,3") || seated.contains("3,1")) << seated.toStdString();

    // Duplicate settings rows are found by their five columns.
    query(R"sql(insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'general', 'logs', '1', 5);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'general', 'logs', '1', 5);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'general', 'logs', '0', 5);)sql");
    const QString doubles = query(sql({
        "select",
        R"sql(max("settings"."pc") "pcn",max("settings"."root") "rootn",max("settings"."key") "keyn")sql",
        R"sql(,max("settings"."initext") "initextn",max("settings"."user") "usern")sql",
        R"sql(from "settings")sql",
        R"sql(group by "settings"."pc"||"settings"."root"||"settings"."key","pc","initext","root","key","user")sql",
        R"sql(having count("settings"."pc"||"settings"."root"||"settings"."key")>1;)sql",
    }));
    EXPECT_EQ(column(doubles, "keyn"), QStringList{"logs"});
    EXPECT_EQ(column(doubles, "usern"), QStringList{"5"});
    query(R"sql(delete from "settings" where "settings"."pc"='settings.ini' and "settings"."root"='general' and "settings"."key"='logs';)sql");
    EXPECT_EQ(one(R"sql(select count(*) n from "settings";)sql", "N"), "6");
}

// The statements that run for every posted order, merged customer or desk poll find their rows by index.
TEST_F(ErpSchema, FrequentStatementsUseIndexes)
{
    // A shop with some history, and index statistics as the data module recomputes them weekly.
    query(sql({"SET TERM ^ ;",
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
               "SET TERM ; ^",
               "COMMIT;"}));
    const QStringList statements = {
        pendingLines("1/1/2024 00:00:00", "5,6"),
        printedLines("1/1/2024 00:00:00", "5,6"),
        R"sql(update "grammes" set "grammes"."action"=0 where "grammes"."Aapar"=1)sql",
        R"sql(update "grammes" set "grammes"."action"=1 where "grammes"."Aapar"=1)sql",
        R"sql(select min("pvlhseis"."Hmeromhnia") dt from "pvlhseis" where "pvlhseis"."Hmeromhnia" is not null)sql",
        R"sql(select first 1 "pelates"."Kvdikos" tt from "pelates" where "pelates"."Aa"<>5 and "pelates"."Eidosp"=8 order by "pelates"."Kvdikos" collate natural_order desc)sql",
        R"sql(select * from "pelates" where "pelates"."Aa"=5)sql",
        R"sql(select * from "pvlhseis" where "pvlhseis"."Parastatiko"=5 and "pvlhseis"."Sxetika" like '__'||'100001')sql",
        R"sql(select * from "pvlhseis" where "pvlhseis"."Parastatiko"=5 and "pvlhseis"."Sxetika" like '__'||'100001' and substring("pvlhseis"."Sxetika" from 3 for 40)='100001')sql",
        R"sql(update "eidhpar" set "Ariumos"="Ariumos"+1 where "eidhpar"."Aa"=5)sql",
        R"sql(delete from "grammes" where "grammes"."Aapar"=1)sql",
        R"sql(select * from "apouhkh" where "apouhkh"."Kvdikos"='1')sql",
        R"sql(select * from "apouhkh" where "apouhkh"."Perigrafh"='Burger')sql",
        saleTotals(1, 5, 2),
        R"sql(update "pvlhseis" set "Kvdikospelath"=5 where "Kvdikospelath"=1)sql",
        R"sql(update "pvlhseis" set "Paradosh"=5 where "Paradosh"=1)sql",
        R"sql(update "pvlhseis" set "assignor"=5 where "assignor"=1)sql",
        R"sql(update "pelates" set "pelates"."active"=0 where "pelates"."Aa"=1)sql",
        routing(5, 3),
    };
    for (const QString& s : statements) {
        const QString out = query("SET PLANONLY ON;\n" + s + (s.trimmed().endsWith(';') ? "" : ";"));
        EXPECT_TRUE(out.contains("PLAN")) << s.toStdString();
        // The routing tables are a handful of rows; everything else must not be read whole.
        QString plan = out;
        plan.remove("dromologhsh NATURAL").remove("dromologhshxvroi NATURAL");
        EXPECT_FALSE(plan.contains("NATURAL")) << s.toStdString() << "\n" << out.toStdString();
    }
}

}
