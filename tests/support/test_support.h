#pragma once
// Small helpers shared by every test binary.
#include "tests/support/wait.h"

#include <QString>
#include <QStringList>
#include <QByteArray>
#include <QList>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

class QProcess;

// Texts in test failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kntest {
// Makes the program `p` starts next end (SIGKILL) when the test process ends, however it ends (a timeout, Ctrl+C,
// SIGKILL), so no server of a test outlives it. Call it from the thread that starts the program and outlives it:
// the kernel sends the signal when that thread ends.
void end_with_test(QProcess& p);
// The source tree (schemas, fixtures) and the build tree (programs).
QString sourceDir();
QString buildDir();
// The shipped ticket templates copied into "forms/templates/" of a program folder (its path ending in '/'), as an
// installation puts them there (replacing those there); false when one cannot be copied.
bool copy_shipped_templates(const QString& program_folder);
// Whole-file helpers for byte-exact checks.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// Writes the file beside `path` and moves it into place, as a printing program hands its file over whole. A file
// still at the path is replaced when `replace`, else the test fails.
void hand_over(const QString& path, const QByteArray& bytes, bool replace = false);
// A PDF holding the lines as text (DejaVu Sans 9 pt), as a delivery service's printout may come: one page, or a
// new page before each line of `page_starts` (counted from 0).
void write_pdf(const QString& path, const QStringList& lines, const QList<int>& page_starts = {});
// Runs a program (argument vector) and returns its standard output; fails the test when it does not end
// within a minute, or when it fails and no exit_code is asked for.
QByteArray run(const QString& program, const QStringList& args, int* exit_code = nullptr);
// The text of a PDF file through poppler's pdftotext (layout kept).
QString pdf_text(const QString& pdf);
// Values of pdfinfo ("Pages", "Creator", "PDF version", "Page size").
QString pdf_info(const QString& pdf, const QString& key);
// Runs /usr/bin/python3 with the script and arguments; its standard output.
QString python(const QString& script, const QStringList& args = {});
// Barcodes that zbarimg finds in a picture ("CODE-128:...", one a line).
QString zbar(const QString& picture);

// Ends the process, saying what it waited for, when the scope is not over within `seconds`: a call that hangs
// fails its test at once instead of holding it until the suite's own time runs out.
class Watchdog {
public:
    Watchdog(int seconds, const char* what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};
}
