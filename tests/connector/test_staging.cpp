// The staging database: its creation, the new keys, the list clicks, the store panel and Reset.
#include "tests/connector/connector_support.h"

#include "platform/grid/dbgrid.h"
#include "connector/kanitrop.h"
#include "connector/core/staging.h"

#include "common/qvmtools.h"
#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QMouseEvent>

using namespace kntest_conn;

namespace {

// Adds the number of tables and the number of generators with exactly this name. The object exists
// as either kind when the sum is above 0, so one helper checks both lists of names.
bool has_object(kndb::Connection& c, const QString& table_or_generator)
{
    return c.selectValue("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :n",
                         {{"n", table_or_generator}}).toInt() +
               c.selectValue("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = :n",
                             {{"n", table_or_generator}}).toInt() >
           0;
}

// Item texts in row order, e.g. the store panel's three address lines.
QStringList lines_of(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// One string per record of the dataset, in record order, e.g. {"PIZZA", "COLA"} for order 1's
// lines.
QStringList column(kndb::Dataset* d, const QString& field)
{
    QStringList out;
    for (int i = 0; i < d->recordCount(); ++i)
        out << d->valueAt(i, d->fieldByName(field)).toString();
    return out;
}


} // namespace

// Tests run on the window's own connection and datasets through the members w, boxes and db that
// WindowTest provides.
class Staging : public WindowTest {
protected:
    // Three staged orders: 1 with a store, two lines and two options on its first line; 2 without a store,
    // one line with one option; 3 without a store and without lines.
    void stage()
    {
        // The keys chain as follows: order_lines.orderid refers to orders.aa (1, 2), and
        // addons.orderid refers to a line's id (10, 11, 20), not to an order.
        kndb::Connection& s = *w->proxdb;
        s.execSQL("insert into \"orders\" (\"aa\", \"id\", \"shopid\", \"d_street\", \"d_city\") values (1, 501, 'Κέντρο', 'Α', 'Β')");
        s.execSQL("insert into \"orders\" (\"aa\", \"id\", \"d_street\", \"d_city\", \"d_zip\", \"d_phone1\", \"d_phone2\") "
                  "values (2, 502, 'ΟΔΟΣ 1', 'ΑΘΗΝΑ', '11111', '6900000000', '2100000000')");
        s.execSQL("insert into \"orders\" (\"aa\", \"id\") values (3, 503)");
        s.execSQL("insert into \"order_lines\" (\"id\", \"orderid\", \"itemname\", \"quantity\", \"price\") values (10, 1, 'PIZZA', 1, 8.5)");
        s.execSQL("insert into \"order_lines\" (\"id\", \"orderid\", \"itemname\", \"quantity\", \"price\") values (11, 1, 'COLA', 2, 1.5)");
        s.execSQL("insert into \"order_lines\" (\"id\", \"orderid\", \"itemname\", \"quantity\", \"price\") values (20, 2, 'PITA', 1, 3)");
        s.execSQL("insert into \"addons\" (\"orderid\", \"optionname\", \"optionvalue\") values (10, 'EXTRA BACON', 1)");
        s.execSQL("insert into \"addons\" (\"orderid\", \"optionname\", \"optionvalue\") values (10, 'ΧΩΡΙΣ ONION', 1)");
        s.execSQL("insert into \"addons\" (\"orderid\", \"optionname\", \"optionvalue\") values (11, 'ICE', 1)");
        s.execSQL("insert into \"addons\" (\"orderid\", \"optionname\", \"optionvalue\") values (20, 'SAUCE', 1)");
        for (kndb::Query* q : {w->orders, w->order_lines, w->addons})
            w->rerun(q);
    }
    // Puts the orders cursor on the row and calls the click handler directly, as for cell (0, 0).
    // A failed locate stops only this helper.
    void click_order(int aa)
    {
        ASSERT_TRUE(w->orders->locate("aa", aa));
        w->orders_listClickCell(0, 0);
    }
};

TEST_F(Staging, MissingDatabaseIsCreatedWithItsTablesAndGenerators)
{
    window();
    kndb::Connection& s = *w->proxdb;
    ASSERT_TRUE(s.connected());
    // Canonical paths are compared, so a relative or linked path to the same file still matches.
    EXPECT_EQ(QFileInfo(s.database()).canonicalFilePath(), QFileInfo(folder() + "dbs/connector.fdb").canonicalFilePath());
    for (const QString& o : staging::table_names() + staging::generator_names())
        EXPECT_TRUE(has_object(s, o)) << o.toStdString();
    // Every column the window's lists and the other parts of the program use.
    const QStringList order_columns = {"aa", "id", "dt_submit_date", "shopid", "delivery_sid", "d_nomos",
                                       "d_lastname", "d_phone1", "d_phone2", "d_city", "d_street", "d_zip",
                                       "d_floor", "d_bellname", "d_comments", "d_firstname", "d_email",
                                       "d_totalcost"};
    EXPECT_EQ(w->orders->fieldNames(), order_columns);
    EXPECT_EQ(w->order_lines->fieldNames(),
              QStringList({"id", "orderid", "itemname", "quantity", "price", "comment", "itemcode"}));
    EXPECT_EQ(w->addons->fieldNames(), QStringList({"orderid", "optionname", "optionvalue", "header_id"}));
    // Field sizes come from the created tables: itemname holds 500 characters and d_street holds
    // 255.
    EXPECT_EQ(w->order_lines->fieldByName("itemname").size(), 500);
    EXPECT_EQ(w->orders->fieldByName("d_street").size(), 255);
}

// Builds a database elsewhere that has only the orders table and one row (aa 41), outside the
// default dbs folder.
TEST_F(Staging, ExistingDatabaseKeepsItsRowsAndGetsWhatIsMissing)
{
    {
        kndb::Connection c;
        QDir().mkpath(folder() + "elsewhere");
        c.setDatabase(folder() + "elsewhere/stage.fdb");
        c.createDatabase();
        c.execSQL(staging::create_statement("orders"));
        c.execSQL("insert into \"orders\" (\"aa\", \"id\") values (41, 9)");
        c.disconnect();
    }
    // The [DB] path is relative to the program folder, so the window opens elsewhere/stage.fdb
    // instead of creating the default file.
    kntest::writeFile(folder() + "efood.ini", "[DB]\r\npath=elsewhere/stage.fdb\r\n");
    window();
    // No box means that opening the existing file and adding the missing tables raised nothing.
    ASSERT_TRUE(boxes->records().isEmpty()) << boxes->records().first().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder() + "dbs/connector.fdb"));
    // The earlier row survived the additions.
    EXPECT_EQ(w->orders->recordCount(), 1);
    for (const QString& o : staging::table_names() + staging::generator_names())
        EXPECT_TRUE(has_object(*w->proxdb, o)) << o.toStdString();
}

// Each case needs exactly one box. The second case expects an empty text, which any message
// contains, so only the count and the closed state are checked there.
TEST_F(Staging, BadConnectionSettingsReachTheErrorHandler)
{
    const struct {
        const char* ini;
        const char* says;
    } cases[] = {
        {"[DB]\r\nport=x30\r\n", "x30"},
        {"[DB]\r\npassword=wrong\r\nhost=127.0.0.1\r\nport=1\r\n", ""},
    };
    for (const auto& c : cases) {
        // Cleared on each pass, so a box left from the previous case cannot be counted again.
        boxes->clear();
        kntest::writeFile(folder() + "efood.ini", c.ini);
        Tkanitro& k = window();
        ASSERT_EQ(boxes->records().size(), 1) << c.ini;
        EXPECT_TRUE(boxes->records().first().text.contains(QString::fromUtf8(c.says)));
        EXPECT_FALSE(k.orders->active());
        EXPECT_FALSE(k.proxdb->connected());
    }
}

// Keys come from a generator when a row is appended, not when it is posted.
TEST_F(Staging, NewRowsTakeTheirKeysAtOnceAndDroppedRowsLeaveGaps)
{
    window();
    w->orders->append();
    const qint64 first = w->orders->fieldByName("aa").asLargeInt();
    EXPECT_GT(first, 0);
    // The cancelled row keeps its drawn key, so the next append gets first + 1 and a gap is left.
    w->orders->cancel();
    w->orders->append();
    EXPECT_EQ(w->orders->fieldByName("aa").asLargeInt(), first + 1);
    w->orders->post();
    w->order_lines->append();
    const qint64 line = w->order_lines->fieldByName("id").asLargeInt();
    // Ties the line to the order that was posted, whose aa is first + 1.
    w->order_lines->fieldByName("orderid").setAsInteger(first + 1);
    w->order_lines->post();
    EXPECT_EQ(count_rows(*w->proxdb, "orders"), 1);
    EXPECT_EQ(w->proxdb->selectValue("select \"id\" from \"order_lines\"").toLongLong(), line);
    // The last statement of genquery draws from the lines' generator with step 1, so the line's
    // key was the last value drawn.
    EXPECT_EQ(w->genquery->sql().text(), "select gen_id(\"gen_order_lines_id\", 1) as fname from RDB$DATABASE;");
}

TEST_F(Staging, ClickOnAnOrderWithAStoreShowsItsLinesAndFirstLineOptions)
{
    window();
    stage();
    click_order(1);
    EXPECT_EQ(column(w->order_lines, "itemname"), QStringList({"PIZZA", "COLA"}));
    EXPECT_EQ(w->order_lines->recNo(), 1);
    EXPECT_EQ(column(w->addons, "optionname"), QStringList({"EXTRA BACON", "ΧΩΡΙΣ ONION"}));
    EXPECT_TRUE(w->select_store->isHidden());
    // A click on the second line shows its options.
    w->order_lines->setRecNo(2);
    w->DBAdvGrid2ClickCell(1, 0);
    EXPECT_EQ(column(w->addons, "optionname"), QStringList({"ICE"}));
}

TEST_F(Staging, ClickOnAnOrderWithoutLinesKeepsTheOptionsAndOpensNothing)
{
    window();
    stage();
    click_order(1);
    // Order 3 has no lines, so the options of order 1's first line stay on screen, and the missing
    // store opens no panel either.
    click_order(3);
    EXPECT_EQ(w->order_lines->recordCount(), 0);
    EXPECT_EQ(column(w->addons, "optionname"), QStringList({"EXTRA BACON", "ΧΩΡΙΣ ONION"}));
    EXPECT_TRUE(w->select_store->isHidden());
}

TEST_F(Staging, ClickOnAnOrderWithoutStoreOpensTheCentredPanel)
{
    Tkanitro& k = window();
    k.showNormal();
    QApplication::processEvents();
    stage();
    // Through the real list: the second row is order 2.
    click_cell(k.orders_list, 1, 3);
    EXPECT_EQ(k.orders->fieldByName("aa").asInteger(), 2);
    EXPECT_EQ(column(k.addons, "optionname"), QStringList({"SAUCE"}));
    ASSERT_FALSE(k.select_store->isHidden());
    // Street, then city and zip, then both phones, as store_data_text lays them out.
    EXPECT_EQ(lines_of(k.store_data), QStringList({"ΟΔΟΣ 1", "ΑΘΗΝΑ 11111", "6900000000 2100000000"}));
    // Tag holds the aa of the order the panel is for.
    EXPECT_EQ(k.store_data->Tag, 2);
    // Integer halves of the size differences, as staging::centred computes them.
    EXPECT_EQ(k.select_store->pos(), QPoint((k.width() - k.select_store->width()) / 2,
                                            (k.height() - k.select_store->height()) / 2));

    // "Ok" with nothing chosen keeps the panel; a typed name that is no store is taken as it is.
    k.store_selector->setEditText("   ");
    // Text of spaces only counts as nothing chosen.
    k.BitBtn4Click();
    EXPECT_FALSE(k.select_store->isHidden());
    k.store_selector->setEditText("Νέο κατάστημα");
    k.BitBtn4Click();
    EXPECT_TRUE(k.select_store->isHidden());
    // The typed name reaches the database row, and the dataset stays on order 2 with the new
    // value.
    EXPECT_EQ(k.proxdb->selectValue("select \"shopid\" from \"orders\" where \"aa\" = 2").toString(), "Νέο κατάστημα");
    EXPECT_EQ(k.orders->fieldByName("aa").asInteger(), 2);
    EXPECT_EQ(k.orders->fieldByName("shopid").asString(), "Νέο κατάστημα");
}

TEST_F(Staging, ResetEmptiesEveryStagingTableAndClosesThePanel)
{
    window();
    stage();
    click_order(2);
    ASSERT_FALSE(w->select_store->isHidden());
    w->BitBtn1Click();
    EXPECT_TRUE(w->select_store->isHidden());
    for (const QString& t : staging::table_names())
        EXPECT_EQ(count_rows(*w->proxdb, t), 0) << t.toStdString();
    // Cast to the common Dataset type so the three queries fit in one list.
    for (kndb::Dataset* d : {(kndb::Dataset*)w->orders, (kndb::Dataset*)w->order_lines, (kndb::Dataset*)w->addons}) {
        EXPECT_TRUE(d->active());
        EXPECT_EQ(d->recordCount(), 0);
    }
    // The grid's model is emptied along with the datasets.
    EXPECT_EQ(w->orders_list->model()->rowCount(), 0);
    // The ERP is not touched.
    EXPECT_GT(count_rows(*db, "eidhpar"), 0);
}

TEST(StagingText, StoreDataAndPlacement)
{
    // Lines are joined by "\r" and end with one: street, then "city zip", then "phone1 phone2".
    EXPECT_EQ(staging::store_data_text("S", "C", "Z", "P1", "P2"), "S\rC Z\rP1 P2\r");
    // (800 − 300) / 2 = 250 and (600 − 171) / 2 = 429 / 2 = 214 with integer division.
    EXPECT_EQ(staging::centred({800, 600}, {300, 171}), QPoint(250, 214));
    // A window smaller than the panel gives negative offsets: −99 / 2 = −49 and −71 / 2 = −35,
    // truncated toward zero.
    EXPECT_EQ(staging::centred({201, 100}, {300, 171}), QPoint(-49, -35));
    // Surrounding spaces are skipped and "$" marks hexadecimal, so 1F is 31.
    EXPECT_EQ(staging::str_to_int(" $1F "), 31);
    // Trailing characters after the digits make the whole string fail.
    EXPECT_THROW(staging::str_to_int("3050x"), EConvertError);
    EXPECT_TRUE(staging::str_to_bool("TRUE"));
    // "-1" is accepted as true alongside "TRUE", "0" is false, and other words such as "yes"
    // throw.
    EXPECT_TRUE(staging::str_to_bool("-1"));
    EXPECT_FALSE(staging::str_to_bool("0"));
    EXPECT_THROW(staging::str_to_bool("yes"), EConvertError);
}
