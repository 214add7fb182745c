// The end of the data module and the small pieces around its start-up: the destruction handler, the two timers,
// the on-screen keyboard switch and the helpers of the company choice.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_windows.h"
#include "datamodule/dbsp_errors.h"

#include "common/CLogDisk.h"
#include "common/qvmtools.h"
#include "platform/os/os.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <dlfcn.h>

// The timer is parented to the module, so it is destroyed with it. Exceptions thrown by the tick
// are caught and reported under the timer's name instead of leaving the event loop. The name is
// captured as a raw pointer, so it must stay valid for the timer's life, as a string literal does.
QTimer* Tdbs::make_timer(const char* name, int interval, bool enabled, void (Tdbs::*tick)())
{
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    QObject::connect(t, &QTimer::timeout, this, [this, tick, name] {
        try {
            (this->*tick)();
        } catch (const std::exception& e) {
            report_unhandled(QString::fromLatin1(name), QString::fromUtf8(e.what()));
        }
    });
    if (enabled)
        t->start();
    return t;
}

void Tdbs::DataModuleDestroy()
{
    // The handler may be reached more than once; only the first call does the work.
    if (destroy_done_)
        return;
    destroy_done_ = true;
    try {
        // Passing true for check_ closes the on-screen keyboard only when auto_keyboard is set.
        run_keyboard(true, false);
        // The settings rows of the whole run; on failure the duplicates are cleaned and the write
        // tried once more.
        write_settings_cache();
        // Counted in at start under the same condition.
        if (LogDisk && LogDisk->Active())
            instance_count(true);
        if (EDatabase)
            EDatabase->disconnect();
        // The mail library.
        if (dllHandle) {
            ::dlclose(dllHandle);
            // Both pointers are cleared so that nothing uses the library's entry point after
            // dlclose.
            dllHandle = nullptr;
            vorlipa_ = nullptr;
        }
    } catch (const kndb::SilentAbort&) {
        report_unhandled(QStringLiteral("DataModuleDestroy"), QStringLiteral("operation aborted"));
    } catch (const kndb::DbError& e) {
        report_unhandled(QStringLiteral("DataModuleDestroy"), e.message());
    } catch (const tools_file_error& e) {
        report_unhandled(QStringLiteral("DataModuleDestroy"), e.path() + QStringLiteral(": ") + e.reason());
    } catch (const std::exception& e) {
        report_unhandled(QStringLiteral("DataModuleDestroy"), QString::fromUtf8(e.what()));
    }
}

// Nothing happens until the main form exists and is visible; the timer then stops for good. For
// the four named forms the program keeps running. Any other form makes the program post a Quit
// event and exit hard.
void Tdbs::terminate_Timer()
{
    // The main form as an object: this half of the module links no widget library.
    QObject* mf = main_form_object();
    if (!mf || !mf->property("visible").toBool())
        return;
    terminate_->stop();
    const QString n = mf->objectName();
    if (n == QLatin1String("pvlhseis_") || n == QLatin1String("maindirarovuzur") || n == QLatin1String("syncmain") ||
        n == QLatin1String("devicesmain"))
        return;
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    hard_exit();
}

void Tdbs::rdp_fixTimer()
{
    // The window layer may lack this call; the timer is freed either way, so it acts only once.
    if (dbsp_windows::current().window_not_topmost)
        dbsp_windows::current().window_not_topmost(os::application_title());
    free_rdp_fix();
}

// The member is cleared before stopping, so a second call returns at the first test. deleteLater
// is used instead of delete because the call may come from inside this timer's own timeout.
void Tdbs::free_rdp_fix()
{
    if (!rdp_fix)
        return;
    QTimer* t = rdp_fix;
    rdp_fix = nullptr;
    t->stop();
    // It may be its own tick that frees it.
    t->deleteLater();
}

void Tdbs::run_keyboard(bool check_, bool on_)
{
    // With check_ set, the auto_keyboard setting decides whether anything is done. Without check_
    // the keyboard is always switched.
    if (check_ && !auto_keyboard)
        return;
    if (on_)
        shell_open(is_wow64() ? QStringLiteral("keyboard") : QStringLiteral("osk"));
    else
        kill_processes(QStringLiteral("osk"));
}

// Takes the text between "[" and "]" in the main form's window title, picks the ':'-separated
// field numbered by its field count, and trims it. With no main form, the result is built from an
// empty title.
QString Tdbs::get_db_name()
{
    QObject* mf = main_form_object();
    const QString inside = text_between(mf ? mf->property("windowTitle").toString() : QString(), QStringLiteral("["),
                                        QStringLiteral("]"));
    return field_of(inside, field_count(inside, QLatin1Char(':')), QLatin1Char(':')).trimmed();
}

// True only when the title names a database, "sync_use<name>" in [DB] of the program folder's
// settings.ini is on, and the second "|" field of the company choice differs between the user's
// normal and "_sync_use" .prv files.
bool Tdbs::sync_use()
{
    const QString name = get_db_name();
    if (is_blank(name))
        return false;
    if (!str_to_bool(ini_value(cur + QStringLiteral("settings.ini"), QStringLiteral("DB"),
                                      QStringLiteral("sync_use") + name, QStringLiteral("0"), restore)))
        return false;
    const QString u = windows_user();
    const QString here = ini_value(tempcur + u + QStringLiteral(".prv"), QStringLiteral("Login"),
                                   QStringLiteral("xrhshetairia"), QString(), restore);
    const QString there = ini_value(tempcur + u + QStringLiteral("_sync_use.prv"), QStringLiteral("Login"),
                                    QStringLiteral("xrhshetairia"), QString(), restore);
    return field_of(here, 2, QLatin1Char('|')) != field_of(there, 2, QLatin1Char('|'));
}

QString Tdbs::newTEMPCUR()
{
    const QString p = param_str(7);
    if (is_blank(p))
        return tempcur;
    const QString folder = cur + QStringLiteral("personal/") + p + QLatin1Char('/');
    if (!QFileInfo(folder).isDir() && !make_shared_dir(folder))
        QDir().mkpath(folder);
    return folder;
}
