// Pictures of the main window and the about form on the offscreen platform, for a person to look at: kept in
// KN_SCREENSHOT_DIR when it is set.
#include "tests/connector/connector_support.h"

#include "connector/Unit4.h"
#include "platform/grid/dbgrid.h"
#include "connector/kanitrop.h"

#include "platform/db/db.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

using namespace kntest_conn;

namespace {
// Returns KN_SCREENSHOT_DIR when it is set, creating it and any missing parents first; otherwise
// the test's temporary folder.
QString shots_folder()
{
    const QString env = qEnvironmentVariable("KN_SCREENSHOT_DIR");
    if (!env.isEmpty()) {
        QDir().mkpath(env);
        return env;
    }
    // Without the variable the pictures are still made and written, into a folder that goes away.
    static QTemporaryDir dir;
    return dir.path();
}

// Grabs the widget as it is drawn now, writes it under its name and prints the path so a person
// can find it. A failed ASSERT returns from this helper only, not from the test.
void save(QWidget& w, const QString& name)
{
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    const QString path = shots_folder() + "/" + name;
    ASSERT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", path.toUtf8().constData());
}
}

class Screens : public WindowTest {};

TEST_F(Screens, MainWindowAndAboutForm)
{
    Tkanitro& k = window();
    k.showNormal();
    // Rows go straight into the staging database. The reruns below make the window's datasets show
    // them.
    kndb::Connection& s = *k.proxdb;
    s.execSQL("insert into \"orders\" (\"aa\", \"id\", \"shopid\", \"dt_submit_date\", \"d_street\", \"d_city\", \"d_nomos\", "
              "\"d_zip\", \"d_phone1\", \"d_lastname\") values (1, 5501, 'Κέντρο', '2024-05-03 12:30:00', "
              "'ΠΑΠΑΔΑΚΗ 12', 'ΑΘΗΝΑ', '1', '11111', '6900000000', 'ΠΑΠΑΣ ΝΙΚΟΣ')");
    s.execSQL("insert into \"orders\" (\"aa\", \"id\", \"d_street\", \"d_city\", \"d_zip\", \"d_phone1\", \"d_phone2\") "
              "values (2, 5502, 'ΟΔΟΣ 1', 'ΠΕΙΡΑΙΑΣ', '18531', '6911111111', '2104000000')");
    s.execSQL("insert into \"order_lines\" (\"id\", \"orderid\", \"itemname\", \"quantity\", \"price\", \"itemcode\") "
              "values (10, 2, 'PIZZA MARGHERITA', 1, 8.5, '0')");
    s.execSQL("insert into \"addons\" (\"orderid\", \"optionname\", \"optionvalue\") values (10, 'EXTRA BACON', 1)");
    // Both stores are posted before fill_combo runs.
    for (const char* shop : {"Κέντρο", "Πειραιάς"}) {
        k.stores->append();
        k.stores->fieldByName("shop_id").setAsString(QString::fromUtf8(shop));
        k.stores->fieldByName("doc_id").setAsString("12");
        k.stores->post();
    }
    k.fill_combo();
    k.prox_print->addItems({"ΠΑΡΑΓΓΕΛΙΑ: 5502 ***", "ΟΝ/ΜΟ: ΝΙΚΟΣ ΠΑΠΑΣ", "1 x PIZZA MARGHERITA", "8,50€"});
    for (kndb::Query* q : {k.orders, k.order_lines, k.addons})
        k.rerun(q);
    // Lets pending layout and painting happen before the window is grabbed.
    QApplication::processEvents();
    save(k, "kanitro.png");

    // Order 2 has no shopid, so clicking it opens the store panel for the second picture.
    ASSERT_TRUE(k.orders->locate("aa", 2));
    k.orders_listClickCell(1, 0);
    QApplication::processEvents();
    ASSERT_FALSE(k.select_store->isHidden());
    save(k, "kanitro-store-panel.png");

    Tabout form(&k);
    form.show();
    QApplication::processEvents();
    save(form, "about.png");
}
