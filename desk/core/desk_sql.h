#pragma once
// The statements of the desk: the pending-lines and printed-lines lists, the generator poll, the
// routing of one line to the print stations, and the print-flag updates.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace desk {

// The setting [dirarovuzur] parastatika read as a list of document-type keys: whole numbers separated
// by commas, blanks around them allowed ("5, 6" gives "5,6"). Empty when the text is not such a list
// (a blank text included); nothing else of the text ever reaches a statement.
std::optional<QString> parastatika_list(const QString& setting);

// The generator poll: the sales key generator's current value as "pvid".
QString generator_poll_sql();

// Who orders the lists' rows. Firebird sorts each listed line's whole record, every text at its declared
// width: most of a reload. The desk's datasets order the few rows in memory by the same keys instead.
enum class list_order { server, in_memory };

// The lists hold a document's lines together: two documents of one date-time and number (two document types,
// a printout's minute as the date) are told apart by their key, the newer first.
// The pending-lines statement as its 25 lines, for the document types of `types` (a list parastatika_list gave);
// without its last line, the order by, when the dataset orders the rows (in_memory). Its parameters, which
// list_params gives: :since, the start of the one-day window, and :t0, :t1... one per document type. The text
// depends only on how many types there are, so a connection keeps it prepared from one reload to the next.
QStringList pending_lines_sql(const QString& types, list_order order);
// The parameters of the pending-lines statement and of every statement made from it: the one-day window ending
// at `now` (to the second) and the document types of `types`.
QVariantMap list_params(const QDateTime& now, const QString& types);
// The statement's order by as a dataset's sort fields: the same keys, rows in the same order.
QString list_sort_fields();
// The pending condition of the statement and the printed condition that replaces it.
QString pending_condition();
QString printed_condition();
// The printed-lines statement made from the pending-lines statement's whole text.
QString printed_lines_sql(const QString& pending_text);

// The printed list as the window reads it: the rows of the printed-lines statement, in its order, with only the
// columns that the grid, its drawing and the reprint read (the tick reads it again for every document, and at
// a few thousand lines of the day most of that was the other columns).
QString printed_list_sql(const QStringList& pending_lines);

// A list's statement narrowed to one document's lines (parameter :aapar, the document's key): the same columns,
// conditions and one-day window, so that its rows are those the whole statement holds of that document.
QString document_rows_sql(const QString& list_sql);

// The routing statement of one main line: the stations whose rules take item :item of a document of type
// :doc_type, once each. One text for every line, so a connection's statement cache keeps it prepared.
QStringList routing_sql();
// Its parameters for one line.
QVariantMap routing_params(qint64 doc_type, qint64 item);

// Print-flag updates: one document's lines (parameter :aapar, the document's key) pending again (reprint),
// one document's lines printed, and every pending line of the whole table printed (the bulk marking).
QString reprint_sql();
QString printed_sql();

QString mark_all_printed_sql();
// One line claimed for this desk: printed, only where it is still pending, so that of two desks only the one whose
// update changed the row prints it (parameter :aa, the line's key).
QString claim_line_sql();
// How many of `count` lines are still pending (a claim that did not commit left them so); their keys are the
// parameters :k0, :k1... that key_params gives.
QString pending_count_sql(qsizetype count);
QVariantMap key_params(const QList<qint64>& keys);

// The claims' records (table "grammes_krathseis", parameter :claim, the claim's id): one written in the claim's
// transaction, whether one is there, one removed, and those older than :days days removed.
QString record_claim_sql();
QString claim_recorded_sql();
QString forget_claim_sql();
QString age_out_claims_sql();

// The highest station key.
QString max_station_sql();
// Every station's key.
QString station_keys_sql();

} // namespace desk
