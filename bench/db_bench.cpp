// db_bench [ROWS] [APPENDS] [RUNS]: rows per second of the database layer and of isql-fb doing the same
// work on the same embedded database: open a query over ROWS rows and walk it; post APPENDS appended
// rows in cached updates and apply them. Each side runs RUNS times (default 5), the two taking turns,
// and the medians are given, with the median of the turns' ratios. isql-fb is timed inside its
// session, from a timestamp the engine reads just before the statement to one read just after it (its
// rows written to /dev/null), so neither its start-up nor its attachment is counted, as the layer's
// connection is not. Prints one line per measurement.
#include "db.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kndb;

namespace {
const char* kTable = "create table \"b\" (\"Aa\" integer not null primary key, \"name\" varchar(100), "
                     "\"qty\" double precision, \"price\" numeric(15,2), \"dt\" timestamp);";

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, int rows, const std::vector<double>& ms)
{
    const double secs = std::max(median(ms), 1.0) / 1000.0;
    std::printf("%-44s %8d rows %8.3f s %12.0f rows/s  (median of %zu:", what, rows, secs, rows / secs, ms.size());
    for (double m : ms)
        std::printf(" %.0f", m);
    std::printf(" ms)\n");
}

// The engine's clock as the session reads it: one marker line per call.
const char* kMark = "select 'KN_T', cast('now' as timestamp) from rdb$database;\n";

// Runs each piece of work in one isql-fb session and returns the milliseconds between the engine's
// timestamps around it. The rows the work prints go to /dev/null.
std::vector<double> isql(const QString& db, const QStringList& works)
{
    QString script;
    for (const QString& w : works)
        script += kMark + QStringLiteral("output /dev/null;\n") + w + QStringLiteral("output;\n") + kMark;
    QTemporaryDir dir;
    const QString file = dir.path() + "/s.sql";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(script.toUtf8());
    f.close();
    QProcess p;
    p.start("isql-fb", {"-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", "-i", file, db});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "isql-fb failed: %s\n", p.readAllStandardError().constData());
        return {};
    }
    static const QRegularExpression mark(QStringLiteral("KN_T\\s+(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})"));
    std::vector<QDateTime> at;
    for (auto it = mark.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();)
        at.push_back(QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    std::vector<double> ms;
    for (size_t i = 0; i + 1 < at.size(); i += 2)
        ms.push_back(double(at[i].msecsTo(at[i + 1])));
    if (ms.size() != size_t(works.size()))
        std::fprintf(stderr, "isql-fb: %zu of %lld timings read\n", ms.size(), qlonglong(works.size()));
    return ms;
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
        std::vector<double> walk, select, append, posting, insert;
        double sum = 0;
        qint64 chars = 0;
        int walked = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer t;
            t.start();
            Query q(&c);
            q.sql() << "select * from \"b\"";
            q.open();
            Field& qty = q.fieldByName("qty");
            Field& name = q.fieldByName("name");
            for (q.first(); !q.eof(); q.next()) {
                sum += qty.asFloat();
                chars += name.asString().size();
            }
            walk.push_back(double(t.elapsed()));
            walked = q.recordCount();
            q.close();
            for (double ms : isql(path, {QStringLiteral("select * from \"b\";\n")}))
                select.push_back(ms);
        }
        for (int run = 0; run < runs; ++run) {
            int first = rows + 2 * run * appends;
            Query a(&c);
            a.setCachedUpdates(true);
            a.sql() << "select first 0 * from \"b\"";
            a.open();
            QElapsedTimer t;
            t.start();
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
            append.push_back(double(t.elapsed()));
            first += appends;
            QString script;
            script.reserve(appends * 120);
            for (int i = 0; i < appends; ++i)
                script += QStringLiteral("insert into \"b\" values (%1, 'new %2', %2, %3, timestamp '2024-06-01 12:00:00');\n")
                              .arg(first + i).arg(i).arg(i * 0.01);
            script += "commit;\n";
            for (double ms : isql(path, {script}))
                insert.push_back(ms);
        }
        c.disconnect();
        if (sum < 0 || chars < 0)
            return 1;
        report("layer: open query and walk", walked, walk);
        report("isql-fb: select all rows", rows, select);
        report("layer: append in cached updates and apply", appends, append);
        std::printf("  (posting into the cache, median %.3f s; applying %.3f s)\n", median(posting) / 1000.0,
                    (median(append) - median(posting)) / 1000.0);
        report("isql-fb: insert rows in one transaction", appends, insert);
        // The ratio of each turn: the isql-fb side's time over the layer's.
        const auto ratios = [](const std::vector<double>& isql_ms, const std::vector<double>& layer_ms) {
            std::vector<double> r;
            for (size_t i = 0; i < std::min(isql_ms.size(), layer_ms.size()); ++i)
                r.push_back(isql_ms[i] / std::max(layer_ms[i], 1.0));
            return r;
        };
        std::printf("layer's speed over isql-fb's, median of the turns: reading %.2f, appending %.2f\n",
                    median(ratios(select, walk)), median(ratios(insert, append)));
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
