// The data module: construction, the creation handler's frame, the program folder and the command line.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_windows.h"

#include "common/CLogDisk.h"
#include "platform/os/os.h"
#include "texts/keimena.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <optional>

Q_LOGGING_CATEGORY(lcDbs, "kn.dbs")

Tdbs* dbs = nullptr;

namespace {
std::optional<QString>& folder_override()
{
    static std::optional<QString> f;
    return f;
}
std::optional<QStringList>& arguments_override()
{
    static std::optional<QStringList> a;
    return a;
}
}

Tdbs::Tdbs(QObject* owner, bool create) : QObject(owner)
{
    setObjectName(QStringLiteral("dbs"));
    create_components();
    bind_calc_fields();
    install_error_events();
    // The global is set before the creation handler runs: the handler and what it calls reach the data module
    // through it.
    dbs = this;
    if (create)
        DataModuleCreate();
}

Tdbs::~Tdbs()
{
    DataModuleDestroy();
    // The window parts (the type-ahead list) go while the module is whole.
    if (dbsp_windows::current().destroy_components)
        dbsp_windows::current().destroy_components(*this);
    // Datasets first: they refer to the connections.
    all_.clear();
    owned_datasets_.clear();
    EDatabase = otherDB = nullptr;
    erp_connection_.reset();
    other_connection_.reset();
    if (dbs == this)
        dbs = nullptr;
}

QString Tdbs::program_folder()
{
    QString f = folder_override().value_or(os::program_dir());
    f = QDir::fromNativeSeparators(f);
    if (!f.endsWith('/'))
        f += '/';
    return f;
}

void Tdbs::set_program_folder(const QString& folder)
{
    if (folder.isEmpty())
        folder_override().reset();
    else
        folder_override() = folder;
}

QStringList Tdbs::program_arguments()
{
    if (arguments_override())
        return *arguments_override();
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

void Tdbs::set_program_arguments(const QStringList& args) { arguments_override() = args; }

void Tdbs::reset_program_arguments() { arguments_override().reset(); }

QString Tdbs::param_str(int n)
{
    const QStringList a = program_arguments();
    return n >= 0 && n < a.size() ? a.at(n) : QString();
}

std::function<void(Tdbs&)>& Tdbs::create_continuation()
{
    static std::function<void(Tdbs&)> f;
    return f;
}

void Tdbs::DataModuleCreate()
{
    try {
        create_open();
        if (create_continuation())
            create_continuation()(*this);
        else
            create_settings();
    } catch (const kndb::SilentAbort&) {
        report_unhandled(QStringLiteral("DataModuleCreate"), QStringLiteral("operation aborted"));
    } catch (const kndb::DbError& e) {
        report_unhandled(QStringLiteral("DataModuleCreate"), e.message());
    } catch (const tools_file_error& e) {
        report_unhandled(QStringLiteral("DataModuleCreate"), e.path() + QStringLiteral(": ") + e.reason());
    } catch (const std::exception& e) {
        report_unhandled(QStringLiteral("DataModuleCreate"), QString::fromUtf8(e.what()));
    }
}

void Tdbs::report_unhandled(const QString& where, const QString& what)
{
    last_unhandled = what;
    qCCritical(lcDbs).noquote() << where << ":" << what;
    if (LogDisk) {
        try {
            LogDisk->Log(user_ + QLatin1Char('|') + where + QLatin1Char('|') + what);
        } catch (...) {
            // The error itself is what counts; a log that cannot be written has been said already.
        }
    }
}

QString Tdbs::default_db_password() { return QStringLiteral("masterkey"); }

std::vector<kndb::Dataset*> Tdbs::datasets() const { return all_; }

kndb::Dataset* Tdbs::dataset(const QString& name) const
{
    for (kndb::Dataset* d : all_)
        if (d->objectName() == name)
            return d;
    return nullptr;
}
