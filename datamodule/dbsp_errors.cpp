// Database failure reporting: the connection's error and lost-connection events and the check of the
// exceptions that the start-up's opens catch.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_errors.h"
#include "datamodule/dbsp_windows.h"

#include "common/CLogDisk.h"
#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "texts/keimena.h"

#include <QGuiApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <cstdlib>

Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace dbsp_errors {

namespace {
const QChar CR(u'\r');

QString system_message(const QString& message, int sql_code)
{
    // A code of -902 is shown as #902, since the sign is dropped.
    return keimena::db_system_message.str() + QStringLiteral(": ") + message + QStringLiteral(" #") +
           QString::number(std::abs(sql_code));
}
}

db_error_class classify_db_error(const QString& message, int sql_code, const QString& first_param)
{
    // These words are matched first, before any code check, so a message holding any one of them
    // is always a lost connection. This includes the lock-conflict message, and the broad "unable
    // to" catches any message containing those words.
    static const char* const lost[] = {
        "connection lost",
        "cannot find the file",
        "error while trying to open file",
        "unable to complete network request",
        "failed to locate host machine",
        "inactive transaction",
        "error reading data",
        "operation aborted",
        "unsupported",
        "unavailable",
        "unable to",
        "consistency",
        "lock conflict on no wait transaction",
    };
    const QString m = message.toLower();
    for (const char* w : lost)
        if (m.contains(QLatin1String(w)))
            return db_error_class::lost_connection;
    // Code 902 in either sign, or the login wording, is a refused login. With the first parameter
    // u, the unknown, not-found and not-defined words do not make a missing object; such a message
    // goes on to the later checks.
    const int code = std::abs(sql_code);
    if (code == 902 || m.contains(QLatin1String("your user name and password are not defined")))
        return db_error_class::refused_login;
    // Firebird names a missing generator as "generator gen_x_id is not defined".
    if ((m.contains(QLatin1String("unknown")) || m.contains(QLatin1String("not found")) ||
         m.contains(QLatin1String("is not defined"))) &&
        first_param != QLatin1String("u"))
        return db_error_class::missing_object;
    // This is checked after the missing-object words, so a message holding both counts as a
    // missing object.
    if (m.contains(QLatin1String("deadlock")))
        return db_error_class::deadlock;
    // Code 803 in either sign, or a message containing duplicate or unique, counts as a key clash.
    if (code == 803 || m.contains(QLatin1String("duplicate")) || m.contains(QLatin1String("unique")))
        return db_error_class::duplicate;
    return db_error_class::other;
}

QString class_name(db_error_class c)
{
    switch (c) {
    case db_error_class::lost_connection: return QStringLiteral("lost connection");
    case db_error_class::refused_login: return QStringLiteral("refused login");
    case db_error_class::missing_object: return QStringLiteral("missing object");
    case db_error_class::deadlock: return QStringLiteral("deadlock");
    case db_error_class::duplicate: return QStringLiteral("duplicate");
    case db_error_class::other: break;
    }
    return QStringLiteral("other");
}

QString db_error_box_text(db_error_class c, const QString& message, int sql_code)
{
    // The lost_connection and refused_login texts end by saying that the application will close.
    // The other class gives an empty text.
    switch (c) {
    case db_error_class::lost_connection:
        return keimena::db_connection_lost.str() + CR + CR + system_message(message, sql_code) + CR + CR +
               keimena::db_app_will_close.str();
    case db_error_class::refused_login:
        return keimena::db_login_wrong.str() + CR + CR + system_message(message, sql_code) + CR + CR +
               keimena::db_app_will_close.str();
    case db_error_class::missing_object:
        // Unlike the other classes, missing_object shows the message and absolute code without the
        // system-message prefix.
        return keimena::db_attention.str() + QLatin1Char(' ') + keimena::db_upgrade_needed.str() + CR + CR +
               message + QStringLiteral(" #") + QString::number(std::abs(sql_code));
    case db_error_class::deadlock:
        return system_message(message, sql_code);
    case db_error_class::duplicate:
        return keimena::db_unique_values.str() + CR + CR + system_message(message, sql_code);
    case db_error_class::other:
        break;
    }
    return QString();
}

QString db_error_log_text(const QString& user, const QString& class_name, const QString& message,
                          const QString& stack_trace, int sql_code)
{
    // The fields are joined with |, giving user|class|message stack code. The stack trace slot is
    // written even when it is empty, and the code keeps its sign.
    return user + QLatin1Char('|') + class_name + QLatin1Char('|') + message + QLatin1Char(' ') + stack_trace +
           QLatin1Char(' ') + QString::number(sql_code) + log_event::suffix(log_event::database_error);
}

exception_class classify_exception(const QString& message)
{
    // The order of checks matters: the upgrade words win over failed. Only messages that contain
    // failed reach the last two checks.
    const QString m = message.toLower();
    if (m.contains(QLatin1String("not found")) || m.contains(QLatin1String("closed dataset")))
        return exception_class::upgrade;
    if (!m.contains(QLatin1String("failed")))
        return exception_class::information;
    // Found 0 is matched in the original letter case, unlike the lower-cased checks above. "Update
    // failed. Found 0 records" is not_allowed, while "update failed. found 0" is lost.
    if (message.contains(QLatin1String("Found 0")))
        return exception_class::not_allowed;
    return exception_class::lost;
}

QString exception_box_text(exception_class c, const QString& message)
{
    switch (c) {
    case exception_class::upgrade:
        return keimena::db_attention.str() + QLatin1Char(' ') + keimena::db_upgrade_needed.str() + CR + CR + message;
    case exception_class::information:
        return keimena::db_system_message.str() + QStringLiteral(": ") + message;
    case exception_class::not_allowed:
        return keimena::db_edit_not_allowed.str() + CR + CR + keimena::db_app_will_close.str();
    case exception_class::lost:
        break;
    }
    return keimena::db_connection_lost.str() + CR + CR + keimena::db_system_message.str() + QStringLiteral(": ") +
           message + CR + CR + keimena::db_app_will_close.str();
}

}  // namespace dbsp_errors

using namespace dbsp_errors;

namespace {
QPointer<QObject>& main_form_ref()
{
    // A QPointer turns null when the form is destroyed, so main_form_object returns null rather
    // than a dangling pointer.
    static QPointer<QObject> f;
    return f;
}

// After a message that cancels an operation: the main form's progress panel goes and the cursor is normal.
void calm_screen()
{
    // Closed as its caller would: the windows it disabled are given back.
    if (dbsp_windows::current().progress_close)
        dbsp_windows::current().progress_close();
    // Override cursors stack, so each one is popped until none is left. Without a GUI application
    // there is no cursor to restore.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
}
}

QObject* Tdbs::main_form_object() { return main_form_ref().data(); }

void Tdbs::set_main_form(QObject* form) { main_form_ref() = form; }

void Tdbs::install_error_events()
{
    // Both connections get the same pair of handlers, and a connection that has not been made yet
    // is skipped.
    for (kndb::Connection* c : {EDatabase, otherDB}) {
        if (!c)
            continue;
        c->onError = [this](kndb::Connection& s, kndb::DbError& e, bool& fail) { EDatabaseError(s, e, fail); };
        c->onConnectionLost = [this](kndb::Connection& s, kndb::Dataset* ds, kndb::RetryMode& mode) {
            EDatabaseConnectionLost(s, ds, mode);
        };
    }
}

void Tdbs::EDatabaseConnectionLost(kndb::Connection&, kndb::Dataset*, kndb::RetryMode& RetryMode)
{
    // Every lost connection of either connection gets the ReconnectExecute mode, since
    // install_error_events binds this handler to both.
    RetryMode = kndb::RetryMode::ReconnectExecute;
}

void Tdbs::otherDBConnectionLost(kndb::Connection&, kndb::Dataset*, kndb::RetryMode& RetryMode)
{
    RetryMode = kndb::RetryMode::ReconnectExecute;
}

void Tdbs::EDatabaseError(kndb::Connection&, kndb::DbError& E, bool& Fail)
{
    // The layer keeps no stack trace of its errors: that field stays empty.
    if (LogDisk)
        LogDisk->Log(db_error_log_text(user_, E.className(), E.message(), QString(), E.sqlCode()));

    // The statement of the query or table it arose on. Without the "logs" folder, or when the file cannot
    // be written, there is no file: the database error itself still goes on and is never hidden by it.
    if (kndb::Dataset* ds = E.dataset()) {
        if (ds->kindName() == QLatin1String("query") || ds->kindName() == QLatin1String("table")) {
            // cur is used as the folder prefix. The logs folder must already exist, as nothing
            // here creates it.
            const QString folder = cur + QStringLiteral("logs/");
            // The file is named to the minute, so a second failing statement within the same
            // minute truncates and replaces the first file.
            const QString file = folder + qvmclock::now().toString(QStringLiteral("yyyyMMdd_HHmm")) +
                                 QStringLiteral(".sql");
            if (QFileInfo(folder).isDir()) {
                QFile f(file);
                const QByteArray text = ds->statementText().toUtf8();
                // The statement holds customers' names, phones and addresses: owner and group only.
                const QFile::Permissions private_ =
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
                // Any failed step only logs a warning with the file's error text. The statement is
                // not written anywhere else.
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, private_) || !f.setPermissions(private_) ||
                    f.write(text) != text.size() || !f.flush())
                    qCWarning(lcDbs).noquote() << "cannot write" << file << ":" << f.errorString();
            } else {
                qCWarning(lcDbs).noquote() << "no folder" << folder << "for the failed statement";
            }
        }
    }

    // A connection the server ended or lost is a lost connection whatever its words say: a server that is
    // shut down answers "connection shutdown" with code -902, which the words would take for a refused login.
    const db_error_class c = E.isLostConnection() ? db_error_class::lost_connection
                                                  : classify_db_error(E.message(), E.sqlCode(), param_str(1));
    const QString box = db_error_box_text(c, E.message(), E.sqlCode());
    switch (c) {
    case db_error_class::lost_connection:
        // With noerror_db set, a lost connection only beeps, and only when sounds are on. It then
        // returns with Fail as the layer set it.
        if (noerror_db) {
            // The platform's own beep stands for the 2000 Hz, 500 ms one.
            if (sounds_enabled && dbsp_windows::current().beep)
                dbsp_windows::current().beep();
            return;
        }
        // With lost_connection_to_caller set, the handler returns at once with no box.
        if (lost_connection_to_caller)
            return;
        {
            const QString ini = cur + QStringLiteral("settings.ini");
            // A force value of 2 in settings.ini is rewritten as 1, and the program ends without a
            // box. Any other value shows the box first.
            if (ini_value(ini, QStringLiteral("DB"), QStringLiteral("force"), QStringLiteral("0"), restore) ==
                QLatin1String("2")) {
                ini_value(ini, QStringLiteral("DB"), QStringLiteral("force"), QStringLiteral("1"), save);
                hard_exit();
            }
        }
        dbsp_windows::box(dbsp_windows::box_kind::information, box);
        hard_exit();
    case db_error_class::refused_login:
        dbsp_windows::box(dbsp_windows::box_kind::error, box);
        hard_exit();
    case db_error_class::missing_object:
        dbsp_windows::box(dbsp_windows::box_kind::warning, box);
        hard_exit();
    case db_error_class::deadlock:
        // Fail is cleared so that the operation is cancelled without a further error. calm_screen
        // then removes the progress panel and busy cursor that the operation may have left.
        Fail = false;
        dbsp_windows::box(dbsp_windows::box_kind::error, box);
        calm_screen();
        return;
    case db_error_class::duplicate:
        // With noerror_db set, a duplicate key passes with no box and with Fail untouched.
        if (noerror_db)
            return;
        Fail = false;
        dbsp_windows::box(dbsp_windows::box_kind::error, box);
        calm_screen();
        return;
    case db_error_class::other:
        // Fail is left as the layer set it.
        return;
    }
}

void Tdbs::exception_check(const QString& classname_, const QString& message_)
{
    // Every caught exception is logged with the failed_open suffix, whatever its class.
    if (LogDisk)
        LogDisk->Log(user_ + QLatin1Char('|') + classname_ + QLatin1Char('|') + message_ + log_event::suffix(log_event::failed_open));
    const exception_class c = classify_exception(message_);
    const QString box = exception_box_text(c, message_);
    // Only the information class lets start-up go on. Every other class shows a warning and ends
    // the program.
    if (c == exception_class::information) {
        dbsp_windows::box(dbsp_windows::box_kind::information, box);
        return;
    }
    dbsp_windows::box(dbsp_windows::box_kind::warning, box);
    hard_exit();
}
