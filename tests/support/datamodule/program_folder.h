#pragma once
// A temporary program folder for the data module: its own "settings.ini", an ERP database at
// "dbs/main.fdb", the seams of the program folder and the command line pointed at it, message boxes
// recorded, and the process state that the start-up changes put back afterwards.
#include "datamodule/dbsp.h"
#include "erp_fixture.h"
#include "common/formats/qvmformats.h"
#include "platform/ui/msgbox.h"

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
    std::optional<formats_scope> formats_;
    QString cwd_;
    QByteArray xdg_;
};

}  // namespace dmtest
