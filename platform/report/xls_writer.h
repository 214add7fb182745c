#pragma once
// A small writer of Excel 97-2003 workbooks: BIFF8 records in the "Workbook" stream of an OLE2 compound file.
// One sheet of texts and numbers, with column widths, row heights, bold and right/centred cells, numbers
// with a fixed count of decimals or a number format of their own (dates), and solid fills. No library of the system writes this format; this is the least that Excel,
// LibreOffice and xlrd read as a complete workbook. Usable by any part of the program (grids, reports).
//
// Limits of the format: 65 536 rows, 256 columns, 32 767 characters a cell (longer texts are cut).
#include <QByteArray>
#include <QString>
#include <map>
#include <tuple>
#include <stdexcept>
#include <vector>

namespace xls {

class XlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Align { General, Left, Center, Right };

struct CellStyle {
    bool bold = false;
    Align align = Align::General;
    int decimals = -1;   // numbers: fixed decimals; -1: general
    bool wrap = false;   // the text wraps (a text with line breaks)
    QString numberFormat;   // a number format of its own ("d/M/yyyy"); when set, decimals is not used
    int fill = -1;          // solid fill 0xRRGGBB; -1: none
    bool operator<(const CellStyle& o) const
    {
        return std::tie(bold, align, decimals, wrap, numberFormat, fill) <
               std::tie(o.bold, o.align, o.decimals, o.wrap, o.numberFormat, o.fill);
    }
};

class Workbook {
public:
    explicit Workbook(const QString& sheetName = QStringLiteral("Sheet1"));

    // Throws XlsError outside the format's limits.
    void setText(int row, int col, const QString& text, const CellStyle& style = {});
    void setNumber(int row, int col, double value, const CellStyle& style = {});
    // A cell without a value that has a style (a date cell left empty).
    void setBlank(int row, int col, const CellStyle& style);
    void setColumnWidth(int col, double characters);   // in widths of the default font's "0"
    void setRowHeight(int row, double points);

    // The whole compound file.
    QByteArray toBytes() const;
    // The BIFF8 "Workbook" stream alone.
    QByteArray workbookStream() const;

private:
    struct Cell {
        bool number = false;
        bool blank = false;
        double value = 0;
        int sst = -1;
        int xf = 0;
    };
    int xfFor(const CellStyle& s);
    void check(int row, int col) const;

    QString sheet_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::map<int, double> widths_;    // 1/256 characters
    std::map<int, double> heights_;   // twips
    std::vector<QString> strings_;
    std::map<QString, int> stringIndex_;
    std::vector<CellStyle> styles_;
    std::map<CellStyle, int> styleIndex_;
    int stringRefs_ = 0;
};

// The OLE2 compound file (version 3, 512-byte sectors) holding one stream of that name.
QByteArray compoundFile(const QString& streamName, const QByteArray& stream);

}  // namespace xls
