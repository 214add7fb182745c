#pragma once
// The connector's printout intake, apart from the window: the file watch of the printout text file, its print
// job, the hand-over to the parsers that its words select, "preview.txt", and the PDF route through the
// converter "ptcmd" of the program folder.
//
// No printout is given up before its orders are staged. A printout that is taken is first moved into the
// program folder's "spool/" (one rename, synced; a copy when the file lies on another file system), printed,
// and renamed there as printed; then parsed and staged with its mark in one staging transaction, and only
// then removed. A printout whose staging fails stays in the spool and is tried again every 5 s; at start
// the spool left by an earlier run is worked first (staged already: removed; printed already: not printed
// again). A printout that gives no order moves on to "rejected/" and is told of once; give_back() puts what is
// there back into the spool.
//
// The window keeps one printout_intake and calls intake_tick() from its `check_file` timer and pdf_tick() from
// its `pdfTimer` timer, passing the current texts of its edit boxes each time. Nothing here throws: every
// failure ends up as one log line, and the intake goes on with the next printout.
#include "connector/core/parsers.h"
#include "connector/core/printout_text.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TLogDisk;

namespace intake {

// What a tick reads from the window: the data module's `cur` and the edit boxes.
struct intake_settings {
    QString program_folder;    // relative paths resolve here; the converter and "spool/" are here
    QString file;              // `file_`: the printout text file (default "print.prn"); blank: no watch
    QString pdffile;           // `pdffile`: the PDF printout; blank: no PDF route
    QString printer_name;      // `printer_name`: blank prints nothing
    printout::payment_ids payments;
};

// A printout that gave no order: kept in "rejected/" until the user gives it back or removes it.
struct rejected_printout {
    QString kept;          // the printout as it came, in "rejected/"; empty when it could not be kept there
    QStringList copies;    // its copies under "logs/", one per parser that read it
    QString reason;        // why no order was staged
};

// One order a printout gave, with the parser that found it.
struct parsed_order {
    printout::printout_kind kind;
    printout::staged_order order;
};

struct intake_callbacks {
    // Re-runs the staging queries; called once per printout, before its parsers run.
    std::function<void()> before_parse;
    // Writes the orders of one printout and its mark into the staging tables, as one transaction. Throws
    // when it could not: then nothing of it is staged, and the printout is tried again later.
    std::function<void(const QList<parsed_order>& orders, const QString& mark)> stage;
    // True when a printout of that mark was staged already (a run that stopped before it removed the
    // printout from the spool). Throws when the staging database cannot tell.
    std::function<bool(const QString& mark)> staged_already;
    // The printout of that mark is gone from the spool: its mark is no longer needed.
    std::function<void(const QString& mark)> forget;
    // At start: every mark but these (the spooled printouts') names a printout that is gone, left by a run that
    // stopped between removing a printout and its mark. Throws when the staging database cannot be used.
    std::function<void(const QStringList& kept)> forget_others;
    // The printout list changed (a new printout, or a parser normalised it): show these lines.
    std::function<void(const QStringList& lines)> show_lines;
    // One log line, fields separated by "|". Unset: qWarning.
    std::function<void(const QString& line)> log;
    // Printouts are held back (the text says why), told once; an empty text: they are staged again.
    std::function<void(const QString& text)> alert;
    // A printout gave no order (once per printout taken).
    std::function<void(const rejected_printout& printout)> rejected;
};

// What one file-watch tick did.
enum class file_step {
    no_file,        // nothing at the path (or no path), and nothing in the spool
    waiting,        // a file that is new, still changing, still open for writing or unfinished: taken later
    unreadable,     // it could not be read; tried again on the next tick
    unchanged,      // the file that could not be removed, still as it was taken: not handled twice
    not_a_file,     // a link, folder or other non-file at the path: left alone
    set_aside,      // a file over the size limit: moved unread into "logs/"
    not_accepted,   // taken and shown, but blank or fewer than 10 lines: neither printed nor parsed
    rejected,       // taken and printed, but no parser gave an order from it: kept in "rejected/"
    handled,        // taken, printed when a printer is set, parsed and its orders staged
    held,           // its orders (or an earlier printout's) could not be staged: kept in the spool
    busy,           // called again while a tick runs (from a wait inside it): nothing done
};

// What one PDF tick did.
enum class pdf_step {
    no_pdf,         // no PDF at the path (or no path)
    waiting,        // a printout text file is waiting, or the PDF is new or still changing
    no_converter,   // no executable "ptcmd" in the program folder
    failed_before,  // this PDF failed to convert already; it is tried again only once it changes
    converted,      // the converter wrote the text file; the PDF is deleted
    failed,         // the converter failed; the PDF is kept
    busy,           // called again while a conversion runs
};

// The converter's file name in the program folder.
inline constexpr const char* converter_name = "ptcmd";
// The spool folder in the program folder.
inline constexpr const char* spool_folder = "spool";
// Where printouts that gave no order are kept, in the program folder.
inline constexpr const char* rejected_folder = "rejected";
// A printout file larger than this is no printout (a real one is a few KB): it is set aside unread.
inline constexpr qint64 max_printout_bytes = 4 * 1024 * 1024;
// A printout that reads as unfinished (too short, or an order without its closing part: printout_complete) is
// waited for while it keeps changing, and taken as it is once it has stayed the same this long.
inline constexpr qint64 unfinished_wait_ms = 30000;
// How long a printout whose staging failed waits before it is tried again.
inline constexpr qint64 staging_retry_ms = 5000;

class printout_intake {
public:
    explicit printout_intake(intake_callbacks callbacks = {});

    // One tick of the file watch (`check_file`, every 200 ms).
    file_step intake_tick(const intake_settings& settings);
    // One tick of the PDF conversion (`pdfTimer`, every 200 ms). While the converter runs it handles the
    // application's events, so the program's other timers (this intake's file watch too) keep running.
    pdf_step pdf_tick(const intake_settings& settings);

    // The list `prox_print`: the last printout taken, as the parsers left it, and the encoding it was read in.
    const QStringList& lines() const { return lines_; }
    printout::text_encoding encoding() const { return encoding_; }
    // Printouts in the spool that are not staged yet.
    int spooled() const { return int(spool_.size()); }

    // The printouts kept in "rejected/" (their paths, oldest first).
    QStringList rejected_files(const QString& program_folder) const;
    // Gives every printout of "rejected/" back to the intake: they are staged on the next tick (not printed
    // again). The number given back.
    int give_back(const intake_settings& settings);

    // The click on the list: its lines to "preview.txt" in the program folder, in the printout's encoding,
    // replacing the file. False (and a log line) when it cannot be written.
    bool save_preview(const QString& program_folder);

private:
    struct identity {
        qint64 size = -1;
        qint64 mtime_ns = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const identity&) const = default;
    };
    static std::optional<identity> stat_file(const QString& path);

    // One printout in the spool: its mark is its name without the state suffix.
    struct spooled_printout {
        QString mark;
        bool printed = false;
        bool from_before = false;   // found at start, or its staging failed once: it may be staged already
    };

    void log(const QString& line) const;
    void log_once(const QString& key, const QString& line);
    void forget_odd(const QString& path);
    void show() const;
    void alert(const QString& text);

    file_step take_file(const intake_settings& settings, const QString& path);
    file_step set_aside(const intake_settings& settings, const QString& path, const identity& seen);
    std::optional<spooled_printout> move_to_spool(const intake_settings& settings, const QString& path,
                                                  const identity& seen, const QByteArray& bytes);
    void load_spool(const intake_settings& settings);
    file_step work_spool(const intake_settings& settings);
    // The spool entry's file, and its bytes read into the list; false when it cannot be read.
    QString spool_path(const intake_settings& settings, const spooled_printout& p) const;
    bool read_spooled(const intake_settings& settings, const spooled_printout& p);
    void print(const intake_settings& settings, const QString& what);
    void mark_printed(const intake_settings& settings, spooled_printout& p);
    // The orders of the printout in the list; `reasons` and `copies` get why a parser gave none and the copies
    // written.
    QList<parsed_order> parse(const intake_settings& settings, const QString& what, bool write_copies,
                              QStringList& reasons, QStringList& copies);
    std::optional<printout::parse_result> run_parser(const intake_settings& settings, printout::printout_kind kind,
                                                     const QString& what, bool write_copy, QStringList& reasons,
                                                     QStringList& copies);
    // Moves a spooled printout that gave no order into "rejected/" and tells of it.
    void reject(const intake_settings& settings, const spooled_printout& p, const QStringList& reasons,
                const QStringList& copies);
    void remove_spooled(const intake_settings& settings, const spooled_printout& p);

    intake_callbacks cb_;
    QStringList lines_;
    printout::text_encoding encoding_ = printout::text_encoding::ansi;

    bool busy_ = false;
    quint64 takes_ = 0;                      // printout files taken so far
    QString pending_path_;                   // the file seen on the last tick, not taken yet
    std::optional<identity> pending_;
    QDateTime pending_since_;                // when the file was first seen as it is now
    QString unreadable_logged_;              // the file whose read failure was logged (path + identity)
    struct kept_file {                       // a taken file that could not be removed
        QString path;
        identity id;
    };
    std::optional<kept_file> undeletable_;
    QSet<QString> logged_;                   // conditions logged once until they change

    QString spool_loaded_for_;               // the program folder whose spool was read at start
    QList<spooled_printout> spool_;          // oldest first
    QSet<QString> copied_;                   // marks whose copies under "logs/" are written
    QDateTime retry_at_;                     // no staging before then (after a failure)
    QString alerted_;                        // the condition the user was told of
    quint64 spool_counter_ = 0;

    bool pdf_busy_ = false;
    QString pdf_pending_path_;
    std::optional<identity> pdf_pending_;
    QString pdf_failed_;                     // path + identity of a PDF that failed (or could not be deleted)
    QString pdf_logged_;                     // path + identity whose "converter missing" was logged
};

// The path of a setting: an absolute path as it is, a relative one under the program folder; empty for a
// blank setting.
QString resolve_path(const QString& program_folder, const QString& path);

// True when some process of this computer that we may look at holds the file open for writing.
bool open_for_writing(const QString& path);
// The same found by looking at the open files of every process, where the kernel's own answer is not given.
bool open_for_writing_by_scan(const QString& path);

// A log callback that writes through the disk log: user + "|" + line. A failed write goes to qWarning.
// Without a log component the lines go to qWarning.
std::function<void(const QString&)> disk_log(TLogDisk* log_disk, const QString& user = {});

// "EF 9001": the delivery service's code and its order number, as log lines name an order.
QString order_name(const printout::staged_order& order);

} // namespace intake
