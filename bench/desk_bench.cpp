// The desk's own work on a large ERP: the two list statements (calc_para) with their plans, beside the same
// statements sorted by the server, and one print tick for a document of 10 lines and 3 stations, per step,
// with bitmap and with template printing. The ERP writes under forced writes, as a shop's does.
//   desk_bench [SALES] [TICKS] [DAY_LINES]   (SALES of 5 lines each, older than a day; default 200 000, i.e.
//   1 000 000 lines; DAY_LINES printed lines of the last day, in sales of 5; default 300)
#include "bench/support/bench_support.h"
#include "desk/dirarovuzur_.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "desk/core/desk_sql.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "platform/db/db.h"
#include "platform/os/os.h"
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using benchdata::median;
using benchdata::p90;
using benchdata::read_text;

namespace {

// 100 000 customers, 200 000 old sales of 5 lines, then the last day's, printed.
void fill(kndb::Connection& c, int sales, int day_sales)
{
    // Inserts max(sales / 2, 10) customers, coded 'C0', 'C1' and so on, all with Eidosp 8; for
    // example, 200 000 sales give 100 000 customers. Streets cycle over 997 values and areas over
    // 89, while the phone and mobile numbers add i and so differ on every row.
    c.execSQL(QStringLiteral(R"(execute block as
declare i integer = 0;
begin
  while (i < %1) do begin
    insert into "pelates" ("Kvdikos", "Eidosp", "Epiueto", "Onoma", "Dieyuynsh", "Perioxh", "Thlefvno", "Kinhto", "active")
      values ('C' || :i, 8, 'Πελάτης ' || :i, 'Όνομα', 'Οδός ' || mod(:i, 997), 'Περιοχή ' || mod(:i, 89),
              '210' || (1000000 + :i), '69' || (10000000 + :i), 1);
    i = i + 1;
  end
end)").arg(std::max(sales / 2, 10)));
    // Inserts the old sales. Each takes its Aa from gen_pvlhseis_id and is dated 2 + mod(i, 700)
    // days back, so from 2 to 701 days old. Its customer number cycles over the same count as the
    // customers above, starting at 4. Each sale copies its lines from apouhkh items 3, 5, 6, 8 and
    // 9, which fill itself never inserts, with "action" 1.
    c.execSQL(QStringLiteral(R"(execute block as
declare i integer = 0;
declare aa integer;
begin
  while (i < %1) do begin
    aa = gen_id("gen_pvlhseis_id", 1);
    insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Xrhsths")
      values (:aa, 5, 'EF', :aa, dateadd(-2 - mod(:i, 700) day to current_timestamp), 4 + mod(:i, %2), 1);
    insert into "grammes" ("Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
      select :aa, "Aa", "Perigrafh", 1, "Lianikh", 0, 24, "Monada", "Aa", 1 from "apouhkh" where "Aa" in (3, 5, 6, 8, 9);
    i = i + 1;
  end
end)").arg(sales).arg(std::max(sales / 2, 10)));
    // Spread over the last 23 hours.
    c.execSQL(QStringLiteral(R"(execute block as
declare i integer = 0;
declare aa integer;
begin
  while (i < %1) do begin
    aa = gen_id("gen_pvlhseis_id", 1);
    insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Xrhsths")
      values (:aa, 5, 'EF', :aa, dateadd(-(1380 * :i / %1) minute to current_timestamp), 4 + 7 * :i, 1);
    insert into "grammes" ("Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
      select :aa, "Aa", "Perigrafh", 1, "Lianikh", 0, 24, "Monada", "Aa", 1 from "apouhkh" where "Aa" in (3, 5, 6, 8, 9);
    i = i + 1;
  end
end)").arg(day_sales));
    // A fixed list, so that the figures stay comparable from run to run.
    benchdata::set_index_statistics(c, {"PVLHSEIS_HMEROMHNIA", "PVLHSEIS_KVDIKOSPELATH", "PVLHSEIS_PARASTATIKO",
                                        "GRAMMES_AAPAR", "PK_GRAMMES", "PK_PVLHSEIS", "PK_PELATES"});
}

} // namespace

// Builds the ERP first and closes it, then lays out the desk's settings and creates the data
// module and form, and only then times calc_para, the server-sorted statements and the print tick.
int main(int argc, char** argv)
{
    os::settle_time_zone();   // as the desk itself starts
    // Keeps a platform the caller already set and otherwise runs offscreen. It must be set before
    // QApplication is constructed, because the platform plugin is loaded then.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int sales = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 40;
    // DAY_LINES is turned into sales of 5 lines, never fewer than one: 300 gives 60 sales, and 3
    // gives 0, raised to 1.
    const int day_sales = std::max(1, (argc > 3 ? std::atoi(argv[3]) : 300) / 5);

    // The temporary directory becomes the program folder, and the templates are copied from the
    // source tree so that template printing finds them under forms/templates.
    QTemporaryDir dir;
    const QString cur = dir.path() + "/";
    QDir().mkpath(cur + "dbs");
    QDir().mkpath(cur + "logs");
    QDir().mkpath(cur + "prints");
    QDir().mkpath(cur + "forms/templates");
    for (const QString& f : QDir(KN_SOURCE_DIR "/forms/templates").entryList(QDir::Files))
        QFile::copy(QStringLiteral(KN_SOURCE_DIR "/forms/templates/") + f, cur + "forms/templates/" + f);
    {
        // Lists the three station printers; the station added at 316 names Delivery.
        QFile p(cur + "prints/printers.txt");
        p.open(QIODevice::WriteOnly);
        p.write("Kitchen\nBar\nDelivery\n");
    }
    // Set before any data module or form exists.
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(cur + "prints"));
    const QString db = cur + "dbs/main.fdb";
    {
        std::printf("making an ERP of %d sales (%d lines), %d of the last day (%d lines)...\n", sales, sales * 5,
                    day_sales, day_sales * 5);
        std::fflush(stdout);
        kndb::Connection c;
        c.setDatabase(db);
        c.createDatabase(8192, false);
        // The scripts run in this order: schema, then demo data, then demo routing. The inserts
        // below and the lines in fill depend on rows these scripts put in apouhkh and the routing
        // tables.
        for (const char* f : {"/db/erp.sql", "/db/erp-demo.sql", "/db/demo-road.sql"})
            c.executeScript(read_text(QStringLiteral(KN_SOURCE_DIR) + QLatin1String(f)));
        // Adds station 3 on the Delivery printer, with one routing row for category 1 and one for
        // category 2.
        c.execSQL(R"(insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (3, 'Διανομή', 'Delivery', 1, 1))");
        c.execSQL(R"(insert into "dromologhsh" ("Xvros", "Kathgoria", "eidos") values (3, 1, '#5,#6'))");
        c.execSQL(R"(insert into "dromologhsh" ("Xvros", "Kathgoria", "eidos") values (3, 2, '#5,#6'))");
        fill(c, sales, day_sales);
        c.disconnect();
        // Generated without forced writes; a shop's ERP has them, so every commit waits for the disk.
        QProcess gfix;
        gfix.start(QStringLiteral("gfix"), {QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-write"),
                                            QStringLiteral("sync"), db});
        // A failed switch stops the bench with exit code 1 rather than timing a database without
        // forced writes.
        if (!gfix.waitForFinished(-1) || gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0) {
            std::fprintf(stderr, "gfix -write sync failed: %s\n", gfix.readAllStandardError().constData());
            return 1;
        }
    }
    // Both settings files are written before the data module and the form are created at 340 and
    // 341.
    ini_value(cur + "settings.ini", "General", "Logs", "0", save);
    ini_value(cur + "settings.ini", "DB", "path", db, save);
    // Every message box goes to a recorder that returns 0, so nothing here depends on a user.
    msgbox::set_recorder([](const msgbox::Record&) { return 0; });
    Tdbs::set_program_folder(cur);
    Tdbs::set_program_arguments({"desk_bench"});
    install_desk_startup();
    const QString personal = cur + "personal/" + windows_user() + "/";
    QDir().mkpath(personal);
    // Document kinds 5 and 6 are listed in the per-user settings; every sale that fill inserts is
    // Parastatiko 5.
    ini_value(personal + "settings.ini", "dirarovuzur", "parastatika", "5,6", save);
    dbsp_forms::install();
    auto* data_module = new Tdbs(&app);
    auto* form = new Tmaindirarovuzur;
    Tdbs::set_main_form(form);
    form->FormActivate();
    // All three timers are stopped after activation, so calc_para and Timer2Timer run only when
    // the bench calls them.
    form->Timer1->stop();
    form->Timer2->stop();
    form->Timer3->stop();

    // The lists.
    std::vector<double> lists;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        form->calc_para();
        // nsecsElapsed() / 1e6 keeps the milliseconds' fraction, which elapsed() would drop.
        lists.push_back(t.nsecsElapsed() / 1e6);
    }
    // The record counts are those left by the last of the 50 runs.
    std::printf("\ncalc_para (both statements): median %.1f ms, p90 %.1f ms; %d pending and %d printed lines listed\n",
                median(lists), p90(lists), dbs->genquery2->recordCount(), dbs->dirarovuzur->recordCount());
    // Each plan is flattened onto one line by replacing its newlines.
    std::printf("pending-lines plan: %s\n", qPrintable(dbs->EDatabase->plan(dbs->genquery2->sql().text()).replace('\n', ' ')));
    std::printf("printed-lines plan: %s\n", qPrintable(dbs->EDatabase->plan(dbs->dirarovuzur->sql().text()).replace('\n', ' ')));
    std::printf("one document's printed lines (the tick's reading): %s\n",
                qPrintable(dbs->EDatabase->plan(desk::document_rows_sql(dbs->dirarovuzur->sql().text())).replace('\n', ' ')));
    // For comparison: the same two statements with their order by, sorted by the server.
    {
        // The pending statement with the server's order by, joined with CRLF. The printed
        // statement is derived from it at 369, and both share one parameter map taken at the
        // current clock.
        const QString ordered = desk::pending_lines_sql(form->parastatikasql, desk::list_order::server).join("\r\n");
        const QVariantMap params = desk::list_params(qvmclock::now(), form->parastatikasql);
        kndb::Query pending(dbs->EDatabase), printed(dbs->EDatabase);
        pending.setSql(ordered);
        pending.setParams(params);
        printed.setSql(desk::printed_lines_sql(ordered));
        printed.setParams(params);
        std::vector<double> server;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            // Closing before opening makes every run execute both statements again, not reuse an
            // open result.
            pending.close();
            pending.open();
            printed.close();
            printed.open();
            server.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("the same statements sorted by the server: median %.1f ms, p90 %.1f ms\n", median(server), p90(server));
    }

    // One document of 10 lines over three stations, printed again and again.
    kndb::Connection& erp = *dbs->EDatabase;
    // The document's Aa comes from the same generator the generated sales used, so it cannot
    // collide with any of them.
    const int doc = erp.selectValue(R"(select gen_id("gen_pvlhseis_id", 1) from RDB$DATABASE)").toInt();
    erp.execSQL(R"(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Xrhsths", "Sxolio")
                   values (:aa, 5, 'EF', 9001, current_timestamp, 1, 1, 'Κουδούνι: Παπαδόπουλος'))", {{"aa", doc}});
    // Ten items, 3 to 12, at quantity 2 each; "action" is left to the table's default.
    erp.execSQL(R"(insert into "grammes" ("Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order")
                   select :aa, "Aa", "Perigrafh", 2, "Lianikh", 0, 24, "Monada", "Aa" from "apouhkh" where "Aa" in (3, 4, 5, 6, 7, 8, 9, 10, 11, 12))",
                {{"aa", doc}});
    // Template printing is measured first, then bitmap, on the same document.
    for (const bool templates : {true, false}) {
        form->fastreports = templates;
        std::map<std::string, std::vector<double>> steps;
        std::vector<double> whole;
        // Three warm-up ticks are run and then discarded, so 40 ticks make 43 runs and 40 samples.
        for (int i = 0; i < ticks + 3; ++i) {
            // Every tick resets the document's lines to action 0 and reruns calc_para before
            // timing starts, so each tick finds the same ten lines.
            erp.execSQL(QStringLiteral(R"(update "grammes" set "action"=0 where "Aapar"=%1)").arg(doc));
            form->calc_para();
            std::map<std::string, double> tick;
            QElapsedTimer t, all;
            t.start();
            all.start();
            // Each call adds the time since the last call, or since the start, to that step's name
            // and restarts t, so a step reported twice in one tick is summed. The hook is cleared
            // afterwards, so the next tick's calc_para goes untimed.
            form->tick_step = [&](const char* step) {
                tick[step] += t.nsecsElapsed() / 1e6;
                t.restart();
            };
            form->Timer2Timer();
            form->tick_step = {};
            if (i < 3)
                continue;   // warm-up
            whole.push_back(all.nsecsElapsed() / 1e6);
            for (const auto& [k, v] : tick)
                steps[k].push_back(v);
        }
        std::printf("\nprint tick, %s printing (10 lines, 3 stations), median / p90 ms: whole %.1f / %.1f\n",
                    templates ? "template" : "bitmap", median(whole), p90(whole));
        for (const char* k : {"route", "mark", "compose", "draw", "print", "lists"})
            std::printf("  %-8s %.2f / %.2f\n", k, median(steps[k]), p90(steps[k]));
    }
    // The form is deleted before the data module that it was made main form of.
    delete form;
    delete data_module;
    return 0;
}
