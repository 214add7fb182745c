// In-memory table and its text file format.
#include "platform/db/db_internal.h"
#include <QFile>
#include <QSaveFile>

namespace kndb {

namespace {
// The first meaningful line of a file must be this text, a tab and a version number; loadFromFile
// refuses any other first line.
const char* kMagic = "kndb-memtable";
// saveToFile writes this version, and loadFromFile accepts 1 up to this value, so a file with a
// higher number is refused.
const int kVersion = 1;

// Fits a text value on one tab-separated line. Backslash, tab, newline and carriage return each
// become a backslash plus one character, so a tab inside "a<tab>b" is written as backslash-t.
// Every other character passes unchanged.
QString escape(const QString& s)
{
    QString o;
    o.reserve(s.size());
    for (QChar c : s) {
        if (c == '\\')
            o += QStringLiteral("\\\\");
        else if (c == '\t')
            o += QStringLiteral("\\t");
        else if (c == '\n')
            o += QStringLiteral("\\n");
        else if (c == '\r')
            o += QStringLiteral("\\r");
        else
            o += c;
    }
    return o;
}

// Reverses escape. It returns false, leaving *out untouched, on a backslash at the very end or on
// an escape other than the four that escape writes.
bool unescape(const QString& s, QString* out)
{
    QString o;
    o.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            o += s[i];
            continue;
        }
        // A final backslash has nothing after it to escape, so the text is refused.
        if (++i >= s.size())
            return false;
        switch (s[i].unicode()) {
        case '\\': o += '\\'; break;
        case 't': o += '\t'; break;
        case 'n': o += '\n'; break;
        case 'r': o += '\r'; break;
        default: return false;
        }
    }
    *out = o;
    return true;
}

// Turns one value into its field text. An invalid or null value becomes backslash-N, and escape
// can never produce that for real text because it doubles the backslash: the text "\N" is written
// as three characters. This lets decode tell null from that text. Float keeps 17 significant
// digits so a double reads back unchanged, and Blob is Base64. Every other type goes through
// toString and escape.
QString encode(FieldType t, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("\\N");
    switch (t) {
    case FieldType::Float: return QString::number(v.toDouble(), 'g', 17);
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::Date: return v.toDate().toString(Qt::ISODate);
    case FieldType::Time: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case FieldType::DateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case FieldType::Blob: return QString::fromLatin1(v.toByteArray().toBase64());
    default: return escape(v.toString());
    }
}

// Inverse of encode for the given type. It sets *ok false when the text does not parse as that
// type, and it returns an invalid QVariant with *ok true for the null marker. Numbers use
// QString::toInt and its relatives, so "12a" fails.
QVariant decode(FieldType t, const QString& s, bool* ok)
{
    *ok = true;
    if (s == QStringLiteral("\\N"))
        return QVariant();
    switch (t) {
    case FieldType::SmallInt: {
        // Out of range is a bad value here, before a table without fields takes the file's.
        const int x = s.toInt(ok);
        // "40000" parses as an int but sets ok false, so loadFromFile reports a bad value for that
        // field.
        if (x < -32768 || x > 32767)
            *ok = false;
        return x;
    }
    case FieldType::Integer: {
        const int x = s.toInt(ok);
        return x;
    }
    case FieldType::LargeInt: return s.toLongLong(ok);
    case FieldType::Float: return s.toDouble(ok);
    // Only "1" and "0" are accepted; "true" sets ok false.
    case FieldType::Boolean:
        *ok = s == "1" || s == "0";
        return s == "1";
    case FieldType::Date: {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        *ok = d.isValid();
        return d;
    }
    case FieldType::Time: {
        const QTime x = QTime::fromString(s, QStringLiteral("HH:mm:ss.zzz"));
        *ok = x.isValid();
        return x;
    }
    case FieldType::DateTime: {
        const QDateTime x = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        *ok = x.isValid();
        return x;
    }
    case FieldType::Blob: {
        // With AbortOnBase64DecodingErrors, a character outside the Base64 alphabet fails the
        // value instead of being skipped.
        auto r = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        *ok = bool(r);
        return r.decoded;
    }
    // Text and any type not listed above are unescaped; a bad escape fails the value.
    default: {
        QString out;
        *ok = unescape(s, &out);
        return out;
    }
    }
}
} // namespace

MemTable::MemTable(QObject* parent) : Dataset(nullptr, parent) {}

// Each row already in rows, as loadFromFile leaves them before calling open, is resized to the
// current field count. New slots are left invalid. Each row is then recalculated with a one-based
// row number before the view is rebuilt.
void MemTable::doOpen()
{
    auto* d = impl();
    int n = 0;
    for (auto& r : d->rows) {
        r->v.resize(d->fields.size());
        d->recalc(*r, ++n);
    }
    d->rebuildView();
}

// Drops every row once cancel() has run; aboutToReset and resetDone bracket the clearing. The
// cursor becomes -1 with eof and bof both true, which is how an empty dataset stands. Fields are
// kept.
void MemTable::emptyTable()
{
    auto* d = impl();
    cancel();
    emit aboutToReset();
    d->rows.clear();
    d->view.clear();
    d->cur = -1;
    d->eof = d->bof = true;
    emit resetDone();
    emit currentChanged(-1);
}

// Writes the header, then one field line for each Data-kind field (escaped name, type name, size),
// then one row line for each row not marked Deleted. Other field kinds are not saved. QSaveFile
// replaces path only on commit, so a failed write leaves any earlier file as it was; both failures
// throw DbError.
void MemTable::saveToFile(const QString& path) const
{
    auto* d = impl();
    std::vector<Field*> data;
    for (Field* f : d->fields)
        if (f->kind() == FieldKind::Data)
            data.push_back(f);
    QString out;
    out += QStringLiteral("%1\t%2\n").arg(QLatin1String(kMagic)).arg(kVersion);
    for (Field* f : data)
        out += QStringLiteral("field\t%1\t%2\t%3\n").arg(escape(f->fieldName()), fieldTypeName(f->dataType())).arg(f->size());
    for (auto& r : d->rows) {
        if (r->cache == DsRow::Deleted)
            continue;
        QStringList vals;
        for (Field* f : data)
            vals << encode(f->dataType(), r->v[size_t(f->index())]);
        out += QStringLiteral("row\t") + vals.join('\t') + '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("Cannot write the table file %1: %2").arg(path, file.errorString()));
    file.write(out.toUtf8());
    if (!file.commit())
        throw DbError(QStringLiteral("Cannot write the table file %1: %2").arg(path, file.errorString()));
}

// Every line is parsed and checked before the table is touched, so any format error throws DbError
// with the line number and changes nothing. Afterwards, a table with no fields takes the file's
// fields. File columns are matched to Data fields by name and converted to their types, and the
// loaded rows replace all rows.
void MemTable::loadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Cannot read the table file %1: %2").arg(path, file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    // Splitting on '\n' and then chopping a trailing '\r' from each line reads both LF and CRLF
    // files.
    const QStringList lines = text.split('\n');
    // The lambda always throws, so each call ends the load; line numbers are one-based.
    auto bad = [&](int line, const QString& why) {
        throw DbError(QStringLiteral("Invalid table file %1, line %2: %3").arg(path).arg(line).arg(why));
    };

    struct Def {
        QString name;
        FieldType type;
        int size;
    };
    std::vector<Def> defs;
    std::vector<std::vector<QVariant>> rows;
    bool header = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines and lines starting with # are skipped anywhere, even before the header.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QStringList parts = line.split('\t');
        if (!header) {
            if (parts.size() < 2 || parts[0] != QLatin1String(kMagic))
                bad(i + 1, QStringLiteral("not a table file"));
            bool ok = false;
            const int version = parts[1].toInt(&ok);
            if (!ok || version < 1 || version > kVersion)
                bad(i + 1, QStringLiteral("unsupported version %1").arg(parts[1]));
            header = true;
            continue;
        }
        if (parts[0] == QLatin1String("field")) {
            // Field lines must all come before the first row, because each row's value count is
            // checked against the fields read so far.
            if (!rows.empty())
                bad(i + 1, QStringLiteral("field after rows"));
            if (parts.size() != 4)
                bad(i + 1, QStringLiteral("a field needs a name, a type and a size"));
            Def def;
            if (!unescape(parts[1], &def.name) || def.name.isEmpty())
                bad(i + 1, QStringLiteral("bad field name"));
            bool ok = false;
            def.type = fieldTypeFromName(parts[2], &ok);
            if (!ok)
                bad(i + 1, QStringLiteral("unknown type %1").arg(parts[2]));
            def.size = parts[3].toInt(&ok);
            if (!ok)
                bad(i + 1, QStringLiteral("bad size %1").arg(parts[3]));
            defs.push_back(def);
        } else if (parts[0] == QLatin1String("row")) {
            // A row needs exactly one value per field: with 3 fields, "row<tab>a<tab>b" fails with
            // "2 values for 3 fields".
            if (int(parts.size()) - 1 != int(defs.size()))
                bad(i + 1, QStringLiteral("%1 values for %2 fields").arg(parts.size() - 1).arg(defs.size()));
            std::vector<QVariant> vals;
            for (size_t k = 0; k < defs.size(); ++k) {
                bool ok = false;
                vals.push_back(decode(defs[k].type, parts[int(k) + 1], &ok));
                if (!ok)
                    bad(i + 1, QStringLiteral("bad value for field %1").arg(defs[k].name));
            }
            rows.push_back(std::move(vals));
        } else {
            bad(i + 1, QStringLiteral("unknown record %1").arg(parts[0]));
        }
    }
    if (!header)
        bad(1, QStringLiteral("empty file"));

    auto* d = impl();
    cancel();
    if (d->fields.empty())
        for (const Def& def : defs)
            addField(def.name, def.type, FieldKind::Data, def.size);
    // The table's own fields stay; the file's columns are taken by name.
    std::vector<int> slot(defs.size(), -1);
    std::vector<Field*> targets(defs.size(), nullptr);
    // A file column whose name matches no field, or matches a field that is not of Data kind,
    // keeps slot -1 and its values are dropped.
    for (size_t k = 0; k < defs.size(); ++k) {
        Field* f = findField(defs[k].name);
        if (f && f->kind() == FieldKind::Data) {
            slot[k] = f->index();
            targets[k] = f;
        }
    }
    std::vector<RowPtr> loaded;
    for (auto& vals : rows) {
        auto r = std::make_shared<DsRow>();
        // Fields that the file does not supply stay invalid, that is null.
        r->v.resize(d->fields.size());
        for (size_t k = 0; k < defs.size(); ++k) {
            if (slot[k] < 0)
                continue;
            try {
                // The target field's type may differ from the file column's type, so values go
                // through convertTo. Its DbError is rethrown with the file path in front.
                r->v[size_t(slot[k])] = convertTo(targets[k]->dataType(), vals[k], targets[k]->fieldName());
            } catch (const DbError& e) {
                throw DbError(QStringLiteral("Invalid table file %1: %2").arg(path, e.message()));
            }
        }
        // orig equals v, so loaded rows start with no pending change.
        r->orig = r->v;
        loaded.push_back(std::move(r));
    }
    // An open table swaps its rows inside a ResetScope, recalculates them, and puts the cursor on
    // the first visible row, or -1 when there is none. A closed table only takes the rows and
    // opens, and doOpen then sizes and recalculates them.
    if (active()) {
        {
            ResetScope reset(this);
            d->rows = std::move(loaded);
            int n = 0;
            for (auto& r : d->rows)
                d->recalc(*r, ++n);
            d->rebuildView();
            d->cur = d->view.empty() ? -1 : 0;
            d->eof = d->view.empty();
            d->bof = true;
        }
        // Emitted once the ResetScope block has ended.
        emit currentChanged(d->cur);
    } else {
        d->rows = std::move(loaded);
        open();
    }
}

} // namespace kndb
