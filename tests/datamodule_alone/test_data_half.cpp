// The data half of the data module in a program that does not link its forms half: it links (no symbol of the
// forms half is needed), opens the ERP, gives the ticket tables their fields, and a box it would show reaches
// the error output instead of being lost.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_windows.h"
#include "tests/support/erp_fixture.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (captured && type == QtWarningMsg)
        captured->append(text);
}

}  // namespace

TEST(DataHalfAlone, WorksOnTheErpWithoutItsFormsAndSaysItsBoxesOnTheErrorOutput)
{
    // Nothing here fills the hooks: this binary has no forms half to fill them.
    ASSERT_FALSE(dbsp_windows::current().box);
    ASSERT_FALSE(dbsp_windows::current().create_components);

    kntest::ErpDatabase erp;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Tdbs dm(nullptr, false);
    dm.cur = folder.path() + QStringLiteral("/");
    dm.EDatabase->setDatabase(erp.path());
    dm.EDatabase->setUsername(QStringLiteral("SYSDBA"));
    dm.EDatabase->connect();

    dm.fpa->open();
    EXPECT_TRUE(dm.fpa->active());
    EXPECT_GT(dm.fpa->fieldCount(), 0);
    // The ticket tables are data: their fields are there without the report component.
    for (const char* f : {"description", "printer", "price", "quantity", "addon"})
        EXPECT_NE(nullptr, dm.vorder->findField(QString::fromLatin1(f))) << f;
    for (const char* f : {"barcode", "date", "cust_id", "address_encoded"})
        EXPECT_NE(nullptr, dm.vordermain->findField(QString::fromLatin1(f))) << f;
    EXPECT_EQ(nullptr, dm.frxReport1);

    QStringList lines;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    dm.exception_check(QStringLiteral("EDbError"), QStringLiteral("something odd"));
    qInstallMessageHandler(previous);
    captured = nullptr;
    ASSERT_EQ(1, lines.size()) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("message box:"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("something odd"))) << lines[0].toStdString();
}
