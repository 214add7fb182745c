#pragma once
// Posting of a staged order into the ERP: a customer (merged with the older customers that match it), a
// sale numbered from its store's document type (the earlier sale of the same service order is updated
// instead), its lines and option lines, the sale's totals; then the staged rows are removed.
//
// Apart from the window: the window hands over its settings as plain values and its staging connection
// and datasets, and switches its posting timer from the hooks. Everything runs on the calling thread.
//
// One posting is one ERP transaction: a failure at any step leaves the ERP as it was and the staged order
// in place. The staged rows are removed only after the ERP commit. An order that cannot be posted as it
// stands (no lines, an unknown store or document type, options while the ERP lacks the add-on item, a value
// that is not a number where one is needed, a text too long for its column) is set aside with its reason
// before anything is written, and the orders behind it go on. An item line whose configured item the ERP
// lacks is posted without item, unit and VAT rate.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class Tdbs;
namespace kndb {
class Connection;
class Dataset;
class Query;
}

namespace posting {

// One row of the window's store table: a store name and the key "Aa" of its document type, as text.
struct store_row {
    QString shop_id;
    QString doc_id;
};

// The window's settings that the posting reads (the texts of its controls).
struct posting_settings {
    QString customer_relation = QStringLiteral("8");
    QString unit_id = QStringLiteral("1");
    QString addon_id = QStringLiteral("1000");
    QString first_customer_id = QStringLiteral("E1000");
    QString bell = QStringLiteral("ΚΟΥΔΟΥΝΙ");
    QString auto_product_subcat;
    bool default_check = false;      // "Default store"
    QString default_store;
    QList<store_row> stores;         // in table order
};

// The rows of the window's store table (columns "shop_id" and "doc_id"), first to last.
QList<store_row> store_rows(kndb::Dataset& stores);

// The window's staging connection and its datasets.
struct staging_db {
    kndb::Connection* proxdb = nullptr;
    kndb::Query* orders = nullptr;
    kndb::Query* order_lines = nullptr;
    kndb::Query* addons = nullptr;
};

// What the window does around a posting.
struct posting_hooks {
    // Writing begins: switch the posting timer off, paint the indicator, let the lists stop following.
    std::function<void()> started;
    // Writing ended (posted, rolled back or failed): the lists follow their datasets again; with
    // `resume_timer` the posting timer is switched on again (after a failure it stays off).
    std::function<void(bool resume_timer)> ended;
    // Each step of a posting, as it ends (for timing them; nothing is called when unset), in this order:
    // "plan" (the order chosen and checked, its staged lines read), "datasets" (the ERP lists that would
    // keep every posted row re-read), "customer", "merge" (the older customers
    // that match merged into it), "sale" (the earlier sale found, the sale row), "old lines" (deleted),
    // "lines" (lines and option lines, items matched or made), "number" (only for a sale without one),
    // "apply" (lines and sale row written), "totals", "commit", "staging" (the staged rows removed),
    // "lists" (the staging lists re-run).
    std::function<void(const char* step)> step_done;
};

// Store of one order (steps "choosing the order and its store").
enum class store_state {
    no_stores,     // the store table is empty: nothing is posted
    needs_store,   // no store yet: the order waits for the store panel
    chosen,        // `shop_id` is the order's store
};
struct store_choice {
    store_state state = store_state::no_stores;
    QString shop_id;
    bool changed = false;  // `shop_id` differs from the staged "shopid" and is to be written back
};
// With one store an order without a store gets it; a ticked "Default store" with a name replaces any
// store; otherwise the staged one stands.
store_choice choose_store(const posting_settings& settings, const QString& staged_shopid);

// The customer's two phone columns from the staged phones.
struct phones {
    QString Kinhto;
    QString Thlefvno;
};
// Blanks removed, then the first "+30", then every "-", then trimmed.
QString clean_phone(const QString& phone);
phones phones_of(const QString& d_phone1, const QString& d_phone2);
// "Onoma" and "Epiueto" from the staged full name.
QStringList name_of(const QString& d_lastname);
// The sale's comment "Sxolio": bell part, payment description, service code, comments part.
QString sale_comment(const QString& bell, const QString& d_bellname, const QString& payment,
                     const QString& delivery_sid, const QString& d_comments);
// "Timh": the staged price with VAT as the unit value without it.
double net_price(double price, double vat);

// Statements of the posting (all values go in as parameters).
QString customer_code_sql(bool with_relation);   // :aa, :eidosp
QString top_codes_sql();                         // the :top highest codes of every customer, with "Eidosp"; :aa
QString take_code_sql();                           // :eidosp, :kvdikos → "taken" 1 or 0
QString customer_sql();                          // every column of one customer, :aa
QString earlier_sale_sql();                      // :parastatiko, :sxetika, :order_no
QString item_by_code_sql();                      // :kvdikos
QString item_by_name_sql();                      // :perigrafh
QString item_count_sql();                        // :unit_pattern, :addon_pattern
QString take_number_sql();                       // :aa; returns the number given and the series
QString delete_lines_sql();                      // :aapar
QString take_order_sql();                        // :parastatiko, :sxetika, :fingerprint, :connector
QString mark_posting_sql();                      // :parastatiko, :sxetika, :posting → "old_posting"
// A digest of what a staged order holds (its store aside): equal for the same printout wherever it was staged.
QString order_fingerprint(const QVariantList& order_values, const QList<QVariantList>& lines);
QStringList staging_delete_sql();                // :aa (options, lines, order)

// What add_sale did.
enum class outcome {
    nothing,            // no staged order, or no store defined, or a posting runs already
    waiting_for_store,  // nothing posted, and an order has no store: the store panel is needed for it
    posted,             // a sale is in the ERP and the staged order is gone
    busy,               // another program held a row the posting needed: rolled back, tried again later
    posted_elsewhere,   // the same printout was posted by another connector (`reason` names it): the staged
                        // order is gone, nothing was written
    erp_unreachable,    // the ERP connection is lost (the data module passes that on): rolled back, the
                        // order stays staged and is posted once the ERP can be reached again
};

struct result {
    outcome what = outcome::nothing;
    qint64 order_aa = 0;     // the staged order concerned ("aa")
    qint64 sale_aa = 0;      // posted: the sale's "Aa"
    qint64 customer_aa = 0;  // posted: the new customer's "Aa"
    bool updated = false;    // posted: an earlier sale of the same order was updated
    bool committed_before = false;  // posted: by an earlier attempt whose commit's answer was lost (`order`
                                    // names it); nothing was written now
    QString reason;          // busy, erp_unreachable: the database's message; posted_elsewhere: the connector
    QString order;           // posted_elsewhere: the service and number of the order ("EF 123")
};

class order_posting {
public:
    // Posts the first staged order that can be posted, from the current rows of `orders` (the caller
    // re-runs it when it wants the table's current rows). Orders set aside, and orders without a store, are
    // passed over with their note. Errors other than a busy row are raised after the ERP is rolled
    // back; the staged order stays, with the error as its note, and `ended(false)` leaves the timer off.
    // While the posting holds its transaction, a row held by another program (an update conflict) does not
    // reach the data module's error handler, which would end the program: the posting returns `busy`.
    // A lost ERP connection at any step (with the data module passing it on) ends in `erp_unreachable`.
    result add_sale(Tdbs& dm, const posting_settings& settings, const staging_db& staging,
                    const posting_hooks& hooks = {});

    // Why a staged order is waiting: set aside (with its reason) or its last failure; empty otherwise.
    QString note(qint64 order_aa) const { return notes_.value(order_aa); }
    const QMap<qint64, QString>& notes() const { return notes_; }
    bool running() const { return running_; }

private:
    result post_first(Tdbs& dm, const posting_settings& settings, const staging_db& staging,
                      const posting_hooks& hooks);
    // False when the ERP's path names no file any more (the order waits, with a note); a path that names
    // another file than the one opened is opened anew first, so no order goes into a file set aside.
    bool erp_file_checked(Tdbs& dm, result& r, qint64 order_aa);
    // The connector's tables and triggers in the ERP database, made once per database where missing, and tried
    // again before each posting while another program held what they change; a cause that does not pass (no
    // right to change the table, say) is told once and tried again at the next start.
    void ensure_erp_objects(Tdbs& dm);
    void erp_objects_failed(Tdbs& dm, const QString& why, bool passing);
    // When the staging database was made (read once per connection): part of a staged order's own name.
    QString staging_made(const staging_db& st);

    QMap<qint64, QString> notes_;
    QString erp_objects_for_;            // the database they were checked in
    bool erp_objects_ready_ = false;     // the table of given customer codes is there
    bool posting_marks_ = false;         // the table of posted orders names the staged order posted
    QString erp_objects_error_;          // why they could not be made, the last time
    bool erp_objects_lasting_ = false;   // that cause will not pass by itself: not tried again in this run
    QHash<QString, int> column_sizes_;   // sizes of the ERP's text columns, read once
    QString staging_made_, staging_made_for_;
    bool running_ = false;
};

} // namespace posting
