/*
 * Checks the monthly usage ledger for cloud transcription and the `charge` and `release` calls
 * that move it. A charge is checked against a dollar cap and then written both to the ledger and
 * to the credits file. A release takes dollars and seconds back but keeps the call counted. The
 * fixture forces UTC and a virtual clock, so "this month" is always the same month. It also
 * restores the caller's TZ afterwards. One test forks a process and starts threads to show that
 * concurrent charges are all counted.
 */
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechUsage.h"
#include "tests/support/StatCount.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace CS = murmelo::CloudSpeech;
using CS::Usage;

class CloudUsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TZ is saved and restored because `thisMonth` depends on the local zone; `tzset` makes
        // the change take effect at once.
        if (const char* tz = std::getenv("TZ")) savedZone_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        platform::Clock::useVirtual(1'804'154'400);  // 2027-03-04 10:00 UTC
    }
    void TearDown() override {
        // A purchase or charge on the credits announces itself on the main loop: heard within this case,
        // not by the next case's observers.
        platform::RunLoop::main().drainPosted();
        if (savedZone_) setenv("TZ", savedZone_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void write(const Usage& u) { ASSERT_TRUE(u.save()); }

private:
    std::optional<std::string> savedZone_;
};

TEST_F(CloudUsageTest, LoadingGivesThisMonthAndWritesNothing) {
    EXPECT_EQ(Usage::thisMonth(), "2027-03");
    // The `Usage` fields in order are month, seconds, usd, calls and refusedForCap; loading with
    // no file yields zeros for the current month.
    EXPECT_EQ(Usage::load(), (Usage{"2027-03", 0, 0, 0, 0}));
    EXPECT_FALSE(platform::Files::exists(Usage::url()));
    write({"2027-02", 100, 5, 7, 1});
    // A ledger from an earlier month loads as a fresh month, while the old file stays unchanged
    // until the next save.
    EXPECT_EQ(Usage::load(), (Usage{"2027-03", 0, 0, 0, 0})) << "last month rolls over";
    EXPECT_EQ(platform::Files::read(Usage::url())->find("2027-02") != std::string::npos, true) << "without a write";
    platform::Files::atomicWrite(Usage::url(), R"({"month":"2027-03","seconds":1,"usd":1,"calls":1})");
    // A ledger missing a field, or holding a non-integer count, loads as `fresh()` rather than
    // partly filled.
    EXPECT_EQ(Usage::load(), Usage::fresh()) << "missing refusedForCap";
    platform::Files::atomicWrite(Usage::url(), R"({"month":"2027-03","seconds":1,"usd":1,"calls":1.5,"refusedForCap":0})");
    EXPECT_EQ(Usage::load(), Usage::fresh()) << "calls not an integer";
}

TEST_F(CloudUsageTest, TheCapPassesATotalExactlyAtItAndKeepsBackOneAbove) {
    // 400 s of "gpt-transcribe" cost 0.03 dollars.
    const struct {
        const char* name;
        double spent;
        double cap;
        bool sent;
    } cases[] = {
        {"brings the month exactly to the cap", 9.97, 10, true},
        {"one cent over", 9.98, 10, false},
        {"cap zero", 0, 0, false},
        {"plenty left", 1, 10, true},
    };
    for (const auto& c : cases) {
        write({"2027-03", 10, c.spent, 3, 0});
        // A sent charge adds 400 s, the cost and one call; a refused one only raises
        // `refusedForCap` by one.
        const auto cost = CS::charge("gpt-transcribe", 400, c.cap);
        const auto u = Usage::load();
        EXPECT_EQ(cost.has_value(), c.sent) << c.name;
        if (c.sent) {
            EXPECT_NEAR(*cost, 0.03, 1e-12);
            EXPECT_EQ(u, (Usage{"2027-03", 410, c.spent + 0.03, 4, 0})) << c.name;
        } else {
            EXPECT_EQ(u, (Usage{"2027-03", 10, c.spent, 3, 1})) << c.name;
        }
    }
    EXPECT_EQ(murmelo::test::statCount("refine.cloud.capped"), 2);
}

TEST_F(CloudUsageTest, AChargeThatCannotBeWrittenKeepsTheTakeBack) {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    // A folder where the ledger file should be: every write fails.
    ASSERT_TRUE(platform::Files::makeDirs(Usage::url()));
    murmelo::CloudCredits::recordPurchase(10, 1'804'154'400);
    EXPECT_EQ(CS::charge("gpt-transcribe", 60, 10), std::nullopt);
    EXPECT_EQ(murmelo::CloudCredits::load(murmelo::CloudCredits::url()).spent, 0) << "nothing reached the credits";
    // A failed write is counted under the same `capped` stat as a take over the cap, and the
    // credits are left untouched.
    EXPECT_EQ(murmelo::test::statCount("refine.cloud.capped"), 1);
}

TEST_F(CloudUsageTest, CountsAlreadyAtTheLimitStayThere) {
    // A ledger holding the largest counts overflowed on the next charge or refusal (a fuzz seed).
    const int64_t most = INT64_MAX;
    write({"2027-03", 0, 0, most, most});
    // At INT64_MAX, `calls` stays there after a charge and `refusedForCap` stays there after a
    // refusal; neither wraps.
    EXPECT_TRUE(CS::charge("whisper-1", 60, 10).has_value());
    EXPECT_EQ(Usage::load().calls, most);
    EXPECT_EQ(CS::charge("whisper-1", 60, 0), std::nullopt);
    EXPECT_EQ(Usage::load().refusedForCap, most);
}

TEST_F(CloudUsageTest, ChargeAndReleaseMoveTheCreditsTooAndReleasesFloorAtZero) {
    murmelo::CloudCredits::recordPurchase(10, 1'804'154'400);
    const auto cost = CS::charge("whisper-1", 60, 10);
    ASSERT_TRUE(cost.has_value());
    // A whisper-1 minute costs 0.006, which the credits' `spent` shows right after the charge.
    EXPECT_NEAR(murmelo::CloudCredits::load(murmelo::CloudCredits::url()).spent, 0.006, 1e-12);
    CS::release(*cost, 60);
    // Releasing returns the seconds and dollars but leaves `calls` at 1.
    EXPECT_EQ(Usage::load(), (Usage{"2027-03", 0, 0, 1, 0})) << "the call still counts";
    EXPECT_NEAR(murmelo::CloudCredits::load(murmelo::CloudCredits::url()).spent, 0, 1e-12);
    // Releasing more than was charged floors seconds and dollars at zero instead of going
    // negative.
    CS::release(5, 500);
    EXPECT_EQ(Usage::load(), (Usage{"2027-03", 0, 0, 1, 0}));
}

TEST_F(CloudUsageTest, ThreadsAndAnotherProcessChargingAtOnceAllCount) {
    write(Usage::fresh());
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Forking before any thread starts gives the child a single-threaded copy; the child charges
    // 25 times and reports through its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ok = 0;
        for (int i = 0; i < kEach; ++i) ok += CS::charge("gpt-transcribe", 60, 1000).has_value();
        // `_exit` ends the child without running the test framework's exit handlers a second time.
        _exit(ok == kEach ? 0 : 1);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            // A cap of 1000 dollars is far above the 125 × 60 s × 0.000075 = 0.5625 these charges
            // add up to, so none is refused.
            for (int i = 0; i < kEach; ++i) CS::charge("gpt-transcribe", 60, 1000);
        });
    for (auto& t : threads) t.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto u = Usage::load();
    // Five charging parties of 25 each give 125 calls and 7500 seconds; anything less would mean a
    // charge was lost.
    EXPECT_EQ(u.calls, (kThreads + 1) * kEach);
    EXPECT_NEAR(u.seconds, (kThreads + 1) * kEach * 60.0, 1e-6);
}

}  // namespace
