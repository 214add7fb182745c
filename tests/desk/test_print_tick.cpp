// The print tick on a real ERP database: routing rules, the print flag, the tickets drawn and printed (PDF jobs),
// their copies, the template path and the retry of a job that could not be printed.
#include "tests/desk/desk_support.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace desktest;

namespace {

class DeskPrint : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        print_to_pdf("Kitchen\nBar\n");
        copy_templates();
        personal("dirarovuzur", "parastatika", "5,6");
        personal("dirarovuzur", "fastreports", "0");
    }
};

TEST_F(DeskPrint, RoutingRulesDecideWhichStationGetsALine)
{
    start_desk();
    station(1, "Κουζίνα", "none");
    const int i12 = item("Πίτσα", 1);            // subcategory 1, category 1
    const int i15 = item("Σαλάτα", 2);           // subcategory 2, category 1
    exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (2, 'Ποτά'))");
    exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (3, 'Αναψυκτικά', 2))");
    exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (9, 'Νηστίσιμα', 1))");
    const int i20 = item("Νερό", 3);             // subcategory 3, category 2
    exec(QStringLiteral(R"(insert into "subcategories_relations" ("product_id", "subcat") values (%1, 9))").arg(i15));
    const int customer_ = customer("Ταβέρνα", QVariant(), QVariant());
    open();

    const QString a = QString::number(i12), b = QString::number(i15);
    struct row {
        QVariant kathgoria, omada, eidos;
        int doc_type, item;
        bool routed;
        const char* why;
    };
    const row rows[] = {
        {{}, {}, a + ",#5", 5, i12, true, "item entry with its document type"},
        {{}, {}, a + ",#5", 6, i12, false, "another document type"},
        {{}, {}, a + ",#5", 5, i15, false, "item not in the list"},
        {{}, 2, {}, 5, i15, true, "subcategory, null list"},
        {2, {}, QString(""), 6, i20, true, "category, empty list, any type"},
        {{}, {}, a + ", " + b, 5, i15, false, "a blank after the comma"},
        {{}, {}, a + ", " + b, 5, i12, true, "the first entry still matches"},
        {{}, 9, {}, 5, i15, true, "a further subcategory of the item"},
        {1, {}, QString("#6"), 5, i12, false, "only another type listed"},
        {1, {}, QString("#5"), 5, i12, true, "type listed, category"},
    };
    int n = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        exec(R"(delete from "dromologhsh")");
        rule(1, r.kathgoria, r.omada, r.eidos);
        const int s = sale(r.doc_type, QDateTime::currentDateTime(), customer_, ++n);
        line(s, r.item, QStringLiteral("Γραμμή %1").arg(n), 1, QVariant());
        tick();
        EXPECT_EQ(sheet(1).contains(QStringLiteral("Γραμμή %1").arg(n)), r.routed);
        // Routed or not, the document's lines now count as printed.
        EXPECT_EQ(flags(s), (QList<QVariant>{1}));
    }
}

TEST_F(DeskPrint, OneCopyOfALineForTwoRulesAndNoneForALeadingAddOn)
{
    start_desk();
    station(1, "Κουζίνα", "none");
    rule(1, 1, QVariant(), QVariant());
    rule(1, QVariant(), 1, QVariant());
    const int pizza = item("Πίτσα", 1);
    const int extra = item("Έξτρα", 1, 1000);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    const int s = sale(5, QDateTime::currentDateTime(), c, 7);
    line(s, extra, "Πρώτο έξτρα", 1, QVariant(), 1);
    line(s, pizza, "Μαργαρίτα", 1, QVariant(), 2);
    line(s, extra, "Δεύτερο έξτρα", 1, QVariant(), 3);
    tick();
    const QString text = sheet(1);
    EXPECT_EQ(text.count("Μαργαρίτα"), 1);
    EXPECT_FALSE(text.contains("Πρώτο έξτρα"));
    EXPECT_TRUE(text.contains("|--Δεύτερο έξτρα"));
    EXPECT_EQ(flags(s), (QList<QVariant>{1, 1, 1}));
    EXPECT_EQ(form->synolokat->text(), "0");
}

// Copies print one job each. A station whose printer is not installed has its ticket drawn and waiting, shown in
// the window's bar, until the printer is there; then it prints, once.
TEST_F(DeskPrint, CopiesGiveOneJobEachAndAStationWithoutItsPrinterWaitsForIt)
{
    start_desk();
    station(1, "Κουζίνα", "Kitchen", 0);
    station(2, "Μπαρ", "Bar", 3);
    station(3, "Διανομή", "Delivery", 2);
    rule(1, 1, QVariant(), QVariant());
    rule(2, 1, QVariant(), QVariant());
    rule(3, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    line(sale(5, QDateTime::currentDateTime(), c, 8), pizza, "Μαργαρίτα", 1, QVariant());
    tick();
    const QStringList printed = jobs();
    ASSERT_EQ(printed.size(), 4);
    EXPECT_EQ(printed.filter("_Kitchen.pdf").size(), 1);
    EXPECT_EQ(printed.filter("_Bar.pdf").size(), 3);
    // Drawn all the same: the last station's ticket is the window's picture.
    EXPECT_TRUE(sheet(3).contains("Διανομή"));
    ASSERT_FALSE(form->Image2->pixmap().isNull());
    EXPECT_EQ(form->Image2->pixmap().size(), QSize(300, 15000));
    ASSERT_EQ(form->failed_jobs.size(), 1u);
    EXPECT_TRUE(form->failed_jobs.front().reason.contains("not installed"));
    EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));
    EXPECT_TRUE(form->failed_label->toolTip().contains("Delivery"));

    kntest::writeFile(prints + "/printers.txt", "Kitchen\nBar\nDelivery\n");
    print_tick();
    print_tick();
    EXPECT_EQ(jobs_for("Delivery"), 2);
    EXPECT_EQ(jobs().size(), 6);
    EXPECT_TRUE(form->failed_jobs.empty());
    EXPECT_FALSE(form->failed_label->isVisibleTo(form.get()));
}

TEST_F(DeskPrint, TheDrawnTicketsBarcodeReadsAsTheDocumentCode)
{
    start_desk();
    kitchen("none", "Διανομή", 1);
    open();
    const QDateTime when = QDateTime::currentDateTime();
    line(sale(5, when, named, 1234), pizza, "Μαργαρίτα", 2, QVariant());
    tick();
    const QString png = cur + "ticket.png";
    ASSERT_TRUE(form->Image2->pixmap().copy(0, 0, 300, 900).save(png));
    if (qEnvironmentVariableIsSet("KN_SCREENSHOTS")) {
        QFile::copy(png, qEnvironmentVariable("KN_SCREENSHOTS") + "/ticket.png");
        form->resize(1100, 650);
        form->show();
        QApplication::processEvents();
        form->grab().save(qEnvironmentVariable("KN_SCREENSHOTS") + "/desk_after_tick.png");
    }
    const QString code = "^0001234005" + when.toString("MMyy") + "^";
    EXPECT_EQ(kntest::zbar(png), "CODE-128:" + code);
    // The code is the ticket's last text line; no dashes close a ticket that carries the barcode.
    const QStringList lines = sheet(1).split('\n');
    EXPECT_EQ(lines.last().trimmed(), code);
}

// The window's picture is drawn on one of two pictures in turn, and only as far down as their last tickets
// reached is it made white again: a short ticket after long ones is drawn as on a fresh picture.
TEST_F(DeskPrint, AShortTicketAfterLongOnesIsDrawnAsOnAFreshPicture)
{
    const qvmclock::manual clock(QDateTime::currentDateTime());   // the tickets' date line stays the same
    start_desk();
    kitchen("none", "Διανομή", 1);
    open();
    const int short_sale = sale(5, clock.now(), named, 1);
    line(short_sale, pizza, "Μαργαρίτα", 1, QVariant());
    tick();
    const QImage fresh = form->Image2->pixmap().toImage();
    for (int n = 2; n <= 3; ++n) {
        const int long_sale = sale(5, clock.now(), named, n);
        for (int i = 0; i < 60; ++i)
            line(long_sale, pizza, QStringLiteral("Πίτσα με πολλά υλικά και μια μακριά περιγραφή %1").arg(i), 1,
                 QVariant(), i);
        tick();
        ASSERT_GT(sheet(1).count('\n'), 100);
    }
    exec(QStringLiteral(R"(update "grammes" set "action"=0 where "Aapar"=%1)").arg(short_sale));
    tick();
    ASSERT_TRUE(sheet(1).contains("Μαργαρίτα"));
    EXPECT_EQ(form->Image2->pixmap().toImage(), fresh);
}

TEST_F(DeskPrint, TemplatePrintOfEachStationSeesOnlyItsOwnLines)
{
    personal("dirarovuzur", "fastreports", "1");
    start_desk();
    station(1, "Κουζίνα", "Kitchen");
    station(2, "Μπαρ", "Bar");
    exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (2, 'Ποτά'))");
    exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (3, 'Αναψυκτικά', 2))");
    rule(1, 1, QVariant(), QVariant());
    rule(2, 2, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int cola = item("Coca-Cola", 3);
    const int c = customer("Ταβέρνα Νίκος", QVariant(), QVariant());
    open();
    const int s = sale(5, QDateTime::currentDateTime(), c, 41);
    line(s, pizza, "Πίτσα Μαργαρίτα", 2, QVariant(), 1);
    line(s, cola, "Coca-Cola 330ml", 3, QVariant(), 2);
    tick();
    const QStringList printed = jobs();
    ASSERT_EQ(printed.size(), 2);
    const QString kitchen = kntest::pdf_text(printed.filter("_Kitchen.pdf").value(0));
    const QString bar = kntest::pdf_text(printed.filter("_Bar.pdf").value(0));
    EXPECT_TRUE(kitchen.contains("Πίτσα Μαργαρίτα"));
    EXPECT_FALSE(kitchen.contains("Coca-Cola"));
    EXPECT_TRUE(kitchen.contains("Κουζίνα"));
    EXPECT_TRUE(bar.contains("Coca-Cola 330ml"));
    EXPECT_FALSE(bar.contains("Μαργαρίτα"));
    EXPECT_TRUE(bar.contains("Μπαρ"));
    EXPECT_TRUE(bar.contains("Ταβέρνα Νίκος"));
    // The table holds the last station's lines, behind the filter the template sees.
    EXPECT_EQ(dm->vorder->filter(), "printer=2");
    EXPECT_EQ(dm->vorder->recordCount(), 1);
}

TEST_F(DeskPrint, ALineAddedAfterTheListWasReadStaysPending)
{
    start_desk();
    kitchen("none");
    open();
    const int s = sale(5, QDateTime::currentDateTime(), named, 9);
    line(s, pizza, "Πρώτη", 1, QVariant(), 1);
    form->calc_para();
    // The connector replaces a re-posted sale's lines while the list is already read.
    const int late = line(s, pizza, "Αργή", 1, QVariant(), 2);
    form->Timer2Timer();
    EXPECT_EQ(flags(s), (QList<QVariant>{1, QVariant()}));
    form->calc_para();
    form->Timer2Timer();
    EXPECT_EQ(flags(s), (QList<QVariant>{1, 1}));
    EXPECT_TRUE(sheet(1).contains("Αργή"));
    EXPECT_FALSE(sheet(1).contains("Πρώτη"));
    (void)late;
}

TEST_F(DeskPrint, AfterEachTickThePrintedListHoldsWhatReadingItWholeGives)
{
    start_desk();
    station(1, "Κουζίνα", "Kitchen");
    rule(1, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int extra = item("Έξτρα τυρί", 1, 1000);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    const int d = customer(QVariant(), "Παπαδόπουλος", "Νίκος");
    open();
    const QDateTime minute = QDateTime::currentDateTime().addSecs(-300);
    // Printed earlier; two documents of one minute and number; one with an option; one with a line another
    // desk printed already; one whose lines another desk takes after the list was read.
    line(sale(5, minute.addSecs(-600), c, 3), pizza, "Παλιά", 1, 1);
    const int twin5 = sale(5, minute, c, 7), twin6 = sale(6, minute, d, 7);
    line(twin6, pizza, "Δίδυμη 6", 1, QVariant(), 1);
    line(twin5, pizza, "Δίδυμη 5", 2, QVariant(), 1);
    line(twin6, pizza, "Δίδυμη 6 β", 1, QVariant(), 2);
    const int opt = sale(5, minute.addSecs(60), d, 8);
    line(opt, pizza, "Μαργαρίτα", 1, QVariant(), 1);
    line(opt, extra, "Τυρί", 1, QVariant(), 2, 0);
    const int half = sale(5, minute.addSecs(120), c, 9);
    line(half, pizza, "Από άλλο γραφείο", 1, 1, 1);
    line(half, pizza, "Από εδώ", 1, QVariant(), 2);
    const int taken = sale(6, minute.addSecs(180), d, 10);
    line(taken, pizza, "Παίρνεται", 1, QVariant());
    form->calc_para();
    exec(QStringLiteral(R"(update "grammes" set "action"=1 where "Aapar"=%1)").arg(taken));

    // Every column of every row, in the grid's order, and the current row.
    auto listed = [this] {
        kndb::Dataset& ds = *dm->dirarovuzur;
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r) {
            QStringList row;
            for (kndb::Field* f : ds.fields())
                row << f->fieldName() + "=" + ds.valueAt(r, *f).toString();
            out << row.join('|');
        }
        out << "current " + QString::number(ds.recNo());
        return out.join('\n').toStdString();
    };
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        print_tick();
        const std::string after_tick = listed();
        form->calc_para();
        EXPECT_EQ(after_tick, listed());
    }
    EXPECT_TRUE(dm->genquery2->isEmpty());
    EXPECT_EQ(keys(*dm->dirarovuzur, "Aapar").size(), 9);
    EXPECT_EQ(jobs().size(), 4);
}

TEST_F(DeskPrint, AStationAddedWhileTheDeskRunsGetsItsTicket)
{
    start_desk();
    station(1, "Κουζίνα", "Kitchen");
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    ASSERT_EQ(form->max_printer_id, 1);
    station(9, "Νέος σταθμός", "Bar");
    rule(9, 1, QVariant(), QVariant());
    line(sale(5, QDateTime::currentDateTime(), c, 10), pizza, "Μαργαρίτα", 1, QVariant());
    tick();
    EXPECT_EQ(form->max_printer_id, 9);
    EXPECT_TRUE(sheet(9).contains("Νέος σταθμός"));
    EXPECT_EQ(jobs_for("Bar"), 1);
}

TEST_F(DeskPrint, AJobThatCannotPrintIsKeptAndPrintedOnceItCan)
{
    start_desk();
    station(1, "Κουζίνα", "Kitchen");
    station(2, "Μπαρ", "Bar");
    rule(1, 1, QVariant(), QVariant());
    rule(2, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();

    // No job file can be made in the folder while it is immutable (or read-only for a user other than root).
    const QByteArray folder = QFile::encodeName(prints);
    const bool root = ::geteuid() == 0;
    const auto lock = [&](bool on) {
        if (root)
            return QProcess::execute("/usr/bin/chattr", {on ? "+i" : "-i", prints}) == 0;
        return QFile::setPermissions(prints, on ? QFile::ReadOwner | QFile::ExeOwner
                                                 : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    if (!lock(true))
        GTEST_SKIP() << "the print folder cannot be made unwritable here";
    QFile probe(prints + "/probe");
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        lock(false);
        GTEST_SKIP() << "the print folder stays writable here";
    }
    const int s = sale(5, QDateTime::currentDateTime(), c, 11);
    line(s, pizza, "Μαργαρίτα", 1, QVariant());
    tick();
    // The document counts as printed; both tickets wait, shown on the window, and the tick goes on.
    EXPECT_EQ(flags(s), (QList<QVariant>{1}));
    EXPECT_EQ(form->failed_jobs.size(), 2u);
    EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));
    EXPECT_TRUE(form->Timer2->isActive());
    const int shown = int(boxes->records().size());
    EXPECT_GE(shown, 1);
    print_tick();   // still failing: kept, and not shown again
    EXPECT_EQ(form->failed_jobs.size(), 2u);
    EXPECT_EQ(int(boxes->records().size()), shown);

    ASSERT_TRUE(lock(false));
    print_tick();
    EXPECT_TRUE(form->failed_jobs.empty());
    EXPECT_FALSE(form->failed_label->isVisibleTo(form.get()));
    const QStringList printed = jobs();
    EXPECT_EQ(printed.filter("_Kitchen.pdf").size(), 1);
    EXPECT_EQ(printed.filter("_Bar.pdf").size(), 1);
    // Nothing is printed twice on later ticks.
    print_tick();
    EXPECT_EQ(jobs().size(), 2);
    (void)folder;
}

// An error of the tick is shown after it, in a box that may wait long for its answer: while it waits, the next
// document prints, and the same error is neither shown nor logged again. A printer whose job cannot be made
// (a name too long for a job file) and a station key that no sheet stands for.
TEST_F(DeskPrint, AnOpenErrorBoxDoesNotStopTheOtherDocuments)
{
    const QString broken = "Broken" + QString(250, 'x');
    kntest::writeFile(prints + "/printers.txt", ("Kitchen\nBar\n" + broken + "\n").toUtf8());
    ini("General", "Logs", "1");
    start_desk();
    station(2, "Μπαρ", "Bar");
    rule(2, 1, QVariant(), QVariant());
    station(1, "Κουζίνα", broken);
    rule(1, 1, QVariant(), QVariant());
    station(-3, "Αρνητικός", "Kitchen");
    rule(-3, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    const QDateTime now = QDateTime::currentDateTime();
    const int older = sale(5, now.addSecs(-60), c, 21);
    line(older, pizza, "Δεύτερη", 1, QVariant());
    const int newer = sale(5, now, c, 22);
    line(newer, pizza, "Πρώτη", 1, QVariant());

    // Each box stays open until both documents' bar tickets are out (or 30 s pass).
    const auto bar_jobs = [&] { return jobs_for("Bar"); };
    msgbox::Recording held;   // puts the fixture's recorder back at the end
    QList<msgbox::Record> shown;
    QList<qsizetype> bar_jobs_when_shown, bar_jobs_when_answered;
    int open_boxes = 0;
    msgbox::set_recorder([&](const msgbox::Record& box) {
        shown << box;
        bar_jobs_when_shown << bar_jobs();
        ++open_boxes;
        kntest::wait_until([&] { return bar_jobs() >= 2; }, 30000, 10);
        bar_jobs_when_answered << bar_jobs();
        --open_boxes;
        return box.default_button;
    });

    form->Timer2->setInterval(10);
    tick();
    kntest::wait_until([&] { return bar_jobs() >= 2 && open_boxes == 0 && !shown.isEmpty(); }, 40000, 10);
    const bool ticking = form->Timer2->isActive();
    form->Timer2->stop();

    // Two errors of the first tick, each shown once; the boxes waited while the second document printed.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].text.contains(broken) || shown[1].text.contains(broken));
    EXPECT_TRUE(shown[0].text.contains("-3") || shown[1].text.contains("-3"));
    EXPECT_EQ(bar_jobs_when_shown.value(0), 1);
    EXPECT_EQ(bar_jobs_when_answered, (QList<qsizetype>{2, 2}));
    EXPECT_EQ(flags(older), (QList<QVariant>{1}));
    EXPECT_EQ(flags(newer), (QList<QVariant>{1}));
    // The kitchen's jobs wait, one per document, and the desk goes on ticking.
    EXPECT_EQ(form->failed_jobs.size(), 2u);
    EXPECT_TRUE(ticking);
    const QString log = log_text();
    EXPECT_EQ(log.count("|print|"), 2) << log.toStdString();
}

} // namespace

#include "tests/support/firebird_server.h"


namespace {

// A server shut down under the print tick answers "connection shutdown" (code -902) or no longer answers. The
// tick treats it as the poll does: the data module's handling logs it, no box, no job kept; what the tick did
// not get to waits for a tick once the server is back. The server stops before a tick, after the routing (the
// marking fails) and after the printing (opening the lists again fails).
TEST_F(DeskPrint, AServerShutDownUnderTheTickShowsNoBoxAndTheDocumentWaits)
{
    kntest::FirebirdServer server;
    const QString why = use_server(server);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ini("General", "Logs", "1");
    start_desk();
    kitchen("Kitchen");
    open();

    struct row {
        const char* stop_at;       // the tick's step after which the server stops; null: before the tick
        int jobs_while_down;
        QVariant flag_while_down;
    };
    const row rows[] = {{nullptr, 0, QVariant()}, {"route", 0, QVariant()}, {"print", 1, 1}};
    int number = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.stop_at ? r.stop_at : "before the tick");
        const qsizetype before = jobs().size();
        const int s = sale(5, QDateTime::currentDateTime(), named, number++);
        const int l = line(s, pizza, "Μαργαρίτα", 1, QVariant());
        form->calc_para();
        ASSERT_EQ(keys(*dm->genquery2), QList<int>{l});

        if (!r.stop_at)
            server.stop();
        form->tick_step = [&](const char* step) {
            if (r.stop_at && server.running() && qstrcmp(step, r.stop_at) == 0)
                server.stop();
        };
        print_tick();
        print_tick();
        form->tick_step = {};
        EXPECT_TRUE(other_boxes().isEmpty()) << other_boxes().value(0).text.toStdString();
        EXPECT_TRUE(form->failed_jobs.empty());
        EXPECT_EQ(jobs().size(), before + r.jobs_while_down);

        ASSERT_TRUE(server.restart().isEmpty());
        EXPECT_EQ(flags(s), (QList<QVariant>{r.flag_while_down}));
        // From the list as it was read before the shutdown, when the tick did not get to open it again.
        print_tick();
        EXPECT_EQ(jobs().size(), before + 1);
        EXPECT_EQ(flags(s), (QList<QVariant>{1}));
        // The reload finds nothing more to print.
        form->calc_para();
        print_tick();
        form->Timer2->stop();
        EXPECT_EQ(jobs().size(), before + 1);
        EXPECT_TRUE(other_boxes().isEmpty());
    }
    // Logged by the data module's handling, and not once more as a print failure.
    const QString log = log_text();
    EXPECT_TRUE(log.contains("|EDbError|")) << log.toStdString();
    EXPECT_FALSE(log.contains("|print|")) << log.toStdString();
    form.reset();
    dm.reset();   // its shutdown reaches the server while it runs
}

} // namespace


#include "tests/support/cups_queue.h"

namespace {

// A ticket through a real CUPS queue of the test's own, by its name.
TEST_F(DeskTest, TicketPrintsOnARealCupsQueue)
{
    print_to_printers();
    kntest::CupsQueue cups;
    const QString why = cups.start("KitchenQ");
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    copy_templates();
    personal("dirarovuzur", "parastatika", "5");
    start_desk();
    kitchen("KitchenQ", "Κουζίνα", 0, "Ταβέρνα Νίκος");
    open();
    order(77, "Πίτσα Μαργαρίτα", 2);
    form->calc_para();
    form->Timer2Timer();
    EXPECT_TRUE(form->failed_jobs.empty()) << form->failed_jobs.front().reason.toStdString();
    kntest::wait_until([&] { return !cups.jobs().isEmpty(); }, 60000, 100);
    ASSERT_EQ(cups.jobs().size(), 1);
    const QString text = kntest::pdf_text(cups.jobs().at(0));
    EXPECT_TRUE(text.contains("Κουζίνα"));
    EXPECT_TRUE(text.contains("Πίτσα Μαργαρίτα"));
    EXPECT_TRUE(text.contains("Ταβέρνα Νίκος"));
}

} // namespace

TEST_F(DeskPrint, ALineHeldByAnotherProgramMakesItsDocumentWaitWithoutABox)
{
    start_desk();
    kitchen("Kitchen");
    open();
    const int s = sale(5, QDateTime::currentDateTime(), named, 7);
    const int first = line(s, pizza, "Μαργαρίτα", 1, QVariant(), 1);
    line(s, pizza, "Πεπερόνι", 1, QVariant(), 2);
    form->calc_para();

    // The connector posting the same sale again holds one of its lines until its commit.
    kndb::Connection other;
    other.setDatabase(dm->EDatabase->database());
    other.connect();
    other.startTransaction();
    other.execSQL(R"(update "grammes" set "PerigrafhEidoys" = 'Μαργαρίτα' where "Aa" = :aa)", {{"aa", first}});
    print_tick();
    EXPECT_TRUE(other_boxes().isEmpty()) << other_boxes().value(0).text.toStdString();
    EXPECT_TRUE(jobs().isEmpty());
    // Neither line is marked: the lines of a document are marked together or not at all.
    EXPECT_EQ(flags(s), (QList<QVariant>{QVariant(), QVariant()}));

    other.commit();
    print_tick();
    EXPECT_EQ(jobs().size(), 1);
    EXPECT_EQ(flags(s), (QList<QVariant>{1, 1}));
}

namespace {

// The printer faults of a real CUPS scheduler: a queue that rejects jobs, a queue removed and added back, the
// scheduler stopped and started. Meanwhile the tickets wait, the window's bar says so and the log has one line
// for the fault; once the printer is back every line is on exactly one ticket.
TEST_F(DeskTest, TicketsWaitThroughPrinterFaultsAndPrintOnceEach)
{
    print_to_printers();
    kntest::CupsQueue cups;
    const QString why = cups.start("KitchenQ");
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    copy_templates();
    personal("dirarovuzur", "parastatika", "5");
    ini("General", "Logs", "1");
    start_desk();
    // Two stations on the one queue: the food and the drinks.
    kitchen("KitchenQ", "Κουζίνα", 0, "Ταβέρνα Νίκος");
    station(2, "Μπαρ", "KitchenQ");
    exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (2, 'Ποτά'))");
    exec(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (3, 'Αναψυκτικά', 2))");
    rule(2, 2, QVariant(), QVariant());
    const int cola = item("Cola", 3);
    open();
    const auto log_lines = [&] { return log_text().count("|print|"); };

    struct fault {
        const char* name;
        std::function<QString()> on, off;
    };
    const fault faults[] = {
        {"rejecting jobs", [&] { return cups.reject(true); }, [&] { return cups.reject(false); }},
        {"queue removed", [&] { return cups.remove_queue(); }, [&] { return cups.add_queue(); }},
        {"scheduler down", [&] { return cups.stop(); }, [&] { return cups.restart(); }},
    };
    QStringList texts;   // every line's text, each to be printed once
    int number = 100;
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        // The jobs before are done: a scheduler stopped while it still sends one to the device sends it again
        // when it starts again, which is no ticket of the desk's printed twice.
        ASSERT_EQ(cups.wait_idle(), QString());
        const qsizetype jobs_before = cups.jobs().size();
        const int logged_before = log_lines();
        ASSERT_EQ(f.on(), QString());
        const int s = sale(5, QDateTime::currentDateTime(), named, ++number);
        const QString food = QStringLiteral("Πίτσα %1").arg(number), drink = QStringLiteral("Cola %1").arg(number);
        line(s, pizza, food, 1, QVariant(), 1);
        line(s, cola, drink, 1, QVariant(), 2);
        texts << food << drink;
        form->calc_para();
        for (int i = 0; i < 3; ++i)
            print_tick();
        // Both tickets wait; the bar says so, and the fault is logged once.
        EXPECT_EQ(form->failed_jobs.size(), 2u);
        EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));
        EXPECT_TRUE(form->failed_label->text().contains("Εκκρεμούν εκτυπώσεις"));
        EXPECT_TRUE(form->failed_label->toolTip().contains("KitchenQ")) << form->failed_label->toolTip().toStdString();
        EXPECT_EQ(log_lines(), logged_before + 1);
        EXPECT_TRUE(form->Timer2->isActive());
        form->Timer2->stop();

        ASSERT_EQ(f.off(), QString());
        print_tick();
        EXPECT_TRUE(form->failed_jobs.empty()) << form->failed_jobs.front().reason.toStdString();
        EXPECT_FALSE(form->failed_label->isVisibleTo(form.get()));
        kntest::wait_until([&] { return cups.jobs().size() >= jobs_before + 2; }, 60000, 100);
        EXPECT_EQ(cups.jobs().size(), jobs_before + 2);
        print_tick();
        form->Timer2->stop();
    }
    // Every line on exactly one ticket.
    ASSERT_EQ(cups.wait_idle(), QString());
    QString all;
    for (const QString& job : cups.jobs())
        all += kntest::pdf_text(job);
    for (const QString& t : texts)
        EXPECT_EQ(all.count(t), 1) << t.toStdString();
}

} // namespace

namespace {

// Quitting from the tray while a ticket waits for its printer asks first; answered No, the desk goes on.
TEST_F(DeskPrint, QuittingWithTicketsWaitingAsksFirst)
{
    start_desk();
    kitchen("Delivery", "Διανομή");
    open();
    order(8);
    tick();
    ASSERT_EQ(form->failed_jobs.size(), 1u);
    ASSERT_EQ(form->ticket_store().count(), 1);
    const qsizetype before = boxes->records().size();
    form->N4Click();
    ASSERT_EQ(boxes->records().size(), before + 1);
    const msgbox::Record box = boxes->records().back();
    EXPECT_EQ(box.kind, msgbox::Kind::Confirmation);
    EXPECT_TRUE(box.text.contains("Υπάρχουν εκτυπώσεις")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("(1)"));
    // No, the default: the desk stays, its ticket with it.
    EXPECT_EQ(form->closeaction, Tmaindirarovuzur::close_action::none);
    EXPECT_EQ(form->ticket_store().count(), 1);
}

} // namespace

namespace {

// A ticket template that is not there prints nothing: the ticket waits, said in the bar, until the template is back.
TEST_F(DeskPrint, AMissingTemplateKeepsTheTicketWaiting)
{
    personal("dirarovuzur", "fastreports", "1");
    QDir(cur + "forms/templates").removeRecursively();
    start_desk();
    kitchen("Kitchen");
    open();
    order(9);
    tick();
    EXPECT_TRUE(jobs().isEmpty());
    ASSERT_EQ(form->failed_jobs.size(), 1u);
    EXPECT_TRUE(form->failed_jobs.front().reason.contains("ordering")) << form->failed_jobs.front().reason.toStdString();
    EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));

    copy_templates();
    print_tick();
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_TRUE(kntest::pdf_text(jobs().front()).contains("Μαργαρίτα"));
    EXPECT_TRUE(form->failed_jobs.empty());
}

} // namespace

namespace {

// A kept ticket that cannot be read back (cut short by a disk fault, or not written by this program) cannot be
// printed: the desk says so, once, naming its file, and keeps the file aside; it does not drop it without a word.
TEST_F(DeskPrint, AKeptTicketThatCannotBeReadBackIsSaidOnce)
{
    ini("General", "Logs", "1");
    start_desk();
    kitchen("Delivery", "Διανομή");
    open();
    order(8);
    tick();
    ASSERT_EQ(form->failed_jobs.size(), 1u);   // waits for its printer
    const QString pending = cur + "pending";
    const QStringList kept = QDir(pending).entryList({"*.ready"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString cut = pending + "/" + kept.front();
    const QByteArray whole = kntest::readFile(cut);
    kntest::writeFile(pending + "/20200101000000000-0badf00d-9-1.ready", "not a ticket");
    kntest::writeFile(cut, whole.left(whole.size() / 2));

    const qsizetype boxes_before = boxes->records().size();
    kntest::writeFile(prints + "/printers.txt", "Kitchen\nBar\nDelivery\n");
    print_tick();
    print_tick();
    EXPECT_TRUE(jobs().isEmpty());
    const QString logged = log_text();
    for (const QString& name : {kept.front(), QStringLiteral("20200101000000000-0badf00d-9-1.ready")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(logged.split('\n').filter(name).size(), 1) << logged.toStdString();
        EXPECT_TRUE(QFile::exists(pending + "/" + name + ".bad"));
    }
    EXPECT_EQ(boxes->records().size(), boxes_before + 2);
}


// An ERP database older than the desk's claims gets their table before the first claim, said once in the log;
// a claim's record goes once its tickets are kept as ready.
TEST_F(DeskPrint, TheClaimsTableIsMadeInAnErpThatLacksItAndHoldsNoRecordOnceTicketsAreKept)
{
    ini("General", "Logs", "1");
    start_desk();
    exec(R"(drop table "grammes_krathseis")");
    exec(R"(drop sequence "gen_grammes_krathseis_id")");
    kitchen("Kitchen");
    open();
    for (int n = 1; n <= 2; ++n) {
        order(20 + n);
        tick();
        EXPECT_EQ(jobs().size(), n);
        EXPECT_EQ(value(R"(select count(*) from "grammes_krathseis")").toInt(), 0);
        EXPECT_EQ(value(R"(select gen_id("gen_grammes_krathseis_id", 0) from RDB$DATABASE)").toInt(), n);
    }
    const QString logged = log_text();
    EXPECT_EQ(logged.split('\n').filter("ERP database: made sequence gen_grammes_krathseis_id, table grammes_krathseis").size(), 1) << logged.toStdString();
}

} // namespace

#include <QElapsedTimer>

namespace {

// The desk on a real CUPS queue of the test's own ("KitchenQ", the kitchen station's printer), printing through
// the ticket template; the timers are driven by the test.
class DeskCups : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        print_to_printers();
        const QString why = cups.start("KitchenQ");
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        copy_templates();
        personal("dirarovuzur", "parastatika", "5");
        ini("General", "Logs", "1");
        start_desk();
        kitchen("KitchenQ", "Κουζίνα", 0, "Ταβέρνα Νίκος");
    }
    // A sale of one line "Μαργαρίτα <number>", listed.
    int order(int number)
    {
        const int s = DeskTest::order(number, QStringLiteral("Μαργαρίτα %1").arg(number));
        form->calc_para();
        return s;
    }
    // The window's events with the print tick running, until `done` or the deadline; whether it came.
    bool run_until(const std::function<bool()>& done, int ms = 60000)
    {
        form->Timer2Timer();
        form->Timer2->start();
        kntest::wait_until(done, ms, 100);
        form->Timer2->stop();
        return done();
    }
    int kept() { return form->ticket_store().count(); }
    QString printed_text() const
    {
        QString all;
        for (const QString& job : cups.jobs())
            all += kntest::pdf_text(job);
        return all;
    }

    kntest::CupsQueue cups;
};

// A print server that takes the connection and never answers (hung; here its scheduler stopped): the ticket
// waits as for any printer fault, the bar says why, the window goes on answering between the ticks, and the
// ticket prints once the server answers again.
TEST_F(DeskCups, AHungPrintServerKeepsTheTicketWaitingAndTheWindowAnswering)
{
    open();
    const int s = order(31);
    ASSERT_EQ(cups.hang(true), QString());
    {
        const kntest::Watchdog watchdog(60, "the print tick on a hung print server");
        form->Timer2Timer();
        QApplication::processEvents();
        ASSERT_EQ(form->failed_jobs.size(), 1u);
        EXPECT_TRUE(form->failed_jobs.front().reason.contains("does not answer"))
            << form->failed_jobs.front().reason.toStdString();
        EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));
        EXPECT_TRUE(form->failed_label->toolTip().contains("KitchenQ")) << form->failed_label->toolTip().toStdString();
        EXPECT_EQ(flags(s), (QList<QVariant>{1}));
        // The ticks go on every second, and none of them waits on the server again for a while: the window's
        // events are handled without a stall as long as one unanswered request (two seconds).
        EXPECT_TRUE(form->Timer2->isActive());
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        while (clock.elapsed() < 3500) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        }
        EXPECT_LT(longest, 1900);
        EXPECT_EQ(form->failed_jobs.size(), 1u);
    }
    ASSERT_EQ(cups.hang(false), QString());
    ASSERT_TRUE(run_until([&] { return kept() == 0; })) << form->failed_label->toolTip().toStdString();
    ASSERT_EQ(cups.jobs().size(), 1);
    EXPECT_TRUE(kntest::pdf_text(cups.jobs().at(0)).contains("Μαργαρίτα 31"));
    EXPECT_TRUE(form->failed_jobs.empty());
    EXPECT_FALSE(form->failed_label->isVisibleTo(form.get()));
}

// A ticket counts as printed once the print server says its job printed: a job the printer aborts, or one
// canceled while it waits, is printed again; a job still waiting keeps the ticket, and the bar says so.
TEST_F(DeskCups, AJobThePrinterAbortsOrThatIsCanceledIsPrintedAgain)
{
    open();
    // Printed: once, and the store lets it go.
    order(41);
    ASSERT_TRUE(run_until([&] { return kept() == 0; }));
    EXPECT_EQ(cups.jobs().size(), 1);

    // The printer fails the job: the ticket waits, the bar and the log say why, and it prints once it can.
    ASSERT_EQ(cups.fail(true), QString());
    order(42);
    ASSERT_TRUE(run_until([&] {
        return !form->failed_jobs.empty() && form->failed_jobs.front().reason.contains("aborted");
    })) << form->failed_label->toolTip().toStdString();
    EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(cups.jobs().size(), 1);
    ASSERT_EQ(cups.fail(false), QString());
    ASSERT_TRUE(run_until([&] { return kept() == 0; })) << form->failed_label->toolTip().toStdString();
    EXPECT_EQ(cups.jobs().size(), 2);

    // Held by the queue: the ticket waits on its printer and the bar says so; canceled, it prints anew.
    ASSERT_EQ(cups.hold(true), QString());
    order(43);
    ASSERT_TRUE(run_until([&] { return form->failed_label->toolTip().contains("waits on its printer"); }))
        << form->failed_label->toolTip().toStdString();
    EXPECT_TRUE(form->failed_label->isVisibleTo(form.get()));
    EXPECT_EQ(kept(), 1);
    ASSERT_EQ(cups.cancel_all(), QString());
    ASSERT_EQ(cups.hold(false), QString());
    ASSERT_TRUE(run_until([&] { return kept() == 0; })) << form->failed_label->toolTip().toStdString();
    EXPECT_EQ(cups.jobs().size(), 3);
    EXPECT_FALSE(form->failed_label->isVisibleTo(form.get()));

    const QString all = printed_text();
    for (const int n : {41, 42, 43})
        EXPECT_EQ(all.count(QStringLiteral("Μαργαρίτα %1").arg(n)), 1) << n;
}

// A desk that ends while its ticket's job waits follows that job at its next start: a job printed meanwhile
// is not printed again, a job canceled meanwhile is.
TEST_F(DeskCups, ARestartFollowsTheJobsOfItsKeptTickets)
{
    struct row {
        const char* name;
        int number;
        std::function<QString()> meanwhile;
        int jobs_after;     // jobs that reached the printer once the desk is done
    };
    const row rows[] = {
        {"printed while the desk was down", 51, [&] {
             const QString why = cups.hold(false);
             kntest::wait_until([&] { return !cups.jobs().isEmpty(); }, 60000, 100);
             return why;
         }, 1},
        {"canceled while the desk was down", 52, [&] {
             const QString why = cups.cancel_all();
             return why.isEmpty() ? cups.hold(false) : why;
         }, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        open();
        ASSERT_EQ(cups.hold(true), QString());
        order(r.number);
        ASSERT_TRUE(run_until([&] { return !form->printing_jobs.empty(); }));
        form.reset();
        ASSERT_EQ(r.meanwhile(), QString());
        open();
        ASSERT_TRUE(run_until([&] { return kept() == 0; })) << form->failed_label->toolTip().toStdString();
        // Nothing more comes.
        run_until([] { return false; }, 2000);
        EXPECT_EQ(cups.jobs().size(), r.jobs_after);
        form.reset();
    }
    const QString all = printed_text();
    for (const int n : {51, 52})
        EXPECT_EQ(all.count(QStringLiteral("Μαργαρίτα %1").arg(n)), 1) << n;
}

} // namespace
