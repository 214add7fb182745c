/*
 * Holds one process-wide translation state and applies it to Qt object trees. load reads and
 * checks the whole file into sections of key/text pairs before anything is replaced, and keeps the
 * [resourcestrings] entries in a lookup that ignores case, for res. translate picks a section by
 * the object's class name or object name and writes each entry into a string property of the
 * object or of a descendant reached by a dotted path. Automatic mode installs an application-wide
 * event filter that calls translate for each window as it is shown; a dynamic property on each
 * object keeps it from being translated twice.
 */
#include "platform/ui/lng.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

namespace lng {
namespace {

// Dynamic property set on every object translate has handled, whether or not a section matched it.
const char* const done_property = "_lng_translated";
constexpr qint64 max_file_size = 16 * 1024 * 1024;

struct Section {
    QString name;
    QList<QPair<QString, QString>> entries;  // key, text; in file order
};

struct State {
    QString file;
    QString error;
    bool loaded = false;
    QList<Section> sections;
    QHash<QString, QString> resources;  // lower-cased name -> text
    bool automatic = false;
    // Guarded pointer to the installed filter; it turns null by itself once the filter object is
    // deleted, which is how set_auto tells whether one is installed.
    QPointer<QObject> filter;
};

State& state()
{
    static State s;
    return s;
}

QString unescape(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        QChar c = v[i];
        if (c == u'\\' && i + 1 < v.size()) {
            QChar n = v[i + 1];
            if (n == u'n') { out += u'\n'; ++i; continue; }
            if (n == u'r') { out += u'\r'; ++i; continue; }
            if (n == u't') { out += u'\t'; ++i; continue; }
            if (n == u'\\') { out += u'\\'; ++i; continue; }
        }
        out += c;
    }
    return out;
}

// Parses the whole file; on any fault returns false with the reason and leaves `out` unspecified.
bool parse(const QByteArray& bytes, QList<Section>& out, QString& why)
{
    QByteArray data = bytes;
    // A UTF-8 byte-order mark is dropped so it does not become part of the first line's text.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder dec(QStringDecoder::Utf8);
    QString text = dec.decode(data);
    if (dec.hasError()) {
        why = QStringLiteral("not UTF-8 text");
        return false;
    }
    // Valid UTF-8 can still hold NUL characters; a file containing any is rejected as not text.
    if (text.contains(QChar(0))) {
        why = QStringLiteral("binary data");
        return false;
    }
    const QStringList lines = text.split(u'\n');
    QHash<QString, qsizetype> index;  // lower-cased section name -> position in `out`
    Section* current = nullptr;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Lines may end in LF or CR LF; the CR left over from splitting on LF is removed here.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(n + 1);
        if (t.startsWith(u'[')) {
            // This check needs at least one character between the brackets; "[ ]" passes it and is
            // caught as an empty name below.
            if (!t.endsWith(u']') || t.size() < 3) {
                why = where + QStringLiteral("bad section line");
                return false;
            }
            const QString name = t.mid(1, t.size() - 2).trimmed();
            if (name.isEmpty()) {
                why = where + QStringLiteral("empty section name");
                return false;
            }
            const QString folded = name.toLower();
            auto it = index.constFind(folded);
            // Sections are merged by name ignoring case: a later "[form1]" after "[Form1]" adds
            // its entries to the first one, which keeps the first spelling.
            if (it == index.constEnd()) {
                it = index.insert(folded, out.size());
                out.append(Section{name, {}});
            }
            // The pointer aims into `out`, which may reallocate on the next append; that append
            // only happens on a section line, which sets this pointer again, so it is never used
            // across one.
            current = &out[*it];
            continue;
        }
        // The key and text come from the untrimmed line: the key is trimmed, but the text keeps
        // its spaces after "=", so "Caption = Hi " gives the text " Hi ".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            why = where + QStringLiteral("neither a section nor key=text");
            return false;
        }
        if (!current) {
            why = where + QStringLiteral("key before the first section");
            return false;
        }
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) {
            why = where + QStringLiteral("empty key");
            return false;
        }
        // Duplicate keys are all kept in order; translate applies them one after another, so the
        // last one wins.
        current->entries.append({key, unescape(line.mid(eq + 1))});
    }
    return true;
}

const Section* find_section(const QString& name)
{
    // The first match is returned; parse has already merged names that differ only in case, so at
    // most one can match.
    for (const Section& s : state().sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// Depth-first search of the descendants of `root` by object name, ignoring case.
QObject* find_named(QObject* root, const QString& name)
{
    // All direct children are compared before any subtree is searched, so a direct child wins over
    // a deeper object with the same name.
    for (QObject* child : root->children()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    for (QObject* child : root->children()) {
        if (QObject* found = find_named(child, name))
            return found;
    }
    return nullptr;
}

bool set_text_property(QObject* obj, const QString& property, const QString& value)
{
    const QMetaObject* mo = obj->metaObject();
    // Only the first property whose name matches ignoring case is tried; the result comes from
    // that one property.
    for (int i = 0; i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        if (QString::fromLatin1(p.name()).compare(property, Qt::CaseInsensitive) != 0)
            continue;
        // Names are how the program finds its controls; a language file changes texts only.
        if (qstrcmp(p.name(), "objectName") == 0)
            return false;
        // Only writable QString properties are set, so a key naming an int or bool property is
        // skipped and not counted.
        if (!p.isWritable() || p.metaType().id() != QMetaType::QString)
            return false;
        return p.write(obj, value);
    }
    return false;
}

class AutoFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only top-level windows are handled, and each Show goes through translate, whose
        // done-property check makes every show after the first do nothing.
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow())
            translate(watched);
        // The event is never consumed; showing goes on as normal.
        return false;
    }
};

}  // namespace

bool load(const QString& path)
{
    State& s = state();
    // Unloading first means a failed load leaves nothing loaded, while file and error still
    // describe the attempt.
    unload();
    s.file = path;
    QFile f(path);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        s.error = QStringLiteral("no such file");
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        s.error = f.errorString();
        return false;
    }
    // A language file is a few hundred kilobytes; anything far larger is not one, and is not read into memory.
    const QByteArray bytes = f.read(max_file_size + 1);
    // Reading one byte beyond the limit tells a file of exactly 16 MiB from a larger one without
    // reading the rest.
    if (bytes.size() > max_file_size) {
        s.error = QStringLiteral("file too large");
        return false;
    }
    QList<Section> sections;
    QString why;
    if (!parse(bytes, sections, why)) {
        s.error = why;
        return false;
    }
    QHash<QString, QString> resources;
    // Resource names are lower-cased so res matches them ignoring case; a later duplicate key
    // replaces an earlier one.
    for (const Section& sec : sections)
        if (sec.name.compare(QLatin1String("resourcestrings"), Qt::CaseInsensitive) == 0)
            for (const auto& [key, text] : sec.entries)
                resources.insert(key.toLower(), text);
    // The state is replaced only after the whole file has parsed, so a fault never leaves half a
    // file loaded.
    s.sections = std::move(sections);
    s.resources = std::move(resources);
    s.loaded = true;
    return true;
}

void unload()
{
    State& s = state();
    s.loaded = false;
    s.sections.clear();
    s.resources.clear();
    s.error.clear();
    s.file.clear();
}

bool loaded() { return state().loaded; }
QString error() { return state().error; }
QString file() { return state().file; }

void set_auto(bool on)
{
    State& s = state();
    s.automatic = on;
    // The filter is parented to the application object, so it is created only when an application
    // exists and only once; with no application, only the flag changes.
    if (on && !s.filter && qApp) {
        s.filter = new AutoFilter(qApp);
        qApp->installEventFilter(s.filter);
    } else if (!on && s.filter) {
        // Deleting the filter also removes it from the application, and the QPointer then reads
        // null, so switching the mode on again installs a fresh one.
        delete s.filter.data();
    }
}

bool is_auto() { return state().automatic; }

bool start(const QString& path)
{
    const bool ok = load(path);
    set_auto(true);
    return ok;
}

int translate(QObject* form, bool force)
{
    State& s = state();
    if (!form || !s.loaded)
        return 0;
    if (!force && form->property(done_property).toBool())
        return 0;
    // The object is marked before its section is looked up, so a form with no section is not
    // searched again on later shows.
    form->setProperty(done_property, true);
    const Section* sec = find_section(QString::fromLatin1(form->metaObject()->className()));
    if (!sec && !form->objectName().isEmpty())
        sec = find_section(form->objectName());
    if (!sec)
        return 0;
    int count = 0;
    for (const auto& [key, text] : sec->entries) {
        QObject* target = form;
        QString property = key;
        // A key without a dot names a property of the form itself, e.g. "caption"; with dots, the
        // part after the last dot is the property.
        const qsizetype dot = key.lastIndexOf(u'.');
        if (dot >= 0) {
            property = key.mid(dot + 1);
            // "Panel1.Label3.text": each name is looked up among the descendants of the one before it.
            for (const QString& name : key.left(dot).split(u'.')) {
                // An empty name, as in ".text" or "Panel1..text", ends the walk with no target, so
                // the entry is skipped.
                target = name.isEmpty() ? nullptr : find_named(target, name);
                if (!target)
                    break;
            }
        }
        if (target && set_text_property(target, property.trimmed(), text))
            ++count;
    }
    return count;
}

QString res(const QString& name, const QString& text)
{
    const State& s = state();
    if (!s.loaded)
        return text;
    // The given text comes back both when nothing is loaded and when the name is not in
    // [resourcestrings].
    auto it = s.resources.constFind(name.toLower());
    return it == s.resources.constEnd() ? text : *it;
}

QStringList sections()
{
    QStringList names;
    for (const Section& s : state().sections)
        names << s.name;
    return names;
}

}  // namespace lng
