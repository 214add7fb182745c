#pragma once
// Tools that touch the system: opening files and programs, console commands, the session kind, printers, processes, shared folders, the running-copy counter and the hard exit.
// Included by qvmtools.h; may also be included alone.
#include <QColor>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

class QObject;
class QWidget;

// A text that does not read as a number where one is required ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reading of setting texts. An integer: decimal, or hexadecimal after "$" or "0x" (32 bits,
// so "$FF000000" is the colour it stands for); blanks around allowed. A Boolean: "true"/"false" in any case, or
// an integer (0 false). Anything else throws EConvertError.
qint32 str_to_int(const QString& text);
bool str_to_bool(const QString& text);

// The application is going down; run_wait stops waiting once it is marked so.
void mark_terminating();
bool app_terminating();

// Busy wait without handling events: one unit is 0.864 ms, so wait_ms(1000) lasts 864 ms. Nothing is raised.
void wait_ms(int amount);
// How long wait_ms(amount) waits.
std::chrono::microseconds wait_ms_duration(int amount);

// Colours as the settings write them (0x00BBGGRR) and as Qt has them; a system colour ($FF in the top byte)
// reads as its palette colour.
quint32 win_color(const QColor& c);
QColor qt_color(quint32 colour);

// True in a remote desktop session.
bool is_remote_desktop();
// "desktop", "rdp", "webclient" or "remoteapp".
QString desktop_kind();
// The kind that the output of the session's "query process" listing shows (steps 2 to 5 of desktop_kind).
QString desktop_kind_from_listing(const QString& output);

// Opens a file, folder or web address with the desktop's handler; an executable file is started with the eight
// parameters as its arguments (a blank parameter becomes one blank). Nothing is reported.
void shell_open(const QString& file, const QString& p1 = {}, const QString& p2 = {}, const QString& p3 = {},
                const QString& p4 = {}, const QString& p5 = {}, const QString& p6 = {}, const QString& p7 = {},
                const QString& p8 = {});
// The parameter text that shell_open builds: each parameter in double quotes, blank ones as " ", one blank apart.
QString shell_parameters(const QStringList& params);

// Starts a program (found like a shell would) in its own folder with no visible streams. `parameters` is one
// text, split at blanks (double quotes group). Elevated runs it through pkexec. Returns False
// when it did not start or when `wait` is False; with `wait`, pumps events until the program has ended or the
// application is terminating, then returns True. `owner` is not used on this platform.
bool run_wait(QWidget* owner, const QString& program, const QString& parameters, bool elevated, bool wait);
// Runs `/bin/sh -c command` in `folder` and returns its standard output and error; empty when it cannot start.
// The command must be a fixed text of the program, never built from outside data.
QString run_capture(const QString& command, const QString& folder);

// The user name of the process with every apostrophe removed; "Unknown" when it cannot be read.
QString windows_user();
// The same cleaning for a given name (empty stays "Unknown").
QString windows_user_from(const QString& raw);

// Makes the installed printer of that name (ignoring case) the process's current printer; nothing happens for an
// empty or unknown name.
void select_printer(const QString& name);
// The process's current printer name (the system default until select_printer chose one).
QString current_printer_name();

// State of a service of this computer: 1 stopped, 2 starting, 3 stopping, 4 running; 0 when it cannot be read
// or `computer` names another computer.
int service_state(const QString& computer, const QString& service);
// True when a Firebird server runs on this computer.
bool firebird_running();

// Ends at once every process of this user whose program file name or full path equals `name` (ASCII letters
// compared ignoring case). True when the last match was ended, False when none matched or ending it failed.
// When this process itself matches, the others are ended first and then this one (hard exit, code 0).
bool kill_processes(const QString& name);

// Creates the folder (not its parents) writable by every user. True only when it was created here.
bool make_shared_dir(const QString& folder);

// Counts this copy of the program in (decrement False) or out and returns the number of copies counted in;
// 0 when the counter cannot be used. The counter is per full path of the program file.
int instance_count(bool decrement);

// True when this 32-bit process runs on a 64-bit system. Throws std::runtime_error("Invalid handle") when the
// system cannot be asked.
bool is_wow64();

// Marks the application as terminating and ends the process at once with exit code 0: no destructor, clean-up,
// pending buffered write or window message runs afterwards.
[[noreturn]] void hard_exit();
