// Customer balances (one customer, or every customer in one grouped statement) and the statement rows' debit,
// credit, running balance and age.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"

#include "common/qvmclock.h"
#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"

#include <QLoggingCategory>

// Computes customer balances from the documents table. balance_sql builds one query, grouped by
// customer, that sums debits, credits and purchase and sale amounts over a period. calc_ypoloipa
// runs it on genquery2, copies the sums into Tdbs members and returns debits minus credits for a
// single customer. A settings switch can skip the query and return the stored Ypoloipo of the
// current pelates row. For statement rows, px_calc splits the row's amount into debit and credit
// and takes a running balance and an age sign from prv_ypoloipo and main_ageing, indexed by record
// number.
Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace dbcalc {

namespace {
// A moment the database can hold (years 1 to 9999), to the whole second as the period's bounds are written;
// anything else counts as no moment.
QDateTime db_moment(const QDateTime& t)
{
    if (!t.isValid() || t.date().year() < 1 || t.date().year() > 9999)
        return {};
    const QTime c = t.time();
    QDateTime whole = t;
    // Rebuilding the time from hour, minute and second drops the milliseconds: 10:15:30.750
    // becomes 10:15:30.
    whole.setTime(QTime(c.hour(), c.minute(), c.second()));
    return whole;
}
}

// Documents with Ariumospar of -1 or below, a non-positive Emf_timvn or Xrevstiko 4 are left out.
// Grouping by Kvdikospelath gives one row per customer.
statement balance_sql(const balance_query& q)
{
    // X movement kind, M price display, J settlement of the payment term (open: 0 or none), S the sign of a
    // document settled at once under price display 2, V and G the document's VAT and total (none counts 0).
    const QString X = QStringLiteral("\"eidhpar\".\"Xrevstiko\"");
    const QString M = QStringLiteral("\"eidhpar\".\"Emf_timvn\"");
    const QString J = QStringLiteral("diak.\"Ejoflhuh\"");
    const QString Jopen = QStringLiteral("(%1 = 0 or %1 is null)").arg(J);
    const QString S = QStringLiteral("(case when %1 = 2 and %2 = 1 and %3 in (0, 1, 5, 6) then -1 else 1 end)").arg(M, J, X);
    // A null fails the comparison and falls to the else branch; the large negative bound lets
    // every real value through.
    const QString V = QStringLiteral("(case when \"pvlhseis\".\"synolofpa_\" > -999999999999999999 then \"pvlhseis\".\"synolofpa_\" else 0 end)");
    const QString G = QStringLiteral("(case when \"pvlhseis\".\"synolo_\" > -999999999999999999 then \"pvlhseis\".\"synolo_\" else 0 end)");
    // A document matching this is counted in both xrewseis and pistwseis with the same S·G, so it
    // leaves the balance unchanged.
    const QString both = QStringLiteral("(%1 > 0 and %2 <> 2 and %2 <> 3)").arg(J, X);
    auto sum = [](const QString& e) { return QStringLiteral("cast(sum(%1) as sum_decimals)").arg(e); };
    // The outer minus flips each term. Under display 1 kinds 0 and 5 give -v; under other displays
    // kinds 1 and 6 give +v, and sales take the opposite kinds with opposite signs. Example: a
    // kind 1 document of 100 under display 2 adds 100 to c_agores and nothing to c_pvlhseis.
    auto purchases = [&](const QString& v) {
        return QStringLiteral("cast(-sum(case when %1 = 1 then (case when %2 in (0, 5) then %3 else 0 end)"
                              " else (case when %2 in (1, 6) then -%3 else 0 end) end) as sum_decimals)")
            .arg(M, X, v);
    };
    auto sales = [&](const QString& v) {
        return QStringLiteral("cast(-sum(case when %1 = 1 then (case when %2 in (1, 6) then -%3 else 0 end)"
                              " else (case when %2 in (0, 5) then %3 else 0 end) end) as sum_decimals)")
            .arg(M, X, v);
    };

    // The name goes into a one-line SQL comment, where a line break would end the comment and turn
    // the rest of the name into statement text.
    QString db = q.database;
    db.replace(QLatin1Char('\r'), QLatin1Char(' '));
    db.replace(QLatin1Char('\n'), QLatin1Char(' '));
    statement s;
    s.lines << QStringLiteral("-- CALC CUST BALANCE ") + db
            << QStringLiteral(" select")
            << QStringLiteral(" %1 xrewseis,")
                   .arg(sum(QStringLiteral("case when (%1 = 1 and %2) or (%1 = 6 and %2) or %1 = 3 or %3 then %4 * %5 else 0 end")
                                .arg(X, Jopen, both, S, G)))
            << QStringLiteral(" %1 pistwseis,")
                   .arg(sum(QStringLiteral("case when (%1 = 0 and %2) or (%1 = 5 and %2) or %1 = 2 or %3 then %4 * %5 else 0 end")
                                .arg(X, Jopen, both, S, G)))
            << QStringLiteral(" %1 c_agores,").arg(purchases(V))
            << QStringLiteral(" %1 c_pvlhseis,").arg(sales(V))
            << QStringLiteral(" %1 c_agores_mefpa,").arg(purchases(G))
            << QStringLiteral(" %1 c_pvlhseis_mefpa,").arg(sales(G))
            << QStringLiteral(" max(\"pvlhseis\".\"Hmeromhnia\") maxdate, min(\"pvlhseis\".\"Hmeromhnia\") mindate,")
            << QStringLiteral(" \"pvlhseis\".\"Kvdikospelath\" custid")
            << QStringLiteral(" from \"eidhpar\", \"pvlhseis\"")
            << QStringLiteral(" left join \"diakanonismos\" diak on diak.\"Aa\" = \"pvlhseis\".\"Plhrvmh\"")
            << QStringLiteral(" where \"pvlhseis\".\"Ariumospar\" > -1 and \"eidhpar\".\"Aa\" = \"pvlhseis\".\"Parastatiko\"")
            << QStringLiteral(" and %1 > 0 and %2 <> 4").arg(M, X)
            << QStringLiteral(" and \"pvlhseis\".\"Hmeromhnia\" between :apo and :ews");
    // A bound that db_moment rejects is bound as null, and between with a null bound matches no
    // row, so such a period yields no sums.
    const QDateTime from = db_moment(q.from), to = db_moment(q.to);
    s.params.insert(QStringLiteral("apo"), from.isValid() ? QVariant(from) : QVariant());
    s.params.insert(QStringLiteral("ews"), to.isValid() ? QVariant(to) : QVariant());
    // A negative skip_document counts every document; otherwise that one document's Aa is left
    // out.
    if (q.skip_document >= 0) {
        s.lines << QStringLiteral(" and \"pvlhseis\".\"Aa\" <> :trexon");
        s.params.insert(QStringLiteral("trexon"), q.skip_document);
    }
    if (q.all) {
        // Only positive customer codes are grouped when all customers are asked for.
        s.lines << QStringLiteral(" and \"pvlhseis\".\"Kvdikospelath\" > 0");
    } else {
        s.lines << QStringLiteral(" and \"pvlhseis\".\"Kvdikospelath\" = :pelaths");
        s.params.insert(QStringLiteral("pelaths"), q.customer);
    }
    s.lines << QStringLiteral("group by \"pvlhseis\".\"Kvdikospelath\"");
    return s;
}

void px_calc(record& r, int recno, int rows, const std::vector<double>& prv_ypoloipo,
             const std::vector<bool>& main_ageing, const QDateTime& now)
{
    // Display 3 takes synolofpa_ as the amount, any other display sum1.
    const int M = int(r.num(QStringLiteral("Emf_timvn")));
    const double B = M == 3 ? r.num(QStringLiteral("synolofpa_")) : r.num(QStringLiteral("sum1"));
    const int X = int(r.num(QStringLiteral("xrevstiko")));
    const double J = r.num(QStringLiteral("ejoflhuh"));
    // The rules below run in order, and later ones overwrite earlier ones. Open kinds 0 and 5
    // debit and open kinds 1 and 6 credit. Kind 2 debits and kind 3 credits whatever J holds, and
    // a settled term puts the amount on both sides. A settled kind 0 under display 2 then negates
    // both. Example: kind 1, J 3, amount 50 give debit 50 and credit 50.
    double debit = 0, credit = 0;
    if (J == 0 && (X == 0 || X == 5))
        debit = B;
    if (J == 0 && (X == 1 || X == 6))
        credit = B;
    if (X == 2)
        debit = B;
    if (X == 3)
        credit = B;
    if (J != 0 && X != 2 && X != 3) {
        debit = B;
        credit = B;
    }
    if (X == 0 && M == 2 && J != 0) {
        credit = -B;
        debit = -B;
    }
    r.set(QStringLiteral("xrewsh"), debit);
    r.set(QStringLiteral("pistwsh"), credit);
    // recNo is used directly as the index into prv_ypoloipo, so the vector must follow the
    // dataset's record numbering; rows without an entry get neither prood nor ageing.
    if (recno >= 0 && size_t(recno) < prv_ypoloipo.size() && rows >= 1) {
        r.set(QStringLiteral("prood"), prv_ypoloipo[size_t(recno)]);
        // A row without a date has no age.
        if (const auto days = days_between(now, r.value(QStringLiteral("Hmeromhnia")).toDateTime())) {
            // The age stays positive only where main_ageing holds true for this row; a missing
            // entry counts as false and negates it.
            const bool positive = size_t(recno) < main_ageing.size() && main_ageing[size_t(recno)];
            r.set(QStringLiteral("ageing"), positive ? *days : -*days);
        }
    }
}

// Only the first minus sign is removed, so a stored age of -12 shows as 12.
QString age_shown(const QString& text)
{
    QString t = text;
    const qsizetype at = t.indexOf(QLatin1Char('-'));
    if (at >= 0)
        t.remove(at, 1);
    return t;
}

} // namespace dbcalc

// Besides returning debits minus credits for one customer, this sets c_agores, c_pvlhseis, their
// _mefpa forms, xrewsh, pistwsh and the two dates. With all_ it only leaves genquery2 open with
// one row per customer and returns 0.
double Tdbs::calc_ypoloipa(const QString& eis, QDateTime ews_, qint64 trexonparastatiko, bool all_)
{
    // The stored balance when the computation is switched off.
    bool compute = true;
    try {
        compute = str_to_bool(newINI(QStringLiteral("db_only"), QStringLiteral("Pelates"),
                                     QStringLiteral("calc_cust_balances"), QStringLiteral("1"), restore));
    } catch (const EConvertError&) {
        compute = true;   // an unreadable value counts as its default
    }
    if (!compute) {
        if (!pelates->active() || pelates->isEmpty())
            return 0;
        return pelates->fieldByName(QStringLiteral("Ypoloipo")).asFloat();
    }

    // A moment before the period (or none at all) means now.
    auto holdable = [](const QDateTime& t) { return t.isValid() && t.date().year() >= 1 && t.date().year() <= 9999; };
    // The end moment is replaced only when trexonparastatiko is not -1; a -1 keeps the given end
    // as it is.
    if (trexonparastatiko != -1 && (!holdable(ews_) || !holdable(firstdatetime) || ews_ < firstdatetime))
        ews_ = qvmclock::now();

    // The reset happens only on the computed path and before the customer check, so a blank or
    // non-positive customer leaves all six at 0.
    c_agores = c_pvlhseis = c_agores_mefpa = c_pvlhseis_mefpa = xrewsh = pistwsh = 0;

    // A blank or non-positive customer has no balance.
    qint64 customer = 0;
    if (!all_) {
        if (is_blank(eis))
            return 0;
        customer = str_to_int(eis);
        if (customer <= 0)
            return 0;
    }

    // The period's sums of one customer, or of all.
    dbcalc::balance_query q;
    q.database = EDatabase->database();
    q.from = firstdatetime;
    q.to = ews_;
    q.skip_document = trexonparastatiko;
    q.all = all_;
    q.customer = customer;
    dbcalc::load(*genquery2, dbcalc::balance_sql(q));
    // A failed open is logged and not rethrown, and the fields below are still read from
    // genquery2.
    try {
        genquery2->open();
    } catch (const std::exception& e) {
        qCWarning(lcDbs).noquote() << "calc_ypoloipa:" << e.what();
    }

    // All customers: the query alone, no single balance.
    if (all_)
        return 0;

    // No counted document: the sums stay 0 and the dates empty.
    auto num = [this](const char* f) { return genquery2->fieldByName(QString::fromLatin1(f)).asFloat(); };
    c_agores = num("c_agores");
    c_pvlhseis = num("c_pvlhseis");
    c_agores_mefpa = num("c_agores_mefpa");
    c_pvlhseis_mefpa = num("c_pvlhseis_mefpa");
    xrewsh = num("xrewseis");
    pistwsh = num("pistwseis");
    c_min_date = genquery2->fieldByName(QStringLiteral("mindate")).asDateTime();
    c_max_date = genquery2->fieldByName(QStringLiteral("maxdate")).asDateTime();
    // Example: xrewseis 500 and pistwseis 320 give a balance of 180.
    return xrewsh - pistwsh;
}

void Tdbs::pxCalcFields(kndb::Dataset& DataSet)
{
    dbcalc::loose_record r(DataSet);
    // The record number and row count let px_calc index the per-row vectors and skip rows they do
    // not cover.
    dbcalc::px_calc(r, DataSet.recNo(), DataSet.recordCount(), prv_ypoloipo, main_ageing, qvmclock::now());
}

void Tdbs::pxageingGetText(kndb::Field&, QString& Text, bool)
{
    // Rewrites the text already formatted for the ageing field.
    Text = dbcalc::age_shown(Text);
}
