// posting_bench [CUSTOMERS] [LINES] [ORDERS]: the time of one posting (add_sale alone: staging and the
// re-run of the orders list are not counted) on an ERP database that holds CUSTOMERS customers and LINES sale
// lines (default 100 000 and 1 000 000, five lines a sale), generated here by the engine itself; ORDERS new
// orders (default 50) are posted, then a fifth of them again (updates of their sales). Then:
// - the posting's statements one by one (the same SQL and parameters, in one transaction that is rolled back),
//   each step timed, with the plans;
// - the duplicate search of the customer merge in a few forms, to tell the scan from the row fetch;
// - printout to sale: the intake tick that takes a printout file (parsers, staging writer as the window's) and
//   the posting timer's tick, the timers' cadence left out.
#include "rig.h"

#include "common/formats/qvmformats.h"
#include "common/qvmtools_text.h"
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"
#include "intake.h"
#include "platform/db/db.h"
#include "platform/db/db_internal.h"
#include "posting.h"
#include "staging.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <vector>

using namespace kntest_posting;

namespace {

QString read_text(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return QString::fromUtf8(f.readAll());
}

// Names and places the generated customers are drawn from (the orders below use the same ones).
const char* const first_names = "'ΓΙΩΡΓΟΣ','ΜΑΡΙΑ','ΝΙΚΟΣ','ΕΛΕΝΗ','ΚΩΣΤΑΣ','ΑΝΝΑ','ΔΗΜΗΤΡΗΣ','ΣΟΦΙΑ','ΓΙΑΝΝΗΣ','ΚΑΤΕΡΙΝΑ'";
const char* const surnames = "'ΠΑΠΑΔΟΠΟΥΛΟΣ','ΝΙΚΟΛΑΟΥ','ΓΕΩΡΓΙΟΥ','ΙΩΑΝΝΟΥ','ΚΩΝΣΤΑΝΤΙΝΟΥ','ΔΗΜΗΤΡΙΟΥ','ΠΑΠΠΑΣ',"
                             "'ΟΙΚΟΝΟΜΟΥ','ΜΑΚΡΗΣ','ΑΛΕΞΙΟΥ','ΒΑΣΙΛΕΙΟΥ','ΣΤΑΥΡΟΥ','ΑΘΑΝΑΣΙΟΥ','ΧΡΗΣΤΟΥ','ΜΙΧΑΗΛ'";
const char* const streets = "'ΠΑΤΗΣΙΩΝ','ΑΧΑΡΝΩΝ','ΣΤΑΔΙΟΥ','ΑΚΑΔΗΜΙΑΣ','ΣΟΛΩΝΟΣ','ΙΠΠΟΚΡΑΤΟΥΣ','ΚΗΦΙΣΙΑΣ','ΣΥΓΓΡΟΥ'";

QString pick(const char* list, const QString& index, int count)
{
    // decode(mod(index, count), 0, a, 1, b, ...) over the quoted list
    const QStringList items = QString::fromUtf8(list).split(QLatin1Char(','));
    QString s = QStringLiteral("decode(mod(%1, %2)").arg(index).arg(count);
    for (int i = 0; i < count; ++i)
        s += QStringLiteral(", %1, %2").arg(i).arg(items.at(i % items.size()));
    return s + QLatin1Char(')');
}

void generate(kndb::Connection& c, int customers, int lines)
{
    const int sales = lines / 5;
    QElapsedTimer t;
    t.start();
    c.execSQL(QStringLiteral(
        "execute block as declare i integer = 0; begin\n"
        " while (i < %1) do begin\n"
        "  insert into \"apouhkh\" (\"Aa\", \"Kvdikos\", \"Perigrafh\", \"Monada\", \"Omada\", \"Lianikh\", \"fpaT\", \"active\")\n"
        "  values (100 + :i, (2000 + :i), 'ΕΙΔΟΣ ' || :i, 1, 1, 5, 24, 1);\n"
        "  i = i + 1; end end")
                  .arg(5000));
    c.execSQL(QStringLiteral(
                  "execute block as declare i integer = 0; begin\n"
                  " while (i < %1) do begin\n"
                  "  insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"Dieyuynsh\", \"Perioxh\", \"Polh\",\n"
                  "    \"Tk\", \"Kinhto\", \"Hmeromhnia\", \"active\", \"foros\", \"taxob\", \"Ypoloipo\")\n"
                  "  values (100 + :i, 'E' || (1003 + :i), iif(mod(:i, 10) = 0, 1, 8), %2, %3, %4 || ' ' || (1 + mod(:i, 150)),\n"
                  "    'ΠΕΡΙΟΧΗ ' || mod(:i, 40), 1 + mod(:i, 3), 10000 + mod(:i, 900), '69' || lpad(cast(:i as varchar(10)), 8, '0'), date '2023-01-01', 1, 0, 0, 0);\n"
                  "  i = i + 1; end end")
                  .arg(customers)
                  .arg(pick(first_names, QStringLiteral(":i"), 10), pick(surnames, QStringLiteral("(:i / 10)"), 15),
                       pick(streets, QStringLiteral("(:i / 150)"), 8)));
    std::printf("generated %d items and %d customers in %.1f s\n", 5000, customers, t.elapsed() / 1000.0);
    t.restart();
    c.execSQL(QStringLiteral(
                  "execute block as declare j integer = 0; declare k integer; declare d integer; begin\n"
                  " while (j < %1) do begin\n"
                  "  d = iif(mod(:j, 10) = 0, 1, iif(mod(:j, 10) < 7, 5, 6));\n"
                  "  insert into \"pvlhseis\" (\"Aa\", \"Parastatiko\", \"Seira\", \"Ariumospar\", \"Hmeromhnia\", \"Kvdikospelath\",\n"
                  "    \"Plhrvmh\", \"Sxetika\", \"Sxolio\", \"synolofpa_\", \"synolo_\")\n"
                  "  values (10 + :j, :d, decode(:d, 1, 'ΑΛΠ', 5, 'EF', 'DL'), 10 + :j, dateadd(:j minute to timestamp '2023-01-01 12:00'),\n"
                  "    100 + mod(:j * 7, %2), 1, decode(:d, 5, 'EF', 'DL') || (100000 + :j), 'ΚΟΥΔΟΥΝΙ Χ Μετρητά EF ', 20, 24.8);\n"
                  "  k = 0;\n"
                  "  while (k < 5) do begin\n"
                  "   insert into \"grammes\" (\"Aa\", \"Aapar\", \"Eidos\", \"KvdikosEidoys\", \"PerigrafhEidoys\", \"Posothta\", \"Timh\",\n"
                  "     \"Ekptvsh\", \"fpa_\", \"Monada\", \"order\", \"action\")\n"
                  "   values (10 + :j * 5 + :k, 10 + :j, 3, '101', 'Πίτσα Μαργαρίτα', 1, 4, 0, 24, 1, 10 * (:k + 1), 1);\n"
                  "   k = k + 1; end\n"
                  "  j = j + 1; end end")
                  .arg(sales)
                  .arg(customers));
    c.execSQL(QStringLiteral("update \"eidhpar\" set \"Ariumos\" = 10 + %1 where \"Aa\" in (1, 5, 6)").arg(sales));
    for (const char* g : {"gen_pelates_id", "gen_pvlhseis_id", "gen_grammes_id", "gen_apouhkh_id"}) {
        const QString table = QString::fromLatin1(g).mid(4).chopped(3);
        const qint64 top = c.selectValue(QStringLiteral("select max(\"Aa\") from \"%1\"").arg(table)).toLongLong();
        c.execSQL(QStringLiteral("alter sequence \"%1\" restart with %2").arg(QLatin1String(g)).arg(top));
    }
    std::printf("generated %d sales with %d lines in %.1f s\n", sales, sales * 5, t.elapsed() / 1000.0);
    // Index statistics as a maintained ERP database has them.
    kndb::Query q(&c);
    q.setSql(QStringLiteral("select trim(rdb$index_name) from rdb$indices where coalesce(rdb$system_flag, 0) = 0"));
    q.open();
    QStringList indexes;
    for (q.first(); !q.eof(); q.next())
        indexes << q.field(0).asString();
    for (const QString& ix : indexes)
        c.execSQL(QStringLiteral("set statistics index \"%1\"").arg(ix));
}

QString plan_of(kndb::Connection& c, const QString& sql)
{
    try {
        return c.plan(sql);
    } catch (const kndb::DbError& e) {
        return QStringLiteral("(not prepared: ") + e.message() + QLatin1Char(')');
    }
}

void print_times(const char* what, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-34s %4zu orders  mean %7.2f ms  median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", what, ms.size(), mean,
                ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], ms.back());
}

printout::staged_order bench_order(int id, int i)
{
    static const QStringList names = QString::fromUtf8(first_names).remove(QLatin1Char('\'')).split(QLatin1Char(','));
    static const QStringList last = QString::fromUtf8(surnames).remove(QLatin1Char('\'')).split(QLatin1Char(','));
    static const QStringList str = QString::fromUtf8(streets).remove(QLatin1Char('\'')).split(QLatin1Char(','));
    // Every other order is a customer the ERP already has (its address too): the merge finds it.
    const int c = i * 37 % 1000;
    auto o = order(QStringLiteral("EF"), id, names[c % 10] + QLatin1Char(' ') + last[(c / 10) % 15],
                   {line(QStringLiteral("Πίτσα Μαργαρίτα"), 2, 12.4, {QStringLiteral("Έξτρα τυρί")}),
                    line(QStringLiteral("Σαλάτα %1").arg(i % 7), 1, 7.44, {QStringLiteral("Χωρίς κρεμμύδι")}),
                    line(QStringLiteral("Coca-Cola 330ml"), 3, 1.86)},
                   QStringLiteral("efood"));
    set(o.row, QStringLiteral("d_street"),
        i % 2 ? QStringLiteral("%1 %2").arg(str[(c / 150) % 8]).arg(1 + c % 150) : QStringLiteral("ΝΕΑ ΟΔΟΣ %1").arg(i));
    set(o.row, QStringLiteral("d_city"), i % 2 ? QStringLiteral("ΠΕΡΙΟΧΗ %1").arg(c % 40) : QStringLiteral("Αθήνα"));
    return o;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p90(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// Times of named steps, in the order they were first seen.
struct step_clock {
    std::vector<QString> order;
    std::map<QString, std::vector<double>> ms;
    std::map<QString, int> runs;   // statements per posting
    template <class F>
    auto time(const QString& step, F&& f)
    {
        QElapsedTimer t;
        t.start();
        struct add {
            step_clock& c;
            const QString& step;
            QElapsedTimer& t;
            ~add() { c.add(step, t.nsecsElapsed() / 1e6); }
        } a{*this, step, t};
        return f();
    }
    void add(const QString& step, double v)
    {
        if (!ms.count(step))
            order.push_back(step);
        ms[step].push_back(v);
    }
};

// One step's time per posting: the times of its statements summed per posting.
struct posting_steps {
    std::vector<QString> order;
    std::map<QString, std::vector<double>> per_posting;
    std::map<QString, double> statements;
    int postings = 0;
    void take(const step_clock& c)
    {
        ++postings;
        for (const QString& s : c.order) {
            if (std::find(order.begin(), order.end(), s) == order.end())
                order.push_back(s);
            const auto& v = c.ms.at(s);
            per_posting[s].push_back(std::accumulate(v.begin(), v.end(), 0.0));
            statements[s] += double(v.size());
        }
    }
    void print() const
    {
        std::printf("%-28s %10s %8s %8s\n", "step", "statements", "median", "p90");
        double total = 0;
        for (const QString& s : order) {
            std::vector<double> v = per_posting.count(s) ? per_posting.at(s) : std::vector<double>{};
            v.resize(size_t(postings), 0.0);
            total += median(v);
            std::printf("%-28s %10.1f %6.2f ms %6.2f ms\n", s.toUtf8().constData(), statements.count(s) ? statements.at(s) / postings : 0.0,
                        median(v), p90(v));
        }
        std::printf("%-28s %10s %6.2f ms\n", "sum of the medians", "", total);
    }
};

// A query run to its end, as the posting's datasets read their rows.
int open_all(kndb::Query& q)
{
    q.open();
    int n = 0;
    for (q.first(); !q.eof(); q.next())
        ++n;
    return n;
}

void bind(kndb::Query& q, const QVariantMap& params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.paramByName(it.key()).setValue(it.value());
}

// The statements of one posting of `o`, one by one with the posting's SQL and parameters, in one ERP
// transaction that is rolled back; the staged rows are removed (committed) as the posting does.
void replay_posting(connector_rig& rig, const printout::staged_order& o, step_clock& clock)
{
    kndb::Connection& erp = rig.erp();
    const qint64 staged = rig.stage(o);
    auto val = [&](const char* c) { return printout::value_of(o.row, QString::fromLatin1(c)).toString(); };
    const QStringList name = posting::name_of(val("d_lastname"));
    const posting::phones ph = posting::phones_of(val("d_phone1"), val("d_phone2"));
    const int doc_id = 5;
    const QString order_no = val("id");
    const QString sxetika = val("delivery_sid") + order_no;
    const int eidosp = 8;

    kndb::Transaction tx(erp);
    kndb::Query q(&erp);

    // The customer: its key from the generator (the dataset's new row), the highest code, the row stored.
    const qint64 aa = clock.time(QStringLiteral("new customer"),
                                 [&] { return erp.selectValue(QStringLiteral("select gen_id(\"gen_pelates_id\", 1) from rdb$database")).toLongLong(); });
    const QString top = clock.time(QStringLiteral("customer code"), [&] {
        q.setSql(posting::customer_code_sql(true));
        bind(q, {{"aa", aa}, {"eidosp", eidosp}});
        q.open();
        const QString t = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("tt")).asString();
        q.close();
        return t;
    });
    clock.time(QStringLiteral("new customer"), [&] {
        return erp.execSQL(QStringLiteral("insert into \"pelates\" (\"Aa\", \"Eidosp\", \"Kvdikos\", \"Onoma\", \"Epiueto\", "
                                          "\"Dieyuynsh\", \"Tk\", \"Kinhto\", \"Tu\", \"Hmeromhnia\", \"active\", \"foros\", \"taxob\", "
                                          "\"Ypoloipo\", \"modified\", \"Perioxh\", \"Polh\") values (:aa, :eidosp, :kvdikos, :onoma, "
                                          ":epiueto, :dieyuynsh, :tk, :kinhto, :tu, current_date, 1, 0, 0, 0, current_timestamp, "
                                          ":perioxh, 1)"),
                           {{"aa", aa}, {"eidosp", eidosp}, {"kvdikos", inc_trailing_number(top, 1)}, {"onoma", name.value(0)},
                            {"epiueto", name.value(1)}, {"dieyuynsh", val("d_street")}, {"tk", val("d_zip")},
                            {"kinhto", ph.Kinhto}, {"tu", val("d_floor")}, {"perioxh", val("d_city")}});
    });
    // K as the merge reads it, and the duplicate search.
    kndb::Query k(&erp);
    clock.time(QStringLiteral("new customer"), [&] {
        k.setSql(posting::customer_sql());
        bind(k, {{"aa", aa}});
        return open_all(k);
    });
    k.first();
    dbcalc::dataset_record K(k);
    std::vector<QVariantMap> found;
    if (const auto search = dbcalc::merge_search(K, QString())) {
        clock.time(QStringLiteral("merge search"), [&] {
            kndb::Query m(&erp);
            dbcalc::load(m, *search);
            m.open();
            for (m.first(); !m.eof(); m.next())
                found.push_back(dbcalc::row_values(m));
            return 0;
        });
    }
    for (const QVariantMap& d : found) {
        const dbcalc::map_record D(d);
        const QVariantMap changes = dbcalc::merge_columns(K, D);
        clock.time(QStringLiteral("merge updates"), [&] {
            if (!changes.isEmpty()) {
                QStringList set;
                QVariantMap params{{"aa", aa}};
                int n = 0;
                for (auto it = changes.cbegin(); it != changes.cend(); ++it, ++n) {
                    set << QStringLiteral("\"%1\" = :v%2").arg(it.key()).arg(n);
                    params.insert(QStringLiteral("v%1").arg(n), it.value());
                }
                erp.execSQL(QStringLiteral("update \"pelates\" set ") + set.join(QStringLiteral(", ")) +
                                QStringLiteral(" where \"Aa\" = :aa"),
                            params);
            }
            return 0;
        });
        for (const char* column : {"Kvdikospelath", "Paradosh", "assignor"})
            clock.time(QStringLiteral("merge updates"), [&] {
                const dbcalc::statement st = dbcalc::move_documents(QString::fromLatin1(column), aa, D.value(QStringLiteral("Aa")));
                return erp.execSQL(st.text(), st.params);
            });
        clock.time(QStringLiteral("merge updates"), [&] {
            return erp.execSQL(QStringLiteral("insert into \"history\" (\"text\", \"id\", \"type\", \"user\") values (:t, :id, 7, -1)"),
                               {{"t", dbcalc::merged_customer_text(D)}, {"id", aa}});
        });
        clock.time(QStringLiteral("merge updates"), [&] {
            k.close();
            return open_all(k);
        });
        k.first();
        clock.time(QStringLiteral("merge updates"), [&] {
            const dbcalc::statement st = dbcalc::disable_customer(D.value(QStringLiteral("Aa")));
            return erp.execSQL(st.text(), st.params);
        });
    }

    // The earlier sale of the same order, then the sale row (key from the generator) and its old lines.
    const int earlier = clock.time(QStringLiteral("earlier-sale lookup"), [&] {
        q.setSql(posting::earlier_sale_sql());
        bind(q, {{"parastatiko", doc_id}, {"sxetika", QStringLiteral("__") + order_no}, {"order_no", order_no}});
        const int n = open_all(q);
        q.close();
        return n;
    });
    (void)earlier;
    const qint64 sale = clock.time(QStringLiteral("sale row"), [&] {
        const qint64 s = erp.selectValue(QStringLiteral("select gen_id(\"gen_pvlhseis_id\", 1) from rdb$database")).toLongLong();
        erp.execSQL(QStringLiteral("insert into \"pvlhseis\" (\"Aa\", \"Kvdikospelath\", \"Hmeromhnia\", \"Plhrvmh\", \"Sxetika\", "
                                   "\"Sxolio\", \"Parastatiko\") values (:aa, :c, current_timestamp, 1, :sx, :so, :p)"),
                    {{"aa", s}, {"c", aa}, {"sx", sxetika}, {"so", QStringLiteral("ΚΟΥΔΟΥΝΙ Χ Μετρητά EF ")}, {"p", doc_id}});
        return s;
    });
    clock.time(QStringLiteral("lines (delete old)"),
               [&] { return erp.execSQL(posting::delete_lines_sql(), {{"aapar", sale}}); });

    // Items: the two configured ones, then one by name per line and option (counted and added when missing).
    auto item = [&](const QString& sql, const QVariantMap& params) {
        return clock.time(QStringLiteral("items"), [&] {
            q.setSql(sql);
            bind(q, params);
            const int n = open_all(q);
            q.close();
            return n;
        });
    };
    item(posting::item_by_code_sql(), {{"kvdikos", rig.settings.unit_id}});
    item(posting::item_by_code_sql(), {{"kvdikos", rig.settings.addon_id}});
    int position = 0;
    auto add_line = [&](const QString& text, const QVariant& quantity) {
        if (item(posting::item_by_name_sql(), {{"perigrafh", text}}) == 0)
            item(posting::item_count_sql(), {{"unit_pattern", rig.settings.unit_id + QLatin1Char('%')},
                                             {"addon_pattern", rig.settings.addon_id + QLatin1Char('%')}});
        position += 10;
        clock.time(QStringLiteral("lines"), [&] {
            return erp.execSQL(QStringLiteral("insert into \"grammes\" (\"Aa\", \"Aapar\", \"Eidos\", \"KvdikosEidoys\", "
                                              "\"PerigrafhEidoys\", \"Posothta\", \"Timh\", \"Ekptvsh\", \"fpa_\", \"Monada\", \"order\") "
                                              "values (gen_id(\"gen_grammes_id\", 1), :s, 3, '101', :t, :q, 4, 0, 24, 1, :o)"),
                               {{"s", sale}, {"t", text}, {"q", quantity}, {"o", position}});
        });
    };
    for (const printout::staged_line& l : o.lines) {
        add_line(printout::value_of(l.row, QStringLiteral("itemname")).toString(),
                 printout::value_of(l.row, QStringLiteral("quantity")));
        for (const printout::staged_row& a : l.addons)
            add_line(printout::value_of(a, QStringLiteral("optionname")).toString(), 1);
    }

    clock.time(QStringLiteral("number"), [&] {
        q.setSql(posting::take_number_sql());
        bind(q, {{"aa", doc_id}});
        q.open();
        const QVariant n = q.fieldByName(QStringLiteral("ariumos")).value();
        const QVariant se = q.fieldByName(QStringLiteral("seira")).value();
        q.close();
        return erp.execSQL(QStringLiteral("update \"pvlhseis\" set \"Ariumospar\" = :n, \"Seira\" = :s where \"Aa\" = :aa"),
                           {{"n", n}, {"s", se}, {"aa", sale}});
    });
    clock.time(QStringLiteral("totals"), [&] {
        rig.dm().set_pvlhseis_synola_query();
        return erp.execSQL(rig.dm().genquery->sql().text(),
                           {{"proxvalue", QString::number(sale)}, {"proxparastatiko", QString::number(doc_id)}});
    });
    clock.time(QStringLiteral("commit (here: rollback)"), [&] {
        tx.rollback();
        return 0;
    });
    clock.time(QStringLiteral("staging delete"), [&] {
        kndb::Transaction stx(rig.proxdb());
        for (const QString& sql : posting::staging_delete_sql())
            rig.proxdb().execSQL(sql, {{"aa", staged}});
        stx.commit();
        return 0;
    });
}

// The merge's duplicate search in a few forms, each run `runs` times: the time of the statement as it is,
// of the same conditions reading only the key, counting only, with upper() dropped (NOT the same result:
// only to weigh upper()), and of the bare scan of the active customers.
void merge_search_forms(kndb::Connection& erp, const dbcalc::statement& search, int runs)
{
    const QString text = search.text();
    static const QRegularExpression upper(QStringLiteral("upper\\((\"pelates\"\\.\"\\w+\")\\) like upper\\((cast\\(:\\w+ as varchar\\(1000\\)\\))\\)"));
    QString no_upper = text;
    no_upper.replace(upper, QStringLiteral("\\1 like \\2"));
    const QString key_only = QString(text).replace(QStringLiteral("select * from"), QStringLiteral("select \"pelates\".\"Aa\" from"));
    const QString count = QString(text).replace(QStringLiteral("select * from"), QStringLiteral("select count(*) from"));
    const QString count_no_upper = QString(no_upper).replace(QStringLiteral("select * from"), QStringLiteral("select count(*) from"));
    const struct {
        const char* what;
        QString sql;
        QVariantMap params;
    } forms[] = {
        {"as it is (select *)", text, search.params},
        {"same, key column only", key_only, search.params},
        {"same, count(*)", count, search.params},
        {"count(*), upper() dropped", count_no_upper, search.params},
        {"count(*) of active, no LIKE", QStringLiteral("select count(*) from \"pelates\" where \"pelates\".\"active\"=1 and \"pelates\".\"Aa\"<>:kept_aa"),
         {{"kept_aa", search.params.value(QStringLiteral("kept_aa"))}}},
    };
    std::printf("\nmerge search forms (%d runs each):\n", runs);
    for (const auto& f : forms) {
        std::vector<double> ms;
        int rows = 0;
        for (int i = 0; i < runs; ++i) {
            kndb::Query q(&erp);
            q.setSql(f.sql);
            bind(q, f.params);
            QElapsedTimer t;
            t.start();
            rows = open_all(q);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  %-32s rows %3d  median %7.2f ms\n", f.what, rows, median(ms));
    }
}

// An efood printout of order `id` for one of the generated customers (every other one new).
QString efood_printout(int id, int i)
{
    static const QStringList names = QString::fromUtf8(first_names).remove(QLatin1Char('\'')).split(QLatin1Char(','));
    static const QStringList last = QString::fromUtf8(surnames).remove(QLatin1Char('\'')).split(QLatin1Char(','));
    static const QStringList str = QString::fromUtf8(streets).remove(QLatin1Char('\'')).split(QLatin1Char(','));
    const int c = i * 37 % 1000;
    const QString street = i % 2 ? QStringLiteral("%1 %2").arg(str[(c / 150) % 8]).arg(1 + c % 150) : QStringLiteral("ΝΕΑ ΟΔΟΣ %1").arg(i);
    const QString city = i % 2 ? QStringLiteral("ΠΕΡΙΟΧΗ %1").arg(c % 40) : QStringLiteral("Αθήνα");
    return QStringLiteral("efood.gr\nΠΑΡΑΓΓΕΛΙΑ: %1 ***\n========\n2 x Πίτσα\nΜαργαρίτα\n + Μπέικον\n17,00€\n1 x Νερό\n0,50€\n"
                          "ΠEINATA\nΣύνολο 17,50€\n=================\nΠΛΗΡΩΜΗ: ΜΕΤΡΗΤΑ\nΟΝ/ΜΟ: %2 %3\nΚΙΝΗΤΟ: +3069%4\n"
                          "ΠΟΛΗ: %5\nΟΔΟΣ: %6\nΤΚ: 10564\nΟΡΟΦΟΣ: 2\nΚΟΥΔΟΥΝΙ: Παπάς\n######\n16/3/24 21:05\nΠΑΡΑΓΓΕΛΙΑ: %1 ***\n")
        .arg(id)
        .arg(names[c % 10], last[(c / 10) % 15])
        .arg(c, 8, 10, QLatin1Char('0'))
        .arg(city, street);
}

format_settings greek_formats()
{
    format_settings fs;
    fs.decimal_separator = QLatin1Char(',');
    fs.thousand_separator = QLatin1Char('.');
    fs.currency_string = QStringLiteral("€");
    fs.currency_format = 3;
    fs.date_separator = QLatin1Char('/');
    fs.time_separator = QLatin1Char(':');
    fs.short_date_format = QStringLiteral("d/m/yyyy");
    fs.short_time_format = QStringLiteral("h:nn");
    fs.long_time_format = QStringLiteral("h:nn:ss");
    return fs;
}

void rerun(kndb::Query& q)
{
    q.close();
    q.open();
}

// Printout file to committed sale: the file-watch ticks until the file is taken (its parsers stage the
// order as the window's staging writer does), then the posting timer's tick. Only the ticks' own work is
// timed; the window adds the timers' cadence (200 ms between file-watch ticks, 2 s between posting ticks).
void printout_to_sale(connector_rig& rig, const QString& folder, int orders, int first_id)
{
    formats_scope formats(greek_formats());
    QDir().mkpath(folder + QStringLiteral("/logs"));
    intake::intake_settings is;
    is.program_folder = folder;
    is.file = QStringLiteral("print.prn");
    is.payments = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    int staged = 0;
    intake::intake_callbacks cb;
    cb.before_parse = [&] {
        rerun(rig.orders());
        rerun(rig.order_lines());
        rerun(rig.addons());
    };
    cb.stage = [&](const printout::staged_order& o, printout::printout_kind) {
        kndb::Transaction tx(rig.proxdb());
        rig.stage(o);
        tx.commit();
        ++staged;
        rerun(rig.orders());
        rerun(rig.order_lines());
        rerun(rig.addons());
    };
    QStringList log;
    cb.log = [&](const QString& l) { log << l; };
    intake::printout_intake in(cb);
    // The parsed orders carry no store: the default store gives them one.
    const posting::posting_settings saved = rig.settings;
    rig.settings.default_check = true;
    rig.settings.default_store = QStringLiteral("efood");

    std::vector<double> take_ms, post_ms, total_ms;
    for (int i = 0; i < orders; ++i) {
        QFile f(folder + QStringLiteral("/print.prn"));
        if (!f.open(QIODevice::WriteOnly) || f.write(efood_printout(first_id + i, i).toUtf8()) < 0)
            throw std::runtime_error("cannot write the printout");
        f.close();
        const int before = staged;
        double take = 0;
        for (int tick = 0; tick < 5 && staged == before; ++tick) {
            QElapsedTimer t;
            t.start();
            in.intake_tick(is);
            take += t.nsecsElapsed() / 1e6;
        }
        if (staged == before)
            throw std::runtime_error(("the printout was not staged: " + log.join(QLatin1Char('\n'))).toStdString());
        QElapsedTimer t;
        t.start();
        const posting::result r = rig.tick();
        const double post = t.nsecsElapsed() / 1e6;
        if (r.what != posting::outcome::posted)
            throw std::runtime_error(("printout order not posted: " + rig.poster.note(r.order_aa)).toStdString());
        take_ms.push_back(take);
        post_ms.push_back(post);
        total_ms.push_back(take + post);
    }
    rig.settings = saved;
    std::printf("\nprintout file to committed sale (%d printouts, timers' cadence left out):\n", orders);
    print_times("intake ticks (read, parse, stage)", take_ms);
    print_times("posting tick (re-run list, post)", post_ms);
    print_times("printout to sale", total_ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int orders = argc > 3 ? std::atoi(argv[3]) : 50;
    QTemporaryDir dir;
    const QString erp = dir.path() + QStringLiteral("/erp.fdb");
    try {
        {
            kndb::Connection c;
            c.setDatabase(erp);
            c.createDatabase();
            c.executeScript(read_text(QStringLiteral(KN_SOURCE_DIR "/db/erp.sql")));
            c.executeScript(read_text(QStringLiteral(KN_SOURCE_DIR "/db/erp-demo.sql")));
            generate(c, customers, lines);
            c.disconnect();
        }

        connector_rig rig(erp, dir.path() + QStringLiteral("/connector"));
        rig.settings.auto_product_subcat = QStringLiteral("5");
        int next_id = 700000;
        {
            std::vector<double> fresh, again;
            QElapsedTimer t;
            const int first = next_id;
            for (int pass = 0; pass < 2; ++pass) {
                const int count = pass == 0 ? orders : std::max(1, orders / 5);
                for (int i = 0; i < count; ++i) {
                    rig.stage(bench_order(pass == 0 ? next_id++ : first + i, i));
                    rig.orders().close();
                    rig.orders().open();
                    t.start();
                    const posting::result r = rig.double_click();
                    const double ms = t.nsecsElapsed() / 1e6;
                    if (r.what != posting::outcome::posted)
                        throw std::runtime_error(("order not posted: " + rig.poster.note(r.order_aa)).toStdString());
                    (pass == 0 ? fresh : again).push_back(ms);
                }
            }
            std::printf("\nadd_sale:\n");
            print_times("posting a new order (3+2 lines)", fresh);
            print_times("posting an order again (update)", again);
        }
        std::printf("ERP: %lld customers (%lld active), %lld sales, %lld lines\n", rig.erp_count(QStringLiteral("\"pelates\"")),
                    rig.erp_count(QStringLiteral("\"pelates\" where \"active\" = 1")), rig.erp_count(QStringLiteral("\"pvlhseis\"")),
                    rig.erp_count(QStringLiteral("\"grammes\"")));

        // The posting's statements one by one.
        {
            posting_steps steps;
            for (const char* s : {"customer code", "new customer", "merge search", "merge updates", "earlier-sale lookup", "sale row",
                                  "lines (delete old)", "items", "lines", "number", "totals", "commit (here: rollback)", "staging delete"})
                steps.order.push_back(QString::fromLatin1(s));
            const int n = std::max(5, orders / 2);
            for (int i = 0; i < n; ++i) {
                step_clock clock;
                replay_posting(rig, bench_order(next_id++, orders + i), clock);
                steps.take(clock);
            }
            std::printf("\nthe posting's statements, per posting (%d new orders, statements per posting):\n", n);
            steps.print();
        }

        // The duplicate search for a customer the ERP has (name and address of a generated one).
        Tdbs& dm = rig.dm();
        dbcalc::map_record K(QVariantMap{{"Aa", 1}, {"Onoma", QStringLiteral("ΓΙΩΡΓΟΣ")}, {"Epiueto", QStringLiteral("ΠΑΠΑΔΟΠΟΥΛΟΣ")},
                                         {"Dieyuynsh", QStringLiteral("ΠΑΤΗΣΙΩΝ 1")}, {"Perioxh", QStringLiteral("ΠΕΡΙΟΧΗ 0")}});
        const dbcalc::statement merge = *dbcalc::merge_search(K, QString());
        merge_search_forms(rig.erp(), merge, 10);

        printout_to_sale(rig, dir.path() + QStringLiteral("/intake"), std::max(10, orders / 2), 800000);

        // Plans of the statements a posting runs (values bound as parameters).
        dm.set_pvlhseis_synola_query();
        const QString totals = dm.genquery->sql().text();
        const struct {
            const char* what;
            QString sql;
        } statements[] = {
            {"customer code", posting::customer_code_sql(true)},
            {"new customer for the merge", posting::customer_sql()},
            {"merge: matching customers", merge.text()},
            {"merge: documents moved", dbcalc::move_documents(QStringLiteral("Kvdikospelath"), 1, 2).text()},
            {"merge: customer disabled", dbcalc::disable_customer(2).text()},
            {"earlier sale of the order", posting::earlier_sale_sql()},
            {"old lines deleted", posting::delete_lines_sql()},
            {"configured item", posting::item_by_code_sql()},
            {"item by name", posting::item_by_name_sql()},
            {"items under the two codes", posting::item_count_sql()},
            {"document number", posting::take_number_sql()},
            {"sale totals", totals},
        };
        std::printf("\nplans:\n");
        for (const auto& s : statements)
            std::printf("- %s:\n  %s\n", s.what,
                        plan_of(rig.erp(), s.sql).replace(QLatin1Char('\n'), QStringLiteral("\n  ")).toUtf8().constData());
    } catch (const kndb::DbError& e) {
        std::fprintf(stderr, "error: %s\n", e.message().toUtf8().constData());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 2;
    }
    return 0;
}
