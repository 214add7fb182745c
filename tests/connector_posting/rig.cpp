/*
 * Sets up a connector without its window for posting tests: a data module connected to one ERP
 * with its customer, city, item-parameter and line datasets open, and a staging database opened by
 * the connector's staging routine with three open staging queries. Tests write orders into staging
 * with stage(), then post them with tick() or double_click(). Both call the poster's add_sale with
 * hooks that count starts and ends and mirror the window's timer in timer_on. The free builders
 * row, line, order and set put staged orders together column by column, as the parsers produce
 * them.
 */
#include "tests/connector_posting/rig.h"

#include "tests/support/datamodule/module_folder.h"
#include "connector/core/staging.h"

#include "datamodule/dbsp.h"
#include "platform/db/db.h"

namespace kntest_posting {

connector_rig::connector_rig(const QString& erp_path, const QString& folder, const QString& password)
{
    const QString f = dmtest::make_folder(folder, true);

    // The data module without its start-up: the connection and the datasets the window opens. The process's
    // program folder and command line are left alone: two rigs of one test live side by side.
    dm_ = dmtest::make_module(f);
    dmtest::connect_erp(*dm_, erp_path, true, password);
    // The datasets are opened here, so each test can post without opening them itself.
    for (kndb::Query* q : {dm_->pelates, dm_->poleis, dm_->eidhpar, dm_->grammes})
        q->open();

    staging::settings s;
    s.username = QStringLiteral("SYSDBA");
    // The staging login is SYSDBA with the data module's default database password; the relative
    // path is handed to open_database together with the folder just made.
    s.password = Tdbs::default_db_password();
    s.path = QStringLiteral("connector.fdb");
    proxdb_ = std::make_unique<kndb::Connection>();
    staging::open_database(*proxdb_, s, f);
    // Builds a query on the staging connection, opens it and hands over ownership, so orders_,
    // order_lines_ and addons_ are all open when the constructor returns.
    auto query = [&](const QString& sql) {
        auto q = std::make_unique<kndb::Query>(proxdb_.get());
        q->setSql(sql);
        q->open();
        return q;
    };
    orders_ = query(staging::orders_sql());
    order_lines_ = query(staging::order_lines_sql());
    addons_ = query(staging::addons_sql());

    // Maps each store name to its type; a staged order whose shopid is "efood" finds type "5"
    // here.
    settings.stores = {{QStringLiteral("efood"), QStringLiteral("5")}, {QStringLiteral("deliveras"), QStringLiteral("6")}};
}

connector_rig::~connector_rig()
{
    // The queries go first, then the staging connection, then the data module: staging() hands out
    // raw pointers to these, and a query must not outlive the connection it runs on.
    addons_.reset();
    order_lines_.reset();
    orders_.reset();
    proxdb_.reset();
    dm_.reset();
}

kndb::Connection& connector_rig::erp() { return *dm_->EDatabase; }

// The four pointers do not own anything, so the returned value is usable only while this rig is
// alive.
posting::staging_db connector_rig::staging() { return {proxdb_.get(), orders_.get(), order_lines_.get(), addons_.get()}; }

qint64 connector_rig::stage(const printout::staged_order& o)
{
    // Each call draws a fresh value from the named generator on the staging connection, so keys
    // are taken in the order staging_inserts asks for them.
    auto next_key = [&](const QString& generator) {
        return proxdb_->selectValue(staging::new_key_sql(generator)).toLongLong();
    };
    const QList<printout::staging_insert> rows = printout::staging_inserts(o, next_key);
    for (const printout::staging_insert& r : rows) {
        QVariantMap params;
        // Each value is bound as a parameter named after its column, for the statement
        // insert_statement builds for that row.
        for (const printout::staged_value& v : r.values)
            params.insert(v.column, v.value);
        proxdb_->execSQL(printout::insert_statement(r), params);
    }
    // The "aa" returned is taken from the first insert row, which the caller treats as the order's
    // own row.
    return printout::value_of(rows.front().values, QStringLiteral("aa")).toLongLong();
}

namespace {
posting::posting_hooks hooks_of(connector_rig& r)
{
    posting::posting_hooks h;
    // Both lambdas hold a reference to the rig, so the hooks must not be used after it is gone.
    h.started = [&r] {
        ++r.started;
        r.timer_on = false;
    };
    // The timer is switched back on only when the posting asks to resume; otherwise it stays off
    // after started.
    h.ended = [&r](bool resume) {
        ++r.ended;
        if (resume)
            r.timer_on = true;
    };
    // step_done is copied from poster_hooks at each call, so a test sets poster_hooks before tick
    // or double_click.
    h.step_done = r.poster_hooks.step_done;
    return h;
}
}

posting::result connector_rig::tick()
{
    // Closing and reopening orders re-runs its statement, so rows staged since the last run are
    // seen. double_click posts from orders as it was last opened.
    orders_->close();
    orders_->open();
    return poster.add_sale(*dm_, settings, staging(), hooks_of(*this));
}

posting::result connector_rig::double_click() { return poster.add_sale(*dm_, settings, staging(), hooks_of(*this)); }

QVariant connector_rig::erp_value(const QString& sql, const QVariantMap& params)
{
    return dm_->EDatabase->selectValue(sql, params);
}

qint64 connector_rig::erp_count(const QString& table_and_where, const QVariantMap& params)
{
    // The caller supplies the table and any condition, for example "\"pelates\" where \"Aa\" =
    // :aa" with a matching params entry.
    return erp_value(QStringLiteral("select count(*) from ") + table_and_where, params).toLongLong();
}

qint64 connector_rig::staged_count(const QString& table)
{
    // The table name goes between double quotes, so it must match the staging table's name
    // exactly, including case.
    return proxdb_->selectValue(QStringLiteral("select count(*) from \"%1\"").arg(table)).toLongLong();
}

printout::staged_row row(std::initializer_list<printout::staged_value> values) { return printout::staged_row(values); }

printout::staged_line line(const QString& name, double quantity, double price, std::initializer_list<QString> options,
                           const QString& itemcode)
{
    printout::staged_line l;
    // Each line gets an empty comment. With options {"a", "b"}, l.addons receives two rows, each
    // with optionvalue 1.
    l.row = row({{QStringLiteral("itemcode"), itemcode},
                 {QStringLiteral("comment"), QString()},
                 {QStringLiteral("itemname"), name},
                 {QStringLiteral("quantity"), quantity},
                 {QStringLiteral("price"), price}});
    for (const QString& o : options)
        l.addons << row({{QStringLiteral("optionname"), o}, {QStringLiteral("optionvalue"), 1}});
    return l;
}

printout::staged_order order(const QString& sid, int id, const QString& name, QList<printout::staged_line> lines,
                             const QString& shopid)
{
    printout::staged_order o;
    // The submit time, phones and address are fixed. The zip keeps its surrounding spaces, so
    // posting sees untrimmed input.
    o.row = row({{QStringLiteral("id"), id},
                 {QStringLiteral("delivery_sid"), sid},
                 {QStringLiteral("dt_submit_date"), QDateTime(QDate(2024, 3, 15), QTime(20, 15))},
                 {QStringLiteral("d_nomos"), QStringLiteral("1")},
                 {QStringLiteral("d_lastname"), name},
                 {QStringLiteral("d_phone1"), QStringLiteral("+30 691-234-5678")},
                 {QStringLiteral("d_phone2"), QStringLiteral("2101234567")},
                 {QStringLiteral("d_city"), QStringLiteral("Αθήνα, Κέντρο")},
                 {QStringLiteral("d_street"), QStringLiteral("Πατησίων 100")},
                 {QStringLiteral("d_zip"), QStringLiteral(" 11257 ")},
                 {QStringLiteral("d_floor"), QStringLiteral("2ος")},
                 {QStringLiteral("d_bellname"), QStringLiteral("Παπαδόπουλος")},
                 {QStringLiteral("d_comments"), QString()}});
    // The default argument QString() is null, so no shopid column is added. An empty but non-null
    // string would still add the column.
    if (!shopid.isNull())
        set(o.row, QStringLiteral("shopid"), shopid);
    o.lines = std::move(lines);
    return o;
}

void set(printout::staged_row& r, const QString& column, const QVariant& value)
{
    // Only the first row value with a matching column is changed. When none matches, the pair is
    // appended at the end.
    for (printout::staged_value& v : r)
        if (v.column == column) {
            v.value = value;
            return;
        }
    r << printout::staged_value{column, value};
}

} // namespace kntest_posting
