/*
 * Draws prepared page items with QPainter and does the measuring that preparation relies on, so
 * that line breaks found at layout hold on every device. Text is measured with fonts built for a
 * 96 dpi image without hinting, and deviceFont scales the point size by 96 / device dpi, because
 * the painter is already scaled from units to device pixels. drawPage passes a page's items
 * through drawOne with a TextState, so font and pen are set again only when they change or
 * something else has used the pen. Barcodes are encoded once through libzint into a shape of
 * modules and later drawn on whole device pixels.
 */
#include "platform/report/report_render.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include <zint.h>

#include <cmath>
#include <memory>
#include <vector>

namespace report {
namespace {

// The measuring device: 96 dots per inch, so that metrics come out in units.
QImage& measureDevice()
{
    // Runs once; 96 dpi as dots per metre is 96 / 0.0254 ≈ 3779.5, rounded to 3780.
    static QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(qRound(96 / 0.0254));
        i.setDotsPerMeterY(qRound(96 / 0.0254));
        return i;
    }();
    return img;
}

struct Symbology {
    const char* name;
    int id;
    bool matrix;
};

const std::vector<Symbology>& table()
{
    // EAN13 and EAN8 share one libzint id and differ only by name here; matrix makes drawing keep
    // modules square and adds quiet zones above and below.
    static const std::vector<Symbology> t = {
        {"Code128", BARCODE_CODE128, false},     {"Code128B", BARCODE_CODE128B, false},
        {"GS1-128", BARCODE_GS1_128, false},     {"EAN13", BARCODE_EANX, false},
        {"EAN8", BARCODE_EANX, false},           {"UPCA", BARCODE_UPCA, false},
        {"Code39", BARCODE_CODE39, false},       {"Interleaved2of5", BARCODE_C25INTER, false},
        {"ITF14", BARCODE_ITF14, false},         {"QR", BARCODE_QRCODE, true},
        {"DataMatrix", BARCODE_DATAMATRIX, true}, {"PDF417", BARCODE_PDF417, false},
    };
    return t;
}

const Symbology* findSymbology(const QString& name)
{
    // Matched ignoring case, so "qr" finds "QR".
    for (const Symbology& s : table())
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// What a painter was last given for text, within one drawPage: setting a font is not cheap, and most texts of
// a page share one.
struct TextState {
    FontSpec font;
    bool fontSet = false;
    bool penSet = false;
};

void useFont(QPainter& p, const FontSpec& f, int dpi, TextState* st)
{
    // Set when there is no state, nothing set yet, or a different spec; a new font also forces the
    // pen again, since the colour belongs to the spec.
    if (!st || !st->fontSet || !(st->font == f)) {
        p.setFont(deviceFont(f, dpi));
        if (st) {
            st->font = f;
            st->fontSet = true;
            st->penSet = false;
        }
    }
    // penSet is cleared by frames and lines in drawOne, which leave their own pen behind.
    if (!st || !st->penSet) {
        p.setPen(f.color);
        if (st)
            st->penSet = true;
    }
}

void drawText(QPainter& p, const PreparedItem& it, int dpi, TextState* st)
{
    // Measured with the unit metrics, not the device font, so lines are placed exactly as wrapText
    // measured them.
    const QFontMetricsF& fm = unitMetrics(it.font);
    useFont(p, it.font, dpi, st);
    const double ls = fm.lineSpacing();
    const double textH = it.lines.size() * ls;
    // With a box 30 high, gapY 1 and two lines of spacing 12: innerH 28, textH 24, so Center
    // starts at top + 1 + 2.
    double y = it.rect.top() + gapY;
    const double innerH = it.rect.height() - 2 * gapY;
    if (it.valign == VAlign::Center)
        y += (innerH - textH) / 2;
    else if (it.valign == VAlign::Bottom)
        y += innerH - textH;
    const double innerW = it.rect.width() - 2 * gapX;
    for (const QString& line : it.lines) {
        const double w = fm.horizontalAdvance(line);
        double x = it.rect.left() + gapX;
        // A narrowed line ignores alignment: it starts at the left inner edge and fills the inner
        // width.
        const double squeeze = lineSqueeze(w, innerW);
        if (squeeze < 1) {
            // Wider than its box: narrowed to fit it, never cut.
            p.save();
            // Moved to the baseline before scaling, so only x shrinks, from the line's left end.
            p.translate(x, y + fm.ascent());
            p.scale(squeeze, 1);
            p.drawText(QPointF(0, 0), line);
            p.restore();
        } else {
            if (it.halign != HAlign::Left)
                x += it.halign == HAlign::Right ? innerW - w : (innerW - w) / 2;
            p.drawText(QPointF(x, y + fm.ascent()), line);
        }
        y += ls;
    }
}

void drawFrame(QPainter& p, const QRectF& r, const Frame& f)
{
    // Each side is drawn separately; square caps close the corners where two sides meet.
    if (!f.any())
        return;
    QPen pen(f.color, f.width);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    if (f.left)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (f.top)
        p.drawLine(r.topLeft(), r.topRight());
    if (f.right)
        p.drawLine(r.topRight(), r.bottomRight());
    if (f.bottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

void drawBarcode(QPainter& p, const PreparedItem& it, int dpi, TextState* st)
{
    QRectF area = it.rect;
    const QFontMetricsF& fm = unitMetrics(it.font);
    const bool text = it.showText && !it.text.isEmpty();
    // The caption takes one line at the bottom and the bars get what is left, never less than 0.
    if (text)
        area.setHeight(std::max(0.0, area.height() - fm.lineSpacing()));
    if (it.barcode && it.barcode->width > 0 && it.barcode->height > 0 && area.width() > 0 && area.height() > 0) {
        const BarcodeShape& s = *it.barcode;
        // Whole device pixels per module, so that every bar of one width comes out equally wide.
        const QTransform t = p.combinedTransform();
        const QRectF dev = t.mapRect(area);
        // In device pixels: 300 px for 95 modules gives mx = 3, the code takes 285 px and sits
        // centred; below 1 px per module the fractional width is used instead.
        double mx = std::floor(dev.width() / s.width), my = std::floor(dev.height() / s.height);
        if (mx < 1)
            mx = dev.width() / s.width;
        // Matrix modules stay square at the smaller whole size, at least 1 px; linear bars stretch
        // to the full height.
        if (s.matrix)
            mx = my = std::max(1.0, std::min(mx, my));
        else
            my = dev.height() / s.height;
        const double x0 = std::round(dev.left() + (dev.width() - mx * s.width) / 2);
        const double y0 = std::round(dev.top() + (dev.height() - my * s.height) / 2);
        p.save();
        // Drawn in device pixels without antialiasing, so bar edges fall on pixel boundaries.
        p.resetTransform();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QRectF& b : s.bars)
            p.drawRect(QRectF(x0 + b.x() * mx, y0 + b.y() * my, b.width() * mx, b.height() * my));
        p.restore();
    }
    if (text) {
        useFont(p, it.font, dpi, st);
        const double w = fm.horizontalAdvance(it.text);
        double x = it.rect.left();
        const double squeeze = lineSqueeze(w, it.rect.width());
        // A narrowed caption starts at the left edge whatever its alignment.
        if (squeeze < 1) {
            p.save();
            p.translate(x, area.bottom() + fm.ascent());
            p.scale(squeeze, 1);
            p.drawText(QPointF(0, 0), it.text);
            p.restore();
            return;
        }
        if (it.halign == HAlign::Center)
            x += (it.rect.width() - w) / 2;
        else if (it.halign == HAlign::Right)
            x += it.rect.width() - w;
        p.drawText(QPointF(x, area.bottom() + fm.ascent()), it.text);
    }
}

void drawPicture(QPainter& p, const PreparedItem& it)
{
    if (it.image.isNull() || it.rect.width() <= 0 || it.rect.height() <= 0)
        return;
    QRectF target = it.rect;
    if (it.keepAspect) {
        // The picture is fitted inside the box; it stays at the top left unless centred.
        QSizeF s = QSizeF(it.image.size()).scaled(it.rect.size(), Qt::KeepAspectRatio);
        target = QRectF(it.rect.topLeft(), s);
        if (it.center)
            target.moveCenter(it.rect.center());
    }
    p.drawImage(target, it.image);
}

}  // namespace

QFont deviceFont(const FontSpec& fs, int deviceDpi)
{
    // A report uses a handful of fonts: a short list beats building a key for every text.
    struct Entry {
        FontSpec fs;
        int dpi;
        QFont font;
    };
    // Keyed by spec and dpi and searched linearly; it is emptied once it holds more than 64
    // entries.
    static std::vector<Entry> cache;
    for (const Entry& e : cache)
        if (e.dpi == deviceDpi && e.fs == fs)
            return e.font;
    QFont f(fs.name);
    // A 10 pt font at 600 dpi becomes 1.6 pt, which the painter's 6.25 scale brings back to 10 pt.
    f.setPointSizeF(fs.size * 96.0 / std::max(deviceDpi, 1));
    f.setBold(fs.bold);
    f.setItalic(fs.italic);
    f.setUnderline(fs.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    if (cache.size() > 64)
        cache.clear();
    cache.push_back(Entry{fs, deviceDpi, f});
    return f;
}

const QFontMetricsF& unitMetrics(const FontSpec& fs)
{
    struct Entry {
        FontSpec fs;
        std::unique_ptr<QFontMetricsF> metrics;
    };
    // Each metrics object is held by unique_ptr, so growing the vector moves entries but not the
    // metrics that returned references point to.
    static std::vector<Entry> cache;   // kept for the process: references stay valid
    for (const Entry& e : cache)
        if (e.fs == fs)
            return *e.metrics;
    cache.push_back(Entry{fs, std::make_unique<QFontMetricsF>(deviceFont(fs, 96), &measureDevice())});
    return *cache.back().metrics;
}

namespace {

// Whether a text is of the simple scripts (Latin, Greek, Cyrillic, no combining marks), whose shaped width is
// the sum of its characters' advances give or take kerning.
bool simpleScript(const QString& t)
{
    for (QChar c : t) {
        const char16_t u = c.unicode();
        // Control characters, combining marks U+0300–U+036F, and anything from U+0530 up are
        // measured exactly instead of estimated.
        if (u < 0x20 || (u >= 0x0300 && u < 0x0370) || u >= 0x0530)
            return false;
    }
    return true;
}

// A fast estimate of a text's width: the advances of its characters, cached per font.
double estimate(const QFontMetricsF& fm, const QString& t)
{
    // Keyed by the metrics' address, which stays valid because unitMetrics never frees them.
    static QHash<const QFontMetricsF*, QHash<char16_t, double>> cache;
    QHash<char16_t, double>& widths = cache[&fm];
    double w = 0;
    for (QChar c : t) {
        auto it = widths.constFind(c.unicode());
        if (it == widths.cend())
            it = widths.insert(c.unicode(), fm.horizontalAdvance(c));
        w += *it;
    }
    return w;
}

// Whether the text fits the width: measured exactly only when the estimate is close to the limit.
bool fits(const QFontMetricsF& fm, const QString& t, double avail)
{
    if (simpleScript(t)) {
        const double e = estimate(fm, t);
        // The estimate decides only outside ±5%: with 100 available, 94 fits, 106 doesn't, and
        // anything between is measured exactly.
        if (e <= avail * 0.95)
            return true;
        if (e > avail * 1.05)
            return false;
    }
    return fm.horizontalAdvance(t) <= avail;
}

}  // namespace

double lineSqueeze(double textWidth, double boxWidth)
{
    // A hair's width of rounding is no reason to narrow a line.
    if (textWidth <= boxWidth + 0.05 || textWidth <= 0)
        return 1;
    // Text 200 in a box of 100 gives 0.5; a box below 0.5 counts as 0.5, so the scale stays above
    // zero.
    return std::max(boxWidth, 0.5) / textWidth;
}

QStringList wrapText(const QString& text, const FontSpec& font, double width, bool wrap)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    // "\r\n" comes first in the pattern, so that pair makes one break, not two.
    const QStringList paragraphs = text.contains(u'\n') || text.contains(u'\r') ? text.split(breaks) : QStringList{text};
    if (!wrap)
        return paragraphs;
    const QFontMetricsF& fm = unitMetrics(font);
    // A width below 1 counts as 1.
    const double avail = std::max(width, 1.0);
    QStringList out;
    for (const QString& para : paragraphs) {
        if (fits(fm, para, avail)) {
            out << para;
            continue;
        }
        QString line;
        // Split on single blanks: double blanks give empty words, which rejoin as the same spaces
        // within a line.
        for (const QString& word : para.split(u' ')) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (fits(fm, candidate, avail)) {
                line = candidate;
                continue;
            }
            // A word wider than the line stands whole on a line of its own (drawn narrowed to the box).
            if (!line.isEmpty())
                out << line;
            line = word;
        }
        // The last line of a paragraph is always kept, even if it is empty.
        out << line;
    }
    return out;
}

QStringList symbologies()
{
    QStringList l;
    for (const Symbology& s : table())
        l << QLatin1String(s.name);
    return l;
}

bool knownSymbology(const QString& name) { return findSymbology(name) != nullptr; }

std::shared_ptr<const BarcodeShape> encodeBarcode(const QString& symbology, const QString& data, QString* error)
{
    const Symbology* s = findSymbology(symbology);
    if (!s) {
        if (error)
            *error = QStringLiteral("unknown symbology %1").arg(symbology);
        return nullptr;
    }
    zint_symbol* z = ZBarcode_Create();
    if (!z) {
        if (error)
            *error = QStringLiteral("out of memory");
        return nullptr;
    }
    z->symbology = s->id;
    // No human-readable text from libzint: drawBarcode writes the caption itself.
    z->show_hrt = 0;
    z->input_mode = UNICODE_MODE;
    // Quiet zones, so that a scanner finds the code whatever stands beside it.
    z->whitespace_width = s->matrix ? 4 : 10;
    // Linear codes get quiet zones only at their sides.
    z->whitespace_height = s->matrix ? 4 : 0;
    const QByteArray utf8 = data.toUtf8();
    int rc = ZBarcode_Encode(z, reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()));
    // Results below ZINT_ERROR are warnings, so the symbol is still vectorised.
    if (rc < ZINT_ERROR)
        rc = ZBarcode_Buffer_Vector(z, 0);
    if (rc >= ZINT_ERROR || !z->vector) {
        if (error)
            *error = QString::fromUtf8(z->errtxt);
        ZBarcode_Delete(z);
        return nullptr;
    }
    auto shape = std::make_shared<BarcodeShape>();
    shape->width = z->vector->width;
    shape->height = z->vector->height;
    shape->matrix = s->matrix;
    // Bars keep the vector's own coordinates, which drawBarcode maps through the shape's width and
    // height.
    for (const zint_vector_rect* r = z->vector->rectangles; r; r = r->next)
        if (r->colour == -1 || r->colour == 7)
            shape->bars.push_back(QRectF(r->x, r->y, r->width, r->height));
    ZBarcode_Delete(z);
    return shape;
}

// A4's 210 mm width is about 793.7 units.
QSizeF pageSizeUnits(const PreparedPage& page) { return QSizeF(page.widthMm * unitsPerMm, page.heightMm * unitsPerMm); }

namespace {
void drawOne(QPainter& p, const PreparedItem& it, int dpi, TextState* st)
{
    switch (it.kind) {
    case PreparedItem::Text:
        // Fill first, then text, then frame, so the frame lies on top.
        if (it.fill.isValid())
            p.fillRect(it.rect, it.fill);
        drawText(p, it, dpi, st);
        if (it.frame.any()) {
            drawFrame(p, it.rect, it.frame);
            if (st)
                st->penSet = false;
        }
        break;
    case PreparedItem::Picture:
        drawPicture(p, it);
        break;
    case PreparedItem::Line: {
        QPen pen(it.color, it.penWidth);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        if (st)
            st->penSet = false;
        // The diagonal from the top left across the rect's width and height; a rect of zero height
        // gives a horizontal line.
        p.drawLine(QLineF(it.rect.topLeft(), it.rect.topLeft() + QPointF(it.rect.width(), it.rect.height())));
        break;
    }
    case PreparedItem::Barcode:
        drawBarcode(p, it, dpi, st);
        break;
    }
}
}  // namespace

// With no TextState, font and pen are set on every call.
void drawItem(QPainter& p, const PreparedItem& it, int dpi) { drawOne(p, it, dpi, nullptr); }

void drawPage(QPainter& p, const PreparedPage& page, double scale, int deviceDpi)
{
    // save and restore leave the caller's painter state as it was.
    p.save();
    p.scale(scale, scale);
    TextState st;
    for (const PreparedItem& it : page.items)
        drawOne(p, it, deviceDpi, &st);
    p.restore();
}

QImage renderPage(const PreparedPage& page, double dpi, QImage::Format format)
{
    const QSizeF u = pageSizeUnits(page);
    const double scale = dpi / 96.0;
    // Rounded up, at least 1 pixel: an A4 width at 150 dpi is 793.7 × 1.5625 ≈ 1240.2, so 1241 px.
    QImage img(std::max(1, int(std::ceil(u.width() * scale))), std::max(1, int(std::ceil(u.height() * scale))), format);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image's logical dpi comes from the dots per metre set above.
    drawPage(p, page, scale, img.logicalDpiY());
    p.end();
    return img;
}

}  // namespace report
