// Report layer throughput: a list of ROWS rows (default 10 000) laid out through the shipped list template and
// exported to PDF and xlsx, and the desk's ticket prepared and printed to a PDF job (TICKETS times, default 200).
// Runs offscreen in a temporary program folder.
#include "bench/support/bench_support.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_forms.h"
#include "common/formats/qvmformats.h"
#include "platform/report/export.h"
#include "platform/report/report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Benchmarks the report layer inside a scratch program folder built in a temporary directory,
// which holds copies of the shipped templates and a personal folder. Process-wide state is set
// before any report runs: the Qt platform, the print-to-PDF folder variable, number formats,
// program arguments and the installed forms. The Tdbs data module is pointed at that folder. One
// report object, frxReport1, is shared: the list exports run first, then fill_ticket loads the
// order tables that each ticket loop reads. Every timed step pushes milliseconds into a Figures
// series, reported as median and p90.
double ms(QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// One timing series per measured step, in milliseconds, summarised by benchdata's median and 90th
// percentile.
struct Figures {
    std::vector<double> v;
    double median() const { return benchdata::median(v); }
    double p90() const { return benchdata::p90(v); }
};

// Refills the two order tables so every ticket run sees the same data: one header record and
// twelve lines. Odd i gets printer 3 and even i gets printer 5; for example i=4 gives printer 5,
// price 7.5 and quantity 2.
void fill_ticket(Tdbs& dm)
{
    kndb::MemTable& lines = *dm.vorder;
    kndb::MemTable& main = *dm.vordermain;
    // Each table is closed, emptied and reopened, so a repeat call starts from no records.
    for (kndb::MemTable* t : {&lines, &main}) {
        t->close();
        t->emptyTable();
        t->open();
    }
    main.append();
    for (int i = 0; i < 12; ++i) {
        lines.append();
        lines.fieldByName(QStringLiteral("description")).setAsString(QStringLiteral("Σουβλάκι χοιρινό με πίτα %1").arg(i));
        lines.fieldByName(QStringLiteral("printer")).setAsInteger(i % 2 ? 3 : 5);
        lines.fieldByName(QStringLiteral("price")).setAsFloat(3.5 + i);
        lines.fieldByName(QStringLiteral("quantity")).setAsFloat(1 + i % 3);
        lines.fieldByName(QStringLiteral("subcategory")).setAsString(QStringLiteral("Τυλιχτά"));
        lines.fieldByName(QStringLiteral("measurement")).setAsString(QStringLiteral("τεμ."));
        lines.post();
    }
    auto set = [&](const char* f, const QVariant& v) { main.fieldByName(QString::fromLatin1(f)).setValue(v); };
    set("document", QStringLiteral("Δελτίο παραγγελίας"));
    set("doc_id", QStringLiteral("ΔΠ123"));
    set("barcode", QStringLiteral("^00001230050124^"));
    set("name", QStringLiteral("Γιάννης Παπαδόπουλος"));
    set("phones", QStringLiteral("2101234567 6971234567"));
    set("address", QStringLiteral("Αθηνάς 10 Κέντρο"));
    set("floor", QStringLiteral("10551 Όροφος: 2"));
    set("city", QStringLiteral("Αθήνα"));
    set("notes", QStringLiteral("Χωρίς αλάτι"));
    set("user", QStringLiteral("Μαρία"));
    set("date", QDateTime(QDate(2025, 1, 15), QTime(12, 30)));
    set("area", QStringLiteral("Κουζίνα"));
    set("barcodevisible", 1);
    main.post();
    // The filter comes after all posts, so all twelve lines are stored and readers then see only
    // the six with printer 3.
    lines.setFilter(QStringLiteral("printer=3"));
    lines.setFiltered(true);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks the platform when QApplication is constructed, so the offscreen default must be set
    // before that; a value from the caller wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // atoi yields 0 for non-numeric arguments, giving zero rows or zero ticket runs.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 200;

    // The temporary folder and everything written into it are removed when dir goes out of scope
    // at the end of main.
    QTemporaryDir dir;
    const QString cur = dir.path() + QStringLiteral("/");
    QDir().mkpath(cur + QStringLiteral("forms/templates"));
    QDir().mkpath(cur + QStringLiteral("personal/u"));
    const QString shipped = QStringLiteral(KN_SOURCE_DIR "/forms/templates/");
    for (const QString& f : QDir(shipped).entryList(QDir::Files))
        QFile::copy(shipped + f, cur + QStringLiteral("forms/templates/") + f);
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(cur + QStringLiteral("prints")));
    format_settings fs;
    // Comma as the decimal separator and dot for grouping, the convention printed totals follow.
    fs.decimal_separator = u',';
    fs.thousand_separator = u'.';
    set_formats(fs);

    Tdbs::set_program_arguments({QStringLiteral("report_bench")});
    dbsp_forms::install();
    Tdbs dm(nullptr, false);
    // cur makes template lookup use the copied forms folder; tempcur is the personal folder
    // created above.
    dm.cur = cur;
    dm.tempcur = cur + QStringLiteral("personal/u/");

    // A standalone table with a row per index; total is i*1.01, so row 100 holds 101.0.
    kndb::MemTable list;
    list.addField(QStringLiteral("code"), kndb::FieldType::Integer);
    list.addField(QStringLiteral("name"), kndb::FieldType::String, kndb::FieldKind::Data, 40);
    list.addField(QStringLiteral("city"), kndb::FieldType::String, kndb::FieldKind::Data, 20);
    list.addField(QStringLiteral("total"), kndb::FieldType::Float);
    list.open();
    for (int i = 0; i < rows; ++i) {
        list.append();
        list.fieldByName(QStringLiteral("code")).setAsInteger(i);
        list.fieldByName(QStringLiteral("name")).setAsString(QStringLiteral("Πελάτης αριθμός %1").arg(i));
        list.fieldByName(QStringLiteral("city")).setAsString(QStringLiteral("Αθήνα"));
        list.fieldByName(QStringLiteral("total")).setAsFloat(i * 1.01);
        list.post();
    }

    std::printf("report_bench: %d rows, %d tickets\n\n", rows, tickets);
    QElapsedTimer t;
    // The list: lookup, column layout, preparation and the export, as print_create_fields does them.
    for (const char* ext : {"pdf", "xlsx"}) {
        const QString target = cur + QStringLiteral("list.") + QLatin1String(ext);
        t.start();
        // The whole path is timed as one: lookup, layout, prepare and writing target.
        dm.print_create_fields(&list, QStringLiteral("Πελάτες"), QStringLiteral("list_common.fr3"), target, {});
        const double all = ms(t);
        t.start();
        // Runs prepare again on the report left loaded by the export, timing preparation alone for
        // comparison with the total.
        dm.frxReport1->prepare();
        const double prep = ms(t);
        std::printf("%-5s %6d rows, %4d pages: %8.1f ms in all (prepare %6.1f ms), %7.1f KiB\n", ext, rows,
                    dm.frxReport1->preparedPageCount(), all, prep, QFileInfo(target).size() / 1024.0);
    }

    // Must run before both ticket loops, which read the filtered order tables.
    fill_ticket(dm);
    Figures prepare, print;
    for (int i = 0; i < tickets; ++i) {
        t.start();
        dm.print_assignments(*dm.frxReport1, QStringLiteral("ordering.fr3"), {});
        // Set after every load, so print does not stop for a dialog in the timed loop.
        dm.frxReport1->printOptions().showDialog = false;
        dm.frxReport1->prepare();
        prepare.v.push_back(ms(t));
        t.start();
        dm.frxReport1->print();
        print.v.push_back(ms(t));
    }
    Figures whole;
    for (int i = 0; i < tickets; ++i) {
        t.start();
        // Same ticket through the single entry point with no list and the "print" target,
        // comparable with the split timings above.
        dm.print_create_fields(nullptr, {}, QStringLiteral("ordering.fr3"), QStringLiteral("print"), {});
        whole.v.push_back(ms(t));
    }
    std::printf("ticket: load and prepare median %.2f ms (p90 %.2f), print to a PDF job median %.2f ms (p90 %.2f), "
                "print_create_fields median %.2f ms (p90 %.2f)\n",
                prepare.median(), prepare.p90(), print.median(), print.p90(), whole.median(), whole.p90());
    return 0;
}
