// The analysis datasets' calculated fields and display handlers (item analysis, document list, appointments,
// price history, book, customer analysis, serial-number search), the recurrence list, and the busy cursor of
// the lists while they are walked.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"
#include "datamodule/dbsp_windows.h"

#include "common/qvmclock.h"
#include "common/qvmtools_text.h"

#include <QFile>

namespace dbcalc {

namespace {
// Fills the calculated fields of several analysis datasets. Each Tdbs handler wraps the current
// row of its dataset in a loose_record and copies the settings it needs. It then hands the row to
// a free function in dbcalc that reads and writes fields by name. The item handler passes field
// states and switches through item_analysis_switches, and margins sets kerdos, kerdos_p, diafora
// and synolo from one of three bases. Recurrence labels come from a text list split at carriage
// returns. The scroll handlers switch between the wait and arrow cursors as a list is walked,
// except while the windows report a shown progress.
QString S(const char* s) { return QString::fromLatin1(s); }
// Replaces each carriage return with a space so a multi-line text shows on one line; line feeds
// are left in place.
QString no_cr(const QString& s)
{
    QString t = s;
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t;
}

// Which pair a margin is taken between: mesh_a and mesh_p, Timh_s and Lianikh, or the Esoda and
// Ejoda sums.
enum class basis { average, list, sums };

// kerdos is the difference of the chosen pair, kerdos_p the rise over the lower value and diafora
// the share of the upper one. synolo is written only when Diauesimothta is positive and is
// otherwise left untouched. Example on the list basis: sale 120 and cost 100 give kerdos 20,
// kerdos_p 20 and diafora 100 - 10000/120 ≈ 16.67.
void margins(record& r, basis b)
{
    const double avail = r.num(S("Diauesimothta"));
    // A percentage needs both its operands non-zero; it is cleared otherwise.
    auto percent = [&](const char* field, double a, double c, double value) {
        r.set(S(field), a != 0 && c != 0 ? QVariant(value) : QVariant());
    };
    switch (b) {
    case basis::average: {
        const double a = r.num(S("mesh_a")), p = r.num(S("mesh_p"));
        r.set(S("kerdos"), p - a);
        // The inner guard only avoids dividing by zero; with a = 0 percent() clears the field
        // anyway.
        percent("kerdos_p", p, a, a != 0 ? p * 100 / a - 100 : 0);
        percent("diafora", a, p, p != 0 ? 100 - a * 100 / p : 0);
        if (avail > 0)
            r.set(S("synolo"), avail * a);
        break;
    }
    case basis::list: {
        const double sale = r.num(S("Lianikh")), cost = r.num(S("Timh_s"));
        r.set(S("kerdos"), sale - cost);
        percent("kerdos_p", sale, cost, cost != 0 ? sale * 100 / cost - 100 : 0);
        percent("diafora", cost, sale, sale != 0 ? 100 - cost * 100 / sale : 0);
        if (avail > 0)
            r.set(S("synolo"), cost * avail);
        break;
    }
    case basis::sums: {
        const double in = r.num(S("Esoda")), out = r.num(S("Ejoda"));
        const double bought = r.num(S("agores_pos")), sold = r.num(S("Pvlhseis"));
        // Here kerdos is Esoda per agores_pos minus Ejoda per Pvlhseis, cleared when either count
        // is zero.
        r.set(S("kerdos"), bought != 0 && sold != 0 ? QVariant(in / bought - out / sold) : QVariant());
        percent("kerdos_p", in, out, out != 0 ? in * 100 / out - 100 : 0);
        percent("diafora", out, in, in != 0 ? 100 - out * 100 / in : 0);
        // On this basis synolo is the plain difference Esoda - Ejoda, not a product with
        // Diauesimothta.
        if (avail > 0)
            r.set(S("synolo"), in - out);
        break;
    }
    }
}
}

// Splits at each carriage return and drops one leading line feed left by a CR-LF pair. Each entry
// is then split at its first bar into the parts before and after it, and the second part is empty
// when there is no bar. Empty parts are kept, so an empty list text still yields one entry with
// both parts empty.
QList<recurrence> recurrences()
{
    QList<recurrence> out;
    for (const QString& entry : recurrence_list.str().split(QLatin1Char('\r'))) {
        QString e = entry;
        if (e.startsWith(QLatin1Char('\n')))
            e.remove(0, 1);
        const qsizetype bar = e.indexOf(QLatin1Char('|'));
        out << (bar < 0 ? recurrence{e, QString()} : recurrence{e.left(bar), e.mid(bar + 1)});
    }
    return out;
}

// An empty rule takes the first entry's label. A non-empty rule that matches no entry gives
// recurrence_custom, and duplicate rules resolve to the first match. The list is split again on
// every call.
QString recurrence_label(const QString& rule)
{
    const QList<recurrence> list = recurrences();
    if (rule.isEmpty())
        return list.isEmpty() ? QString() : list.first().label;
    for (const recurrence& r : list)
        if (r.rule == rule)
            return r.label;
    return recurrence_custom.str();
}

// Takes whether the value is blank: a blank value reads no_text, anything else yes_text.
QString yes_no(bool blank) { return blank ? no_text.str() : yes_text.str(); }

// When mesh_a is a calculated field, the averages come from the sums and margins uses the average
// or the list basis. Otherwise the stored averages stand, Diauesimothta may be derived as
// agores_pos minus Exagogi, and bash_synolvn picks the basis: 1 sums, 2 list, anything else
// average.
void an_apouhkhs_calc(record& r, const item_analysis_switches& s)
{
    // Averages and margins.
    if (s.mesh_a_calculated) {
        const double sold = r.num(S("Pvlhseis")), avail = r.num(S("Diauesimothta"));
        const double in = r.num(S("Esoda")), out = r.num(S("Ejoda"));
        // mesh_a divides Ejoda over Pvlhseis plus Diauesimothta, mesh_p divides Esoda over
        // Pvlhseis alone, and a zero divisor gives 0. Example: Pvlhseis 8, Diauesimothta 2, Ejoda
        // 50 and Esoda 60 give mesh_a 5 and mesh_p 7.5.
        r.set(S("mesh_a"), sold + avail != 0 ? out / (sold + avail) : 0.0);
        r.set(S("mesh_p"), sold != 0 ? in / sold : 0.0);
        r.set(S("agores_pos"), sold + avail);
        margins(r, s.based_avg_purchase ? basis::average : basis::list);
    } else {
        if (s.diauesimothta_calculated)
            r.set(S("Diauesimothta"), r.num(S("agores_pos")) - r.num(S("Exagogi")));
        margins(r, s.bash_synolvn == 1 ? basis::sums : s.bash_synolvn == 2 ? basis::list : basis::average);
    }
    // Prices with VAT.
    const double vat = r.num(S("fpaT"));
    const double sale = r.num(S("Lianikh")), cost = r.num(S("Timh_s"));
    // fpaT is a percentage: fpaT 24 and Lianikh 100 give mefpa_ 1.24 × 100 = 124.
    r.set(S("mefpa_"), (vat / 100 + 1) * sale);
    r.set(S("mefpa_s"), (vat / 100 + 1) * cost);
    if (s.shmeivseis_visible)
        r.set(S("shmeivseis_"), no_cr(r.text(S("shmeivseis"))));
    // The five price-list prices.
    if (s.ekptvseisok) {
        // fixed_n picks the base P: 1 means zero, 2 the cost Timh_s, anything else Lianikh. A
        // non-zero poso_n adds a fixed amount and a non-zero pososto_n a percentage of P. When
        // both are set the percentage is written last and wins, and when both are zero the stored
        // timh_n values stay.
        for (int n = 1; n <= 5; ++n) {
            const double A = r.num(QStringLiteral("poso_%1").arg(n));
            const double R = r.num(QStringLiteral("pososto_%1").arg(n));
            const int fixed = int(r.num(QStringLiteral("fixed_%1").arg(n)));
            const double P = fixed == 1 ? 0 : fixed == 2 ? cost : sale;
            const QString T = QStringLiteral("timh_%1").arg(n), N = QStringLiteral("timh_%1_xfpa").arg(n);
            if (A != 0) {
                // Example: P 100, A 10 and VAT 24 give timh_n 110 + 26.4 = 136.4 and timh_n_xfpa
                // 110.
                r.set(T, A + P + (P + A) * vat / 100);
                r.set(N, P + A);
            }
            if (R != 0) {
                // Example: P 100, R 15 and VAT 24 give net 115 and timh_n 142.6.
                const double net = P + P * R / 100;
                r.set(T, net + net * vat / 100);
                r.set(N, net);
            }
        }
    }
    // Each price list's margin on the sale price and on its own price.
    for (int n = 1; n <= 5; ++n) {
        const double N = r.num(QStringLiteral("timh_%1_xfpa").arg(n));
        const QString k = QStringLiteral("posostokat%1").arg(n), g = QStringLiteral("posostokat%1g").arg(n);
        if (sale != 0 && N != 0) {
            r.set(k, (N - sale) / sale * 100);
            r.set(g, (N - sale) / N * 100);
        } else {
            r.set(k, QVariant());
            r.set(g, QVariant());
        }
    }
}

// The key is bound as the :aa parameter rather than spliced into the SQL text.
statement appointment_sql(const QVariant& aa)
{
    statement s;
    s.lines << QStringLiteral("select * from \"rantevou\" where \"rantevou\".\"Aa\" = :aa");
    s.params.insert(QStringLiteral("aa"), aa);
    return s;
}

// ageing is written only when days_between yields a value, so a row without a usable date leaves
// it untouched. scheduleid_ falls back to the first recurrence label. With an appointment, a
// non-empty Repeat names the label; otherwise it is delivery_day when the appointment's Hmeromhnia
// differs from the row's and document_day when they match.
void summ_calc(record& r, const QDateTime& now, const record* appointment)
{
    r.set(S("neaepvnymia_"), Tdbs::neaepvnymia(r.text(S("epvnymia_")), r.text(S("onoma_")), r.text(S("epiueto_")), false));
    if (const auto days = days_between(now, r.value(S("Hmeromhnia")).toDateTime()))
        r.set(S("ageing"), *days);
    QString schedule = recurrence_label(QString());
    if (appointment) {
        const QString rule = appointment->text(S("Repeat"));
        if (!rule.isEmpty())
            schedule = recurrence_label(rule);
        else
            schedule = appointment->value(S("Hmeromhnia")).toDateTime() != r.value(S("Hmeromhnia")).toDateTime()
                           ? delivery_day.str()
                           : document_day.str();
    }
    r.set(S("scheduleid_"), schedule);
}

// The name and separator are prefixed only when the name is not blank, so a blank name yields the
// comment alone.
QString week_line(const QString& onomatepvnymo, const QString& sxolio)
{
    return (is_blank(onomatepvnymo) ? QString() : onomatepvnymo + QStringLiteral(" - ")) + sxolio;
}

// ranline reads onomatepvnymo after the line that sets it, so those two lines must keep this
// order.
void alpha_calc(record& r)
{
    r.set(S("onomatepvnymo"), Tdbs::neaepvnymia(r.text(S("epvnymia")), r.text(S("onoma")), r.text(S("epiueto")), true));
    r.set(S("sxolio_"), no_cr(r.text(S("Sxolio"))));
    r.set(S("alarm_"), yes_no(r.blank(S("Alarm"))));
    r.set(S("repeat_"), recurrence_label(r.text(S("Repeat"))));
    r.set(S("ranline"), week_line(r.text(S("onomatepvnymo")), r.text(S("Sxolio"))));
    r.set(S("sxetiko_"), yes_no(r.blank(S("sxetiko"))));
}

void times_calc(record& r)
{
    // With a blank epvnymia the shown name is epiueto, a space and onoma; otherwise it is epvnymia
    // alone.
    r.set(S("epvnymia_"), r.blank(S("epvnymia")) ? r.text(S("epiueto")) + QLatin1Char(' ') + r.text(S("onoma"))
                                                 : r.text(S("epvnymia")));
}

void biblio_calc(record& r)
{
    r.set(S("kerdh1"), r.num(S("Esoda1")) - r.num(S("Ejoda1")));
    r.set(S("kerdh2"), r.num(S("Esoda2")) - r.num(S("Ejoda2")));
}

// kentriko_ reads head_customer when Kentriko is blank and branch_customer otherwise; Shmeivseis_
// is copied without the carriage-return replacement used elsewhere.
void an_pelatwn_calc(record& r)
{
    r.set(S("epvnymia_nea"), Tdbs::neaepvnymia(r.text(S("Epvnymia")), r.text(S("Onoma")), r.text(S("Epiueto")), false));
    r.set(S("Shmeivseis_"), r.text(S("Shmeivseis")));
    r.set(S("kentriko_"), r.blank(S("Kentriko")) ? head_customer.str() : branch_customer.str());
}

void seiriakoi_par_calc(record& r)
{
    r.set(S("neaepvnymia_"), Tdbs::neaepvnymia(r.text(S("epvnymia")), r.text(S("onoma")), r.text(S("epiueto")), false));
}

} // namespace dbcalc

// Collects the field states from the dataset and the Tdbs settings into the switches, so
// an_apouhkhs_calc itself needs no dataset access.
void Tdbs::an_apouhkhsCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    dbcalc::item_analysis_switches s;
    s.mesh_a_calculated = r.calculated(QStringLiteral("mesh_a"));
    s.diauesimothta_calculated = r.calculated(QStringLiteral("Diauesimothta"));
    s.shmeivseis_visible = r.visible(QStringLiteral("shmeivseis_"));
    s.based_avg_purchase = based_avg_purchase;
    s.bash_synolvn = bash_synolvn;
    s.ekptvseisok = ekptvseisok;
    dbcalc::an_apouhkhs_calc(r, s);
    // The item's photo as a local file, for the report.
    if (report_grammes) {
        const QString web = dbcalc::web_picture(r.text(QStringLiteral("Fvtografia")));
        if (!web.isEmpty()) {
            const QString local = get_ext_url(web);
            if (!local.isEmpty() && QFile::exists(local))
                r.set(QStringLiteral("photo_local"), local);
        }
    }
}

// A null or blank value reads as no_text, any other as yes_text; the related-key handler below
// does the same.
void Tdbs::an_apouhkhsBaseAaGetText(kndb::Field& Sender, QString& Text, bool)
{
    Text = dbcalc::yes_no(Sender.isNull() || is_blank(Sender.asString()));
}

void Tdbs::an_apouhkhsRelatedAaGetText(kndb::Field& Sender, QString& Text, bool)
{
    Text = dbcalc::yes_no(Sender.isNull() || is_blank(Sender.asString()));
}

void Tdbs::summCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    std::optional<dbcalc::dataset_record> appointment;
    // genquery3 is reloaded for each row that has a scheduleid, and an empty result leaves
    // appointment unset, so summ_calc uses the first recurrence label.
    if (!r.blank(QStringLiteral("scheduleid"))) {
        dbcalc::load(*genquery3, dbcalc::appointment_sql(r.value(QStringLiteral("scheduleid"))));
        genquery3->open();
        if (!genquery3->isEmpty())
            appointment.emplace(*genquery3);
    }
    dbcalc::summ_calc(r, qvmclock::now(), appointment ? &*appointment : nullptr);
}

void Tdbs::summinvoiceMarkGetText(kndb::Field&, QString& Text, bool)
{
    // Always shows an empty text, whatever the field holds.
    Text.clear();
}

void Tdbs::alphaCalcFields(kndb::Dataset& DataSet)
{
    // A closed dataset is skipped, so no field is read or written while it is inactive.
    if (!DataSet.active())
        return;
    dbcalc::loose_record r(DataSet);
    dbcalc::alpha_calc(r);
}

// Builds the same text as ranline from the current row of alpha.
QString Tdbs::weekline()
{
    const dbcalc::loose_record r(*alpha);
    return dbcalc::week_line(r.text(QStringLiteral("onomatepvnymo")), r.text(QStringLiteral("Sxolio")));
}

void Tdbs::timesCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    dbcalc::times_calc(r);
}

void Tdbs::biblioCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    dbcalc::biblio_calc(r);
}

void Tdbs::an_pelatwnCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    dbcalc::an_pelatwn_calc(r);
}

void Tdbs::seiriakoi_parCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    dbcalc::seiriakoi_par_calc(r);
}

// Shows the wait cursor only while the current row lies strictly between the first and last rows
// of a non-empty active dataset, and the arrow otherwise. Example: with 10 rows, rows 2 to 9 give
// the wait cursor and rows 1 and 10 the arrow. after_scroll then restores the arrow once the move
// is done.
void Tdbs::before_scroll(kndb::Dataset& DataSet)
{
    // progress_shown may be empty, so it is tested before it is called.
    if (dbsp_windows::current().progress_shown && dbsp_windows::current().progress_shown())
        return;
    const int n = DataSet.recNo(), count = DataSet.active() ? DataSet.recordCount() : 0;
    const Qt::CursorShape want = count == 0 || n <= 1 || n >= count ? Qt::ArrowCursor : Qt::WaitCursor;
    // The cursor is set only when it changes, so walking many rows does not repeat the call.
    if (screen_cursor() != want)
        set_screen_cursor(want);
}

void Tdbs::after_scroll(kndb::Dataset&)
{
    if (dbsp_windows::current().progress_shown && dbsp_windows::current().progress_shown())
        return;
    if (screen_cursor() != Qt::ArrowCursor)
        set_screen_cursor(Qt::ArrowCursor);
}
