// Datasets: fields, navigation, search, filter, editing, cached updates.
#include "platform/db/db_internal.h"
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

using namespace Firebird;

namespace kndb {

namespace {
// An invalid QVariant and a null one both count as null.
bool nullV(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Restores the row that field access reads, also when the handler throws.
struct OverrideScope {
    Dataset::Impl* d;
    DsRow* over;
    int recNo;
    bool inCalc;
    OverrideScope(Dataset::Impl* d_, DsRow* r, int n, bool calc) : d(d_), over(d_->over), recNo(d_->overRecNo), inCalc(d_->inCalc)
    {
        d->over = r;
        d->overRecNo = n;
        d->inCalc = calc;
    }
    ~OverrideScope()
    {
        d->over = over;
        d->overRecNo = recNo;
        d->inCalc = inCalc;
    }
};
}

// ---------------------------------------------------------------------------------------------
// Impl helpers

void Dataset::Impl::checkActive() const
{
    if (state == DatasetState::Inactive)
        throw DbError(msg::closedDataset());
}

// A pending edit or insert is posted first. If the post fails, the calling operation stops with
// its error.
void Dataset::Impl::checkBrowse()
{
    checkActive();
    if (state == DatasetState::Edit || state == DatasetState::Insert)
        q->post();
}

// Priority: the override row (during calculation, filtering or display text), then the edit
// buffer, then the current visible row. The result is null when there is no current row.
DsRow* Dataset::Impl::activeRow() const
{
    if (over)
        return over;
    if (state == DatasetState::Edit || state == DatasetState::Insert)
        return buf.get();
    if (cur >= 0 && cur < int(view.size()))
        return view[size_t(cur)].get();
    return nullptr;
}

// Only fields in the visible list are searched, by trimmed name and ignoring case.
Field* Dataset::Impl::find(const QString& name) const
{
    const QString n = name.trimmed();
    for (Field* f : fields)
        if (f->m_name.compare(n, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

// Every field loses its slot first, so fields no longer listed read as -1. A listed field's slot
// is its position in each row's value vector.
void Dataset::Impl::reindex()
{
    for (auto& f : allFields)
        f->m_index = -1;
    calcSlots.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i]->m_index = int(i);
        if (fields[i]->m_kind == FieldKind::Calculated)
            calcSlots.push_back(i);
    }
}

// Data fields come first, then calculated and lookup fields, each group in the order the fields
// were added.
void Dataset::Impl::persistentOnly()
{
    fields.clear();
    for (auto& f : allFields)
        if (f->m_persistent && f->m_kind == FieldKind::Data)
            fields.push_back(f.get());
    for (auto& f : allFields)
        if (f->m_persistent && f->m_kind != FieldKind::Data)
            fields.push_back(f.get());
    reindex();
}

bool Dataset::Impl::hasCalc() const { return !calcSlots.empty(); }

// Calculated values are reset before the handler runs, so a value the handler no longer sets reads
// as null.
void Dataset::Impl::recalc(DsRow& r, int recNo, bool fresh)
{
    // A row just read holds no calculated value yet; elsewhere only the slots with a value are cleared.
    if (!fresh)
        for (size_t i : calcSlots)
            if (r.v[i].isValid())
                r.v[i] = QVariant();
    if (!q->onCalcFields)
        return;
    OverrideScope scope(this, &r, recNo, true);
    q->onCalcFields(*q);
}

// With filtering on, the row must satisfy both the expression and the handler; the expression is
// evaluated first.
bool Dataset::Impl::passes(DsRow& r, int recNo)
{
    if (!filtered)
        return true;
    if (!filterExpr && !q->onFilterRecord)
        return true;
    OverrideScope scope(this, &r, recNo, false);
    if (filterExpr) {
        const QVariant v = evalFilter(*filterExpr, *q, filterCI);
        if (!v.toBool())
            return false;
    }
    if (q->onFilterRecord && !q->onFilterRecord(*q))
        return false;
    return true;
}

// Names are separated by ";" and empty parts are skipped. An unknown name throws.
std::vector<Field*> Dataset::Impl::fieldList(const QString& names) const
{
    std::vector<Field*> out;
    for (const QString& n : names.split(';', Qt::SkipEmptyParts)) {
        Field* f = find(n);
        if (!f)
            throw DbError(msg::fieldNotFound(n.trimmed()));
        out.push_back(f);
    }
    return out;
}

// An exact field name is tried before the DESC suffix, so a field actually called "Total desc" is
// sorted ascending. "Name; Total DESC" gives two keys.
std::vector<Dataset::Impl::SortKey> Dataset::Impl::sortKeys() const
{
    // "Name DESC" reverses a key, nulls included: they come last, as in Firebird's descending order.
    std::vector<SortKey> keys;
    for (const QString& part : indexFields.split(';', Qt::SkipEmptyParts)) {
        const QString n = part.trimmed();
        Field* f = find(n);
        bool descending = false;
        static const QRegularExpression desc(QStringLiteral("^(.*\\S)\\s+desc$"), QRegularExpression::CaseInsensitiveOption);
        if (!f) {
            const QRegularExpressionMatch m = desc.match(n);
            if (m.hasMatch() && (f = find(m.captured(1))))
                descending = true;
        }
        if (!f)
            throw DbError(msg::fieldNotFound(n));
        keys.push_back({size_t(f->m_index), descending});
    }
    return keys;
}

// The first key that differs decides. Equal rows give false, so the stable sort keeps their row
// order.
bool Dataset::Impl::before(const std::vector<SortKey>& keys, const DsRow& a, const DsRow& b)
{
    for (const SortKey& k : keys) {
        const int c = compareValues(a.v[k.slot], b.v[k.slot], false);
        if (c)
            return k.descending ? c > 0 : c < 0;
    }
    return false;
}

void Dataset::Impl::sortView()
{
    if (indexFields.trimmed().isEmpty())
        return;
    const std::vector<SortKey> keys = sortKeys();
    std::stable_sort(view.begin(), view.end(), [&](const RowPtr& a, const RowPtr& b) { return before(keys, *a, *b); });
}

// The number passed to handlers counts every row not marked deleted, including rows the filter
// rejects. If sorting fails, the second swap puts the old view back.
void Dataset::Impl::rebuildView()
{
    // Built aside, so a filter that fails leaves the visible rows as they were.
    std::vector<RowPtr> next;
    int n = 0;
    for (auto& r : rows) {
        if (r->cache == DsRow::Deleted)
            continue;
        ++n;
        if (passes(*r, n))
            next.push_back(r);
    }
    std::swap(view, next);
    try {
        sortView();
    } catch (...) {
        std::swap(view, next);
        throw;
    }
}

// aboutToReset and resetDone stay paired even on failure. The cursor is then clamped to the view's
// size.
void Dataset::Impl::resetView()
{
    checkBrowse();
    emit q->aboutToReset();
    try {
        rebuildView();
    } catch (...) {
        if (cur >= int(view.size()))
            cur = int(view.size()) - 1;
        emit q->resetDone();
        throw;
    }
    cur = view.empty() ? -1 : 0;
    eof = view.empty();
    bof = true;
    emit q->resetDone();
    emit q->currentChanged(cur);
}

// Key fields that are themselves lookups are resolved recursively. Any null key, or a lookup
// dataset that is closed or missing, gives null. One key is passed as a plain value, several as a
// list.
QVariant Dataset::Impl::lookupValue(const Field& f, DsRow& r) const
{
    Dataset* other = f.lookupDataSet;
    if (!other || !other->active())
        return QVariant();
    QVariantList vals;
    for (const QString& k : f.keyFields.split(';', Qt::SkipEmptyParts)) {
        Field* kf = find(k);
        if (!kf)
            throw DbError(msg::fieldNotFound(k.trimmed()));
        vals << (kf->m_kind == FieldKind::Lookup ? lookupValue(*kf, r) : r.v[size_t(kf->m_index)]);
    }
    for (const QVariant& v : vals)
        if (nullV(v))
            return QVariant();
    return other->lookup(f.lookupKeyFields, vals.size() == 1 ? vals.front() : QVariant(vals), f.lookupResultField);
}

// Null matches only null. Text fields compare as strings, with the case and partialKey (prefix)
// options. Other values are converted to the field's type first, and a value that cannot be
// converted, such as "abc" for a number, counts as no match.
bool Dataset::Impl::matches(DsRow& r, const std::vector<Field*>& keys, const QVariantList& vals, LocateOptions o) const
{
    for (size_t i = 0; i < keys.size(); ++i) {
        Field* f = keys[i];
        const QVariant fv = f->m_kind == FieldKind::Lookup ? lookupValue(*f, r) : r.v[size_t(f->m_index)];
        const QVariant& tv = vals[int(i)];
        if (nullV(fv) || nullV(tv)) {
            if (nullV(fv) != nullV(tv))
                return false;
            continue;
        }
        const bool text = f->m_type == FieldType::String || f->m_type == FieldType::Memo || f->m_type == FieldType::Unknown;
        if (text) {
            const QString a = fv.toString(), b = tv.toString();
            const Qt::CaseSensitivity cs = o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (o.partialKey ? !a.startsWith(b, cs) : a.compare(b, cs) != 0)
                return false;
            continue;
        }
        QVariant t;
        try {
            t = convertTo(f->m_type, tv, f->m_name);
        } catch (const DbError&) {
            return false;
        }
        if (compareValues(fv, t, false) != 0)
            return false;
    }
    return true;
}

void Dataset::Impl::setCursor(int pos, bool events)
{
    // Scroll handlers run only when events is true; currentChanged is emitted in every case.
    if (events && q->beforeScroll)
        q->beforeScroll(*q);
    cur = pos;
    if (events && q->afterScroll)
        q->afterScroll(*q);
    emit q->currentChanged(cur);
}

// ---------------------------------------------------------------------------------------------
// Dataset

Dataset::Dataset(Connection* conn, QObject* parent) : QObject(parent), m_conn(conn), d(std::make_unique<Impl>())
{
    d->q = this;
}

Dataset::~Dataset() = default;

bool Dataset::active() const { return d->state != DatasetState::Inactive; }
DatasetState Dataset::state() const { return d->state; }
bool Dataset::eof() const { return d->eof; }
bool Dataset::bof() const { return d->bof; }
void Dataset::setQueryRecCount(bool on) { d->queryRecCount = on; }
bool Dataset::queryRecCount() const { return d->queryRecCount; }
QString Dataset::filter() const { return d->filterText; }
bool Dataset::filtered() const { return d->filtered; }
QString Dataset::indexFieldNames() const { return d->indexFields; }
void Dataset::setReadOnly(bool on) { d->readOnly = on; }
bool Dataset::readOnly() const { return d->readOnly; }
void Dataset::setUpdatingTable(const QString& t) { d->updatingTable = t; }
void Dataset::setKeyFields(const QString& k) { d->keyFieldsText = k; }
bool Dataset::cachedUpdates() const { return d->cached; }
void Dataset::setAutoCalcFields(bool on) { d->autoCalc = on; }
bool Dataset::autoCalcFields() const { return d->autoCalc; }

void Dataset::open()
{
    if (active())
        return;
    emit aboutToReset();
    // Browse already while rows are read: calculation handlers read fields.
    d->state = DatasetState::Browse;
    try {
        doOpen();
    } catch (...) {
        d->state = DatasetState::Inactive;
        d->rows.clear();
        d->view.clear();
        d->cur = -1;
        if (storesInDatabase())
            d->persistentOnly();
        emit resetDone();
        throw;
    }
    d->state = DatasetState::Browse;
    d->bof = true;
    d->eof = d->view.empty();
    d->cur = d->view.empty() ? -1 : 0;
    emit resetDone();
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
    emit currentChanged(d->cur);
}

void Dataset::close()
{
    if (!active())
        return;
    emit aboutToReset();
    d->buf.reset();
    // The new generation makes undo steps recorded by applyUpdates leave this dataset alone.
    // In-memory datasets keep their rows; only the view is cleared.
    ++d->generation;
    d->state = DatasetState::Inactive;
    d->view.clear();
    d->cur = -1;
    d->eof = d->bof = true;
    if (storesInDatabase()) {
        d->rows.clear();
        d->persistentOnly();
    }
    emit resetDone();
    emit currentChanged(-1);
}

// Rows whose key field equals key are replaced by the source's visible rows. Data fields are
// matched by name, and each must be a data field in the source. The check runs before
// aboutToReset, so a missing field throws without any reset signal.
void Dataset::replaceRows(const QString& keyField, const QVariant& key, const Dataset& source)
{
    d->checkBrowse();
    source.d->checkActive();
    if (updatesPending())
        throw DbError(QStringLiteral("Cannot replace rows of a dataset with pending updates"));
    Field* keyF = d->find(keyField);
    if (!keyF)
        throw DbError(msg::fieldNotFound(keyField));
    // Where each data field's value comes from in the source's rows.
    const size_t nf = d->fields.size();
    std::vector<std::pair<size_t, size_t>> from;
    for (size_t i = 0; i < nf; ++i) {
        const Field* f = d->fields[i];
        if (f->m_kind != FieldKind::Data)
            continue;
        const Field* sf = source.d->find(f->m_name);
        if (!sf || sf->m_kind != FieldKind::Data)
            throw DbError(msg::fieldNotFound(f->m_name));
        from.emplace_back(i, size_t(sf->m_index));
    }
    std::vector<RowPtr> fresh;
    fresh.reserve(source.d->view.size());
    for (const RowPtr& src : source.d->view) {
        auto row = std::make_shared<DsRow>();
        row->v.resize(nf);
        for (const auto& [to, at] : from)
            row->v[to] = src->v[at];
        row->orig = row->v;
        fresh.push_back(std::move(row));
    }
    // Computed before the change, so bad index field names throw while the rows are still
    // untouched.
    const std::vector<Impl::SortKey> keys = d->sortKeys();
    emit aboutToReset();
    try {
        const size_t slot = size_t(keyF->m_index);
        auto gone = std::remove_if(d->rows.begin(), d->rows.end(),
                                   [&](const RowPtr& r) { return compareValues(r->v[slot], key, false) == 0; });
        d->rows.erase(gone, d->rows.end());
        ++d->generation;
        for (RowPtr& r : fresh) {
            d->rows.push_back(r);
            if (onCalcFields)
                d->recalc(*r, int(d->rows.size()), true);
        }
        // A new row goes after its equals: with the view [A, B, B, C] sorted by name, a new B is
        // inserted after the second B. Without sort keys, new rows are appended.
        if (d->filtered && (d->filterExpr || onFilterRecord)) {
            d->rebuildView();
        } else {
            // The other rows keep their order: the new ones go where the sort puts them, after their equals, as
            // the sort of every row (a stable one, in the order of the rows) would put them.
            auto stale = std::remove_if(d->view.begin(), d->view.end(),
                                        [&](const RowPtr& r) { return compareValues(r->v[slot], key, false) == 0; });
            d->view.erase(stale, d->view.end());
            for (RowPtr& r : fresh) {
                auto at = keys.empty() ? d->view.end()
                                       : std::upper_bound(d->view.begin(), d->view.end(), r, [&](const RowPtr& a, const RowPtr& b) {
                                             return Impl::before(keys, *a, *b);
                                         });
                d->view.insert(at, r);
            }
        }
    } catch (...) {
        d->cur = d->view.empty() ? -1 : std::min(std::max(d->cur, 0), int(d->view.size()) - 1);
        d->eof = d->view.empty();
        emit resetDone();
        throw;
    }
    d->cur = d->view.empty() ? -1 : 0;
    d->eof = d->view.empty();
    d->bof = true;
    emit resetDone();
    if (afterScroll)
        afterScroll(*this);
    emit currentChanged(d->cur);
}

// Pending updates block the refresh. The current row is found again by its key values; if the key
// cannot be determined, by position: an old index of 7 with 5 rows left lands on index 4.
void Dataset::refresh()
{
    d->checkBrowse();
    if (updatesPending())
        throw DbError(QStringLiteral("Cannot refresh a dataset with pending updates"));
    // Keep the current row: by key when the dataset has one, else by position.
    std::vector<Field*> keys;
    QVariantList keyVals;
    if (storesInDatabase() && d->cur >= 0) {
        try {
            keys = d->keyFields();
        } catch (const DbError&) {
            keys.clear();
        }
        for (Field* f : keys)
            keyVals << d->view[size_t(d->cur)]->v[size_t(f->m_index)];
    }
    const int oldPos = d->cur;
    emit aboutToReset();
    try {
        if (storesInDatabase())
            d->openFromDatabase();
        else
            d->rebuildView();
    } catch (...) {
        emit resetDone();
        throw;
    }
    int pos = -1;
    if (!keys.empty()) {
        for (size_t i = 0; i < d->view.size(); ++i) {
            if (d->matches(*d->view[i], keys, keyVals, {})) {
                pos = int(i);
                break;
            }
        }
    }
    if (pos < 0)
        pos = std::min(oldPos, int(d->view.size()) - 1);
    if (pos < 0 && !d->view.empty())
        pos = 0;
    d->cur = pos;
    d->eof = d->view.empty();
    d->bof = d->view.empty() || pos == 0;
    emit resetDone();
    emit currentChanged(d->cur);
}

// The current row is matched by the original values of its key, or of every data field when there
// is no key. Only data fields take the fresh values, in both v and orig. A row no longer returned
// is removed.
void Dataset::refreshRecord()
{
    d->checkBrowse();
    if (d->cur < 0 || !storesInDatabase())
        return;
    DsRow& row = *d->view[size_t(d->cur)];
    std::vector<Field*> keys = d->keyFields();
    std::vector<Field*> dataFields;
    for (Field* f : d->fields)
        if (f->m_kind == FieldKind::Data)
            dataFields.push_back(f);
    if (keys.empty())
        keys = dataFields;
    QVariantList keyVals;
    for (Field* f : keys)
        keyVals << row.orig[size_t(f->m_index)];

    Result r;
    d->fetch(r, false, nullptr);
    // The fresh rows are matched by the key's original values.
    for (auto& fresh : r.rows) {
        bool same = true;
        for (size_t i = 0; i < keys.size() && same; ++i) {
            const size_t col = size_t(keys[i]->m_index);
            if (col >= fresh.size() || compareValues(fresh[col], keyVals[int(i)], false) != 0)
                same = false;
        }
        if (!same)
            continue;
        for (Field* f : dataFields) {
            const size_t col = size_t(f->m_index);
            if (col < fresh.size()) {
                row.v[col] = fresh[col];
                row.orig[col] = fresh[col];
            }
        }
        d->recalc(row, d->cur + 1);
        emit rowChanged(d->cur);
        return;
    }
    // Gone from the database: gone from the dataset.
    emit aboutToReset();
    auto it = std::find(d->rows.begin(), d->rows.end(), d->view[size_t(d->cur)]);
    if (it != d->rows.end())
        d->rows.erase(it);
    d->view.erase(d->view.begin() + d->cur);
    if (d->cur >= int(d->view.size()))
        d->cur = int(d->view.size()) - 1;
    d->eof = d->view.empty();
    emit resetDone();
    emit currentChanged(d->cur);
}

// Duplicates are checked against the visible fields only. In an in-memory dataset, existing rows
// and the edit buffer grow a null slot for the new field.
Field& Dataset::addField(const QString& name, FieldType type, FieldKind kind, int size)
{
    if (active() && storesInDatabase())
        throw DbError(QStringLiteral("Cannot add a field to an open dataset"));
    if (d->find(name))
        throw DbError(QStringLiteral("Duplicate field name '%1'").arg(name));
    auto f = std::unique_ptr<Field>(new Field(this, name, type, kind, size));
    f->m_persistent = true;
    Field* raw = f.get();
    d->allFields.push_back(std::move(f));
    if (storesInDatabase()) {
        d->persistentOnly();
    } else {
        d->fields.push_back(raw);
        d->reindex();
        for (auto& r : d->rows) {
            r->v.resize(d->fields.size());
            r->orig.resize(d->fields.size());
        }
        if (d->buf)
            d->buf->v.resize(d->fields.size());
    }
    return *raw;
}

Field& Dataset::addLookupField(const QString& name, FieldType type, const QString& keyFields, Dataset* lookupDataSet,
                               const QString& lookupKeyFields, const QString& lookupResultField, int size)
{
    Field& f = addField(name, type, FieldKind::Lookup, size);
    f.keyFields = keyFields;
    f.lookupDataSet = lookupDataSet;
    f.lookupKeyFields = lookupKeyFields;
    f.lookupResultField = lookupResultField;
    return f;
}

Field& Dataset::fieldByName(const QString& name) const
{
    Field* f = d->find(name);
    if (!f)
        throw DbError(msg::fieldNotFound(name));
    return *f;
}

Field* Dataset::findField(const QString& name) const { return d->find(name); }
std::vector<Field*> Dataset::fields() const { return d->fields; }
int Dataset::fieldCount() const { return int(d->fields.size()); }

// The index is 0-based and must be below fieldCount; anything else throws.
Field& Dataset::field(int index) const
{
    if (index < 0 || index >= int(d->fields.size()))
        throw DbError(QStringLiteral("Field index %1 out of range").arg(index));
    return *d->fields[size_t(index)];
}

QStringList Dataset::fieldNames() const
{
    QStringList l;
    for (Field* f : d->fields)
        l << f->fieldName();
    return l;
}

void Dataset::first()
{
    d->checkBrowse();
    d->setCursor(d->view.empty() ? -1 : 0, true);
    d->bof = true;
    d->eof = d->view.empty();
}

// eof is set even when rows exist. An empty view gives a cursor of -1.
void Dataset::last()
{
    d->checkBrowse();
    d->setCursor(int(d->view.size()) - 1, true);
    d->eof = true;
    d->bof = d->view.empty();
}

// At the last row the cursor stays where it is and only eof is set. bof is cleared either way.
void Dataset::next()
{
    d->checkBrowse();
    if (d->cur + 1 < int(d->view.size())) {
        d->setCursor(d->cur + 1, true);
        d->eof = false;
    } else {
        d->eof = true;
    }
    d->bof = false;
}

void Dataset::prior()
{
    d->checkBrowse();
    if (d->cur > 0) {
        d->setCursor(d->cur - 1, true);
        d->bof = false;
    } else {
        d->bof = true;
    }
    d->eof = false;
}

// The move is clamped to the view. With 10 rows, a cursor at index 8 and a distance of 5, the
// target is 9, moved is 1 and eof becomes true.
int Dataset::moveBy(int distance)
{
    d->checkBrowse();
    if (d->view.empty()) {
        d->eof = d->bof = true;
        return 0;
    }
    const int target = std::clamp(d->cur + distance, 0, int(d->view.size()) - 1);
    const int moved = target - d->cur;
    if (moved)
        d->setCursor(target, true);
    d->eof = distance > 0 && moved < distance;
    d->bof = distance < 0 && moved > distance;
    return moved;
}

bool Dataset::isEmpty() const
{
    d->checkActive();
    // An insert in progress counts as not empty, even on an empty view.
    return d->view.empty() && d->state != DatasetState::Insert;
}

int Dataset::recordCount() const
{
    d->checkActive();
    return int(d->view.size());
}

// The number is 1-based, and 0 while inactive or inserting. During calculation, filtering or
// display text, the override row's number is returned instead.
int Dataset::recNo() const
{
    if (d->over)
        return d->overRecNo;
    if (d->state == DatasetState::Inactive || d->state == DatasetState::Insert)
        return 0;
    return d->cur + 1;
}

void Dataset::setRecNo(int n)
{
    d->checkBrowse();
    // Numbers out of range are ignored, and the flags keep their values.
    if (n < 1 || n > int(d->view.size()))
        return;
    if (n - 1 != d->cur)
        d->setCursor(n - 1, true);
    d->eof = d->bof = false;
}

// Takes one value or a list, with one entry per key field. The cursor moves to the first match in
// view order.
bool Dataset::locate(const QString& keyFields, const QVariant& values, LocateOptions opt)
{
    d->checkBrowse();
    const std::vector<Field*> keys = d->fieldList(keyFields);
    const QVariantList vals = values.typeId() == QMetaType::QVariantList ? values.toList() : QVariantList{values};
    if (int(keys.size()) != vals.size())
        throw DbError(QStringLiteral("Locate needs one value per key field"));
    for (size_t i = 0; i < d->view.size(); ++i) {
        if (d->matches(*d->view[i], keys, vals, opt)) {
            if (int(i) != d->cur)
                d->setCursor(int(i), true);
            d->eof = d->bof = false;
            return true;
        }
    }
    return false;
}

// Neither moves the cursor nor posts pending edits. One result field gives a plain value, several
// give a list.
QVariant Dataset::lookup(const QString& keyFields, const QVariant& values, const QString& resultFields) const
{
    d->checkActive();
    const std::vector<Field*> keys = d->fieldList(keyFields);
    const std::vector<Field*> res = d->fieldList(resultFields);
    const QVariantList vals = values.typeId() == QMetaType::QVariantList ? values.toList() : QVariantList{values};
    if (int(keys.size()) != vals.size())
        throw DbError(QStringLiteral("Lookup needs one value per key field"));
    for (auto& r : d->view) {
        if (!d->matches(*r, keys, vals, {}))
            continue;
        QVariantList out;
        for (Field* f : res)
            out << (f->m_kind == FieldKind::Lookup ? d->lookupValue(*f, *r) : r->v[size_t(f->m_index)]);
        return out.size() == 1 ? out.front() : QVariant(out);
    }
    return QVariant();
}

void Dataset::setFilter(const QString& expr)
{
    // Parsed before any state changes, so a bad expression leaves the old filter in place. If
    // applying the filter fails, the old text and expression are restored.
    auto parsed = expr.trimmed().isEmpty() ? nullptr : parseFilter(expr);
    const QString oldText = d->filterText;
    auto oldExpr = d->filterExpr;
    d->filterText = expr;
    d->filterExpr = parsed;
    if (active() && d->filtered) {
        try {
            d->resetView();
        } catch (...) {
            d->filterText = oldText;
            d->filterExpr = oldExpr;
            throw;
        }
    }
}

void Dataset::setFiltered(bool on)
{
    if (d->filtered == on)
        return;
    d->filtered = on;
    if (active())
        d->resetView();
}

void Dataset::setFilterCaseInsensitive(bool on)
{
    if (d->filterCI == on)
        return;
    d->filterCI = on;
    if (active() && d->filtered)
        d->resetView();
}

void Dataset::setIndexFieldNames(const QString& names)
{
    d->indexFields = names;
    if (active())
        d->resetView();
}

// ---------------------------------------------------------------------------------------------
// Editing

namespace {
void checkWritable(Dataset& ds)
{
    if (ds.readOnly())
        throw DbError(QStringLiteral("Cannot modify a read-only dataset"));
}
}

// Starts a new row that will stand at the end, or before the current row, once posted.
void Dataset::startRow(bool atEnd)
{
    // A pending edit is posted before beforeInsert runs. If onNewRecord or the calculation throws,
    // the buffer is dropped and the dataset returns to Browse.
    d->checkBrowse();
    checkWritable(*this);
    if (beforeInsert)
        beforeInsert(*this);
    d->buf = std::make_shared<DsRow>();
    d->buf->v.resize(d->fields.size());
    // An append goes after the last row. An insert goes before the current row, or at 0 when there
    // is none.
    d->insertAt = atEnd ? int(d->view.size()) : std::max(d->cur, 0);
    d->state = DatasetState::Insert;
    try {
        if (onNewRecord)
            onNewRecord(*this);
        d->recalc(*d->buf, 0);
    } catch (...) {
        d->buf.reset();
        d->state = DatasetState::Browse;
        throw;
    }
}

void Dataset::append() { startRow(true); }

void Dataset::insert() { startRow(false); }

void Dataset::edit()
{
    d->checkActive();
    if (d->state == DatasetState::Edit || d->state == DatasetState::Insert)
        return;
    checkWritable(*this);
    // Editing an empty dataset starts an insert instead.
    if (d->view.empty() || d->cur < 0) {
        insert();
        return;
    }
    // The buffer copies the whole row, including orig, the cache state and seq, so a post writes
    // them back unchanged.
    d->buf = std::make_shared<DsRow>(*d->view[size_t(d->cur)]);
    d->state = DatasetState::Edit;
}

bool Dataset::modified() const
{
    if (d->state == DatasetState::Insert)
        return true;
    if (d->state != DatasetState::Edit)
        return false;
    const DsRow& now = *d->buf;
    const DsRow& was = *d->view[size_t(d->cur)];
    // A slot counts as changed when compareValues differs or when exactly one side is null.
    for (size_t i = 0; i < now.v.size(); ++i)
        if (compareValues(now.v[i], was.v[i], false) != 0 || nullV(now.v[i]) != nullV(was.v[i]))
            return true;
    return false;
}

void Dataset::post()
{
    d->checkActive();
    if (d->state != DatasetState::Edit && d->state != DatasetState::Insert)
        throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
    if (beforePost)
        beforePost(*this);
    // Only data fields are checked for required values; calculated and lookup fields are exempt.
    for (Field* f : d->fields)
        if (f->required && f->m_kind == FieldKind::Data && nullV(d->buf->v[size_t(f->m_index)]))
            throw DbError(QStringLiteral("Field '%1' must have a value").arg(f->fieldName()));
    const bool inserting = d->state == DatasetState::Insert;
    DsRow& b = *d->buf;
    if (storesInDatabase() && !d->cached) {
        std::vector<QVariant> returned;
        const DsRow::Cache kind = inserting ? DsRow::Inserted : DsRow::Modified;
        // Cleared at every attempt, so a write repeated after a reconnect starts with no returned
        // values.
        d->conn().guarded(this, statementText(), [&] {
            returned.clear();
            d->conn().inTransaction([&](ITransaction* t) { d->writeRow(t, b, kind, &returned); });
        });
        d->applyReturned(b, returned);
        b.orig = b.v;
        b.cache = DsRow::Clean;
    } else if (storesInDatabase()) {
        if (inserting) {
            b.cache = DsRow::Inserted;
            b.seq = ++d->seq;
        } else if (b.cache == DsRow::Clean) {
            b.cache = DsRow::Modified;
            b.seq = ++d->seq;
        }
    } else {
        b.orig = b.v;
    }
    RowPtr row = d->buf;
    d->buf.reset();
    d->state = DatasetState::Browse;
    if (inserting) {
        {
            ResetScope reset(this);
            // The row is placed in rows before the row it precedes in the view, keeping both lists
            // in the same relative order.
            const int at = std::clamp(d->insertAt, 0, int(d->view.size()));
            if (at < int(d->view.size())) {
                auto it = std::find(d->rows.begin(), d->rows.end(), d->view[size_t(at)]);
                d->rows.insert(it, row);
            } else {
                d->rows.push_back(row);
            }
            d->view.insert(d->view.begin() + at, row);
            d->cur = at;
            d->eof = d->bof = false;
            d->recalc(*row, d->cur + 1);
        }
        emit currentChanged(d->cur);
    } else {
        DsRow& target = *d->view[size_t(d->cur)];
        // The buffer is copied into the existing row object, so rows and view keep pointing at the
        // same row.
        target = *row;
        d->recalc(target, d->cur + 1);
        emit rowChanged(d->cur);
    }
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel()
{
    if (d->state != DatasetState::Edit && d->state != DatasetState::Insert)
        return;
    const bool editing = d->state == DatasetState::Edit;
    d->buf.reset();
    d->state = DatasetState::Browse;
    if (editing)
        emit rowChanged(d->cur);
}

void Dataset::remove()
{
    d->checkActive();
    if (d->state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (d->state == DatasetState::Edit)
        cancel();
    checkWritable(*this);
    if (d->cur < 0 || d->view.empty())
        throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (beforeDelete)
        beforeDelete(*this);
    RowPtr row = d->view[size_t(d->cur)];
    bool dropRow = true;
    // A direct database delete must succeed before the row leaves the dataset. With cached
    // updates, a row never applied is simply dropped; any other row stays in rows, marked Deleted,
    // and only leaves the view.
    if (storesInDatabase() && !d->cached) {
        d->conn().guarded(this, statementText(), [&] {
            d->conn().inTransaction([&](ITransaction* t) { d->writeRow(t, *row, DsRow::Deleted, nullptr); });
        });
    } else if (storesInDatabase()) {
        if (row->cache != DsRow::Inserted) {
            row->cache = DsRow::Deleted;
            row->seq = ++d->seq;
            dropRow = false;
        }
    }
    emit aboutToReset();
    if (dropRow) {
        auto it = std::find(d->rows.begin(), d->rows.end(), row);
        if (it != d->rows.end())
            d->rows.erase(it);
    }
    d->view.erase(d->view.begin() + d->cur);
    if (d->cur >= int(d->view.size()))
        d->cur = int(d->view.size()) - 1;
    d->eof = d->view.empty();
    d->bof = d->view.empty();
    emit resetDone();
    emit currentChanged(d->cur);
    if (afterDelete)
        afterDelete(*this);
}

// ---------------------------------------------------------------------------------------------
// Cached updates

void Dataset::setCachedUpdates(bool on)
{
    // Cached updates can only be switched off when nothing is pending.
    if (d->cached == on)
        return;
    if (!on && updatesPending())
        throw DbError(QStringLiteral("Cannot switch cached updates off while updates are pending"));
    d->cached = on;
}

bool Dataset::updatesPending() const
{
    for (auto& r : d->rows)
        if (r->cache != DsRow::Clean)
            return true;
    // An unposted insert, or an edit with changes, also counts as pending.
    return d->state == DatasetState::Insert || (d->state == DatasetState::Edit && modified());
}

void Dataset::applyUpdates()
{
    d->checkBrowse();
    std::vector<RowPtr> pending;
    for (auto& r : d->rows)
        if (r->cache != DsRow::Clean)
            pending.push_back(r);
    if (pending.empty())
        return;
    // Rows are written in the order they were changed. A row deleted (seq 3) is written before a
    // row inserted later with the same key (seq 5).
    std::stable_sort(pending.begin(), pending.end(), [](const RowPtr& a, const RowPtr& b) { return a->seq < b->seq; });
    std::vector<std::vector<QVariant>> returned(pending.size());
    auto& c = d->conn();
    // Inside the caller's transaction a savepoint keeps a failed apply from leaving its first
    // rows written there (the transaction may still be committed).
    auto inHeld = [&](ITransaction* t, const char* sql) {
        auto p = c.prepare(t, QString::fromLatin1(sql));
        c.run(t, *p, {}, false);
    };
    d->conn().guarded(this, statementText(), [&] {
        struct Batch {
            Connection::Impl& c;
            // While the batch lasts, prepared statements stay cached even with a cache size of 0;
            // the last batch out empties the cache.
            explicit Batch(Connection::Impl& x) : c(x) { ++c.batchDepth; }
            ~Batch()
            {
                if (--c.batchDepth == 0 && c.keptStatements == 0)
                    c.cache.clear();
            }
        } batch(c);
        for (auto& r : returned)
            r.clear();
        c.inTransaction([&](ITransaction* t) {
            // The savepoint is used only inside the caller's transaction. A transaction opened for
            // this call alone ends with the call anyway.
            const bool held = t == c.held.get();
            if (held)
                inHeld(t, "SAVEPOINT KNDB_APPLY");
            try {
                for (size_t i = 0; i < pending.size(); ++i)
                    d->writeRow(t, *pending[i], pending[i]->cache, &returned[i]);
            } catch (...) {
                if (held) {
                    try {
                        inHeld(t, "ROLLBACK TO SAVEPOINT KNDB_APPLY");
                    } catch (...) {
                        // The transaction itself is gone (lost connection): nothing stays applied.
                    }
                }
                throw;
            }
            if (held)
                inHeld(t, "RELEASE SAVEPOINT KNDB_APPLY ONLY");
        });
    });
    // Applied inside the caller's transaction: a rollback of it makes these changes pending again.
    if (c.held) {
        struct Snap {
            RowPtr row;
            std::vector<QVariant> orig;
            DsRow::Cache cache;
            quint64 seq;
        };
        std::vector<Snap> snaps;
        for (auto& r : pending)
            snaps.push_back({r, r->orig, r->cache, r->seq});
        // The undo step does nothing if the dataset is destroyed, closed or reopened (a new
        // generation). Otherwise it restores each row's orig, cache state and seq, puts deleted
        // rows back, and drops rows inserted and since deleted.
        c.heldUndo.push_back([self = QPointer<Dataset>(this), gen = d->generation, snaps = std::move(snaps)] {
            if (!self)
                return;
            Impl* d = self->impl();
            if (d->generation != gen || d->state == DatasetState::Inactive)
                return;
            ResetScope reset(self);
            for (const Snap& sn : snaps) {
                DsRow& r = *sn.row;
                auto it = std::find(d->rows.begin(), d->rows.end(), sn.row);
                if (sn.cache == DsRow::Inserted && r.cache == DsRow::Deleted) {
                    // Deleted since: it never reached the database.
                    if (it != d->rows.end())
                        d->rows.erase(it);
                    continue;
                }
                if (sn.cache == DsRow::Deleted && it == d->rows.end())
                    d->rows.push_back(sn.row);
                r.orig = sn.orig;
                if (r.cache != DsRow::Deleted)
                    r.cache = sn.cache;
                r.seq = sn.seq;
                // A row being edited takes the same state, or its post would undo this.
                if (d->state == DatasetState::Edit && d->buf && d->cur >= 0 && d->cur < int(d->view.size())
                    && d->view[size_t(d->cur)] == sn.row) {
                    d->buf->orig = r.orig;
                    d->buf->cache = r.cache;
                    d->buf->seq = r.seq;
                }
            }
            d->rebuildView();
            if (d->cur >= int(d->view.size()))
                d->cur = int(d->view.size()) - 1;
            if (d->cur < 0 && !d->view.empty())
                d->cur = 0;
            d->eof = d->view.empty();
        });
    }
    // Written: the cache now matches the database.
    for (size_t i = 0; i < pending.size(); ++i) {
        DsRow& r = *pending[i];
        if (r.cache == DsRow::Deleted) {
            auto it = std::find(d->rows.begin(), d->rows.end(), pending[i]);
            if (it != d->rows.end())
                d->rows.erase(it);
            continue;
        }
        d->applyReturned(r, returned[i]);
        r.orig = r.v;
        r.cache = DsRow::Clean;
        r.seq = 0;
    }
    emit aboutToReset();
    emit resetDone();
    emit currentChanged(d->cur);
}

// The edit buffer is discarded. Inserted rows go, and modified or deleted rows take back their
// data values from orig. Every row is then recalculated with its record number, and the cursor
// returns to the first row.
void Dataset::cancelUpdates()
{
    if (!active())
        return;
    cancel();
    {
        ResetScope reset(this);
        std::vector<RowPtr> keep;
        for (auto& r : d->rows) {
            if (r->cache == DsRow::Inserted)
                continue;
            if (r->cache == DsRow::Modified || r->cache == DsRow::Deleted) {
                for (Field* f : d->fields)
                    if (f->m_kind == FieldKind::Data)
                        r->v[size_t(f->m_index)] = r->orig[size_t(f->m_index)];
                r->cache = DsRow::Clean;
            }
            keep.push_back(r);
        }
        d->rows = keep;
        int n = 0;
        for (auto& r : d->rows)
            d->recalc(*r, ++n);
        d->rebuildView();
        d->cur = d->view.empty() ? -1 : 0;
        d->eof = d->view.empty();
        d->bof = true;
    }
    emit currentChanged(d->cur);
}

// ---------------------------------------------------------------------------------------------
// Grid access

QVariant Dataset::valueAt(int row, const Field& f) const
{
    d->checkActive();
    if (row < 0 || row >= int(d->view.size()) || f.m_index < 0)
        return QVariant();
    // The row being edited shows the buffer's values, not the stored row's.
    DsRow* r = (row == d->cur && d->state == DatasetState::Edit) ? d->buf.get() : d->view[size_t(row)].get();
    if (f.m_kind == FieldKind::Lookup)
        return d->lookupValue(f, *r);
    return r->v[size_t(f.m_index)];
}

QString Dataset::displayTextAt(int row, const Field& f) const
{
    d->checkActive();
    if (row < 0 || row >= int(d->view.size()) || f.m_index < 0)
        return QString();
    DsRow* r = (row == d->cur && d->state == DatasetState::Edit) ? d->buf.get() : d->view[size_t(row)].get();
    // The override makes displayText read this row, with row + 1 as its record number.
    OverrideScope scope(d.get(), r, row + 1, false);
    return f.displayText();
}

} // namespace kndb
