#pragma once
// Sorting of database errors and of the exceptions the start-up catches, as plain functions of their texts and
// codes, and the texts of the boxes the data module shows for them. The data module's handlers
// (Tdbs::EDatabaseError, Tdbs::exception_check) act on what these return.
#include <QString>

namespace dbsp_errors {

enum class db_error_class {
    lost_connection,   // a lost, refused or broken connection, or a lock conflict: fatal unless noerror_db
    refused_login,     // wrong database user or password: fatal
    missing_object,    // an unknown table, column or generator: fatal after the upgrade warning
    deadlock,          // update conflict: message, then a silent cancel
    duplicate,         // primary or unique key: message and silent cancel unless noerror_db
    other              // goes on to the caller
};

// The class of a database error from its message (compared lower-cased), its SQL code (compared by absolute
// value) and the first command-line parameter ("u" keeps unknown objects from being fatal).
db_error_class classify_db_error(const QString& message, int sql_code, const QString& first_param);
QString class_name(db_error_class c);

// The box text of a class (empty for the classes without a box). `message` is the error's message, `sql_code`
// its SQL code.
QString db_error_box_text(db_error_class c, const QString& message, int sql_code);

// The log line text of the error handler (before the log's own time prefix).
QString db_error_log_text(const QString& user, const QString& class_name, const QString& message,
                          const QString& stack_trace, int sql_code);

// What exception_check does with a caught exception's message.
enum class exception_class {
    upgrade,       // "not found" / "closed dataset": upgrade warning, then the end
    information,   // anything else without "failed": a box, and start-up goes on
    not_allowed,   // a failed update that found no row: warning, then the end
    lost           // any other failure: lost-connection warning, then the end
};
exception_class classify_exception(const QString& message);
QString exception_box_text(exception_class c, const QString& message);

}  // namespace dbsp_errors

