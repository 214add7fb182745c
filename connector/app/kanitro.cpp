// The delivery-order connector: splash, application, form translator, title, main window, data module, about
// form, then the message loop until "Exit" (or SIGTERM/SIGINT, which end the loop the same way).
#include "connector/kanitrop.h"
#include "connector/Unit4.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "datamodule/forms/splash_.h"
#include "platform/os/os.h"
#include "platform/ui/lng.h"

#include <QApplication>

int main(int argc, char** argv)
{
    os::restrict_umask();
    os::settle_time_zone();
    // Qt needs its application object before the first window, so it comes ahead of the splash form.
    QApplication app(argc, argv);
    // The program lives in the notification area: closing the about form must not end it.
    app.setQuitOnLastWindowClosed(false);
    os::end_loop_on_signals();

    // The data module's forms half, before anything of the data module runs.
    dbsp_forms::install();
    // The splash form first, painted at once.
    auto* splash_form = new Tsplash;
    splash_form->show_and_paint();
    // Every form is translated from the language file while it is made.
    lng::start(lang_file());
    os::set_application_title(QStringLiteral("OVTA connector"));
    // The main form first (it is the application's main form), then the data module, then the about form.
    auto* main_form = new Tkanitro;
    Tdbs::set_main_form(main_form);
    auto* data_module = new Tdbs(&app);
    // The Firebird client, loaded by the data module's connection, puts its own handler in front of ours,
    // and that one shuts every database attachment down before the data module's shutdown could use it.
    os::take_end_signals();
    auto* about_form = new Tabout(main_form);
    delete splash_form;

    int rc = 0;
    if (!os::end_requested()) {
        main_form->show();
        rc = app.exec();
    }
    os::mark_terminating();
    delete about_form;
    delete data_module;
    delete main_form;
    return rc;
}
