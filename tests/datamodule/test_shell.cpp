// End to end: the program shell started as a real program from a temporary program folder.
#include "tests/support/datamodule/program_folder.h"
#include "tests/support/test_support.h"

#include "common/qvmtools.h"
#include "texts/keimena.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

class ShellTest : public dmtest::ProgramFolderTest {
protected:
    struct Run {
        int exitCode = -1;
        QString out;
        QList<msgbox::Record> boxes;
    };
    // Copies the built shell into the program folder once, so it starts from that folder, and runs
    // it with the given arguments and a fresh box log; the result holds the exit code, the
    // standard output and the boxes read back from the log.
    Run run(const QStringList& args)
    {
        const QString program = cur + "dmshell";
        if (!QFileInfo::exists(program))
            EXPECT_TRUE(QFile::copy(kntest::buildDir() + "/datamodule/app/dmshell", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString log = cur + "boxes.log";
        QFile::remove(log);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KN_MSGBOX_LOG", log);
        env.insert("XDG_DATA_HOME", appdata.path());
        p.setProcessEnvironment(env);
        // Started from the temp folder rather than the program folder, so the connection printed
        // below cannot come from the working directory.
        p.setWorkingDirectory(QDir::tempPath());
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        Run r;
        // A crash or kill counts as -1, the same as the default, so it never equals the 0 the
        // tests expect.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.boxes = msgbox::read_log(log);
        return r;
    }
};

TEST_F(ShellTest, StartsOnTheMainDatabase)
{
    {
        kndb::Connection c;
        c.setDatabase(main_db);
        c.connect();
        c.execSQL("insert into \"pvlhseis\" (\"Aa\", \"Hmeromhnia\") values (1, '12/31/2025 23:00:00')");
    }
    const Run r = run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("connection=" + main_db + "\n")) << r.out.toStdString();
    // The only sale is dated 12/31/2025 23:00, month first; the shell reports one day earlier,
    // 2025-12-30T23:00.
    EXPECT_TRUE(r.out.contains("firstdatetime=2025-12-30T23:00:00\n")) << r.out.toStdString();
    ASSERT_EQ(r.boxes.size(), 1);
    EXPECT_EQ(r.boxes[0].text, keimena::vorlipa_missing.str());
}

TEST_F(ShellTest, SeventhParameterChoosesTheCompany)
{
    const QString co = add_database("dbs/main7.fdb");
    // The company file for the seventh parameter shop chooses 7, which names dbs/main7.fdb.
    company(user + "_shop.prv", "xrhshetairia", "7");
    const Run r = run({"a", "b", "c", "d", "e", "f", "shop"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("connection=" + co + "\n")) << r.out.toStdString();
}

TEST_F(ShellTest, UnusableClientEndsSilently)
{
    // The client library lies in a folder that does not exist: the shell ends with exit code 0
    // before any connection, and the only box is the mail library's.
    ini("DB", "library", cur + "nothing/libfbclient.so");
    const Run r = run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.out.contains("connection=")) << r.out.toStdString();
    ASSERT_EQ(r.boxes.size(), 1);
    EXPECT_EQ(r.boxes[0].text, keimena::vorlipa_missing.str());
}

}  // namespace
