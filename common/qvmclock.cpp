/*
 * Every time read goes through one process-wide source that can be replaced, with the system clock
 * used when none is set.
 */
#include "common/qvmclock.h"

namespace qvmclock {
namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
}

QDateTime now()
{
    const auto& s = source();
    return s ? s() : QDateTime::currentDateTime();
}

QDate today() { return now().date(); }

void set_source(std::function<QDateTime()> s) { source() = std::move(s); }

manual::manual(const QDateTime& start) : now_(start)
{
    // The lambda reads now_ each time, so set and advance take effect at once.
    set_source([this] { return now_; });
}

manual::~manual() { set_source({}); }

} // namespace qvmclock
