#pragma once
// A temporary program folder for the data module: its own "settings.ini", an ERP database at
// "dbs/main.fdb", the seams of the program folder and the command line pointed at it, message boxes
// recorded, and the process state that the start-up changes put back afterwards.
#include "datamodule/dbsp.h"
#include "tests/support/erp_fixture.h"
#include "tests/support/datamodule/module_folder.h"
#include "platform/ui/msgbox.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace dmtest {

// Command line whose seventh parameter is p7 (index 0 is the program).
QStringList args7(const QString& p7);

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes one key of the program folder's "settings.ini".
    void ini(const QString& section, const QString& key, const QString& value);
    // Reads one key of an INI file (no default written back when missing: empty).
    static QString read_ini(const QString& file, const QString& section, const QString& key);
    // A copy of the ERP database under the program folder (relative name, e.g. "dbs/main2024.fdb").
    QString add_database(const QString& relative);
    // Writes [Login] key of a company file of the personal folder.
    void company(const QString& file_name, const QString& key, const QString& value);
    // Runs the opening half of the data module's start-up with these program arguments. With
    // `errors_to_caller` a failed open is not handled by the module's error event (which would end the
    // process) but leaves the handler like any other exception.
    Tdbs& start(const QStringList& args = {QStringLiteral("dmtest")}, bool errors_to_caller = false);
    // Boxes shown whose text is not the mail library's.
    QList<msgbox::Record> other_boxes() const;

    std::unique_ptr<kntest::ErpDatabase> erp;
    QTemporaryDir dir;
    QTemporaryDir appdata;
    QString cur;        // program folder, trailing "/"
    QString tempcur;    // personal folder, trailing "/"
    QString user;       // this user's name as the module sees it
    QString main_db;    // full path of dbs/main.fdb
    std::unique_ptr<msgbox::Recording> boxes;
    std::unique_ptr<Tdbs> dm;

private:
    std::optional<module_folder> folder_;
};

// ---- Death tests: a program folder that the parent makes and the child, which runs the test again, finds.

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

}  // namespace dmtest
