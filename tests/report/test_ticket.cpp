// The desk's ticket: the ticket tables filled for a document with lines on two stations, one station's lines
// printed through the shipped ticket template.
#include "tests/report/report_support.h"

#include "platform/report/report.h"
#include "platform/report/report_render.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace rtest {
namespace {

const QString code = ticket_code;

class Ticket : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        fill_ticket(*dm);
        kndb::MemTable& lines = *dm->vorder;
        lines.setFilter(QStringLiteral("printer=3"));
        lines.setFiltered(true);
    }

    QString printed()
    {
        const int before = int(jobs().size());
        // The switches that show the user and the categories, as the desk sets them.
        dm->print_create_fields(nullptr, {}, QStringLiteral("ordering.fr3"), QStringLiteral("print"),
                                QStringLiteral("print_user|1~showcategory|1"));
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

TEST_F(Ticket, LargeQuantitiesAndLongNamesAreWholeOnPaper)
{
    const QString name = QStringLiteral("Χωριάτικη σαλάτα με ντομάτα, αγγούρι, πιπεριά, κρεμμύδι, ελιές Καλαμών και φέτα ΠΟΠ");
    kndb::MemTable& lines = *dm->vorder;
    for (lines.first(); !lines.eof(); lines.next()) {
        const QString d = lines.fieldByName(QStringLiteral("description")).asString();
        if (d != QStringLiteral("Σουβλάκι χοιρινό") && d != QStringLiteral("Χωριάτικη"))
            continue;
        lines.edit();
        if (d == QStringLiteral("Χωριάτικη")) {
            lines.fieldByName(QStringLiteral("quantity")).setAsFloat(1000);
            lines.fieldByName(QStringLiteral("description")).setAsString(name);
        } else {
            lines.fieldByName(QStringLiteral("quantity")).setAsFloat(12.345);
        }
        lines.post();
    }
    const QString pdf = printed();
    QDir().mkpath(QStringLiteral("/tmp/report_shots"));
    QFile::remove(QStringLiteral("/tmp/report_shots/ticket_large.pdf"));
    QFile::copy(pdf, QStringLiteral("/tmp/report_shots/ticket_large.pdf"));
    const QString text = pdf_text(pdf);
    QStringList words;
    bool small = false, large = false;
    for (const QString& line : text.split(u'\n')) {
        const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
        small = small || (w.size() > 1 && w.front() == QStringLiteral("12,345") && line.contains(QStringLiteral("Σουβλάκι χοιρινό")));
        large = large || (w.size() > 1 && w.front() == QStringLiteral("1000") && line.contains(QStringLiteral("Χωριάτικη")));
        words << w;
    }
    EXPECT_TRUE(small) << text.toStdString();
    EXPECT_TRUE(large) << text.toStdString();
    // The long name wraps between its words only, every word whole and in order.
    const QString all = words.join(u' ');
    EXPECT_TRUE(all.contains(QStringLiteral("1000 Σαλάτες - ") + name)) << text.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Σύνολο ποσότητας: 1012,345"))) << text.toStdString();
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
