#pragma once
// A fresh demo ERP database and one connector rig on it per test.
#include "tests/support/erp_fixture.h"
#include "tests/connector_posting/rig.h"

#include "datamodule/dbsp.h"
#include "platform/db/db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "tests/support/test_support.h"
inline void PrintTo(const QVariant& v, std::ostream* os) { *os << v.toString().toStdString(); }

namespace kntest_posting {

// The ERP's schema without the customers' trigram section, as a shop's database made before it would be; empty
// when the section's markers are not found.
inline QString erp_schema_without_trigrams()
{
    QString schema = QString::fromUtf8(kntest::readFile(kntest::sourceDir() + "/db/erp.sql"));
    const qsizetype from = schema.indexOf("-- ==== pelates_trigrams: begin");
    const qsizetype to = schema.indexOf("-- ==== pelates_trigrams: end");
    if (from <= 0 || to <= from)
        return QString();
    return schema.remove(from, to - from);
}

class PostingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        erp = std::make_unique<kntest::ErpDatabase>(true);
        rig = std::make_unique<connector_rig>(erp->path(), dir.path());
    }
    void TearDown() override
    {
        rig.reset();
        erp.reset();
    }

    // One row of the ERP as a map of column → value.
    QVariantMap erp_row(const QString& sql, const QVariantMap& params = {})
    {
        kndb::Query q(&rig->erp());
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.paramByName(it.key()).setValue(it.value());
        q.open();
        QVariantMap out;
        if (!q.isEmpty())
            for (kndb::Field* f : q.fields())
                out.insert(f->fieldName(), f->value());
        return out;
    }
    // Every row, each as a map.
    QList<QVariantMap> erp_rows(const QString& sql, const QVariantMap& params = {})
    {
        kndb::Query q(&rig->erp());
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.paramByName(it.key()).setValue(it.value());
        q.open();
        QList<QVariantMap> out;
        for (q.first(); !q.eof(); q.next()) {
            QVariantMap m;
            for (kndb::Field* f : q.fields())
                m.insert(f->fieldName(), f->value());
            out << m;
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<kntest::ErpDatabase> erp;
    std::unique_ptr<connector_rig> rig;
};

} // namespace kntest_posting
