#include "intake.h"
#include "common/qvmclock.h"

#include "common/CLogDisk.h"
#include "platform/os/os.h"
#include "platform/print/printing.h"
#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"
#include "common/reentry_guard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intake {

namespace {

QString kind_name(printout::printout_kind kind)
{
    return kind == printout::printout_kind::efood ? QStringLiteral("efood") : QStringLiteral("deliveras");
}

QString what_of(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// An open descriptor closed on every way out.
struct fd_guard {
    int fd = -1;
    ~fd_guard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// True when some process holds a lock on the file that keeps readers out: its writer is not done with it.
bool locked_by_writer(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
        return true;
    return false;
}

// The whole file from an open descriptor; false on a read error.
bool read_all(int fd, QByteArray& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

QString resolve_path(const QString& program_folder, const QString& path)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return {};
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    return QDir::cleanPath(QDir(program_folder.isEmpty() ? QDir::currentPath() : program_folder).filePath(p));
}

std::function<void(const QString&)> disk_log(TLogDisk* log_disk, const QString& user)
{
    return [log_disk, user](const QString& line) {
        if (!log_disk) {
            qWarning().noquote() << line;
            return;
        }
        try {
            log_disk->Log(user + QLatin1Char('|') + line);
        } catch (const std::exception& e) {
            qWarning().noquote() << line << "(log not written:" << what_of(e) << ")";
        }
    };
}

printout_intake::printout_intake(intake_callbacks callbacks) : cb_(std::move(callbacks)) {}

void printout_intake::log(const QString& line) const
{
    if (cb_.log) {
        try {
            cb_.log(line);
            return;
        } catch (...) {
        }
    }
    qWarning().noquote() << line;
}

void printout_intake::show() const
{
    if (!cb_.show_lines)
        return;
    try {
        cb_.show_lines(lines_);
    } catch (const std::exception& e) {
        log(QStringLiteral("printout|the list cannot be shown: %1").arg(what_of(e)));
    } catch (...) {
        log(QStringLiteral("printout|the list cannot be shown"));
    }
}

std::optional<printout_intake::identity> printout_intake::stat_file(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    identity id;
    id.size = st.st_size;
    id.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.inode = st.st_ino;
    id.device = st.st_dev;
    return id;
}

file_step printout_intake::intake_tick(const intake_settings& settings)
{
    const reentry_guard guard(busy_);
    if (!guard)
        return file_step::busy;

    const QString path = resolve_path(settings.program_folder, settings.file);
    const std::optional<identity> seen = stat_file(path);
    if (!seen) {
        pending_.reset();
        if (undeletable_ && undeletable_->path == path)
            undeletable_.reset();
        return file_step::no_file;
    }
    // The file that could not be deleted, as it was when it was taken, is not handled twice.
    if (undeletable_ && undeletable_->path == path && undeletable_->id == *seen) {
        pending_.reset();
        return file_step::unchanged;
    }
    // A file is taken once it stays the same from one tick to the next: its writer has finished.
    if (!pending_ || pending_path_ != path || *pending_ != *seen) {
        pending_ = seen;
        pending_path_ = path;
        return file_step::waiting;
    }

    fd_guard f;
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const QString key = path + QLatin1Char('|') + QString::number(seen->size) + QLatin1Char('|')
        + QString::number(seen->mtime_ns);
    auto unreadable = [&](const QString& reason) {
        if (unreadable_logged_ != key) {
            unreadable_logged_ = key;
            log(QStringLiteral("printout|%1|cannot be read: %2|tried again on the next tick").arg(path, reason));
        }
        return file_step::unreadable;
    };
    if (f.fd < 0)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    if (locked_by_writer(f.fd))
        return file_step::waiting;
    QByteArray bytes;
    if (!read_all(f.fd, bytes))
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    // Changed while it was read: take it once it is still again.
    const std::optional<identity> after = stat_file(path);
    if (!after || *after != *seen || bytes.size() != seen->size) {
        pending_ = after;
        return file_step::waiting;
    }
    ::close(f.fd);
    f.fd = -1;
    pending_.reset();
    unreadable_logged_.clear();

    printout::text_encoding enc = printout::text_encoding::ansi;
    lines_ = printout::split_lines(printout::decode_text(bytes, &enc));
    encoding_ = enc;
    ++takes_;
    show();

    QFile doomed(path);
    const std::optional<identity> before_delete = stat_file(path);
    if (!before_delete || *before_delete != *seen) {
        // Its writer has put the next printout there since it was read: that one is taken on a later tick.
        undeletable_.reset();
    } else if (doomed.remove()) {
        undeletable_.reset();
    } else {
        undeletable_ = kept_file{path, *seen};
        log(QStringLiteral("printout|%1|cannot be deleted: %2|taken again once it changes")
                .arg(path, doomed.errorString()));
    }

    if (!printout::printout_accepted(lines_)) {
        QString why;
        if (bytes.isEmpty())
            why = QStringLiteral("empty file");
        else if (lines_.size() < 10)
            why = QStringLiteral("%1 lines, fewer than 10").arg(lines_.size());
        else
            why = QStringLiteral("blank text");
        log(QStringLiteral("printout|%1|%2|shown, not printed or parsed").arg(path, why));
        return file_step::not_accepted;
    }

    print(settings, path);
    parse(settings, path);
    return file_step::handled;
}

void printout_intake::print(const intake_settings& settings, const QString& path)
{
    const QString name = settings.printer_name;
    if (is_blank(name))
        return;
    try {
        if (printing::current_printer().compare(name, Qt::CaseInsensitive) != 0)
            printing::select_printer(name);
        printing::print_text(lines_.join(QLatin1Char('\n')), QFont(QStringLiteral("Tahoma"), 8), QString());
    } catch (const std::exception& e) {
        log(QStringLiteral("printout|%1|not printed on %2: %3|parsed all the same").arg(path, name, what_of(e)));
    } catch (...) {
        log(QStringLiteral("printout|%1|not printed on %2|parsed all the same").arg(path, name));
    }
}

void printout_intake::parse(const intake_settings& settings, const QString& path)
{
    if (cb_.before_parse) {
        try {
            cb_.before_parse();
        } catch (const std::exception& e) {
            log(QStringLiteral("printout|%1|staging tables not refreshed: %2").arg(path, what_of(e)));
        } catch (...) {
            log(QStringLiteral("printout|%1|staging tables not refreshed").arg(path));
        }
    }
    bool parsed = false;
    if (printout::is_efood_printout(printout::list_text(lines_))) {
        run_parser(settings, printout::printout_kind::efood);
        parsed = true;
    }
    // The deliveras test reads the text as the efood parser left it.
    if (printout::is_deliveras_printout(printout::list_text(lines_))) {
        run_parser(settings, printout::printout_kind::deliveras);
        parsed = true;
    }
    if (!parsed)
        log(QStringLiteral("printout|%1|%2 lines of neither the efood nor the deliveras layout|not parsed")
                .arg(path)
                .arg(lines_.size()));
}

void printout_intake::run_parser(const intake_settings& settings, printout::printout_kind kind)
{
    const QString name = kind_name(kind);
    const QDateTime now = qvmclock::now();
    const QString copy = printout::copy_path(settings.program_folder, kind, now);
    QString error;
    // The copy is the record of the printout; an order is not given up for a missing "logs/" folder.
    if (!printout::save_copy(settings.program_folder, kind, lines_, encoding_, now, &error))
        log(QStringLiteral("%1|copy not written: %2|parsed all the same").arg(name, error));

    printout::parse_result result;
    try {
        result = kind == printout::printout_kind::efood
            ? printout::connector_efood(lines_, settings.payments)
            : printout::connector_deliveras(lines_, settings.payments);
    } catch (const std::exception& e) {
        log(QStringLiteral("%1|parser failed: %2|nothing staged, printout in %3").arg(name, what_of(e), copy));
        return;
    } catch (...) {
        log(QStringLiteral("%1|parser failed|nothing staged, printout in %2").arg(name, copy));
        return;
    }
    lines_ = result.lines;
    show();

    if (!result.staged) {
        log(QStringLiteral("%1|nothing staged: %2|printout in %3").arg(name, result.error, copy));
        return;
    }
    const QString order_id = printout::value_of(result.order.row, QStringLiteral("id")).toString();
    if (!cb_.stage) {
        log(QStringLiteral("%1|order %2 not staged: no staging|printout in %3").arg(name, order_id, copy));
        return;
    }
    try {
        cb_.stage(result.order, kind);
    } catch (const std::exception& e) {
        log(QStringLiteral("%1|order %2 not staged: %3|printout in %4").arg(name, order_id, what_of(e), copy));
        return;
    } catch (...) {
        log(QStringLiteral("%1|order %2 not staged|printout in %3").arg(name, order_id, copy));
        return;
    }
    log(QStringLiteral("%1|order %2 staged with %3 lines").arg(name, order_id).arg(result.order.lines.size()));
}

pdf_step printout_intake::pdf_tick(const intake_settings& settings)
{
    const reentry_guard guard(pdf_busy_);
    if (!guard)
        return pdf_step::busy;
    const QString pdf = resolve_path(settings.program_folder, settings.pdffile);
    const QString text = resolve_path(settings.program_folder, settings.file);
    const std::optional<identity> seen = stat_file(pdf);
    if (!seen || text.isEmpty()) {
        pdf_pending_.reset();
        return pdf_step::no_pdf;
    }
    // A waiting printout is taken first.
    if (QFileInfo::exists(text))
        return pdf_step::waiting;
    const QString key = pdf + QLatin1Char('|') + QString::number(seen->size) + QLatin1Char('|')
        + QString::number(seen->mtime_ns) + QLatin1Char('|') + QString::number(seen->inode);
    if (key == pdf_failed_)
        return pdf_step::failed_before;
    const QString folder = settings.program_folder.isEmpty() ? QDir::currentPath() : settings.program_folder;
    const QString converter = QDir(folder).filePath(QString::fromLatin1(converter_name));
    const QFileInfo cfi(converter);
    if (!cfi.isFile() || !cfi.isExecutable()) {
        if (pdf_logged_ != key) {
            pdf_logged_ = key;
            log(QStringLiteral("pdf|%1|the converter %2 is missing|PDF kept").arg(pdf, converter));
        }
        return pdf_step::no_converter;
    }
    if (!pdf_pending_ || pdf_pending_path_ != pdf || *pdf_pending_ != *seen) {
        pdf_pending_ = seen;
        pdf_pending_path_ = pdf;
        return pdf_step::waiting;
    }
    pdf_pending_.reset();

    const quint64 takes_before = takes_;
    os::Child child = os::start_child(converter, {pdf, text}, folder);
    if (!child.started()) {
        pdf_failed_ = key;
        log(QStringLiteral("pdf|%1|the converter %2 cannot be started|PDF kept, tried again once it changes")
                .arg(pdf, converter));
        return pdf_step::failed;
    }
    int code = -1;
    while (!os::child_ended(child, &code)) {
        if (app_terminating()) {
            log(QStringLiteral("pdf|%1|the program is ending: conversion not waited for|PDF kept").arg(pdf));
            return pdf_step::failed;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }

    // The file watch may have taken the text file already, inside the wait.
    const bool wrote = QFileInfo::exists(text) || takes_ != takes_before;
    if (code != 0 || !wrote) {
        pdf_failed_ = key;
        log(QStringLiteral("pdf|%1|not converted (the converter ended with code %2%3)|PDF kept, tried again "
                           "once it changes")
                .arg(pdf)
                .arg(code)
                .arg(code == 0 ? QStringLiteral(", no text file") : QString()));
        return pdf_step::failed;
    }
    QFile done(pdf);
    if (!done.remove()) {
        // Left in place it would be converted again on every tick.
        pdf_failed_ = key;
        log(QStringLiteral("pdf|%1|converted to %2 but cannot be deleted: %3|not converted again until it changes")
                .arg(pdf, text, done.errorString()));
        return pdf_step::converted;
    }
    log(QStringLiteral("pdf|%1|converted to %2").arg(pdf, text));
    return pdf_step::converted;
}

bool printout_intake::save_preview(const QString& program_folder)
{
    const QString path = resolve_path(program_folder, QStringLiteral("preview.txt"));
    QString error;
    if (printout::save_lines(path, lines_, encoding_, &error))
        return true;
    log(QStringLiteral("preview|not written: %1").arg(error));
    return false;
}

} // namespace intake
