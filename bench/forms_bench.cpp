// forms_bench [ROWS] [VALUES]: the grid export of ROWS records x 10 columns (default 100 000) to xlsx, xls and
// csv through the data module's export_dbgrid_to_xls (the grid and its dataset as a form has them), and one
// type-ahead query on an ERP column of VALUES values (default 100 000) through auto_complete, with its plan
// (Connection::plan). Built with the project, not run by CTest.
#include "bench/support/bench_support.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "common/formats/qvmformats.h"
#include "common/qvmclock.h"
#include "platform/db/db.h"
#include "platform/grid/dbedit.h"
#include "platform/grid/dbgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using benchdata::median;
using benchdata::p90;
using benchdata::read_text;

namespace {

}  // namespace

int main(int argc, char** argv)
{
    // Forced offscreen whatever the caller set, unlike in desk_bench.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int values = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString db = dir.path() + "/erp.fdb";
    {
        kndb::Connection c;
        c.setDatabase(db);
        c.createDatabase(8192, false);
        c.executeScript(read_text(QStringLiteral(KN_SOURCE_DIR "/db/erp.sql")));
        // Fills poleis with Aa from 1000. A multiple of 7 gets 'Καλαμάτα i'; otherwise a multiple
        // of 5 gets 'Νέα Καλλιθέα i'; all others get 'Πόλη i'. For example, i = 35 gives Καλαμάτα
        // 35, i = 10 gives Νέα Καλλιθέα 10, and i = 3 gives Πόλη 3. For 100 000 values that is 14
        // 286, then 17 142, then the rest.
        c.execSQL(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                 "insert into \"poleis\" (\"Aa\", \"Onomasia\") values (:i + 1000, "
                                 "iif(mod(:i, 7) = 0, 'Καλαμάτα ', iif(mod(:i, 5) = 0, 'Νέα Καλλιθέα ', 'Πόλη ')) || :i); "
                                 "i = i + 1; end end")
                      .arg(values));
        // The setup connection is closed; the data module's own EDatabase opens the database at
        // 484.
        c.disconnect();
    }
    // The program folder is set before the data module is constructed. Its folders and connection
    // are set next, and the autocomplete list box is created before any auto_complete call.
    Tdbs::set_program_folder(dir.path() + "/");
    dbsp_forms::install();
    Tdbs dm(nullptr, false);
    dm.cur = dir.path() + "/";
    dm.tempcur = dir.path() + "/personal/";
    QDir().mkpath(dm.tempcur);
    dm.EDatabase->setDatabase(db);
    dm.EDatabase->connect();
    dm.create_autolistbox();

    // ---- export: a dataset of ROWS x 10 columns and its grid
    kndb::MemTable table;
    table.addField("name", kndb::FieldType::String, kndb::FieldKind::Data, 60);
    table.addField("code", kndb::FieldType::String, kndb::FieldKind::Data, 20);
    table.addField("qty", kndb::FieldType::Integer);
    table.addField("price", kndb::FieldType::Float).displayFormat = "0.00";
    table.addField("total", kndb::FieldType::Float).displayFormat = "0.00";
    table.addField("day", kndb::FieldType::Date);
    table.addField("stamp", kndb::FieldType::DateTime);
    table.addField("customer", kndb::FieldType::String, kndb::FieldKind::Data, 60);
    table.addField("store", kndb::FieldType::Integer);
    table.addField("note", kndb::FieldType::String, kndb::FieldKind::Data, 100);
    table.open();
    const QDateTime t0(QDate(2024, 1, 1), QTime(9, 0));
    // Worked example for i = 7: qty 8, price 9.345, total 74.76 and store 3. The stamp steps by 37
    // s per row. Only rows with i % 3 == 0 carry the note, which holds a semicolon and double
    // quotes; the other notes are empty.
    for (int i = 0; i < rows; ++i) {
        table.append();
        table.field(0).setAsString(QStringLiteral("Σουβλάκι χοιρινό %1").arg(i % 500));
        table.field(1).setAsString(QStringLiteral("C%1").arg(i));
        table.field(2).setAsInteger(i % 9 + 1);
        table.field(3).setAsFloat(2.345 + i % 100);
        table.field(4).setAsFloat((2.345 + i % 100) * (i % 9 + 1));
        table.field(5).setAsDate(t0.date().addDays(i % 365));
        table.field(6).setAsDateTime(t0.addSecs(i * 37));
        table.field(7).setAsString(QStringLiteral("Πελάτης %1").arg(i % 3000));
        table.field(8).setAsInteger(i % 4);
        table.field(9).setAsString(i % 3 ? QString() : QStringLiteral("χωρίς κρεμμύδι; \"καυτερή\""));
        table.post();
    }
    QMainWindow form;
    form.resize(1000, 600);
    TDBGrid grid(&form);
    grid.setGeometry(0, 0, 1000, 400);
    grid.setDataset(&table);
    Tdbs::set_main_form(&form);
    // The form is shown and its events processed, so the grid is laid out before the first export.
    form.show();
    app.processEvents();
    std::printf("export of %d rows x 10 columns (median of 3 runs):\n", rows);
    for (const char* ext : {"xlsx", "csv", "xls"}) {
        // xls is skipped above 65 535 rows, while xlsx and csv still run.
        if (QString(ext) == "xls" && rows > 65535) {
            std::printf("  %-5s skipped: the format holds 65 536 rows\n", ext);
            continue;
        }
        std::vector<double> ms;
        const QString file = dir.path() + "/export." + ext;
        // All three runs write the same file, so the printed size is that of the last run.
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            dm.export_dbgrid_to_xls(&grid, file);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("  %-5s %8.1f ms  (%lld bytes)\n", ext, median(ms), (long long)QFileInfo(file).size());
    }

    // ---- type-ahead: one query on VALUES values
    dm.poleis->open();
    TDBEdit edit(&form);
    edit.setGeometry(20, 420, 200, 22);
    edit.setDataSource(dm.poleis, "Onomasia");
    edit.show();
    qvmclock::manual clock;
    std::printf("type-ahead on %d values (median of 5 queries, the list shown):\n", values);
    // The four inputs cover a prefix, the same prefix with a leading space, a two-word text and
    // 'zzz', which no generated name contains.
    for (const char* typed : {"Καλ", " Καλ", "Νέα Καλλ", "zzz"}) {
        std::vector<double> ms;
        int shown = 0;
        for (int run = 0; run < 5; ++run) {
            // Each run starts with the list hidden and the clock moved on by one second before
            // auto_complete.
            dm.hide_dbgrid(dm.autolistbox);
            edit.writeText(QString::fromUtf8(typed));
            clock.advance_s(1);
            QElapsedTimer t;
            t.start();
            dm.auto_complete(&edit, 65);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            // The count is kept from the last of the five runs, and is 0 when the autocomplete
            // dataset is not active.
            shown = dm.autocomplete->active() ? dm.autocomplete->recordCount() : 0;
        }
        std::printf("  \"%s\" %8.1f ms  (%d values)\n", typed, median(ms), shown);
    }
    // The plan is that of the last query's text, the 'zzz' one.
    std::printf("plan: %s\n", dm.EDatabase->plan(dm.autocomplete->sql().text()).toUtf8().constData());
    // The main form is reset before the local form is destroyed at return, so the data module is
    // left holding no pointer to it.
    Tdbs::set_main_form(nullptr);
    return 0;
}
