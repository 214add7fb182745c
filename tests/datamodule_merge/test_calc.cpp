// Calculated fields of documents, customers, items and lookups: the formulas over plain records (tables
// of inputs and outputs), and the same handlers bound to the data module's datasets on a real database.
#include "common/qvmtools_sys.h"
#include "datamodule/dbsp_calc.h"
#include "tests/datamodule_merge/merge_fixture.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

using dbcalc::map_record;
using kntest::DataModuleTest;

// Tests the calculated-field formulas of dbcalc in two ways. First, the formulas run as plain
// functions over a map_record built from a QVariantMap of inputs, and each table case names the
// outputs it expects. Then the same results must appear on the datasets of the DataModuleTest data
// module dm once rows are inserted and the dataset is opened, edited or posted. The plain tests
// need no database. `none` is the invalid QVariant that serves both as an empty input and as a
// "stays empty" expectation.
const QVariant none;

// Expects every listed output; an invalid QVariant means "stays empty".
void expect_out(const map_record& r, const QVariantMap& want)
{
    // Only the keys listed in want are checked, and any other output the handler writes is
    // ignored, so a case may test just a subset such as lhjeis_.
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant got = r.values.value(it.key());
        if (!it.value().isValid()) {
            // An empty expectation accepts a missing key or a null value alike; only a real value
            // fails it.
            EXPECT_FALSE(got.isValid() && !got.isNull()) << got.toString().toStdString();
        } else if (it.value().typeId() == QMetaType::Double) {
            ASSERT_TRUE(got.isValid());
            EXPECT_NEAR(got.toDouble(), it.value().toDouble(), 1e-9);
        } else {
            // Everything else is compared as text, so an expected 3 matches a stored integer 3 or
            // the string "3".
            EXPECT_EQ(got.toString(), it.value().toString());
        }
    }
}

// One table row: the inputs given to a handler and the outputs expected after it runs.
struct calc_case {
    const char* name;
    QVariantMap in, out;
};

TEST(CalcFormulas, Customers)
{
    // epvnymia_nea takes the company name when it is not blank; " " counts as blank. Otherwise it
    // joins first name and surname with a space. With no first name only the surname remains, with
    // no leading space, and three empty inputs give an empty string.
    for (const calc_case& c : std::vector<calc_case>{
             {"company", {{"Epvnymia", "Pizza Bar"}, {"Onoma", "Maria"}, {"Epiueto", "Nikou"}}, {{"epvnymia_nea", "Pizza Bar"}}},
             {"person", {{"Epvnymia", " "}, {"Onoma", "Μαρία"}, {"Epiueto", "Νίκου"}}, {{"epvnymia_nea", "Μαρία Νίκου"}}},
             {"surname", {{"Epvnymia", none}, {"Onoma", none}, {"Epiueto", "Νίκου"}}, {{"epvnymia_nea", "Νίκου"}}},
             {"empty", {{"Epvnymia", none}, {"Onoma", none}, {"Epiueto", none}}, {{"epvnymia_nea", ""}}},
         }) {
        SCOPED_TRACE(c.name);
        map_record r(c.in);
        dbcalc::pelates_calc(r);
        expect_out(r, c.out);
    }
}

TEST(CalcFormulas, DocumentParties)
{
    map_record r(QVariantMap{{"_epvnymia", ""}, {"_onoma", "Μαρία"}, {"_epiueto", "Νίκου"}, {"_thlefwno", "2101234567"},
                             {"_kinhto", "6971234567"},
                             {"p_epvnymia", "Ψητοπωλείο"}, {"p_onoma", "Κώστας"}, {"p_epiueto", "Πάνου"},
                             {"p_thlefvno", "  "}, {"p_kinhto", "6970000000"},
                             {"s_epvnymia", none}, {"s_onoma", none}, {"s_epiueto", none}, {"s_thlefvno", none},
                             {"s_kinhto", none}});
    // Each party prefix (_, p_ and s_) gets its own name and a phone text that joins landline and
    // mobile with a comma. The blank landline "  " is left out, so p_thlkin is the mobile alone,
    // and the all-empty s_ party yields empty strings.
    dbcalc::pvlhseis_calc(r);
    expect_out(r, {{"_epvnymia", "Μαρία Νίκου"}, {"_thlkin", "2101234567,6971234567"},
                   {"p_epvnymia", "Ψητοπωλείο"}, {"p_thlkin", "6970000000"},
                   {"s_epvnymia", ""}, {"s_thlkin", ""}});
    // An empty part is skipped, so no trailing comma is left.
    EXPECT_EQ(dbcalc::phones("2101234567", ""), "2101234567");
}

TEST(CalcFormulas, ItemPrices)
{
    // Worked numbers for the first case: mefpa_ = 10 × 1.24 = 12.4 and fpa_ = 2.4 on the sale
    // price; mefpa_s = 5 × 1.24 = 6.2 and fpap_ = 1.2 on the purchase price; diafora comes to 50.
    // A sale price of 0 leaves diafora empty. With nothing given, the amounts come out as 0 rather
    // than empty, while diafora still stays empty.
    for (const calc_case& c : std::vector<calc_case>{
             {"sale and purchase price",
              {{"fpaT", 24.0}, {"Lianikh", 10.0}, {"Timh_s", 5.0}},
              {{"mefpa_", 12.4}, {"fpa_", 2.4}, {"mefpa_s", 6.2}, {"fpap_", 1.2}, {"diafora", 50.0}, {"kerdos_", none},
               {"posostokerdous_", none}, {"meshtimh", none}, {"synolo_mes", none}}},
             {"sale price 0",
              {{"fpaT", 24.0}, {"Lianikh", 0.0}, {"Timh_s", 5.0}},
              {{"mefpa_", 0.0}, {"fpa_", 0.0}, {"mefpa_s", 6.2}, {"diafora", none}, {"kerdos_", none}}},
             {"no sale price, no VAT",
              {{"fpaT", none}, {"Lianikh", none}, {"Timh_s", none}},
              {{"mefpa_", 0.0}, {"fpa_", 0.0}, {"mefpa_s", 0.0}, {"fpap_", 0.0}, {"diafora", none}, {"kerdos_", 0.0},
               {"posostokerdous_", 0.0}}},
         }) {
        SCOPED_TRACE(c.name);
        map_record r(c.in);
        dbcalc::apouhkh_calc(r);
        expect_out(r, c.out);
    }
}

TEST(CalcFormulas, DocumentTypesAndRights)
{
    // The list of names is read once from lhjeis_names and passed to each call. In
    // parastatiko_tameio the cash desk is put in parentheses after the document name, so an empty
    // desk still leaves "()" and an empty name leaves a leading space.
    const QString names = dbcalc::lhjeis_names.str();
    for (const calc_case& c : std::vector<calc_case>{
             {"both ends", {{"Parastatiko", "Τιμολόγιο"}, {"Tameio", 3}, {"lhjeis", 2049}},
              {{"parastatiko_tameio", "Τιμολόγιο (3)"}, {"lhjeis_", "Έναρξη,Μονάδα μέτρησης 3"}}},
             {"none", {{"Parastatiko", "Απόδειξη"}, {"Tameio", none}, {"lhjeis", 0}},
              {{"parastatiko_tameio", "Απόδειξη ()"}, {"lhjeis_", ""}}},
             {"empty", {{"Parastatiko", none}, {"Tameio", none}, {"lhjeis", none}},
              {{"parastatiko_tameio", " ()"}, {"lhjeis_", ""}}},
             {"middle bits", {{"Parastatiko", "Δελτίο"}, {"Tameio", 1}, {"lhjeis", 0x0100 | 0x0008}},
              {{"lhjeis_", "Μερίδα,Βάρος"}}},
         }) {
        SCOPED_TRACE(c.name);
        map_record r(c.in);
        dbcalc::eidhpar_calc(r, names);
        expect_out(r, c.out);
    }
    // doc_line_ names bits 3 down to 0 in that order. 8 is bit 3 alone, 5 = 4 + 1 gives bits 2 and
    // 0, and 15 gives all four. Bit 4 (16) has no name, so 18 gives only bit 1.
    const QString rights = dbcalc::doc_line_names.str();
    for (const calc_case& c : std::vector<calc_case>{
             {"description", {{"doc_line", 8}}, {{"doc_line_", "Περιγραφής"}}},
             {"all", {{"doc_line", 15}}, {{"doc_line_", "Περιγραφής,Αξίας,ΦΠΑ,Συρταριού"}}},
             {"value and drawer", {{"doc_line", 5}}, {{"doc_line_", "Αξίας,Συρταριού"}}},
             {"higher bits ignored", {{"doc_line", 16 + 2}}, {{"doc_line_", "ΦΠΑ"}}},
             {"empty", {{"doc_line", none}}, {{"doc_line_", ""}}},
         }) {
        SCOPED_TRACE(c.name);
        map_record r(c.in);
        dbcalc::dikaivmata_calc(r, rights);
        expect_out(r, c.out);
    }
}

TEST(CalcFormulas, CashDesksAndTicketAddress)
{
    // set_ joins Aa and sxetiko with '|'; an empty sxetiko leaves the bar at the end, as in "4|".
    map_record t(QVariantMap{{"Aa", 3}, {"sxetiko", 7}});
    dbcalc::tameia_calc(t);
    expect_out(t, {{"set_", "3|7"}});
    map_record t2(QVariantMap{{"Aa", 4}, {"sxetiko", none}});
    dbcalc::tameia_calc(t2);
    expect_out(t2, {{"set_", "4|"}});

    // address, city and zip are joined with spaces and percent-encoded. Letters, digits and - . _
    // ~ stay as they are, while %, / and & become %25, %2F and %26 and each space becomes %20.
    // Three empty parts therefore still leave two %20.
    for (const calc_case& c : std::vector<calc_case>{
             {"Greek", {{"address", "Οδός 1"}, {"city", "Αθήνα"}, {"zip", "111"}},
              {{"address_encoded", "%CE%9F%CE%B4%CF%8C%CF%82%201%20%CE%91%CE%B8%CE%AE%CE%BD%CE%B1%20111"}}},
             {"reserved", {{"address", "A-1.b_2~c%/&"}, {"city", "X"}, {"zip", none}},
              {{"address_encoded", "A-1.b_2~c%25%2F%26%20X%20"}}},
             {"empty", {{"address", none}, {"city", none}, {"zip", none}}, {{"address_encoded", "%20%20"}}},
         }) {
        SCOPED_TRACE(c.name);
        map_record r(c.in);
        dbcalc::vordermain_calc(r);
        expect_out(r, c.out);
    }
}

TEST(CalcFormulas, PriceListRules)
{
    struct rule_case {
        const char* name;
        QVariantMap rule, item, out;
    };
    const QVariantMap item{{"Lianikh", 10.0}, {"Timh_s", 5.0}, {"fpaT", 24.0}};
    // Traced with the item 10 / 5 / 24. fixed 2 adds Pososto to the purchase price: 5 × 1.10 =
    // 5.5, then × 1.24 = 6.82. fixed 1 takes Poso as the price: 8 × 1.24 = 9.92, or 0 when Poso is
    // empty. Otherwise Poso is added to the sale price (10 + 2 = 12), unless a Pososto is given,
    // which wins: 10 × 0.90 = 9. No Poso and a blank Pososto leave both outputs empty. With no
    // item, 0 + 3 = 3 and no VAT is added.
    for (const rule_case& c : std::vector<rule_case>{
             {"percentage on the purchase price", {{"fixed", 2}, {"Poso", none}, {"Pososto", 10.0}}, item,
              {{"telikoprofpa_", 5.5}, {"telikomefpa_", 6.82}}},
             {"fixed price", {{"fixed", 1}, {"Poso", 8.0}, {"Pososto", 50.0}}, item,
              {{"telikoprofpa_", 8.0}, {"telikomefpa_", 9.92}}},
             {"fixed price left empty", {{"fixed", 1}, {"Poso", none}, {"Pososto", none}}, item,
              {{"telikoprofpa_", 0.0}, {"telikomefpa_", 0.0}}},
             {"amount on the sale price", {{"fixed", none}, {"Poso", 2.0}, {"Pososto", none}}, item,
              {{"telikoprofpa_", 12.0}, {"telikomefpa_", 14.88}}},
             {"percentage overrides the amount", {{"fixed", 0}, {"Poso", 2.0}, {"Pososto", -10.0}}, item,
              {{"telikoprofpa_", 9.0}, {"telikomefpa_", 11.16}}},
             {"neither", {{"fixed", 0}, {"Poso", none}, {"Pososto", " "}}, item,
              {{"telikoprofpa_", none}, {"telikomefpa_", none}}},
             {"no item", {{"fixed", 0}, {"Poso", 3.0}, {"Pososto", none}}, {},
              {{"telikoprofpa_", 3.0}, {"telikomefpa_", 3.0}}},
         }) {
        SCOPED_TRACE(c.name);
        map_record r(c.rule);
        // The item is passed as a separate read-only record; only the rule record receives the
        // outputs.
        dbcalc::ekptvseisgrammes_calc(r, map_record(c.item));
        expect_out(r, c.out);
    }
}

TEST(CalcFormulas, EntryHelpers)
{
    // code_part keeps the text before '=', the whole text when there is no '=', and nothing when
    // '=' comes first.
    EXPECT_EQ(dbcalc::code_part("1=Τιμολόγιο πώλησης"), "1");
    EXPECT_EQ(dbcalc::code_part("1.1"), "1.1");
    EXPECT_EQ(dbcalc::code_part("=x"), "");
    // With the flag false the rate comes back unchanged. With it true, key 7 gives
    // 24.0000000000007, which is 7e-13 away from 24, so it no longer equals the plain rate.
    EXPECT_EQ(dbcalc::unique_vat_rate(24, false, 7), 24.0);
    EXPECT_DOUBLE_EQ(dbcalc::unique_vat_rate(24, true, 7), 24.0000000000007);
    // widest returns the larger of the width so far and the text's length in characters; "Πελάτης"
    // has 7.
    EXPECT_EQ(dbcalc::widest(3, "Πελάτης"), 7);
    EXPECT_EQ(dbcalc::widest(9, "Πελάτης"), 9);
}

// ---- bound to the data module's datasets --------------------------------------------------------------------

TEST_F(DataModuleTest, CustomersAndDocumentsOnTheirDatasets)
{
    customer(1, {{"Epvnymia", "Ψητοπωλείο Η Γωνιά"}, {"Onoma", "Μαρία"}, {"Epiueto", "Νίκου"},
                 {"Thlefvno", "2101234567"}, {"Kinhto", "6971234567"}});
    customer(2, {{"Onoma", "Κώστας"}, {"Epiueto", "Πάνου"}, {"Kinhto", "6970000000"}});
    // Document 10 names customer 1 in Kvdikospelath and customer 2 in Paradosh, while document 11
    // names no one. The rows that follow show which customer fills which prefix.
    insert("pvlhseis", {{"Aa", 10}, {"Kvdikospelath", 1}, {"Paradosh", 2}});
    insert("pvlhseis", {{"Aa", 11}});

    kndb::Query& p = *dm->pelates;
    p.setSql(QStringLiteral("select * from \"pelates\" order by \"Aa\""));
    p.open();
    EXPECT_EQ(p.fieldByName("epvnymia_nea").asString(), "Ψητοπωλείο Η Γωνιά");
    // kentriko_ is not filled for this row and reads null.
    EXPECT_TRUE(p.fieldByName("kentriko_").isNull());
    p.next();
    EXPECT_EQ(p.fieldByName("epvnymia_nea").asString(), "Κώστας Πάνου");
    // A row being typed follows its names.
    p.edit();
    // Clearing the first name in edit state recomputes epvnymia_nea at once, leaving only the
    // surname.
    p.fieldByName("Onoma").setAsString("");
    EXPECT_EQ(p.fieldByName("epvnymia_nea").asString(), "Πάνου");
    // cancel discards the edit, so the stored row keeps its first name.
    p.cancel();

    kndb::Query& s = *dm->pvlhseis;
    s.setSql(QStringLiteral("select * from \"pvlhseis\" order by \"Aa\""));
    s.open();
    // The _ fields come from customer 1 through Kvdikospelath, and the p_ fields come from
    // customer 2 through Paradosh.
    EXPECT_EQ(s.fieldByName("_epvnymia").asString(), "Ψητοπωλείο Η Γωνιά");
    EXPECT_EQ(s.fieldByName("_thlkin").asString(), "2101234567,6971234567");
    EXPECT_EQ(s.fieldByName("p_epvnymia").asString(), "Κώστας Πάνου");
    EXPECT_EQ(s.fieldByName("p_thlkin").asString(), "6970000000");
    EXPECT_EQ(s.fieldByName("s_epvnymia").asString(), "");
    EXPECT_EQ(s.fieldByName("s_thlkin").asString(), "");
    EXPECT_TRUE(s.fieldByName("addons_total").isNull());
    s.next();
    // Document 11 links no customer, so its name and phone fields are empty strings rather than
    // null.
    EXPECT_EQ(s.fieldByName("_epvnymia").asString(), "");
    EXPECT_EQ(s.fieldByName("_thlkin").asString(), "");
}

TEST_F(DataModuleTest, ItemsTypesAndRightsOnTheirDatasets)
{
    insert("apouhkh", {{"Aa", 1}, {"Kvdikos", "A1"}, {"Lianikh", 10.0}, {"Timh_s", 5.0}, {"fpaT", 24.0}});
    // Item 2 has no prices and no VAT, which is the all-empty case of the formula table.
    insert("apouhkh", {{"Aa", 2}, {"Kvdikos", "A2"}});
    kndb::Query& a = *dm->apouhkh;
    a.setSql(QStringLiteral("select * from \"apouhkh\" order by \"Aa\""));
    a.open();
    EXPECT_NEAR(a.fieldByName("mefpa_").asFloat(), 12.4, 1e-9);
    EXPECT_NEAR(a.fieldByName("diafora").asFloat(), 50, 1e-9);
    EXPECT_TRUE(a.fieldByName("kerdos_").isNull());
    a.next();
    EXPECT_TRUE(a.fieldByName("diafora").isNull());
    // kerdos_ behaves the opposite way from diafora: it is empty for item 1 and 0 for item 2.
    EXPECT_FALSE(a.fieldByName("kerdos_").isNull());
    EXPECT_EQ(a.fieldByName("kerdos_").asFloat(), 0);

    // customsql is 60 characters long, so the display limit checked below can be seen.
    insert("eidhpar", {{"Aa", 1}, {"Parastatiko", "Τιμολόγιο"}, {"Tameio", 3}, {"lhjeis", 2049},
                       {"customsql", QString(60, QLatin1Char('x'))}});
    kndb::Query& e = *dm->eidhpar;
    e.open();
    EXPECT_TRUE(e.fieldByName("parastatiko_tameio").isNull());   // only while dontcalceidhpar is on
    e.close();
    // Set between close and open, the flag takes effect when the rows are read again.
    dm->dontcalceidhpar = true;
    e.open();
    EXPECT_EQ(e.fieldByName("parastatiko_tameio").asString(), "Τιμολόγιο (3)");
    EXPECT_EQ(e.fieldByName("lhjeis_").asString(), "Έναρξη,Μονάδα μέτρησης 3");
    // displayText stops at 50 characters, while text returns all 60.
    EXPECT_EQ(e.fieldByName("customsql").displayText(), QString(50, QLatin1Char('x')));
    EXPECT_EQ(e.fieldByName("customsql").text(), QString(60, QLatin1Char('x')));
    // A code picked from a list of "code=label" entries keeps the code.
    e.edit();
    // setText runs the entry through code_part, so only "1.1" is stored; "ABC" has no '=' and
    // stays whole.
    e.fieldByName("tax_docs").setText("1.1=Τιμολόγιο πώλησης");
    e.fieldByName("tax_type").setText("ABC");
    EXPECT_EQ(e.fieldByName("tax_docs").asString(), "1.1");
    EXPECT_EQ(e.fieldByName("tax_type").asString(), "ABC");
    e.cancel();

    insert("dikaivmata", {{"Aa", 1}, {"Titlos", "Ταμίας"}, {"doc_line", 5}});
    insert("dikaivmata", {{"Aa", 2}, {"Titlos", "Όλα"}});
    kndb::Table& d = *dm->dikaivmata;
    d.open();
    // dikaivmata is a Table, and locate moves to a row so its calculated field can be read. Row 2
    // has no doc_line and gives an empty list.
    d.locate("Aa", 1);
    EXPECT_EQ(d.fieldByName("doc_line_").asString(), "Αξίας,Συρταριού");
    d.locate("Aa", 2);
    EXPECT_EQ(d.fieldByName("doc_line_").asString(), "");

    insert("tameia", {{"Aa", 3}, {"Titlos", "Κεντρικό"}, {"sxetiko", 1}});
    dm->tameia->open();
    // set_ here is Aa 3 and sxetiko 1.
    EXPECT_EQ(dm->tameia->fieldByName("set_").asString(), "3|1");
}

TEST_F(DataModuleTest, VatRateTypedIsUnique)
{
    insert("fpa", {{"Aa", 1}, {"Fpa", 24.0}});
    insert("fpa", {{"Aa", 7}, {"Fpa", 13.0}});
    kndb::Query& f = *dm->fpa;
    f.open();
    // Row 7 is edited while row 1 already holds 24.
    ASSERT_TRUE(f.locate("Aa", 7));
    f.edit();
    f.fieldByName("Fpa").setText("24");
    // Typing the rate that row 1 holds stores the nudged 24.0000000000007 instead of 24.
    EXPECT_DOUBLE_EQ(f.fieldByName("Fpa").asFloat(), 24.0000000000007);
    // A comma is accepted as the decimal separator.
    f.fieldByName("Fpa").setText("6,5");
    EXPECT_DOUBLE_EQ(f.fieldByName("Fpa").asFloat(), 6.5);
    // A text that is no number is refused and the field keeps its value.
    EXPECT_THROW(f.fieldByName("Fpa").setText("x."), EConvertError);
    EXPECT_DOUBLE_EQ(f.fieldByName("Fpa").asFloat(), 6.5);
    // tax_vat stores only the code before '='.
    f.fieldByName("tax_vat").setText("1=24%");
    EXPECT_EQ(f.fieldByName("tax_vat").asString(), "1");
    f.post();
    // After post the database holds the last accepted value, 6.5, not the refused text.
    EXPECT_DOUBLE_EQ(column("fpa", 7, "Fpa").toDouble(), 6.5);
}

TEST_F(DataModuleTest, RelatedItemsRulesAndTicketHeader)
{
    insert("apouhkh", {{"Aa", 1}, {"Kvdikos", "BASE"}, {"Lianikh", 10.0}, {"Timh_s", 5.0}, {"fpaT", 24.0}});
    insert("apouhkh", {{"Aa", 2}, {"Kvdikos", "ΣΑΛ1"}, {"Perigrafh", "Σαλάτα"}, {"Monada", 3}, {"Lianikh", 4.5},
                       {"Timh_s", 2.0}});
    // Row 1 points to item 2, row 2 to no item, and row 3 to an item that does not exist; only row
    // 1 gets lookup values.
    insert("relatedproducts", {{"Aa", 1}, {"BaseAa", 1}, {"RelatedAa", 2}});
    insert("relatedproducts", {{"Aa", 2}, {"BaseAa", 1}});
    insert("relatedproducts", {{"Aa", 3}, {"BaseAa", 1}, {"RelatedAa", 99}});
    kndb::Query& r = *dm->relatedproducts;
    r.setSql(QStringLiteral("select * from \"relatedproducts\" order by \"Aa\""));
    r.open();
    EXPECT_EQ(r.fieldByName("prodid").asString(), "ΣΑΛ1");
    EXPECT_EQ(r.fieldByName("descr").asString(), "Σαλάτα");
    EXPECT_EQ(r.fieldByName("monada").asInteger(), 3);
    EXPECT_DOUBLE_EQ(r.fieldByName("saleprice").asFloat(), 4.5);
    EXPECT_DOUBLE_EQ(r.fieldByName("purchaseprice").asFloat(), 2.0);
    // Rows 2 and 3 both read null for the lookups.
    for (int i = 0; i < 2; ++i) {
        r.next();
        EXPECT_TRUE(r.fieldByName("prodid").isNull());
        EXPECT_TRUE(r.fieldByName("saleprice").isNull());
    }

    // The rule reads the current item of apouhkh.
    dm->apouhkh->setSql(QStringLiteral("select * from \"apouhkh\" where \"Aa\"=1"));
    dm->apouhkh->open();
    // The rule has fixed 2 and Pososto 10 against item BASE (10 / 5 / 24), which gives 5.5 and
    // 6.82 as in the formula table.
    insert("ekptvseisgrammes", {{"Aa", 1}, {"fixed", 2}, {"Pososto", 10.0}});
    kndb::Query& g = *dm->ekptvseisgrammes;
    g.setSql(QStringLiteral("select * from \"ekptvseisgrammes\""));
    g.open();
    EXPECT_NEAR(g.fieldByName("telikoprofpa_").asFloat(), 5.5, 1e-9);
    EXPECT_NEAR(g.fieldByName("telikomefpa_").asFloat(), 6.82, 1e-9);

    kndb::MemTable& v = *dm->vordermain;   // the ticket table, with its fields from the data module
    v.open();
    v.append();
    v.fieldByName("address").setAsString("Οδός 1");
    v.fieldByName("city").setAsString("Αθήνα");
    v.fieldByName("zip").setAsString("111");
    // address_encoded is checked after post and matches the "Greek" case of the formula table.
    v.post();
    EXPECT_EQ(v.fieldByName("address_encoded").asString(),
              "%CE%9F%CE%B4%CF%8C%CF%82%201%20%CE%91%CE%B8%CE%AE%CE%BD%CE%B1%20111");
}

TEST_F(DataModuleTest, DeskListBranchesAndWholeTexts)
{
    // Notes of 300 characters are used for the whole-text check further down.
    customer(1, {{"Epvnymia", ""}, {"Onoma", "Μαρία"}, {"Epiueto", "Νίκου"}, {"Shmeivseis", QString(300, QChar(0x03B1))}});
    kndb::Query& q = *dm->dirarovuzur;
    // The columns are aliased to lower-case names, and epvnymia_nea is still computed from them.
    q.setSql(QStringLiteral("select \"Epvnymia\" \"epvnymia\", \"Onoma\" \"onoma\", \"Epiueto\" \"epiueto\" from \"pelates\""));
    q.open();
    EXPECT_EQ(q.fieldByName("epvnymia_nea").asString(), "Μαρία Νίκου");

    kndb::Query& b = *dm->ypokatasthma;
    b.setSql(QStringLiteral("select * from \"pelates\""));
    b.open();
    EXPECT_EQ(b.fieldByName("epvnymia_nea").asString(), "Μαρία Νίκου");
    // shmeivseis_ stays null on this dataset.
    EXPECT_TRUE(b.fieldByName("shmeivseis_").isNull());

    // The customers' notes shown whole by the handler that a screen attaches to a field.
    dm->pelates->setSql(QStringLiteral("select * from \"pelates\""));
    dm->pelates->open();
    QString shown;
    // The handler is called directly with b's field and true as its last argument, and it gives
    // back all 300 characters.
    dm->pelatesShmeivseisGetText(b.fieldByName("Shmeivseis"), shown, true);
    EXPECT_EQ(shown, QString(300, QChar(0x03B1)));

    insert("settings", {{"Aa", 1}, {"pc", "db_only"}, {"root", "general"}, {"key", "x"},
                        {"initext", QString(2000, QLatin1Char('z'))}});
    dm->settings->open();
    // Unlike customsql, initext shows all 2000 characters.
    EXPECT_EQ(dm->settings->fieldByName("initext").displayText(), QString(2000, QLatin1Char('z')));

    // The widest relation-type text, kept in the dataset's tag.
    insert("sxeseis", {{"Aa", 1}, {"Perigrafh", "Πελάτης"}});
    insert("sxeseis", {{"Aa", 2}, {"Perigrafh", "Προμηθευτής"}});
    insert("sxeseis", {{"Aa", 3}, {"Perigrafh", "Άλλο"}});
    kndb::Table& x = *dm->sxeseis;
    x.open();   // the handler runs for every row read, though it sets no calculated field
    // The tag holds the widest Perigrafh, the 11 characters of "Προμηθευτής".
    EXPECT_EQ(x.property("tag").toInt(), 11);
}

TEST_F(DataModuleTest, ScriptErrorsAreReportedAndTheScriptGoesOn)
{
    // The middle statement is expected to fail. Its error goes to restore_dbError through the
    // callback, and the third insert still runs, so two tropos rows exist.
    dm->EDatabase->executeScript(
        QStringLiteral("insert into \"tropos\" (\"Aa\", \"Perigrafh\") values (1, 'a');\n"
                       "insert into \"settings\" (\"Aa\", \"pc\") values (1, '');\n"
                       "insert into \"tropos\" (\"Aa\", \"Perigrafh\") values (2, 'b');\n"),
        [this](const kndb::DbError& e) { return dm->restore_dbError(e); });
    EXPECT_EQ(db->selectValue(QStringLiteral("select count(*) from \"tropos\"")).toInt(), 2);
}

TEST_F(DataModuleTest, BindingIsRepeatableAndKeepsExistingFields)
{
    // Binding a second time must add no fields. Lookup fields stay lookups and _epvnymia stays
    // calculated.
    const int before = int(dm->pvlhseis->fields().size());
    dm->bind_calc_fields();
    EXPECT_EQ(int(dm->pvlhseis->fields().size()), before);
    EXPECT_TRUE(dm->pvlhseis->fieldByName("plhrvmhT").isLookup());
    EXPECT_TRUE(dm->pvlhseis->fieldByName("_kinhto").isLookup());
    EXPECT_TRUE(dm->pvlhseis->fieldByName("p_thlefvno").isLookup());
    EXPECT_TRUE(dm->pvlhseis->fieldByName("_epvnymia").isCalculated());
}

} // namespace
