// The desk's ticket: the ticket tables filled for a document with lines on two stations, one station's lines
// printed through the shipped ticket template.
#include "report_support.h"

#include "platform/report/report.h"
#include "platform/report/report_render.h"

#include <QDir>
#include <QRegularExpression>

namespace rtest {
namespace {

const QString code = QStringLiteral("^00001230050124^");

class Ticket : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        kndb::MemTable& lines = *dm->vorder;
        kndb::MemTable& main = *dm->vordermain;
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
            main.fieldByName(QStringLiteral("document")).setAsString(QStringLiteral("Δελτίο παραγγελίας"));
            main.fieldByName(QStringLiteral("doc_id")).setAsString(QStringLiteral("ΔΠ123"));
        }
        auto set = [&](const char* f, const QVariant& v) { main.fieldByName(QString::fromLatin1(f)).setValue(v); };
        set("barcode", code);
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
        lines.setFilter(QStringLiteral("printer=3"));
        lines.setFiltered(true);
    }

    QString printed()
    {
        const int before = int(jobs().size());
        dm->print_create_fields(nullptr, {}, QStringLiteral("ordering.fr3"), QStringLiteral("print"), {});
        EXPECT_EQ(before + 1, jobs().size()) << "one job a call";
        return jobs().isEmpty() ? QString() : jobs().last();
    }

    // The printed page as a picture (through poppler, not our drawing), and the codes zbar finds on it.
    QString scanned(const QString& pdf)
    {
        const QString base = cur + QStringLiteral("scan");
        run(QStringLiteral("/usr/bin/pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                                  QStringLiteral("-singlefile"), pdf, base});
        return zbar(base + QStringLiteral(".png"));
    }
};

TEST_F(Ticket, PrintsOneStationsLinesTotalsAndTexts)
{
    const QString pdf = printed();
    const QString text = pdf_text(pdf);
    for (const char* t : {"Κουζίνα", "Δελτίο παραγγελίας ΔΠ123", "15/01/2025 12:30", "Γιάννης Παπαδόπουλος",
                          "Τηλ.: 2101234567 6971234567", "Αθηνάς 10 Κέντρο", "10551 Όροφος: 2", "Αθήνα", "Σχόλιο: Χωρίς αλάτι",
                          "Χρήστης: Μαρία", "Ποσ.", "Περιγραφή", "Τυλιχτά - Σουβλάκι χοιρινό", "Σαλάτες - Χωριάτικη",
                          "Χωρίς κρεμμύδι", "Σύνολο ποσότητας: 3", "Σύνολο: 12,50", "^00001230050124^"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();
    for (const char* t : {"Πατάτες", "Μπύρα", "Ποτά"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(t))) << t;
    // The line without a value shows no quantity.
    for (const QString& line : text.split(u'\n'))
        if (line.contains(QStringLiteral("Χωρίς κρεμμύδι")))
            EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("\\d")))) << line.toStdString();
    // 80 mm wide (226.77 points, whole points in the PDF), as tall as its content.
    const QString size = pdf_info(pdf, QStringLiteral("Page size"));
    EXPECT_TRUE(size.startsWith(QStringLiteral("227 x "))) << size.toStdString();
    // Not the barcode: the station's flag is off.
    EXPECT_EQ(QString(), scanned(pdf));
    // The other stations' lines stay in the table, under the same filter.
    EXPECT_EQ(3, dm->vorder->recordCount());
    dm->vorder->setFiltered(false);
    EXPECT_EQ(5, dm->vorder->recordCount());
}

TEST_F(Ticket, BarcodeWhenTheStationAsksForIt)
{
    const QString without = printed();
    dm->vordermain->fieldByName(QStringLiteral("barcodevisible")).setAsInteger(1);
    dm->vordermain->post();
    const QString with = printed();
    EXPECT_EQ(QStringLiteral("CODE-128:") + code, scanned(with));
    // Our own drawing of the same page reads the same.
    const QImage page = report::renderPage(dm->frxReport1->preparedPages().front(), 300);
    ASSERT_TRUE(page.save(cur + QStringLiteral("page.png")));
    QDir().mkpath(QStringLiteral("/tmp/report_shots"));
    page.save(QStringLiteral("/tmp/report_shots/ticket.png"));
    EXPECT_EQ(QStringLiteral("CODE-128:") + code, zbar(cur + QStringLiteral("page.png")));
    // The barcode takes room only when it is shown.
    const double h0 = pdf_info(without, QStringLiteral("Page size")).section(u' ', 2, 2).toDouble();
    const double h1 = pdf_info(with, QStringLiteral("Page size")).section(u' ', 2, 2).toDouble();
    EXPECT_GT(h1, h0 + 40);
}

TEST_F(Ticket, AnotherStationGetsItsOwnLines)
{
    dm->vorder->setFilter(QStringLiteral("printer=5"));
    dm->vordermain->fieldByName(QStringLiteral("area")).setAsString(QStringLiteral("Μπαρ"));
    const QString text = pdf_text(printed());
    EXPECT_TRUE(text.contains(QStringLiteral("Μπαρ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Πατάτες τηγανητές")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ποτά - Μπύρα")));
    EXPECT_FALSE(text.contains(QStringLiteral("Σουβλάκι")));
    EXPECT_TRUE(text.contains(QStringLiteral("Σύνολο ποσότητας: 3")));
    EXPECT_TRUE(text.contains(QStringLiteral("Σύνολο: 7,00")));
}

TEST_F(Ticket, EmptyCustomerFieldsTakeNoRoom)
{
    for (const char* f : {"phones", "address", "floor", "city", "notes", "user"})
        dm->vordermain->fieldByName(QString::fromLatin1(f)).setAsString(QStringLiteral(" "));
    const QString pdf = printed();
    const QString text = pdf_text(pdf);
    EXPECT_FALSE(text.contains(QStringLiteral("Τηλ.")));
    EXPECT_FALSE(text.contains(QStringLiteral("Σχόλιο")));
    // The customer's name and the column heads follow each other with no blank lines between.
    const QStringList lines = text.split(u'\n');
    int name = -1, head = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QStringLiteral("Γιάννης")))
            name = i;
        if (lines[i].contains(QStringLiteral("Περιγραφή")))
            head = i;
    }
    ASSERT_GE(name, 0);
    EXPECT_LE(head - name, 3) << text.toStdString();
}

}  // namespace
}  // namespace rtest
