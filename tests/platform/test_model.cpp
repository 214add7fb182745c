// The grid model follows its dataset.
#include "tests/platform/db_helpers.h"
#include "platform/db/datasetmodel.h"

using namespace kndb;

TEST(Model, ShowsVisibleFieldsThroughDisplayEvents)
{
    MemTable t;
    t.addField("name", FieldType::String, FieldKind::Data, 20).displayLabel = "Όνομα";
    t.addField("price", FieldType::Float).displayFormat = "0.00";
    // A hidden field gets no column, so the three columns are name, price and calc.
    t.addField("hidden", FieldType::Integer).visible = false;
    t.addField("calc", FieldType::String, FieldKind::Calculated, 20);
    t.onCalcFields = [](Dataset& d) { d.fieldByName("calc").setAsString(d.fieldByName("name").asString().toUpper()); };
    // The display text gets " *" when the row's price is above 5: pizza at 9.5 shows "pizza *" and
    // cola at 2.0 stays "cola".
    t.fieldByName("name").onGetText = [](Field& f, QString& text, bool display) {
        if (display && f.dataset().fieldByName("price").asFloat() > 5)
            text += " *";
    };
    t.open();
    DatasetModel m(&t);
    // The model exists before any row does, and the posted rows still reach it, giving 2.
    EXPECT_EQ(0, m.rowCount());
    EXPECT_EQ(3, m.columnCount());
    EXPECT_EQ("Όνομα", m.headerData(0, Qt::Horizontal).toString());
    for (auto [n, p] : {std::pair{"pizza", 9.5}, std::pair{"cola", 2.0}}) {
        t.append();
        t.fieldByName("name").setAsString(n);
        t.fieldByName("price").setAsFloat(p);
        t.post();
    }
    ASSERT_EQ(2, m.rowCount());
    EXPECT_EQ("pizza *", m.data(m.index(0, 0)).toString());
    EXPECT_EQ("cola", m.data(m.index(1, 0)).toString());
    // The "0.00" display format turns 2.0 into "2.00".
    EXPECT_EQ("2.00", m.data(m.index(1, 1)).toString());
    EXPECT_EQ("COLA", m.data(m.index(1, 2)).toString());
    EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt());
    // Row-wide extras come from the program's hook, for any column of the row.
    EXPECT_FALSE(m.data(m.index(1, 0), Qt::ToolTipRole).isValid());
    // The hook is called with the row and role for any column, and an invalid QVariant means
    // nothing for that role.
    m.rowData = [&](int row, int role) {
        return role == Qt::ToolTipRole ? QVariant(t.valueAt(row, t.fieldByName("name")).toString() + "?") : QVariant();
    };
    EXPECT_EQ("cola?", m.data(m.index(1, 2), Qt::ToolTipRole).toString());
    EXPECT_FALSE(m.data(m.index(1, 2), Qt::BackgroundRole).isValid());
    m.rowData = nullptr;

    int changed = 0;
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    t.first();
    t.edit();
    t.fieldByName("price").setAsFloat(1);
    t.post();
    // Posting the edit emits dataChanged, and with price now 1 the star goes.
    EXPECT_GE(changed, 1);
    EXPECT_EQ("pizza", m.data(m.index(0, 0)).toString());

    int reset = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++reset; });
    t.setFilter("price>1.5");
    t.setFiltered(true);
    // Changing the filter resets the model once. price>1.5 now keeps only cola (2.0), since pizza
    // was set to 1.
    EXPECT_EQ(1, reset);
    EXPECT_EQ(1, m.rowCount());
    // Columns are chosen and ordered by field name, so column 0 becomes calc.
    m.setColumns({"calc", "name"});
    EXPECT_EQ("COLA", m.data(m.index(0, 0)).toString());
    t.close();
    EXPECT_EQ(0, m.rowCount());
}

TEST(Model, CurrentRowFollowsTheCursor)
{
    MemTable t;
    t.addField("n", FieldType::Integer);
    t.open();
    for (int i = 0; i < 3; ++i) {
        t.append();
        t.fieldByName("n").setAsInteger(i);
        t.post();
    }
    DatasetModel m(&t);
    // Model rows count from 0 and record numbers from 1, so row 2 is record 3.
    m.setCurrentRow(2);
    EXPECT_EQ(3, t.recNo());
    QList<int> moved;
    QObject::connect(&m, &DatasetModel::currentRowChanged, [&](int row) { moved << row; });
    t.first();
    EXPECT_EQ(QList<int>({0}), moved);
    EXPECT_EQ(0, m.currentRow());
    m.setEditable(true);
    EXPECT_TRUE(m.flags(m.index(1, 0)) & Qt::ItemIsEditable);
    // The written value is read back from the current record, which is therefore the edited row 1.
    EXPECT_TRUE(m.setData(m.index(1, 0), "42"));
    EXPECT_EQ(42, t.fieldByName("n").asInteger());
}
