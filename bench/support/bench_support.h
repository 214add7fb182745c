#pragma once
// What the benchmarks share: reading a script of the source tree, the median and p90 of a run's times, the
// process's processor time, and the index statistics a maintained ERP database has.
#include <QString>
#include <QStringList>
#include <vector>

namespace kndb { class Connection; }

namespace benchdata {

// The whole file as UTF-8 text; throws std::runtime_error when it cannot be read.
QString read_text(const QString& path);

// 0 for no values. p90 is the value below which nine tenths of the values lie (the largest for fewer than ten).
double median(std::vector<double> values);
double p90(std::vector<double> values);

// Processor time of the whole process so far (an embedded engine runs in it), in ms.
double process_cpu_ms();

// Recomputes the selectivity of the named indexes, or of every user index when `indexes` is empty, as a
// database in use has them after its weekly statistics: a freshly filled one has none, and plans differ.
void set_index_statistics(kndb::Connection& c, const QStringList& indexes = {});

} // namespace benchdata
