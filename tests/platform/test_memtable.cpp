// In-memory tables and their file format.
#include "tests/platform/db_helpers.h"
#include "tests/support/test_support.h"
#include <QDir>

using namespace kndb;

namespace {
// Gives a table the two 20-character string fields that the tests below share. A table set up this
// way before loading keeps these definitions over those in the file.
void defineStores(MemTable& t)
{
    t.addField("shop_id", FieldType::String, FieldKind::Data, 20);
    t.addField("doc_id", FieldType::String, FieldKind::Data, 20);
}
}

TEST(MemTables, SavedAsDocumentedText)
{
    QTemporaryDir dir;
    MemTable stores;
    defineStores(stores);
    stores.addField("when", FieldType::DateTime);
    stores.addField("n", FieldType::Float);
    stores.open();
    stores.append();
    // The value holds a tab and a backslash, so the saved row must escape them. The expected text
    // shows the tab written as \t and the backslash doubled.
    stores.fieldByName("shop_id").setAsString("Κέντρο\tA\\B");
    stores.fieldByName("doc_id").setAsString("5");
    stores.fieldByName("when").setAsDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 0)));
    stores.fieldByName("n").setAsFloat(1.5);
    stores.post();
    stores.append();
    // Only shop_id is set on this row, so the other three fields stay null and are each written as
    // \N. The newline inside the value is written as \n.
    stores.fieldByName("shop_id").setAsString("line1\nline2");
    stores.post();
    const QString file = dir.path() + "/efood_stores.ini";
    stores.saveToFile(file);
    // The expected text is a header with format version 1, then one line per field giving name,
    // type and size (0 where the type takes no size), then one tab-separated line per row.
    // Datetimes are written with milliseconds.
    EXPECT_EQ(QByteArray("kndb-memtable\t1\n"
                         "field\tshop_id\tstring\t20\n"
                         "field\tdoc_id\tstring\t20\n"
                         "field\twhen\tdatetime\t0\n"
                         "field\tn\tfloat\t0\n"
                         "row\t") + QString("Κέντρο\\tA\\\\B").toUtf8() + "\t5\t2024-03-01T09:05:00.000\t1.5\n"
                  "row\tline1\\nline2\t\\N\t\\N\t\\N\n",
              kntest::readFile(file));
    // Saving leaves only the named file in the directory, hidden files included.
    EXPECT_EQ(QStringList({"efood_stores.ini"}), QDir(dir.path()).entryList(QDir::Files | QDir::Hidden));

    MemTable back;
    back.loadFromFile(file);
    // Loading leaves the table open with the cursor on the first row.
    EXPECT_TRUE(back.active());
    EXPECT_EQ(2, back.recordCount());
    EXPECT_EQ("Κέντρο\tA\\B", back.fieldByName("shop_id").asString());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 0)), back.fieldByName("when").asDateTime());
    back.next();
    EXPECT_EQ("line1\nline2", back.fieldByName("shop_id").asString());
    EXPECT_TRUE(back.fieldByName("doc_id").isNull());
}

TEST(MemTables, LoadKeepsTheTablesOwnFields)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/efood_products.ini";
    // The file lists the table's fields in another order and with other types, adds a field the
    // table lacks, and has a # comment line.
    kntest::writeFile(file, "kndb-memtable\t1\n# a comment\n"
                            "field\tdoc_id\tinteger\t0\nfield\textra\tstring\t5\nfield\tshop_id\tstring\t20\n"
                            "row\t6\tx\tA\nrow\t7\ty\tB\n");
    MemTable stores;
    defineStores(stores);
    stores.loadFromFile(file);
    // The table's own fields and their order win. Values are matched by field name, so the file's
    // integer 7 is read into the string doc_id as "7", and extra is dropped.
    EXPECT_EQ(QStringList({"shop_id", "doc_id"}), stores.fieldNames());
    EXPECT_EQ(FieldType::String, stores.fieldByName("doc_id").dataType());
    ASSERT_TRUE(stores.locate("shop_id", "B"));
    EXPECT_EQ("7", stores.fieldByName("doc_id").asString());
}

TEST(MemTables, BadFilesLeaveTheTableAsItWas)
{
    QTemporaryDir dir;
    MemTable stores;
    defineStores(stores);
    stores.open();
    stores.append();
    stores.fieldByName("shop_id").setAsString("keep");
    stores.post();
    struct Case {
        const char* text;
        const char* words;
    };
    // Each case pairs a file's text with words that the error message must contain.
    const Case cases[] = {
        {"", "empty file"},
        {"something else\n", "not a table file"},
        {"kndb-memtable\t9\n", "unsupported version"},
        {"kndb-memtable\t1\nfield\ta\tstring\t5\nrow\tx\ty\n", "2 values for 1 fields"},
        {"kndb-memtable\t1\nfield\ta\tnumber\t5\n", "unknown type"},
        {"kndb-memtable\t1\nfield\ta\tinteger\t0\nrow\tabc\n", "bad value"},
        {"kndb-memtable\t1\nfield\ta\tsmallint\t0\nrow\t40000\n", "bad value"},
        {"kndb-memtable\t1\nfield\ta\tblob\t0\nrow\tnot base64!\n", "bad value"},
    };
    for (const Case& c : cases) {
        const QString file = dir.path() + "/bad.ini";
        kntest::writeFile(file, c.text);
        try {
            stores.loadFromFile(file);
            ADD_FAILURE() << c.text;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(c.words)) << e.message().toStdString();
        }
        // After every refused file the table still holds its single "keep" row.
        EXPECT_EQ(1, stores.recordCount());
        EXPECT_EQ("keep", stores.fieldByName("shop_id").asString());
    }
    // A missing file is refused as well.
    EXPECT_THROW(stores.loadFromFile(dir.path() + "/none.ini"), DbError);
    // A table without fields does not take the definitions of a file it refuses.
    MemTable bare;
    kntest::writeFile(dir.path() + "/small.ini", "kndb-memtable\t1\nfield\ta\tsmallint\t0\nrow\t40000\n");
    EXPECT_THROW(bare.loadFromFile(dir.path() + "/small.ini"), DbError);
    EXPECT_EQ(0, bare.fieldCount());
}

TEST(MemTables, FilterEmptyAndReopen)
{
    MemTable vorder;
    vorder.addField("printer", FieldType::Integer);
    vorder.addField("text", FieldType::String, FieldKind::Data, 1000);
    vorder.open();
    for (int p : {1, 2, 1}) {
        vorder.append();
        vorder.fieldByName("printer").setAsInteger(p);
        vorder.post();
    }
    vorder.setFilter("printer=1");
    vorder.setFiltered(true);
    EXPECT_EQ(2, vorder.recordCount());
    vorder.close();
    vorder.open();  // an in-memory table keeps its rows when closed
    EXPECT_EQ(2, vorder.recordCount());
    // This drops every row, filtered out or not: the count is still 0 once the filter is turned
    // off.
    vorder.emptyTable();
    EXPECT_EQ(0, vorder.recordCount());
    vorder.setFiltered(false);
    EXPECT_EQ(0, vorder.recordCount());
}
