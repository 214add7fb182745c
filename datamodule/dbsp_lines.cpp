// Calculated fields of document lines: values with VAT and discount, physical totals, position, and, when a
// screen asks for them, the document's, item's, movement row's and serial number's details; the entry and
// display handlers of the line's fields; the movement rows and the serial rows of the current line.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"

#include "common/formats/qvmformats.h"
#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"

#include <QFile>
#include <algorithm>

namespace dbcalc {

namespace {
QString S(const char* s) { return QString::fromLatin1(s); }
// keepmunit 4 and 5 make line_movement skip both quantity1 and quantity2, and make movement_calc
// skip only the divided quantity1.
bool keeps_no_second(int keepmunit) { return keepmunit == 4 || keepmunit == 5; }
}

// Selects the document type's Xrevstiko and the sale's date for the sale aapar. The left join
// keeps the sale row when its Parastatiko matches no eidhpar row, and then Xrevstiko is empty.
statement line_document_sql(const QVariant& aapar)
{
    statement s;
    s.lines << QStringLiteral("select \"eidhpar\".\"Xrevstiko\", \"pvlhseis\".\"Hmeromhnia\" from \"pvlhseis\"")
            << QStringLiteral("left join \"eidhpar\" on \"eidhpar\".\"Aa\" = \"pvlhseis\".\"Parastatiko\"")
            << QStringLiteral("where \"pvlhseis\".\"Aa\" = :aapar");
    s.params.insert(QStringLiteral("aapar"), aapar);
    return s;
}

// Group and category names come from correlated subqueries, so an item without a group still
// returns its row, with those names null. Each custom column is its own line starting with a
// comma, so it follows kathgoria_ in the column list; numbers outside 1 to 50 add no column.
statement line_item_sql(const QVariant& eidos, const QList<int>& custom_keys)
{
    statement s;
    QString cols = QStringLiteral(
        "select \"apouhkh\".\"fpaT\", \"apouhkh\".\"Shmeivseis\", \"apouhkh\".\"Lianikh\", \"apouhkh\".\"Timh_s\", "
        "\"apouhkh\".\"Kvdikos_s\", \"apouhkh\".\"Fvtografia\", \"apouhkh\".\"Diauesimothta\",");
    s.lines << cols
            << QStringLiteral("(select \"omades\".\"Omada\" from \"omades\" where \"omades\".\"Aa\" = \"apouhkh\".\"Omada\") omada_,")
            << QStringLiteral("(select \"kathgories\".\"Kathgoria\" from \"kathgories\" where \"kathgories\".\"Aa\" ="
                              " (select \"omades\".\"Kathgoria\" from \"omades\" where \"omades\".\"Aa\" = \"apouhkh\".\"Omada\")) kathgoria_");
    // Column names made from the custom fields' numbers, never from text.
    for (int k : custom_keys)
        if (k >= 1 && k <= 50)
            s.lines << QStringLiteral(", \"apouhkh\".\"custom%1\"").arg(k);
    s.lines << QStringLiteral("from \"apouhkh\" where \"apouhkh\".\"Aa\" = :eidos");
    s.params.insert(QStringLiteral("eidos"), eidos);
    return s;
}

// Both unit names come from the same monades table, so the result has two columns named Monades;
// grammesCalcFields reads them as Monades and Monades_1.
statement line_movement_sql(const QVariant& grammh)
{
    statement s;
    s.lines << QStringLiteral("select \"kinhseis\".*, mo1.\"Monades\", mo2.\"Monades\" from \"kinhseis\"")
            << QStringLiteral("left join \"monades\" mo1 on mo1.\"Aa\" = \"kinhseis\".\"monada\"")
            << QStringLiteral("left join \"monades\" mo2 on mo2.\"Aa\" = \"kinhseis\".\"measureunit\"")
            << QStringLiteral("where \"kinhseis\".\"Grammh\" = :grammh");
    s.params.insert(QStringLiteral("grammh"), grammh);
    return s;
}

void line_document(record& line, const record& doc)
{
    line.set(S("kinhsh_"), doc.value(S("Xrevstiko")));
    line.set(S("hmeromhnia"), doc.value(S("Hmeromhnia")));
}

// Copies the item's columns onto the line's calculated fields, and then one custom field for each
// key in the list.
void line_item(record& line, const record& item, const QList<int>& custom_keys)
{
    line.set(S("grammhshmeivseis"), item.value(S("Shmeivseis")));
    line.set(S("main_price"), item.value(S("Lianikh")));
    line.set(S("main_purchase_price"), item.value(S("Timh_s")));
    line.set(S("purchase_code"), item.value(S("Kvdikos_s")));
    line.set(S("photo"), item.value(S("Fvtografia")));
    line.set(S("availability"), item.value(S("Diauesimothta")));
    line.set(S("kathgoria_"), item.value(S("kathgoria_")));
    line.set(S("omada_"), item.value(S("omada_")));
    line.set(S("main_vat"), item.value(S("fpaT")));
    // The item's columns of the numbers 1 to 50 were selected; a number without its field on the line stops
    // here with the field error.
    for (int k : custom_keys) {
        const QString name = QStringLiteral("custom%1").arg(k);
        line.set(name, k >= 1 && k <= 50 ? item.value(name) : QVariant());
    }
}

QString web_picture(const QString& fvtografia)
{
    const QString first = fvtografia.section(QLatin1Char(','), 0, 0);
    return first.left(4).toLower() == QLatin1String("http") ? first : QString();
}

// Copies the movement row onto the line. The unit names are passed in separately because they come
// from the joined monades columns, not from the movement's own fields.
void line_movement(record& line, const record& mov, const QVariant& unit1, const QVariant& unit2, int keepmunit)
{
    line.set(S("kinhseis_"), mov.value(S("Lhjh")));
    line.set(S("enarjh_"), mov.value(S("Enarjh")));
    line.set(S("embado_"), mov.value(S("Embado")));
    line.set(S("ogkos_"), mov.value(S("Ogkos")));
    line.set(S("uesh_"), mov.value(S("Uesh")));
    line.set(S("kinhseis_used"), mov.value(S("Grammh")));
    line.set(S("meridasx_"), mov.value(S("Merida")));
    line.set(S("stixossx_"), mov.value(S("Stixos")));
    line.set(S("baros_"), mov.value(S("Baros")));
    line.set(S("ajia_"), mov.value(S("Ajia")));
    line.set(S("monada_diak"), unit1);
    line.set(S("posothta_diak"), mov.value(S("posothta")));
    line.set(S("measureunit_diak"), unit2);
    line.set(S("quantity_diak"), mov.value(S("quantity")));
    line.set(S("measureunit1"), mov.value(S("monada")));
    line.set(S("measureunit2"), mov.value(S("measureunit")));

    // With Posothta 12 and the movement's posothta 4: keepmunit 2 gives quantity1 8, keepmunit 3
    // gives 16, and any other mode except 4 and 5 gives 3. A zero posothta skips quantity1 in
    // every mode, which also avoids dividing by zero.
    const double q = line.num(S("Posothta"));
    const double first = mov.num(S("posothta"));
    const double second = mov.num(S("quantity"));
    if (first != 0 && !keeps_no_second(keepmunit)) {
        if (keepmunit == 2)
            line.set(S("quantity1"), q - first);
        else if (keepmunit == 3)
            line.set(S("quantity1"), q + first);
        else
            line.set(S("quantity1"), q / first);
    }
    // With Posothta 12 and quantity 3, quantity2 is 4. A zero quantity leaves it unset.
    if (second != 0 && !keeps_no_second(keepmunit))
        line.set(S("quantity2"), q / second);
}

// Each total is Posothta times the per-unit value. For example, Posothta 3 and baros_ 2.5 give
// baros_pos 7.5.
void line_totals(record& line, bool movement)
{
    // Without a movement row its values are empty: every total is 0.
    const double q = movement ? line.num(QStringLiteral("Posothta")) : 0;
    auto times = [&](const QString& f) { return movement ? q * line.num(f) : 0.0; };
    line.set(QStringLiteral("ogkos_pos"), times(QStringLiteral("ogkos_")));
    line.set(QStringLiteral("embado_pos"), times(QStringLiteral("embado_")));
    line.set(QStringLiteral("baros_pos"), times(QStringLiteral("baros_")));
    line.set(QStringLiteral("ajia_pos"), times(QStringLiteral("ajia_")));
}

void line_position(record& line, int recno)
{
    // A recNo of 0 or less shows the new-line mark instead of a position number.
    line.set(QStringLiteral("aa_"), recno >= 1 ? QString::number(recno) : new_line_mark.str());
}

// An emf_timvn of 0 leaves all five fields as they were. Example: Timh 10, fpa_ 24, Ekptvsh 10 and
// Posothta 3 give mefpa_ 12.4, unit 9, synolo_ 27, synolomefpa_ 33.48 and ajiafpa_ 6.48. With
// emf_timvn 3, the first three become 0 and synolomefpa_ becomes 6.48.
void line_values(record& line, int emf_timvn)
{
    if (emf_timvn == 0)
        return;
    const double T = line.num(QStringLiteral("Timh"));
    const double F = line.num(QStringLiteral("fpa_"));
    const double E = line.num(QStringLiteral("Ekptvsh"));
    const double Q = line.num(QStringLiteral("Posothta"));
    double mefpa = T * F / 100 + T;
    double unit = T - E * T / 100;
    double total = unit * Q;
    double gross = unit * Q * F / 100 + total;
    const double vat = gross - total;
    if (emf_timvn == 3) {
        // The total shows the VAT amount alone.
        mefpa = unit = total = 0;
        gross = vat;
    }
    line.set(QStringLiteral("mefpa_"), mefpa);
    line.set(QStringLiteral("monadameekptvsh_"), unit);
    line.set(QStringLiteral("synolo_"), total);
    line.set(QStringLiteral("synolomefpa_"), gross);
    line.set(QStringLiteral("ajiafpa_"), vat);
}

// Unlike line_movement, modes 2 and 3 set quantity1 even when posothta is 0, and quantity2 is set
// in every mode. Example: Q 10 and Ogkos 0.2 give ogkos_pos 2.
void movement_calc(record& mov, double Q, int keepmunit)
{
    const double first = mov.num(S("posothta"));
    const double second = mov.num(S("quantity"));
    if (keepmunit == 2)
        mov.set(S("quantity1"), Q - first);
    else if (keepmunit == 3)
        mov.set(S("quantity1"), Q + first);
    else if (!keeps_no_second(keepmunit) && first != 0)
        mov.set(S("quantity1"), Q / first);
    if (second != 0)
        mov.set(S("quantity2"), Q / second);
    mov.set(S("ogkos_pos"), mov.num(S("Ogkos")) * Q);
    mov.set(S("embado_pos"), mov.num(S("Embado")) * Q);
    mov.set(S("baros_pos"), mov.num(S("Baros")) * Q);
    mov.set(S("ajia_pos"), mov.num(S("Ajia")) * Q);
}

QString vat_shown(double rate, int decimals, const QString& title)
{
    const QString number = format_num(1, decimals, false, rate);
    // A title, when there is one, goes in front of the number with one blank between them.
    return title.isEmpty() ? number : title + QLatin1Char(' ') + number;
}

// Turns typed text into the form vat_row_label builds. For example, "6,5" becomes "6.5%", and
// "24%" stays as it is.
QString vat_typed_label(const QString& typed)
{
    QString t = typed;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!t.endsWith(QLatin1Char('%')))
        t += QLatin1Char('%');
    return t;
}

// Builds the label of one fpa row so it can be compared with a typed label. The local decimal
// separator becomes ".", so the comparison does not depend on the locale. For example, rate 24
// with an empty or blank title gives "24%", and with title "A" gives "A 24%".
QString vat_row_label(double rate, const QVariant& title, int decimals)
{
    // The database's text of a rounded rate: "." and no padding ("24", "6.50", "0.50").
    QString number = format_num(1, decimals, false, rate).trimmed();
    number.replace(formats().decimal_separator, QLatin1Char('.'));
    const QString t = title.isValid() && !title.isNull() ? title.toString() : QString();
    // Firebird pads a shorter text with blanks before comparing: a title of blanks equals the empty one.
    const bool empty = std::all_of(t.begin(), t.end(), [](QChar c) { return c == QLatin1Char(' '); });
    return empty ? number + QLatin1Char('%') : t + QLatin1Char(' ') + number + QLatin1Char('%');
}

// Ignores trailing blanks only, so "24% " equals "24%" but " 24%" does not.
bool labels_equal(const QString& a, const QString& b)
{
    auto cut = [](const QString& s) {
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
            --n;
        return QStringView(s).left(n);
    };
    return cut(a) == cut(b);
}

statement vat_labels_sql()
{
    statement s;
    // Ordered by Aa, so when two rows have the same label, grammesfpa_SetText takes the one with
    // the lower Aa.
    s.lines << QStringLiteral("select \"fpa\".\"Fpa\", \"fpa\".\"title\" from \"fpa\" order by \"fpa\".\"Aa\"");
    return s;
}

// A valid date on or before midnight of 1 January 2000 counts as an empty expiry. An invalid date
// does not.
bool expiry_is_empty(const QDateTime& lhjh)
{
    return lhjh.isValid() && lhjh <= QDateTime(QDate(2000, 1, 1), QTime(0, 0));
}

} // namespace dbcalc

namespace {
// Closes a work query when its statement's part of a calculation is done, also on an error.
struct closing {
    kndb::Query& q;
    ~closing()
    {
        // The destructor swallows errors from close because it may run while another exception is
        // unwinding, and a second exception thrown there would end the program.
        try {
            q.close();
        } catch (...) {
        }
    }
};

// Reads a typed number as the entry handlers do: "." or "," as decimal separator, a blank text 0.
double typed_number(const QString& text)
{
    if (is_blank(text))
        return 0;
    bool ok = false;
    const double v = to_float(text, &ok);
    // Text that does not convert throws, so the entry handler stops before it sets any value on
    // the field.
    if (!ok)
        throw EConvertError(("'" + text + "' is not a valid floating point value").toStdString());
    return v;
}

// The value of a field of another dataset's current row, empty when that dataset has none (a field of an open
// dataset without rows reads as empty).
QVariant current(kndb::Dataset* ds, const QString& field, Tdbs::services_cache& views)
{
    // A missing or closed dataset gives an invalid QVariant. Its toInt() is 0, which makes
    // line_values return early.
    if (!ds || !ds->active())
        return {};
    return views.view(*ds).value(field);
}
}

// The steps run in a fixed order. The document lookup sets hmeromhnia before the date is read.
// line_movement fills ogkos_, baros_ and the others before line_totals multiplies them. The
// movement flag decides whether those totals are 0.
void Tdbs::grammesCalcFields(kndb::Dataset& DataSet)
{
    services_cache& views = services();
    dbcalc::fast_record& line = views.view(DataSet);

    // The document's and the item's details, only when a screen asks for them.
    if (grammes_fields_lookup) {
        {
            // Each block's own closing object closes genquery2 when the block ends, so the next
            // load starts from a closed query, even after an error.
            dbcalc::load(*genquery2, dbcalc::line_document_sql(line.value(QStringLiteral("Aapar"))));
            closing c{*genquery2};
            genquery2->open();
            if (!genquery2->isEmpty())
                dbcalc::line_document(line, dbcalc::dataset_record(*genquery2));
        }
        if (!line.blank(QStringLiteral("Eidos"))) {
            // The custom field numbers are the Aa values of every apouhkh_pedia row; rows with an
            // empty Aa are skipped.
            QList<int> keys;
            if (apouhkh_pedia->active()) {
                const kndb::Field& aa = apouhkh_pedia->fieldByName(QStringLiteral("Aa"));
                for (int r = 0; r < apouhkh_pedia->recordCount(); ++r) {
                    const QVariant k = apouhkh_pedia->valueAt(r, aa);
                    if (k.isValid() && !k.isNull())
                        keys << k.toInt();
                }
            }
            dbcalc::load(*genquery2, dbcalc::line_item_sql(line.value(QStringLiteral("Eidos")), keys));
            closing c{*genquery2};
            genquery2->open();
            if (!genquery2->isEmpty()) {
                // photo_local is set only for report lines whose web picture already has a local
                // copy at the path get_ext_url gives. get_ext_url may create the folder, but it
                // never creates the file.
                const QString web = dbcalc::web_picture(genquery2->fieldByName(QStringLiteral("Fvtografia")).asString());
                if (report_grammes && !web.isEmpty()) {
                    const QString local = get_ext_url(web);
                    if (!local.isEmpty() && QFile::exists(local))
                        line.set(QStringLiteral("photo_local"), local);
                }
                dbcalc::line_item(line, dbcalc::dataset_record(*genquery2), keys);
            }
        }
    }

    // The line's serial number from the numbers a screen prepared.
    if (show_serials && !line.blank(QStringLiteral("Aa")) && seiriakoi_prox->active()) {
        // Filters the prepared serial numbers to this line's Aa. The first remaining row gives
        // Seiriakoi_, and none gives an empty value.
        seiriakoi_prox->setFilter(QStringLiteral("grammh=") + QString::number(line.get(QStringLiteral("Aa")).asLargeInt()));
        seiriakoi_prox->setFiltered(true);
        line.set(QStringLiteral("Seiriakoi_"), seiriakoi_prox->isEmpty()
                                                   ? QVariant()
                                                   : seiriakoi_prox->fieldByName(QStringLiteral("seiriakos")).value());
    }

    // The movement row: by statement, or from the open movement rows.
    bool movement = false;
    // With show_kinhseis the movement row comes from a per-line statement. Otherwise it is located
    // in the open kinhseis dataset, which moves that dataset's current row.
    if (show_kinhseis && !line.blank(QStringLiteral("Aa"))) {
        dbcalc::load(*genquery2, dbcalc::line_movement_sql(line.value(QStringLiteral("Aa"))));
        closing c{*genquery2};
        genquery2->open();
        if (!genquery2->isEmpty()) {
            const dbcalc::dataset_record mov(*genquery2);
            dbcalc::line_movement(line, mov, mov.value(QStringLiteral("Monades")), mov.value(QStringLiteral("Monades_1")),
                                  keepmunit);
            movement = true;
        }
    } else if (kinhseis->active() && DataSet.recordCount() >= 1) {
        if (kinhseis->locate(QStringLiteral("Grammh"), line.value(QStringLiteral("Aa")))) {
            const dbcalc::loose_record mov(*kinhseis);
            dbcalc::line_movement(line, mov, mov.value(QStringLiteral("Monades")), mov.value(QStringLiteral("Monades_1")),
                                  keepmunit);
            movement = true;
        }
    }

    // The date comes only with the document's details.
    const QVariant date = grammes_fields_lookup ? line.value(QStringLiteral("hmeromhnia")) : QVariant();
    if (date.isValid() && !date.isNull()) {
        const QDate d = date.toDate();
        // Year, Month and Day keep their earlier values when the date is empty or invalid.
        if (d.isValid()) {
            Year = quint16(d.year());
            Month = quint16(d.month());
            Day = quint16(d.day());
        }
    }

    dbcalc::line_totals(line, movement);
    dbcalc::line_position(line, DataSet.recNo());
    // Emf_timvn is read from eidhpar's current row, so that row must belong to this line's
    // document.
    dbcalc::line_values(line, current(eidhpar, QStringLiteral("Emf_timvn"), views).toInt());
}

void Tdbs::grammesfpa_GetText(kndb::Field& Sender, QString& Text, bool)
{
    const QVariant v = Sender.value();
    if (!v.isValid() || v.isNull() || is_blank(v.toString())) {
        Text.clear();
        return;
    }
    const double rate = v.toDouble();
    QString title;
    if (vat_title && fpa->active()) {
        const kndb::Field& f = fpa->fieldByName(QStringLiteral("Fpa"));
        const kndb::Field& t = fpa->fieldByName(QStringLiteral("title"));
        for (int r = 0; r < fpa->recordCount(); ++r) {
            const QVariant rv = fpa->valueAt(r, f);
            const QString tv = fpa->valueAt(r, t).toString();
            // The first fpa row whose rate equals this one exactly and whose title is not blank
            // gives the title.
            if (rv.isValid() && !rv.isNull() && rv.toDouble() == rate && !is_blank(tv)) {
                title = tv;
                break;
            }
        }
    }
    Text = dbcalc::vat_shown(rate, dekadikan_f, title);
}

// Example: typing "24" gives the label "24%", which is compared with each fpa row's label, such as
// "24%" or "A 24%". The first match sets that row's rate. With no match, lock_predefined sets 0;
// otherwise the typed number is stored, and text that does not convert throws.
void Tdbs::grammesfpa_SetText(kndb::Field& Sender, const QString& Text)
{
    const QString label = dbcalc::vat_typed_label(Text);
    // The labels are the database's own text of each VAT row, made here; the typed text reaches no statement.
    dbcalc::load(*genquery, dbcalc::vat_labels_sql());
    genquery->open();
    const kndb::Field& f = genquery->fieldByName(QStringLiteral("Fpa"));
    const kndb::Field& t = genquery->fieldByName(QStringLiteral("title"));
    for (int r = 0; r < genquery->recordCount(); ++r) {
        const QVariant rate = genquery->valueAt(r, f);
        if (!rate.isValid() || rate.isNull())
            continue;
        if (dbcalc::labels_equal(dbcalc::vat_row_label(rate.toDouble(), genquery->valueAt(r, t), dekadikan_f), label)) {
            Sender.setValue(rate);
            return;
        }
    }
    if (lock_predefined) {
        Sender.setValue(0.0);
        return;
    }
    Sender.setValue(typed_number(Text));
}

void Tdbs::grammeskinhseis_GetText(kndb::Field& Sender, QString& Text, bool)
{
    const QVariant v = Sender.value();
    if (!v.isValid() || v.isNull() || is_blank(v.toString()))
        return;
    // The displayed text stays as given unless the date counts as an empty expiry and the current
    // document type has a non-blank emptyexpirationtext.
    if (!dbcalc::expiry_is_empty(v.toDateTime()))
        return;
    const QString empty = current(eidhpar, QStringLiteral("emptyexpirationtext"), services()).toString();
    if (!is_blank(empty))
        Text = empty;
}

void Tdbs::grammesPosothtaSetText(kndb::Field& Sender, const QString& Text)
{
    Sender.setValue(typed_number(Text));
}

void Tdbs::grammesPosothtaChange(kndb::Field&) {}

void Tdbs::grammesBeforePost(kndb::Dataset&) {}

void Tdbs::grammesAfterPost(kndb::Dataset&) {}

void Tdbs::kinhseisCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::fast_record& mov = services().view(DataSet);
    // Every movement row's figures use the Posothta of grammes' current row. With no active
    // grammes, they use 0.
    dbcalc::movement_calc(mov, current(grammes, QStringLiteral("Posothta"), services()).toDouble(), keepmunit);
}

void Tdbs::seiriakoiBeforePost(kndb::Dataset& DataSet)
{
    // The serial row takes its item and line from grammes' current row and its movement type from
    // eidhpar's current row. Both datasets must be on the right rows before posting.
    DataSet.fieldByName(QStringLiteral("Eidos")).setValue(current(grammes, QStringLiteral("Eidos"), services()));
    DataSet.fieldByName(QStringLiteral("Grammh")).setValue(current(grammes, QStringLiteral("Aa"), services()));
    DataSet.fieldByName(QStringLiteral("Kinhsh")).setValue(current(eidhpar, QStringLiteral("Xrevstiko"), services()));
}
