/*
 * Builds each test's data module over a fresh ERP database in a temporary program folder, with
 * message boxes recorded rather than shown. SetUp prepares the folder and the recorder, then
 * restart_module makes, binds and connects the module; a test can call it again for the next run.
 * TearDown fails the test for each recorded box, then releases module, recorder and folder in that
 * order. The row helpers write and read through the test's own connection, not the module's.
 */
#include "tests/datamodule_merge/merge_fixture.h"

#include "common/CLogDisk.h"

#include <QStringList>

namespace kntest {

void DataModuleTest::SetUp()
{
    ErpTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // "u": an unknown database object is reported, not fatal. No settings file and no "logs/": a failed
    // statement is not written to a file. The real data folder and formats.
    dmtest::module_folder::options o;
    o.args = QStringList{QStringLiteral("merge_test"), QStringLiteral("u")};
    folder_.emplace(dmtest::make_folder(dir.path()), o);
    boxes = std::make_unique<msgbox::Recording>();
    restart_module();
}

void DataModuleTest::restart_module()
{
    // The old module is destroyed before the new one is made.
    dm.reset();
    dm = dmtest::make_module(folder_->cur());
    dm->bind_calc_fields();
    dmtest::connect_erp(*dm, erp->path());
    dm->LogDisk->setActive(true);   // no file named: the lines stay in memory
}

void DataModuleTest::TearDown()
{
    for (const msgbox::Record& r : boxes->records())
        ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
    dm.reset();
    boxes.reset();
    folder_.reset();
    ErpTest::TearDown();
}

void DataModuleTest::insert(const QString& table, const QVariantMap& columns)
{
    QStringList cols, marks;
    QVariantMap params;
    int i = 0;
    // QVariantMap iterates by key, so {Aa: 5, name: x} gives ("Aa","name") values (:p0,:p1), bound
    // to 5 and x.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it, ++i) {
        cols << QLatin1Char('"') + it.key() + QLatin1Char('"');
        marks << QStringLiteral(":p%1").arg(i);
        params.insert(QStringLiteral("p%1").arg(i), it.value());
    }
    db->execSQL(QStringLiteral("insert into \"%1\" (%2) values (%3)").arg(table, cols.join(','), marks.join(',')), params);
}

QVariant DataModuleTest::column(const QString& table, int aa, const QString& col)
{
    return db->selectValue(QStringLiteral("select \"%1\" from \"%2\" where \"Aa\"=:aa").arg(col, table),
                           {{QStringLiteral("aa"), aa}});
}

void DataModuleTest::customer(int aa, QVariantMap columns)
{
    columns.insert(QStringLiteral("Aa"), aa);
    // An active column passed in the map wins over the default 1.
    if (!columns.contains(QStringLiteral("active")))
        columns.insert(QStringLiteral("active"), 1);
    insert(QStringLiteral("pelates"), columns);
}

void DataModuleTest::keep(int aa)
{
    dm->genquery2->sql().clear();
    dm->genquery2->sql().add(QStringLiteral("select * from \"pelates\" where \"pelates\".\"Aa\"=:aa"));
    dm->genquery2->paramByName(QStringLiteral("aa")).setAsInteger(aa);
    dm->genquery2->open();
    dm->genquery2->first();
}

} // namespace kntest
