#include "platform/print/printing.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextDocument>
#include <QTemporaryFile>
#include <QTextOption>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <utility>

namespace printing {
namespace {

QString& selected()
{
    static QString name;
    return name;
}

QString& last_pdf()
{
    static QString path;
    return path;
}

int& sequence()
{
    static int n = 0;
    return n;
}

QString file_safe(const QString& name)
{
    QString out;
    for (QChar c : name)
        out += (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : QChar(u'_');
    return out.isEmpty() ? QStringLiteral("printer") : out;
}

// A PDF job is written under a hidden name of its own and published under its final name only once it is
// complete, so a reader of the folder never sees half a job; the final name is taken without replacing any file,
// also against another process publishing at the same moment.
QString part_file(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw PrintError("cannot create the PDF folder " + folder.toStdString());
    QTemporaryFile part(QDir(folder).filePath(QStringLiteral(".job_XXXXXX.part")));
    part.setAutoRemove(false);
    if (!part.open())
        throw PrintError("cannot write in " + folder.toStdString() + ": " + part.errorString().toStdString());
    return part.fileName();
}

QString publish_pdf(const QString& part, const QString& folder, const QString& printer)
{
    const QByteArray from = QFile::encodeName(part);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmsszzz"));
    for (int tries = 0; tries < 100000; ++tries) {
        const int n = ++sequence();
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1_%2_%3.pdf").arg(stamp).arg(n, 4, 10, QChar(u'0')).arg(file_safe(printer)));
        const QByteArray to = QFile::encodeName(path);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            break;
        // A file system without no-replace renames: a hard link fails as well when the name is taken.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    const std::string why = std::strerror(errno);
    ::unlink(from.constData());
    throw PrintError("cannot put the PDF job into " + folder.toStdString() + ": " + why);
}

int screen_dpi_x()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInchX()) : 96;
}

int screen_dpi_y()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInchY()) : 96;
}

// What the system lists: its printers, then in PDF mode the names of "printers.txt".
QStringList read_printers()
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    const QString folder = pdf_folder();
    if (folder.isEmpty())
        return names;
    QFile list(QDir(folder).filePath(QStringLiteral("printers.txt")));
    if (list.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n')) {
            const QString name = line.trimmed();
            if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
                names << name;
        }
    }
    if (names.isEmpty())
        names << QStringLiteral("PDF");
    return names;
}

// The reading that the open PrinterListScopes hold, each part read when first asked for.
struct held_reading {
    int depth = 0;
    std::optional<QStringList> names;
    std::optional<QString> system_default;
};

held_reading& held()
{
    static held_reading h;
    return h;
}

QString system_default_printer()
{
    held_reading& h = held();
    if (h.depth == 0)
        return QPrinterInfo::defaultPrinterName();
    if (!h.system_default)
        h.system_default = QPrinterInfo::defaultPrinterName();
    return *h.system_default;
}

QString cups_error()
{
    const char* why = cupsLastErrorString();
    return why && *why ? QString::fromUtf8(why) : QStringLiteral("error %1").arg(int(cupsLastError()));
}

}  // namespace

PrinterListScope::PrinterListScope() { ++held().depth; }

PrinterListScope::~PrinterListScope()
{
    held_reading& h = held();
    if (--h.depth == 0)
        h = held_reading();
}

QString pdf_folder() { return qEnvironmentVariable("KN_PRINT_TO_PDF"); }

QStringList printers()
{
    held_reading& h = held();
    if (h.depth == 0)
        return read_printers();
    if (!h.names)
        h.names = read_printers();
    return *h.names;
}

int printer_index(const QString& name)
{
    if (name.isEmpty())
        return -1;
    const QStringList names = printers();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString default_printer()
{
    const QStringList names = printers();
    const QString system = system_default_printer();
    for (const QString& n : names)
        if (!system.isEmpty() && n.compare(system, Qt::CaseInsensitive) == 0)
            return n;
    return names.value(0);
}

QString current_printer()
{
    // A selection whose printer has gone falls back to the default, as a fresh process would start.
    const int i = printer_index(selected());
    return i >= 0 ? printers().at(i) : default_printer();
}

bool select_printer(const QString& name)
{
    const int i = printer_index(name);
    if (i < 0)
        return false;
    selected() = printers().at(i);
    return true;
}

bool select_printer_index(int index)
{
    const QStringList names = printers();
    if (index < 0 || index >= names.size())
        return false;
    selected() = names.at(index);
    return true;
}

Job::Job(const QString& name, const QString& title) : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    printer_->setCreator(QStringLiteral("OVTA"));
    printer_->setDocName(title);
    folder_ = pdf_folder();
    if (!folder_.isEmpty()) {
        name_ = name;
        part_ = part_file(folder_);
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(part_);
        return;
    }
    if (name.isEmpty())
        throw PrintError("no printer");
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (!dest)
        throw PrintError(("printer not available: " + name + " (" + cups_error() + ")").toStdString());
    name_ = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    part_ = part_file(QDir::tempPath());
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(part_);
    // The page the queue prints on by default; a caller may set its own layout.
    const QPrinterInfo info = QPrinterInfo::printerInfo(name_);
    if (!info.isNull() && info.defaultPageSize().isValid())
        printer_->setPageSize(info.defaultPageSize());
    title_ = title;
    to_cups_ = true;
}

Job::~Job()
{
    // A job that was not finished leaves nothing behind.
    printer_.reset();
    if (!part_.isEmpty())
        QFile::remove(part_);
}

QString Job::finish()
{
    if (part_.isEmpty())
        return {};
    printer_.reset();  // closes the file
    const QString part = std::exchange(part_, QString());
    if (to_cups_) {
        const QByteArray title = (title_.isEmpty() ? QStringLiteral("OVTA") : title_).toUtf8();
            const int id = cupsPrintFile(name_.toUtf8().constData(), QFile::encodeName(part).constData(), title.constData(), 0, nullptr);
        QFile::remove(part);
        if (id <= 0)
            throw PrintError(("the printer " + name_ + " did not take the job: " + cups_error()).toStdString());
        return {};
    }
    const QString path = publish_pdf(part, folder_, name_);
    last_pdf() = path;
    return path;
}

std::unique_ptr<Job> open_job(const QString& name, const QString& title)
{
    return std::make_unique<Job>(name, title);
}

void print_text(const QString& text, const QFont& font, const QString& title)
{
    auto job = open_job(current_printer(), title);
    QPrinter* printer = job->printer();
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(printer);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    const QSizeF page = printer->pageRect(QPrinter::DevicePixel).size();
    doc.setPageSize(page);

    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer->newPage())
            throw PrintError("the printer refused a new page");
        painter.save();
        painter.translate(0, -i * page.height());
        doc.drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
        painter.restore();
    }
    if (!painter.end())
        throw PrintError("the print job failed");
    job->finish();
}

void print_image(const QImage& image, int x, int y, const QString& title)
{
    auto job = open_job(current_printer(), title);
    QPrinter* printer = job->printer();
    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    const int w = image.width() * printer->logicalDpiX() / screen_dpi_x();
    const int h = image.height() * printer->logicalDpiY() / screen_dpi_y();
    if (!image.isNull() && w > 0 && h > 0) {
        // Only the part that reaches the paper goes into the job, at the same scale: a tall bitmap (the desk's
        // ticket picture is 15000 pixels high) is otherwise encoded whole into every job to be cut anyway.
        const QRect paper = printer->paperRect(QPrinter::DevicePixel).toAlignedRect().translated(
            -printer->pageRect(QPrinter::DevicePixel).toAlignedRect().topLeft());
        // Source pixels whose scaled place starts before `end`, of `n` scaled to `size` from `from`.
        auto reaching = [](int from, int end, int size, int n) {
            const qint64 room = qint64(end) - from;
            if (room >= size)
                return n;
            return room <= 0 ? 0 : int(std::min<qint64>(n, (room * n + size - 1) / size));
        };
        const int cols = reaching(x, paper.right() + 1, w, image.width());
        const int rows = reaching(y, paper.bottom() + 1, h, image.height());
        if (cols == image.width() && rows == image.height())
            painter.drawImage(QRect(x, y, w, h), image);
        else if (cols > 0 && rows > 0) {
            // The top-left part as a picture over the same pixels: a part given as a source rectangle is copied
            // first, and a fresh copy of that size costs more than its encoding.
            QImage part(image.constBits(), cols, rows, image.bytesPerLine(), image.format());
            if (image.colorCount() > 0)
                part.setColorTable(image.colorTable());
            painter.drawImage(QRectF(x, y, double(cols) * w / image.width(), double(rows) * h / image.height()), part);
        }
    }
    if (!painter.end())
        throw PrintError("the print job failed");
    job->finish();
}

void print_image_pages(const QImage& image, int height, const QList<int>& breaks, const QString& title)
{
    auto job = open_job(current_printer(), title);
    QPrinter* printer = job->printer();
    height = std::clamp(height, 0, image.height());
    const double sx = double(printer->logicalDpiX()) / screen_dpi_x();
    const double sy = double(printer->logicalDpiY()) / screen_dpi_y();
    const QPageLayout layout = printer->pageLayout();
    const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
    if (paper.width() <= 120 && height > 0) {
        // A receipt roll: one page as long as the picture, within the printer's margins.
        const QMarginsF m = layout.margins(QPageLayout::Millimeter);
        const double long_ = height * 25.4 / screen_dpi_y() + m.top() + m.bottom();
        printer->setPageSize(QPageSize(QSizeF(paper.width(), std::max(long_, 10.0)), QPageSize::Millimeter,
                                       QStringLiteral("Roll"), QPageSize::ExactMatch));
    }
    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    // Source rows a page takes, at the scale the picture prints.
    const int page_rows = std::max(1, int(printer->pageRect(QPrinter::DevicePixel).height() / sy));
    for (int from = 0; from < height;) {
        int end = std::min(height, from + page_rows);
        if (end < height) {
            int at = -1;
            for (int b : breaks)
                if (b > from && b <= end)
                    at = std::max(at, b);
            if (at > 0)
                end = at;
        }
        if (from > 0 && !printer->newPage())
            throw PrintError("the printer refused a new page");
        // The rows as a picture over the same pixels: no copy of them is made.
        QImage part(image.constScanLine(from), image.width(), end - from, image.bytesPerLine(), image.format());
        if (image.colorCount() > 0)
            part.setColorTable(image.colorTable());
        painter.drawImage(QRectF(0, 0, image.width() * sx, (end - from) * sy), part);
        from = end;
    }
    if (!painter.end())
        throw PrintError("the print job failed");
    job->finish();
}

QString last_pdf_file() { return last_pdf(); }

}  // namespace printing
