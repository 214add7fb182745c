// Calculated fields of documents, customers, items and lookups: the record views, the formulas, the one
// table that binds the handlers to the datasets, and the handlers themselves.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"

#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"

#include <QLoggingCategory>
#include <QUrl>
#include <vector>

// Only declares the category; restore_dbError logs its warnings through it.
Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace dbcalc {

// ---- record views -----------------------------------------------------------------------------------

namespace {
// An invalid variant (such as map_record gives for a name it does not hold) and a null one both
// count as null, so every reader below treats a missing field like an empty one.
bool is_null(const QVariant& v) { return !v.isValid() || v.isNull(); }
// Only a QString type counts as text here; byte arrays are tested separately by the callers that
// accept them.
bool is_text(const QVariant& v) { return v.typeId() == QMetaType::QString; }
}

// Doubles are formatted with 15 significant digits, so a sum such as 0.1 + 0.2 comes out as "0.3"
// rather than the full binary expansion; byte arrays are decoded as UTF-8, and every other type
// goes through QVariant's own conversion.
QString record::text(const QString& field) const
{
    const QVariant v = value(field);
    if (is_null(v))
        return {};
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

double record::num(const QString& field) const
{
    const QVariant v = value(field);
    if (is_null(v))
        return 0;
    if (is_text(v))
        return is_blank(v.toString()) ? 0 : to_float(v.toString());
    return v.toDouble();
}

bool record::null(const QString& field) const { return is_null(value(field)); }

// Only null, text or byte-array values can be blank, so a numeric 0 is not blank. The text is read
// through the virtual text(), so a dataset_record judges its dataset fields by the field's own
// asString.
bool record::blank(const QString& field) const
{
    const QVariant v = value(field);
    if (is_null(v))
        return true;
    if (is_text(v) || v.typeId() == QMetaType::QByteArray)
        return is_blank(text(field));
    return false;
}

// Values in `extra` shadow a dataset field of the same name; pvlhseisCalcFields relies on this to
// feed looked-up company names to the formula.
QVariant dataset_record::value(const QString& field) const
{
    const auto it = extra.constFind(field);
    if (it != extra.cend())
        return *it;
    return ds_.fieldByName(field).value();
}

// Writes always go to the dataset field, never to `extra`, so a name held in `extra` still reads
// its extra value after it has been set.
void dataset_record::set(const QString& field, const QVariant& v) { ds_.fieldByName(field).setValue(v); }

// Names held in `extra` keep the record::text formatting; dataset fields use the field's own
// asString instead.
QString dataset_record::text(const QString& field) const
{
    if (extra.contains(field))
        return record::text(field);
    return ds_.fieldByName(field).asString();
}

// Each field name is inserted once per field, so if two fields shared a name the later one would
// overwrite the earlier.
QVariantMap row_values(const kndb::Dataset& ds)
{
    QVariantMap out;
    for (kndb::Field* f : ds.fields())
        out.insert(f->fieldName(), f->value());
    return out;
}

// The old text is cleared before the new lines are added, so nothing from a previous statement is
// left behind; each parameter is then set by name from the statement's map.
void load(kndb::Query& q, const statement& s)
{
    q.sql().clear();
    for (const QString& line : s.lines)
        q.sql().add(line);
    for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
        q.paramByName(it.key()).setValue(it.value());
}

// ---- small formulas ------------------------------------------------------------------------------------

QString bit_names(qint64 value, int count, const QString& names)
{
    // The value is cut to 32 bits before conversion, and the k-th character of `bits` selects the
    // k-th name from the list.
    const QString bits = bits_to_text(quint32(value), count, false);
    // With CR+LF separators each name after the first starts with "\n", which is stripped below.
    const QStringList list = names.split(QLatin1Char('\r'));
    QString out;
    for (int k = 1; k <= bits.size(); ++k) {
        if (bits.at(k - 1) != QLatin1Char('1'))
            continue;
        // A bit beyond the end of the list gives an empty name, because QStringList::value returns
        // an empty string for an index that is out of range, and that empty name is still joined
        // with a comma.
        QString name = list.value(k - 1);
        if (name.startsWith(QLatin1Char('\n')))
            name.remove(0, 1);
        out += name + QLatin1Char(',');
    }
    // This drops the trailing comma; when no bit is set the string is empty and chop does nothing.
    out.chop(1);
    return out;
}

// For example, phone "210" with mobile "  " gives "210", and both blank gives "".
QString phones(const QString& phone, const QString& mobile)
{
    if (!is_blank(phone) && !is_blank(mobile))
        return phone + QLatin1Char(',') + mobile;
    if (!is_blank(phone))
        return phone;
    if (!is_blank(mobile))
        return mobile;
    return {};
}

// The encoded bytes are plain ASCII, so decoding them as Latin-1 reproduces them exactly.
QString url_component(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// "5=Service" gives "5", a text with no "=" is returned whole, and "=x" gives "".
QString code_part(const QString& typed)
{
    const qsizetype eq = typed.indexOf(QLatin1Char('='));
    return eq < 0 ? typed : typed.left(eq);
}

// For example, a typed rate of 24 on a row whose key is 7, when a row with rate 24 already exists,
// is stored as 24.0000000000007.
double unique_vat_rate(double typed, bool rate_exists, double own_key)
{
    return rate_exists ? typed + own_key / 1e13 : typed;
}

// Width is counted in UTF-16 units; the result is the larger of the tag and that width.
int widest(int tag, const QString& text) { return int(text.size()) > tag ? int(text.size()) : tag; }

// ---- calculations ------------------------------------------------------------------------------------------

void names_calc(record& r, const QString& epv, const QString& ono, const QString& epi)
{
    // The result is always written to "epvnymia_nea", whichever source fields the caller names.
    r.set(QStringLiteral("epvnymia_nea"), Tdbs::neaepvnymia(r.text(epv), r.text(ono), r.text(epi), false));
}

void pelates_calc(record& r)
{
    // These are the customer table's own name columns.
    names_calc(r, QStringLiteral("Epvnymia"), QStringLiteral("Onoma"), QStringLiteral("Epiueto"));
}

namespace {
// The three parties of a document: customer, delivery party, assignor.
struct party {
    // The name of the key field in the document, then the document's own field names for that
    // party's company name, first name, surname, phone, mobile and combined phones.
    const char *key, *epvnymia, *onoma, *epiueto, *phone, *mobile, *phones;
};
// The order is customer, then delivery party, then assignor; both loops in pvlhseis_calc and the
// extra values in pvlhseisCalcFields walk this same table.
constexpr party parties[] = {
    {"Kvdikospelath", "_epvnymia", "_onoma", "_epiueto", "_thlefwno", "_kinhto", "_thlkin"},
    {"Paradosh", "p_epvnymia", "p_onoma", "p_epiueto", "p_thlefvno", "p_kinhto", "p_thlkin"},
    {"assignor", "s_epvnymia", "s_onoma", "s_epiueto", "s_thlefvno", "s_kinhto", "s_thlkin"},
};
// All names in the tables are ASCII, so a Latin-1 conversion is exact.
QString L(const char* s) { return QString::fromLatin1(s); }
}

void pvlhseis_calc(record& r)
{
    // The company name is read from the same field the result is written to; inside
    // pvlhseisCalcFields that read comes from `extra`, so the stored field is not fed back into
    // the formula.
    for (const party& p : parties)
        r.set(L(p.epvnymia), Tdbs::neaepvnymia(r.text(L(p.epvnymia)), r.text(L(p.onoma)), r.text(L(p.epiueto)), false));
    // The phones are computed in a second pass, from the phone and mobile lookup fields bound
    // through pvlhseis_lookups.
    for (const party& p : parties)
        r.set(L(p.phones), phones(r.text(L(p.phone)), r.text(L(p.mobile))));
}

// Example: VAT 24, sale price 100 and purchase price 60 give mefpa_ 124, fpa_ 24, mefpa_s 74.4,
// fpap_ 14.4 and diafora 40.
void apouhkh_calc(record& r)
{
    const double vat = r.num(QStringLiteral("fpaT"));
    const double sale = r.num(QStringLiteral("Lianikh"));
    const double purchase = r.num(QStringLiteral("Timh_s"));
    const double mefpa = (vat / 100 + 1) * sale;
    r.set(QStringLiteral("mefpa_"), mefpa);
    r.set(QStringLiteral("fpa_"), mefpa - sale);
    r.set(QStringLiteral("mefpa_s"), (vat / 100 + 1) * purchase);
    r.set(QStringLiteral("fpap_"), vat / 100 * purchase);
    // With a sale price of 0 (a blank one included, since blank reads 0), diafora is left as it
    // was rather than divided by zero.
    if (sale != 0)
        r.set(QStringLiteral("diafora"), 100 - purchase * 100 / sale);
    // Profit fields are only zeroed here, when the sale price is blank; this formula never sets
    // them otherwise.
    if (r.blank(QStringLiteral("Lianikh"))) {
        r.set(QStringLiteral("kerdos_"), 0.0);
        r.set(QStringLiteral("posostokerdous_"), 0.0);
    }
}

void eidhpar_calc(record& r, const QString& names)
{
    // For example, "Invoice" and "Main" give "Invoice (Main)"; a null value contributes an empty
    // string.
    r.set(QStringLiteral("parastatiko_tameio"),
          r.text(QStringLiteral("Parastatiko")) + QStringLiteral(" (") + r.text(QStringLiteral("Tameio")) + QLatin1Char(')'));
    // The flags are truncated to an integer and read as 12 bits, one for each name in
    // lhjeis_names.
    r.set(QStringLiteral("lhjeis_"), bit_names(qint64(r.num(QStringLiteral("lhjeis"))), 12, names));
}

void dikaivmata_calc(record& r, const QString& names)
{
    // Four bits, matching the four names in doc_line_names.
    r.set(QStringLiteral("doc_line_"), bit_names(qint64(r.num(QStringLiteral("doc_line"))), 4, names));
}

void tameia_calc(record& r)
{
    // For example, Aa 3 and sxetiko 7 give "3|7".
    r.set(QStringLiteral("set_"), r.text(QStringLiteral("Aa")) + QLatin1Char('|') + r.text(QStringLiteral("sxetiko")));
}

void vordermain_calc(record& r)
{
    const QChar b = QLatin1Char(' ');
    // The parts are joined by spaces before encoding, so blank parts still leave spaces, and those
    // spaces become %20.
    r.set(QStringLiteral("address_encoded"),
          url_component(r.text(QStringLiteral("address")) + b + r.text(QStringLiteral("city")) + b + r.text(QStringLiteral("zip"))));
}

void ekptvseisgrammes_calc(record& rule, const record& item)
{
    // fixed 1 takes Poso as the price itself, fixed 2 builds on the purchase price, and any other
    // value builds on the sale price.
    const int fixed = int(rule.num(QStringLiteral("fixed")));
    // An item with no current row is passed in as an empty map_record, so its prices and VAT read
    // 0.
    const double base = item.num(fixed == 2 ? QStringLiteral("Timh_s") : QStringLiteral("Lianikh"));
    const double vat = item.num(QStringLiteral("fpaT"));
    const QString net = QStringLiteral("telikoprofpa_"), gross = QStringLiteral("telikomefpa_");
    if (fixed == 1) {
        // Example: Poso 50 with VAT 24 gives net 50 and gross 62.
        const double poso = rule.num(QStringLiteral("Poso"));
        rule.set(net, poso);
        rule.set(gross, poso + vat * poso / 100);
        return;
    }
    // Poso is added to the base price: base 100, Poso 5 and VAT 24 give net 105 and gross 130.2.
    if (!rule.blank(QStringLiteral("Poso"))) {
        const double poso = rule.num(QStringLiteral("Poso"));
        rule.set(net, poso + base);
        rule.set(gross, base + poso + vat * (base + poso) / 100);
    }
    // Pososto runs after Poso, so when both are filled it wins. Base 100, Pososto -10 and VAT 24
    // give net 90 and gross 111.6; when both are blank the two fields are left untouched.
    if (!rule.blank(QStringLiteral("Pososto"))) {
        const double price = base + base * rule.num(QStringLiteral("Pososto")) / 100;
        rule.set(net, price);
        rule.set(gross, price + vat * price / 100);
    }
}

void relatedproducts_calc(record& r, const record& item)
{
    // Raw values are copied from the item's columns, with no text formatting applied.
    r.set(QStringLiteral("prodid"), item.value(QStringLiteral("Kvdikos")));
    r.set(QStringLiteral("descr"), item.value(QStringLiteral("Perigrafh")));
    r.set(QStringLiteral("monada"), item.value(QStringLiteral("Monada")));
    r.set(QStringLiteral("saleprice"), item.value(QStringLiteral("Lianikh")));
    r.set(QStringLiteral("purchaseprice"), item.value(QStringLiteral("Timh_s")));
}

statement vat_rows(double rate)
{
    statement s;
    // The rate is bound as the :fpa parameter and compared for exact equality with the stored
    // rates.
    s.lines << QStringLiteral("select \"fpa\".\"Aa\", \"fpa\".\"Fpa\" from \"fpa\" where \"fpa\".\"Fpa\"=:fpa");
    s.params.insert(QStringLiteral("fpa"), rate);
    return s;
}

statement item_row(const QVariant& aa)
{
    statement s;
    // The key is passed on as the :aa parameter in the variant type it arrived with.
    s.lines << QStringLiteral("select * from \"apouhkh\" where \"apouhkh\".\"Aa\"=:aa");
    s.params.insert(QStringLiteral("aa"), aa);
    return s;
}

} // namespace dbcalc

// ---- the binding table ----------------------------------------------------------------------------------

namespace {
using kndb::FieldType;

// The name and type of a calculated field to be created when the dataset lacks it.
struct calc_field {
    const char* name;
    FieldType type;
};
// A dataset's calculation handler and the calculated fields it owns.
struct calc_binding {
    const char* dataset;
    // A member of Tdbs, called through the captured `this` when a row is calculated.
    void (Tdbs::*handler)(kndb::Dataset&);
    std::vector<calc_field> fields;
};
// A field's display or entry handler; the field is made a persistent one so that it carries the handler.
struct text_binding {
    const char* dataset;
    const char* field;
    void (Tdbs::*get)(kndb::Field&, QString&, bool);
    void (Tdbs::*set)(kndb::Field&, const QString&);
};
// Lookup fields of the document headers into the customers.
struct lookup_binding {
    const char* name;
    const char* key;
    const char* result;
};

// These short names keep the binding tables compact; bind_calc_fields tests for S to choose the
// field size.
constexpr FieldType S = FieldType::String, F = FieldType::Float, I = FieldType::Integer, DT = FieldType::DateTime;

// The table is built on the first call and kept for the rest of the program. An entry with no
// fields, such as "sxeseis", still has its handler bound.
const std::vector<calc_binding>& calc_bindings()
{
    static const std::vector<calc_binding> t = {
        {"pelates", &Tdbs::pelatesCalcFields, {{"epvnymia_nea", S}, {"kentriko_", S}}},
        {"pvlhseis", &Tdbs::pvlhseisCalcFields,
         {{"_epvnymia", S}, {"p_epvnymia", S}, {"s_epvnymia", S}, {"_thlkin", S}, {"p_thlkin", S}, {"s_thlkin", S},
          {"pos1", F}, {"pos2", F}, {"sum1", F}, {"sum2", F}, {"addons_total", F}}},
        {"apouhkh", &Tdbs::apouhkhCalcFields,
         {{"mefpa_", F}, {"fpa_", F}, {"mefpa_s", F}, {"fpap_", F}, {"diafora", F}, {"kerdos_", F},
          {"posostokerdous_", F}, {"meshtimh", F}, {"synolo_mes", F}}},
        {"eidhpar", &Tdbs::eidhparCalcFields, {{"parastatiko_tameio", S}, {"lhjeis_", S}}},
        {"ekptvseisgrammes", &Tdbs::ekptvseisgrammesCalcFields,
         {{"telikoprofpa_", F}, {"telikomefpa_", F}, {"Kvdikos", S}, {"Perigrafh", S}}},
        {"relatedproducts", &Tdbs::relatedproductsCalcFields,
         {{"prodid", S}, {"descr", S}, {"monada", I}, {"saleprice", F}, {"purchaseprice", F}}},
        {"dirarovuzur", &Tdbs::dirarovuzurCalcFields, {{"epvnymia_nea", S}}},
        {"vordermain", &Tdbs::vordermainCalcFields, {{"address_encoded", S}}},
        {"ypokatasthma", &Tdbs::ypokatasthmaCalcFields, {{"epvnymia_nea", S}, {"shmeivseis_", S}}},
        {"sxeseis", &Tdbs::sxeseisCalcFields, {}},
        {"tameia", &Tdbs::tameiaCalcFields, {{"set_", S}}},
        {"dikaivmata", &Tdbs::dikaivmataCalcFields, {{"doc_line_", S}}},
        {"monades", &Tdbs::monadesCalcFields, {{"type_", S}}},
        {"rantevou", &Tdbs::rantevouCalcFields, {{"custom", S}}},
        // Document lines (their 50 custom fields are added by bind_services), movement rows, statements.
        {"grammes", &Tdbs::grammesCalcFields,
         {{"aa_", S}, {"kinhsh_", I}, {"hmeromhnia", DT}, {"grammhshmeivseis", S}, {"main_price", F},
          {"main_purchase_price", F}, {"purchase_code", S}, {"photo", S}, {"availability", F}, {"omada_", S},
          {"kathgoria_", S}, {"main_vat", F}, {"photo_local", S}, {"Seiriakoi_", S}, {"enarjh_", DT},
          {"kinhseis_", DT}, {"embado_", F}, {"ogkos_", F}, {"uesh_", S}, {"kinhseis_used", I}, {"meridasx_", S},
          {"stixossx_", S}, {"baros_", F}, {"ajia_", F}, {"monada_diak", S}, {"posothta_diak", F},
          {"measureunit_diak", S}, {"quantity_diak", F}, {"measureunit1", I}, {"measureunit2", I},
          {"quantity1", F}, {"quantity2", F}, {"ogkos_pos", F}, {"embado_pos", F}, {"baros_pos", F},
          {"ajia_pos", F}, {"mefpa_", F}, {"monadameekptvsh_", F}, {"synolo_", F}, {"synolomefpa_", F},
          {"ajiafpa_", F}}},
        {"kinhseis", &Tdbs::kinhseisCalcFields,
         {{"quantity1", F}, {"quantity2", F}, {"ogkos_pos", F}, {"embado_pos", F}, {"baros_pos", F}, {"ajia_pos", F}}},
        {"px", &Tdbs::pxCalcFields, {{"xrewsh", F}, {"pistwsh", F}, {"prood", F}, {"ageing", I}}},
        // Analysis datasets.
        {"an_apouhkhs", &Tdbs::an_apouhkhsCalcFields,
         {{"mesh_a", F}, {"mesh_p", F}, {"agores_pos", F}, {"Exagogi", F}, {"kerdos", F}, {"kerdos_p", F},
          {"diafora", F}, {"synolo", F}, {"mefpa_", F}, {"mefpa_s", F}, {"shmeivseis_", S}, {"timh_1", F},
          {"timh_2", F}, {"timh_3", F}, {"timh_4", F}, {"timh_5", F}, {"timh_1_xfpa", F}, {"timh_2_xfpa", F},
          {"timh_3_xfpa", F}, {"timh_4_xfpa", F}, {"timh_5_xfpa", F}, {"posostokat1", F}, {"posostokat2", F},
          {"posostokat3", F}, {"posostokat4", F}, {"posostokat5", F}, {"posostokat1g", F}, {"posostokat2g", F},
          {"posostokat3g", F}, {"posostokat4g", F}, {"posostokat5g", F}, {"photo_local", S}, {"esodame_", F},
          {"ejodame_", F}}},
        {"summ", &Tdbs::summCalcFields, {{"neaepvnymia_", S}, {"ageing", I}, {"scheduleid_", S}}},
        {"alpha", &Tdbs::alphaCalcFields,
         {{"onomatepvnymo", S}, {"sxolio_", S}, {"alarm_", S}, {"repeat_", S}, {"ranline", S}, {"sxetiko_", S}}},
        {"times", &Tdbs::timesCalcFields, {{"epvnymia_", S}}},
        {"biblio", &Tdbs::biblioCalcFields, {{"kerdh1", F}, {"kerdh2", F}}},
        {"an_pelatwn", &Tdbs::an_pelatwnCalcFields, {{"epvnymia_nea", S}, {"Shmeivseis_", S}, {"kentriko_", S}}},
        {"seiriakoi_par", &Tdbs::seiriakoi_parCalcFields, {{"neaepvnymia_", S}}},
    };
    return t;
}

const std::vector<text_binding>& text_bindings()
{
    // A nullptr for get or set leaves that event unbound. Several fields share one setter:
    // eidhpartax_docsSetText for the tax codes, and grammesPosothtaSetText for typed numbers.
    static const std::vector<text_binding> t = {
        {"eidhpar", "customsql", &Tdbs::eidhparcustomsqlGetText, nullptr},
        {"eidhpar", "tax_id", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"eidhpar", "tax_docs", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"eidhpar", "tax_category", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"eidhpar", "tax_type", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"fpa", "tax_id", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"fpa", "tax_vat", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"diakanonismos", "tax_payment", nullptr, &Tdbs::eidhpartax_docsSetText},
        {"fpa", "Fpa", nullptr, &Tdbs::fpaFpaSetText},
        {"settings", "initext", &Tdbs::settingsinitextGetText, nullptr},
        // Document lines and the typed numbers of items.
        {"grammes", "fpa_", &Tdbs::grammesfpa_GetText, &Tdbs::grammesfpa_SetText},
        {"grammes", "kinhseis_", &Tdbs::grammeskinhseis_GetText, nullptr},
        {"grammes", "Posothta", nullptr, &Tdbs::grammesPosothtaSetText},
        {"grammes", "Timh", nullptr, &Tdbs::grammesPosothtaSetText},
        {"grammes", "Ekptvsh", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "Lianikh", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "Timh_s", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "Y", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "P", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "B", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "Embado", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "Ogkos", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "Baros", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "posostokerdoys", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "posokerdoys", nullptr, &Tdbs::grammesPosothtaSetText},
        {"apouhkh", "minquantity", nullptr, &Tdbs::grammesPosothtaSetText},
        // History, statements, analysis datasets.
        {"history", "user_", &Tdbs::historyuser_GetText, nullptr},
        {"history", "text", &Tdbs::historytextGetText, nullptr},
        {"px", "ageing", &Tdbs::pxageingGetText, nullptr},
        {"an_apouhkhs", "BaseAa", &Tdbs::an_apouhkhsBaseAaGetText, nullptr},
        {"an_apouhkhs", "RelatedAa", &Tdbs::an_apouhkhsRelatedAaGetText, nullptr},
        {"summ", "invoiceMark", &Tdbs::summinvoiceMarkGetText, nullptr},
    };
    return t;
}

// Each entry is a lookup field on pvlhseis, the pvlhseis key it follows, and the customer column
// it shows; together these supply the names and phones that pvlhseis_calc reads.
constexpr lookup_binding pvlhseis_lookups[] = {
    {"_onoma", "Kvdikospelath", "Onoma"},   {"_epiueto", "Kvdikospelath", "Epiueto"},
    {"_thlefwno", "Kvdikospelath", "Thlefvno"}, {"_kinhto", "Kvdikospelath", "Kinhto"},
    {"p_onoma", "Paradosh", "Onoma"},       {"p_epiueto", "Paradosh", "Epiueto"},
    {"p_thlefvno", "Paradosh", "Thlefvno"}, {"p_kinhto", "Paradosh", "Kinhto"},
    {"s_onoma", "assignor", "Onoma"},       {"s_epiueto", "assignor", "Epiueto"},
    {"s_thlefvno", "assignor", "Thlefvno"}, {"s_kinhto", "assignor", "Kinhto"},
};

// The company name of a document's party, as the lookup into the customers finds it.
QVariant party_company(const kndb::Dataset& doc, const char* key, const kndb::Dataset* customers)
{
    // With no customers dataset, or one that is closed, the result is an invalid variant, which
    // record treats as null, so the company name reads "".
    if (!customers || !customers->active())
        return {};
    const QVariant k = doc.fieldByName(QString::fromLatin1(key)).value();
    if (!k.isValid() || k.isNull())
        return {};
    // The document's key is matched against the customers' "Aa" column, and the lookup returns
    // that customer's "Epvnymia".
    return customers->lookup(QStringLiteral("Aa"), k, QStringLiteral("Epvnymia"));
}
}

// Every add is guarded by findField, so a second call adds no duplicate fields; handlers are
// rebound each time. The lambdas capture `this`, so the datasets call back into this Tdbs.
void Tdbs::bind_calc_fields()
{
    for (const calc_binding& b : calc_bindings()) {
        // Datasets that dataset() cannot find are skipped without error.
        kndb::Dataset* ds = dataset(QString::fromLatin1(b.dataset));
        if (!ds)
            continue;
        for (const calc_field& f : b.fields)
            if (!ds->findField(QString::fromLatin1(f.name)))
                ds->addField(QString::fromLatin1(f.name), f.type, kndb::FieldKind::Calculated, f.type == S ? 1000 : 0);
        const auto handler = b.handler;
        ds->onCalcFields = [this, handler](kndb::Dataset& d) { (this->*handler)(d); };
    }
    // Unlike the table-driven bindings, pvlhseis, pelates, history and xrhstes are used directly,
    // without a null check.
    for (const lookup_binding& l : pvlhseis_lookups)
        if (!pvlhseis->findField(QString::fromLatin1(l.name)))
            pvlhseis->addLookupField(QString::fromLatin1(l.name), S, QString::fromLatin1(l.key), pelates,
                                     QStringLiteral("Aa"), QString::fromLatin1(l.result), 1000);
    // The user's name on history rows.
    if (!history->findField(QStringLiteral("user_")))
        history->addLookupField(QStringLiteral("user_"), S, QStringLiteral("user"), xrhstes, QStringLiteral("Aa"),
                                QStringLiteral("Onoma"), 1000);
    for (const text_binding& b : text_bindings()) {
        kndb::Dataset* ds = dataset(QString::fromLatin1(b.dataset));
        if (!ds)
            continue;
        kndb::Field* f = ds->findField(QString::fromLatin1(b.field));
        // A field that is missing is added as a String data field; a field that already exists
        // keeps its own type.
        if (!f)
            f = &ds->addField(QString::fromLatin1(b.field), S, kndb::FieldKind::Data);
        if (const auto get = b.get)
            f->onGetText = [this, get](kndb::Field& s, QString& t, bool d) { (this->*get)(s, t, d); };
        if (const auto set = b.set)
            f->onSetText = [this, set](kndb::Field& s, const QString& t) { (this->*set)(s, t); };
    }
    // The insert hook is bound to apouhkhBeforeInsert, whose body is empty.
    apouhkh->beforeInsert = [this](kndb::Dataset& d) { apouhkhBeforeInsert(d); };
    // bind_services runs only after all of the bindings above are in place.
    bind_services();
}

// ---- handlers ---------------------------------------------------------------------------------------------

void Tdbs::pelatesCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::pelates_calc(r);
}

void Tdbs::pvlhseisCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    // The looked-up company names go into `extra` before the formula runs, so pvlhseis_calc builds
    // each display name from the customer's company name.
    for (const auto& p : dbcalc::parties)
        r.extra.insert(QString::fromLatin1(p.epvnymia), party_company(DataSet, p.key, pelates));
    dbcalc::pvlhseis_calc(r);
}

void Tdbs::apouhkhCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::apouhkh_calc(r);
}

void Tdbs::apouhkhBeforeInsert(kndb::Dataset&) {}

void Tdbs::eidhparCalcFields(kndb::Dataset& DataSet)
{
    // The calculation runs only while dontcalceidhpar is true.
    if (!dontcalceidhpar)
        return;
    dbcalc::dataset_record r(DataSet);
    dbcalc::eidhpar_calc(r, dbcalc::lhjeis_names.str());
}

void Tdbs::ekptvseisgrammesCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record rule(DataSet);
    // The cast gives both branches the common type Dataset*; ekptvseis_apo_lista selects the
    // analysis dataset over the items dataset.
    kndb::Dataset* items = ekptvseis_apo_lista ? static_cast<kndb::Dataset*>(an_apouhkhs) : apouhkh;
    // No current item: the base prices read as 0.
    if (!items->active() || items->isEmpty()) {
        // An empty map record: every item value reads as null, so all prices and VAT come out as
        // 0.
        const dbcalc::map_record none;
        dbcalc::ekptvseisgrammes_calc(rule, none);
        return;
    }
    const dbcalc::dataset_record item(*items);
    dbcalc::ekptvseisgrammes_calc(rule, item);
}

void Tdbs::relatedproductsCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    // With no related key, the calculated fields are left as they were.
    if (r.blank(QStringLiteral("RelatedAa")))
        return;
    // The shared genquery3 is reloaded and reopened for every row that is calculated.
    dbcalc::load(*genquery3, dbcalc::item_row(r.value(QStringLiteral("RelatedAa"))));
    genquery3->open();
    // When no item row matches the key, the fields are left untouched.
    if (genquery3->isEmpty())
        return;
    const dbcalc::dataset_record item(*genquery3);
    dbcalc::relatedproducts_calc(r, item);
}

void Tdbs::dirarovuzurCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::names_calc(r, QStringLiteral("epvnymia"), QStringLiteral("onoma"), QStringLiteral("epiueto"));
}

void Tdbs::vordermainCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::vordermain_calc(r);
}

void Tdbs::ypokatasthmaCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::names_calc(r, QStringLiteral("Epvnymia"), QStringLiteral("Onoma"), QStringLiteral("Epiueto"));
}

void Tdbs::sxeseisCalcFields(kndb::Dataset& DataSet)
{
    // The widest relation-type text so far, kept in the dataset's tag.
    const int tag = DataSet.property("tag").toInt();
    // The tag only ever grows across rows; nothing here resets it.
    DataSet.setProperty("tag", dbcalc::widest(tag, DataSet.fieldByName(QStringLiteral("Perigrafh")).displayText()));
}

void Tdbs::tameiaCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::tameia_calc(r);
}

void Tdbs::dikaivmataCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::dataset_record r(DataSet);
    dbcalc::dikaivmata_calc(r, dbcalc::doc_line_names.str());
}

// Both handlers are empty, so their bound fields ("type_", "custom") are never set here.
void Tdbs::monadesCalcFields(kndb::Dataset&) {}

void Tdbs::rantevouCalcFields(kndb::Dataset&) {}

void Tdbs::eidhparcustomsqlGetText(kndb::Field& Sender, QString& Text, bool DisplayText)
{
    // Grids show the start of the statement; editing keeps all of it.
    if (DisplayText)
        Text = Sender.asString().left(50);
}

void Tdbs::settingsinitextGetText(kndb::Field& Sender, QString& Text, bool)
{
    // The field's text is passed through unchanged, whether or not it is being displayed.
    Text = Sender.asString();
}

void Tdbs::pelatesShmeivseisGetText(kndb::Field& Sender, QString& Text, bool)
{
    // The value is read from pelates's current row, using the name of the Sender field rather than
    // Sender itself.
    Text = pelates->fieldByName(Sender.fieldName()).asString();
}

void Tdbs::eidhpartax_docsSetText(kndb::Field& Sender, const QString& Text)
{
    // For example, typing "5=Service" stores "5".
    Sender.setAsString(dbcalc::code_part(Text));
}

void Tdbs::fpaFpaSetText(kndb::Field& Sender, const QString& Text)
{
    bool ok = false;
    const double rate = to_float(Text, &ok);
    // A typed rate that is no number leaves the field as it was and says why.
    if (!ok)
        throw EConvertError(("'" + Text + "' is not a valid floating point value").toStdString());
    dbcalc::load(*genquery, dbcalc::vat_rows(rate));
    genquery->open();
    // Any row with this rate counts, including the edited row itself if it is already stored with
    // that rate.
    const bool exists = !genquery->isEmpty();
    // The row's own "Aa" key makes the stored rate differ from the existing one; see
    // unique_vat_rate for a worked example.
    Sender.setValue(dbcalc::unique_vat_rate(rate, exists, Sender.dataset().fieldByName(QStringLiteral("Aa")).asFloat()));
}

void Tdbs::restore_dbBeforeExecute() {}

void Tdbs::restore_dbAfterExecute() {}

// Only the message is logged, under lcDbs; E is not rethrown.
bool Tdbs::restore_dbError(const kndb::DbError& E)
{
    // Reported as a handled exception; the script goes on with its next statement.
    qCWarning(lcDbs).noquote() << "restore_db:" << E.message();
    return true;
}
