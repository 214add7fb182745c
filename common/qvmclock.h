#pragma once
// The process's clock. Everything that decides by the time of day (the desk's one-day window, the
// progress estimate, the type-ahead pacing, period presets, stamps) reads it here, so that a test can
// set the time instead of waiting for it.
#include <QDate>
#include <QDateTime>
#include <functional>

namespace qvmclock {

// Now, by the system clock unless a source was set.
QDateTime now();
QDate today();

// Replaces the clock for the whole process; an empty source puts the system clock back.
void set_source(std::function<QDateTime()> source);

// A clock for tests: stands still at `start` until moved, and is the process's clock for its lifetime.
class manual {
public:
    explicit manual(const QDateTime& start = QDateTime(QDate(2025, 1, 15), QTime(12, 0)));
    ~manual();
    manual(const manual&) = delete;
    manual& operator=(const manual&) = delete;
    void set(const QDateTime& t) { now_ = t; }
    void advance_ms(qint64 ms) { now_ = now_.addMSecs(ms); }
    void advance_s(double s) { now_ = now_.addMSecs(qint64(s * 1000.0)); }
    QDateTime now() const { return now_; }

private:
    QDateTime now_;
};

} // namespace qvmclock
