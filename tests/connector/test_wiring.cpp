// The window's wiring of the intake and the posting: a parsed order written into the staging tables, the
// list click that saves the preview, the posting timer's conditions, the double-click and the store panel.
#include "tests/connector/connector_support.h"

#include "platform/grid/dbgrid.h"
#include "connector/kanitrop.h"
#include "connector/core/parsers.h"

#include "common/CLogDisk.h"
#include "common/formats/qvmformats.h"
#include "tests/support/greek_formats.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <optional>

using namespace kntest_conn;

namespace {

printout::staged_order sample_order(int id)
{
    printout::staged_order o;
    o.row = {{"id", id},
             {"delivery_sid", QStringLiteral("EF")},
             {"dt_submit_date", QDateTime(QDate(2024, 3, 15), QTime(20, 15))},
             {"d_nomos", QStringLiteral("1")},
             {"d_lastname", QStringLiteral("Μαρία Κ.")},
             {"d_phone1", QStringLiteral("6998765432")},
             {"d_city", QStringLiteral("Αθήνα")},
             {"d_street", QStringLiteral("Πατησίων 100")},
             {"d_zip", QStringLiteral("11257")},
             {"d_floor", QString()},           // an empty text: stored as ''
             {"d_bellname", QVariant()},       // null
             {"d_comments", QString(QLatin1String(""))}};
    printout::staged_line pita;
    pita.row = {{"itemcode", QStringLiteral("0")}, {"comment", QString()}, {"itemname", QStringLiteral("Πίτα")},
                {"quantity", 2.0}, {"price", 3.5}};
    pita.addons << printout::staged_row{{"optionname", QStringLiteral("Τζατζίκι")}, {"optionvalue", 1}};
    printout::staged_line cola;
    cola.row = {{"itemcode", QStringLiteral("0")}, {"comment", QString()}, {"itemname", QStringLiteral("Cola")},
                {"quantity", 1.0}, {"price", QVariant()}};
    o.lines = {pita, cola};
    return o;
}

void double_click_cell(TDBGrid* g, int row, int col)
{
    const QRect r = g->visualRect(g->model()->index(row, col));
    const QPoint at = r.center();
    const QPoint global = g->viewport()->mapToGlobal(at);
    auto send = [&](QEvent::Type t, Qt::MouseButtons buttons) {
        QMouseEvent e(t, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(g->viewport(), &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

const char* two_stores = "kndb-memtable\t1\nfield\tdoc_id\tstring\t20\nfield\tshop_id\tstring\t20\n"
                         "row\t5\tefood\nrow\t6\tdeliveras\n";

} // namespace

class Wiring : public WindowTest {
protected:
    void TearDown() override
    {
        if (log_dir_) {
            dm->LogDisk->setActive(false);
            qunsetenv("XDG_DATA_HOME");
            log_dir_.reset();
        }
        WindowTest::TearDown();
    }
    // The data module's disk log on, in a folder of the test's own, until the test ends; the lines from now.
    void start_disk_log()
    {
        log_dir_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", log_dir_->path().toUtf8());
        dm->LogDisk->setActive(true);
        dm->LogDisk->Loaded();
        log_from_ = dm->LogDisk->LogLines().size();
    }
    QStringList logged() const { return dm->LogDisk->LogLines().mid(log_from_); }

    int staged(const QString& table) { return count_rows(*w->proxdb, table); }
    int erp_sales(int id)
    {
        return db->selectValue("select count(*) from \"pvlhseis\" where \"Sxetika\" = :s", {{"s", "EF" + QString::number(id)}})
            .toInt();
    }

private:
    std::unique_ptr<QTemporaryDir> log_dir_;
    int log_from_ = 0;
};

TEST_F(Wiring, ParsedOrderIsStagedWithItsKeysNullsAndEmptyTextsAndShown)
{
    Tkanitro& k = window();
    k.stage_order(sample_order(9001));
    k.stage_order(sample_order(9002));

    kndb::Connection& s = *k.proxdb;
    EXPECT_EQ(staged("orders"), 2);
    EXPECT_EQ(staged("order_lines"), 4);
    EXPECT_EQ(staged("addons"), 2);
    const qint64 aa = s.selectValue("select \"aa\" from \"orders\" where \"id\" = 9002").toLongLong();
    EXPECT_EQ(aa, 2);
    EXPECT_EQ(s.selectValue("select count(*) from \"order_lines\" where \"orderid\" = :a", {{"a", aa}}).toInt(), 2);
    EXPECT_EQ(s.selectValue("select count(*) from \"orders\" where \"d_floor\" = ''").toInt(), 2);
    EXPECT_EQ(s.selectValue("select count(*) from \"orders\" where \"d_bellname\" is null").toInt(), 2);
    EXPECT_EQ(s.selectValue("select count(*) from \"order_lines\" where \"price\" is null").toInt(), 2);
    // The option hangs on its line's key.
    EXPECT_EQ(s.selectValue("select count(*) from \"addons\" a join \"order_lines\" l on l.\"id\" = a.\"orderid\" "
                            "where l.\"itemname\" = 'Πίτα'").toInt(),
              2);
    // The list shows the new orders at once.
    EXPECT_EQ(k.orders->recordCount(), 2);
}

TEST_F(Wiring, OrderThatCannotBeWrittenWholeLeavesNothingStaged)
{
    Tkanitro& k = window();
    printout::staged_order o = sample_order(9001);
    o.lines[1].row.append({"no_such_column", QStringLiteral("x")});
    EXPECT_ANY_THROW(k.stage_order(o));
    EXPECT_EQ(staged("orders"), 0);
    EXPECT_EQ(staged("order_lines"), 0);
    EXPECT_EQ(staged("addons"), 0);
}

TEST_F(Wiring, ClickOnTheEmptyPrintoutListWritesAnEmptyPreview)
{
    Tkanitro& k = window();
    k.showNormal();
    QApplication::processEvents();
    const QPoint at(5, 5);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, k.prox_print->viewport()->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(k.prox_print->viewport(), &e);
    }
    ASSERT_TRUE(QFileInfo::exists(folder() + "preview.txt"));
    EXPECT_EQ(QFileInfo(folder() + "preview.txt").size(), 0);
}

TEST_F(Wiring, PostingTimerPostsOnlyWithAutoAlsoWhileThePanelIsOpen)
{
    kntest::writeFile(folder() + "efood_stores.ini",
                      "kndb-memtable\t1\nfield\tdoc_id\tstring\t20\nfield\tshop_id\tstring\t20\nrow\t5\tefood\n");
    Tkanitro& k = window();
    k.stage_order(sample_order(9001));

    struct {
        bool autoOn;
        bool panelOpen;
        bool posts;
    } const cases[] = {{false, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "auto " << c.autoOn << ", panel " << c.panelOpen);
        k.start_timer->setChecked(c.autoOn);
        k.select_store->setVisible(c.panelOpen);
        const bool shown = !k.Shape1->isHidden();
        k.check_salesTimer();
        EXPECT_EQ(erp_sales(9001), c.posts ? 1 : 0);
        EXPECT_EQ(staged("orders"), c.posts ? 0 : 1);
        // The indicator blinks on the ticks that post.
        EXPECT_EQ(!k.Shape1->isHidden(), c.posts ? !shown : shown);
    }
    // The posting switched the timer off and on again, and painted the indicator.
    EXPECT_TRUE(k.check_sales->isActive());
    const quint32 c = dm->wcolors[12];
    EXPECT_EQ(k.Shape1->palette().color(QPalette::Window), QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)));
    EXPECT_FALSE(k.orders_list->controlsDisabled());
}

TEST_F(Wiring, DoubleClickOnAnOrderWithoutStoreOpensThePanelThenPostsOnceChosen)
{
    kntest::writeFile(folder() + "efood_stores.ini", two_stores);
    Tkanitro& k = window();
    k.showNormal();
    QApplication::processEvents();
    k.stage_order(sample_order(9001));
    ASSERT_EQ(k.orders->recordCount(), 1);

    double_click_cell(k.orders_list, 0, 2);
    EXPECT_EQ(erp_sales(9001), 0);
    ASSERT_FALSE(k.select_store->isHidden());
    EXPECT_EQ(k.store_data->Tag, 1);
    // The timer passes over it while it has no store.
    k.start_timer->setChecked(true);
    k.check_salesTimer();
    EXPECT_EQ(erp_sales(9001), 0);

    k.store_selector->setCurrentIndex(k.store_selector->findText("efood"));
    k.BitBtn4Click();
    ASSERT_TRUE(k.select_store->isHidden());
    double_click_cell(k.orders_list, 0, 2);
    EXPECT_EQ(erp_sales(9001), 1);
    EXPECT_EQ(db->selectValue("select \"Parastatiko\" from \"pvlhseis\" where \"Sxetika\" = 'EF9001'").toInt(), 5);
    EXPECT_EQ(staged("orders"), 0);
    EXPECT_EQ(staged("order_lines"), 0);
    EXPECT_EQ(staged("addons"), 0);
    EXPECT_EQ(k.orders->recordCount(), 0);
    EXPECT_TRUE(boxes->records().isEmpty());
}

TEST_F(Wiring, AnOrderThatCannotBePostedShowsWhyOnItsRowAndInTheLogOnce)
{
    // The only store names a document type the ERP does not have.
    kntest::writeFile(folder() + "efood_stores.ini",
                      "kndb-memtable\t1\nfield\tdoc_id\tstring\t20\nfield\tshop_id\tstring\t20\nrow\t77\tefood\n");
    Tkanitro& k = window();
    k.stage_order(sample_order(9001));
    k.start_timer->setChecked(true);
    start_disk_log();
    k.check_salesTimer();
    k.check_salesTimer();
    EXPECT_EQ(erp_sales(9001), 0);
    EXPECT_EQ(staged("orders"), 1);

    const QAbstractItemModel* m = k.orders_list->model();
    const QString why = m->data(m->index(0, 0), Qt::ToolTipRole).toString();
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(m->data(m->index(0, 3), Qt::BackgroundRole).isValid());
    const QStringList lines = logged();
    EXPECT_EQ(lines.filter("not posted").size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("not posted").value(0).contains(why));
    // The order is named by its service and number.
    EXPECT_TRUE(lines.filter("order EF 9001 not posted").size() == 1) << lines.join('\n').toStdString();
}

// A staging row that another program holds fails the posting on every tick: one box and one log line for it,
// not one every 2 s; once the row is free the order is posted.
TEST_F(Wiring, ConditionsThatRepeatOnEveryTickAreShownAndLoggedOnce)
{
    kntest::writeFile(folder() + "efood_stores.ini",
                      "kndb-memtable\t1\nfield\tdoc_id\tstring\t20\nfield\tshop_id\tstring\t20\nrow\t5\tefood\n");
    Tkanitro& k = window();
    k.stage_order(sample_order(9001));
    start_disk_log();

    kndb::Connection other;
    other.setDatabase(k.proxdb->database());
    other.connect();
    other.startTransaction();
    other.execSQL("update \"orders\" set \"d_floor\" = '3'");

    k.start_timer->setChecked(true);
    k.check_sales->setInterval(20);
    k.check_sales->start();
    kntest::run_events(1500);
    EXPECT_EQ(staged("orders"), 1);
    const QStringList lines = logged();
    const qsizetype shown = boxes->records().size();
    EXPECT_EQ(shown, 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("check_salesTimer").size(), 1) << lines.join('\n').toStdString();

    other.rollback();
    other.disconnect();
    if (!k.check_sales->isActive())
        k.check_sales->start();
    kntest::run_events(1500);
    k.check_sales->stop();
    EXPECT_EQ(staged("orders"), 0) << "posted once the row was free";
    EXPECT_EQ(erp_sales(9001), 1);
    EXPECT_EQ(boxes->records().size(), shown);
}

// A printout the parser refuses (under a month-first regional format the efood date 15/03/2024 is no date): one
// box naming its copy, the reason and where it is kept, a sign in the window while it is kept, no box again on
// the ticks after; with the regional format mended, the sign gives it back and its order is staged.
TEST_F(Wiring, RejectedPrintoutIsToldOnceKeptAndStagedOnceGivenBack)
{
    format_settings month_first = kntest::greek_formats();
    month_first.short_date_format = QStringLiteral("m/d/yyyy");
    std::optional<formats_scope> regional(std::in_place, month_first);
    Tkanitro& k = window();
    auto* sign = k.findChild<QPushButton*>(QStringLiteral("rejected_printouts"));
    auto run_until = [](const std::function<bool()>& done, int ms) { return kntest::wait_until(done, ms, 10); };
    const QDir rejected(folder() + "rejected");
    kntest::hand_over(folder() + "print.prn",
                      kntest::readFile(kntest::sourceDir() + "/tests/connector_parsers/printouts/efood_card_bom.txt"));
    // The regional format is told of at start; the printout in a box of its own.
    auto told = [&] {
        QStringList out;
        for (const msgbox::Record& r : boxes->records())
            if (r.text.contains("gave no order"))
                out << r.text;
        return out;
    };
    ASSERT_TRUE(run_until([&] { return !told().isEmpty(); }, 15000)) << "never told";
    // The ticks that follow tell nothing more.
    run_until([] { return false; }, 1500);
    ASSERT_EQ(told().size(), 1);
    const QString box = told().at(0);
    const QStringList kept = rejected.entryList({"*.prn"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kntest::readFile(rejected.filePath(kept[0])),
              kntest::readFile(kntest::sourceDir() + "/tests/connector_parsers/printouts/efood_card_bom.txt"));
    const QStringList copies = QDir(folder() + "logs").entryList({"efood_*.txt"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(box.contains(copies[0])) << box.toStdString();
    EXPECT_TRUE(box.contains(kept[0])) << box.toStdString();
    EXPECT_TRUE(box.contains("is not a date")) << box.toStdString();
    EXPECT_EQ(staged("orders"), 0);
    ASSERT_NE(sign, nullptr);
    EXPECT_FALSE(sign->isHidden());
    EXPECT_TRUE(sign->text().contains("1 printout")) << sign->text().toStdString();

    // The regional format mended: given back, the same printout is staged, and the sign goes.
    regional.reset();
    formats_scope greek(kntest::greek_formats());
    sign->click();
    ASSERT_TRUE(run_until([&] { return staged("orders") == 1; }, 15000)) << "never staged";
    EXPECT_EQ(k.proxdb->selectValue("select \"id\" from \"orders\"").toString(), "48213377");
    run_until([&] { return sign->isHidden(); }, 5000);
    EXPECT_TRUE(sign->isHidden());
    EXPECT_TRUE(rejected.entryList({"*.prn"}, QDir::Files).isEmpty());
    EXPECT_EQ(told().size(), 1);
}

TEST_F(Wiring, AStuckOrderGetsItsStoreAgainAndTheOthersPostWhileThePanelIsOpen)
{
    kntest::writeFile(folder() + "efood_stores.ini", two_stores);
    Tkanitro& k = window();
    k.showNormal();
    QApplication::processEvents();
    // A store typed in the panel that is not in the store table, an order without a store, and one with its store.
    printout::staged_order typed = sample_order(9001);
    typed.row.append({"shopid", QStringLiteral("efod")});
    printout::staged_order chosen = sample_order(9003);
    chosen.row.append({"shopid", QStringLiteral("efood")});
    k.stage_order(typed);
    k.stage_order(sample_order(9002));
    k.stage_order(chosen);
    k.start_timer->setChecked(true);

    // The order without a store opens the panel; the timer goes on posting the order that can be posted.
    click_cell(k.orders_list, 1, 2);
    ASSERT_FALSE(k.select_store->isHidden());
    EXPECT_EQ(k.store_data->Tag, 2);
    k.check_salesTimer();
    EXPECT_EQ(erp_sales(9003), 1);
    EXPECT_EQ(erp_sales(9001) + erp_sales(9002), 0);

    // The panel closes without a choice.
    k.store_close->click();
    EXPECT_TRUE(k.select_store->isHidden());
    EXPECT_TRUE(k.proxdb->selectValue("select \"shopid\" from \"orders\" where \"aa\" = 2").toString().isEmpty());

    // The order whose store is not in the table opens the panel again, and its new store posts it.
    click_cell(k.orders_list, 0, 2);
    ASSERT_FALSE(k.select_store->isHidden());
    EXPECT_EQ(k.store_data->Tag, 1);
    k.store_selector->setCurrentIndex(k.store_selector->findText("deliveras"));
    k.BitBtn4Click();
    EXPECT_TRUE(k.select_store->isHidden());
    k.check_salesTimer();
    EXPECT_EQ(erp_sales(9001), 1);
    EXPECT_EQ(db->selectValue("select \"Parastatiko\" from \"pvlhseis\" where \"Sxetika\" = 'EF9001'").toInt(), 6);
    EXPECT_EQ(staged("orders"), 1);   // the order without a store waits for it
}
