// The OpenDocument spreadsheet export: the OpenDocument XML parts in a zip archive written by libzip.
#include "platform/report/export.h"
#include "platform/report/export_grid.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <zip.h>

#include <cmath>
#include <list>

namespace report {
namespace {

// Converts report units (96 to the inch) into centimetres with three decimals, so 48 units give
// 1.270cm. The text also serves as the lookup key for column and row styles, so sizes that round
// to the same text share one style.
QString cm(double units) { return QString::number(units / 96.0 * 2.54, 'f', 3) + QStringLiteral("cm"); }

// Escapes &, <, > and double quotes, so report text can go into element content and into attribute
// values.
QString esc(const QString& s) { return s.toHtmlEscaped(); }

// Namespace declarations and the version attribute shared by the root elements of content.xml,
// meta.xml and styles.xml; the manifest declares its own namespace.
const char* officeNs =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "office:version=\"1.2\"";

// Paragraph text: blanks and line breaks as OpenDocument writes them.
QString paragraphs(const QString& text)
{
    QString out;
    // Each of the three line-break forms starts a new text:p, so "a\r\nb" gives two paragraphs,
    // and an empty text still gives one empty paragraph.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        QString p;
        int blanks = 0;
        // Spaces are held back in blanks until a non-space arrives. One space stays literal, while
        // a run of n becomes one literal space plus a text:s counting n-1, since readers collapse
        // repeated literal spaces. Four spaces before x give " <text:s text:c=\"3\"/>x".
        auto flush = [&] {
            if (blanks == 1)
                p += u' ';
            else if (blanks > 1)
                p += QStringLiteral(" <text:s text:c=\"%1\"/>").arg(blanks - 1);
            blanks = 0;
        };
        for (QChar c : line) {
            if (c == u' ') {
                ++blanks;
                continue;
            }
            flush();
            // Each character is escaped on its own, so &, < and > in the text cannot break the
            // XML.
            p += esc(QString(c));
        }
        // Trailing spaces get no literal space at all: three of them become one text:s with
        // text:c="3".
        if (blanks > 0)
            p += QStringLiteral("<text:s text:c=\"%1\"/>").arg(blanks);
        out += QStringLiteral("<text:p>") + p + QStringLiteral("</text:p>");
    }
    return out;
}

// A spreadsheet number format of dates and times ("d/M/yyyy HH:mm": M the month, m the minutes) as the parts of
// an OpenDocument date style.
QString dateStyleParts(const QString& mask)
{
    QString out, text;
    auto flushText = [&] {
        if (!text.isEmpty())
            out += QStringLiteral("<number:text>") + esc(text) + QStringLiteral("</number:text>");
        text.clear();
    };
    // The mask is read in runs of one repeated letter, with n counting the run. Letters outside
    // the switch and separators collect in text, which is written as one number:text when the next
    // field or the end of the mask arrives.
    for (qsizetype i = 0; i < mask.size();) {
        const QChar c = mask.at(i);
        qsizetype n = 1;
        while (i + n < mask.size() && mask.at(i + n) == c)
            ++n;
        const char* part = nullptr;
        // Upper and lower case map to the same part for years, hours and seconds, so only d/M and
        // m tell day from month and month from minutes.
        switch (c.unicode()) {
        case u'd': part = "day"; break;
        case u'M': part = "month"; break;
        case u'y': case u'Y': part = "year"; break;
        case u'h': case u'H': part = "hours"; break;
        case u'm': part = "minutes"; break;
        case u's': case u'S': part = "seconds"; break;
        default: break;
        }
        if (!part) {
            text += mask.mid(i, n);
        } else {
            flushText();
            // Years turn long from three letters on, the other fields from two. So "d/M/yyyy
            // HH:mm" gives day, "/", month, "/", long year, " ", long hours, ":", long minutes.
            const bool longForm = c == u'y' || c == u'Y' ? n > 2 : n > 1;
            out += QStringLiteral("<number:%1%2/>").arg(QLatin1String(part), longForm ? QStringLiteral(" number:style=\"long\"") : QString());
        }
        i += n;
    }
    flushText();
    return out;
}

// Date cells give "yyyy-MM-dd". Other date kinds give "yyyy-MM-ddTHH:mm:ss", built from the date
// and time separately so no zone or milliseconds appear.
QString isoDate(const GridCell& c, CellKind kind)
{
    if (kind == CellKind::Date)
        return c.value.toDate().toString(Qt::ISODate);
    const QDateTime dt = c.value.toDateTime();
    return dt.date().toString(Qt::ISODate) + u'T' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

// Holds a libzip archive from open to close. add() queues entries and close() writes the file; if
// close() is never reached, as when an exception unwinds, the destructor discards the queued
// changes instead of writing them.
class Archive {
public:
    Archive(const QString& path, const QString& target) : target_(target)
    {
        int err = 0;
        // ZIP_TRUNCATE starts from an empty archive even when the path already holds one. On
        // failure err carries a libzip code, which is turned into text for the ReportError.
        z_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            const QString why = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw ReportError(target, {}, QStringLiteral("the archive cannot be made: ") + why);
        }
    }
    ~Archive()
    {
        if (z_)
            zip_discard(z_);
    }
    // store keeps the entry uncompressed; the default lets libzip compress it.
    void add(const char* name, const QByteArray& data, bool store = false)
    {
        // zip_source_buffer gets 0 for freep, so libzip does not free the bytes and reads them
        // when the archive is written. keep_ therefore holds a copy until then, and a std::list
        // keeps earlier elements at fixed addresses as more are pushed.
        keep_.push_back(data);
        const QByteArray& d = keep_.back();
        zip_source_t* s = zip_source_buffer(z_, d.constData(), zip_uint64_t(d.size()), 0);
        if (!s)
            fail();
        const zip_int64_t i = zip_file_add(z_, name, s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (i < 0) {
            // libzip takes over the source only when zip_file_add succeeds, so on failure it is
            // freed here.
            zip_source_free(s);
            fail();
        }
        // Compression is set through the index of the entry just added; ZIP_FL_OVERWRITE means an
        // entry of the same name is replaced rather than duplicated.
        if (store && zip_set_file_compression(z_, zip_uint64_t(i), ZIP_CM_STORE, 0) != 0)
            fail();
    }
    void close()
    {
        // On failure z_ stays set, so the destructor still discards the archive.
        if (zip_close(z_) != 0)
            fail();
        // Cleared so the destructor does not discard a handle that zip_close has already finished
        // with.
        z_ = nullptr;
    }

private:
    // Turns the handle's last libzip error into a ReportError for target. It is noreturn, so every
    // error branch in add() and close() ends here.
    [[noreturn]] void fail() { throw ReportError(target_, {}, QStringLiteral("the archive cannot be written: ") + QString::fromUtf8(zip_strerror(z_))); }
    zip_t* z_ = nullptr;
    QString target_;
    std::list<QByteArray> keep_;
};

}  // namespace

// Builds the layout grid, then writes styles and body in a single pass. Each style lambda appends
// its definition to styles the first time it meets a key, so only styles in use appear. Afterwards
// the content, meta, styles and manifest parts are assembled and zipped along with the pictures.
void OdsExport::write(const Report& report, const QString& path, const QString& target)
{
    const Grid g = buildGrid(report.preparedPages(), picturesAsPng);
    QString styles, body;
    // Column and row styles by width and height.
    QHash<QString, QString> colStyles, rowStyles, cellStyles, numberStyles;
    // Each style lambda returns the style name for its key and creates the style on first use.
    // Names are numbered from the map size, so the first distinct width becomes co1 and the second
    // co2.
    auto colStyle = [&](double w) {
        const QString key = cm(w);
        auto it = colStyles.find(key);
        if (it != colStyles.end())
            return *it;
        const QString name = QStringLiteral("co%1").arg(colStyles.size() + 1);
        styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"table-column\"><style:table-column-properties "
                                 "style:column-width=\"%2\"/></style:style>\n").arg(name, key);
        return *colStyles.insert(key, name);
    };
    auto rowStyle = [&](double h) {
        const QString key = cm(h);
        auto it = rowStyles.find(key);
        if (it != rowStyles.end())
            return *it;
        const QString name = QStringLiteral("ro%1").arg(rowStyles.size() + 1);
        styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"table-row\"><style:table-row-properties "
                                 "style:row-height=\"%2\" style:use-optimal-row-height=\"false\"/></style:style>\n").arg(name, key);
        return *rowStyles.insert(key, name);
    };
    // numberStyles holds both decimal counts and the date keys, so N numbers run across both
    // kinds, and keys such as "2" and "date" cannot clash.
    auto numberStyle = [&](int decimals) {
        const QString key = QString::number(decimals);
        auto it = numberStyles.find(key);
        if (it != numberStyles.end())
            return *it;
        const QString name = QStringLiteral("N%1").arg(numberStyles.size() + 1);
        styles += QStringLiteral("<number:number-style style:name=\"%1\"><number:number number:decimal-places=\"%2\" "
                                 "number:min-integer-digits=\"1\"/></number:number-style>\n").arg(name).arg(decimals);
        return *numberStyles.insert(key, name);
    };
    auto dateStyle = [&](CellKind kind) {
        const QString key = kind == CellKind::Date ? QStringLiteral("date") : QStringLiteral("datetime");
        auto it = numberStyles.find(key);
        if (it != numberStyles.end())
            return *it;
        const QString name = QStringLiteral("N%1").arg(numberStyles.size() + 1);
        // The date style's parts come from the spreadsheet mask that dateFormat gives for the
        // kind, converted by dateStyleParts.
        styles += QStringLiteral("<number:date-style style:name=\"%1\">%2</number:date-style>\n").arg(name, dateStyleParts(dateFormat(kind)));
        return *numberStyles.insert(key, name);
    };
    auto cellStyle = [&](const GridCell& c, CellKind kind) {
        const bool number = kind == CellKind::Number;
        // The key joins the decimals (or -2 for non-numbers, whose decimals don't matter), bold,
        // italic, alignment, the fill colour when backgrounds are exported, and the kind. Cells
        // that agree on all of these share one ce style.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(number ? c.decimals : -2).arg(c.font.bold).arg(c.font.italic).arg(int(c.align)).arg(background && c.fill.isValid() ? c.fill.name() : QString()).arg(int(kind));
        auto it = cellStyles.find(key);
        if (it != cellStyles.end())
            return *it;
        // A number with negative decimals gets no data style; date and date-time cells get the
        // shared date style, and text gets none.
        const QString data = number && c.decimals >= 0 ? numberStyle(c.decimals)
                             : kind == CellKind::Date || kind == CellKind::DateTime ? dateStyle(kind)
                                                                                    : QString();
        const QString name = QStringLiteral("ce%1").arg(cellStyles.size() + 1);
        QString s = QStringLiteral("<style:style style:name=\"%1\" style:family=\"table-cell\"").arg(name);
        if (!data.isEmpty())
            s += QStringLiteral(" style:data-style-name=\"%1\"").arg(data);
        s += u'>';
        if (background && c.fill.isValid())
            s += QStringLiteral("<style:table-cell-properties fo:background-color=\"%1\"/>").arg(c.fill.name());
        // Left alignment is the default and writes nothing; Right maps to end and Center to
        // center.
        if (c.align != HAlign::Left)
            s += QStringLiteral("<style:paragraph-properties fo:text-align=\"%1\"/>").arg(c.align == HAlign::Right ? QStringLiteral("end") : QStringLiteral("center"));
        if (c.font.bold || c.font.italic)
            s += QStringLiteral("<style:text-properties%1%2/>")
                     .arg(c.font.bold ? QStringLiteral(" fo:font-weight=\"bold\"") : QString(),
                          c.font.italic ? QStringLiteral(" fo:font-style=\"italic\"") : QString());
        s += QStringLiteral("</style:style>\n");
        styles += s;
        return *cellStyles.insert(key, name);
    };

    // Pictures by the cell they stand in.
    QHash<qint64, QString> frames;
    // Each picture becomes Pictures/pN.png, with N counting from 1 in image order. The manifest
    // and the archive entries below use the same N.
    std::vector<QByteArray> pictures;
    for (const GridImage& im : g.images) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        im.image.save(&buf, "PNG");
        pictures.push_back(png);
        const QString file = QStringLiteral("Pictures/p%1.png").arg(pictures.size());
        // Frames are keyed by the row shifted 20 bits over the column, so row 3, column 5 gives
        // 3145733; several pictures in one cell are appended to one string. The z-index is the
        // picture's number, so later pictures lie on top.
        frames[qint64(im.row) << 20 | im.col] +=
            QStringLiteral("<draw:frame draw:z-index=\"%1\" svg:width=\"%2\" svg:height=\"%3\" svg:x=\"%4\" svg:y=\"%5\">"
                           "<draw:image xlink:href=\"%6\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
                           "</draw:frame>")
                .arg(pictures.size())
                .arg(cm(im.width), cm(im.height), cm(im.dx), cm(im.dy), file);
    }

    body += QStringLiteral("<table:table table:name=\"Report\">\n");
    for (int c = 0; c < g.columns(); ++c)
        body += QStringLiteral("<table:table-column table:style-name=\"%1\"/>\n").arg(colStyle(std::max(g.colWidth[size_t(c)], 1.0)));
    // With no columns, a bare table-column is still written, so the table keeps a column element.
    if (g.columns() == 0)
        body += QStringLiteral("<table:table-column/>\n");
    for (size_t r = 0; r < g.rows.size(); ++r) {
        const GridRow& row = g.rows[r];
        // Row heights are raised to at least 1 unit, and each row style turns optimal height off
        // so the grid height is kept.
        body += QStringLiteral("<table:table-row table:style-name=\"%1\">").arg(rowStyle(std::max(row.height, 1.0)));
        int next = 0;
        for (const auto& [c, cell] : row.cells) {
            // Skipped columns become one empty cell repeated; for example, next 1 and c 4 give a
            // repeat count of 3.
            if (c > next)
                body += QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>").arg(c - next);
            const CellKind kind = cellKind(cell);
            // take removes the frame, so each picture is placed once; whatever is left in frames
            // after all rows goes into the closing row below.
            const QString frame = frames.take(qint64(r) << 20 | c);
            if (kind == CellKind::Number)
                body += QStringLiteral("<table:table-cell table:style-name=\"%1\" office:value-type=\"float\" office:value=\"%2\">")
                            .arg(cellStyle(cell, kind), QString::number(cell.value.toDouble(), 'g', 17));
            else if (kind != CellKind::Text)
                body += QStringLiteral("<table:table-cell table:style-name=\"%1\" office:value-type=\"date\" office:date-value=\"%2\">")
                            .arg(cellStyle(cell, kind), isoDate(cell, kind));
            else
                body += QStringLiteral("<table:table-cell table:style-name=\"%1\" office:value-type=\"string\">").arg(cellStyle(cell, kind));
            // Frames are written ahead of the paragraphs inside the cell.
            body += frame + paragraphs(cell.text) + QStringLiteral("</table:table-cell>");
            next = c + 1;
        }
        // Pictures in cells without text.
        for (int c = next; c < g.columns(); ++c) {
            // Only columns after the last text cell are searched here, each gap again filled by a
            // repeated empty cell.
            const QString frame = frames.take(qint64(r) << 20 | c);
            if (!frame.isEmpty()) {
                if (c > next)
                    body += QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>").arg(c - next);
                body += QStringLiteral("<table:table-cell>") + frame + QStringLiteral("</table:table-cell>");
                next = c + 1;
            }
        }
        body += QStringLiteral("</table:table-row>\n");
    }
    if (!frames.isEmpty()) {
        // Pictures without any text row: one row that holds them.
        body += QStringLiteral("<table:table-row><table:table-cell>");
        // These frames come out in hash order; their z-index values still decide stacking.
        for (const QString& f : std::as_const(frames))
            body += f;
        body += QStringLiteral("</table:table-cell></table:table-row>\n");
    }
    body += QStringLiteral("</table:table>\n");

    // Automatic styles must precede the body, which is why they were gathered into their own
    // string while the body was built.
    const QString content = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + QLatin1String(officeNs) +
                            QStringLiteral(">\n<office:automatic-styles>\n") + styles +
                            QStringLiteral("</office:automatic-styles>\n<office:body>\n<office:spreadsheet>\n") + body +
                            QStringLiteral("</office:spreadsheet>\n</office:body>\n</office:document-content>\n");
    const QString meta = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta ") + QLatin1String(officeNs) +
                         QStringLiteral("><office:meta><meta:generator>OVTA reports</meta:generator><meta:initial-creator>%1</meta:initial-creator>"
                                        "<dc:creator>%1</dc:creator><dc:title>%2</dc:title><dc:language>%3</dc:language></office:meta></office:document-meta>\n")
                             .arg(esc(creator), esc(report.documentTitle()), esc(language));
    // styles.xml holds only an empty office:styles, since every style in use is an automatic one
    // in content.xml.
    const QString stylesXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles ") + QLatin1String(officeNs) +
                              QStringLiteral("><office:styles/></office:document-styles>\n");
    // The manifest lists the root media type and each part; picture entries are appended with the
    // same numbering as the files.
    QString manifest = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
                                      " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
                                      " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                                      " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
                                      " <manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>\n");
    for (size_t i = 0; i < pictures.size(); ++i)
        manifest += QStringLiteral(" <manifest:file-entry manifest:full-path=\"Pictures/p%1.png\" manifest:media-type=\"image/png\"/>\n").arg(i + 1);
    manifest += QStringLiteral("</manifest:manifest>\n");

    // No blanks between the elements: some readers take the body's first child for the spreadsheet.
    auto packed = [](QString xml) { return xml.remove(u'\n').toUtf8(); };
    // The archive is opened only after all the XML exists, so an error while building never opens
    // it.
    Archive a(path, target);
    // The mimetype entry goes first and uncompressed, as the OpenDocument package format requires,
    // so readers can identify the file from its opening bytes.
    a.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", true);
    a.add("content.xml", packed(content));
    a.add("styles.xml", packed(stylesXml));
    a.add("meta.xml", packed(meta));
    // The manifest keeps its line breaks; only the three packed parts lose theirs.
    a.add("META-INF/manifest.xml", manifest.toUtf8());
    for (size_t i = 0; i < pictures.size(); ++i)
        a.add(QStringLiteral("Pictures/p%1.png").arg(i + 1).toUtf8().constData(), pictures[i]);
    // Nothing reaches the disk before this call; an exception from any add() leaves the destructor
    // to discard the archive.
    a.close();
}

}  // namespace report
