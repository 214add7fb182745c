#pragma once
// Formulas and statements behind the data module's data services: document lines and their movement rows,
// history and small helpers, customer balances and statements, the analysis datasets, period presets. Plain
// functions over record views (dbsp_calc.h), so that they run the same on a dataset row and on a map of
// values; the handlers of Tdbs (dbsp_lines.cpp, dbsp_history.cpp, dbsp_balances.cpp, dbsp_analysis.cpp,
// dbsp_presets.cpp) call them. Statements carry every value as a bound parameter.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dbcalc {

// ---- a fast view of a dataset's active row --------------------------------------------------------------------
// The same as dataset_record, with each field found once per opening of the dataset: handlers that run for
// every row read keep one of these. Names are literals or strings that own their text (no raw data).
class fast_record : public record {
public:
    explicit fast_record(kndb::Dataset& ds);
    QVariant value(const QString& field) const override { return get(field).value(); }
    void set(const QString& field, const QVariant& v) override { get(field).setValue(v); }
    QString text(const QString& field) const override { return get(field).asString(); }
    kndb::Field& get(const QString& field) const;   // throws the layer's field-not-found error
    kndb::Dataset& dataset() const { return ds_; }

    struct cache;

private:
    kndb::Dataset& ds_;
    std::shared_ptr<cache> cache_;
};

// A view of a dataset's active row that reads a field the row lacks as empty: the analysis datasets get their
// statements from the ERP's screens, which do not all select the same columns.
class loose_record : public record {
public:
    explicit loose_record(kndb::Dataset& ds) : ds_(ds) {}
    QVariant value(const QString& field) const override;
    void set(const QString& field, const QVariant& v) override;
    QString text(const QString& field) const override;
    bool has(const QString& field) const { return ds_.findField(field) != nullptr; }
    bool calculated(const QString& field) const;
    bool visible(const QString& field) const;

private:
    kndb::Dataset& ds_;
};

// Whole days between two local date-times as the calendar and the clock read them (a change of the clock
// makes no day shorter), the absolute difference truncated; none when either is not a date.
std::optional<qint64> days_between(const QDateTime& a, const QDateTime& b);

// ---- document lines -------------------------------------------------------------------------------------------------
inline constexpr keimena::res new_line_mark{"new_line_mark", "ΝΓ"};

// The document's movement kind and date (line "Aapar"); the item's details with its custom columns (the keys
// of apouhkh_pedia that name a column of the item, 1 to 50); the line's movement row with its two unit names
// (as "Monades" and "Monades_1").
statement line_document_sql(const QVariant& aapar);
statement line_item_sql(const QVariant& eidos, const QList<int>& custom_keys);
statement line_movement_sql(const QVariant& grammh);

// "kinhsh_", "hmeromhnia" from the document's row.
void line_document(record& line, const record& doc);
// The item's notes, prices, code, picture, availability, subcategory and category names and VAT rate; then
// "custom" + key for every key in order. A key without its field on the line stops with the field error.
void line_item(record& line, const record& item, const QList<int>& custom_keys);
// The picture address of an item's "Fvtografia": its part before the first ",", when it is a web address.
QString web_picture(const QString& fvtografia);
// The movement row's values onto the line, its two unit names given, and the second and third quantities.
void line_movement(record& line, const record& mov, const QVariant& unit1, const QVariant& unit2, int keepmunit);
// "ogkos_pos", "embado_pos", "baros_pos", "ajia_pos" from the line's movement values ("ogkos_" ...), 0 when the
// line has no movement row.
void line_totals(record& line, bool movement = true);
// "aa_": the record number, or the new-line mark for a line with none.
void line_position(record& line, int recno);
// Values with VAT and discount by the document type's price display (0: none; 3: the VAT alone).
void line_values(record& line, int emf_timvn);

// The movement rows' own quantities and totals for the current line's quantity.
void movement_calc(record& mov, double line_quantity, int keepmunit);

// The VAT rate as the lines show it: rounded to `decimals`, after the VAT row's title when one is given.
QString vat_shown(double rate, int decimals, const QString& title);
// A typed rate made into the label it is looked up by: "," as ".", "%" at the end.
QString vat_typed_label(const QString& typed);
// A VAT row's label as the database writes it: title, a blank, the rate rounded to `decimals` and "%", or the
// rounded rate and "%" for a row without title.
QString vat_row_label(double rate, const QVariant& title, int decimals);
// Label comparison as the database makes it: trailing blanks do not count.
bool labels_equal(const QString& a, const QString& b);
statement vat_labels_sql();
// The expiry is shown as the document type's empty-expiry text: on or before 1 January 2000 00:00.
bool expiry_is_empty(const QDateTime& lhjh);

// ---- history and small helpers ----------------------------------------------------------------------------------
inline constexpr keimena::res history_eshop{"history_eshop", "Από e-shop"};
inline constexpr keimena::res history_sync{"history_sync", "Από συγχρονισμό"};

// The address with r=<random> before its first "key=" (unchanged without one).
QString random_key_url(const QString& url, const QString& random);
// The address with the value of every "key" parameter left out, for the log.
QString without_key_value(const QString& url);
// The file name, under the pictures folder, of a picture address; empty when it names no picture.
QString picture_file_name(const QString& photo);
// The short form of a document-type title.
QString short_title(const QString& eis);
statement seat_codes_sql();
statement seat_customers_sql();

// ---- balances and statements ------------------------------------------------------------------------------------
struct balance_query {
    QString database;          // the connection's database, named in the statement's first comment line
    QDateTime from, to;        // counted documents are dated from..to inclusive; invalid: none
    qint64 skip_document = -1; // a document key left out when 0 or more
    bool all = false;
    qint64 customer = 0;
};
statement balance_sql(const balance_query& q);
// Debit, credit, running balance and age of a statement row with record number `recno` (of `rows`).
void px_calc(record& r, int recno, int rows, const std::vector<double>& prv_ypoloipo,
             const std::vector<bool>& main_ageing, const QDateTime& now);
// The age shown without its sign.
QString age_shown(const QString& text);

// ---- analysis datasets --------------------------------------------------------------------------------------------
inline constexpr keimena::res yes_text{"yes_text", "Ναι"};
inline constexpr keimena::res no_text{"no_text", "Όχι"};
inline constexpr keimena::res head_customer{"head_customer", "Κεντρικό"};
inline constexpr keimena::res branch_customer{"branch_customer", "Επαφή/Υποκατάστημα"};
inline constexpr keimena::res recurrence_custom{"recurrence_custom", "προσαρμοσμένη"};
inline constexpr keimena::res delivery_day{"delivery_day", "ημέρα παράδοσης"};
inline constexpr keimena::res document_day{"document_day", "ημέρα παραστατικού"};
// Label "|" rule, one entry a line (carriage returns between them).
inline constexpr keimena::res recurrence_list{
    "recurrence_list",
    "ποτέ|\r"
    "κάθε μέρα|RRULE:FREQ=DAILY\r"
    "κάθε εβδομάδα|RRULE:FREQ=WEEKLY\r"
    "κάθε δεκαήμερο|RRULE:FREQ=DAILY;INTERVAL=10\r"
    "κάθε δεκαπενθήμερο|RRULE:FREQ=DAILY;INTERVAL=15\r"
    "κάθε μήνα|RRULE:FREQ=MONTHLY\r"
    "κάθε δίμηνο|RRULE:FREQ=MONTHLY;INTERVAL=2\r"
    "κάθε τρίμηνο|RRULE:FREQ=MONTHLY;INTERVAL=3\r"
    "κάθε τετράμηνο|RRULE:FREQ=MONTHLY;INTERVAL=4\r"
    "κάθε εξάμηνο|RRULE:FREQ=MONTHLY;INTERVAL=6\r"
    "κάθε έτος|RRULE:FREQ=YEARLY\r"
    "κάθε διετία|RRULE:FREQ=YEARLY;INTERVAL=2"};

struct recurrence { QString label, rule; };
QList<recurrence> recurrences();
// "ποτέ" for no rule, the label of the first entry with exactly this rule, else "προσαρμοσμένη".
QString recurrence_label(const QString& rule);
// "Όχι" for a blank value, "Ναι" otherwise.
QString yes_no(bool blank);

struct item_analysis_switches {
    bool mesh_a_calculated = true;      // the form's "mesh_a", not a column of the statement
    bool diauesimothta_calculated = false;
    bool shmeivseis_visible = true;
    bool based_avg_purchase = false;
    int bash_synolvn = 0;
    bool ekptvseisok = false;
};
void an_apouhkhs_calc(record& r, const item_analysis_switches& s);
// "neaepvnymia_", "ageing"; "scheduleid_" from the reminder appointment (none: no reminder or none found).
void summ_calc(record& r, const QDateTime& now, const record* appointment);
statement appointment_sql(const QVariant& aa);
void alpha_calc(record& r);
QString week_line(const QString& onomatepvnymo, const QString& sxolio);
void times_calc(record& r);
void biblio_calc(record& r);
void an_pelatwn_calc(record& r);
void seiriakoi_par_calc(record& r);

// ---- period presets ------------------------------------------------------------------------------------------------
// From and to of preset `index` with today `today` and the first sale `first`; from stays `from` (and first is
// not used) where the preset leaves it.
std::pair<QDate, QDate> preset_dates(int index, const QDate& today, const QDate& first, const QDate& from);

} // namespace dbcalc

// The data module's fast views, one per dataset whose handler runs for every row.
struct Tdbs::services_cache {
    std::vector<std::unique_ptr<dbcalc::fast_record>> views;
    dbcalc::fast_record& view(kndb::Dataset& ds)
    {
        for (const auto& v : views)
            if (&v->dataset() == &ds)
                return *v;
        views.push_back(std::make_unique<dbcalc::fast_record>(ds));
        return *views.back();
    }
};

