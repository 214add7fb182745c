/*
 * Builds ticket text as lists of lines. line_text formats one document line, add_sheet_line wraps
 * a text into a sheet, and compose_ticket surrounds the item lines already in a sheet with a
 * header above and a footer below. insert prepends one line at a time, so the header is written
 * from its bottom line upward, while add appends. Every line is cut to the ticket width as the
 * last step, which is why separators can start 68 characters long.
 */
#include "desk/core/ticket.h"

#include "common/formats/qvmnumbers.h"
#include "common/qvmtools_text.h"

#include <QRegularExpression>

namespace desk {
namespace {

const QString dashes = QString(68, QLatin1Char('-'));

// At most `count` characters of `s` from the 0-based index `from`; empty for a count below 1 or a start past
// the end.
QString copy(const QString& s, int from, int count)
{
    if (count < 1 || from >= s.size())
        return QString();
    return s.mid(from, count);
}

QString right(const QString& s, int n) { return s.right(n); }

void insert(sheet& sh, const QString& line) { sh.lines.prepend(line); }
void add(sheet& sh, const QString& line) { sh.lines.append(line); }

} // namespace

QString line_text(const ticket_line& l, const ticket_settings& s)
{
    const QString prefix = l.addon ? QStringLiteral("|--") : QString();
    const QString quantity = l.timh == 0 ? QString() : format_float(QStringLiteral("0.") + s.dekadika_p, l.posothta);
    const QString body = s.showcategory && (!l.addon || s.addons_product)
                             ? prefix + l.omada + QStringLiteral(" - ") + l.perigrafh
                             : prefix + l.perigrafh;
    // Padded with five blanks and then cut to its last five characters, so a short quantity is
    // right-aligned and a longer one loses its leading characters.
    const QString qty5 = right(QString(5, QLatin1Char(' ')) + quantity, 5);
    if (s.paraggeliapelath)
        return qty5 + QLatin1Char(' ') + body;
    // The customer code is padded or cut to 4 characters and series plus number to 6; code "12"
    // becomes "12" followed by two blanks.
    return (l.kpelath + QString(4, QLatin1Char(' '))).left(4) + QLatin1Char(' ') +
           (l.seira + l.ariumospar + QString(6, QLatin1Char(' '))).left(6) + QLatin1Char(' ') + qty5 + QLatin1Char(' ') +
           body;
}

void add_sheet_line(sheet& sh, const QString& text, bool item_mode, int charnumber)
{
    QStringList chunks;
    if (item_mode) {
        // Example at charnumber 32 under an add-on mark: the first line holds 32 characters and
        // each following one 9 blanks and 23 characters. Text past 32 + 4*23 = 124 characters is
        // dropped.
        const int indent = text.contains(QStringLiteral("|--")) ? 9 : 6;
        chunks << copy(text, 0, charnumber);
        // Clamped so that a negative width cannot move the read position backward.
        int pos = std::max(charnumber, 0);
        for (int k = 0; k < 4; ++k) {
            const int n = charnumber - indent;
            chunks << QString(indent, QLatin1Char(' ')) + copy(text, pos, n);
            pos += std::max(n, 0);
        }
        for (const QString& c : chunks)
            if (!is_blank(c))
                add(sh, c);
        return;
    }
    int pos = 0;
    for (int k = 0; k < 5; ++k) {
        chunks << copy(text, pos, charnumber);
        pos += std::max(charnumber, 0);
    }
    QStringList kept;
    for (const QString& c : chunks)
        if (!is_blank(c))
            kept << c;
    // Prepended as one block so the chunks keep their order at the top; compose_ticket therefore
    // adds header texts from the bottom line upward.
    sh.lines = kept + sh.lines;
}

QString document_code(const QString& ariumospar, const QString& parastatiko, const QDateTime& date)
{
    // Each part is prefixed with zeros and cut to its last characters: number "42" gives
    // "0000042", and a longer number keeps its last 7.
    return QStringLiteral("^") + right(QStringLiteral("0000000") + ariumospar, 7) + right(QStringLiteral("000") + parastatiko, 3) +
           date_str(QStringLiteral("mmyy"), date) + QStringLiteral("^");
}

QString floor_line(const QString& tk, const QString& tu)
{
    return tk + if_filled(QStringLiteral(" Όροφος: ") + tu, tu);
}

QString last_digits(const QString& ariumospar)
{
    if (is_blank(ariumospar))
        return QString();
    bool ok = false;
    // Example: "123" gives "23", " 5" trims to "5", and "1A" is not a number, so it is returned as
    // it stands.
    const int n = ariumospar.right(2).trimmed().toInt(&ok);
    return ok ? QString::number(n) : ariumospar.right(2);
}

QString footer_text(const ticket_settings& s, const ticket_header& h)
{
    if (is_blank(s.order_lines))
        return QString();
    QString footer = s.order_lines;
    footer.replace(QStringLiteral("#NAM"), h.customer_line)
        .replace(QStringLiteral("#MOB"), h.kinhto)
        .replace(QStringLiteral("#TEL"), h.thlefvno)
        .replace(QStringLiteral("#EML"), h.email);
    // "\r\n" and lone "\r" become "\n", so compose_ticket's split gives one sheet line per
    // template line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r"));
    return footer.replace(breaks, QStringLiteral("\n"));
}

QString quantity_total_text(const ticket_settings& s, double quantity_total)
{
    return format_num(0, s.dekadikan_p, false, quantity_total);
}

QString money_total_text(const ticket_settings& s, double money_total)
{
    return format_num(0, s.dekadikan_s, false, money_total);
}

QList<std::pair<QString, QString>> template_variables(const ticket_settings& s, const ticket_header& h,
                                                      double quantity_total, double money_total)
{
    // Quotes a text for the template's expressions and doubles any single quote inside: it's
    // becomes 'it''s'.
    const auto text = [](QString t) { return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); };
    const auto flag = [](bool on) { return on ? QStringLiteral("'1'") : QStringLiteral("'0'"); };
    return {
        {QStringLiteral("paraggeliapelath"), flag(s.paraggeliapelath)},
        {QStringLiteral("customer_data"), flag(s.customer_data)},
        {QStringLiteral("showprice"), flag(s.showprice)},
        {QStringLiteral("showcategory"), flag(s.showcategory)},
        {QStringLiteral("print_user"), flag(s.print_user)},
        {QStringLiteral("qvm_logo"), flag(s.qvm_logo)},
        {QStringLiteral("last_digits_in_frame"), flag(s.last_digits_in_frame)},
        {QStringLiteral("last_digits"), text(h.last_digits)},
        {QStringLiteral("quantity_total"), text(quantity_total_text(s, quantity_total))},
        {QStringLiteral("money_total"), text(money_total_text(s, money_total))},
        {QStringLiteral("footer"), text(footer_text(s, h))},
        {QStringLiteral("maker_address"), text(s.maker_address)},
    };
}

QString centred(const QString& text, int charnumber)
{
    // Example: 10 characters on a width of 32 give 11 blanks. A text wider than the line gets none
    // and is not shortened here.
    const int blanks = (charnumber - int(text.size())) / 2;
    return QString(std::max(blanks, 0), QLatin1Char(' ')) + text;
}

void compose_ticket(sheet& sh, const ticket_settings& s, const ticket_header& h, const QString& station_title,
                    double quantity_total, double money_total, bool barcode_follows, const QDateTime& now)
{
    const int w = s.charnumber;
    const QString when = date_str(QStringLiteral("c"), now);
    if (s.paraggeliapelath) {
        insert(sh, dashes);
        add(sh, dashes);
        add(sh, QStringLiteral("Σύνολο ποσότητας: ") + quantity_total_text(s, quantity_total));
        if (s.showprice)
            add(sh, QStringLiteral("Σύνολο: ") + money_total_text(s, money_total));
        insert(sh, QStringLiteral("Ποσ.  Περιγραφή"));
        insert(sh, QString());
        // Each call prepends, so on paper the lines read customer line, address, floor, city,
        // phones, comment, the reverse of these calls.
        if (s.customer_data) {
            if (!is_blank(h.comment))
                add_sheet_line(sh, QStringLiteral("Σχόλιο: ") + h.comment, false, w);
            if (!is_blank(h.phones))
                add_sheet_line(sh, h.phones, false, w);
            add_sheet_line(sh, h.city, false, w);
            add_sheet_line(sh, h.floor, false, w);
            add_sheet_line(sh, h.address, false, w);
            add_sheet_line(sh, h.customer_line, false, w);
            insert(sh, QString());
            if (s.print_user && !is_blank(h.user))
                insert(sh, QStringLiteral("Χρήστης: ") + h.user);
        }
        insert(sh, dashes);
        insert(sh, centred(QStringLiteral("Αριθμός.Παρ.: ") + h.seiraaapar, w));
        insert(sh, centred(when, w));
        insert(sh, centred(station_title, w));
        insert(sh, QString());
        if (s.last_digits_in_frame) {
            const QString frame = QString(68, QLatin1Char('#')).left(s.frame_chars);
            const QString digits =
                QString(std::max(0, (s.bigcharnumber - int(h.last_digits.size())) / 2), QLatin1Char(' ')) + h.last_digits;
            // Five lines at twice the size: frame, empty, the digits, empty, frame.
            sh.lines = QStringList{frame, QString(), digits, QString(), frame} + sh.lines;
            // These five lines are put on top after the rest of the header, so they are the
            // sheet's first lines and big_lines counts exactly them.
            sh.big_lines = 5;
        }
    } else {
        insert(sh, dashes);
        insert(sh, QStringLiteral("Πελ. Παρασ. Ποσ.  Περιγραφή"));
        insert(sh, station_title + QStringLiteral(" - ") + when);
    }

    if (!is_blank(s.order_lines))
        for (const QString& l : footer_text(s, h).split(QLatin1Char('\n')))
            add(sh, l);
    add(sh, QString());
    if (s.qvm_logo) {
        add(sh, centred(s.maker_address, w));
        add(sh, QString());
    }
    add(sh, centred(h.document_code, w));
    // The closing dashes are left out when a barcode follows a customer-order ticket.
    if (!(barcode_follows && s.paraggeliapelath))
        add(sh, dashes);
    // Cuts every line to the width, including the 68-character dashes and any over-long header
    // line.
    for (QString& l : sh.lines)
        l = copy(l, 0, w);
}

} // namespace desk
