/*
 * Shared helpers for the benchmarks: reading a whole text file, the median and p90 of a sample,
 * process processor time, and recomputing index selectivities on a connection.
 */
#include "bench/support/bench_support.h"

#include "platform/db/db.h"

#include <QFile>
#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace benchdata {

QString read_text(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return QString::fromUtf8(f.readAll());
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value, e.g. index 2 of four.
    return values[values.size() / 2];
}

double p90(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // For 20 values the index is 18; below ten values 9n/10 reaches n - 1 at most, so the largest
    // value is returned.
    return values[std::min(values.size() - 1, values.size() * 9 / 10)];
}

double process_cpu_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void set_index_statistics(kndb::Connection& c, const QStringList& indexes)
{
    QStringList names = indexes;
    if (names.isEmpty()) {
        kndb::Query q(&c);
        // Only user indexes: system ones have rdb$system_flag 1.
        q.setSql(QStringLiteral("select trim(rdb$index_name) from rdb$indices where coalesce(rdb$system_flag, 0) = 0"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            names << q.field(0).asString();
    }
    for (const QString& ix : names)
        c.execSQL(QStringLiteral("set statistics index \"%1\"").arg(ix));
}

} // namespace benchdata
