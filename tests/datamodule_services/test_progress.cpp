// The progress window on real widgets: its estimate under a test clock, the bar and counter, the disabled
// windows, the cursor, the message pumping and the close box.
#include "datamodule/forms/pwp.h"
#include "tests/support/test_support.h"

#include "common/qvmclock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a manual clock fixed at 10:00 on 2025-03-01 and a fresh window; the clock only
// moves when a test calls advance_s, advance_ms or set, so every elapsed time in the estimates
// below is exact.
class ProgressWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is made before the window and outlives it, so the window never exists without
        // the manual clock installed.
        clock = std::make_unique<qvmclock::manual>(QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
        w = std::make_unique<Tpw>();
    }
    // The window is destroyed first, the screen cursor is put back to the arrow so a test that
    // leaves the wait cursor cannot affect the next one, and the clock goes last, in reverse order
    // of creation.
    void TearDown() override
    {
        w.reset();
        set_screen_cursor(Qt::ArrowCursor);
        clock.reset();
    }
    // Reads the counter line, "position / maximum", followed by two spaces and the remaining-time
    // text once an estimate exists.
    QString caption() const { return w->progress_caption->text(); }

    std::unique_ptr<qvmclock::manual> clock;
    std::unique_ptr<Tpw> w;
};

TEST(ProgressEstimate, RemainingTimeAndItsText)
{
    struct c {
        qint64 elapsed_ms;
        int position, maximum;
        const char* text;   // nullptr: no estimate
    };
    // The total is elapsed × maximum / position and the rest is that total minus elapsed. For
    // example, 30000 ms at 100 of 1000 gives 300000 ms in all and 270000 ms left, shown truncated
    // as 4 minutes. Below 60 s the text is in seconds, from 60 s it is in whole minutes, and a
    // zero maximum gives no estimate.
    for (const c& x : {c{30000, 50, 1000, nullptr},            // under a tenth of the way
                       c{30000, 99, 1000, nullptr},
                       c{30000, 100, 1000, "Απομένουν 4 λεπτά"},   // 270 s to go
                       c{90000, 900, 1000, "Απομένουν 10 δευτερόλεπτα"},
                       c{600000, 100, 1000, "Απομένουν 90 λεπτά"},  // 1 h 30 min
                       c{59000, 500, 1000, "Απομένουν 59 δευτερόλεπτα"},
                       c{60000, 500, 1000, "Απομένουν 1 λεπτά"},
                       c{5000, 1000, 1000, "Απομένουν 0 δευτερόλεπτα"},
                       c{5000, 0, 0, nullptr}}) {
        SCOPED_TRACE(x.position);
        const auto left = remaining_ms(x.elapsed_ms, x.position, x.maximum);
        if (!x.text) {
            EXPECT_FALSE(left.has_value());
            continue;
        }
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(time_left_text(*left), QString::fromUtf8(x.text));
    }
}

TEST_F(ProgressWindow, TheWorkedEstimatesAppearInTheCounter)
{
    w->progress_window("Εξαγωγή", pp_open, 1000, false);
    ASSERT_TRUE(w->isVisible());
    EXPECT_TRUE(w->pb->isVisible());
    EXPECT_EQ(caption(), "0 / 1000");
    EXPECT_EQ(w->main_label->text(), "Εξαγωγή");

    // At 10 s and 50 of 1000 the bar is under a tenth of the way, so there is no estimate yet and
    // the refresh timer stays off.
    clock->advance_s(10);
    w->progress_window({}, pp_progress, 50, false);
    EXPECT_EQ(caption(), "50 / 1000");
    EXPECT_TRUE(w->time_left().isEmpty());
    EXPECT_FALSE(w->refresh_Timer->isActive());

    clock->advance_s(20);   // 30 s in
    w->progress_window({}, pp_progress, 100, false);
    EXPECT_EQ(caption(), QString::fromUtf8("100 / 1000  Απομένουν 4 λεπτά"));
    // RemainingTime and TotalTime are kept as fractions of a day, so 86400 turns them into
    // seconds: 270 left of 300.
    EXPECT_NEAR(w->RemainingTime * 86400, 270, 1e-6);
    EXPECT_NEAR(w->TotalTime * 86400, 300, 1e-6);
    // The refresh timer starts only once a first estimate exists.
    EXPECT_TRUE(w->refresh_Timer->isActive());

    // Within 2 s of the last estimate it is not recomputed, however far the bar moves.
    clock->advance_ms(1999);
    // The counter follows the bar to 800 while the estimate text stays the one made at 30 s.
    w->progress_window({}, pp_progress, 800, false);
    EXPECT_EQ(caption(), QString::fromUtf8("800 / 1000  Απομένουν 4 λεπτά"));

    // Set from StartTime rather than advanced, so the elapsed time is exactly 90 s: 900 of 1000
    // gives 100 s in all and 10 s left.
    clock->set(w->StartTime.addSecs(90));
    w->progress_window({}, pp_progress, 900, false);
    EXPECT_EQ(caption(), QString::fromUtf8("900 / 1000  Απομένουν 10 δευτερόλεπτα"));

    // The refresh tick recomputes it without moving the bar.
    clock->advance_s(5);
    w->refresh_TimerTimer();
    EXPECT_EQ(w->pb->value(), 900);
    EXPECT_EQ(caption(), QString::fromUtf8("900 / 1000  Απομένουν 10 δευτερόλεπτα"));   // 95 s: 105.5 s total
    clock->advance_s(5);
    w->refresh_TimerTimer();
    // At 100 s the total is 100 × 1000 / 900 ≈ 111.1 s, so 11.1 s are left, truncated to 11.
    EXPECT_EQ(caption(), QString::fromUtf8("900 / 1000  Απομένουν 11 δευτερόλεπτα"));

    // Opening again starts anew: no estimate, new maximum.
    w->progress_window("Ξανά", pp_open, 10, false);
    // The counter restarts at zero against the new maximum of 10.
    EXPECT_EQ(caption(), "0 / 10");
    EXPECT_TRUE(w->time_left().isEmpty());
    EXPECT_FALSE(w->refresh_Timer->isActive());
}

// 600 s for 100 of 1000 projects 6000 s in all and 5400 s left, which stays in minutes (90) rather
// than being split into hours.
TEST_F(ProgressWindow, NinetyMinutesAreShownAsMinutes)
{
    w->progress_window("Μεγάλη δουλειά", pp_open, 1000, false);
    clock->advance_s(600);
    w->progress_window({}, pp_progress, 100, false);
    EXPECT_EQ(w->time_left(), QString::fromUtf8("Απομένουν 90 λεπτά"));
}

TEST_F(ProgressWindow, StepsWithoutACountAndPositionKeys)
{
    // No steps: the text alone.
    w->progress_window("Παρακαλώ περιμένετε", pp_open, 0, false);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->pb->isVisible());
    EXPECT_FALSE(w->progress_caption->isVisible());
    clock->advance_s(60);
    // A -1 with no maximum still changes nothing visible and gives no estimate.
    w->progress_window({}, pp_progress, -1, false);
    EXPECT_TRUE(w->time_left().isEmpty());
    EXPECT_FALSE(w->progress_caption->isVisible());

    // A negative count is taken as none.
    w->progress_window("x", pp_open, -5, false);
    EXPECT_FALSE(w->pb->isVisible());
    EXPECT_EQ(w->pb->maximum(), 0);

    w->progress_window("Βήματα", pp_open, 20, false);
    w->progress_window({}, pp_progress, 7, false);
    // A position of -1 steps the bar by one, while -2 leaves it where it is. -2 is used below only
    // to pass a new text.
    EXPECT_EQ(w->pb->value(), 7);
    w->progress_window({}, pp_progress, -1, false);
    EXPECT_EQ(w->pb->value(), 8);
    w->progress_window({}, pp_progress, -2, false);
    EXPECT_EQ(w->pb->value(), 8);
    EXPECT_EQ(caption(), "8 / 20");
    // A new text replaces the task's; an empty one keeps it.
    w->progress_window("Δεύτερο μέρος", pp_progress, -2, false);
    EXPECT_EQ(w->main_label->text(), "Δεύτερο μέρος");
    w->progress_window({}, pp_progress, -2, false);
    EXPECT_EQ(w->main_label->text(), "Δεύτερο μέρος");
}

TEST_F(ProgressWindow, TheCaptionIsTheTextWhenNoneIsGiven)
{
    w->setWindowTitle("Από τον τίτλο");
    // An empty text on opening takes the window title as the label and clears the title. The
    // second opening then finds an empty title, so the label becomes empty.
    w->progress_window({}, pp_open, 0, false);
    EXPECT_EQ(w->main_label->text(), "Από τον τίτλο");
    EXPECT_TRUE(w->windowTitle().isEmpty());
    w->progress_window({}, pp_open, 0, false);
    EXPECT_EQ(w->main_label->text(), "");
}

TEST_F(ProgressWindow, AHiddenWindowIgnoresProgress)
{
    w->progress_window("a", pp_open, 10, false);
    w->progress_window({}, pp_progress, 3, false);
    w->progress_window({}, pp_close, 0, false);
    ASSERT_FALSE(w->isVisible());
    const QString was = caption();
    w->progress_window("b", pp_progress, 5, false);
    EXPECT_FALSE(w->isVisible());
    // The close already filled the bar to its maximum of 10, and the later progress call leaves
    // bar, label and counter as they were.
    EXPECT_EQ(w->pb->value(), 10);
    EXPECT_EQ(w->main_label->text(), "a");
    EXPECT_EQ(caption(), was);
}

TEST_F(ProgressWindow, ClosingFillsTheBarRestoresTheCursorAndMarksTheHalfSecond)
{
    w->progress_window("a", pp_open, 10, false);
    EXPECT_EQ(screen_cursor(), Qt::WaitCursor);
    // Opening twice stacks no second hourglass.
    w->progress_window("a", pp_open, 10, false);
    w->progress_window({}, pp_progress, 4, false);
    // The bar was at 4 and the close fills it to 10. The arrow cursor and the empty override stack
    // show that the two openings pushed one wait cursor between them.
    w->progress_window({}, pp_close, 0, false);
    EXPECT_EQ(w->pb->value(), 10);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(screen_cursor(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w->dialog_closes->isActive());
    EXPECT_FALSE(w->refresh_Timer->isActive());
    // Its first tick switches it off.
    kntest::wait_until([&] { return !w->dialog_closes->isActive(); }, 10000, 10);
    EXPECT_FALSE(w->dialog_closes->isActive());
}

TEST_F(ProgressWindow, FocusedOpeningsDisableTheOtherWindowsOnceAndOneCloseEnablesThem)
{
    QWidget a, b, off;
    a.show();
    b.show();
    off.show();
    off.setEnabled(false);   // already disabled: not ours to enable
    QWidget hidden;          // not shown: not part of the set
    auto* gone = new QWidget;   // disabled with the others and closed before the task ends
    gone->show();

    // With the focused flag, opening disables the shown, enabled windows other than the progress
    // window itself and remembers them as one set.
    w->progress_window("x", pp_open, 0, true);
    EXPECT_FALSE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->windows_disabled());
    // The second opening finds b enabled again by someone else; it takes no new set.
    b.setEnabled(true);
    w->progress_window("y", pp_open, 0, true);
    EXPECT_TRUE(b.isEnabled());
    EXPECT_FALSE(gone->isEnabled());
    // The closing below then runs with one member of the remembered set already destroyed.
    delete gone;
    w->progress_window({}, pp_close, 0, false);
    EXPECT_TRUE(a.isEnabled());
    EXPECT_TRUE(b.isEnabled());
    // off was disabled before the task began, so it is not in the set and stays disabled. hidden
    // was never shown, so it was never touched.
    EXPECT_FALSE(off.isEnabled());
    EXPECT_TRUE(hidden.isEnabled());
    EXPECT_FALSE(w->windows_disabled());

    // Without focused_ nothing is disabled.
    w->progress_window("x", pp_open, 0, false);
    EXPECT_TRUE(a.isEnabled());
    w->progress_window({}, pp_close, 0, false);
}

TEST_F(ProgressWindow, MessagesArePumpedAtMostEveryTwoSeconds)
{
    w->progress_window("x", pp_open, 100, false);
    int ran = 0;
    // A queued call serves as a probe: it runs only when the window processes pending events.
    QMetaObject::invokeMethod(w.get(), [&] { ++ran; }, Qt::QueuedConnection);
    clock->advance_ms(1999);
    w->progress_window({}, pp_progress, -1, false);
    EXPECT_EQ(ran, 0);
    clock->advance_ms(1);
    w->progress_window({}, pp_progress, -1, false);
    // Exactly 2000 ms after opening the pending events are processed. 1500 ms after that pump they
    // are held back again.
    EXPECT_EQ(ran, 1);
    QMetaObject::invokeMethod(w.get(), [&] { ++ran; }, Qt::QueuedConnection);
    clock->advance_ms(1500);
    w->progress_window({}, pp_progress, -1, false);
    EXPECT_EQ(ran, 1);
    w->progress_window({}, pp_close, 0, false);
}

TEST_F(ProgressWindow, TheCloseBoxRequestsAStopWhenOneIsAccepted)
{
    w->progress_window("x", pp_open, 10, true);
    // Set after the opening, because opening clears the flag.
    w->break_loop_enable = true;
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->break_loop);
    EXPECT_FALSE(w->isVisible());
    // Opening clears both flags.
    w->progress_window("x", pp_open, 10, false);
    EXPECT_FALSE(w->break_loop_enable);
    EXPECT_FALSE(w->break_loop);
    w->progress_window({}, pp_close, 0, false);
}

TEST_F(ProgressWindow, TheCloseBoxEndsTheProgramWhenNoStopIsAccepted)
{
    // In the child process, closing without an accepted stop must end the program with code 0.
    // Reaching the fprintf and exit(3) would fail the check.
    EXPECT_EXIT(
        {
            w->progress_window("x", pp_open, 10, false);
            w->close();
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The global pw points to the first window built while it is null. A second window does not
// replace it, and pw is null again once both are destroyed.
TEST(ProgressGlobal, TheFirstWindowIsPw)
{
    EXPECT_EQ(pw, nullptr);
    {
        Tpw first;
        Tpw second;
        EXPECT_EQ(pw, &first);
        EXPECT_EQ(first.objectName(), "pw");
        EXPECT_EQ(first.size(), QSize(340, 100));
        EXPECT_EQ(first.progress_caption->font().pointSize(), first.font().pointSize() - 2);
        EXPECT_FALSE(first.pb->isVisible());
        // Before any opening the counter reads "0/0" with no spaces, unlike the "0 / N" written by
        // an opening.
        EXPECT_EQ(first.progress_caption->text(), "0/0");
    }
    EXPECT_EQ(pw, nullptr);
}

} // namespace
