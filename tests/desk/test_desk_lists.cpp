// The pending and printed lists on a real ERP database: which lines they hold and in which order, the reprint,
// the bulk marking, the poll of the sales key generator, and the grid's drawing.
#include "tests/desk/desk_support.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "desk/core/desk_sql.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTimer>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace desktest;

namespace {

class DeskLists : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        personal("dirarovuzur", "parastatika", "5, 6");
        start_desk();
        const QDateTime now = QDateTime::currentDateTime();
        pizza = item("Πίτσα", 1);
        extra = item("Έξτρα τυρί", 4, 1000);
        named = customer("Ταβέρνα", QVariant(), QVariant());
        blank = customer(QString(""), QString(""), QString(""));
        nameless = customer(QVariant(), QVariant(), QVariant());

        // Inside the window, a chosen type: lines with every print flag.
        a = sale(5, now.addSecs(-3600), named, 11);
        a_null = line(a, pizza, "Πίτσα", 2, QVariant(), 1);
        a_zero = line(a, extra, "Έξτρα τυρί", 1, 0, 2);
        a_one = line(a, pizza, "Πίτσα τυπωμένη", 1, 1, 3);
        a_two = line(a, pizza, "Πίτσα με 2", 1, 2, 4);
        // The other chosen type, a customer whose names are empty texts, newer than a.
        b = sale(6, now.addSecs(-600), blank, 12);
        b_line = line(b, pizza, "Πίτσα Β", 1, QVariant());
        // A line of a missing item is never listed; its sibling is.
        const int gone = item("Σβησμένο", 1);
        b_gone = line(b, gone, "Χωρίς είδος", 1, QVariant(), 2);
        exec(QStringLiteral(R"(delete from "apouhkh" where "Aa"=%1)").arg(gone));
        // Never listed: another type, older than a day, a nameless customer, a missing customer.
        line(sale(7, now.addSecs(-60), named, 13), pizza, "Άλλο είδος παραστατικού", 1, QVariant());
        old = sale(5, now.addSecs(-25 * 3600), named, 14);
        old_line = line(old, pizza, "Χθεσινό", 1, QVariant());
        line(sale(5, now.addSecs(-60), nameless, 15), pizza, "Χωρίς όνομα", 1, QVariant());
        line(sale(5, now.addSecs(-60), 999999, 16), pizza, "Χωρίς πελάτη", 1, QVariant());
        open_desk();
    }

    int pizza = 0, extra = 0, named = 0, blank = 0, nameless = 0;
    int a = 0, a_null = 0, a_zero = 0, a_one = 0, a_two = 0, b = 0, b_line = 0, b_gone = 0, old = 0, old_line = 0;
};

TEST_F(DeskLists, PendingAndPrintedListsHoldTheirLinesNewestDocumentFirst)
{
    form->calc_para();
    EXPECT_EQ(keys(*dm->genquery2), (QList<int>{b_line, a_null, a_zero, a_two}));
    EXPECT_EQ(keys(*dm->dirarovuzur), (QList<int>{a_one}));
    // The pending list counts its rows for the window's counter.
    EXPECT_TRUE(dm->genquery2->queryRecCount());
    EXPECT_TRUE(dm->noerror_db);
    // The line value is quantity x discounted price with its VAT, and the add-on line carries its unit.
    dm->genquery2->locate("Aa", a_null);
    EXPECT_NEAR(dm->genquery2->fieldByName("Timh").asFloat(), 2 * 2.5 * 1.24, 1e-9);
    dm->genquery2->locate("Aa", a_zero);
    EXPECT_EQ(dm->genquery2->fieldByName("Monada").asInteger(), 1000);
    // The grid follows the printed list, with the customer's display name.
    EXPECT_EQ(form->DBGrid2->model()->rowCount(), 1);
    EXPECT_EQ(dm->dirarovuzur->fieldByName("epvnymia_nea").asString(), "Ταβέρνα");
}

// The server sends the lists' rows unordered and the datasets order them: both lists must hold the rows of the
// whole statement, order by included, in its order, with ties and nulls in every key, also once the print tick
// has opened them again.
TEST_F(DeskLists, BothListsInTheOrderOfTheWholeStatement)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qvmclock::manual clock(now);   // the desk's window and the whole statement's are one
    const QDateTime t = now.addSecs(-1800);
    // Inserted oldest first and each document's lines against their order, so that rows as read are out of order.
    const int newer = sale(5, t.addMSecs(1), named, 1);   // a millisecond newer, its number the lowest
    const int n40 = sale(6, t, named, 40);
    const int n41 = sale(5, t, named, 41);
    const int twin = sale(5, t, named, 41);                // time and number tied: the newer document first, whole
    const int nonum = sale(5, t, named, 42);
    exec(QStringLiteral(R"(update "pvlhseis" set "Ariumospar"=null where "Aa"=%1)").arg(nonum));
    struct row {
        int sale;
        QVariant order;
        QVariant action;
    };
    const row rows[] = {
        {nonum, 30, QVariant()}, {nonum, QVariant(), QVariant()}, {nonum, 10, 1},
        {twin, 20, QVariant()}, {twin, 10, QVariant()}, {twin, QVariant(), 1},
        {n41, 20, QVariant()}, {n41, 10, QVariant()}, {n41, 10, QVariant()}, {n41, QVariant(), 1}, {n41, 20, 1},
        {n40, 50, 0}, {n40, QVariant(), 1}, {n40, 50, 1},
        {newer, 2, QVariant()}, {newer, 1, 1},
    };
    for (const row& r : rows) {
        const int aa = line(r.sale, pizza, "Γραμμή", 1, r.action, r.order.isNull() ? 0 : r.order.toInt());
        if (r.order.isNull())
            exec(QStringLiteral(R"(update "grammes" set "order"=null where "Aa"=%1)").arg(aa));
    }

    auto whole = [&](bool printed) {
        QString text = desk::pending_lines_sql(form->parastatikasql, desk::list_order::server).join("\r\n");
        if (printed)
            text = desk::printed_lines_sql(text);
        kndb::Query q(dm->EDatabase);
        q.setSql(text);
        q.setParams(desk::list_params(now, form->parastatikasql));
        q.open();
        return keys(q);
    };
    form->calc_para();
    const QList<int> pending = whole(false), printed = whole(true);
    ASSERT_EQ(pending.size(), 4 + 9);
    ASSERT_EQ(printed.size(), 1 + 7);
    // The fixture shows something only while the rows as read differ from the lists' order.
    kndb::Query as_read(dm->EDatabase);
    as_read.setSql(dm->genquery2->sql().text());
    as_read.setParams(desk::list_params(now, form->parastatikasql));
    as_read.open();
    ASSERT_NE(keys(as_read), pending);
    EXPECT_EQ(keys(*dm->genquery2), pending);
    EXPECT_EQ(keys(*dm->dirarovuzur), printed);

    // The tick prints the newest document, b, and opens both lists again with the statements they were built with.
    ASSERT_EQ(pending.value(0), b_line);
    form->Timer2Timer();
    form->Timer2->stop();
    EXPECT_EQ(keys(*dm->genquery2), whole(false));
    EXPECT_EQ(keys(*dm->dirarovuzur), whole(true));
    EXPECT_FALSE(keys(*dm->genquery2).contains(b_line));
    EXPECT_TRUE(keys(*dm->dirarovuzur).contains(b_line));
}

TEST_F(DeskLists, OneDocumentsRowsAreThoseTheWholeStatementHoldsOfIt)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const desk::list_order order : {desk::list_order::server, desk::list_order::in_memory}) {
        const QStringList lines = desk::pending_lines_sql(form->parastatikasql, order);
        const QVariantMap params = desk::list_params(now, form->parastatikasql);
        const QString pending = lines.join("\r\n");
        for (const QString& text : {pending, desk::printed_lines_sql(pending), desk::printed_list_sql(lines)}) {
            kndb::Query all(dm->EDatabase);
            all.setSql(text);
            all.setParams(params);
            all.setIndexFieldNames(desk::list_sort_fields());
            all.open();
            for (const int doc : {a, b, old}) {
                SCOPED_TRACE(QString("%1 of %2").arg(doc).arg(text).toStdString());
                QList<int> expected;
                for (int r = 0; r < all.recordCount(); ++r)
                    if (all.valueAt(r, all.fieldByName("Aapar")).toInt() == doc)
                        expected << all.valueAt(r, all.fieldByName("Aa")).toInt();
                kndb::Query one(dm->EDatabase);
                one.setSql(desk::document_rows_sql(text));
                one.setParams(params);
                one.paramByName("aapar").setAsInteger(doc);
                one.setIndexFieldNames(desk::list_sort_fields());
                one.open();
                EXPECT_EQ(keys(one), expected);
            }
        }
    }
}

TEST_F(DeskLists, ReprintMakesOnlyTheClickedDocumentPendingAgain)
{
    exec(QStringLiteral(R"(update "grammes" set "action"=1 where "Aapar" in (%1, %2))").arg(a).arg(b));
    form->calc_para();
    ASSERT_TRUE(dm->genquery2->isEmpty());
    ASSERT_TRUE(dm->dirarovuzur->locate("Aapar", b));
    form->DBGrid2DblClick();
    EXPECT_EQ(flags(b), (QList<QVariant>{0, 0}));
    EXPECT_EQ(flags(a), (QList<QVariant>{1, 1, 1, 1}));
    EXPECT_EQ(keys(*dm->genquery2), (QList<int>{b_line}));
}

TEST_F(DeskLists, DoubleClickOnAnEmptyGridDoesNothing)
{
    exec(R"(update "grammes" set "action"=0)");
    form->calc_para();
    ASSERT_TRUE(dm->dirarovuzur->isEmpty());
    form->DBGrid2DblClick();
    EXPECT_EQ(value(R"(select count(*) from "grammes" where "action"=0)").toInt(),
              value(R"(select count(*) from "grammes")").toInt());
}

TEST_F(DeskLists, BulkMarkingPrintsEveryPendingLineOfAnyDateAndType)
{
    boxes->answer_next(msgbox::yes_caption());
    form->N1Click();
    ASSERT_FALSE(boxes->records().isEmpty());
    EXPECT_TRUE(boxes->records().last().text.contains("Να ακυρωθεί η αυτόματη εκτύπωση"));
    EXPECT_EQ(value(R"(select count(*) from "grammes" where "action" is null or "action"<>1)").toInt(), 0);
    EXPECT_EQ(flags(old), (QList<QVariant>{1}));
    EXPECT_TRUE(dm->genquery2->isEmpty());
    EXPECT_EQ(keys(*dm->dirarovuzur), (QList<int>{b_line, a_null, a_zero, a_one, a_two}));
}

TEST_F(DeskLists, BulkMarkingAnsweredNoChangesNothing)
{
    boxes->answer_next(msgbox::no_caption());
    form->N1Click();
    EXPECT_EQ(value(R"(select count(*) from "grammes" where "action"=1)").toInt(), 1);
}

TEST_F(DeskLists, PollReloadsWhenTheGeneratorMovesAndAfterAFailedPoll)
{
    // The generator's newest sale is one the lists never show (its customer is missing): after a few polls
    // its value counts as seen.
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();
    const qint64 first = form->prevage;
    EXPECT_GT(first, 0);
    EXPECT_EQ(keys(*dm->genquery2).size(), 4);

    // A line that arrives without a new sale waits for the reload.
    const int late = line(a, pizza, "Αργή", 1, QVariant(), 9);
    form->Timer1Timer();
    EXPECT_FALSE(keys(*dm->genquery2).contains(late));
    form->Timer3Timer();
    EXPECT_TRUE(keys(*dm->genquery2).contains(late));

    // A new sale moves the generator: the next poll reloads.
    const int c = sale(5, QDateTime::currentDateTime(), named, 20);
    const int c_line = line(c, pizza, "Νέα", 1, QVariant());
    form->Timer1Timer();
    EXPECT_GT(form->prevage, first);
    EXPECT_EQ(keys(*dm->genquery2).value(0), c_line);

    // A failed poll marks itself; the next one that works reloads although the generator did not move.
    const QString poll = dm->telosQ->sql().text();
    dm->telosQ->setSql(R"(select 1/0 as pvid from RDB$DATABASE)");
    form->Timer1Timer();
    EXPECT_EQ(form->prevage, -1);
    dm->telosQ->setSql(poll);
    exec(QStringLiteral(R"(update "grammes" set "action"=1 where "Aa"=%1)").arg(c_line));
    form->Timer1Timer();
    EXPECT_GT(form->prevage, 0);
    EXPECT_NE(keys(*dm->genquery2).value(0), c_line);
}

TEST_F(DeskLists, TheOneDayWindowMovesWithEachReload)
{
    // A document 23 h old is listed; once the clock moves 2 h on, a reload drops it.
    const int d = sale(5, QDateTime::currentDateTime().addSecs(-23 * 3600), named, 30);
    const int d_line = line(d, pizza, "Σχεδόν χθεσινό", 1, QVariant());
    form->calc_para();
    EXPECT_TRUE(keys(*dm->genquery2).contains(d_line));
    qvmclock::manual later(QDateTime::currentDateTime().addSecs(2 * 3600));
    form->calc_para();
    EXPECT_FALSE(keys(*dm->genquery2).contains(d_line));
}

TEST_F(DeskLists, GridDrawsBandsRelatedDocumentsAndTheAddOnMark)
{
    exec(QStringLiteral(R"(update "grammes" set "action"=1 where "Aapar" in (%1, %2))").arg(a).arg(b));
    exec(QStringLiteral(R"(update "pvlhseis" set "Sxetiko"=%1 where "Aa"=%2)").arg(a).arg(b));
    form->calc_para();
    form->resize(1100, 600);
    form->show();
    QApplication::processEvents();
    TDBGrid* grid = form->DBGrid2;
    grid->clearSelection();
    grid->clearFocus();
    grid->setCurrentIndex(QModelIndex());
    const QImage shot = grid->grab().toImage();
    if (qEnvironmentVariableIsSet("KN_SCREENSHOTS"))
        form->grab().save(qEnvironmentVariable("KN_SCREENSHOTS") + "/desk_window.png");

    auto cell_colour = [&](int row, const char* field) {
        const int col = grid->dataModel()->columnOf(QLatin1String(field));
        const QRect r = grid->visualRect(grid->model()->index(row, col));
        return shot.pixelColor(grid->viewport()->mapTo(grid, r.bottomRight() - QPoint(2, 2)));
    };
    // Row 0 is b (number 12, even, related): the related colour wins; the rows of a (11, odd) keep the base.
    const int b_row = keys(*dm->dirarovuzur).indexOf(b_line);
    const int a_row = keys(*dm->dirarovuzur).indexOf(a_null);
    EXPECT_EQ(cell_colour(b_row, "Ariumospar"), qt_color(dm->wcolors[11]));
    EXPECT_EQ(cell_colour(a_row, "Ariumospar"), grid->palette().color(QPalette::Base));
    // Even-numbered documents are drawn in a band of their own.
    exec(QStringLiteral(R"(update "pvlhseis" set "Sxetiko"=null, "Ariumospar"=10 where "Aa"=%1)").arg(a));
    form->calc_para();
    QApplication::processEvents();
    const QImage banded = grid->grab().toImage();
    const int col = grid->dataModel()->columnOf("Ariumospar");
    const QRect r = grid->visualRect(grid->model()->index(keys(*dm->dirarovuzur).indexOf(a_null), col));
    const QColor band = banded.pixelColor(grid->viewport()->mapTo(grid, r.bottomRight() - QPoint(2, 2)));
    EXPECT_EQ(band, qt_color(with_luminance(win_color(grid->palette().color(QPalette::Base)), 230)));
}

} // namespace

namespace {

// The names the lists look up (subcategory, category, unit, user) are empty where the row they
// name is missing or unset, and the line is listed all the same.
TEST_F(DeskLists, ALineWhoseLookedUpRowsAreMissingIsListedWithoutTheirNames)
{
    const int bare = item("Χωρίς ομάδα", 1);
    exec(QStringLiteral(R"(update "apouhkh" set "Omada"=null, "Monada"=987 where "Aa"=%1)").arg(bare));
    const int s = sale(5, QDateTime::currentDateTime().addSecs(-30), named, 21);
    exec(QStringLiteral(R"(update "pvlhseis" set "Xrhsths"=4242 where "Aa"=%1)").arg(s));
    const int l = line(s, bare, "Χωρίς ομάδα", 1, QVariant());
    const int with_names = line(s, pizza, "Πίτσα", 1, QVariant(), 2);
    form->calc_para();
    kndb::Query& pending = *dm->genquery2;
    ASSERT_TRUE(pending.locate("Aa", l));
    for (const char* f : {"komadas", "Omada", "kkathgorias", "kathgoria", "monadat", "xrhsths"})
        EXPECT_TRUE(pending.fieldByName(f).isNull()) << f;
    ASSERT_TRUE(pending.locate("Aa", with_names));
    for (const char* f : {"komadas", "Omada", "kkathgorias", "kathgoria"})
        EXPECT_FALSE(pending.fieldByName(f).isNull()) << f;
    EXPECT_TRUE(pending.fieldByName("xrhsths").isNull());
}

} // namespace
