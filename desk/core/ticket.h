#pragma once
// The text of the desk's tickets, as plain functions: the line text of a document line, the wrapping of a text
// into a station's sheet, and the ticket layout around the item lines. A sheet is a list of lines; its first
// `big_lines` lines are printed at twice the ticket font's size (the framed last digits).
#include <QDateTime>
#include <QString>
#include <QList>
#include <QStringList>
#include <utility>

namespace desk {

// What the layout reads of the settings and of the ticket font's widths.
struct ticket_settings {
    bool paraggeliapelath = true;   // the customer-order layout; off: the compact one
    bool showcategory = false;
    bool addons_product = true;
    bool customer_data = true;
    bool showprice = true;
    bool print_user = false;
    bool last_digits_in_frame = false;
    bool qvm_logo = true;
    QString order_lines;            // footer template with #NAM #MOB #TEL #EML
    int charnumber = 32;            // characters per line at the ticket font's size
    int bigcharnumber = 16;         // at twice that size
    int frame_chars = 16;           // '#' characters of the frame around the last digits
    QString dekadika_p;             // as many "0" as the quantity decimals
    int dekadikan_p = 0;            // decimals of quantities
    int dekadikan_s = 2;            // decimals of sums
    QString maker_address;          // the line printed when qvm_logo is on
};

// A document line whose "Monada" (unit) is this or more is an option (add-on) of the line before it.
inline constexpr qint64 addon_unit_from = 1000;

// One line of the pending list, as the ticket reads it.
struct ticket_line {
    qint64 aa = 0;
    bool addon = false;             // "Monada" addon_unit_from or more: an option of the line before it
    double posothta = 0;
    double timh = 0;                // the line value
    QString perigrafh, omada, kpelath, seira, ariumospar;
};

// The document's header values, read from the row of the last routed line.
struct ticket_header {
    QString comment, phones, address, city, floor, user, customer_line, document_code;
    QString kinhto, thlefvno, email;
    QString seiraaapar;             // series followed by number
    QString last_digits;            // the number's last two digits, without leading zeros
};

struct sheet {
    QStringList lines;
    int big_lines = 0;
    bool empty() const { return lines.isEmpty(); }
};

// The text of one line on a ticket: the quantity (none for a line of value 0), the add-on mark, the
// subcategory when asked, the description; the compact layout adds the customer code and the document.
QString line_text(const ticket_line& l, const ticket_settings& s);

// Adds a text to a sheet in at most five chunks of the line width. Item mode: appended, the chunks after the
// first indented (9 blanks under an add-on mark, else 6). Header mode: inserted at the top, in their order.
void add_sheet_line(sheet& sh, const QString& text, bool item_mode, int charnumber);

// The document code: "^", the number in 7 digits, the document type in 3, the date as "mmyy", "^".
QString document_code(const QString& ariumospar, const QString& parastatiko, const QDateTime& date);
// The floor line: the postcode, then " Όροφος: " and the floor when there is one.
QString floor_line(const QString& tk, const QString& tu);
// The last two characters of a document number read as a number ("07" gives "7"); empty for a blank number.
QString last_digits(const QString& ariumospar);

// The station's whole ticket around the item lines its sheet already holds.
void compose_ticket(sheet& sh, const ticket_settings& s, const ticket_header& h, const QString& station_title,
                    double quantity_total, double money_total, bool barcode_follows, const QDateTime& now);

// The footer: order_lines with #NAM, #MOB, #TEL and #EML replaced by the document's values; empty when blank.
QString footer_text(const ticket_settings& s, const ticket_header& h);
// The totals as the ticket writes them.
QString quantity_total_text(const ticket_settings& s, double quantity_total);
QString money_total_text(const ticket_settings& s, double money_total);

// The report variables that let the ticket template show what the drawn ticket shows: the switches ('1' or '0'),
// the framed digits, the totals as written, the footer and the maker's address (texts), as names and
// expressions.
QList<std::pair<QString, QString>> template_variables(const ticket_settings& s, const ticket_header& h,
                                                      double quantity_total, double money_total);

// Text centred on the line width: (charnumber - length) / 2 blanks before it, none when it does not fit.
QString centred(const QString& text, int charnumber);

} // namespace desk
