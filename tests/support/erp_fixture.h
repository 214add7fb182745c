#pragma once
// Fresh ERP databases for tests: made from db/erp.sql (and db/erp-demo.sql when asked) through the
// database layer's script runner, in a temporary folder that goes away with the object.
#include "platform/db/db.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kntest {

// Creates an empty UTF8 database file at `path` (embedded engine).
void createEmptyDatabase(const QString& path);

class ErpDatabase {
public:
    // A copy of a database built once per test binary from the schema (and the demo data).
    explicit ErpDatabase(bool demo = false);
    QString path() const { return path_; }
    QString folder() const { return dir_.path(); }
    // A new connection to the database (embedded), not yet connected.
    std::unique_ptr<kndb::Connection> newConnection() const;
    // The fixture's own connection, connected.
    kndb::Connection& connection();

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<kndb::Connection> conn_;
};

// GoogleTest fixture: `erp` is a fresh ERP database with its connection `db`.
class ErpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<ErpDatabase> erp;
    kndb::Connection* db = nullptr;
    virtual bool withDemoData() const { return false; }
};

class ErpDemoTest : public ErpTest {
protected:
    bool withDemoData() const override { return true; }
};

} // namespace kntest
