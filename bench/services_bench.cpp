// services_bench [CUSTOMERS] [LINES]: the data module's data services at size, on an ERP database generated
// here by the engine itself (default 100 000 customers and 1 000 000 sale lines, five lines a document):
// - the line calculation over one document of 1 000 lines: opening the lines without a calculation handler,
//   with it and its switches off, and with the look-ups switched on (per line);
// - the balance of every customer at once (one grouped statement), with its plan, and of one customer.
#include "bench/support/bench_support.h"
#include "common/qvmclock.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "datamodule/dbsp_services.h"
#include "platform/db/db.h"
#include "platform/db/db_internal.h"   // the rows of a dataset, to time their calculation alone

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

using benchdata::median;
using benchdata::p90;
using benchdata::read_text;

namespace {

// The big document takes Aa 1 in "pvlhseis", below the 10 + j numbering of the generated sales, so
// reading its lines by this key never picks up generated rows.
constexpr int big_document = 1;   // the document of 1 000 lines

// Fills the freshly created ERP schema in timed phases: reference rows and 5 000 items, then the
// customers, then lines / 5 documents of five lines each plus the 1 000-line document, and last
// the index statistics. Every key is arithmetic on a loop counter, so the same arguments always
// give the same rows; with the defaults the lines of document j get Aa 10 + 5j to 14 + 5j, up to 1
// 000 013, far below the 100 000 000 onwards used by the big document's lines.
void generate(kndb::Connection& c, int customers, int lines)
{
    // Integer division drops lines that do not fill a whole document, e.g. 1 000 003 lines give
    // 200 000 documents.
    const int sales = lines / 5;
    QElapsedTimer t;
    t.start();
    // Document types: invoices (kind 1), payments (2), purchases (0), kind 4, price display 0 and 2.
    c.executeScript(QStringLiteral(
        "insert into \"eidhpar\" (\"Aa\", \"Parastatiko\", \"Xrevstiko\", \"Emf_timvn\") values (1, 'Τιμολόγιο', 1, 1);\n"
        "insert into \"eidhpar\" (\"Aa\", \"Parastatiko\", \"Xrevstiko\", \"Emf_timvn\") values (2, 'Είσπραξη', 2, 1);\n"
        "insert into \"eidhpar\" (\"Aa\", \"Parastatiko\", \"Xrevstiko\", \"Emf_timvn\") values (3, 'Αγορά', 0, 1);\n"
        "insert into \"eidhpar\" (\"Aa\", \"Parastatiko\", \"Xrevstiko\", \"Emf_timvn\") values (4, 'Παραγγελία', 4, 1);\n"
        "insert into \"eidhpar\" (\"Aa\", \"Parastatiko\", \"Xrevstiko\", \"Emf_timvn\") values (5, 'Δελτίο', 1, 0);\n"
        "insert into \"eidhpar\" (\"Aa\", \"Parastatiko\", \"Xrevstiko\", \"Emf_timvn\") values (6, 'Απόδειξη', 1, 2);\n"
        "insert into \"diakanonismos\" (\"Aa\", \"Perigrafh\", \"Ejoflhuh\") values (1, 'Επί πιστώσει', 0);\n"
        "insert into \"diakanonismos\" (\"Aa\", \"Perigrafh\", \"Ejoflhuh\") values (2, 'Μετρητά', 1);\n"
        "insert into \"monades\" (\"Aa\", \"Monades\") values (1, 'τεμ');\n"
        "insert into \"kathgories\" (\"Aa\", \"Kathgoria\") values (1, 'Φαγητά');\n"
        "insert into \"omades\" (\"Aa\", \"Omada\", \"Kathgoria\") values (1, 'Πίτσες', 1);\n"));
    // Items get Aa 100 to 5 099, the range that both the sales' 100 + mod(j, 5000) and the big
    // document's 100 + k items fall in.
    c.execSQL(QStringLiteral(
        "execute block as declare i integer = 0; begin\n"
        " while (i < 5000) do begin\n"
        "  insert into \"apouhkh\" (\"Aa\", \"Kvdikos\", \"Perigrafh\", \"Monada\", \"Omada\", \"Lianikh\", \"Timh_s\", \"fpaT\", \"active\", \"custom3\")\n"
        "  values (100 + :i, (2000 + :i), 'ΕΙΔΟΣ ' || :i, 1, 1, 5, 2, 24, 1, 'Χ' || :i);\n"
        "  i = i + 1; end end"));
    // Customers get Aa 100 onwards; each sale's customer is 100 + mod(7j, customers), which
    // reaches every customer when 7 does not divide their count and there are at least as many
    // sales, as with the defaults (200 000 sales, 100 000 customers).
    c.execSQL(QStringLiteral(
                  "execute block as declare i integer = 0; begin\n"
                  " while (i < %1) do begin\n"
                  "  insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Onoma\", \"Epiueto\", \"active\", \"Ypoloipo\")\n"
                  "  values (100 + :i, 'E' || (1003 + :i), 'ΟΝΟΜΑ', 'ΕΠΩΝΥΜΟ ' || :i, 1, 0);\n"
                  "  i = i + 1; end end")
                  .arg(customers));
    std::printf("generated 5000 items and %d customers in %.1f s\n", customers, t.elapsed() / 1000.0);
    // Restarted so that the second printed time covers the documents alone.
    t.restart();
    // The document kind cycles with j mod 10: 0 to 4 give kinds 2 to 6 and 5 to 9 give kind 1, so
    // half are kind 1. Every 97th document gets number -1, Plhrvmh is 1 for j mod 3 of 0 or 1 and
    // 2 for 2 (integer division), and dates step one minute from 2023-01-01 12:00, so 200 000
    // documents span about 139 days.
    c.execSQL(QStringLiteral(
                  "execute block as declare j integer = 0; declare k integer; declare d integer; begin\n"
                  " while (j < %1) do begin\n"
                  "  d = decode(mod(:j, 10), 0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 1);\n"
                  "  insert into \"pvlhseis\" (\"Aa\", \"Parastatiko\", \"Ariumospar\", \"Hmeromhnia\", \"Kvdikospelath\",\n"
                  "    \"Plhrvmh\", \"synolofpa_\", \"synolo_\")\n"
                  "  values (10 + :j, :d, iif(mod(:j, 97) = 0, -1, 10 + :j), dateadd(:j minute to timestamp '2023-01-01 12:00'),\n"
                  "    100 + mod(:j * 7, %2), 1 + mod(:j, 3) / 2, 4.8, 24.8);\n"
                  "  k = 0;\n"
                  "  while (k < 5) do begin\n"
                  "   insert into \"grammes\" (\"Aa\", \"Aapar\", \"Eidos\", \"KvdikosEidoys\", \"PerigrafhEidoys\", \"Posothta\", \"Timh\",\n"
                  "     \"Ekptvsh\", \"fpa_\", \"Monada\", \"order\")\n"
                  "   values (10 + :j * 5 + :k, 10 + :j, 100 + mod(:j, 5000), '101', 'Πίτσα Μαργαρίτα', 1, 4, 0, 24, 1, 10 * (:k + 1));\n"
                  "   k = k + 1; end\n"
                  "  j = j + 1; end end")
                  .arg(sales)
                  .arg(customers));
    // The document of 1 000 lines, each with a movement row.
    c.execSQL(QStringLiteral(
        "execute block as declare k integer = 0; begin\n"
        " insert into \"pvlhseis\" (\"Aa\", \"Parastatiko\", \"Ariumospar\", \"Hmeromhnia\", \"Kvdikospelath\", \"Plhrvmh\")\n"
        "   values (1, 1, 1, timestamp '2024-06-01 10:00', 100, 1);\n"
        " while (k < 1000) do begin\n"
        "  insert into \"grammes\" (\"Aa\", \"Aapar\", \"Eidos\", \"Posothta\", \"Timh\", \"Ekptvsh\", \"fpa_\", \"order\")\n"
        "   values (100000000 + :k, 1, 100 + :k, 1 + mod(:k, 4), 2.5, 10, 24, :k);\n"
        "  insert into \"kinhseis\" (\"Aa\", \"Grammh\", \"aapar\", \"posothta\", \"quantity\", \"monada\", \"measureunit\", \"Ogkos\")\n"
        "   values (1 + :k, 100000000 + :k, 1, 2, 3, 1, 1, 0.5);\n"
        "  k = k + 1; end end"));
    // The counts include the big document: with the defaults 200 001 documents and 1 001 000
    // lines.
    std::printf("generated %d documents with %d lines in %.1f s\n", sales + 1, sales * 5 + 1000, t.elapsed() / 1000.0);
    // A freshly filled database has no selectivities, so without this the plans printed at the end
    // would differ from those of a database in use.
    benchdata::set_index_statistics(c);
}

// This thread's processor time in ms: the embedded engine runs on the caller's thread, and other programs
// on a shared machine count less than on the wall clock.
double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // For example 2 s and 500 000 ns give 2 000.5 ms.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Median processor time (ms) of `runs` runs of f; the fastest run in *fastest.
double timed(int runs, const std::function<void()>& f, double* fastest = nullptr)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double t0 = cpu_ms();
        f();
        ms.push_back(cpu_ms() - t0);
    }
    // Only with runs of at least one is there an element to take.
    if (fastest)
        *fastest = *std::min_element(ms.begin(), ms.end());
    // With an odd count the median is one of the runs' own times; with one run it is simply that
    // run.
    return median(ms);
}

} // namespace

int main(int argc, char** argv)
{
    // A platform the caller already set is kept; otherwise offscreen lets the QApplication start
    // without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 1000000;
    QTemporaryDir dir;
    const QString erp = dir.path() + QStringLiteral("/erp.fdb");
    try {
        {
            // The generating connection lives in its own scope and is disconnected before the data
            // module opens the same file.
            kndb::Connection c;
            c.setDatabase(erp);
            c.createDatabase();
            c.executeScript(read_text(QStringLiteral(KN_SOURCE_DIR "/db/erp.sql")));
            generate(c, customers, lines);
            c.disconnect();
        }
        Tdbs::set_program_arguments({QStringLiteral("services_bench"), QStringLiteral("u")});
        dbsp_forms::install();
        Tdbs dm(nullptr, false);
        dm.EDatabase->setDatabase(erp);
        dm.EDatabase->setUsername(QStringLiteral("SYSDBA"));
        dm.EDatabase->connect();
        // This lies before 2023-01-01, the earliest generated document date.
        dm.firstdatetime = QDateTime(QDate(2022, 12, 31), QTime(0, 0));
        dm.eidhpar->open();
        // Positions the document kinds on Aa 1, the kind the big document was given (Parastatiko
        // 1).
        dm.eidhpar->locate(QStringLiteral("Aa"), 1);
        dm.apouhkh_pedia->open();

        // ---- the line calculation over one document of 1 000 lines
        kndb::Query& g = *dm.grammes;
        // The statement is replaced so that the query reads only the big document's lines, in
        // their "order" column's order, 0 to 999.
        g.setSql(QStringLiteral("select * from \"grammes\" where \"grammes\".\"Aapar\" = :aapar order by \"grammes\".\"order\""));
        g.paramByName(QStringLiteral("aapar")).setAsInteger(big_document);
        auto read_lines = [&] {
            g.close();
            g.open();
            // Guards every timing below against measuring a document that generate did not build
            // as expected.
            if (g.recordCount() != 1000)
                throw std::runtime_error("the document has not 1 000 lines");
        };
        // An odd count, so each median is one actual run.
        const int runs = 201;
        // The first open is not timed, so that the measured ones read the same cached pages.
        read_lines();   // warm the cache
        // Opening without and with the handler, interleaved so that the machine's load hits both alike.
        const auto handler = g.onCalcFields;
        std::vector<double> bare_ms, off_ms;
        for (int i = 0; i < runs; ++i) {
            // Only the handler is swapped; the query and its statement stay the same between the
            // paired opens.
            g.onCalcFields = nullptr;
            bare_ms.push_back(timed(1, read_lines));
            g.onCalcFields = handler;
            off_ms.push_back(timed(1, read_lines));
        }
        const double bare = median(bare_ms), off = median(off_ms);
        std::vector<double> added_ms;
        // A median of per-pair differences, not a difference of medians, so a load spike that hits
        // both opens of a pair cancels out.
        for (size_t i = 0; i < bare_ms.size(); ++i)
            added_ms.push_back(off_ms[i] - bare_ms[i]);
        const double added = median(added_ms);
        const double bare_min = *std::min_element(bare_ms.begin(), bare_ms.end());
        const double off_min = *std::min_element(off_ms.begin(), off_ms.end());
        // The calculation alone, as the dataset runs it for each row it reads: on copies of the rows read,
        // their calculated fields empty (the copying is not timed, but leaves the rows cold in the cache).
        kndb::Dataset::Impl* gi = g.impl();
        std::vector<double> calc_ms;
        for (int run = 0; run < 201; ++run) {
            std::vector<kndb::DsRow> fresh;
            fresh.reserve(gi->rows.size());
            for (const auto& row : gi->rows) {
                // Each row is copied and its calculated slots emptied, so recalc has to fill every
                // one instead of finding it already done.
                fresh.push_back(*row);
                for (size_t i : gi->calcSlots)
                    fresh.back().v[i] = QVariant();
            }
            // Only the recalculation loop is timed; the copies were made before t0.
            const double t0 = cpu_ms();
            int n = 0;
            for (kndb::DsRow& row : fresh)
                gi->recalc(row, ++n, true);
            calc_ms.push_back(cpu_ms() - t0);
        }
        const double calc_only = median(calc_ms);
        const double calc_min = *std::min_element(calc_ms.begin(), calc_ms.end());
        // Each switch is timed as the median of three opens; the movement rows come on top of the
        // look-ups.
        dm.grammes_fields_lookup = true;
        const double lookup = timed(3, read_lines);
        dm.show_kinhseis = true;
        const double lookup_movement = timed(3, read_lines);
        // Both switches go back off, so the next figure differs from the plain calculation only by
        // the open movements dataset.
        dm.grammes_fields_lookup = false;
        dm.show_kinhseis = false;
        // Opens the big document's 1 000 movement rows (aapar 1) for the reading timed next, and
        // closes them after it.
        dm.kinhseis->setSql(QStringLiteral("select * from \"kinhseis\" where \"kinhseis\".\"aapar\" = 1"));
        dm.kinhseis->open();
        const double open_movements = timed(5, read_lines);
        dm.kinhseis->close();

        // Each open reads 1 000 lines, so a time in ms per open is numerically µs per line, e.g.
        // 2.40 ms per open prints 2.40 us/line.
        std::printf("\nline calculation, one document of 1 000 lines (processor time, median and fastest of %d opens):\n", runs);
        std::printf("  reading the lines, no handler              %6.2f us/line  (fastest %.2f)\n", bare, bare_min);
        std::printf("  reading with the calculation, switches off %6.2f us/line  (fastest %.2f)\n", off, off_min);
        std::printf("    added by the calculation                 %6.2f us/line  (median of the pairs; fastest to fastest %.2f)\n",
                    added, off_min - bare_min);
        std::printf("  the calculation alone, cold rows           %6.3f us/line  (fastest %.3f)\n", calc_only, calc_min);
        std::printf("  item and document looked up                %6.1f us/line\n", lookup);
        std::printf("  ... and the movement row by statement      %6.1f us/line\n", lookup_movement);
        std::printf("  movement rows from the open dataset        %6.1f us/line\n", open_movements);

        // ---- balances
        QElapsedTimer t;
        // One customer, code "137", with a cut-off of 2030-01-01, after every generated date;
        // median thread processor time of 11 runs.
        const double one = timed(11, [&] { dm.calc_ypoloipa(QStringLiteral("137"), QDateTime(QDate(2030, 1, 1), QTime(0, 0)), -1, false); });
        std::vector<double> all_ms;
        int rows = 0;
        for (int i = 0; i < 5; ++i) {
            t.start();
            dm.calc_ypoloipa(QString(), QDateTime(QDate(2030, 1, 1), QTime(0, 0)), -1, true);
            // Wall-clock ms, unlike the processor-time figures above.
            all_ms.push_back(t.nsecsElapsed() / 1e6);
            // calc_ypoloipa leaves its result in genquery2, whose row count is the number of
            // balances returned.
            rows = dm.genquery2->recordCount();
        }
        // Saved now because the one-customer call below replaces genquery2's statement.
        const QString sql = dm.genquery2->sql().text();
        // lines / 5 + 1 matches the count generate printed.
        std::printf("\nbalances (%d customers, %d documents):\n", customers, lines / 5 + 1);
        std::printf("  one customer                              %8.2f ms\n", one);
        std::printf("  every customer at once (%d rows)       %8.2f ms (median of 5; min %.2f)\n", rows, median(all_ms),
                    *std::min_element(all_ms.begin(), all_ms.end()));
        std::printf("  plan, every customer: %s\n", dm.EDatabase->plan(sql).toUtf8().constData());
        // Run again only so that genquery2 holds the one-customer statement whose plan is printed
        // next.
        dm.calc_ypoloipa(QStringLiteral("137"), QDateTime(QDate(2030, 1, 1), QTime(0, 0)), -1, false);
        std::printf("  plan, one customer:   %s\n", dm.EDatabase->plan(dm.genquery2->sql().text()).toUtf8().constData());
    } catch (const std::exception& e) {
        // Any std::exception, including a failed read_text or the 1 000-line check, ends the run
        // with exit code 1.
        std::fprintf(stderr, "services_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
