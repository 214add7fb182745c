/*
 * A manual clock stands in for the process clock while it lives, and the tools' day count follows
 * it. A reentry guard lets only the outermost holder of a shared flag run, and it clears that flag
 * even when an exception leaves the scope.
 */
#include "common/qvmclock.h"
#include "common/qvmtools_text.h"
#include "common/reentry_guard.h"

#include <gtest/gtest.h>

TEST(Clock, ManualClockIsTheProcessClockForItsLifetime)
{
    const QDateTime start(QDate(2025, 2, 28), QTime(23, 59, 59));
    {
        qvmclock::manual clock(start);
        EXPECT_EQ(qvmclock::now(), start);
        // Adding 1500 ms to 23:59:59 on 28 February 2025 crosses midnight into 1 March, because
        // 2025 has no 29 February.
        clock.advance_ms(1500);
        EXPECT_EQ(qvmclock::today(), QDate(2025, 3, 1));
        // The tools' day count follows it too.
        EXPECT_DOUBLE_EQ(now_day_count(), to_day_count(start.addMSecs(1500)));
    }
    // Once the manual clock is destroyed, now() is back within five seconds of the wall clock.
    EXPECT_LT(qAbs(qvmclock::now().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(ReentryGuard, OnlyTheOuterRunEntersAndTheFlagIsClearedAfterAThrow)
{
    bool running = false;
    int inner_entered = 0;
    try {
        reentry_guard outer(running);
        ASSERT_TRUE(outer);
        {
            reentry_guard inner(running);
            inner_entered += inner ? 1 : 0;
        }
        EXPECT_TRUE(running);   // the inner guard did not clear the outer run's flag
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(inner_entered, 0);
    EXPECT_FALSE(running);
    reentry_guard again(running);
    EXPECT_TRUE(again);
}
