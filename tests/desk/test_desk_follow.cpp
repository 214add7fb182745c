// The desk keeps up with the ERP it reads: a sale committed just after the poll that saw its key, an ERP file
// replaced or taken away while the desk runs, a reload that fires inside the print tick, and a bulk marking that
// meets a line another program holds.
#include "tests/desk/desk_support.h"

#include "datamodule/dbsp.h"
#include "datamodule/forms/pwp.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"
#include "platform/ui/msgbox.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace desktest;

namespace {

class DeskFollow : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        print_to_pdf("Kitchen\n");
        personal("dirarovuzur", "parastatika", "5");
        personal("dirarovuzur", "fastreports", "0");
    }
    // The kitchen station (every line of category 1), an item and a customer: in the database the data module
    // has open.
    void shop() { kitchen("Kitchen"); }
    // A sale of one line as another program (the connector) posts it on its own attachment: its key drawn from
    // the generator first, then the rows (committed with the caller's transaction, else each at once).
    static int post(kndb::Connection& c, int item_, int customer_, int number, int type = 5)
    {
        const int aa = c.selectValue(R"(select gen_id("gen_pvlhseis_id", 1) from RDB$DATABASE)").toInt();
        c.execSQL(R"(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Xrhsths")
                     values (:aa, :type, 'A', :n, :when, :c, 1))",
                  {{"aa", aa}, {"type", type}, {"n", number}, {"when", QDateTime::currentDateTime()}, {"c", customer_}});
        c.execSQL(R"(insert into "grammes" ("Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
                     values (:aa, :item, 'Πίτσα', 1, 8, 0, 24, 1, 1))",
                  {{"aa", aa}, {"item", item_}});
        return aa;
    }
    std::unique_ptr<kndb::Connection> attach(const QString& path)
    {
        auto c = std::make_unique<kndb::Connection>();
        c->setDatabase(path);
        c->connect();
        return c;
    }
    // A poll, then a print tick, as the timers run them.
    void poll_and_tick()
    {
        form->Timer1Timer();
        print_tick(timer::stopped);
    }
};

TEST_F(DeskFollow, ASaleCommittedAfterThePollThatSawItsKeyPrintsOnTheNextPoll)
{
    start_desk();
    shop();
    open();
    form->Timer1Timer();
    auto connector = attach(main_db);

    // The key is drawn, a poll sees the generator move and lists nothing new, then the sale commits.
    connector->startTransaction();
    const int s = post(*connector, pizza, named, 41);
    poll_and_tick();
    EXPECT_TRUE(jobs().isEmpty());
    connector->commit();
    // The next poll lists it, and the tick prints it.
    poll_and_tick();
    EXPECT_EQ(flags(s), (QList<QVariant>{1}));
    EXPECT_EQ(jobs().size(), 1);

    // A key that stays unlisted (a sale of a type the desk does not print) is taken as seen after a few polls:
    // the polls do not reload for ever. Seen by a line added to a printed sale, which only a reload lists.
    post(*connector, pizza, named, 42, 7);
    for (int i = 0; i < 4; ++i)
        form->Timer1Timer();
    const int late = line(s, pizza, "Αργή", 1, QVariant(), 2);
    form->Timer1Timer();
    EXPECT_FALSE(keys(*dm->genquery2).contains(late));
    form->Timer3Timer();
    EXPECT_TRUE(keys(*dm->genquery2).contains(late));
}

TEST_F(DeskFollow, AnErpFileReplacedOrTakenAwayIsFollowedWithoutARestart)
{
    ini("General", "Logs", "1");
    // The shop's data, then a backup of the file as it stands (nothing attached to it yet).
    {
        start_desk();
        shop();
        dm.reset();
    }
    const QString backup = cur + "dbs/backup.fdb";
    ASSERT_TRUE(QFile::copy(main_db, backup));
    start_desk();
    open();
    {
        auto c = attach(main_db);
        post(*c, pizza, named, 51);
    }
    poll_and_tick();
    ASSERT_EQ(jobs().size(), 1);

    // The backup is restored over the file: the next sale goes into the file the path now names.
    const QString aside = cur + "dbs/main.aside";
    ASSERT_TRUE(QFile::rename(main_db, aside));
    ASSERT_TRUE(QFile::rename(backup, main_db));
    auto restored = attach(main_db);
    const int s = post(*restored, pizza, named, 52);
    poll_and_tick();
    poll_and_tick();
    EXPECT_EQ(desktest::flags(*restored, s), (QList<QVariant>{1}));
    EXPECT_EQ(jobs().size(), 2);
    EXPECT_EQ(log_text().count("was replaced"), 1) << log_text().toStdString();
    EXPECT_TRUE(form->erp_label->isVisibleTo(form.get()));
    EXPECT_TRUE(other_boxes().isEmpty()) << other_boxes().value(0).text.toStdString();

    // The file taken away: the desk waits, says so once, and goes on once the file is back.
    ASSERT_TRUE(QFile::rename(main_db, aside + "2"));
    const int waiting = post(*restored, pizza, named, 53);
    poll_and_tick();
    poll_and_tick();
    EXPECT_EQ(desktest::flags(*restored, waiting), (QList<QVariant>{QVariant()}));
    EXPECT_EQ(log_text().count("is not there"), 1) << log_text().toStdString();
    EXPECT_TRUE(form->erp_label->text().contains(main_db)) << form->erp_label->text().toStdString();
    EXPECT_TRUE(other_boxes().isEmpty()) << other_boxes().value(0).text.toStdString();
    ASSERT_TRUE(QFile::rename(aside + "2", main_db));
    poll_and_tick();
    poll_and_tick();
    EXPECT_EQ(desktest::flags(*restored, waiting), (QList<QVariant>{1}));
    EXPECT_EQ(jobs().size(), 3);
    EXPECT_FALSE(form->erp_label->isVisibleTo(form.get()));
}

// The file replaced between the poll that listed a sale and the print tick: the tick must not claim the lines
// in the file that is gone, or the restored file's same sale, still pending there, prints a second time.
TEST_F(DeskFollow, AFileReplacedUnderTheListedSaleIsFollowedBeforeTheTickClaims)
{
    ini("General", "Logs", "1");
    {
        start_desk();
        shop();
        auto c = attach(main_db);
        post(*c, pizza, named, 61);
        c.reset();
        dm.reset();
    }
    // A backup holding the same pending sale.
    const QString backup = cur + "dbs/backup.fdb";
    ASSERT_TRUE(QFile::copy(main_db, backup));
    start_desk();
    open();
    form->Timer1Timer();
    ASSERT_EQ(keys(*dm->genquery2).size(), 1);

    ASSERT_TRUE(QFile::rename(main_db, cur + "dbs/main.aside"));
    ASSERT_TRUE(QFile::rename(backup, main_db));
    print_tick(timer::stopped);
    poll_and_tick();
    poll_and_tick();
    auto restored = attach(main_db);
    const int s = restored->selectValue(R"(select max("Aa") from "pvlhseis")").toInt();
    EXPECT_EQ(desktest::flags(*restored, s), (QList<QVariant>{1}));
    EXPECT_EQ(jobs().size(), 1);
    EXPECT_EQ(log_text().count("was replaced"), 1) << log_text().toStdString();
}

// A restore under way: the file that takes the path's place cannot be opened yet. The desk stays, and opens the
// file once it is a database.
TEST_F(DeskFollow, AReplacingFileThatCannotBeOpenedYetIsTriedAgain)
{
    ini("General", "Logs", "1");
    {
        start_desk();
        shop();
        dm.reset();
    }
    const QString backup = cur + "dbs/backup.fdb";
    ASSERT_TRUE(QFile::copy(main_db, backup));
    start_desk();
    open();
    poll_and_tick();

    ASSERT_TRUE(QFile::rename(main_db, cur + "dbs/main.aside"));
    kntest::writeFile(main_db, QByteArray(16384, 'x'));
    poll_and_tick();
    poll_and_tick();
    EXPECT_EQ(log_text().count("was replaced"), 0) << log_text().toStdString();
    ASSERT_TRUE(QFile::remove(main_db));
    ASSERT_TRUE(QFile::rename(backup, main_db));
    auto restored = attach(main_db);
    const int s = post(*restored, pizza, named, 91);
    poll_and_tick();
    poll_and_tick();
    EXPECT_EQ(desktest::flags(*restored, s), (QList<QVariant>{1}));
    EXPECT_EQ(jobs().size(), 1);
    for (const msgbox::Record& b : other_boxes())
        ADD_FAILURE() << b.text.toStdString();
    // Said once the new file is open.
    EXPECT_EQ(log_text().count("was replaced"), 1) << log_text().toStdString();
    EXPECT_TRUE(form->erp_label->isVisibleTo(form.get()));
}

// A box inside the print tick runs a message loop, in which the reload and the poll fire: they must not open
// again the list the tick walks. The reload passed over is done by the next poll.
TEST_F(DeskFollow, AReloadOrAPollFiringInsideThePrintTickWaitsForIt)
{
    start_desk();
    shop();
    open();
    const int s = sale(5, QDateTime::currentDateTime(), named, 81);
    line(s, pizza, "Μαργαρίτα", 1, QVariant());
    form->Timer1Timer();
    ASSERT_EQ(keys(*dm->genquery2).size(), 1);

    form->tick_step = [&](const char* step) {
        if (std::string(step) == "mark") {
            form->Timer3Timer();
            form->Timer1Timer();
        }
    };
    form->Timer2Timer();
    form->Timer2->stop();
    form->tick_step = {};
    QApplication::processEvents();
    EXPECT_EQ(flags(s), (QList<QVariant>{1}));
    EXPECT_EQ(jobs().size(), 1);

    // The generator did not move, yet the next poll reloads: a line added meanwhile is listed.
    const int late = line(s, pizza, "Αργή", 1, QVariant(), 2);
    form->Timer1Timer();
    EXPECT_TRUE(keys(*dm->genquery2).contains(late));
}

// "Ακύρωση παλαιών εκτυπώσεων" while another program holds a pending line: the update conflicts, and the desk
// must come out of it whole.
TEST_F(DeskFollow, ABulkMarkingThatMeetsAHeldLineLeavesTheDeskUsable)
{
    start_desk();
    shop();
    Tpw progress;
    open();
    // Three printed documents in the grid, and a pending line another program is changing.
    QList<int> printed;
    for (int n = 1; n <= 3; ++n) {
        const int s = sale(5, QDateTime::currentDateTime().addSecs(-60 * n), named, 60 + n);
        line(s, pizza, QStringLiteral("Τυπωμένη %1").arg(n), 1, 1);
        printed << s;
    }
    const int held_sale = sale(5, QDateTime::currentDateTime().addSecs(-3600), named, 70);
    const int held = line(held_sale, pizza, "Κρατημένη", 1, QVariant());
    form->calc_para();
    form->resize(1000, 600);
    form->show();
    form->Timer3->start();
    QApplication::processEvents();
    auto other = attach(main_db);
    other->startTransaction();
    other->execSQL(R"(update "grammes" set "PerigrafhEidoys" = 'Κρατημένη' where "Aa" = :aa)", {{"aa", held}});

    boxes->answer_next(msgbox::yes_caption());
    form->N1->trigger();
    QApplication::processEvents();
    // The data module's handling said why; the desk is whole again.
    ASSERT_FALSE(boxes->records().isEmpty());
    EXPECT_TRUE(boxes->records().last().text.contains("deadlock")) << boxes->records().last().text.toStdString();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(progress.windows_disabled());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->DBGrid2->isEnabled());
    EXPECT_TRUE(form->refr->isEnabled());
    EXPECT_TRUE(form->Timer3->isActive());
    // Nothing was marked: the held line is still pending.
    EXPECT_EQ(flags(held_sale), (QList<QVariant>{QVariant()}));
    other->rollback();

    // The reload goes on: a line added without a new sale is listed by it.
    const int late = line(held_sale, pizza, "Αργή", 1, QVariant(), 2);
    form->Timer3Timer();
    EXPECT_TRUE(keys(*dm->genquery2).contains(late));

    // A double-click on the second row reprints that row's document, not the first row's.
    TDBGrid* grid = form->DBGrid2;
    ASSERT_GE(grid->model()->rowCount(), 3);
    const int row = 1;
    const int row_sale = dm->dirarovuzur->valueAt(row, dm->dirarovuzur->fieldByName("Aapar")).toInt();
    const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
    QWidget* viewport = grid->viewport();
    const QPointF local(at), global(viewport->mapToGlobal(at));
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, local, global, Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    QApplication::processEvents();
    for (const int s : printed)
        EXPECT_EQ(flags(s), (QList<QVariant>{s == row_sale ? 0 : 1})) << "sale " << s << ", clicked " << row_sale;

    // Once the line is free the marking works, and disables and gives back the windows as the first time.
    boxes->answer_next(msgbox::yes_caption());
    form->N1->trigger();
    EXPECT_EQ(flags(held_sale), (QList<QVariant>{1, 1}));
    EXPECT_FALSE(progress.windows_disabled());
    EXPECT_TRUE(form->isEnabled());
}

} // namespace
