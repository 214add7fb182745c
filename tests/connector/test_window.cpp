// The main window: first activation, the settings file, the table files, the store grid, the store combo box,
// closing and "Exit".
#include "tests/connector/connector_support.h"

#include "platform/grid/dbgrid.h"
#include "connector/kanitrop.h"

#include "common/widgets/JustOne.h"
#include "common/formats/qvmformats.h"
#include "tests/support/greek_formats.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <utility>

using namespace kntest_conn;

namespace {

// Pairs a settings key with the default text expected for it.
struct key_default {
    const char* key;
    const char* def;
};
// The General keys, in the exact order they must appear in efood.ini, since the file's key list is
// compared in full.
const key_default general_defaults[] = {
    {"file", "print.prn"},       {"customer_relation", "8"}, {"unit_id", "1"},
    {"addon_id", "1000"},        {"payment_cash", "1"},      {"payment_card", "3"},
    {"payment_paypal", "6"},     {"first_customer_id", "E1000"}, {"default_store", ""},
    {"bell", "ΚΟΥΔΟΥΝΙ"},        {"start_timer", "0"},       {"printer_name", ""},
    {"pdffile", ""},             {"auto_product_subcat", ""},
};
// The DB keys, written after all the General ones.
const key_default db_defaults[] = {
    {"library", ""}, {"username", "SYSDBA"}, {"password", "masterkey"},
    {"path", "dbs/connector.fdb"}, {"host", ""}, {"port", "3050"},
};

// Finds the line edit named after the key; the "file" key's edit is called "file_"; keys with no
// line edit, such as the start_timer checkbox, give null and are skipped by callers.
QLineEdit* edit_of(Tkanitro& w, const QString& key)
{
    return w.findChild<QLineEdit*>(key == "file" ? QStringLiteral("file_") : key);
}

// Edits through the grid's model as typing would; a failed setData ends only this helper, not the
// test.
void type_cell(TDBGrid* grid, int row, const QString& field, const QString& text)
{
    kndb::DatasetModel* m = grid->dataModel();
    ASSERT_TRUE(m->setData(m->index(row, m->columnOf(field)), text, Qt::EditRole));
}

// Sends a single key press synchronously to the widget, with no matching release.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

} // namespace

class ConnectorWindow : public WindowTest {};

TEST_F(ConnectorWindow, FirstActivationWritesEverySettingWithItsDefault)
{
    Tkanitro& k = window();
    // The first box's text is streamed only on failure, to show which message appeared.
    ASSERT_TRUE(boxes->records().isEmpty()) << boxes->records().first().text.toStdString();
    EXPECT_TRUE(k.once);

    const ini_contents ini = read_ini(folder() + "efood.ini");
    QStringList expected;
    for (const key_default& d : general_defaults) {
        expected << QString("General/") + d.key;
        EXPECT_EQ(ini.values.value(QString("General/") + d.key), QString::fromUtf8(d.def)) << d.key;
    }
    for (const key_default& d : db_defaults) {
        expected << QString("DB/") + d.key;
        EXPECT_EQ(ini.values.value(QString("DB/") + d.key), QString::fromUtf8(d.def)) << d.key;
    }
    // The full key list must match General then DB in declared order, so any extra or reordered
    // key fails.
    EXPECT_EQ(ini.keys, expected);

    // The controls show the defaults; "Default store" starts unticked.
    for (const key_default& d : general_defaults) {
        if (QLineEdit* e = edit_of(k, d.key)) {
            EXPECT_EQ(e->text(), QString::fromUtf8(d.def)) << d.key;
        }
    }
    EXPECT_FALSE(k.start_timer->isChecked());
    EXPECT_FALSE(k.default_check->isChecked());

    // After a successful activation, the caption carries the ERP database path.
    EXPECT_EQ(k.windowTitle(), "Qvm systems - connector (" + erp->path() + ")");
    ASSERT_NE(k.JustOnce, nullptr);
    EXPECT_TRUE(k.JustOnce->isCreated());
    EXPECT_TRUE(QFileInfo::exists(folder() + "dbs/connector.fdb"));
    for (kndb::Dataset* d : {(kndb::Dataset*)dm->pelates, (kndb::Dataset*)dm->poleis, (kndb::Dataset*)dm->eidhpar,
                             (kndb::Dataset*)dm->grammes, (kndb::Dataset*)k.orders,
                             (kndb::Dataset*)k.order_lines, (kndb::Dataset*)k.addons, (kndb::Dataset*)k.stores,
                             (kndb::Dataset*)k.product_compare})
        EXPECT_TRUE(d->active()) << d->name().toStdString();

    // The timers of the intake and the posting tick from the window's creation on.
    for (const auto& [timer, ms] : {std::pair{k.check_file, 200}, std::pair{k.pdfTimer, 200}, std::pair{k.check_sales, 2000}}) {
        EXPECT_TRUE(timer->isActive()) << timer->objectName().toStdString();
        EXPECT_EQ(timer->interval(), ms);
    }

    // Only the first activation does anything.
    k.setWindowTitle("x");
    k.FormActivate();
    EXPECT_EQ(k.windowTitle(), "x");
}

TEST_F(ConnectorWindow, SavedSettingsAndTablesComeBackAtTheNextStart)
{
    struct value {
        const char* key;
        const char* text;
    };
    const value values[] = {
        {"file", "in/ορδερ.prn"}, {"customer_relation", "9"}, {"unit_id", "77"}, {"addon_id", "78"},
        {"payment_cash", "11"}, {"payment_card", "12"}, {"payment_paypal", "13"}, {"first_customer_id", "K500"},
        {"default_store", "Κέντρο"}, {"bell", "ΚΑΜΠΑΝΑ"}, {"printer_name", "Kitchen"}, {"pdffile", "order.pdf"},
        {"auto_product_subcat", "4"},
    };
    {
        Tkanitro& k = window();
        for (const value& v : values)
            edit_of(k, v.key)->setText(QString::fromUtf8(v.text));
        k.start_timer->setChecked(true);
        k.default_check->setChecked(true);
        // Two store rows typed through the grid, then one product mapping entered directly in its
        // table.
        k.DBGrid2->appendRow();
        type_cell(k.DBGrid2, 0, "shop_id", "Κέντρο");
        type_cell(k.DBGrid2, 0, "doc_id", "12");
        k.DBGrid2->appendRow();
        type_cell(k.DBGrid2, 1, "shop_id", "Port");
        type_cell(k.DBGrid2, 1, "doc_id", "31");
        k.product_compare->append();
        k.product_compare->fieldByName("item_id").setAsString("5");
        k.product_compare->fieldByName("item_code").setAsString("P-5");
        k.product_compare->post();
        // Saves the settings and both table files.
        k.BitBtn2Click();
        EXPECT_TRUE(boxes->records().isEmpty());

        const ini_contents ini = read_ini(folder() + "efood.ini");
        for (const value& v : values)
            EXPECT_EQ(ini.values.value(QString("General/") + v.key), QString::fromUtf8(v.text)) << v.key;
        EXPECT_EQ(ini.values.value("General/start_timer"), "1");
        // The "Default store" tick is not saved, so after the restart it is unticked again.
        EXPECT_FALSE(ini.values.contains("General/default_check"));
        // The table files are in the in-memory table's text format.
        for (const QString f : {"efood_stores.ini", "efood_products.ini"})
            EXPECT_TRUE(kntest::readFile(folder() + f).startsWith("kndb-memtable\t1")) << f.toStdString();
        // Saving refills the store combo box (two stores).
        ASSERT_EQ(k.store_selector->count(), 2);
        EXPECT_EQ(k.store_selector->itemText(0), "Κέντρο");
    }
    // A new window must show every saved value and both tables as stored.
    Tkanitro& k = window();
    for (const value& v : values)
        EXPECT_EQ(edit_of(k, v.key)->text(), QString::fromUtf8(v.text)) << v.key;
    EXPECT_TRUE(k.start_timer->isChecked());
    EXPECT_FALSE(k.default_check->isChecked());
    ASSERT_EQ(k.stores->recordCount(), 2);
    k.stores->first();
    EXPECT_EQ(k.stores->fieldByName("shop_id").asString(), "Κέντρο");
    EXPECT_EQ(k.stores->fieldByName("doc_id").asString(), "12");
    ASSERT_EQ(k.product_compare->recordCount(), 1);
    EXPECT_EQ(k.product_compare->fieldByName("item_code").asString(), "P-5");
    // The first activation fills the combo box from the loaded stores.
    ASSERT_EQ(k.store_selector->count(), 2);
    EXPECT_EQ(k.store_selector->itemText(1), "Port");
}

TEST_F(ConnectorWindow, StoreGridTakesNewRowsAndDropsBlankOnes)
{
    Tkanitro& k = window();
    TDBGrid* g = k.DBGrid2;
    // Down in an empty grid starts a row; typing fills it.
    press(g, Qt::Key_Down);
    // A Down key in the empty grid appends one row.
    ASSERT_EQ(k.stores->recordCount(), 1);
    type_cell(g, 0, "shop_id", "Shop one");
    type_cell(g, 0, "doc_id", "7");
    // Down on the last row starts another; leaving it blank drops it again.
    press(g, Qt::Key_Down);
    ASSERT_EQ(k.stores->recordCount(), 2);
    // Moving back to row 0 leaves the blank second row, which the grid drops once events have been
    // processed.
    g->setCurrentIndex(g->dataModel()->index(0, 0));
    QApplication::processEvents();
    EXPECT_EQ(k.stores->recordCount(), 1);
    // A blank new row is not saved either.
    press(g, Qt::Key_Insert);
    ASSERT_EQ(k.stores->recordCount(), 2);
    // Saving drops the blank row inserted just before.
    k.BitBtn2Click();
    EXPECT_EQ(k.stores->recordCount(), 1);
    // Ctrl+Delete asks first; "No" keeps the row, "Yes" removes it.
    boxes->answer_next(msgbox::no_caption());
    press(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(k.stores->recordCount(), 1);
    boxes->answer_next(msgbox::yes_caption());
    press(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(k.stores->recordCount(), 0);
    // One confirmation box for each Ctrl+Delete.
    ASSERT_EQ(boxes->records().size(), 2);
    EXPECT_EQ(boxes->records().at(0).kind, msgbox::Kind::Confirmation);
}

// fill_combo replaces the items only when the store table has two or more rows; with zero or one
// the existing "kept" item stays; the new items follow table order, as the Gamma, Alpha, Beta case
// shows.
TEST_F(ConnectorWindow, FillComboListsStoresOnlyFromTwoRows)
{
    const struct {
        QStringList shops;
        QStringList expected;
    } cases[] = {
        {{}, {"kept"}},
        {{"Alpha"}, {"kept"}},
        {{"Alpha", "Beta"}, {"Alpha", "Beta"}},
        {{"Gamma", "Alpha", "Beta"}, {"Gamma", "Alpha", "Beta"}},
    };
    Tkanitro& k = window();
    for (const auto& c : cases) {
        k.stores->emptyTable();
        for (const QString& s : c.shops) {
            k.stores->append();
            k.stores->fieldByName("shop_id").setAsString(s);
            k.stores->post();
        }
        k.store_selector->clear();
        k.store_selector->addItem("kept");
        k.fill_combo();
        QStringList items;
        for (int i = 0; i < k.store_selector->count(); ++i)
            items << k.store_selector->itemText(i);
        EXPECT_EQ(items, c.expected) << c.shops.join(",").toStdString();
        if (c.shops.size() >= 2) {
            // After a refill, no store is selected.
            EXPECT_EQ(k.store_selector->currentText(), "");
        }
    }
}

TEST_F(ConnectorWindow, CloseIsRefusedAndExitEndsTheLoop)
{
    Tkanitro& k = window();
    // Without a notification area the first activation leaves the window minimised; the icon's click (here
    // called directly) brings it back.
    EXPECT_TRUE(k.isMinimized());
    k.VrTrayIcon1Click();
    QApplication::processEvents();
    EXPECT_FALSE(k.isMinimized());
    EXPECT_TRUE(k.isVisible());
    // close() returns false, since closing is refused until forceclose is set.
    EXPECT_FALSE(k.close());
    EXPECT_FALSE(k.isHidden());

    int rc = -1;
    // Exit is triggered from inside the event loop; the guard ends the loop with 99 after 20 s, so
    // a hang fails the test instead of blocking it.
    QTimer::singleShot(0, &k, [&k] { k.Close1->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    rc = QApplication::exec();
    // 0 means Exit ended the loop, not the guard.
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(k.forceclose);
    EXPECT_TRUE(k.isHidden());
}

TEST_F(ConnectorWindow, ActivationErrorLeavesTheWindowAndIsNotRetried)
{
    // "maybe" is not a valid value for start_timer, so reading the settings at activation fails.
    kntest::writeFile(folder() + "efood.ini", "[General]\r\nstart_timer=maybe\r\n");
    Tkanitro& k = window();
    ASSERT_EQ(boxes->records().size(), 1);
    EXPECT_EQ(boxes->records().first().kind, msgbox::Kind::Error);
    EXPECT_TRUE(boxes->records().first().text.contains("maybe"));
    // The steps after the error did not run: no caption change, no staging database.
    EXPECT_EQ(k.windowTitle(), "Qvm systems - connector");
    EXPECT_FALSE(QFileInfo::exists(folder() + "dbs/connector.fdb"));
    // A second activation shows no new box, so the failed one is not retried.
    k.FormActivate();
    EXPECT_EQ(boxes->records().size(), 1);
}

// A regional format that reads the printouts' dates or times otherwise than the services print them is said at
// start, once, in a box and the log; one that reads them as printed says nothing.
TEST_F(ConnectorWindow, RegionalFormatThatDoesNotReadThePrintoutsIsToldAtStart)
{
    const struct {
        const char* what;
        const char* short_date;
        QChar time_separator;
        bool told;
    } cases[] = {
        {"day first", "d/m/yyyy", QLatin1Char(':'), false},
        {"month first", "m/d/yyyy", QLatin1Char(':'), true},
        {"year first", "yyyy/m/d", QLatin1Char(':'), true},
        {"another time separator", "d/m/yyyy", QLatin1Char('.'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The Greek formats with only the date order or the time separator changed; the scope
        // holds them while this case's window is made.
        format_settings fs = kntest::greek_formats();
        fs.short_date_format = QString::fromLatin1(c.short_date);
        fs.time_separator = c.time_separator;
        formats_scope scope(fs);
        boxes->clear();
        window();
        // Runs events for a second so the start-time check can show its box.
        kntest::run_events(1000);
        int told = 0;
        for (const msgbox::Record& r : boxes->records())
            told += r.text.contains("regional format does not read the order printouts") ? 1 : 0;
        EXPECT_EQ(told, c.told ? 1 : 0);
    }
}
