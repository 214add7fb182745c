/*
 * Provides ERP databases for tests. A built template is cached per kind, and each ErpDatabase
 * copies it into its own temporary folder. ErpTest creates one per test and exposes its
 * connection. The database is removed with the object.
 */
#include "tests/support/erp_fixture.h"
#include "tests/support/test_support.h"
#include <QFile>
#include <stdexcept>

namespace kntest {

void createEmptyDatabase(const QString& path)
{
    kndb::Connection c;
    c.setDatabase(path);
    c.createDatabase(8192, false);
    c.disconnect();
}

namespace {
// One built database per kind and test binary; each test copies the file.
QString templateFile(bool demo)
{
    // Statics outlive every test, so each kind is built once per process. The array is indexed 0
    // for plain and 1 for demo.
    static QTemporaryDir dir;
    static QString built[2];
    QString& file = built[demo ? 1 : 0];
    // The path is stored only after the build succeeds, so a build that throws is retried on the
    // next call.
    if (!file.isEmpty())
        return file;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder");
    const QString path = dir.path() + (demo ? "/erp-demo.fdb" : "/erp.fdb");
    QFile::remove(path);  // left by an earlier failed attempt
    kndb::Connection c;
    c.setDatabase(path);
    c.createDatabase(8192, false);
    c.executeScript(QString::fromUtf8(readFile(sourceDir() + "/db/erp.sql")));
    if (demo)
        c.executeScript(QString::fromUtf8(readFile(sourceDir() + "/db/erp-demo.sql")));
    c.disconnect();
    file = path;
    return file;
}
}

ErpDatabase::ErpDatabase(bool demo)
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    path_ = dir_.path() + "/erp.fdb";
    // Owner read and write keeps the copy writable.
    if (!QFile::copy(templateFile(demo), path_))
        throw std::runtime_error("cannot copy the ERP database");
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

std::unique_ptr<kndb::Connection> ErpDatabase::newConnection() const
{
    auto c = std::make_unique<kndb::Connection>();
    c->setDatabase(path_);
    c->setUsername("SYSDBA");
    return c;
}

// Connects lazily on first use; later calls return the same connection.
kndb::Connection& ErpDatabase::connection()
{
    if (!conn_) {
        conn_ = newConnection();
        conn_->connect();
    }
    return *conn_;
}

void ErpTest::SetUp()
{
    erp = std::make_unique<ErpDatabase>(withDemoData());
    db = &erp->connection();
}

// db points into erp's connection, so it is cleared before erp is destroyed.
void ErpTest::TearDown()
{
    db = nullptr;
    erp.reset();
}

} // namespace kntest
