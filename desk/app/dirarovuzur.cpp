// The delivery orders desk: the programs' start-up (application, splash, form translator, title), then its data
// module, main window and progress window, and the message loop until an exit (or SIGTERM/SIGINT, which end the
// loop the same way).
#include "desk/dirarovuzur_.h"

#include "datamodule/dbsp.h"
#include "datamodule/forms/program_start.h"
#include "datamodule/forms/pwp.h"

int main(int argc, char** argv)
{
    return program_start::run(argc, argv, QStringLiteral("OVTA - ") + QStringLiteral("Παραγγελίες"),
                              [](program_start::made& made) -> QWidget* {
        // The data module first (its start-up runs the desk's two blocks), then the main form, then the
        // progress window.
        install_desk_startup();
        made.data_module();
        auto* main_form = made.keep(new Tmaindirarovuzur);
        Tdbs::set_main_form(main_form);
        made.keep(new Tpw);
        return main_form;
    });
}
