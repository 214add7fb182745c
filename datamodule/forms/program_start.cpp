#include "datamodule/forms/program_start.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "datamodule/forms/splash_.h"
#include "platform/os/os.h"
#include "platform/ui/lng.h"

#include <QApplication>

namespace program_start {

Tdbs* made::data_module()
{
    auto* dm = keep(new Tdbs(QCoreApplication::instance()));
    os::take_end_signals();
    return dm;
}

void made::end()
{
    while (!objects_.empty())
        objects_.pop_back();
}

int run(int& argc, char** argv, const QString& title, const std::function<QWidget*(made&)>& make)
{
    os::restrict_umask();
    os::settle_time_zone();
    // Qt needs its application object before the first window, so it comes ahead of the splash form.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    os::end_loop_on_signals();

    // The data module's forms half, before anything of the data module runs.
    dbsp_forms::install();
    // The splash form first, painted at once.
    auto* splash_form = new Tsplash;
    splash_form->show_and_paint();
    // Every form is translated from the language file while it is made.
    lng::start(lang_file());
    os::set_application_title(title);

    made objects;
    QWidget* main_form = make(objects);
    delete splash_form;

    int rc = 0;
    if (!os::end_requested()) {
        main_form->show();
        rc = app.exec();
    }
    os::mark_terminating();
    objects.end();
    return rc;
}

}  // namespace program_start
