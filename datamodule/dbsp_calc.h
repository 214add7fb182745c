#pragma once
// Formulas behind the data module's calculated fields, the customer merge and the sale totals, as plain
// functions over a record view, so that they run the same on a dataset row and on a map of values. The
// data module's handlers (dbsp_calc.cpp, dbsp_merge.cpp) wrap a dataset row in `dataset_record` and call
// them; the statements are returned as text and bound parameters, never with values spliced in.
#include "platform/db/db.h"
#include "texts/keimena.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace dbcalc {

// ---- record views -----------------------------------------------------------------------------------
// Values by field name. An empty number reads as 0 (num), a null or all-blank value is blank.
class record {
public:
    virtual ~record() = default;
    virtual QVariant value(const QString& field) const = 0;
    virtual void set(const QString& field, const QVariant& v) = 0;
    virtual QString text(const QString& field) const;   // null: ""
    double num(const QString& field) const;             // null or blank: 0
    bool null(const QString& field) const;
    bool blank(const QString& field) const;             // null, or text made only of blanks
};

// Values in a map: the input fields and, after a formula ran, the fields it set.
class map_record : public record {
public:
    map_record() = default;
    explicit map_record(QVariantMap v) : values(std::move(v)) {}
    QVariant value(const QString& field) const override { return values.value(field); }
    void set(const QString& field, const QVariant& v) override { values.insert(field, v); }
    QVariantMap values;
};

// The active row of a dataset (the row being calculated inside a calculation handler). `extra` values
// are read before the dataset's own fields.
class dataset_record : public record {
public:
    explicit dataset_record(kndb::Dataset& ds) : ds_(ds) {}
    QVariant value(const QString& field) const override;
    void set(const QString& field, const QVariant& v) override;
    QString text(const QString& field) const override;
    QVariantMap extra;
private:
    kndb::Dataset& ds_;
};

// Every field of the active row of `ds`, as a map.
QVariantMap row_values(const kndb::Dataset& ds);

// A statement as lines and its bound parameters.
struct statement {
    QStringList lines;
    QVariantMap params;
    QString text() const { return lines.join(QStringLiteral("\r\n")); }
};
// Puts a statement into a query (its text replaced, parameters set).
void load(kndb::Query& q, const statement& s);

// ---- customer merge -----------------------------------------------------------------------------------
// "%" unless the first (at_start) or last character of `text` is a digit 0-9; "%" for an empty text.
QString digit_edge_wildcard(const QString& text, bool at_start);
// search_pattern(text) for a LIKE with escape character "!": the pattern's own wildcards stay, while
// "%", "_" and "!" that the text itself holds match literally. Empty when the text is too short.
QString literal_search_pattern(const QString& text);
// One "like" condition of the duplicate search: the column and its pattern's parameter.
struct like_condition {
    QString column;
    QString param;
};
// The duplicate search for kept customer K; none when K's surname and company name are both blank. Its
// "like" conditions are added to `conditions` when given.
std::optional<statement> merge_search(const record& K, const QString& sxesh_,
                                      std::vector<like_condition>* conditions = nullptr);
// The literal runs of a "like" pattern with escape character "!": the texts between its unescaped "%" and
// "_", escapes taken away.
QStringList like_literal_runs(const QString& pattern);
// The column number of the customers' trigram table ("pelates_trigrams"."col") of a "pelates" column; 0 for
// a column it does not keep.
int trigram_column(const QString& column);
// The duplicate search narrowed through the trigram table: only the customers whose rows hold every trigram
// (three characters, no blank) of the literal runs of its patterns, upper() applied as Firebird applies it,
// are compared; the search's own conditions still decide, so the rows are the same. None when no pattern
// of a kept column has such a trigram: the search is then run as it is.
// With `counts` (rows of the latest `trigram_sample` customers by "col|TRIGRAM"), only the rarest trigram of
// the columns that thin the candidates most is looked up, which reads far fewer rows for a few more
// candidates.
using trigram_counts = QHash<QString, int>;
inline constexpr int trigram_sample = 2000;
std::optional<statement> narrowed_search(const statement& search, const std::vector<like_condition>& conditions,
                                         const trigram_counts* counts = nullptr);
// The columns K takes from duplicate D (column → new value); empty when nothing changes.
QVariantMap merge_columns(const record& K, const record& D);
// D's code and names, as the history row and the log line record them.
QString merged_customer_text(const record& D);
// Points the documents of customer `from` at customer `to` through `column` ("Kvdikospelath",
// "Paradosh" or "assignor").
statement move_documents(const QString& column, const QVariant& to, const QVariant& from);
statement disable_customer(const QVariant& aa);

// ---- sale totals -----------------------------------------------------------------------------------------
// The statement that updates one sale's totals from its lines; parameters "proxvalue" (the sale's "Aa"),
// "proxparastatiko" (its document type) and "decimals" (the sums are rounded to so many decimals).
QStringList sale_totals_sql();

// ---- calculated fields -------------------------------------------------------------------------------------
// Names of the bits of "lhjeis" and "doc_line", most significant first, separated by carriage returns.
inline constexpr keimena::res lhjeis_names{
    "lhjeis_names",
    "Έναρξη\rΛήξη\rΘέση\rΜερίδα\rΣτίχος\rΑξία\rΌγκος\rΕμβαδό\rΒάρος\rΣύνολα ποσοτήτων\rΜονάδα μέτρησης 2\r"
    "Μονάδα μέτρησης 3"};
inline constexpr keimena::res doc_line_names{"doc_line_names", "Περιγραφής\rΑξίας\rΦΠΑ\rΣυρταριού"};

// The names (from a CR-separated list) of the set bits among the low `count` bits of `value`, most
// significant first, joined by ",".
QString bit_names(qint64 value, int count, const QString& names);
// phone + "," + mobile, or whichever is not blank.
QString phones(const QString& phone, const QString& mobile);
// The text as a URL component: UTF-8 bytes, unreserved characters kept, the rest as %XX.
QString url_component(const QString& text);
// The part of a typed code before its first "=".
QString code_part(const QString& typed);
// The rate stored for a typed VAT rate: the number itself, or, when a VAT row with that rate exists,
// the number plus the edited row's key / 10^13.
double unique_vat_rate(double typed, bool rate_exists, double own_key);
// The greatest display width seen so far.
int widest(int tag, const QString& text);

void pelates_calc(record& r);                 // "epvnymia_nea"
void names_calc(record& r, const QString& epv, const QString& ono, const QString& epi);  // "epvnymia_nea"
void pvlhseis_calc(record& r);                // display names and phones of the three parties
void apouhkh_calc(record& r);                 // prices with VAT, margin
void eidhpar_calc(record& r, const QString& names);   // "parastatiko_tameio", "lhjeis_"
void dikaivmata_calc(record& r, const QString& names); // "doc_line_"
void tameia_calc(record& r);                  // "set_"
void vordermain_calc(record& r);              // "address_encoded"
// Net and gross price of a price-list rule on an item (the item's "Lianikh", "Timh_s", "fpaT").
void ekptvseisgrammes_calc(record& rule, const record& item);
// Code, description, unit and prices of a related item.
void relatedproducts_calc(record& r, const record& item);
// The VAT rows whose rate equals `rate`; the item row of a related item.
statement vat_rows(double rate);
statement item_row(const QVariant& aa);

} // namespace dbcalc
