// The test support's other user: a child that is that user, with its groups and no others, whose answer and
// failure come back to the test.
#include "tests/support/other_user.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <grp.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

const kntest::Account clerk{47951, 47961, {47970}};

TEST(OtherUser, WorkRunsAsThatUserWithItsGroupsAndGivesItsAnswerBack)
{
    if (!kntest::can_switch_user())
        GTEST_SKIP() << "needs root to act as another user";
    const int code = kntest::as_user(clerk, [] {
        std::vector<gid_t> groups(size_t(::getgroups(0, nullptr)));
        ::getgroups(int(groups.size()), groups.data());
        std::sort(groups.begin(), groups.end());
        const bool ok = ::getuid() == 47951 && ::geteuid() == 47951 && ::getgid() == 47961 &&
                        groups == std::vector<gid_t>{47961, 47970};
        return ok ? 7 : 1;
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(kntest::as_user(clerk, []() -> int { throw std::runtime_error("no"); }), 98);
    // The test itself is still root.
    EXPECT_EQ(::geteuid(), 0u);
}

// The program is that user, and is killed when the test ends although taking the user cleared that.
TEST(OtherUser, ProgramRunsAsThatUserAndEndsWithTheTest)
{
    if (!kntest::can_switch_user())
        GTEST_SKIP() << "needs root to act as another user";
    QProcess p;
    kntest::start_as(p, clerk, QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import ctypes, os\n"
                                                           "sig = ctypes.c_int(0)\n"
                                                           "ctypes.CDLL(None).prctl(2, ctypes.byref(sig))\n"  // PR_GET_PDEATHSIG
                                                           "print(os.getuid(), os.getgid(), sorted(os.getgroups()), sig.value)")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("47951 47961 [47961, 47970] 9"));
}

} // namespace
