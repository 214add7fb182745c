#pragma once
// Printers by name and print jobs on them.
//
// Printers are the CUPS destinations (printers and classes), named and compared ignoring case. The process has one
// current printer, the system default at first, changed by select_printer. The scheduler is asked through a
// connection that waits about two seconds for each answer; one that does not answer (hung or stopped) is a
// printer fault, and is not asked again for ten seconds.
//
// Print to PDF: with the environment variable KN_PRINT_TO_PDF=<folder>, every print job goes to a new PDF file in
// that folder instead of a printer (the folder is created when missing). The file name is the job's time stamp,
// a sequence number and the printer's name: "yyyyMMdd_hhmmsszzz_NNNN_<printer>.pdf" (characters that cannot
// stand in a file name become "_"); an existing file is never overwritten, and a file appears only once its
// job is complete (it is written as a hidden ".job_*.part" file first). In this mode the printer list is the
// installed printers followed by the names listed in "<folder>/printers.txt" (one per line, UTF-8), or the one
// name "PDF" when both are empty, so tests and the demo can name printers that this computer does not have.
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class QPrinter;

namespace printing {

class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder of KN_PRINT_TO_PDF, or empty when jobs go to real printers.
QString pdf_folder();

QStringList printers();                    // the system's printer list, in its order
int printer_index(const QString& name);    // position in printers(), ignoring case; -1 when not installed
// Why the last reading of the printer list could not ask the print server (it does not answer, it cannot be
// reached); empty when it answered. A printer missing from the list while this is said may well be installed.
QString printer_list_fault();
QString default_printer();                 // the system default, else the first printer, else empty

QString current_printer();                 // the current printer's name (empty when there is none)
// Makes the installed printer of that name (ignoring case) current; nothing for an empty or unknown name.
bool select_printer(const QString& name);
bool select_printer_index(int index);      // by position in printers()

// For a scope, the printer list and the system default as read once at its start: printers() and every lookup by
// name or position answer from that reading instead of asking CUPS each time (a local CUPS answers in about 2 ms,
// and a burst of jobs to several printers looks them up dozens of times). Scopes nest; a printer added or removed
// meanwhile is seen once the outermost scope has ended.
class PrinterListScope {
public:
    PrinterListScope();
    ~PrinterListScope();
    PrinterListScope(const PrinterListScope&) = delete;
    PrinterListScope& operator=(const PrinterListScope&) = delete;
};

// One print job named `title` on the named printer: paint on printer(), end the painter, then finish().
// In PDF mode the job is written under a hidden name and finish() puts it into the folder under its final name
// (returned), so the folder never shows half a job; a job dropped unfinished (an error) leaves no file.
// On a printer the job is drawn into a temporary PDF file and finish() hands it to CUPS, which answers with the
// job's id or says why it refuses (the queue rejects jobs or is gone, the scheduler does not answer): a job
// counts as printed only once the scheduler has taken it. Throws PrintError when the printer cannot take a job.
class Job {
public:
    Job(const QString& name, const QString& title);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    QPrinter* printer() const { return printer_.get(); }
    QString finish();

private:
    std::unique_ptr<QPrinter> printer_;
    QString folder_, name_, uri_, part_, title_;
    bool to_cups_ = false;
};
std::unique_ptr<Job> open_job(const QString& name, const QString& title = {});

// Prints plain text as one job on the current printer: lines wrapped at the page width, as many pages as needed.
void print_text(const QString& text, const QFont& font, const QString& title = {});
// Prints a bitmap as one job on the current printer, its top-left corner at (x, y) device pixels, scaled so
// that it keeps its screen size (its pixels times printer dpi / screen dpi); what falls off the page is cut.
void print_image(const QImage& image, int x = 0, int y = 0, const QString& title = {});

// Prints the top `height` rows of a bitmap as one job on the current printer, at the scale of print_image, on as
// many pages as they need: a page ends at the last of `breaks` (rows where a page may end, such as the ends of
// text lines) that falls on it, else where the page ends. On a roll (paper no wider than 120 mm) the job is one
// page as tall as those rows.
void print_image_pages(const QImage& image, int height, const QList<int>& breaks, const QString& title = {});

// The id that the scheduler gave the last job it took (finish), 0 when it took none since the last call (PDF
// mode, or a failure); the call clears it.
int take_last_job();

// What the scheduler says of a job it took: still to print (queued, held, printing, stopped), printed, aborted
// or canceled, or no longer known (its history purged: it counts as printed). `why` says the state in words
// ("queued", "held", "printing", "stopped", "printed", "aborted", "canceled"), with the server's reasons.
// Throws PrintError when the print server cannot be asked.
struct job_status {
    enum state_t { waiting, completed, failed, gone } state = waiting;
    QString why;
};
job_status job_state(int id);

// The file of the last job written in PDF mode (empty before the first).
QString last_pdf_file();

}  // namespace printing
