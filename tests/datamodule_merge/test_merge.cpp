// The customer merge on a real ERP database: who counts as a duplicate, what the kept customer takes from
// the duplicates, where their documents go, and the history rows and log lines that record it.
#include "datamodule/dbsp_calc.h"
#include "tests/datamodule_merge/merge_fixture.h"

#include "common/CLogDisk.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using kntest::DataModuleTest;

// Tests delete_duplicate_pelates_from_genquery2, which merges into the customer chosen with keep()
// the others it finds alike, and returns how many it merged. Table cases set up a kept customer
// and others marked merged or not, then check the count and which rows ended inactive, both with
// the full search and with the search narrowed through trigrams. Further tests cover the columns
// the kept row takes, the documents moved to it, history rows and log lines, and what happens with
// blank names, with history off or when storing fails. The plain tests check merge_columns,
// merge_search and the helpers without a database.
struct other {
    QVariantMap columns;
    bool merged;
};
// sxesh is the relation type passed to the merge. The others are inserted with keys 2, 3, … in
// order, and merged tells whether each must end up merged.
struct search_case {
    const char* name;
    QVariantMap kept;
    QString sxesh;
    std::vector<other> others;
};

const QString surname = QStringLiteral("Papadopoulos");

std::vector<search_case> search_cases()
{
    // Outcomes these cases fix: letter case never matters. With company and surname together,
    // extra text may surround each of them. A surname or company alone gets no wildcard at its
    // ends, though a space inside still matches any text. A given first name joins the rule. The
    // tax number must end with the kept one. A digit at an address's start or end anchors that
    // end. The area may appear inside. An inactive customer is never merged. % and _ match only
    // themselves.
    return {
        {"company and surname, compared in capitals",
         {{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", surname}},
         {},
         {{{{"Epvnymia", "PIZZA BAR ATHENS"}, {"Epiueto", "papadopoulos"}}, true},
          {{{"Epvnymia", "The Pizza Bar Athens Centre"}, {"Epiueto", "Papadopoulos-Nikou"}}, true},
          {{{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", "Nikolaou"}}, false},
          {{{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", surname}, {"active", 0}}, false}}},
        {"Greek first name and surname, compared in capitals",
         {{"Onoma", "Μαρία"}, {"Epiueto", "Παπαδοπούλου"}},
         {},
         {{{{"Onoma", "ΜΑΡΊΑ"}, {"Epiueto", "ΠΑΠΑΔΟΠΟΎΛΟΥ"}}, true},
          {{{"Onoma", "Ελένη"}, {"Epiueto", "Παπαδοπούλου"}}, false}}},
        {"first name and surname",
         {{"Onoma", "Maria"}, {"Epiueto", "Nikolaidou"}},
         {},
         {{{{"Onoma", "Marianna"}, {"Epiueto", "Nikolaidou"}}, true},
          {{{"Onoma", "Eleni"}, {"Epiueto", "Nikolaidou"}}, false},
          {{{"Epiueto", "Nikolaidou"}}, false}}},
        {"surname alone, without added wildcards",
         {{"Onoma", "Jo"}, {"Epiueto", "Georgiou"}},
         {},
         {{{{"Epiueto", "GEORGIOU"}}, true},
          {{{"Epiueto", "Georgiou"}, {"Onoma", "Kostas"}}, true},
          {{{"Epiueto", "Georgiou-Pappa"}}, false}}},
        {"company name alone, without added wildcards",
         {{"Epvnymia", "Taverna Kriti"}},
         {},
         {{{{"Epvnymia", "TAVERNA KRITI"}}, true},
          {{{"Epvnymia", "Taverna Big Kriti"}}, true},
          {{{"Epvnymia", "Taverna Kriti Two"}}, false}}},
        {"first name added when the name rule has none",
         {{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", surname}, {"Onoma", "Nikos"}},
         {},
         {{{{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", surname}, {"Onoma", "Nikos"}}, true},
          {{{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", surname}, {"Onoma", "Giorgos"}}, false},
          {{{"Epvnymia", "Pizza Bar Athens"}, {"Epiueto", surname}}, false}}},
        {"tax number ends with the kept one",
         {{"Epiueto", surname}, {"Afm", "123456789"}},
         {},
         {{{{"Epiueto", surname}, {"Afm", "EL123456789"}}, true},
          {{{"Epiueto", surname}, {"Afm", "123456780"}}, false},
          {{{"Epiueto", surname}}, false}}},
        {"address that begins with a house number",
         {{"Epiueto", surname}, {"Dieyuynsh", "12 Main Street"}},
         {},
         {{{{"Epiueto", surname}, {"Dieyuynsh", "12 Main Street"}}, true},
          {{{"Epiueto", surname}, {"Dieyuynsh", "12 Main Street Floor 2"}}, true},
          {{{"Epiueto", surname}, {"Dieyuynsh", "112 Main Street"}}, false},
          {{{"Epiueto", surname}, {"Dieyuynsh", "Old 12 Main Street"}}, false}}},
        {"address that ends with a house number",
         {{"Epiueto", surname}, {"Dieyuynsh", "Main Street 12"}},
         {},
         {{{{"Epiueto", surname}, {"Dieyuynsh", "Old Main Street 12"}}, true},
          {{{"Epiueto", surname}, {"Dieyuynsh", "Main Street 120"}}, false}}},
        {"area",
         {{"Epiueto", surname}, {"Perioxh", "Kifisia"}},
         {},
         {{{{"Epiueto", surname}, {"Perioxh", "Nea Kifisia"}}, true},
          {{{"Epiueto", surname}, {"Perioxh", "Marousi"}}, false}}},
        {"relation type",
         {{"Epiueto", surname}, {"Eidosp", 2}},
         QStringLiteral("2"),
         {{{{"Epiueto", surname}, {"Eidosp", 2}}, true},
          {{{"Epiueto", surname}, {"Eidosp", 1}}, false}}},
        {"quote and percent sign match literally",
         {{"Epvnymia", "Pizza 100% O'Neil"}, {"Epiueto", "O'Brien"}},
         {},
         {{{{"Epvnymia", "Pizza 100% O'Neil"}, {"Epiueto", "O'Brien"}}, true},
          {{{"Epvnymia", "PIZZA 100% O'NEIL"}, {"Epiueto", "o'brien"}}, true},
          {{{"Epvnymia", "Pizza 1000 O'Neil"}, {"Epiueto", "O'Brien"}}, false}}},
        {"underscore in a name matches literally",
         {{"Epvnymia", "Bar_Grill Ltd"}},
         {},
         {{{{"Epvnymia", "Bar_Grill Ltd"}}, true},
          {{{"Epvnymia", "BarXGrill Ltd"}}, false}}},
        {"values as long as their columns",
         {{"Epiueto", surname}, {"Afm", QString(50, QLatin1Char('1'))}, {"Dieyuynsh", QString(300, QLatin1Char('b'))},
          {"Perioxh", QString(300, QLatin1Char('a'))}},
         {},
         {{{{"Epiueto", surname}, {"Afm", QString(50, QLatin1Char('1'))}, {"Dieyuynsh", QString(300, QLatin1Char('b'))},
            {"Perioxh", QString(300, QLatin1Char('a'))}}, true}}},
        {"names too short: nothing can match",
         {{"Onoma", "Al"}, {"Epiueto", "Ko"}, {"Afm", "123456789"}},
         {},
         {{{{"Onoma", "Al"}, {"Epiueto", "Ko"}, {"Afm", "123456789"}}, false}}},
    };
}

TEST_F(DataModuleTest, DuplicatesFoundByEachRule)
{
    // The full search, and the search narrowed through the customers' trigram table.
    for (const bool narrowed : {false, true}) {
        for (const search_case& c : search_cases()) {
            SCOPED_TRACE(std::string(c.name) + (narrowed ? ", narrowed" : ""));
            // pelates_trigrams switches the search to its narrowed form, and both forms must give
            // the same results.
            dm->pelates_trigrams = narrowed;
            // Each case starts from an empty customer table, so keys 1, 2, … are reused in every
            // case.
            db->execSQL(QStringLiteral("delete from \"pelates\""));
            customer(1, c.kept);
            int aa = 2, expected = 0;
            for (const other& o : c.others) {
                customer(aa++, o.columns);
                expected += o.merged;
            }
            // keep(1) makes customer 1 the one that stays.
            keep(1);
            EXPECT_EQ(dm->delete_duplicate_pelates_from_genquery2(c.sxesh), expected);
            aa = 2;
            for (const other& o : c.others) {
                // A customer inserted inactive stays inactive and is not counted, so its expected
                // flag is 0 either way.
                const bool was_active = o.columns.value(QStringLiteral("active"), 1).toInt() == 1;
                EXPECT_EQ(column(QStringLiteral("pelates"), aa, QStringLiteral("active")).toInt(),
                          o.merged || !was_active ? 0 : 1)
                    << "customer " << aa;
                ++aa;
            }
            EXPECT_EQ(column(QStringLiteral("pelates"), 1, QStringLiteral("active")).toInt(), 1);
        }
    }
}

TEST_F(DataModuleTest, NoSurnameAndNoCompanyRunsNothing)
{
    customer(1, {{"Onoma", "Maria Nikou"}, {"Epiueto", "   "}, {"Afm", "123456789"}});
    customer(2, {{"Onoma", "Maria Nikou"}, {"Epiueto", "   "}, {"Afm", "123456789"}});
    keep(1);
    // genquery's SQL is set beforehand so the check below can show the merge left it alone; both
    // rows have a blank surname and no company.
    dm->genquery->sql().clear();
    dm->genquery->sql().add(QStringLiteral("select 1 from RDB$DATABASE"));
    EXPECT_EQ(dm->delete_duplicate_pelates_from_genquery2({}), 0);
    EXPECT_EQ(dm->genquery->sql().text(), QStringLiteral("select 1 from RDB$DATABASE"));
    EXPECT_EQ(column(QStringLiteral("pelates"), 2, QStringLiteral("active")).toInt(), 1);
}

TEST_F(DataModuleTest, MergedColumnsDocumentsHistoryAndLog)
{
    // user_ appears in the log lines and user_aa in the history rows.
    dm->user_ = QStringLiteral("Γιώργος");
    dm->user_aa = 5;
    // Customer 2 has the kept surname and fills the kept row's empty columns. Customer 3 matches
    // in capitals. Customer 4 has another surname and stays out.
    customer(1, {{"Kvdikos", "K1"}, {"Epiueto", surname}, {"Kinhto", "6971111111"}, {"Thlefvno", ""},
                 {"Email", "k@x.gr"}});
    customer(2, {{"Kvdikos", "D1"}, {"Epiueto", surname}, {"Onoma", "Maria"}, {"Kinhto", "6972222222"},
                 {"Thlefvno", "2101234567"}, {"Email", "d1@y.gr"}, {"Shmeivseis", "ring twice"}, {"Doy", 3},
                 {"Polh", 5}, {"Dieyuynsh", "Odos 1"}, {"Tk", "11111"}, {"Afm", "123456789"}});
    customer(3, {{"Kvdikos", "D2"}, {"Epiueto", "PAPADOPOULOS"}, {"Kinhto", "6971111111,6972222222"},
                 {"Shmeivseis", "abc"}});
    customer(4, {{"Kvdikos", "C4"}, {"Epiueto", "Nikolaou"}});
    // Document 10 refers to duplicate 2 in Kvdikospelath and assignor and to duplicate 3 in
    // Paradosh. Document 12 belongs to customer 4 but has Paradosh 2.
    insert(QStringLiteral("pvlhseis"), {{"Aa", 10}, {"Kvdikospelath", 2}, {"Paradosh", 3}, {"assignor", 2}});
    insert(QStringLiteral("pvlhseis"), {{"Aa", 11}, {"Kvdikospelath", 3}});
    insert(QStringLiteral("pvlhseis"), {{"Aa", 12}, {"Kvdikospelath", 4}, {"Paradosh", 2}});

    keep(1);
    // Two customers are merged: 2 and 3.
    EXPECT_EQ(dm->delete_duplicate_pelates_from_genquery2({}), 2);

    // The kept customer, re-read, holds the merged columns.
    kndb::Query& k = *dm->genquery2;
    // genquery2 is left on the kept row after the merge.
    EXPECT_EQ(k.fieldByName("Aa").asInteger(), 1);
    EXPECT_EQ(k.fieldByName("Onoma").asString(), "Maria");
    // Customer 2's mobile is appended. Customer 3's text already holds both numbers, so nothing
    // more is added.
    EXPECT_EQ(k.fieldByName("Kinhto").asString(), "6971111111,6972222222");
    // The kept row's empty Thlefvno is not filled from customer 2.
    EXPECT_EQ(k.fieldByName("Thlefvno").asString(), "");
    EXPECT_EQ(k.fieldByName("Email").asString(), "k@x.gr,d1@y.gr");
    // The note starts with a carriage return because the kept row had none, and customer 3's
    // three-letter "abc" is not added.
    EXPECT_EQ(k.fieldByName("Shmeivseis").asString(), "\rring twice");
    // Doy, Polh, Dieyuynsh, Tk and Afm all come from customer 2, since the kept row had none of
    // them.
    EXPECT_EQ(k.fieldByName("Doy").asInteger(), 3);
    EXPECT_EQ(k.fieldByName("Polh").asInteger(), 5);
    EXPECT_EQ(k.fieldByName("Dieyuynsh").asString(), "Odos 1");
    EXPECT_EQ(k.fieldByName("Tk").asString(), "11111");
    EXPECT_EQ(k.fieldByName("Afm").asString(), "123456789");
    // The database row holds the same Email, so the merge was stored and not only held in
    // genquery2.
    EXPECT_EQ(column("pelates", 1, "Email").toString(), "k@x.gr,d1@y.gr");

    // Documents of the duplicates point to the kept customer; the others' stay.
    EXPECT_EQ(column("pvlhseis", 10, "Kvdikospelath").toInt(), 1);
    EXPECT_EQ(column("pvlhseis", 10, "Paradosh").toInt(), 1);
    EXPECT_EQ(column("pvlhseis", 10, "assignor").toInt(), 1);
    EXPECT_EQ(column("pvlhseis", 11, "Kvdikospelath").toInt(), 1);
    // Document 12 keeps customer 4, but its Paradosh, which named duplicate 2, now names 1.
    EXPECT_EQ(column("pvlhseis", 12, "Kvdikospelath").toInt(), 4);
    EXPECT_EQ(column("pvlhseis", 12, "Paradosh").toInt(), 1);

    // Duplicates become inactive rather than deleted, while customer 4 and the kept customer stay
    // active.
    EXPECT_EQ(column("pelates", 2, "active").toInt(), 0);
    EXPECT_EQ(column("pelates", 3, "active").toInt(), 0);
    EXPECT_EQ(column("pelates", 4, "active").toInt(), 1);
    EXPECT_EQ(column("pelates", 1, "active").toInt(), 1);

    // One history row per duplicate; key and stamp from the database.
    kndb::Query h(db);
    h.setSql(QStringLiteral("select * from \"history\" order by \"text\""));
    h.open();
    ASSERT_EQ(h.recordCount(), 2);
    // The history text is the code, first name and surname, each followed by a space, so a missing
    // first name leaves two spaces.
    EXPECT_EQ(h.fieldByName("text").asString(), "D1 Maria Papadopoulos ");
    h.next();
    EXPECT_EQ(h.fieldByName("text").asString(), "D2  PAPADOPOULOS ");
    for (h.first(); !h.eof(); h.next()) {
        // id names the kept customer 1 and user holds user_aa 5.
        EXPECT_EQ(h.fieldByName("id").asInteger(), 1);
        EXPECT_EQ(h.fieldByName("type").asInteger(), 7);
        EXPECT_EQ(h.fieldByName("user").asInteger(), 5);
        EXPECT_FALSE(h.fieldByName("Aa").isNull());
        EXPECT_FALSE(h.fieldByName("modified").isNull());
    }

    QStringList merged;
    // Lines ending in 6120 are the merge entries. section from index 1 drops the first field,
    // leaving user, the word inactive, the history text and 6120.
    for (const QString& line : dm->LogDisk->LogLines())
        if (line.endsWith(QStringLiteral("|6120")))
            merged << line.section(QLatin1Char('|'), 1);
    // Sorting makes the comparison independent of the order in which the lines were written.
    merged.sort();
    EXPECT_EQ(merged, QStringList({"Γιώργος|inactive|D1 Maria Papadopoulos |6120",
                                   "Γιώργος|inactive|D2  PAPADOPOULOS |6120"}));
}

TEST_F(DataModuleTest, WithoutHistoryNoHistoryRow)
{
    // With record_history off the merge still deactivates the duplicate but writes no history row.
    dm->record_history = false;
    customer(1, {{"Epiueto", surname}});
    customer(2, {{"Epiueto", surname}});
    keep(1);
    EXPECT_EQ(dm->delete_duplicate_pelates_from_genquery2({}), 1);
    EXPECT_EQ(db->selectValue(QStringLiteral("select count(*) from \"history\"")).toInt(), 0);
    EXPECT_EQ(column("pelates", 2, "active").toInt(), 0);
}

TEST_F(DataModuleTest, StoreFailureEndsTheMergeWithWhatWasDone)
{
    customer(1, {{"Epiueto", surname}});
    customer(2, {{"Epiueto", surname}, {"Onoma", "Maria"}});
    keep(1);
    // The kept row vanished under us: storing it finds no row.
    db->execSQL(QStringLiteral("delete from \"pelates\" where \"Aa\"=1"));
    // The merge reports 0, returns genquery2 to Browse, leaves the duplicate active and writes no
    // history.
    EXPECT_EQ(dm->delete_duplicate_pelates_from_genquery2({}), 0);
    EXPECT_EQ(dm->genquery2->state(), kndb::DatasetState::Browse);
    EXPECT_EQ(column("pelates", 2, "active").toInt(), 1);
    EXPECT_EQ(db->selectValue(QStringLiteral("select count(*) from \"history\"")).toInt(), 0);
}

// ---- the plain pieces --------------------------------------------------------------------------------------

TEST(MergeColumns, WhatTheKeptCustomerTakes)
{
    struct col_case {
        const char* column;
        QVariant kept, dup, result;   // result invalid: no change
    };
    const QVariant none;
    // These rows fix several rules. An empty or blank kept value is filled from a non-blank
    // duplicate, and 0 counts as a value. Dieyuynsh needs more than 4 characters, Tk at least 4
    // and Afm at least 6. Kinhto and Email are appended with a comma, but only to a kept value of
    // full length or one holding '@', and not when the duplicate's text already holds the kept
    // one, ignoring case. Notes join with a carriage return, even onto nothing, but not when the
    // kept note is inside the new one or the new note is as short as "abc".
    const std::vector<col_case> cases = {
        {"Onoma", none, "Maria", "Maria"},
        {"Onoma", "  ", "Maria", "Maria"},
        {"Onoma", "Eleni", "Maria", none},
        {"Epvnymia", none, "  ", none},
        {"Doy", none, 3, 3},
        {"Doy", 0, 3, none},              // 0 is a value
        {"Polh", none, none, none},
        {"Dieyuynsh", none, "Odos", none},  // 4 characters
        {"Dieyuynsh", none, "Odos 1", "Odos 1"},
        {"Perioxh", "", "Kifisia", "Kifisia"},
        {"Tk", none, "111", none},
        {"Tk", none, "1111", "1111"},
        {"Tu", none, "Box 12", "Box 12"},
        {"Afm", none, "12345", none},
        {"Afm", none, "123456", "123456"},
        {"Kinhto", none, "6972222222", none},              // an empty mobile is never filled
        {"Kinhto", "697", "6972222222", none},             // nor a short one
        {"Kinhto", "6971111111", "6972222222", "6971111111,6972222222"},
        {"Kinhto", "6971111111", "6971111111,6972222222", none},  // already inside
        {"Kinhto", "6971111111", "6971111111", none},
        {"Thlefvno", "2101234567", "  ", none},
        {"Email", "k@x.gr", "d@y.gr", "k@x.gr,d@y.gr"},
        {"Email", "k@x.gr", "K@X.GR", none},
        {"Email", "k@x.gr", "K@X.GR,d@y.gr", none},
        {"Email", "kx.gr", "d@y.gr", none},
        {"Email", none, "d@y.gr", none},
        {"Shmeivseis", "Bell", "ring twice", "Bell\rring twice"},
        {"Shmeivseis", "Ring", "ring twice", none},          // inside, in capitals
        {"Shmeivseis", "RING TWICE", "ring twice", none},
        {"Shmeivseis", "Ring", "abc", none},
        {"Shmeivseis", none, "Κουδούνι", "\rΚουδούνι"},
    };
    for (const col_case& c : cases) {
        const QString col = QString::fromLatin1(c.column);
        SCOPED_TRACE(std::string(c.column) + " " + c.kept.toString().toStdString() + " / " + c.dup.toString().toStdString());
        // Each column is merged on its own: K and D hold only that column, and out lists only the
        // columns to change.
        const dbcalc::map_record K(QVariantMap{{col, c.kept}});
        const dbcalc::map_record D(QVariantMap{{col, c.dup}});
        const QVariantMap out = dbcalc::merge_columns(K, D);
        if (!c.result.isValid()) {
            EXPECT_FALSE(out.contains(col));
        } else {
            ASSERT_TRUE(out.contains(col));
            EXPECT_EQ(out.value(col), c.result);
        }
    }
}

TEST(MergeSearch, StatementAndPatterns)
{
    // Short names: the statement is built but can find nothing.
    const dbcalc::map_record shortK(QVariantMap{{"Aa", 1}, {"Onoma", "Al"}, {"Epiueto", "Ko"}});
    // Two-letter names still yield a statement that starts with a comment line.
    const auto s = dbcalc::merge_search(shortK, {});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->lines.first(), "-- CUSTOMER TO DELETE");
    EXPECT_EQ(s->lines.last(), "and 1=2");
    // No value is spliced into the text.
    const dbcalc::map_record quoted(QVariantMap{{"Aa", 1}, {"Epvnymia", "O'Neil & Sons 100%"}, {"Epiueto", "O'Brien"}});
    const auto q = dbcalc::merge_search(quoted, QStringLiteral("3"));
    ASSERT_TRUE(q.has_value());
    EXPECT_FALSE(q->text().contains("Neil"));
    EXPECT_FALSE(q->text().contains("Brien"));
    // Names become LIKE patterns. The ends and each space turn into %, the quote into _, and a
    // literal % is escaped as !%, so "100%" cannot match "1000".
    EXPECT_EQ(q->params.value("p_epvnymia").toString(), "%O_Neil%&%Sons%100!%%");
    EXPECT_EQ(q->params.value("p_epiueto").toString(), "%O_Brien%");
    // The relation type is passed as a parameter as well, never as text in the statement.
    EXPECT_EQ(q->params.value("sxesh").toString(), "3");
    EXPECT_EQ(q->lines.last(), "and 1=1");
    // Both names blank: no statement at all.
    EXPECT_FALSE(dbcalc::merge_search(dbcalc::map_record(QVariantMap{{"Aa", 1}, {"Onoma", "Maria Nikou"}}), {}));
}

TEST(DigitEdgeWildcard, Table)
{
    struct c_ {
        const char* text;
        bool at_start;
        const char* result;
    };
    // No wildcard is returned when the checked end (the start when at_start is set, otherwise the
    // end) is a digit, and % otherwise. So " 12", which starts with a space, and the empty text
    // both get %.
    for (const c_& c : std::vector<c_>{{"12 Main Street", true, ""}, {"12 Main Street", false, "%"},
                                       {"Main Street 12", true, "%"}, {"Main Street 12", false, ""},
                                       {"", true, "%"}, {"", false, "%"}, {" 12", true, "%"},
                                       {"Οδός 9", false, ""}, {"Οδός", true, "%"}}) {
        EXPECT_EQ(dbcalc::digit_edge_wildcard(QString::fromUtf8(c.text), c.at_start), QString::fromUtf8(c.result))
            << c.text << " " << c.at_start;
    }
}

TEST(Neaepvnymia, Table)
{
    struct c_ {
        const char *epv, *ono, *epi;
        bool all;
        const char* result;
    };
    // With all true, company and name are joined by " - "; with all false, a company that is
    // present wins on its own. A blank company falls back to first name and surname joined by one
    // space, and that space is kept even when the surname is empty ("Maria "), while a missing
    // first name leaves just the surname.
    for (const c_& c : std::vector<c_>{{"Pizza Bar", "Maria", "Nikou", true, "Pizza Bar - Maria Nikou"},
                                       {"Pizza Bar", "Maria", "Nikou", false, "Pizza Bar"},
                                       {"", "Maria", "Nikou", false, "Maria Nikou"},
                                       {"  ", "", "Nikou", true, "Nikou"},
                                       {"", "Maria", "", false, "Maria "},
                                       {"", "", "", true, ""},
                                       {"Ψητοπωλείο", "Μαρία", "Νίκου", true, "Ψητοπωλείο - Μαρία Νίκου"}}) {
        EXPECT_EQ(Tdbs::neaepvnymia(QString::fromUtf8(c.epv), QString::fromUtf8(c.ono), QString::fromUtf8(c.epi), c.all),
                  QString::fromUtf8(c.result));
    }
}

} // namespace
