// db_bench [ROWS] [APPENDS]: rows per second of the database layer and of isql-fb doing the same
// work on the same embedded database: open a query over ROWS rows and walk it; post APPENDS
// appended rows in cached updates and apply them. Prints one line per measurement.
#include "db.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace kndb;

namespace {
const char* kTable = "create table \"b\" (\"Aa\" integer not null primary key, \"name\" varchar(100), "
                     "\"qty\" double precision, \"price\" numeric(15,2), \"dt\" timestamp);";

void report(const char* what, int rows, qint64 ms)
{
    const double secs = std::max<qint64>(ms, 1) / 1000.0;
    std::printf("%-44s %8d rows %8.3f s %12.0f rows/s\n", what, rows, secs, rows / secs);
}

qint64 isql(const QString& db, const QString& script)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/s.sql";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(script.toUtf8());
    f.close();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start("isql-fb", {"-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", "-i", file, db});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        std::fprintf(stderr, "isql-fb failed: %s\n", p.readAllStandardError().constData());
    return t.elapsed();
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int appends = argc > 2 ? std::atoi(argv[2]) : 10000;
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

        QElapsedTimer t;
        t.start();
        Query q(&c);
        q.sql() << "select * from \"b\"";
        q.open();
        double sum = 0;
        Field& qty = q.fieldByName("qty");
        Field& name = q.fieldByName("name");
        qint64 chars = 0;
        for (q.first(); !q.eof(); q.next()) {
            sum += qty.asFloat();
            chars += name.asString().size();
        }
        report("layer: open query and walk", q.recordCount(), t.elapsed());
        q.close();

        Query a(&c);
        a.setCachedUpdates(true);
        a.sql() << "select first 0 * from \"b\"";
        a.open();
        t.restart();
        for (int i = 0; i < appends; ++i) {
            a.append();
            a.fieldByName("Aa").setAsInteger(rows + i);
            a.fieldByName("name").setAsString(QStringLiteral("new %1").arg(i));
            a.fieldByName("qty").setAsFloat(i);
            a.fieldByName("price").setAsFloat(i * 0.01);
            a.fieldByName("dt").setAsDateTime(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
            a.post();
        }
        const qint64 posted = t.elapsed();
        a.applyUpdates();
        const qint64 total = t.elapsed();
        report("layer: append in cached updates and apply", appends, total);
        std::printf("  (posting into the cache %.3f s, applying %.3f s)\n", posted / 1000.0, (total - posted) / 1000.0);
        c.disconnect();
        if (sum < 0 || chars < 0)
            return 1;

        report("isql-fb: select all rows", rows, isql(path, "select * from \"b\";"));
        QString script;
        script.reserve(appends * 120);
        for (int i = 0; i < appends; ++i)
            script += QStringLiteral("insert into \"b\" values (%1, 'new %2', %2, %3, timestamp '2024-06-01 12:00:00');\n")
                          .arg(rows + appends + i).arg(i).arg(i * 0.01);
        script += "commit;\n";
        report("isql-fb: insert rows in one transaction", appends, isql(path, script));
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
