// db_bench [ROWS] [APPENDS] [RUNS]: rows per second of the database layer and of isql-fb doing the same
// work on the same embedded database: open a query over ROWS rows and walk it; post APPENDS appended
// rows in cached updates and apply them. Each side runs RUNS times (default 5), the two taking turns,
// and the medians are given, with the median of the turns' ratios. isql-fb is timed inside its
// session, from a timestamp the engine reads just before the statement to one read just after it (its
// rows written to /dev/null), so neither its start-up nor its attachment is counted, as the layer's
// connection is not. Prints one line per measurement.
#include "bench/support/bench_support.h"
#include "platform/db/db.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using namespace kndb;
using benchdata::median;
using benchdata::process_cpu_ms;

namespace {
const char* kTable = "create table \"b\" (\"Aa\" integer not null primary key, \"name\" varchar(100), "
                     "\"qty\" double precision, \"price\" numeric(15,2), \"dt\" timestamp);";

// One run's wall time and processor time, in ms.
struct Timing {
    double wall = 0, cpu = 0;
};

// The processor time of the children waited for so far (isql-fb runs the embedded engine in its own process).
double children_cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

void report(const char* what, int rows, const std::vector<Timing>& runs)
{
    std::vector<double> wall, cpu;
    for (const Timing& t : runs) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    const double w = std::max(median(wall), 1.0) / 1000.0, c = std::max(median(cpu), 1.0) / 1000.0;
    std::printf("%-42s %7d rows  wall %6.3f s %8.0f rows/s  CPU %6.3f s %8.0f rows/s  (wall, ms:", what, rows, w, rows / w, c,
                rows / c);
    for (double m : wall)
        std::printf(" %.0f", m);
    std::printf(")\n");
}

// The engine's clock as the session reads it: one marker line per call.
const char* kMark = "select 'KN_T', cast('now' as timestamp) from rdb$database;\n";

// One isql-fb session over `db` running `work` between two of the engine's timestamps, its rows written to
// /dev/null; the session's processor time in *cpu_ms. Returns the milliseconds between the timestamps.
double isql_session(const QString& db, const QString& work, double* cpu_ms)
{
    const QString script = kMark + QStringLiteral("output /dev/null;\n") + work + QStringLiteral("output;\n") + kMark;
    QTemporaryDir dir;
    const QString file = dir.path() + "/s.sql";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(script.toUtf8());
    f.close();
    QProcess p;
    const double cpu0 = children_cpu_ms();
    p.start("isql-fb", {"-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", "-i", file, db});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "isql-fb failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    *cpu_ms = children_cpu_ms() - cpu0;
    static const QRegularExpression mark(QStringLiteral("KN_T\\s+(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})"));
    std::vector<QDateTime> at;
    for (auto it = mark.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();)
        at.push_back(QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    if (at.size() != 2) {
        std::fprintf(stderr, "isql-fb: %zu timestamps read\n", at.size());
        return -1;
    }
    return double(at[0].msecsTo(at[1]));
}

// The work in one session: its wall time by the engine's clock, and its processor time less that of a
// session doing nothing (start-up, attachment, the two timestamps).
Timing isql(const QString& db, const QString& work)
{
    double empty = 0, cpu = 0;
    isql_session(db, QString(), &empty);
    const double wall = isql_session(db, work, &cpu);
    return {wall, std::max(cpu - empty, 0.0)};
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int appends = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = std::max(argc > 3 ? std::atoi(argv[3]) : 5, 1);
    QTemporaryDir dir;
    const QString path = dir.path() + "/bench.fdb";
    try {
        Connection c;
        c.setDatabase(path);
        c.createDatabase();
        c.executeScript(kTable);
        // ROWS rows, written by the engine itself.
        c.execSQL(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                 "insert into \"b\" values (:i, 'item ' || :i, :i * 0.5, :i * 0.01, dateadd(:i second to timestamp '2024-01-01 00:00:00')); "
                                 "i = i + 1; end end").arg(rows));

        // The two sides take turns, run by run, so that the machine's load meets both alike (the engine runs
        // in Classic mode: isql-fb attaches beside the layer's connection). The reads first, on the same rows.
        std::vector<Timing> walk, select, append, insert;
        std::vector<double> posting;
        double sum = 0;
        qint64 chars = 0;
        int walked = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer t;
            t.start();
            double cpu0 = process_cpu_ms();
            Query q(&c);
            q.sql() << "select * from \"b\"";
            q.open();
            Field& qty = q.fieldByName("qty");
            Field& name = q.fieldByName("name");
            for (q.first(); !q.eof(); q.next()) {
                sum += qty.asFloat();
                chars += name.asString().size();
            }
            walk.push_back({double(t.elapsed()), process_cpu_ms() - cpu0});
            walked = q.recordCount();
            q.close();
            select.push_back(isql(path, QStringLiteral("select * from \"b\";\n")));
        }
        for (int run = 0; run < runs; ++run) {
            int first = rows + 2 * run * appends;
            Query a(&c);
            a.setCachedUpdates(true);
            a.sql() << "select first 0 * from \"b\"";
            a.open();
            QElapsedTimer t;
            t.start();
            const double cpu0 = process_cpu_ms();
            for (int i = 0; i < appends; ++i) {
                a.append();
                a.fieldByName("Aa").setAsInteger(first + i);
                a.fieldByName("name").setAsString(QStringLiteral("new %1").arg(i));
                a.fieldByName("qty").setAsFloat(i);
                a.fieldByName("price").setAsFloat(i * 0.01);
                a.fieldByName("dt").setAsDateTime(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
                a.post();
            }
            posting.push_back(double(t.elapsed()));
            a.applyUpdates();
            append.push_back({double(t.elapsed()), process_cpu_ms() - cpu0});
            first += appends;
            QString script;
            script.reserve(appends * 120);
            for (int i = 0; i < appends; ++i)
                script += QStringLiteral("insert into \"b\" values (%1, 'new %2', %2, %3, timestamp '2024-06-01 12:00:00');\n")
                              .arg(first + i).arg(i).arg(i * 0.01);
            script += "commit;\n";
            insert.push_back(isql(path, script));
        }
        c.disconnect();
        if (sum < 0 || chars < 0)
            return 1;
        report("layer: open query and walk", walked, walk);
        report("isql-fb: select all rows", rows, select);
        report("layer: append in cached updates and apply", appends, append);
        std::printf("  (posting into the cache, median %.3f s of wall time)\n", median(posting) / 1000.0);
        report("isql-fb: insert rows in one transaction", appends, insert);
        // The ratio of each turn: the isql-fb side's time over the layer's.
        const auto ratio = [](const std::vector<Timing>& isql_side, const std::vector<Timing>& layer, bool cpu) {
            std::vector<double> r;
            for (size_t i = 0; i < std::min(isql_side.size(), layer.size()); ++i)
                r.push_back((cpu ? isql_side[i].cpu : isql_side[i].wall) / std::max(cpu ? layer[i].cpu : layer[i].wall, 1.0));
            return median(r);
        };
        std::printf("layer's speed over isql-fb's, median of the turns: reading %.2f (CPU %.2f), appending %.2f (CPU %.2f)\n",
                    ratio(select, walk, false), ratio(select, walk, true), ratio(insert, append, false), ratio(insert, append, true));
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
