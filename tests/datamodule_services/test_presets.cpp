// Period presets into real date pickers with a test clock for today, and item custom fields by title.
#include "datamodule/dbsp_services.h"
#include "tests/datamodule_merge/merge_fixture.h"

#include "common/qvmclock.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kntest::DataModuleTest;

class PresetsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        for (int i = 0; i <= 16; ++i)
            comb.addItem(QStringLiteral("preset %1").arg(i));
        comb.setEditable(true);
        apo.setDateTimeRange(QDateTime(QDate(1, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
        ews.setDateTimeRange(apo.minimumDateTime(), apo.maximumDateTime());
        dm->firstdatetime = QDateTime(QDate(2023, 3, 4), QTime(17, 45));
    }
    // From and to after choosing preset `index` with today `today`.
    std::pair<QDateTime, QDateTime> choose(int index, const QDate& today)
    {
        qvmclock::manual clock(QDateTime(today, QTime(15, 30, 12)));
        apo.setDateTime(QDateTime(QDate(2020, 2, 2), QTime(8, 15)));
        ews.setDateTime(QDateTime(QDate(2020, 2, 3), QTime(8, 15)));
        comb.setCurrentIndex(index);
        dm->check_dates(&comb, &apo, &ews);
        return {apo.dateTime(), ews.dateTime()};
    }
    QComboBox comb;
    QDateTimeEdit apo, ews;
};

QDateTime start(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }
QDateTime end(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(23, 59, 59)); }

TEST_F(PresetsTest, EveryPresetOnTheWorkedDays)
{
    const QDate jan15(2025, 1, 15);
    struct c {
        int index;
        QDate today;
        QDateTime from, to;
    };
    for (const c& x : std::vector<c>{
             {0, jan15, start(2023, 3, 4), end(2025, 1, 15)},
             {1, jan15, start(2025, 1, 15), end(2025, 1, 15)},
             {2, jan15, start(2025, 1, 14), end(2025, 1, 14)},
             {3, jan15, start(2025, 1, 13), end(2025, 1, 13)},
             {3, QDate(2025, 3, 1), start(2025, 2, 27), end(2025, 2, 27)},
             {4, jan15, start(2025, 1, 1), end(2025, 1, 15)},
             {5, jan15, start(2024, 12, 1), end(2024, 12, 31)},          // December of the year before
             {5, QDate(2024, 3, 31), start(2024, 2, 1), end(2024, 2, 29)},
             {6, jan15, start(2025, 1, 1), end(2025, 1, 15)},
             {7, QDate(2025, 2, 10), start(2024, 2, 1), end(2024, 2, 29)},   // February of a leap year
             {7, QDate(2024, 2, 29), start(2023, 2, 1), end(2023, 2, 28)},
             {8, jan15, start(2024, 1, 1), end(2024, 12, 31)},
             {9, jan15, start(2025, 1, 1), end(2025, 3, 31)},
             {10, jan15, start(2025, 4, 1), end(2025, 6, 30)},
             {11, jan15, start(2025, 7, 1), end(2025, 9, 30)},
             {12, jan15, start(2025, 10, 1), end(2025, 12, 31)},
             {13, jan15, start(2024, 1, 1), end(2024, 3, 31)},
             {14, jan15, start(2024, 4, 1), end(2024, 6, 30)},
             {15, jan15, start(2024, 7, 1), end(2024, 9, 30)},
             {16, jan15, start(2024, 10, 1), end(2024, 12, 31)},
         }) {
        SCOPED_TRACE(testing::Message() << "preset " << x.index << " on " << x.today.toString(Qt::ISODate).toStdString());
        const auto [from, to] = choose(x.index, x.today);
        EXPECT_EQ(from, x.from);
        EXPECT_EQ(to, x.to);
        EXPECT_EQ(to.time().msec(), 0);
    }
}

TEST_F(PresetsTest, NoSelectionBlankTextAndDaysTheCalendarLacks)
{
    // No item selected, some text: from keeps its day (at midnight), to is the end of today.
    {
        qvmclock::manual clock(QDateTime(QDate(2025, 1, 15), QTime(9, 0)));
        apo.setDateTime(QDateTime(QDate(2020, 2, 2), QTime(8, 15)));
        comb.setCurrentIndex(-1);
        comb.setEditText("Από-έως");
        dm->check_dates(&comb, &apo, &ews);
        EXPECT_EQ(apo.dateTime(), start(2020, 2, 2));
        EXPECT_EQ(ews.dateTime(), end(2025, 1, 15));
    }
    // A blank text changes nothing.
    {
        apo.setDateTime(QDateTime(QDate(2020, 2, 2), QTime(8, 15)));
        ews.setDateTime(QDateTime(QDate(2020, 2, 3), QTime(8, 15)));
        comb.setCurrentIndex(-1);
        comb.setEditText("   ");
        dm->check_dates(&comb, &apo, &ews);
        EXPECT_EQ(apo.dateTime(), QDateTime(QDate(2020, 2, 2), QTime(8, 15)));
        EXPECT_EQ(ews.dateTime(), QDateTime(QDate(2020, 2, 3), QTime(8, 15)));
    }
    // Without a first sale date, "everything" keeps from.
    dm->firstdatetime = QDateTime();
    EXPECT_EQ(choose(0, QDate(2025, 1, 15)).first, start(2020, 2, 2));
    // In the year 1 the presets of the year before find no day: from and to stay on their days.
    const auto [from, to] = choose(8, QDate(1, 6, 1));
    EXPECT_EQ(from, start(2020, 2, 2));
    EXPECT_EQ(to, end(2020, 2, 3));
    // The plain rule for any other index.
    EXPECT_EQ(dbcalc::preset_dates(17, QDate(2025, 1, 15), {}, QDate(2020, 1, 1)),
              std::make_pair(QDate(2020, 1, 1), QDate(2025, 1, 15)));
}

TEST_F(DataModuleTest, CustomFieldsByTheirTitle)
{
    insert("apouhkh", {{"Aa", 1}, {"Kvdikos", "K1"}, {"custom1", "ένα"}, {"custom7", "κόκκινο"}, {"custom50", "τέλος"}});
    insert("apouhkh_pedia", {{"Aa", 7}, {"Titlos", "Χρώμα"}});
    insert("apouhkh_pedia", {{"Aa", 50}, {"Titlos", "Τελευταίο"}});
    insert("apouhkh_pedia", {{"Aa", 0}, {"Titlos", "Μηδέν"}});
    insert("apouhkh_pedia", {{"Aa", 51}, {"Titlos", "Πέρα"}});
    dm->apouhkh_pedia->open();
    dm->apouhkh->setSql("select * from \"apouhkh\"");
    dm->apouhkh->open();
    EXPECT_EQ(dm->get_custom_field(false, "Χρώμα"), "κόκκινο");
    EXPECT_EQ(dm->get_custom_field(false, "Τελευταίο"), "τέλος");
    EXPECT_EQ(dm->get_custom_field(false, "χρώμα"), "");      // the whole title, letter case included
    EXPECT_EQ(dm->get_custom_field(false, "Χρώ"), "");
    EXPECT_EQ(dm->get_custom_field(false, "Μηδέν"), "");      // numbers outside 1 to 50
    EXPECT_EQ(dm->get_custom_field(false, "Πέρα"), "");
    EXPECT_EQ(dm->get_custom_field(false, ""), "");
    // The item analysis is another dataset: closed, it says so.
    EXPECT_THROW(dm->get_custom_field(true, "Χρώμα"), kndb::DbError);
}

} // namespace
