#pragma once
// The print tick's work on the ERP, without a window: the newest pending document read from the pending list,
// its lines claimed for this desk, the claimed lines routed and each station's ticket made (text, template rows
// and document row), ready to be kept in the ticket store and printed.
#include "desk/core/routing.h"
#include "desk/core/ticket_store.h"

#include <QList>
#include <QSet>
#include <functional>
#include <vector>

namespace kndb {
class Connection;
class Dataset;
}

namespace desk {

// The pending list's document at its current row: its key and its lines, in their order. The dataset is left on
// the row after the document's last line.
struct pending_document {
    qint64 aapar = 0;
    QList<document_line> lines;
};
pending_document read_document(kndb::Dataset& pending);

// Claims the lines for this desk in the connection's held transaction, one conditional update a line: the keys
// whose update changed the row. A line another desk printed meanwhile is not among them; a line another
// transaction holds raises the update conflict (the caller rolls back and the document waits).
QSet<qint64> claim_lines(kndb::Connection& erp, const QList<qint64>& keys);

// Whether any of these lines is still pending in the ERP.
bool any_pending(kndb::Connection& erp, const QList<qint64>& keys);

// A claim's record in the ERP ("grammes_krathseis"), written in the claim's transaction: a desk that died before it
// knew whether its claim committed learns it from the record, since the lines' print flag cannot say whose claim
// marked them. A record goes once its claim's tickets are kept as ready, or after `claim_record_days` days.
constexpr int claim_record_days = 30;
// A new claim's id: 128 random bits as 32 hexadecimal digits.
QString new_claim_id();
// Makes the claims' table in an ERP database that lacks it: what was made ("table grammes_krathseis"), empty when
// nothing was. Errors are thrown.
QStringList ensure_claim_table(kndb::Connection& erp);
// The claim's record, in the transaction the connection holds.
void record_claim(kndb::Connection& erp, const QString& claim);
// Whether the claim of a kept ticket whose writer is gone committed: its record says so. An entry without a claim
// id (kept by an earlier version, or while the ERP had no claims' table: `records` false) and one older than a
// record may live are settled by their lines: none pending, committed. Throws when the ERP cannot answer, and
// a conflict while a transaction still holds the lines (a commit the server has not finished may yet commit them).
bool claim_committed(kndb::Connection& erp, const pending_ticket& t, bool records, const QDateTime& now);
// Removes these claims' records, each once removed taken off the list; throws when the ERP cannot do it.
void forget_claims(kndb::Connection& erp, QStringList& claims);
// Removes the records older than `claim_record_days` days (a crash left them): how many.
int age_out_claims(kndb::Connection& erp);

// What the tickets read of the document's row of its last routed line.
struct document_row {
    ticket_header header;
    QVariantMap template_row;        // the template's document row, without the station's own fields
};
// `city` gives the city's name of a "Polh" key, `display_name` the customer's name of "Epvnymia", "Onoma",
// "Epiueto". The pending list is positioned on the row of `line`; false when no row has that key.
bool read_document_row(kndb::Dataset& pending, qint64 line, const std::function<QString(const QString&)>& city,
                       const std::function<QString(const QString&, const QString&, const QString&)>& display_name,
                       document_row& out);

// Every station's ticket of the routed document, composed, with the template's rows: one per station in
// ascending key order, `copies` 1 at least.
std::vector<pending_ticket> make_tickets(const pending_document& doc, const document_routing& route,
                                         const document_row& row, const ticket_settings& layout,
                                         bool from_template, const QDateTime& now);

} // namespace desk
