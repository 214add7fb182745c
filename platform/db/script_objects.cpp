/*
 * Finds the database objects an SQL script creates and makes those the database lacks.
 * scriptObjects takes "kind name" pairs from create statements that start a line. missingObjects
 * checks all of them in one select against the system tables. ensureObjects reactivates triggers
 * that exist but are inactive, then runs the whole script, passing over errors for objects that
 * already exist.
 */
#include "platform/db/script_objects.h"

#include "platform/db/db.h"

#include <QRegularExpression>

namespace kndb {

namespace {
// Makes an SQL string literal by doubling single quotes, so O'X becomes 'O''X'.
QString quoted(const QString& name) { return QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// Counts the object when it is there (and active, where it can be inactive).
QString presence_sql(const QString& kind, const QString& name)
{
    const QString n = quoted(name);
    if (kind == QLatin1String("table"))
        return QStringLiteral("select count(*) from rdb$relations where rdb$relation_name=%1").arg(n);
    if (kind == QLatin1String("sequence"))
        return QStringLiteral("select count(*) from rdb$generators where rdb$generator_name=%1").arg(n);
    if (kind == QLatin1String("index"))
        return QStringLiteral("select count(*) from rdb$indices where rdb$index_name=%1 and coalesce(rdb$index_inactive,0)=0").arg(n);
    if (kind == QLatin1String("procedure"))
        return QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name=%1").arg(n);
    // Any kind other than the four above is counted as a trigger.
    return QStringLiteral("select count(*) from rdb$triggers where rdb$trigger_name=%1 and coalesce(rdb$trigger_inactive,0)=0").arg(n);
}

// Splits at the first space; the name keeps any spaces a quoted name had.
std::pair<QString, QString> split(const QString& object)
{
    const qsizetype blank = object.indexOf(QLatin1Char(' '));
    return {object.left(blank), object.mid(blank + 1)};
}
} // namespace

QStringList scriptObjects(const QString& script)
{
    // MultilineOption lets ^ match at each line start. A quoted name is kept as written, and an
    // unquoted one is uppercased as the system tables store it.
    static const QRegularExpression create(
        QStringLiteral("^\\s*create\\s+(?:or\\s+alter\\s+)?(?:unique\\s+|descending\\s+|ascending\\s+)*(table|sequence|generator|index|procedure|trigger)\\s+(\"[^\"]+\"|\\w+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList out;
    for (auto it = create.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString kind = m.captured(1).toLower();
        if (kind == QLatin1String("generator"))
            kind = QStringLiteral("sequence");
        const QString name = m.captured(2);
        out << kind + QLatin1Char(' ') + (name.startsWith(QLatin1Char('"')) ? name.mid(1, name.size() - 2) : name.toUpper());
    }
    return out;
}

QStringList missingObjects(Connection& c, const QStringList& objects)
{
    if (objects.isEmpty())
        return {};
    QStringList columns;
    for (int i = 0; i < objects.size(); ++i) {
        const auto [kind, name] = split(objects[i]);
        // Each object becomes a count column c0, c1 and so on of one select from rdb$database, so
        // field(i) holds object i's count.
        columns << QStringLiteral("(%1) as c%2").arg(presence_sql(kind, name)).arg(i);
    }
    Query q(&c);
    q.setSql(QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from rdb$database"));
    q.open();
    QStringList out;
    for (int i = 0; i < objects.size(); ++i)
        if (q.field(i).asInteger() == 0)
            out << objects[i];
    return out;
}

QStringList ensureObjects(Connection& c, const QString& script, const QStringList& outdated)
{
    const QStringList lacking = missingObjects(c, scriptObjects(script));
    if (lacking.isEmpty() && outdated.isEmpty())
        return lacking;
    for (const QString& object : lacking) {
        const auto [kind, name] = split(object);
        // A trigger listed as lacking that still has a row in rdb$triggers is only inactive, so it
        // is switched back on before the script runs.
        if (kind == QLatin1String("trigger")
            && c.selectValue(QStringLiteral("select count(*) from rdb$triggers where rdb$trigger_name=:n"), {{QStringLiteral("n"), name}}).toInt() > 0)
            c.executeScript(QStringLiteral("alter trigger \"%1\" active;").arg(QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
    }
    // The handler returns true for the errors to pass over, and any other error is thrown.
    c.executeScript(script, [](const DbError& e) {
        const QString m = e.message();
        // An object another connection has just made fails on the system tables' own unique keys.
        return m.contains(QLatin1String("already exists"), Qt::CaseInsensitive)
            || (m.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY")) && m.contains(QLatin1String("RDB$")));
    });
    return lacking;
}

} // namespace kndb
