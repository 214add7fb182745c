// The report's definition: errors, dataset links, names, variables and the engine's texts.
#include "platform/report/report.h"
#include "platform/report/designer.h"

#include <QFileInfo>
#include <QHash>

namespace report {

// Holds the report's definition and the lookups on it. Dataset links sit in a list without
// duplicates and are found by name ignoring case, as are objects, bands and variables in the
// template's pages. Names the designer creates come from uniqueName, which avoids every page, band
// and object name already in use, again ignoring case. The engine's texts live in one table shared
// by the whole process: setTexts replaces it and text reads it with an English fallback. A
// ReportError's message joins the file, the place when there is one, and the reason.
ReportError::ReportError(const QString& file, const QString& place, const QString& reason)
    : std::runtime_error(QString(file + QStringLiteral(": ") + (place.isEmpty() ? QString() : place + QStringLiteral(": ")) + reason)
                             .toStdString()),
      file_(file), place_(place), reason_(reason)
{
}

QString ReportError::message() const { return QString::fromStdString(what()); }

DatasetLink::DatasetLink(const QString& name, kndb::Dataset* ds, QObject* parent)
    : QObject(parent), userName(name), dataset(ds)
{
    setObjectName(name);
}

Report::Report(QObject* parent) : QObject(parent) {}
Report::~Report() = default;

void Report::addDataset(DatasetLink* link)
{
    // A null link or one already listed is ignored, so each link appears at most once.
    if (link && std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void Report::removeDataset(DatasetLink* link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

DatasetLink* Report::findDataset(const QString& name) const
{
    // The first link whose name matches ignoring case wins; null when none does.
    for (DatasetLink* l : links_)
        if (l->userName.compare(name, Qt::CaseInsensitive) == 0)
            return l;
    return nullptr;
}

void Report::addExportFilter(ExportFilter* filter)
{
    if (filter && std::find(filters_.begin(), filters_.end(), filter) == filters_.end())
        filters_.push_back(filter);
}

void Report::clear()
{
    // Only the template, title and prepared pages are reset; dataset links, export filters and the
    // file name stay.
    def_ = Template{};
    title_.clear();
    pages_.clear();
}

QString Report::documentTitle() const
{
    if (!title_.trimmed().isEmpty())
        return title_;
    // Without a title, the template's name, and without that the file's name up to its last dot:
    // "reports/sales.v2.frx" gives "sales.v2".
    return def_.name.isEmpty() ? QFileInfo(fileName_).completeBaseName() : def_.name;
}

Object* Report::findObject(const QString& name)
{
    // Searched page by page, band by band; the first object whose name matches ignoring case is
    // returned, as a pointer into the template itself.
    for (Page& p : def_.pages)
        for (Band& b : p.bands)
            for (Object& o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

Band* Report::findBand(const QString& name)
{
    for (Page& p : def_.pages)
        for (Band& b : p.bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
    return nullptr;
}

QString Report::uniqueName(const QString& base) const
{
    // Names are lowered, so a candidate differing only in case counts as taken.
    QSet<QString> used;
    for (const Page& p : def_.pages) {
        used.insert(p.name.toLower());
        for (const Band& b : p.bands) {
            used.insert(b.name.toLower());
            for (const Object& o : b.objects)
                used.insert(o.name.toLower());
        }
    }
    // Counts up from 1: with "Memo1" and "memo2" in use, base "Memo" gives "Memo3".
    for (int i = 1;; ++i) {
        const QString n = base + QString::number(i);
        if (!used.contains(n.toLower()))
            return n;
    }
}

void Report::setVariable(const QString& name, const QString& expression)
{
    // A variable matched ignoring case keeps its stored name and takes the new expression;
    // otherwise a new one is appended.
    for (Variable& v : def_.variables)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            v.value = expression;
            return;
        }
    def_.variables.push_back(Variable{name, expression});
}

QString Report::variable(const QString& name) const
{
    for (const Variable& v : def_.variables)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.value;
    // An unknown variable gives an empty expression, the same as one set to empty.
    return {};
}

namespace {
QHash<QString, QString>& texts()
{
    static QHash<QString, QString> t;
    return t;
}
}

void Report::setTexts(const QStringList& lines)
{
    // The old table is dropped first, so a call replaces every text rather than merging.
    texts().clear();
    for (const QString& line : lines) {
        // Only lines with a key before the first '=' count: "Title = Report" stores key "title"
        // with value " Report" (the value is not trimmed). "=x" and lines without '=' are skipped,
        // and a later duplicate key overwrites an earlier one.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            texts().insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1));
    }
}

QString Report::text(const QString& key, const QString& english)
{
    const auto it = texts().constFind(key.toLower());
    // A missing key and an empty value both fall back to the English text.
    return it == texts().cend() || it->isEmpty() ? english : *it;
}

QString bandTypeName(BandType t)
{
    switch (t) {
    case BandType::ReportTitle: return QStringLiteral("ReportTitle");
    case BandType::PageHeader: return QStringLiteral("PageHeader");
    case BandType::MasterData: return QStringLiteral("MasterData");
    case BandType::ReportSummary: return QStringLiteral("ReportSummary");
    case BandType::PageFooter: return QStringLiteral("PageFooter");
    }
    return {};
}

bool bandTypeFromName(const QString& name, BandType* t)
{
    // Unlike the name lookups above, this match is case-sensitive; *t is written only on success.
    for (BandType b : {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::ReportSummary,
                       BandType::PageFooter})
        if (bandTypeName(b) == name) {
            *t = b;
            return true;
        }
    return false;
}

Page defaultPage(const Designer* d)
{
    Page p;
    if (d) {
        // With landscape on, the paper's height becomes the page width and its width the page
        // height; without a designer the page keeps Page's defaults.
        p.width = d->landscape ? d->paperHeight : d->paperWidth;
        p.height = d->landscape ? d->paperWidth : d->paperHeight;
        p.landscape = d->landscape;
        p.leftMargin = p.topMargin = p.rightMargin = p.bottomMargin = d->defaultMargin;
    }
    return p;
}

}  // namespace report
