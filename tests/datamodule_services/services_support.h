#pragma once
// Helpers of the data-services tests: expected outputs of a formula over a map record.
#include "datamodule/dbsp_calc.h"
#include "tests/support/test_support.h"

#include <QDate>
#include <QTime>
#include <QVariantMap>
#include <ctime>
#include <gtest/gtest.h>

namespace svtest {

// The process's local time zone for one scope (TZ and tzset, as the programs read it).
class local_zone {
public:
    explicit local_zone(const char* zone) : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~local_zone()
    {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    local_zone(const local_zone&) = delete;
    local_zone& operator=(const local_zone&) = delete;

private:
    QByteArray saved_;
    bool had_;
};

// Ages across both changes of the Greek clock in 2026 (summer time from 29 March 03:00, winter time from
// 25 October 04:00): whole days as the calendar and the clock read them.
struct age_case {
    const char* name;
    QDate date;
    QTime time;
    QDate now_date;
    QTime now_time;
    int days;
};
inline const age_case athens_ages[] = {
    {"over the spring change", QDate(2026, 3, 20), QTime(9, 30), QDate(2026, 4, 10), QTime(10, 0), 21},
    {"one day over the spring change", QDate(2026, 3, 28), QTime(10, 0), QDate(2026, 3, 29), QTime(10, 0), 1},
    {"over the autumn change", QDate(2026, 10, 20), QTime(10, 0), QDate(2026, 11, 10), QTime(9, 30), 20},
    {"one day over the autumn change", QDate(2026, 10, 24), QTime(10, 0), QDate(2026, 10, 25), QTime(10, 0), 1},
    {"just short of a day over the autumn change", QDate(2026, 10, 24), QTime(10, 0), QDate(2026, 10, 25),
     QTime(9, 59), 0},
};

inline const QVariant none;

// Expects every listed output of `got`; an invalid QVariant means "stays empty".
inline void expect_values(const QVariantMap& got, const QVariantMap& want)
{
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant g = got.value(it.key());
        if (!it.value().isValid()) {
            EXPECT_FALSE(g.isValid() && !g.isNull()) << g.toString().toStdString();
        } else if (it.value().typeId() == QMetaType::Double) {
            EXPECT_TRUE(g.isValid() && !g.isNull()) << "empty, expected " << it.value().toDouble();
            if (g.isValid() && !g.isNull()) {
                EXPECT_NEAR(g.toDouble(), it.value().toDouble(), 1e-9);
            }
        } else {
            EXPECT_EQ(g.toString(), it.value().toString());
        }
    }
}

inline void expect_out(const dbcalc::map_record& r, const QVariantMap& want) { expect_values(r.values, want); }

// The same for the active row of a dataset (fields that the row lacks fail).
inline void expect_row(const kndb::Dataset& ds, const QVariantMap& want)
{
    QVariantMap got;
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        got.insert(it.key(), ds.fieldByName(it.key()).value());
    expect_values(got, want);
}

} // namespace svtest
