// Datasets over the database: reading rows, writing changes, Query and Table.
#include "platform/db/db_internal.h"

using namespace Firebird;

namespace kndb {

namespace {
// Double-quotes an identifier and doubles any quote inside it, so my"t becomes "my""t".
QString quoted(const QString& ident)
{
    QString s = ident;
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}
// Invalid and null QVariants both count as SQL null.
bool nullV(const QVariant& v) { return !v.isValid() || v.isNull(); }
// Gives the column a field came from, or the field's own name when the result gave no origin. A
// renamed duplicate such as ID_1 therefore still writes to its origin column.
QString columnOf(const Field* f) { return f->originName().isEmpty() ? f->fieldName() : f->originName(); }
}

// Connects on first use, so a dataset whose connection is set but not yet connected connects it
// here. A missing connection throws DbError.
Connection::Impl& Dataset::Impl::conn() const
{
    if (!q->m_conn)
        throw DbError(QStringLiteral("The dataset '%1' has no connection").arg(q->name()));
    if (!q->m_conn->connected())
        q->m_conn->connect();
    return *q->m_conn->impl();
}

// Binds selectParams by name to selectText. When the prepared statement has output columns, it
// fills out and returns true. Otherwise it runs the statement only if allowNoRows is set, stores
// the affected count when asked, and returns false. If allowNoRows is not set, it throws.
bool Dataset::Impl::fetch(Result& out, bool allowNoRows, int* affected)
{
    const QString text = q->selectText();
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("No SQL statement for '%1'").arg(q->name()));
    Connection::Impl& c = conn();
    const ParsedSql p = parseParams(text);
    const std::vector<QVariant> values = bindByName(p, q->selectParams());
    bool rows = false;
    c.guarded(q, text, [&] {
        c.reading(p.sql, [&](ITransaction* t, Prepared& pr) {
            // hasOutput tells a statement with result columns from one without, before anything
            // runs.
            if (!pr.hasOutput) {
                if (!allowNoRows)
                    throw DbError(QStringLiteral("The statement of '%1' returns no rows").arg(q->name()));
                Result r = c.run(t, pr, values, false);
                if (affected)
                    *affected = r.affected;
                rows = false;
                return;
            }
            out = c.run(t, pr, values, true);
            rows = true;
        });
    });
    return rows;
}

// Matches the result's columns to fields. Each column reuses a Data field of the same name,
// ignoring case, or gets a new field; either way it takes its type and origin from the column. A
// persistent Data field that the result lacks throws fieldNotFound. The field list becomes the
// columns in result order, followed by persistent fields of other kinds.
void Dataset::Impl::load(Result&& r)
{
    // Result names; a repeated name gets "_1", "_2", ...
    std::vector<QString> names;
    for (const Column& c : r.columns) {
        QString n = c.name;
        int k = 0;
        auto taken = [&](const QString& x) {
            for (const QString& e : names)
                if (e.compare(x, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        // Columns ID, ID, id become ID, ID_1 and id_2: "id_1" clashes with ID_1 when case is
        // ignored.
        while (taken(n))
            n = c.name + '_' + QString::number(++k);
        names.push_back(n);
    }
    std::vector<Field*> next;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const Column& c = r.columns[i];
        Field* f = nullptr;
        for (auto& e : allFields)
            if (e->m_kind == FieldKind::Data && e->m_name.compare(names[i], Qt::CaseInsensitive) == 0)
                f = e.get();
        if (!f) {
            allFields.push_back(std::unique_ptr<Field>(new Field(q, names[i], c.fieldType, FieldKind::Data, c.size)));
            f = allFields.back().get();
        }
        f->m_type = c.fieldType;
        // A persistent field keeps its declared size unless that size is 0; any other field takes
        // the column's size.
        if (!f->m_persistent || f->m_size == 0)
            f->m_size = c.size;
        f->m_relation = c.relation;
        f->m_origin = c.field;
        f->m_sqlType = int(c.type);
        f->m_subType = c.subType;
        f->m_scale = c.scale;
        next.push_back(f);
    }
    for (auto& e : allFields)
        if (e->m_persistent && e->m_kind == FieldKind::Data && std::find(next.begin(), next.end(), e.get()) == next.end())
            throw DbError(msg::fieldNotFound(e->m_name));
    for (auto& e : allFields)
        if (e->m_persistent && e->m_kind != FieldKind::Data)
            next.push_back(e.get());
    fields = next;
    reindex();

    const size_t nf = fields.size(), nc = r.columns.size();
    ++generation;
    rows.clear();
    rows.reserve(r.rows.size());
    for (auto& src : r.rows) {
        auto row = std::make_shared<DsRow>();
        row->v.resize(nf);
        // The first nc fields are the result columns in order, so column i goes to slot i. Slots
        // for fields of other kinds stay empty here.
        for (size_t i = 0; i < nc && i < src.size(); ++i)
            row->v[i] = std::move(src[i]);
        // orig is the row as read. writeRow compares v against it to find changes and takes the
        // where values from it.
        row->orig = row->v;
        rows.push_back(std::move(row));
    }
    r.rows.clear();
    view = rows;
    // The handler sees every row read, also where it sets no calculated field (it may keep other state).
    if (q->onCalcFields) {
        int n = 0;
        for (auto& row : rows)
            recalc(*row, ++n, true);
    }
    rebuildView();
}

void Dataset::Impl::openFromDatabase()
{
    Result r;
    fetch(r, false, nullptr);
    load(std::move(r));
}

// Gives the table that changes are written to. It is the explicit updatingTable if set, else the
// table a Table opened, else the relation of the first Data field that has one. It is empty when
// none applies, and writeRow refuses that.
QString Dataset::Impl::table() const
{
    if (!updatingTable.isEmpty())
        return updatingTable;
    if (!ownTable.isEmpty())
        return ownTable;
    for (Field* f : fields)
        if (f->m_kind == FieldKind::Data && !f->m_relation.isEmpty())
            return f->m_relation;
    return QString();
}

// Returns the Data fields from table(). When none match, for example when no field carries a
// relation, every Data field is used.
std::vector<Field*> Dataset::Impl::tableFields() const
{
    const QString t = table();
    std::vector<Field*> out;
    for (Field* f : fields)
        if (f->m_kind == FieldKind::Data && f->m_relation == t)
            out.push_back(f);
    if (out.empty())
        for (Field* f : fields)
            if (f->m_kind == FieldKind::Data)
                out.push_back(f);
    return out;
}

// Uses keyFieldsText when it is set, and otherwise the primary key columns of table(), matched
// through columnOf. If any key column is not among the fields, the result is empty, so writeRow
// identifies rows by all non-Blob columns rather than a partial key.
std::vector<Field*> Dataset::Impl::keyFields() const
{
    if (!keyFieldsText.trimmed().isEmpty())
        return fieldList(keyFieldsText);
    const QString t = table();
    if (t.isEmpty() || !q->m_conn)
        return {};
    const QStringList pk = conn().primaryKey(t);
    const std::vector<Field*> tf = tableFields();
    std::vector<Field*> out;
    for (const QString& k : pk) {
        Field* found = nullptr;
        for (Field* f : tf)
            if (columnOf(f) == k)
                found = f;
        if (!found)
            return {};
        out.push_back(found);
    }
    return out;
}

// Builds and runs one statement for a row in tra. An insert lists only non-null columns, so the
// database supplies the rest, and it returns every table column into returned. An update or delete
// finds the row by its orig values. Any affected count other than one throws updateFailed, with
// the dataset and statement attached.
void Dataset::Impl::writeRow(ITransaction* tra, DsRow& r, DsRow::Cache kind, std::vector<QVariant>* returned)
{
    const QString t = table();
    if (t.isEmpty())
        throw DbError(QStringLiteral("No table to update for '%1'").arg(q->name()));
    Connection::Impl& c = conn();
    const std::vector<Field*> tf = tableFields();
    QString sql;
    std::vector<QVariant> vals;
    if (kind == DsRow::Inserted) {
        QStringList cols, marks, ret;
        for (Field* f : tf) {
            ret << quoted(columnOf(f));
            const QVariant& v = r.v[size_t(f->m_index)];
            if (nullV(v))
                continue;
            cols << quoted(columnOf(f));
            marks << QStringLiteral("?");
            vals.push_back(v);
        }
        // When every value is null, "default values" inserts a row made only of defaults.
        sql = cols.isEmpty()
            ? QStringLiteral("insert into %1 default values returning %2").arg(quoted(t), ret.join(','))
            : QStringLiteral("insert into %1 (%2) values (%3) returning %4").arg(quoted(t), cols.join(','), marks.join(','), ret.join(','));
        auto p = c.prepare(tra, sql);
        Result res = c.run(tra, *p, vals, true);
        if (returned && !res.rows.empty())
            *returned = std::move(res.rows.front());
        return;
    }

    std::vector<Field*> keys = keyFields();
    if (keys.empty())
        for (Field* f : tf)
            if (f->m_type != FieldType::Blob)
                keys.push_back(f);
    QStringList where;
    std::vector<QVariant> keyVals;
    for (Field* f : keys) {
        const QVariant& v = r.orig[size_t(f->m_index)];
        // "= ?" never matches a null, so a null original value uses "is null" and binds nothing.
        if (nullV(v)) {
            where << QStringLiteral("%1 is null").arg(quoted(columnOf(f)));
        } else {
            where << QStringLiteral("%1 = ?").arg(quoted(columnOf(f)));
            keyVals.push_back(v);
        }
    }
    if (kind == DsRow::Modified) {
        QStringList sets;
        for (Field* f : tf) {
            const QVariant& now = r.v[size_t(f->m_index)];
            const QVariant& was = r.orig[size_t(f->m_index)];
            // A column counts as changed when its nullness differs or compareValues reports a
            // difference. Only changed columns are set, and a row with no change runs no
            // statement.
            if (nullV(now) == nullV(was) && compareValues(now, was, false) == 0)
                continue;
            sets << QStringLiteral("%1 = ?").arg(quoted(columnOf(f)));
            vals.push_back(now);
        }
        if (sets.isEmpty())
            return;
        sql = QStringLiteral("update %1 set %2").arg(quoted(t), sets.join(QStringLiteral(", ")));
    } else {
        sql = QStringLiteral("delete from %1").arg(quoted(t));
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    // Markers bind in text order: set values first, then where values, as in "update t set a = ?
    // where k = ?".
    vals.insert(vals.end(), keyVals.begin(), keyVals.end());
    auto p = c.prepare(tra, sql);
    Result res = c.run(tra, *p, vals, false);
    // Zero means no row still held the original values; more than one means they did not single
    // out one row.
    if (res.affected != 1) {
        DbError e(msg::updateFailed(res.affected));
        e.setDataset(q);
        e.setStatement(sql);
        throw e;
    }
}

// Copies an insert's returned columns into the row in tableFields order, which is the order of the
// returning list writeRow built. An empty result leaves the row as it is.
void Dataset::Impl::applyReturned(DsRow& r, const std::vector<QVariant>& returned)
{
    if (returned.empty())
        return;
    const std::vector<Field*> tf = tableFields();
    for (size_t i = 0; i < tf.size() && i < returned.size(); ++i)
        r.v[size_t(tf[i]->m_index)] = returned[i];
}

QString Dataset::updatingTable() const { return d->table(); }

// Names the fields writeRow would use as the key, joined by ';'. Without keyFieldsText this may
// connect to read the primary key.
QString Dataset::keyFields() const
{
    QStringList l;
    for (Field* f : d->keyFields())
        l << f->fieldName();
    return l.join(';');
}

// ---------------------------------------------------------------------------------------------
// Query

Query::Query(Connection* conn, QObject* parent) : Dataset(conn, parent)
{
    // Any change to the SQL text closes the query and marks its parameter list for rebuilding;
    // ~Query clears this callback.
    m_sql.m_changed = [this] { sqlChanged(); };
}

Query::~Query() { m_sql.m_changed = nullptr; }

void Query::sqlChanged()
{
    close();
    m_paramsStale = true;
}

// Rebuilds the parameters only after the text has changed, taking names in first-seen order with
// case-insensitive duplicates dropped. A Param with the same name is reused, but forget() is
// called on it unless the text equals the one it was built from. Unused Params move to
// m_retiredParams rather than being destroyed, so pointers returned earlier by params or findParam
// stay valid.
void Query::ensureParams()
{
    if (!m_paramsStale)
        return;
    const QString text = m_sql.text();
    QStringList names;
    for (const QString& n : parseParams(text).names) {
        bool dup = false;
        for (const QString& e : names)
            if (e.compare(n, Qt::CaseInsensitive) == 0)
                dup = true;
        if (!dup)
            names << n;
    }
    std::vector<std::unique_ptr<Param>> next;
    for (const QString& n : names) {
        std::unique_ptr<Param> p;
        for (auto& e : m_params)
            if (e && e->name().compare(n, Qt::CaseInsensitive) == 0)
                p = std::move(e);
        if (!p)
            p = std::make_unique<Param>(n);
        // A value meant for another statement is not this one's: kept only while the text stays the same.
        else if (text != m_paramsText)
            p->forget();
        next.push_back(std::move(p));
    }
    for (auto& e : m_params)
        if (e)
            m_retiredParams.push_back(std::move(e));
    m_params = std::move(next);
    m_paramsText = text;
    m_paramsStale = false;
}

std::vector<Param*> Query::params()
{
    ensureParams();
    std::vector<Param*> out;
    for (auto& p : m_params)
        out.push_back(p.get());
    return out;
}

// The name is trimmed and compared ignoring case; the result is null when no parameter has it.
Param* Query::findParam(const QString& name)
{
    ensureParams();
    for (auto& p : m_params)
        if (p->name().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

Param& Query::paramByName(const QString& name)
{
    Param* p = findParam(name);
    if (!p)
        throw DbError(QStringLiteral("Parameter '%1' not found").arg(name));
    return *p;
}

// Throws on the first unknown name, and values set before it stay set.
void Query::setParams(const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        paramByName(it.key()).setValue(it.value());
}

int Query::paramCount()
{
    ensureParams();
    return int(m_params.size());
}

// const_cast lets a read-only caller trigger the lazy rebuild of the parameter list.
QVariantMap Query::selectParams() const
{
    const_cast<Query*>(this)->ensureParams();
    QVariantMap m;
    // A parameter never given is left out, so that running the statement fails naming it.
    for (auto& p : m_params)
        if (p->given())
            m.insert(p->name(), p->value());
    return m;
}

void Query::doOpen() { impl()->openFromDatabase(); }

// Runs the statement directly with the same name binding, without opening the dataset. It records
// the rows affected and returns that count.
int Query::execSQL()
{
    close();
    const QString text = m_sql.text();
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("No SQL statement for '%1'").arg(name()));
    Connection::Impl& c = impl()->conn();
    const ParsedSql p = parseParams(text);
    const std::vector<QVariant> values = bindByName(p, selectParams());
    int n = 0;
    c.guarded(this, text, [&] { n = c.exec(p.sql, values, false).affected; });
    m_rowsAffected = n;
    return n;
}

// Prepares the statement only to learn whether it returns rows. A statement that does is opened,
// and m_rowsAffected takes its record count; any other goes to execSQL. Either path prepares the
// statement again.
void Query::execute()
{
    close();
    const QString text = m_sql.text();
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("No SQL statement for '%1'").arg(name()));
    Connection::Impl& c = impl()->conn();
    const ParsedSql p = parseParams(text);
    bool rows = false;
    c.guarded(this, text, [&] {
        c.reading(p.sql, [&](ITransaction*, Prepared& pr) { rows = pr.hasOutput; });
    });
    if (rows) {
        open();
        m_rowsAffected = recordCount();
    } else {
        execSQL();
    }
}

// ---------------------------------------------------------------------------------------------
// Table

Table::Table(Connection* conn, QObject* parent) : Dataset(conn, parent) {}

// Without a table name the text is empty, and fetch throws "No SQL statement".
QString Table::selectText() const { return m_table.isEmpty() ? QString() : QStringLiteral("select * from ") + quoted(m_table); }

// ownTable is set before opening, so table() names this table for writes even when the result
// columns carry no relation.
void Table::doOpen()
{
    impl()->ownTable = m_table;
    impl()->openFromDatabase();
}

} // namespace kndb
