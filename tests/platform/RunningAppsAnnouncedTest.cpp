// Other application processes of the user, as the running-apps stand-in reads them: the announcement
// records and the process table's stat lines, including malformed ones.
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(RunningAppsAnnounced, RecordsNeedABundleLineAndAStartTime) {
    using platform::RunningApps;
    // An announcement record is two newline-ended lines: the bundle identifier, then the start
    // time kept as text.
    auto a = RunningApps::parseAnnounced("com.norvane.murmelo\n12345\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bundleIdentifier, std::optional<std::string>("com.norvane.murmelo"));
    EXPECT_EQ(a->started, "12345");
    // An empty first line still parses, giving a record whose identifier is absent rather than an
    // empty string.
    a = RunningApps::parseAnnounced("\n12345\n");  // no bundle identifier
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->bundleIdentifier);
    // Rejected: no text, a missing start line, an empty start line, and a start line without its
    // closing newline.
    for (const char* bad : {"", "com.norvane.murmelo", "com.norvane.murmelo\n", "com.norvane.murmelo\n\n", "x\n12"})
        EXPECT_FALSE(RunningApps::parseAnnounced(bad)) << bad;
}

TEST(RunningAppsAnnounced, StatLinesGiveTheStartTimeAndWhetherTheProcessEnded) {
    using platform::RunningApps;
    // Fields after the state letter, in the kernel's stat order; the 22nd field overall, 987654,
    // is the start time.
    const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 100";
    // The name itself contains ") ", so the fields only line up if the name ends at the last
    // closing parenthesis.
    auto f = RunningApps::parseProcessStat("42 (a name) with) S" + tail);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->started, "987654");
    EXPECT_FALSE(f->ended);
    // State Z marks the process as ended.
    f = RunningApps::parseProcessStat("42 (murmelo) Z" + tail);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->ended);
    // Rejected: empty text, a name without parentheses, and a line too short to reach the
    // start-time field.
    for (const std::string& bad : {std::string(""), std::string("42 murmelo S 1 2"), std::string("42 (murmelo) S 1 2 3")})
        EXPECT_FALSE(RunningApps::parseProcessStat(bad)) << bad;
}

TEST(RunningAppsAnnounced, AnotherAnnouncedProcessIsListedAndAStaleRecordIsSwept) {
    using platform::RunningApps;
    // The forked child announces itself and then waits for a signal, so only the parent runs the
    // checks.
    const pid_t child = fork();
    if (child == 0) {
        RunningApps::announceThisProcess();
        pause();
        _exit(0);
    }
    bool seen = false;
    // Polls for up to about five seconds, because the child's announcement lands independently of
    // the parent.
    for (int i = 0; i < 5000 && !seen; ++i) {
        for (const auto& app : RunningApps::list()) seen = seen || app.pid == child;
        if (!seen) usleep(1000);
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(RunningApps::terminate(child));
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        gone = RunningApps::isTerminated(child);
        if (!gone) usleep(1000);
    }
    EXPECT_TRUE(gone);
    // Its record stays behind (it was ended by a signal); the next listing drops it.
    for (const auto& app : RunningApps::list()) EXPECT_NE(app.pid, child);
}

}  // namespace
