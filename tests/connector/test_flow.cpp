// The road of a delivery order through the real program: a printout (text or PDF) dropped into the watched
// path is taken, printed, kept under "logs/" and staged; with "Auto" on, the staged order becomes a customer, a
// sale and its lines in the ERP, and the staging tables empty again.
#include "tests/connector/connector_support.h"

#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace kntest_conn;

namespace {

constexpr int deadline_ms = 15000;
const QString printer = QStringLiteral("Kitchen");

QString printout_fixture(const QString& name)
{
    return kntest::sourceDir() + "/tests/connector_parsers/printouts/" + name;
}

// The lines of a printout fixture as text (its byte-order mark dropped).
QStringList fixture_lines(const QString& name)
{
    QString text = QString::fromUtf8(kntest::readFile(printout_fixture(name)));
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    text.remove('\r');
    return text.split('\n');
}

QStringList files_in(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

class KanitroFlow : public kntest::ErpDemoTest {
protected:
    void SetUp() override
    {
        kntest::ErpDemoTest::SetUp();
        folder = std::make_unique<ProgramFolder>(erp->path(), true);
        pdf_out = folder->root() + "printed/";
        QDir().mkpath(pdf_out);
        kntest::writeFile(pdf_out + "printers.txt", (printer + "\n").toUtf8());
        folder->env.insert("KN_PRINT_TO_PDF", pdf_out);
        // The printouts give their amounts in the Greek way.
        folder->env.insert("LC_ALL", "el_GR.UTF-8");
        folder->env.insert("LANG", "el_GR.UTF-8");
    }

    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            if (!program->waitForFinished(30000))
                program->kill();
            program->waitForFinished(5000);
        }
        program.reset();
        folder.reset();
        kntest::ErpDemoTest::TearDown();
    }

    // [General] keys written before the first start; the program adds the others with their defaults.
    void settings(const QMap<QString, QString>& general)
    {
        QByteArray ini = "\xEF\xBB\xBF[General]\r\n";
        for (auto it = general.begin(); it != general.end(); ++it)
            ini += (it.key() + "=" + it.value() + "\r\n").toUtf8();
        kntest::writeFile(folder->prog() + "efood.ini", ini);
    }

    // Starts the program and waits until its first activation has opened the staging database.
    void start()
    {
        program = folder->start();
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(wait_for(*program, [&] {
            return read_ini(folder->prog() + "efood.ini").values.contains("DB/port")
                && QFileInfo::exists(folder->prog() + "dbs/connector.fdb");
        })) << "the program never got ready";
        staging = std::make_unique<kndb::Connection>();
        staging->setDatabase(folder->prog() + "dbs/connector.fdb");
        // The tables are made right after the file; wait until the program's lists could open them.
        ASSERT_TRUE(wait_for(*program, [&] {
            try {
                if (!staging->connected())
                    staging->connect();
                count_rows(*staging, "addons");
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }));
    }

    int staged(const QString& table) { return count_rows(*staging, table); }

    // Every message box the program showed is the one about the missing mail library.
    void expect_no_error_boxes()
    {
        for (const msgbox::Record& r : msgbox::read_log(folder->boxes()))
            EXPECT_TRUE(r.text.contains("vorlipa")) << r.text.toStdString();
    }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<QProcess> program;
    std::unique_ptr<kndb::Connection> staging;
    QString pdf_out;
};

} // namespace

TEST_F(KanitroFlow, PrintoutFileIsTakenPrintedKeptAndStagedWhileAutoIsOff)
{
    settings({{"printer_name", printer}});
    ASSERT_NO_FATAL_FAILURE(start());

    const QString prn = folder->prog() + "print.prn";
    ASSERT_NO_FATAL_FAILURE(kntest::hand_over(prn, kntest::readFile(printout_fixture("efood_click_nobom.txt")), true));

    ASSERT_TRUE(wait_for(*program, [&] { return staged("orders") == 1; }, deadline_ms)) << "never staged";
    EXPECT_FALSE(QFileInfo::exists(prn));
    // Lines and options are written with their order, in one go.
    EXPECT_EQ(staged("order_lines"), 2);
    EXPECT_EQ(staged("addons"), 2);
    EXPECT_EQ(staging->selectValue("select \"id\" from \"orders\"").toString(), "9001");

    // The copy under "logs/" holds the printout as it came.
    const QStringList copies = files_in(folder->prog() + "logs", "efood_*.txt");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(kntest::readFile(folder->prog() + "logs/" + copies.first()))
                    .contains("ΠΑΡΑΓΓΕΛΙΑ: 9001"));
    // One print job on the named printer.
    const QStringList jobs = files_in(pdf_out, "*.pdf");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs.first().endsWith("_" + printer + ".pdf")) << jobs.first().toStdString();

    // A second printout of another service goes the same way and adds its own order.
    ASSERT_NO_FATAL_FAILURE(kntest::hand_over(prn, kntest::readFile(printout_fixture("efood_card_bom.txt")), true));
    ASSERT_TRUE(wait_for(*program, [&] { return staged("orders") == 2; }, deadline_ms));
    EXPECT_TRUE(wait_for(*program, [&] { return files_in(pdf_out, "*.pdf").size() == 2; }, deadline_ms));

    // With "Auto" off nothing is posted: the orders stay staged and the ERP has no sale of them.
    EXPECT_EQ(db->selectValue("select count(*) from \"pvlhseis\" where \"Sxetika\" like '%9001'").toInt(), 0);
    EXPECT_EQ(program->state(), QProcess::Running);
    expect_no_error_boxes();
}

TEST_F(KanitroFlow, PdfPrintoutGoesThroughTheConverterAndIsStaged)
{
    settings({{"pdffile", "order.pdf"}});
    ASSERT_NO_FATAL_FAILURE(start());

    const QString pdf = folder->prog() + "order.pdf";
    kntest::write_pdf(pdf + ".part", fixture_lines("efood_card_bom.txt"));
    ASSERT_TRUE(QFile::rename(pdf + ".part", pdf));

    ASSERT_TRUE(wait_for(*program, [&] { return staged("orders") == 1; }, deadline_ms)) << "never staged";
    EXPECT_EQ(staging->selectValue("select \"id\" from \"orders\"").toString(), "48213377");
    // Three items and the discount; the burger's two options.
    EXPECT_EQ(staged("order_lines"), 4);
    EXPECT_EQ(staged("addons"), 2);
    // The PDF and the text file it became are gone; the copy is kept, nothing was printed (no printer).
    EXPECT_TRUE(wait_for(*program, [&] { return !QFileInfo::exists(pdf); }, deadline_ms));
    EXPECT_FALSE(QFileInfo::exists(folder->prog() + "print.prn"));
    EXPECT_EQ(files_in(folder->prog() + "logs", "efood_*.txt").size(), 1);
    EXPECT_TRUE(files_in(pdf_out, "*.pdf").isEmpty());
    expect_no_error_boxes();
}

TEST_F(KanitroFlow, WithAutoOnAPrintoutEndsAsASaleInTheErp)
{
    settings({{"start_timer", "1"}});
    // One store, of the demo's efood document type: every order gets it.
    kntest::writeFile(folder->prog() + "efood_stores.ini",
                      "kndb-memtable\t1\nfield\tdoc_id\tstring\t20\nfield\tshop_id\tstring\t20\nrow\t5\tefood\n");
    const int customers = count_rows(*db, "pelates");
    const int number = db->selectValue("select \"Ariumos\" from \"eidhpar\" where \"Aa\" = 5").toInt();
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_NO_FATAL_FAILURE(
        kntest::hand_over(folder->prog() + "print.prn", kntest::readFile(printout_fixture("efood_click_nobom.txt")), true));

    const QString sale_sql = "select \"Aa\" from \"pvlhseis\" where \"Parastatiko\" = 5 and \"Sxetika\" like '%9001'";
    ASSERT_TRUE(wait_for(*program, [&] { return db->selectValue(sale_sql).isValid(); }, deadline_ms))
        << "never posted";
    const qint64 sale = db->selectValue(sale_sql).toLongLong();
    EXPECT_EQ(count_rows(*db, "pelates"), customers + 1);
    // Two lines, the first with its two options.
    EXPECT_EQ(db->selectValue("select count(*) from \"grammes\" where \"Aapar\" = :a", {{"a", sale}}).toInt(), 4);
    EXPECT_EQ(db->selectValue("select \"Ariumospar\" from \"pvlhseis\" where \"Aa\" = :a", {{"a", sale}}).toInt(),
              number);
    const QString phone = db->selectValue("select \"Kinhto\" from \"pelates\" where \"Aa\" = (select "
                                          "\"Kvdikospelath\" from \"pvlhseis\" where \"Aa\" = :a)",
                                          {{"a", sale}})
                              .toString();
    EXPECT_EQ(phone, "6998765432");

    // The staged order is gone once its sale is in.
    EXPECT_TRUE(wait_for(*program, [&] {
        return staged("orders") == 0 && staged("order_lines") == 0 && staged("addons") == 0;
    }, deadline_ms));
    EXPECT_EQ(program->state(), QProcess::Running);
    expect_no_error_boxes();
}

TEST_F(KanitroFlow, WithAutoOnAnOrderWithoutItsStoreWaitsStaged)
{
    // Two stores and no default: the order needs its store picked on the panel, so nothing is posted.
    settings({{"start_timer", "1"}});
    kntest::writeFile(folder->prog() + "efood_stores.ini",
                      "kndb-memtable\t1\nfield\tdoc_id\tstring\t20\nfield\tshop_id\tstring\t20\n"
                      "row\t5\tefood\nrow\t6\tdeliveras\n");
    const int sales = count_rows(*db, "pvlhseis");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(
        kntest::hand_over(folder->prog() + "print.prn", kntest::readFile(printout_fixture("efood_click_nobom.txt")), true));
    ASSERT_TRUE(wait_for(*program, [&] { return staged("orders") == 1; }, deadline_ms));
    // A few posting ticks go by.
    wait_for(*program, [] { return false; }, 5000);
    EXPECT_EQ(staged("orders"), 1);
    EXPECT_EQ(count_rows(*db, "pvlhseis"), sales);
    EXPECT_EQ(program->state(), QProcess::Running);
    expect_no_error_boxes();
}

// Under a regional format with a decimal point (C.UTF-8, as many Linux desktops and every container run) the
// orders of both services are staged with every line, as under a Greek one.
TEST_F(KanitroFlow, UnderARegionalFormatWithADecimalPointOrdersKeepTheirLines)
{
    folder->env.insert("LC_ALL", "C.UTF-8");
    folder->env.insert("LANG", "C.UTF-8");
    ASSERT_NO_FATAL_FAILURE(start());
    const QString prn = folder->prog() + "print.prn";
    ASSERT_NO_FATAL_FAILURE(kntest::hand_over(prn, kntest::readFile(printout_fixture("deliveras_discount_utf16le.txt")), true));
    ASSERT_TRUE(wait_for(*program, [&] { return staged("orders") == 1; }, deadline_ms)) << "never staged";
    // Three items and the discount: the printed total.
    EXPECT_EQ(staged("order_lines"), 4);
    EXPECT_NEAR(staging->selectValue("select sum(\"quantity\" * \"price\") from \"order_lines\"").toDouble(), 24.5, 1e-9);

    ASSERT_NO_FATAL_FAILURE(kntest::hand_over(prn, kntest::readFile(printout_fixture("efood_card_bom.txt")), true));
    ASSERT_TRUE(wait_for(*program, [&] { return staged("orders") == 2; }, deadline_ms)) << "never staged";
    EXPECT_EQ(staged("order_lines"), 8);
    EXPECT_NEAR(staging->selectValue("select sum(\"quantity\" * \"price\") from \"order_lines\" where \"orderid\" = "
                                     "(select \"aa\" from \"orders\" where \"id\" = 48213377)").toDouble(),
                24.0, 1e-9);
    EXPECT_EQ(program->state(), QProcess::Running);
}
