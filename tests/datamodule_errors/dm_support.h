#pragma once
// A data module in a program folder of its own: "settings.ini" pointing at an ERP database, the user's data
// (logs) and runtime (copy counter) folders inside the same folder, the boxes written to a file.
#include "datamodule/dbsp.h"
#include "platform/ui/msgbox.h"
#include "firebird_server.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace dmtest {

// A folder shared by a death test's parent and its child. The parent makes it and names it in the
// environment; the child, which runs the test again from its start, finds it there and does not prepare
// anything again.
class shared_folder {
public:
    shared_folder();
    ~shared_folder();
    QString path() const { return path_; }   // trailing "/"
    bool child() const { return child_; }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    bool child_ = false;
};

// One program folder (trailing "/"): settings.ini [DB] path = db, password = the test password.
struct program {
    QString root;
    QString db;
    // Makes the folders and the settings file; `logs` makes the "logs" folder.
    void prepare(const QString& db_path, bool logs = true) const;
    // Points the process at it: program folder, arguments, data and runtime folders, box log.
    void enter(const QStringList& args = {}) const;
    QString ini() const { return root + "settings.ini"; }
    QString personal_ini() const;
    QString boxes_file() const { return root + "boxes.txt"; }
    QList<msgbox::Record> boxes() const { return msgbox::read_log(boxes_file()); }
    // Every line of the log files of this folder's data folder.
    QStringList log_lines() const;
    // The failed-statement files of "logs/".
    QStringList statement_files() const;
    // This folder's copy counter: pid -> count.
    QMap<qint64, int> counter() const;
};

// The password every test folder's settings name; it must never be written to a log or statement file.
QString test_password();

// Creates the data module in the current program folder (its constructor binds the error events) and runs its
// creation handler: the first half only, or both halves.
std::unique_ptr<Tdbs> start_module(bool settings_half);

// The sections and keys of an INI file (lower case "section/key" -> value).
QMap<QString, QString> ini_entries(const QString& file);

// A Firebird server of its own on 127.0.0.1 (the shared loopback server fixture) whose SYSDBA has the test
// password, the process's time zone as given. Ended when the object goes.
class fb_server {
public:
    // Empty when started; otherwise why not (the test skips).
    QString start(const QString& folder, const QByteArray& tz = {});
    int port() const { return srv_.port(); }
    QString connection(const QString& db) const { return srv_.connection(db); }

private:
    kntest::FirebirdServer srv_;
};

// A TZ value whose clock runs `hours` ahead of this process's local time.
QByteArray zone_ahead(int hours);

}  // namespace dmtest
