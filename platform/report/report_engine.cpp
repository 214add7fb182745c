// Preparing a report: the checks of its expressions, their evaluation against the datasets, and the layout of
// the bands into pages.
#include "platform/report/report.h"
#include "platform/report/report_expr.h"
#include "platform/report/report_render.h"
#include "platform/report/report_text.h"

#include "platform/db/db.h"

#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <cmath>

// Category of the engine's warnings; so far only the one for a picture file that cannot be read.
Q_LOGGING_CATEGORY(lcReport, "kn.report")

namespace report {

namespace {

QString objectPlace(const Object& o)
{
    return o.line > 0 ? QStringLiteral("line %1, object %2").arg(o.line).arg(o.name) : QStringLiteral("object %1").arg(o.name);
}

QString bandPlace(const Band& b)
{
    return b.line > 0 ? QStringLiteral("line %1, band %2").arg(b.line).arg(b.name) : QStringLiteral("band %1").arg(b.name);
}

// A place for messages, made into text only when a message needs it.
struct Place {
    const Object* object = nullptr;
    QString text;
    // The constructors are implicit, so callers pass an Object pointer, a QString or a literal
    // where a Place is expected. With a null object and no text, str() gives an empty place.
    Place(const Object* o) : object(o) {}
    Place(const QString& t) : text(t) {}
    Place(const char* t) : text(QString::fromLatin1(t)) {}
    // The object's place is formatted only here, so the lookups that succeed never build the
    // string.
    QString str() const { return object ? objectPlace(*object) : text; }
};

// Whether the dataset's fields are all known: open, or an in-memory table (whose fields are its own).
bool knowsFields(const kndb::Dataset& ds)
{
    // When this is false, the field list cannot be trusted: checks then leave a field unresolved
    // and look it up again when a value is read.
    return ds.active() || (ds.kindName() == QLatin1String("memtable") && ds.fieldCount() > 0);
}

// A dataset reference found by name. `field` stays null when the dataset's fields were not known
// when the name was resolved.
struct Resolved {
    DatasetLink* link = nullptr;
    const kndb::Field* field = nullptr;
};

}  // namespace

// One engine serves one validate or prepare and is then dropped, so every cache below lives for
// that single run only. It is also the expression environment: the evaluator calls back into
// field, variable, aggregate and page.
struct Report::Engine : expr::Env {
    explicit Engine(Report& r) : rep(r) {}

    Report& rep;
    // Parse results keyed by the exact source text, so a band printed once per row parses its
    // memos only once.
    QHash<QString, std::shared_ptr<std::vector<expr::Segment>>> texts;
    QHash<QString, expr::NodePtr> exprs;
    QHash<QString, expr::NodePtr> vars;       // by lower-case name
    // SUM and COUNT results keyed by their node: each is computed once per prepare over all rows
    // of its band, and that value is reused on every page and row.
    QHash<const expr::Node*, QVariant> aggregates;
    // Dataset references resolved for Field nodes, keyed by node address. The nodes come from the
    // cached parses, so the same node is met again on each row.
    QHash<const expr::Node*, Resolved> fields;
    QHash<const Object*, Resolved> bound;     // memos bound to a field
    QHash<QString, QImage> pictures;
    QSet<QString> evaluating;                 // variables being evaluated (a loop is an error)
    // The dataset and row being printed by a MasterData band. Outside that loop, row is -1 and
    // fields read the dataset's current record.
    DatasetLink* rowLink = nullptr;
    int row = -1;
    // 1-based, counted over all pages output so far, including those of earlier template pages.
    int pageNo = 1;

    QString file() const { return rep.fileName(); }

    // ---- parsing (cached) ------------------------------------------------------------------------------------

    const std::vector<expr::Segment>& segments(const QString& text, const Place& place)
    {
        // Cached by text, so each distinct text is parsed at most once per run, including a text
        // that appears on many objects.
        auto it = texts.find(text);
        if (it != texts.end())
            return **it;
        try {
            auto s = std::make_shared<std::vector<expr::Segment>>(expr::parseText(text));
            return **texts.insert(text, s);
        } catch (const expr::Error& e) {
            // e.pos is 0-based; the message counts from 1, so a failure at pos 4 reads "character
            // 5".
            throw ReportError(file(), place.str(), QStringLiteral("character %1 of the text \"%2\": %3").arg(e.pos + 1).arg(text, e.message));
        }
    }

    expr::NodePtr expression(const QString& text, const Place& place, const QString& what)
    {
        auto it = exprs.find(text);
        if (it != exprs.end())
            return *it;
        try {
            return *exprs.insert(text, expr::parse(text));
        } catch (const expr::Error& e) {
            throw ReportError(file(), place.str(), QStringLiteral("character %1 of %2 \"%3\": %4").arg(e.pos + 1).arg(what, text, e.message));
        }
    }

    const Variable* findVariable(const QString& name) const
    {
        // Names match ignoring case. With two variables of the same name, the first one in the
        // definition wins.
        for (const Variable& v : rep.definition().variables)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }

    expr::NodePtr variableNode(const Variable& v)
    {
        const QString key = v.name.toLower();
        auto it = vars.find(key);
        if (it != vars.end())
            return *it;
        try {
            // A blank value is parsed as the empty string constant, so referring to it gives an
            // empty text rather than a parse error. The cache key is the lower-cased name,
            // matching findVariable's case-insensitive lookup.
            return *vars.insert(key, expr::parse(v.value.trimmed().isEmpty() ? QStringLiteral("''") : v.value));
        } catch (const expr::Error& e) {
            throw ReportError(file(), QStringLiteral("variable %1").arg(v.name),
                              QStringLiteral("character %1 of its value \"%2\": %3").arg(e.pos + 1).arg(v.value, e.message));
        }
    }

    // ---- static checks -----------------------------------------------------------------------------------------

    const Band* masterBand(const QString& name) const
    {
        // Searches the bands of every page of the template, so SUM and COUNT can name a MasterData
        // band on another page.
        for (const Page& p : rep.definition().pages)
            for (const Band& b : p.bands)
                if (b.type == BandType::MasterData && b.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &b;
        return nullptr;
    }

    // With `datasets`, also names of datasets, fields and variables (they are known only at prepare).
    void checkNode(const expr::Node& root, const QString& place, bool datasets, QSet<QString>& seenVars)
    {
        expr::walk(root, [&](const expr::Node& n) {
            // Band names in SUM and COUNT are checked in both modes, since they depend on the
            // template alone.
            if ((n.op == expr::Node::Sum || n.op == expr::Node::Count) && !masterBand(n.name))
                throw ReportError(file(), place, QStringLiteral("%1 names %2, which is no MasterData band of the report")
                                                     .arg(n.op == expr::Node::Sum ? QStringLiteral("SUM") : QStringLiteral("COUNT"), n.name));
            if (!datasets)
                return;
            if (n.op == expr::Node::Field)
                resolve(n, place);
            if (n.op == expr::Node::Variable) {
                const Variable* v = findVariable(n.name);
                if (!v)
                    throw ReportError(file(), place, QStringLiteral("unknown variable %1").arg(n.name));
                // Each variable is descended into once per check. Besides saving work, this stops
                // endless recursion on a variable that refers to itself; such a loop is reported
                // only when it is evaluated.
                if (!seenVars.contains(v->name.toLower())) {
                    seenVars.insert(v->name.toLower());
                    checkNode(*variableNode(*v), QStringLiteral("variable %1").arg(v->name), datasets, seenVars);
                }
            }
        });
    }

    Resolved resolve(const expr::Node& n, const Place& place)
    {
        auto it = fields.find(&n);
        if (it != fields.end())
            return *it;
        Resolved r;
        // The first resolution of a node is cached, so its error is thrown once and later lookups
        // cost a hash probe.
        r.link = rep.findDataset(n.dataset);
        if (!r.link)
            throw ReportError(file(), place.str(), QStringLiteral("unknown dataset %1").arg(n.dataset));
        kndb::Dataset* ds = r.link->dataset;
        // A dataset that is closed, or absent from its link, passes here. Its fields are checked
        // at evaluation instead (see field).
        if (ds && knowsFields(*ds)) {
            r.field = ds->findField(n.field);
            if (!r.field)
                throw ReportError(file(), place.str(), QStringLiteral("dataset %1 has no field \"%2\"").arg(n.dataset, n.field));
        }
        fields.insert(&n, r);
        return r;
    }

    void check(bool datasets)
    {
        QSet<QString> seenVars;
        // Variables get only the template checks here; their datasets and fields are checked when
        // an object that uses them is checked with datasets on.
        for (const Variable& v : rep.definition().variables) {
            const expr::NodePtr n = variableNode(v);
            checkNode(*n, QStringLiteral("variable %1").arg(v.name), false, seenVars);
        }
        for (const Page& p : rep.definition().pages)
            for (const Band& b : p.bands) {
                // A MasterData band without a dataset is printed once, so only a named dataset
                // must be registered.
                if (datasets && b.type == BandType::MasterData && !b.dataset.isEmpty() && !rep.findDataset(b.dataset))
                    throw ReportError(file(), bandPlace(b), QStringLiteral("unknown dataset %1").arg(b.dataset));
                for (const Object& o : b.objects)
                    checkObject(o, datasets, seenVars);
            }
    }

    void checkObject(const Object& o, bool datasets, QSet<QString>& seenVars)
    {
        const QString place = objectPlace(o);
        if (!o.visibleIf.trimmed().isEmpty())
            checkNode(*expression(o.visibleIf, place, QStringLiteral("VisibleIf")), place, datasets, seenVars);
        QString why;
        switch (o.kind) {
        case ObjectKind::Memo:
            // The format is checked even for a bound memo, because textOf applies it to the
            // field's value as well.
            if (!validFormat(o.format, &why))
                throw ReportError(file(), place, why);
            // A bound memo shows its field, so its text is not parsed or checked at all.
            if (!o.dataSet.isEmpty()) {
                if (datasets) {
                    DatasetLink* l = rep.findDataset(o.dataSet);
                    if (!l)
                        throw ReportError(file(), place, QStringLiteral("unknown dataset %1").arg(o.dataSet));
                    if (l->dataset && knowsFields(*l->dataset) && !l->dataset->findField(o.dataField))
                        throw ReportError(file(), place, QStringLiteral("dataset %1 has no field \"%2\"").arg(o.dataSet, o.dataField));
                }
                break;
            }
            // With expressions off, brackets in the text are printed as they stand, so they are
            // not parsed.
            if (o.allowExpressions)
                for (const expr::Segment& s : segments(o.text, place))
                    if (s.expr)
                        checkNode(*s.expr, place, datasets, seenVars);
            break;
        case ObjectKind::Barcode:
            if (!knownSymbology(o.symbology))
                throw ReportError(file(), place, QStringLiteral("unknown symbology %1 (known: %2)").arg(o.symbology, symbologies().join(QStringLiteral(", "))));
            // A barcode has no allowExpressions switch: its text is always parsed, and brackets in
            // it are always evaluated.
            for (const expr::Segment& s : segments(o.text, place))
                if (s.expr)
                    checkNode(*s.expr, place, datasets, seenVars);
            break;
        case ObjectKind::Picture:
        case ObjectKind::Line:
            break;
        }
    }

    // ---- evaluation ------------------------------------------------------------------------------------------

    const Object* current = nullptr;
    // The object being built, so errors raised during evaluation can name it. It is set by build
    // before each object.
    QString currentPlace() const { return current ? objectPlace(*current) : QString(); }

    expr::Value field(const expr::Node& n) override
    {
        const Resolved r = resolve(n, Place(current));
        kndb::Dataset* ds = r.link->dataset;
        // A missing or closed dataset yields the evaluator's empty value instead of an error, so
        // the report still prepares and such fields print as nothing.
        if (!ds || !ds->active())
            return {};
        // A field left unresolved by the checks is looked up now. Failing that, an expr::Error
        // carries the node's position, which evalAt turns into a ReportError.
        const kndb::Field* f = r.field ? r.field : ds->findField(n.field);
        if (!f)
            throw expr::Error{n.pos, QStringLiteral("dataset %1 has no field \"%2\"").arg(n.dataset, n.field)};
        return fieldValue(r.link, *f);
    }

    expr::Value fieldValue(DatasetLink* link, const kndb::Field& f)
    {
        kndb::Dataset* ds = link->dataset;
        // Inside the row loop of the link's own band, the value is read at that row without moving
        // the dataset. Any other dataset gives its current record. The field and row travel with
        // the value so textOf can use the field's display text.
        if (link == rowLink && row >= 0)
            return expr::Value{ds->valueAt(row, f), &f, row};
        return expr::Value{f.value(), &f, -1};
    }

    expr::Value variable(const expr::Node& n) override
    {
        const Variable* v = findVariable(n.name);
        if (!v)
            throw expr::Error{n.pos, QStringLiteral("unknown variable %1").arg(n.name)};
        const QString key = v->name.toLower();
        // A variable met again while it is still being evaluated is a loop: for A = [B] and B =
        // [A], evaluating A marks a, B marks b, and the inner A is then found.
        if (evaluating.contains(key))
            throw expr::Error{n.pos, QStringLiteral("variable %1 refers to itself").arg(v->name)};
        evaluating.insert(key);
        try {
            expr::Value out = expr::eval(*variableNode(*v), *this);
            evaluating.remove(key);
            // The value is no longer tied to its field, so textOf shows it by its own display text
            // rather than the field's.
            out.field = nullptr;
            return out;
        } catch (...) {
            // The mark is removed on failure too; otherwise a later, correct use of the same
            // variable would be reported as a loop.
            evaluating.remove(key);
            throw;
        }
    }

    expr::Value aggregate(const expr::Node& n) override
    {
        // Cached per node for the whole prepare, so a total placed on every page shows the same
        // grand total.
        auto it = aggregates.find(&n);
        if (it != aggregates.end())
            return expr::Value{*it};
        const Band* b = masterBand(n.name);
        if (!b)
            throw expr::Error{n.pos, QStringLiteral("no MasterData band %1").arg(n.name)};
        DatasetLink* link = b->dataset.isEmpty() ? nullptr : rep.findDataset(b->dataset);
        kndb::Dataset* ds = link ? link->dataset : nullptr;
        // A band without a dataset counts as one row. A named dataset that is unregistered,
        // missing or closed counts as zero rows, so COUNT gives 0 and SUM gives 0.
        const int rows = b->dataset.isEmpty() ? 1 : (ds && ds->active() ? ds->recordCount() : 0);
        QVariant result;
        if (n.op == expr::Node::Count) {
            result = rows;
        } else {
            // The row context is saved and restored, so a SUM used inside another band's row loop
            // leaves that band's row as it was.
            DatasetLink* savedLink = rowLink;
            const int savedRow = row;
            double sum = 0;
            for (int i = 0; i < rows; ++i) {
                // For a band without a dataset there is no row to set: the argument is evaluated
                // once in the current context. With rows of 2, 5 and 3, SUM gives 10.
                if (link) {
                    rowLink = link;
                    row = i;
                }
                sum += expr::toNumber(expr::eval(*n.args[0], *this).v);
            }
            rowLink = savedLink;
            row = savedRow;
            result = sum;
        }
        aggregates.insert(&n, result);
        return expr::Value{result};
    }

    int page() override { return pageNo; }

    // The text of a value in a memo's format.
    static QString textOf(const expr::Value& v, const QString& format, int* decimals)
    {
        if (decimals)
            *decimals = -1;
        // A null value prints as nothing, even when a format is set.
        if (expr::isNull(v.v))
            return {};
        const bool formattable = expr::isNumber(v.v) || v.v.typeId() == QMetaType::QDate ||
                                 v.v.typeId() == QMetaType::QDateTime || v.v.typeId() == QMetaType::Double;
        // Only numbers and dates go through the format, and only this path reports decimals. Any
        // other value ignores the format.
        if (!format.isEmpty() && formattable)
            return formatted(format, v.v, decimals);
        // A value read straight from a field keeps the field's own display text, at the loop's row
        // when there is one.
        if (v.field)
            return v.row >= 0 ? v.field->dataset().displayTextAt(v.row, *v.field) : v.field->displayText();
        return displayText(v.v);
    }

    expr::Value evalAt(const expr::Node& n, const QString& text, int offset)
    {
        try {
            return expr::eval(n, *this);
        } catch (const expr::Error& e) {
            // The error position is relative to the expression; adding the segment's offset makes
            // the reported character count from the start of the whole text.
            throw ReportError(file(), currentPlace(), QStringLiteral("character %1 of the text \"%2\": %3").arg(offset + e.pos + 1).arg(text, e.message));
        } catch (const kndb::DbError& e) {
            throw ReportError(file(), currentPlace(), e.message());
        }
    }

    // A memo's or barcode's text; for a text that is one value, that value (for spreadsheet cells).
    // A number or a date: one value, drawn on one line and written to a spreadsheet as its own kind of cell.
    static bool oneValue(const QVariant& v)
    {
        return expr::isNumber(v) || v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
    }

    QString objectText(const Object& o, QVariant* single, int* decimals)
    {
        *single = QVariant();
        *decimals = -1;
        // The binding is resolved once per object and cached in `bound`. The field is looked up
        // only when the dataset is open at that first call.
        if (o.kind == ObjectKind::Memo && !o.dataSet.isEmpty()) {
            auto it = bound.find(&o);
            if (it == bound.end()) {
                Resolved r;
                r.link = rep.findDataset(o.dataSet);
                if (r.link && r.link->dataset && r.link->dataset->active())
                    r.field = r.link->dataset->findField(o.dataField);
                it = bound.insert(&o, r);
            }
            DatasetLink* l = it->link;
            // An unknown, missing or closed dataset leaves a bound memo empty. The checks at
            // prepare have already reported an unregistered name.
            if (!l || !l->dataset || !l->dataset->active())
                return {};
            const kndb::Field* f = it->field;
            if (!f)
                throw ReportError(file(), currentPlace(), QStringLiteral("dataset %1 has no field \"%2\"").arg(o.dataSet, o.dataField));
            const expr::Value v = fieldValue(l, *f);
            if (oneValue(v.v))
                *single = v.v;
            return textOf(v, o.format, decimals);
        }
        // A memo with expressions off is printed verbatim, with no format and no single value.
        if (o.kind == ObjectKind::Memo && !o.allowExpressions)
            return o.text;
        const std::vector<expr::Segment>& segs = segments(o.text, Place(current));
        QString out;
        for (const expr::Segment& s : segs) {
            if (!s.expr) {
                out += s.literal;
                continue;
            }
            int dec = -1;
            const expr::Value v = evalAt(*s.expr, o.text, s.offset);
            out += textOf(v, o.format, &dec);
            // Only a text that is exactly one expression yields a single value. "[Total]" becomes
            // a numeric cell in a spreadsheet; "Sum: [Total]" has two segments and stays text.
            if (segs.size() == 1 && oneValue(v.v)) {
                *single = v.v;
                *decimals = dec;
            }
        }
        return out;
    }

    bool visible(const Object& o)
    {
        // A blank condition means always visible, so no expression is parsed or evaluated for it.
        if (o.visibleIf.trimmed().isEmpty())
            return true;
        const expr::NodePtr n = expression(o.visibleIf, Place(current), QStringLiteral("VisibleIf"));
        try {
            return expr::toBool(expr::eval(*n, *this).v);
        } catch (const expr::Error& e) {
            throw ReportError(file(), currentPlace(), QStringLiteral("character %1 of VisibleIf \"%2\": %3").arg(e.pos + 1).arg(o.visibleIf, e.message));
        } catch (const kndb::DbError& e) {
            throw ReportError(file(), currentPlace(), e.message());
        }
    }

    QImage picture(const Object& o)
    {
        // An embedded image takes precedence over the file. Without either, the picture is empty
        // and nothing is output for it.
        if (!o.picture.isNull())
            return o.picture;
        if (o.pictureFile.isEmpty())
            return {};
        auto it = pictures.find(o.pictureFile);
        // Failed reads are cached as null images too, so a missing file is warned about once per
        // prepare rather than once per row.
        if (it == pictures.end()) {
            QImage img(QDir::current().absoluteFilePath(o.pictureFile));
            if (img.isNull())
                qCWarning(lcReport) << "picture file not found or unreadable:" << o.pictureFile;
            it = pictures.insert(o.pictureFile, img);
        }
        return *it;
    }

    // ---- layout ----------------------------------------------------------------------------------------------

    struct Placed {
        const Object* o = nullptr;
        bool visible = true;
        // The top after moving with the objects above, and the height after stretching; a hidden
        // object has height 0.
        double top = 0, height = 0;
        PreparedItem item;
        // False when there is nothing to draw (an empty memo without frame or fill, a barcode
        // without text, a missing picture). The object still takes its room on the band.
        bool output = true;
    };
    struct Instance {
        const Band* band = nullptr;
        // The band's final height: its declared height plus what its objects grew or minus what
        // they shrank.
        double height = 0;
        std::vector<Placed> objects;
    };

    Instance build(const Band& b)
    {
        Instance inst;
        inst.band = &b;
        inst.objects.resize(b.objects.size());
        for (size_t i = 0; i < b.objects.size(); ++i) {
            const Object& o = b.objects[i];
            Placed& p = inst.objects[i];
            p.o = &o;
            current = &o;
            // Visibility is evaluated before anything else, so a hidden object's text is never
            // evaluated. Its errors therefore cannot stop the report.
            p.visible = visible(o);
            p.top = o.top;
            // A hidden object counts as shrunk to nothing, so the objects below it move up by its
            // declared height.
            p.height = p.visible ? o.height : 0;
            if (!p.visible)
                continue;
            PreparedItem& it = p.item;
            it.band = b.type;
            it.objectName = o.name;
            switch (o.kind) {
            case ObjectKind::Memo: {
                it.kind = PreparedItem::Text;
                it.text = objectText(o, &it.value, &it.decimals);
                it.font = o.font;
                it.halign = o.halign;
                it.valign = o.valign;
                it.frame = o.frame;
                it.fill = o.fill;
                // A value (a number, a date with its time) is one line whatever its width: the drawing narrows a
                // line to its box rather than breaking it.
                const bool value = it.value.isValid() && !it.value.isNull();
                // The wrap width leaves a gap on each side. A single value is never word-wrapped.
                it.lines = it.text.isEmpty() ? QStringList() : wrapText(it.text, o.font, o.width - 2 * gapX, o.wordWrap && !value);
                const double ls = unitMetrics(o.font).lineSpacing();
                // The room the text needs: one line spacing per line plus a gap above and below.
                // An empty text needs 0, which is how an Actual memo without text takes no room.
                const double need = it.lines.isEmpty() ? 0 : it.lines.size() * ls + 2 * gapY;
                if (o.stretch == StretchMode::Grow)
                    p.height = std::max(o.height, need);
                else if (o.stretch == StretchMode::Actual)
                    p.height = need;
                // In practice only a None memo can be short of room, since Grow and Actual already
                // make the height at least `need`. With a box of 40 units, gaps of 2 and a line
                // spacing of 12, (40 − 4) / 12 gives 3 lines. The 0.01 keeps rounding from losing
                // a line that just fits, and at least one line is always kept.
                if (o.stretch == StretchMode::None || p.height < need) {
                    const int fit = std::max(1, int(std::floor((p.height - 2 * gapY) / ls + 0.01)));
                    if (it.lines.size() > fit) {
                        // Lines that do not fit the box are left out, and the last one shown says so.
                        it.lines.erase(it.lines.begin() + fit, it.lines.end());
                        it.lines.last() += QStringLiteral(" …");
                    }
                }
                // An empty memo with a frame or fill is still drawn.
                p.output = !it.text.isEmpty() || it.frame.any() || it.fill.isValid();
                break;
            }
            case ObjectKind::Barcode: {
                it.kind = PreparedItem::Barcode;
                QVariant single;
                int dec;
                it.text = objectText(o, &single, &dec);
                it.font = o.font;
                it.halign = o.halign;
                it.showText = o.showText;
                // An empty text produces no symbol and no error. A text the symbology cannot
                // encode stops the prepare.
                if (!it.text.isEmpty()) {
                    QString why;
                    it.barcode = encodeBarcode(o.symbology, it.text, &why);
                    if (!it.barcode)
                        throw ReportError(file(), currentPlace(), QStringLiteral("\"%1\" cannot be written as %2: %3").arg(it.text, o.symbology, why));
                }
                p.output = bool(it.barcode);
                break;
            }
            case ObjectKind::Picture:
                it.kind = PreparedItem::Picture;
                it.image = picture(o);
                it.keepAspect = o.keepAspect;
                it.center = o.center;
                // A picture that failed to load keeps its room but draws nothing.
                p.output = !it.image.isNull();
                break;
            case ObjectKind::Line:
                it.kind = PreparedItem::Line;
                it.color = o.color;
                it.penWidth = o.penWidth;
                break;
            }
        }
        // Objects below one that grew or shrank move with it: each object moves as far as the nearest objects
        // above it in its column (those with nothing of that column between them and it) moved and grew.
        const size_t n = inst.objects.size();
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = i;
        // A stable sort keeps objects with the same top in their band order, so the result does
        // not depend on the sort's tie handling.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) { return b.objects[a].top < b.objects[c].top; });
        // The horizontal extent, taken from both ends because a line may have a negative width. A
        // vertical line (width 0) is given one unit, so it still overlaps the objects in its
        // column.
        auto across = [&](size_t i, double* l, double* r) {
            const Object& o = b.objects[i];
            *l = std::min(o.left, o.left + o.width);
            *r = std::max(o.left, o.left + o.width) + (o.width == 0 ? 1 : 0);
        };
        auto overlap = [&](size_t i, size_t j) {
            double il, ir, jl, jr;
            across(i, &il, &ir);
            across(j, &jl, &jr);
            return il < jr && jl < ir;
        };
        // A line drawn upward (negative height) counts as ending at its top.
        auto bottom = [&](size_t i) { return b.objects[i].top + std::max(b.objects[i].height, 0.0); };
        // The tolerance lets an object that starts exactly where another ends count as below it,
        // despite rounding.
        auto above = [&](size_t p, size_t o) { return bottom(p) <= b.objects[o].top + 0.01; };
        std::vector<double> shift(n, 0);
        double declaredBottom = 0, finalBottom = 0;
        bool any = false;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = order[k];
            const Object& o = b.objects[i];
            bool found = false;
            double s = 0;
            for (size_t m = 0; m < k; ++m) {
                const size_t j = order[m];
                // Only earlier objects in top order can lie above, and only those sharing some of
                // the column count.
                if (!above(j, i) || !overlap(j, i))
                    continue;
                bool covered = false;
                // An object is skipped when another lies between it and this one in the same
                // column: only the nearest objects above pass their movement on, so it is not
                // counted twice.
                for (size_t q = 0; q < n && !covered; ++q)
                    covered = q != i && q != j && overlap(q, i) && overlap(q, j) && above(j, q) && above(q, i);
                if (covered)
                    continue;
                // How much j grew (negative: shrank), added to how far j itself moved. If A at top
                // 0 grows from 20 to 50, B at top 30 below it moves by 30 to 60, and C under an
                // unchanged B moves by 30 as well. With several objects above, the largest
                // movement wins.
                const double delta = inst.objects[j].height - std::max(b.objects[j].height, 0.0);
                const double cand = shift[j] + delta;
                s = found ? std::max(s, cand) : cand;
                found = true;
            }
            shift[i] = found ? s : 0;
            inst.objects[i].top = o.top + shift[i];
            const double db = o.top + std::max(o.height, 0.0);
            const double fb = inst.objects[i].top + inst.objects[i].height;
            declaredBottom = any ? std::max(declaredBottom, db) : db;
            finalBottom = any ? std::max(finalBottom, fb) : fb;
            any = true;
        }
        // The band grows by as much as its lowest object moved past the lowest declared bottom.
        // Declared height 80, lowest declared bottom 70 and lowest final bottom 100 give a band of
        // 110. A band whose objects shrank becomes shorter, never below 0.
        inst.height = std::max(0.0, b.height + (any ? finalBottom - declaredBottom : 0));
        return inst;
    }

    struct PageState {
        const Page* tp = nullptr;
        PreparedPage* cur = nullptr;
        // All values are in units from the page's top-left corner. y is where the next band goes,
        // and limit is the lowest point a body band may reach, above the room kept for the
        // footers.
        double y = 0, left = 0, top = 0, limit = 0, footerReserve = 0;
        // Whether anything besides page headers is on the page. A band that does not fit breaks
        // the page only when this is true, so a band taller than a whole page is placed anyway and
        // cannot cause endless new pages.
        bool hasBody = false;
        std::vector<const Band*> titles, headers, masters, summaries, footers;
    };

    void place(PageState& st, Instance& inst)
    {
        for (Placed& p : inst.objects) {
            if (!p.visible || !p.output)
                continue;
            // A line keeps its declared height (its slope) and is never stretched; other objects
            // take their final height.
            p.item.rect = QRectF(st.left + p.o->left, st.y + p.top, p.o->width, p.o->kind == ObjectKind::Line ? p.o->height : p.height);
            // The item is moved out, so an Instance can be placed only once; emitBand rebuilds the
            // band rather than placing it again.
            st.cur->items.push_back(std::move(p.item));
        }
        st.y += inst.height;
    }

    void startPage(PageState& st, std::vector<PreparedPage>& out, bool first)
    {
        PreparedPage pg;
        pg.widthMm = st.tp->width;
        pg.heightMm = st.tp->height;
        pg.landscape = st.tp->landscape;
        // The capacity is a guess from the previous page's item count, to avoid repeated growth
        // while a page fills.
        pg.items.reserve(out.empty() ? 64 : out.back().items.size() + 16);
        out.push_back(std::move(pg));
        st.cur = &out.back();
        // Page numbers continue across the template's pages, because all pages go into the same
        // output.
        pageNo = int(out.size());
        st.y = st.top;
        st.hasBody = false;
        // Report titles appear only on the first page of each template page. A title with height
        // counts as body, so a band that does not fit below it starts a new page.
        if (first)
            for (const Band* b : st.titles) {
                Instance i = build(*b);
                place(st, i);
                st.hasBody = st.hasBody || i.height > 0;
            }
        // Page headers are rebuilt on each page, so their expressions see that page's number.
        for (const Band* b : st.headers) {
            Instance i = build(*b);
            place(st, i);
        }
    }

    void endPage(PageState& st)
    {
        std::vector<Instance> feet;
        double h = 0;
        for (const Band* b : st.footers) {
            feet.push_back(build(*b));
            h += feet.back().height;
        }
        const Page& tp = *st.tp;
        // An endless page has no fixed bottom: its footers follow the content directly, and the
        // page is made as tall as the content plus the bottom margin, but never less than both
        // margins plus 1 mm.
        if (tp.endlessHeight) {
            for (Instance& i : feet)
                place(st, i);
            st.cur->heightMm = std::max((st.y + tp.bottomMargin * unitsPerMm) / unitsPerMm, tp.topMargin + tp.bottomMargin + 1);
        } else {
            // On a fixed page the footers are pinned above the bottom margin, whatever room the
            // body left; the built heights are used, so stretched footers are included.
            st.y = tp.height * unitsPerMm - tp.bottomMargin * unitsPerMm - h;
            for (Instance& i : feet)
                place(st, i);
        }
    }

    void emitBand(PageState& st, std::vector<PreparedPage>& out, const Band& b)
    {
        Instance inst = build(b);
        // The band is built first to learn its real height. An endless page never breaks.
        if (!st.tp->endlessHeight && st.hasBody && st.y + inst.height > st.limit) {
            endPage(st);
            startPage(st, out, false);
            inst = build(b);   // page numbers and the like of the new page
        }
        place(st, inst);
        st.hasBody = true;
    }

    void layout(const Page& tp, std::vector<PreparedPage>& out)
    {
        PageState st;
        st.tp = &tp;
        st.left = tp.leftMargin * unitsPerMm;
        st.top = tp.topMargin * unitsPerMm;
        // Bands are grouped by type, so the output order is fixed (titles and headers, then master
        // data, then summaries, footers at each page end), whatever their order in the template.
        // Within a type, the template's order holds.
        for (const Band& b : tp.bands) {
            switch (b.type) {
            case BandType::ReportTitle: st.titles.push_back(&b); break;
            case BandType::PageHeader: st.headers.push_back(&b); break;
            case BandType::MasterData: st.masters.push_back(&b); break;
            case BandType::ReportSummary: st.summaries.push_back(&b); break;
            case BandType::PageFooter:
                st.footers.push_back(&b);
                // The reserve uses the footers' declared heights. A footer that stretches when
                // built may therefore overlap the body.
                st.footerReserve += b.height;
                break;
            }
        }
        // Example: an A4 page (297 mm) with a 10 mm bottom margin leaves 287 mm, converted to
        // units, minus the footers' reserve.
        st.limit = tp.height * unitsPerMm - tp.bottomMargin * unitsPerMm - st.footerReserve;
        startPage(st, out, true);
        for (const Band* b : st.masters) {
            DatasetLink* link = b->dataset.isEmpty() ? nullptr : rep.findDataset(b->dataset);
            // A band without a dataset name is printed once, outside any row loop.
            if (!link) {
                emitBand(st, out, *b);
                continue;
            }
            kndb::Dataset* ds = link->dataset;
            // A missing or closed dataset gives zero rows, and the band does not appear at all.
            const int rows = ds && ds->active() ? ds->recordCount() : 0;
            for (int i = 0; i < rows; ++i) {
                rowLink = link;
                row = i;
                emitBand(st, out, *b);
            }
            // The row context is cleared, so the next bands and the summaries read datasets at
            // their current records again.
            rowLink = nullptr;
            row = -1;
        }
        for (const Band* b : st.summaries)
            emitBand(st, out, *b);
        endPage(st);
    }
};

void Report::validate() const
{
    // The engine needs a non-const Report, but checking only reads the definition and fills the
    // engine's own caches. Datasets are not checked, so a template can be validated before any
    // link is registered.
    Engine e(const_cast<Report&>(*this));
    e.check(false);
}

void Report::prepare()
{
    // The earlier pages are dropped first, so a prepare that throws leaves none behind.
    pages_.clear();
    Engine e(*this);
    e.check(true);
    // The pages are built in a local vector and moved in only when the whole layout succeeds, so
    // preparedPages never shows a partial result.
    std::vector<PreparedPage> out;
    // Every template page is laid out into the same vector, one after the other, so page numbers
    // run on across them.
    for (const Page& p : def_.pages)
        e.layout(p, out);
    pages_ = std::move(out);
}

}  // namespace report
