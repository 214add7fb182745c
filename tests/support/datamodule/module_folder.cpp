/*
 * Builds the pieces of a data-module test without GoogleTest: a normalised program folder, a Tdbs
 * created without running its start-up, and a connection of its EDatabase. module_folder points
 * process-wide state at one folder for its lifetime and restores that state in its destructor.
 * Only the settings that were actually requested are put back.
 */
#include "tests/support/datamodule/module_folder.h"

#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "platform/db/db.h"

#include <QDir>
#include <QFile>

namespace dmtest {

// For example "C:\tmp\x" becomes "C:/tmp/x/", and the folder is created when it is missing.
QString make_folder(const QString& folder, bool logs)
{
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    QDir().mkpath(f);
    if (logs)
        QDir().mkpath(f + QStringLiteral("logs"));
    return f;
}

std::unique_ptr<Tdbs> make_module(const QString& cur)
{
    dbsp_forms::install();
    auto dm = std::make_unique<Tdbs>(nullptr, false);
    dm->cur = cur;
    return dm;
}

void connect_erp(Tdbs& dm, const QString& db, bool failover, const QString& password)
{
    dm.EDatabase->setDatabase(db);
    dm.EDatabase->setUsername(QStringLiteral("SYSDBA"));
    // An empty password leaves the connection's own password in place.
    if (!password.isEmpty())
        dm.EDatabase->setPassword(password);
    if (failover)
        dm.EDatabase->setFailover(true);
    dm.EDatabase->connect();
}

// The formats scope receives the requested settings when they are given, and the result of
// formats() otherwise.
module_folder::module_folder(const QString& cur, const options& o)
    : cur_(cur), formats_(o.formats.value_or(formats()))
{
    saved_cwd_ = QDir::currentPath();
    Tdbs::set_program_folder(cur_);
    // The flags record what was changed, so the destructor restores only those things.
    if (o.args) {
        Tdbs::set_program_arguments(*o.args);
        args_ = true;
    }
    if (!o.data_home.isEmpty()) {
        saved_data_home_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(o.data_home));
        data_home_ = true;
    }
    if (o.enter)
        QDir::setCurrent(cur_);
}

// The program folder is always cleared, whether or not the arguments were changed.
module_folder::~module_folder()
{
    QDir::setCurrent(saved_cwd_);
    if (data_home_) {
        if (saved_data_home_.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved_data_home_);
    }
    if (args_)
        Tdbs::reset_program_arguments();
    Tdbs::set_program_folder({});
}

}  // namespace dmtest
