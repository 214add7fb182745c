// The delivery-order connector: the programs' start-up (application, splash, form translator, title), then its
// main window, data module and about form, and the message loop until "Exit" (or SIGTERM/SIGINT, which end the
// loop the same way).
#include "connector/kanitrop.h"
#include "connector/Unit4.h"

#include "datamodule/dbsp.h"
#include "datamodule/forms/program_start.h"

int main(int argc, char** argv)
{
    return program_start::run(argc, argv, QStringLiteral("OVTA connector"), [](program_start::made& made) -> QWidget* {
        // The main form first (it is the application's main form), then the data module, then the about form.
        auto* main_form = made.keep(new Tkanitro);
        Tdbs::set_main_form(main_form);
        made.data_module();
        made.keep(new Tabout(main_form));
        return main_form;
    });
}
