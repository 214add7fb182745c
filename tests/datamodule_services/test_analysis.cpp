// The analysis datasets opened with statements of the kind their screens use, on a small ERP data set; the
// recurrence list read back by an independent RFC 5545 reader; the busy cursor of the lists.
#include "datamodule/dbsp_services.h"
#include "tests/datamodule_merge/merge_fixture.h"
#include "datamodule/forms/pwp.h"
#include "tests/datamodule_services/services_support.h"

#include "common/qvmclock.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kntest::DataModuleTest;
using svtest::expect_row;
using svtest::none;

TEST(Recurrences, TheListAndItsLabels)
{
    // The list is taken as a value; the test pins its size at 12, an empty rule on the first entry
    // and the two-yearly rule on the last, so adding or reordering entries breaks these checks.
    const QList<dbcalc::recurrence> list = dbcalc::recurrences();
    ASSERT_EQ(list.size(), 12);
    EXPECT_EQ(list.first().label, "ποτέ");
    EXPECT_TRUE(list.first().rule.isEmpty());
    EXPECT_EQ(list.last().label, "κάθε διετία");
    EXPECT_EQ(list.last().rule, "RRULE:FREQ=YEARLY;INTERVAL=2");
    // Lookup is by exact rule text: a rule outside the list, a lower-case copy or one with a
    // trailing space all fall back to the same custom label, while the empty rule gets the first
    // entry's label.
    for (auto [rule, label] : std::vector<std::pair<const char*, const char*>>{
             {"", "ποτέ"},
             {"RRULE:FREQ=MONTHLY", "κάθε μήνα"},
             {"RRULE:FREQ=DAILY;INTERVAL=15", "κάθε δεκαπενθήμερο"},
             {"RRULE:FREQ=MONTHLY;INTERVAL=6", "κάθε εξάμηνο"},
             {"RRULE:FREQ=HOURLY", "προσαρμοσμένη"},
             {"rrule:freq=monthly", "προσαρμοσμένη"},   // exactly the rule
             {"RRULE:FREQ=MONTHLY ", "προσαρμοσμένη"},
         }) {
        SCOPED_TRACE(rule);
        EXPECT_EQ(dbcalc::recurrence_label(QString::fromUtf8(rule)), QString::fromUtf8(label));
    }
}

TEST(Recurrences, EveryRuleIsAValidRfc5545Rule)
{
    // python-dateutil's reader expands each rule from 1 January 2025 and prints its next two dates.
    const QString script = QStringLiteral(
        "import sys, datetime\n"
        "from dateutil.rrule import rrulestr\n"
        "for line in sys.argv[1:]:\n"
        "    r = rrulestr(line, dtstart=datetime.datetime(2025, 1, 1))\n"
        "    print(line + ' ' + r[1].date().isoformat() + ' ' + r[2].date().isoformat())\n");
    // Only non-empty rules are handed to the reader; the first entry's empty rule has nothing to
    // expand, which leaves 11.
    QStringList rules;
    for (const dbcalc::recurrence& r : dbcalc::recurrences())
        if (!r.rule.isEmpty())
            rules << r.rule;
    ASSERT_EQ(rules.size(), 11);
    // The rules reach the script as its arguments, one per line of output; SkipEmptyParts drops
    // the empty piece after the final newline so the list compares line for line.
    const QStringList out = kntest::python(script, rules).split('\n', Qt::SkipEmptyParts);
    // Indexes 1 and 2 skip the start itself, so each line shows the second and third occurrence: a
    // two-monthly rule lands two and four months on, a daily rule with interval 15 lands 15 and 30
    // days on.
    EXPECT_EQ(out, QStringList({
                       "RRULE:FREQ=DAILY 2025-01-02 2025-01-03",
                       "RRULE:FREQ=WEEKLY 2025-01-08 2025-01-15",
                       "RRULE:FREQ=DAILY;INTERVAL=10 2025-01-11 2025-01-21",
                       "RRULE:FREQ=DAILY;INTERVAL=15 2025-01-16 2025-01-31",
                       "RRULE:FREQ=MONTHLY 2025-02-01 2025-03-01",
                       "RRULE:FREQ=MONTHLY;INTERVAL=2 2025-03-01 2025-05-01",
                       "RRULE:FREQ=MONTHLY;INTERVAL=3 2025-04-01 2025-07-01",
                       "RRULE:FREQ=MONTHLY;INTERVAL=4 2025-05-01 2025-09-01",
                       "RRULE:FREQ=MONTHLY;INTERVAL=6 2025-07-01 2026-01-01",
                       "RRULE:FREQ=YEARLY 2026-01-01 2027-01-01",
                       "RRULE:FREQ=YEARLY;INTERVAL=2 2027-01-01 2029-01-01",
                   }));
}

TEST(ItemAnalysisFormulas, TheWorkedItemsAndGuardedDivisions)
{
    using dbcalc::map_record;
    // `avg` turns on based_avg_purchase while `list` keeps the default switches, so the same
    // inputs can be checked on both bases.
    dbcalc::item_analysis_switches avg;
    avg.based_avg_purchase = true;
    const dbcalc::item_analysis_switches list;
    struct c {
        const char* name;
        QVariantMap in;
        dbcalc::item_analysis_switches s;
        QVariantMap out;
    };
    // The first case's figures fit together: agores_pos 15 is 10 + 5, mesh_a 20 is 300 / 15,
    // mesh_p 40 is 400 / 10, kerdos 20 is 40 − 20, kerdos_p 100 is 20 / 20 × 100, diafora 50 is 20
    // / 40 × 100 and synolo 100 is 5 × 20. Zero divisors leave the ratios empty, and a record with
    // no inputs gives zero sums and an empty text.
    for (const c& x : std::vector<c>{
             {"averages", {{"Pvlhseis", 10.0}, {"Diauesimothta", 5.0}, {"Ejoda", 300.0}, {"Esoda", 400.0}}, avg,
              {{"mesh_a", 20.0}, {"mesh_p", 40.0}, {"agores_pos", 15.0}, {"kerdos", 20.0}, {"kerdos_p", 100.0},
               {"diafora", 50.0}, {"synolo", 100.0}}},
             {"list prices, no purchase price", {{"Diauesimothta", 5.0}, {"Lianikh", 50.0}, {"Timh_s", 0.0}}, list,
              {{"kerdos", 50.0}, {"kerdos_p", none}, {"diafora", none}, {"synolo", 0.0}}},
             {"nothing sold or in stock", {{"Pvlhseis", 0.0}, {"Diauesimothta", 0.0}}, avg,
              {{"mesh_a", 0.0}, {"mesh_p", 0.0}, {"agores_pos", 0.0}, {"kerdos", 0.0}, {"kerdos_p", none},
               {"diafora", none}, {"synolo", none}}},
             {"all empty", {}, list,
              {{"mesh_a", 0.0}, {"kerdos", 0.0}, {"mefpa_", 0.0}, {"posostokat1", none}, {"shmeivseis_", ""}}},
         }) {
        SCOPED_TRACE(x.name);
        // The inputs become the record's values; the calculation writes its outputs into the same
        // map, which expect_out then reads.
        map_record r(x.in);
        dbcalc::an_apouhkhs_calc(r, x.s);
        svtest::expect_out(r, x.out);
    }
}

// ---- on the data module's datasets ------------------------------------------------------------------------------------

class AnalysisTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The manual clock fixes "now" at noon so the ages computed by the lists do not depend on
        // when the test runs.
        clock = std::make_unique<qvmclock::manual>(QDateTime(QDate(2025, 1, 15), QTime(12, 0)));
        // Kind 1 has Xrevstiko 1 and kind 2 has Xrevstiko 0; item_analysis_sql splits sales from
        // purchases by that flag.
        insert("eidhpar", {{"Aa", 1}, {"Parastatiko", "Τιμολόγιο"}, {"Xrevstiko", 1}, {"Emf_timvn", 1}});
        insert("eidhpar", {{"Aa", 2}, {"Parastatiko", "Αγορά"}, {"Xrevstiko", 0}, {"Emf_timvn", 1}});
        customer(1, {{"Epvnymia", "Ψητοπωλείο"}, {"Onoma", "Μαρία"}, {"Epiueto", "Νίκου"}, {"Shmeivseis", "καλός\rπελάτης"}});
        // Customer 1 has an Epvnymia and a memo with a carriage return; customer 2 has only a
        // first and last name and Kentriko 1, so the name and memo outputs show both shapes.
        customer(2, {{"Onoma", "Κώστας"}, {"Epiueto", "Πάνου"}, {"Kentriko", 1}});
    }
    void TearDown() override
    {
        // The arrow is restored before the base tear-down so a test that ends under the hourglass
        // leaves no cursor behind for the next test.
        set_screen_cursor(Qt::ArrowCursor);
        DataModuleTest::TearDown();
        // The clock is released only after the base tear-down, so it still exists while the data
        // module is torn down.
        clock.reset();
    }
    std::unique_ptr<qvmclock::manual> clock;
};

QString item_analysis_sql()
{
    // Each sum is a correlated subquery over the lines of documents whose kind has the given
    // Xrevstiko; coalesce turns an item with no such lines into 0 instead of null.
    auto sum = [](const char* what, int kind) {
        return QStringLiteral("coalesce((select sum(%1) from \"grammes\" g join \"pvlhseis\" p on p.\"Aa\" = g.\"Aapar\""
                              " join \"eidhpar\" e on e.\"Aa\" = p.\"Parastatiko\" where g.\"Eidos\" = a.\"Aa\" and"
                              " e.\"Xrevstiko\" = %2), 0)")
            .arg(QString::fromLatin1(what))
            .arg(kind);
    };
    // Pvlhseis and Esoda sum quantity and quantity × price on kind 1 documents, Ejoda sums
    // quantity × price on kind 0; BaseAa and RelatedAa are non-null only when the item appears on
    // that side of relatedproducts.
    QStringList cols{
        "a.\"Aa\"", "a.\"Kvdikos\"", "a.\"Lianikh\"", "a.\"Timh_s\"", "a.\"fpaT\"", "a.\"Diauesimothta\"",
        "a.\"Shmeivseis\" \"shmeivseis\"", "a.\"Fvtografia\"", "a.\"custom7\"",
        sum("g.\"Posothta\"", 1) + " \"Pvlhseis\"", sum("g.\"Posothta\" * g.\"Timh\"", 1) + " \"Esoda\"",
        sum("g.\"Posothta\" * g.\"Timh\"", 0) + " \"Ejoda\"",
        "(select first 1 r.\"BaseAa\" from \"relatedproducts\" r where r.\"BaseAa\" = a.\"Aa\") \"BaseAa\"",
        "(select first 1 r.\"RelatedAa\" from \"relatedproducts\" r where r.\"RelatedAa\" = a.\"Aa\") \"RelatedAa\""};
    // Adds 15 columns, three per price list 1 to 5; for n = 2 and Poso the column reads the Poso
    // of the row with Ekptvseis 2 and is named poso_2.
    for (int n = 1; n <= 5; ++n)
        for (auto [col, name] : {std::pair{"fixed", "fixed_"}, std::pair{"Poso", "poso_"}, std::pair{"Pososto", "pososto_"}})
            cols << QStringLiteral("(select eg.\"%1\" from \"ekptvseisgrammes\" eg where eg.\"Eidos\" = a.\"Aa\" and"
                                   " eg.\"Ekptvseis\" = %2) \"%3%2\"")
                        .arg(QString::fromLatin1(col), QString::number(n), QString::fromLatin1(name));
    // Ordering by Aa makes next() walk items 1, 2 and 3 in that order, which the checks below rely
    // on.
    return "select " + cols.join(",\n ") + "\nfrom \"apouhkh\" a order by a.\"Aa\"";
}

TEST_F(AnalysisTest, ItemAnalysisFromSalesPurchasesAndPriceLists)
{
    insert("apouhkh", {{"Aa", 1}, {"Kvdikos", "K1"}, {"Lianikh", 50.0}, {"Timh_s", 20.0}, {"fpaT", 24.0},
                       {"Diauesimothta", 5.0}, {"Shmeivseis", "πρώτη\rδεύτερη"}, {"Fvtografia", "https://x.example/p.png,b.png"},
                       {"custom7", "κόκκινο"}});
    insert("apouhkh", {{"Aa", 2}, {"Kvdikos", "K2"}, {"Lianikh", 50.0}, {"Timh_s", 0.0}, {"Diauesimothta", 5.0}});
    insert("apouhkh", {{"Aa", 3}, {"Kvdikos", "K3"}});
    insert("pvlhseis", {{"Aa", 1}, {"Parastatiko", 1}});
    insert("pvlhseis", {{"Aa", 2}, {"Parastatiko", 2}});
    // Item 1 sells 10 at 40 on a kind 1 document and 15 at 20 on a kind 0 one, giving Pvlhseis 10,
    // Esoda 400 and Ejoda 300, the same inputs as the map-record averages case.
    insert("grammes", {{"Aa", 1}, {"Aapar", 1}, {"Eidos", 1}, {"Posothta", 10.0}, {"Timh", 40.0}});
    insert("grammes", {{"Aa", 2}, {"Aapar", 2}, {"Eidos", 1}, {"Posothta", 15.0}, {"Timh", 20.0}});
    // Three price lists for item 1: list 1 gives 22, that is 20 plus 10%; list 2 gives 55, that is
    // 50 plus 5; list 3 gives 30.
    insert("ekptvseisgrammes", {{"Aa", 1}, {"Ekptvseis", 1}, {"Eidos", 1}, {"fixed", 2}, {"Pososto", 10.0}});
    insert("ekptvseisgrammes", {{"Aa", 2}, {"Ekptvseis", 2}, {"Eidos", 1}, {"fixed", 3}, {"Poso", 5.0}});
    insert("ekptvseisgrammes", {{"Aa", 3}, {"Ekptvseis", 3}, {"Eidos", 1}, {"fixed", 1}, {"Poso", 30.0}});
    insert("relatedproducts", {{"Aa", 1}, {"BaseAa", 1}, {"RelatedAa", 2}});
    insert("apouhkh_pedia", {{"Aa", 7}, {"Titlos", "Χρώμα"}});

    // The temporary folder becomes filesfolder, and the one file created in it is what item 1's
    // photo_local must resolve to; item 2 has no photo and gets none.
    QTemporaryDir docs;
    dm->filesfolder = docs.path() + "/";
    QDir().mkpath(docs.path() + "/OVTA products");
    kntest::writeFile(docs.path() + "/OVTA products/p.png", "png");

    dm->ekptvseisok = true;
    dm->report_grammes = true;
    kndb::Query& a = *dm->an_apouhkhs;
    a.setSql(item_analysis_sql());
    a.open();
    // Item 1 on list prices (the form's averages computed): 3 price lists.
    expect_row(a, {{"mesh_a", 20.0}, {"mesh_p", 40.0}, {"agores_pos", 15.0}, {"kerdos", 30.0}, {"kerdos_p", 150.0},
                   {"diafora", 60.0}, {"synolo", 100.0}, {"mefpa_", 62.0}, {"mefpa_s", 24.8},
                   {"shmeivseis_", "πρώτη δεύτερη"}, {"timh_1_xfpa", 22.0}, {"timh_1", 27.28}, {"timh_2_xfpa", 55.0},
                   {"timh_2", 68.2}, {"timh_3_xfpa", 30.0}, {"timh_3", 37.2}, {"timh_4", none}, {"timh_5_xfpa", none},
                   {"posostokat1", -56.0}, {"posostokat1g", (22.0 - 50) / 22 * 100}, {"posostokat2", 10.0},
                   {"posostokat2g", 5.0 / 55 * 100}, {"posostokat3", -40.0}, {"posostokat3g", -20.0 / 30 * 100},
                   {"posostokat4", none}, {"posostokat4g", none}, {"esodame_", none}, {"ejodame_", none},
                   {"photo_local", docs.path() + "/OVTA products/p.png"}});
    // Item 1 is a BaseAa row in relatedproducts but never a RelatedAa one; item 2 below is the
    // reverse.
    EXPECT_EQ(a.fieldByName("BaseAa").displayText(), "Ναι");
    EXPECT_EQ(a.fieldByName("RelatedAa").displayText(), "Όχι");
    dm->apouhkh_pedia->open();
    // The field row with Aa 7 pairs its title with the custom7 column, so the lookup by title
    // returns item 1's custom7 text.
    EXPECT_EQ(dm->get_custom_field(true, "Χρώμα"), "κόκκινο");
    a.next();
    // Item 2's zero purchase price leaves the ratios empty, and its synolo is 5 × 0; with no price
    // lists and no photo those outputs stay empty too.
    expect_row(a, {{"kerdos", 50.0}, {"kerdos_p", none}, {"diafora", none}, {"synolo", 0.0}, {"timh_1", none},
                   {"posostokat1", none}, {"photo_local", none}});
    EXPECT_EQ(a.fieldByName("BaseAa").displayText(), "Όχι");
    EXPECT_EQ(a.fieldByName("RelatedAa").displayText(), "Ναι");
    a.next();
    // Item 3 has no sales, purchases or stock, so the averages are 0 and the ratios are empty.
    expect_row(a, {{"mesh_a", 0.0}, {"mesh_p", 0.0}, {"kerdos", 0.0}, {"kerdos_p", none}, {"synolo", none}});

    // The same items on average prices.
    dm->based_avg_purchase = true;
    // refresh reruns the calculation under the new switch; first() returns to item 1, which now
    // gives the map-record averages figures.
    a.refresh();
    a.first();
    expect_row(a, {{"kerdos", 20.0}, {"kerdos_p", 100.0}, {"diafora", 50.0}, {"synolo", 100.0}});

    // A screen whose statement gives the averages itself chooses the basis by bash_synolvn.
    a.close();
    a.setSql("select a.\"Aa\", a.\"Lianikh\", a.\"Timh_s\", a.\"fpaT\", a.\"Diauesimothta\", a.\"Shmeivseis\" \"shmeivseis\",\n"
             " 400e0 \"Esoda\", 300e0 \"Ejoda\", 10e0 \"Pvlhseis\", 15e0 \"agores_pos\", 20e0 \"mesh_a\", 40e0 \"mesh_p\",\n"
             " 0e0 \"Exagogi\", cast(null as integer) \"BaseAa\", cast(null as integer) \"RelatedAa\"\n"
             "from \"apouhkh\" a where a.\"Aa\" = 1");
    struct c {
        int bash;
        double kerdos, kerdos_p, diafora, synolo;
    };
    // Although based_avg_purchase is still set, bash_synolvn 2 gives item 1's list-price figures
    // and 0 the averages ones; 1 builds kerdos and kerdos_p from the Esoda and Ejoda totals.
    for (const c& x : {c{1, 400.0 / 15 - 300.0 / 10, 400.0 * 100 / 300 - 100, 25, 100}, c{2, 30, 150, 60, 100},
                       c{0, 20, 100, 50, 100}}) {
        SCOPED_TRACE(x.bash);
        dm->bash_synolvn = qint16(x.bash);
        // The dataset is reopened for each value so every case is computed under its own
        // bash_synolvn.
        a.close();
        a.open();
        EXPECT_FALSE(a.fieldByName("mesh_a").isCalculated());
        expect_row(a, {{"mesh_a", 20.0}, {"kerdos", x.kerdos}, {"kerdos_p", x.kerdos_p}, {"diafora", x.diafora},
                       {"synolo", x.synolo}});
    }
    // A hidden memo column is not copied.
    a.fieldByName("shmeivseis_").visible = false;
    a.refresh();
    EXPECT_TRUE(a.fieldByName("shmeivseis_").isNull());
}

TEST_F(AnalysisTest, DocumentListWithRemindersAndAges)
{
    // Reminder 1 repeats monthly, 2 uses a rule outside the list, 3 falls on the documents' own
    // moment and 4 later; documents 1 to 4 point at them, 5 at none and 6 at a reminder that does
    // not exist.
    insert("rantevou", {{"Aa", 1}, {"Repeat", "RRULE:FREQ=MONTHLY"}, {"Hmeromhnia", QDateTime(QDate(2025, 1, 1), QTime(9, 0))}});
    insert("rantevou", {{"Aa", 2}, {"Repeat", "RRULE:FREQ=HOURLY"}});
    insert("rantevou", {{"Aa", 3}, {"Hmeromhnia", QDateTime(QDate(2025, 1, 3), QTime(12, 0))}});
    insert("rantevou", {{"Aa", 4}, {"Hmeromhnia", QDateTime(QDate(2025, 1, 20), QTime(12, 0))}});
    struct d { int aa; QVariant schedule; };
    // Odd document numbers go to customer 1 and even ones to customer 2, so names alternate
    // between an Epvnymia and a first-plus-last name.
    for (const d& x : {d{1, 1}, d{2, 2}, d{3, 3}, d{4, 4}, d{5, QVariant()}, d{6, 99}})
        insert("pvlhseis", {{"Aa", x.aa}, {"Kvdikospelath", x.aa % 2 ? 1 : 2}, {"scheduleid", x.schedule},
                            {"Hmeromhnia", QDateTime(QDate(2025, 1, 3), QTime(12, 0))}, {"invoiceMark", "ΜΑΡΚ1"}});
    kndb::Query& s = *dm->summ;
    s.setSql("select p.\"Aa\", p.\"Hmeromhnia\", p.\"scheduleid\", p.\"invoiceMark\", c.\"Epvnymia\" epvnymia_,\n"
             " c.\"Onoma\" onoma_, c.\"Epiueto\" epiueto_\n"
             "from \"pvlhseis\" p left join \"pelates\" c on c.\"Aa\" = p.\"Kvdikospelath\" order by p.\"Aa\"");
    s.open();
    const std::vector<QVariantMap> want{
        {{"neaepvnymia_", "Ψητοπωλείο"}, {"ageing", 12}, {"scheduleid_", "κάθε μήνα"}},
        {{"neaepvnymia_", "Κώστας Πάνου"}, {"scheduleid_", "προσαρμοσμένη"}},
        {{"scheduleid_", "ημέρα παραστατικού"}},
        {{"scheduleid_", "ημέρα παράδοσης"}},
        {{"scheduleid_", "ποτέ"}},
        {{"scheduleid_", "ποτέ"}},   // a reminder that is gone
    };
    for (const QVariantMap& w : want) {
        expect_row(s, w);
        s.next();
    }
    // The mark's display handler sets no text (the start-up removes it from the field).
    s.first();
    // The field keeps its stored value; only its display text is empty.
    EXPECT_EQ(s.fieldByName("invoiceMark").displayText(), "");
    EXPECT_EQ(s.fieldByName("invoiceMark").asString(), "ΜΑΡΚ1");
}

TEST_F(AnalysisTest, DocumentAgesAreCalendarDaysAcrossTheClockChanges)
{
    // The zone is set for the whole test and restored when `athens` leaves scope, so the ages are
    // counted on a clock that changes.
    const svtest::local_zone athens("Europe/Athens");
    kndb::Query& s = *dm->summ;
    s.setSql("select p.\"Aa\", p.\"Hmeromhnia\", p.\"scheduleid\", p.\"invoiceMark\", c.\"Epvnymia\" epvnymia_,\n"
             " c.\"Onoma\" onoma_, c.\"Epiueto\" epiueto_\n"
             "from \"pvlhseis\" p left join \"pelates\" c on c.\"Aa\" = p.\"Kvdikospelath\" where p.\"Aa\" = :aa");
    int aa = 100;
    for (const svtest::age_case& c : svtest::athens_ages) {
        SCOPED_TRACE(c.name);
        // Each case inserts its own document with the next Aa, starting at 101, and moves the
        // clock to that case's "now"; the parameter then selects only that row.
        insert("pvlhseis", {{"Aa", ++aa}, {"Kvdikospelath", 1}, {"Hmeromhnia", QDateTime(c.date, c.time)}});
        clock->set(QDateTime(c.now_date, c.now_time));
        s.close();
        s.paramByName("aa").setAsInteger(aa);
        s.open();
        ASSERT_EQ(s.recordCount(), 1);
        expect_row(s, {{"ageing", c.days}});
    }
}

TEST_F(AnalysisTest, AppointmentsPriceHistoryBookCustomersAndSerials)
{
    insert("rantevou", {{"Aa", 1}, {"Pelaths", 1}, {"Sxolio", "Παράδοση\rστις 10"}, {"Alarm", QDateTime(QDate(2025, 1, 2), QTime(9, 0))},
                        {"Repeat", "RRULE:FREQ=WEEKLY"}, {"sxetiko", 5}});
    insert("rantevou", {{"Aa", 2}, {"Sxolio", "Μόνο σημείωση"}});
    kndb::Query& al = *dm->alpha;
    al.setSql("select r.*, c.\"Epvnymia\" epvnymia, c.\"Onoma\" onoma, c.\"Epiueto\" epiueto\n"
              "from \"rantevou\" r left join \"pelates\" c on c.\"Aa\" = r.\"Pelaths\" order by r.\"Aa\"");
    al.open();
    // The name joins Epvnymia, a dash and the first and last names; sxolio_ turns the carriage
    // return into a space while ranline keeps it, and alarm_, repeat_ and sxetiko_ follow whether
    // Alarm, Repeat and sxetiko are set.
    expect_row(al, {{"onomatepvnymo", "Ψητοπωλείο - Μαρία Νίκου"}, {"sxolio_", "Παράδοση στις 10"}, {"alarm_", "Ναι"},
                    {"repeat_", "κάθε εβδομάδα"}, {"ranline", "Ψητοπωλείο - Μαρία Νίκου - Παράδοση\rστις 10"},
                    {"sxetiko_", "Ναι"}});
    // weekline gives the current row's ranline text, carriage return included.
    EXPECT_EQ(dm->weekline(), "Ψητοπωλείο - Μαρία Νίκου - Παράδοση\rστις 10");
    al.next();
    expect_row(al, {{"onomatepvnymo", ""}, {"alarm_", "Όχι"}, {"repeat_", "ποτέ"}, {"ranline", "Μόνο σημείωση"},
                    {"sxetiko_", "Όχι"}});

    insert("apouhkh", {{"Aa", 1}, {"Kvdikos", "K1"}});
    insert("pvlhseis", {{"Aa", 1}, {"Kvdikospelath", 1}, {"Hmeromhnia", QDateTime(QDate(2025, 1, 5), QTime(10, 0))}});
    insert("pvlhseis", {{"Aa", 2}, {"Kvdikospelath", 2}, {"Hmeromhnia", QDateTime(QDate(2025, 1, 6), QTime(10, 0))}});
    insert("grammes", {{"Aa", 1}, {"Aapar", 1}, {"Eidos", 1}, {"Timh", 4.0}});
    insert("grammes", {{"Aa", 2}, {"Aapar", 2}, {"Eidos", 1}, {"Timh", 4.5}});
    kndb::Query& t = *dm->times;
    t.setSql("select g.\"Timh\", p.\"Hmeromhnia\", c.\"Epvnymia\" epvnymia, c.\"Onoma\" onoma, c.\"Epiueto\" epiueto\n"
             "from \"grammes\" g join \"pvlhseis\" p on p.\"Aa\" = g.\"Aapar\" left join \"pelates\" c on c.\"Aa\" = p.\"Kvdikospelath\"\n"
             "where g.\"Eidos\" = :eidos order by p.\"Hmeromhnia\"");
    t.paramByName("eidos").setAsInteger(1);
    t.open();
    expect_row(t, {{"epvnymia_", "Ψητοπωλείο"}});
    t.next();
    // This list puts the last name before the first, unlike summ and seiriakoi_par, which give
    // customer 2 as first then last name.
    expect_row(t, {{"epvnymia_", "Πάνου Κώστας"}});

    insert("biblio", {{"Aa", 1}, {"Esoda1", 100.0}, {"Ejoda1", 40.0}, {"Esoda2", 124.0}, {"Ejoda2", 49.6}});
    insert("biblio", {{"Aa", 2}, {"Ejoda1", 10.0}});
    kndb::Table& b = *dm->biblio;
    b.open();
    ASSERT_TRUE(b.locate("Aa", 1));
    // kerdh1 60 is 100 − 40 and kerdh2 74.4 is 124 − 49.6; row 2 has no income, so kerdh1 is −10
    // and kerdh2, with both sides empty, is 0.
    expect_row(b, {{"kerdh1", 60.0}, {"kerdh2", 74.4}});
    ASSERT_TRUE(b.locate("Aa", 2));
    expect_row(b, {{"kerdh1", -10.0}, {"kerdh2", 0.0}});

    kndb::Query& c = *dm->an_pelatwn;
    c.setSql("select * from \"pelates\" order by \"Aa\"");
    c.open();
    expect_row(c, {{"epvnymia_nea", "Ψητοπωλείο"}, {"Shmeivseis_", "καλός\rπελάτης"}, {"kentriko_", "Κεντρικό"}});
    c.next();
    expect_row(c, {{"epvnymia_nea", "Κώστας Πάνου"}, {"Shmeivseis_", ""}, {"kentriko_", "Επαφή/Υποκατάστημα"}});

    insert("seiriakoi", {{"Aa", 1}, {"Eidos", 1}, {"Grammh", 2}, {"Seiriakos", "SN-7"}});
    kndb::Query& sp = *dm->seiriakoi_par;
    sp.setSql("select s.\"Seiriakos\", c.\"Epvnymia\" epvnymia, c.\"Onoma\" onoma, c.\"Epiueto\" epiueto\n"
              "from \"seiriakoi\" s join \"grammes\" g on g.\"Aa\" = s.\"Grammh\" join \"pvlhseis\" p on p.\"Aa\" = g.\"Aapar\"\n"
              "left join \"pelates\" c on c.\"Aa\" = p.\"Kvdikospelath\" where s.\"Seiriakos\" like :s");
    sp.paramByName("s").setAsString("SN%");
    sp.open();
    expect_row(sp, {{"neaepvnymia_", "Κώστας Πάνου"}});
}

TEST_F(AnalysisTest, TheBusyCursorWhileAListIsWalkedButNotUnderTheProgressWindow)
{
    for (int i = 1; i <= 4; ++i)
        insert("pvlhseis", {{"Aa", i}, {"Kvdikospelath", 1}});
    kndb::Query& s = *dm->summ;
    s.setSql("select p.\"Aa\", p.\"Hmeromhnia\", p.\"scheduleid\", p.\"invoiceMark\" from \"pvlhseis\" p order by p.\"Aa\"");
    s.open();
    EXPECT_EQ(screen_cursor(), Qt::ArrowCursor);

    // Seen inside the move: the hourglass in the middle of the list, the arrow at its ends.
    std::vector<Qt::CursorShape> during;
    auto after = s.afterScroll;
    // The wrapper records the cursor at the moment the move lands and then calls the earlier
    // handler, so the list's own after-scroll work still runs.
    s.afterScroll = [&](kndb::Dataset& d) {
        during.push_back(screen_cursor());
        after(d);
    };
    s.next();      // from the first row
    s.next();      // from the second
    s.last();      // from the third
    s.prior();     // from the last
    EXPECT_EQ(during, (std::vector<Qt::CursorShape>{Qt::ArrowCursor, Qt::WaitCursor, Qt::WaitCursor, Qt::ArrowCursor}));
    EXPECT_EQ(screen_cursor(), Qt::ArrowCursor);
    // No override cursor is left stacked after the moves.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // While the progress window is shown the handlers leave its hourglass alone.
    Tpw w;
    // Opening the progress window shows the hourglass itself; moving the list while it is open
    // must not replace or drop it, and closing the window brings back the arrow.
    w.progress_window("Εξαγωγή", pp_open, 4, false);
    ASSERT_EQ(screen_cursor(), Qt::WaitCursor);
    s.first();
    EXPECT_EQ(screen_cursor(), Qt::WaitCursor);
    w.progress_window({}, pp_close, 0, false);
    EXPECT_EQ(screen_cursor(), Qt::ArrowCursor);
}

} // namespace
