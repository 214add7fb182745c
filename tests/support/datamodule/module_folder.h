#pragma once
// A data module in a program folder of a test, in plain code (no GoogleTest), for the fixtures and for the
// connector rig that the posting probe program shares: the folder, the data module on it without its
// start-up, its ERP connection, and the process state a test points at the folder for a while.
#include "common/formats/qvmformats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Tdbs;

namespace dmtest {

// The folder as the data module names it (separators "/", a trailing "/"), made when missing, with its
// "logs/" (where the module writes a failed statement) when `logs` is set.
QString make_folder(const QString& folder, bool logs = false);

// A data module (its constructor binds the error events) whose `cur` is `cur`; the start-up is not run.
std::unique_ptr<Tdbs> make_module(const QString& cur);

// Opens the module's ERP connection on `db` as SYSDBA (the embedded engine, or a server's "host/port:path" with
// its `password`); `failover` as the connector sets it.
void connect_erp(Tdbs& dm, const QString& db, bool failover = false, const QString& password = QString());

// What of the process a test points at its program folder while the object lives: the folder the data
// module takes for its program's, and as asked the command line, the data folder, the regional formats and
// the current folder. The destructor puts them back (the program folder and the command line to the real
// ones). One at a time in a process: the program folder is the process's.
class module_folder {
public:
    struct options {
        std::optional<QStringList> args;          // the command line the module sees; none: the real one
        QString data_home;                        // XDG_DATA_HOME meanwhile; empty: left alone
        std::optional<format_settings> formats;   // the formats meanwhile; none: the process's own
        bool enter = false;                       // the program folder as the current folder
    };

    module_folder(const QString& cur, const options& o);
    ~module_folder();
    module_folder(const module_folder&) = delete;
    module_folder& operator=(const module_folder&) = delete;

    QString cur() const { return cur_; }

private:
    QString cur_;
    bool args_ = false;
    bool data_home_ = false;
    QByteArray saved_data_home_;
    QString saved_cwd_;
    formats_scope formats_;
};

}  // namespace dmtest
