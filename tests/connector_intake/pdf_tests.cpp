// The PDF route: the converter "ptcmd" of the program folder, started with the PDF and the text file as two
// arguments and waited for while the other timers run; then the text goes the ordinary way. And the converter
// itself.
#include "tests/connector_intake/intake_support.h"

#include "tests/support/test_support.h"
#include "platform/os/os.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>

using namespace kntest_intake;
using intake::file_step;
using intake::pdf_step;
using printout::printout_kind;

namespace {

// Path of the converter as the build leaves it; the fixtures copy it into the intake folder as
// "ptcmd", and the Ptcmd tests start it straight from here.
const QString ptcmd_built = QStringLiteral(KN_PTCMD);

// True while a process whose parent is `pid` exists (a zombie included).
bool has_child(qint64 pid)
{
    // Each numeric entry of /proc is a process, so every process on the machine is checked, not
    // only children of the test.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        e.toLongLong(&number);
        if (!number)
            continue;
        // "pid (comm) state ppid ...": the command name may hold blanks and parentheses.
        const QByteArray stat = kntest::readFile(QStringLiteral("/proc/") + e + QStringLiteral("/stat"));
        // Only the last ')' is safe to cut at, so a name such as "a) b" cannot shift the fields.
        // After it come the state and then the parent id: for "12 (a) b) S 77 …" the rest splits
        // to ["S", "77", …], so index 1 is 77.
        const QList<QByteArray> after = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
        if (after.size() > 1 && after.at(1).toLongLong() == pid)
            return true;
    }
    return false;
}

// True while `pid` sleeps in nanosleep or clock_nanosleep.
bool in_sleep(qint64 pid)
{
    // The first field of /proc/<pid>/syscall is the number of the call the process is blocked in,
    // or a word such as "running". A word or an empty read fails toLong, so the process counts as
    // not sleeping.
    const QByteArray call = kntest::readFile(QStringLiteral("/proc/%1/syscall").arg(pid)).split(' ').value(0);
    bool number = false;
    const long n = call.toLong(&number);
#ifdef SYS_nanosleep
    // Checked only where the system headers define this number; clock_nanosleep is checked in
    // every build.
    if (number && n == SYS_nanosleep)
        return true;
#endif
    return number && n == SYS_clock_nanosleep;
}

// A PDF of the text, one line under the other: one page, or a new page before each line of `page_starts`.
void write_pdf(const QString& file, const QString& text, const QList<int>& page_starts = {})
{
    // The indexes in `page_starts` count the lines that split_lines yields, so a caller finds them
    // in the same list (see the test with several pages).
    kntest::write_pdf(file, printout::split_lines(text), page_starts);
}

// Returns the converter's exit code, -1 when it ends abnormally (for example by a signal), and -2
// when it has not finished within 120 s. waitForFinished also returns false when the program never
// started, so that case gives -2 too.
int run_ptcmd(const QStringList& args)
{
    QProcess p;
    p.start(ptcmd_built, args);
    if (!p.waitForFinished(120000))
        return -2;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class PdfIntakeTest : public IntakeTest {
protected:
    void SetUp() override
    {
        IntakeTest::SetUp();
        // Relative to the intake folder, like every file name these tests write and check.
        settings_.pdffile = QStringLiteral("order.pdf");
    }
    void install_ptcmd()
    {
        const QString to = path(QStringLiteral("ptcmd"));
        // QFile::copy does not overwrite, so an earlier converter or script at that path must go
        // first.
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(ptcmd_built, to));
        // The owner's execute bit is added so the intake can start the copy whatever mode the copy
        // came out with.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
    }
    // A stand-in converter for the cases the real one cannot make: slow, failing, recording its arguments.
    void install_script(const QByteArray& body)
    {
        // The shebang makes /bin/sh run `body`. The scripts find their own folder through "$0",
        // which is how they drop marker files beside the PDF.
        write(QStringLiteral("ptcmd"), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path(QStringLiteral("ptcmd")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    }
};

TEST_F(PdfIntakeTest, PrintedPrintoutComesBackThroughTheConverter)
{
    install_ptcmd();
    print_to_pdf();
    settings_.printer_name = QStringLiteral("PDF");
    write(QStringLiteral("print.prn"), utf8_bom(efood_text()));
    // With a printer name set, taking the printout also prints it, and pdf_jobs() lists the one
    // PDF that printing made.
    ASSERT_EQ(take(), file_step::handled);
    const QStringList jobs = pdf_jobs();
    ASSERT_EQ(jobs.size(), 1);

    // Cleared so the second take only parses the text the converter wrote and prints nothing.
    // staged_[0] is the printed original and staged_[1] is the round trip.
    settings_.printer_name.clear();
    ASSERT_TRUE(QFile::copy(jobs[0], path(QStringLiteral("order.pdf"))));
    EXPECT_EQ(convert(), pdf_step::converted) << log_text().toStdString();
    EXPECT_FALSE(exists(QStringLiteral("order.pdf")));
    // The converter's text lands at the ordinary text path, so the file watch takes it like any
    // printout.
    EXPECT_TRUE(exists(QStringLiteral("print.prn")));
    EXPECT_EQ(logged(QStringLiteral("|converted to ")), 1);
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 2) << log_text().toStdString();
    EXPECT_EQ(staged_[1].first, printout_kind::efood);
    EXPECT_EQ(printout::value_of(staged_[1].second.row, QStringLiteral("id")).toInt(), 4711);
    EXPECT_EQ(printout::value_of(staged_[1].second.row, QStringLiteral("d_bellname")).toString(),
              QStringLiteral("Παπάς"));
    // The round trip through the PDF must keep every item of the original.
    EXPECT_EQ(staged_[1].second.lines.size(), staged_[0].second.lines.size());
    EXPECT_EQ(intake_->encoding(), printout::text_encoding::ansi) << "the converter writes UTF-8 without a mark";
    // A successful conversion removes the PDF, so the next call finds nothing to do.
    EXPECT_EQ(convert(), pdf_step::no_pdf);
}

TEST_F(PdfIntakeTest, DrawnPdfOfADeliverasPrintoutIsParsed)
{
    install_ptcmd();
    write_pdf(path(QStringLiteral("order.pdf")), deliveras_text());
    EXPECT_EQ(convert(), pdf_step::converted) << log_text().toStdString();
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_FALSE(staged_.isEmpty()) << log_text().toStdString();
    EXPECT_EQ(staged_.last().first, printout_kind::deliveras);
    EXPECT_EQ(printout::value_of(staged_.last().second.row, QStringLiteral("id")).toInt(), 5550001);
    // The Deliveras text is drawn as one page and yields a single item.
    EXPECT_EQ(staged_.last().second.lines.size(), 1);
}

TEST_F(PdfIntakeTest, PrintoutOverSeveralPagesReadsAsOneTextWithoutPageBreaks)
{
    install_ptcmd();
    // Page 2 begins with the second item, page 3 with the customer's data.
    const QStringList lines = printout::split_lines(efood_text());
    // indexOf gives positions in the same line list that write_pdf draws, so each named line opens
    // a new page.
    write_pdf(path(QStringLiteral("order.pdf")), efood_text(),
              {int(lines.indexOf(QStringLiteral("1 x Νερό"))), int(lines.indexOf(QStringLiteral("ΠΛΗΡΩΜΗ: ΜΕΤΡΗΤΑ")))});
    EXPECT_EQ(convert(), pdf_step::converted) << log_text().toStdString();
    // pdftotext ends pages with form feeds; none may reach the text file, or the page breaks would
    // split the printout.
    EXPECT_FALSE(kntest::readFile(path(QStringLiteral("print.prn"))).contains('\f'));
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
    const printout::staged_order& order = staged_[0].second;
    ASSERT_EQ(order.lines.size(), 2);
    // The item that opens page 2 is still parsed as the second line of one order.
    EXPECT_EQ(printout::value_of(order.lines[1].row, QStringLiteral("quantity")).toDouble(), 1.0);
    EXPECT_EQ(printout::value_of(order.row, QStringLiteral("d_bellname")).toString(), QStringLiteral("Παπάς"));
}

TEST_F(PdfIntakeTest, PdfTheConverterCannotReadIsKeptLoggedAndNotRetriedUntilItChanges)
{
    install_ptcmd();
    write(QStringLiteral("order.pdf"), "%PDF-1.4\nnot really a PDF\n");
    EXPECT_EQ(convert(), pdf_step::failed);
    EXPECT_TRUE(exists(QStringLiteral("order.pdf")));
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    // Code 2 is what the converter returns for a file it cannot read as a PDF; the Ptcmd test
    // below checks this.
    EXPECT_EQ(logged(QStringLiteral("not converted (the converter ended with code 2)|PDF kept")), 1)
        << log_text().toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(intake_->pdf_tick(settings_), pdf_step::failed_before);
    EXPECT_EQ(log_.size(), 1);
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.ptcmd-*")}).isEmpty()) << "no temporary file left";

    // The next PDF at that path goes through.
    write_pdf(path(QStringLiteral("order.pdf")), efood_text());
    EXPECT_EQ(convert(), pdf_step::converted) << log_text().toStdString();
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 1) << log_text().toStdString();
}

TEST_F(PdfIntakeTest, MissingConverterLeavesThePdfAndLogsOnce)
{
    write_pdf(path(QStringLiteral("order.pdf")), efood_text());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(intake_->pdf_tick(settings_), pdf_step::no_converter);
    EXPECT_TRUE(exists(QStringLiteral("order.pdf")));
    EXPECT_EQ(logged(QStringLiteral("is missing|PDF kept")), 1) << log_text().toStdString();

    install_ptcmd();
    // The kept PDF is converted as soon as a converter is there; no restart is needed.
    EXPECT_EQ(convert(), pdf_step::converted);
}

TEST_F(PdfIntakeTest, WaitingPrintoutIsTakenBeforeThePdfIsConverted)
{
    // The script leaves "started" beside itself when it runs, so the test can see whether the
    // converter was ever launched.
    install_script("touch \"$(dirname \"$0\")/started\"; exit 1");
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    write(QStringLiteral("order.pdf"), "%PDF");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(intake_->pdf_tick(settings_), pdf_step::waiting);
    EXPECT_FALSE(exists(QStringLiteral("started")));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(convert(), pdf_step::failed);
    EXPECT_TRUE(exists(QStringLiteral("started")));
}

TEST_F(PdfIntakeTest, ConverterGetsThePathsAsTwoArguments)
{
    // The script writes the argument count and the first two arguments, one per line, into
    // args.txt.
    install_script("printf '%s\\n' \"$#\" \"$1\" \"$2\" > \"$(dirname \"$0\")/args.txt\"; exit 0");
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("my orders")));
    // A space, Greek letters, quotes and "$(x)" must reach the converter unchanged; an expanded
    // "$(x)" would show that a shell had parsed the path.
    settings_.pdffile = QStringLiteral("my orders/νέα \"1\" $(x).pdf");
    write(settings_.pdffile, "%PDF");
    // An exit code of 0 alone is not taken as success; the text file must exist too.
    EXPECT_EQ(convert(), pdf_step::failed) << "exit 0 without a text file is no conversion";
    EXPECT_TRUE(exists(settings_.pdffile));
    EXPECT_EQ(logged(QStringLiteral("no text file")), 1) << log_text().toStdString();
    const QStringList args = QString::fromUtf8(kntest::readFile(path(QStringLiteral("args.txt")))).split(u'\n');
    // At least three, because printf ends with a newline and the split leaves an empty last
    // element.
    ASSERT_GE(args.size(), 3);
    EXPECT_EQ(args[0], QStringLiteral("2"));
    EXPECT_EQ(args[1], path(settings_.pdffile));
    EXPECT_EQ(args[2], path(QStringLiteral("print.prn")));
}

TEST_F(PdfIntakeTest, OtherTimersKeepRunningWhileTheConverterRuns)
{
    // The converter writes the text and takes a while to end: the file watch takes the text inside the wait.
    write(QStringLiteral("ready.txt"), utf8(efood_text()));
    // The text is at "$2" before the one-second sleep, so it is waiting while the intake still
    // waits for the process.
    install_script("d=$(dirname \"$0\"); cp \"$d/ready.txt\" \"$2\"; sleep 1; exit 0");
    write(QStringLiteral("order.pdf"), "%PDF");
    QTimer check_file;
    int watch_ticks = 0;
    QObject::connect(&check_file, &QTimer::timeout, [&] {
        ++watch_ticks;
        // Stands in for the file-watch timer: every 20 ms it takes whatever is at the text path.
        intake_->intake_tick(settings_);
    });
    check_file.start(20);
    // The first tick starts the converter and returns at once; the second waits for it to end.
    EXPECT_EQ(intake_->pdf_tick(settings_), pdf_step::waiting);
    EXPECT_EQ(intake_->pdf_tick(settings_), pdf_step::converted) << log_text().toStdString();
    check_file.stop();
    // More than five ticks in the one-second sleep show that the event loop kept running through
    // the wait.
    EXPECT_GT(watch_ticks, 5);
    EXPECT_EQ(staged_.size(), 1) << "taken while the converter was still running";
    // The text path is empty because the watch took the printout; the converted PDF is removed.
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    EXPECT_FALSE(exists(QStringLiteral("order.pdf")));

    // A failing converter: waited for too, the PDF kept.
    install_script("sleep 0.3; exit 3");
    write(QStringLiteral("order.pdf"), "%PDF again");
    int other_ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++other_ticks; });
    other.start(10);
    EXPECT_EQ(convert(), pdf_step::failed);
    other.stop();
    // A failing converter is waited for the same way; 0.3 s at 10 ms must give more than three
    // ticks.
    EXPECT_GT(other_ticks, 3);
    EXPECT_TRUE(exists(QStringLiteral("order.pdf")));
    EXPECT_EQ(logged(QStringLiteral("ended with code 3")), 1) << log_text().toStdString();
}

TEST_F(PdfIntakeTest, PdfRouteNeedsBothPaths)
{
    install_ptcmd();
    write_pdf(path(QStringLiteral("order.pdf")), efood_text());
    settings_.file.clear();
    // An empty text path stops the route before anything is done, and so does an empty PDF path
    // below; the PDF stays in both cases.
    EXPECT_EQ(convert(), pdf_step::no_pdf);
    settings_.file = QStringLiteral("print.prn");
    settings_.pdffile.clear();
    EXPECT_EQ(convert(), pdf_step::no_pdf);
    EXPECT_TRUE(exists(QStringLiteral("order.pdf")));
}

TEST_F(PdfIntakeTest, AConversionLeftByAnEndingProgramLeavesNoConverterBehind)
{
    // The converter writes its process id and sleeps; the program ends inside the wait.
    install_script("echo $$ > \"$(dirname \"$0\")/converter.pid\"; exec sleep 60");
    write(QStringLiteral("order.pdf"), "%PDF");
    const QString pid_file = path(QStringLiteral("converter.pid"));
    // A forked child: the mark of an ending program stays with it.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The previous style is saved above and set again after the child ends.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            EXPECT_EQ(intake_->pdf_tick(settings_), pdf_step::waiting);
            QTimer::singleShot(0, [&] {
                // Marked ending once the converter runs.
                const QDeadlineTimer started(20000);
                // Polls every 5 ms for up to 20 s, until the script has written its id.
                while (!QFileInfo::exists(pid_file) && !started.hasExpired())
                    QThread::msleep(5);
                // This runs inside the second pdf_tick's wait, so that wait sees the program
                // ending. The child exits 0 only if the step is failed and the converter is gone.
                os::mark_terminating();
            });
            const pdf_step step = intake_->pdf_tick(settings_);
            const qint64 pid = kntest::readFile(pid_file).trimmed().toLongLong();
            // Gone: neither running nor a zombie.
            const bool gone = pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
            if (pid > 0 && !gone)
                ::kill(pid_t(pid), SIGKILL);
            std::fprintf(stderr, "step %d, converter %lld %s\n", int(step), pid, gone ? "gone" : "left behind");
            std::_Exit(step == pdf_step::failed && gone ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    // Checked in the parent: the PDF the child left must still be there.
    EXPECT_TRUE(exists(QStringLiteral("order.pdf"))) << "the PDF is kept";
}

TEST(Ptcmd, ExitCodesAndOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    write_pdf(good, efood_text());
    kntest::writeFile(dir.filePath(QStringLiteral("junk.pdf")), "junk");
    const QString txt = dir.filePath(QStringLiteral("out.txt"));

    struct ptcmd_case {
        const char* name;
        QStringList args;
        int code;
    };
    // Codes: 1 for a wrong argument count, 2 for a PDF that is missing or unreadable, 5 when the
    // text file's folder does not exist.
    const ptcmd_case cases[] = {
        {"no arguments", {}, 1},
        {"one argument", {good}, 1},
        {"three arguments", {good, txt, txt}, 1},
        {"missing PDF", {dir.filePath(QStringLiteral("none.pdf")), txt}, 2},
        {"not a PDF", {dir.filePath(QStringLiteral("junk.pdf")), txt}, 2},
        {"text folder missing", {good, dir.filePath(QStringLiteral("no/out.txt"))}, 5},
    };
    for (const ptcmd_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_ptcmd(c.args), c.code);
        // A failing run leaves nothing at the text path, checked after every case.
        EXPECT_FALSE(QFile::exists(txt));
    }
    EXPECT_EQ(run_ptcmd({good, txt}), 0);
    const QByteArray out = kntest::readFile(txt);
    // No UTF-8 byte-order mark; the intake then reads the text as ansi, as the first test shows.
    EXPECT_FALSE(out.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 4711"))) << out.toStdString();
    // Temporary files are named "<text file>.ptcmd-<…>"; none may remain after a run.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.ptcmd-*")}).size(), 0);

    // Paths beginning with "-" are files, not options.
    QDir::setCurrent(dir.path());
    ASSERT_TRUE(QFile::copy(good, dir.filePath(QStringLiteral("-x.pdf"))));
    EXPECT_EQ(run_ptcmd({QStringLiteral("-x.pdf"), QStringLiteral("-x.txt")}), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("-x.txt"))));
    // Leaves the temporary folder before QTemporaryDir removes it.
    QDir::setCurrent(QDir::rootPath());
}

TEST(Ptcmd, WaitsForAPrintoutAlreadyAtTheTextPathInsteadOfReplacingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("good.pdf"));
    write_pdf(pdf, efood_text());
    const QString txt = dir.filePath(QStringLiteral("print.prn"));
    // An untaken printout already at the text path; the converter must neither overwrite nor
    // remove it.
    kntest::writeFile(txt, "a printout not taken yet\n");
    QProcess p;
    p.start(ptcmd_built, {pdf, txt});
    ASSERT_TRUE(p.waitForStarted());
    // The converter has tried to put its text in place and waits, looked at in this order: its text file is
    // no longer empty (pdftotext was started), then it has no child (pdftotext is done), then it pauses: the
    // only pause after pdftotext is the one after a move that found the path taken.
    auto converted = [&] {
        // Exactly one temporary file, and it is not empty, so pdftotext has begun writing the
        // converted text.
        const QStringList tmp = QDir(dir.path()).entryList({QStringLiteral("print.prn.ptcmd-*")}, QDir::Files);
        return tmp.size() == 1 && QFileInfo(dir.filePath(tmp.at(0))).size() > 0;
    };
    const bool waiting = kntest::wait_until(
        p, [&] { return converted() && !has_child(p.processId()) && in_sleep(p.processId()); }, 60000, 5);
    ASSERT_TRUE(waiting) << "it ended with code " << p.exitCode();
    EXPECT_EQ(p.state(), QProcess::Running) << "it ended with code " << p.exitCode();
    // While the converter waits, the old printout stays byte for byte.
    EXPECT_EQ(kntest::readFile(txt), QByteArray("a printout not taken yet\n"));
    // The file watch takes the waiting printout: the converted one follows.
    ASSERT_TRUE(QFile::remove(txt));
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(kntest::readFile(txt)).contains(QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 4711")));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.ptcmd-*")}).size(), 0);
}

TEST(Ptcmd, IsBuiltBesideTheConnectorProgram)
{
#ifdef KN_KANITRO
    // The intake looks for "ptcmd" in the program folder, so the converter must be built into the
    // same folder as the connector.
    EXPECT_EQ(QFileInfo(ptcmd_built).absolutePath(), QFileInfo(QStringLiteral(KN_KANITRO)).absolutePath());
#else
    GTEST_SKIP() << "the connector program is not part of this build";
#endif
}
