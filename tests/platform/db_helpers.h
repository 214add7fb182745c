#pragma once
// Small databases made inside a test, for the layer's own tests.
#include "platform/db/db.h"
#include "tests/support/erp_fixture.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dbtest {

// An empty database with its connection `db`.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + "/t.fdb";
        db.setDatabase(path);
        db.createDatabase(8192, false);
    }
    void TearDown() override { db.disconnect(); }
    // A second, independent attachment to the same database.
    std::unique_ptr<kndb::Connection> other()
    {
        auto c = std::make_unique<kndb::Connection>();
        c->setDatabase(path);
        c->connect();
        return c;
    }
    QTemporaryDir dir;
    QString path;
    kndb::Connection db;
};

} // namespace dbtest
