/*
 * Reads style files into VisualStyle values, turns a style into a Qt palette and makes it the
 * application's look, and answers colour lookups against whichever style is active. parse checks
 * the text line by line, stores each colour under its canonical name in one of three maps, and
 * rejects a file that lacks any listed name; load only reads the bytes and hands them to parse.
 * apply and reset share one process-wide state: the first apply saves the palette and Qt style
 * name in use, and reset restores them. system_color and style_color consult the active style
 * first and fall back to that saved look.
 */
#include "platform/ui/style.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>

namespace ui::style {
namespace {

// The system colours by their number (the low byte of a $FF.. value) as the style names them.
const char* const system_by_number[] = {
    "clBtnFace",        "clWindow",         "clHighlight",     "clInactiveCaption", "clBtnFace",
    "clWindow",         "clWindowFrame",    "clWindowText",    "clWindowText",      "clHighlightText",
    "clBtnShadow",      "clBtnShadow",      "clBtnShadow",     "clHighlight",       "clHighlightText",
    "clBtnFace",        "clBtnShadow",      "clGrayText",      "clBtnText",         "clGrayText",
    "clBtnHighlight",   "cl3DDkShadow",     "cl3DLight",       "clInfoText",        "clInfoBk",
};

// Packs a QColor into the 0x00BBGGRR layout the maps hold, with red in the low byte and alpha
// dropped; qcolor below unpacks the same layout, e.g. 0x00102030 gives red 0x30, green 0x20, blue
// 0x10.
quint32 rgb(const QColor& c) { return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16); }
QColor qcolor(quint32 c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Averages each channel with integer division, so 255 and 0 give 127.
QColor mix(const QColor& a, const QColor& b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// Shared by apply, reset, active and unthemed_palette: the active style, plus the palette and Qt
// style name saved by the first apply so reset can restore them.
struct state {
    std::optional<VisualStyle> active;
    std::optional<QPalette> original_palette;
    QString original_style;
};
state& st()
{
    static state s;
    return s;
}

// Picks the map by the name's first two letters, compared without case; any other prefix gives
// null, which color() turns into its fallback. The completeness check in parse() relies on every
// listed name carrying one of these three prefixes.
const std::map<QString, quint32>* group_of(const VisualStyle& s, const QString& name)
{
    const QString n = name.left(2).toLower();
    if (n == QLatin1String("cl"))
        return &s.system;
    if (n == QLatin1String("sc"))
        return &s.elements;
    if (n == QLatin1String("sf"))
        return &s.fonts;
    return nullptr;
}

// The canonical spelling of a name of a group, or empty.
QString canonical(const QStringList& names, const QString& name)
{
    // Returning the list's own spelling means a file's "CLWINDOW" is stored as "clWindow", so the
    // exact lookups in parse (count, the final check) find it.
    for (const QString& n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

// The system's own look for a style's element or font colour.
quint32 unthemed(const QString& name)
{
    // Uses the palette saved before the first style, so the answer stays the system's look even
    // while a style is applied.
    const QPalette p = unthemed_palette();
    static const std::pair<const char*, QPalette::ColorRole> roles[] = {
        {"scPanel", QPalette::Button},           {"scGenericGradientBase", QPalette::Button},
        {"scButtonPressed", QPalette::Midlight}, {"sfGridItemFixedNormal", QPalette::ButtonText},
        {"sfWindowTextNormal", QPalette::WindowText},
    };
    // Names outside this table, unknown ones included, get the Window role's colour.
    for (const auto& [n, role] : roles)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return rgb(p.color(role));
    return rgb(p.color(QPalette::Window));
}

}  // namespace

// Every name in system_by_number is in this list, so a parsed style answers each number that table
// covers.
const QStringList& system_names()
{
    static const QStringList n{
        "clWindow",     "clWindowText",  "clBtnFace",         "clBtnText",     "clBtnHighlight",
        "clBtnShadow",  "cl3DLight",     "cl3DDkShadow",      "clHighlight",   "clHighlightText",
        "clGrayText",   "clInactiveCaption", "clWindowFrame", "clInfoBk",      "clInfoText",
    };
    return n;
}

const QStringList& element_names()
{
    static const QStringList n{"scPanel", "scGenericGradientBase", "scButtonPressed"};
    return n;
}

const QStringList& font_names()
{
    static const QStringList n{"sfWindowTextNormal", "sfGridItemFixedNormal"};
    return n;
}

// Scans the group without regard to case because keys are stored in canonical spelling while
// callers may spell them otherwise; a name with a known prefix but absent from the map also yields
// fallback.
quint32 VisualStyle::color(const QString& name, quint32 fallback) const
{
    const auto* g = group_of(*this, name);
    if (!g)
        return fallback;
    for (const auto& [k, v] : *g)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return fallback;
}

// Every role is set for all three colour groups; color() is called with its default fallback 0, so
// a name the style lacks reads as black.
QPalette VisualStyle::palette() const
{
    auto c = [this](const char* name) { return qcolor(color(QLatin1String(name))); };
    QPalette p;
    const QColor face = c("clBtnFace"), shadow = c("clBtnShadow");
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, c("scPanel"));
        p.setColor(g, QPalette::WindowText, c("sfWindowTextNormal"));
        p.setColor(g, QPalette::Base, c("clWindow"));
        p.setColor(g, QPalette::AlternateBase, mix(c("clWindow"), face));
        p.setColor(g, QPalette::Text, c("clWindowText"));
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::ButtonText, c("clBtnText"));
        p.setColor(g, QPalette::BrightText, c("clHighlightText"));
        p.setColor(g, QPalette::Light, c("clBtnHighlight"));
        p.setColor(g, QPalette::Midlight, c("cl3DLight"));
        p.setColor(g, QPalette::Mid, mix(face, shadow));
        p.setColor(g, QPalette::Dark, shadow);
        p.setColor(g, QPalette::Shadow, c("cl3DDkShadow"));
        p.setColor(g, QPalette::Highlight, c("clHighlight"));
        p.setColor(g, QPalette::HighlightedText, c("clHighlightText"));
        p.setColor(g, QPalette::ToolTipBase, c("clInfoBk"));
        p.setColor(g, QPalette::ToolTipText, c("clInfoText"));
        p.setColor(g, QPalette::PlaceholderText, c("clGrayText"));
        p.setColor(g, QPalette::Link, c("clHighlight"));
    }
    // The disabled text roles are overwritten after the loop so greyed-out widgets use clGrayText;
    // set before the loop they would be undone.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, c("clGrayText"));
    p.setColor(QPalette::Disabled, QPalette::Highlight, shadow);
    return p;
}

std::optional<VisualStyle> parse(const QByteArray& bytes, const QString& file_name, QString* error)
{
    auto fail = [&](int line, const QString& why) -> std::optional<VisualStyle> {
        if (error)
            *error = line > 0 ? QStringLiteral("%1, line %2: %3").arg(file_name).arg(line).arg(why)
                              : QStringLiteral("%1: %2").arg(file_name, why);
        return std::nullopt;
    };
    QString text = QString::fromUtf8(bytes);
    // Drops a leading byte-order mark so the header comparison sees the header itself.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // CRLF is tried before LF and CR so it counts as one break, keeping reported line numbers
    // right.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    static const QRegularExpression colour_re(QStringLiteral("^#([0-9A-Fa-f]{6})$"));
    VisualStyle s;
    // Default name, replaced by a name key before the first section; completeBaseName keeps
    // everything before the last dot.
    s.name = QFileInfo(file_name).completeBaseName();
    bool header = false;
    enum { none, system, elements, fonts } section = none;
    for (int i = 0; i < lines.size(); ++i) {
        const int no = i + 1;
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (!header) {
            // simplified() collapses inner whitespace, so "kn-style   1" also passes.
            if (line.simplified() != QLatin1String("kn-style 1"))
                return fail(no, QStringLiteral("the file does not begin with \"kn-style 1\""));
            header = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(no, QStringLiteral("a section name without its \"]\""));
            // Trimmed and lower-cased, so "[ System ]" selects the system group; [style] fills the
            // element colours.
            const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
            if (name == QLatin1String("system"))
                section = system;
            else if (name == QLatin1String("style"))
                section = elements;
            else if (name == QLatin1String("font"))
                section = fonts;
            else
                return fail(no, QStringLiteral("unknown section [%1]").arg(name));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Rejects lines without '=' (-1) and lines starting with it (0); since the line is
        // trimmed, the key is never empty.
        if (eq <= 0)
            return fail(no, QStringLiteral("neither a section nor \"key = value\""));
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (section == none) {
            if (key.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                s.name = value;
            else if (key.compare(QLatin1String("base"), Qt::CaseInsensitive) == 0) {
                if (!QStyleFactory::keys().contains(value, Qt::CaseInsensitive))
                    return fail(no, QStringLiteral("no Qt style \"%1\" on this system").arg(value));
                s.base = value;
            } else
                return fail(no, QStringLiteral("unknown key \"%1\" before the first section").arg(key));
            continue;
        }
        const QStringList& names = section == system ? system_names() : section == elements ? element_names() : font_names();
        const QString n = canonical(names, key);
        if (n.isEmpty())
            return fail(no, QStringLiteral("unknown colour \"%1\" in this section").arg(key));
        const QRegularExpressionMatch m = colour_re.match(value);
        if (!m.hasMatch())
            return fail(no, QStringLiteral("\"%1\" is not a colour #RRGGBB").arg(value));
        // The file writes #RRGGBB but the maps hold 0x00BBGGRR, so red and blue swap: #112233
        // reads as 0x112233 and is stored as 0x332211.
        const quint32 v = m.captured(1).toUInt(nullptr, 16);   // 0xRRGGBB
        const quint32 bgr = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
        auto& group = section == system ? s.system : section == elements ? s.elements : s.fonts;
        // Checked on the canonical name, so "clwindow" after "clWindow" counts as given twice.
        if (group.count(n))
            return fail(no, QStringLiteral("\"%1\" is given twice").arg(n));
        group[n] = bgr;
    }
    // Reached when the text holds nothing but blanks and comments.
    if (!header)
        return fail(0, QStringLiteral("empty file"));
    // Every listed name of all three groups must be present, so lookups of these names on a parsed
    // style never reach their fallback.
    for (const auto* names : {&system_names(), &element_names(), &font_names()})
        for (const QString& n : *names)
            if (!group_of(s, n)->count(n))
                return fail(0, QStringLiteral("the colour \"%1\" is missing").arg(n));
    return s;
}

// A failed open and a failed read both report the path with Qt's error text; only bytes read
// without error reach parse(), which reports under the same path.
std::optional<VisualStyle> load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return std::nullopt;
    }
    return parse(bytes, path, error);
}

void apply(const VisualStyle& style)
{
    state& s = st();
    // Only the first apply saves the look, so after one style replaces another reset() still
    // returns to the system's look, not to the previous style.
    if (!s.original_palette) {
        s.original_palette = QApplication::palette();
        s.original_style = QApplication::style() ? QApplication::style()->name() : QString();
    }
    s.active = style;
    // When the base style cannot be created the current Qt style stays and only the palette
    // changes.
    if (QStyle* qs = QStyleFactory::create(style.base))
        QApplication::setStyle(qs);
    QApplication::setPalette(style.palette());
}

// The active style is cleared even if none was ever applied; the saved look is kept, so a later
// apply does not save again and unthemed_palette() keeps answering the original.
void reset()
{
    state& s = st();
    s.active.reset();
    if (!s.original_palette)
        return;
    // An empty saved name (no Qt style at the first apply) leaves the current Qt style in place.
    if (!s.original_style.isEmpty())
        if (QStyle* qs = QStyleFactory::create(s.original_style))
            QApplication::setStyle(qs);
    QApplication::setPalette(*s.original_palette);
}

// Points into the shared state, so the pointer stays valid only until the next apply() or reset().
const VisualStyle* active() { return st().active ? &*st().active : nullptr; }

QPalette unthemed_palette()
{
    const state& s = st();
    if (s.original_palette)
        return *s.original_palette;
    return QApplication::palette();
}

// Only values with 0xFF in the top byte are looked up: 0xFF00000F has number 15, which the table
// maps to clBtnFace, and the style's colour for it is returned. Numbers past the table's end and
// names the style lacks return the value unchanged.
quint32 system_color(quint32 colour)
{
    const VisualStyle* s = active();
    if (!s || (colour >> 24) != 0xFF)
        return colour;
    const quint32 n = colour & 0xFF;
    if (n >= sizeof system_by_number / sizeof system_by_number[0])
        return colour;
    return s->color(QLatin1String(system_by_number[n]), colour);
}

quint32 style_color(const QString& name)
{
    // A parsed style's colours fit in 24 bits, so this value cannot come from one and marks a name
    // the active style lacks.
    const quint32 missing = 0xFFFFFFFFu;
    if (const VisualStyle* s = active()) {
        const quint32 c = s->color(name, missing);
        if (c != missing)
            return c;
    }
    return unthemed(name);
}

}  // namespace ui::style
