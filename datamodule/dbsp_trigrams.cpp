// The customers' trigram table of the duplicate search: found, or made and filled, in the ERP database.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"

#include "common/CLogDisk.h"

#include "platform/db/db.h"
#include "platform/db/script_objects.h"

#include <QElapsedTimer>
#include <algorithm>

const char* pelates_trigrams_sql();

namespace {

const QString search_index = QStringLiteral("index PELATES_TRIGRAMS_TRI");

// Whether the fill has gone through every customer.
bool trigrams_filled(kndb::Connection& erp)
{
    return erp.selectValue(QStringLiteral("select \"done\" from \"pelates_trigrams_fill\" where \"Aa\" = 1")).toInt() == 1;
}

// The search's index, made once the table is filled (one statement: the sort of every row).
void make_search_index(kndb::Connection& erp)
{
    if (kndb::missingObjects(erp, {search_index}).isEmpty())
        return;
    if (erp.selectValue(QStringLiteral("select count(*) from rdb$indices where rdb$index_name = 'PELATES_TRIGRAMS_TRI'")).toInt() > 0)
        erp.execSQL(QStringLiteral("alter index PELATES_TRIGRAMS_TRI active"));
    else
        erp.execSQL(QStringLiteral("create index PELATES_TRIGRAMS_TRI on \"pelates_trigrams\" (\"tri\", \"col\")"));
}

} // namespace

void Tdbs::ensure_pelates_trigrams()
{
    pelates_trigrams = false;
    pelates_trigrams_filling = false;
    if (!EDatabase || !EDatabase->connected())
        return;
    kndb::Connection& erp = *EDatabase;
    const QString database = erp.attachString();
    if (pelates_trigrams_failed_for == database)
        return;
    // Looked for before every posting: the section's text is read once.
    static const QString script = QString::fromUtf8(pelates_trigrams_sql());
    static const QStringList objects = kndb::scriptObjects(script);
    auto found = [&] {
        const bool filled = trigrams_filled(erp);
        if (filled)
            make_search_index(erp);
        pelates_trigrams = filled;
        pelates_trigrams_filling = !filled;
        if (pelates_trigrams)
            read_trigram_counts();
    };
    if (kndb::missingObjects(erp, objects).isEmpty()) {
        found();
        return;
    }
    try {
        // Inactive triggers work again; what is there is passed over.
        const QStringList made = kndb::ensureObjects(erp, script);
        // Without a trigger the rows may be behind the customers: every customer gets its rows afresh, the
        // search's index made again at the end.
        if (std::any_of(made.begin(), made.end(), [](const QString& o) { return o.startsWith(QLatin1String("trigger ")); })) {
            if (kndb::missingObjects(erp, {search_index}).isEmpty())
                erp.execSQL(QStringLiteral("drop index PELATES_TRIGRAMS_TRI"));
            erp.execSQL(QStringLiteral("update \"pelates_trigrams_fill\" set \"pelaths\" = 0, \"done\" = 0 where \"Aa\" = 1"));
        }
        if (kndb::missingObjects(erp, objects).isEmpty())
            found();
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: made the customers' trigram table \"pelates_trigrams\" "
                                                "of the duplicate search%1")
                                     .arg(pelates_trigrams_filling ? QStringLiteral("; it is filled in steps") : QString()));
    } catch (const kndb::DbError& e) {
        // A lost connection is tried again with the next posting.
        if (e.isLostConnection())
            throw;
        pelates_trigrams_failed_for = database;
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: the customers' trigram table could not be made, the "
                                                "duplicate search reads every customer: ")
                         + e.message());
    } catch (const std::exception& e) {
        // Tried once per database: the merge searches every customer, as without the table.
        pelates_trigrams_failed_for = database;
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: the customers' trigram table could not be made, the "
                                                "duplicate search reads every customer: ")
                         + QString::fromUtf8(e.what()));
    }
}

bool Tdbs::fill_pelates_trigrams(int budget_ms)
{
    if (!pelates_trigrams_filling)
        return pelates_trigrams;
    kndb::Connection& erp = *EDatabase;
    QElapsedTimer t;
    t.start();
    bool done = false;
    try {
        const kndb::ConflictsToCaller conflicts(erp);
        kndb::Transaction tx(erp);
        done = erp.selectValue(QStringLiteral("select done from PELATES_TRIGRAMS_FILL(:n)"),
                               {{QStringLiteral("n"), pelates_trigrams_step_}})
                   .toInt() == 1;
        tx.commit();
    } catch (const kndb::DbError& e) {
        if (!e.isUpdateConflict())
            throw;
        // Another program holds a row of the step (or fills too): the step is done again next time.
        return false;
    }
    // The next step as many customers as fit into the budget, within bounds: cut at once when it took too long,
    // grown slowly, since a step's time varies with the disk.
    const double ms = std::max<double>(1, double(t.elapsed()));
    pelates_trigrams_step_ = std::clamp(int(pelates_trigrams_step_ * std::clamp(0.8 * budget_ms / ms, 0.25, 1.25)), 10, 20000);
    if (done) {
        make_search_index(erp);
        pelates_trigrams_filling = false;
        pelates_trigrams = true;
        read_trigram_counts();
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: the customers' trigram table is filled; the duplicate "
                                                "search goes through it"));
    }
    return done;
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
