// posting_bench [CUSTOMERS] [LINES] [ORDERS]: the time of one posting (add_sale alone: staging and the
// re-run of the orders list are not counted) on an ERP database that holds CUSTOMERS customers and LINES sale
// lines (default 100 000 and 1 000 000, five lines a sale), generated here by the engine itself; ORDERS new
// orders (default 50) are posted, then a fifth of them again (updates of their sales); then the same with two
// suggested expression indexes. Prints the times and the plans of the posting's statements and of the data
// module's statements it runs.
#include "rig.h"

#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"
#include "platform/db/db.h"
#include "platform/db/db_internal.h"
#include "posting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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
    kndb::Connection::Impl* d = c.impl();
    Firebird::ITransaction* t = d->startTx();
    QString plan;
    try {
        auto p = d->prepare(t, kndb::parseParams(sql).sql);
        kndb::Status s(d->lib);
        const char* text = p->stmt->getPlan(&s, true);
        plan = text ? QString::fromUtf8(text).trimmed() : QStringLiteral("(no plan)");
    } catch (const kndb::DbError& e) {
        plan = QStringLiteral("(not prepared: ") + e.message() + QLatin1Char(')');
    } catch (const Firebird::FbException&) {
        plan = QStringLiteral("(no plan)");
    }
    d->rollbackTx(t);
    return plan;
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
        auto run = [&](const char* label) {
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
            std::printf("\n%s\n", label);
            print_times("posting a new order (3+2 lines)", fresh);
            print_times("posting an order again (update)", again);
        };

        // Plans of the statements a posting runs (values bound as parameters).
        Tdbs& dm = rig.dm();
        dm.set_pvlhseis_synola_query();
        const QString totals = dm.genquery->sql().text();
        dbcalc::map_record K(QVariantMap{{"Aa", 100}, {"Onoma", QStringLiteral("ΓΙΩΡΓΟΣ")}, {"Epiueto", QStringLiteral("ΠΑΠΑΔΟΠΟΥΛΟΣ")},
                                         {"Dieyuynsh", QStringLiteral("ΠΑΤΗΣΙΩΝ 1")}, {"Perioxh", QStringLiteral("ΠΕΡΙΟΧΗ 0")}});
        const QString merge = dbcalc::merge_search(K, QString())->text();
        const struct {
            const char* what;
            QString sql;
        } statements[] = {
            {"customer code", posting::customer_code_sql(true)},
            {"new customer for the merge", posting::customer_sql()},
            {"merge: matching customers", merge},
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
        auto plans = [&](int only_first_n, const char* title) {
            std::printf("\n%s\n", title);
            int n = 0;
            for (const auto& s : statements) {
                if (only_first_n >= 0 && QString::fromUtf8(s.what) != QLatin1String("customer code") &&
                    QString::fromUtf8(s.what) != QLatin1String("earlier sale of the order"))
                    continue;
                ++n;
                std::printf("- %s:\n  %s\n", s.what,
                            plan_of(rig.erp(), s.sql).replace(QLatin1Char('\n'), QStringLiteral("\n  ")).toUtf8().constData());
            }
        };

        run("schema as it is:");
        std::printf("ERP: %lld customers, %lld sales, %lld lines\n", rig.erp_count(QStringLiteral("\"pelates\"")),
                    rig.erp_count(QStringLiteral("\"pvlhseis\"")), rig.erp_count(QStringLiteral("\"grammes\"")));
        plans(-1, "plans:");

        // Two expression indexes: the customer code order and the order number part of "Sxetika".
        rig.erp().execSQL(QStringLiteral("create descending index PELATES_KVDIKOS_NATURAL on \"pelates\" "
                                         "computed by (\"Kvdikos\" collate natural_order)"));
        rig.erp().execSQL(QStringLiteral("create index PVLHSEIS_SXETIKA_ORDER on \"pvlhseis\" "
                                         "computed by (substring(\"Sxetika\" from 3 for 40))"));
        run("with the indexes PELATES_KVDIKOS_NATURAL (descending, \"Kvdikos\" collate natural_order) and "
            "PVLHSEIS_SXETIKA_ORDER (substring(\"Sxetika\" from 3 for 40)):");
        plans(2, "plans with those indexes:");
    } catch (const kndb::DbError& e) {
        std::fprintf(stderr, "error: %s\n", e.message().toUtf8().constData());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 2;
    }
    return 0;
}
