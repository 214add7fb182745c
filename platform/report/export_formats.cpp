// The PDF, CSV, text, JPEG and HTML exports.
#include "platform/report/export.h"
#include "platform/report/export_grid.h"
#include "platform/report/report_render.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace report {
namespace {

// QPageSize is given the portrait order with the orientation set separately. A 297×210 mm page
// becomes 210×297 mm Landscape. Zero margins put the drawing origin at the paper's corner.
QPageLayout pdfLayout(const PreparedPage& pg)
{
    const bool across = pg.widthMm > pg.heightMm;
    const QSizeF size = across ? QSizeF(pg.heightMm, pg.widthMm) : QSizeF(pg.widthMm, pg.heightMm);
    return QPageLayout(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       across ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

// The write must take every byte, and the flush and the close must both succeed. Any failure
// throws, and the calling atomicWrite removes the temporary file.
void writeBytes(const QString& path, const QByteArray& bytes, const QString& target)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw ReportError(target, {}, QStringLiteral("cannot write the file: ") + f.errorString());
    f.close();
    // close() can still fail while flushing buffered data, so the error state is checked after it.
    if (f.error() != QFileDevice::NoError)
        throw ReportError(target, {}, QStringLiteral("cannot write the file: ") + f.errorString());
}

QString title(const Report& r) { return r.documentTitle(); }

// With the separator ";", "a;b" becomes "\"a;b\"" and say "hi" becomes "say ""hi""" inside quotes.
// Text without any of these characters is written bare.
QString csvCell(const QString& s, const QString& sep)
{
    if (!s.contains(sep) && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString html(const QString& s) { return s.toHtmlEscaped(); }

// Two decimals: 12.5 gives "12.50px". One unit is one CSS pixel, since both are 1/96 inch.
QString px(double v) { return QString::number(v, 'f', 2) + QStringLiteral("px"); }

QString cssColor(const QColor& c) { return c.name(QColor::HexRgb); }

// Converts points to pixels: 10 pt gives 13.33px. Single quotes are removed from the family name
// so it cannot end the quoted name early.
QString cssFont(const FontSpec& f)
{
    QString s;
    if (f.italic)
        s += QStringLiteral("italic ");
    if (f.bold)
        s += QStringLiteral("bold ");
    s += px(f.size * 96.0 / 72.0) + QStringLiteral(" '") + QString(f.name).replace(u'\'', QString()) +
         QStringLiteral("', sans-serif");
    return s;
}

// The image is encoded as PNG in memory and embedded as a base64 data URL, so the HTML needs no
// side files.
QString pngData(const QImage& img)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace

// exportReport calls this only with at least one page, so pages.front() exists. The inner block
// destroys the QPdfWriter, which finishes and closes the file, before the file is reopened to
// patch its header.
void PdfExport::write(const Report& report, const QString& path, const QString& target)
{
    const std::vector<PreparedPage>& pages = report.preparedPages();
    {
        QPdfWriter w(path);
        // A PDF 1.6 file is a valid PDF 1.7 file: the header below says 1.7.
        w.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        w.setCreator(creator);
        w.setTitle(title(report));
        // At 600 dots per inch, drawPage scales each unit to 600/96 = 6.25 device dots.
        w.setResolution(600);
        w.setPageLayout(pdfLayout(pages.front()));
        QPainter p;
        if (!p.begin(&w))
            throw ReportError(target, {}, QStringLiteral("the PDF file cannot be written"));
        p.setRenderHint(QPainter::Antialiasing);
        bool first = true;
        for (const PreparedPage& pg : pages) {
            if (!first) {
                // Each page's size and orientation must be set before newPage(), so that mixed
                // page formats come out right.
                w.setPageLayout(pdfLayout(pg));
                if (!w.newPage())
                    throw ReportError(target, {}, QStringLiteral("the PDF file cannot take a new page"));
            }
            first = false;
            drawPage(p, pg, w.resolution() / 96.0, w.logicalDpiY());
        }
        if (!p.end())
            throw ReportError(target, {}, QStringLiteral("the PDF file cannot be written"));
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        throw ReportError(target, {}, QStringLiteral("the PDF file cannot be written: ") + f.errorString());
    const QByteArray head = f.read(8);
    // If the writer's header is anything else, the 8-byte patch below could corrupt the file, so
    // the export fails and the target keeps its old content.
    if (head != "%PDF-1.6")
        throw ReportError(target, {}, QStringLiteral("the PDF writer did not write a PDF 1.6 file"));
    // Same length: every offset of the cross-reference table stays right.
    f.seek(0);
    if (f.write("%PDF-1.7", 8) != 8 || !f.flush())
        throw ReportError(target, {}, QStringLiteral("the PDF file cannot be written: ") + f.errorString());
}

// Every row is padded to all the grid's columns, so each line has columns-1 separators. With three
// columns and a text only in column 1, the line is ";b;".
void CsvExport::write(const Report& report, const QString& path, const QString& target)
{
    const Grid g = buildGrid(report.preparedPages(), false);
    const int n = g.columns();
    QString out;
    QStringList cells;
    for (const GridRow& row : g.rows) {
        // Reset for each row, so that cells from the previous row do not carry over.
        cells.fill(QString(), n);
        for (const auto& [c, cell] : row.cells)
            cells[c] = csvCell(cell.text, separator);
        out += cells.join(separator) + QStringLiteral("\r\n");
    }
    // Without UTF-8 the system's code page is written, which is UTF-8 here as well.
    writeBytes(path, out.toUtf8(), target);
}

// A row's cell texts are joined with blanks, and the result is split at any kind of line break.
// Cells "A" and "B\nC" give the lines "A B" and "C", each ending in CR LF. Blank lines are dropped
// unless emptyLines is set.
void SimpleTextExport::write(const Report& report, const QString& path, const QString& target)
{
    const Grid g = buildGrid(report.preparedPages(), false);
    QString out;
    for (const GridRow& row : g.rows) {
        QStringList texts;
        for (const auto& [c, cell] : row.cells)
            texts << cell.text;
        for (const QString& line : texts.join(u' ').split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
            if (!emptyLines && line.trimmed().isEmpty())
                continue;
            out += line + QStringLiteral("\r\n");
        }
    }
    writeBytes(path, out.toUtf8(), target);
}

// "/out/rep.jpg" with page 3 gives "/out/rep_3.jpg". completeBaseName keeps inner dots, so
// "a.b.jpg" gives "a.b_3.jpg".
QString JpegExport::pageFile(const QString& target, int page)
{
    if (page <= 1)
        return target;
    const QFileInfo fi(target);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral("_%1.").arg(page) + fi.suffix());
}

// Pages from 2 onward are each moved into place by writeBeside while this runs. Page 1 is written
// to `path` and moved into place by exportReport only after write returns.
void JpegExport::write(const Report& report, const QString& path, const QString& target)
{
    const std::vector<PreparedPage>& pages = report.preparedPages();
    auto one = [&](const PreparedPage& pg, const QString& file) {
        const QImage img = renderPage(pg, resolution);
        // The format is named outright because the temporary name ends in ".part", from which
        // QImage could not tell the format.
        if (!img.save(file, "JPG", quality))
            throw ReportError(target, {}, QStringLiteral("the picture cannot be written"));
    };
    one(pages.front(), path);
    for (size_t i = 1; i < pages.size(); ++i)
        writeBeside(pageFile(target, int(i) + 1), [&](const QString& p) { one(pages[i], p); });
}

void HtmlExport::write(const Report& report, const QString& path, const QString& target)
{
    QString out;
    out += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") + html(title(report)) +
           QStringLiteral("</title>\n<style>\n"
                          "body{background:#d0d0d0;margin:0;padding:8px}\n"
                          ".page{position:relative;background:#fff;margin:0 auto 8px auto;overflow:hidden}\n"
                          ".page>*{position:absolute;box-sizing:border-box;margin:0}\n"
                          ".t{white-space:pre;overflow:visible}\n"
                          "</style>\n</head>\n<body>\n");
    for (const PreparedPage& pg : report.preparedPages()) {
        // Page and item sizes in units are used directly as CSS pixels.
        const QSizeF s = pageSizeUnits(pg);
        out += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n").arg(px(s.width()), px(s.height()));
        for (const PreparedItem& it : pg.items) {
            const QRectF& r = it.rect;
            const QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4;").arg(px(r.left()), px(r.top()), px(r.width()), px(r.height()));
            switch (it.kind) {
            case PreparedItem::Text: {
                // The line height comes from the same font metrics as the paper layout, so wrapped
                // lines keep their spacing.
                QString style = box + QStringLiteral("font:") + cssFont(it.font) + QStringLiteral(";color:") + cssColor(it.font.color) +
                                QStringLiteral(";line-height:") + px(unitMetrics(it.font).lineSpacing()) +
                                QStringLiteral(";padding:%1 %2;").arg(px(gapY), px(gapX));
                if (it.halign != HAlign::Left)
                    style += it.halign == HAlign::Right ? QStringLiteral("text-align:right;") : QStringLiteral("text-align:center;");
                if (it.font.underline)
                    style += QStringLiteral("text-decoration:underline;");
                if (it.fill.isValid())
                    style += QStringLiteral("background:") + cssColor(it.fill) + u';';
                const QString border = px(it.frame.width) + QStringLiteral(" solid ") + cssColor(it.frame.color) + u';';
                if (it.frame.left)
                    style += QStringLiteral("border-left:") + border;
                if (it.frame.top)
                    style += QStringLiteral("border-top:") + border;
                if (it.frame.right)
                    style += QStringLiteral("border-right:") + border;
                if (it.frame.bottom)
                    style += QStringLiteral("border-bottom:") + border;
                QStringList lines;
                const QFontMetricsF& fm = unitMetrics(it.font);
                const double innerW = r.width() - 2 * gapX;
                for (const QString& l : it.lines) {
                    // A line wider than its box is narrowed to it, as on paper.
                    const double squeeze = lineSqueeze(fm.horizontalAdvance(l), innerW);
                    if (squeeze < 1)
                        lines << QStringLiteral("<span style=\"display:inline-block;transform:scaleX(%1);transform-origin:0 0\">%2</span>")
                                     .arg(squeeze, 0, 'f', 4)
                                     .arg(html(l));
                    else
                        lines << html(l);
                }
                // Lines are joined with <br>; the .t class sets white-space:pre, so runs of blanks
                // survive.
                out += QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n").arg(style, lines.join(QStringLiteral("<br>")));
                break;
            }
            case PreparedItem::Picture:
            case PreparedItem::Barcode: {
                // object-fit:contain fits the image into the item's box without distorting it. The
                // alt text is the barcode's text, or the picture's object name.
                const QImage img = it.kind == PreparedItem::Picture ? it.image : itemImage(it, 192);
                if (!img.isNull())
                    out += QStringLiteral("<img alt=\"%1\" style=\"%2object-fit:contain\" src=\"%3\">\n")
                               .arg(html(it.kind == PreparedItem::Barcode ? it.text : it.objectName), box, pngData(img));
                break;
            }
            case PreparedItem::Line: {
                // The SVG box encloses the line plus half a pen on each side, and works for lines
                // drawn in any direction. A line from (10, 20) with width 30, height -10 and pen 2
                // gets x0 = 10, y0 = 10, a 32×12 box at (9, 9), and runs from (1, 11) to (31, 1).
                const double x0 = std::min(r.left(), r.right()), y0 = std::min(r.top(), r.bottom());
                const double w = std::abs(r.width()) + it.penWidth, h = std::abs(r.height()) + it.penWidth;
                const double ax = r.left() - x0 + it.penWidth / 2, ay = r.top() - y0 + it.penWidth / 2;
                out += QStringLiteral("<svg style=\"left:%1;top:%2\" width=\"%3\" height=\"%4\"><line x1=\"%5\" y1=\"%6\" "
                                      "x2=\"%7\" y2=\"%8\" stroke=\"%9\" stroke-width=\"%10\"/></svg>\n")
                           .arg(px(x0 - it.penWidth / 2), px(y0 - it.penWidth / 2))
                           .arg(w, 0, 'f', 2)
                           .arg(h, 0, 'f', 2)
                           .arg(ax, 0, 'f', 2)
                           .arg(ay, 0, 'f', 2)
                           .arg(ax + r.width(), 0, 'f', 2)
                           .arg(ay + r.height(), 0, 'f', 2)
                           .arg(cssColor(it.color))
                           .arg(it.penWidth, 0, 'f', 2);
                break;
            }
            }
        }
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body>\n</html>\n");
    // Written as UTF-8 to match the meta charset in the head.
    writeBytes(path, out.toUtf8(), target);
}

}  // namespace report
