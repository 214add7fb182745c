#pragma once
// The connector's printout intake, apart from the window: the file watch of the printout text file, its print
// job, the hand-over to the parsers that its words select, "preview.txt", and the PDF route through the
// converter "ptcmd" of the program folder.
//
// The window keeps one printout_intake and calls intake_tick() from its `check_file` timer and pdf_tick() from
// its `pdfTimer` timer, passing the current texts of its edit boxes each time. Nothing here throws: every
// failure ends up as one log line, and the intake goes on with the next printout.
#include "parsers.h"
#include "printout_text.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TLogDisk;

namespace intake {

// What a tick reads from the window: the data module's `cur` and the edit boxes.
struct intake_settings {
    QString program_folder;    // relative paths resolve here; the converter is looked for here
    QString file;              // `file_`: the printout text file (default "print.prn"); blank: no watch
    QString pdffile;           // `pdffile`: the PDF printout; blank: no PDF route
    QString printer_name;      // `printer_name`: blank prints nothing
    printout::payment_ids payments;
};

struct intake_callbacks {
    // Re-runs the staging queries; called once per accepted printout, before its parsers run.
    std::function<void()> before_parse;
    // Writes one parsed order into the staging tables. May throw: the intake logs the failure and goes on.
    std::function<void(const printout::staged_order& order, printout::printout_kind kind)> stage;
    // The printout list changed (a new printout, or a parser normalised it): show these lines.
    std::function<void(const QStringList& lines)> show_lines;
    // One log line, fields separated by "|". Unset: qWarning.
    std::function<void(const QString& line)> log;
};

// What one file-watch tick did.
enum class file_step {
    no_file,        // nothing at the path (or no path)
    waiting,        // a file that is new, still changing or locked by its writer: taken on a later tick
    unreadable,     // it could not be read; tried again on the next tick
    unchanged,      // the file that could not be deleted, still as it was taken: not handled twice
    not_accepted,   // taken and shown, but blank or fewer than 10 lines: neither printed nor parsed
    handled,        // taken, printed when a printer is set, parsed by the parsers its words select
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

    void log(const QString& line) const;
    void show() const;
    void print(const intake_settings& settings, const QString& path);
    void parse(const intake_settings& settings, const QString& path);
    void run_parser(const intake_settings& settings, printout::printout_kind kind);

    intake_callbacks cb_;
    QStringList lines_;
    printout::text_encoding encoding_ = printout::text_encoding::ansi;

    bool busy_ = false;
    quint64 takes_ = 0;                      // printout files taken so far
    QString pending_path_;                   // the file seen on the last tick, not taken yet
    std::optional<identity> pending_;
    QString unreadable_logged_;              // the file whose read failure was logged (path + identity)
    struct kept_file {                       // a taken file that could not be deleted
        QString path;
        identity id;
    };
    std::optional<kept_file> undeletable_;

    bool pdf_busy_ = false;
    QString pdf_pending_path_;
    std::optional<identity> pdf_pending_;
    QString pdf_failed_;                     // path + identity of a PDF that failed (or could not be deleted)
    QString pdf_logged_;                     // path + identity whose "converter missing" was logged
};

// The path of a setting: an absolute path as it is, a relative one under the program folder; empty for a
// blank setting.
QString resolve_path(const QString& program_folder, const QString& path);

// A log callback that writes through the disk log: user + "|" + line. A failed write goes to qWarning.
// Without a log component the lines go to qWarning.
std::function<void(const QString&)> disk_log(TLogDisk* log_disk, const QString& user = {});

} // namespace intake
