// The disk log: file names and folders, line format, continuing a day's file, header, footer and pruning,
// write failures, and copies of a program writing at the same time.
#include "common/CLogDisk.h"
#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "platform/os/os.h"
#include "tests/common/test_sys_probe.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using kntest::Probe;

// Each row fixes one naming format, copy number, time, program path and title, and the expected
// name. A copy number of 0 adds no number at all. For ffDateFormat the copy digit follows the date
// directly, so 2024-05-01 with copy 1 gives "2024_05_011.log".
TEST(LogFileName, NamesByFormat)
{
    const QDateTime may1(QDate(2024, 5, 1), QTime(13, 4, 5));
    // Midnight on the next day changes only the date part, which shows that ffDateFormat ignores
    // the time of day.
    const QDateTime may2(QDate(2024, 5, 2), QTime(0, 0, 0));
    const QString prog = QStringLiteral("/opt/erp/kanitro");
    const QString title = QStringLiteral("OVTA connector");
    // The program name comes from a Unix path and from a Windows path with ".exe", and both rows
    // expect "kanitro". That means the folder and the extension are dropped either way.
    const struct { TFileNameFormat f; int copy; QDateTime when; QString program; QString title; const char* name; } cases[] = {
        {ffDateFormat, 1, may1, prog, title, "2024_05_011.log"},
        {ffDateFormat, 1, may2, prog, title, "2024_05_021.log"},
        {ffDateFormat, 0, may1, prog, title, "2024_05_01.log"},
        {ffDateTimeFormat, 2, may1, prog, title, "2024_05_01_13_04_052.log"},
        {ffAppNameFormat, 1, may1, prog, title, "kanitro1.log"},
        {ffAppNameFormat, 1, may1, QStringLiteral("C:/ERP/kanitro.exe"), title, "kanitro1.log"},
        {ffAppNameFormat, 0, may1, prog, title, "kanitro.log"},
        {ffAppNameDateFormat, 3, may1, prog, title, "2024_05_01_kanitro3.log"},
        {ffAppTitleFormat, 1, may1, prog, title, "2024_05_01_connector_1.log"},
        {ffAppTitleFormat, 0, may1, prog, QStringLiteral("OVTA - Παραγγελίες"), "2024_05_01_Παραγγελίες_.log"},
        {ffAppTitleFormat, 1, may1, prog, QStringLiteral("a/b v1.2"), "2024_05_01_a_bv11.log"},
        // The last full stop counts even with a "/" or ":" after it.
        {ffAppTitleFormat, 1, may1, prog, QStringLiteral("v1.2/x"), "2024_05_01_v11.log"},
        {ffAppTitleFormat, 0, may1, prog, QStringLiteral("OVTA 2.0: desk"), "2024_05_01_2.log"},
    };
    // The expected name is streamed on failure, so a failing row can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(TLogDisk::fileNameFor(c.f, c.copy, c.when, c.program, c.title), QString::fromUtf8(c.name)) << c.name;
}

// logDirectoryFor joins the base, "/Qvm systems/Logs/" and two parts taken from the title, and
// ends with "/". A one-word title such as "Solo" leaves the second part empty, which gives
// "Solo//".
TEST(LogFileName, FolderFromTheTitle)
{
    const QString base = QStringLiteral("/home/anna/.local/share");
    const struct { QString title; QString folder; } cases[] = {
        {QStringLiteral("OVTA connector"), base + QStringLiteral("/Qvm systems/Logs/OVTA/connector/")},
        {QStringLiteral("OVTA - Παραγγελίες"), base + QStringLiteral("/Qvm systems/Logs/OVTA/Παραγγελίες/")},
        {QStringLiteral("A/B x y z w v"), base + QStringLiteral("/Qvm systems/Logs/A_B/xyzw/")},
        {QStringLiteral("Solo"), base + QStringLiteral("/Qvm systems/Logs/Solo//")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TLogDisk::logDirectoryFor(base, c.title), c.folder) << c.title.toStdString();
}

TEST(LogLine, Cleaning)
{
    // Each CR and each LF becomes one space, so "a\r\nb" turns into "a  b" with two spaces.
    // Whitespace around the text is trimmed and control characters are removed. Greek text and "|"
    // pass through unchanged.
    const struct { QString in; QString out; } cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("  x \t"), QStringLiteral("x")},
        {QStringLiteral("\x01y\x02"), QStringLiteral("y")},
        {QStringLiteral("\n\r"), QString()},
        {QStringLiteral("Έξοδος|313"), QStringLiteral("Έξοδος|313")},
    };
    // A line made only of line ends cleans to an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(TLogDisk::cleanLine(c.in), c.out) << c.in.toStdString();
}

namespace {

// The fixture points XDG_DATA_HOME at a temporary folder and sets the application title to "OVTA
// connector". Together these put every log under data_/Qvm systems/Logs/OVTA/connector/.
class LogDisk : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data_.isValid());
        dataEnv_ = std::make_unique<kntest::EnvScope>("XDG_DATA_HOME", data_.path());
        // The old title is kept so that TearDown can restore it; otherwise later tests in the
        // process would see this title.
        oldTitle_ = os::application_title();
        os::set_application_title(QStringLiteral("OVTA connector"));
    }
    void TearDown() override { os::set_application_title(oldTitle_); }

    // This is the same folder that logDirectoryFor builds for "OVTA connector", with data_ as the
    // base.
    QString folder() const { return data_.path() + QStringLiteral("/Qvm systems/Logs/OVTA/connector/"); }
    // The log names its file by the process's clock, held here, so no test depends on the day it runs.
    QString today() const { return clock_.now().date().toString(QStringLiteral("yyyy_MM_dd")); }
    // The fixed time 2025-03-14 10:30 makes today() return "2025_03_14".
    qvmclock::manual clock_{QDateTime(QDate(2025, 3, 14), QTime(10, 30))};

    // The data module's own set-up: stored settings, the first Loaded with logging off, then on with a copy number.
    static void dataModuleStart(TLogDisk& log, int copy)
    {
        log.setFileNameFormat(ffDateFormat);
        log.setFileSavePath(spLogDirectory);
        log.setLogWithTime(true);
        log.setIgnoreHeader(true);
        log.setContinuousWrite(true);
        log.Loaded();
        log.setActive(true);
        // The copy number is set before the second Loaded, so the name that Loaded builds ends in
        // that number.
        log.setInstance(copy);
        log.Loaded();
    }

    // Members are destroyed in reverse order of declaration, so dataEnv_ ends before the temporary
    // folder it names is removed.
    QTemporaryDir data_;
    std::unique_ptr<kntest::EnvScope> dataEnv_;
    QString oldTitle_;
};

// The pattern matches a "hh:mm:ss:zzz|" stamp and captures the rest. For example, "10:30:00:000|x"
// captures "x".
const QRegularExpression kStamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\|(.*)$"));

}  // namespace

// setActive is never called. Loaded still fills LogLines with the five header lines (four
// "name:value" lines and a rule), but Log drops the line, raises no event and creates no file.
TEST_F(LogDisk, InactiveLogAddsNothing)
{
    TLogDisk log;
    int calls = 0;
    log.OnAddStringEvent = [&](const QString&) { ++calls; };
    log.setContinuousWrite(true);
    log.Loaded();
    EXPECT_EQ(log.LogLines().size(), 5);  // the header, kept in the list only
    log.Log(QStringLiteral("nothing"));
    EXPECT_EQ(log.LogLines().size(), 5);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(log.LogFileName()));
}

// With continuous writing and the header ignored, Loaded creates the empty file at once and each
// Log appends to it immediately.
TEST_F(LogDisk, DataModuleSetupWritesEachLineAtOnce)
{
    TLogDisk log;
    dataModuleStart(log, 1);
    // For copy 1 the name is "2025_03_14" followed by "1.log".
    const QString file = folder() + today() + QStringLiteral("1.log");
    EXPECT_EQ(log.LogFileName(), file);
    EXPECT_EQ(log.LogPath(), folder());
    EXPECT_TRUE(QFileInfo::exists(file));  // started at once, empty
    EXPECT_EQ(kntest::readFile(file), QByteArray());

    // The embedded "\r\n" becomes two spaces in the stored line.
    log.Log(QStringLiteral("anna|\r\n|Έξοδος|313"));
    const QByteArray bytes = kntest::readFile(file);
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // A byte-order mark would decode to U+FEFF before the stamp, and the "^" anchor of kStamped
    // would then fail to match.
    const QString line = QString::fromUtf8(bytes.chopped(2));  // UTF-8, no byte-order mark
    const auto m = kStamped.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("anna|  |Έξοδος|313"));
    // LogLines holds the stamped line exactly as it was written, without its line end.
    EXPECT_EQ(log.LogLines(), QStringList{line});
}

// The lines name customers: the file is for its owner and group only, whatever the umask, also a file that an
// older copy made readable for everyone.
TEST_F(LogDisk, TheFileIsForOwnerAndGroupOnly)
{
    // With the umask set to 0, any missing permission bit must come from the log itself and not
    // from the process mask.
    const mode_t saved = ::umask(0);
    // The restorer puts the old mask back on scope exit, including when an ASSERT returns early.
    struct restore { mode_t m; ~restore() { ::umask(m); } } restoring{saved};
    // If stat fails, 07777 is returned so that the mode comparison fails instead of passing by
    // chance.
    auto mode_of = [](const QString& f) {
        struct stat st {};
        return ::stat(QFile::encodeName(f).constData(), &st) == 0 ? mode_t(st.st_mode & 07777) : mode_t(07777);
    };
    TLogDisk log;
    dataModuleStart(log, 1);
    log.Log(QStringLiteral("Μαρία Νίκου|6900000000"));
    EXPECT_EQ(mode_of(log.LogFileName()), 0660u);
    ::chmod(QFile::encodeName(log.LogFileName()).constData(), 0644);
    log.Log(QStringLiteral("again"));
    // After the file is made 0644, the next write leaves 0640. This matches the mode being masked
    // with 0660 (0644 & 0660 = 0640): the other-read bit goes and no group-write bit is added.
    EXPECT_EQ(mode_of(log.LogFileName()), 0640u);
}

TEST_F(LogDisk, TimeSeparatorComesFromTheFormats)
{
    // formats_scope applies the changed settings for this scope only. The log uses the time
    // separator between every part of the stamp, including before the milliseconds.
    format_settings fs = formats();
    fs.time_separator = QLatin1Char('.');
    formats_scope scope(fs);
    TLogDisk log;
    dataModuleStart(log, 1);
    log.Log(QStringLiteral("x"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\d\\|x$")).match(log.LogLines().value(0)).hasMatch())
        << log.LogLines().value(0).toStdString();
}

// The first log is destroyed at the end of the block. The second reads the same day's file back
// into LogLines, so it starts with one line and appends after it.
TEST_F(LogDisk, SecondStartOnTheSameDayContinuesTheFile)
{
    {
        TLogDisk first;
        dataModuleStart(first, 1);
        first.Log(QStringLiteral("one"));
    }
    TLogDisk second;
    dataModuleStart(second, 1);
    ASSERT_EQ(second.LogLines().size(), 1);
    second.Log(QStringLiteral("two"));
    const QStringList lines = QString::fromUtf8(kntest::readFile(second.LogFileName())).split(QStringLiteral("\r\n"));
    // The file ends with "\r\n", so splitting gives the two lines plus one empty string.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("|one")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("|two")));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(second.LogLines(), lines.mid(0, 2));
}

// With ffAppNameFormat each start overwrites the file, so the second run's file holds only "second
// run\r\n". Because the time is off, no stamp appears.
TEST_F(LogDisk, AppNameFormatStartsAFreshFileEveryStart)
{
    for (const QString& text : {QStringLiteral("first run"), QStringLiteral("second run")}) {
        TLogDisk log;
        log.setFileNameFormat(ffAppNameFormat);
        log.setIgnoreHeader(true);
        log.setContinuousWrite(true);
        log.setLogWithTime(false);
        log.setActive(true);
        log.setInstance(1);
        log.Loaded();
        EXPECT_EQ(QFileInfo(log.LogFileName()).fileName(), QFileInfo(os::program_file()).fileName() + QStringLiteral("1.log"));
        log.Log(text);
        EXPECT_EQ(kntest::readFile(log.LogFileName()), (text + QStringLiteral("\r\n")).toUtf8());
    }
}

TEST_F(LogDisk, HeaderFooterAndPruningByNameOrder)
{
    // A folder whose name ends in ".log" is not counted as a log file.
    QDir().mkpath(folder() + QStringLiteral("sub.log"));  // a folder, not counted
    // Four ".log" files are written here, including "c.LOG" (the extension is matched in either
    // case), plus one ".txt" file. With the new log that makes five against a limit of 3.
    for (const char* n : {"a.log", "B.log", "c.LOG", "zz.log", "keep.txt"})
        kntest::writeFile(folder() + QString::fromLatin1(n), "old\r\n");
    QString file;
    {
        TLogDisk log;
        log.setFileNameFormat(ffAppNameFormat);
        log.setActive(true);
        log.setInstance(1);
        log.setMaxLogFiles(3);
        log.Loaded();
        file = log.LogFileName();
        // The header and the footer are in the file by the end of this block.
        log.SaveToDisk();
    }
    const QStringList lines = QString::fromUtf8(kntest::readFile(file)).split(QStringLiteral("\r\n"));
    // A rule of 65 hyphens closes the header and also serves as the footer.
    const QString rule(65, QLatin1Char('-'));
    // Five header lines, the footer and the empty string after the final line end give seven.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Application:") + QFileInfo(os::program_file()).fileName());
    EXPECT_EQ(lines[1], QStringLiteral("Path:") + os::program_dir());
    EXPECT_EQ(lines[2], QStringLiteral("UserName:") + os::user_name());
    EXPECT_EQ(lines[3], QStringLiteral("ComputerName:") + os::computer_name());
    EXPECT_EQ(lines[4], rule);
    EXPECT_EQ(lines[5], rule);  // footer
    // Five log files: the two first in name order (ignoring case) go.
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("a.log")));
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("B.log")));
    for (const char* n : {"c.LOG", "zz.log", "keep.txt", "sub.log"})
        EXPECT_TRUE(QFileInfo::exists(folder() + QString::fromLatin1(n))) << n;
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(LogDisk, ContinuedFileKeepsItsEncoding)
{
    // Each case writes an old line in one encoding, with or without a byte-order mark. The
    // appended line must use the same encoding, and a file without a mark stays UTF-8 without one.
    const struct { const char* name; QByteArray bom; QStringConverter::Encoding enc; } cases[] = {
        {"utf8-bom", "\xEF\xBB\xBF", QStringConverter::Utf8},
        {"utf16le", "\xFF\xFE", QStringConverter::Utf16LE},
        {"utf16be", "\xFE\xFF", QStringConverter::Utf16BE},
        {"plain", "", QStringConverter::Utf8},
    };
    for (const auto& c : cases) {
        // Each case gets its own data folder, so a file from an earlier case cannot be continued
        // by mistake.
        QTemporaryDir data;
        kntest::EnvScope env("XDG_DATA_HOME", data.path());
        const QString file = data.path() + QStringLiteral("/Qvm systems/Logs/OVTA/connector/") + today() +
                             QStringLiteral("1.log");
        QStringEncoder enc(c.enc);
        kntest::writeFile(file, c.bom + QByteArray(enc.encode(QStringLiteral("παλιά γραμμή\r\n"))));
        TLogDisk log;
        dataModuleStart(log, 1);
        // Turning the time off after set-up makes the appended bytes exactly predictable.
        log.setLogWithTime(false);
        log.Log(QStringLiteral("νέα"));
        QStringEncoder enc2(c.enc);
        EXPECT_EQ(kntest::readFile(file), c.bom + QByteArray(enc2.encode(QStringLiteral("παλιά γραμμή\r\nνέα\r\n")))) << c.name;
    }
}

TEST_F(LogDisk, UnterminatedLastLineGetsALineBreak)
{
    // "Ċ" (U+010A) ends in the byte of a LF in UTF-16; it is no line end.
    const struct { const char* name; QByteArray bom; QStringConverter::Encoding enc; QString old; } cases[] = {
        {"plain", "", QStringConverter::Utf8, QStringLiteral("old")},
        {"utf16le", "\xFF\xFE", QStringConverter::Utf16LE, QStringLiteral("old Ċ")},
        {"utf16be", "\xFE\xFF", QStringConverter::Utf16BE, QStringLiteral("old Ċ")},
        {"utf16le-cr", "\xFF\xFE", QStringConverter::Utf16LE, QStringLiteral("old č")},  // U+010D
    };
    for (const auto& c : cases) {
        // Every case uses the same file name; writeFile replaces the previous case's file.
        const QString file = folder() + today() + QStringLiteral("1.log");
        QStringEncoder enc(c.enc);
        kntest::writeFile(file, c.bom + QByteArray(enc.encode(c.old)));
        TLogDisk log;
        dataModuleStart(log, 1);
        log.setLogWithTime(false);
        log.Log(QStringLiteral("new"));
        QStringEncoder enc2(c.enc);
        EXPECT_EQ(kntest::readFile(file), c.bom + QByteArray(enc2.encode(c.old + QStringLiteral("\r\nnew\r\n"))))
            << c.name;
        // The old unterminated text is read back as a line of its own, ahead of the new one.
        EXPECT_EQ(log.LogLines(), QStringList({c.old, QStringLiteral("new")})) << c.name;
    }
}

TEST_F(LogDisk, OverloadsAndEvents)
{
    TLogDisk log;
    dataModuleStart(log, 1);
    log.setLogWithTime(false);
    QStringList added;
    int saves = 0;
    log.OnAddStringEvent = [&](const QString& s) { added << s; };
    log.OnSaveEvent = [&](QObject* sender) {
        EXPECT_EQ(sender, &log);
        ++saves;
    };
    // The list overload yields the single line "a  b". Numbers follow the text after one space,
    // and booleans are written as "True" and "False".
    log.Log(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    log.Log(QStringLiteral("n"), 5);
    log.Log(QStringLiteral("b"), true);
    log.Log(QStringLiteral("b"), false);
    log.Log(QStringLiteral("s"), "v");
    // The text " padded " plus a space plus "x" gives " padded  x", and the cleaning trim turns
    // this into "padded  x".
    log.Log(QStringLiteral(" padded "), QStringLiteral("x"));
    const QStringList expected{QStringLiteral("a  b"), QStringLiteral("n 5"), QStringLiteral("b True"),
                               QStringLiteral("b False"), QStringLiteral("s v"), QStringLiteral("padded  x")};
    // The add event receives the cleaned text, with no stamp because the time is off.
    EXPECT_EQ(added, expected);
    EXPECT_EQ(log.LogLines(), expected);
    // The save event fires once per logged line with the log as sender: six lines give six calls.
    EXPECT_EQ(saves, 6);
}

TEST_F(LogDisk, FailedWriteRaisesAndKeepsTheLineForTheNextWrite)
{
    TLogDisk log;
    dataModuleStart(log, 1);
    log.setLogWithTime(false);
    // The log folder's place taken by a file: the folder cannot be made.
    const QString file = log.LogFileName();
    QDir(folder()).removeRecursively();
    kntest::writeFile(data_.path() + QStringLiteral("/Qvm systems/Logs/OVTA/connector"), "in the way");
    // The failed write throws tools_file_error, yet the line stays in LogLines.
    EXPECT_THROW(log.Log(QStringLiteral("first")), tools_file_error);
    EXPECT_EQ(log.LogLines(), QStringList{QStringLiteral("first")});
    QFile::remove(data_.path() + QStringLiteral("/Qvm systems/Logs/OVTA/connector"));
    log.Log(QStringLiteral("second"));
    // The next successful write also writes the line that failed earlier, in its original order.
    EXPECT_EQ(kntest::readFile(file), QByteArray("first\r\nsecond\r\n"));
}

TEST_F(LogDisk, FailedFirstWriteLeavesNoHalfFile)
{
    // A file-size limit makes the header's write stop part way (as a full disk would).
    struct rlimit old {};
    // The file-size limit is lowered to 16 bytes, which is less than the header's first line
    // "Application:" plus the program name.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going past the limit makes the write fail instead of ending the
    // process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    TLogDisk log;
    log.setFileNameFormat(ffDateFormat);
    log.setLogWithTime(false);
    log.setContinuousWrite(true);
    log.setActive(true);
    log.setInstance(1);
    bool raised = false;
    try {
        log.Loaded();
    } catch (const tools_file_error&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(raised);

    log.Log(QStringLiteral("after"));
    const QStringList lines = QString::fromUtf8(kntest::readFile(log.LogFileName())).split(QStringLiteral("\r\n"));
    // Only one header appears, which shows that the partial header from the failed Loaded was not
    // left in front of the full one.
    ASSERT_EQ(lines.size(), 7);  // the header once, the line, the final line end
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Application:")));
    EXPECT_EQ(lines[4], QString(65, QLatin1Char('-')));
    EXPECT_EQ(lines[5], QStringLiteral("after"));
}

TEST_F(LogDisk, ExistingFileThatCannotBeReadRaises)
{
    // A folder sits where today's copy-1 file would go. Loaded throws even though the log was
    // never made active.
    QDir().mkpath(folder() + today() + QStringLiteral("1.log"));  // a folder where the file should be
    TLogDisk log;
    log.setFileNameFormat(ffDateFormat);
    log.setInstance(1);
    EXPECT_THROW(log.Loaded(), tools_file_error);
}

namespace {

// Each test starts separate Probe processes whose XDG_RUNTIME_DIR and XDG_DATA_HOME point at this
// fixture's temporary folders.
class LogProcesses : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid() && data_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
    }
    QStringList logArgs() const { return {QStringLiteral("log"), QStringLiteral("OVTA connector")}; }
    // Empty pieces are skipped, and everything after the first "|" is kept, so the stamp is
    // dropped while later "|" characters survive.
    static QStringList linesOf(const QString& file)
    {
        QStringList out;
        for (const QString& l : QString::fromUtf8(kntest::readFile(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << l.section(QLatin1Char('|'), 1);
        return out;
    }
    QTemporaryDir runtime_, data_;
    QProcessEnvironment env_;
};

}  // namespace

TEST_F(LogProcesses, TwoCopiesWriteTwoFiles)
{
    // The child processes use the system clock, not the manual clock, so the date is read here
    // from the system as well.
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    Probe a(logArgs(), env_);
    // Going by the comparisons below, the first line each Probe prints is its log file's path.
    const QString fa = a.line();
    Probe b(logArgs(), env_);
    const QString fb = b.line();
    const QString dir = data_.path() + QStringLiteral("/Qvm systems/Logs/OVTA/connector/");
    // Two programs of their own, on the system's clock: a run across midnight names two days.
    const QString later = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    if (day != later)
        GTEST_SKIP() << "midnight passed during the test";
    // Both paths are joined into one string so a failure shows both names together: copy 1 for a
    // and copy 2 for b.
    EXPECT_EQ(QStringList({fa, fb}).join(QLatin1Char(',')),
              dir + day + QStringLiteral("1.log,") + dir + day + QStringLiteral("2.log"));
    // The word "log" is the Probe command; only the rest of the message reaches the file, as
    // linesOf expects.
    a.send(QStringLiteral("log from a"));
    b.send(QStringLiteral("log from b"));
    EXPECT_EQ(a.line(), QStringLiteral("ok"));
    EXPECT_EQ(b.line(), QStringLiteral("ok"));
    EXPECT_EQ(linesOf(fa), QStringList{QStringLiteral("from a")});
    EXPECT_EQ(linesOf(fb), QStringList{QStringLiteral("from b")});
}

TEST_F(LogProcesses, LinesSurviveACrash)
{
    Probe a(logArgs(), env_);
    const QString file = a.line();
    for (const QString& t : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        a.send(QStringLiteral("log ") + t);
        ASSERT_EQ(a.line(), QStringLiteral("ok"));
    }
    // Each line was confirmed with "ok" before the kill, and all three are in the file after it.
    a.kill();
    EXPECT_EQ(linesOf(file), QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

TEST_F(LogProcesses, CopiesSharingANumberKeepEachOthersLines)
{
    Probe a(logArgs(), env_);
    // a's file path is read and discarded, so the next read from a is a command reply.
    a.line();
    Probe b(logArgs(), env_);
    const QString fb = b.line();
    b.send(QStringLiteral("log b1"));
    ASSERT_EQ(b.line(), QStringLiteral("ok"));
    a.send(QStringLiteral("exit"));
    // a must have ended before c starts, leaving b as the only running copy.
    ASSERT_TRUE(a.finished());
    // The next copy counts 2 again and shares the file of the copy that still runs.
    Probe c(logArgs(), env_);
    ASSERT_EQ(c.line(), fb);
    c.send(QStringLiteral("log c1"));
    ASSERT_EQ(c.line(), QStringLiteral("ok"));
    b.send(QStringLiteral("log b2"));
    ASSERT_EQ(b.line(), QStringLiteral("ok"));
    // b and c write to the same file, and each line appears in the order it was sent, with none
    // lost.
    EXPECT_EQ(linesOf(fb), QStringList({QStringLiteral("b1"), QStringLiteral("c1"), QStringLiteral("b2")}));
}
