// System tools inside one process: waits, window placement, session kind, console commands, user names,
// printers, shared folders, the hard exit and the button-group colour setters.
#include "common/qvmtools.h"
#include "common/widgets/qvmButtonGroup.h"
#include "common/widgets/qvmtools_window.h"
#include "platform/os/os.h"
#include "platform/print/printing.h"
#include "tests/common/test_sys_probe.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <cstdio>
#include <sys/stat.h>

using namespace std::chrono;

namespace {

// Keeps the session kind that a test forces from leaking into the next test.
struct RemoteScope {
    // The constructor forces the session kind through os::set_remote_session; the tests below pass
    // 1 for a remote session and 0 for a local one.
    explicit RemoteScope(int mode) { os::set_remote_session(mode); }
    // Passing -1 on scope exit undoes the forced kind, so the scope must outlive every call in the
    // test that reads the session kind.
    ~RemoteScope() { os::set_remote_session(-1); }
};

// The text the probe's "args" mode wrote, once it is whole: the probe writes it at once, ending in a line end.
// Whatever the file holds when the deadline passes.
QByteArray probe_output(const QString& path)
{
    QByteArray bytes;
    // wait_until polls every 20 ms for up to 10000 ms, and each poll rereads the whole file.
    // Because the assignment sits inside the lambda, bytes keeps the last read even when the
    // deadline passes with no line end.
    kntest::wait_until([&] { return (bytes = kntest::readFile(path)).endsWith('\n'); }, 10000, 20);
    return bytes;
}

}  // namespace

TEST(SysWaitMs, OneUnitIs864Microseconds)
{
    // Worked: 250 units give 250 × 864 = 216000 µs. Zero and negative amounts both give 0 rather
    // than a negative duration.
    const struct { int amount; qint64 us; } cases[] = {{1000, 864000}, {1, 864}, {250, 216000}, {0, 0}, {-5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(wait_ms_duration(c.amount).count(), c.us) << c.amount;
}

TEST(SysWaitMs, WaitsAtLeastItsDurationWithoutHandlingEvents)
{
    bool fired = false;
    // A zero-delay single shot fires only when the event loop runs, so it tells whether wait_ms
    // handled events while waiting.
    QTimer::singleShot(0, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    wait_ms(100);
    // 100 units at 864 µs each are 86 400 000 ns, so the lower bound is the scaled duration, not
    // 100 ms.
    EXPECT_GE(t.nsecsElapsed(), 86'400'000);
    EXPECT_FALSE(fired);  // no event was handled during the wait
    // Handling events afterwards shows the timer was queued and ready, so the false above comes
    // from wait_ms and not from a late timer.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST(SysWindowPos, TextOfForms)
{
    QWidget w;
    w.move(10, 20);
    w.resize(800, 600);
    // The text is one visibility digit, then four right-aligned five-wide columns for left, top,
    // width and height, then one state digit. Here that is "0" + "   10" + "   20" + "  800" + "
    // 600" + "0" for a hidden, normal window.
    EXPECT_EQ(window_pos_str(&w), QStringLiteral("0   10   20  800  6000"));
    w.show();
    // The text holds the outer size, frame included.
    const QSize frame = w.frameGeometry().size() - w.size();
    // Shrinking the client area by the frame makes the outer size exactly 800×600. The columns are
    // therefore unchanged, and only the leading digit turns to 1 for a shown window.
    w.resize(QSize(800, 600) - frame);
    EXPECT_EQ(window_pos_str(&w), QStringLiteral("1   10   20  800  6000"));
    w.setWindowState(Qt::WindowMaximized);
    // The trailing digit follows the window state: 2 when maximized, 1 when minimized and 0 when
    // normal.
    EXPECT_TRUE(window_pos_str(&w).endsWith(QLatin1Char('2')));
    w.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(window_pos_str(&w).endsWith(QLatin1Char('1')));

    QWidget wide;
    wide.move(123456, -9999);
    wide.resize(10, 10);
    // 123456 needs six characters. It overflows its five-wide column with no separating space and
    // shifts every later column one place right, while -9999 fills its five exactly.
    EXPECT_EQ(window_pos_str(&wide), QStringLiteral("0123456-9999   10   100"));  // the wide column shifts the rest
}

TEST(SysWindowPos, RestoreFromTextPutsTheFormBack)
{
    QWidget w;
    w.show();
    // The 340 and 100 are the size used for blank text. Here the text decides, so the outer frame
    // must land at 10,20 with size 800×600.
    window_pos_restore(&w, QStringLiteral("1   10   20  800  6000"), 340, 100);
    EXPECT_EQ(w.frameGeometry(), QRect(10, 20, 800, 600));
    // Writing the position back after restoring gives identical text, so the two calls round-trip
    // for a shown, normal window.
    EXPECT_EQ(window_pos_str(&w), QStringLiteral("1   10   20  800  6000"));
}

TEST(SysWindowPos, BlankTextCentresOnTheScreen)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // A null string and an all-spaces string are both treated as blank.
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        QWidget w;
        window_pos_restore(&w, blank, 340, 100);
        // Centring uses the primary screen's full geometry. For example, on a 1920×1080 screen the
        // position is ((1920 - 340) / 2, (1080 - 100) / 2) = (790, 490).
        EXPECT_EQ(w.pos(), QPoint((screen.width() - 340) / 2, (screen.height() - 100) / 2));
        EXPECT_EQ(w.width(), 340);
        EXPECT_EQ(w.frameGeometry().height(), 100);
    }
}

TEST(SysWindowPos, TextThatIsNotNumbersRaisesConversionError)
{
    // Each text breaks the fixed columns: a letter inside a number, too few columns, or columns
    // that no longer line up with whole numbers. Each one throws EConvertError instead of placing
    // the window.
    for (const QString& text : {QStringLiteral("1   1x   20  800  6000"), QStringLiteral("1   10"),
                                QStringLiteral("1   10   20  80 0  6000")}) {
        QWidget w;
        EXPECT_THROW(window_pos_restore(&w, text, 340, 100), EConvertError) << text.toStdString();
    }
}

TEST(SysWindowPos, OffScreenPlacementMovesToFirstScreenOnlyInRemoteSession)
{
    const QRect first = QGuiApplication::screens().first()->geometry();
    // Read through the column layout, this is a visible window at 5000,5000 with size 300×200 in
    // the normal state.
    const QString far = QStringLiteral("1 5000 5000  300  2000");
    {
        RemoteScope remote(1);
        QWidget w;
        window_pos_restore(&w, far, 0, 0);
        // In a remote session, a corner that lies off every screen moves the window to the first
        // screen's top-left, and the 300×200 size is kept.
        EXPECT_EQ(w.frameGeometry(), QRect(first.topLeft(), QSize(300, 200)));
        // A corner on the screen's far edge still counts as on the screen.
        const QString edge = QStringLiteral("1%1%2  300  2000").arg(first.right() + 1, 5).arg(first.bottom() + 1, 5);
        window_pos_restore(&w, edge, 0, 0);
        EXPECT_EQ(w.pos(), QPoint(first.right() + 1, first.bottom() + 1));
    }
    {
        RemoteScope local(0);
        QWidget w;
        window_pos_restore(&w, far, 0, 0);
        // In a local session the same far placement is kept as written, so the move onto a screen
        // happens only in remote sessions.
        EXPECT_EQ(w.pos(), QPoint(5000, 5000));
    }
}

TEST(SysWindowClassOpen, FindsFormsOfTheClassOrDerived)
{
    // A null widget gives false rather than failing.
    EXPECT_FALSE(window_class_open(nullptr));
    QDialog dialog;  // top-level, never shown
    QWidget holder;
    QLabel inner(&holder);        // a child, not a form of the application
    QProgressDialog probe(&holder);  // only its class is asked about
    // A QProgressDialog with a parent is still its own window; Qt::Widget turns it into a plain
    // child.
    probe.setWindowFlags(Qt::Widget);
    EXPECT_TRUE(window_class_open(&dialog));
    // holder also stands in for the dialog, since QDialog derives from QWidget; inner and probe
    // fail because QLabel and QProgressDialog exist here only as children.
    EXPECT_TRUE(window_class_open(&holder));  // a QWidget: every form derives from it
    EXPECT_FALSE(window_class_open(&inner));
    EXPECT_FALSE(window_class_open(&probe));
}

TEST(SysWindowNotTopmost, TakesTheWindowOutOfTheTopBandKeepingItsPlace)
{
    QWidget w(nullptr, Qt::WindowStaysOnTopHint);
    w.setWindowTitle(QStringLiteral("OVTA connector"));
    w.setGeometry(30, 40, 200, 100);
    w.show();
    // Only a title is passed, so the window is found by its title. The stay-on-top flag is cleared
    // while visibility and geometry stay as they were.
    window_not_topmost(QStringLiteral("OVTA connector"));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(30, 40, 200, 100));

    QElapsedTimer t;
    t.start();
    window_not_topmost(QStringLiteral("no such window"));
    // With no window of that title, the call still takes at least 490 ms before returning.
    EXPECT_GE(t.elapsed(), 490);
}

TEST(SysDesktopKind, FromTheSessionProcessListing)
{
    const QString head = QStringLiteral(" USERNAME  SESSIONNAME  ID  PID  IMAGE\r\n");
    // An empty, blank or heading-only listing is desktop, and any process line, of any session,
    // makes it at least rdp. This session running both rdpinit.exe and rdpshell.exe makes it
    // remoteapp, and rdpinput.exe as well makes it webclient. Columns may be separated by any run
    // of spaces.
    const struct { QString listing; const char* kind; } cases[] = {
        {QString(), "desktop"},
        {QStringLiteral("   \r\n"), "desktop"},
        {head, "desktop"},
        {head + QStringLiteral(">anna   rdp-tcp#1    2   100  explorer.exe\r\n"), "rdp"},
        {head + QStringLiteral(">anna  rdp#1  2  1  rdpinput.exe\r\n>anna  rdp#1  2  2  rdpinit.exe\r\n"
                               ">anna      rdp#1  2  3  rdpshell.exe\r\n"), "webclient"},
        {head + QStringLiteral(">anna rdp#1 2 2 rdpinit.exe\r\n>anna rdp#1 2 3 rdpshell.exe\r\n"), "remoteapp"},
        // Other sessions' processes (no ">") do not count; names are matched case-sensitively.
        {head + QStringLiteral(" bob rdp#2 3 1 rdpinit.exe\r\n bob rdp#2 3 2 rdpshell.exe\r\n"), "rdp"},
        {head + QStringLiteral(">anna rdp#1 2 2 RDPINIT.EXE\r\n>anna rdp#1 2 3 rdpshell.exe\r\n"), "rdp"},
        {head + QStringLiteral(">anna rdp#1 2 1 rdpinput.exe\r\n>anna rdp#1 2 2 rdpshell.exe\r\n"), "rdp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_kind_from_listing(c.listing), QString::fromLatin1(c.kind)) << c.listing.toStdString();
}

TEST(SysDesktopKind, LocalSessionAndUnreadableListingAreDesktop)
{
    {
        RemoteScope local(0);
        EXPECT_FALSE(is_remote_desktop());
        EXPECT_EQ(desktop_kind(), QStringLiteral("desktop"));
    }
    RemoteScope remote(1);
    EXPECT_TRUE(is_remote_desktop());
    // Forcing a remote session makes is_remote_desktop true, yet when the listing cannot be
    // obtained the kind falls back to desktop, not rdp.
    EXPECT_EQ(desktop_kind(), QStringLiteral("desktop"));  // this system has no "query process"
}

TEST(SysRunCapture, ReturnsOutputAndErrorsOfTheCommand)
{
    QTemporaryDir dir;
    // The command is shell text run in the given folder. Both output streams come back in one
    // string, pwd shows the working folder, and the Greek text must come back unchanged.
    const QString out = run_capture(QStringLiteral("echo out; echo err 1>&2; pwd; printf 'Καλημέρα'"), dir.path());
    EXPECT_TRUE(out.contains(QStringLiteral("out\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("err\n")));
    // canonicalFilePath resolves links in the temporary path, so a folder reached through a
    // symbolic link still matches.
    EXPECT_TRUE(out.contains(QFileInfo(dir.path()).canonicalFilePath()));
    EXPECT_TRUE(out.endsWith(QStringLiteral("Καλημέρα")));
    // A working folder that does not exist gives an empty string instead of running the command
    // elsewhere.
    EXPECT_EQ(run_capture(QStringLiteral("echo x"), dir.path() + QStringLiteral("/missing")), QString());
}

TEST(SysRunWait, StartsWaitsAndReports)
{
    QTemporaryDir dir;
    const QString probe = kntest::probePath();
    const QString probeDir = QFileInfo(probe).absolutePath();

    // Without waiting: False even though the program runs.
    const QString f1 = dir.filePath(QStringLiteral("a.txt"));
    // The arguments are passed as one text, in which the quotes group "two words" into one
    // argument and are then removed. With the last argument false, run_wait returns false at once.
    EXPECT_FALSE(run_wait(nullptr, probe, QStringLiteral("args \"%1\" \"two words\" x").arg(f1), false, false));
    // The probe's first line is its working folder, which here is the probe's own folder. So
    // run_wait starts a program in the folder it lives in; after that come the arguments that
    // follow the file name.
    EXPECT_EQ(QString::fromUtf8(probe_output(f1)), probeDir + QStringLiteral("\ntwo words\nx\n"));

    // Waiting: True once it has ended; events keep being handled meanwhile.
    const QString f2 = dir.filePath(QStringLiteral("b.txt"));
    // Waiting returns true only once the program has ended, so the file is already whole and is
    // read without polling.
    EXPECT_TRUE(run_wait(nullptr, probe, QStringLiteral("args \"%1\"").arg(f2), false, true));
    EXPECT_EQ(QString::fromUtf8(kntest::readFile(f2)), probeDir + QStringLiteral("\n"));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_TRUE(run_wait(nullptr, QStringLiteral("sleep"), QStringLiteral("0.3"), false, true));
    // A 10 ms timer ticking more than three times during a 0.3 s sleep shows that run_wait keeps
    // handling events, unlike wait_ms. The program name "sleep" is found without a folder.
    EXPECT_GT(ticks, 3);

    // A program that cannot start gives false even when waiting.
    EXPECT_FALSE(run_wait(nullptr, dir.filePath(QStringLiteral("no-such-program")), QString(), false, true));
}

TEST(SysShellOpen, ParameterTextAndProgramStart)
{
    // Each parameter is wrapped in double quotes and the pieces are joined by single spaces. An
    // empty parameter and a blank one both become a single space.
    EXPECT_EQ(shell_parameters({QStringLiteral("a"), QString(), QStringLiteral("b c"), QStringLiteral("  ")}),
              QStringLiteral("\"a\" \" \" \"b c\" \" \""));

    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("open.txt"));
    shell_open(kntest::probePath(), QStringLiteral("args"), f);
    // Every one of the eight parameters arrives; blank ones as one blank.
    const QStringList lines = QString::fromUtf8(probe_output(f)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);  // folder, six blank parameters, final line end
    // shell_open leaves the probe in the test's own working folder, unlike run_wait above.
    EXPECT_EQ(lines.at(0), QDir::currentPath());
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(lines.at(i), QStringLiteral(" "));
}

TEST(SysWindowsUser, NameWithoutApostrophes)
{
    const struct { const char* raw; const char* clean; } cases[] = {
        {"anna", "anna"}, {"o'brien", "obrien"}, {"'a'b'", "ab"}, {"", "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(windows_user_from(QString::fromUtf8(c.raw)), QString::fromUtf8(c.clean)) << c.raw;
    // The live lookup obeys the same rules: it is never empty and never holds an apostrophe.
    EXPECT_FALSE(windows_user().isEmpty());
    EXPECT_FALSE(windows_user().contains(QLatin1Char('\'')));
}

TEST(SysPrinters, UnknownOrEmptyNameLeavesTheCurrentPrinter)
{
    const QString before = current_printer_name();
    select_printer(QString());
    // Neither an empty nor an unknown name changes the current printer.
    select_printer(QStringLiteral("no such printer 4711"));
    EXPECT_EQ(current_printer_name(), before);
    const QStringList installed = printing::printers();
    if (!installed.isEmpty()) {
        // Names match without regard to case, and current_printer_name then reports the installed
        // spelling. The check runs only when at least one printer is installed.
        select_printer(installed.last().toUpper());
        EXPECT_EQ(current_printer_name(), installed.last());
    }
}

TEST(SysServices, UnknownServiceOrOtherComputerIsZero)
{
    EXPECT_EQ(service_state(QString(), QStringLiteral("no-such-service-4711")), 0);
    // A computer name that is not this one gives 0 even for a named service, as does an unknown
    // service on this computer.
    EXPECT_EQ(service_state(QStringLiteral("other-computer-4711"), QStringLiteral("firebird3.0")), 0);
    EXPECT_FALSE(is_wow64());  // a 64-bit build
}

TEST(SysMakeSharedDir, CreatesOnlyNewFoldersForEveryone)
{
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("personal"));
    ASSERT_TRUE(make_shared_dir(shared));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    // The new folder gets read, write and execute for owner, group and others, the full 0777.
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    // The return value says whether a folder was created, so an existing folder gives false.
    EXPECT_FALSE(make_shared_dir(shared));  // already there
    // It takes its parent's group (the shop's users), as a set-group folder would give it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), uid_t(-1), 47712), 0);
        ASSERT_TRUE(make_shared_dir(shared + QStringLiteral("/shop2")));
        ASSERT_EQ(::stat(QFile::encodeName(shared + QStringLiteral("/shop2")).constData(), &st), 0);
        EXPECT_EQ(st.st_gid, 47712u);
    }
    // Missing parents are not created, so the call gives false.
    EXPECT_FALSE(make_shared_dir(dir.filePath(QStringLiteral("no/parent"))));
}

TEST(SysHardExitDeathTest, EndsAtOnceWithCodeZeroSkippingPendingWrites)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("pending.txt")));
    // A forked child that shares this test's folder.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The previous style is saved above and restored below, so later death tests keep the style
    // they had.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            FILE* f = std::fopen(path.constData(), "w");
            std::fputs("buffered, never flushed", f);
            hard_exit();
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));
    // fopen created the file but the child's stdio buffer was never flushed. An empty file
    // therefore shows that hard_exit ends the process without flushing open streams.
    EXPECT_EQ(kntest::readFile(QString::fromLocal8Bit(path)), QByteArray());
}

TEST(SysButtonGroup, SettersRepaintOnlyOnChange)
{
    TqvmButtonGroup g;
    using Setter = void (TqvmButtonGroup::*)(quint32);
    using Getter = quint32 (TqvmButtonGroup::*)() const;
    const struct { Setter set; Getter get; } colours[] = {
        {&TqvmButtonGroup::SetColorNormal, &TqvmButtonGroup::ColorNormal},
        {&TqvmButtonGroup::SetColorHot, &TqvmButtonGroup::ColorHot},
        {&TqvmButtonGroup::SetColorDown, &TqvmButtonGroup::ColorDown},
        {&TqvmButtonGroup::SetColorSelected, &TqvmButtonGroup::ColorSelected},
    };
    int expected = 0;
    for (const auto& c : colours) {
        (g.*c.set)((g.*c.get)());  // same colour: nothing to repaint
        EXPECT_EQ(g.repaintRequests(), expected);
        (g.*c.set)(0x00336699);
        EXPECT_EQ((g.*c.get)(), 0x00336699u);
        // Each real change adds exactly one repaint request, so after the four colours the count
        // has gone 1, 2, 3, 4.
        EXPECT_EQ(g.repaintRequests(), ++expected);
    }
}

TEST(SysConversions, SettingTextsReadAsTheClassLibraryReadsThem)
{
    // Surrounding spaces, a sign, and "$" or "0x" hex prefixes are accepted. Hex is read as 32
    // unsigned bits, so "$FF000000" becomes the negative value -16777216.
    const struct { const char* text; qint32 value; } ints[] = {
        {"3050", 3050}, {" 42 ", 42}, {"-7", -7}, {"$1F", 31}, {"0x10", 16}, {"$FF000000", qint32(0xFF000000u)},
    };
    for (const auto& c : ints)
        EXPECT_EQ(str_to_int(QString::fromLatin1(c.text)), c.value) << c.text;
    // Rejected inputs are empty text, trailing letters, a bare "$", hex wider than 32 bits, signed
    // hex, fractions and decimals beyond qint32.
    for (const char* bad : {"", "x", "3050x", "$", "$1FFFFFFFF", "$-1", "1.5", "99999999999"})
        EXPECT_THROW(str_to_int(QString::fromLatin1(bad)), EConvertError) << bad;

    // "-1" reads as true, and "TRUE", "false" and " True " show that words ignore case and
    // surrounding spaces; "yes" and "on" are rejected.
    const struct { const char* text; bool value; } bools[] = {
        {"1", true}, {"0", false}, {"-1", true}, {"TRUE", true}, {"false", false}, {" True ", true},
    };
    for (const auto& c : bools)
        EXPECT_EQ(str_to_bool(QString::fromLatin1(c.text)), c.value) << c.text;
    for (const char* bad : {"", "yes", "on", "1x"})
        EXPECT_THROW(str_to_bool(QString::fromLatin1(bad)), EConvertError) << bad;
}
