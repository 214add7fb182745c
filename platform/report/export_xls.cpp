// The Excel 97-2003 export, through the small BIFF8 writer of this folder.
#include "platform/report/export.h"
#include "platform/report/export_grid.h"
#include "platform/report/xls_writer.h"

#include <QFile>
#include <cmath>

namespace report {

// Builds the grid without pictures, since the BIFF8 writer takes only cells, then sets sizes and
// writes each cell with a style made from it.
void BiffExport::write(const Report& report, const QString& path, const QString& target)
{
    const Grid g = buildGrid(report.preparedPages(), false);
    try {
        xls::Workbook wb(QStringLiteral("Report"));
        // A character of the default font is about 7 pixels wide; a unit is a pixel, and 0.75 points.
        for (int c = 0; c < g.columns(); ++c)
            wb.setColumnWidth(c, std::max(g.colWidth[size_t(c)], 1.0) / 7.0);
        for (size_t r = 0; r < g.rows.size(); ++r) {
            const GridRow& row = g.rows[r];
            // Units times 0.75 give points, scaled by rowHeightScale: 20 units give 15 points
            // before scaling.
            wb.setRowHeight(int(r), std::max(row.height, 1.0) * 0.75 * rowHeightScale);
            for (const auto& [c, cell] : row.cells) {
                xls::CellStyle s;
                s.bold = cell.font.bold;
                // Left alignment maps to General, so the cell falls back to the spreadsheet's
                // default alignment.
                s.align = cell.align == HAlign::Right ? xls::Align::Right : cell.align == HAlign::Center ? xls::Align::Center : xls::Align::General;
                // Wrapping is turned on only for text that holds a line break, so its lines show.
                s.wrap = cell.text.contains(u'\n');
                const CellKind kind = cellKind(cell);
                if (kind == CellKind::Number) {
                    s.decimals = cell.decimals;
                    wb.setNumber(int(r), c, cell.value.toDouble(), s);
                } else if (kind != CellKind::Text) {
                    s.numberFormat = dateFormat(kind);
                    // Dates are stored as the number from dayCount, and the date mask makes them
                    // display as dates.
                    wb.setNumber(int(r), c, dayCount(cell), s);
                } else {
                    wb.setText(int(r), c, cell.text, s);
                }
            }
        }
        const QByteArray bytes = wb.toBytes();
        QFile f(path);
        // A failed open, a short write and a failed flush all raise the same error, carrying the
        // file's error text.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
            throw ReportError(target, {}, QStringLiteral("cannot write the file: ") + f.errorString());
    } catch (const xls::XlsError& e) {
        // XlsError becomes a ReportError for target, so callers handle one error type.
        throw ReportError(target, {}, QString::fromStdString(e.what()));
    }
}

}  // namespace report
