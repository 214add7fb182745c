// The delivery orders desk: splash, application, form translator, title, data module, main window, progress
// window, then the message loop until an exit (or SIGTERM/SIGINT, which end the loop the same way).
#include "desk/dirarovuzur_.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "datamodule/forms/pwp.h"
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
    // The desk lives in the notification area while its window is closed.
    app.setQuitOnLastWindowClosed(false);
    os::end_loop_on_signals();

    // The data module's forms half, before anything of the data module runs.
    dbsp_forms::install();
    auto* splash_form = new Tsplash;
    splash_form->show_and_paint();
    // Every form is translated from the language file while it is made.
    lng::start(lang_file());
    os::set_application_title(QStringLiteral("OVTA - ") + QStringLiteral("Παραγγελίες"));
    // The data module first (its start-up runs the desk's two blocks), then the main form, then the progress
    // window.
    install_desk_startup();
    auto* data_module = new Tdbs(&app);
    // The Firebird client puts its own signal handler in front of ours when it loads.
    os::take_end_signals();
    auto* main_form = new Tmaindirarovuzur;
    Tdbs::set_main_form(main_form);
    auto* progress = new Tpw;
    delete splash_form;

    int rc = 0;
    if (!os::end_requested()) {
        main_form->show();
        rc = app.exec();
    }
    os::mark_terminating();
    delete progress;
    delete main_form;
    delete data_module;
    return rc;
}
