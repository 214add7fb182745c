// Fields: values of the active row, conversions, texts.
#include "platform/db/db_internal.h"
#include "common/formats/qvmformats.h"
#include "common/formats/qvmbasics.h"
#include "common/formats/qvmnumbers.h"
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace kndb {

namespace {
// The process's formats as the field texts need them; the Qt patterns are made again only when
// the formats changed.
struct DisplayFormats {
    // Copied from the settings on every call, so a change to the decimal separator shows up at
    // once; only the two patterns below are cached.
    QChar decimalSeparator;
    QString dateFormat, timeFormat;
};
// Returns a reference to one function-static object shared by every caller, so a later call can
// change what an earlier caller holds. The Qt date and time patterns are rebuilt only when the
// short date format, long time format or either separator differs from the values they were last
// built from.
const DisplayFormats& displayFormats()
{
    static DisplayFormats out;
    // Keys remember the settings the cached patterns came from; they start empty, so the isEmpty
    // test below forces the first build even if the settings are empty too.
    static QString dateKey, timeKey;
    static QChar dateSep, timeSep;
    const format_settings& fs = formats();
    out.decimalSeparator = fs.decimal_separator;
    if (dateKey != fs.short_date_format || timeKey != fs.long_time_format || dateSep != fs.date_separator ||
        timeSep != fs.time_separator || out.dateFormat.isEmpty()) {
        dateKey = fs.short_date_format;
        timeKey = fs.long_time_format;
        dateSep = fs.date_separator;
        timeSep = fs.time_separator;
        out.dateFormat = qt_date_pattern(fs.short_date_format);
        out.timeFormat = qt_date_pattern(fs.long_time_format);
    }
    return out;
}
}

// Gives the lowercase names that fieldTypeFromName matches against; Unknown and any value outside
// the listed cases give "unknown".
QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::Memo: return QStringLiteral("memo");
    case FieldType::SmallInt: return QStringLiteral("smallint");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::LargeInt: return QStringLiteral("largeint");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Time: return QStringLiteral("time");
    case FieldType::DateTime: return QStringLiteral("datetime");
    case FieldType::Blob: return QStringLiteral("blob");
    default: return QStringLiteral("unknown");
    }
}

// Matches the trimmed, lowercased text against each listed name, so " Integer " gives Integer with
// *ok true. "unknown" is not in the list, so it gives Unknown with *ok false, like any unmatched
// text; ok must point to a bool.
FieldType fieldTypeFromName(const QString& n, bool* ok)
{
    static const FieldType all[] = {FieldType::String, FieldType::Memo, FieldType::SmallInt, FieldType::Integer,
                                    FieldType::LargeInt, FieldType::Float, FieldType::Boolean, FieldType::Date,
                                    FieldType::Time, FieldType::DateTime, FieldType::Blob};
    for (FieldType t : all) {
        if (fieldTypeName(t) == n.trimmed().toLower()) {
            *ok = true;
            return t;
        }
    }
    *ok = false;
    return FieldType::Unknown;
}

namespace {

// A bool counts: it is stored as 0 or 1.
bool isNumber(const QVariant& v) { return is_number_value(v) || v.typeId() == QMetaType::Bool; }

// A value counts as null when the variant is invalid or holds a null value.
bool isNullV(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Swaps the configured decimal separator for '.' and parses in the C locale: with ',' configured,
// "3,5" gives 3.5. A '.' in the text still parses too, since only the separator is replaced.
double parseFloat(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    const QChar dec = displayFormats().decimalSeparator;
    if (dec != '.')
        t.replace(dec, '.');
    return QLocale::c().toDouble(t, ok);
}

// Always throws, so callers can use it as the last statement of a branch.
[[noreturn]] void badValue(const QString& text, const char* kind, const QString& field)
{
    throw DbError(QStringLiteral("'%1' is not a valid %2 value for field '%3'").arg(text, QLatin1String(kind), field));
}

// Tries the display date with the full display time, then the date with hours and minutes, then
// the date alone, then ISO with milliseconds, plain ISO and an ISO date at midnight. *ok tells
// whether any of them matched.
QDateTime parseDateTime(const QString& t, bool* ok)
{
    const auto& ds = displayFormats();
    const QString s = t.trimmed();
    for (const QString& f : {ds.dateFormat + ' ' + ds.timeFormat, ds.dateFormat + QStringLiteral(" HH:mm"), ds.dateFormat}) {
        QDateTime dt = QDateTime::fromString(s, f);
        if (dt.isValid()) {
            *ok = true;
            return dt;
        }
    }
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    *ok = dt.isValid();
    return dt;
}

} // namespace

// Turns a value into the form stored for a field of type t. A null or invalid value, and blank
// text for any non-text type, give a null variant. Text that cannot be read throws DbError naming
// the field.
QVariant convertTo(FieldType t, const QVariant& v, const QString& name)
{
    // A number for a floating-point field, the commonest value a calculation stores, as it is.
    if (t == FieldType::Float && v.typeId() == QMetaType::Double)
        return v.isNull() ? QVariant() : v;
    if (isNullV(v))
        return QVariant();
    const bool text = v.typeId() == QMetaType::QString;
    switch (t) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Unknown:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as "0.3" rather than
        // "0.30000000000000004".
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', 15);
        return v.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qint64 x = 0;
        // toLongLong accepts only whole numbers, so "12.5" or "1e3" throw. A double is rounded
        // instead, so 2.6 becomes 3.
        if (text) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            bool ok = false;
            x = s.toLongLong(&ok);
            if (!ok)
                badValue(s, "integer", name);
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            x = qRound64(v.toDouble());
        } else if (isNumber(v)) {
            x = v.toLongLong();
        } else {
            badValue(v.toString(), "integer", name);
        }
        // Range checks run after conversion, so 40000 in a SmallInt field throws. A LargeInt is
        // limited only by qint64.
        if (t == FieldType::SmallInt && (x < -32768 || x > 32767))
            throw DbError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is -32768 to 32767").arg(x).arg(name));
        if (t == FieldType::Integer && (x < INT32_MIN || x > INT32_MAX))
            throw DbError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4").arg(x).arg(name).arg(INT32_MIN).arg(INT32_MAX));
        if (t == FieldType::LargeInt)
            return QVariant(x);
        return QVariant(int(x));
    }
    case FieldType::Float: {
        if (text) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            bool ok = false;
            const double d = parseFloat(s, &ok);
            if (!ok)
                badValue(s, "floating point", name);
            return d;
        }
        if (isNumber(v))
            return v.toDouble();
        badValue(v.toString(), "floating point", name);
    }
    case FieldType::Boolean: {
        if (text) {
            const QString s = v.toString().trimmed().toLower();
            if (s.isEmpty())
                return QVariant();
            // Only true, false, 1 and 0 are accepted, in any case, so "yes" throws. Non-text
            // values go through toBool, so a number 2 becomes true.
            if (s == "true" || s == "1")
                return true;
            if (s == "false" || s == "0")
                return false;
            badValue(s, "boolean", name);
        }
        return v.toBool();
    }
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Time: {
        QDateTime dt;
        // A QDate becomes midnight of that day. A QTime stays as it is for a Time field; for Date
        // or DateTime it is put on the fixed base date below.
        if (v.typeId() == QMetaType::QDateTime) {
            dt = v.toDateTime();
        } else if (v.typeId() == QMetaType::QDate) {
            dt = QDateTime(v.toDate(), QTime(0, 0));
        } else if (v.typeId() == QMetaType::QTime) {
            if (t == FieldType::Time)
                return v.toTime();
            dt = QDateTime(QDate(1899, 12, 30), v.toTime());
        } else if (text) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            if (t == FieldType::Time) {
                // Time text is tried with the display time pattern first, then as ISO with
                // milliseconds.
                QTime tm = QTime::fromString(s, displayFormats().timeFormat);
                if (!tm.isValid())
                    tm = QTime::fromString(s, Qt::ISODateWithMs);
                if (!tm.isValid())
                    badValue(s, "time", name);
                return tm;
            }
            bool ok = false;
            dt = parseDateTime(s, &ok);
            if (!ok)
                badValue(s, "date", name);
        } else {
            badValue(v.toString(), "date", name);
        }
        // Every source ends up as a QDateTime, and only the part the field type holds is kept.
        if (t == FieldType::Date)
            return dt.date();
        if (t == FieldType::Time)
            return dt.time();
        return dt;
    }
    case FieldType::Blob:
        // Byte arrays are kept as they are; any other value is stored as the UTF-8 bytes of its
        // string form.
        return v.typeId() == QMetaType::QByteArray ? v : QVariant(v.toString().toUtf8());
    }
    return v;
}

// The sign of the result gives the order of a and b. Nulls sort before any other value, and two
// nulls are equal. Number pairs other than double or float compare as qint64, which keeps large
// integers exact; the rest compare as doubles. When no typed pair matches, both sides compare as
// strings, and only there does ci apply: the number 10 against the text "9" compares "10" with "9"
// and gives -1.
int compareValues(const QVariant& a, const QVariant& b, bool ci)
{
    const bool an = isNullV(a), bn = isNullV(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        const bool ai = a.typeId() != QMetaType::Double && a.typeId() != QMetaType::Float;
        const bool bi = b.typeId() != QMetaType::Double && b.typeId() != QMetaType::Float;
        if (ai && bi) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    auto dt = [](const QVariant& v) {
        // A QDate counts as midnight, so a date and a datetime on the same day at 00:00 compare
        // equal.
        return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
    };
    const auto isDate = [](const QVariant& v) {
        return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
    };
    if (isDate(a) && isDate(b)) {
        const QDateTime x = dt(a), y = dt(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QTime && b.typeId() == QMetaType::QTime) {
        const QTime x = a.toTime(), y = b.toTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return a.toByteArray().compare(b.toByteArray());
    const int c = QString::compare(a.toString(), b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------

Field::Field(Dataset* ds, const QString& name, FieldType type, FieldKind kind, int size)
    : m_dataset(ds), m_name(name), m_type(type), m_kind(kind), m_size(size)
{
}

// Throws if the dataset is not active or the field is not bound (m_index < 0). With no active row
// the result is null. A lookup field's value is computed by the dataset; any other field reads the
// active row's slot.
QVariant Field::value() const
{
    auto* d = m_dataset->impl();
    d->checkActive();
    if (m_index < 0)
        throw DbError(msg::fieldNotFound(m_name));
    DsRow* r = d->activeRow();
    if (!r)
        return QVariant();
    if (m_kind == FieldKind::Lookup)
        return d->lookupValue(*this, *r);
    return r->v[size_t(m_index)];
}

bool Field::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

void Field::setValue(const QVariant& v)
{
    auto* d = m_dataset->impl();
    d->checkActive();
    if (m_index < 0)
        throw DbError(msg::fieldNotFound(m_name));
    // While a calculation writes into its override row, only calculated fields may be set. They
    // are written there with no state check and no events.
    if (d->inCalc && d->over) {
        if (m_kind != FieldKind::Calculated)
            throw DbError(QStringLiteral("Field '%1' cannot be modified while calculating").arg(m_name));
        d->over->v[size_t(m_index)] = convertTo(m_type, v, m_name);
        return;
    }
    if (m_kind == FieldKind::Lookup || readOnly)
        throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(m_name));
    if (d->state != DatasetState::Edit && d->state != DatasetState::Insert)
        throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
    // Conversion runs before the write, so a value that fails conversion leaves the buffer
    // unchanged. onChange runs before the recalculation, so calculated fields also see any change
    // its handler makes. rowChanged is emitted only in Edit mode.
    d->buf->v[size_t(m_index)] = convertTo(m_type, v, m_name);
    if (onChange)
        onChange(*this);
    if (d->autoCalc && d->hasCalc())
        d->recalc(*d->buf, d->state == DatasetState::Insert ? 0 : d->cur + 1);
    if (d->state == DatasetState::Edit)
        emit m_dataset->rowChanged(d->cur);
}

// Null gives an empty string. displayFormat applies to floats only when display is true. Without
// it a float keeps 15 digits with the configured separator, so 3.5 with ',' shows as "3,5". A
// DateTime at exactly midnight shows its date only.
QString Field::formatValue(const QVariant& v, bool display) const
{
    if (!v.isValid() || v.isNull())
        return QString();
    const auto& ds = displayFormats();
    switch (m_type) {
    case FieldType::Float: {
        if (display && !displayFormat.isEmpty())
            return format_float(displayFormat, v.toDouble());
        QString s = QString::number(v.toDouble(), 'g', 15);
        if (ds.decimalSeparator != '.')
            s.replace('.', ds.decimalSeparator);
        return s;
    }
    case FieldType::Date: return v.toDate().toString(ds.dateFormat);
    case FieldType::Time: return v.toTime().toString(ds.timeFormat);
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(ds.dateFormat);
        return dt.date().toString(ds.dateFormat) + ' ' + dt.time().toString(ds.timeFormat);
    }
    // These spellings read back through convertTo, which ignores case.
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Blob: return QString::fromUtf8(v.toByteArray());
    default:
        if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
            // A text or unknown field holding a date borrows the Date or DateTime formatting
            // through a temporary field of that type.
            Field tmp(m_dataset, m_name, v.typeId() == QMetaType::QDate ? FieldType::Date : FieldType::DateTime, m_kind, 0);
            return tmp.formatValue(v, display);
        }
        if (v.typeId() == QMetaType::Double) {
            QString s = QString::number(v.toDouble(), 'g', 15);
            if (ds.decimalSeparator != '.')
                s.replace('.', ds.decimalSeparator);
            return s;
        }
        return v.toString();
    }
}

QString Field::asString() const { return formatValue(value(), false); }

// Null reads as 0. Text is converted as a LargeInt first, so "12" gives 12 and a stored 2.6 gives
// 3. Text that is not a number throws.
int Field::asInteger() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    return int(convertTo(FieldType::LargeInt, v, m_name).toLongLong());
}

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    return convertTo(FieldType::LargeInt, v, m_name).toLongLong();
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    return convertTo(FieldType::Float, v, m_name).toDouble();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return false;
    return convertTo(FieldType::Boolean, v, m_name).toBool();
}

// For a Time field the date comes out as the fixed base date that convertTo attaches to times.
QDate Field::asDate() const { return asDateTime().date(); }

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QDateTime();
    return convertTo(FieldType::DateTime, v, m_name).toDateTime();
}

// Text types keep the string exactly, spaces included. For other types blank text becomes null;
// for a Blob this gives null rather than an empty byte array.
void Field::setAsString(const QString& s)
{
    if (m_type == FieldType::String || m_type == FieldType::Memo || m_type == FieldType::Unknown)
        setValue(s);
    else
        setValue(s.trimmed().isEmpty() ? QVariant() : QVariant(s));
}

QString Field::text() const
{
    QString t = asString();
    // The handler may rewrite t; false tells it the edit text is asked for. The const_cast is
    // needed because the handler takes a non-const Field.
    if (onGetText)
        onGetText(const_cast<Field&>(*this), t, false);
    return t;
}

QString Field::displayText() const
{
    QString t = formatValue(value(), true);
    if (onGetText)
        onGetText(const_cast<Field&>(*this), t, true);
    return t;
}

// A set handler replaces the default conversion completely; setAsString is not called after it.
void Field::setText(const QString& s)
{
    if (onSetText)
        onSetText(*this, s);
    else
        setAsString(s);
}

} // namespace kndb
