#pragma once
// A connector without its window, for the posting tests and the posting probe: a data module on one ERP
// database with the datasets the window opens, a staging database made by the connector's own routine, the
// window's staging datasets, the store table and the posting. Plain code (no GoogleTest), so that the probe
// program can use it too.
#include "connector/core/parsers.h"
#include "connector/core/posting.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class Tdbs;
namespace kndb {
class Connection;
class Query;
}

namespace kntest_posting {

class connector_rig {
public:
    // `folder` is the program folder (its "logs/" is made); the staging database is made there when missing.
    // `erp_path` may name a server's database ("host/port:path", with its SYSDBA `password`).
    connector_rig(const QString& erp_path, const QString& folder, const QString& password = QString());
    ~connector_rig();
    connector_rig(const connector_rig&) = delete;
    connector_rig& operator=(const connector_rig&) = delete;

    Tdbs& dm() { return *dm_; }
    kndb::Connection& erp();
    kndb::Connection& proxdb() { return *proxdb_; }
    kndb::Query& orders() { return *orders_; }
    kndb::Query& order_lines() { return *order_lines_; }
    kndb::Query& addons() { return *addons_; }
    posting::staging_db staging();

    // The window's settings; the store table holds "efood" → 5 and "deliveras" → 6 (the demo's types).
    posting::posting_settings settings;
    posting::order_posting poster;

    // Called at each step of the rig's postings (a test's own work inside a posting).
    posting::posting_hooks poster_hooks;
    // What the hooks saw: the timer as the window would switch it.
    bool timer_on = true;
    int started = 0;
    int ended = 0;

    // Writes one parsed order into the staging tables, keys from the staging generators. Returns its "aa".
    qint64 stage(const printout::staged_order& order);
    // The posting timer's tick (re-runs `orders`, then posts), and the double-click (posts at once).
    posting::result tick();
    posting::result double_click();

    // A value from the ERP (first column of the first row), through the data module's connection.
    QVariant erp_value(const QString& sql, const QVariantMap& params = {});
    qint64 erp_count(const QString& table_and_where, const QVariantMap& params = {});
    qint64 staged_count(const QString& table);

private:
    std::unique_ptr<Tdbs> dm_;
    std::unique_ptr<kndb::Connection> proxdb_;
    std::unique_ptr<kndb::Query> orders_, order_lines_, addons_;
};

// Builders of staged orders, as the parsers produce them.
printout::staged_row row(std::initializer_list<printout::staged_value> values);
printout::staged_line line(const QString& name, double quantity, double price,
                           std::initializer_list<QString> options = {}, const QString& itemcode = QStringLiteral("0"));
// An order of the service `sid` ("EF", "DL") with the number `id`, for the customer `name`.
printout::staged_order order(const QString& sid, int id, const QString& name, QList<printout::staged_line> lines,
                             const QString& shopid = QString());
// Sets (or adds) one column of a staged row.
void set(printout::staged_row& r, const QString& column, const QVariant& value);

} // namespace kntest_posting
