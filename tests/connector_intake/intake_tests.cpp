// The file watch: taking a printout file once its writer is done, its encoding, the 10-line rule, printing,
// the parsers chosen by its words, and every kind of bad input, after which the next printout goes through.
#include "tests/connector_intake/intake_support.h"
#include "tests/support/greek_formats.h"

#include "common/CLogDisk.h"
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QProcess>
#include <QRandomGenerator>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kntest_intake;
using intake::file_step;
using printout::printout_kind;

namespace {

// Reads the "id" column of the order's row as text, to compare with the order number printed in
// the text.
QString order_id(const printout::staged_order& order)
{
    return printout::value_of(order.row, QStringLiteral("id")).toString();
}

} // namespace

TEST_F(IntakeTest, GoodPrintoutIsTakenDeletedParsedAndStaged)
{
    // The first tick only notes the file; the second sees it unchanged and closed, and takes it.
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::waiting) << "a file seen for the first time waits a tick";
    EXPECT_TRUE(exists(QStringLiteral("print.prn")));
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::handled);
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
    EXPECT_EQ(staged_[0].first, printout_kind::efood);
    EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("4711"));
    EXPECT_EQ(staged_[0].second.lines.size(), 2);
    // before_parse ran once for the single printout.
    EXPECT_EQ(refreshed_, 1);
    EXPECT_EQ(shown_, intake_->lines());
    EXPECT_FALSE(intake_->lines().join(QString()).contains(QStringLiteral("+30"))) << "the list shows it normalised";
    // Exactly one copy of the printout lands in logs/ under the efood_ prefix.
    EXPECT_EQ(QDir(path(QStringLiteral("logs"))).entryList({QStringLiteral("efood_*.txt")}).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("efood|order EF 4711 staged")), 1) << log_text().toStdString();
    // Once handled, the file is gone and the next tick finds nothing.
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::no_file);
    // Staged with its mark, then given up: the spool is empty and the mark forgotten.
    EXPECT_TRUE(spool().isEmpty()) << spool().join(' ').toStdString();
    EXPECT_EQ(forgotten_, 1);
    EXPECT_TRUE(marks_.isEmpty());
}

TEST_F(IntakeTest, PrintoutOfBothLayoutsGoesThroughBothParsersEfoodFirst)
{
    // An efood printout followed by a deliveras one: its words select both parsers.
    const QString both = efood_text() + deliveras_text();
    // Runs both parsers directly first. The deliveras parser gets the lines the efood parser
    // leaves, so deliveras.lines is the list the intake should end with. The assertions also
    // confirm the combined text parses before any intake is involved.
    const QStringList lines = printout::split_lines(both);
    const printout::parse_result efood = printout::connector_efood(lines, settings_.payments);
    const printout::parse_result deliveras = printout::connector_deliveras(efood.lines, settings_.payments);
    ASSERT_TRUE(efood.staged) << efood.error.toStdString();
    ASSERT_TRUE(deliveras.staged) << deliveras.error.toStdString();

    write(QStringLiteral("print.prn"), utf8(both));
    // One file gives two staged orders, in the order the parsers run.
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 2) << log_text().toStdString();
    EXPECT_EQ(staged_[0].first, printout_kind::efood);
    EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("4711"));
    EXPECT_EQ(staged_[1].first, printout_kind::deliveras);
    EXPECT_EQ(order_id(staged_[1].second), QStringLiteral("5550001"));
    EXPECT_EQ(intake_->lines(), deliveras.lines);
    // Still one parse run for the whole file, however many orders it gives.
    EXPECT_EQ(refreshed_, 1);
    EXPECT_EQ(QDir(path(QStringLiteral("logs"))).entryList({QStringLiteral("deliveras_*.txt")}).size(), 1);
}

TEST_F(IntakeTest, FileStillBeingWrittenIsTakenOnlyOnceItStaysTheSame)
{
    const QByteArray all = utf8(efood_text());
    // Half the bytes: cut mid-line, and possibly inside a two-byte Greek character.
    const QByteArray head = all.left(all.size() / 2);
    write(QStringLiteral("print.prn"), head);
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::waiting);
    QFile f(path(QStringLiteral("print.prn")));
    // Kept open in append mode through the next ticks, so the file soon stops changing in size yet
    // stays open for writing.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(all.mid(head.size()));
    f.flush();
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::waiting) << "it grew since the last tick";
    // Still the same, but its writer has it open for writing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::waiting);
    // Closing the writer's handle is what lets the next tick take the file.
    f.close();
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::handled);
    ASSERT_EQ(staged_.size(), 1);
    EXPECT_EQ(staged_[0].second.lines.size(), 2) << "the whole printout was parsed";
}

TEST_F(IntakeTest, FileLockedByItsWriterWaitsUntilReleased)
{
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    // The flock lock is held by this same process through its own descriptor. The intake must
    // still treat it as a writer at work.
    const int fd = ::open(QFile::encodeName(path(QStringLiteral("print.prn"))).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::waiting);
    EXPECT_TRUE(exists(QStringLiteral("print.prn")));
    ::close(fd);
    // Closing the only descriptor that holds the flock lock releases it.
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 1);
}

TEST_F(IntakeTest, WriterInAnotherProcessHoldingAnFcntlLockIsWaitedFor)
{
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    // A record lock shows only to other processes: a forked child holds it.
    int ready[2];
    // Two pipes order the processes: the child writes to ready once it holds the lock, then blocks
    // on release until the parent is done ticking.
    ASSERT_EQ(::pipe(ready), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray file = QFile::encodeName(path(QStringLiteral("print.prn")));
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.constData(), O_RDWR);
        // With l_start and l_len left at 0, the write lock covers the whole file.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &fl);
        char c = 'x';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    // Blocks until the child holds the lock, so the ticks below cannot run before the lock exists.
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::waiting);
    (void)!::write(release[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The parent closes all four pipe ends; the child's copies went with _exit.
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 1);
}

TEST_F(IntakeTest, EncodingOfThePrintoutIsKeptInCopiesAndPreview)
{
    struct enc_case {
        const char* name;
        QByteArray bytes;
        printout::text_encoding encoding;
        QByteArray mark;
    };
    // Without a mark the intake reports ansi even for UTF-8 bytes. With a mark it reports that
    // encoding and keeps the same mark bytes in both the preview and the copy.
    const enc_case cases[] = {
        {"no mark", utf8(efood_text()), printout::text_encoding::ansi, QByteArray()},
        {"UTF-8 mark", utf8_bom(efood_text()), printout::text_encoding::utf8, QByteArray("\xEF\xBB\xBF")},
        {"UTF-16LE mark", utf16le_bom(efood_text()), printout::text_encoding::utf16le, QByteArray("\xFF\xFE", 2)},
    };
    for (const enc_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty logs folder, so exactly one efood_ copy is found below.
        QDir logs(path(QStringLiteral("logs")));
        for (const QString& n : logs.entryList(QDir::Files))
            logs.remove(n);
        staged_.clear();
        write(QStringLiteral("print.prn"), c.bytes);
        EXPECT_EQ(take(), file_step::handled);
        EXPECT_EQ(staged_.size(), 1);
        EXPECT_EQ(intake_->encoding(), c.encoding);
        ASSERT_TRUE(intake_->save_preview(folder()));
        const QByteArray preview = kntest::readFile(path(QStringLiteral("preview.txt")));
        // The preview is the shown lines encoded again in the encoding that was detected.
        EXPECT_EQ(preview, printout::encode_lines(intake_->lines(), c.encoding));
        EXPECT_TRUE(preview.startsWith(c.mark));
        if (c.mark.isEmpty()) {
            EXPECT_FALSE(preview.startsWith("\xEF\xBB\xBF"));
        }
        const QStringList copies = logs.entryList({QStringLiteral("efood_*.txt")});
        ASSERT_EQ(copies.size(), 1);
        const QByteArray copy = kntest::readFile(logs.filePath(copies[0]));
        EXPECT_TRUE(copy.startsWith(c.mark));
        // The copy keeps the text but not its line ends: after decoding, each "\n" of the input
        // appears as "\r\n".
        EXPECT_EQ(printout::decode_text(copy), printout::decode_text(c.bytes).replace(QLatin1Char('\n'),
                                                                                       QStringLiteral("\r\n")));
    }
}

TEST_F(IntakeTest, PreviewBeforeAnyPrintoutIsAnEmptyFile)
{
    // An older preview with content is replaced by an empty file, neither left as it was nor
    // deleted.
    write(QStringLiteral("preview.txt"), "old");
    ASSERT_TRUE(intake_->save_preview(folder()));
    EXPECT_TRUE(exists(QStringLiteral("preview.txt")));
    EXPECT_EQ(kntest::readFile(path(QStringLiteral("preview.txt"))), QByteArray());
}

// The preview holds a customer's name, phones and address: owner and group only, whatever the umask, also
// over an older preview that others could read.
TEST_F(IntakeTest, PreviewIsForOwnerAndGroupOnly)
{
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    ASSERT_EQ(take(), file_step::handled);
    const QString preview = path(QStringLiteral("preview.txt"));
    // The first pass makes a new preview. The second pass first opens it to 0666, so the save must
    // also narrow the mode of an existing file.
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older preview open to others" : "a new preview");
        if (existed)
            ASSERT_EQ(::chmod(QFile::encodeName(preview).constData(), 0666), 0);
        // umask 0 masks nothing, so a 0640 result comes from the intake itself. The old mask is
        // restored before any assertion can return.
        const mode_t before = ::umask(0);
        const bool saved = intake_->save_preview(folder());
        ::umask(before);
        ASSERT_TRUE(saved);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(preview).constData(), &st), 0);
        // Masking with 07777 drops the file-type bits of st_mode, leaving only the permission,
        // setuid, setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

TEST_F(IntakeTest, PreviewThatCannotBeWrittenIsLogged)
{
    // A folder named preview.txt makes writing the preview file fail.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("preview.txt")));
    EXPECT_FALSE(intake_->save_preview(folder()));
    EXPECT_EQ(logged(QStringLiteral("preview|not written")), 1);
}

// Each bad printout is taken and deleted once it has stayed unfinished for the wait, gets its log line, stages
// what it holds at most, and the next good printout is handled as usual.
TEST_F(IntakeTest, BadPrintoutsAreLoggedAndTheNextGoodOneIsHandled)
{
    QByteArray junk;
    // Seed 7 gives the same 4096 bytes on every run, so a failure can be reproduced.
    QRandomGenerator gen(7);
    for (int i = 0; i < 4096; ++i)
        junk.append(char(gen.bounded(256)));
    // Nine lines, each naming efood, one short of the ten-line rule.
    QString nine;
    for (int i = 1; i <= 9; ++i)
        nine += QStringLiteral("efood line %1\n").arg(i);
    // Twelve lines about pickup from the shop, which hold neither layout's words.
    QString neither;
    for (int i = 1; i <= 12; ++i)
        neither += QStringLiteral("Παραλαβή %1 από το κατάστημα\n").arg(i);

    struct bad_case {
        const char* name;
        QByteArray bytes;
        file_step step;
        const char* log;
        int staged;
    };
    // Each case gives the step expected after the unfinished wait, a piece its log line must
    // contain, and the count of orders staged. The blank case turns 36 spaces, taken three at a
    // time, into 12 lines of two spaces each.
    const bad_case cases[] = {
        {"empty file", QByteArray(), file_step::not_accepted, "empty file|shown, not printed or parsed", 0},
        {"nine lines", utf8(nine), file_step::not_accepted, "9 lines, fewer than 10", 0},
        // Lines of blanks are text all the same (its line breaks are not blanks): printed, then not parsed.
        {"blank lines", QByteArray(12 * 3, ' ').replace("   ", "  \n"), file_step::rejected, "12 lines of neither", 0},
        {"binary junk", junk, file_step::rejected, "of neither the efood nor the deliveras layout", 0},
        {"neither layout", utf8(neither), file_step::rejected, "12 lines of neither the efood nor", 0},
        {"cut in the middle", utf8(cut_efood_text()), file_step::rejected, "efood|", 0},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the counts below concern only this file.
        staged_.clear();
        log_.clear();
        rejected_.clear();
        write(QStringLiteral("print.prn"), c.bytes);
        // None of them holds an order: each could be a printout still being written, and waits first.
        EXPECT_EQ(take(), file_step::waiting);
        EXPECT_TRUE(exists(QStringLiteral("print.prn")));
        // Taken and deleted only once it has stayed unchanged for unfinished_wait_ms.
        EXPECT_EQ(take_unfinished(), c.step);
        EXPECT_FALSE(exists(QStringLiteral("print.prn")));
        EXPECT_GE(logged(QString::fromUtf8(c.log)), 1) << log_text().toStdString();
        EXPECT_EQ(staged_.size(), c.staged);
        // Printed and parsed, yet no order: told once, and kept as it came.
        EXPECT_EQ(rejected_.size(), c.step == file_step::rejected ? 1 : 0);
        if (!rejected_.isEmpty()) {
            // The kept copy must be byte for byte what was written. It is removed so it does not
            // carry over into the next case.
            EXPECT_EQ(kntest::readFile(rejected_[0].kept), c.bytes);
            EXPECT_FALSE(rejected_[0].reason.isEmpty());
            QFile::remove(rejected_[0].kept);
        }
        EXPECT_EQ(shown_, intake_->lines());

        staged_.clear();
        // A good printout after each bad one shows the intake did not stay stuck on the bad one.
        write(QStringLiteral("print.prn"), utf8(efood_text()));
        EXPECT_EQ(take(), file_step::handled);
        ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
        EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("4711"));
    }
}

// A printout that gives no order (here its date under a month-first regional format) is printed once, told once
// with its copy and its reason, and kept in "rejected/" as it came; given back once the format is mended, it is
// staged without being printed again.
TEST_F(IntakeTest, RejectedPrintoutIsKeptUntilGivenBackAndThenStaged)
{
    print_to_pdf();
    settings_.printer_name = QStringLiteral("PDF");
    const QByteArray bytes = utf8_bom(efood_text());
    // The regional scope holds a month-first short date format. Under it 16/3/24 has no month 16,
    // so the efood parser cannot read its date.
    format_settings month_first = kntest::greek_formats();
    month_first.short_date_format = QStringLiteral("m/d/yyyy");
    std::optional<formats_scope> regional(std::in_place, month_first);

    write(QStringLiteral("print.prn"), bytes);
    EXPECT_EQ(take(), file_step::rejected);
    // Later ticks find nothing: a rejected printout is not retried on its own.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(take(), file_step::no_file);
    ASSERT_EQ(rejected_.size(), 1);
    const intake::rejected_printout r = rejected_[0];
    EXPECT_TRUE(r.reason.contains(QStringLiteral("is not a date"))) << r.reason.toStdString();
    ASSERT_EQ(r.copies.size(), 1);
    EXPECT_TRUE(QFileInfo(r.copies[0]).fileName().startsWith(QStringLiteral("efood_")));
    EXPECT_TRUE(QFile::exists(r.copies[0]));
    // Kept under rejected/ of the program folder, with no read or write access for others.
    EXPECT_EQ(QFileInfo(r.kept).absolutePath(), QFileInfo(path(QStringLiteral("rejected"))).absoluteFilePath());
    EXPECT_EQ(kntest::readFile(r.kept), bytes);
    EXPECT_EQ(QFileInfo(r.kept).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(intake_->rejected_files(folder()), QStringList{r.kept});
    EXPECT_TRUE(spool().isEmpty());
    EXPECT_TRUE(staged_.isEmpty());
    EXPECT_EQ(pdf_jobs().size(), 1);
    EXPECT_EQ(logged(QStringLiteral("no order staged")), 1) << log_text().toStdString();

    // Dropping the scope brings back the day-first Greek format before the printout is given back.
    regional.reset();
    // give_back returns how many files it put back: one here, and none on the second call at the
    // end.
    EXPECT_EQ(intake_->give_back(settings_), 1);
    EXPECT_TRUE(intake_->rejected_files(folder()).isEmpty());
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
    EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("4711"));
    // The message states the rule: a given-back printout is staged without a new PDF job.
    EXPECT_EQ(pdf_jobs().size(), 1) << "printed when it first came, not again";
    EXPECT_EQ(rejected_.size(), 1);
    EXPECT_TRUE(spool().isEmpty());
    EXPECT_EQ(intake_->give_back(settings_), 0);

    // A deliveras printout (which the efood parser reads first, for its "deliveras") is told of with the
    // deliveras parser's reason alone.
    write(QStringLiteral("print.prn"), utf8(deliveras_text().replace(QStringLiteral("13:05:30"), QStringLiteral("25:99"))));
    // 25:99 is no clock time, so the deliveras parser refuses the printout. The reason names only
    // that parser.
    EXPECT_EQ(take(), file_step::rejected);
    ASSERT_EQ(rejected_.size(), 2);
    EXPECT_TRUE(rejected_[1].reason.startsWith(QStringLiteral("deliveras: "))) << rejected_[1].reason.toStdString();
    EXPECT_FALSE(rejected_[1].reason.contains(QStringLiteral("efood"))) << rejected_[1].reason.toStdString();
}

TEST_F(IntakeTest, NineLinesAreShownButNeitherPrintedNorParsedTenAre)
{
    print_to_pdf();
    settings_.printer_name = QStringLiteral("PDF");
    QStringList lines = printout::split_lines(efood_text());
    // The first nine lines, joined with no final line break.
    write(QStringLiteral("print.prn"), utf8(lines.mid(0, 9).join(QLatin1Char('\n'))));
    // Refused before printing or parsing: no PDF job and refreshed_ at 0, yet all nine lines are
    // shown.
    EXPECT_EQ(take_unfinished(), file_step::not_accepted);
    EXPECT_EQ(intake_->lines().size(), 9);
    EXPECT_EQ(shown_.size(), 9);
    EXPECT_TRUE(pdf_jobs().isEmpty());
    EXPECT_EQ(refreshed_, 0);

    // Ten lines are printed and parsed; cut before its date, the order is refused and kept.
    write(QStringLiteral("print.prn"), utf8(lines.mid(0, 10).join(QLatin1Char('\n'))));
    // Ten lines end before the date line, so the text is printed and parsed once and then
    // rejected.
    EXPECT_EQ(take_unfinished(), file_step::rejected);
    EXPECT_EQ(pdf_jobs().size(), 1);
    EXPECT_EQ(refreshed_, 1);
    EXPECT_GE(logged(QStringLiteral("efood|")), 1);
}

TEST_F(IntakeTest, FileOverTheSizeLimitIsSetAsideUnreadAndTheIntakeGoesOn)
{
    QByteArray big;
    // A little over 10 MiB is reserved, because the loop stops only at the first line that crosses
    // 10 MiB.
    big.reserve(10 * 1024 * 1024 + 64);
    int n = 0;
    // Lines with CRLF ends are appended until the data reaches 10 MiB, well over the 4194304-byte
    // limit the log line names.
    while (big.size() < 10 * 1024 * 1024)
        big += "Γραμμή " + QByteArray::number(++n) + " χωρίς παραγγελία, μόνο γέμισμα για το αρχείο\r\n";
    write(QStringLiteral("print.prn"), big);
    EXPECT_EQ(take(), file_step::set_aside);
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    EXPECT_TRUE(intake_->lines().isEmpty()) << "it was never read into the list";
    const QStringList aside = QDir(path(QStringLiteral("logs"))).entryList({QStringLiteral("oversize_*.prn")});
    ASSERT_EQ(aside.size(), 1);
    // The set-aside file has the same size as the whole input.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("logs/") + aside[0])).size(), big.size());
    EXPECT_EQ(logged(QStringLiteral("over the limit of 4194304|set aside unread")), 1) << log_text().toStdString();

    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 1);
}

TEST_F(IntakeTest, PrintsOnTheConfiguredPrinterOnlyWhenOneIsSet)
{
    print_to_pdf();
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_TRUE(pdf_jobs().isEmpty()) << "no printer set: nothing printed";

    settings_.printer_name = QStringLiteral("Kitchen");
    // No printer of that name: the job goes to the current printer.
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    const QStringList jobs = pdf_jobs();
    ASSERT_EQ(jobs.size(), 1);
    const QString printed = kntest::pdf_text(jobs[0]);
    EXPECT_TRUE(printed.contains(QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 4711"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("ΚΟΥΔΟΥΝΙ: Παπάς")));
    // Both printouts were staged, the first not printed and the second printed.
    EXPECT_EQ(staged_.size(), 2);
}

TEST_F(IntakeTest, PrinterFailureIsLoggedAndTheOrderIsStagedAllTheSame)
{
    // The PDF folder lies under a plain file: every print job fails.
    write(QStringLiteral("blocker"), "x");
    // The jobs path lies under the plain file "blocker", where no folder can be made.
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(path(QStringLiteral("blocker/jobs"))));
    settings_.printer_name = QStringLiteral("PDF");
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(logged(QStringLiteral("not printed on PDF")), 1) << log_text().toStdString();
    EXPECT_EQ(staged_.size(), 1);
}

TEST_F(IntakeTest, PrintoutsWaitInTheSpoolWhileStagingFailsAndAreStagedInOrderOnceItWorks)
{
    print_to_pdf();
    settings_.printer_name = QStringLiteral("PDF");
    // A tick inside the staging finds the intake busy.
    std::optional<file_step> inner;
    on_stage_ = [&](const printout::staged_order&) { inner = intake_->intake_tick(settings_); };
    stage_failure_ = QStringLiteral("lock conflict on the staging table");
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    // held: the printout was moved from print.prn into the spool and printed, but not staged.
    EXPECT_EQ(take(), file_step::held);
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    EXPECT_EQ(spool().size(), 1);
    EXPECT_EQ(pdf_jobs().size(), 1) << "printed at once all the same";
    EXPECT_EQ(alerts_.size(), 1);
    EXPECT_EQ(logged(QStringLiteral("not staged: lock conflict on the staging table|kept in the spool")), 1)
        << log_text().toStdString();

    // The next printout is taken and printed too, and waits behind the first; no second box or log line.
    write(QStringLiteral("print.prn"), utf8(efood_text().replace(QStringLiteral("4711"), QStringLiteral("4712"))));
    EXPECT_EQ(take(), file_step::held);
    EXPECT_EQ(spool().size(), 2);
    EXPECT_EQ(pdf_jobs().size(), 2);
    // Three retries, each just past staging_retry_ms, all fail again, without a new alert or log
    // line.
    for (int i = 0; i < 3; ++i) {
        clock_->advance_ms(intake::staging_retry_ms + 1);
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::held);
    }
    EXPECT_EQ(alerts_.size(), 1);
    EXPECT_EQ(logged(QStringLiteral("not staged: lock conflict")), 1);
    EXPECT_TRUE(staged_.isEmpty());

    // Staging works again: both are staged, oldest first, once each, and never printed again.
    stage_failure_.reset();
    // Counted from the last retry: staging_retry_ms - 1000 is still early, and 1001 more makes
    // staging_retry_ms + 1, past the retry time.
    clock_->advance_ms(intake::staging_retry_ms - 1000);
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::held) << "not before the retry time";
    clock_->advance_ms(1001);
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::handled);
    EXPECT_EQ(inner, file_step::busy);
    ASSERT_EQ(staged_.size(), 2) << log_text().toStdString();
    EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("4711"));
    EXPECT_EQ(order_id(staged_[1].second), QStringLiteral("4712"));
    EXPECT_TRUE(spool().isEmpty());
    EXPECT_EQ(pdf_jobs().size(), 2);
    EXPECT_EQ(alerts_.last(), QString()) << "the user is told it works again";
    EXPECT_EQ(logged(QStringLiteral("the staging database works again")), 1);
    // One copy per printout, however often its staging was tried.
    EXPECT_EQ(QDir(path(QStringLiteral("logs"))).entryList({QStringLiteral("efood_*.txt")}).size(), 2);
    // Both spool entries are gone, so nothing is left to take.
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::no_file);
}

TEST_F(IntakeTest, CopyFailureIsLoggedAndTheOrderIsStagedAllTheSame)
{
    // Without "logs/" the copy fails, but the order is not given up.
    ASSERT_TRUE(QDir(path(QStringLiteral("logs"))).removeRecursively());
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 1);
    EXPECT_EQ(logged(QStringLiteral("efood|copy not written")), 1) << log_text().toStdString();
}

// A run that stopped (or was killed) left printouts in the spool: each is staged once at the next start, and a
// printed one is not printed again.
TEST_F(IntakeTest, PrintoutsKeptBeforeAStopAreStagedOnceAtTheNextStart)
{
    print_to_pdf();
    settings_.printer_name = QStringLiteral("PDF");
    // The spool entries carry the names the intake gives: .printed ones were printed, the .taken
    // one was only taken, and the dot-prefixed one is a write cut short.
    ASSERT_TRUE(QDir(folder()).mkdir(QLatin1String(intake::spool_folder)));
    auto order = [](const char* id) { return utf8(efood_text().replace(QStringLiteral("4711"), QLatin1String(id))); };
    write(QStringLiteral("spool/20250115_120000000_1_000001.printed"), order("5001"));   // staged before the stop
    write(QStringLiteral("spool/20250115_120000000_1_000002.printed"), order("5002"));   // printed, not staged
    write(QStringLiteral("spool/20250115_120000000_1_000003.taken"), order("5003"));     // not even printed
    write(QStringLiteral("spool/.new-a1b2c3"), "half");       // cut by the stop
    // The first entry's mark shows it was staged already, so it must be dropped, not staged again.
    marks_.insert(QStringLiteral("20250115_120000000_1_000001"));
    // Stopped after its printout left the spool, before its mark went.
    marks_.insert(QStringLiteral("20250115_110000000_1_000009"));

    // One tick does the whole recovery.
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::handled);
    ASSERT_EQ(staged_.size(), 2) << log_text().toStdString();
    // Staged in the name order of the spool: 000002 before 000003.
    EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("5002"));
    EXPECT_EQ(order_id(staged_[1].second), QStringLiteral("5003"));
    // Only the .taken entry is printed; the .printed ones are not printed again.
    EXPECT_EQ(pdf_jobs().size(), 1) << "only the printout that was not printed yet";
    EXPECT_TRUE(spool().isEmpty()) << spool().join(' ').toStdString();
    EXPECT_EQ(logged(QStringLiteral("staged before the program stopped")), 1);
    // Both marks are gone: neither belongs to a printout still kept.
    EXPECT_TRUE(marks_.isEmpty()) << QStringList(marks_.values()).join(' ').toStdString();
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::no_file);
}

TEST_F(IntakeTest, EveryPrintoutKeepsItsOwnCopy)
{
    // Twelve printouts within one minute: twelve copies, none replaced, owner and group only.
    for (int i = 0; i < 12; ++i) {
        write(QStringLiteral("print.prn"),
              utf8(efood_text().replace(QStringLiteral("4711"), QString::number(6000 + i))));
        ASSERT_EQ(take(), file_step::handled);
    }
    EXPECT_EQ(staged_.size(), 12);
    const QDir logs(path(QStringLiteral("logs")));
    const QStringList copies = logs.entryList({QStringLiteral("efood_*.txt")}, QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 12) << copies.join(' ').toStdString();
    QSet<QString> ids;
    for (const QString& c : copies) {
        // Each copy is decoded and searched for its order number. Twelve different numbers mean no
        // copy replaced another, though all came within the same minute.
        const QString text = printout::decode_text(kntest::readFile(logs.filePath(c)));
        for (int i = 0; i < 12; ++i)
            if (text.contains(QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: %1").arg(6000 + i)))
                ids.insert(QString::number(6000 + i));
        EXPECT_EQ(QFileInfo(logs.filePath(c)).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    }
    EXPECT_EQ(ids.size(), 12);
}

TEST_F(IntakeTest, ValueCutToItsColumnIsLoggedWithTheOrderNumber)
{
    // "Σταδίου " is 8 characters, so with 300 more the street is 308, which the column cuts to
    // 255.
    const QString street = QStringLiteral("Σταδίου ") + QString(300, QChar(u'Α'));
    write(QStringLiteral("print.prn"), utf8(efood_text().replace(QStringLiteral("Σταδίου 10"), street)));
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 1);
    EXPECT_EQ(printout::value_of(staged_[0].second.row, QStringLiteral("d_street")).toString().size(), 255);
    EXPECT_EQ(logged(QStringLiteral("efood|order EF 4711|\"orders\".\"d_street\" cut from 308 to 255 characters")), 1)
        << log_text().toStdString();
}

// A writer that writes its printout in parts, closing the file between them, looks done after each part; the
// printout reads unfinished and is waited for, so the order is staged whole.
TEST_F(IntakeTest, PrintoutWrittenInPartsIsWaitedForWhileItReadsUnfinished)
{
    const QStringList lines = printout::split_lines(efood_text());
    // Five lines with a final break, written and closed: the file looks finished but reads
    // unfinished.
    write(QStringLiteral("print.prn"), utf8(lines.mid(0, 5).join(QLatin1Char('\n')) + QLatin1Char('\n')));
    // Each round of take() waits, and 5000 ms more pass after each one. The unfinished reason is
    // logged once, not on every round.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(take(), file_step::waiting);
        clock_->advance_ms(5000);
    }
    EXPECT_EQ(logged(QStringLiteral("reads unfinished (5 lines)")), 1) << log_text().toStdString();
    QFile f(path(QStringLiteral("print.prn")));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(utf8(lines.mid(5).join(QLatin1Char('\n')) + QLatin1Char('\n')));
    f.close();
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
    EXPECT_EQ(staged_[0].second.lines.size(), 2) << "the whole printout was parsed";
}

// A writer that closes the file between two chunks, cut at every line boundary of printouts of both layouts:
// the first chunk is never taken however many ticks see it unchanged and closed, and once the rest is written
// the order is staged whole, as the printout written at once gives it.
TEST_F(IntakeTest, PrintoutClosedBetweenChunksIsStagedWholeWhereverItIsCut)
{
    const char* const fixtures[] = {"efood_card_bom.txt", "efood_click_nobom.txt", "deliveras_discount_utf16le.txt",
                                    "deliveras_card_both.txt"};
    // Compares the number of columns and lines, every expected column value, and for each line its
    // addon count and item name. The other line columns are not compared.
    auto same_order = [](const printout::staged_order& got, const printout::staged_order& want) {
        if (got.row.size() != want.row.size() || got.lines.size() != want.lines.size())
            return false;
        for (const printout::staged_value& v : want.row)
            if (printout::value_of(got.row, v.column) != v.value)
                return false;
        for (qsizetype i = 0; i < want.lines.size(); ++i)
            if (got.lines.at(i).addons.size() != want.lines.at(i).addons.size()
                || printout::value_of(got.lines.at(i).row, QStringLiteral("itemname"))
                    != printout::value_of(want.lines.at(i).row, QStringLiteral("itemname")))
                return false;
        return true;
    };
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const QByteArray whole =
            kntest::readFile(kntest::sourceDir() + "/tests/connector_parsers/printouts/" + QString::fromUtf8(name));
        // The printout written at once.
        staged_.clear();
        write(QStringLiteral("print.prn"), whole);
        ASSERT_EQ(take(), file_step::handled);
        ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
        const printout::staged_order want = staged_[0].second;

        // Cut after every line that is followed by more of the printout (in the file's own encoding).
        const QString text = printout::decode_text(whole);
        const printout::text_encoding encoding = printout::detect_encoding(whole);
        // Cuts are made only while more text follows the line break, so the full text is never
        // presented as a chunk.
        const qsizetype last = text.trimmed().size();
        for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0 && end + 1 < last;
             end = text.indexOf(QLatin1Char('\n'), end + 1)) {
            const QStringList head = printout::split_lines(text.left(end + 1));
            SCOPED_TRACE(head.size());
            staged_.clear();
            // The head is encoded in the file's own encoding, so a UTF-16LE fixture is also cut as
            // UTF-16LE bytes.
            QByteArray first = printout::encode_lines(head, encoding);
            write(QStringLiteral("print.prn"), first);
            // Unchanged and closed for two seconds of ticks: a writer that stopped between chunks.
            for (int i = 0; i < 10; ++i) {
                ASSERT_EQ(intake_->intake_tick(settings_), file_step::waiting) << "taken after line " << head.size();
                clock_->advance_ms(200);
            }
            ASSERT_TRUE(exists(QStringLiteral("print.prn")));
            ASSERT_TRUE(staged_.isEmpty());
            // The rest arrives by rewriting the whole text, not by appending.
            write(QStringLiteral("print.prn"), printout::encode_lines(printout::split_lines(text), encoding));
            ASSERT_EQ(take(), file_step::handled);
            ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
            EXPECT_TRUE(same_order(staged_[0].second, want)) << "not staged whole";
        }
    }
}

// The writer is another program that keeps the file open while it writes, a part a while.
TEST_F(IntakeTest, SlowWriterInAnotherProcessIsWaitedForAndItsOrderStagedWhole)
{
    const QString file = path(QStringLiteral("print.prn"));
    QProcess writer;
    // The script copies its stdin to the file 40 bytes at a time, flushing and sleeping 50 ms
    // after each part, and keeps the file open throughout.
    writer.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, time\n"
                                 "text = sys.stdin.buffer.read()\n"
                                 "with open(sys.argv[1], 'wb') as f:\n"
                                 "    for i in range(0, len(text), 40):\n"
                                 "        f.write(text[i:i + 40]); f.flush(); time.sleep(0.05)\n"),
                  file});
    ASSERT_TRUE(writer.waitForStarted(10000));
    writer.write(utf8(efood_text()));
    writer.closeWriteChannel();
    file_step last = file_step::no_file;
    bool waited_while_open = false;
    // Up to 60 s of real time, while the manual clock moves 200 ms on each loop.
    QDeadlineTimer deadline(60000);
    while (staged_.isEmpty() && !deadline.hasExpired()) {
        last = intake_->intake_tick(settings_);
        if (last == file_step::waiting && writer.state() == QProcess::Running)
            waited_while_open = true;
        // A handled step while the writer still runs passes only if the order is already staged.
        EXPECT_TRUE(last != file_step::handled || writer.state() != QProcess::Running || !staged_.isEmpty());
        // Gives the writer up to 20 ms of real time per loop, so its parts keep arriving between
        // ticks.
        writer.waitForFinished(20);
        clock_->advance_ms(200);
    }
    writer.waitForFinished(10000);
    EXPECT_TRUE(waited_while_open);
    ASSERT_EQ(staged_.size(), 1) << log_text().toStdString();
    EXPECT_EQ(staged_[0].second.lines.size(), 2) << "the whole printout was parsed";
    EXPECT_EQ(logged(QStringLiteral("nothing staged")), 0) << log_text().toStdString();
}

// Whether another process has the file open for writing: the kernel's answer and the look at every process's
// open files agree, while it writes, while it only reads, and once it has closed the file.
TEST_F(IntakeTest, AFileOpenForWritingIsToldByTheKernelAndByTheOpenFiles)
{
    const QString file = path(QStringLiteral("print.prn"));
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    struct mode_case {
        const char* mode;
        bool writing;
    };
    // "ab" and "r+b" open for writing; "rb" only reads, and must not count as a writer.
    for (const mode_case& c : {mode_case{"ab", true}, mode_case{"r+b", true}, mode_case{"rb", false}}) {
        SCOPED_TRACE(c.mode);
        QProcess holder;
        holder.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                 QStringLiteral("import sys\n"
                                                                "f = open(sys.argv[1], sys.argv[2])\n"
                                                                "print('open', flush=True)\n"
                                                                "sys.stdin.read()\n"),
                                                 file, QString::fromLatin1(c.mode)});
        ASSERT_TRUE(holder.waitForStarted(10000));
        // Waits until the script prints "open", so the file is surely open before both checks.
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        EXPECT_EQ(intake::open_for_writing(file), c.writing);
        EXPECT_EQ(intake::open_for_writing_by_scan(file), c.writing);
        // Closing stdin lets the script's read return, so it exits and its file closes.
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(10000));
        EXPECT_FALSE(intake::open_for_writing(file));
        EXPECT_FALSE(intake::open_for_writing_by_scan(file));
    }
}

TEST_F(IntakeTest, RelativeAndAbsolutePathsOfTheTextFile)
{
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("in")));
    // A relative name is resolved against the program folder.
    settings_.file = QStringLiteral("in/orders.txt");
    write(QStringLiteral("in/orders.txt"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    // An absolute name is used as it stands.
    settings_.file = path(QStringLiteral("in/other.txt"));
    write(QStringLiteral("in/other.txt"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 2);
    // A name of only spaces counts as no file at all.
    settings_.file = QStringLiteral("  ");
    EXPECT_EQ(intake_->intake_tick(settings_), file_step::no_file);
    EXPECT_EQ(intake::resolve_path(QStringLiteral("/p"), QStringLiteral("print.prn")), QStringLiteral("/p/print.prn"));
    EXPECT_EQ(intake::resolve_path(QStringLiteral("/p/"), QStringLiteral("/q/x.prn")), QStringLiteral("/q/x.prn"));
}

namespace {

// Makes a folder's entries fixed: immutable as root, read-only otherwise. False when neither holds here.
bool freeze_folder(const QString& folder, bool on)
{
    // O_DIRECTORY makes the open fail unless the path is a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the inode flags, then sets or clears only the immutable flag, keeping the others.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // Without root, setting the immutable flag fails, and mode 0555 stops entries being removed
    // instead; 0755 undoes it. As root a failed flag change is not followed by chmod, because root
    // is not held back by folder modes.
    if (!ok && ::geteuid() != 0)
        ok = ::chmod(QFile::encodeName(folder).constData(), on ? 0555 : 0755) == 0;
    return ok;
}

} // namespace

TEST_F(IntakeTest, FileThatCannotBeDeletedIsTakenAgainOnlyOnceItChanges)
{
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("in")));
    settings_.file = QStringLiteral("in/print.prn");
    write(QStringLiteral("in/print.prn"), utf8(efood_text()));
    // Skipped where neither the flag nor the mode works.
    if (!freeze_folder(path(QStringLiteral("in")), true))
        GTEST_SKIP() << "no way to make a file undeletable here";
    // The guard undoes the freeze when the scope ends, also after an early return from a failed
    // assertion, so the temporary folder can still be removed.
    struct unfreeze {
        QString f;
        ~unfreeze() { freeze_folder(f, false); }
    } guard{path(QStringLiteral("in"))};

    // Handled and staged, though the file could not be deleted.
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_TRUE(exists(QStringLiteral("in/print.prn")));
    EXPECT_EQ(staged_.size(), 1);
    EXPECT_EQ(logged(QStringLiteral("cannot be deleted")), 1) << log_text().toStdString();
    // unchanged: the same file is seen again, but neither staged nor logged again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::unchanged);
    EXPECT_EQ(staged_.size(), 1) << "the same printout is not staged again";
    EXPECT_EQ(logged(QStringLiteral("cannot be deleted")), 1);

    // Its writer puts the next printout into it: that one is taken.
    write(QStringLiteral("in/print.prn"), utf8(efood_text().replace(QStringLiteral("4711"), QStringLiteral("4800"))));
    // New content counts as a change, so it is taken.
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_EQ(staged_.size(), 2);
    EXPECT_EQ(order_id(staged_[1].second), QStringLiteral("4800"));
}

TEST_F(IntakeTest, NextPrintoutWrittenWhileOneIsTakenIsNotDeletedUnread)
{
    // The writer puts the next printout into the file after it was read, before it is deleted.
    const QString next = efood_text().replace(QStringLiteral("4711"), QStringLiteral("4900"));
    bool rewritten = false;
    intake::intake_callbacks cb;
    // show_lines runs after the file was read. On its first call it rewrites the file with order
    // 4900 and one extra line, so the file now holds a different printout than the one read.
    cb.show_lines = [&](const QStringList&) {
        if (!rewritten) {
            rewritten = true;
            write(QStringLiteral("print.prn"), utf8(next + QStringLiteral("Ευχαριστούμε\n")));
        }
    };
    cb.stage = [this](const QList<intake::parsed_order>& orders, const QString&) {
        for (const intake::parsed_order& o : orders)
            staged_.append({o.kind, o.order});
    };
    cb.log = [this](const QString& line) { log_.append(line); };
    // Replaces the fixture's intake with one that has only these three callbacks.
    intake_ = std::make_unique<intake::printout_intake>(cb);
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(exists(QStringLiteral("print.prn"))) << "the new printout is left for the next tick";
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    ASSERT_EQ(staged_.size(), 2) << log_text().toStdString();
    EXPECT_EQ(order_id(staged_[0].second), QStringLiteral("4711"));
    EXPECT_EQ(order_id(staged_[1].second), QStringLiteral("4900"));
    EXPECT_EQ(logged(QStringLiteral("cannot be deleted")), 0) << log_text().toStdString();
}

TEST_F(IntakeTest, FolderOrLinkInPlaceOfTheFileIsLeftAloneAndLoggedOnce)
{
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("print.prn")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::not_a_file);
    EXPECT_EQ(logged(QStringLiteral("is a folder, not a printout|left alone")), 1) << log_text().toStdString();
    ASSERT_TRUE(QDir(folder()).rmdir(QStringLiteral("print.prn")));

    // A link is not followed: what it points at stays where it is.
    write(QStringLiteral("elsewhere.txt"), utf8(efood_text()));
    // The link points at the absolute path of a real printout, which must stay in place.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere.txt"))).constData(),
                        QFile::encodeName(path(QStringLiteral("print.prn"))).constData()),
              0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(intake_->intake_tick(settings_), file_step::not_a_file);
    EXPECT_EQ(logged(QStringLiteral("is a symbolic link, not a printout|left alone")), 1) << log_text().toStdString();
    EXPECT_TRUE(exists(QStringLiteral("elsewhere.txt")));
    EXPECT_TRUE(staged_.isEmpty());

    // A real printout in its place is taken as usual.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("print.prn"))));
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_EQ(staged_.size(), 1);
}

TEST_F(IntakeTest, PrintoutOnAnotherFileSystemIsCopiedIntoTheSpool)
{
    const QString shm = QStringLiteral("/dev/shm");
    struct stat a {}, b {};
    // A different st_dev means /dev/shm is another file system, so the printout cannot be moved
    // into the spool by a plain rename.
    if (::stat(QFile::encodeName(shm).constData(), &a) != 0 || ::stat(QFile::encodeName(folder()).constData(), &b) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    QTemporaryDir other(shm + QStringLiteral("/kn-intake-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    settings_.file = other.filePath(QStringLiteral("print.prn"));
    QFile f(settings_.file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(utf8(efood_text()));
    f.close();
    EXPECT_EQ(take(), file_step::handled);
    EXPECT_FALSE(QFileInfo::exists(settings_.file));
    EXPECT_EQ(staged_.size(), 1);
    EXPECT_TRUE(spool().isEmpty());
}

TEST_F(IntakeTest, LinesGoThroughTheDiskLogWhenOneIsGiven)
{
    TLogDisk disk;
    disk.setActive(true);
    disk.setLogWithTime(false);
    intake::intake_callbacks cb;
    // Log lines go through disk, each starting with the given prefix.
    cb.log = intake::disk_log(&disk, QStringLiteral("anna"));
    intake::printout_intake plain(cb);
    write(QStringLiteral("print.prn"), utf8(efood_text()));
    // This intake has no stage callback, so its printout is kept in the spool. The one log line
    // gives that reason.
    for (int i = 0; i < 3; ++i)
        plain.intake_tick(settings_);
    EXPECT_FALSE(exists(QStringLiteral("print.prn")));
    ASSERT_EQ(disk.LogLines().size(), 1);
    EXPECT_TRUE(disk.LogLines()[0].startsWith(QStringLiteral("anna|printout|")));
    EXPECT_TRUE(disk.LogLines()[0].contains(QStringLiteral("|not staged: no staging database|kept in the spool")))
        << disk.LogLines()[0].toStdString();

    // Without a disk log the lines go to the warnings, and nothing fails.
    int warnings = 0;
    // A lambda converted to QtMessageHandler cannot capture, so a static pointer carries the
    // counter into it.
    static int* seen;
    seen = &warnings;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg && m.contains(QStringLiteral("fewer than 10")))
            ++*seen;
    });
    // The first intake could not stage its printout: it waits in the spool, ahead of anything new.
    ASSERT_TRUE(QDir(path(QLatin1String(intake::spool_folder))).removeRecursively());
    intake::printout_intake bare;
    // Three lines, under ten: after the unfinished wait this gives one "fewer than 10" warning.
    write(QStringLiteral("print.prn"), "1\n2\n3\n");
    for (int i = 0; i < 3; ++i) {
        bare.intake_tick(settings_);
        clock_->advance_ms(intake::unfinished_wait_ms);
    }
    // disk_log without a disk sends the line to the warnings, which makes the second warning.
    intake::disk_log(nullptr)(QStringLiteral("x|fewer than 10"));
    // The earlier handler is put back before the count is checked.
    qInstallMessageHandler(old);
    EXPECT_EQ(warnings, 2);
}
