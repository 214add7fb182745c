/*
 * Carries one pending document from the pending list to its tickets. read_document gathers the
 * document's consecutive rows, claim_lines marks those lines printed where they are still pending,
 * read_document_row reads the header fields, and make_tickets builds one ticket per station from
 * the routing. A claim can also write a record in "grammes_krathseis" within its own transaction.
 * Later, claim_committed decides from that record or from the lines' print flag whether a kept
 * ticket's claim committed, after lines_not_held has checked that no transaction still locks the
 * lines. forget_claims and age_out_claims remove the records.
 */
#include "desk/core/print_flow.h"

#include "desk/core/desk_sql.h"
#include "desk/core/ticket.h"

#include "common/qvmtools_text.h"
#include "platform/db/db.h"
#include "platform/db/script_objects.h"

#include <QRandomGenerator>

// Gives the claims' table script that ensure_claim_table passes to kndb::ensureObjects.
const char* grammes_krathseis_sql();

namespace desk {
namespace {

QString text_of(kndb::Dataset& ds, const char* field) { return ds.fieldByName(QLatin1String(field)).asString(); }

} // namespace

pending_document read_document(kndb::Dataset& pending)
{
    pending_document doc;
    // An inactive list, or one past its last row, gives aapar 0 and no lines, and the dataset is
    // not moved.
    if (!pending.active() || pending.eof())
        return doc;
    const QString aapar = text_of(pending, "Aapar");
    doc.aapar = aapar.toLongLong();
    // A row with an empty document key gives no lines and leaves the dataset where it was.
    if (aapar.isEmpty())
        return doc;
    // Lines are taken while consecutive rows share the same key text, so the list must hold each
    // document's rows together, as its ordering by document key within date and number does; the
    // first row of another document stops the loop.
    for (; !pending.eof() && text_of(pending, "Aapar") == aapar; pending.next()) {
        document_line d;
        ticket_line& l = d.ticket;
        l.aa = pending.fieldByName(QStringLiteral("Aa")).asLargeInt();
        // A unit key at or above addon_unit_from marks an add-on line.
        l.addon = pending.fieldByName(QStringLiteral("Monada")).asInteger() >= addon_unit_from;
        l.posothta = pending.fieldByName(QStringLiteral("Posothta")).asFloat();
        l.timh = pending.fieldByName(QStringLiteral("Timh")).asFloat();
        l.perigrafh = text_of(pending, "Perigrafh");
        l.omada = text_of(pending, "Omada");
        l.kpelath = text_of(pending, "kpelath");
        l.seira = text_of(pending, "Seira");
        l.ariumospar = text_of(pending, "Ariumospar");
        d.parastatiko = pending.fieldByName(QStringLiteral("Parastatiko")).asLargeInt();
        d.eidos = pending.fieldByName(QStringLiteral("Eidos")).asLargeInt();
        d.monadat = text_of(pending, "monadat");
        d.titlosparastatikou = text_of(pending, "titlosparastatikou");
        doc.lines << d;
    }
    return doc;
}

QSet<qint64> claim_lines(kndb::Connection& erp, const QList<qint64>& keys)
{
    QSet<qint64> claimed;
    const QString sql = claim_line_sql();
    // One update per key, in the caller's transaction. A key is claimed when its update changed a
    // row, so a key given twice is claimed only once, because the second update finds the line
    // already printed.
    for (const qint64 key : keys)
        if (erp.execSQL(sql, {{QStringLiteral("aa"), key}}) > 0)
            claimed.insert(key);
    return claimed;
}

bool any_pending(kndb::Connection& erp, const QList<qint64>& keys)
{
    // No keys means nothing is pending, and no statement with an empty in-list is sent.
    if (keys.isEmpty())
        return false;
    return erp.selectValue(pending_count_sql(keys.size()), key_params(keys)).toLongLong() > 0;
}

namespace {

bool claim_recorded(kndb::Connection& erp, const QString& claim)
{
    return erp.selectValue(claim_recorded_sql(), {{QStringLiteral("claim"), claim}}).toLongLong() > 0;
}

} // namespace

QString new_claim_id()
{
    quint64 bits[2];
    // The system generator draws from the operating system's random source.
    QRandomGenerator::system()->fillRange(bits);
    // Each half becomes 16 zero-padded hexadecimal digits: 0x1f gives "000000000000001f".
    return QString::number(bits[0], 16).rightJustified(16, QLatin1Char('0')) +
           QString::number(bits[1], 16).rightJustified(16, QLatin1Char('0'));
}

QStringList ensure_claim_table(kndb::Connection& erp)
{
    return kndb::ensureObjects(erp, QString::fromUtf8(grammes_krathseis_sql()));
}

void record_claim(kndb::Connection& erp, const QString& claim)
{
    erp.execSQL(record_claim_sql(), {{QStringLiteral("claim"), claim}});
}

namespace {

// Throws a conflict while a transaction still holds one of the lines: a claim whose commit the server has not
// finished (its desk lost the connection as it sent it) may yet commit, and shows neither its record nor its marks.
void lines_not_held(kndb::Connection& erp, const QList<qint64>& keys)
{
    // Each lock is taken in this separate transaction and released by the rollback straight away;
    // the lines are never changed here.
    kndb::Transaction tx(erp);
    for (const qint64 key : keys)
        erp.selectValue(QStringLiteral(R"sql(select "Aa" from "grammes" where "Aa" = :aa with lock)sql"),
                        {{QStringLiteral("aa"), key}});
    tx.rollback();
}

} // namespace

bool claim_committed(kndb::Connection& erp, const pending_ticket& t, bool records, const QDateTime& now)
{
    // Without records, only the lines can answer. If none is pending, some claim committed them;
    // otherwise the lock check throws if a transaction still holds them, and false means they are
    // still free to claim.
    if (!records || t.claim.isEmpty()) {
        if (!any_pending(erp, t.lines))
            return true;
        lines_not_held(erp, t.lines);
        return false;
    }
    // A record means the claim committed, because it was written in the claim's own transaction.
    if (claim_recorded(erp, t.claim))
        return true;
    // Throws while a transaction still holds a line; once past this, any claim that was in flight
    // has either committed or rolled back, so the record check is repeated.
    lines_not_held(erp, t.lines);
    // Committed meanwhile.
    if (claim_recorded(erp, t.claim))
        return true;
    // No record: the claim did not commit, unless the entry is older than a record may live (a day less, for the
    // clocks of the desk and of the ERP's server).
    const bool outlived = !t.written.isValid() || t.written.addDays(claim_record_days - 1) < now;
    // An outlived entry's record may already have been aged out, so it is settled like an entry
    // without records: committed only when none of its lines is pending.
    return outlived && !any_pending(erp, t.lines);
}

void forget_claims(kndb::Connection& erp, QStringList& claims)
{
    const QString sql = forget_claim_sql();
    // A claim leaves the list only after its delete has returned, so on a throw the list still
    // holds the claim that failed and every claim after it, ready for another try.
    while (!claims.isEmpty()) {
        erp.execSQL(sql, {{QStringLiteral("claim"), claims.front()}});
        claims.removeFirst();
    }
}

int age_out_claims(kndb::Connection& erp) { return erp.execSQL(age_out_claims_sql(), {{QStringLiteral("days"), claim_record_days}}); }

bool read_document_row(kndb::Dataset& pending, qint64 line, const std::function<QString(const QString&)>& city,
                       const std::function<QString(const QString&, const QString&, const QString&)>& display_name,
                       document_row& out)
{
    // A negative key fails without moving the dataset; otherwise locate both checks for the row
    // and positions the dataset on it.
    if (line < 0 || !pending.locate(QStringLiteral("Aa"), line))
        return false;
    ticket_header& h = out.header;
    h.comment = text_of(pending, "Sxolio");
    h.thlefvno = text_of(pending, "Thlefvno");
    h.kinhto = text_of(pending, "Kinhto");
    h.email = text_of(pending, "Email");
    // The two numbers are joined with a space even when one of them is blank.
    h.phones = h.thlefvno + QLatin1Char(' ') + h.kinhto;
    h.address = text_of(pending, "Dieyuynsh") + QLatin1Char(' ') + text_of(pending, "Perioxh");
    const QString polh = text_of(pending, "Polh");
    // A blank city key skips the lookup and leaves the city empty.
    h.city = is_blank(polh) ? QString() : city(polh);
    h.floor = floor_line(text_of(pending, "Tk"), text_of(pending, "Tu"));
    h.user = text_of(pending, "xrhsths");
    const QString name = display_name(text_of(pending, "Epvnymia"), text_of(pending, "Onoma"), text_of(pending, "Epiueto"));
    h.customer_line = text_of(pending, "kpelath") + QLatin1Char(' ') + name;
    const QDateTime date = pending.fieldByName(QStringLiteral("Hmeromhnia")).asDateTime();
    h.document_code = document_code(text_of(pending, "Ariumospar"), text_of(pending, "Parastatiko"), date);

    // The template's document row repeats the header values under the template's field names;
    // make_tickets adds the document title, doc_id and the station's own fields.
    QVariantMap& m = out.template_row;
    m[QStringLiteral("barcode")] = h.document_code;
    m[QStringLiteral("notes")] = h.comment;
    m[QStringLiteral("phones")] = h.phones;
    m[QStringLiteral("address")] = h.address;
    m[QStringLiteral("zip")] = text_of(pending, "Tk");
    m[QStringLiteral("user")] = h.user;
    m[QStringLiteral("cust_id")] = text_of(pending, "kpelath");
    m[QStringLiteral("related")] = text_of(pending, "Sxetika");
    m[QStringLiteral("name")] = name;
    m[QStringLiteral("city")] = h.city;
    m[QStringLiteral("floor")] = h.floor;
    m[QStringLiteral("date")] = date;
    return true;
}

std::vector<pending_ticket> make_tickets(const pending_document& doc, const document_routing& route,
                                         const document_row& row, const ticket_settings& layout,
                                         bool from_template, const QDateTime& now)
{
    std::vector<pending_ticket> out;
    ticket_header h = row.header;
    // The document's order number and last digits are used only when customer orders are on and at
    // least one line was routed.
    if (layout.paraggeliapelath && route.last_routed >= 0) {
        h.seiraaapar = route.seiraaapar;
        h.last_digits = route.last_digits;
    }
    // Every routed line writes the same document values; the last one stands.
    QVariantMap document = row.template_row;
    for (const routed_line& r : route.routed) {
        const document_line& d = doc.lines[r.line];
        document[QStringLiteral("document")] = d.titlosparastatikou;
        // doc_id joins series and number with no separator: "A" and "123" give "A123".
        document[QStringLiteral("doc_id")] = d.ticket.seira + d.ticket.ariumospar;
    }
    // Stations are taken in the routing's key order, and a station with no lines gets no ticket.
    for (const auto& [station, st] : route.stations) {
        if (st.lines.empty())
            continue;
        pending_ticket t;
        t.document = doc.aapar;
        t.station = station;
        t.title = st.title;
        t.printer = st.printer;
        // A copy count of 0 or less still prints once.
        t.copies_left = st.copies > 1 ? st.copies : 1;
        t.from_template = from_template;
        t.text = st.lines;
        // compose_ticket turns the station's lines into the finished text in place. It receives
        // only the station's barcode flag, while the ticket's barcode below also requires customer
        // orders to be on.
        compose_ticket(t.text, layout, h, st.title, st.synposot, st.synolo, st.barcode == 1, now);
        t.barcode = st.barcode == 1 && layout.paraggeliapelath;
        t.framed_digits = layout.last_digits_in_frame;
        t.document_code = h.document_code;
        for (const routed_line& r : route.routed) {
            if (r.station != station)
                continue;
            const document_line& d = doc.lines[r.line];
            const ticket_line& l = d.ticket;
            // A line key appears only once in the ticket, even if the line was routed to this
            // station more than once.
            if (!t.lines.contains(l.aa))
                t.lines << l.aa;
            if (!from_template)
                continue;
            QVariantMap v;
            v[QStringLiteral("description")] = l.perigrafh;
            v[QStringLiteral("printer")] = station;
            v[QStringLiteral("price")] = l.timh;
            // A line with a price of 0 shows no quantity.
            v[QStringLiteral("quantity")] = l.timh == 0 ? QVariant() : QVariant(l.posothta);
            // An add-on line has no subcategory unless the layout asks for add-ons' products.
            v[QStringLiteral("subcategory")] = !l.addon || layout.addons_product ? QVariant(l.omada) : QVariant();
            v[QStringLiteral("measurement")] = d.monadat;
            v[QStringLiteral("addon")] = l.addon ? 1 : 0;
            t.rows << v;
        }
        if (from_template) {
            // Template tickets also get the variables and the document row, with this station's
            // title and barcode flag added.
            t.variables = template_variables(layout, h, st.synposot, st.synolo);
            t.header = document;
            t.header[QStringLiteral("area")] = st.title;
            t.header[QStringLiteral("barcodevisible")] = st.barcode;
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace desk
