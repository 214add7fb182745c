#pragma once
// The two order-printout parsers of the connector (the efood and the deliveras layout), as plain functions:
// each takes the printout's lines and gives back the lines as it normalised them and the staged order it
// found (one "orders" row, its "order_lines" rows, their "addons" rows). The main window calls them, keeps
// the copy under "logs/" and writes the rows into the staging tables with staging_inserts().
//
// Values are plain data: texts as printed (no quoting or escaping), amounts and quantities read as the
// services print them (a decimal comma), dates and times in the process's regional format (qvmformats.h), a
// null number as an invalid QVariant.
#include "connector/core/printout_text.h"
#include "common/qvmclock.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace printout {

// The texts of the window's payment id boxes `payment_cash`, `payment_card`, `payment_paypal`.
struct payment_ids {
    QString cash;
    QString card;
    QString paypal;
};

// One column of a staged row. The value has the column's type: QString for text columns (an empty text is
// an empty QString, not null), int for "id" and "optionvalue", double for "quantity" and "price", QDateTime
// (local time) for "dt_submit_date"; an invalid QVariant is null.
struct staged_value {
    QString column;
    QVariant value;
};
// The columns a parser set, in the order it first set them; a column set again keeps its place.
using staged_row = QList<staged_value>;

struct staged_line {
    staged_row row;           // "order_lines" without "id" and "orderid"
    QList<staged_row> addons; // its "addons" rows, without "orderid"
    // Line rows the parse started and dropped just before this one: each took a key all the same.
    int dropped_before = 0;
};

struct staged_order {
    staged_row row;           // "orders" without "aa"
    QList<staged_line> lines; // in the order the parser stored them
    // Line rows started and dropped after the last stored one (the row open when the parse ended).
    int dropped_after = 0;
    // Texts cut to their staging column: "table"."column", its length and the column's size.
    struct cut {
        QString table;
        QString column;
        qsizetype length;
        int size;
    };
    QList<cut> cuts;
};

struct parse_result {
    // The printout as the parser left it: the window's list shows these lines and a parser run after this
    // one on the same printout reads them. Set also when nothing was staged.
    QStringList lines;
    // True when `order` is to be staged; false when the printout gave no order (see `error`).
    bool staged = false;
    staged_order order;
    // Why nothing was staged; empty when `staged`.
    QString error;
};

// The efood layout: labels in Greek capitals, items closed by a line holding only an amount.
parse_result connector_efood(const QStringList& lines, const payment_ids& payments);
// The deliveras layout: values on labelled lines, items with modifiers and amount on one line. `today` is
// the date of "dt_submit_date" (the printout gives only the time).
parse_result connector_deliveras(const QStringList& lines, const payment_ids& payments,
                                 const QDate& today = qvmclock::today());

// Removes every CR and LF, turns each pair of blanks into one in one left-to-right pass, trims blanks and
// control characters at both ends.
QString trimreplace(const QString& eis);
// Greek capitals (greek_upper), Latin capitals that look Greek made Greek, trimmed.
QString force_greek(const QString& eis);

// A printout is printed and parsed only with some non-blank text and at least 10 lines.
bool printout_accepted(const QStringList& lines);
// The efood parser takes a printout whose text contains "food", "click" or "deliveras".
bool is_efood_printout(const QString& text);
// The deliveras parser takes one whose text, as the efood parser left it, contains "παραγγελίας:".
bool is_deliveras_printout(const QString& text);

// Whether the printout in this text is whole: the closing part of every order it begins is there, on whole lines
// (a last line without its line break may still be written). Only the layout counts, not whether the values
// read. The closing part is what the parser reads last: for efood the "######" line after the
// "=================" line (the bell and comments end there) and the date line before the last "ΠΑΡΑΓΓΕΛΙΑ:"
// line; for deliveras the "Σύνολο:" line with its amount, and the payment, on a "Πληρωμή:" line above it or a
// "Τρόπος πληρωμής:" line below it (the payment is read from the whole text).
bool printout_complete(const QString& text);

// Whether the regional format reads the dates and times as the services print them: the efood date day first
// ("15/03/2024 20:15", "16/3/24 21:05"), the deliveras time "13:05:30". When not, false and `why` says what it
// reads instead.
bool regional_format_reads_printouts(QString* why = nullptr);

// The copy of each parsed printout: program folder + "logs/" + "efood_" or "deliveras_" + the local time as
// yyyyMMdd_hhmm + ".txt"; when a copy of the same minute exists, "_1", "_2"... before ".txt": no copy is ever
// replaced.
enum class printout_kind { efood, deliveras };
QString copy_file_name(printout_kind kind, const QDateTime& now);
QString copy_path(const QString& program_folder, printout_kind kind, const QDateTime& now);
// Writes the copy in the encoding the printout file had, owner and group only. The folder "logs/" is not
// created: when it is missing the copy fails (false and a reason). `written` gets the copy's path.
bool save_copy(const QString& program_folder, printout_kind kind, const QStringList& lines,
               text_encoding encoding, const QDateTime& now, QString* error = nullptr, QString* written = nullptr);

// The value of a column of a staged row; an invalid QVariant when the column was not set.
QVariant value_of(const staged_row& row, const QString& column);
bool has_column(const staged_row& row, const QString& column);

// One row to insert: the table and its columns with their values, keys and links included.
struct staging_insert {
    QString table;
    staged_row values;
};
// Draws the next value of a generator ("gen_orders_id" or "gen_order_lines_id").
using key_source = std::function<qint64(const QString& generator)>;
// The rows of a staged order in the order they are written: the "orders" row with "aa" first, then each
// "order_lines" row ("id" first, then "orderid" = the order's "aa") followed by its "addons" rows ("orderid"
// = the line's "id"). Keys are drawn in the order the parse started its rows, one per "orders" and
// "order_lines" row, also for a dropped line row: its key is drawn and left unused, so keys have gaps.
QList<staging_insert> staging_inserts(const staged_order& order, const key_source& next_key);
// insert into "table" ("col", ...) values (:col, ...): the values go in as parameters, in column order.
QString insert_statement(const staging_insert& row);

} // namespace printout
