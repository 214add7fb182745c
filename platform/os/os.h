#pragma once
// The operating-system layer of both programs (Linux): single-instance locks, the running-copy counter, starting
// and waiting for programs, the process list, user and computer names, folders, the session kind, printers, and
// ending the process at once. Plain functions on the GUI thread; nothing here shows a window.
#include <QString>
#include <QStringList>
#include <QList>
#include <stdexcept>
#include <sys/types.h>

namespace os {

// ---- application ----------------------------------------------------------------------------------------------

// The application's title: QGuiApplication::applicationDisplayName() (which falls back to the application name).
QString application_title();
void set_application_title(const QString& title);

// The "application is terminating" mark that waits on outside programs look at. Set by mark_terminating()
// (hard_exit does it) and also true once Qt's application object is going down.
void mark_terminating();
bool terminating();

// Names the system's zone file in TZ when TZ is unset, before anything converts a time: without it the C library
// reads /etc/localtime again for every local time it converts (every date-time read from the database).
void settle_time_zone();

// Adds "not writable by others" to the process's umask, whatever it was started with: nothing the programs write
// is world-writable unless made so on purpose. Call first thing in main.
void restrict_umask();

// SIGTERM and SIGINT end the application's message loop (QCoreApplication::exit(0)) after marking the program as
// terminating, so an orderly shutdown runs as after a chosen exit. Call once the application object exists.
void end_loop_on_signals();
// Puts this process's handlers back in front: the Firebird client installs its own when it loads, and that one
// shuts every database attachment down before the program's shutdown could use them.
void take_end_signals();
// True once such a signal arrived.
bool end_requested();

// Ends the process at once with `code`: no destructor, atexit handler, stdio flush or window message runs.
[[noreturn]] void exit_now(int code);

// Full path of the running program file, and its folder with a trailing "/".
QString program_file();
QString program_dir();

// ---- names and folders ----------------------------------------------------------------------------------------

// Login name of the process's effective user as the system has it; empty when it cannot be read.
QString user_name();
// Name of this computer; empty when it cannot be read.
QString computer_name();
// Per-user application-data folder: $XDG_DATA_HOME, else ~/.local/share (no trailing "/").
QString app_data_dir();
// Per-user private folder for locks and counters: $XDG_RUNTIME_DIR, else <temp>/runtime-<uid> created with mode
// 0700 (and refused when another user owns it). Empty when no such folder can be had.
QString runtime_dir();
// A file name (no "/") that stands for any text, e.g. a lock name: the text with unsafe bytes escaped, or a
// prefix and a SHA-256 digest when that would be too long for a file name. Different texts give different names.
QString safe_file_name(const QString& text);
// Creates the folder (not its parents) so that every user may read, write and enter it (mode 0777, whatever the
// umask). False when it could not be created, also when it already exists.
bool make_world_writable_dir(const QString& folder);

// ---- single-instance lock -------------------------------------------------------------------------------------

// An exclusive flock on "<runtime_dir>/qvm-locks/<safe name>.lock". The kernel drops it when the process dies,
// however it dies. The descriptor is close-on-exec, so programs this process starts do not inherit the lock.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // True when this object now holds the lock for `name`; false when another holder has it or the lock file
    // cannot be opened. Names of any length and content are allowed.
    bool try_lock(const QString& name);
    void release();
    bool held() const { return fd_ >= 0; }
    QString path() const { return path_; }

private:
    int fd_ = -1;
    QString path_;
};

// ---- running-copy counter -------------------------------------------------------------------------------------

// Counts this process in (+1) or out (-1) of the counter named `name` and returns the number of running copies
// counted in, 0 when the counter file cannot be used. The counter is "<runtime_dir>/qvm-counters/<safe name>":
// one line per process ("pid start-time count"), changed under flock, so simultaneous starts are counted right;
// the lines of processes that no longer run are dropped at every change, so a copy that died without counting
// out stops counting at once.
int change_running_count(const QString& name, bool decrement);

// ---- programs -------------------------------------------------------------------------------------------------

// Resolves a program the way a shell would: a name with a "/" as given (relative to the current folder), else
// the current folder's file of that name when it is executable, else the first match on PATH. Empty when none.
QString find_program(const QString& program);

// Runs /bin/sh -c `command` (a fixed command of the program, never one built from outside data) in `folder`
// with stdout and stderr on one pipe, stdin inherited; reads until the pipe closes, waits for the end and
// returns all output decoded as UTF-8. Empty when it cannot be started.
QString capture_shell(const QString& command, const QString& folder);
// The same for an argument vector (no shell). `exit_code` gets the exit status, -1 when it did not exit.
QString capture(const QString& program, const QStringList& args, const QString& folder, int* exit_code = nullptr);

// Starts a program in the background with its standard streams on /dev/null, detached (never a zombie).
// True when it started. `pid` receives its process id when given.
bool start_detached(const QString& program, const QStringList& args, const QString& folder, qint64* pid = nullptr);

// A started child that the caller waits for while pumping events, and its owner: when the owner goes with the
// child still running (an early return, an exception) the child is killed, and either way it is reaped, so
// none is left behind as a zombie.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Kills the child when it still runs and reaps it; nothing when there is none.
    void end();
    // Leaves a running child to itself (it outlives this program, which does not wait for it).
    void release() { pid_ = -1; }

private:
    friend bool child_ended(Child& child, int* exit_code);
    pid_t pid_ = -1;
};
// Starts the program (streams on /dev/null) in `folder`; not started when pid <= 0.
Child start_child(const QString& program, const QStringList& args, const QString& folder);
// True once the child has ended (reaped); `exit_code` gets its status when given.
bool child_ended(Child& child, int* exit_code = nullptr);

// Splits a parameter text into arguments: blanks separate, double quotes group (a blank in quotes stays), ""
// inside quotes is one quote.
QStringList split_parameters(const QString& text);

// ---- processes ------------------------------------------------------------------------------------------------

struct ProcessInfo {
    pid_t pid = 0;
    QString exe;   // full path of the program file ("" when not readable)
};
// The processes of this user (the ones whose program file can be read).
QList<ProcessInfo> own_processes();
// Ends a process at once (SIGKILL). True when the signal was delivered.
bool kill_process(pid_t pid);
// True when a process whose program file name (or command name) equals `name` runs on this computer, any user.
bool process_running(const QString& name);
// The state of a systemd unit on this computer: 1 stopped, 2 start pending, 3 stop pending, 4 running; 0 when it
// cannot be read.
int unit_state(const QString& unit);

// ---- session --------------------------------------------------------------------------------------------------

// True in a remote desktop session (xrdp sets XRDP_SESSION), unless set_remote_session() decided it.
bool remote_session();
// -1 (default) detect; 0 local; 1 remote. For the settings and the tests.
void set_remote_session(int mode);

// ---- architecture ---------------------------------------------------------------------------------------------

// True when this process is 32-bit and the kernel is 64-bit. Throws std::runtime_error("Invalid handle") when
// the kernel cannot be asked.
bool is_32bit_on_64bit();

}  // namespace os
