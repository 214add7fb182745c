// The desk's start-up of the data module: the data module's own start-up with two blocks of the desk's.
#include "desk/dirarovuzur_.h"

#include "desk/core/qvmtools_desk.h"

#include "common/CLogDisk.h"
#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"

#include <QTimer>

namespace {

// From here on a lost connection does not end the desk; the pending list counts its rows.
void lost_connections_not_fatal(Tdbs& d)
{
    d.noerror_db = true;
    d.genquery2->setQueryRecCount(true);
}

// The Linux user's remembered login, unscrambled with the user's name, applied to the users table.
void remembered_login(Tdbs& d)
{
    d.user_aa = -1;
    if (d.xrhstes->active() && !d.xrhstes->isEmpty()) {
        // Always this file, whatever the seventh parameter says.
        const QString file = d.tempcur + windows_user() + QStringLiteral(".prv");
        const QString key = windows_user();
        d.user_ = shift_crypt(ini_value(file, QStringLiteral("Login"), QStringLiteral("username"), d.user_, restore), key, 1);
        d.pass_ = shift_crypt(ini_value(file, QStringLiteral("Login"), QStringLiteral("password"), d.pass_, restore), key, 1);
        if (d.xrhstes->locate(QStringLiteral("Onoma"), d.user_.left(10))) {
            kndb::Query& u = *d.xrhstes;
            if (u.fieldByName(QStringLiteral("Onoma")).asString() != d.user_ ||
                u.fieldByName(QStringLiteral("Kvdikos")).asString() != d.pass_)
                d.terminate_->start();
            if (d.dikaivmata->active())
                d.dikaivmata->locate(QStringLiteral("Aa"), u.fieldByName(QStringLiteral("Dikaivmata")).value());
            d.user_email = u.fieldByName(QStringLiteral("Email")).asString();
            d.user_id = u.fieldByName(QStringLiteral("Pelaths")).asInteger();
            d.user_aa = u.fieldByName(QStringLiteral("Aa")).asInteger();
            d.user_password = u.fieldByName(QStringLiteral("Kvdikos")).asString();
        } else {
            d.terminate_->start();
        }
    }
    const QString name = d.xrhstes->active() && !d.xrhstes->isEmpty()
                             ? d.xrhstes->fieldByName(QStringLiteral("Onoma")).asString()
                             : QString();
    if (d.LogDisk)
        d.LogDisk->Log(name + QStringLiteral("||Είσοδος") + log_event::suffix(log_event::desk_login));
}

} // namespace

void install_desk_startup()
{
    Tdbs::create_continuation() = [](Tdbs& d) {
        Tdbs::create_settings_hooks hooks;
        hooks.after_lock_predefined = lost_connections_not_fatal;
        hooks.after_language_files = remembered_login;
        d.create_settings(hooks);
    };
}
