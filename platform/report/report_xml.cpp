// Reading and writing the template files (README.md in this folder describes the format).
#include "platform/report/report.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace report {
namespace {

// Written as Version on every save. readTemplate accepts a missing Version as this one, accepts
// older ones, and refuses any greater number.
const int formatVersion = 1;

// The readers throw this internally. place is "line N", "line N, column M", or empty when the file
// holds no element at all. loadFromText turns it into a ReportError that also carries the file
// path.
struct Bad {
    QString place, reason;
};

// The attributes of one element; each read marks its attribute used, and done() refuses the rest.
class Attrs {
public:
    // All attributes are copied here, so an Attrs must be built while the reader stands on the
    // element's start tag. The line is taken at that moment, so later errors such as a Text
    // conflict found after the content was read still point at the start tag.
    Attrs(const QXmlStreamReader& r, QString element) : element_(std::move(element)), line_(int(r.lineNumber()))
    {
        for (const QXmlStreamAttribute& a : r.attributes())
            map_.insert(a.name().toString(), a.value().toString());
    }
    int line() const { return line_; }
    QString place() const { return QStringLiteral("line %1").arg(line_); }
    bool has(const QString& k) const { return map_.contains(k); }
    // Marks the key used even when it is absent. An attribute that is present but empty returns
    // "", not def. Attribute names match exactly, case included.
    QString text(const QString& k, const QString& def = {})
    {
        used_.insert(k);
        return map_.value(k, def);
    }
    double num(const QString& k, double def)
    {
        if (!has(k))
            return def;
        bool ok = false;
        const double v = text(k).trimmed().toDouble(&ok);
        if (!ok)
            throw Bad{place(), QStringLiteral("%1 of <%2> is not a number: \"%3\"").arg(k, element_, map_.value(k))};
        return v;
    }
    int integer(const QString& k, int def)
    {
        if (!has(k))
            return def;
        bool ok = false;
        const int v = text(k).trimmed().toInt(&ok);
        if (!ok)
            throw Bad{place(), QStringLiteral("%1 of <%2> is not a whole number: \"%3\"").arg(k, element_, map_.value(k))};
        return v;
    }
    // The trimmed value is matched case-insensitively, so "Yes " gives true and "No" gives false.
    // Any other word throws.
    bool flag(const QString& k, bool def)
    {
        if (!has(k))
            return def;
        const QString v = text(k).trimmed().toLower();
        if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes"))
            return true;
        if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no"))
            return false;
        throw Bad{place(), QStringLiteral("%1 of <%2> must be 1 or 0: \"%3\"").arg(k, element_, map_.value(k))};
    }
    // An empty value or "none" returns an invalid QColor, meaning no colour. Fonts, frames and
    // lines turn that into black, while Fill keeps it invalid. Any other text must be a name
    // QColor::fromString accepts, such as "#ff0000" or "red".
    QColor color(const QString& k, const QColor& def)
    {
        if (!has(k))
            return def;
        const QString v = text(k).trimmed();
        if (v.isEmpty() || v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            return QColor();
        const QColor c = QColor::fromString(v);
        if (!c.isValid())
            throw Bad{place(), QStringLiteral("%1 of <%2> is not a colour: \"%3\"").arg(k, element_, v)};
        return c;
    }
    // Options are compared case-insensitively in list order and the first match wins. A failed
    // match has gathered every name by the time it throws, so the message lists them all, e.g.
    // "Left|Center|Right".
    template <typename E>
    E choice(const QString& k, E def, std::initializer_list<std::pair<const char*, E>> options)
    {
        if (!has(k))
            return def;
        const QString v = text(k).trimmed();
        QStringList names;
        for (const auto& [n, e] : options) {
            if (v.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return e;
            names << QLatin1String(n);
        }
        throw Bad{place(), QStringLiteral("%1 of <%2> must be one of %3: \"%4\"").arg(k, element_, names.join(u'|'), v)};
    }
    // Throws for the first unconsumed attribute in key order, since the map is a QMap. Each reader
    // must therefore call this after its last read. An attribute a reader reads only for some
    // kinds, such as DataSet on a Picture, is reported as unknown.
    void done() const
    {
        for (auto it = map_.cbegin(); it != map_.cend(); ++it)
            if (!used_.contains(it.key()))
                throw Bad{place(), QStringLiteral("unknown attribute %1 of <%2>").arg(it.key(), element_)};
    }

private:
    // Used only in messages.
    QString element_;
    int line_;
    // Raw values by attribute name; kept so error messages can quote the original text.
    QMap<QString, QString> map_;
    QSet<QString> used_;
};

// Missing attributes keep f's current values, so FontSpec's own defaults fill the gaps. The size
// check runs after reading: FontSize="0" is refused, 500 is accepted.
void readFont(Attrs& a, FontSpec& f)
{
    f.name = a.text(QStringLiteral("FontName"), f.name);
    f.size = a.num(QStringLiteral("FontSize"), f.size);
    if (f.size <= 0 || f.size > 500)
        throw Bad{a.place(), QStringLiteral("FontSize must lie between 0 and 500")};
    if (a.has(QStringLiteral("FontStyle"))) {
        const QString s = a.text(QStringLiteral("FontStyle"));
        // All three flags are cleared before the words are read. "Regular" or an empty value
        // therefore removes bold, italic and underline. Words may be split by spaces, commas or
        // bars, e.g. "Bold, Italic" or "bold|underline".
        f.bold = f.italic = f.underline = false;
        for (const QString& w : s.split(QRegularExpression(QStringLiteral("[ ,|]+")), Qt::SkipEmptyParts)) {
            const QString l = w.toLower();
            if (l == QLatin1String("bold"))
                f.bold = true;
            else if (l == QLatin1String("italic"))
                f.italic = true;
            else if (l == QLatin1String("underline"))
                f.underline = true;
            else if (l != QLatin1String("regular"))
                throw Bad{a.place(), QStringLiteral("FontStyle knows Bold, Italic, Underline and Regular, not \"%1\"").arg(w)};
        }
    }
    f.color = a.color(QStringLiteral("FontColor"), f.color);
    // "none" or an empty FontColor comes back invalid and is replaced, so a font read here ends
    // with a valid colour.
    if (!f.color.isValid())
        f.color = Qt::black;
}

void readFrame(Attrs& a, Frame& f)
{
    // Unlike FontStyle, Frame only sets sides on top of f's current ones. "None" adds nothing, and
    // "Left Top" turns on those two sides.
    if (a.has(QStringLiteral("Frame"))) {
        const QString s = a.text(QStringLiteral("Frame"));
        for (const QString& w : s.split(QRegularExpression(QStringLiteral("[ ,|]+")), Qt::SkipEmptyParts)) {
            const QString l = w.toLower();
            if (l == QLatin1String("all"))
                f.left = f.top = f.right = f.bottom = true;
            else if (l == QLatin1String("left"))
                f.left = true;
            else if (l == QLatin1String("top"))
                f.top = true;
            else if (l == QLatin1String("right"))
                f.right = true;
            else if (l == QLatin1String("bottom"))
                f.bottom = true;
            else if (l != QLatin1String("none"))
                throw Bad{a.place(), QStringLiteral("Frame knows All, Left, Top, Right, Bottom and None, not \"%1\"").arg(w)};
        }
    }
    f.width = a.num(QStringLiteral("FrameWidth"), f.width);
    f.color = a.color(QStringLiteral("FrameColor"), f.color);
    if (!f.color.isValid())
        f.color = Qt::black;
}

// Reads every attribute for the kind, calls done(), then reads the element's content. On return
// the reader stands on the object's end tag, which readBand's loop relies on.
Object readObject(QXmlStreamReader& r, ObjectKind kind, const QString& element)
{
    Attrs a(r, element);
    Object o;
    o.kind = kind;
    o.line = a.line();
    o.name = a.text(QStringLiteral("Name"));
    if (o.name.trimmed().isEmpty())
        throw Bad{a.place(), QStringLiteral("<%1> needs a Name").arg(element)};
    o.left = a.num(QStringLiteral("Left"), 0);
    o.top = a.num(QStringLiteral("Top"), 0);
    // Memos, pictures and barcodes default to 100 x 20; lines default to 0 x 0. Only non-Line
    // objects refuse negative sizes.
    o.width = a.num(QStringLiteral("Width"), kind == ObjectKind::Line ? 0 : 100);
    o.height = a.num(QStringLiteral("Height"), kind == ObjectKind::Line ? 0 : 20);
    if (kind != ObjectKind::Line && (o.width < 0 || o.height < 0))
        throw Bad{a.place(), QStringLiteral("Width and Height of <%1> cannot be negative").arg(element)};
    o.visibleIf = a.text(QStringLiteral("VisibleIf"));
    bool hasText = false;
    if (kind == ObjectKind::Memo || kind == ObjectKind::Barcode) {
        // Records whether a Text attribute is present, even an empty one, so text between the tags
        // can be refused when both are given.
        hasText = a.has(QStringLiteral("Text"));
        o.text = a.text(QStringLiteral("Text"));
        readFont(a, o.font);
        // The default is Center for barcodes and Left for memos. writeObject omits HAlign when it
        // equals the same per-kind default, so the two must agree.
        o.halign = a.choice(QStringLiteral("HAlign"), kind == ObjectKind::Barcode ? HAlign::Center : HAlign::Left,
                            {{"Left", HAlign::Left}, {"Center", HAlign::Center}, {"Right", HAlign::Right}});
    }
    if (kind == ObjectKind::Memo) {
        o.dataSet = a.text(QStringLiteral("DataSet"));
        o.dataField = a.text(QStringLiteral("DataField"));
        // Both or neither: DataSet="Orders" without a DataField throws.
        if (o.dataSet.isEmpty() != o.dataField.isEmpty())
            throw Bad{a.place(), QStringLiteral("DataSet and DataField go together")};
        o.valign = a.choice(QStringLiteral("VAlign"), VAlign::Top,
                            {{"Top", VAlign::Top}, {"Center", VAlign::Center}, {"Bottom", VAlign::Bottom}});
        o.wordWrap = a.flag(QStringLiteral("WordWrap"), true);
        o.allowExpressions = a.flag(QStringLiteral("AllowExpressions"), true);
        o.format = a.text(QStringLiteral("Format"));
        o.stretch = a.choice(QStringLiteral("Stretch"), StretchMode::None,
                             {{"None", StretchMode::None}, {"Grow", StretchMode::Grow}, {"Actual", StretchMode::Actual}});
        readFrame(a, o.frame);
        o.fill = a.color(QStringLiteral("Fill"), QColor());
    } else if (kind == ObjectKind::Picture) {
        o.pictureFile = a.text(QStringLiteral("File"));
        const QString data = a.text(QStringLiteral("Data"));
        if (!data.isEmpty()) {
            // Data holds base64 image bytes, and the loader detects the format from them.
            // Undecodable data leaves the picture null, which throws.
            o.picture.loadFromData(QByteArray::fromBase64(data.toLatin1()));
            if (o.picture.isNull())
                throw Bad{a.place(), QStringLiteral("the Data of <Picture> is not a picture (base64 PNG or JPEG)")};
        }
        o.keepAspect = a.flag(QStringLiteral("KeepAspect"), true);
        o.center = a.flag(QStringLiteral("Center"), true);
    } else if (kind == ObjectKind::Line) {
        o.color = a.color(QStringLiteral("Color"), Qt::black);
        if (!o.color.isValid())
            o.color = Qt::black;
        o.penWidth = a.num(QStringLiteral("PenWidth"), 1);
    } else if (kind == ObjectKind::Barcode) {
        o.symbology = a.text(QStringLiteral("Symbology"), o.symbology);
        o.showText = a.flag(QStringLiteral("ShowText"), true);
    }
    // Attribute errors are reported before any content error, because done() runs before the
    // content is read.
    a.done();
    if (kind == ObjectKind::Memo || kind == ObjectKind::Barcode) {
        // Reads up to the end tag; a child element sets an error instead. For example, <Memo
        // Name="m">[Total]</Memo> gives "[Total]".
        const QString content = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (r.hasError())
            throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                      QStringLiteral("<%1> holds text only: %2").arg(element, r.errorString())};
        // Empty content keeps the Text attribute. Non-empty content together with any Text
        // attribute, even Text="", is refused.
        if (!content.isEmpty()) {
            if (hasText)
                throw Bad{a.place(), QStringLiteral("<%1> has its text both as Text and between its tags").arg(element)};
            o.text = content;
        }
    } else {
        // Pictures and lines may contain only whitespace or comments. Since no child start tag
        // gets past this loop, the first end element it meets is the object's own.
        r.readNext();
        while (!r.atEnd() && !r.isEndElement()) {
            if (r.isStartElement())
                throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                          QStringLiteral("<%1> holds nothing, found <%2>").arg(element, r.name().toString())};
            if (r.isCharacters() && !r.isWhitespace())
                throw Bad{QStringLiteral("line %1").arg(r.lineNumber()), QStringLiteral("<%1> holds no text").arg(element)};
            r.readNext();
        }
    }
    return o;
}

Band readBand(QXmlStreamReader& r, BandType type)
{
    // The band's tag, such as "PageHeader", used in messages. The tag has already been mapped to
    // type by readPage.
    const QString element = r.name().toString();
    Attrs a(r, element);
    Band b;
    b.type = type;
    b.line = a.line();
    b.name = a.text(QStringLiteral("Name"));
    if (b.name.trimmed().isEmpty())
        throw Bad{a.place(), QStringLiteral("<%1> needs a Name").arg(element)};
    b.height = a.num(QStringLiteral("Height"), 20);
    if (b.height < 0)
        throw Bad{a.place(), QStringLiteral("Height of <%1> cannot be negative").arg(element)};
    // Only MasterData reads Dataset, so on any other band done() reports it as unknown. This is
    // spelled Dataset, while a memo's attribute is DataSet.
    if (type == BandType::MasterData)
        b.dataset = a.text(QStringLiteral("Dataset"));
    a.done();
    // Returns false at the band's end tag. Each object read leaves the reader on that object's end
    // tag, so the next call moves on to the following sibling.
    while (r.readNextStartElement()) {
        const QString n = r.name().toString();
        static const std::pair<const char*, ObjectKind> kinds[] = {{"Memo", ObjectKind::Memo},
                                                                   {"Picture", ObjectKind::Picture},
                                                                   {"Line", ObjectKind::Line},
                                                                   {"Barcode", ObjectKind::Barcode}};
        bool known = false;
        for (const auto& [name, kind] : kinds)
            if (n == QLatin1String(name)) {
                b.objects.push_back(readObject(r, kind, n));
                known = true;
                break;
            }
        if (!known)
            throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                      QStringLiteral("unknown object <%1> (a band holds Memo, Picture, Line and Barcode)").arg(n)};
    }
    return b;
}

// Missing attributes keep the Page defaults. Orientation matches Portrait or Landscape
// case-insensitively.
Page readPage(QXmlStreamReader& r)
{
    Attrs a(r, QStringLiteral("Page"));
    Page p;
    p.line = a.line();
    p.name = a.text(QStringLiteral("Name"), p.name);
    p.width = a.num(QStringLiteral("Width"), p.width);
    p.height = a.num(QStringLiteral("Height"), p.height);
    p.leftMargin = a.num(QStringLiteral("LeftMargin"), p.leftMargin);
    p.topMargin = a.num(QStringLiteral("TopMargin"), p.topMargin);
    p.rightMargin = a.num(QStringLiteral("RightMargin"), p.rightMargin);
    p.bottomMargin = a.num(QStringLiteral("BottomMargin"), p.bottomMargin);
    p.landscape = a.choice(QStringLiteral("Orientation"), false, {{"Portrait", false}, {"Landscape", true}});
    p.endlessHeight = a.flag(QStringLiteral("EndlessHeight"), false);
    a.done();
    // An endless page may have a height of 0 or less. The margin check only compares left plus
    // right to the width: width 210 with margins 105 and 105 is refused.
    if (p.width <= 0 || (p.height <= 0 && !p.endlessHeight) || p.width > 5000 || p.height > 100000)
        throw Bad{a.place(), QStringLiteral("the page size %1 x %2 mm is not usable").arg(p.width).arg(p.height)};
    if (p.leftMargin < 0 || p.topMargin < 0 || p.rightMargin < 0 || p.bottomMargin < 0 ||
        p.leftMargin + p.rightMargin >= p.width)
        throw Bad{a.place(), QStringLiteral("the page margins do not fit the page")};
    // Landscape: the longer side across.
    if (p.landscape && p.width < p.height && !p.endlessHeight)
        std::swap(p.width, p.height);
    while (r.readNextStartElement()) {
        BandType t;
        if (!bandTypeFromName(r.name().toString(), &t))
            throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                      QStringLiteral("unknown band <%1> (a page holds ReportTitle, PageHeader, MasterData, "
                                     "ReportSummary and PageFooter)")
                          .arg(r.name().toString())};
        // Bands are kept in file order.
        p.bands.push_back(readBand(r, t));
    }
    return p;
}

Template readTemplate(QXmlStreamReader& r)
{
    Template t;
    // This skips the XML prolog. Failure is either a parse error with a position, or a document
    // with no element at all, which gives an empty place.
    if (!r.readNextStartElement()) {
        if (r.hasError())
            throw Bad{QStringLiteral("line %1, column %2").arg(r.lineNumber()).arg(r.columnNumber()), r.errorString()};
        throw Bad{{}, QStringLiteral("the file holds no template")};
    }
    if (r.name() != QLatin1String("Report"))
        throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                  QStringLiteral("a template starts with <Report>, not <%1>").arg(r.name().toString())};
    {
        Attrs a(r, QStringLiteral("Report"));
        // A value such as Version="abc" throws as not a whole number before any version
        // comparison.
        const int v = a.integer(QStringLiteral("Version"), formatVersion);
        if (v > formatVersion)
            throw Bad{a.place(), QStringLiteral("the template is of a newer format (version %1)").arg(v)};
        t.name = a.text(QStringLiteral("Name"));
        a.done();
    }
    // Children may appear in any order and any number of times. A later PrintOptions overwrites an
    // earlier one, and Variables and Page elements add to the lists.
    while (r.readNextStartElement()) {
        const QString n = r.name().toString();
        if (n == QLatin1String("PrintOptions")) {
            Attrs a(r, n);
            t.printOptions.printer = a.text(QStringLiteral("Printer"), t.printOptions.printer);
            // Copies defaults to 1 when absent; the accepted range is 1 to 999.
            t.printOptions.copies = a.integer(QStringLiteral("Copies"), 1);
            if (t.printOptions.copies < 1 || t.printOptions.copies > 999)
                throw Bad{a.place(), QStringLiteral("Copies must lie between 1 and 999")};
            t.printOptions.showDialog = a.flag(QStringLiteral("ShowDialog"), true);
            a.done();
            // Anything between the PrintOptions tags is skipped unread.
            r.skipCurrentElement();
        } else if (n == QLatin1String("Variables")) {
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("Variable"))
                    throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                              QStringLiteral("<Variables> holds <Variable> only, found <%1>").arg(r.name().toString())};
                Attrs a(r, QStringLiteral("Variable"));
                Variable v;
                v.name = a.text(QStringLiteral("Name"));
                v.value = a.text(QStringLiteral("Value"));
                a.done();
                // Name is checked after done(), so an unknown attribute is reported before a
                // missing name.
                if (v.name.trimmed().isEmpty())
                    throw Bad{a.place(), QStringLiteral("<Variable> needs a Name")};
                t.variables.push_back(v);
                r.skipCurrentElement();
            }
        } else if (n == QLatin1String("Page")) {
            t.pages.push_back(readPage(r));
        } else {
            throw Bad{QStringLiteral("line %1").arg(r.lineNumber()),
                      QStringLiteral("unknown element <%1> (a report holds PrintOptions, Variables and Page)").arg(n)};
        }
    }
    // A parse error also ends the loop above, just like the end tag. Without this check, a
    // truncated file would load as a partial template.
    if (r.hasError())
        throw Bad{QStringLiteral("line %1, column %2").arg(r.lineNumber()).arg(r.columnNumber()), r.errorString()};
    return t;
}

// Ten significant digits: 12.5 gives "12.5" and 1/3 gives "0.3333333333". Values with more digits
// are rounded when saved.
QString num(double v) { return QString::number(v, 'g', 10); }

// Writes "#rrggbb"; alpha is not kept.
QString colorText(const QColor& c) { return c.name(QColor::HexRgb); }

// FontName and FontSize are written every time. FontStyle is written only when a flag is set, and
// FontColor only when it differs from a default FontSpec's colour.
void writeFont(QXmlStreamWriter& w, const FontSpec& f)
{
    const FontSpec d;
    w.writeAttribute(QStringLiteral("FontName"), f.name);
    w.writeAttribute(QStringLiteral("FontSize"), num(f.size));
    QStringList style;
    if (f.bold)
        style << QStringLiteral("Bold");
    if (f.italic)
        style << QStringLiteral("Italic");
    if (f.underline)
        style << QStringLiteral("Underline");
    if (!style.isEmpty())
        w.writeAttribute(QStringLiteral("FontStyle"), style.join(u' '));
    if (f.color != d.color)
        w.writeAttribute(QStringLiteral("FontColor"), colorText(f.color));
}

const char* alignName(HAlign a) { return a == HAlign::Left ? "Left" : a == HAlign::Center ? "Center" : "Right"; }

// Attributes equal to the reader's defaults are left out, so reading the output back gives the
// same values.
void writeObject(QXmlStreamWriter& w, const Object& o)
{
    // Indexed by int(o.kind), so this order must match the ObjectKind values.
    static const char* elements[] = {"Memo", "Picture", "Line", "Barcode"};
    w.writeStartElement(QLatin1String(elements[int(o.kind)]));
    w.writeAttribute(QStringLiteral("Name"), o.name);
    w.writeAttribute(QStringLiteral("Left"), num(o.left));
    w.writeAttribute(QStringLiteral("Top"), num(o.top));
    w.writeAttribute(QStringLiteral("Width"), num(o.width));
    w.writeAttribute(QStringLiteral("Height"), num(o.height));
    if (!o.visibleIf.isEmpty())
        w.writeAttribute(QStringLiteral("VisibleIf"), o.visibleIf);
    if (o.kind == ObjectKind::Memo || o.kind == ObjectKind::Barcode) {
        writeFont(w, o.font);
        if (o.halign != (o.kind == ObjectKind::Barcode ? HAlign::Center : HAlign::Left))
            w.writeAttribute(QStringLiteral("HAlign"), QLatin1String(alignName(o.halign)));
    }
    if (o.kind == ObjectKind::Memo) {
        if (!o.dataSet.isEmpty()) {
            w.writeAttribute(QStringLiteral("DataSet"), o.dataSet);
            w.writeAttribute(QStringLiteral("DataField"), o.dataField);
        }
        if (o.valign != VAlign::Top)
            w.writeAttribute(QStringLiteral("VAlign"), o.valign == VAlign::Center ? QStringLiteral("Center") : QStringLiteral("Bottom"));
        if (!o.wordWrap)
            w.writeAttribute(QStringLiteral("WordWrap"), QStringLiteral("0"));
        if (!o.allowExpressions)
            w.writeAttribute(QStringLiteral("AllowExpressions"), QStringLiteral("0"));
        if (!o.format.isEmpty())
            w.writeAttribute(QStringLiteral("Format"), o.format);
        if (o.stretch != StretchMode::None)
            w.writeAttribute(QStringLiteral("Stretch"), o.stretch == StretchMode::Grow ? QStringLiteral("Grow") : QStringLiteral("Actual"));
        // Four sides collapse to "All". FrameWidth and FrameColor are written only together with
        // at least one side.
        if (o.frame.any()) {
            QStringList sides;
            if (o.frame.left && o.frame.top && o.frame.right && o.frame.bottom) {
                sides << QStringLiteral("All");
            } else {
                if (o.frame.left)
                    sides << QStringLiteral("Left");
                if (o.frame.top)
                    sides << QStringLiteral("Top");
                if (o.frame.right)
                    sides << QStringLiteral("Right");
                if (o.frame.bottom)
                    sides << QStringLiteral("Bottom");
            }
            w.writeAttribute(QStringLiteral("Frame"), sides.join(u' '));
            if (o.frame.width != 1)
                w.writeAttribute(QStringLiteral("FrameWidth"), num(o.frame.width));
            if (o.frame.color != QColor(Qt::black))
                w.writeAttribute(QStringLiteral("FrameColor"), colorText(o.frame.color));
        }
        if (o.fill.isValid())
            w.writeAttribute(QStringLiteral("Fill"), colorText(o.fill));
    } else if (o.kind == ObjectKind::Picture) {
        if (!o.pictureFile.isEmpty())
            w.writeAttribute(QStringLiteral("File"), o.pictureFile);
        // The picture is stored as base64 PNG whatever format it came from. File is written beside
        // it when set.
        if (!o.picture.isNull()) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            o.picture.save(&buf, "PNG");
            w.writeAttribute(QStringLiteral("Data"), QString::fromLatin1(png.toBase64()));
        }
        if (!o.keepAspect)
            w.writeAttribute(QStringLiteral("KeepAspect"), QStringLiteral("0"));
        if (!o.center)
            w.writeAttribute(QStringLiteral("Center"), QStringLiteral("0"));
    } else if (o.kind == ObjectKind::Line) {
        if (o.color != QColor(Qt::black))
            w.writeAttribute(QStringLiteral("Color"), colorText(o.color));
        if (o.penWidth != 1)
            w.writeAttribute(QStringLiteral("PenWidth"), num(o.penWidth));
    } else if (o.kind == ObjectKind::Barcode) {
        w.writeAttribute(QStringLiteral("Symbology"), o.symbology);
        if (!o.showText)
            w.writeAttribute(QStringLiteral("ShowText"), QStringLiteral("0"));
    }
    // The text goes between the tags, not into a Text attribute, so reading it back takes the
    // element-content path.
    if ((o.kind == ObjectKind::Memo || o.kind == ObjectKind::Barcode) && !o.text.isEmpty())
        w.writeCharacters(o.text);
    w.writeEndElement();
}

}  // namespace

// A missing file returns false, leaving an empty report that remembers the path. A file that
// cannot be opened throws. Errors in its content throw from loadFromText.
bool Report::loadFromFile(const QString& path)
{
    clear();
    fileName_ = path;
    QFile f(path);
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(path, {}, QStringLiteral("the template cannot be read: ") + f.errorString());
    loadFromText(f.readAll(), path);
    return true;
}

void Report::loadFromText(const QByteArray& xml, const QString& path)
{
    clear();
    fileName_ = path;
    QXmlStreamReader r(xml);
    try {
        // On a Bad the report is cleared again, so a failed load leaves an empty report rather
        // than part of the template. Errors from validate() are handled the same way and rethrown
        // as they are.
        def_ = readTemplate(r);
    } catch (const Bad& b) {
        clear();
        throw ReportError(path, b.place, b.reason);
    }
    try {
        validate();
    } catch (...) {
        clear();
        throw;
    }
}

// Indented by two spaces. Version is written every time; PrintOptions only when it differs from a
// default-constructed one.
QByteArray Report::saveToText() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Report"));
    w.writeAttribute(QStringLiteral("Version"), QString::number(formatVersion));
    if (!def_.name.isEmpty())
        w.writeAttribute(QStringLiteral("Name"), def_.name);
    if (!(def_.printOptions == PrintOptions{})) {
        w.writeStartElement(QStringLiteral("PrintOptions"));
        w.writeAttribute(QStringLiteral("Printer"), def_.printOptions.printer);
        w.writeAttribute(QStringLiteral("Copies"), QString::number(def_.printOptions.copies));
        if (!def_.printOptions.showDialog)
            w.writeAttribute(QStringLiteral("ShowDialog"), QStringLiteral("0"));
        w.writeEndElement();
    }
    if (!def_.variables.empty()) {
        w.writeStartElement(QStringLiteral("Variables"));
        for (const Variable& v : def_.variables) {
            w.writeStartElement(QStringLiteral("Variable"));
            w.writeAttribute(QStringLiteral("Name"), v.name);
            w.writeAttribute(QStringLiteral("Value"), v.value);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    for (const Page& p : def_.pages) {
        w.writeStartElement(QStringLiteral("Page"));
        w.writeAttribute(QStringLiteral("Name"), p.name);
        w.writeAttribute(QStringLiteral("Width"), num(p.width));
        w.writeAttribute(QStringLiteral("Height"), num(p.height));
        w.writeAttribute(QStringLiteral("LeftMargin"), num(p.leftMargin));
        w.writeAttribute(QStringLiteral("TopMargin"), num(p.topMargin));
        w.writeAttribute(QStringLiteral("RightMargin"), num(p.rightMargin));
        w.writeAttribute(QStringLiteral("BottomMargin"), num(p.bottomMargin));
        if (p.landscape)
            w.writeAttribute(QStringLiteral("Orientation"), QStringLiteral("Landscape"));
        if (p.endlessHeight)
            w.writeAttribute(QStringLiteral("EndlessHeight"), QStringLiteral("1"));
        for (const Band& b : p.bands) {
            // bandTypeName gives the tag that bandTypeFromName maps back when reading.
            w.writeStartElement(bandTypeName(b.type));
            w.writeAttribute(QStringLiteral("Name"), b.name);
            w.writeAttribute(QStringLiteral("Height"), num(b.height));
            if (b.type == BandType::MasterData && !b.dataset.isEmpty())
                w.writeAttribute(QStringLiteral("Dataset"), b.dataset);
            for (const Object& o : b.objects)
                writeObject(w, o);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// QSaveFile replaces the target only when commit() succeeds, so a failed save leaves an existing
// file untouched.
void Report::saveToFile(const QString& path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ReportError(path, {}, QStringLiteral("the template cannot be written: ") + f.errorString());
    f.write(saveToText());
    if (!f.commit())
        throw ReportError(path, {}, QStringLiteral("the template cannot be written: ") + f.errorString());
}

}  // namespace report
