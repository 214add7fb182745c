#pragma once
// Helpers of the data-services tests: expected outputs of a formula over a map record.
#include "dbsp_calc.h"
#include "test_support.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace svtest {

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
