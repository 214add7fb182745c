// Posting of a staged order into the ERP: the order's plan is read and checked first (nothing written), then
// the customer, the sale, its lines and its totals go into the ERP in one transaction, and only after its
// commit the staged rows are removed.
#include "connector/core/posting.h"
#include "common/qvmclock.h"

#include "connector/core/erp_objects.h"
#include "connector/core/parsers.h"
#include "connector/core/staging.h"

#include "common/CLogDisk.h"
#include "common/formats/qvmbasics.h"
#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"
#include "common/reentry_guard.h"
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_windows.h"
#include "platform/db/db.h"
#include "platform/db/script_objects.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSysInfo>
#include <algorithm>
#include <optional>

namespace posting {

namespace {

const QChar CR(u'\r');

// The highest codes of every customer read before the relation's own customers are looked at.
constexpr int top_codes = 50;

std::optional<int> whole_number(const QString& text)
{
    try {
        return staging::str_to_int(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

// A staged order as read from the staging tables.
struct staged_option {
    QString optionname;
    QVariant optionvalue;
};
struct staged_item {
    qint64 id = 0;
    QString itemname;
    QString comment;
    QVariant quantity;
    double price = 0;
    QString itemcode;
    int code = 0;                 // "itemcode" read as a whole number
    QList<staged_option> options;
};
struct staged_order {
    qint64 aa = 0;
    QVariant id;
    QVariant dt_submit_date;
    QString shopid, delivery_sid, d_nomos, d_lastname, d_phone1, d_phone2, d_city, d_street, d_zip, d_floor,
        d_bellname, d_comments;
    QList<staged_item> lines;
};

// Everything the posting writes that does not depend on what the transaction finds.
struct sale_plan {
    staged_order order;
    store_row store;
    int doc_id = 0;
    QVariant eidosp;                 // null when `customer_relation` is blank
    QVariant omada;                  // `auto_product_subcat` as a number; null when blank
    QString onoma, epiueto, dieyuynsh, tk, tu, city, perioxh;
    phones ph;
    QVariant plhrvmh;                // null when "d_nomos" is blank
    QString sxetika, order_no, sxolio;
    QDateTime date;
    bool has_options = false;        // the add-on item is needed for option lines
};

// An ERP item as the item query finds it.
struct erp_item {
    bool found = false;
    QVariant Aa, Kvdikos, Monada, fpaT;
};

QString text_of(kndb::Dataset& ds, const char* column) { return ds.fieldByName(QLatin1String(column)).asString(); }

staged_order read_order(kndb::Query& orders)
{
    staged_order o;
    o.aa = orders.fieldByName(QStringLiteral("aa")).asLargeInt();
    o.id = orders.fieldByName(QStringLiteral("id")).value();
    o.dt_submit_date = orders.fieldByName(QStringLiteral("dt_submit_date")).value();
    o.shopid = text_of(orders, "shopid");
    o.delivery_sid = text_of(orders, "delivery_sid");
    o.d_nomos = text_of(orders, "d_nomos");
    o.d_lastname = text_of(orders, "d_lastname");
    o.d_phone1 = text_of(orders, "d_phone1");
    o.d_phone2 = text_of(orders, "d_phone2");
    o.d_city = text_of(orders, "d_city");
    o.d_street = text_of(orders, "d_street");
    o.d_zip = text_of(orders, "d_zip");
    o.d_floor = text_of(orders, "d_floor");
    o.d_bellname = text_of(orders, "d_bellname");
    o.d_comments = text_of(orders, "d_comments");
    return o;
}

// Points the window's lines list at the order and each line's options list at the line, reading them all.
// Returns the reason when a line's "itemcode" is not a whole number.
QString read_lines(const staging_db& st, staged_order& o)
{
    st.order_lines->setSql(staging::lines_of_order_sql());
    st.order_lines->paramByName(QStringLiteral("orderid")).setValue(o.aa);
    st.order_lines->open();
    QString reason;
    for (st.order_lines->first(); !st.order_lines->eof(); st.order_lines->next()) {
        staged_item it;
        it.id = st.order_lines->fieldByName(QStringLiteral("id")).asLargeInt();
        it.itemname = text_of(*st.order_lines, "itemname");
        it.comment = text_of(*st.order_lines, "comment");
        it.quantity = st.order_lines->fieldByName(QStringLiteral("quantity")).value();
        it.price = st.order_lines->fieldByName(QStringLiteral("price")).asFloat();
        it.itemcode = text_of(*st.order_lines, "itemcode");
        if (const auto c = whole_number(it.itemcode))
            it.code = *c;
        else if (reason.isEmpty())
            reason = QStringLiteral("the item code \"%1\" of \"%2\" is not a whole number").arg(it.itemcode, it.itemname);
        o.lines << it;
    }
    for (staged_item& it : o.lines) {
        st.addons->setSql(staging::addons_of_line_sql());
        st.addons->paramByName(QStringLiteral("orderid")).setValue(it.id);
        st.addons->open();
        for (st.addons->first(); !st.addons->eof(); st.addons->next())
            it.options << staged_option{text_of(*st.addons, "optionname"),
                                        st.addons->fieldByName(QStringLiteral("optionvalue")).value()};
    }
    return reason;
}

erp_item find_item(Tdbs& dm, const QString& kvdikos)
{
    erp_item r;
    dm.genquery->setSql(item_by_code_sql());
    dm.genquery->paramByName(QStringLiteral("kvdikos")).setAsString(kvdikos);
    dm.genquery->open();
    if (!dm.genquery->isEmpty()) {
        r.found = true;
        r.Aa = dm.genquery->fieldByName(QStringLiteral("Aa")).value();
        r.Kvdikos = dm.genquery->fieldByName(QStringLiteral("Kvdikos")).value();
        r.Monada = dm.genquery->fieldByName(QStringLiteral("Monada")).value();
        r.fpaT = dm.genquery->fieldByName(QStringLiteral("fpaT")).value();
    }
    dm.genquery->close();
    return r;
}

// The staged order's digest: its columns and its lines with their options, in the order read.
QString fingerprint_of(const staged_order& o)
{
    QList<QVariantList> lines;
    for (const staged_item& it : o.lines) {
        QVariantList l{it.itemname, it.comment, it.quantity, it.price, it.itemcode};
        for (const staged_option& op : it.options)
            l << op.optionname << op.optionvalue;
        lines << l;
    }
    return order_fingerprint({o.id, o.dt_submit_date, o.delivery_sid, o.d_nomos, o.d_lastname, o.d_phone1, o.d_phone2,
                              o.d_city, o.d_street, o.d_zip, o.d_floor, o.d_bellname, o.d_comments},
                             lines);
}

// This connector, as the table of posted orders names it: its program folder on its computer.
QString connector_name(Tdbs& dm) { return QSysInfo::machineHostName() + QLatin1Char(':') + dm.cur; }

struct order_claim {
    bool taken = false;
    QString old_fingerprint, old_connector;
};

// Takes the row of the order in the table of posted orders for the caller's transaction.
order_claim claim_order(Tdbs& dm, int doc_id, const QString& sxetika, const QString& fingerprint)
{
    order_claim c;
    kndb::Query& q = *dm.genquery;
    q.setSql(take_order_sql());
    q.paramByName(QStringLiteral("parastatiko")).setValue(doc_id);
    q.paramByName(QStringLiteral("sxetika")).setAsString(sxetika);
    q.paramByName(QStringLiteral("fingerprint")).setAsString(fingerprint);
    q.paramByName(QStringLiteral("connector")).setAsString(connector_name(dm));
    q.open();
    c.taken = q.fieldByName(QStringLiteral("taken")).asInteger() == 1;
    c.old_fingerprint = text_of(q, "old_fingerprint");
    c.old_connector = text_of(q, "old_connector");
    q.close();
    return c;
}

// Names the staged order `posting` in the order's row (which the caller's transaction holds), returning the
// name the last committed posting left there.
QString mark_posting(Tdbs& dm, int doc_id, const QString& sxetika, const QString& posting)
{
    kndb::Query& q = *dm.genquery;
    q.setSql(mark_posting_sql());
    q.paramByName(QStringLiteral("parastatiko")).setValue(doc_id);
    q.paramByName(QStringLiteral("sxetika")).setAsString(sxetika);
    q.paramByName(QStringLiteral("posting")).setAsString(posting);
    q.open();
    const QString old = q.isEmpty() ? QString() : text_of(q, "old_posting");
    q.close();
    return old;
}

// The staged order's own name in the table of posted orders: this connector, its staging database (made at one
// moment) and the order's key there. A printout staged again is another staged order.
QString posting_of(Tdbs& dm, const QString& staging_made, qint64 aa)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QStringLiteral("%1\x1f%2\x1f%3").arg(connector_name(dm), staging_made).arg(aa).toUtf8());
    return QString::fromLatin1(h.result().toHex());
}

// The order's sale and its customer, when the ERP has it.
std::optional<qint64> order_sale(Tdbs& dm, const sale_plan& p, qint64& customer)
{
    kndb::Query& q = *dm.genquery;
    q.setSql(earlier_sale_sql());
    q.paramByName(QStringLiteral("parastatiko")).setValue(p.doc_id);
    q.paramByName(QStringLiteral("sxetika")).setAsString(p.sxetika);
    q.paramByName(QStringLiteral("order_no")).setAsString(p.order_no);
    q.open();
    std::optional<qint64> sale;
    if (!q.isEmpty()) {
        sale = q.fieldByName(QStringLiteral("Aa")).asLargeInt();
        customer = q.fieldByName(QStringLiteral("Kvdikospelath")).asLargeInt();
    }
    q.close();
    return sale;
}

bool blank_value(const QVariant& v) { return !v.isValid() || v.isNull() || is_blank(v.toString()); }

void reopen(kndb::Dataset* ds)
{
    ds->close();
    ds->open();
}

// Back to the database's state after a rolled-back posting: rows the transaction wrote are gone.
void restore_datasets(Tdbs& dm)
{
    auto quietly = [](const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            // The posting's own error is the one to report.
        }
    };
    quietly([&] {
        dm.grammes->cancelUpdates();
        reopen(dm.grammes);
    });
    quietly([&] {
        dm.pvlhseis->cancelUpdates();
        dm.pvlhseis->close();
    });
    quietly([&] { reopen(dm.pelates); });
    quietly([&] {
        dm.poleis->cancel();
        reopen(dm.poleis);
    });
    quietly([&] {
        dm.apouhkh->cancel();
        dm.apouhkh->close();
    });
    quietly([&] { dm.eidhpar->refresh(); });
    quietly([&] { dm.genquery2->close(); });
    quietly([&] { dm.history->close(); });
}

// Size (characters) of an ERP text column, the table's sizes read once into `cache` ("table." marks a table read).
int column_size(Tdbs& dm, QHash<QString, int>& cache, const QString& table, const QString& column)
{
    if (!cache.contains(table + QLatin1Char('.'))) {
        dm.genquery->setSql(QStringLiteral(
            "select rf.rdb$field_name as fname, f.rdb$character_length as flength\n"
            "from rdb$relation_fields rf\n"
            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source\n"
            "where rf.rdb$relation_name = :t and f.rdb$character_length is not null"));
        dm.genquery->paramByName(QStringLiteral("t")).setAsString(table);
        dm.genquery->open();
        for (dm.genquery->first(); !dm.genquery->eof(); dm.genquery->next())
            cache.insert(table + QLatin1Char('.') + text_of(*dm.genquery, "fname").trimmed(),
                         dm.genquery->fieldByName(QStringLiteral("flength")).asInteger());
        dm.genquery->close();
        cache.insert(table + QLatin1Char('.'), 1);
    }
    return cache.value(table + QLatin1Char('.') + column, 0);
}

// The plan of the order, or the reason why it cannot be posted as it stands. Reads only.
QString make_plan(Tdbs& dm, const posting_settings& s, const staging_db& st, QHash<QString, int>& sizes, sale_plan& p)
{
    staged_order& o = p.order;
    // The store and its document type.
    const auto store = std::find_if(s.stores.begin(), s.stores.end(),
                                    [&](const store_row& r) { return r.shop_id == o.shopid; });
    if (store == s.stores.end())
        return QStringLiteral("the store \"%1\" is not in the store table").arg(o.shopid);
    p.store = *store;
    const auto doc = whole_number(p.store.doc_id);
    if (!doc)
        return QStringLiteral("the document type \"%1\" of the store \"%2\" is not a whole number")
            .arg(p.store.doc_id, p.store.shop_id);
    p.doc_id = *doc;
    if (!dm.eidhpar->active())
        dm.eidhpar->open();
    if (dm.eidhpar->lookup(QStringLiteral("Aa"), p.doc_id, QStringLiteral("Aa")).isNull())
        return QStringLiteral("the document type %1 of the store \"%2\" is not in the ERP").arg(p.doc_id).arg(p.store.shop_id);

    // Values that must be whole numbers.
    if (!is_blank(s.customer_relation)) {
        const auto r = whole_number(s.customer_relation);
        if (!r || *r < -32768 || *r > 32767)
            return QStringLiteral("the relation ID \"%1\" is not a whole number").arg(s.customer_relation);
        p.eidosp = *r;
    }
    if (!is_blank(s.auto_product_subcat)) {
        const auto r = whole_number(s.auto_product_subcat);
        if (!r)
            return QStringLiteral("the auto product subcategory \"%1\" is not a whole number").arg(s.auto_product_subcat);
        p.omada = *r;
    }
    if (!is_blank(o.d_nomos)) {
        const auto r = whole_number(o.d_nomos);
        if (!r)
            return QStringLiteral("the payment \"%1\" is not a whole number").arg(o.d_nomos);
        p.plhrvmh = *r;
    }
    if (blank_value(o.id))
        return QStringLiteral("the order has no order number");

    // Lines and their options. An item line whose configured item the ERP lacks is still posted, without
    // item; an option line would hold nothing but its position, so such an order waits for the add-on item.
    const QString bad_code = read_lines(st, o);
    if (o.lines.isEmpty())
        return QStringLiteral("the order has no lines");
    if (!bad_code.isEmpty())
        return bad_code;
    for (const staged_item& it : o.lines)
        if (!it.options.isEmpty())
            p.has_options = true;
    if (p.has_options && !find_item(dm, s.addon_id).found)
        return QStringLiteral("the addon ID \"%1\" is not an item of the ERP").arg(s.addon_id);

    // The customer.
    const QStringList names = name_of(o.d_lastname);
    p.onoma = names.value(0);
    p.epiueto = names.value(1);
    p.dieyuynsh = printout::force_greek(o.d_street);
    p.tk = trim_blanks(o.d_zip);
    p.ph = phones_of(o.d_phone1, o.d_phone2);
    p.tu = printout::force_greek(o.d_floor);
    p.city = printout::force_greek(field_of(o.d_city, 1, QLatin1Char(',')));
    p.perioxh = printout::force_greek(o.d_city);

    // The sale.
    p.sxetika = o.delivery_sid + o.id.toString();
    p.order_no = o.id.toString();
    p.date = o.dt_submit_date.isNull() ? qvmclock::now() : o.dt_submit_date.toDateTime();
    if (!dm.diakanonismos->active())
        dm.diakanonismos->open();
    const QString payment = p.plhrvmh.isNull()
                                ? QString()
                                : dm.diakanonismos->lookup(QStringLiteral("Aa"), p.plhrvmh, QStringLiteral("Perigrafh")).toString();
    p.sxolio = sale_comment(s.bell, o.d_bellname, payment, o.delivery_sid, o.d_comments);

    // Texts that their columns cannot hold.
    struct text_check {
        const char* table;
        const char* column;
        QString value;
    };
    QList<text_check> checks = {
        {"pelates", "Onoma", p.onoma},       {"pelates", "Epiueto", p.epiueto}, {"pelates", "Dieyuynsh", p.dieyuynsh},
        {"pelates", "Tk", p.tk},             {"pelates", "Tu", p.tu},           {"pelates", "Perioxh", p.perioxh},
        {"pelates", "Kinhto", p.ph.Kinhto},  {"pelates", "Thlefvno", p.ph.Thlefvno},
        {"poleis", "Onomasia", p.city},      {"pvlhseis", "Sxetika", p.sxetika}, {"pvlhseis", "Sxolio", p.sxolio},
    };
    for (const staged_item& it : o.lines) {
        checks << text_check{"grammes", "PerigrafhEidoys",
                             is_blank(it.comment) ? it.itemname : it.itemname + QLatin1Char(' ') + it.comment};
        if (!p.omada.isNull())
            checks << text_check{"apouhkh", "Perigrafh", it.itemname};
        for (const staged_option& op : it.options) {
            checks << text_check{"grammes", "PerigrafhEidoys", op.optionname};
            if (!p.omada.isNull())
                checks << text_check{"apouhkh", "Perigrafh", op.optionname};
        }
    }
    for (const text_check& c : checks) {
        const int n = column_size(dm, sizes, QLatin1String(c.table), QLatin1String(c.column));
        if (n > 0 && c.value.size() > n)
            return QStringLiteral("\"%1\" is too long for \"%2\".\"%3\" (%4 characters, %5 allowed)")
                .arg(c.value.left(40), QLatin1String(c.table), QLatin1String(c.column))
                .arg(c.value.size())
                .arg(n);
    }
    return QString();
}

// Matches the current line of `grammes` to the ERP item of that name, creating it when there is none.
void find_or_add_product(Tdbs& dm, const posting_settings& s, const sale_plan& p, const QString& name, int unit,
                         double vat, double price)
{
    if (is_blank(s.auto_product_subcat))
        return;
    kndb::Query& g = *dm.grammes;
    dm.genquery->setSql(item_by_name_sql());
    dm.genquery->paramByName(QStringLiteral("perigrafh")).setAsString(name);
    dm.genquery->open();
    if (!dm.genquery->isEmpty()) {
        kndb::Query& q = *dm.genquery;
        g.fieldByName(QStringLiteral("KvdikosEidoys")).setValue(q.fieldByName(QStringLiteral("Kvdikos")).value());
        g.fieldByName(QStringLiteral("fpa_")).setAsFloat(q.fieldByName(QStringLiteral("fpaT")).asFloat());
        g.fieldByName(QStringLiteral("Eidos")).setValue(q.fieldByName(QStringLiteral("Aa")).value());
        g.fieldByName(QStringLiteral("Monada")).setAsInteger(q.fieldByName(QStringLiteral("Monada")).asInteger());
        q.close();
        return;
    }
    dm.genquery->close();

    dm.genquery->setSql(item_count_sql());
    dm.genquery->paramByName(QStringLiteral("unit_pattern")).setAsString(s.unit_id + QLatin1Char('%'));
    dm.genquery->paramByName(QStringLiteral("addon_pattern")).setAsString(s.addon_id + QLatin1Char('%'));
    dm.genquery->open();
    const qint64 n = dm.genquery->fieldByName(QStringLiteral("fname")).asLargeInt();
    dm.genquery->close();

    kndb::Query& a = *dm.apouhkh;
    if (!a.active())
        a.open();
    a.append();
    a.fieldByName(QStringLiteral("Kvdikos")).setAsString(g.fieldByName(QStringLiteral("KvdikosEidoys")).asString() +
                                                         QString::number(n));
    a.fieldByName(QStringLiteral("Perigrafh")).setAsString(name);
    a.fieldByName(QStringLiteral("fpaT")).setAsFloat(vat);
    a.fieldByName(QStringLiteral("Monada")).setAsInteger(unit);
    a.fieldByName(QStringLiteral("Omada")).setValue(p.omada);
    a.fieldByName(QStringLiteral("Lianikh")).setAsFloat(price);
    a.fieldByName(QStringLiteral("active")).setAsInteger(1);
    a.post();
    g.fieldByName(QStringLiteral("KvdikosEidoys")).setValue(a.fieldByName(QStringLiteral("Kvdikos")).value());
    g.fieldByName(QStringLiteral("fpa_")).setValue(a.fieldByName(QStringLiteral("fpaT")).value());
    g.fieldByName(QStringLiteral("Eidos")).setValue(a.fieldByName(QStringLiteral("Aa")).value());
    g.fieldByName(QStringLiteral("Monada")).setValue(a.fieldByName(QStringLiteral("Monada")).value());
    a.close();
}

// Unit and VAT rate of a configured item onto the current line, when the item has them.
void item_onto_line(kndb::Query& g, const erp_item& item)
{
    g.fieldByName(QStringLiteral("Eidos")).setValue(item.Aa);
    g.fieldByName(QStringLiteral("KvdikosEidoys")).setValue(item.Kvdikos);
    if (!blank_value(item.Monada))
        g.fieldByName(QStringLiteral("Monada")).setValue(item.Monada);
    if (!blank_value(item.fpaT))
        g.fieldByName(QStringLiteral("fpa_")).setValue(item.fpaT);
}

struct written {
    qint64 customer = 0;
    qint64 sale = 0;
    bool updated = false;
};

void step(const posting_hooks& hooks, const char* name)
{
    if (hooks.step_done)
        hooks.step_done(name);
}

// The highest code (in natural order) of the customers of the relation other than `customer`, of every customer
// without a relation; none when there is no such customer. The highest codes of all customers, read down the
// code index, hold it when the relation numbers the latest customers, as it does where the connector writes
// them; only otherwise is every customer of the relation looked at (the condition on the relation makes
// Firebird gather all of them before it walks the index).
std::optional<QString> highest_code(Tdbs& dm, qint64 customer, const QVariant& eidosp)
{
    kndb::Query& q = *dm.genquery;
    if (!eidosp.isNull()) {
        q.setSql(top_codes_sql());
        q.paramByName(QStringLiteral("top")).setAsInteger(top_codes);
        q.paramByName(QStringLiteral("aa")).setValue(customer);
        q.open();
        int rows = 0;
        for (q.first(); !q.eof(); q.next(), ++rows) {
            const kndb::Field& r = q.fieldByName(QStringLiteral("eidosp"));
            if (!r.isNull() && r.asLargeInt() == eidosp.toLongLong()) {
                const QString code = text_of(q, "tt");
                q.close();
                return code;
            }
        }
        q.close();
        if (rows < top_codes)
            return std::nullopt;
    }
    q.setSql(customer_code_sql(!eidosp.isNull()));
    q.paramByName(QStringLiteral("aa")).setValue(customer);
    if (!eidosp.isNull())
        q.paramByName(QStringLiteral("eidosp")).setValue(eidosp);
    q.open();
    std::optional<QString> code;
    if (!q.isEmpty())
        code = text_of(q, "tt");
    q.close();
    return code;
}

// The first code from `code` on that no other customer of the relation has or is being given in another
// transaction; it is this transaction's from now on. A code that is taken is passed for the next one, as
// the highest code plus one would be once the other customer is committed.
QString take_customer_code(Tdbs& dm, const QVariant& eidosp, QString code)
{
    constexpr int tries = 1000;
    for (int i = 0; i < tries; ++i) {
        dm.genquery->setSql(take_code_sql());
        dm.genquery->paramByName(QStringLiteral("eidosp")).setValue(eidosp);
        dm.genquery->paramByName(QStringLiteral("kvdikos")).setAsString(code);
        dm.genquery->open();
        const bool taken = dm.genquery->fieldByName(QStringLiteral("taken")).asInteger() == 1;
        dm.genquery->close();
        if (taken)
            return code;
        code = inc_trailing_number(code, 1);
    }
    throw kndb::DbError(QStringLiteral("No free customer code found after %1 tries, the last one %2").arg(tries).arg(code));
}

// Writes the plan inside the caller's ERP transaction. With `reserve_codes` the customer's code is taken
// through the ERP's table of given codes.
written write_plan(Tdbs& dm, const posting_settings& s, const sale_plan& p, const posting_hooks& hooks,
                   bool reserve_codes)
{
    written w;
    const staged_order& o = p.order;

    // The customer.
    kndb::Query& c = *dm.pelates;
    if (!c.active())
        c.open();
    c.append();
    c.fieldByName(QStringLiteral("Eidosp")).setValue(p.eidosp);
    const qint64 customer = c.fieldByName(QStringLiteral("Aa")).asLargeInt();
    const std::optional<QString> highest = highest_code(dm, customer, p.eidosp);
    QString code = highest ? inc_trailing_number(*highest, 1) : s.first_customer_id;
    if (reserve_codes)
        code = take_customer_code(dm, p.eidosp, code);
    c.fieldByName(QStringLiteral("Kvdikos")).setAsString(code);
    c.fieldByName(QStringLiteral("Onoma")).setAsString(p.onoma);
    c.fieldByName(QStringLiteral("Epiueto")).setAsString(p.epiueto);
    c.fieldByName(QStringLiteral("Dieyuynsh")).setAsString(p.dieyuynsh);
    c.fieldByName(QStringLiteral("Tk")).setAsString(p.tk);
    if (!p.ph.Kinhto.isEmpty())
        c.fieldByName(QStringLiteral("Kinhto")).setAsString(p.ph.Kinhto);
    if (!p.ph.Thlefvno.isEmpty())
        c.fieldByName(QStringLiteral("Thlefvno")).setAsString(p.ph.Thlefvno);
    c.fieldByName(QStringLiteral("Tu")).setAsString(p.tu);
    c.fieldByName(QStringLiteral("Hmeromhnia")).setAsDate(qvmclock::today());
    c.fieldByName(QStringLiteral("active")).setAsInteger(1);
    c.fieldByName(QStringLiteral("foros")).setAsInteger(0);
    c.fieldByName(QStringLiteral("taxob")).setAsInteger(0);
    c.fieldByName(QStringLiteral("Ypoloipo")).setAsFloat(0);
    c.fieldByName(QStringLiteral("modified")).setAsDateTime(qvmclock::now());
    if (!is_blank(p.city)) {
        kndb::Query& pl = *dm.poleis;
        if (!pl.active())
            pl.open();
        kndb::LocateOptions ci;
        ci.caseInsensitive = true;
        if (!pl.locate(QStringLiteral("Onomasia"), p.city, ci)) {
            pl.append();
            pl.fieldByName(QStringLiteral("Onomasia")).setAsString(p.city);
            pl.fieldByName(QStringLiteral("modified")).setAsDateTime(qvmclock::now());
            pl.post();
        }
        c.fieldByName(QStringLiteral("Polh")).setValue(pl.fieldByName(QStringLiteral("Aa")).value());
    }
    c.fieldByName(QStringLiteral("Perioxh")).setAsString(p.perioxh);
    c.post();
    w.customer = customer;
    step(hooks, "customer");

    // The older customers that match it are merged into it.
    dm.genquery2->setSql(customer_sql());
    dm.genquery2->paramByName(QStringLiteral("aa")).setValue(customer);
    dm.genquery2->open();
    if (!dm.genquery2->isEmpty()) {
        dm.genquery2->first();
        dm.delete_duplicate_pelates_from_genquery2(QString());
    }
    step(hooks, "merge");

    // The sale: the earlier one of the same order, or a new one.
    dm.eidhpar->locate(QStringLiteral("Aa"), p.doc_id);
    kndb::Query& v = *dm.pvlhseis;
    v.cancelUpdates();
    v.setSql(earlier_sale_sql());
    v.paramByName(QStringLiteral("parastatiko")).setValue(p.doc_id);
    v.paramByName(QStringLiteral("sxetika")).setAsString(p.sxetika);
    v.paramByName(QStringLiteral("order_no")).setAsString(p.order_no);
    v.open();
    if (!v.isEmpty()) {
        v.first();
        v.edit();
        w.updated = true;
    } else {
        v.append();
    }
    v.fieldByName(QStringLiteral("Kvdikospelath")).setValue(customer);
    v.fieldByName(QStringLiteral("Hmeromhnia")).setAsDateTime(p.date);
    v.fieldByName(QStringLiteral("Plhrvmh")).setValue(p.plhrvmh);
    v.fieldByName(QStringLiteral("Sxetika")).setAsString(p.sxetika);
    v.fieldByName(QStringLiteral("Sxolio")).setAsString(p.sxolio);
    v.fieldByName(QStringLiteral("Parastatiko")).setValue(p.doc_id);
    v.post();
    const qint64 sale = v.fieldByName(QStringLiteral("Aa")).asLargeInt();
    w.sale = sale;
    step(hooks, "sale");

    // The lines: an order posted again loses its old ones.
    dm.genquery->setSql(delete_lines_sql());
    dm.genquery->paramByName(QStringLiteral("aapar")).setValue(sale);
    dm.genquery->execSQL();
    step(hooks, "old lines");

    const erp_item unit = find_item(dm, s.unit_id);
    const erp_item addon = find_item(dm, s.addon_id);
    if (p.has_options && !addon.found)
        throw kndb::DbError(QStringLiteral("The add-on item is no longer in the ERP"));

    kndb::Query& g = *dm.grammes;
    if (!g.active())
        g.open();
    int position = 0;
    for (const staged_item& it : o.lines) {
        position += 10;
        g.append();
        g.fieldByName(QStringLiteral("Aapar")).setValue(sale);
        // Without its configured item the line keeps no item, unit or VAT rate, and none is matched or made.
        const erp_item& item = it.code == staging::addon_itemcode ? addon : unit;
        if (item.found) {
            item_onto_line(g, item);
            find_or_add_product(dm, s, p, it.itemname, g.fieldByName(QStringLiteral("Monada")).asInteger(),
                                g.fieldByName(QStringLiteral("fpa_")).asFloat(), it.price);
        }
        g.fieldByName(QStringLiteral("PerigrafhEidoys"))
            .setAsString(is_blank(it.comment) ? it.itemname : it.itemname + QLatin1Char(' ') + it.comment);
        g.fieldByName(QStringLiteral("Posothta")).setValue(it.quantity);
        g.fieldByName(QStringLiteral("Timh")).setAsFloat(net_price(it.price, g.fieldByName(QStringLiteral("fpa_")).asFloat()));
        g.fieldByName(QStringLiteral("Ekptvsh")).setAsFloat(0);
        g.fieldByName(QStringLiteral("order")).setAsInteger(position);
        g.post();
        for (const staged_option& op : it.options) {
            position += 10;
            g.append();
            g.fieldByName(QStringLiteral("Aapar")).setValue(sale);
            item_onto_line(g, addon);
            g.fieldByName(QStringLiteral("PerigrafhEidoys")).setAsString(op.optionname);
            g.fieldByName(QStringLiteral("Posothta")).setValue(op.optionvalue);
            find_or_add_product(dm, s, p, op.optionname, g.fieldByName(QStringLiteral("Monada")).asInteger(),
                                g.fieldByName(QStringLiteral("fpa_")).asFloat(), 0);
            g.fieldByName(QStringLiteral("Timh")).setAsFloat(0);
            g.fieldByName(QStringLiteral("order")).setAsInteger(position);
            g.post();
        }
    }

    step(hooks, "lines");

    // The number, taken last so the document type's row is held only until the commit.
    if (blank_value(v.fieldByName(QStringLiteral("Ariumospar")).value())) {
        dm.genquery->setSql(take_number_sql());
        dm.genquery->paramByName(QStringLiteral("aa")).setValue(p.doc_id);
        dm.genquery->open();
        if (dm.genquery->isEmpty())
            throw kndb::DbError(QStringLiteral("The document type %1 is no longer in the ERP").arg(p.doc_id));
        const QVariant number = dm.genquery->fieldByName(QStringLiteral("ariumos")).value();
        const QVariant series = dm.genquery->fieldByName(QStringLiteral("seira")).value();
        dm.genquery->close();
        v.edit();
        v.fieldByName(QStringLiteral("Ariumospar")).setValue(number);
        v.fieldByName(QStringLiteral("Seira")).setValue(series);
        v.post();
        step(hooks, "number");
    }

    // Lines first, then the header.
    if (g.updatesPending())
        g.applyUpdates();
    if (v.updatesPending())
        v.applyUpdates();
    step(hooks, "apply");

    dm.set_pvlhseis_synola_query();
    dm.genquery->paramByName(QStringLiteral("proxvalue")).setAsString(QString::number(sale));
    dm.genquery->paramByName(QStringLiteral("proxparastatiko")).setAsString(QString::number(p.doc_id));
    dm.genquery->execSQL();
    step(hooks, "totals");
    return w;
}

// The staged rows of a posted order, in one staging transaction.
void remove_staged(const staging_db& st, qint64 aa)
{
    kndb::Transaction tx(*st.proxdb);
    for (const QString& sql : staging_delete_sql())
        st.proxdb->execSQL(sql, {{QStringLiteral("aa"), aa}});
    tx.commit();
}

// A transaction whose connection is gone cannot be rolled back on the server: it is only let go.
void quiet_rollback(kndb::Connection& erp)
{
    try {
        erp.rollback();
    } catch (...) {
    }
}

void rerun(kndb::Query* q)
{
    if (!q)
        return;
    q->close();
    q->open();
}

} // namespace

// ---- plain helpers ---------------------------------------------------------------------------------------

QList<store_row> store_rows(kndb::Dataset& stores)
{
    QList<store_row> rows;
    if (!stores.active())
        return rows;
    const int keep = stores.recNo();
    for (stores.first(); !stores.eof(); stores.next())
        rows << store_row{text_of(stores, "shop_id"), text_of(stores, "doc_id")};
    if (keep > 0)
        stores.setRecNo(keep);
    return rows;
}

store_choice choose_store(const posting_settings& settings, const QString& staged_shopid)
{
    store_choice c;
    if (settings.stores.isEmpty())
        return c;
    c.shop_id = staged_shopid;
    if (settings.stores.size() == 1 && is_blank(c.shop_id))
        c.shop_id = settings.stores.front().shop_id;
    if (settings.default_check && !is_blank(settings.default_store))
        c.shop_id = settings.default_store;
    c.changed = c.shop_id != staged_shopid;
    c.state = is_blank(c.shop_id) ? store_state::needs_store : store_state::chosen;
    return c;
}

QString clean_phone(const QString& phone)
{
    QString p = phone;
    p.remove(QLatin1Char(' '));
    const qsizetype at = p.indexOf(QLatin1String("+30"));
    if (at >= 0)
        p.remove(at, 3);
    p.remove(QLatin1Char('-'));
    return trim_blanks(p);
}

phones phones_of(const QString& d_phone1, const QString& d_phone2)
{
    phones r;
    if (is_blank(d_phone1))
        return r;
    const QString p = clean_phone(d_phone1);
    if (p.startsWith(QLatin1Char('6')))
        r.Kinhto = p;
    else
        r.Thlefvno = p;
    if (!is_blank(d_phone2)) {
        const QString q = clean_phone(d_phone2);
        if (q != r.Thlefvno && q != r.Kinhto) {
            QString& target = q.startsWith(QLatin1Char('6')) ? r.Kinhto : r.Thlefvno;
            target = is_blank(target) ? q : target + QLatin1Char(',') + q;
        }
    }
    return r;
}

QStringList name_of(const QString& d_lastname)
{
    QString name = d_lastname;
    name.replace(QLatin1Char('.'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    name = trim_blanks(name);
    return {field_of(name, 1, QLatin1Char(' ')), field_of(name, 2, QLatin1Char(' '))};
}

QString sale_comment(const QString& bell, const QString& d_bellname, const QString& payment,
                     const QString& delivery_sid, const QString& d_comments)
{
    const QString b = if_filled(bell + QLatin1Char(' ') + trim_blanks(d_bellname) + QLatin1Char(' ') + CR, d_bellname);
    const QString c = is_blank(d_comments) ? QString() : QString(QLatin1Char(' ')) + CR + d_comments;
    return b + payment + QLatin1Char(' ') + delivery_sid + QLatin1Char(' ') + c;
}

double net_price(double price, double vat) { return price * 100 / (vat + 100); }

// ---- statements ------------------------------------------------------------------------------------------

QString customer_code_sql(bool with_relation)
{
    QString sql = QStringLiteral("select first 1 \"pelates\".\"Kvdikos\" as tt from \"pelates\"\n"
                                 "where \"pelates\".\"Aa\" <> :aa\n");
    if (with_relation)
        sql += QStringLiteral("and \"pelates\".\"Eidosp\" = :eidosp\n");
    sql += QStringLiteral("order by \"pelates\".\"Kvdikos\" collate natural_order desc");
    return sql;
}

QString top_codes_sql()
{
    return QStringLiteral("select first :top \"pelates\".\"Kvdikos\" as tt, \"pelates\".\"Eidosp\" as eidosp from \"pelates\"\n"
                          "where \"pelates\".\"Aa\" <> :aa\n"
                          "order by \"pelates\".\"Kvdikos\" collate natural_order desc");
}

QString take_code_sql()
{
    return QStringLiteral("select \"taken\" from \"pelates_kvdikos_take\"(cast(:eidosp as smallint), :kvdikos)");
}

QString customer_sql() { return QStringLiteral("select * from \"pelates\" where \"pelates\".\"Aa\" = :aa"); }

QString earlier_sale_sql()
{
    // The service and the number, exactly: another service's order of the same number is another sale. The
    // condition on the number alone is what the index on that part of "Sxetika" serves.
    return QStringLiteral("select * from \"pvlhseis\"\n"
                          "where \"pvlhseis\".\"Parastatiko\" = :parastatiko and \"pvlhseis\".\"Sxetika\" = :sxetika\n"
                          "and substring(\"pvlhseis\".\"Sxetika\" from 3 for 40) = :order_no");
}

QString item_by_code_sql() { return QStringLiteral("select * from \"apouhkh\" where \"apouhkh\".\"Kvdikos\" = :kvdikos"); }

QString item_by_name_sql() { return QStringLiteral("select * from \"apouhkh\" where \"apouhkh\".\"Perigrafh\" = :perigrafh"); }

QString item_count_sql()
{
    return QStringLiteral("select count(\"apouhkh\".\"Aa\") as fname from \"apouhkh\"\n"
                          "where \"apouhkh\".\"Kvdikos\" like :unit_pattern or \"apouhkh\".\"Kvdikos\" like :addon_pattern");
}

QString take_number_sql()
{
    return QStringLiteral("update \"eidhpar\" set \"Ariumos\" = \"Ariumos\" + 1 where \"Aa\" = :aa\n"
                          "returning old.\"Ariumos\" as ariumos, old.\"Seira\" as seira");
}

QString take_order_sql()
{
    return QStringLiteral("select \"taken\", \"old_fingerprint\", \"old_connector\" from \"pvlhseis_sxetika_take\"("
                          ":parastatiko, :sxetika, :fingerprint, :connector)");
}

QString mark_posting_sql()
{
    return QStringLiteral("update \"pvlhseis_sxetika\" set \"posting\" = :posting "
                          "where \"Parastatiko\" = :parastatiko and \"Sxetika\" = :sxetika returning old.\"posting\" as old_posting");
}

QString order_fingerprint(const QVariantList& order_values, const QList<QVariantList>& lines)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    auto add = [&h](const QVariantList& values) {
        for (const QVariant& v : values) {
            const QString text = v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs)
                                 : v.typeId() == QMetaType::Double  ? QString::number(v.toDouble(), 'g', 15)
                                                                    : v.toString();
            h.addData(text.toUtf8());
            h.addData(QByteArrayView("\x1f", 1));
        }
        h.addData(QByteArrayView("\x1e", 1));
    };
    add(order_values);
    for (const QVariantList& l : lines)
        add(l);
    return QString::fromLatin1(h.result().toHex());
}

QString delete_lines_sql() { return QStringLiteral("delete from \"grammes\" where \"grammes\".\"Aapar\" = :aapar"); }

QStringList staging_delete_sql()
{
    return {QStringLiteral("delete from \"addons\" where \"orderid\" in "
                           "(select \"id\" from \"order_lines\" where \"orderid\" = :aa)"),
            QStringLiteral("delete from \"order_lines\" where \"orderid\" = :aa"),
            QStringLiteral("delete from \"orders\" where \"aa\" = :aa")};
}

// ---- the posting -----------------------------------------------------------------------------------------

bool order_posting::erp_file_checked(Tdbs& dm, result& r, qint64 order_aa)
{
    const kndb::Connection::FileState state =
        dm.follow_erp_file({dm.pelates, dm.poleis, dm.eidhpar, dm.grammes, dm.pvlhseis},
                           {dm.pelates, dm.poleis, dm.eidhpar, dm.grammes});
    if (state == kndb::Connection::FileState::Missing) {
        notes_[order_aa] = QStringLiteral("the ERP database file %1 is not there; the order waits for it").arg(dm.EDatabase->database());
        r.order_aa = order_aa;
        return false;
    }
    if (state == kndb::Connection::FileState::Replaced)
        erp_objects_for_.clear();
    return true;
}

QString order_posting::staging_made(const staging_db& st)
{
    if (staging_made_for_ != st.proxdb->attachString()) {
        staging_made_ = st.proxdb->selectValue(QStringLiteral("select mon$creation_date from mon$database"))
                            .toDateTime()
                            .toString(Qt::ISODateWithMs);
        staging_made_for_ = st.proxdb->attachString();
    }
    return staging_made_;
}

void order_posting::ensure_erp_objects(Tdbs& dm)
{
    kndb::Connection& erp = *dm.EDatabase;
    // Looked for once per database; what could not be made (another program held the table, say) is tried
    // again before each posting until it is there.
    if (erp_objects_for_ == erp.attachString() && ((erp_objects_ready_ && posting_marks_) || erp_objects_lasting_))
        return;
    erp_objects_for_ = erp.attachString();
    try {
        QStringList made;
        {
            // Why it failed is logged below; the data module's handler would end the program or show a box.
            const std::function<void(kndb::Connection&, kndb::DbError&, bool&)> handler = erp.onError;
            erp.onError = nullptr;
            try {
                made = erp_objects::ensure(erp);
            } catch (...) {
                erp.onError = handler;
                throw;
            }
            erp.onError = handler;
        }
        if (!made.isEmpty() && dm.LogDisk)
            dm.LogDisk->Log(dm.user_ + QStringLiteral("|ERP database: made ") + made.join(QStringLiteral(", ")));
        erp_objects_ready_ = true;
        posting_marks_ = true;
        erp_objects_error_.clear();
        erp_objects_lasting_ = false;
    } catch (const kndb::DbError& e) {
        if (e.isLostConnection())
            throw;
        // Only another transaction holding the table passes by itself.
        erp_objects_failed(dm, e.message(), e.isObjectHeld());
    } catch (const std::exception& e) {
        erp_objects_failed(dm, QString::fromUtf8(e.what()), false);
    }
}

void order_posting::erp_objects_failed(Tdbs& dm, const QString& why, bool passing)
{
    kndb::Connection& erp = *dm.EDatabase;
    // Without them the codes are numbered as before, unguarded against a second program.
    erp_objects_ready_ = kndb::missingObjects(erp, {QStringLiteral("procedure pelates_kvdikos_take")}).isEmpty();
    posting_marks_ = erp_objects_ready_
                     && erp.selectValue(QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name "
                                                       "= 'pvlhseis_sxetika' and rdb$field_name = 'posting'"))
                                .toInt()
                            > 0;
    erp_objects_lasting_ = !passing;
    // Once per reason, not once per try.
    if (why == erp_objects_error_)
        return;
    erp_objects_error_ = why;
    if (passing || !erp_objects_ready_ || posting_marks_) {
        if (dm.LogDisk)
            dm.LogDisk->Log(dm.user_ + QStringLiteral("|ERP database: the connector's tables could not be made: ")
                            + why.simplified());
        return;
    }
    // Holding every order until someone changes the rights would keep them all from the kitchen: they are
    // posted as before, and only an answer lost after a commit can post one twice.
    const QString text =
        QStringLiteral("The connector cannot add its column \"posting\" to the ERP table \"pvlhseis_sxetika\" (%1).\n"
                       "Orders are posted without it: an order whose posting loses the ERP's answer after the commit "
                       "may be posted a second time.\n"
                       "An administrator of the ERP database (its owner or SYSDBA) can add it with:\n%2\n"
                       "The connector adds it by itself at its next start when its user %3 has the right to alter "
                       "that table.")
            .arg(why.simplified(), QStringLiteral("alter table \"pvlhseis_sxetika\" add \"posting\" varchar(64) character set utf8;"),
                 dm.EDatabase->username());
    if (dm.LogDisk)
        dm.LogDisk->Log(dm.user_ + QStringLiteral("|ERP database: ") + text.simplified());
    dbsp_windows::box(dbsp_windows::box_kind::warning, text);
}

result order_posting::add_sale(Tdbs& dm, const posting_settings& settings, const staging_db& st,
                               const posting_hooks& hooks)
{
    // A message box of an error handler lets the timers and the lists run: no posting inside a posting.
    const reentry_guard guard(running_);
    if (!guard)
        return {};
    try {
        return post_first(dm, settings, st, hooks);
    } catch (const kndb::DbError& e) {
        if (!e.isLostConnection())
            throw;
        // Lost before anything was written (the checks, the plan): the objects are looked for again then.
        erp_objects_for_.clear();
        result r;
        r.what = outcome::erp_unreachable;
        r.reason = e.message();
        return r;
    }
}

result order_posting::post_first(Tdbs& dm, const posting_settings& settings, const staging_db& st,
                                 const posting_hooks& hooks)
{
    result r;
    kndb::Query& orders = *st.orders;
    if (!orders.active() || orders.isEmpty() || settings.stores.isEmpty())
        return r;

    // Notes of orders that left the staging tables go with them.
    QList<qint64> present;
    for (orders.first(); !orders.eof(); orders.next())
        present << orders.fieldByName(QStringLiteral("aa")).asLargeInt();
    for (auto it = notes_.begin(); it != notes_.end();)
        it = present.contains(it.key()) ? std::next(it) : notes_.erase(it);

    // The plan reads the ERP: from the file its path names, with the connector's objects in it.
    orders.first();
    if (!erp_file_checked(dm, r, orders.fieldByName(QStringLiteral("aa")).asLargeInt()))
        return r;
    ensure_erp_objects(dm);
    dm.ensure_pelates_trigrams();

    if (dm.eidhpar->active())
        dm.eidhpar->refresh();

    std::optional<sale_plan> plan;
    for (orders.first(); !orders.eof(); orders.next()) {
        const qint64 aa = orders.fieldByName(QStringLiteral("aa")).asLargeInt();
        const store_choice choice = choose_store(settings, text_of(orders, "shopid"));
        if (choice.changed) {
            orders.edit();
            orders.fieldByName(QStringLiteral("shopid")).setAsString(choice.shop_id);
            orders.post();
        }
        if (choice.state != store_state::chosen) {
            // It waits for its store (chosen in the store panel); the orders behind it go on.
            notes_[aa] = QStringLiteral("the order has no store: click it in the list and choose its store");
            if (r.what == outcome::nothing) {
                r.what = outcome::waiting_for_store;
                r.order_aa = aa;
            }
            continue;
        }
        sale_plan p;
        p.order = read_order(orders);
        const QString reason = make_plan(dm, settings, st, column_sizes_, p);
        if (!reason.isEmpty()) {
            notes_[aa] = reason;
            continue;
        }
        plan = std::move(p);
        break;
    }
    if (!plan)
        return r;
    r = result();
    // Without the name of the staged order in its row, a posting whose commit's answer is lost would be
    // posted again at the next try: the order waits until the column can be added.
    if (erp_objects_ready_ && !posting_marks_ && !erp_objects_lasting_) {
        r.order_aa = plan->order.aa;
        r.what = outcome::busy;
        r.reason = notes_[r.order_aa] =
            QStringLiteral("busy: the connector cannot add its column \"posting\" to the ERP table \"pvlhseis_sxetika\" "
                           "yet (%1); the order waits so that it is not posted twice")
                .arg(erp_objects_error_.simplified());
        return r;
    }
    step(hooks, "plan");

    const qint64 aa = plan->order.aa;
    r.order_aa = aa;
    if (hooks.started)
        hooks.started();
    auto ended = [&](bool resume) {
        if (hooks.ended)
            hooks.ended(resume);
    };

    written w;
    kndb::Connection& erp = *dm.EDatabase;
    try {
        // Datasets that would otherwise keep every row posted during the run.
        if (!dm.grammes->updatesPending())
            reopen(dm.grammes);
        if (!dm.pelates->updatesPending() && dm.pelates->active())
            reopen(dm.pelates);
        step(hooks, "datasets");
        // A row that another program holds is not an error to end the program for: the posting rolls back
        // and tries again later. Every other error goes to the data module's handler as before.
        const kndb::ConflictsToCaller conflicts(erp);
        kndb::Transaction tx(erp);
        // The order is this connector's to post until the commit: another connector posting it now waits,
        // and one that was given the same printout does not post it again.
        QString posting;
        if (erp_objects_ready_) {
            const QString fingerprint = fingerprint_of(plan->order);
            posting = posting_of(dm, staging_made(st), aa);
            const order_claim claim = claim_order(dm, plan->doc_id, plan->sxetika, fingerprint);
            if (!claim.taken) {
                tx.rollback();
                notes_[aa] = QStringLiteral("busy: another connector is posting this order now; tried again later");
                r.what = outcome::busy;
                r.reason = notes_[aa];
                ended(true);
                return r;
            }
            if (claim.old_fingerprint == fingerprint && !claim.old_connector.isEmpty()
                && claim.old_connector != connector_name(dm)) {
                tx.rollback();
                remove_staged(st, aa);
                notes_.remove(aa);
                r.what = outcome::posted_elsewhere;
                r.reason = claim.old_connector;
                r.order = plan->order.delivery_sid + QLatin1Char(' ') + plan->order.id.toString();
                ended(true);
                rerun(st.orders);
                rerun(st.addons);
                rerun(st.order_lines);
                return r;
            }
            // This staged order's own posting committed, its answer lost on the way (the connection failed):
            // it is posted, and its customer and sale are not written again.
            qint64 customer = 0;
            const std::optional<qint64> sale =
                posting_marks_ && mark_posting(dm, plan->doc_id, plan->sxetika, posting) == posting
                    ? order_sale(dm, *plan, customer)
                    : std::nullopt;
            if (sale) {
                tx.rollback();
                w.sale = *sale;
                w.customer = customer;
                r.committed_before = true;
                r.order = plan->order.delivery_sid + QLatin1Char(' ') + plan->order.id.toString();
            }
        }
        if (!r.committed_before) {
            w = write_plan(dm, settings, *plan, hooks, erp_objects_ready_);
            tx.commit();
        }
        step(hooks, "commit");
    } catch (const kndb::DbError& e) {
        quiet_rollback(erp);
        restore_datasets(dm);
        if (e.isLostConnection()) {
            // Nothing of it reached the ERP (or, when only the commit's answer was lost, the sale is found
            // as the earlier one of its order at the next posting): the order waits for the ERP.
            r.what = outcome::erp_unreachable;
            r.reason = e.message();
            ended(true);
            return r;
        }
        if (e.isUpdateConflict()) {
            notes_[aa] = QStringLiteral("busy: another program holds a row the posting needs; tried again later: ") + e.message();
            r.what = outcome::busy;
            r.reason = e.message();
            ended(true);
            return r;
        }
        notes_[aa] = e.message();
        ended(false);
        throw;
    } catch (const kndb::SilentAbort&) {
        quiet_rollback(erp);
        restore_datasets(dm);
        notes_[aa] = QStringLiteral("cancelled");
        ended(false);
        throw;
    } catch (const std::exception& e) {
        quiet_rollback(erp);
        restore_datasets(dm);
        notes_[aa] = QString::fromUtf8(e.what());
        ended(false);
        throw;
    }

    // The sale is in the ERP: only now does the staged order go.
    try {
        remove_staged(st, aa);
        step(hooks, "staging");
    } catch (const std::exception& e) {
        notes_[aa] = QStringLiteral("posted as sale %1, but the staged order could not be removed: %2")
                         .arg(w.sale)
                         .arg(QString::fromUtf8(e.what()));
        ended(false);
        throw;
    }
    notes_.remove(aa);
    ended(true);
    rerun(st.orders);
    rerun(st.addons);
    rerun(st.order_lines);
    step(hooks, "lists");

    r.what = outcome::posted;
    r.sale_aa = w.sale;
    r.customer_aa = w.customer;
    r.updated = w.updated;
    return r;
}

} // namespace posting
