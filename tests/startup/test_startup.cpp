// Both real programs started in the program folders a Linux shop makes: a folder whose name begins with the
// program's name, a program folder under a folder its users cannot write, and one folder shared by two users
// of the shop's group. Each program runs as its user (setpriv) with a runtime and data folder of its own.
#include "common/qvmtools_ini.h"
#include "platform/ui/msgbox.h"
#include "tests/support/other_user.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Users no account names: each with a primary group of its own, both in the shop's group.
struct account {
    uid_t uid;
    gid_t gid;
    QString name() const { return QString::number(uid); }
};
const gid_t shop_group = 47940;
const account anna{47921, 47931}, nikos{47922, 47932};

void sh(const QString& script)
{
    int rc = -1;
    const QByteArray out = kntest::run("/bin/sh", {"-c", script}, &rc);
    if (rc != 0)
        throw std::runtime_error(("failed: " + script + "\n" + QString::fromUtf8(out)).toStdString());
}

QString q(const QString& path) { return "'" + path + "'"; }

struct file_owner {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const file_owner&) const = default;
};
file_owner owner_of(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {uid_t(-1), gid_t(-1), 0};
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)};
}
std::ostream& operator<<(std::ostream& o, const file_owner& f)
{
    return o << f.uid << ":" << f.gid << " " << std::oct << f.mode << std::dec;
}

// One start of a program: its user's runtime, data and message-box files are its own.
class ProgramRun {
public:
    ProgramRun(const QString& home, const QString& program, const account* who, const QString& lock,
        const QStringList& args = {})
        : home_(home)
    {
        QDir().mkpath(home_ + "run");
        QDir().mkpath(home_ + "data");
        ::chmod(QFile::encodeName(home_ + "run").constData(), 0700);
        if (who)
            sh("chown -R " + QString("%1:%2 ").arg(who->uid).arg(who->gid) + q(home_));
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("KN_MSGBOX_LOG", home_ + "boxes.log");
        e.insert("XDG_RUNTIME_DIR", home_ + "run");
        e.insert("XDG_DATA_HOME", home_ + "data");
        e.insert("HOME", home_);
        e.insert("FIREBIRD_LOCK", lock);
        e.insert("KN_PRINT_TO_PDF", QFileInfo(program).absolutePath() + "/prints");
        e.remove("FIREBIRD");
        p_.setProcessEnvironment(e);
        p_.setWorkingDirectory(home_);
        p_.setProcessChannelMode(QProcess::MergedChannels);
        if (who) {
            kntest::start_as(p_, {who->uid, who->gid, {shop_group}}, program, args);
        } else {
            kntest::end_with_test(p_);
            p_.start(program, args);
        }
        p_.waitForStarted(30000);
    }
    ~ProgramRun() { stop(); }

    // True once the program holds its single-instance lock (its main form is made, the data module started
    // before it) and the settings it writes at start are there, while it still runs.
    bool started(const std::function<bool()>& settings_written)
    {
        bool ended = false;
        const bool ready = kntest::wait_until(
            [&] {
                out_ += p_.readAll();
                ended = p_.state() == QProcess::NotRunning;
                return ended || (holds_lock() && settings_written());
            },
            120000, 100);
        return ready && !ended;
    }
    // Ends it as the desktop's log-out does; true when it ended normally with code 0.
    bool stop()
    {
        if (p_.state() == QProcess::NotRunning)
            return p_.exitStatus() == QProcess::NormalExit && p_.exitCode() == 0;
        ::kill(pid_t(p_.processId()), SIGTERM);
        if (!p_.waitForFinished(60000)) {
            p_.kill();
            p_.waitForFinished();
            return false;
        }
        out_ += p_.readAll();
        return p_.exitStatus() == QProcess::NormalExit && p_.exitCode() == 0;
    }
    QString output() const { return QString::fromUtf8(out_); }
    int exit_code() const { return p_.exitCode(); }
    QStringList log_lines() const
    {
        QStringList out;
        QDirIterator it(home_ + "data", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out += QString::fromUtf8(kntest::readFile(it.next())).replace("\r\n", "\n").split('\n', Qt::SkipEmptyParts);
        return out;
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const msgbox::Record& r : msgbox::read_log(home_ + "boxes.log"))
            out << r.text;
        return out;
    }

private:
    bool holds_lock() const
    {
        return !QDir(home_ + "run/qvm-locks").entryList({"*OVTA*.lock"}, QDir::Files).isEmpty();
    }
    QString home_;
    QProcess p_;
    QByteArray out_;
};

// What a start that went well leaves: no start-up step failed, no box but the missing mail library's.
void expect_clean_start(const ProgramRun& r)
{
    for (const QString& l : r.log_lines()) {
        EXPECT_FALSE(l.contains("|DataModuleCreate|") || l.contains("|FormActivate|") || l.contains("|FormCreate|"))
            << l.toStdString();
    }
    for (const QString& b : r.boxes())
        EXPECT_TRUE(b.contains("vorlipa")) << b.toStdString();
}

bool contains(const QString& file, const char* text)
{
    return QString::fromUtf8(kntest::readFile(file)).contains(QString::fromUtf8(text));
}

class ShopFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kntest::can_switch_user())
            GTEST_SKIP() << "needs root to act as the shop's users";
        root_ = dir_.path() + "/";
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        // The embedded engines of every user share their lock files through the shop's group.
        lock_ = root_ + "fblock";
        QDir().mkpath(lock_);
        sh("chown root:" + QString::number(shop_group) + " " + q(lock_) + " && chmod 2770 " + q(lock_));
    }
    // A program folder as scripts/program-folder makes it.
    void make_folder(const QString& folder)
    {
        int rc = -1;
        const QByteArray out = kntest::run(
            "/bin/bash", {kntest::sourceDir() + "/scripts/program-folder", QStringLiteral(KN_PROGRAMS_DIR), folder}, &rc);
        ASSERT_EQ(rc, 0) << out.toStdString();
    }
    // The desk's document types for a user of the folder.
    void desk_user(const QString& folder, const account& who)
    {
        const QString personal = folder + "personal/" + who.name() + "/";
        QDir().mkpath(personal);
        ini_value(personal + "settings.ini", "dirarovuzur", "parastatika", "5,6", save);
        ini_value(personal + "settings.ini", "dirarovuzur", "addons_product", "0", save);
        sh(QString("chown -R %1:%2 ").arg(who.uid).arg(who.gid) + q(personal) + " && chmod 0700 " + q(personal));
    }
    QString home(const QString& name) { return root_ + "home/" + name + "/"; }

    QTemporaryDir dir_;
    QString root_, lock_;
};

bool connector_settings(const QString& folder) { return contains(folder + "efood.ini", "pdffile="); }
bool desk_settings(const QString& personal) { return contains(personal + "settings.ini", "order_lines="); }

// A folder whose name only begins with the program's name is the program folder itself: both programs
// start there and write nothing beside it.
TEST_F(ShopFolders, AFolderNamedAfterTheProgramWithMore)
{
    for (const char* name : {"kanitro_demo", "dirarovuzur-2"}) {
        SCOPED_TRACE(name);
        const QString folder = root_ + "shop/" + name + "/";
        make_folder(folder);
        const QString personal = folder + "personal/" + QString::fromUtf8(kntest::run("/usr/bin/id", {"-un"})).trimmed() + "/";
        {
            ProgramRun connector(home(QString(name) + "-k"), folder + "kanitro", nullptr, lock_);
            ASSERT_TRUE(connector.started([&] { return connector_settings(folder); })) << connector.output().toStdString();
            ProgramRun desk(home(QString(name) + "-d"), folder + "dirarovuzur", nullptr, lock_);
            ASSERT_TRUE(desk.started([&] { return desk_settings(personal); })) << desk.output().toStdString();
            expect_clean_start(connector);
            expect_clean_start(desk);
            EXPECT_FALSE(connector.output().contains("the language")) << connector.output().toStdString();
            EXPECT_TRUE(desk.stop()) << desk.exit_code();
            EXPECT_TRUE(connector.stop()) << connector.exit_code();
        }
        EXPECT_EQ(ini_value(folder + "settings.ini", "General", "language", "", restore), "el");
        // Nothing beside the program folder, nor in a folder named as what is left when the name is cut out.
        EXPECT_EQ(QDir(root_ + "shop").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QString(name)});
        EXPECT_FALSE(QFileInfo::exists(root_ + "shop_demo"));
        EXPECT_FALSE(QFileInfo::exists(root_ + "shop-2"));
        QDir(root_ + "shop").removeRecursively();
    }
}

// /opt/kanitro/kanitro and /opt/dirarovuzur/dirarovuzur run by a user who may write the program folder but not
// /opt: the language setting the programs look for above their folder cannot be written there, which each
// says (on its error output and in its log), and each starts with the default language.
TEST_F(ShopFolders, AProgramFolderWhoseParentTheUserCannotWrite)
{
    const QString opt = root_ + "opt/";
    struct c {
        const char* program;
        std::function<bool(const QString&)> ready;
    };
    for (const c& k : {c{"kanitro", connector_settings},
                       c{"dirarovuzur", [](const QString& f) { return desk_settings(f + "personal/" + anna.name() + "/"); }}}) {
        SCOPED_TRACE(k.program);
        const QString folder = opt + k.program + "/";
        make_folder(folder);
        desk_user(folder, anna);
        sh(QString("chown -R %1:%2 ").arg(anna.uid).arg(anna.gid) + q(folder) + " && chmod 0755 " + q(opt));
        ProgramRun r(home(QString("opt-") + k.program), folder + k.program, &anna, lock_);
        ASSERT_TRUE(r.started([&] { return k.ready(folder); })) << r.output().toStdString();
        expect_clean_start(r);
        const QString said = opt + "settings.ini: ";
        EXPECT_TRUE(r.output().contains(said)) << r.output().toStdString();
        bool logged = false;
        for (const QString& l : r.log_lines())
            logged = logged || (l.contains(said) && l.contains("the language el is used"));
        EXPECT_TRUE(logged) << r.log_lines().join('\n').toStdString();
        EXPECT_TRUE(r.stop()) << r.exit_code();
        EXPECT_FALSE(QFileInfo::exists(opt + "settings.ini"));
    }
}

// One program folder of the shop's group, shared by two users with primary groups of their own: each one's
// programs write the shared settings (the program folder's, the connector's and, with a seventh parameter,
// the one personal folder every user shares) and the other's programs read them and start; every file keeps
// its owner, group and mode, and a file one of them makes belongs to the shop's group.
TEST_F(ShopFolders, TwoUsersShareOneProgramFolder)
{
    const QString folder = root_ + "ovta/";
    make_folder(folder);
    // The shop's desk settings in the personal folder every user shares under the seventh parameter "shop2".
    QDir().mkpath(folder + "personal/shop2");
    ini_value(folder + "personal/shop2/settings.ini", "dirarovuzur", "parastatika", "5,6", save);
    // As the README says: the folder belongs to the shop's group, which may read and write all of it; the
    // databases' folder hands its group on to the staging database the first connector makes.
    sh("chgrp -R " + QString::number(shop_group) + " " + q(folder) + " && chmod -R g+rwX,o-rwx " + q(folder) +
       " && chmod g+s " + q(folder + "dbs") + " && chmod 0711 " + q(root_));
    const QStringList shop2{"", "", "", "", "", "", "shop2"};
    const QString shared_desk = folder + "personal/shop2/";

    // What the shop made keeps its owner; what the first user's programs made is theirs, in the shop's group.
    const QStringList kept{"efood.ini", "personal/shop2/settings.ini"};
    std::map<QString, file_owner> before;
    for (const QString& f : kept) {
        before[f] = owner_of(folder + f);
        ASSERT_EQ(before[f], (file_owner{0, shop_group, 0660})) << f.toStdString();
    }
    const QStringList made{"settings.ini", "personal/shop2/pa_lista.ini", "personal/shop2/shop2settings.ini"};

    int n = 0;
    for (const account* who : {&anna, &nikos, &anna}) {
        SCOPED_TRACE(who->name().toStdString());
        ++n;
        ProgramRun connector(home(QString("k%1").arg(n)), folder + "kanitro", who, lock_);
        ASSERT_TRUE(connector.started([&] { return connector_settings(folder); })) << connector.output().toStdString();
        ProgramRun desk(home(QString("d%1").arg(n)), folder + "dirarovuzur", who, lock_, shop2);
        ASSERT_TRUE(desk.started([&] { return desk_settings(shared_desk); })) << desk.output().toStdString();
        expect_clean_start(connector);
        expect_clean_start(desk);
        EXPECT_TRUE(desk.stop()) << desk.exit_code();
        EXPECT_TRUE(connector.stop()) << connector.exit_code();
        for (const QString& f : kept)
            EXPECT_EQ(owner_of(folder + f), before[f]) << f.toStdString();
        for (const QString& f : made)
            EXPECT_EQ(owner_of(folder + f), (file_owner{anna.uid, shop_group, 0660})) << f.toStdString();
    }
    // Every user's own personal folder stays theirs alone.
    for (const account* who : {&anna, &nikos}) {
        const file_owner f = owner_of(folder + "personal/" + who->name());
        EXPECT_EQ(f.uid, who->uid);
        EXPECT_EQ(f.mode, 0700u);
        const QDir personal(folder + "personal/" + who->name());
        EXPECT_FALSE(personal.entryList(QDir::Files).isEmpty());
        for (const QString& file : personal.entryList(QDir::Files))
            EXPECT_EQ(owner_of(personal.filePath(file)).mode, 0600u) << file.toStdString();
    }
}

// The program folder's programs are installed without their debug information; the version block stays.
TEST_F(ShopFolders, TheProgramsAreInstalledStripped)
{
    const QString folder = root_ + "stripped/";
    make_folder(folder);
    for (const char* p : {"kanitro", "dirarovuzur", "ptcmd", "desklogin"}) {
        SCOPED_TRACE(p);
        const QString sections = QString::fromUtf8(kntest::run("/usr/bin/readelf", {"-S", "-W", folder + p}));
        EXPECT_FALSE(sections.contains(".debug_info"));
        EXPECT_FALSE(sections.contains(".symtab"));
        const QString built = QString::fromUtf8(kntest::run("/usr/bin/readelf", {"-S", "-W", QStringLiteral(KN_PROGRAMS_DIR) + (QString(p) == "kanitro" || QString(p) == "ptcmd" ? "/connector/app/" : "/desk/app/") + p}));
        EXPECT_TRUE(built.contains(".symtab"));
        if (QString(p) == "kanitro" || QString(p) == "dirarovuzur") {
            EXPECT_TRUE(sections.contains(".kn_version"));
        }
    }
}

} // namespace
