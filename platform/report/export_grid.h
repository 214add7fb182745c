#pragma once
// The prepared pages as one continuous table, for the spreadsheet and text exports.
#include "report.h"

#include <QImage>
#include <vector>

namespace report {

struct GridCell {
    QString text;
    QVariant value;       // a number, for a cell that is one number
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

// A picture of one item (a barcode drawn alone), at `dpi`.
QImage itemImage(const PreparedItem& item, double dpi);

}  // namespace report
