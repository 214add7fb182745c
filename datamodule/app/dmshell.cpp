// A program shell around the data module: shows the splash, starts the data module in this program's folder
// and prints what it opened, then ends.
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "datamodule/forms/splash_.h"

#include <QApplication>
#include <QLabel>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    dbsp_forms::install();
    auto* s = new Tsplash;
    s->show_and_paint();
    auto* dm = new Tdbs(&app);
    const QString shown = splash && splash->Label3 ? splash->Label3->text() : QString();
    std::printf("connection=%s\n", shown.toUtf8().constData());
    std::printf("attach=%s\n", dm->EDatabase->attachString().toUtf8().constData());
    std::printf("user=%s\n", dm->EDatabase->username().toUtf8().constData());
    std::printf("firstdatetime=%s\n", dm->firstdatetime.toString(Qt::ISODate).toUtf8().constData());
    int rc = 0;
    if (!dm->last_unhandled.isEmpty()) {
        std::fprintf(stderr, "error=%s\n", dm->last_unhandled.toUtf8().constData());
        rc = 1;
    }
    std::fflush(stdout);
    delete s;
    delete dm;
    return rc;
}
