#include "connector/core/parsers.h"

#include "common/formats/qvmbasics.h"
#include "common/formats/qvmformats.h"
#include "common/qvmtools_text.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace printout {

namespace {

// ---- Staging columns: types and text sizes of the staging tables.

enum class col_type { integer, real, timestamp, text };

struct column_def {
    const char* table;
    const char* name;
    col_type type;
    int size; // characters, for text columns
};

const column_def staging_columns[] = {
    {"orders", "aa", col_type::integer, 0},
    {"orders", "id", col_type::integer, 0},
    {"orders", "dt_submit_date", col_type::timestamp, 0},
    {"orders", "shopid", col_type::text, 255},
    {"orders", "delivery_sid", col_type::text, 255},
    {"orders", "d_nomos", col_type::text, 255},
    {"orders", "d_lastname", col_type::text, 255},
    {"orders", "d_phone1", col_type::text, 255},
    {"orders", "d_phone2", col_type::text, 255},
    {"orders", "d_city", col_type::text, 255},
    {"orders", "d_street", col_type::text, 255},
    {"orders", "d_zip", col_type::text, 255},
    {"orders", "d_floor", col_type::text, 255},
    {"orders", "d_bellname", col_type::text, 255},
    {"orders", "d_comments", col_type::text, 255},
    {"orders", "d_firstname", col_type::text, 255},
    {"orders", "d_email", col_type::text, 255},
    {"orders", "d_totalcost", col_type::real, 0},
    {"order_lines", "id", col_type::integer, 0},
    {"order_lines", "orderid", col_type::integer, 0},
    {"order_lines", "itemname", col_type::text, 500},
    {"order_lines", "quantity", col_type::real, 0},
    {"order_lines", "price", col_type::real, 0},
    {"order_lines", "comment", col_type::text, 500},
    {"order_lines", "itemcode", col_type::text, 500},
    {"addons", "orderid", col_type::integer, 0},
    {"addons", "optionname", col_type::text, 255},
    {"addons", "optionvalue", col_type::integer, 0},
    {"addons", "header_id", col_type::integer, 0},
};

const column_def& column(const char* table, const char* name)
{
    for (const column_def& c : staging_columns)
        if (qstrcmp(c.table, table) == 0 && qstrcmp(c.name, name) == 0)
            return c;
    Q_ASSERT_X(false, "column", name);
    return staging_columns[0];
}

// The column's name as one shared text, so that rows do not each hold a copy.
const QString& name_of(const column_def& c)
{
    static const QList<QString> names = [] {
        QList<QString> n;
        for (const column_def& d : staging_columns)
            n.append(QString::fromLatin1(d.name));
        return n;
    }();
    return names.at(&c - staging_columns);
}

// Any failure of a parse: nothing of the order is staged.
struct parse_failure {
    QString reason;
};

[[noreturn]] void fail(const QString& reason)
{
    throw parse_failure{reason};
}

// ---- Text helpers with the positions of the printout rules (1-based, 0 for none).

// `count` characters from 1-based `index`; empty when out of range.
QString copy(const QString& s, qsizetype index, qsizetype count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(index - 1, count);
}

qsizetype pos(const QString& part, const QString& s)
{
    return s.indexOf(part) + 1;
}

QString remove_first(const QString& s, const QString& part)
{
    const qsizetype i = s.indexOf(part);
    if (i < 0)
        return s;
    QString r = s;
    r.remove(i, part.size());
    return r;
}

bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Cuts at most `size` characters, never half of a surrogate pair.
QString fit(const QString& s, int size)
{
    if (s.size() <= size)
        return s;
    qsizetype n = size;
    if (n > 0 && s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

// ---- Reading values as the staging columns convert them.

bool is_blank_char(QChar c)
{
    return c == QLatin1Char(' ');
}

// Amounts and quantities as the services print them: a decimal comma (the deliveras parser turns its decimal
// point into one first). The regional format is not asked: under one with a decimal point every amount would
// read as no number, and the order would lose its lines.
const QChar printed_decimal = QLatin1Char(',');

// A number: blanks, a sign, digits with at most one decimal comma, an exponent.
std::optional<double> read_number(const QString& text)
{
    const QChar dec = printed_decimal;
    qsizetype b = 0, e = text.size();
    while (b < e && is_blank_char(text.at(b)))
        ++b;
    while (e > b && is_blank_char(text.at(e - 1)))
        --e;
    std::string s;
    qsizetype i = b;
    bool negative = false;
    if (i < e && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int digits = 0;
    bool separator = false;
    for (; i < e; ++i) {
        const QChar c = text.at(i);
        if (is_ascii_digit(c)) {
            s += char(c.unicode());
            ++digits;
        } else if (c == dec && !separator) {
            s += '.';
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < e && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        s += 'e';
        ++i;
        if (i < e && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            s += char(text.at(i++).unicode());
        int exp_digits = 0;
        for (; i < e && is_ascii_digit(text.at(i)); ++i, ++exp_digits)
            s += char(text.at(i).unicode());
        if (exp_digits == 0)
            return std::nullopt;
    }
    if (i != e)
        return std::nullopt;
    if (s.front() == '.')
        s.insert(s.begin(), '0');
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<int> read_integer(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && is_blank_char(text.at(b)))
        ++b;
    while (e > b && is_blank_char(text.at(e - 1)))
        --e;
    bool negative = false;
    if (b < e && (text.at(b) == QLatin1Char('+') || text.at(b) == QLatin1Char('-'))) {
        negative = text.at(b) == QLatin1Char('-');
        ++b;
    }
    if (b == e)
        return std::nullopt;
    qint64 v = 0;
    for (qsizetype i = b; i < e; ++i) {
        if (!is_ascii_digit(text.at(i)))
            return std::nullopt;
        v = v * 10 + (text.at(i).unicode() - '0');
        if (v > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

// Scans the date and time texts of the regional formats: numbers, separators, blanks.
struct scanner {
    const QString& s;
    qsizetype i = 0;

    void blanks()
    {
        while (i < s.size() && is_blank_char(s.at(i)))
            ++i;
    }
    bool number(int& value, int* length = nullptr)
    {
        blanks();
        qsizetype start = i;
        qint64 v = 0;
        while (i < s.size() && is_ascii_digit(s.at(i)) && i - start < 9)
            v = v * 10 + (s.at(i++).unicode() - '0');
        if (i == start || (i < s.size() && is_ascii_digit(s.at(i))))
            return false;
        value = int(v);
        if (length)
            *length = int(i - start);
        return true;
    }
    bool character(QChar c)
    {
        blanks();
        if (i < s.size() && s.at(i) == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool word(const QString& w)
    {
        blanks();
        if (!w.isEmpty() && s.mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0) {
            i += w.size();
            return true;
        }
        return false;
    }
    bool at_end()
    {
        blanks();
        return i >= s.size();
    }
};

// The order of day, month and year in the short date format.
enum class date_order { dmy, mdy, ymd };

date_order order_of(const QString& format)
{
    for (QChar c : format) {
        const QChar l = c.toLower();
        if (l == QLatin1Char('d'))
            return date_order::dmy;
        if (l == QLatin1Char('m'))
            return date_order::mdy;
        if (l == QLatin1Char('y'))
            return date_order::ymd;
    }
    return date_order::mdy;
}

bool scan_date(scanner& sc, QDate& date)
{
    const format_settings& fs = formats();
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l3 = 0;
    if (!sc.number(n1, &l1) || !sc.character(fs.date_separator) || !sc.number(n2))
        return false;
    const qsizetype after_two = sc.i;
    bool three = false;
    if (sc.character(fs.date_separator)) {
        if (!sc.number(n3, &l3))
            return false;
        three = true;
    } else {
        sc.i = after_two;
    }
    int y = qvmclock::today().year(), m = 0, d = 0, year_length = 4;
    const date_order order = order_of(fs.short_date_format);
    if (three) {
        switch (order) {
        case date_order::dmy: d = n1; m = n2; y = n3; year_length = l3; break;
        case date_order::mdy: m = n1; d = n2; y = n3; year_length = l3; break;
        case date_order::ymd: y = n1; m = n2; d = n3; year_length = l1; break;
        }
        // Two-digit years fall within 50 years before and after this year.
        if (y <= 99 && year_length <= 2) {
            const int base = qvmclock::today().year() - 50;
            y += base / 100 * 100;
            if (y < base)
                y += 100;
        }
    } else {
        switch (order) {
        case date_order::dmy: d = n1; m = n2; break;
        case date_order::mdy:
        case date_order::ymd: m = n1; d = n2; break;
        }
    }
    date = QDate(y, m, d);
    return date.isValid();
}

bool scan_time(scanner& sc, QTime& time)
{
    const format_settings& fs = formats();
    auto am_pm = [&](int& base) {
        if (sc.word(fs.time_am_string) || sc.word(QStringLiteral("AM")))
            base = 0;
        else if (sc.word(fs.time_pm_string) || sc.word(QStringLiteral("PM")))
            base = 12;
    };
    int base = -1;
    am_pm(base);
    int h = 0, n = 0, s = 0, z = 0;
    if (!sc.number(h))
        return false;
    if (sc.character(fs.time_separator)) {
        if (!sc.number(n))
            return false;
        if (sc.character(fs.time_separator)) {
            if (!sc.number(s))
                return false;
            if (sc.character(fs.decimal_separator) && !sc.number(z))
                return false;
        }
    }
    if (base < 0)
        am_pm(base);
    if (base >= 0) {
        if (h == 0 || h > 12)
            return false;
        if (h == 12)
            h = 0;
        h += base;
    }
    time = QTime(h, n, s, z);
    return time.isValid();
}

std::optional<QDateTime> read_date_time(const QString& text)
{
    scanner sc{text};
    QDate date;
    if (!scan_date(sc, date))
        return std::nullopt;
    QTime time(0, 0);
    if (!sc.at_end() && !scan_time(sc, time))
        return std::nullopt;
    if (!sc.at_end())
        return std::nullopt;
    return QDateTime(date, time);
}

std::optional<QTime> read_time(const QString& text)
{
    scanner sc{text};
    QTime time;
    if (!scan_time(sc, time) || !sc.at_end())
        return std::nullopt;
    return time;
}

// The value of a column set as text, converted by the column's type.
QVariant convert(const column_def& c, const QString& text)
{
    switch (c.type) {
    case col_type::text: {
        QString t = fit(text, c.size);
        if (t.isNull())
            t = QString(0, QChar()); // an empty text, not a null one
        return t;
    }
    case col_type::integer: {
        if (text.isEmpty())
            return QVariant();
        const auto v = read_integer(text);
        if (!v)
            fail(QStringLiteral("\"%1\" of \"%2\" is not an integer: \"%3\"")
                     .arg(QLatin1String(c.name), QLatin1String(c.table), text));
        return *v;
    }
    case col_type::real: {
        if (text.isEmpty())
            return QVariant();
        const auto v = read_number(text);
        if (!v)
            fail(QStringLiteral("\"%1\" of \"%2\" is not a number: \"%3\"")
                     .arg(QLatin1String(c.name), QLatin1String(c.table), text));
        return *v;
    }
    case col_type::timestamp: {
        if (text.isEmpty())
            fail(QStringLiteral("\"%1\" of \"%2\" is not a date: the date text is empty")
                     .arg(QLatin1String(c.name), QLatin1String(c.table)));
        const auto v = read_date_time(text);
        if (!v)
            fail(QStringLiteral("\"%1\" of \"%2\" is not a date: \"%3\"")
                     .arg(QLatin1String(c.name), QLatin1String(c.table), text));
        return *v;
    }
    }
    return QVariant();
}

void put(staged_row& row, const QString& column, const QVariant& value)
{
    for (staged_value& v : row)
        if (v.column == column) {
            v.value = value;
            return;
        }
    row.append({column, value});
}

// The staged order as a parse builds it, with the open line row of the window's dataset: starting a line
// row stores the open one when any of its columns was set, and the row open at the end is never stored.
// Line keys here are the parse's own numbers of started rows; the writer draws the real ones.
class order_builder {
public:
    staged_order order;

    void set_order(const char* name, const QString& text)
    {
        const column_def& c = column("orders", name);
        put(order.row, name_of(c), converted(c, text));
    }
    void set_order_value(const char* name, const QVariant& v) { put(order.row, name_of(column("orders", name)), v); }
    QVariant order_value(const char* name) const { return value_of(order.row, QLatin1String(name)); }

    void start_line()
    {
        store_line();
        open_ = open_row{next_key_++, {}, false};
    }
    // Stores the open row when it was touched; afterwards no row is open.
    void store_line()
    {
        if (open_ && open_->touched) {
            order.lines.append(staged_line{open_->row, {}, open_->key - last_stored_ - 1});
            keys_.append(open_->key);
            last_stored_ = open_->key;
        }
        open_.reset();
    }
    // Drops the open row unstored (it took its key all the same); afterwards no row is open.
    void drop_line() { open_.reset(); }
    // The order as staged: the rows started after the last stored one are dropped, yet took their keys.
    staged_order finish()
    {
        order.dropped_after = next_key_ - 1 - last_stored_;
        return order;
    }
    // The order's key set on the open row: it counts as a change even without a column of its own here.
    void touch_line()
    {
        if (open_)
            open_->touched = true;
    }
    void set_line(const char* name, const QString& text) { set_line_value(name, converted(column("order_lines", name), text)); }
    void set_line_value(const char* name, const QVariant& v)
    {
        if (!open_)
            return;
        put(open_->row, name_of(column("order_lines", name)), v);
        open_->touched = true;
    }
    QVariant line_value(const char* name) const { return open_ ? value_of(open_->row, QLatin1String(name)) : QVariant(); }
    int open_key() const { return open_ ? open_->key : 0; }

    void add_addon(int line_key, const QString& optionname)
    {
        staged_row row;
        const column_def& name = column("addons", "optionname");
        put(row, name_of(name), converted(name, optionname));
        put(row, name_of(column("addons", "optionvalue")), 1);
        for (qsizetype i = keys_.size() - 1; i >= 0; --i)
            if (keys_.at(i) == line_key) {
                order.lines[i].addons.append(row);
                return;
            }
        // Only a stored line can carry options; the rules never point at another one.
        Q_ASSERT_X(false, "add_addon", "option of a line that was not stored");
    }

private:
    // The value as the column takes it; a text longer than its column is noted before it is cut.
    QVariant converted(const column_def& c, const QString& text)
    {
        if (c.type == col_type::text && text.size() > c.size)
            order.cuts.append({QLatin1String(c.table), QLatin1String(c.name), text.size(), c.size});
        return convert(c, text);
    }

    struct open_row {
        int key;
        staged_row row;
        bool touched;
    };
    std::optional<open_row> open_;
    int next_key_ = 1;
    int last_stored_ = 0; // the key of the last stored line
    QList<int> keys_;     // the key of each stored line
};

const QString euro = QStringLiteral("€");

// Joins lines first..last without separators.
QString join_range(const QStringList& lines, qsizetype first, qsizetype last)
{
    QString s;
    for (qsizetype k = first; k <= last; ++k)
        s += lines.at(k);
    return s;
}

// The item name text: line i followed directly by the next lines up to `last`, stopping before the first
// line that holds one of the stop marks. Only the first `need` characters matter to the caller.
QString name_text(const QStringList& lines, qsizetype i, qsizetype last, const QStringList& stops, qsizetype need)
{
    QString s = lines.at(i);
    for (qsizetype k = i + 1; k <= last && s.size() < need; ++k) {
        const QString& l = lines.at(k);
        for (const QString& stop : stops)
            if (l.contains(stop))
                return s;
        s += l;
    }
    return s;
}

// Cuts the amount out of a text: from the nearest blank before the first "€" through that "€".
QString cut_amount(const QString& s)
{
    const qsizetype e = pos(euro, s);
    if (e == 0)
        return s;
    const qsizetype b = e >= 2 ? s.lastIndexOf(QLatin1Char(' '), e - 2) + 1 : 0;
    if (b == 0)
        return s;
    return copy(s, 1, b - 1) + s.mid(e);
}

// The marker of an option block: its first and last line index.
QString block_marker(qsizetype j, qsizetype h)
{
    return QString::number(j) + QLatin1Char('#') + QString::number(h) + QLatin1Char('#');
}

} // namespace

// ---- Text operations

QString trimreplace(const QString& eis)
{
    QString s = eis;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.replace(QStringLiteral("  "), QStringLiteral(" "));
    return trim_blanks(s);
}

QString force_greek(const QString& eis)
{
    static const struct {
        char latin;
        char16_t greek;
    } look_alike[] = {
        {'A', u'\u0391'}, {'B', u'\u0392'}, {'E', u'\u0395'}, {'H', u'\u0397'}, {'I', u'\u0399'},
        {'K', u'\u039A'}, {'M', u'\u039C'}, {'N', u'\u039D'}, {'O', u'\u039F'}, {'P', u'\u03A1'},
        {'T', u'\u03A4'}, {'X', u'\u03A7'}, {'Y', u'\u03A5'}, {'Z', u'\u0396'},
    };
    QString s = greek_upper(eis);
    for (const auto& p : look_alike)
        s.replace(QLatin1Char(p.latin), QChar(p.greek));
    return trim_blanks(s);
}

bool printout_accepted(const QStringList& lines)
{
    return lines.size() >= 10 && !is_blank(list_text(lines));
}

bool is_efood_printout(const QString& text)
{
    return text.contains(QLatin1String("food")) || text.contains(QLatin1String("click"))
        || text.contains(QLatin1String("deliveras"));
}

bool is_deliveras_printout(const QString& text)
{
    return text.contains(QStringLiteral("παραγγελίας:"));
}

namespace {

bool has_line(const QStringList& lines, qsizetype from, qsizetype to, const QString& part)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(to, lines.size()); ++i)
        if (lines.at(i).contains(part))
            return true;
    return false;
}

qsizetype first_line(const QStringList& lines, const QString& part)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(part))
            return i;
    return -1;
}

} // namespace

bool printout_complete(const QString& text)
{
    QStringList lines = printout::split_lines(text);
    if (!lines.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
        lines.removeLast();
    if (!printout_accepted(lines))
        return false;

    // Only the layout is looked at, not whether its values read: a whole printout that the parser refuses is
    // taken at once, and the user told.
    bool begun = false;
    QStringList after_efood = lines;
    if (is_efood_printout(list_text(lines))) {
        qsizetype last_order = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ:")))
                last_order = i;
        if (last_order >= 0) {
            begun = true;
            const qsizetype rule = first_line(lines, QStringLiteral("================="));
            if (rule < 0 || !has_line(lines, rule + 1, lines.size(), QStringLiteral("######")))
                return false;
            // The date is read from the line before the last order line: where the order line is printed
            // again at the end, that line and the date before it are the last to come.
            bool digit = false;
            if (last_order > 0)
                for (QChar c : lines.at(last_order - 1))
                    digit = digit || is_ascii_digit(c);
            if (!digit)
                return false;
        }
        after_efood = connector_efood(lines, {}).lines;
    }
    if (is_deliveras_printout(list_text(after_efood))
        && has_line(after_efood, 0, after_efood.size(), QStringLiteral("Κωδικός παραγγελίας:"))) {
        begun = true;
        // The parser's own lines: amounts with their "€".
        const QStringList l = connector_deliveras(after_efood, {}).lines;
        qsizetype total = -1;   // the parser takes the last total line
        for (qsizetype i = l.size() - 1; i >= 0 && total < 0; --i)
            if (l.at(i).contains(QStringLiteral("Σύνολο:")))
                total = i;
        if (total < 0 || !l.at(total).contains(euro))
            return false;
        if (!has_line(l, 0, total, QStringLiteral("Πληρωμή:")) && !has_line(l, total + 1, l.size(), QStringLiteral("πληρωμής:")))
            return false;
    }
    return begun;
}

bool regional_format_reads_printouts(QString* why)
{
    const struct {
        const char* text;
        QDateTime when;
    } dates[] = {
        {"15/03/2024 20:15", QDateTime(QDate(2024, 3, 15), QTime(20, 15))},
        {"05/03/2024 20:15", QDateTime(QDate(2024, 3, 5), QTime(20, 15))},
        {"16/3/24 21:05", QDateTime(QDate(2024, 3, 16), QTime(21, 5))},
    };
    for (const auto& d : dates) {
        const QString text = QString::fromLatin1(d.text);
        const std::optional<QDateTime> read = read_date_time(text);
        if (!read || *read != d.when) {
            if (why)
                *why = QStringLiteral("an efood date \"%1\" (%2) reads as %3")
                           .arg(text, d.when.toString(QStringLiteral("d MMMM yyyy HH:mm")),
                                read ? read->toString(QStringLiteral("d MMMM yyyy HH:mm")) : QStringLiteral("no date"));
            return false;
        }
    }
    const std::optional<QTime> time = read_time(QStringLiteral("13:05:30"));
    if (!time || *time != QTime(13, 5, 30)) {
        if (why)
            *why = QStringLiteral("a deliveras time \"13:05:30\" reads as %1")
                       .arg(time ? time->toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("no time"));
        return false;
    }
    return true;
}

// ---- Copies

QString copy_file_name(printout_kind kind, const QDateTime& now)
{
    const QString prefix = kind == printout_kind::efood ? QStringLiteral("efood_") : QStringLiteral("deliveras_");
    return prefix + now.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".txt");
}

QString copy_path(const QString& program_folder, printout_kind kind, const QDateTime& now)
{
    QString folder = program_folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("logs/") + copy_file_name(kind, now);
}

bool save_copy(const QString& program_folder, printout_kind kind, const QStringList& lines,
               text_encoding encoding, const QDateTime& now, QString* error, QString* written)
{
    return save_lines_new(copy_path(program_folder, kind, now), lines, encoding, written, error);
}

// ---- Rows

QVariant value_of(const staged_row& row, const QString& column)
{
    for (const staged_value& v : row)
        if (v.column == column)
            return v.value;
    return QVariant();
}

bool has_column(const staged_row& row, const QString& column)
{
    for (const staged_value& v : row)
        if (v.column == column)
            return true;
    return false;
}

QList<staging_insert> staging_inserts(const staged_order& order, const key_source& next_key)
{
    QList<staging_insert> out;
    const qint64 aa = next_key(QStringLiteral("gen_orders_id"));
    staging_insert o{QStringLiteral("orders"), {{QStringLiteral("aa"), aa}}};
    o.values += order.row;
    out.append(o);
    const QString line_keys = QStringLiteral("gen_order_lines_id");
    for (const staged_line& line : order.lines) {
        for (int k = 0; k < line.dropped_before; ++k)
            next_key(line_keys);
        const qint64 id = next_key(line_keys);
        staging_insert l{QStringLiteral("order_lines"), {{QStringLiteral("id"), id}, {QStringLiteral("orderid"), aa}}};
        l.values += line.row;
        out.append(l);
        for (const staged_row& addon : line.addons) {
            staging_insert a{QStringLiteral("addons"), {{QStringLiteral("orderid"), id}}};
            a.values += addon;
            out.append(a);
        }
    }
    for (int k = 0; k < order.dropped_after; ++k)
        next_key(line_keys);
    return out;
}

QString insert_statement(const staging_insert& row)
{
    QStringList names, params;
    for (const staged_value& v : row.values) {
        names << QLatin1Char('"') + v.column + QLatin1Char('"');
        params << QLatin1Char(':') + v.column;
    }
    return QStringLiteral("insert into \"%1\" (%2) values (%3)")
        .arg(row.table, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

// ---- The efood layout

parse_result connector_efood(const QStringList& input, const payment_ids& payments)
{
    const QString order_label = QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ:");
    parse_result res;

    // Country codes in front of the phones go.
    QString text = list_text(input);
    text.remove(QStringLiteral("+30"));
    QStringList lines = printout::split_lines(text);

    // From the discount or "ΠEINATA" line on, the first amount without a minus is the total: its "€" becomes
    // "e" so that the items do not take it for a price.
    bool after_mark = false;
    for (QString& l : lines) {
        if (!after_mark && (l.contains(QStringLiteral("EKΠTΩΣH")) || l.contains(QStringLiteral("ΠEINATA"))))
            after_mark = true;
        if (after_mark && l.contains(euro) && !l.contains(QLatin1Char('-'))) {
            l.replace(l.indexOf(euro), euro.size(), QStringLiteral("e"));
            break;
        }
    }
    res.lines = lines;
    text = list_text(lines);

    try {
        qsizetype first_order = -1, last_order = -1, rule = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& l = lines.at(i);
            if (l.contains(order_label)) {
                if (first_order < 0)
                    first_order = i;
                last_order = i;
            }
            if (rule < 0 && l.contains(QStringLiteral("=================")))
                rule = i;
        }
        if (first_order < 0)
            fail(QStringLiteral("not an efood order: no line holds \"ΠΑΡΑΓΓΕΛΙΑ:\""));

        order_builder b;
        auto between = [&](const char* start, const char* end) {
            return trimreplace(text_between(text, QString::fromUtf8(start), QString::fromUtf8(end)));
        };
        auto has = [&](const char* part) { return text.contains(QString::fromUtf8(part)); };

        b.set_order("id", between("ΠΑΡΑΓΓΕΛΙΑ:", "***"));
        if (has("food"))
            b.set_order("delivery_sid", QStringLiteral("EF"));
        if (has("click"))
            b.set_order("delivery_sid", QStringLiteral("CD"));
        if (has("deliveras"))
            b.set_order("delivery_sid", QStringLiteral("CD"));
        b.set_order("d_nomos", payments.cash);
        if (has("ΠΙΣΤΩΤΙΚ"))
            b.set_order("d_nomos", payments.card);
        if (has("PAYPAL"))
            b.set_order("d_nomos", payments.paypal);
        b.set_order("d_lastname", between("ΟΝ/ΜΟ:", "ΚΙΝΗΤΟ:"));
        if (has("ΚΙΝΗΤΟ") && has("ΤΗΛΕΦΩΝΟ"))
            b.set_order("d_phone1", between("ΚΙΝΗΤΟ:", "ΤΗΛΕΦΩΝΟ:"));
        if (has("ΠΟΛΗ") && has("ΤΗΛΕΦΩΝΟ"))
            b.set_order("d_phone2", between("ΤΗΛΕΦΩΝΟ:", "ΠΟΛΗ:"));
        if (has("ΚΙΝΗΤΟ") && has("ΠΟΛΗ") && !has("ΤΗΛΕΦΩΝΟ"))
            b.set_order("d_phone1", between("ΚΙΝΗΤΟ:", "ΠΟΛΗ:"));
        b.set_order("d_city", between("ΠΟΛΗ:", "ΟΔΟΣ:"));
        b.set_order("d_street", between("ΟΔΟΣ:", "ΤΚ:"));
        b.set_order("d_zip", between("ΤΚ:", "ΟΡΟΦΟΣ:"));
        b.set_order("d_floor", between("ΟΡΟΦΟΣ:", "ΚΟΥΔΟΥΝΙ:"));
        b.set_order("d_bellname", has("ΣΧΟΛΙΑ:") ? between("ΚΟΥΔΟΥΝΙ:", "ΣΧΟΛΙΑ:") : between("ΚΟΥΔΟΥΝΙ:", "######"));
        b.set_order("d_comments", between("ΣΧΟΛΙΑ:", "######"));

        const qsizetype S = first_order + 2;
        const qsizetype D = last_order - 1;
        const qsizetype E = rule < 0 ? -1 : rule - 1;
        if (D >= 0) {
            QString d = lines.at(D);
            d.remove(order_label);
            d.remove(QLatin1Char('*'));
            b.set_order("dt_submit_date", trimreplace(d));
        }
        if (!b.order_value("id").isValid())
            fail(QStringLiteral("no order number between \"ΠΑΡΑΓΓΕΛΙΑ:\" and \"***\""));

        // Items: a line with " x " (quantity before, name after, continued on plain lines), closed by the next
        // line that holds only an amount; the lines in between, split at " + " and " - ", are its options.
        b.start_line();
        if (E >= S) {
            const QStringList name_stops{QStringLiteral(" x "), QStringLiteral(" + "), QStringLiteral(" - "), euro};
            qsizetype J = -1, H = -1;
            int K = -1;
            bool item_closed = true; // the item line J has had its amount
            const QString discount_mark = QStringLiteral("EKΠTΩΣH");
            bool after_discount_mark = false;
            QString prev;
            for (qsizetype i = S; i <= E; ++i) {
                const QString& line = lines.at(i);
                b.set_line("itemcode", QStringLiteral("0"));
                b.set_line("comment", QString());
                b.touch_line();

                const qsizetype x = pos(QStringLiteral(" x "), line);
                if (x > 0) {
                    const QString name = name_text(lines, i, E, name_stops, x + 2 + 255);
                    b.set_line("itemname", trimreplace(copy(name, x + 3, 255)));
                    b.set_line("quantity", trim_blanks(copy(line, 1, x)));
                    J = i;
                    item_closed = false;
                }

                b.set_line("price", QStringLiteral("0"));
                if (line.contains(discount_mark))
                    after_discount_mark = true;
                bool amount = false;
                const bool item_open = J >= 0 && !item_closed;
                if (line.contains(euro)) {
                    const QString t = trim_blanks(remove_first(line, euro));
                    std::optional<double> v = read_number(t);
                    if (v && item_open) {
                        b.set_line("price", t);
                        K = b.open_key();
                        H = i - 1;
                        b.start_line();
                        amount = true;
                    } else if (!item_open && after_discount_mark) {
                        // An amount that closes no item is no item. After the discount mark a negative one
                        // (on a line of its own or on the mark's line) is the discount, staged as the
                        // deliveras discount is; any other (the total) is passed over.
                        if (!v && line.contains(discount_mark))
                            v = read_number(trim_blanks(remove_first(remove_first(line, discount_mark), euro)));
                        if (v && *v < 0) {
                            b.drop_line();
                            b.start_line();
                            b.set_line("itemname", QStringLiteral("ΕΚΠΤΩΣΗ"));
                            b.set_line("quantity", QStringLiteral("1"));
                            b.set_line("itemcode", QStringLiteral("0"));
                            b.set_line("comment", QString());
                            b.touch_line();
                            b.set_line_value("price", *v);
                            b.start_line();
                        }
                    }
                }

                // Only the amount that closes an item writes that item's options; a further amount line
                // after it has no item of its own.
                if (amount && J >= 0 && !item_closed && J < H) {
                    const QString marker = block_marker(J, H);
                    if (marker != prev) {
                        prev = marker;
                        QString block = trimreplace(join_range(lines, J, H));
                        block.replace(QStringLiteral(" + "), QStringLiteral("\r\n"));
                        block.replace(QStringLiteral(" - "), QStringLiteral("\r\n"));
                        const QStringList fix_lines = printout::split_lines(block);
                        for (qsizetype k = 1; k < fix_lines.size(); ++k)
                            b.add_addon(K, trim_blanks(fix_lines.at(k)));
                    }
                }
                if (amount)
                    item_closed = true;
            }
        }
        res.order = b.finish();
        res.staged = true;
    } catch (const parse_failure& f) {
        res.staged = false;
        res.order = staged_order{};
        res.error = f.reason;
    }
    return res;
}

// ---- The deliveras layout

parse_result connector_deliveras(const QStringList& input, const payment_ids& payments, const QDate& today)
{
    parse_result res;

    // One part per line: modifiers introduced by "&" go to lines of their own, amounts get a decimal comma
    // and "€", quantities a blank on each side of their x.
    QString text = list_text(input);
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QStringLiteral("& Χωρίς"), QStringLiteral("\r\n - "));
    text.replace(QStringLiteral("Χωρίς"), QStringLiteral(" - "));
    for (int n = 1; n <= 4; ++n) {
        text.replace(QStringLiteral("& Extra %1x").arg(n), QStringLiteral("\r\n + "));
        text.replace(QStringLiteral("Extra %1x").arg(n), QStringLiteral(" + "));
    }
    {
        // "." and two digits becomes "," the digits and "€" (12.50 -> 12,50€); one pass does what a pass per
        // two-digit number would, since no replacement makes or breaks another match.
        QString out;
        out.reserve(text.size() + text.size() / 16);
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('.') && i + 2 < n && is_ascii_digit(text.at(i + 1)) && is_ascii_digit(text.at(i + 2))) {
                out += QLatin1Char(',');
                out += text.at(i + 1);
                out += text.at(i + 2);
                out += euro;
                i += 2;
            } else {
                out += c;
            }
        }
        text = out;
    }
    {
        // A quantity followed by "x" gets blanks around the x (2x -> 2 x , 10x -> 10 x ). A 0 counts only after
        // another digit: a quantity that ended in 0 was left joined to its x, and the item and its amount were lost.
        QString out;
        out.reserve(text.size() + text.size() / 16);
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text.at(i);
            out += c;
            const bool quantity_digit = (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
                                        || (c == QLatin1Char('0') && i > 0 && text.at(i - 1).isDigit());
            if (quantity_digit && i + 1 < n && text.at(i + 1) == QLatin1Char('x')) {
                out += QStringLiteral(" x ");
                ++i;
            }
        }
        text = out;
    }
    QStringList lines = printout::split_lines(text);
    res.lines = lines;

    try {
        // Empty lines and offer lines go; the last discount line gives the discount.
        const QString discount_label = QStringLiteral("Έκπτωση:");
        double discount = 0;
        QStringList kept;
        kept.reserve(lines.size());
        for (const QString& l : lines) {
            if (l.contains(discount_label)) {
                const QString t = remove_first(remove_first(l, discount_label), euro);
                const auto v = read_number(t);
                if (!v)
                    fail(QStringLiteral("the discount is not a number: \"%1\"").arg(trim_blanks(t)));
                discount = *v;
            }
            if (!l.isEmpty() && !l.contains(QStringLiteral("Προσφορά:")))
                kept.append(l);
        }
        lines = kept;
        res.lines = lines;
        text = list_text(lines);

        const QString code_label = QStringLiteral("Κωδικός παραγγελίας:");
        bool has_code = false;
        for (const QString& l : lines)
            if (l.contains(code_label)) {
                has_code = true;
                break;
            }
        if (!has_code)
            fail(QStringLiteral("not a deliveras order: no line holds \"Κωδικός παραγγελίας:\""));

        order_builder b;
        b.set_order("delivery_sid", QStringLiteral("DL"));
        b.set_order("d_nomos", payments.cash);
        if (text.contains(QStringLiteral("ΠΙΣΤΩΤΙΚΗ")))
            b.set_order("d_nomos", payments.card);
        if (text.contains(QStringLiteral("PAYPAL")))
            b.set_order("d_nomos", payments.paypal);

        // The bell line; the name two lines above it, the address right above it.
        const QString bell_label = QStringLiteral("Κουδούνι:");
        qsizetype j = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(bell_label)) {
                j = i;
                break;
            }
        QString A;
        if (j >= 0) {
            if (j < 2)
                fail(QStringLiteral("no name line two lines above the \"Κουδούνι:\" line"));
            b.set_order("d_bellname", greek_upper(trimreplace(remove_first(lines.at(j), bell_label))));
            const QString N = trimreplace(lines.at(j - 2));
            b.set_order("d_lastname", greek_upper(field_of(N, 2, QLatin1Char(' ')) + QLatin1Char(' ')
                                                  + field_of(N, 1, QLatin1Char(' '))));
            A = lines.at(j - 1);
        } else {
            A = lines.last();
        }

        // Address: a trailing run of digits and blanks shorter than 9 is the zip; then street and city.
        qsizetype k = A.size();
        while (k > 0 && (A.at(k - 1) == QLatin1Char(' ') || A.at(k - 1) == QChar(0x00A0) || is_ascii_digit(A.at(k - 1))))
            --k;
        if (A.size() - k < 9) {
            b.set_order("d_zip", trimreplace(A.mid(k)));
            A = A.left(k);
        }
        if (A.contains(QLatin1Char(','))) {
            const QString T = trimreplace(A);
            b.set_order("d_city", greek_upper(field_of(T, 2, QLatin1Char(','))));
            b.set_order("d_street", greek_upper(field_of(T, 1, QLatin1Char(','))));
        } else {
            qsizetype d = 0;
            for (qsizetype i = 0; i < A.size(); ++i)
                if (is_ascii_digit(A.at(i))) {
                    d = i + 1;
                    break;
                }
            const qsizetype blank = A.indexOf(QLatin1Char(' '), d > 0 ? d - 1 : 0);
            const qsizetype p = blank < 0 ? A.size() + 1 : blank + 1;
            const QString T = trimreplace(A);
            b.set_order("d_city", greek_upper(copy(T, p + 1, A.size() - p)));
            b.set_order("d_street", greek_upper(copy(T, 1, p - 1)));
        }

        // Labelled lines; a later line overwrites an earlier one.
        qsizetype S = 0, E = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& l = lines.at(i);
            auto value = [&](const QString& label) { return trimreplace(remove_first(l, label)); };
            if (l.contains(code_label))
                b.set_order("id", value(code_label));
            if (l.contains(QStringLiteral("Σταθερό:")))
                b.set_order("d_phone2", value(QStringLiteral("Σταθερό:")));
            if (l.contains(QStringLiteral("Κινητό:"))) {
                b.set_order("d_phone1", value(QStringLiteral("Κινητό:")));
                S = i + 1;
            }
            if (l.contains(QStringLiteral("Όροφος:")))
                b.set_order("d_floor", greek_upper(value(QStringLiteral("Όροφος:"))));
            if (l.contains(QStringLiteral("Σχόλια παράδοσης:"))) {
                b.set_order("d_comments", greek_upper(value(QStringLiteral("Σχόλια παράδοσης:"))));
                S = i + 1;
            }
            if (l.contains(QStringLiteral("Λήψη παραγγελίας:"))) {
                const QString t = value(QStringLiteral("Λήψη παραγγελίας:"));
                const auto time = read_time(t);
                if (!time)
                    fail(QStringLiteral("\"dt_submit_date\" of \"orders\" is not a time: \"%1\"").arg(t));
                b.set_order_value("dt_submit_date", QDateTime(today, *time));
            }
            if (l.contains(QStringLiteral("Σύνολο:")))
                E = i - 1;
        }
        if (!b.order_value("id").isValid())
            fail(QStringLiteral("no order number after \"Κωδικός παραγγελίας:\""));

        // Items: quantity " x " name, modifiers on the next lines, the amount at the end of the last part.
        b.start_line();
        if (E >= S) {
            // The first line at or after each index (up to E) that holds " x ".
            QList<qsizetype> next_item(E - S + 2, -1);
            for (qsizetype i = E; i >= S; --i)
                next_item[i - S] = lines.at(i).contains(QStringLiteral(" x ")) ? i : next_item[i - S + 1];
            const QStringList name_stops{QStringLiteral(" x "), QStringLiteral(" + "), QStringLiteral(" - ")};
            qsizetype J = -1, H = -1;
            int K = 0;
            QString prev;
            for (qsizetype i = S; i <= E; ++i) {
                const QString& line = lines.at(i);
                b.set_line("itemcode", QStringLiteral("0"));
                b.set_line("comment", QString());
                b.touch_line();

                const qsizetype x = pos(QStringLiteral(" x "), line);
                if (x > 0) {
                    const QString name = name_text(lines, i, E, name_stops, x + 1 + 255);
                    b.set_line("itemname", greek_upper(cut_amount(trimreplace(copy(name, x + 2, 255)))));
                    b.set_line("quantity", trim_blanks(copy(line, 1, x)));
                    J = i;
                }

                const qsizetype e = pos(euro, line);
                if (e > 0) {
                    const qsizetype bl = e >= 2 ? line.lastIndexOf(QLatin1Char(' '), e - 2) + 1 : 0;
                    QString t = bl > 0 ? copy(line, bl, e - bl) : copy(line, 1, e);
                    t.remove(euro);
                    const QVariant amount = convert(column("order_lines", "price"), trim_blanks(t));
                    // The unit price (an empty amount counts as 0); an amount without a quantity to share it
                    // keeps the amount.
                    const QVariant quantity = b.line_value("quantity");
                    QVariant price = amount;
                    if (quantity.isValid() && quantity.toDouble() != 0)
                        price = (amount.isValid() ? amount.toDouble() : 0.0) / quantity.toDouble();
                    b.set_line_value("price", price);
                    K = b.open_key();
                    H = next_item[i - S] >= 0 ? next_item[i - S] - 1 : E;
                    b.start_line();
                }

                // An option block needs its item line: without one there are no options to write.
                if (J >= 0 && J < H) {
                    const QString marker = block_marker(J, H);
                    if (marker != prev) {
                        prev = marker;
                        QString block = trimreplace(join_range(lines, J, H));
                        block.replace(QStringLiteral(" + "), QStringLiteral("\r\nEXTRA "));
                        block.replace(QStringLiteral(" - "), QStringLiteral("\r\nΧΩΡΙΣ "));
                        const QStringList fix_lines = printout::split_lines(block);
                        for (qsizetype f = 1; f < fix_lines.size(); ++f)
                            b.add_addon(K, greek_upper(trim_blanks(cut_amount(fix_lines.at(f)))));
                    }
                }
            }
        }

        if (discount != 0) {
            b.start_line();
            b.set_line("itemname", QStringLiteral("ΕΚΠΤΩΣΗ"));
            b.set_line("quantity", QStringLiteral("1"));
            b.set_line("itemcode", QStringLiteral("0"));
            b.set_line("comment", QString());
            b.touch_line();
            b.set_line_value("price", discount);
            b.store_line();
        }
        res.order = b.finish();
        res.staged = true;
    } catch (const parse_failure& f) {
        res.staged = false;
        res.order = staged_order{};
        res.error = f.reason;
    }
    return res;
}

} // namespace printout
