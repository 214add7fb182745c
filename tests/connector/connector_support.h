#pragma once
// Helpers of the connector tests: a read-only look at INI files, small ELF files with or without a version
// block, and the window fixture (a fresh demo ERP database, a program folder and a data module on it).
#include "tests/support/erp_fixture.h"
#include "tests/support/datamodule/module_folder.h"

#include "platform/ui/msgbox.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

class QProcess;
class Tdbs;
class Tkanitro;

#include "tests/support/test_support.h"

class TDBGrid;

namespace kntest_conn {

// Sections and keys of an INI file as written (keys in file order, "section/key" -> value), read without
// changing the file.
struct ini_contents {
    QStringList keys;                // "General/file", ... in file order
    QMap<QString, QString> values;   // "General/file" -> "print.prn"
};
ini_contents read_ini(const QString& path);

// An ELF file with the given sections (name -> contents), 64-bit little-endian or 32-bit big-endian.
QByteArray make_elf(const QList<QPair<QByteArray, QByteArray>>& sections, bool wide = true, bool big_endian = false);

// Rows of a table on a connection ("select count(*)").
int count_rows(kndb::Connection& c, const QString& table);

// A program folder of the real program: a copy of `kanitro` (and of the converter `ptcmd` beside it), "logs/",
// the pictures, and a "settings.ini" naming the ERP database; started offscreen with its message boxes logged
// and a runtime and data folder of its own.
class ProgramFolder {
public:
    explicit ProgramFolder(const QString& erp_path, bool with_converter = false);
    ~ProgramFolder();
    QString root() const { return root_; }
    QString prog() const { return prog_; }
    QString boxes() const { return root_ + "boxes.log"; }
    // Extra environment of the program (KN_PRINT_TO_PDF, LC_ALL, ...).
    QMap<QString, QString> env;
    std::unique_ptr<QProcess> start(const QStringList& args = {}) const;

private:
    QTemporaryDir dir_;
    QString root_, prog_;
};

// Waits until `ready` holds while the process runs; false when it ended or the time ran out first.
bool wait_for(QProcess& p, const std::function<bool()>& ready, int ms = 90000);

// A demo ERP database, a program folder with "logs/", and a data module (creation handler not run) whose
// ERP connection is open on the database and whose `cur` is the program folder.
class WindowTest : public kntest::ErpDemoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new main window (the previous one is deleted first); `activate` runs its first activation.
    Tkanitro& window(bool activate = true);
    void drop_window();
    QString folder() const { return prog_->path() + "/"; }

    std::unique_ptr<QTemporaryDir> prog_;
    Tdbs* dm = nullptr;
    Tkanitro* w = nullptr;
    std::unique_ptr<msgbox::Recording> boxes;

private:
    std::optional<dmtest::module_folder> folder_;
};

// Clicks the middle of a cell of a grid, as the user does.
void click_cell(TDBGrid* g, int row, int col);

} // namespace kntest_conn
