#include "erp_objects.h"

#include "platform/db/db.h"

#include <QRegularExpression>

const char* erp_connector_sql();

namespace erp_objects {

QString script() { return QString::fromUtf8(erp_connector_sql()); }

QStringList names(const QString& script)
{
    static const QRegularExpression create(
        QStringLiteral("^\\s*create\\s+(?:unique\\s+|descending\\s+|ascending\\s+)*(table|procedure|trigger|index|sequence)\\s+(\"[^\"]+\"|\\w+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList out;
    for (auto it = create.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        out << m.captured(1).toLower() + QLatin1Char(' ') + m.captured(2);
    }
    return out;
}

namespace {
// The name as the system tables keep it: quoted as written, unquoted in upper case.
QString stored_name(const QString& name)
{
    if (name.startsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name.toUpper();
}

QString lookup_sql(const QString& kind)
{
    if (kind == QLatin1String("table"))
        return QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = :n");
    if (kind == QLatin1String("procedure"))
        return QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name = :n");
    if (kind == QLatin1String("trigger"))
        return QStringLiteral("select count(*) from rdb$triggers where rdb$trigger_name = :n");
    if (kind == QLatin1String("index"))
        return QStringLiteral("select count(*) from rdb$indices where rdb$index_name = :n");
    return QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = :n");
}
} // namespace

QStringList missing(kndb::Connection& erp, const QStringList& names)
{
    QStringList out;
    for (const QString& n : names) {
        const qsizetype blank = n.indexOf(QLatin1Char(' '));
        const QString kind = n.left(blank), name = n.mid(blank + 1);
        if (erp.selectValue(lookup_sql(kind), {{QStringLiteral("n"), stored_name(name)}}).toInt() == 0)
            out << n;
    }
    return out;
}

QStringList ensure(kndb::Connection& erp)
{
    const QString text = script();
    const QStringList lacking = missing(erp, names(text));
    if (lacking.isEmpty())
        return lacking;
    // Objects that are there already (an earlier run stopped half-way, another connector made them
    // meanwhile) are passed over; the fills of the script take in only what is not there yet.
    erp.executeScript(text, [](const kndb::DbError& e) {
        return e.message().contains(QLatin1String("already exists"), Qt::CaseInsensitive);
    });
    return lacking;
}

} // namespace erp_objects
