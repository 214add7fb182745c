// The sale totals statement on real document lines: price display of the document type, the child/parent
// rule of related products, add-on units and the physical sums of the movement rows.
#include "datamodule/dbsp_calc.h"
#include "tests/datamodule_merge/merge_fixture.h"

#include <gtest/gtest.h>

namespace {

class TotalsTest : public kntest::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // Document types: 1 prices shown, 2 prices not counted (3), 3 and 4 the two child/parent rules.
        insert("eidhpar", {{"Aa", 1}, {"Parastatiko", "Απόδειξη"}, {"Emf_timvn", 1}});
        insert("eidhpar", {{"Aa", 2}, {"Parastatiko", "Δελτίο"}, {"Emf_timvn", 3}});
        insert("eidhpar", {{"Aa", 3}, {"Parastatiko", "Rule 2"}, {"Emf_timvn", 1}, {"related_products", 2}});
        insert("eidhpar", {{"Aa", 4}, {"Parastatiko", "Rule 3"}, {"Emf_timvn", 1}, {"related_products", 3}});
        insert("eidhpar", {{"Aa", 5}, {"Parastatiko", "Rule 1"}, {"Emf_timvn", 1}, {"related_products", 1}});
    }
    void sale(int aa, int type) { insert("pvlhseis", {{"Aa", aa}, {"Parastatiko", type}}); }
    void line(int sale, QVariantMap c)
    {
        c.insert("Aa", ++lines_);
        c.insert("Aapar", sale);
        insert("grammes", c);
    }
    // Runs the statement as the posting does: both parameters as text.
    void totals(int sale, int type)
    {
        dm->set_pvlhseis_synola_query();
        dm->genquery->paramByName("proxvalue").setAsString(QString::number(sale));
        dm->genquery->paramByName("proxparastatiko").setAsString(QString::number(type));
        dm->genquery->execSQL();
    }
    double total(int sale, const char* col) { return column("pvlhseis", sale, QString::fromLatin1(col)).toDouble(); }
    int lines_ = 0;
};

// Two plain lines, an add-on with a negative price and an add-on of a unit above 1999 (worked numbers):
//   line 1: 2 × 10.00 less 10 %, VAT 24 %:   N = 9,  A += 18, B += 20, G += 2 × (9 + 2.16) = 22.32
//   line 2: 1 × −2.00, unit 1001, VAT 0:     X = 0, Y = 1: C += −2, G += −2
//   line 3: 1 × 3.00, unit 2001, VAT 0:      X = 1, Y = 1: A += 3, B += 3, C += 3, G += 3
//   line 4: 1 × 1.00, no discount, no VAT:   A += 1, B += 1, G += 1 (empty values count as 0)
//   A = 22, B = 24, C = 1, G = 24.32, Q = 5, percentage = 100 − 2200 / 24 = 8.3333…
TEST_F(TotalsTest, PricesShownWorkedExample)
{
    sale(100, 1);
    line(100, {{"Posothta", 2}, {"Timh", 10.0}, {"Ekptvsh", 10.0}, {"fpa_", 24.0}, {"Monada", 1}});
    line(100, {{"Posothta", 1}, {"Timh", -2.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 1001}});
    line(100, {{"Posothta", 1}, {"Timh", 3.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 2001}});
    line(100, {{"Posothta", 1}, {"Timh", 1.0}, {"Monada", 1}});
    insert("kinhseis", {{"Aa", 1}, {"aapar", 100}, {"Ogkos", 1.5}, {"Embado", 3.0}, {"Ajia", 10.0}});
    insert("kinhseis", {{"Aa", 2}, {"aapar", 100}, {"Ogkos", 2.0}});
    insert("kinhseis", {{"Aa", 3}, {"aapar", 999}, {"Ogkos", 50.0}});
    // Another sale's lines do not count.
    sale(101, 1);
    line(101, {{"Posothta", 7}, {"Timh", 7.0}});

    totals(100, 1);
    EXPECT_NEAR(total(100, "synolofpa_"), 22, 1e-9);
    EXPECT_NEAR(total(100, "synolonpe_"), 24, 1e-9);
    EXPECT_NEAR(total(100, "loipes_"), 1, 1e-9);
    EXPECT_NEAR(total(100, "synolo_"), 24.32, 1e-9);
    EXPECT_NEAR(total(100, "synoloposothtas_"), 5, 1e-9);
    EXPECT_NEAR(total(100, "synolikopososto"), 100.0 - 2200.0 / 24.0, 1e-9);
    EXPECT_NEAR(total(100, "ogkos_syn"), 3.5, 1e-9);
    EXPECT_NEAR(total(100, "embado_syn"), 3, 1e-9);
    EXPECT_NEAR(total(100, "baros_syn"), 0, 1e-9);
    EXPECT_NEAR(total(100, "ajia_syn"), 10, 1e-9);
    EXPECT_TRUE(column("pvlhseis", 101, "synolo_").isNull());
}

TEST_F(TotalsTest, PricesNotCountedKeepOnlyTheVat)
{
    sale(100, 2);
    line(100, {{"Posothta", 2}, {"Timh", 10.0}, {"Ekptvsh", 10.0}, {"fpa_", 24.0}, {"Monada", 1}});
    line(100, {{"Posothta", 1}, {"Timh", 3.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 2001}});
    totals(100, 2);
    EXPECT_NEAR(total(100, "synolofpa_"), 0, 1e-9);
    EXPECT_NEAR(total(100, "synolonpe_"), 0, 1e-9);
    EXPECT_NEAR(total(100, "loipes_"), 0, 1e-9);
    EXPECT_NEAR(total(100, "synolikopososto"), 0, 1e-9);
    EXPECT_NEAR(total(100, "synolo_"), 4.32, 1e-9);   // 2 × 9 × 24 / 100
    EXPECT_NEAR(total(100, "synoloposothtas_"), 3, 1e-9);
}

TEST_F(TotalsTest, ChildParentRuleOfTheDocumentType)
{
    // A type-1 line (10), a type-2 line (5) and a line without a type (2), one piece each.
    struct rule_case {
        int type;
        double quantity, net;
    };
    const std::vector<rule_case> cases = {
        {1, 3, 17},   // no rule: every line
        {5, 3, 17},   // rule below 2: every line
        {3, 2, 12},   // rule 2: type 1 and untyped
        {4, 2, 7},    // rule 3: type 2 and untyped
    };
    int aa = 200;
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.type);
        sale(++aa, c.type);
        line(aa, {{"Posothta", 1}, {"Timh", 10.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 1}, {"type", 1}});
        line(aa, {{"Posothta", 1}, {"Timh", 5.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 1}, {"type", 2}});
        line(aa, {{"Posothta", 1}, {"Timh", 2.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 1}, {"type", 0}});
        totals(aa, c.type);
        EXPECT_NEAR(total(aa, "synoloposothtas_"), c.quantity, 1e-9);
        EXPECT_NEAR(total(aa, "synolonpe_"), c.net, 1e-9);
    }
}

TEST_F(TotalsTest, NoLinesAndRounding)
{
    sale(300, 1);
    totals(300, 1);
    for (const char* c : {"synolofpa_", "synolo_", "synoloposothtas_", "synolonpe_", "loipes_", "synolikopososto",
                          "ogkos_syn", "embado_syn", "baros_syn", "ajia_syn"}) {
        EXPECT_FALSE(column("pvlhseis", 300, c).isNull()) << c;
        EXPECT_NEAR(total(300, c), 0, 1e-9) << c;
    }
    // 3 × 3.3333 = 9.9999: rounded to the sums' decimals, the quantity never.
    sale(301, 1);
    line(301, {{"Posothta", 3}, {"Timh", 3.3333}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 1}});
    line(301, {{"Posothta", 0.5}, {"Timh", 0.0}, {"Ekptvsh", 0.0}, {"fpa_", 0.0}, {"Monada", 1}});
    totals(301, 1);
    EXPECT_NEAR(total(301, "synolonpe_"), 10.0, 1e-9);
    EXPECT_NEAR(total(301, "synoloposothtas_"), 3.5, 1e-9);
    dm->dekadikan_s = 3;
    totals(301, 1);
    EXPECT_NEAR(total(301, "synolonpe_"), 10.0, 1e-9);
    dm->dekadikan_s = 4;
    totals(301, 1);
    EXPECT_NEAR(total(301, "synolonpe_"), 9.9999, 1e-9);
}

TEST(SaleTotalsSql, BoundParametersAndTheMarkedCondition)
{
    const QString text = dbcalc::sale_totals_sql().join("\n");
    const kndb::ParsedSql p = kndb::parseParams(text);
    QStringList names = p.names;
    names.removeDuplicates();
    names.sort();
    EXPECT_EQ(names, QStringList({"decimals", "proxparastatiko", "proxvalue"}));
    // Each of the eight sums over lines carries its own marked copy of the condition.
    EXPECT_EQ(text.count("-- CHILD PARENT"), 2 * 8);
    EXPECT_TRUE(text.startsWith("update \"pvlhseis\" set"));
}

} // namespace
