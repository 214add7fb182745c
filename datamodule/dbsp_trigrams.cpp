// The customers' trigram table of the duplicate search: found, or made and filled, in the ERP database.
#include "dbsp.h"
#include "dbsp_calc.h"

#include "common/CLogDisk.h"

#include <QRegularExpression>

const char* pelates_trigrams_sql();

namespace {

// The statement that counts the section's objects present in the database (triggers only when active),
// and how many there must be.
struct presence {
    QString sql;
    int expected = 0;
    QStringList triggers;   // as the system tables name them
};

presence presence_check(const QString& script)
{
    static const QRegularExpression create(
        QStringLiteral("^create\\s+(?:unique\\s+|descending\\s+)*(sequence|table|index|procedure|trigger)\\s+(\"[^\"]+\"|\\w+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList counts;
    presence p;
    for (auto it = create.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString kind = m.captured(1).toLower();
        QString name = m.captured(2);
        // As the system tables keep it: quoted as written, unquoted in capitals. Names are the script's own.
        name = name.startsWith(QLatin1Char('"')) ? name.mid(1, name.size() - 2) : name.toUpper();
        QString q;
        if (kind == QLatin1String("sequence"))
            q = QStringLiteral("select count(*) from rdb$generators where rdb$generator_name='%1'");
        else if (kind == QLatin1String("table"))
            q = QStringLiteral("select count(*) from rdb$relations where rdb$relation_name='%1'");
        else if (kind == QLatin1String("index"))
            q = QStringLiteral("select count(*) from rdb$indices where rdb$index_name='%1' and coalesce(rdb$index_inactive,0)=0");
        else if (kind == QLatin1String("procedure"))
            q = QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name='%1'");
        else {
            q = QStringLiteral("select count(*) from rdb$triggers where rdb$trigger_name='%1' and coalesce(rdb$trigger_inactive,0)=0");
            p.triggers << name;
        }
        counts << QLatin1Char('(') + q.arg(name) + QLatin1Char(')');
        ++p.expected;
    }
    p.sql = QStringLiteral("select ") + counts.join(QLatin1Char('+')) + QStringLiteral(" from rdb$database");
    return p;
}

} // namespace

void Tdbs::ensure_pelates_trigrams()
{
    pelates_trigrams = false;
    if (!EDatabase || !EDatabase->connected())
        return;
    kndb::Connection& erp = *EDatabase;
    const QString database = erp.attachString();
    if (pelates_trigrams_failed_for == database)
        return;
    const QString script = QString::fromUtf8(pelates_trigrams_sql());
    static const presence check = presence_check(script);
    if (erp.selectValue(check.sql).toInt() == check.expected) {
        pelates_trigrams = true;
        read_trigram_counts();
        return;
    }
    try {
        // A trigger set inactive works again; the fill then takes in what it missed.
        for (const QString& t : check.triggers)
            if (erp.selectValue(QStringLiteral("select count(*) from rdb$triggers where rdb$trigger_name=:n and rdb$trigger_inactive=1"),
                                {{QStringLiteral("n"), t}})
                    .toInt() > 0)
                erp.executeScript(QStringLiteral("alter trigger %1 active;").arg(t));
        // What an earlier try or another program made already is passed over; the fill replaces rows.
        erp.executeScript(script, [](const kndb::DbError& e) {
            const QString m = e.message();
            return m.contains(QLatin1String("already exists"), Qt::CaseInsensitive)
                || (m.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY")) && m.contains(QLatin1String("RDB$")));
        });
        pelates_trigrams = erp.selectValue(check.sql).toInt() == check.expected;
        if (pelates_trigrams)
            read_trigram_counts();
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: made and filled the customers' trigram table "
                                                "\"pelates_trigrams\" of the duplicate search"));
    } catch (const std::exception& e) {
        // Tried once per database: the merge searches every customer, as without the table.
        pelates_trigrams_failed_for = database;
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: the customers' trigram table could not be made, the "
                                                "duplicate search reads every customer: ")
                         + QString::fromUtf8(e.what()));
    }
}

void Tdbs::read_trigram_counts()
{
    kndb::Connection& erp = *EDatabase;
    if (pelates_trigram_counts_for == erp.attachString())
        return;
    pelates_trigram_counts_for = erp.attachString();
    pelates_trigram_counts.clear();
    // The latest customers stand for all: a few thousand keys read through the key index.
    kndb::Query q(&erp);
    q.setSql(QStringLiteral("select \"col\", \"tri\", count(*) from \"pelates_trigrams\" where \"pelaths\">gen_id(\"gen_pelates_id\",0)-:n "
                            "group by 1, 2"));
    q.paramByName(QStringLiteral("n")).setAsInteger(dbcalc::trigram_sample);
    q.open();
    for (q.first(); !q.eof(); q.next())
        pelates_trigram_counts.insert(q.field(0).asString() + QLatin1Char('|') + q.field(1).asString(), q.field(2).asInteger());
}
