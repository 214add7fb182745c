// Printing the prepared pages as one job of platform/print.
#include "platform/report/report.h"
#include "platform/report/preview.h"
#include "platform/report/report_render.h"

#include "platform/print/printing.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

namespace report {
namespace {

// Sends the prepared pages to a printer through the printing module as one job, repeating the
// whole page sequence for each copy. The template's printer is used unless it is empty, "Default"
// or unknown, in which case the current printer is. An optional dialog may change the printer and
// copies, or cancel. Each page gets its own paper size and orientation, and a failure to start, to
// add a page or to finish throws PrintError.
QPageLayout layoutOf(const PreparedPage& pg)
{
    const bool across = pg.widthMm > pg.heightMm;
    const QSizeF size = across ? QSizeF(pg.heightMm, pg.widthMm) : QSizeF(pg.widthMm, pg.heightMm);
    return QPageLayout(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       across ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

}  // namespace

bool Report::selectPrinter(const QString& name) { return printing::select_printer(name); }

QString Report::targetPrinter() const
{
    const QString p = def_.printOptions.printer;
    if (!p.isEmpty() && p.compare(QLatin1String("Default"), Qt::CaseInsensitive) != 0) {
        const int i = printing::printer_index(p);
        if (i >= 0)
            return printing::printers().at(i);
    }
    return printing::current_printer();
}

void Report::print()
{
    // Nothing prepared means no job at all.
    if (pages_.empty())
        return;
    QString printer = targetPrinter();
    int copies = std::max(1, def_.printOptions.copies);
    if (def_.printOptions.showDialog && !askPrintOptions(nullptr, &printer, &copies))
        return;
    const QString title = def_.name.isEmpty() ? QFileInfo(fileName_).completeBaseName() : def_.name;
    auto job = printing::open_job(printer, title);
    QPrinter* pr = job->printer();
    // Full page with zero margins, so page coordinates start at the paper's edge.
    pr->setFullPage(true);
    pr->setPageLayout(layoutOf(pages_.front()));
    QPainter painter;
    if (!painter.begin(pr))
        throw printing::PrintError("the print job cannot start on " + printer.toStdString());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    bool first = true;
    for (int c = 0; c < copies; ++c)
        for (const PreparedPage& pg : pages_) {
            if (!first) {
                pr->setPageLayout(layoutOf(pg));
                if (!pr->newPage())
                    throw printing::PrintError("the printer refused a new page");
            }
            first = false;
            // Units are 96 per inch: at 600 dpi the scale is 6.25 device pixels per unit.
            drawPage(painter, pg, pr->resolution() / 96.0, pr->logicalDpiY());
        }
    if (!painter.end())
        throw printing::PrintError("the print job failed");
    job->finish();
}

}  // namespace report
