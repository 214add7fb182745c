// The creation handler up to the open connection: the mail library, the process's formats, the program and
// personal folders, the program folder's switches and [DB] section, the company choice, the client check,
// the connection and the first sale date.
#include "datamodule/dbsp.h"
#include "common/qvmclock.h"
#include "datamodule/dbsp_windows.h"

#include "common/CLogDisk.h"
#include "common/formats/qvmformats.h"
#include "common/qvmtools.h"
#include "texts/keimena.h"

#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {
// A folder that only its user may enter (0700), with its parents.
void make_private_dir(const QString& folder)
{
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
}

// A file that only its user may read and write (0600): created empty when missing, narrowed when not.
void make_private_file(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    ::chmod(QFile::encodeName(file).constData(), S_IRUSR | S_IWUSR);
}
}

void Tdbs::mail_library()
{
    // The program folder first, then the system's library search.
    const QByteArray local = QFile::encodeName(program_folder() + QStringLiteral("vorlipa.so"));
    dllHandle = ::dlopen(local.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!dllHandle)
        dllHandle = ::dlopen("vorlipa.so", RTLD_NOW | RTLD_LOCAL);
    if (dllHandle)
        vorlipa_ = reinterpret_cast<Tvorlipa_>(::dlsym(dllHandle, "vorlipa_"));
    else
        dbsp_windows::box(dbsp_windows::box_kind::error, keimena::vorlipa_missing);
}

Tdbs::company_source Tdbs::company_file(const QString& tempcur_, const QString& u, const QString& p7)
{
    if (is_blank(p7))
        return {tempcur_ + u + QStringLiteral(".prv"), QStringLiteral("xrhshetairia")};
    if (p7.left(8) == QLatin1String("sync_use")) {
        QString rest = p7;
        rest.remove(rest.indexOf(QLatin1String("sync_use")), 8);
        return {tempcur_ + u + QStringLiteral("_sync_use.prv"), QStringLiteral("xrhshetairia") + rest};
    }
    return {tempcur_ + u + QLatin1Char('_') + p7 + QStringLiteral(".prv"), QStringLiteral("xrhshetairia")};
}

bool Tdbs::embedded_engine_installed()
{
    static const char* const candidates[] = {
        "/usr/lib/x86_64-linux-gnu/firebird/3.0/plugins/libEngine12.so",
        "/usr/lib/aarch64-linux-gnu/firebird/3.0/plugins/libEngine12.so",
        "/usr/lib/i386-linux-gnu/firebird/3.0/plugins/libEngine12.so",
        "/usr/lib/firebird/3.0/plugins/libEngine12.so",
        "/opt/firebird/plugins/libEngine12.so",
    };
    for (const char* c : candidates)
        if (QFileInfo::exists(QString::fromLatin1(c)))
            return true;
    return false;
}

bool Tdbs::client_usable(const QString& library)
{
    if (is_blank(library))
        return firebird_running() || embedded_engine_installed();
    return QFileInfo(library).fileName().toLower().contains(QLatin1String("libfbclient.so")) &&
           QFileInfo(library).isFile();
}

void Tdbs::create_open()
{
    // Mail library.
    mail_library();

    // Process formats: two-digit years, short and long times.
    {
        format_settings fs = formats();
        const int y = fs.short_date_format.indexOf(QLatin1String("yyyy"));
        if (y >= 0)
            fs.short_date_format.replace(y, 4, QStringLiteral("yy"));
        fs.short_time_format = QStringLiteral("hh:nn");
        fs.long_time_format = QStringLiteral("hh:nn:ss");
        set_formats(fs);
    }

    // Program folder, first splash picture, current folder.
    cur = program_folder();
    if (dbsp_windows::current().splash_picture && QFileInfo::exists(cur + QStringLiteral("images/splash_1.png")))
        dbsp_windows::current().splash_picture(cur + QStringLiteral("images/splash_1.png"));
    QDir::setCurrent(cur);

    // Personal folder of this user. It holds the database passwords of the company files, so it is
    // the user's alone; "personal/" itself is shared so that every user can make a folder there.
    const QString u = windows_user();
    tempcur = cur + QStringLiteral("personal/") + u + QLatin1Char('/');
    if (!QFileInfo(tempcur).isDir()) {
        const QString personal = cur + QStringLiteral("personal");
        if (!QFileInfo(personal).isDir() && make_shared_dir(personal))
            ::chmod(QFile::encodeName(personal).constData(), S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
        make_private_dir(tempcur);
    }

    const QString ini = cur + QStringLiteral("settings.ini");
    fileini = str_to_bool(ini_value(ini, QStringLiteral("General"), QStringLiteral("fileini"), QStringLiteral("1"), restore));
    // Log, and the running-copy count it is named by.
    LogDisk->setActive(str_to_bool(ini_value(ini, QStringLiteral("General"), QStringLiteral("Logs"), QStringLiteral("1"), restore)));
    if (LogDisk->Active()) {
        LogDisk->setInstance(instance_count(false));
        LogDisk->Loaded();
        // What the program could not write before its log was there.
        for (const QString& note : take_startup_notes())
            LogDisk->Log(user_ + QLatin1Char('|') + note);
    }
    lang_id = ini_value(ini, QStringLiteral("General"), QStringLiteral("language"), QStringLiteral("el"), restore);

    // Connection settings of the file.
    const QString db = QStringLiteral("DB");
    QString user = ini_value(ini, db, QStringLiteral("username"), QStringLiteral("SYSDBA"), restore);
    QString password = ini_value(ini, db, QStringLiteral("password"), default_db_password(), restore);
    const int port = quint16(str_to_int(ini_value(ini, db, QStringLiteral("port"), QStringLiteral("3050"), restore)));
    const QString default_path = cur + QStringLiteral("dbs/main.fdb");
    QString connection = ini_value(ini, db, QStringLiteral("path"), default_path, restore);
    const int last_dot = connection.lastIndexOf(QLatin1Char('.'));

    // Company choice.
    {
        const company_source src = company_file(tempcur, u, param_str(7));
        make_private_file(src.file);
        const QString value = ini_value(src.file, QStringLiteral("Login"), src.key, QString(), restore);
        make_private_file(src.file);
        if (is_blank(field_of(value, 2, QLatin1Char('|')))) {
            // The suffix goes in front of the extension (in front of all when there is none).
            connection.insert(last_dot < 0 ? 0 : last_dot, field_of(value, 1, QLatin1Char('|')));
        } else {
            connection = field_of(value, 2, QLatin1Char('|'));
            if (!is_blank(field_of(value, 3, QLatin1Char('|')))) {
                user = field_of(value, 3, QLatin1Char('|'));
                password = field_of(value, 4, QLatin1Char('|'));
            }
        }
    }

    // [DB] force=1 opens the main database whatever the company choice says.
    if (ini_value(ini, db, QStringLiteral("force"), QStringLiteral("0"), restore) == QLatin1String("1"))
        connection.clear();

    // Fallback to the main database: a path with a folder may name a file on a database server. Only
    // the path counts: the "/" of a "host/port:" prefix is no folder.
    const QString path_part = db_path(connection);
    const bool missing = connection.isEmpty() ||
                         (!QFileInfo::exists(connection) && !path_part.contains(QLatin1Char('/')) &&
                          !path_part.contains(QLatin1Char('\\')));
    if (missing) {
        if (!connection.isEmpty())
            dbsp_windows::box(dbsp_windows::box_kind::warning,
                              keimena::company_missing.str() + QLatin1Char('\r') + keimena::main_db_opens.str());
        connection = ini_value(ini, db, QStringLiteral("path"), default_path, restore);
        if (user.isEmpty())
            user = QStringLiteral("SYSDBA");
        if (password.isEmpty())
            password = default_db_password();
    }

    // Login, place, client library and character set of the connection.
    UniSQLMonitor1.Active =
        str_to_bool(ini_value(ini, db, QStringLiteral("sqlmonitor"), QStringLiteral("0"), restore));
    EDatabase->setUsername(user);
    EDatabase->setPassword(password);
    EDatabase->setPort(db_port(connection, port));
    EDatabase->setDatabase(db_path(connection));
    EDatabase->setServer(db_host(connection, ini_value(ini, db, QStringLiteral("host"), QString(), restore)));
    const QString library = ini_value(ini, db, QStringLiteral("library"), QString(), restore);
    EDatabase->setClientLibrary(library);
    EDatabase->setCharset(QStringLiteral("UTF8"));

    // Client check: without a usable client the program ends here, silently.
    if (!client_usable(library)) {
        const QString help = cur + QStringLiteral("language/db_error_") + lang_id + QStringLiteral(".htm");
        if (QFileInfo::exists(help))
            shell_open(help);
        hard_exit();
    }

    // The year of the documents, this year when not set.
    if (is_blank(base))
        base = QString::number(qvmclock::today().year());

    // The splash shows the database it opens.
    if (dbsp_windows::current().splash_connection)
        dbsp_windows::current().splash_connection(connection);

    // Connect, reconnecting by itself whenever the connection is lost.
    show_kinhseis = false;
    show_serials = false;
    noerror_db = false;
    EDatabase->setFailover(true);
    EDatabase->connect();

    // The settings half of the start-up restores the cursor.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));

    // First sale date.
    genquery->sql().clear();
    genquery->sql() << QStringLiteral("-- FIRST DATETIME")
                    << QStringLiteral("select min(\"pvlhseis\".\"Hmeromhnia\") dt from \"pvlhseis\" where "
                                      "\"pvlhseis\".\"Hmeromhnia\" is not null");
    genquery->open();
    if (!genquery->isEmpty() && !is_blank(genquery->fieldByName(QStringLiteral("dt")).asString()))
        firstdatetime = genquery->fieldByName(QStringLiteral("dt")).asDateTime().addSecs(-24 * 3600);
    else
        firstdatetime = qvmclock::now().addMonths(-12);
    genquery->sql().clear();
}
