// posting_bench [CUSTOMERS] [LINES] [ORDERS]: the time of the real posting of one staged order
// (posting::order_posting::add_sale; staging the order and re-running the orders list are not counted), in
// total and per step through the posting's own step hook, on an ERP database that holds CUSTOMERS customers
// (default 100 000) and LINES sale lines (default 1 000 000, five lines a sale), generated without the customers'
// trigram table. First the connector's first posting into it, which makes the table, and its fill in steps
// between the window's ticks while printouts come in (the longest tick, the time to the first sale). The
// customers are drawn from
// large pools of names, streets and areas (bench/shop_people.h); regulars appear several times, as a shop's
// hand-entered customers do. ORDERS new orders (default 50) are posted, half of them by earlier customers,
// then a fifth of them again (their sales updated). Then:
// - printout to sale: the intake ticks that take a printout file (parsers, staging writer as the window's)
//   and the posting timer's tick, the timers' cadence left out;
// - the duplicate search of the customer merge in a few forms, to tell the scan from the row fetch;
// - the plans of the posting's statements, through Connection::plan.
#include "bench/support/bench_support.h"
#include "tests/connector_posting/rig.h"
#include "bench/support/shop_people.h"

#include "common/formats/qvmformats.h"
#include "tests/support/greek_formats.h"
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"
#include "connector/core/intake.h"
#include "platform/db/db.h"
#include "connector/core/posting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace kntest_posting;

namespace {

using benchdata::median;
using benchdata::p90;
using benchdata::read_text;

// Pages this attachment has written so far (under forced writes each one waits for the disk).
qint64 pages_written(kndb::Connection& c)
{
    return c.selectValue(QStringLiteral(
                             "select i.mon$page_writes from mon$attachments a join mon$io_stats i on i.mon$stat_id = a.mon$stat_id "
                             "where a.mon$attachment_id = current_connection"))
        .toLongLong();
}

// What one synchronous write of a database page costs on this disk now: the median of 200 writes of 8 KB
// into a file of `folder` opened with O_DSYNC, in ms.
double synced_page_write_ms(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/disk-probe"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_DSYNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    std::vector<char> page(8192, 'x');
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        if (::pwrite(fd, page.data(), page.size(), off_t(i % 16) * 8192) != ssize_t(page.size()))
            break;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    ::close(fd);
    ::unlink(path.constData());
    return median(ms);
}

void print_times(const char* what, const std::vector<double>& ms)
{
    if (ms.empty())
        return;
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-36s %4zu  mean %7.2f ms  median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", what, ms.size(), mean,
                median(ms), p90(ms), *std::max_element(ms.begin(), ms.end()));
}

// The customers' rows as drawn: each person and how many rows the ERP holds for them (regulars were entered
// again and again: one to eight rows of one person).
std::vector<std::pair<benchdata::person, int>> draw_customers(benchdata::shop_people& people, int count)
{
    std::vector<std::pair<benchdata::person, int>> out;
    std::mt19937 rng(7);
    std::geometric_distribution<int> repeats(0.5);
    for (int made = 0; made < count;) {
        const benchdata::person p = people.draw();
        const int n = std::min({1 + repeats(rng), 8, count - made});
        out.emplace_back(p, n);
        made += n;
    }
    return out;
}

void generate(kndb::Connection& c, const std::vector<std::pair<benchdata::person, int>>& drawn,
                       const benchdata::shop_people& people, int count, int lines, const QString& side_tables)
{
    const int sales = lines / 5;
    QElapsedTimer t;
    t.start();
    c.execSQL(QStringLiteral(
        "execute block as declare i integer = 0; begin\n"
        " while (i < 5000) do begin\n"
        "  insert into \"apouhkh\" (\"Aa\", \"Kvdikos\", \"Perigrafh\", \"Monada\", \"Omada\", \"Lianikh\", \"fpaT\", \"active\")\n"
        "  values (100 + :i, (2000 + :i), 'ΕΙΔΟΣ ' || :i, 1, 1, 5, 24, 1);\n"
        "  i = i + 1; end end"));

    const QString insert = QStringLiteral(
        "insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"Dieyuynsh\", \"Perioxh\", \"Polh\", "
        "\"Tk\", \"Kinhto\", \"Hmeromhnia\", \"active\", \"foros\", \"taxob\", \"Ypoloipo\") "
        "values (:aa, :kvdikos, :eidosp, :onoma, :epiueto, :dieyuynsh, :perioxh, 1, :tk, :kinhto, date '2023-01-01', 1, 0, 0, 0)");
    {
        kndb::Transaction tx(c);
        int made = 0;
        for (const auto& [p, n] : drawn) {
            for (int k = 0; k < n; ++k, ++made)
                c.execSQL(insert, {{"aa", 100 + made},
                                   {"kvdikos", QStringLiteral("E%1").arg(1003 + made)},
                                   {"eidosp", made % 10 == 0 ? 1 : 8},
                                   {"onoma", p.onoma},
                                   {"epiueto", p.epiueto},
                                   {"dieyuynsh", p.street},
                                   {"perioxh", p.area},
                                   {"tk", QString::number(10000 + made % 900)},
                                   {"kinhto", p.mobile}});
        }
        tx.commit();
    }
    std::printf("generated 5000 items and %d customers (%zu people; pools of %d first names, %d surnames, %d streets, "
                "%d areas) in %.1f s\n",
                count, drawn.size(), people.first_names(), people.surnames(), people.streets(), people.areas(),
                t.elapsed() / 1000.0);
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
                  .arg(count));
    c.execSQL(QStringLiteral("update \"eidhpar\" set \"Ariumos\" = 10 + %1 where \"Aa\" in (1, 5, 6)").arg(sales));
    for (const char* g : {"gen_pelates_id", "gen_pvlhseis_id", "gen_grammes_id", "gen_apouhkh_id"}) {
        const QString table = QString::fromLatin1(g).mid(4).chopped(3);
        const qint64 top = c.selectValue(QStringLiteral("select max(\"Aa\") from \"%1\"").arg(table)).toLongLong();
        c.execSQL(QStringLiteral("alter sequence \"%1\" restart with %2").arg(QLatin1String(g)).arg(top));
    }
    std::printf("generated %d sales with %d lines in %.1f s\n", sales, sales * 5, t.elapsed() / 1000.0);
    // The table of the customer codes given, made and filled from the customers there, as the connector makes it
    // in an ERP database that lacks it.
    t.restart();
    c.executeScript(side_tables);
    std::printf("made and filled the table of the customer codes in %.1f s\n", t.elapsed() / 1000.0);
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

// An efood order of `who`: three lines, two of them with an option.
printout::staged_order shop_order(int id, int i, const benchdata::person& who)
{
    auto o = order(QStringLiteral("EF"), id, who.onoma + QLatin1Char(' ') + who.epiueto,
                   {line(QStringLiteral("Πίτσα Μαργαρίτα"), 2, 12.4, {QStringLiteral("Έξτρα τυρί")}),
                    line(QStringLiteral("Σαλάτα %1").arg(i % 7), 1, 7.44, {QStringLiteral("Χωρίς κρεμμύδι")}),
                    line(QStringLiteral("Coca-Cola 330ml"), 3, 1.86)},
                   QStringLiteral("efood"));
    set(o.row, QStringLiteral("d_street"), who.street);
    set(o.row, QStringLiteral("d_city"), who.area);
    set(o.row, QStringLiteral("d_phone1"), QStringLiteral("+30 ") + who.mobile);
    set(o.row, QStringLiteral("d_phone2"), QString());
    return o;
}

// Step times of the postings, in the order the posting reports them.
struct step_times {
    std::vector<QString> order;
    std::map<QString, std::vector<double>> ms;
    std::vector<double> total;
    std::vector<double> page_writes;  // pages the ERP attachment wrote during the posting
    int postings = 0;

    void print(const char* title) const
    {
        std::printf("\n%s (%d postings):\n", title, postings);
        std::printf("  %-12s %7s %10s %10s\n", "step", "runs", "median", "p90");
        for (const QString& s : order) {
            const std::vector<double>& v = ms.at(s);
            std::printf("  %-12s %7zu %7.2f ms %7.2f ms\n", s.toUtf8().constData(), v.size(), median(v), p90(v));
        }
        std::printf("  %-12s %7zu %7.2f ms %7.2f ms\n", "add_sale", total.size(), median(total), p90(total));
        std::printf("  ERP pages written per posting (each synchronously, forced writes): median %.0f, p90 %.0f\n",
                    median(page_writes), p90(page_writes));
    }
};

// Posts the staged order through the real add_sale, timing it and each of its steps.
posting::result timed_post(connector_rig& rig, step_times& times)
{
    QElapsedTimer t;
    qint64 last = 0;
    std::vector<std::pair<QString, double>> seen;
    posting::posting_hooks hooks;
    hooks.step_done = [&](const char* step) {
        const qint64 now = t.nsecsElapsed();
        seen.emplace_back(QString::fromLatin1(step), (now - last) / 1e6);
        last = now;
    };
    rig.orders().close();
    rig.orders().open();
    const qint64 written_before = pages_written(rig.erp());
    t.start();
    const posting::result r = rig.poster.add_sale(rig.dm(), rig.settings, rig.staging(), hooks);
    QCoreApplication::processEvents();
    const double total = t.nsecsElapsed() / 1e6;
    times.page_writes.push_back(double(pages_written(rig.erp()) - written_before));
    if (r.what != posting::outcome::posted)
        throw std::runtime_error(("order not posted: " + rig.poster.note(r.order_aa)).toStdString());
    for (const auto& [step, ms] : seen) {
        if (!times.ms.count(step))
            times.order.push_back(step);
        times.ms[step].push_back(ms);
    }
    times.total.push_back(total);
    ++times.postings;
    return r;
}

// The merge's duplicate search in a few forms, each run `runs` times: the statement as it is, the same
// conditions reading only the key, counting only, with upper() dropped (NOT the same result: only to weigh
// upper()), the bare scan of the active customers, and the search narrowed through the trigram table (by the
// rarest trigrams, as the merge runs it, and by every trigram).
void merge_search_forms(kndb::Connection& erp, const dbcalc::statement& search, const dbcalc::statement& narrowed,
                        const dbcalc::statement& narrowed_all, int runs)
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
        {"narrowed, rarest trigrams", narrowed.text(), narrowed.params},
        {"narrowed, every trigram", narrowed_all.text(), narrowed_all.params},
    };
    std::printf("\nmerge search forms (%d runs each):\n", runs);
    for (const auto& f : forms) {
        std::vector<double> ms;
        int rows = 0;
        for (int i = 0; i < runs; ++i) {
            kndb::Query q(&erp);
            q.setSql(f.sql);
            for (auto it = f.params.cbegin(); it != f.params.cend(); ++it)
                q.paramByName(it.key()).setValue(it.value());
            QElapsedTimer t;
            t.start();
            q.open();
            rows = 0;
            for (q.first(); !q.eof(); q.next())
                ++rows;
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  %-32s rows %3d  median %7.2f ms\n", f.what, rows, median(ms));
    }
}

// An efood printout of order `id` for `who`.
QString efood_printout(int id, const benchdata::person& who)
{
    return QStringLiteral("efood.gr\nΠΑΡΑΓΓΕΛΙΑ: %1 ***\n========\n2 x Πίτσα\nΜαργαρίτα\n + Μπέικον\n17,00€\n1 x Νερό\n0,50€\n"
                          "ΠEINATA\nΣύνολο 17,50€\n=================\nΠΛΗΡΩΜΗ: ΜΕΤΡΗΤΑ\nΟΝ/ΜΟ: %2 %3\nΚΙΝΗΤΟ: +30%4\n"
                          "ΠΟΛΗ: %5\nΟΔΟΣ: %6\nΤΚ: 10564\nΟΡΟΦΟΣ: 2\nΚΟΥΔΟΥΝΙ: Παπάς\n######\n16/3/24 21:05\nΠΑΡΑΓΓΕΛΙΑ: %1 ***\n")
        .arg(id)
        .arg(who.onoma, who.epiueto, who.mobile, who.area, who.street);
}

void rerun(kndb::Query& q)
{
    q.close();
    q.open();
}

// The window's intake over the rig: the parsers stage each printout file as the window's staging writer does.
struct rig_intake {
    rig_intake(connector_rig& rig, const QString& folder) : rig(rig)
    {
        QDir().mkpath(folder + QStringLiteral("/logs"));
        settings.program_folder = folder;
        settings.file = QStringLiteral("print.prn");
        settings.payments = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        intake::intake_callbacks cb;
        cb.before_parse = [this] {
            rerun(this->rig.orders());
            rerun(this->rig.order_lines());
            rerun(this->rig.addons());
        };
        cb.stage = [this](const QList<intake::parsed_order>& orders, const QString&) {
            kndb::Transaction tx(this->rig.proxdb());
            for (const intake::parsed_order& o : orders)
                this->rig.stage(o.order);
            tx.commit();
            ++staged;
            rerun(this->rig.orders());
            rerun(this->rig.order_lines());
            rerun(this->rig.addons());
        };
        cb.log = [this](const QString& l) { log << l; };
        in = std::make_unique<intake::printout_intake>(cb);
        // The parsed orders carry no store: the default store gives them one.
        saved = rig.settings;
        rig.settings.default_check = true;
        rig.settings.default_store = QStringLiteral("efood");
    }
    ~rig_intake() { rig.settings = saved; }
    void write(int id, const benchdata::person& who)
    {
        QFile f(settings.program_folder + QStringLiteral("/print.prn"));
        if (!f.open(QIODevice::WriteOnly) || f.write(efood_printout(id, who).toUtf8()) < 0)
            throw std::runtime_error("cannot write the printout");
    }
    bool waiting() const { return QFile::exists(settings.program_folder + QStringLiteral("/print.prn")); }

    connector_rig& rig;
    intake::intake_settings settings;
    std::unique_ptr<intake::printout_intake> in;
    posting::posting_settings saved;
    int staged = 0;
    QStringList log;
};

// The first posting into an ERP database without the trigram table, as the window runs it: the file watch every
// 200 ms, the posting every 2 s, and the table's fill in steps every 10 ms once the posting has made it, with
// a printout written every 3 s while the fill runs. Each tick is timed; the longest during the fill is the
// connector's longest freeze.
void first_posting_without_trigrams(connector_rig& rig, const QString& folder, const std::vector<benchdata::person>& who,
                                    int first_id)
{
    formats_scope formats(kntest::greek_formats());
    rig_intake ri(rig, folder);
    QElapsedTimer clock;
    std::vector<double> intake_ticks, posting_ticks, fill_ticks, to_sale;
    std::vector<qint64> written_at;
    double longest = 0, first_posted = -1, fill_done = -1, index_from = -1, index_to = -1;
    // Printout to sale of the orders that were waiting while the index was made.
    std::vector<double> to_sale_during_index;
    int posted = 0, busy = 0;
    size_t next = 0;
    auto filling = [&] { return rig.dm().pelates_trigrams_filling; };
    auto timed = [&](std::vector<double>& into, const std::function<void()>& work) {
        QElapsedTimer t;
        t.start();
        const bool during = filling() || first_posted < 0;
        work();
        const double ms = t.nsecsElapsed() / 1e6;
        into.push_back(ms);
        if (during || filling())
            longest = std::max(longest, ms);
    };
    QEventLoop loop;
    QTimer intake_timer, posting_timer, fill_timer, writer;
    intake_timer.setInterval(200);
    posting_timer.setInterval(2000);
    fill_timer.setInterval(10);
    writer.setInterval(3000);
    auto write_next = [&] {
        if (next < who.size() && !ri.waiting()) {
            ri.write(first_id + int(next), who[next]);
            written_at.push_back(clock.elapsed());
            ++next;
        }
    };
    QObject::connect(&intake_timer, &QTimer::timeout, [&] { timed(intake_ticks, [&] { ri.in->intake_tick(ri.settings); }); });
    QObject::connect(&posting_timer, &QTimer::timeout, [&] {
        timed(posting_ticks, [&] {
            posting::result r = rig.tick();
            if (r.what == posting::outcome::busy)
                ++busy;
            while (r.what == posting::outcome::posted) {
                if (first_posted < 0)
                    first_posted = clock.elapsed();
                to_sale.push_back(double(clock.elapsed() - written_at.at(size_t(posted))));
                if (index_from >= 0 && (index_to < 0 || written_at.at(size_t(posted)) <= index_to))
                    to_sale_during_index.push_back(to_sale.back());
                ++posted;
                r = rig.tick();
            }
            if (filling() && !fill_timer.isActive())
                fill_timer.start();
        });
        if (fill_done >= 0 && posted == int(next) && !ri.waiting())
            loop.quit();
    });
    QObject::connect(&fill_timer, &QTimer::timeout, [&] {
        timed(fill_ticks, [&] { rig.dm().fill_pelates_trigrams(); });
        if (index_from < 0 && rig.dm().pelates_trigrams_index_)
            index_from = clock.elapsed();
        if (index_from >= 0 && index_to < 0 && !rig.dm().pelates_trigrams_index_)
            index_to = clock.elapsed();
        if (!filling()) {
            fill_timer.stop();
            fill_done = clock.elapsed();
        }
    });
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (fill_done < 0 || next == 0)
            write_next();
    });
    clock.start();
    write_next();
    for (QTimer* t : {&intake_timer, &posting_timer, &writer})
        t->start();
    loop.exec();
    std::printf("\nfirst posting into an ERP without the trigram table (%d printouts while it is filled in steps):\n", posted);
    std::printf("  first order posted %.1f s after its printout was written; the fill done after %.1f s\n",
                first_posted / 1000.0, fill_done / 1000.0);
    std::printf("  longest tick while filling: %.0f ms\n", longest);
    if (index_from >= 0) {
        std::printf("  the search index made on its own connection in %.1f s, the customers saved meanwhile given their "
                    "rows %.1f s later; posting ticks that found the table busy: %d\n",
                    (index_to - index_from) / 1000.0, (fill_done - index_to) / 1000.0, busy);
        print_times("of which written before the index was done", to_sale_during_index);
    }
    print_times("fill steps", fill_ticks);
    print_times("posting ticks", posting_ticks);
    print_times("intake ticks", intake_ticks);
    print_times("printout written to its sale (timers' cadence included)", to_sale);
}

// Printout file to committed sale: the file-watch ticks until the file is taken (its parsers stage the
// order as the window's staging writer does), then the posting timer's tick. Only the ticks' own work is
// timed; the window adds the timers' cadence (200 ms between file-watch ticks, 2 s between posting ticks).
void printout_to_sale(connector_rig& rig, const QString& folder, const std::vector<benchdata::person>& who, int first_id)
{
    formats_scope formats(kntest::greek_formats());
    rig_intake ri(rig, folder);
    intake::printout_intake& in = *ri.in;
    const intake::intake_settings& is = ri.settings;
    int& staged = ri.staged;
    QStringList& log = ri.log;

    std::vector<double> take_ms, post_ms, total_ms, cpu, erp_writes, staging_writes;
    for (size_t i = 0; i < who.size(); ++i) {
        ri.write(first_id + int(i), who[i]);
        const int before = staged;
        const qint64 erp_before = pages_written(rig.erp()), staging_before = pages_written(rig.proxdb());
        const double cpu_before = benchdata::process_cpu_ms();
        double take = 0;
        for (int tick = 0; tick < 5 && staged == before; ++tick) {
            QElapsedTimer t;
            t.start();
            in.intake_tick(is);
            // The window's timer ticks return to the event loop, which ends what they leave open.
            QCoreApplication::processEvents();
            take += t.nsecsElapsed() / 1e6;
        }
        if (staged == before)
            throw std::runtime_error(("the printout was not staged: " + log.join(QLatin1Char('\n'))).toStdString());
        QElapsedTimer t;
        t.start();
        const posting::result r = rig.tick();
        QCoreApplication::processEvents();
        const double post = t.nsecsElapsed() / 1e6;
        cpu.push_back(benchdata::process_cpu_ms() - cpu_before);
        erp_writes.push_back(double(pages_written(rig.erp()) - erp_before));
        staging_writes.push_back(double(pages_written(rig.proxdb()) - staging_before));
        if (r.what != posting::outcome::posted)
            throw std::runtime_error(("printout order not posted: " + rig.poster.note(r.order_aa)).toStdString());
        take_ms.push_back(take);
        post_ms.push_back(post);
        total_ms.push_back(take + post);
    }
    std::printf("\nprintout file to committed sale (%zu printouts, timers' cadence left out):\n", who.size());
    print_times("intake ticks (read, parse, stage)", take_ms);
    print_times("posting tick (re-run list, post)", post_ms);
    print_times("printout to sale", total_ms);
    print_times("of it processor time (the process)", cpu);
    std::printf("pages written per printout (each waits for the disk): ERP median %.0f, p90 %.0f; staging median %.0f, "
                "p90 %.0f\n",
                median(erp_writes), p90(erp_writes), median(staging_writes), p90(staging_writes));
    std::printf("one synchronous page write on this disk now: %.3f ms\n", synced_page_write_ms(folder));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int customers = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int lines = argc > 2 ? std::max(5, std::atoi(argv[2])) : 1000000;
    const int orders = argc > 3 ? std::max(2, std::atoi(argv[3])) : 50;
    QTemporaryDir dir;
    const QString erp = dir.path() + QStringLiteral("/erp.fdb");
    try {
        benchdata::shop_people people;
        const auto drawn = draw_customers(people, customers);
        // Every distinct person the ERP holds.
        std::vector<benchdata::person> known;
        for (const auto& d : drawn)
            known.push_back(d.first);
        // A database generated with the same figures is kept in POSTING_BENCH_KEEP, when set, and copied on
        // later runs.
        const QString keep_dir = qEnvironmentVariable("POSTING_BENCH_KEEP");
        const QString kept = keep_dir.isEmpty() ? QString()
                                                : QStringLiteral("%1/posting-bench-%2-%3-untrigrammed.fdb").arg(keep_dir).arg(customers).arg(lines);
        if (!kept.isEmpty() && QFile::exists(kept)) {
            if (!QFile::copy(kept, erp))
                throw std::runtime_error(("cannot copy " + kept).toStdString());
            std::printf("ERP database copied from %s\n", kept.toUtf8().constData());
        } else {
            // Generated without forced writes (no page write then waits for the disk), with the table of the
            // customer codes made after the customers; forced writes are set on, as a shop's ERP has them,
            // before anything is timed.
            const QString schema = read_text(QStringLiteral(KN_SOURCE_DIR "/db/erp.sql"));
            // The trigram table is left out: the connector makes and fills it, as in an existing ERP database.
            const qsizetype sides = schema.indexOf(QStringLiteral("-- ==== pelates_trigrams: begin"));
            const qsizetype trigrams_end = schema.indexOf(QStringLiteral("-- ==== pelates_trigrams: end"));
            if (sides < 0 || trigrams_end < 0)
                throw std::runtime_error("db/erp.sql has no side tables of \"pelates\"");
            {
                kndb::Connection c;
                c.setDatabase(erp);
                c.createDatabase(8192, false);
                c.executeScript(schema.left(sides));
                c.executeScript(read_text(QStringLiteral(KN_SOURCE_DIR "/db/erp-demo.sql")));
                generate(c, drawn, people, customers, lines, schema.mid(trigrams_end));
                c.disconnect();
            }
            QProcess gfix;
            gfix.start(QStringLiteral("gfix"), {QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-write"),
                                                QStringLiteral("sync"), erp});
            if (!gfix.waitForFinished(-1) || gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0)
                throw std::runtime_error(("gfix -write sync failed: " + gfix.readAllStandardError()).toStdString());
            if (!kept.isEmpty() && !QFile::copy(erp, kept))
                throw std::runtime_error(("cannot keep the database as " + kept).toStdString());
        }
        // The copy's pages on their way to the disk would hold up the postings' syncs.
        ::sync();

        connector_rig rig(erp, dir.path() + QStringLiteral("/connector"));
        rig.settings.auto_product_subcat = QStringLiteral("5");
        std::mt19937 rng(11);
        std::uniform_int_distribution<size_t> anyone(0, known.size() - 1);
        // Every other order is a customer the ERP already has (name and address as the ERP holds them).
        auto next_customer = [&](int i) { return i % 2 == 0 ? known[anyone(rng)] : people.draw(); };
        // Each customer merged into another gets a history row (the ERP's "active" has no index to count by).
        auto inactive = [&] { return rig.erp_count(QStringLiteral("\"history\" where \"type\" = 7")); };

        // The connector's first posting makes the trigram table; it is filled in steps while printouts come in.
        {
            std::vector<benchdata::person> during;
            for (int i = 0; i < 200; ++i)
                during.push_back(next_customer(i));
            first_posting_without_trigrams(rig, dir.path() + QStringLiteral("/filling"), during, 600000);
        }

        int next_id = 700000;
        step_times fresh, again;
        std::vector<double> merged;
        std::vector<benchdata::person> posted;
        for (int i = 0; i < orders; ++i) {
            const benchdata::person who = next_customer(i);
            posted.push_back(who);
            rig.stage(shop_order(next_id++, i, who));
            const qint64 before = inactive();
            timed_post(rig, fresh);
            merged.push_back(double(inactive() - before));
        }
        for (int i = 0; i < std::max(1, orders / 5); ++i) {
            rig.stage(shop_order(700000 + i, i, posted[size_t(i)]));
            timed_post(rig, again);
        }
        std::printf("\nERP: %lld customers (%lld active), %lld sales, %lld lines\n", rig.erp_count(QStringLiteral("\"pelates\"")),
                    rig.erp_count(QStringLiteral("\"pelates\" where \"active\" = 1")), rig.erp_count(QStringLiteral("\"pvlhseis\"")),
                    rig.erp_count(QStringLiteral("\"grammes\"")));
        std::printf("earlier customers merged into a new order's customer: median %.0f, p90 %.0f, max %.0f\n", median(merged),
                    p90(merged), *std::max_element(merged.begin(), merged.end()));
        fresh.print("add_sale of a new order (3 lines, 2 options), per step");
        again.print("add_sale of an order posted again (its sale updated), per step");

        std::vector<benchdata::person> printouts;
        for (int i = 0; i < std::max(10, orders / 2); ++i)
            printouts.push_back(next_customer(i));
        printout_to_sale(rig, dir.path() + QStringLiteral("/intake"), printouts, 800000);

        // The duplicate search for a customer the ERP has.
        const benchdata::person& p = known.front();
        dbcalc::map_record K(QVariantMap{{"Aa", 1}, {"Onoma", p.onoma}, {"Epiueto", p.epiueto}, {"Dieyuynsh", p.street},
                                         {"Perioxh", p.area}});
        std::vector<dbcalc::like_condition> conditions;
        const dbcalc::statement merge = *dbcalc::merge_search(K, QString(), &conditions);
        const dbcalc::statement narrowed =
            dbcalc::narrowed_search(merge, conditions, &rig.dm().pelates_trigram_counts).value_or(merge);
        const dbcalc::statement narrowed_all = dbcalc::narrowed_search(merge, conditions).value_or(merge);
        merge_search_forms(rig.erp(), merge, narrowed, narrowed_all, 10);

        // Plans of the statements a posting runs.
        Tdbs& dm = rig.dm();
        dm.set_pvlhseis_synola_query();
        const struct {
            const char* what;
            QString sql;
        } statements[] = {
            {"highest customer codes", posting::top_codes_sql()},
            {"customer code of the relation (when not among them)", posting::customer_code_sql(true)},
            {"new customer for the merge", posting::customer_sql()},
            {"merge: matching customers", merge.text()},
            {"merge: matching customers, narrowed", narrowed.text()},
            {"merge: documents moved", dbcalc::move_documents(QStringLiteral("Kvdikospelath"), 1, 2).text()},
            {"merge: customer disabled", dbcalc::disable_customer(2).text()},
            {"earlier sale of the order", posting::earlier_sale_sql()},
            {"old lines deleted", posting::delete_lines_sql()},
            {"configured item", posting::item_by_code_sql()},
            {"item by name", posting::item_by_name_sql()},
            {"items under the two codes", posting::item_count_sql()},
            {"document number", posting::take_number_sql()},
            {"sale totals", dm.genquery->sql().text()},
        };
        std::printf("\nplans:\n");
        for (const auto& s : statements)
            std::printf("- %s:\n  %s\n", s.what, rig.erp().plan(s.sql).replace(QLatin1Char('\n'), QStringLiteral("\n  ")).toUtf8().constData());
    } catch (const kndb::DbError& e) {
        std::fprintf(stderr, "error: %s\n", e.message().toUtf8().constData());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 2;
    }
    return 0;
}
