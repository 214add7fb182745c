// The customers' trigram table of the duplicate search: kept by the triggers, made where it is missing, and
// a narrowed search that finds exactly the rows of the full one.
#include "datamodule/dbsp_calc.h"
#include "tests/datamodule_merge/merge_fixture.h"

#include "common/CLogDisk.h"
#include "platform/db/script_objects.h"

#include <QDeadlineTimer>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

using kntest::DataModuleTest;

const QStringList kept_columns = {"Epiueto", "Epvnymia", "Onoma", "Dieyuynsh"};

bool is_active(const QVariantMap& c) { return c.value("active", 1).toInt() == 1; }

// The rows of one customer's texts: "aa|col|trigram" per distinct trigram of a text in capitals (Qt's capitals
// are Firebird's for the letters used here), none with a blank.
QSet<QString> rows_of(int aa, const QVariantMap& c)
{
    QSet<QString> out;
    for (int col = 1; col <= kept_columns.size(); ++col) {
        const QList<uint> u = c.value(kept_columns[col - 1]).toString().toUpper().toUcs4();
        for (qsizetype i = 0; i + 3 <= u.size(); ++i) {
            const QString t = QString::fromUcs4(reinterpret_cast<const char32_t*>(u.constData() + i), 3);
            if (!t.contains(QLatin1Char(' ')))
                out << QStringLiteral("%1|%2|%3").arg(aa).arg(col).arg(t);
        }
    }
    return out;
}

// What the table must hold: the rows of every active customer's texts, and for an inactive one those it had
// when it was made inactive (`kept`; none for one that was never active since the table was filled).
QSet<QString> expected_rows(const QMap<int, QVariantMap>& customers, const QMap<int, QSet<QString>>& kept = {})
{
    QSet<QString> out;
    for (auto it = customers.cbegin(); it != customers.cend(); ++it)
        out += is_active(*it) ? rows_of(it.key(), *it) : kept.value(it.key());
    return out;
}

// Turns the trigram section back into what an earlier version made: triggers that write the rows whatever holds
// the table, no list, no index mark; and, with drop_index, the index not made.
void make_earlier_section(kndb::Connection& c, bool drop_index)
{
    for (const char* d : {"drop trigger pelates_trigrams_ai", "drop trigger pelates_trigrams_au", "drop trigger pelates_trigrams_ad",
                          "drop procedure PELATES_TRIGRAMS_LATER_FILL", "drop procedure PELATES_TRIGRAMS_HELD",
                          "drop procedure PELATES_TRIGRAMS_LIST", "drop table \"pelates_trigrams_later\"",
                          "drop sequence \"gen_pelates_trigrams_later_id\"", "drop sequence \"gen_pelates_trigrams_index\""})
        c.executeScript(QString::fromLatin1(d) + QStringLiteral(";"));
    if (drop_index)
        c.executeScript(QStringLiteral("drop index PELATES_TRIGRAMS_TRI;"));
    c.executeScript(R"sql(SET TERM ^ ;
create trigger pelates_trigrams_ai for "pelates" active after insert position 20 as
begin
  if (new."active" = 1) then
    execute procedure PELATES_TRIGRAMS_SET(new."Aa", new."Epiueto", new."Epvnymia", new."Onoma", new."Dieyuynsh");
end^
create trigger pelates_trigrams_au for "pelates" active after update position 20 as
begin
  if (new."active" = 1) then
    execute procedure PELATES_TRIGRAMS_SET(new."Aa", new."Epiueto", new."Epvnymia", new."Onoma", new."Dieyuynsh");
end^
create trigger pelates_trigrams_ad for "pelates" active after delete position 20 as
begin
  delete from "pelates_trigrams" where "pelaths" = old."Aa";
end^
SET TERM ; ^)sql");
}

class TrigramTest : public DataModuleTest {
protected:
    // Every row of the table, as "aa|col|trigram"; a row given twice fails the test.
    QSet<QString> table_rows()
    {
        kndb::Query q(db);
        q.setSql(R"sql(select "pelaths", "col", "tri" from "pelates_trigrams")sql");
        q.open();
        QSet<QString> out;
        for (q.first(); !q.eof(); q.next()) {
            const QString row = QStringLiteral("%1|%2|%3").arg(q.field(0).asInteger()).arg(q.field(1).asInteger()).arg(q.field(2).asString());
            EXPECT_FALSE(out.contains(row)) << "twice: " << row.toStdString();
            out << row;
        }
        return out;
    }
    QStringList log_lines() const { return dm->LogDisk->LogLines(); }
    // Sets these columns of customer `aa` in the database and in `model`.
    void change(int aa, const QVariantMap& set, QVariantMap& model)
    {
        QStringList sets;
        QVariantMap params{{"aa", aa}};
        for (auto it = set.cbegin(); it != set.cend(); ++it) {
            sets << QStringLiteral("\"%1\"=:v_%1").arg(it.key());
            params.insert(QStringLiteral("v_") + it.key(), it.value());
            model.insert(it.key(), it.value());
        }
        if (!sets.isEmpty())
            db->execSQL(QStringLiteral("update \"pelates\" set %1 where \"Aa\"=:aa").arg(sets.join(',')), params);
    }
};

TEST_F(TrigramTest, TriggersKeepTheTableThroughEveryChange)
{
    QMap<int, QVariantMap> now;
    QMap<int, QSet<QString>> kept;  // the rows an inactive customer keeps
    auto add = [&](int aa, const QVariantMap& c) {
        customer(aa, c);
        now[aa] = c;
    };
    add(1, {{"Onoma", "Γιώργος"}, {"Epiueto", "Παπαδόπουλος"}, {"Dieyuynsh", "Πατησίων 100"}, {"Perioxh", "Κυψέλη"}});
    add(2, {{"Epvnymia", "Pizza 100% O'Neil"}, {"Epiueto", "o'brien_Bar!"}, {"Onoma", "anna ANNA"}});
    add(3, {{"Epiueto", "Νικολάου"}, {"active", 0}});
    add(4, {{"Epiueto", "Ab"}, {"Onoma", QVariant()}});
    ASSERT_EQ(table_rows(), expected_rows(now));

    struct step {
        const char* what;
        int aa;
        QVariantMap set;
    };
    const step steps[] = {
        {"surname changed", 1, {{"Epiueto", "Παπαδοπούλου"}}},
        {"first name and address changed together", 1, {{"Onoma", "Νίκος"}, {"Dieyuynsh", "Ακαδημίας 3"}}},
        {"company name blanked", 2, {{"Epvnymia", QVariant()}}},
        {"a column the table does not keep", 2, {{"Perioxh", "Κηφισιά"}}},
        {"deactivated", 1, {{"active", 0}}},
        {"changed while inactive", 1, {{"Epiueto", "Γεωργίου"}, {"Onoma", "Νίκη"}}},
        {"activated", 3, {{"active", 1}}},
        {"activated with its surname changed", 1, {{"active", 1}, {"Epiueto", "ΓΕΩΡΓΊΟΥ"}}},
        {"active left empty", 2, {{"active", QVariant()}}},
        {"inactive, key changed", 2, {{"Aa", 20}}},
        {"deactivated again", 3, {{"active", 0}}},
        {"short text grows", 4, {{"Epiueto", "Abcd"}, {"Onoma", "Ελένη"}}},
        {"key changed", 4, {{"Aa", 40}}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        const bool was_active = is_active(now[s.aa]);
        const QSet<QString> had = rows_of(s.aa, now[s.aa]);
        change(s.aa, s.set, now[s.aa]);
        if (was_active && !is_active(now[s.aa]))
            kept[s.aa] = had;
        if (s.set.contains("Aa")) {
            // A new key: the rows under the old one go.
            now[s.set.value("Aa").toInt()] = now.take(s.aa);
            kept.remove(s.aa);
        }
        EXPECT_EQ(table_rows(), expected_rows(now, kept));
    }
    // An inactive customer's kept rows go with it.
    ASSERT_FALSE(kept.value(3).isEmpty());
    db->execSQL(R"sql(delete from "pelates" where "Aa"=3)sql");
    now.remove(3);
    EXPECT_EQ(table_rows(), expected_rows(now, kept));
    db->execSQL(R"sql(delete from "pelates")sql");
    EXPECT_TRUE(table_rows().isEmpty());
}

// The objects of the trigram section, dropped in the order that lets each go.
const char* const drop_all[] = {
    "drop trigger pelates_trigrams_ai", "drop trigger pelates_trigrams_au", "drop trigger pelates_trigrams_ad",
    "drop procedure PELATES_TRIGRAMS_FILL", "drop procedure PELATES_TRIGRAMS_LATER_FILL", "drop procedure PELATES_TRIGRAMS_HELD",
    "drop procedure PELATES_TRIGRAMS_LIST", "drop procedure PELATES_TRIGRAMS_SET", "drop procedure PELATES_TRIGRAMS_REDO",
    "drop procedure PELATES_TRIGRAMS_ADD", "drop procedure PELATES_TRIGRAMS_RANGE", "drop procedure PELATES_TRIGRAMS_OF",
    "drop table \"pelates_trigrams\"", "drop table \"pelates_trigrams_fill\"", "drop table \"pelates_trigrams_later\"",
    "drop sequence \"gen_pelates_trigrams_id\"", "drop sequence \"gen_pelates_trigrams_fill_id\"",
    "drop sequence \"gen_pelates_trigrams_later_id\"", "drop sequence \"gen_pelates_trigrams_index\""};

TEST_F(TrigramTest, EnsureMakesWhatTheDatabaseLacksAndTheStepsFillIt)
{
    QMap<int, QVariantMap> now;
    for (int aa = 1; aa <= 30; ++aa) {
        now[aa] = {{"Onoma", QStringLiteral("Μαρία %1").arg(aa)}, {"Epiueto", QStringLiteral("Νικολάου-%1").arg(aa % 7)},
                   {"Dieyuynsh", QStringLiteral("Odos %1").arg(aa)}, {"active", aa % 5 == 0 ? 0 : 1}};
        customer(aa, now[aa]);
    }
    struct case_ {
        const char* what;
        std::vector<const char*> statements;
        bool made;   // something was made (one log line)
        int step;    // customers in the first fill step
    };
    const case_ cases[] = {
        {"an ERP database without any of it", {std::begin(drop_all), std::end(drop_all)}, true, 200},
        {"stopped before the fill was done",
         {R"sql(update "pelates_trigrams_fill" set "pelaths"=12, "done"=0)sql", R"sql(delete from "pelates_trigrams" where "pelaths">12)sql"},
         false, 5},
        {"a trigger missing", {drop_all[1]}, true, 200},
        {"a trigger set inactive", {"alter trigger pelates_trigrams_ad inactive"}, true, 200},
        {"nothing missing", {}, false, 200},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* d : c.statements)
            db->executeScript(QString::fromLatin1(d) + QStringLiteral(";"));
        // Rows written while part of it was missing are taken in too.
        if (c.made)
            db->execSQL(R"sql(update "pelates" set "Onoma"='Ελένη' where "Aa"=1)sql");
        now[1]["Onoma"] = QStringLiteral("Ελένη");
        const qsizetype logged = log_lines().size();
        dm->pelates_trigrams = false;
        dm->ensure_pelates_trigrams();
        const bool fill = !c.statements.empty();
        // Until the fill is done the merge searches every customer.
        EXPECT_EQ(dm->pelates_trigrams, !fill);
        EXPECT_EQ(dm->pelates_trigrams_filling, fill);
        dm->pelates_trigrams_step_ = c.step;
        int steps = 0;
        while (dm->pelates_trigrams_filling && steps < 100) {
            dm->fill_pelates_trigrams();
            ++steps;
        }
        EXPECT_TRUE(dm->pelates_trigrams);
        EXPECT_EQ(log_lines().size() - logged, (c.made ? 1 : 0) + (fill ? 1 : 0)) << log_lines().join('\n').toStdString();
        if (c.step < 30)
            EXPECT_GT(steps, 2);
        EXPECT_EQ(table_rows(), expected_rows(now));
        if (c.statements.size() == std::size(drop_all)) {
            // Filled in one step, in trigram order: as the table is stored, each trigram's rows stand together.
            kndb::Query q(db);
            q.setSql(R"sql(select "tri", "col" from "pelates_trigrams")sql");
            q.open();
            QStringList stored;
            for (q.first(); !q.eof(); q.next())
                stored << q.field(0).asString() + QLatin1Char('|') + q.field(1).asString();
            QStringList sorted = stored;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(stored, sorted);
            EXPECT_TRUE(db->plan(q.sql().text()).contains("NATURAL"));
        }
        // And the triggers work on.
        db->execSQL(R"sql(update "pelates" set "Epiueto"='Σπύρου' where "Aa"=2)sql");
        now[2]["Epiueto"] = QStringLiteral("Σπύρου");
        EXPECT_EQ(table_rows(), expected_rows(now));
    }
}

TEST_F(TrigramTest, AFillStepMeetingARowAnotherProgramHoldsIsDoneAgainAndTheFullSearchServesMeanwhile)
{
    customer(1, {{"Onoma", "Μαρία"}, {"Epiueto", "Νικολάου"}});
    customer(2, {{"Onoma", "ΜΑΡΊΑ"}, {"Epiueto", "ΝΙΚΟΛΆΟΥ"}});
    for (const char* d : drop_all)
        db->executeScript(QString::fromLatin1(d) + QStringLiteral(";"));
    dm->ensure_pelates_trigrams();
    ASSERT_TRUE(dm->pelates_trigrams_filling);
    // A customer written after the table was made has its rows, which another program is changing now.
    customer(3, {{"Onoma", "Άννα"}, {"Epiueto", "Κώστα"}});
    auto other = erp->newConnection();
    other->connect();
    other->startTransaction();
    other->execSQL(R"sql(update "pelates" set "Onoma"='Άννη' where "Aa"=3)sql");

    EXPECT_FALSE(dm->fill_pelates_trigrams());
    EXPECT_TRUE(dm->pelates_trigrams_filling);
    EXPECT_FALSE(dm->pelates_trigrams);
    keep(1);
    EXPECT_EQ(dm->delete_duplicate_pelates_from_genquery2({}), 1);
    EXPECT_EQ(column("pelates", 2, "active").toInt(), 0);

    other->rollback();
    EXPECT_TRUE(dm->fill_pelates_trigrams());
    EXPECT_TRUE(dm->pelates_trigrams);
    EXPECT_FALSE(dm->pelates_trigrams_filling);
}

TEST_F(TrigramTest, TheIndexOfALargeTableIsMadeOnItsOwnConnectionWhileTheCallsGoOnAndAfterAnEndedRun)
{
    QMap<int, QVariantMap> now;
    for (int aa = 1; aa <= 40; ++aa) {
        now[aa] = {{"Onoma", QStringLiteral("Όνομα%1").arg(aa)}, {"Epiueto", QStringLiteral("Επώνυμο%1").arg(aa % 7)}};
        customer(aa, now[aa]);
    }
    for (const char* d : drop_all)
        db->executeScript(QString::fromLatin1(d) + QStringLiteral(";"));
    // Every table counts as large here: its index is made on a thread of its own.
    auto start = [&] {
        dm->pelates_trigrams_index_inline_rows_ = 0;
        dm->ensure_pelates_trigrams();
        ASSERT_TRUE(dm->pelates_trigrams_filling);
    };
    start();
    // Another program is saving a new customer: until it commits, its triggers' rows hold the table, and the
    // index waits for them.
    auto other = erp->newConnection();
    other->connect();
    other->startTransaction();
    other->execSQL(R"sql(insert into "pelates" ("Aa", "Onoma", "Epiueto", "active") values (100, 'Άννα', 'Κώστα', 1))sql");
    now[100] = {{"Onoma", "Άννα"}, {"Epiueto", "Κώστα"}};

    // The steps fill the table; then each call only looks at the index on its way and returns, the full
    // search serving meanwhile.
    int calls = 0;
    while (!dm->pelates_trigrams_index_ && calls < 100) {
        EXPECT_FALSE(dm->fill_pelates_trigrams());
        ++calls;
    }
    ASSERT_TRUE(dm->pelates_trigrams_index_);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(dm->fill_pelates_trigrams());
    EXPECT_TRUE(dm->pelates_trigrams_filling);
    EXPECT_FALSE(dm->pelates_trigrams);

    // The program ends while the index waits: none is left half made, and the next run makes it.
    dm.reset();
    EXPECT_EQ(db->selectValue("select count(*) from rdb$indices where rdb$index_name = 'PELATES_TRIGRAMS_TRI'").toInt(), 0);
    other->commit();
    restart_module();
    start();
    const QDeadlineTimer deadline(60000);
    while (!dm->fill_pelates_trigrams() && !deadline.hasExpired()) {
    }
    EXPECT_TRUE(dm->pelates_trigrams);
    EXPECT_FALSE(dm->pelates_trigrams_filling);
    EXPECT_FALSE(dm->pelates_trigrams_index_);
    EXPECT_TRUE(kndb::missingObjects(*db, {"index PELATES_TRIGRAMS_TRI"}).isEmpty());
    EXPECT_EQ(table_rows(), expected_rows(now));
    EXPECT_TRUE(db->plan(R"sql(select "pelaths" from "pelates_trigrams" where "tri" = 'ΑΝΝ')sql").contains("PELATES_TRIGRAMS_TRI"));
}

TEST_F(TrigramTest, AnErpOfAnEarlierVersionGetsTheListingTriggersWithoutARefillAndItsListedCustomersTheirRows)
{
    QMap<int, QVariantMap> now;
    for (int aa = 1; aa <= 20; ++aa) {
        now[aa] = {{"Onoma", QStringLiteral("Όνομα%1").arg(aa)}, {"Epiueto", QStringLiteral("Επώνυμο%1").arg(aa % 7)}};
        customer(aa, now[aa]);
    }
    // The section as an earlier version made it: triggers that write the rows whatever holds the table, no
    // list; filled, and the index not made (its connector ended while making it).
    make_earlier_section(*db, true);
    ASSERT_EQ(table_rows(), expected_rows(now));
    // Rows of no customer make it a table too large to get its index with the section.
    db->execSQL(R"sql(execute block as declare i integer = 0; begin
      while (i <= 50000) do begin
        insert into "pelates_trigrams" ("Aa", "pelaths", "col", "tri")
          values (gen_id("gen_pelates_trigrams_id", 1), -2 - :i, 1, mod(:i, 997));
        i = i + 1; end end)sql");
    const QSet<QString> before = table_rows();

    dm->ensure_pelates_trigrams();
    EXPECT_TRUE(dm->pelates_trigrams_filling);
    EXPECT_FALSE(dm->pelates_trigrams);
    // Not filled again: the rows are those the earlier version wrote.
    EXPECT_EQ(db->selectValue(R"sql(select "done" from "pelates_trigrams_fill")sql").toInt(), 1);
    EXPECT_EQ(table_rows(), before);

    // Until the index is made, another program's saves only list their customers: a new one, a changed one,
    // one deleted while listed, one whose key changed.
    auto other = erp->newConnection();
    other->connect();
    other->execSQL(R"sql(insert into "pelates" ("Aa", "Onoma", "Epiueto", "active") values (30, 'Άννα', 'Κώστα', 1))sql");
    now[30] = {{"Onoma", "Άννα"}, {"Epiueto", "Κώστα"}};
    other->execSQL(R"sql(update "pelates" set "Onoma" = 'Ελένη' where "Aa" = 3)sql");
    now[3]["Onoma"] = QStringLiteral("Ελένη");
    other->execSQL(R"sql(insert into "pelates" ("Aa", "Onoma", "Epiueto", "active") values (31, 'Σβήνεται', 'Τώρα', 1))sql");
    other->execSQL(R"sql(delete from "pelates" where "Aa" in (31, 5))sql");
    now.remove(5);
    other->execSQL(R"sql(update "pelates" set "Aa" = 40 where "Aa" = 6)sql");
    now[40] = now.take(6);
    EXPECT_EQ(table_rows(), before);
    EXPECT_GT(db->selectValue(R"sql(select count(*) from "pelates_trigrams_later")sql").toInt(), 0);

    // The index made, the listed customers get their rows; then the triggers write them at once again.
    const QDeadlineTimer deadline(60000);
    while (!dm->fill_pelates_trigrams() && !deadline.hasExpired()) {
    }
    EXPECT_TRUE(dm->pelates_trigrams);
    db->execSQL(R"sql(delete from "pelates_trigrams" where "pelaths" < 0)sql");
    EXPECT_EQ(table_rows(), expected_rows(now));
    EXPECT_EQ(db->selectValue(R"sql(select count(*) from "pelates_trigrams_later")sql").toInt(), 0);
    other->execSQL(R"sql(update "pelates" set "Epiueto" = 'Μετά' where "Aa" = 30)sql");
    now[30]["Epiueto"] = QStringLiteral("Μετά");
    EXPECT_EQ(table_rows(), expected_rows(now));
    EXPECT_EQ(db->selectValue(R"sql(select count(*) from "pelates_trigrams_later")sql").toInt(), 0);

    // A customer listed later (a lock met) sends the next posting's look back to filling, until its rows are
    // written.
    other->execSQL(R"sql(insert into "pelates_trigrams_later" ("Aa", "pelaths") values (-1, 30))sql");
    dm->ensure_pelates_trigrams();
    EXPECT_TRUE(dm->pelates_trigrams_filling);
    EXPECT_FALSE(dm->pelates_trigrams);
    EXPECT_TRUE(dm->fill_pelates_trigrams());
    EXPECT_EQ(table_rows(), expected_rows(now));
}

TEST_F(TrigramTest, AnIndexMarkLeftByAConnectorThatEndedIsClearedByTheNextOneAndTheNarrowedSearchServes)
{
    QMap<int, QVariantMap> now;
    for (int aa = 1; aa <= 10; ++aa) {
        now[aa] = {{"Onoma", QStringLiteral("Όνομα%1").arg(aa)}, {"Epiueto", QStringLiteral("Επώνυμο%1").arg(aa)}};
        customer(aa, now[aa]);
    }
    dm->ensure_pelates_trigrams();
    ASSERT_TRUE(dm->pelates_trigrams);
    // The connector made the index and ended (or lost its connection) before it cleared the mark.
    db->selectValue(R"sql(select gen_id("gen_pelates_trigrams_index", datediff(second from timestamp '2000-01-01 00:00:00'
                          to current_timestamp) - gen_id("gen_pelates_trigrams_index", 0)) from rdb$database)sql");
    auto other = erp->newConnection();
    other->connect();
    other->execSQL(R"sql(insert into "pelates" ("Aa", "Onoma", "Epiueto", "active") values (20, 'Άννα', 'Κώστα', 1))sql");
    now[20] = {{"Onoma", "Άννα"}, {"Epiueto", "Κώστα"}};
    ASSERT_EQ(db->selectValue(R"sql(select count(*) from "pelates_trigrams_later")sql").toInt(), 1) << "the mark holds the saves";

    restart_module();
    dm->ensure_pelates_trigrams();
    EXPECT_EQ(db->selectValue(R"sql(select gen_id("gen_pelates_trigrams_index", 0) from rdb$database)sql").toLongLong(), 0);
    // The customer listed meanwhile gets its rows; then saves write their rows at once and the search goes
    // through the table.
    const QDeadlineTimer deadline(60000);
    while (!dm->pelates_trigrams && !deadline.hasExpired())
        dm->fill_pelates_trigrams();
    ASSERT_TRUE(dm->pelates_trigrams);
    other->execSQL(R"sql(insert into "pelates" ("Aa", "Onoma", "Epiueto", "active") values (21, 'Ελένη', 'Πάνου', 1))sql");
    now[21] = {{"Onoma", "Ελένη"}, {"Epiueto", "Πάνου"}};
    other->execSQL(R"sql(update "pelates" set "Onoma" = 'Μαρία' where "Aa" = 2)sql");
    now[2]["Onoma"] = QStringLiteral("Μαρία");
    EXPECT_EQ(db->selectValue(R"sql(select count(*) from "pelates_trigrams_later")sql").toInt(), 0);
    EXPECT_EQ(table_rows(), expected_rows(now));
    dm->ensure_pelates_trigrams();
    EXPECT_TRUE(dm->pelates_trigrams);
    EXPECT_FALSE(dm->pelates_trigrams_filling);
}

// An ERP of an earlier version whose connector logs in as CONN, a user that once made the section (then with
// ALTER ANY TABLE) and now may make tables, sequences and procedures but may not alter "pelates": the new objects
// are made, the triggers stay as they were. Each run tries them again and says why it fails; once the right is
// given again, they are replaced without a refill.
TEST_F(TrigramTest, OutdatedTriggersAreMadeAgainAtEachStartAndAMissingRightIsSaid)
{
    for (const char* d : drop_all)
        db->executeScript(QString::fromLatin1(d) + QStringLiteral(";"));
    QStringList grants = {"grant create table to user CONN", "grant create procedure to user CONN",
                          "grant create sequence to user CONN", "grant alter any table to user CONN"};
    for (const auto& [list, grant] : {std::pair{"select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0",
                                                "grant all on \"%1\" to user CONN"},
                                      std::pair{"select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0",
                                                "grant execute on procedure \"%1\" to user CONN"},
                                      std::pair{"select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0",
                                                "grant usage on sequence \"%1\" to user CONN"}}) {
        kndb::Query q(db);
        q.setSql(QString::fromLatin1(list));
        q.open();
        for (q.first(); !q.eof(); q.next())
            grants << QString::fromLatin1(grant).arg(q.field(0).asString());
    }
    for (const QString& g : grants)
        db->execSQL(g);
    auto start_as_conn = [&] {
        restart_module();
        dm->EDatabase->disconnect();
        dm->EDatabase->setUsername(QStringLiteral("CONN"));
        dm->EDatabase->connect();
        dm->ensure_pelates_trigrams();
    };
    // The earlier version's section, made by CONN: triggers that write the rows whatever holds the table, no list.
    start_as_conn();
    for (const QDeadlineTimer made(60000); !dm->pelates_trigrams && !made.hasExpired();)
        dm->fill_pelates_trigrams();
    ASSERT_TRUE(dm->pelates_trigrams);
    kndb::Connection& conn = *dm->EDatabase;
    make_earlier_section(conn, false);
    QMap<int, QVariantMap> now;
    for (int aa = 1; aa <= 10; ++aa) {
        now[aa] = {{"Onoma", QStringLiteral("Όνομα%1").arg(aa)}, {"Epiueto", QStringLiteral("Επώνυμο%1").arg(aa)}};
        customer(aa, now[aa]);
    }
    db->execSQL("revoke alter any table from user CONN");
    const QSet<QString> rows = table_rows();
    ASSERT_EQ(rows, expected_rows(now));
    auto outdated = [&] {
        return db->selectValue(R"sql(select count(*) from rdb$triggers where rdb$trigger_name starting with 'PELATES_TRIGRAMS_A'
                                     and rdb$trigger_source not containing 'PELATES_TRIGRAMS_HELD')sql")
            .toInt();
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        start_as_conn();
        EXPECT_FALSE(dm->pelates_trigrams);
        EXPECT_FALSE(dm->pelates_trigrams_filling);
        EXPECT_EQ(outdated(), 3);
        ASSERT_EQ(boxes->records().size(), 1);
        EXPECT_TRUE(boxes->records().first().text.contains("ALTER on the table \"pelates\"")) << boxes->records().first().text.toStdString();
        EXPECT_TRUE(boxes->records().first().text.contains("CONN")) << boxes->records().first().text.toStdString();
        const QStringList log = log_lines();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& l) { return l.contains("ALTER on the table"); }), 1);
        // Said once a run: the next posting's look passes over it.
        dm->ensure_pelates_trigrams();
        EXPECT_EQ(boxes->records().size(), 1);
        boxes->clear();
    }
    EXPECT_TRUE(kndb::missingObjects(*db, {"table pelates_trigrams_later", "procedure PELATES_TRIGRAMS_HELD"}).isEmpty());

    db->execSQL("grant alter any table to user CONN");
    start_as_conn();
    EXPECT_EQ(outdated(), 0);
    EXPECT_EQ(db->selectValue(R"sql(select "done" from "pelates_trigrams_fill")sql").toInt(), 1);
    EXPECT_EQ(table_rows(), rows);
    const QDeadlineTimer deadline(60000);
    while (!dm->pelates_trigrams && !deadline.hasExpired())
        dm->fill_pelates_trigrams();
    EXPECT_TRUE(dm->pelates_trigrams);
    dm->EDatabase->execSQL(R"sql(update "pelates" set "Onoma" = 'Μαρία' where "Aa" = 2)sql");
    now[2]["Onoma"] = QStringLiteral("Μαρία");
    EXPECT_EQ(table_rows(), expected_rows(now));
}

// ---- the narrowed search against the full one -------------------------------------------------------------

// Texts made of pieces that share trigrams often, in both cases and both alphabets, with accents, final
// sigma, wildcard and escape characters, marks, blanks and digits.
class text_maker {
public:
    explicit text_maker(unsigned seed) : rng_(seed) {}
    QString text(int max_words)
    {
        static const QStringList pieces = {
            "πα", "ΠΑ", "πά", "Πα", "δο", "ΔΌ", "δό", "που", "ΠΟΎ", "λος", "ΛΟΣ", "λου", "ς", "σ", "Σ", "ΐ", "ΰ", "ϊ",
            "ά", "Ά", "ή", "ώ", "νι", "ΝΙ", "κο", "Κο", "pa", "PA", "Pa", "do", "DO", "pou", "los", "LOS", "ni",
            "ko", "%", "_", "!", "!%", "%%", "-", "'", ".", "1", "12", "0", "a", "A", "é", "É"};
        std::uniform_int_distribution<int> words(1, max_words), parts(1, 4), piece(0, int(pieces.size()) - 1);
        QStringList out;
        for (int w = words(rng_); w > 0; --w) {
            QString word;
            for (int p = parts(rng_); p > 0; --p)
                word += pieces[piece(rng_)];
            out << word;
        }
        return out.join(QLatin1Char(' '));
    }
    // The text as a shop may type it again: cases changed, cut at either end, or as it was.
    QString variant(const QString& t)
    {
        std::uniform_int_distribution<int> kind(0, 4);
        switch (kind(rng_)) {
        case 0:
            return t.toUpper();
        case 1:
            return t.toLower();
        case 2:
            return t.size() > 6 ? t.mid(1, t.size() - 2) : t;
        case 3:
            return QStringLiteral("x") + t + QStringLiteral(" 2");
        default:
            return t;
        }
    }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
};

QSet<int> found_keys(kndb::Connection& c, const dbcalc::statement& s)
{
    kndb::Query q(&c);
    q.setSql(s.text());
    for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
        q.paramByName(it.key()).setValue(it.value());
    q.open();
    QSet<int> out;
    for (q.first(); !q.eof(); q.next())
        out << q.fieldByName("Aa").asInteger();
    return out;
}

TEST_F(TrigramTest, NarrowedSearchFindsExactlyTheRowsOfTheFullSearch)
{
    const unsigned seed = 20240611;
    text_maker make(seed);
    const char* const columns[] = {"Onoma", "Epiueto", "Epvnymia", "Dieyuynsh", "Perioxh", "Afm"};
    std::vector<QVariantMap> people;
    {
        kndb::Transaction tx(*db);
        for (int aa = 1; aa <= 400; ++aa) {
            QVariantMap c{{"Onoma", make.text(2)}, {"Epiueto", make.text(2)}, {"Dieyuynsh", make.text(3)},
                          {"Perioxh", make.text(1)}, {"active", make.chance(90) ? 1 : 0}};
            if (make.chance(30))
                c.insert("Epvnymia", make.text(3));
            if (make.chance(30))
                c.insert("Afm", QString::number(100000 + make.below(900000)));
            // Regulars: the same person typed again.
            if (!people.empty() && make.chance(40)) {
                c = people[size_t(make.below(int(people.size())))];
                for (const char* col : columns)
                    if (c.contains(col) && make.chance(50))
                        c.insert(col, make.variant(c.value(col).toString()));
            }
            people.push_back(c);
            customer(aa, c);
        }
        tx.commit();
    }
    dm->ensure_pelates_trigrams();
    ASSERT_TRUE(dm->pelates_trigrams);
    ASSERT_FALSE(dm->pelates_trigram_counts.isEmpty());
    // After the fill, as merges do: customers made inactive (keeping their rows), changed while inactive
    // (their rows no longer their texts), and active again.
    for (int aa = 1; aa <= 400; ++aa) {
        QVariantMap& c = people[size_t(aa - 1)];
        QVariantMap set;
        if (is_active(c) && make.chance(15))
            set.insert("active", 0);
        else if (!is_active(c) && make.chance(50))
            set.insert("Epiueto", make.text(2));
        if (!set.isEmpty() && make.chance(30))
            set.insert("Onoma", make.text(1));
        if (!is_active(c) && !set.contains("active") && make.chance(20))
            set.insert("active", 1);
        change(aa, set, c);
    }

    int narrowed_cases = 0, with_rows = 0, cases = 0;
    for (int i = 0; i < 300; ++i) {
        QVariantMap k;
        if (make.chance(60)) {
            k = people[size_t(make.below(int(people.size())))];
            for (const char* col : columns)
                if (k.contains(col) && make.chance(40))
                    k.insert(col, make.variant(k.value(col).toString()));
        } else {
            k = {{"Onoma", make.text(2)}, {"Epiueto", make.text(1)}, {"Dieyuynsh", make.text(2)}};
            if (make.chance(30))
                k.insert("Epvnymia", make.text(2));
        }
        for (const char* col : columns)
            if (make.chance(15))
                k.remove(col);
        k.insert("Aa", make.below(400) + 1);
        const dbcalc::map_record K(k);
        std::vector<dbcalc::like_condition> conditions;
        const std::optional<dbcalc::statement> full = dbcalc::merge_search(K, {}, &conditions);
        if (!full)
            continue;
        ++cases;
        // By every trigram, and by the rarest of each column as the merge narrows.
        const std::optional<dbcalc::statement> narrowed = dbcalc::narrowed_search(*full, conditions);
        const std::optional<dbcalc::statement> rarest =
            dbcalc::narrowed_search(*full, conditions, &dm->pelates_trigram_counts);
        ASSERT_EQ(bool(narrowed), bool(rarest));
        if (!narrowed)
            continue;
        ++narrowed_cases;
        const QSet<int> want = found_keys(*db, *full);
        with_rows += !want.isEmpty();
        for (const dbcalc::statement* s : {&*narrowed, &*rarest})
            ASSERT_EQ(found_keys(*db, *s), want) << "seed " << seed << ", case " << i << "\n" << s->text().toStdString();
    }
    // The cases must have tried something: most searches narrowed, many of them finding customers.
    EXPECT_GT(narrowed_cases, cases * 2 / 3);
    EXPECT_GT(with_rows, 40);
}

TEST(NarrowedSearch, LiteralRunsAndFallBack)
{
    struct run_case {
        const char* pattern;
        QStringList runs;
    };
    const run_case runs[] = {
        {"%ΠΑΠΑ%ΔΟΣ%", {"ΠΑΠΑ", "ΔΟΣ"}},
        {"%O_Neil%&%Sons%100!%%", {"O", "Neil", "&", "Sons", "100%"}},
        {"ab!!c!_d", {"ab!c_d"}},
        {"%%__", {}},
        {"12 Main", {"12 Main"}},
        {"x!", {"x!"}},
    };
    for (const run_case& c : runs)
        EXPECT_EQ(dbcalc::like_literal_runs(QString::fromUtf8(c.pattern)), c.runs) << c.pattern;

    EXPECT_EQ(dbcalc::trigram_column("Epiueto"), 1);
    EXPECT_EQ(dbcalc::trigram_column("Dieyuynsh"), 4);
    EXPECT_EQ(dbcalc::trigram_column("Perioxh"), 0);

    // No run of three characters in a kept column: no narrowing.
    std::vector<dbcalc::like_condition> conditions;
    const auto s = dbcalc::merge_search(
        dbcalc::map_record(QVariantMap{{"Aa", 1}, {"Epiueto", "Ab Cd Ef"}, {"Perioxh", "Kifisia"}}), {}, &conditions);
    ASSERT_TRUE(s);
    EXPECT_FALSE(dbcalc::narrowed_search(*s, conditions));
    // The narrowed search reads the customer's own columns only.
    conditions.clear();
    const auto t = dbcalc::merge_search(dbcalc::map_record(QVariantMap{{"Aa", 1}, {"Epiueto", "Papadopoulos"}}), {}, &conditions);
    ASSERT_TRUE(t);
    const auto n = dbcalc::narrowed_search(*t, conditions);
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->text().contains("select \"pelates\".* from")) << n->text().toStdString();
    EXPECT_FALSE(n->text().contains("Papadopoulos"));
    // The column's number is bound too.
    EXPECT_EQ(n->params.value("col_1"), QVariant(1));
    EXPECT_FALSE(n->text().contains("\"col\"=1")) << n->text().toStdString();
}

} // namespace
