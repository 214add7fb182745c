#pragma once
// Drawing prepared pages with QPainter, and what preparing needs to lay text and barcodes out exactly as they
// will be drawn: text is measured once, at 96 dpi without hinting, broken into lines then, and every device draws
// those same lines at the same places.
#include "platform/report/report.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

class QPainter;

namespace report {

constexpr double unitsPerMm = 96.0 / 25.4;
constexpr double gapX = 2, gapY = 1;   // inner margins of a memo, units

// The font for a device of that many dots per inch on which the painter draws in units (scaled by dpi / 96).
QFont deviceFont(const FontSpec& fs, int deviceDpi);
// Metrics in units (cached per font).
const QFontMetricsF& unitMetrics(const FontSpec& fs);
// The lines of a text in a box of that inner width: paragraphs at line breaks, and with wrap on, at blanks
// only. A word too long for the line is never broken: it takes a line of its own.
QStringList wrapText(const QString& text, const FontSpec& font, double width, bool wrap);
// A line wider than its box is drawn whole, narrowed to the box's width: the horizontal scale for a line of
// that width (1 when it fits).
double lineSqueeze(double textWidth, double boxWidth);

// The symbology names a template can use ("Code128", "EAN13", "QR", ...).
QStringList symbologies();
bool knownSymbology(const QString& name);
// Encodes the data through libzint; null and the reason when it cannot be encoded.
std::shared_ptr<const BarcodeShape> encodeBarcode(const QString& symbology, const QString& data, QString* error);

// Size of a prepared page in units.
QSizeF pageSizeUnits(const PreparedPage& page);
// Draws a page with the painter as it is (units scaled by `scale` device pixels per unit on a device of
// `deviceDpi`).
void drawPage(QPainter& painter, const PreparedPage& page, double scale, int deviceDpi);
// One item (the designer draws its own objects through this as well).
void drawItem(QPainter& painter, const PreparedItem& item, int deviceDpi);
// A page as a picture of that resolution, white behind.
QImage renderPage(const PreparedPage& page, double dpi, QImage::Format format = QImage::Format_RGB32);

}  // namespace report
