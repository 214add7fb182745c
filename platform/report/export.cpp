// The frame of every export: the target asked for, the file written beside it and moved into place; and the
// continuous table that the spreadsheet and text exports share.
#include "platform/report/export.h"
#include "platform/report/export_grid.h"
#include "platform/report/dialogs.h"
#include "platform/report/report_render.h"

#include "common/qvmtools_text.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace report {

// Returns only the permission bits of an existing target (07777, so setuid, setgid and sticky are
// kept). For a missing target it returns the default for a new file; with a umask of 022 that is
// 0666 & ~022 = 0644.
unsigned replacing_mode(const QString& target)
{
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0)
        return st.st_mode & 07777;
    // The umask can only be read by setting it, so it is set to 0 and restored on the next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

namespace {

// Creates the temporary file in the target's own folder so that rename() stays on one file system
// and replaces the target in a single step. Any exception from the writer, from beforeCommit or
// from the rename removes the temporary file and is rethrown, so the target is never touched.
void atomicWrite(const QString& target, const std::function<void(const QString&)>& writer,
                 const std::function<void(const QString&)>& beforeCommit)
{
    const QFileInfo fi(target);
    const QDir dir = fi.absoluteDir();
    // A target that ends in a slash has a folder but no file name.
    if (fi.fileName().isEmpty())
        throw ReportError(target, {}, QStringLiteral("no file name to export to"));
    if (!dir.exists())
        throw ReportError(target, {}, QStringLiteral("the folder %1 does not exist").arg(dir.path()));
    // For "/out/r.pdf" this is "/out/.r.pdf.XXXXXX.part"; QTemporaryFile replaces the X's with a
    // unique suffix.
    QTemporaryFile tmp(dir.filePath(QLatin1Char('.') + fi.fileName() + QStringLiteral(".XXXXXX.part")));
    // Without this, the temporary file would be deleted when `tmp` is closed or destroyed, before
    // it could be renamed. The catch below does the cleanup instead.
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw ReportError(target, {}, QStringLiteral("cannot write in %1: %2").arg(dir.path(), tmp.errorString()));
    const QString temp = tmp.fileName();
    // Closed so that the writer can open the file by path in its own way (QFile, QPdfWriter,
    // QImage::save).
    tmp.close();
    try {
        writer(temp);
        if (beforeCommit)
            beforeCommit(temp);
        const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(fi.absoluteFilePath());
        ::chmod(from.constData(), replacing_mode(fi.absoluteFilePath()));
        if (::rename(from.constData(), to.constData()) != 0)
            throw ReportError(target, {}, QStringLiteral("cannot put the file in place: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

// Rounds to the nearest half unit: 10.26 becomes 10.5 and 10.24 becomes 10.0. Texts that differ by
// a hair therefore share a column or a row.
double snap(double v) { return std::round(v * 2) / 2; }

}  // namespace

bool ExportFilter::exportReport(const Report& report, QWidget* parent)
{
    if (showDialog) {
        // For a report file "/x/sales.fr3" the suggested name is "sales.pdf"; completeBaseName
        // strips only the last suffix, so "a.b.fr3" gives "a.b.pdf".
        const QString suggested = QFileInfo(fileName.isEmpty() ? report.fileName() : fileName).completeBaseName() + extension();
        QString name = askSaveFile(parent, description(), suggested, {description() + QStringLiteral(" (*") + extension() + u')'}, nullptr,
                                   overwritePrompt);
        if (name.isEmpty())
            return false;
        // A typed "out" becomes "out.pdf"; "OUT.PDF" is kept as it is.
        if (!name.endsWith(extension(), Qt::CaseInsensitive))
            name += extension();
        fileName = name;
    }
    // fileName has already taken the chosen name, but an empty report leaves the file system
    // untouched and still counts as done.
    if (report.preparedPages().empty())
        return true;
    // The lambda passes fileName as `target`, so the subclass can name extra files and report
    // errors against the real destination rather than the temporary one.
    atomicWrite(fileName, [&](const QString& path) { write(report, path, fileName); }, beforeCommit);
    return true;
}

void ExportFilter::writeBeside(const QString& target, const std::function<void(const QString&)>& writer)
{
    atomicWrite(target, writer, {});
}

// The result (whether the user cancelled) is dropped, and there is no parent widget; a ReportError
// still propagates.
void Report::exportTo(ExportFilter& filter) { filter.exportReport(*this); }

// A new set with default settings on each call; the caller owns the filters.
std::vector<std::unique_ptr<ExportFilter>> standardFilters()
{
    std::vector<std::unique_ptr<ExportFilter>> f;
    f.push_back(std::make_unique<PdfExport>());
    f.push_back(std::make_unique<XlsxExport>());
    f.push_back(std::make_unique<BiffExport>());
    f.push_back(std::make_unique<OdsExport>());
    f.push_back(std::make_unique<CsvExport>());
    f.push_back(std::make_unique<SimpleTextExport>());
    f.push_back(std::make_unique<JpegExport>());
    f.push_back(std::make_unique<HtmlExport>());
    return f;
}

// Units are 96 per inch, so `s` is pixels per unit. At 192 dpi, s = 2 and a 100×40 item gives a
// 200×80 image. The 1-pixel minimum keeps an empty rectangle from producing a null image.
QImage itemImage(const PreparedItem& item, double dpi)
{
    const double s = dpi / 96.0;
    QImage img(std::max(1, int(std::ceil(item.rect.width() * s))), std::max(1, int(std::ceil(item.rect.height() * s))),
               QImage::Format_ARGB32);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(s, s);
    // The copy is moved to the origin so that the item is drawn at the image's corner, wherever it
    // sat on its page.
    PreparedItem at = item;
    at.rect.moveTopLeft(QPointF(0, 0));
    // The image's logical DPI follows the dots-per-metre set above, so fonts are sized for `dpi`.
    drawItem(p, at, img.logicalDpiY());
    p.end();
    return img;
}

Grid buildGrid(const std::vector<PreparedPage>& pages, bool withImages)
{
    struct Entry {
        double x, y, w, h;
        const PreparedItem* item;
    };
    std::vector<Entry> texts, pictures;
    // Stacks the pages vertically: each item's y is shifted by the heights of all earlier pages.
    double offset = 0;
    const size_t last = pages.empty() ? 0 : pages.size() - 1;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const PreparedItem& it : pages[p].items) {
            if ((it.band == BandType::PageHeader && p > 0) || (it.band == BandType::PageFooter && p < last))
                continue;
            const Entry e{it.rect.left(), offset + it.rect.top(), it.rect.width(), it.rect.height(), &it};
            // Empty texts, and anything that is neither text nor an image (lines, or pictures when
            // withImages is off), add no rows, columns or images.
            if (it.kind == PreparedItem::Text && !it.text.isEmpty())
                texts.push_back(e);
            else if (withImages && (it.kind == PreparedItem::Picture || it.kind == PreparedItem::Barcode))
                pictures.push_back(e);
        }
        offset += pageSizeUnits(pages[p]).height();
    }
    Grid g;
    // Columns and rows come only from the distinct snapped positions of texts; pictures never add
    // one.
    std::vector<double> lefts, tops;
    lefts.reserve(texts.size());
    tops.reserve(texts.size());
    for (const Entry& e : texts) {
        lefts.push_back(snap(e.x));
        tops.push_back(snap(e.y));
    }
    std::sort(lefts.begin(), lefts.end());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    // Every text's own snapped x or y is in the vector, so this finds its exact slot.
    auto indexOf = [](const std::vector<double>& v, double x) {
        return int(std::lower_bound(v.begin(), v.end(), snap(x)) - v.begin());
    };
    // Gives the last position at or before x, allowing 0.25 of slack. With lefts {0, 50, 120}, x =
    // 119.8 gives 2, x = 10 gives 0, and x = -5 also gives 0 (with a negative offset).
    auto floorIndex = [](const std::vector<double>& v, double x) {
        const auto it = std::upper_bound(v.begin(), v.end(), x + 0.25);
        return it == v.begin() ? 0 : int(it - v.begin()) - 1;
    };
    g.colLeft = lefts;
    g.colWidth.assign(lefts.size(), 0);
    // A column is as wide as the gap to the next one. The last column has no next one, so it takes
    // the width of the widest text that starts in it (see below).
    for (size_t i = 0; i + 1 < lefts.size(); ++i)
        g.colWidth[i] = lefts[i + 1] - lefts[i];
    g.rows.resize(tops.size());
    for (size_t i = 0; i < tops.size(); ++i)
        g.rows[i].top = tops[i];
    for (const Entry& e : texts) {
        const int c = indexOf(lefts, e.x), r = indexOf(tops, e.y);
        if (size_t(c) + 1 == lefts.size())
            g.colWidth[size_t(c)] = std::max(g.colWidth[size_t(c)], e.w);
        GridRow& row = g.rows[size_t(r)];
        row.height = std::max(row.height, e.h);
        auto it = std::find_if(row.cells.begin(), row.cells.end(), [c](const auto& pc) { return pc.first == c; });
        // Two texts that snap to the same cell are joined with a blank. The cleared value makes
        // cellKind treat the cell as text; the font, alignment and fill stay those of the first
        // text.
        if (it != row.cells.end()) {
            it->second.text += u' ' + e.item->text;
            it->second.value = QVariant();
            continue;
        }
        GridCell cell;
        cell.text = e.item->text;
        cell.value = e.item->value;
        cell.decimals = e.item->decimals;
        cell.font = e.item->font;
        cell.align = e.item->halign;
        cell.fill = e.item->fill;
        row.cells.emplace_back(c, std::move(cell));
    }
    // Cells were appended in item order, and GridRow promises ascending columns.
    for (GridRow& row : g.rows)
        std::sort(row.cells.begin(), row.cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const Entry& e : pictures) {
        GridImage gi;
        // A picture is anchored to the nearest cell corner above and to the left of it, with dx
        // and dy as the rest. When there are no texts, it is measured from the origin at row 0,
        // column 0.
        gi.row = g.rows.empty() ? 0 : floorIndex(tops, e.y);
        gi.col = g.colLeft.empty() ? 0 : floorIndex(lefts, e.x);
        gi.dx = e.x - (g.colLeft.empty() ? 0 : g.colLeft[size_t(gi.col)]);
        gi.dy = e.y - (g.rows.empty() ? 0 : g.rows[size_t(gi.row)].top);
        gi.width = e.w;
        gi.height = e.h;
        // A barcode has no stored image, so it is drawn alone at 192 dpi. A null picture is
        // dropped.
        gi.image = e.item->kind == PreparedItem::Picture ? e.item->image : itemImage(*e.item, 192);
        if (!gi.image.isNull())
            g.images.push_back(std::move(gi));
    }
    return g;
}

// A string stays text even if it looks numeric, and a date that is not valid is text. Any other
// type that converts to a finite double is a number: an int 5 is a number, a NaN is text.
CellKind cellKind(const GridCell& c)
{
    const QVariant& v = c.value;
    if (!v.isValid() || v.isNull())
        return CellKind::Text;
    switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().isValid() ? CellKind::Date : CellKind::Text;
    case QMetaType::QDateTime: return v.toDateTime().isValid() ? CellKind::DateTime : CellKind::Text;
    case QMetaType::QString:
    case QMetaType::QByteArray: return CellKind::Text;
    default: break;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? CellKind::Number : CellKind::Text;
}

// Expects a Date or DateTime cell; any type other than QDate goes down the QDateTime branch.
double dayCount(const GridCell& c)
{
    return c.value.typeId() == QMetaType::QDate ? to_day_count(c.value.toDate()) : to_day_count(c.value.toDateTime());
}

QString dateFormat(CellKind kind)
{
    return kind == CellKind::DateTime ? date_mask() + u' ' + time_mask() : date_mask();
}

}  // namespace report
