// The real program: started in a program folder of its own on the offscreen platform, it creates its staging
// database, writes its settings, holds the single-instance lock and keeps running until told to end.
#include "tests/connector/connector_support.h"

#include "connector/core/staging.h"

#include "platform/db/db.h"
#include "platform/ui/msgbox.h"
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace kntest_conn;


class KanitroProgram : public kntest::ErpDemoTest {};

TEST_F(KanitroProgram, StartsHoldsItsLockAndEndsOnSigterm)
{
    ProgramFolder folder(erp->path());
    auto first = folder.start();
    ASSERT_TRUE(first->waitForStarted(10000));

    const QString ini = folder.prog() + "efood.ini";
    // The [DB] port is the last setting read, after the lock and the [General] keys.
    ASSERT_TRUE(wait_for(*first, [&] { return read_ini(ini).values.contains("DB/port"); }))
        << "settings never written";
    // Then the window's first activation, inside the message loop, opens the staging database with its tables.
    kndb::Connection look;
    look.setDatabase(folder.prog() + "dbs/connector.fdb");
    ASSERT_TRUE(wait_for(*first, [&] {
        try {
            if (!QFileInfo::exists(look.database()))
                return false;
            if (!look.connected())
                look.connect();
            count_rows(look, "printouts");
            return true;
        } catch (const std::exception&) {
            look.disconnect();
            return false;
        }
    }));
    look.disconnect();
    ASSERT_EQ(first->state(), QProcess::Running);

    const ini_contents settings = read_ini(ini);
    EXPECT_EQ(settings.keys.size(), 20);
    EXPECT_EQ(settings.values.value("General/file"), "print.prn");
    EXPECT_EQ(settings.values.value("General/bell"), "ΚΟΥΔΟΥΝΙ");
    EXPECT_EQ(settings.values.value("General/start_timer"), "0");
    EXPECT_EQ(settings.values.value("DB/path"), "dbs/connector.fdb");
    EXPECT_EQ(settings.values.value("DB/port"), "3050");

    // The missing mail library's box did not block: it went to the log.
    const QList<msgbox::Record> boxes = msgbox::read_log(folder.boxes());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().text.contains("vorlipa"));

    // A second copy for the same database and seventh parameter ends at once, quietly.
    auto second = folder.start();
    ASSERT_TRUE(second->waitForFinished(90000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // Told to end, it ends its loop and shuts down normally: its database connections are still there for
    // the data module's shutdown, which shows nothing.
    const qsizetype shown = msgbox::read_log(folder.boxes()).size();
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    const QList<msgbox::Record> after = msgbox::read_log(folder.boxes());
    EXPECT_EQ(after.size(), shown) << after.last().text.toStdString();

    // The staging database it made holds its tables and generators.
    kndb::Connection c;
    c.setDatabase(folder.prog() + "dbs/connector.fdb");
    c.connect();
    for (const QString& t : staging::table_names())
        EXPECT_EQ(count_rows(c, t), 0) << t.toStdString();
    EXPECT_EQ(c.selectValue("select gen_id(\"gen_orders_id\", 0) from RDB$DATABASE").toInt(), 0);
}
