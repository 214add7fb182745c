/*
 * Brings an ERP database up to what the connector needs. The shipped section script runs through
 * ensureObjects, then each listed column missing from pvlhseis_sxetika is looked up in the
 * relation-fields catalogue and added. The returned list names everything that was made.
 */
#include "connector/core/erp_objects.h"

#include "platform/db/db.h"
#include "platform/db/script_objects.h"

const char* pelates_kvdikoi_sql();

namespace erp_objects {

QString script() { return QString::fromUtf8(pelates_kvdikoi_sql()); }

QStringList ensure(kndb::Connection& erp)
{
    QStringList made = kndb::ensureObjects(erp, script());
    // A table of posted orders made by an earlier version lacks the name of the staged order posted.
    const struct {
        const char* name;
        const char* type;
    } columns[] = {{"posting", "varchar(64) character set utf8"}};
    for (const auto& c : columns) {
        const QString name = QString::fromLatin1(c.name);
        // A count above zero means the column is already there, so nothing is altered.
        if (erp.selectValue(QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = "
                                           "'pvlhseis_sxetika' and rdb$field_name = :f"),
                            {{QStringLiteral("f"), name}})
                .toInt()
            > 0)
            continue;
        // The quoted name keeps its case; the type is inserted exactly as written.
        erp.execSQL(QStringLiteral("alter table \"pvlhseis_sxetika\" add \"%1\" %2").arg(name, QLatin1String(c.type)));
        made << QStringLiteral("column pvlhseis_sxetika.") + name;
    }
    return made;
}

} // namespace erp_objects
