#include "printing.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>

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

// Reserves a new file name in the folder; the file is created empty so that no other job can take it.
QString reserve_pdf(const QString& folder, const QString& printer)
{
    if (!QDir().mkpath(folder))
        throw PrintError("cannot create the PDF folder " + folder.toStdString());
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmsszzz"));
    for (int tries = 0; tries < 100000; ++tries) {
        const int n = ++sequence();
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1_%2_%3.pdf").arg(stamp).arg(n, 4, 10, QChar(u'0')).arg(file_safe(printer)));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!f.exists())
            throw PrintError("cannot write " + path.toStdString() + ": " + f.errorString().toStdString());
    }
    throw PrintError("no free PDF file name in " + folder.toStdString());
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

}  // namespace

QString pdf_folder() { return qEnvironmentVariable("KN_PRINT_TO_PDF"); }

QStringList printers()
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
    const QString system = QPrinterInfo::defaultPrinterName();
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

std::unique_ptr<QPrinter> open_printer(const QString& name, const QString& title)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setCreator(QStringLiteral("OVTA"));
    printer->setDocName(title);
    const QString folder = pdf_folder();
    if (!folder.isEmpty()) {
        const QString path = reserve_pdf(folder, name);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        last_pdf() = path;
        return printer;
    }
    if (name.isEmpty())
        throw PrintError("no printer");
    printer->setPrinterName(name);
    if (!printer->isValid() || printer->printerName().compare(name, Qt::CaseInsensitive) != 0)
        throw PrintError("printer not available: " + name.toStdString());
    return printer;
}

void print_text(const QString& text, const QFont& font, const QString& title)
{
    auto printer = open_printer(current_printer(), title);
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(printer.get());
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    const QSizeF page = printer->pageRect(QPrinter::DevicePixel).size();
    doc.setPageSize(page);

    QPainter painter;
    if (!painter.begin(printer.get()))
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
}

void print_image(const QImage& image, int x, int y, const QString& title)
{
    auto printer = open_printer(current_printer(), title);
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    const int w = image.width() * printer->logicalDpiX() / screen_dpi_x();
    const int h = image.height() * printer->logicalDpiY() / screen_dpi_y();
    if (!image.isNull())
        painter.drawImage(QRect(x, y, w, h), image);
    if (!painter.end())
        throw PrintError("the print job failed");
}

QString last_pdf_file() { return last_pdf(); }

}  // namespace printing
