// The customers' trigram table of the duplicate search: found, or made and filled, in the ERP database.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"
#include "datamodule/dbsp_windows.h"

#include "common/CLogDisk.h"

#include "platform/db/db.h"
#include "platform/db/script_objects.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

const char* pelates_trigrams_sql();

namespace {

const QString search_index = QStringLiteral("index PELATES_TRIGRAMS_TRI");

// Whether the fill has gone through every customer.
bool trigrams_filled(kndb::Connection& erp)
{
    return erp.selectValue(QStringLiteral("select \"done\" from \"pelates_trigrams_fill\" where \"Aa\" = 1")).toInt() == 1;
}

bool search_index_made(kndb::Connection& erp) { return kndb::missingObjects(erp, {search_index}).isEmpty(); }

// Customers the triggers listed while the index was made (or a lock held their rows): they still lack them.
bool customers_listed(kndb::Connection& erp)
{
    return erp.selectValue(QStringLiteral("select count(*) from rdb$database where exists(select 1 from "
                                          "\"pelates_trigrams_later\")"))
               .toInt()
           > 0;
}

// Clears "gen_pelates_trigrams_index" when it is set; whether it was.
bool clear_index_mark(kndb::Connection& erp)
{
    if (erp.selectValue(QStringLiteral("select gen_id(\"gen_pelates_trigrams_index\", 0) from rdb$database")).toLongLong() == 0)
        return false;
    kndb::Transaction tx(erp);
    erp.selectValue(QStringLiteral("select gen_id(\"gen_pelates_trigrams_index\", -gen_id(\"gen_pelates_trigrams_index\", 0)) "
                                   "from rdb$database"));
    tx.commit();
    return true;
}

// Triggers of an earlier version, there and active but writing the rows whatever holds the table: this
// version's ask PELATES_TRIGRAMS_HELD first. An upgrade that could not replace them is tried again.
QStringList outdated_triggers(kndb::Connection& erp)
{
    kndb::Query q(&erp);
    q.setSql(QStringLiteral("select trim(rdb$trigger_name) from rdb$triggers where rdb$trigger_name in "
                            "('PELATES_TRIGRAMS_AI', 'PELATES_TRIGRAMS_AU', 'PELATES_TRIGRAMS_AD') "
                            "and coalesce(rdb$trigger_source, '') not containing 'PELATES_TRIGRAMS_HELD'"));
    q.open();
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << QStringLiteral("trigger ") + q.field(0).asString();
    return out;
}

bool lacks_a_right(const kndb::DbError& e)
{
    constexpr long no_priv = 335544352;
    std::vector<long> codes = e.iscCodes();
    codes.push_back(e.iscCode());
    return std::find(codes.begin(), codes.end(), no_priv) != codes.end();
}

// Customers per step of the listed ones: each is written on its own, a few at a time.
constexpr int listed_step = 100;

// Another transaction writes the table (a posting's triggers), or another connector has just made the index
// (its name is taken in the system table): the index waits, and is then made or found made.
bool table_in_use(const kndb::DbError& e)
{
    constexpr long object_in_use = 335544453, unique_key_violation = 335544665, no_dup = 335544349;
    std::vector<long> codes = e.iscCodes();
    codes.push_back(e.iscCode());
    return e.isUpdateConflict() || std::any_of(codes.begin(), codes.end(), [](long c) {
               return c == object_in_use || c == unique_key_violation || c == no_dup;
           });
}

} // namespace

// The search's index made on a thread and connection of its own: the statement sorts every row of the table,
// and meanwhile the program's ticks go on. It holds the table against writes, so the triggers only list the
// customers saved meanwhile (db/erp.sql); it waits in turn for a writer that got there first.
struct Tdbs::trigram_index_build {
    explicit trigram_index_build(const kndb::Connection& like)
    {
        c.setDatabase(like.attachString());
        c.setUsername(like.username());
        c.setPassword(like.password());
        c.setClientLibrary(like.clientLibrary());
        c.setCharset(like.charset());
        c.setConnectTimeout(like.connectTimeout());
        thread = std::thread([this] { run(); });
    }
    ~trigram_index_build()
    {
        std::unique_lock<std::mutex> g(m);
        stop = true;
        done.notify_all();
        while (!finished) {
            // The statement is cut short: the index is made again at the next start.
            if (attached)
                c.cancelOperation();
            done.wait_for(g, std::chrono::milliseconds(100));
        }
        g.unlock();
        thread.join();
    }

    // Whether it has ended, waiting at most `ms`.
    bool wait(int ms)
    {
        std::unique_lock<std::mutex> g(m);
        return done.wait_for(g, std::chrono::milliseconds(std::max(0, ms)), [this] { return finished; });
    }

    // The index, one statement (its own transaction); false when it was there already. On its own thread it
    // first lets the statements begun before its mark end (a small table's index takes a moment: not waited).
    static bool make(kndb::Connection& erp, bool on_thread = false)
    {
        bool made = false, there = false;
        {
            // Read in a transaction: this thread has no event loop to end the connection's shared reads.
            kndb::Transaction tx(erp);
            made = search_index_made(erp);
            there = erp.selectValue(QStringLiteral("select count(*) from rdb$indices where rdb$index_name = "
                                                   "'PELATES_TRIGRAMS_TRI'"))
                        .toInt()
                    > 0;
            tx.commit();
        }
        if (made) {
            mark(erp, false);
            return false;
        }
        // Every transaction sees the mark at once, a snapshot older than the fill's end too: their triggers list
        // the customers they save from now on instead of waiting for the index.
        // It stays when the statement fails: another connector's index may be in the making (this one tries
        // again), or the next run makes it.
        mark(erp, true);
        if (on_thread)
            wait_for_earlier_statements(erp);
        erp.execSQL(there ? QStringLiteral("alter index PELATES_TRIGRAMS_TRI active")
                          : QStringLiteral("create index PELATES_TRIGRAMS_TRI on \"pelates_trigrams\" (\"tri\", \"col\")"));
        mark(erp, false);
        return true;
    }

    // A statement that began before the mark may have read "not held" in its trigger and write the table next:
    // met by the index's lock, a transaction that waits on locks would wait for the whole index. So the index
    // waits until those statements have ended (a few seconds at most; the server shows those of other users to
    // the database's owner only); a write they made then holds the index back as any writer's.
    static void wait_for_earlier_statements(kndb::Connection& erp)
    {
        QString marked;
        {
            kndb::Transaction tx(erp);
            marked = erp.selectValue(QStringLiteral("select cast(cast('now' as timestamp) as varchar(30)) from rdb$database")).toString();
            tx.commit();
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            kndb::Transaction tx(erp);
            const int running =
                erp.selectValue(QStringLiteral("select count(*) from mon$statements where mon$state = 1 and "
                                               "mon$attachment_id <> current_connection and mon$timestamp <= "
                                               "cast(:t as timestamp)"),
                                {{QStringLiteral("t"), marked}})
                    .toInt();
            tx.commit();
            if (running == 0 || std::chrono::steady_clock::now() >= until)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Sets "gen_pelates_trigrams_index" to this moment, or clears it; a sequence, outside any transaction. A
    // failure to clear it (a lost connection) is left to the next connector that finds the index made
    // (ensure_pelates_trigrams), or to the day it lasts.
    static void mark(kndb::Connection& erp, bool on)
    {
        const QString now = on ? QStringLiteral("datediff(second from timestamp '2000-01-01 00:00:00' to current_timestamp)")
                               : QStringLiteral("0");
        try {
            kndb::Transaction tx(erp);
            erp.selectValue(QStringLiteral("select gen_id(\"gen_pelates_trigrams_index\", %1 - gen_id(\"gen_pelates_trigrams_index\", 0)) "
                                           "from rdb$database")
                                .arg(now));
            tx.commit();
        } catch (const kndb::DbError&) {
            if (on)
                throw;
        }
    }

    void run()
    {
        try {
            c.connect();
            set_attached(true);
            for (;;) {
                try {
                    make(c, true);
                    break;
                } catch (const kndb::DbError& e) {
                    if (!table_in_use(e))
                        throw;
                }
                std::unique_lock<std::mutex> g(m);
                if (done.wait_for(g, std::chrono::milliseconds(200), [this] { return stop; }))
                    break;
            }
        } catch (const kndb::DbError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = kndb::DbError(QString::fromUtf8(e.what()));
        }
        set_attached(false);
        c.disconnect();
        std::lock_guard<std::mutex> g(m);
        finished = true;
        done.notify_all();
    }

    void set_attached(bool on)
    {
        std::lock_guard<std::mutex> g(m);
        attached = on;
    }

    kndb::Connection c;
    std::thread thread;
    std::mutex m;
    std::condition_variable done;
    bool attached = false;
    bool stop = false;
    bool finished = false;
    std::optional<kndb::DbError> error;   // how it ended, when not with the index made
};

void Tdbs::trigram_index_build_end::operator()(trigram_index_build* b) const { delete b; }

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
        const bool made = trigrams_filled(erp) && !pelates_trigrams_index_ && search_index_made(erp);
        // A mark left by a connector that ended after making the index, before clearing it: every save would be
        // listed, and every posting search every customer, until the mark is a day old.
        if (made && clear_index_mark(erp) && LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: the mark of the trigram table's search index being made "
                                                "was left by a connector that ended; cleared"));
        // Filled, but its index not made yet or customers listed: fill_pelates_trigrams ends it.
        const bool filled = made && !customers_listed(erp);
        pelates_trigrams = filled;
        pelates_trigrams_filling = !filled;
        if (pelates_trigrams)
            read_trigram_counts();
    };
    const QStringList outdated = outdated_triggers(erp);
    if (outdated.isEmpty() && kndb::missingObjects(erp, objects).isEmpty()) {
        found();
        return;
    }
    // Tried once per run and database; the merge searches every customer meanwhile, as without the table.
    auto failed = [&](const QString& message, bool right) {
        pelates_trigrams_failed_for = database;
        const QString text =
            QStringLiteral("The customers' trigram table of the duplicate search could not be made or brought up to "
                           "date in the ERP database; the duplicate search reads every customer.%1\n%2")
                .arg(right ? QStringLiteral(" The ERP user %1 needs the right ALTER on the table \"pelates\" (or ALTER "
                                            "ANY TABLE) and CREATE on tables, sequences and procedures.")
                                 .arg(erp.username())
                           : QString(),
                     message);
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: ") + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        dbsp_windows::box(dbsp_windows::box_kind::warning, text);
    };
    try {
        // Inactive triggers work again, outdated ones are made again; what is there is passed over.
        const QStringList made = kndb::ensureObjects(erp, script, outdated);
        // Without a trigger the rows may be behind the customers: every customer gets its rows afresh, the
        // search's index made again at the end.
        if (std::any_of(made.begin(), made.end(), [](const QString& o) { return o.startsWith(QLatin1String("trigger ")); })) {
            pelates_trigrams_index_.reset();
            if (search_index_made(erp))
                erp.execSQL(QStringLiteral("drop index PELATES_TRIGRAMS_TRI"));
            erp.execSQL(QStringLiteral("update \"pelates_trigrams_fill\" set \"pelaths\" = 0, \"done\" = 0 where \"Aa\" = 1"));
        }
        if (kndb::missingObjects(erp, objects).isEmpty())
            found();
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|ERP database: %1 the customers' trigram table \"pelates_trigrams\" "
                                                "of the duplicate search%2")
                                     .arg(made.isEmpty() ? QStringLiteral("brought up to date") : QStringLiteral("made"),
                                          pelates_trigrams_filling ? QStringLiteral("; it is filled in steps") : QString()));
    } catch (const kndb::DbError& e) {
        // A lost connection is tried again with the next posting.
        if (e.isLostConnection())
            throw;
        failed(e.message(), lacks_a_right(e));
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()), false);
    }
}

bool Tdbs::fill_pelates_trigrams(int budget_ms)
{
    if (!pelates_trigrams_filling)
        return pelates_trigrams;
    kndb::Connection& erp = *EDatabase;
    if (!pelates_trigrams_index_) {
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
        // The next step as many customers as fit into the budget, within bounds: cut at once when it took too
        // long, grown slowly, since a step's time varies with the disk.
        const double ms = std::max<double>(1, double(t.elapsed()));
        pelates_trigrams_step_ =
            std::clamp(int(pelates_trigrams_step_ * std::clamp(0.8 * budget_ms / ms, 0.25, 1.25)), 10, 20000);
        if (!done)
            return false;
        // A small table's index is made at once; a larger one's on its own thread.
        if (!search_index_made(erp)
            && erp.selectValue(QStringLiteral("select count(*) from (select first :n 1 as x from \"pelates_trigrams\")"),
                               {{QStringLiteral("n"), pelates_trigrams_index_inline_rows_ + 1}})
                       .toInt()
                   <= pelates_trigrams_index_inline_rows_) {
            trigram_index_build::make(erp);
        } else if (!search_index_made(erp)) {
            pelates_trigrams_index_.reset(new trigram_index_build(erp));
            if (LogDisk)
                LogDisk->Log(user_ + QStringLiteral("|ERP database: every customer is in the trigram table; its search "
                                                    "index is being made"));
        }
    }
    if (pelates_trigrams_index_) {
        if (!pelates_trigrams_index_->wait(budget_ms / 4))
            return false;
        const std::optional<kndb::DbError> error = pelates_trigrams_index_->error;
        pelates_trigrams_index_.reset();
        // Tried again at the next call (a lost connection: after the next posting).
        if (error)
            throw *error;
    }
    // The customers saved while the index was made get their rows now.
    try {
        const kndb::ConflictsToCaller conflicts(erp);
        kndb::Transaction tx(erp);
        const bool listed_done = erp.selectValue(QStringLiteral("select done from PELATES_TRIGRAMS_LATER_FILL(:n)"),
                                                 {{QStringLiteral("n"), listed_step}})
                                     .toInt() == 1;
        tx.commit();
        if (!listed_done)
            return false;
    } catch (const kndb::DbError& e) {
        if (!e.isUpdateConflict())
            throw;
        // A listed customer is being written now: it is done again next time.
        return false;
    }
    pelates_trigrams_filling = false;
    pelates_trigrams = true;
    read_trigram_counts();
    if (LogDisk)
        LogDisk->Log(user_ + QStringLiteral("|ERP database: the customers' trigram table is filled; the duplicate "
                                            "search goes through it"));
    return true;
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
