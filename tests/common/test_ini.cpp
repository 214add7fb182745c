// Settings files, the language-file path and the connection-string readers.
#include "common/qvmtools.h"
#include "tests/support/other_user.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QByteArray b(const char* s) { return QByteArray(s); }
// The UTF-8 byte order mark that every rewritten file starts with. A file that is only read keeps
// its bytes and gets no mark.
const QByteArray bom("\xEF\xBB\xBF");

// Each test gets a fresh temporary folder, which is removed with its files when the fixture is
// destroyed.
class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name = "settings.ini") const { return dir.filePath(QString::fromUtf8(name)); }
    // Lists every file in the folder, hidden and system ones included, so any leftover file beside
    // the settings would lengthen the list.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

} // namespace

namespace {
// A user without an account, in no group of this test's.
const kntest::Account nobody{65534, 65534};
} // namespace

TEST_F(IniTest, RestoreCreatesTheFileWithTheDefault)
{
    // With restore and no file present, the default is returned and also written out as a new
    // file.
    EXPECT_EQ(ini_value(path(), u("General"), u("language"), u("el"), restore), u("el"));
    EXPECT_EQ(kntest::readFile(path()), bom + b("[General]\r\nlanguage=el\r\n\r\n"));
    EXPECT_EQ(entries(), QStringList{u("settings.ini")}); // no temporary file left behind
}

TEST_F(IniTest, RestoreAddsMissingKeysAndKeepsTheFirstDefault)
{
    // Restoring a missing key appends it at the end of its section. Every rewritten section, [B]
    // included, then ends with a blank line.
    kntest::writeFile(path(), b("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"));
    EXPECT_EQ(ini_value(path(), u("A"), u("z"), u("3"), restore), u("3"));
    EXPECT_EQ(kntest::readFile(path()), bom + b("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n"));
    // Once z is stored, a different default no longer changes what restore returns.
    EXPECT_EQ(ini_value(path(), u("A"), u("z"), u("4"), restore), u("3"));
    // An unknown section is appended after all the others, with its Greek name, key and value
    // stored as UTF-8.
    EXPECT_EQ(ini_value(path(), u("Νέα"), u("κλειδί"), u("τιμή"), restore), u("τιμή"));
    EXPECT_EQ(kntest::readFile(path()),
              bom + b("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n") + u("[Νέα]\r\nκλειδί=τιμή\r\n\r\n").toUtf8());
}

TEST_F(IniTest, ReadingDoesNotWrite)
{
    // The section and key differ in case, the value has blanks around it, the lines end in LF and
    // a comment leads. The lookup still finds the key, and because it exists, nothing is written.
    const QByteArray original = b("; hand-made\n[general]\nlogs = 1 \n");
    kntest::writeFile(path(), original);
    EXPECT_EQ(ini_value(path(), u("General"), u("Logs"), u("0"), restore), u("1"));
    EXPECT_EQ(kntest::readFile(path()), original);
}

TEST_F(IniTest, LayoutRules)
{
    // Each case makes one ini_value call and gives the file before it, the arguments, the value
    // restore must return and the exact bytes after. Where after equals before, the call found its
    // key and wrote nothing. Any write adds the BOM and CRLF ends, and drops comments, keys before
    // the first section and any later section with the same name.
    struct {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        grid_col mode;
        const char* result; // restore only
        QByteArray after;
    } cases[] = {
        {"blanks are not kept", b("[S]\r\n  key  =  value  \r\n"), "S", "key", "x", restore, "value",
         b("[S]\r\n  key  =  value  \r\n")},
        {"comments dropped on write", b("; c1\r\n[S]\r\n;c2\r\na=1\r\n"), "S", "b", "2", save, nullptr,
         bom + b("[S]\r\na=1\r\nb=2\r\n\r\n")},
        {"second section of a name ignored", b("[S]\r\na=1\r\n[s]\r\na=2\r\nb=3\r\n"), "S", "b", "9", restore, "9",
         bom + b("[S]\r\na=1\r\nb=9\r\n\r\n")},
        {"keys before the first section dropped", b("top=1\r\n[S]\r\nplain line\r\na=1\r\n"), "S", "a", "5", save,
         nullptr, bom + b("[S]\r\nplain line\r\na=5\r\n\r\n")},
        {"value may hold '='", b("[S]\r\nq=a=b\r\n"), "S", "q", "", restore, "a=b", b("[S]\r\nq=a=b\r\n")},
        {"bom, LF and CR line ends read", bom + b("[S]\na=1\rb=2\r\n"), "S", "c", "3", save, nullptr,
         bom + b("[S]\r\na=1\r\nb=2\r\nc=3\r\n\r\n")},
        {"save in place keeps the order", b("[S]\r\na=1\r\nlogs=1\r\nc=3\r\n"), "s", "Logs", "0", save, nullptr,
         bom + b("[S]\r\na=1\r\nLogs=0\r\nc=3\r\n\r\n")},
        {"empty value kept", b("[S]\r\na=1\r\n"), "S", "a", "", save, nullptr, bom + b("[S]\r\na=\r\n\r\n")},
        {"stored form read back", b("[S]\r\nv=a\\+b\r\n"), "S", "v", "", restore, "a\r\nb", b("[S]\r\nv=a\\+b\r\n")},
        {"line break stored escaped", QByteArray(), "S", "v", "a\r\nb\rc", save, nullptr,
         bom + b("[S]\r\nv=a\\+b\\^c\r\n\r\n")},
        {"written value trimmed", QByteArray(), "S", "v", "  x y  ", restore, "x y", bom + b("[S]\r\nv=x y\r\n\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file. A null before leaves the file missing, which is not the
        // same as an empty file.
        QFile::remove(path());
        if (!c.before.isNull())
            kntest::writeFile(path(), c.before);
        const QString got = ini_value(path(), u(c.section), u(c.key), u(c.value), c.mode);
        if (c.result) {
            EXPECT_EQ(got, u(c.result));
        }
        EXPECT_EQ(kntest::readFile(path()), c.after);
    }
}

TEST_F(IniTest, LineBreaksRoundTrip)
{
    // Each value is saved, then read back unchanged: a bare CR, runs of CRLF, a lone backslash and
    // Greek text with a line break.
    for (const char* v : {"a\r\nb", "a\rb", "\r\n\r\n", "x\\y", "α\r\nβ"}) {
        ini_value(path(), u("S"), u("v"), u(v), save);
        EXPECT_EQ(ini_value(path(), u("S"), u("v"), QString(), restore), u(v)) << v;
    }
    // The backslash itself is not escaped: its stored form reads back as a line break.
    ini_value(path(), u("S"), u("v"), u("a\\+b"), save);
    EXPECT_EQ(ini_value(path(), u("S"), u("v"), QString(), restore), u("a\r\nb"));
}

// Two processes writing one file: each write keeps the other's keys.
TEST_F(IniTest, ConcurrentWritersKeepEachOthersKeys)
{
    // Each process writes 40 keys into its own section, one call at a time, so the two streams of
    // rewrites interleave. A rewrite built from a copy read before the other process's write would
    // lose that process's keys, and the checks below would catch it.
    constexpr int n = 40;
    // The forked child starts from a copy of the fixture, so both processes use the same temporary
    // folder path.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            for (int i = 0; i < n; ++i)
                ini_value(path(), u("Child"), u("k%1").arg(i), u("c"), save);
        } catch (...) {
            // _exit ends the child without running the rest of the test or its teardown. The
            // child's copy of the fixture therefore never deletes the shared folder. Code 1 marks
            // a thrown error.
            _exit(1);
        }
        _exit(0);
    }
    for (int i = 0; i < n; ++i)
        ini_value(path(), u("Parent"), u("k%1").arg(i), u("p"), save);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have ended normally with code 0, meaning none of its 40 writes threw.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The bytes are taken before the read-back. All 80 restore calls find their keys, so together
    // they must leave the file untouched.
    const QByteArray before = kntest::readFile(path());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ini_value(path(), u("Child"), u("k%1").arg(i), u("lost"), restore), u("c")) << i;
        EXPECT_EQ(ini_value(path(), u("Parent"), u("k%1").arg(i), u("lost"), restore), u("p")) << i;
    }
    EXPECT_EQ(kntest::readFile(path()), before);
}

TEST(IniEscape, Directions)
{
    // Direction 0 stores text: CRLF becomes \+, a lone CR becomes \^, and a lone LF stays as it
    // is, so a\r\r\nb gives a\^\+b. Direction 1 reads those forms back. Directions 2 and -1 return
    // the text unchanged.
    struct { const char* text; int direction; const char* want; } cases[] = {
        {"a\r\nb", 0, "a\\+b"}, {"a\rb", 0, "a\\^b"}, {"a\nb", 0, "a\nb"}, {"a\r\r\nb", 0, "a\\^\\+b"},
        {"a\\+b", 1, "a\r\nb"}, {"a\\^b", 1, "a\rb"}, {"a\\^\\+", 1, "a\r\r\n"}, {"a\r\nb", 2, "a\r\nb"},
        {"a\\+b", -1, "a\\+b"}, {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini_escape(u(c.text), c.direction), u(c.want)) << c.text << " " << c.direction;
}

TEST_F(IniTest, OtherEncodingsReadWithoutError)
{
    // The value holds bytes that are not UTF-8. Reading the file and then rewriting it must not
    // throw.
    kntest::writeFile(path(), b("[S]\r\nname=\xE1\xE2\xE3\r\n"));
    EXPECT_NO_THROW(ini_value(path(), u("S"), u("name"), QString(), restore));
    EXPECT_NO_THROW(ini_value(path(), u("S"), u("other"), u("1"), save));
}

TEST_F(IniTest, FailedWritesRaiseAndLeaveTheFile)
{
    // No folders are created on the way. Both modes throw for a path whose folder is missing, and
    // no file appears.
    const QString missing = dir.filePath(u("no/such/folder/settings.ini"));
    EXPECT_THROW(ini_value(missing, u("S"), u("k"), u("v"), save), tools_file_error);
    EXPECT_THROW(ini_value(missing, u("S"), u("k"), u("v"), restore), tools_file_error);
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A read-only file. Root ignores file modes, so then the writer runs as an unprivileged user.
    const QByteArray original = b("[S]\r\nk=1\r\n");
    kntest::writeFile(path(), original);
    // Read permission only, for owner, user, group and others.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    // Counts every call that did not behave as required. Saving an existing key and restoring a
    // new key must both throw, and restoring an existing key must still return 1.
    auto attempt = [&]() -> int {
        int failures = 0;
        try {
            ini_value(path(), u("S"), u("k"), u("2"), save);
            ++failures;
        } catch (const tools_file_error&) {
        }
        try {
            ini_value(path(), u("S"), u("new"), u("2"), restore);
            ++failures;
        } catch (const tools_file_error&) {
        }
        if (ini_value(path(), u("S"), u("k"), u("9"), restore) != u("1")) // reading still works
            ++failures;
        return failures;
    };
    if (!kntest::can_switch_user()) {
        EXPECT_EQ(attempt(), 0);
    } else {
        // The test folder is opened to everyone so the unprivileged account can reach the file.
        // The file itself stays read-only.
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7777));
        // as_user runs attempt as nobody and returns the failure count it produced.
        EXPECT_EQ(kntest::as_user(nobody, attempt), 0);
    }
    // After all the refused writes, the file keeps its original bytes and no other file is left
    // beside it.
    EXPECT_EQ(kntest::readFile(path()), original);
    EXPECT_EQ(entries(), QStringList{u("settings.ini")});
}

// A writable settings file in a folder that allows no new file is still written.
TEST_F(IniTest, WritableFileInAReadOnlyFolder)
{
    const QString folder = dir.filePath(u("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + u("/settings.ini");
    kntest::writeFile(file, b("[S]\r\nk=1\r\n"));
    // 0x6666 lets everyone read and write the file. 0x5555 leaves the folder readable and
    // enterable but lets no one add an entry to it.
    QFile::setPermissions(file, QFile::Permissions(0x6666));
    QFile::setPermissions(folder, QFile::Permissions(0x5555));
    // A save to the existing file must succeed and read back 2. A restore that would create
    // other.ini in the same folder must throw.
    auto attempt = [&]() -> int {
        int failures = 0;
        try {
            // The folder takes no new entries, so the new contents can reach settings.ini only
            // through the existing file.
            ini_value(file, u("S"), u("k"), u("2"), save);
            if (ini_value(file, u("S"), u("k"), u("9"), restore) != u("2"))
                ++failures;
        } catch (const tools_file_error&) {
            ++failures;
        }
        try {
            ini_value(folder + u("/other.ini"), u("S"), u("k"), u("1"), restore); // no new file here
            ++failures;
        } catch (const tools_file_error&) {
        }
        return failures;
    };
    if (!kntest::can_switch_user()) {
        EXPECT_EQ(attempt(), 0);
    } else {
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7777));
        EXPECT_EQ(kntest::as_user(nobody, attempt), 0);
    }
    // The folder is made writable again so the fixture can delete the file when the test ends.
    QFile::setPermissions(folder, QFile::Permissions(0x7777));
    EXPECT_EQ(kntest::readFile(file), bom + b("[S]\r\nk=2\r\n\r\n"));
    // Only settings.ini is in the folder: no other.ini and no leftover file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u("settings.ini")});
}

TEST_F(IniTest, AFolderIsNoSettingsFile)
{
    // A folder bearing the settings file's name makes even a restore throw, rather than being read
    // as an empty file.
    QDir(dir.path()).mkdir(u("settings.ini"));
    EXPECT_THROW(ini_value(path(), u("S"), u("k"), u("v"), restore), tools_file_error);
}

TEST_F(IniTest, WritesKeepTheFilePermissions)
{
    kntest::writeFile(path(), b("[S]\r\nk=1\r\n"));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QFile::setPermissions(path(), mode);
    ini_value(path(), u("S"), u("k"), u("2"), save);
    // After a save, the permission bits equal the narrowed mode set before it, not a default for
    // new files.
    EXPECT_EQ(QFileInfo(path()).permissions() & 0x7777, mode);
    // The file keeps its owner and group too, whoever writes it.
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), 47711, 47712), 0);
        ::chmod(QFile::encodeName(path()).constData(), 0640);
        ini_value(path(), u("S"), u("k"), u("3"), save);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 47711u);
        EXPECT_EQ(st.st_gid, 47712u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(ini_value(path(), u("S"), u("k"), u("9"), restore), u("3"));
    }
}

// A new file is for its owner and group, and only for its owner in a folder its group may not enter (a
// personal folder); in a folder of the shop's group it belongs to that group.
TEST_F(IniTest, NewFilesFollowTheirFolder)
{
    // A 0700 folder gives a 0600 file, while 0750 and 0777 folders give 0660. Group access on the
    // folder adds group read and write to the file, and in none of the cases do others get access.
    struct {
        const char* folder;
        mode_t folder_mode;
        mode_t file_mode;
    } cases[] = {{"private", 0700, 0600}, {"group", 0750, 0660}, {"shared", 0777, 0660}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = dir.filePath(u(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray f = QFile::encodeName(folder);
        ::chmod(f.constData(), c.folder_mode);
        // As root, the folder is also given a group, and the new file must take that group.
        if (geteuid() == 0)
            ASSERT_EQ(::chown(f.constData(), uid_t(-1), 47712), 0);
        const QString file = folder + u("/settings.ini");
        // Restore on a missing file creates the file with the default value.
        ini_value(file, u("S"), u("k"), u("1"), restore);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.file_mode);
        if (geteuid() == 0)
            EXPECT_EQ(st.st_gid, 47712u);
    }
}

// Two users, each with a primary group of their own, share a folder of the shop's group: what one writes,
// the other reads and writes, and every file keeps the owner, group and mode it had.
TEST_F(IniTest, TwoUsersShareTheFilesOfAFolder)
{
    // Switching between two users needs root, so elsewhere the test is skipped.
    if (!kntest::can_switch_user())
        GTEST_SKIP() << "needs root to act as two users";
    const gid_t shop = 47740;
    // Each account has a primary group of its own, and the two share only the shop group.
    const kntest::Account anna{47721, 47731, {shop}}, nikos{47722, 47732, {shop}};
    // True when `work` returned true as that user.
    auto as_user = [](const kntest::Account& who, const std::function<bool()>& work) {
        // The callback's bool is turned into status 0 or 1, which is the result as_user hands
        // back.
        return kntest::as_user(who, [&] { return work() ? 0 : 1; }) == 0;
    };
    const QString folder = dir.filePath(u("shop"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // shop belongs to root and the shop group with mode 0770, so only group members can get in.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, shop), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0770);
    const QString settings = folder + u("/settings.ini"), made = folder + u("/personal.ini");
    kntest::writeFile(settings, b("[General]\r\nLogs=1\r\n"));
    // settings.ini belongs to root, not to either user, so each user rewrites a file they do not
    // own through its group write bit.
    ASSERT_EQ(::chown(QFile::encodeName(settings).constData(), 0, shop), 0);
    ::chmod(QFile::encodeName(settings).constData(), 0660);

    // Writes the same key both to the root-owned file and to personal.ini, which the first writer
    // creates.
    auto writes = [&](const char* value) {
        return [&, value] {
            ini_value(settings, u("General"), u("who"), u(value), save);
            ini_value(made, u("main"), u("who"), u(value), save);
            return true;
        };
    };
    // Checks that both files hold the value last written, and that the existing Logs key survived
    // every rewrite.
    auto reads = [&](const char* value) {
        return [&, value] {
            return ini_value(settings, u("General"), u("who"), u("none"), restore) == u(value) &&
                   ini_value(made, u("main"), u("who"), u("none"), restore) == u(value) &&
                   ini_value(settings, u("General"), u("Logs"), u("0"), restore) == u("1");
        };
    };
    // The writers alternate: each user must read what the other wrote, then write over a file the
    // other rewrote last.
    EXPECT_TRUE(as_user(anna, writes("anna")));
    EXPECT_TRUE(as_user(nikos, reads("anna")));
    EXPECT_TRUE(as_user(nikos, writes("nikos")));
    EXPECT_TRUE(as_user(anna, reads("nikos")));
    EXPECT_TRUE(as_user(anna, writes("anna again")));
    EXPECT_TRUE(as_user(nikos, reads("anna again")));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &st), 0);
    // settings.ini keeps root as owner, the shop group and mode 0660 after both users rewrote it.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, shop);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
    // personal.ini keeps anna, who created it, as owner even after nikos rewrote it. It took the
    // folder's group and mode 0660 when it was made.
    EXPECT_EQ(st.st_uid, anna.uid);
    EXPECT_EQ(st.st_gid, shop);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // Only the two settings files are in the folder, with no temporary file left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({u("personal.ini"), u("settings.ini")}));
}

TEST_F(IniTest, AddUtf8Bom)
{
    // A BOM is put in front, every line end becomes CRLF and the last line gets a CRLF. A file
    // already in that form is left as it is, and an empty file becomes just the BOM.
    struct { QByteArray before, after; } cases[] = {
        {b("a\nb"), bom + b("a\r\nb\r\n")},
        {bom + b("a\r\nb\r\n"), bom + b("a\r\nb\r\n")},
        {b(""), bom},
        {b("x\r\n\r\n"), bom + b("x\r\n\r\n")},
        {u("Ψ;1\rΩ;2").toUtf8(), bom + u("Ψ;1\r\nΩ;2\r\n").toUtf8()},
    };
    for (const auto& c : cases) {
        kntest::writeFile(path("export.csv"), c.before);
        add_utf8_bom(path("export.csv"));
        EXPECT_EQ(kntest::readFile(path("export.csv")), c.after) << c.before.toStdString();
    }
    EXPECT_EQ(entries(), QStringList{u("export.csv")});
    // A missing file throws instead of being created.
    EXPECT_THROW(add_utf8_bom(path("missing.csv")), tools_file_error);
}

TEST_F(IniTest, LangFile)
{
    // A folder named as the program, ignoring case, is climbed out of, and so is a mobile folder
    // above it. Otherwise the program's own folder is the base. The base holds
    // language/el/<name>.lng and the settings.ini that gets language=el.
    struct { const char* program; const char* base; } cases[] = {
        {"ERP/kanitro/kanitro", "ERP/"},
        {"ERP/mobile/kanitro/kanitro", "ERP/"},
        {"ERP/kanitro", "ERP/"},
        {"ERP/Mobile/Kanitro/kanitro.exe", "ERP/"},
        {"ERP/bin/dirarovuzur", "ERP/bin/"},
        // Only a folder named as the program counts, not one whose name begins so.
        {"ERP/kanitro_demo/kanitro", "ERP/kanitro_demo/"},
        {"ERP/dirarovuzur-2/dirarovuzur", "ERP/dirarovuzur-2/"},
        {"ERP/kanitro_demo/kanitro/kanitro", "ERP/kanitro_demo/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const QString program = dir.filePath(u(c.program));
        const QString base = dir.filePath(u(c.base));
        QDir().mkpath(QFileInfo(program).absolutePath());
        // completeBaseName drops .exe, so kanitro.exe still looks for kanitro.lng.
        const QString name = QFileInfo(program).completeBaseName();
        EXPECT_EQ(lang_file(program), base + u("language/el/") + name + u(".lng"));
        // lang_file left language=el in the base folder's settings.ini, so the default xx is not
        // returned.
        EXPECT_EQ(ini_value(base + u("settings.ini"), u("General"), u("language"), u("xx"), restore), u("el"));
    }
    // Once the shared settings say en, lang_file picks the en folder.
    ini_value(dir.filePath(u("ERP/settings.ini")), u("General"), u("language"), u("en"), save);
    EXPECT_EQ(lang_file(dir.filePath(u("ERP/kanitro/kanitro"))), dir.filePath(u("ERP/language/en/kanitro.lng")));
}

// A settings file that cannot be written gives the default language and says so; a key written outside the
// program folder is said too, one read there is not.
TEST_F(IniTest, LangFileSaysWhatItCouldNotWriteOrWroteElsewhere)
{
    // Empties the note list first, so only the notes from the calls below are counted.
    take_startup_notes();
    const QString shop = dir.filePath(u("shop/kanitro/kanitro"));
    QDir().mkpath(QFileInfo(shop).absolutePath());
    QDir().mkpath(dir.filePath(u("shop/settings.ini")));   // a folder where the file should be
    // Even when settings.ini cannot be used, lang_file still answers with the el file.
    EXPECT_EQ(lang_file(shop), dir.filePath(u("shop/language/el/kanitro.lng")));
    QStringList notes = take_startup_notes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(dir.filePath(u("shop/settings.ini")) + u(": "))) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].endsWith(u("; the language el is used"))) << notes[0].toStdString();

    const QString erp = dir.filePath(u("ERP/kanitro/kanitro"));
    QDir().mkpath(QFileInfo(erp).absolutePath());
    // settings.ini lies above the program's kanitro folder, which is outside the program folder,
    // so writing the key there leaves one note.
    EXPECT_EQ(lang_file(erp), dir.filePath(u("ERP/language/el/kanitro.lng")));
    EXPECT_EQ(take_startup_notes(),
              QStringList{u("[General] language=el written into ") + dir.filePath(u("ERP/settings.ini"))});
    // The second call only reads the key, and a read leaves no note.
    EXPECT_EQ(lang_file(erp), dir.filePath(u("ERP/language/el/kanitro.lng")));
    EXPECT_TRUE(take_startup_notes().isEmpty());

    // In its own folder the program writes without a word.
    const QString own = dir.filePath(u("own/kanitro"));
    QDir().mkpath(QFileInfo(own).absolutePath());
    EXPECT_EQ(lang_file(own), dir.filePath(u("own/language/el/kanitro.lng")));
    EXPECT_TRUE(take_startup_notes().isEmpty());
}

TEST(IniConnection, Readers)
{
    // Connection strings are host/port:path, host:path or a bare path. The host default DEF and
    // the port default 3051 fill in whatever is missing.
    struct { const char* conn; const char* host; int port; const char* path; } cases[] = {
        {"server/3050:C:\\data\\erp.fdb", "server", 3050, "C:\\data\\erp.fdb"},
        {"server:C:\\data\\erp.fdb", "server", 3051, "C:\\data\\erp.fdb"},
        {"C:\\data\\erp.fdb", "DEF", 3051, "C:\\data\\erp.fdb"},
        {"server/3050:C:\\data2024\\erp.fdb", "server", 3050, "C:\\data2024\\erp.fdb"},
        {"server:/var/db/erp.fdb", "server", 3051, "/var/db/erp.fdb"},
        {"server/3050:/var/db/erp.fdb", "server", 3050, "/var/db/erp.fdb"},
        {"/var/db/erp.fdb", "DEF", 3051, "/var/db/erp.fdb"},
        {"/var/db/a:b.fdb", "DEF", 3051, "/var/db/a:b.fdb"},
        {"dbs/connector.fdb", "DEF", 3051, "dbs/connector.fdb"},
        {"dbs\\connector.fdb", "DEF", 3051, "dbs\\connector.fdb"},
        {"192.168.1.5/3050:/srv/erp.fdb", "192.168.1.5", 3050, "/srv/erp.fdb"},
        {"server/abc:x.fdb", "server", 0, "x.fdb"},
        {"server/-5:x.fdb", "server", -5, "x.fdb"},
        {"server:erp", "server", 3051, "erp"},
        {":C:\\x.fdb", "", 3051, "C:\\x.fdb"},
        {"", "DEF", 3051, ""},
        {"server/99999999999:x", "server", 2147483647, "x"},
    };
    // A single letter before ':' is a drive, and a path starting with '/' has no host even if it
    // holds ':'. A port that is not a number reads as 0, a negative one is kept, and one past the
    // int range becomes 2147483647. An empty host before ':' stays empty rather than taking DEF.
    for (const auto& c : cases) {
        EXPECT_EQ(db_host(u(c.conn), u("DEF")), u(c.host)) << c.conn;
        EXPECT_EQ(db_port(u(c.conn), 3051), c.port) << c.conn;
        EXPECT_EQ(db_path(u(c.conn)), u(c.path)) << c.conn;
    }
}
