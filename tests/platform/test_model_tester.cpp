// Qt's own model tester watches the grid model over a real table through everything a grid meets: opening,
// refreshing, appending, inserting, editing in the grid and in the dataset, deleting, filtering, sorting,
// cached updates applied and cancelled, a failed write, closing.
#include "platform/db/datasetmodel.h"
#include "tests/platform/db_helpers.h"
#include <QAbstractItemModelTester>
#include <QTableView>

using namespace kndb;

namespace {

// The tester reports each broken rule as a warning of its category; they are gathered for the test.
QStringList* g_complaints = nullptr;
QtMessageHandler g_previous = nullptr;

void gather(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_complaints && type != QtDebugMsg && context.category && qstrcmp(context.category, "qt.modeltest") == 0) {
        g_complaints->append(message);
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

class ModelTester : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db.executeScript(
            "create table \"poleis\" (\"Aa\" integer not null primary key, \"Onomasia\" varchar(100), "
            "  \"plhuysmos\" double precision, \"country\" varchar(3));"
            "insert into \"poleis\" values (1, 'Αθήνα', 664046, 'GR');"
            "insert into \"poleis\" values (2, 'Θεσσαλονίκη', 325182, 'GR');"
            "insert into \"poleis\" values (3, 'Λευκωσία', 55013, 'CY');"
            "insert into \"poleis\" values (4, 'Πάτρα', 167446, 'GR');"
            "insert into \"poleis\" values (5, 'Λεμεσός', 101000, 'CY');");
        g_complaints = &complaints;
        g_previous = qInstallMessageHandler(gather);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        g_complaints = nullptr;
        DbTest::TearDown();
    }

    // The names the model shows in its first column, top to bottom.
    static QStringList shown(const DatasetModel& m)
    {
        QStringList names;
        for (int r = 0; r < m.rowCount(); ++r)
            names << m.data(m.index(r, 1)).toString();
        return names;
    }

    QStringList complaints;
};

} // namespace

TEST_F(ModelTester, FollowsEveryChangeOfARealDataset)
{
    Query q(&db);
    q.setName("poleis");
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    q.addField("label", FieldType::String, FieldKind::Calculated, 120);
    q.onCalcFields = [](Dataset& d) {
        d.fieldByName("label").setAsString(d.fieldByName("Onomasia").asString() + " (" + d.fieldByName("country").asString() + ")");
    };
    DatasetModel model(&q);
    model.setEditable(true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // A view over it as well, asking for what it paints as a grid would.
    QTableView view;
    view.setModel(&model);
    view.resize(600, 300);
    view.show();

    q.open();
    EXPECT_EQ(5, model.rowCount());
    EXPECT_EQ(QStringList({"Αθήνα", "Θεσσαλονίκη", "Λευκωσία", "Πάτρα", "Λεμεσός"}), shown(model));

    // Rows added and removed by another program show at the refresh.
    auto outside = other();
    outside->execSQL("insert into \"poleis\" values (6, 'Λάρισα', 144651, 'GR')");
    outside->execSQL("delete from \"poleis\" where \"Aa\" = 2");
    q.refresh();
    EXPECT_EQ(QStringList({"Αθήνα", "Λευκωσία", "Πάτρα", "Λεμεσός", "Λάρισα"}), shown(model));

    // Appended at the end, inserted before the current row.
    q.append();
    q.fieldByName("Aa").setAsInteger(7);
    q.fieldByName("Onomasia").setAsString("Ηράκλειο");
    q.fieldByName("country").setAsString("GR");
    q.post();
    q.setRecNo(2);
    q.insert();
    q.fieldByName("Aa").setAsInteger(8);
    q.fieldByName("Onomasia").setAsString("Βόλος");
    q.fieldByName("country").setAsString("GR");
    q.post();
    EXPECT_EQ(QStringList({"Αθήνα", "Βόλος", "Λευκωσία", "Πάτρα", "Λεμεσός", "Λάρισα", "Ηράκλειο"}), shown(model));

    // Edited in the grid and in the dataset; the calculated column follows.
    const int name = model.columnOf("Onomasia");
    ASSERT_GE(name, 0);
    EXPECT_TRUE(model.flags(model.index(0, name)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, model.columnOf("label"))) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(0, name), "Αθήνα Κέντρο"));
    q.setRecNo(3);
    q.edit();
    q.fieldByName("Onomasia").setAsString("Λευκωσία Παλαιά");
    q.post();
    EXPECT_EQ("Αθήνα Κέντρο (GR)", model.data(model.index(0, model.columnOf("label"))).toString());
    EXPECT_EQ("Λευκωσία Παλαιά", db.selectValue("select \"Onomasia\" from \"poleis\" where \"Aa\" = 3").toString());

    // Deleted: the first, a middle and the last row.
    for (int recNo : {1, 3, 5}) {
        q.setRecNo(recNo);
        q.remove();
    }
    EXPECT_EQ(QStringList({"Βόλος", "Λευκωσία Παλαιά", "Λεμεσός", "Λάρισα"}), shown(model));

    // Filtered, the filter changed, sorted, unfiltered.
    q.setFilter("country='CY'");
    q.setFiltered(true);
    EXPECT_EQ(QStringList({"Λευκωσία Παλαιά", "Λεμεσός"}), shown(model));
    q.setFilter("country='GR'");
    EXPECT_EQ(QStringList({"Βόλος", "Λάρισα"}), shown(model));
    q.setFilter("country='XX'");
    EXPECT_EQ(0, model.rowCount());
    q.setFiltered(false);
    q.setIndexFieldNames("Onomasia");
    EXPECT_EQ(QStringList({"Βόλος", "Λάρισα", "Λεμεσός", "Λευκωσία Παλαιά"}), shown(model));

    // A row gone from the database goes from the grid at its own refresh.
    ASSERT_TRUE(q.locate("Aa", 5));
    outside->execSQL("delete from \"poleis\" where \"Aa\" = 5");
    q.refreshRecord();
    EXPECT_EQ(QStringList({"Βόλος", "Λάρισα", "Λευκωσία Παλαιά"}), shown(model));

    // A write the database refuses (an existing key) leaves the rows as they were.
    q.append();
    q.fieldByName("Aa").setAsInteger(3);
    q.fieldByName("Onomasia").setAsString("Διπλό");
    EXPECT_THROW(q.post(), DbError);
    q.cancel();
    EXPECT_EQ(3, model.rowCount());
    EXPECT_FALSE(model.setData(model.index(0, name), "x", Qt::DisplayRole));

    view.repaint();
    q.close();
    EXPECT_EQ(0, model.rowCount());
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
}

TEST_F(ModelTester, FollowsCachedUpdatesAppliedAndCancelled)
{
    Query q(&db);
    q.setName("poleis");
    q.setCachedUpdates(true);
    q.sql() << "select * from \"poleis\" order by \"Aa\"";
    DatasetModel model(&q);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    q.open();

    q.append();
    q.fieldByName("Aa").setAsInteger(9);
    q.fieldByName("Onomasia").setAsString("Χανιά");
    q.post();
    q.first();
    q.remove();
    q.setRecNo(2);
    q.edit();
    q.fieldByName("Onomasia").setAsString("Λευκωσία 2");
    q.post();
    EXPECT_EQ(QStringList({"Θεσσαλονίκη", "Λευκωσία 2", "Πάτρα", "Λεμεσός", "Χανιά"}), shown(model));
    q.cancelUpdates();
    EXPECT_EQ(QStringList({"Αθήνα", "Θεσσαλονίκη", "Λευκωσία", "Πάτρα", "Λεμεσός"}), shown(model));

    // A failed apply (an existing key) keeps the changes; put right, they go in.
    q.append();
    q.fieldByName("Aa").setAsInteger(4);
    q.fieldByName("Onomasia").setAsString("Διπλό");
    q.post();
    q.setRecNo(5);
    q.remove();
    EXPECT_THROW(q.applyUpdates(), DbError);
    EXPECT_EQ(5, model.rowCount());
    ASSERT_TRUE(q.locate("Onomasia", "Διπλό"));
    q.edit();
    q.fieldByName("Aa").setAsInteger(10);
    q.post();
    q.applyUpdates();
    EXPECT_EQ(5, db.selectValue("select count(*) from \"poleis\"").toInt());
    EXPECT_EQ(QStringList({"Αθήνα", "Θεσσαλονίκη", "Λευκωσία", "Πάτρα", "Διπλό"}), shown(model));

    // The dataset replaced under the model by one that fails to open and then opens, and taken away.
    Query other_q(&db);
    other_q.sql() << "select \"Aa\", \"Onomasia\" from \"poleis\" wher \"country\" = 'CY'";
    model.setDataset(&other_q);
    EXPECT_THROW(other_q.open(), DbError);
    EXPECT_EQ(0, model.rowCount());
    other_q.sql().clear();
    other_q.sql() << "select \"Aa\", \"Onomasia\" from \"poleis\" where \"country\" = 'CY'";
    other_q.open();
    EXPECT_EQ(1, model.rowCount());
    model.setDataset(nullptr);
    EXPECT_EQ(0, model.rowCount());
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
}
