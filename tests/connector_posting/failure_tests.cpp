// Orders that cannot be posted, failures in the middle of a posting, and rows held by another program: the
// ERP stays as it was, the staged order stays with its reason, the other orders go on.
#include "tests/connector_posting/posting_fixture.h"

using namespace kntest_posting;
using posting::outcome;

namespace {

// The ERP's rows that a posting touches, as text, to compare before and after.
QString erp_state(connector_rig& rig)
{
    // Pairs each table a posting writes with the columns to compare; every table listed needs an
    // "Aa" column, since the query orders by it.
    struct table_cols {
        const char* table;
        const char* columns;
    } tables[] = {
        {"pelates", "\"Aa\", \"Kvdikos\", \"active\", \"Tk\", \"Kinhto\", \"Thlefvno\", \"Polh\""},
        {"poleis", "\"Aa\", \"Onomasia\""},
        {"apouhkh", "\"Aa\", \"Kvdikos\", \"Perigrafh\""},
        {"eidhpar", "\"Aa\", \"Ariumos\""},
        {"pvlhseis", "\"Aa\", \"Parastatiko\", \"Ariumospar\", \"Kvdikospelath\", \"Sxetika\", \"synolo_\""},
        {"grammes", "\"Aa\", \"Aapar\", \"PerigrafhEidoys\", \"Posothta\""},
        {"history", "\"Aa\", \"id\", \"type\""},
    };
    // Each table's name on its own line, then one line per row, so any added, removed or changed
    // row changes the string.
    QString out;
    for (const table_cols& t : tables) {
        kndb::Query q(&rig.erp());
        // Ordering by "Aa" makes the text the same whenever the rows are the same, so two
        // snapshots can be compared as strings.
        q.setSql(QStringLiteral("select %1 from \"%2\" order by \"Aa\"").arg(QLatin1String(t.columns), QLatin1String(t.table)));
        q.open();
        out += QLatin1String(t.table) + QStringLiteral(":\n");
        for (q.first(); !q.eof(); q.next()) {
            QStringList vals;
            // Fields are joined with '|', and a null field is written as the word null so it does
            // not look like an empty value.
            for (kndb::Field* f : q.fields())
                vals << (f->isNull() ? QStringLiteral("null") : f->asString());
            out += vals.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

// A plain order that should always post, staged beside each bad one to show the others go on; its
// customer name is new, so posting it adds one customer.
printout::staged_order good_order(int id)
{
    return order("EF", id, "Καλή Παραγγελία", {line("Σουβλάκι", 1, 3.72)}, "efood");
}

} // namespace

TEST_F(PostingTest, OrdersThatCannotBePostedAreSetAsideWithTheirReasonAndTheOthersGoOn)
{
    // One way to spoil a posting: make_bad changes either the staged order or the settings, and
    // reason is text the order's note must contain.
    struct bad_case {
        const char* what;
        std::function<void(printout::staged_order&, posting::posting_settings&)> make_bad;
        const char* reason;        // part of the note
        bool others_post;          // false: a setting that no order can be posted with
    };
    // Only the last two cases spoil the settings, so there neither order can be posted.
    const bad_case cases[] = {
        {"no lines", [](auto& o, auto&) { o.lines.clear(); }, "no lines", true},
        {"store not in the table", [](auto& o, auto&) { set(o.row, "shopid", "Άγνωστο"); }, "not in the store table", true},
        {"document type not in the ERP",
         [](auto& o, auto& s) {
             // A store that maps to document type 99, which the ERP does not have.
             s.stores << posting::store_row{"ghost", "99"};
             set(o.row, "shopid", "ghost");
         },
         "document type 99", true},
        {"document type not a number",
         [](auto& o, auto& s) {
             // A store whose document type cannot be read as a whole number.
             s.stores << posting::store_row{"bad", "x5"};
             set(o.row, "shopid", "bad");
         },
         "not a whole number", true},
        {"item code not a number", [](auto& o, auto&) { set(o.lines[0].row, "itemcode", "abc"); }, "item code", true},
        {"payment not a number", [](auto& o, auto&) { set(o.row, "d_nomos", "card"); }, "payment", true},
        {"no order number", [](auto& o, auto&) { set(o.row, "id", QVariant()); }, "order number", true},
        {"zip too long", [](auto& o, auto&) { set(o.row, "d_zip", QString(60, u'1')); }, "\"Tk\"", true},
        {"add-on item missing, order with options",
         [](auto& o, auto& s) {
             // An add-on item code the ERP does not have, together with an add-on on the line that
             // needs it.
             s.addon_id = "999";
             o.lines[0].addons << row({{"optionname", "Έξτρα"}, {"optionvalue", 1}});
         },
         "addon ID", true},
        {"relation not a number", [](auto&, auto& s) { s.customer_relation = "8a"; }, "relation ID", false},
        {"subcategory not a number", [](auto&, auto& s) { s.auto_product_subcat = "x"; }, "subcategory", false},
    };
    // Kept so that each case starts from the fixture's own settings again, not from the previous
    // case's spoiled ones.
    const posting::posting_settings defaults = rig->settings;
    int id = 1000;
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Staged orders left by the previous case are cleared, so the staged counts below cover
        // only this case's pair.
        rig->proxdb().execSQL("delete from \"orders\"");
        rig->settings = defaults;
        auto bad = order("EF", ++id, "Κακή Παραγγελία", {line("Πίτσα", 1, 12.4)}, "efood");
        c.make_bad(bad, rig->settings);
        const qint64 bad_aa = rig->stage(bad);
        const qint64 good_aa = rig->stage(good_order(++id));
        const QString before = erp_state(*rig);
        const qint64 customers = rig->erp_count("\"pelates\"");

        // A single tick has to record the bad order's reason and still reach the good order staged
        // after it.
        const posting::result r = rig->tick();
        EXPECT_TRUE(rig->poster.note(bad_aa).contains(QString::fromUtf8(c.reason))) << rig->poster.note(bad_aa).toStdString();
        if (c.others_post) {
            ASSERT_EQ(outcome::posted, r.what);
            EXPECT_EQ(good_aa, r.order_aa);
            EXPECT_EQ(customers + 1, rig->erp_count("\"pelates\""));
        } else {
            // With a setting that no order can use, both orders get the reason in their notes and
            // the ERP must not change at all.
            EXPECT_EQ(outcome::nothing, r.what);
            EXPECT_TRUE(rig->poster.note(good_aa).contains(QString::fromUtf8(c.reason)));
            EXPECT_EQ(before, erp_state(*rig));
        }
        // Counts the good order's sale: 1 when it was posted; when it was refused the count is 0
        // and the added 1 makes the check still read 1.
        EXPECT_EQ(1, rig->erp_count("\"pvlhseis\" where \"Sxetika\" = :s", {{"s", QString("EF%1").arg(id)}}) +
                         (c.others_post ? 0 : 1));

        // Tried again, still nothing written for it.
        const QString after = erp_state(*rig);
        // A second tick posts nothing: the bad order is refused again, and the good one is either
        // already posted or still blocked by the settings.
        EXPECT_EQ(outcome::nothing, rig->tick().what);
        EXPECT_EQ(after, erp_state(*rig));
        EXPECT_FALSE(rig->poster.note(bad_aa).isEmpty());
        // One order left when the good one went through, two when neither could post.
        EXPECT_EQ(1 + (c.others_post ? 0 : 1), rig->staged_count("orders"));
        // A refused order leaves the posting timer running, unlike the database error in the test
        // further down, which switches it off.
        EXPECT_TRUE(rig->timer_on);
    }
}

TEST_F(PostingTest, ALineWhoseConfiguredItemTheErpLacksIsPostedWithoutItem)
{
    // unit_id and addon_id are the configured items that the ERP lacks in each case; itemcode is
    // the code the staged line carries.
    struct missing_case {
        const char* what;
        const char* unit_id;
        const char* addon_id;
        const char* itemcode;
    } cases[] = {
        {"product item missing", "999", "1000", "0"},
        {"add-on item missing for an add-on line", "1", "999", "-1"},
    };
    int id = 600;
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.what);
        rig->settings.unit_id = c.unit_id;
        rig->settings.addon_id = c.addon_id;
        rig->settings.auto_product_subcat = "5";   // no item is matched by name or created either
        // Item count before the posting, to show that no item was created for the line.
        const qint64 items = rig->erp_count("\"apouhkh\"");
        rig->stage(order("EF", ++id, "Α Β", {line("Πίτσα Μαργαρίτα", 2, 12.40, {}, c.itemcode)}, "efood"));
        const posting::result r = rig->tick();
        ASSERT_EQ(outcome::posted, r.what);
        const QList<QVariantMap> lines = erp_rows("select * from \"grammes\" where \"Aapar\" = :aa", {{"aa", r.sale_aa}});
        ASSERT_EQ(1, lines.size());
        // The line keeps no item, item code, unit or VAT, but it does keep the printout's
        // description, quantity and price.
        for (const char* column : {"Eidos", "KvdikosEidoys", "Monada", "fpa_"})
            EXPECT_TRUE(lines[0][column].isNull()) << column;
        EXPECT_EQ(QVariant("Πίτσα Μαργαρίτα"), lines[0]["PerigrafhEidoys"]);
        EXPECT_DOUBLE_EQ(2, lines[0]["Posothta"].toDouble());
        EXPECT_NEAR(12.40, lines[0]["Timh"].toDouble(), 1e-9);
        EXPECT_EQ(10, lines[0]["order"].toInt());
        EXPECT_EQ(items, rig->erp_count("\"apouhkh\""));
        EXPECT_EQ(0, rig->staged_count("orders"));
    }
}

TEST_F(PostingTest, AnOrderWithoutDateIsPostedWithTheTimeOfPosting)
{
    // The good order with its submit date cleared.
    auto o = good_order(5);
    set(o.row, "dt_submit_date", QVariant());
    rig->stage(o);
    // The window is widened by a second on each side so the check does not depend on the clock
    // moving between reading the time and posting.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const posting::result r = rig->tick();
    ASSERT_EQ(outcome::posted, r.what);
    const QDateTime at = rig->erp_value("select \"Hmeromhnia\" from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}}).toDateTime();
    EXPECT_GE(at, before);
    EXPECT_LE(at, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(PostingTest, AFailureInTheMiddleLeavesTheErpAsItWasAndTheOrderStaged)
{
    // What the posting writes before the lines: a merge into the demo's E1000, a new city, a created item.
    rig->settings.auto_product_subcat = "5";
    // The second line's quantity of 150 breaks the check added below, and only once the customer,
    // merge, city and item have already been written.
    auto o = order("EF", 4242, "ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ",
                   {line("Καινούργιο πιάτο", 1, 12.4, {"Νέα επιλογή"}), line("Πολλά ποτήρια", 150, 1.24)}, "efood");
    set(o.row, "d_city", "Κυψέλη");   // not a city of the demo yet
    const qint64 aa = rig->stage(o);
    // A check on the lines table makes the insert of the 150 line fail inside the posting's
    // transaction.
    rig->erp().execSQL("alter table \"grammes\" add constraint posting_test_qty check (\"Posothta\" < 100)");

    const QString before = erp_state(*rig);
    // The posting must throw; returning at all means the constraint was not reached.
    try {
        rig->tick();
        ADD_FAILURE() << "posted despite the constraint";
    } catch (const kndb::DbError& e) {
        // The lines are written last but one: the customer, its merge, the city and the items came before.
        EXPECT_TRUE(e.message().contains("POSTING_TEST_QTY", Qt::CaseInsensitive)) << e.message().toStdString();
    }
    EXPECT_EQ(before, erp_state(*rig));
    EXPECT_EQ(1, rig->staged_count("orders"));
    // The staged rows stay whole: two order lines and the one add-on.
    EXPECT_EQ(2, rig->staged_count("order_lines"));
    EXPECT_EQ(1, rig->staged_count("addons"));
    EXPECT_FALSE(rig->poster.note(aa).isEmpty());
    EXPECT_FALSE(rig->timer_on);          // stays off after an error
    // No cached updates are left pending in the ERP datasets, so the next posting does not carry
    // rows from the failed one.
    EXPECT_FALSE(rig->dm().grammes->updatesPending());
    EXPECT_FALSE(rig->dm().pvlhseis->updatesPending());

    // The cause removed, the next posting (a double-click) goes through and switches the timer on.
    rig->erp().execSQL("alter table \"grammes\" drop constraint posting_test_qty");
    // A double-click posts at once and switches the timer back on.
    const posting::result r = rig->double_click();
    ASSERT_EQ(outcome::posted, r.what);
    EXPECT_TRUE(rig->timer_on);
    EXPECT_TRUE(rig->poster.note(aa).isEmpty());
    // Two order lines plus one line for the add-on make three.
    EXPECT_EQ(3, rig->erp_count("\"grammes\" where \"Aapar\" = :aa", {{"aa", r.sale_aa}}));
    // The customer the posting merged into (demo E1000, "Aa" 1) is now disabled.
    EXPECT_EQ(0, rig->erp_value("select \"active\" from \"pelates\" where \"Aa\" = 1").toInt());
    EXPECT_EQ(1, rig->erp_count("\"poleis\" where \"Onomasia\" = 'ΚΥΨΕΛΗ'"));
    EXPECT_EQ(1, rig->erp_count("\"apouhkh\" where \"Perigrafh\" = 'Καινούργιο πιάτο'"));
    // Number 2, the same one the failed attempt would have used: the rolled-back posting used up
    // no number.
    EXPECT_EQ(2, rig->erp_value("select \"Ariumospar\" from \"pvlhseis\" where \"Aa\" = :aa", {{"aa", r.sale_aa}}).toInt());
    EXPECT_EQ(0, rig->staged_count("orders"));
    EXPECT_EQ(0, rig->staged_count("addons"));
}

TEST_F(PostingTest, AFailedRepostKeepsTheEarlierSaleAndItsLines)
{
    rig->stage(good_order(31));
    const posting::result first = rig->tick();
    ASSERT_EQ(outcome::posted, first.what);

    // The same order id with other lines: a repost that should update the sale posted just before.
    auto again = good_order(31);
    again.lines = {line("Πολλά ποτήρια", 150, 1.24)};
    rig->stage(again);
    rig->erp().execSQL("alter table \"grammes\" add constraint posting_test_qty check (\"Posothta\" < 100)");
    const QString before = erp_state(*rig);
    EXPECT_THROW(rig->tick(), kndb::DbError);
    EXPECT_EQ(before, erp_state(*rig));
    // The earlier sale still has its single line; the failed repost deleted nothing.
    EXPECT_EQ(1, rig->erp_count("\"grammes\" where \"Aapar\" = :aa", {{"aa", first.sale_aa}}));

    rig->erp().execSQL("alter table \"grammes\" drop constraint posting_test_qty");
    const posting::result second = rig->double_click();
    ASSERT_EQ(outcome::posted, second.what);
    EXPECT_TRUE(second.updated);
    // The repost updates the existing sale and does not write a new one.
    EXPECT_EQ(first.sale_aa, second.sale_aa);
    EXPECT_EQ(150, rig->erp_value("select \"Posothta\" from \"grammes\" where \"Aapar\" = :aa", {{"aa", first.sale_aa}}).toInt());
}

TEST_F(PostingTest, ARowHeldByAnotherProgramRollsBackAndIsTriedAgain)
{
    // hold is an update that locks a row the posting needs until the other connection commits.
    struct held_case {
        const char* what;
        const char* hold;            // run by the other program in its open transaction
        printout::staged_order order;
    };
    auto merging = order("EF", 88, "ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ", {line("Πίτσα", 1, 12.4)}, "efood");
    set(merging.row, "d_city", "Κυψέλη");
    // The first case locks document type 5's counter, the second the demo customer that the
    // merging order would disable.
    const held_case cases[] = {
        {"the document type's counter", "update \"eidhpar\" set \"Ariumos\" = 50 where \"Aa\" = 5", good_order(87)},
        {"a customer the merge disables", "update \"pelates\" set \"Tk\" = '11111' where \"Aa\" = 1", merging},
    };
    // After the first case the counter's next number is 50, so EF87 takes 50 and EF88 in the
    // second case takes 51.
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 aa = rig->stage(c.order);
        // A separate connection with an open transaction keeps its row lock until the commit
        // further down.
        auto other = erp->newConnection();
        other->connect();
        other->startTransaction();
        other->execSQL(QString::fromUtf8(c.hold));

        // The data module's own handler would end the program on this conflict: the posting keeps it.
        const QString before = erp_state(*rig);
        // The lock conflict comes back as busy for that order; the posting is rolled back and the
        // timer stays on, so it is tried again.
        const posting::result busy = rig->tick();
        EXPECT_EQ(outcome::busy, busy.what);
        EXPECT_EQ(aa, busy.order_aa);
        EXPECT_EQ(before, erp_state(*rig));
        EXPECT_EQ(1, rig->staged_count("orders"));
        EXPECT_TRUE(rig->timer_on);
        EXPECT_TRUE(rig->poster.note(aa).contains("busy"));

        // Once the lock is released, the same order posts on the next tick.
        other->commit();
        const posting::result r = rig->tick();
        ASSERT_EQ(outcome::posted, r.what);
        EXPECT_EQ(0, rig->staged_count("orders"));
    }
    // The counter the other program set is where the numbering went on.
    EXPECT_EQ(51, rig->erp_value("select \"Ariumospar\" from \"pvlhseis\" where \"Sxetika\" = 'EF88'").toInt());
}
