/*
 * Fills the module's order tables with one fixed ticket and gives report tests a folder, a module
 * and PDF printing to work in. SetUp makes a temporary program folder with a personal and a prints
 * folder, enters it with Greek formats, copies the shipped templates, sends PDF output to the
 * prints folder, records message boxes and makes the module. TearDown undoes this, restoring the
 * environment variable as it found it and failing the test for each box recorded. put, get and
 * jobs work on paths under that folder, and tmpl wraps a page body in report XML.
 */
#include "tests/report/report_support.h"
#include "tests/support/greek_formats.h"
#include "tests/support/test_support.h"

#include "common/qvmclock.h"
#include "platform/db/db.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace rtest {

const QString ticket_code = QStringLiteral("^00001230050124^");

// Both tables are closed, emptied and reopened first, so each call starts from no rows; the header
// gets one record, the lines five.
void fill_ticket(Tdbs& dm_)
{
    Tdbs* dm = &dm_;
    kndb::MemTable& lines = *dm->vorder;
    kndb::MemTable& main = *dm->vordermain;
    lines.setFiltered(false);
    for (kndb::MemTable* t : {&lines, &main}) {
        t->close();
        t->emptyTable();
        t->open();
    }
    main.append();
    struct Line {
        const char* description;
        int printer;
        double price;
        QVariant quantity;
        QVariant subcategory;
        const char* measurement;
    };
    // The fourth row is a note with zero price and null quantity and subcategory; null QVariants
    // go into the fields through setValue.
    const Line rows[] = {
        {"Σουβλάκι χοιρινό", 3, 7.0, 2.0, QStringLiteral("Τυλιχτά"), "τεμ."},
        {"Πατάτες τηγανητές", 5, 3.0, 1.0, QVariant(), "μερ."},
        {"Χωριάτικη", 3, 5.5, 1.0, QStringLiteral("Σαλάτες"), "τεμ."},
        {"Χωρίς κρεμμύδι", 3, 0.0, QVariant(), QVariant(), ""},
        {"Μπύρα", 5, 4.0, 2.0, QStringLiteral("Ποτά"), "φιάλη"},
    };
    for (const Line& l : rows) {
        lines.append();
        lines.fieldByName(QStringLiteral("description")).setAsString(QString::fromUtf8(l.description));
        lines.fieldByName(QStringLiteral("printer")).setAsInteger(l.printer);
        lines.fieldByName(QStringLiteral("price")).setAsFloat(l.price);
        lines.fieldByName(QStringLiteral("quantity")).setValue(l.quantity);
        lines.fieldByName(QStringLiteral("subcategory")).setValue(l.subcategory);
        lines.fieldByName(QStringLiteral("measurement")).setAsString(QString::fromUtf8(l.measurement));
        lines.post();
        // Written again on each pass with the same values, so the header holds them however many
        // lines there are.
        main.fieldByName(QStringLiteral("document")).setAsString(QStringLiteral("Δελτίο παραγγελίας"));
        main.fieldByName(QStringLiteral("doc_id")).setAsString(QStringLiteral("ΔΠ123"));
    }
    // Writes any QVariant into the header field whose name is given in Latin-1.
    auto set = [&](const char* f, const QVariant& v) { main.fieldByName(QString::fromLatin1(f)).setValue(v); };
    set("barcode", ticket_code);
    set("notes", QStringLiteral("Χωρίς αλάτι"));
    set("phones", QStringLiteral("2101234567 6971234567"));
    set("address", QStringLiteral("Αθηνάς 10 Κέντρο"));
    set("zip", QStringLiteral("10551"));
    set("user", QStringLiteral("Μαρία"));
    set("cust_id", QStringLiteral("C12"));
    set("related", QStringLiteral("EF-998"));
    set("name", QStringLiteral("Γιάννης Παπαδόπουλος"));
    set("city", QStringLiteral("Αθήνα"));
    set("floor", QStringLiteral("10551 Όροφος: 2"));
    set("date", QDateTime(QDate(2025, 1, 15), QTime(12, 30)));
    set("area", QStringLiteral("Κουζίνα"));
    set("barcodevisible", 0);
}

void ReportTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    cur = dmtest::make_folder(dir.path());
    tempcur = cur + QStringLiteral("personal/u/");
    prints = cur + QStringLiteral("prints");
    QDir().mkpath(tempcur);
    QDir().mkpath(prints);
    // The program folder as the current folder, a Greek shop's formats; the real data folder.
    dmtest::module_folder::options o;
    o.args = QStringList{QStringLiteral("report_test")};
    o.formats = kntest::greek_formats();
    o.enter = true;
    folder_.emplace(cur, o);
    // The shipped templates, as an installation puts them into the program folder.
    ASSERT_TRUE(kntest::copy_shipped_templates(cur));
    // The previous value is kept so that TearDown can put it back, or unset the variable if it was
    // empty.
    pdf_env_ = qgetenv("KN_PRINT_TO_PDF");
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(prints));
    boxes = std::make_unique<msgbox::Recording>();
    // The module without its start-up and without a database, its settings as the start-up leaves them.
    dm = dmtest::make_module(cur);
    dm->tempcur = tempcur;
    dm->lang_id = QStringLiteral("el");
    dm->fileini = true;
    report::Report::selectPrinter(QStringLiteral("PDF"));
}

void ReportTest::TearDown()
{
    // The module goes before the boxes are checked, so a box it raises while being destroyed is
    // still recorded and fails the test.
    dm.reset();
    for (const msgbox::Record& r : boxes->records())
        ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
    boxes.reset();
    if (pdf_env_.isEmpty())
        qunsetenv("KN_PRINT_TO_PDF");
    else
        qputenv("KN_PRINT_TO_PDF", pdf_env_);
    // Released last, after the module and the environment that rely on the entered folder.
    folder_.reset();
}

void ReportTest::put(const QString& relative, const QByteArray& bytes) { kntest::writeFile(cur + relative, bytes); }

QByteArray ReportTest::get(const QString& relative) const { return kntest::readFile(cur + relative); }

QStringList ReportTest::jobs() const
{
    QStringList out;
    // Only PDF files directly in the prints folder, sorted by name and returned as full paths.
    for (const QString& f : QDir(prints).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        out << prints + u'/' + f;
    return out;
}

QByteArray ReportTest::tmpl(const QString& body, const QString& printOptions, const QString& page)
{
    // An empty page string gives a page 210 wide and 297 high; printOptions goes in as it is,
    // between the Report and Page tags.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Version=\"1\">\n") + printOptions +
            QStringLiteral("\n<Page Name=\"Page1\" ") + (page.isEmpty() ? QStringLiteral("Width=\"210\" Height=\"297\"") : page) +
            QStringLiteral(">\n") + body + QStringLiteral("\n</Page>\n</Report>\n"))
        .toUtf8();
}

}  // namespace rtest
