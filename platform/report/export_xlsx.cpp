// The xlsx export, through libxlsxwriter.
#include "platform/report/export.h"
#include "platform/report/export_grid.h"

#include <QBuffer>
#include <QFile>
#include <QHash>

#include <xlsxwriter.h>

#include <cmath>
#include <list>

namespace report {
namespace {

// Units (1/96 inch) are the spreadsheet's pixels.
int pixels(double units) { return std::max(1, int(std::lround(units))); }

// Gives a fixed-decimals mask: 2 gives "0.00", 0 gives "0".
QString numberFormat(int decimals)
{
    return decimals > 0 ? QStringLiteral("0.") + QString(decimals, u'0') : QStringLiteral("0");
}

}  // namespace

// Checks the grid against the sheet limits, writes column widths, row heights and cells, then
// inserts the pictures. The first libxlsxwriter error stops every later step, but the workbook is
// still closed, and the error is reported after that.
void XlsxExport::write(const Report& report, const QString& path, const QString& target)
{
    const Grid g = buildGrid(report.preparedPages(), picturesAsPng);
    // 1048576 rows and 16384 columns are the largest xlsx sheet.
    if (g.rows.size() > 1048576 || g.columns() > 16384)
        throw ReportError(target, {}, QStringLiteral("the report does not fit one sheet (%1 rows, %2 columns)").arg(g.rows.size()).arg(g.columns()));
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb)
        throw ReportError(target, {}, QStringLiteral("the workbook cannot be made"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Report");
    QHash<QString, lxw_format*> formats;
    // Formats are cached by key and belong to the workbook. Unlike the OpenDocument export, the
    // fill colour always enters the key and the format.
    auto formatFor = [&](const GridCell& c, CellKind kind) -> lxw_format* {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(kind == CellKind::Number ? c.decimals : -2).arg(c.font.bold).arg(c.font.italic).arg(int(c.align)).arg(c.fill.isValid() ? c.fill.name() : QString()).arg(int(kind));
        auto it = formats.find(key);
        if (it != formats.end())
            return *it;
        lxw_format* f = workbook_add_format(wb);
        if (kind == CellKind::Number && c.decimals >= 0)
            format_set_num_format(f, numberFormat(c.decimals).toUtf8().constData());
        else if (kind == CellKind::Date || kind == CellKind::DateTime)
            format_set_num_format(f, dateFormat(kind).toUtf8().constData());
        if (c.font.bold)
            format_set_bold(f);
        if (c.font.italic)
            format_set_italic(f);
        if (c.align == HAlign::Right)
            format_set_align(f, LXW_ALIGN_RIGHT);
        else if (c.align == HAlign::Center)
            format_set_align(f, LXW_ALIGN_CENTER);
        if (c.fill.isValid()) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            // The mask drops the alpha byte and keeps the 0xRRGGBB value libxlsxwriter expects.
            format_set_bg_color(f, lxw_color_t(c.fill.rgb() & 0xFFFFFF));
        }
        // Wrapping is set only when the text holds a line break; the flag is part of the format
        // but not of the key.
        if (c.text.contains(u'\n'))
            format_set_text_wrap(f);
        formats.insert(key, f);
        return f;
    };
    // err is threaded through every loop, which stops at the first failure instead of writing into
    // a broken workbook.
    lxw_error err = LXW_NO_ERROR;
    for (int c = 0; c < g.columns() && err == LXW_NO_ERROR; ++c)
        err = worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c), uint32_t(pixels(g.colWidth[size_t(c)])), nullptr);
    for (size_t r = 0; r < g.rows.size() && err == LXW_NO_ERROR; ++r) {
        const GridRow& row = g.rows[r];
        err = worksheet_set_row_pixels(ws, lxw_row_t(r), uint32_t(pixels(row.height)), nullptr);
        for (const auto& [c, cell] : row.cells) {
            if (err != LXW_NO_ERROR)
                break;
            const CellKind kind = cellKind(cell);
            if (kind == CellKind::Number)
                err = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), cell.value.toDouble(), formatFor(cell, kind));
            else if (kind != CellKind::Text)
                err = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), dayCount(cell), formatFor(cell, kind));
            else
                err = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), cell.text.toUtf8().constData(), formatFor(cell, kind));
        }
    }
    std::list<QByteArray> images;   // kept until the workbook is closed
    for (const GridImage& im : g.images) {
        if (err != LXW_NO_ERROR)
            break;
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QImage img = im.image;   // at 96 dpi, so that the scale below is the whole story
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        img.save(&buf, "PNG");
        images.push_back(png);
        lxw_image_options opt{};
        opt.x_offset = int32_t(std::lround(im.dx));
        opt.y_offset = int32_t(std::lround(im.dy));
        // The scale takes the image from its pixel size to the box in units; a 200-unit box for a
        // 100-pixel image gives 2.0. The max guards against zero-size images.
        opt.x_scale = im.width / std::max(1, im.image.width());
        opt.y_scale = im.height / std::max(1, im.image.height());
        // Pictures move with their cells but keep their size when rows or columns are resized.
        opt.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
        err = worksheet_insert_image_buffer_opt(ws, lxw_row_t(im.row), lxw_col_t(im.col),
                                                reinterpret_cast<const unsigned char*>(images.back().constData()),
                                                size_t(images.back().size()), &opt);
    }
    // Closing always runs, since it frees the workbook; a loop error is reported ahead of a close
    // error.
    const lxw_error closed = workbook_close(wb);
    if (err != LXW_NO_ERROR || closed != LXW_NO_ERROR)
        throw ReportError(target, {}, QStringLiteral("the workbook cannot be written: ") +
                                          QString::fromUtf8(lxw_strerror(err != LXW_NO_ERROR ? err : closed)));
}

}  // namespace report
