// The customers' trigram table of the duplicate search: found, or made and filled, in the ERP database.
#include "dbsp.h"
#include "dbsp_calc.h"

#include "common/CLogDisk.h"

#include "platform/db/script_objects.h"

const char* pelates_trigrams_sql();

void Tdbs::ensure_pelates_trigrams()
{
    pelates_trigrams = false;
    if (!EDatabase || !EDatabase->connected())
        return;
    kndb::Connection& erp = *EDatabase;
    const QString database = erp.attachString();
    if (pelates_trigrams_failed_for == database)
        return;
    // Looked for before every posting: the section's text is read once.
    static const QString script = QString::fromUtf8(pelates_trigrams_sql());
    static const QStringList objects = kndb::scriptObjects(script);
    if (kndb::missingObjects(erp, objects).isEmpty()) {
        pelates_trigrams = true;
        read_trigram_counts();
        return;
    }
    try {
        // Inactive triggers work again; what is there is passed over; the fill replaces rows.
        kndb::ensureObjects(erp, script);
        pelates_trigrams = kndb::missingObjects(erp, objects).isEmpty();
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
