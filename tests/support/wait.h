#pragma once
// Waiting for a condition with a deadline, for the tests and the benchmarks alike (Qt Core only, no GoogleTest).
#include <functional>

class QProcess;

namespace kntest {
// Waits until `ready` holds, asking it every `every_ms` while this thread's events run (timers, sockets, a
// QProcess's pipes); true once it holds, false when `ms` ran out (it is asked once more at the end).
bool wait_until(const std::function<bool()>& ready, int ms = 60000, int every_ms = 50);
// The same, giving up early once `running` has ended (its last word is still asked).
bool wait_until(const QProcess& running, const std::function<bool()>& ready, int ms = 60000, int every_ms = 50);
// Runs this thread's events for `ms` (what a window does meanwhile), however few there are.
void run_events(int ms);
} // namespace kntest
