// The settings store: file names and table identities for every seventh parameter, file mode, table mode
// with its cache and the shutdown write, grid column layouts and the clean-up of duplicated rows.
#include "tests/support/datamodule/program_folder.h"
#include "datamodule/forms/dbsp_forms.h"

#include "common/qvmtools.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

using dmtest::args7;

namespace {

// The store without the start-up: a data module on the fixture's program folder and database.
class StoreTest : public dmtest::ProgramFolderTest {
protected:
    // Prepares only what the store needs, without the start-up: the folders set by hand, the
    // personal folder created and the main database connected.
    void SetUp() override
    {
        dmtest::ProgramFolderTest::SetUp();
        dbsp_forms::install();
        dm = std::make_unique<Tdbs>(nullptr, false);
        dm->cur = cur;
        dm->tempcur = tempcur;
        QDir().mkpath(tempcur);
        dm->EDatabase->setDatabase(main_db);
        dm->EDatabase->connect();
    }
    // A second connection to look at the table.
    QVariant value(const QString& sql)
    {
        // The peek connection is opened on first use, so a test calls value() once before it uses
        // peek directly.
        if (!peek) {
            peek = std::make_unique<kndb::Connection>();
            peek->setDatabase(main_db);
            peek->connect();
        }
        return peek->selectValue(sql);
    }
    void TearDown() override
    {
        peek.reset();
        dmtest::ProgramFolderTest::TearDown();
    }
    std::unique_ptr<kndb::Connection> peek;
};

TEST_F(StoreTest, FileNamesAndIdentitiesForEverySeventhParameter)
{
    const QString shared = cur + "settings.ini";
    const QString personal = tempcur + "settings.ini";
    const QString lista = tempcur + "pa_lista.ini";
    struct Case { QString p7, file; QString expectFile, expectId; };
    const Case cases[] = {
        {"", shared, shared, "settings.ini"},
        {"", personal, personal, user + ".settings.ini"},
        {"", lista, lista, user + ".pa_lista.ini"},
        {"  ", shared, shared, "settings.ini"},
        {"_nw", shared, cur + "settings.ini_nw", "settings.ini_nw"},
        {"_nw", personal, tempcur + "settings.ini_nw", user + ".settings.ini_nw"},
        {"shop2", shared, cur + "personal/shop2/shop2settings.ini", "settings.inishop2"},
        {"shop2", personal, cur + "personal/shop2/settings.ini", user + ".settings.inishop2"},
        {"shop2", lista, cur + "personal/shop2/pa_lista.ini", user + ".pa_lista.inishop2"},
        {"shop2", "db_only", "db_only", "db_only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.p7 + " " + c.file).toStdString());
        // A static call: the seventh parameter is set on the class, not on dm.
        Tdbs::set_program_arguments(args7(c.p7));
        if (c.file != "db_only") {
            EXPECT_EQ(dm->settings_file_name(c.file), c.expectFile);
            // Naming the file also creates its folder, checked here for personal/shop2.
            EXPECT_TRUE(QFileInfo(QFileInfo(c.expectFile).path()).isDir());
        }
        EXPECT_EQ(dm->settings_identity(c.file), c.expectId);
    }
}

TEST_F(StoreTest, FileModeReadsAndWritesTheRedirectedFile)
{
    Tdbs::set_program_arguments(args7("shop2"));
    const QString target = cur + "personal/shop2/shop2settings.ini";
    // In file mode a restore of a missing key writes the default to the redirected file and
    // returns it.
    EXPECT_EQ(dm->newINI(cur + "settings.ini", "General", "autofill", "1", restore), "1");
    EXPECT_EQ(read_ini(target, "General", "autofill"), "1");
    dm->newINI(cur + "settings.ini", "General", "autofill", "0", save);
    // Group and key match regardless of case, and the shared file itself stays untouched.
    EXPECT_EQ(dm->newINI(cur + "settings.ini", "general", "AUTOFILL", "1", restore), "0");
    EXPECT_EQ(read_ini(cur + "settings.ini", "General", "autofill"), "");
    // Nothing went to the table.
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 0);
    // File mode never opens the settings table.
    EXPECT_FALSE(dm->settings->active());
}

TEST_F(StoreTest, FileModeFailureReachesTheCallerAfterTheRetry)
{
    kntest::writeFile(cur + "afile", "x");
    // The path runs through a plain file, so no settings file can be made there; the
    // tools_file_error reaches the caller.
    EXPECT_THROW(dm->newINI(cur + "afile/settings.ini", "General", "k", "v", restore), tools_file_error);
}

TEST_F(StoreTest, DbOnlyAlwaysLivesInTheTable)
{
    EXPECT_TRUE(dm->fileini);
    // Even with fileini true, db_only goes to the table cache: no file is made and the row waits
    // as a pending update.
    EXPECT_EQ(dm->newINI("db_only", "db", "check_time", "1", restore), "1");
    EXPECT_FALSE(QFileInfo::exists(cur + "db_only"));
    EXPECT_TRUE(dm->settings->updatesPending());
    dm->write_settings_cache();
    EXPECT_EQ(value("select \"pc\" || '|' || \"root\" || '|' || \"key\" || '|' || \"initext\" from \"settings\"").toString(),
              "db_only|db|check_time|1");
}

TEST_F(StoreTest, TableModeRestoreSaveAndCache)
{
    dm->fileini = false;
    dm->user_aa = 4;
    const QString file = tempcur + "settings.ini";
    // In table mode a restore of a missing key adds a cached row with the default and returns it.
    EXPECT_EQ(dm->newINI(file, "General", "Sounds_Enabled", "1", restore), "1");
    EXPECT_EQ(dm->settings->recordCount(), 1);
    // Found again without a new row, also with other capitals; a save changes the cached row.
    EXPECT_EQ(dm->newINI(file, "GENERAL", "sounds_enabled", "0", restore), "1");
    EXPECT_EQ(dm->settings->recordCount(), 1);
    EXPECT_EQ(dm->newINI(file, "general", "sounds_enabled", "0", save), "");
    EXPECT_EQ(dm->newINI(file, "general", "sounds_enabled", "1", restore), "0");
    // A value with a line break is kept as it is.
    EXPECT_EQ(dm->newINI(file, "General", "new_key", "a\r\nb", save), "");
    EXPECT_EQ(dm->settings->recordCount(), 2);

    // Nothing reaches the table before the shutdown write.
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 0);
    dm->write_settings_cache();
    EXPECT_FALSE(dm->settings->updatesPending());
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 2);
    // Rows this store writes are lower case: pc is the lower-case identity user.settings.ini, root
    // is general, and user holds user_aa, 4.
    EXPECT_EQ(value("select \"pc\" from \"settings\" where \"key\" = 'sounds_enabled'").toString(),
              user.toLower() + ".settings.ini");
    EXPECT_EQ(value("select \"root\" from \"settings\" where \"key\" = 'sounds_enabled'").toString(), "general");
    EXPECT_EQ(value("select \"initext\" from \"settings\" where \"key\" = 'sounds_enabled'").toString(), "0");
    EXPECT_EQ(value("select \"user\" from \"settings\" where \"key\" = 'sounds_enabled'").toInt(), 4);
    EXPECT_EQ(value("select \"initext\" from \"settings\" where \"key\" = 'new_key'").toString(), "a\r\nb");
    // A second write with nothing pending writes nothing.
    dm->write_settings_cache();
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 2);
}

TEST_F(StoreTest, TableModeReadsTheLoadedRowsAndKeepsTheirCase)
{
    // Opens the peek connection so peek can be used directly.
    value("select 1 from RDB$DATABASE");
    peek->execSQL("insert into \"settings\" (\"pc\", \"root\", \"key\", \"initext\") values "
                  "('Settings.ini', 'General', 'Dekadika_s', '3')");
    peek->execSQL("insert into \"settings\" (\"pc\", \"root\", \"key\", \"initext\") values "
                  "('settings.ini_nw', 'general', 'dekadika_s', '4')");
    dm->fileini = false;
    // The loaded row Settings.ini/General/Dekadika_s matches the lower-case request, so 3 comes
    // back rather than the default 2.
    EXPECT_EQ(dm->newINI(cur + "settings.ini", "general", "DEKADIKA_S", "2", restore), "3");
    Tdbs::set_program_arguments(args7("_nw"));
    // With _nw the identity becomes settings.ini_nw, which selects the second row, 4.
    EXPECT_EQ(dm->newINI(cur + "settings.ini", "general", "dekadika_s", "2", restore), "4");
    // A row written by this store is lower case; an existing one keeps its case after a save.
    Tdbs::set_program_arguments(args7(""));
    dm->newINI(cur + "settings.ini", "general", "dekadika_s", "5", save);
    dm->write_settings_cache();
    EXPECT_EQ(value("select \"pc\" || '|' || \"key\" || '|' || \"initext\" from \"settings\" where \"initext\" = '5'").toString(),
              "Settings.ini|Dekadika_s|5");
    // Saving an existing row does not fill its empty user field.
    EXPECT_EQ(value("select \"user\" from \"settings\" where \"initext\" = '5'"), QVariant());
}

TEST_F(StoreTest, TableModeRowWithoutIdentityFailsAtItsPost)
{
    dm->fileini = false;
    // A folder path has no identity, so the row for it cannot be posted; the failed row is dropped
    // from the cache.
    ASSERT_TRUE(dm->settings_identity(cur).isEmpty());
    EXPECT_THROW(dm->newINI(cur, "General", "k", "v", restore), kndb::DbError);
    // Nothing of it stays behind: the next settings work and reach the table.
    EXPECT_FALSE(dm->settings->updatesPending());
    EXPECT_EQ(dm->settings->recordCount(), 0);
    EXPECT_EQ(dm->newINI(cur + "settings.ini", "General", "k", "v", restore), "v");
    EXPECT_NO_THROW(dm->write_settings_cache());
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 1);
}

TEST_F(StoreTest, ProgramFolderNamedPersonalCountsAsPersonal)
{
    dm->fileini = false;
    // A path whose folder name contains personal gets the user-prefixed identity, as a personal
    // file does, though it is not tempcur.
    dm->newINI("/srv/personal_erp/settings.ini", "General", "k", "v", restore);
    dm->settings->first();
    EXPECT_EQ(dm->settings->fieldByName("pc").asString(), user.toLower() + ".settings.ini");
}

TEST_F(StoreTest, DeleteSettingsDoubles)
{
    value("select 1 from RDB$DATABASE");
    // Three rows share pc, root and key logs, two with value 1 and one with 0; the fourth row, key
    // other, is no duplicate.
    for (const char* row : {"('settings.ini','general','logs','1',5)", "('settings.ini','general','logs','1',5)",
                            "('settings.ini','general','logs','0',5)", "('settings.ini','general','other','1',5)"})
        peek->execSQL(QStringLiteral("insert into \"settings\" (\"pc\",\"root\",\"key\",\"initext\",\"user\") values ") + row);
    dm->settings->open();
    // The duplicates are deleted from the table at once, and one logs row is put back as a pending
    // cache update.
    dm->delete_settings_doubles();
    // The three rows of the key went at once; one row waits in the cache.
    EXPECT_EQ(value("select count(*) from \"settings\" where \"key\" = 'logs'").toInt(), 0);
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 1);
    EXPECT_TRUE(dm->settings->updatesPending());
    dm->settings->applyUpdates();
    // The row put back holds value 1 and user 5.
    EXPECT_EQ(value("select \"initext\" || '|' || \"user\" from \"settings\" where \"key\" = 'logs'").toString(), "1|5");
    // Without duplicates nothing changes.
    dm->delete_settings_doubles();
    EXPECT_FALSE(dm->settings->updatesPending());
    EXPECT_EQ(value("select count(*) from \"settings\"").toInt(), 2);
}

TEST_F(StoreTest, CacheWriteThatFailsTwiceReachesTheCaller)
{
    dm->fileini = false;
    value("select 1 from RDB$DATABASE");
    peek->execSQL("insert into \"settings\" (\"pc\",\"root\",\"key\",\"initext\") values ('settings.ini','general','k','1')");
    // The save changes the cached row loaded from the table.
    dm->newINI(cur + "settings.ini", "general", "k", "2", save);
    // The row is gone from the table: the cached change cannot be written, before or after the clean-up.
    peek->execSQL("delete from \"settings\"");
    EXPECT_ANY_THROW(dm->write_settings_cache());
}

// Grids: the layout text and its restore.
class GridTest : public StoreTest {
protected:
    // Three columns with widths 100, 64 and 50 in their own order, and the list file in the
    // personal folder.
    void SetUp() override
    {
        StoreTest::SetUp();
        model.setColumnCount(3);
        model.setRowCount(1);
        view.setModel(&model);
        header()->resizeSection(0, 100);
        header()->resizeSection(1, 64);
        header()->resizeSection(2, 50);
        file = tempcur + "pa_lista.ini";
    }
    QHeaderView* header() { return view.horizontalHeader(); }
    QStandardItemModel model;
    QTableView view;
    QString file;
};

TEST_F(GridTest, SaveWritesOrderWidthsAndHiddenColumns)
{
    // The visual order becomes 2, 0, 1, and column 1 is hidden.
    header()->moveSection(2, 0);
    header()->setSectionHidden(1, true);
    // Each item is logical column:width in visual order, a hidden column written with width -1,
    // giving 2:50|0:100|1:-1|; a save returns false.
    EXPECT_FALSE(dm->newgridColumn_width(&view, save, file));
    EXPECT_EQ(read_ini(file, "Width", "col"), "2:50|0:100|1:-1|");
}

TEST_F(GridTest, RestoreRemovesTheOffsetAndIgnoresExtraItems)
{
    // The stored numbers start at 10; the restore shifts them down, so 12, 10 and 11 become
    // columns 2, 0 and 1 with widths 70, 120 and hidden, and 13 has no column in a three-column
    // grid.
    dm->newINI(file, "Width", "col", "12:70|10:120|11:-1|13:5|", save);
    // A restore that applies a layout returns true.
    EXPECT_TRUE(dm->newgridColumn_width(&view, restore, file));
    EXPECT_EQ(header()->logicalIndex(0), 2);
    EXPECT_EQ(header()->logicalIndex(1), 0);
    EXPECT_EQ(header()->logicalIndex(2), 1);
    EXPECT_EQ(header()->sectionSize(2), 70);
    EXPECT_EQ(header()->sectionSize(0), 120);
    EXPECT_TRUE(header()->isSectionHidden(1));
    // Saved again, the same layout in this grid's own numbers.
    dm->newgridColumn_width(&view, save, file);
    EXPECT_EQ(read_ini(file, "Width", "col"), "2:70|0:120|1:-1|");
}

TEST_F(GridTest, RestoreOfANeverSavedLayoutStoresAnEmptyOne)
{
    // A restore with nothing stored returns false, writes the empty layout to the file and leaves
    // the columns as they are.
    EXPECT_FALSE(dm->newgridColumn_width(header(), restore, file));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(read_ini(file, "Width", "col"), "");
    EXPECT_EQ(header()->logicalIndex(0), 0);
}

TEST_F(GridTest, BadLayoutIsReportedNotThrown)
{
    dm->newINI(file, "Width", "col", "a:10|1:20|", save);
    // The first item is not a number: the restore still returns true and throws nothing, and
    // column 0 keeps its width of 100.
    EXPECT_TRUE(dm->newgridColumn_width(&view, restore, file));
    EXPECT_EQ(header()->sectionSize(0), 100);
    // A column the grid no longer has stops the restore after the columns already placed.
    dm->newINI(file, "Width", "col", "1:30|9:20|0:10|", save);
    // Column 1 is placed first with width 30; column 9 does not exist, so 0:10 is never applied.
    EXPECT_TRUE(dm->newgridColumn_width(&view, restore, file));
    EXPECT_EQ(header()->logicalIndex(0), 1);
    EXPECT_EQ(header()->sectionSize(1), 30);
}

TEST_F(GridTest, TableModeLayout)
{
    // In table mode the layout goes to the cache under the user-prefixed pa_lista.ini identity,
    // root width and key col, and no file is written.
    dm->fileini = false;
    header()->setSectionHidden(2, true);
    dm->newgridColumn_width(&view, save, file);
    dm->write_settings_cache();
    EXPECT_EQ(value("select \"initext\" from \"settings\" where \"pc\" = '" + user.toLower() +
                    ".pa_lista.ini' and \"root\" = 'width' and \"key\" = 'col'").toString(),
              "0:100|1:64|2:-1|");
    EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace
