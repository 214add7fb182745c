// Customer balances on a real ERP database, one customer at a time and every customer at once, and the
// statement rows' debit, credit, running balance and age.
#include "datamodule/dbsp_services.h"
#include "tests/datamodule_merge/merge_fixture.h"
#include "tests/datamodule_services/services_support.h"

#include "common/qvmclock.h"
#include "common/qvmtools_sys.h"

#include <QMap>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kntest::DataModuleTest;
using svtest::expect_row;
using svtest::none;

// Document types by movement kind X and price display M; payment terms settled at once or not.
enum type_key { X1 = 1, X2, X2M2, X1M2, X4, X1M0, X0, X3, X5, X6, X0M2 };
// Keys of the four diakanonismos rows that SetUp inserts. OPEN has Ejoflhuh 0, SETTLED has 1,
// OPEN_NULL leaves the column out of the insert, and SETTLED_2 has 2. The cases show that both 1
// and 2 count as settled at once, and that the missing value counts like 0.
enum term_key { OPEN = 1, SETTLED, OPEN_NULL, SETTLED_2 };

// Each test starts with the eleven document types, the four payment terms and a period start.
// Documents are then added per test, and calc_ypoloipa is read back through the data module's
// result fields.
class BalancesTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that the database and dm exist before the rows are
        // inserted.
        DataModuleTest::SetUp();
        // One document type: its key, its movement kind (Xrevstiko) and its price display
        // (Emf_timvn).
        struct t { int aa, x, m; };
        // Each type's title is "T" followed by its key. X1M2, the fourth enumerator, becomes "T4"
        // with kind 1 and display 2.
        for (const t& x : {t{X1, 1, 1}, t{X2, 2, 1}, t{X2M2, 2, 2}, t{X1M2, 1, 2}, t{X4, 4, 1}, t{X1M0, 1, 0},
                           t{X0, 0, 1}, t{X3, 3, 1}, t{X5, 5, 1}, t{X6, 6, 1}, t{X0M2, 0, 2}})
            insert("eidhpar", {{"Aa", x.aa}, {"Parastatiko", QString("T%1").arg(x.aa)}, {"Xrevstiko", x.x}, {"Emf_timvn", x.m}});
        insert("diakanonismos", {{"Aa", OPEN}, {"Perigrafh", "Επί πιστώσει"}, {"Ejoflhuh", 0}});
        insert("diakanonismos", {{"Aa", SETTLED}, {"Perigrafh", "Μετρητά"}, {"Ejoflhuh", 1}});
        // No Ejoflhuh value is given here, so this term is the one the cases use for a missing
        // setting.
        insert("diakanonismos", {{"Aa", OPEN_NULL}, {"Perigrafh", "Άλλο"}});
        insert("diakanonismos", {{"Aa", SETTLED_2}, {"Perigrafh", "Κάρτα"}, {"Ejoflhuh", 2}});
        // Start of the period. Documents dated before it are not counted, and a moment before it
        // triggers the "now" rule tested in WhichDocumentsCountAndTheDates.
        dm->firstdatetime = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    }
    // A document of customer c; total g with VAT v; number 1 unless given.
    void doc(int aa, int c, int type, QVariant term, double g, double v, const QDateTime& when, int number = 1)
    {
        // The totals go straight into synolo_ and synolofpa_. The movement kind and price display
        // are reached through Parastatiko, and settlement through Plhrvmh.
        insert("pvlhseis", {{"Aa", aa}, {"Kvdikospelath", c}, {"Parastatiko", type}, {"Plhrvmh", term},
                            {"Ariumospar", number}, {"Hmeromhnia", when}, {"synolo_", g}, {"synolofpa_", v}});
    }
    // A day of June at 10:00. The distinct days keep each customer's earliest and latest dates
    // apart.
    static QDateTime day(int d) { return QDateTime(QDate(2024, 6, d), QTime(10, 0)); }
    // The last second of the year is the moment most balances are taken at. A document dated
    // exactly at it still counts.
    const QDateTime end = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));

    // The six figures that a single-customer calc_ypoloipa leaves in dm, in the order expect_sums
    // reads them.
    struct sums {
        double xrewsh, pistwsh, c_agores, c_pvlhseis, c_agores_mefpa, c_pvlhseis_mefpa;
    };
    // Each figure is compared within 1e-9, so sums of doubles such as 62 + 10 match their written
    // value.
    void expect_sums(const sums& s)
    {
        EXPECT_NEAR(dm->xrewsh, s.xrewsh, 1e-9);
        EXPECT_NEAR(dm->pistwsh, s.pistwsh, 1e-9);
        EXPECT_NEAR(dm->c_agores, s.c_agores, 1e-9);
        EXPECT_NEAR(dm->c_pvlhseis, s.c_pvlhseis, 1e-9);
        EXPECT_NEAR(dm->c_agores_mefpa, s.c_agores_mefpa, 1e-9);
        EXPECT_NEAR(dm->c_pvlhseis_mefpa, s.c_pvlhseis_mefpa, 1e-9);
    }
};

// Every case gets its own customer, starting at 101, so no case's documents reach another case's
// figures.
TEST_F(BalancesTest, TheRulesOfEachDocumentKind)
{
    // One document of a case. A NAN total or VAT is stored as null.
    struct d { int type; QVariant term; double g, v; };
    struct c {
        const char* name;
        std::vector<d> docs;
        sums want;
    };
    // Worked purchase case: X0 open 62/12 gives credit 62, c_agores −12 and c_agores_mefpa −62. X5
    // with a null term adds 10, −2 and −10. X6 open 20/4 gives debit 20, c_pvlhseis 4 and
    // c_pvlhseis_mefpa 20. The totals are 20, 72, −14, 4, −72 and 20.
    const std::vector<c> cases{
        // An invoice on credit and a payment: debit 124, credit 100.
        {"invoice and payment", {{X1, OPEN, 124, 24}, {X2, OPEN, 100, 0}}, {124, 100, 0, 24, 0, 124}},
        // The invoice paid at once counts on both sides.
        {"invoice paid at once", {{X1, SETTLED, 124, 24}, {X2, OPEN, 100, 0}}, {124, 224, 0, 24, 0, 124}},
        {"settled by a term of 2", {{X1, SETTLED_2, 124, 24}}, {124, 124, 0, 24, 0, 124}},
        // Price display 2, settled at once, kind 1: minus the total on both sides.
        {"price display 2 settled", {{X1M2, SETTLED, 124, 24}}, {-124, -124, 24, 0, 124, 0}},
        {"price display 2 on credit", {{X1M2, OPEN, 124, 24}}, {124, 0, 24, 0, 124, 0}},
        // Kinds 2 and 3 count on one side whatever the term.
        {"kind 2 settled", {{X2, SETTLED, 50, 0}}, {0, 50, 0, 0, 0, 0}},
        {"kind 2 price display 2 settled", {{X2M2, SETTLED, 50, 0}}, {0, 50, 0, 0, 0, 0}},
        {"kind 3", {{X3, SETTLED, 70, 10}, {X3, OPEN, 30, 5}}, {100, 0, 0, 0, 0, 0}},
        // Purchases (0, 5) credit the customer while open; 6 debits.
        {"purchases and returns", {{X0, OPEN, 62, 12}, {X5, OPEN_NULL, 10, 2}, {X6, OPEN, 20, 4}},
         {20, 72, -14, 4, -72, 20}},
        {"a purchase without a term", {{X0, QVariant(), 40, 8}}, {0, 40, -8, 0, -40, 0}},
        {"purchase settled, price display 2", {{X0M2, SETTLED, 40, 8}}, {-40, -40, 0, -8, 0, -40}},
        // Never counted: kind 4, price display 0.
        {"kind 4 and price display 0", {{X4, OPEN, 500, 50}, {X1M0, OPEN, 300, 30}}, {0, 0, 0, 0, 0, 0}},
        {"empty totals", {{X1, OPEN, NAN, NAN}}, {0, 0, 0, 0, 0, 0}},
    };
    // aa keeps the document keys unique across all cases. customer is raised before the first
    // case, so the first case uses 101.
    int aa = 1, customer = 100;
    for (const c& x : cases) {
        SCOPED_TRACE(x.name);
        ++customer;
        for (const d& y : x.docs) {
            // NaN becomes an invalid QVariant, so the "empty totals" case stores nulls, and they
            // must add nothing.
            insert("pvlhseis", {{"Aa", aa++}, {"Kvdikospelath", customer}, {"Parastatiko", y.type}, {"Plhrvmh", y.term},
                                {"Ariumospar", 1}, {"Hmeromhnia", day(2)},
                                {"synolo_", std::isnan(y.g) ? QVariant() : QVariant(y.g)},
                                {"synolofpa_", std::isnan(y.v) ? QVariant() : QVariant(y.v)}});
        }
        // −1 leaves no document out, and false asks for one customer, which fills dm's figures.
        const double balance = dm->calc_ypoloipa(QString::number(customer), end, -1, false);
        // The returned balance is debit minus credit. For "invoice paid at once" that is 124 − 224
        // = −100.
        EXPECT_NEAR(balance, x.want.xrewsh - x.want.pistwsh, 1e-9);
        expect_sums(x.want);
    }
    // No case may leave a message in boxes.
    EXPECT_TRUE(boxes->records().isEmpty());
}

// Only documents of the customer with a number of 0 or more, dated from the period start up to the
// moment inclusive, are counted.
TEST_F(BalancesTest, WhichDocumentsCountAndTheDates)
{
    doc(1, 7, X1, OPEN, 100, 24, day(3));
    doc(2, 7, X1, OPEN, 10, 0, day(20));
    doc(3, 7, X1, OPEN, 1000, 0, day(4), -1);                                        // negative number
    doc(4, 7, X1, OPEN, 2000, 0, QDateTime(QDate(2023, 12, 31), QTime(23, 0)));      // before the period
    doc(5, 7, X1, OPEN, 4000, 0, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));         // after the moment
    doc(6, 8, X1, OPEN, 8000, 0, day(5));                                             // another customer
    doc(7, 7, X1, OPEN, 1, 0, end);                                                   // at the moment itself

    // Counted: 100 on day 3, 10 on day 20 and 1 at the end moment, for 111. The negative number,
    // the dates outside the bounds and customer 8 add nothing.
    EXPECT_NEAR(dm->calc_ypoloipa("7", end, -1, false), 111, 1e-9);
    // The earliest counted date is day 3, not day 4, because the document with a negative number
    // is not counted.
    EXPECT_EQ(dm->c_min_date, day(3));
    EXPECT_EQ(dm->c_max_date, end);
    // The document being edited is left out.
    EXPECT_NEAR(dm->calc_ypoloipa("7", end, 2, false), 101, 1e-9);
    // Blanks around the key are accepted. At day 10 only the 100 of day 3 has happened.
    EXPECT_NEAR(dm->calc_ypoloipa(" 7 ", day(10), -1, false), 100, 1e-9);

    // Every value is bound: no customer key, date or document key in the statement's text.
    const QString text = dm->genquery2->sql().text();
    // The text opens with a marker comment that names the database, then CRLF, then the select.
    EXPECT_TRUE(text.startsWith("-- CALC CUST BALANCE " + dm->EDatabase->database() + "\r\n select"));
    EXPECT_FALSE(text.contains("2024"));
    EXPECT_FALSE(text.contains("= 7"));
    EXPECT_TRUE(text.contains(":pelaths"));
    EXPECT_TRUE(text.endsWith("group by \"pvlhseis\".\"Kvdikospelath\""));

    // A moment before the period means now, unless the caller passes -1 for the document.
    {
        // The clock is fixed at noon on June 10, so "now" counts day 3 but not day 20.
        qvmclock::manual clock(QDateTime(QDate(2024, 6, 10), QTime(12, 0)));
        // With document 0, a moment before the period is replaced by now: 100.
        EXPECT_NEAR(dm->calc_ypoloipa("7", QDateTime(QDate(2020, 1, 1), QTime(0, 0)), 0, false), 100, 1e-9);
        EXPECT_NEAR(dm->calc_ypoloipa("7", QDateTime(), 0, false), 100, 1e-9);
        // With −1, the same early moment is kept, and nothing lies before it: 0.
        EXPECT_NEAR(dm->calc_ypoloipa("7", QDateTime(QDate(2020, 1, 1), QTime(0, 0)), -1, false), 0, 1e-9);
        // A moment the database cannot hold counts nothing and fails nothing.
        EXPECT_NEAR(dm->calc_ypoloipa("7", QDateTime(QDate(20000, 1, 1), QTime(0, 0)), -1, false), 0, 1e-9);
        EXPECT_NEAR(dm->calc_ypoloipa("7", QDateTime(), -1, false), 0, 1e-9);
        // With no counted document, both the earliest and the latest date are left invalid.
        EXPECT_FALSE(dm->c_min_date.isValid());
        EXPECT_FALSE(dm->c_max_date.isValid());
    }
    // A customer without documents.
    EXPECT_NEAR(dm->calc_ypoloipa("99", end, -1, false), 0, 1e-9);
    // A customer with no rows resets every figure to zero.
    expect_sums({0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(boxes->records().isEmpty());
}

TEST_F(BalancesTest, NoCustomerTheStoredBalanceAndAKeyThatIsNoNumber)
{
    doc(1, 7, X1, OPEN, 100, 24, day(3));
    // Customer 7 is read first so that the later zeros come from the reset, not from an untouched
    // start.
    dm->calc_ypoloipa("7", end, -1, false);
    EXPECT_NE(dm->xrewsh, 0);
    // Empty, blank, zero and negative keys all return 0 and reset the figures, even after they
    // were set to 5.
    for (const char* eis : {"", "  ", "0", "-3"}) {
        SCOPED_TRACE(eis);
        dm->xrewsh = dm->pistwsh = dm->c_agores = 5;
        EXPECT_EQ(dm->calc_ypoloipa(eis, end, -1, false), 0);
        expect_sums({0, 0, 0, 0, 0, 0});
    }
    // A key that is not a whole number throws EConvertError rather than returning 0.
    EXPECT_THROW(dm->calc_ypoloipa("7x", end, -1, false), EConvertError);

    // Switched off: the stored balance of whichever customer row is current.
    customer(7, {{"Ypoloipo", 42.5}});
    customer(8, {{"Ypoloipo", -3.0}});
    // calc_cust_balances is set to 0 in the db_only section, and later calls return a stored
    // Ypoloipo instead of computing.
    dm->newINI("db_only", "Pelates", "calc_cust_balances", "0", save);
    // With pelates not open there is no current row, so the result is 0.
    EXPECT_EQ(dm->calc_ypoloipa("7", end, -1, false), 0);   // no customer row open
    dm->pelates->setSql("select * from \"pelates\" order by \"Aa\"");
    dm->pelates->open();
    // The cursor is on customer 8, so its −3 is returned although customer 7 was asked for.
    dm->pelates->last();
    dm->xrewsh = 9;
    EXPECT_EQ(dm->calc_ypoloipa("7", end, -1, false), -3.0);
    EXPECT_EQ(dm->xrewsh, 9);   // nothing else changes
    // Turning the switch back to 1 computes again: customer 7's open invoice gives 100.
    dm->newINI("db_only", "Pelates", "calc_cust_balances", "1", save);
    EXPECT_NEAR(dm->calc_ypoloipa("7", end, -1, false), 100, 1e-9);
}

TEST_F(BalancesTest, AllCustomersAtOnceGiveEachCustomersFigures)
{
    int aa = 1;
    // Each tuple holds customer, type, term, total and VAT. Customer 4 has only an X1M0 document,
    // and customers 0 and −1 each have one invoice.
    const std::vector<std::tuple<int, int, int, double, double>> docs{
        {1, X1, OPEN, 124, 24},   {1, X2, OPEN, 100, 0},   {1, X1, SETTLED, 62, 12}, {2, X1M2, SETTLED, 31, 6},
        {2, X0, OPEN, 55, 10},    {2, X6, OPEN_NULL, 5, 1}, {3, X3, OPEN, 12, 2},     {3, X4, OPEN, 999, 0},
        {4, X1M0, OPEN, 999, 0},  {0, X1, OPEN, 999, 0},   {-1, X1, OPEN, 999, 0}};
    for (const auto& [c, type, term, g, v] : docs) {
        // day(1 + aa) gives each document its own day, from day 2 onward, so each customer's min
        // and max differ.
        doc(aa, c, type, term, g, v, day(1 + aa));
        ++aa;
    }

    struct figures {
        double balance, xrewsh, pistwsh, c_agores, c_pvlhseis, c_agores_mefpa, c_pvlhseis_mefpa;
        QDateTime min, max;
    };
    QMap<int, figures> each;
    // Each figure set is taken from single-customer calls first, as the reference for the
    // all-customers rows.
    for (int c : {1, 2, 3}) {
        const double b = dm->calc_ypoloipa(QString::number(c), end, -1, false);
        each[c] = {b, dm->xrewsh, dm->pistwsh, dm->c_agores, dm->c_pvlhseis, dm->c_agores_mefpa, dm->c_pvlhseis_mefpa,
                   dm->c_min_date, dm->c_max_date};
    }
    // Customer 1: debit 124 + 62 = 186 and credit 100 + 62 = 162, so the balance is 24.
    EXPECT_NEAR(each[1].balance, 124 - 100, 1e-9);
    // Customer 2: X1M2 settled counts −31 on both sides, X0 open adds 55 to credit, and X6 adds 5
    // to debit, for a balance of −50.
    EXPECT_NEAR(each[2].balance, (-31 + 5) - (-31 + 55), 1e-9);
    // Customer 3: the X3 document's 12 is debit, and the X4 document counts nowhere.
    EXPECT_NEAR(each[3].balance, 12, 1e-9);

    // With all_ the return is 0 and the per-customer rows are left open in genquery2.
    EXPECT_EQ(dm->calc_ypoloipa(QString(), end, -1, true), 0);
    kndb::Query& all = *dm->genquery2;
    ASSERT_TRUE(all.active());
    // Customers without counted documents and keys of 0 or less have no row.
    EXPECT_EQ(all.recordCount(), 3);
    for (all.first(); !all.eof(); all.next()) {
        const int c = all.fieldByName("custid").asInteger();
        SCOPED_TRACE(c);
        ASSERT_TRUE(each.contains(c));
        const figures& f = each[c];
        // Each row must match, field by field, what the single-customer call gave for the same
        // custid.
        EXPECT_NEAR(all.fieldByName("xrewseis").asFloat() - all.fieldByName("pistwseis").asFloat(), f.balance, 1e-9);
        EXPECT_NEAR(all.fieldByName("xrewseis").asFloat(), f.xrewsh, 1e-9);
        EXPECT_NEAR(all.fieldByName("pistwseis").asFloat(), f.pistwsh, 1e-9);
        EXPECT_NEAR(all.fieldByName("c_agores").asFloat(), f.c_agores, 1e-9);
        EXPECT_NEAR(all.fieldByName("c_pvlhseis").asFloat(), f.c_pvlhseis, 1e-9);
        EXPECT_NEAR(all.fieldByName("c_agores_mefpa").asFloat(), f.c_agores_mefpa, 1e-9);
        EXPECT_NEAR(all.fieldByName("c_pvlhseis_mefpa").asFloat(), f.c_pvlhseis_mefpa, 1e-9);
        EXPECT_EQ(all.fieldByName("mindate").asDateTime(), f.min);
        EXPECT_EQ(all.fieldByName("maxdate").asDateTime(), f.max);
    }
    // With all_ the single-customer results are zeroed and left so.
    expect_sums({0, 0, 0, 0, 0, 0});
}

TEST_F(BalancesTest, AFailedStatementIsReportedAndTheOperationGoesOn)
{
    doc(1, 7, X1, OPEN, 100, 24, day(3));
    // With Ejoflhuh gone, the statement that joins the terms can no longer run.
    db->execSQL("alter table \"diakanonismos\" drop \"Ejoflhuh\"");
    // For every customer at once, the failure gives 0 without throwing and leaves genquery2
    // closed.
    EXPECT_EQ(dm->calc_ypoloipa(QString(), end, -1, true), 0);
    EXPECT_FALSE(dm->genquery2->active());
    // For one customer, reading its figures then fails, and that reaches the caller.
    EXPECT_THROW(dm->calc_ypoloipa("7", end, -1, false), kndb::DbError);
    // The message from the failed statement is cleared so that it does not stay in boxes.
    boxes->clear();   // the unknown column was reported by the database error handler
}

// ---- the statement rows ----------------------------------------------------------------------------------------------

TEST(StatementRows, DebitCreditRunningBalanceAndAge)
{
    // The fixed "now" against which every row's age is measured.
    const QDateTime now(QDate(2025, 1, 15), QTime(12, 0));
    // The prepared running balances, one per row number. Row 5 lies past the last entry, so it
    // gets no running balance.
    const std::vector<double> prv{0, 10, 20, 30, 40};
    // A flag per row number. Row 1 with the flag off shows −12 for a date 12 days back, while row
    // 2 with it on shows 5.
    const std::vector<bool> ageing{false, false, true, false, true};
    struct c {
        const char* name;
        QVariantMap row;
        int recno;
        QVariantMap out;
    };
    // The fourth row shows that price display 3 puts only the VAT, 12, into pistwsh and ignores
    // sum1's 80. Its date, one leap year back, gives 366.
    for (const c& x : std::vector<c>{
             {"kind 1 open", {{"xrevstiko", 1}, {"ejoflhuh", 0}, {"Emf_timvn", 1}, {"sum1", 124.0},
                              {"Hmeromhnia", QDateTime(QDate(2025, 1, 3), QTime(12, 0))}},
              1, {{"xrewsh", 0.0}, {"pistwsh", 124.0}, {"prood", 10.0}, {"ageing", -12}}},
             {"kind 2", {{"xrevstiko", 2}, {"ejoflhuh", 1}, {"Emf_timvn", 1}, {"sum1", 100.0},
                         {"Hmeromhnia", QDateTime(QDate(2025, 1, 10), QTime(0, 0))}},
              2, {{"xrewsh", 100.0}, {"pistwsh", 0.0}, {"prood", 20.0}, {"ageing", 5}}},
             {"kind 0 settled, price display 2", {{"xrevstiko", 0}, {"ejoflhuh", 1}, {"Emf_timvn", 2}, {"sum1", 50.0},
                                                  {"Hmeromhnia", QDateTime(QDate(2025, 1, 20), QTime(12, 0))}},
              3, {{"xrewsh", -50.0}, {"pistwsh", -50.0}, {"prood", 30.0}, {"ageing", -5}}},
             {"kind 3, the VAT alone", {{"xrevstiko", 3}, {"ejoflhuh", 0}, {"Emf_timvn", 3}, {"sum1", 80.0},
                                        {"synolofpa_", 12.0}, {"Hmeromhnia", QDateTime(QDate(2024, 1, 15), QTime(12, 0))}},
              4, {{"xrewsh", 0.0}, {"pistwsh", 12.0}, {"prood", 40.0}, {"ageing", 366}}},
             {"beyond the prepared entries", {{"xrevstiko", 5}, {"ejoflhuh", 0}, {"Emf_timvn", 1}, {"sum1", 30.0},
                                              {"Hmeromhnia", now}},
              5, {{"xrewsh", 30.0}, {"pistwsh", 0.0}, {"prood", none}, {"ageing", none}}},
             {"settled kind 1", {{"xrevstiko", 1}, {"ejoflhuh", 2}, {"Emf_timvn", 1}, {"sum1", 7.0}, {"Hmeromhnia", none}},
              1, {{"xrewsh", 7.0}, {"pistwsh", 7.0}, {"prood", 10.0}, {"ageing", none}}},   // no date, no age
             {"empty row", {}, 2, {{"xrewsh", 0.0}, {"pistwsh", 0.0}}},
         }) {
        SCOPED_TRACE(x.name);
        dbcalc::map_record r(x.row);
        // A kind 1 open invoice lands in pistwsh here, whereas calc_ypoloipa counts the same kind
        // as debit.
        dbcalc::px_calc(r, x.recno, 5, prv, ageing, now);
        svtest::expect_out(r, x.out);
    }
    // age_shown drops the minus sign, so both signs display as the same count of days.
    EXPECT_EQ(dbcalc::age_shown("-12"), "12");
    EXPECT_EQ(dbcalc::age_shown("12"), "12");
}

TEST(StatementRows, AgesAreCalendarDaysAcrossTheClockChanges)
{
    // Local time is set to a zone with summer time, so that days crossing a change of hour are
    // still counted as whole days.
    const svtest::local_zone athens("Europe/Athens");
    const std::vector<double> prv{0, 10, 20};
    const std::vector<bool> ageing{false, true, false};
    for (const svtest::age_case& c : svtest::athens_ages) {
        SCOPED_TRACE(c.name);
        const QDateTime now(c.now_date, c.now_time);
        // Row 1 has the flag on and must give the case's days. Row 2 has it off and must give them
        // negated.
        for (int recno : {1, 2}) {
            dbcalc::map_record r(QVariantMap{{"xrevstiko", 1}, {"ejoflhuh", 0}, {"Emf_timvn", 1}, {"sum1", 1.0},
                                             {"Hmeromhnia", QDateTime(c.date, c.time)}});
            dbcalc::px_calc(r, recno, 3, prv, ageing, now);
            svtest::expect_out(r, {{"ageing", recno == 1 ? c.days : -c.days}});
        }
    }
}

// The period's bounds are whole seconds: a document later within the last second is not yet counted, one
// earlier within the first second already is.
TEST_F(BalancesTest, ThePeriodsBoundsAreWholeSeconds)
{
    // The period starts 600 ms into a second and ends 800 ms into one. Both bounds act as the
    // whole second they fall in.
    const QDateTime first(QDate(2024, 1, 1), QTime(10, 0, 0, 600));
    const QDateTime last(QDate(2024, 6, 30), QTime(12, 0, 0, 800));
    dm->firstdatetime = first;
    doc(1, 7, X1, OPEN, 1, 0, QDateTime(QDate(2024, 1, 1), QTime(10, 0, 0, 300)));
    doc(2, 7, X1, OPEN, 10, 0, QDateTime(QDate(2024, 6, 30), QTime(12, 0, 0, 0)));
    doc(3, 7, X1, OPEN, 100, 0, QDateTime(QDate(2024, 6, 30), QTime(12, 0, 0, 400)));
    doc(4, 7, X1, OPEN, 1000, 0, QDateTime(QDate(2024, 1, 1), QTime(9, 59, 59, 900)));
    // Counted: 1 at 300 ms into the first second and 10 at exactly the last second, for 11. The
    // 100 at 400 ms past the last second and the 1000 before the first second are not counted.
    EXPECT_NEAR(dm->calc_ypoloipa("7", last, -1, false), 11, 1e-9);
    // The counted documents' own dates keep their milliseconds.
    EXPECT_EQ(dm->c_min_date, QDateTime(QDate(2024, 1, 1), QTime(10, 0, 0, 300)));
    EXPECT_EQ(dm->c_max_date, QDateTime(QDate(2024, 6, 30), QTime(12, 0, 0, 0)));
    // Every customer at once keeps the same bounds.
    dm->calc_ypoloipa("", last, -1, true);
    ASSERT_FALSE(dm->genquery2->isEmpty());
    EXPECT_NEAR(dm->genquery2->fieldByName("xrewseis").asFloat() - dm->genquery2->fieldByName("pistwseis").asFloat(),
                11, 1e-9);
}

TEST_F(BalancesTest, TheStatementDatasetWithThePreparedArrays)
{
    // The fixed clock makes the ages 12 and 5 days.
    qvmclock::manual clock(QDateTime(QDate(2025, 1, 15), QTime(12, 0)));
    doc(1, 7, X1, OPEN, 124, 24, QDateTime(QDate(2025, 1, 3), QTime(12, 0)));
    doc(2, 7, X2, SETTLED, 100, 0, QDateTime(QDate(2025, 1, 10), QTime(0, 0)));
    doc(3, 7, X1, SETTLED, 62, 12, QDateTime(QDate(2025, 1, 12), QTime(0, 0)));
    // The entries at 1 and 2 are prepared, so row 3 has no running balance.
    dm->prv_ypoloipo = {0, 124, 24};   // rows 1 and 2 prepared, row 3 not
    dm->main_ageing = {false, false, true};
    kndb::Query& px = *dm->px;
    px.setSql(QStringLiteral(
        "select \"pvlhseis\".\"Aa\", \"pvlhseis\".\"Hmeromhnia\", \"pvlhseis\".\"synolo_\" sum1, \"pvlhseis\".\"synolofpa_\",\n"
        " \"eidhpar\".\"Emf_timvn\", \"eidhpar\".\"Xrevstiko\" xrevstiko, diak.\"Ejoflhuh\" ejoflhuh\n"
        "from \"pvlhseis\" join \"eidhpar\" on \"eidhpar\".\"Aa\" = \"pvlhseis\".\"Parastatiko\"\n"
        "left join \"diakanonismos\" diak on diak.\"Aa\" = \"pvlhseis\".\"Plhrvmh\"\n"
        "where \"pvlhseis\".\"Kvdikospelath\" = :c order by \"pvlhseis\".\"Hmeromhnia\""));
    px.paramByName("c").setAsInteger(7);
    px.open();
    // The statement fields carry swapped labels: xrewsh gets the label that the balance code's
    // credit side would have, and pistwsh the other.
    EXPECT_EQ(px.fieldByName("xrewsh").label(), "Πίστωση");
    EXPECT_EQ(px.fieldByName("pistwsh").label(), "Χρέωση");
    // Row 1: the open invoice's 124 is in pistwsh with running balance 124. The flag is off, so
    // the age is −12, displayed as "12".
    expect_row(px, {{"xrewsh", 0.0}, {"pistwsh", 124.0}, {"prood", 124.0}, {"ageing", -12}});
    EXPECT_EQ(px.fieldByName("ageing").displayText(), "12");
    px.next();
    // Row 2: a kind 2 payment shows in xrewsh only, even with a settled term.
    expect_row(px, {{"xrewsh", 100.0}, {"pistwsh", 0.0}, {"prood", 24.0}, {"ageing", 5}});
    EXPECT_EQ(px.fieldByName("ageing").displayText(), "5");
    px.next();
    // Row 3: a settled invoice shows on both sides, with no running balance and no age because it
    // lies past the prepared entries.
    expect_row(px, {{"xrewsh", 62.0}, {"pistwsh", 62.0}, {"prood", none}, {"ageing", none}});
}

} // namespace
