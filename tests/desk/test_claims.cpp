// A claim's record in the ERP decides what a desk that died in its claim prints at its next start: its tickets
// exactly when its claim committed, whatever another desk on the same ERP did with the lines meanwhile.
#include "desk/core/print_flow.h"
#include "desk/core/ticket_store.h"

#include "tests/support/erp_fixture.h"
#include "platform/db/script_objects.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

const char* grammes_krathseis_sql();

namespace {

class ClaimRecords : public kntest::ErpTest {
protected:
    void SetUp() override
    {
        ErpTest::SetUp();
        other = erp->newConnection();
        other->connect();
    }
    void TearDown() override
    {
        other.reset();
        ErpTest::TearDown();
    }
    // Two pending lines of one sale, their keys.
    QList<qint64> lines()
    {
        QList<qint64> keys;
        for (int i = 0; i < 2; ++i) {
            const qint64 aa = db->selectValue(R"(select gen_id("gen_grammes_id", 1) from RDB$DATABASE)").toLongLong();
            db->execSQL(R"(insert into "grammes" ("Aa", "Aapar", "PerigrafhEidoys", "Posothta") values (:aa, 1, 'x', 1))",
                        {{"aa", aa}});
            keys << aa;
        }
        return keys;
    }
    int pending(const QList<qint64>& keys) { return desk::any_pending(*db, keys) ? 1 : 0; }
    int records() { return db->selectValue(R"(select count(*) from "grammes_krathseis")").toInt(); }
    static desk::pending_ticket ticket(const QList<qint64>& keys, const QString& claim)
    {
        desk::pending_ticket t;
        t.document = 1;
        t.station = 1;
        t.title = QStringLiteral("Κουζίνα");
        t.printer = QStringLiteral("Kitchen");
        t.lines = keys;
        t.claim = claim;
        return t;
    }
    std::unique_ptr<kndb::Connection> other;   // another desk's connection to the same ERP
};

// Desk A claims two lines, records the claim, keeps its ticket and then either commits or does not (it died: the
// ERP rolls its transaction back), never confirming the entry; desk B may claim the lines meanwhile. A's store,
// looked at again, prints the ticket exactly when A's claim committed, and no record stays behind.
TEST_F(ClaimRecords, AKeptTicketPrintsExactlyWhenItsClaimCommitted)
{
    struct row {
        const char* what;
        bool committed;
        bool other_desk;
        size_t printed;
    };
    for (const row& r : {row{"committed", true, false, 1}, row{"committed, another desk looked too", true, true, 1},
                         row{"rolled back", false, false, 0},
                         row{"rolled back, another desk printed the lines", false, true, 0}}) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        desk::ticket_store store(dir.filePath(QStringLiteral("pending")));
        const QList<qint64> keys = lines();
        const QString claim = desk::new_claim_id();
        std::unique_ptr<desk::ticket_store::claim> kept;
        {
            kndb::Transaction tx(*db);
            ASSERT_EQ(desk::claim_lines(*db, keys).size(), 2);
            desk::record_claim(*db, claim);
            std::vector<desk::pending_ticket> tickets{ticket(keys, claim)};
            kept = store.write_claim(tickets);
            if (r.committed)
                tx.commit();
        }
        kept->leave();
        int b_claimed = 0;
        if (r.other_desk) {
            kndb::Transaction tx(*other);
            b_claimed = int(desk::claim_lines(*other, keys).size());
            tx.commit();
        }
        EXPECT_EQ(b_claimed, r.other_desk && !r.committed ? 2 : 0);
        EXPECT_EQ(pending(keys), r.committed || r.other_desk ? 0 : 1);

        desk::ticket_store again(store.folder());   // A started again
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::vector<desk::pending_ticket> ready =
            again.ready([&](const desk::pending_ticket& t) { return desk::claim_committed(*other, t, true, now); });
        EXPECT_EQ(ready.size(), r.printed);
        EXPECT_EQ(again.count(), int(r.printed));
        QStringList done = again.take_settled_claims();
        EXPECT_EQ(done, r.committed ? QStringList{claim} : QStringList{});
        desk::forget_claims(*db, done);
        EXPECT_TRUE(done.isEmpty());
        EXPECT_EQ(records(), 0);
    }
}

// A claim whose commit is still under way at the server when the desk looks again (its connection failed while the
// commit was sent, and the desk reconnected): the record is not visible yet, but the claim may still commit. The
// entry waits while the claim's transaction holds the lines, and prints once the commit has gone through.
TEST_F(ClaimRecords, AClaimStillCommittingIsNotTakenForOneThatDidNot)
{
    QTemporaryDir dir;
    desk::ticket_store store(dir.filePath(QStringLiteral("pending")));
    const QList<qint64> keys = lines();
    const QString claim = desk::new_claim_id();
    auto look = [&] {
        desk::ticket_store again(store.folder());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return again.ready([&](const desk::pending_ticket& t) { return desk::claim_committed(*other, t, true, now); })
            .size();
    };
    {
        kndb::Transaction tx(*db);
        ASSERT_EQ(desk::claim_lines(*db, keys).size(), 2);
        desk::record_claim(*db, claim);
        std::vector<desk::pending_ticket> tickets{ticket(keys, claim)};
        std::unique_ptr<desk::ticket_store::claim> kept = store.write_claim(tickets);
        kept->leave();
        EXPECT_EQ(look(), 0u);
        EXPECT_EQ(store.count(), 1) << "the entry of a claim not yet settled is gone";
        tx.commit();
    }
    EXPECT_EQ(pending(keys), 0);
    EXPECT_EQ(look(), 1u) << "the lines are printed and their ticket is lost";
}

// Without its record the lines decide: for an entry kept by an earlier version (no claim id), while the ERP has
// no table of claims, and for an entry older than a record lives. Otherwise a missing record means no commit.
TEST_F(ClaimRecords, WithoutARecordTheClaimDidNotCommitUnlessItCouldNotHaveOne)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct row {
        const char* what;
        bool with_id;
        bool records;
        int days_old;
        bool recorded;
        bool lines_printed;
        bool committed;
    };
    for (const row& r : {
             row{"recorded", true, true, 0, true, true, true},
             row{"no record, lines printed by another desk", true, true, 0, false, true, false},
             row{"no record, lines pending", true, true, 0, false, false, false},
             row{"no record, 28 days old, lines printed", true, true, 28, false, true, false},
             row{"no record, 30 days old, lines printed", true, true, 30, false, true, true},
             row{"no record, 30 days old, lines pending", true, true, 30, false, false, false},
             row{"no claim id, lines printed", false, true, 0, false, true, true},
             row{"no claim id, lines pending", false, true, 0, false, false, false},
             row{"no table of claims, lines printed", true, false, 0, false, true, true},
             row{"no table of claims, lines pending", true, false, 0, false, false, false},
         }) {
        SCOPED_TRACE(r.what);
        const QList<qint64> keys = lines();
        if (r.lines_printed)
            desk::claim_lines(*db, keys);
        desk::pending_ticket t = ticket(keys, r.with_id ? desk::new_claim_id() : QString());
        t.written = r.with_id ? now.addDays(-r.days_old) : QDateTime();
        if (r.recorded)
            desk::record_claim(*db, t.claim);
        EXPECT_EQ(desk::claim_committed(*other, t, r.records, now), r.committed);
    }
}

// Records that a crash left behind go after 30 days; ids are 128 random bits, never twice.
TEST_F(ClaimRecords, OldRecordsAgeOutAndIdsAreNew)
{
    const QString fresh = desk::new_claim_id(), old = desk::new_claim_id();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(fresh).hasMatch()) << fresh.toStdString();
    desk::record_claim(*db, fresh);
    db->execSQL(R"(insert into "grammes_krathseis" ("Aa", "claim", "stamp")
                   values (gen_id("gen_grammes_krathseis_id", 1), :c, dateadd(-31 day to current_timestamp)))",
                {{"c", old}});
    EXPECT_EQ(desk::age_out_claims(*other), 1);
    EXPECT_EQ(db->selectValue(R"(select "claim" from "grammes_krathseis")").toString(), fresh);
}

// An ERP database without the table (a shop's own, older than the desk's claims) gets it before the first claim.
TEST_F(ClaimRecords, TheTableIsMadeInAnErpThatLacksIt)
{
    const QStringList objects = kndb::scriptObjects(QString::fromUtf8(grammes_krathseis_sql()));
    ASSERT_EQ(objects.size(), 2);
    db->execSQL(R"(drop table "grammes_krathseis")");
    db->execSQL(R"(drop sequence "gen_grammes_krathseis_id")");
    ASSERT_EQ(kndb::missingObjects(*db, objects), objects);
    EXPECT_EQ(desk::ensure_claim_table(*other), objects);
    EXPECT_TRUE(kndb::missingObjects(*db, objects).isEmpty());
    EXPECT_TRUE(desk::ensure_claim_table(*other).isEmpty());
}

} // namespace
