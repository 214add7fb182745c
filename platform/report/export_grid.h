#pragma once
// The prepared pages as one continuous table, for the spreadsheet and text exports.
#include "platform/report/report.h"

#include <QImage>
#include <vector>

namespace report {

struct GridCell {
    QString text;
    QVariant value;       // a number or a date (QDate, QDateTime), for a cell that is one value
    int decimals = -1;
    FontSpec font;
    HAlign align = HAlign::Left;
    QColor fill;
};

struct GridRow {
    double top = 0, height = 0;                          // units
    std::vector<std::pair<int, GridCell>> cells;         // by column, ascending
};

struct GridImage {
    int row = 0, col = 0;
    double dx = 0, dy = 0, width = 0, height = 0;        // units, from the cell's corner
    QImage image;
};

struct Grid {
    std::vector<double> colLeft, colWidth;               // units
    std::vector<GridRow> rows;
    std::vector<GridImage> images;
    int columns() const { return int(colLeft.size()); }
};

// Page headers from the first page only, page footers from the last only. With images, pictures and barcodes
// come along as pictures.
Grid buildGrid(const std::vector<PreparedPage>& pages, bool withImages);

// What a cell holds for a spreadsheet: text, a number, a date (a date field) or a date with its time (a
// date-time field).
enum class CellKind { Text, Number, Date, DateTime };
CellKind cellKind(const GridCell& c);
// A date cell's value as the spreadsheets count days (from 30 December 1899).
double dayCount(const GridCell& c);
// A date cell's number format: the shop's short date, with its short time for a date-time ("d/M/yyyy HH:mm").
QString dateFormat(CellKind kind);

// A picture of one item (a barcode drawn alone), at `dpi`.
QImage itemImage(const PreparedItem& item, double dpi);

}  // namespace report
