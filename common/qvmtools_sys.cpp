// System tools: shell and processes, session kind, printers, counters, hard exit.
#include "common/qvmtools_sys.h"
#include "platform/print/printing.h"
#include "common/qvmtools_text.h"
#include "platform/os/os.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <climits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Compares two texts ignoring case for ASCII letters only: each code unit from 'a' to 'z' is
// shifted down by 32 to its capital before the comparison, so any other letter must match exactly.
// Texts of different length never match.
bool ascii_iequal(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

// Text to Boolean, as the settings hold it: "true"/"false" in any case, or an integer (0 false).
bool str_to_bool(const QString& s)
{
    const QString t = s.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Blanks around the text are dropped before the two words are tried. Anything else must read
    // as a 64-bit integer, so " 2 " is true and "yes" throws.
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok)
        throw EConvertError(("'" + s + "' is not a valid boolean value").toStdString());
    return v != 0;
}

// Text to integer, as the settings hold it: decimal, or hexadecimal after "$" or "0x" (up to 32 bits,
// so colour values such as "$FF000000" read as the 32-bit value they stand for).
qint32 str_to_int(const QString& s)
{
    const QString t = s.trimmed();
    bool ok = false;
    // Both prefixes take the hexadecimal branch; mid skips one character after "$" and two after
    // "0x". Example: "$FF000000" reads as 4278190080, which fits 32 bits and is cast through
    // quint32 to the qint32 value -16777216.
    if (t.startsWith(QLatin1Char('$')) || t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(t.startsWith(QLatin1Char('$')) ? 1 : 2);
        const qulonglong v = digits.toULongLong(&ok, 16);
        // The sign checks refuse texts such as "$-1" or "0x+5", and any value above 0xFFFFFFFF
        // falls through to the throw.
        if (ok && v <= 0xFFFFFFFFull && !digits.startsWith(QLatin1Char('-')) && !digits.startsWith(QLatin1Char('+')))
            return qint32(quint32(v));
    } else {
        // The decimal branch uses toInt, so a value outside the 32-bit range fails to read and
        // throws.
        const qint32 v = t.toInt(&ok, 10);
        if (ok)
            return v;
    }
    throw EConvertError(("'" + s + "' is not a valid integer value").toStdString());
}

void mark_terminating()
{
    os::mark_terminating();
}

bool app_terminating()
{
    return os::terminating();
}

// Zero or a negative amount gives no wait at all. The product is taken in 64 bits, so a large int
// does not overflow. Example: 1000 units give 864000 µs.
std::chrono::microseconds wait_ms_duration(int amount)
{
    // amount/1000 of 0.00001 day: 864 µs a unit.
    return std::chrono::microseconds(amount > 0 ? qint64(amount) * 864 : 0);
}

void wait_ms(int amount)
{
    try {
        // The end time is fixed once on the steady clock, so a change of the wall clock does not
        // stretch or cut the wait. Each sleep lasts at most 1 ms, so the loop ends within about a
        // millisecond of the end. The catch keeps any exception from leaving the function.
        const auto end = std::chrono::steady_clock::now() + wait_ms_duration(amount);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                break;
            // Handles no events; only gives the processor away in small slices.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(1)));
        }
    } catch (...) {
    }
}

bool is_remote_desktop()
{
    return os::remote_session();
}

// Blank output, or fewer than two lines, means a plain desktop. The first line is dropped as the
// listing's heading, and only lines that begin with '>' are searched. Example: all three program
// names give "webclient"; rdpinit and rdpshell without rdpinput give "remoteapp"; any other mix,
// including none of them, gives "rdp".
QString desktop_kind_from_listing(const QString& output)
{
    const QString desktop = QStringLiteral("desktop");
    if (is_blank(output))
        return desktop;
    QStringList lines = output.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A final line break leaves an empty last entry. It is removed before the count, so a heading
    // followed by a newline still counts as one line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 2)
        return desktop;
    lines.removeFirst();
    QString rest = lines.join(QStringLiteral("\r\n"));
    // Each pass turns pairs of blanks into one, which roughly halves every run of blanks. Six
    // passes shrink any run of up to 64 blanks to a single blank.
    for (int i = 0; i < 6; ++i)
        rest.replace(QStringLiteral("  "), QStringLiteral(" "));
    QStringList mine;
    for (const QString& l : rest.split(QStringLiteral("\r\n")))
        if (l.startsWith(QLatin1Char('>')))
            mine << l;
    const QString own = mine.join(QStringLiteral("\r\n"));
    const bool input = own.contains(QStringLiteral("rdpinput.exe"));
    const bool init = own.contains(QStringLiteral("rdpinit.exe"));
    const bool shell = own.contains(QStringLiteral("rdpshell.exe"));
    if (input && init && shell)
        return QStringLiteral("webclient");
    if (!input && init && shell)
        return QStringLiteral("remoteapp");
    return QStringLiteral("rdp");
}

QString desktop_kind()
{
    // Outside a remote session no command is run. Otherwise the "query process" output, taken with
    // "/" as the folder, is classified.
    if (!is_remote_desktop())
        return QStringLiteral("desktop");
    return desktop_kind_from_listing(run_capture(QStringLiteral("query process"), QStringLiteral("/")));
}

QString shell_parameters(const QStringList& params)
{
    QStringList quoted;
    // Example: ("a", "", "b c") gives "a" " " "b c", each item in double quotes and one blank
    // apart. A blank parameter becomes a single quoted blank.
    for (const QString& p : params)
        quoted << QLatin1Char('"') + (is_blank(p) ? QStringLiteral(" ") : p) + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}

void shell_open(const QString& file, const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                const QString& p5, const QString& p6, const QString& p7, const QString& p8)
{
    if (file.isEmpty())
        return;
    // Each parameter is one argument, so none can add arguments of its own.
    QStringList args;
    // Every one of the eight slots is passed, so unused parameters still reach the program as " "
    // arguments.
    for (const QString& p : {p1, p2, p3, p4, p5, p6, p7, p8})
        args << (is_blank(p) ? QStringLiteral(" ") : p);

    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(file).hasMatch() && !QFileInfo::exists(file)) {
        QDesktopServices::openUrl(QUrl(file));
        return;
    }
    const QFileInfo here(file);
    // Folders and existing non-executable files go to the desktop handler by absolute path.
    // Executables, and names not found here, are looked up as programs and started detached in the
    // current folder. When no program is found, nothing happens.
    if (here.exists() && !(here.isFile() && here.isExecutable())) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(here.absoluteFilePath()));
        return;
    }
    const QString program = os::find_program(file);
    if (!program.isEmpty())
        os::start_detached(program, args, QDir::currentPath());
}

bool run_wait(QWidget* owner, const QString& program, const QString& parameters, bool elevated, bool wait)
{
    Q_UNUSED(owner);
    QString path = os::find_program(program);
    if (path.isEmpty())
        return false;
    // The working folder is the folder of the resolved program, not the caller's current folder.
    const QString folder = QFileInfo(path).absolutePath();
    QStringList args = parameters.isEmpty() ? QStringList() : os::split_parameters(parameters);
    // For an elevated run, pkexec becomes the program and the real path becomes its first
    // argument. Without pkexec the function returns false and starts nothing.
    if (elevated) {
        const QString pkexec = os::find_program(QStringLiteral("pkexec"));
        if (pkexec.isEmpty())
            return false;
        args.prepend(path);
        path = pkexec;
    }
    // A detached start returns false whether or not the program started.
    if (!wait) {
        os::start_detached(path, args, folder);
        return false;
    }
    os::Child child = os::start_child(path, args, folder);
    if (!child.started())
        return false;
    // The loop polls about once a millisecond and pumps events in between, so the application
    // keeps responding. It also stops when mark_terminating has been called, and the function
    // still returns true then.
    while (!os::child_ended(child) && !app_terminating()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(1000);
    }
    // A program still running as this one ends goes on by itself.
    child.release();
    return true;
}

QString run_capture(const QString& command, const QString& folder)
{
    return os::capture_shell(command, folder);
}

QString windows_user_from(const QString& raw)
{
    // Example: "ab'c" gives "abc". An empty name gives "Unknown"; a name made only of apostrophes
    // becomes empty.
    if (raw.isEmpty())
        return QStringLiteral("Unknown");
    QString name = raw;
    name.remove(QLatin1Char('\''));
    return name;
}

QString windows_user()
{
    return windows_user_from(os::user_name());
}

void select_printer(const QString& name)
{
    // One current printer for the process: the one the print jobs use.
    if (!name.isEmpty())
        printing::select_printer(name);
}

QString current_printer_name()
{
    return printing::current_printer();
}

int service_state(const QString& computer, const QString& service)
{
    // Only this computer is asked: an empty name, its own name or "localhost", each ignoring case.
    // Any other name gives 0 without any query.
    if (!computer.isEmpty() && computer.compare(os::computer_name(), Qt::CaseInsensitive) != 0 &&
        computer.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return 0;
    return os::unit_state(service);
}

bool firebird_running()
{
    return os::process_running(QStringLiteral("firebird"));
}

bool kill_processes(const QString& name)
{
    const pid_t me = ::getpid();
    bool self = false;
    bool result = false;
    for (const os::ProcessInfo& p : os::own_processes()) {
        // A process matches on its bare file name or on its full path, both compared with
        // ascii_iequal.
        if (!ascii_iequal(QFileInfo(p.exe).fileName(), name) && !ascii_iequal(p.exe, name))
            continue;
        // This process is skipped in the loop, so every other match is ended before the process
        // exits itself.
        if (p.pid == me) {
            self = true;
            continue;
        }
        // Only the last kill attempted decides the result; an earlier failure is overwritten by a
        // later success.
        result = os::kill_process(p.pid);
    }
    if (self)
        os::exit_now(0);
    return result;
}

bool make_shared_dir(const QString& folder)
{
    if (!os::make_world_writable_dir(folder))
        return false;
    // The folder belongs to its parent's group (the shop's users), as under a set-group folder, so that the
    // files made in it go to that group too.
    struct stat parent {};
    const QByteArray up = QFile::encodeName(QFileInfo(QDir::cleanPath(folder)).absolutePath());
    // A uid of -1 leaves the owner as it is and changes only the group. A failed stat or chown is
    // ignored, and the function still returns true.
    if (::stat(up.constData(), &parent) == 0)
        (void)::chown(QFile::encodeName(folder).constData(), uid_t(-1), parent.st_gid);
    return true;
}

int instance_count(bool decrement)
{
    return os::change_running_count(os::program_file(), decrement);
}

bool is_wow64()
{
    return os::is_32bit_on_64bit();
}

void hard_exit()
{
    // The terminating mark is set before the exit, so the flag is already raised when exit_now is
    // called.
    mark_terminating();
    os::exit_now(0);
}

quint32 win_color(const QColor& c)
{
    // Red goes to the low byte and blue to bits 16 to 23. Alpha is dropped and the top byte stays
    // 0. Example: pure red (255, 0, 0) gives 0x000000FF.
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

QColor qt_color(quint32 colour)
{
    // A top byte of 0xFF selects a palette colour. Any other top byte is ignored, and the low
    // three bytes are red, green and blue; for example, 0x0000FF00 is pure green.
    if ((colour >> 24) == 0xFF) {
        // The low byte numbers the system colour, as the stored colours number them.
        static const QPalette::ColorRole roles[] = {
            QPalette::Base,      QPalette::Window,          QPalette::Highlight, QPalette::Window,
            QPalette::Window,    QPalette::Base,            QPalette::Shadow,    QPalette::Text,
            QPalette::Text,      QPalette::HighlightedText, QPalette::Dark,      QPalette::Mid,
            QPalette::Window,    QPalette::Highlight,       QPalette::HighlightedText, QPalette::Button,
            QPalette::Dark,      QPalette::PlaceholderText, QPalette::ButtonText, QPalette::PlaceholderText,
            QPalette::Light,     QPalette::Shadow,          QPalette::Midlight,  QPalette::ToolTipText,
            QPalette::ToolTipBase};
        const quint32 n = colour & 0xFF;
        const QPalette pal = QGuiApplication::palette();
        // The table has 25 roles, so an index from 25 to 255 falls back to the Window colour of
        // the application palette.
        return n < sizeof roles / sizeof roles[0] ? pal.color(roles[n]) : pal.color(QPalette::Window);
    }
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}
