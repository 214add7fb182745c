// Printers by name and print jobs; in PDF mode (KN_PRINT_TO_PDF) every job becomes a real PDF file.
#include "platform/print/printing.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

class PdfMode : public ::testing::Test {
protected:
    // Every job in this fixture is written as a PDF into "jobs" inside the test's temporary
    // folder. TearDown removes the variable again, so later tests reach real printers.
    void SetUp() override
    {
        folder = tmp.filePath(QStringLiteral("jobs"));
        qputenv("KN_PRINT_TO_PDF", folder.toUtf8());
    }
    void TearDown() override { qunsetenv("KN_PRINT_TO_PDF"); }

    // In PDF mode the extra printers are read from printers.txt in that folder, one name per line.
    void list_printers(const QByteArray& lines) { kntest::writeFile(folder + "/printers.txt", lines); }
    QStringList pdfs() const
    {
        // Only files ending in ".pdf", sorted by name, are listed, so printers.txt and hidden
        // files are left out.
        return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    // Unlike kntest::run, this one never fails the test. A program that is missing or runs past 60
    // s just yields what it printed so far, possibly nothing.
    static QString run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static QString pdf_text(const QString& pdf)
    {
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    }
    static int pdf_pages(const QString& pdf)
    {
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        // Returns -1 when pdfinfo printed no "Pages:" line, for example because the file is not a
        // PDF.
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    QTemporaryDir tmp;
    QString folder;
};

// Greek lines of a delivery order; the checks read parts of them back from the printed PDF.
const QString printout = QStringLiteral(
    "efood\n"
    "Αριθμός παραγγελίας: 123456\n"
    "Όνομα: Γιώργος Παπαδόπουλος\n"
    "Διεύθυνση: Ερμού 12\n"
    "Όροφος: 2\n"
    "Τηλέφωνο: 2101234567\n"
    "1 x Σουβλάκι χοιρινό 3,50\n"
    "2 x Πατάτες τηγανητές 5,00\n"
    "Πληρωμή: Μετρητά\n"
    "Σύνολο: 8,50\n");

}  // namespace

TEST_F(PdfMode, PrinterListComesFromTheFolderAndIsLookedUpIgnoringCase)
{
    // The blank line is dropped, "  Delivery  " is trimmed, and the second "kitchen" duplicates
    // "Kitchen" ignoring case, so three names are added after the installed printers.
    list_printers("Kitchen\nBar printer\n\n  Delivery  \nkitchen\n");
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    const QStringList names = printing::printers();
    ASSERT_EQ(names.size(), installed.size() + 3);
    EXPECT_EQ(names.mid(installed.size()),
              (QStringList{QStringLiteral("Kitchen"), QStringLiteral("Bar printer"), QStringLiteral("Delivery")}));

    struct Case { const char* name; int offset; };
    for (const Case& c : {Case{"Kitchen", 0}, Case{"KITCHEN", 0}, Case{"bar printer", 1}, Case{"Delivery", 2},
                          Case{"Κουζίνα", -1}, Case{"", -1}}) {
        // Listed printers follow the installed ones: with two installed printers, "bar printer" is
        // at 2 + 1 = 3. A name that is not listed, or an empty one, gives -1.
        const int expected = c.offset < 0 ? -1 : int(installed.size()) + c.offset;
        EXPECT_EQ(printing::printer_index(QString::fromUtf8(c.name)), expected) << c.name;
    }
}

TEST_F(PdfMode, SelectingAPrinterByNameOrPosition)
{
    list_printers("Kitchen\nBar\n");
    const QString first = printing::current_printer();
    EXPECT_FALSE(first.isEmpty());
    // A failed selection, whether by an unknown name, an empty one or an index out of range,
    // leaves the current printer as it was.
    EXPECT_FALSE(printing::select_printer(QStringLiteral("Missing")));
    EXPECT_FALSE(printing::select_printer(QString()));
    EXPECT_EQ(printing::current_printer(), first);
    EXPECT_TRUE(printing::select_printer(QStringLiteral("bar")));
    // Matching ignores case, but the current printer is reported as the list spells it.
    EXPECT_EQ(printing::current_printer(), QStringLiteral("Bar"));  // the list's spelling
    EXPECT_TRUE(printing::select_printer_index(printing::printer_index(QStringLiteral("Kitchen"))));
    EXPECT_EQ(printing::current_printer(), QStringLiteral("Kitchen"));
    EXPECT_FALSE(printing::select_printer_index(99));
    EXPECT_EQ(printing::current_printer(), QStringLiteral("Kitchen"));
}

TEST_F(PdfMode, WithoutAnyPrinterThereIsOneNamedPdf)
{
    // Runs only where no printer is installed. Since no printers.txt is written either, the single
    // name left is "PDF".
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this computer has printers";
    EXPECT_EQ(printing::printers(), QStringList{QStringLiteral("PDF")});
    EXPECT_EQ(printing::current_printer(), QStringLiteral("PDF"));
}

TEST_F(PdfMode, APrintoutBecomesAPdfWhoseTextReadsBack)
{
    list_printers("Kitchen printer\n");
    ASSERT_TRUE(printing::select_printer(QStringLiteral("Kitchen printer")));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    printing::print_text(printout, tahoma);

    const QStringList files = pdfs();
    ASSERT_EQ(files.size(), 1);
    // The file name ends in the printer's name with its blank turned into '_'. Before it come two
    // runs of digits and a number.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{9}_0*\\d+_Kitchen_printer\\.pdf$"))
                    .match(files[0]).hasMatch())
        << files[0].toStdString();
    const QString path = QDir(folder).filePath(files[0]);
    // last_pdf_file gives the full path of the file just written.
    EXPECT_EQ(printing::last_pdf_file(), path);
    EXPECT_TRUE(kntest::readFile(path).startsWith("%PDF"));
    const QString text = pdf_text(path);
    for (const char* expected : {"Αριθμός παραγγελίας: 123456", "Γιώργος Παπαδόπουλος", "Σουβλάκι χοιρινό",
                                 "Σύνολο: 8,50"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(PdfMode, ALongPrintoutRunsOverSeveralPages)
{
    // 400 lines at 10 pt are longer than one page.
    QStringList lines;
    for (int i = 1; i <= 400; ++i)
        lines << QStringLiteral("γραμμή %1").arg(i);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    printing::print_text(lines.join(u'\n'), font);
    ASSERT_EQ(pdfs().size(), 1);
    const QString path = printing::last_pdf_file();
    EXPECT_GT(pdf_pages(path), 1);
    const QString text = pdf_text(path);
    EXPECT_TRUE(text.contains(QStringLiteral("γραμμή 1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("γραμμή 400")));
}

// Within a scope the printer list is the one read at its start; a printer listed meanwhile counts once the
// outermost scope has ended.
TEST_F(PdfMode, APrinterListScopeAnswersFromOneReading)
{
    list_printers("Kitchen\n");
    {
        // A scope fixes the list read when it starts. The list changed below is not seen by the
        // nested scope, nor after that scope ends, because the outer one still holds the first
        // reading.
        const printing::PrinterListScope once;
        EXPECT_EQ(printing::printers().filter(QStringLiteral("Kitchen")).size(), 1);
        list_printers("Kitchen\nBar\n");
        {
            const printing::PrinterListScope inner;
            EXPECT_EQ(printing::printer_index(QStringLiteral("Bar")), -1);
        }
        EXPECT_EQ(printing::printer_index(QStringLiteral("Bar")), -1);
        EXPECT_FALSE(printing::select_printer(QStringLiteral("Bar")));
        EXPECT_GE(printing::printer_index(QStringLiteral("kitchen")), 0);
    }
    // After the outermost scope has ended, the file is read again, and Bar is found and can be
    // selected.
    EXPECT_GE(printing::printer_index(QStringLiteral("Bar")), 0);
    EXPECT_TRUE(printing::select_printer(QStringLiteral("bar")));
    EXPECT_EQ(printing::current_printer(), QStringLiteral("Bar"));
}

TEST_F(PdfMode, JobsNeverOverwriteAFile)
{
    // A file already in the folder with a PDF name must survive: five jobs add five files next to
    // it, six in all, and its bytes stay unchanged.
    QDir().mkpath(folder);
    kntest::writeFile(folder + "/keep.pdf", "not mine");
    QFont font(QStringLiteral("DejaVu Sans"));
    for (int i = 0; i < 5; ++i)
        printing::print_text(QStringLiteral("job %1").arg(i), font);
    EXPECT_EQ(pdfs().size(), 6);
    EXPECT_EQ(kntest::readFile(folder + "/keep.pdf"), QByteArray("not mine"));
}

TEST_F(PdfMode, ABitmapIsPrintedAsOneJob)
{
    QImage ticket(300, 400, QImage::Format_RGB32);
    ticket.fill(Qt::white);
    {
        QPainter p(&ticket);
        p.fillRect(10, 10, 280, 40, Qt::black);
    }
    // A 300 × 400 bitmap with a black bar becomes one page holding one picture of those pixels.
    printing::print_image(ticket, 0, 0);
    ASSERT_EQ(pdfs().size(), 1);
    const QString path = printing::last_pdf_file();
    EXPECT_TRUE(kntest::readFile(path).startsWith("%PDF"));
    const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    // The picture keeps its 300 × 400 pixels in the listing of pdfimages.
    EXPECT_TRUE(images.contains(QStringLiteral("300   400"))) << images.toStdString();
    EXPECT_EQ(pdf_pages(path), 1);
}

// A bitmap taller than the page (the desk's ticket picture): only what reaches the paper goes into the job, and
// the page looks as it does with the whole bitmap drawn and cut by the page.
TEST_F(PdfMode, ABitmapTallerThanThePageKeepsOnlyWhatReachesThePaper)
{
    // 15000 rows are far more than a page holds. The stripes repeat every 7 rows, each 5 rows
    // high, from row 60 to the end.
    QImage ticket(300, 15000, QImage::Format_RGB32);
    ticket.fill(Qt::white);
    {
        QPainter p(&ticket);
        p.fillRect(10, 10, 280, 40, Qt::black);
        for (int y = 60; y < 15000; y += 7)   // stripes down to the last row, across the page's bottom edge
            p.fillRect(20, y, 200, 5, Qt::black);
    }
    printing::print_image(ticket, 0, 0);
    const QString cut = printing::last_pdf_file();
    const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), cut});
    const QStringList row = images.split(u'\n').value(2).simplified().split(u' ');
    ASSERT_GE(row.size(), 5) << images.toStdString();
    EXPECT_EQ(row.value(3), QStringLiteral("300"));
    // The stored picture keeps the full width but only between 500 and 2000 of the 15000 rows.
    EXPECT_LT(row.value(4).toInt(), 2000) << images.toStdString();
    EXPECT_GT(row.value(4).toInt(), 500) << images.toStdString();
    EXPECT_EQ(pdf_pages(cut), 1);

    // The same bitmap drawn whole, at the same place and scale.
    {
        // The comparison job draws the uncut bitmap scaled from screen dots to printer dots. With
        // a 96 dpi screen and a 600 dpi printer, 300 pixels become 300 × 600 / 96 = 1875 dots
        // wide. The page cuts off whatever passes its edge.
        auto job = printing::open_job(printing::current_printer());
        QPrinter* printer = job->printer();
        QPainter p(printer);
        const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
        p.drawImage(QRect(0, 0, 300 * printer->logicalDpiX() / dpi, 15000 * printer->logicalDpiY() / dpi), ticket);
        // end() must succeed, and finish() writes the job's file.
        ASSERT_TRUE(p.end());
        job->finish();
    }
    const QString whole = printing::last_pdf_file();
    // The second job must be a new file; otherwise both pages below would be read from one file.
    ASSERT_NE(whole, cut);
    auto page = [&](const QString& pdf) {
        // With -singlefile, pdftoppm writes the page to the given root plus ".png", here beside
        // the PDF.
        const QString png = pdf + ".png";
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, pdf});
        return QImage(png).convertToFormat(QImage::Format_Grayscale8);
    };
    const QImage a = page(cut), b = page(whole);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    // Black and white alike, give or take the one row by which the viewer may place a scaled picture's rows.
    auto black = [](const QImage& im, int x, int y) { return y >= 0 && y < im.height() && qGray(im.pixel(x, y)) < 128; };
    // A pixel is black below gray 128, and rows outside the image count as white. near also
    // accepts the row above or below.
    auto near = [&](const QImage& im, int x, int y) { return black(im, x, y - 1) || black(im, x, y) || black(im, x, y + 1); };
    int differing = 0, dark = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // A pixel differs when it is black in one rendering and neither it nor its neighbours
            // a row above or below are black in the other.
            differing += (black(a, x, y) && !near(b, x, y)) || (black(b, x, y) && !near(a, x, y)) ? 1 : 0;
            dark += black(a, x, y) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
    // Without this check, two blank pages would also pass, since they differ nowhere.
    EXPECT_GT(dark, 1000);   // the bar and the stripes are on the page
}

TEST_F(PdfMode, EmptyTextAndOneEndlessLinePrint)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // An empty text still becomes one job of one page.
    printing::print_text(QString(), font);
    ASSERT_EQ(pdfs().size(), 1);
    EXPECT_EQ(pdf_pages(printing::last_pdf_file()), 1);

    // The line is 3000 letters with no blank or line end, cycling through 24 codes upward from
    // alpha, and is far wider than the page.
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QChar(u'α' + i % 24);
    printing::print_text(line, font);
    ASSERT_EQ(pdfs().size(), 2);
    QString text = pdf_text(printing::last_pdf_file());
    // Removing all whitespace undoes the wrapping, so what remains must equal the line letter for
    // letter.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_EQ(text, line);  // wrapped at the page width, nothing cut
}

TEST_F(PdfMode, AJobDroppedUnfinishedLeavesNoFile)
{
    {
        // The job leaves scope without finish(), as it does when an error is thrown while drawing.
        auto job = printing::open_job(QStringLiteral("Kitchen"));
        QPainter p(job->printer());
        p.drawText(100, 100, QStringLiteral("half"));
    }  // an error before finish()
    // Hidden files count too, so no half-written file may stay either. A folder never created
    // reads as empty.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // last_pdf_file may still name an earlier file, but never one in this folder.
    EXPECT_TRUE(printing::last_pdf_file().isEmpty() || !printing::last_pdf_file().contains(folder));
}

// One of several programs printing into one folder at once; see JobsOfSeveralProgramsAtOnce.
constexpr int jobs_per_printer_process = 15;

TEST(PdfWriter, Prints)
{
    // Only JobsOfSeveralProgramsAtOnce sets this, for its children, which also inherit
    // KN_PRINT_TO_PDF. Each job's text carries the writer and job number, so every file is
    // distinct.
    const int writer = qEnvironmentVariableIntValue("KN_TEST_PDF_WRITER");
    if (writer <= 0)
        GTEST_SKIP() << "only as a child of JobsOfSeveralProgramsAtOnce";
    for (int n = 0; n < jobs_per_printer_process; ++n)
        printing::print_text(QStringLiteral("writer %1 job %2").arg(writer).arg(n), QFont());
}

TEST_F(PdfMode, JobsOfSeveralProgramsAtOnce)
{
    constexpr int writers = 4;
    std::vector<std::unique_ptr<QProcess>> children;
    // Four copies of this binary, each running only PdfWriter.Prints, print 15 jobs each into the
    // same folder at once.
    for (int w = 1; w <= writers; ++w) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KN_PRINT_TO_PDF"), folder);
        env.insert(QStringLiteral("KN_TEST_PDF_WRITER"), QString::number(w));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PdfWriter.Prints")});
        children.push_back(std::move(p));
    }
    // While they print, every PDF the folder shows is a whole one.
    int checked = 0;
    // Until every child has ended, the folder is scanned over and over. A PDF visible under its
    // final name must already open as a full page.
    while (std::any_of(children.begin(), children.end(),
                       [](const auto& p) { return p->state() != QProcess::NotRunning; })) {
        for (const QString& f : pdfs()) {
            // The counter spans all passes, so at most 20 files are checked with pdfinfo in the
            // whole loop.
            if (checked++ < 20) {
                EXPECT_EQ(pdf_pages(QDir(folder).filePath(f)), 1) << f.toStdString();
            }
        }
        // Waiting up to 20 ms on each child paces the scan between passes.
        for (auto& p : children)
            p->waitForFinished(20);
    }
    for (auto& p : children)
        EXPECT_EQ(p->exitCode(), 0);
    const QStringList files = pdfs();
    // 4 × 15 = 60 files with 60 different texts means no job replaced another's file.
    ASSERT_EQ(files.size(), writers * jobs_per_printer_process);
    QSet<QString> texts;
    for (const QString& f : files)
        texts.insert(pdf_text(QDir(folder).filePath(f)).trimmed());
    EXPECT_EQ(texts.size(), writers * jobs_per_printer_process);
    // No hidden ".job_*" file may be left once all children are done.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral(".job_*")}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST(RealPrinters, AnUnknownPrinterTakesNoJob)
{
    // With PDF mode off, names are looked up among the installed printers only.
    qunsetenv("KN_PRINT_TO_PDF");
    EXPECT_EQ(printing::printer_index(QStringLiteral("no such printer here")), -1);
    EXPECT_FALSE(printing::select_printer(QStringLiteral("no such printer here")));
    EXPECT_THROW(printing::open_job(QStringLiteral("no such printer here")), printing::PrintError);
    // print_text is checked to throw only on a computer with no printer at all.
    if (printing::printers().isEmpty()) {
        EXPECT_THROW(printing::print_text(QStringLiteral("x"), QFont()), printing::PrintError);
    }
}

#include "tests/support/cups_queue.h"


namespace {

// A job counts only once the scheduler took it: a queue that rejects jobs, a queue removed and a scheduler that
// is down each make the job fail with CUPS's own reason, and the same job prints once the printer is back.
TEST(RealPrinters, AJobTheSchedulerRefusesFailsAndPrintsOnceItIsBack)
{
    qunsetenv("KN_PRINT_TO_PDF");
    // start returns an empty string on success, or else the reason, and the test is then skipped.
    kntest::CupsQueue cups;
    const QString why = cups.start(QStringLiteral("FaultQ"));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Each fault has a switch to turn it on and one to turn it off, and each returns an empty
    // string when it worked.
    struct fault {
        const char* name;
        std::function<QString()> on, off;
    };
    const fault faults[] = {
        {"rejecting jobs", [&] { return cups.reject(true); }, [&] { return cups.reject(false); }},
        {"queue removed", [&] { return cups.remove_queue(); }, [&] { return cups.add_queue(); }},
        {"scheduler down", [&] { return cups.stop(); }, [&] { return cups.restart(); }},
    };
    // The job names its printer, as the desk's jobs do.
    const auto print = [] {
        auto job = printing::open_job(QStringLiteral("FaultQ"), QStringLiteral("t"));
        QPainter painter(job->printer());
        painter.drawText(QPointF(100, 200), QStringLiteral("Κουζίνα 1"));
        painter.end();
        job->finish();
    };
    // Only the job printed after each fault is cleared should reach the queue, so the count grows
    // by one per fault and ends at 3.
    int expected = 0;
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(f.on(), QString());
        try {
            print();
            // This is reached only if print() threw nothing while the fault was on.
            ADD_FAILURE() << "the job counted as printed";
        } catch (const printing::PrintError& e) {
            // The error message must name the printer.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("FaultQ"))) << e.what();
        }
        ASSERT_EQ(f.off(), QString());
        print();
        ++expected;
        // The queue may list the job only after a while, so it is polled every 100 ms for up to a
        // minute before the exact count is checked.
        kntest::wait_until([&] { return cups.jobs().size() >= expected; }, 60000, 100);
        ASSERT_EQ(cups.jobs().size(), expected);
        // The last job listed must hold the drawn text, read back through pdftotext.
        EXPECT_TRUE(kntest::pdf_text(cups.jobs().last()).contains(QStringLiteral("Κουζίνα 1")));
    }
}

} // namespace

namespace {

// Opens a job on the named printer, draws one line and finishes it. A PrintError from the job
// reaches the caller.
void print_line(const QString& printer, const QString& text)
{
    auto job = printing::open_job(printer, QStringLiteral("t"));
    QPainter painter(job->printer());
    painter.drawText(QPointF(100, 200), text);
    painter.end();
    job->finish();
}

// A scheduler that takes the connection and then answers nothing (hung; here stopped) is a printer fault within
// seconds: the printer list and a job both say that the server does not answer, and once it answers again the
// job prints.
TEST(RealPrinters, ASchedulerThatNeverAnswersIsAPrinterFaultWithinSeconds)
{
    qunsetenv("KN_PRINT_TO_PDF");
    kntest::CupsQueue cups;
    const QString why = cups.start(QStringLiteral("HungQ"));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_GE(printing::printer_index(QStringLiteral("HungQ")), 0);
    // An empty fault means the scheduler answered the printer list.
    EXPECT_EQ(printing::printer_list_fault(), QString());

    ASSERT_EQ(cups.hang(true), QString());
    {
        // If a call hangs past 90 s, the watchdog ends the whole test process, naming what it
        // waited for.
        const kntest::Watchdog watchdog(90, "the printer list and a job on a hung scheduler");
        // While the scheduler is hung, the printer list comes back without the queue and records a
        // fault saying the server does not answer.
        EXPECT_EQ(printing::printer_index(QStringLiteral("HungQ")), -1);
        EXPECT_TRUE(printing::printer_list_fault().contains(QStringLiteral("does not answer")))
            << printing::printer_list_fault().toStdString();
        try {
            print_line(QStringLiteral("HungQ"), QStringLiteral("Κουζίνα 2"));
            ADD_FAILURE() << "the job counted as printed";
        } catch (const printing::PrintError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("HungQ"))) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("does not answer"))) << e.what();
        }
    }
    // Once the scheduler answers again, the list is polled every 200 ms for up to a minute until
    // the queue shows up.
    ASSERT_EQ(cups.hang(false), QString());
    // Asked again once its quiet time is over.
    kntest::wait_until([] { return printing::printer_index(QStringLiteral("HungQ")) >= 0; }, 60000, 200);
    ASSERT_GE(printing::printer_index(QStringLiteral("HungQ")), 0) << printing::printer_list_fault().toStdString();
    print_line(QStringLiteral("HungQ"), QStringLiteral("Κουζίνα 2"));
    kntest::wait_until([&] { return !cups.jobs().isEmpty(); }, 60000, 100);
    // Exactly one job is expected: the one tried during the hang never reached the queue.
    ASSERT_EQ(cups.jobs().size(), 1);
    EXPECT_TRUE(kntest::pdf_text(cups.jobs().last()).contains(QStringLiteral("Κουζίνα 2")));
}

// What became of a job, as the scheduler tells it: printed, aborted by a failing printer, canceled while it
// waited, still waiting, or no longer known. A job written in PDF mode has no id.
TEST(RealPrinters, TheSchedulerTellsWhatBecameOfAJob)
{
    qunsetenv("KN_PRINT_TO_PDF");
    kntest::CupsQueue cups;
    const QString why = cups.start(QStringLiteral("StateQ"));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The state once it no longer waits.
    const auto settled = [](int id) {
        // Polls every 100 ms for up to a minute and returns whatever state the job has by then,
        // possibly still waiting.
        QDeadlineTimer deadline(60000);
        printing::job_status s = printing::job_state(id);
        while (s.state == printing::job_status::waiting && !deadline.hasExpired()) {
            QThread::msleep(100);
            s = printing::job_state(id);
        }
        return s;
    };
    // Each case: the queue made so, a job, what happens to it while it waits, its state, the queue made whole.
    const auto none = [] { return QString(); };
    // In one case, before sets the queue up, meanwhile acts on the job by its id while it waits,
    // and after restores the queue. state and said give the expected state and a word its reason
    // must hold.
    struct row {
        const char* name;
        std::function<QString()> before;
        std::function<QString(int)> meanwhile;
        std::function<QString()> after;
        printing::job_status::state_t state;
        const char* said;
    };
    const row rows[] = {
        {"printed", none, [](int) { return QString(); }, none, printing::job_status::completed, ""},
        {"the printer fails", [&] { return cups.fail(true); }, [](int) { return QString(); },
         [&] { return cups.fail(false); }, printing::job_status::failed, "aborted"},
        {"canceled while held", [&] { return cups.hold(true); },
         [&](int id) {
             // The held job must read as waiting, with "queued" in its reason, before every job is
             // canceled.
             const printing::job_status held = printing::job_state(id);
             if (held.state != printing::job_status::waiting || !held.why.contains(QStringLiteral("queued")))
                 return QStringLiteral("a held job reads as ") + held.why;
             return cups.cancel_all();
         },
         [&] { return cups.hold(false); }, printing::job_status::failed, "canceled"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.before(), QString());
        print_line(QStringLiteral("StateQ"), QStringLiteral("Κουζίνα"));
        // take_last_job hands the id over once, and a second call gives 0.
        const int id = printing::take_last_job();
        ASSERT_GT(id, 0);
        EXPECT_EQ(printing::take_last_job(), 0);
        EXPECT_EQ(r.meanwhile(id), QString());
        const printing::job_status s = settled(id);
        EXPECT_EQ(s.state, r.state) << s.why.toStdString();
        EXPECT_TRUE(s.why.contains(QString::fromUtf8(r.said))) << s.why.toStdString();
        ASSERT_EQ(r.after(), QString());
    }
    // An id the scheduler does not know reads as gone.
    EXPECT_EQ(printing::job_state(999999).state, printing::job_status::gone);
    // Only the printed job reached the printer.
    EXPECT_EQ(cups.jobs().size(), 1);

    QTemporaryDir folder;
    // A job written in PDF mode leaves no id to take.
    qputenv("KN_PRINT_TO_PDF", folder.path().toUtf8());
    print_line(QStringLiteral("PDF"), QStringLiteral("Κουζίνα"));
    EXPECT_EQ(printing::take_last_job(), 0);
    qunsetenv("KN_PRINT_TO_PDF");
}

} // namespace
