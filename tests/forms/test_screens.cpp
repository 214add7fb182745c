// Both programs' main windows under the light and the dark theme, styled by their first activation, grabbed to
// PNG files for a person to look at (shots_folder()).
#include "tests/forms/forms_support.h"

#include "desk/dirarovuzur_.h"
#include "connector/kanitrop.h"

#include "common/qvmtools.h"
#include "platform/db/db.h"
#include "platform/os/os.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>
#include <gtest/gtest.h>

using namespace formstest;

namespace {

// Pending events are processed first so the resize and the styling are laid out before the grab. A
// failed ASSERT here only returns from this helper. The printed path lets a person find the
// picture.
void save(QWidget& w, const QString& name)
{
    QApplication::processEvents();
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    const QString path = shots_folder() + "/" + name;
    ASSERT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", path.toUtf8().constData());
}

// Each TEST_P below runs once per theme name given by the instantiation at the end of the file.
class Screens : public FormsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Screens, TheDeskUnderTheTheme)
{
    const QString t = GetParam();
    // The theme is chosen before start-up, and theme_enabled is asserted afterwards to be sure the
    // start-up took it.
    theme(t);
    personal("dirarovuzur", "parastatika", "5");
    install_desk_startup();
    start();
    ASSERT_TRUE(dm->theme_enabled);
    Tmaindirarovuzur form;
    // The form lives on the stack, so the main-form pointer is cleared again before the test
    // returns and the form is destroyed.
    Tdbs::set_main_form(&form);
    form.show();
    // Per the file's heading, the first activation is what styles the window, so it runs before
    // the palette and font are checked.
    form.FormActivate();
    form.resize(900, 520);
    // The styled window has the theme's background and the user's font.
    EXPECT_EQ(qt_color(dm->bgcolor), form.palette().color(QPalette::Window));
    EXPECT_EQ("Arial", form.font().family());
    save(form, "desk_" + t + ".png");
    Tdbs::set_main_form(nullptr);
}

TEST_P(Screens, TheConnectorUnderTheTheme)
{
    const QString t = GetParam();
    theme(t);
    os::set_application_title("OVTA connector");
    start_full();
    ASSERT_TRUE(dm->theme_enabled);
    // This window is made on the heap and deleted at the end of the test, after forceclose is set.
    auto* k = new Tkanitro;
    Tdbs::set_main_form(k);
    k->FormActivate();
    k->showNormal();
    k->resize(1000, 640);
    ASSERT_NE(nullptr, k->proxdb);
    kndb::Connection& s = *k->proxdb;
    // One order row is inserted so the orders grid has content in the shot. rerun then reloads
    // that dataset from the connection.
    s.execSQL("insert into \"orders\" (\"aa\", \"id\", \"shopid\", \"dt_submit_date\", \"d_street\", \"d_city\", \"d_zip\", "
              "\"d_phone1\", \"d_lastname\") values (1, 5501, 'Κέντρο', '2024-05-03 12:30:00', 'ΠΑΠΑΔΑΚΗ 12', 'ΑΘΗΝΑ', "
              "'11111', '6900000000', 'ΠΑΠΑΣ ΝΙΚΟΣ')");
    k->rerun(k->orders);
    EXPECT_EQ(qt_color(dm->bgcolor), k->palette().color(QPalette::Window));
    // This check only runs under the dark theme.
    if (dm->IsColorDark_)
        EXPECT_NE(qt_color(dm->wcolors[12]), QColor(0x35, 0xFF, 0xFF));
    save(*k, "connector_" + t + ".png");
    Tdbs::set_main_form(nullptr);
    k->forceclose = true;
    delete k;
}

// Two runs per test, and the theme name also ends up in each PNG's file name, such as
// desk_dark.png.
INSTANTIATE_TEST_SUITE_P(Themes, Screens, ::testing::Values("light", "dark"));

}  // namespace
