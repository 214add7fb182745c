#pragma once
// A data module in a temporary program folder on a fresh ERP database, with its calculated fields bound, and
// small row builders.
#include "datamodule/dbsp.h"
#include "tests/support/erp_fixture.h"
#include "tests/support/datamodule/module_folder.h"
#include "platform/ui/msgbox.h"

#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace kntest {

class DataModuleTest : public ErpTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Inserts one row of `table` with these columns (values bound) through the test's own connection.
    void insert(const QString& table, const QVariantMap& columns);
    // One column of one row, read back from the database.
    QVariant column(const QString& table, int aa, const QString& col);
    // A customer with key aa, active unless the columns say otherwise.
    void customer(int aa, QVariantMap columns);
    // genquery2 on every column of the customer aa, as the posting leaves it before a merge.
    void keep(int aa);
    // The data module made and connected again, as the next run of the program does.
    void restart_module();

    std::unique_ptr<Tdbs> dm;
    // Boxes of the error handler are kept, never shown; a test that expects none leaves it empty.
    std::unique_ptr<msgbox::Recording> boxes;

private:
    QTemporaryDir dir;
    std::optional<dmtest::module_folder> folder_;
};

} // namespace kntest
