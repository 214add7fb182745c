// The desk's statements, its document-type setting, the login scrambler and the small tools, without a window.
#include "desk/core/desk_sql.h"
#include "desk/core/qvmtools_desk.h"

#include "common/formats/qvmformats.h"
#include "common/qvmclock.h"

#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>

TEST(DeskDocumentTypes, OnlyListsOfWholeNumbersAreTaken)
{
    struct row {
        const char* setting;
        const char* keys;   // null: refused
    };
    const row rows[] = {
        {"5,6", "5,6"},          {"5, 6", "5,6"},     {" 5 ,6 ", "5,6"},  {"7", "7"},
        {"007,12", "7,12"},      {"", nullptr},       {"   ", nullptr},   {"5,", nullptr},
        {",5", nullptr},         {"5;6", nullptr},    {"5 6", nullptr},   {"-5", nullptr},
        {"5.0", nullptr},        {"a", nullptr},      {"5) or (1=1", nullptr},
        {"5,6)) or ((1=1", nullptr}, {"1234567890", nullptr},
    };
    for (const row& r : rows) {
        const std::optional<QString> got = desk::parastatika_list(QString::fromUtf8(r.setting));
        SCOPED_TRACE(r.setting);
        if (r.keys)
            EXPECT_EQ(got.value_or(QStringLiteral("<refused>")), QString::fromUtf8(r.keys));
        else
            EXPECT_FALSE(got.has_value());
    }
}

TEST(DeskStatements, PendingLinesLineByLineAndThePrintedVariant)
{
    const QStringList lines = desk::pending_lines_sql(QStringLiteral("5,6"), desk::list_order::server);
    ASSERT_EQ(lines.size(), 25);
    EXPECT_TRUE(lines[24].startsWith(QStringLiteral("order by ")));
    // Ordered in memory: the same statement without its order by.
    EXPECT_EQ(desk::pending_lines_sql(QStringLiteral("5,6"), desk::list_order::in_memory), lines.mid(0, 24));
    // The window and the types are parameters: the text is one for every reload and every pair of types.
    EXPECT_EQ(lines[20], R"(("pvlhseis"."Hmeromhnia" > :since))");
    EXPECT_EQ(lines[21], R"(and ("pvlhseis"."Parastatiko" in (:t0,:t1)) )");
    EXPECT_EQ(lines[23], R"(and (("grammes"."action" is null) or ("grammes"."action"<>1)) )");
    EXPECT_EQ(desk::pending_lines_sql(QStringLiteral("17,3"), desk::list_order::server), lines);
    EXPECT_EQ(desk::pending_lines_sql(QStringLiteral("5"), desk::list_order::server)[21],
              R"(and ("pvlhseis"."Parastatiko" in (:t0)) )");
    // The window starts a day before, to the second, whatever the process's date format.
    format_settings fs = formats();
    fs.date_separator = QLatin1Char('.');
    formats_scope scope(fs);
    const QVariantMap params = desk::list_params(QDateTime(QDate(2025, 3, 1), QTime(8, 5, 9, 750)), QStringLiteral("5,6"));
    EXPECT_EQ(params, (QVariantMap{{"since", QDateTime(QDate(2025, 2, 28), QTime(8, 5, 9))}, {"t0", 5LL}, {"t1", 6LL}}));

    const QString pending = lines.join(QStringLiteral("\r\n"));
    const QString printed = desk::printed_lines_sql(pending);
    EXPECT_EQ(printed.count(QStringLiteral("\"grammes\".\"action\"=1")), 1);
    EXPECT_FALSE(printed.contains(desk::pending_condition()));
    // Only the print condition differs; the one-day window stays.
    EXPECT_EQ(QString(printed).replace(desk::printed_condition(), desk::pending_condition()), pending);
}

TEST(ShiftCrypt, UnscramblingUndoesScramblingExactly)
{
    const QString key = QStringLiteral("maria");
    struct row {
        const char* text;
    };
    const row rows[] = {{"admin"}, {"Γιώργος Παπαδόπουλος"}, {"p@ss w0rd!~"}, {""}, {"1234567890"}, {"ΑΩαω΄ϊϋ"}};
    for (const row& r : rows) {
        const QString text = QString::fromUtf8(r.text);
        const QString scrambled = shift_crypt(text, key, 0);
        SCOPED_TRACE(r.text);
        EXPECT_EQ(scrambled.size(), text.size());
        if (text.size() > 2)
            EXPECT_NE(scrambled, text);
        EXPECT_EQ(shift_crypt(scrambled, key, 1), text);
        // Blanks stay where they were, so a settings file loses nothing at the ends.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i) == QLatin1Char(' '))
                EXPECT_EQ(scrambled.at(i), QLatin1Char(' '));
        EXPECT_FALSE(scrambled.contains(QLatin1Char('\n')) || scrambled.contains(QLatin1Char('\r')));
    }
    EXPECT_EQ(shift_crypt(QStringLiteral("admin"), QString(), 0), "admin");
    // Another key does not give the text back.
    EXPECT_NE(shift_crypt(shift_crypt(QStringLiteral("admin"), key, 0), QStringLiteral("nikos"), 1), "admin");

    // Random texts over both ranges and their edges, with Greek and Latin keys.
    QRandomGenerator rng(12345);
    const char32_t pool[] = {0x20, 0x21, 0x7E, 0x7F, 'a', 'Z', '0', 0x370, 0x3FF, 0x391, 0x3C9, 0x400, 0xE9, 0x2013};
    for (int n = 0; n < 500; ++n) {
        std::u32string t, k;
        for (int i = 0, len = int(rng.bounded(1, 40)); i < len; ++i)
            t += rng.bounded(2) ? pool[rng.bounded(int(std::size(pool)))] : char32_t(0x21 + rng.bounded(94));
        for (int i = 0, len = int(rng.bounded(1, 12)); i < len; ++i)
            k += char32_t(rng.bounded(2) ? 0x391 + rng.bounded(25) : 'a' + rng.bounded(26));
        const QString text = QString::fromStdU32String(t), kk = QString::fromStdU32String(k);
        ASSERT_EQ(shift_crypt(shift_crypt(text, kk, 0), kk, 1), text);
    }
}

TEST(SlowEnough, SecondPressWithinTheWindowIsRefused)
{
    qvmclock::manual clock;
    reset_slow_enough();
    EXPECT_TRUE(slow_enough());
    clock.advance_ms(200);
    EXPECT_FALSE(slow_enough());
    clock.advance_ms(200);
    EXPECT_FALSE(slow_enough());   // refused presses do not move the window
    clock.advance_ms(600);         // 1 s after the first accepted press
    EXPECT_TRUE(slow_enough());
    clock.advance_ms(432 + 5);
    EXPECT_TRUE(slow_enough());
}

TEST(AutofitColumns, FitsVisibleColumnsToTheGridWidth)
{
    grid_metrics g;
    g.scroll_bar_width = 17;
    g.column_lines = true;

    // Nine visible columns on 300 pixels would be narrower than 40 each: nothing changes.
    g.grid_width = 300;
    const QList<int> nine(9, 30);
    EXPECT_EQ(autofit_widths(nine, QList<bool>(9, false), g), nine);

    // Columns that fill the available width exactly stay as they are: 3 x 100 + 3 lines + 17 = 320.
    g.grid_width = 320;
    EXPECT_EQ(autofit_widths({100, 100, 100}, {false, false, false}, g), (QList<int>{100, 100, 100}));

    // Wider grid: every visible column gains the same; the hidden one keeps its width.
    g.grid_width = 420;
    EXPECT_EQ(autofit_widths({100, 50, 100, 100}, {false, true, false, false}, g), (QList<int>{133, 50, 133, 133}));

    // Narrower grid: (303 - 284) / 3 = 6, plus 1 since 19 is no multiple of the four columns (hidden one counted).
    g.grid_width = 301;
    EXPECT_EQ(autofit_widths({100, 50, 100, 100}, {false, true, false, false}, g), (QList<int>{93, 50, 93, 93}));

    // An indicator column and a border take their part.
    g.grid_width = 320;
    g.indicator = true;
    g.single_border = 2;
    EXPECT_EQ(autofit_widths({100, 100, 100}, {false, false, false}, g), (QList<int>{95, 95, 95}));
    EXPECT_TRUE(autofit_widths({}, {}, g).isEmpty());
}

#include "desk/core/ticket_store.h"

#include <QTemporaryDir>

namespace {

desk::pending_ticket store_ticket(int station, int copies)
{
    desk::pending_ticket t;
    t.document = 41;
    t.station = station;
    t.title = QStringLiteral("Κουζίνα");
    t.printer = QStringLiteral("Kitchen");
    t.copies_left = copies;
    t.text.lines = QStringList{QStringLiteral("Πίτσα"), QStringLiteral("----")};
    t.rows = {QVariantMap{{QStringLiteral("description"), QStringLiteral("Πίτσα")}, {QStringLiteral("quantity"), QVariant()}}};
    t.header = QVariantMap{{QStringLiteral("date"), QDateTime(QDate(2026, 12, 17), QTime(9, 30))}};
    t.lines = {7, 8};
    return t;
}

// An entry the store cannot take out or rewrite after its copy printed (here made immutable) is not printed again
// by this desk every second: the failure is said, and ready() gives the ticket only the copies not yet printed.
TEST(TicketStore, APrintedTicketTheStoreCannotRecordIsNotPrintedAgain)
{
    QTemporaryDir dir;
    desk::ticket_store store(dir.filePath(QStringLiteral("pending")));
    const auto none_pending = [](const desk::pending_ticket&) { return true; };   // the claim committed
    const auto immutable = [](const QString& path, bool on) {
        return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
    };
    for (const int copies : {1, 3}) {
        SCOPED_TRACE(copies);
        std::vector<desk::pending_ticket> tickets{store_ticket(copies, copies)};
        store.write_claim(tickets)->confirm();
        std::vector<desk::pending_ticket> ready = store.ready(none_pending);
        ASSERT_EQ(ready.size(), 1u);
        const QString entry = QDir(store.folder()).filePath(ready.front().id + QStringLiteral(".ready"));
        if (!immutable(entry, true))
            GTEST_SKIP() << "chattr +i is not available here (needs root and a file system that keeps the flag)";
        ASSERT_TRUE(store.lock());
        EXPECT_THROW(store.printed_copy(ready.front()), std::runtime_error);
        store.unlock();
        const std::vector<desk::pending_ticket> again = store.ready(none_pending);
        if (copies == 1) {
            EXPECT_TRUE(again.empty());
        } else {
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again.front().copies_left, copies - 1);
        }
        // Once the store can be written again, the entry's last copy takes it away.
        ASSERT_TRUE(immutable(entry, false));
        if (copies == 1)
            continue;
        std::vector<desk::pending_ticket> rest = store.ready(none_pending);
        ASSERT_EQ(rest.size(), 1u);
        ASSERT_TRUE(store.lock());
        while (rest.front().copies_left > 0)
            store.printed_copy(rest.front());
        store.unlock();
        EXPECT_TRUE(store.ready(none_pending).empty());
    }
}

// The store's entries through a claim's life: locked while the claim runs, gone when it rolls back, ready when it
// committed, and settled by the ERP's lines when the writer is gone before its outcome was known.
// A claim whose entry cannot be made ready on disk says so, so the desk keeps the claim's record: the entry
// stays claimed, and a later look prints it by that record instead of taking it for a claim that never committed.
TEST(TicketStore, AClaimWhoseEntryCannotBeMadeReadySaysSo)
{
    QTemporaryDir dir;
    desk::ticket_store store(dir.filePath(QStringLiteral("pending")));
    const auto immutable = [](const QString& path, bool on) {
        return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
    };
    std::vector<desk::pending_ticket> tickets{store_ticket(1, 1)};
    std::unique_ptr<desk::ticket_store::claim> kept = store.write_claim(tickets);
    if (!immutable(store.folder(), true))
        GTEST_SKIP() << "chattr +i is not available here (needs root and a file system that keeps the flag)";
    EXPECT_FALSE(kept->confirm());
    ASSERT_TRUE(immutable(store.folder(), false));
    EXPECT_TRUE(QFile::exists(QDir(store.folder()).filePath(tickets.front().id + QStringLiteral(".claimed"))));
    const std::vector<desk::pending_ticket> ready = store.ready([](const desk::pending_ticket&) { return true; });
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready.front().id, tickets.front().id);

    std::vector<desk::pending_ticket> more{store_ticket(1, 1)};
    EXPECT_TRUE(store.write_claim(more)->confirm());
}

// A desk that ended after its claim's tickets were ready but before it removed the claim's record: the next
// desk of the folder hands that claim back once, so the record goes; the writer's own claims it removes itself.
TEST(TicketStore, AReadyEntryOfAnEarlierRunGivesItsClaimBackOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pending"));
    const auto committed = [](const desk::pending_ticket&) { return true; };
    {
        desk::ticket_store writer(folder);
        std::vector<desk::pending_ticket> tickets{store_ticket(1, 1), store_ticket(3, 1)};
        for (desk::pending_ticket& t : tickets)
            t.claim = QStringLiteral("c-earlier");
        ASSERT_TRUE(writer.write_claim(tickets)->confirm());
        EXPECT_EQ(writer.ready(committed).size(), 2u);
        EXPECT_TRUE(writer.take_settled_claims().isEmpty());
    }
    desk::ticket_store next(folder);
    EXPECT_EQ(next.ready(committed).size(), 2u);
    EXPECT_EQ(next.take_settled_claims(), QStringList{QStringLiteral("c-earlier")});
    EXPECT_EQ(next.ready(committed).size(), 2u);
    EXPECT_TRUE(next.take_settled_claims().isEmpty());
}

TEST(TicketStore, ClaimedEntriesAreSettledByTheirLinesOnceTheirWriterIsGone)
{
    QTemporaryDir dir;
    desk::ticket_store store(dir.filePath(QStringLiteral("pending")));
    desk::ticket_store other(store.folder());   // another desk of the folder
    int asked = 0;
    // The claim committed unless its lines are pending.
    const auto pending = [&](bool answer) {
        return [&asked, answer](const desk::pending_ticket& t) {
            ++asked;
            EXPECT_EQ(t.lines, (QList<qint64>{7, 8}));
            return !answer;
        };
    };
    {
        std::vector<desk::pending_ticket> tickets{store_ticket(1, 1)};
        auto claim = store.write_claim(tickets);
        EXPECT_EQ(store.count(), 1);
        EXPECT_TRUE(other.ready(pending(false)).empty());   // the claim still runs
        EXPECT_EQ(asked, 0);
    }
    EXPECT_EQ(store.count(), 0);   // rolled back

    struct row {
        const char* what;
        bool lines_pending;
        size_t ready;
    };
    for (const row& r : {row{"the claim did not commit", true, 0}, row{"the claim committed", false, 1}}) {
        SCOPED_TRACE(r.what);
        std::vector<desk::pending_ticket> tickets{store_ticket(2, 1)};
        store.write_claim(tickets)->leave();
        asked = 0;
        EXPECT_EQ(other.ready(pending(r.lines_pending)).size(), r.ready);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(store.count(), int(r.ready));
        EXPECT_EQ(other.ready(pending(true)).size(), r.ready);   // settled once
        EXPECT_EQ(asked, 1);
    }

    // A committed ticket of three copies: each copy printed is kept, the last one takes the entry away.
    std::vector<desk::pending_ticket> tickets{store_ticket(3, 3)};
    store.write_claim(tickets)->confirm();
    // Entries written within one millisecond may come in either order: look for the station's own.
    const auto of_station = [](std::vector<desk::pending_ticket>& v, int station) -> desk::pending_ticket& {
        const auto it = std::find_if(v.begin(), v.end(), [&](const desk::pending_ticket& p) { return p.station == station; });
        EXPECT_NE(it, v.end());
        return it == v.end() ? v.back() : *it;
    };
    std::vector<desk::pending_ticket> ready = other.ready(pending(true));
    ASSERT_EQ(ready.size(), 2u);
    desk::pending_ticket& t = of_station(ready, 3);
    EXPECT_EQ(t.station, 3);
    EXPECT_EQ(t.text.lines, store_ticket(3, 3).text.lines);
    EXPECT_EQ(t.header, store_ticket(3, 3).header);
    EXPECT_FALSE(t.rows.front().value(QStringLiteral("quantity")).isValid());
    ASSERT_TRUE(other.lock());
    EXPECT_FALSE(store.lock());   // one desk prints at a time
    other.printed_copy(t);
    std::vector<desk::pending_ticket> again = store.ready(pending(true));
    EXPECT_EQ(of_station(again, 3).copies_left, 2);
    other.printed_copy(t);
    other.printed_copy(t);
    other.unlock();
    EXPECT_EQ(store.ready(pending(true)).size(), 1u);
    EXPECT_EQ(store.count(), 1);
}

} // namespace

namespace {

// A claim that rolls back between another desk's opening of its entry and that desk's lock on it: the entry is
// gone, and the lines its claim did not take may have gone to a third desk since. The reader prints nothing of it.
TEST(TicketStore, AnEntryItsWriterRemovedWhileItWasReadIsNotPrinted)
{
    QTemporaryDir dir;
    desk::ticket_store store(dir.filePath(QStringLiteral("pending")));
    desk::ticket_store other(store.folder());
    std::vector<desk::pending_ticket> tickets{store_ticket(1, 1)};
    store.write_claim(tickets)->leave();
    const QString entry = store.folder() + QLatin1Char('/') + tickets.front().id + QStringLiteral(".claimed");
    ASSERT_TRUE(QFile::exists(entry));
    const std::vector<desk::pending_ticket> ready = other.ready([&](const desk::pending_ticket&) {
        QFile::remove(entry);   // the writer's rollback, which this reader's open came before
        return true;            // another desk has claimed the lines since: they read as printed
    });
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(store.count(), 0);
}

} // namespace
