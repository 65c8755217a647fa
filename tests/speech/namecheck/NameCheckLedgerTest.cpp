/*
 * Tests NameCheck's settings file, its failure Health tracker and the monthly usage ledger of
 * seconds, dollars, calls and cap refusals. Every test runs in UTC on a virtual clock set in
 * SetUp, so the month that reserve and read derive is fixed. Ledger changes go through reserve,
 * which reads the ledger, refuses and counts a call that would pass the cap or else adds it and
 * saves, and through release, which takes a reservation back off. Injected file failures are
 * one-shot and cleared in TearDown. The last tests show a process mutex and an advisory lock file
 * serialising ledger changes across threads and processes.
 */
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/NameCheck.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

using murmelo::NameCheck;
using Usage = NameCheck::Usage;
using F = murmelo::CloudSpeech::Failure;

class NameCheckLedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Month strings come from the local time zone, so TZ is pinned and tzset applies it before
        // any month is derived.
        setenv("TZ", "UTC", 1);
        tzset();
        // The fixed virtual time is why every expected ledger below carries the same month string.
        platform::Clock::useVirtual(1'804'154'400);  // 2027-03-04 10:00 UTC
    }
    // An injection that a test never consumed would otherwise fail the next test's file call.
    void TearDown() override { platform::Files::clearInjectedFailures(); }
    // ASSERT inside this void helper ends only the helper, so a caller goes on after a failed
    // write; the directory is made first so the write has somewhere to land.
    static void write(const std::string& text) {
        platform::Files::makeDirs(platform::Paths::murmeloDir());
        ASSERT_TRUE(platform::Files::atomicWrite(Usage::url(), text));
    }
};

// ---- settings ----

TEST_F(NameCheckLedgerTest, SettingsNeedBothKeysAndAreNeverRewrittenByReading) {
    // With no settings file, config answers a cap of 20 with checking enabled.
    EXPECT_EQ(NameCheck::config(), (NameCheck::Config{20, true}));
    // Reading the defaults does not create the file.
    EXPECT_FALSE(platform::Files::exists(NameCheck::configURL()));
    // A file missing either key, holding a wrong type (a string cap, 0 for the flag), not JSON or
    // not an object falls back to the defaults whole; extra keys are ignored and a fractional cap
    // is kept.
    const std::pair<const char*, NameCheck::Config> cases[] = {
        {R"({"enabled":false})", {20, true}},
        {R"({"monthlyCapUSD":5})", {20, true}},
        {R"({"monthlyCapUSD":"5","enabled":false})", {20, true}},
        {R"({"monthlyCapUSD":5,"enabled":0})", {20, true}},
        {"not json", {20, true}},
        {"[]", {20, true}},
        {R"({"monthlyCapUSD":5,"enabled":false})", {5, false}},
        {R"({"monthlyCapUSD":2.5,"enabled":true,"extra":1})", {2.5, true}},
    };
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    for (const auto& [text, want] : cases) {
        ASSERT_TRUE(platform::Files::atomicWrite(NameCheck::configURL(), text));
        EXPECT_EQ(NameCheck::config(), want) << text;
        // Bytes are compared, so a reader that normalised or repaired the file would fail here.
        EXPECT_EQ(platform::Files::read(NameCheck::configURL()), text) << "reading rewrote " << text;
    }
    NameCheck::save({7, false});
    EXPECT_EQ(NameCheck::config(), (NameCheck::Config{7, false}));
}

// ---- health on the virtual clock ----

TEST_F(NameCheckLedgerTest, HealthRestsPausesAndRecovers) {
    NameCheck::Health h;
    // Two opaque sign-in ids: some failures pause only the one that failed.
    const std::string a = "aaaaaaaaaaaa", b = "bbbbbbbbbbbb";
    const double t = platform::Clock::now();
    EXPECT_TRUE(h.good(t, a));

    struct Case {
        F failure;
        double after;
        bool goodForA, goodForB;
    };
    // Timeout, server, transport, offline and rate pause both sign-ins; the timeout pause ends at
    // exactly 180 s (179.9 is still paused). Quota and auth pause only sign-in a; auth lasts until
    // 21600 s. badRequest, rejected and unreadable pause nothing.
    const Case cases[] = {
        {F::timeout, 60, false, false}, {F::timeout, 179.9, false, false}, {F::timeout, 180, true, true},
        {F::timeout, 181, true, true},  {F::server, 60, false, false},     {F::transport, 60, false, false},
        {F::offline, 60, false, false}, {F::rate, 60, false, false},       {F::quota, 3600, false, true},
        {F::auth, 21599, false, true},  {F::auth, 21600, true, true},      {F::badRequest, 1, true, true},
        {F::rejected, 1, true, true},   {F::unreadable, 1, true, true},
    };
    for (const auto& c : cases) {
        // Each case starts from no recorded failure, so earlier pauses cannot leak into it.
        h.reset();
        platform::Clock::advance(1);
        const double now = platform::Clock::now();
        h.failed(c.failure, a, now);
        // good is asked at the failure time plus the offset, which puts the boundary cases exactly
        // on or just before the end of a pause.
        EXPECT_EQ(h.good(now + c.after, a), c.goodForA) << murmelo::rawValue(c.failure) << " +" << c.after;
        EXPECT_EQ(h.good(now + c.after, b), c.goodForB) << murmelo::rawValue(c.failure) << " +" << c.after;
    }

    // A pause of another sign-in replaces the first one.
    h.reset();
    const double now = platform::Clock::now();
    h.failed(F::quota, a, now);
    // Only one sign-in pause is held: b's auth failure replaces a's quota pause, so a is good
    // again one second later.
    h.failed(F::auth, b, now);
    EXPECT_TRUE(h.good(now + 1, a));
    EXPECT_FALSE(h.good(now + 1, b));

    h.reset();
    // Turning the path off makes good false even with no failure recorded; turning it back on
    // restores it.
    h.setPath(false);
    EXPECT_FALSE(h.good(now, a));
    h.setPath(true);
    EXPECT_TRUE(h.good(now, a));
}

// ---- the ledger ----

TEST_F(NameCheckLedgerTest, MissingReadsFreshAndAPastMonthReadsAsThisOne) {
    // A missing ledger reads as a zeroed ledger for the clock's month and reading does not create
    // it.
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 0, 0, 0, 0}));
    EXPECT_FALSE(platform::Files::exists(Usage::url()));
    // A ledger of an earlier month reads as a fresh one: the counts roll over on reading, not by a
    // write.
    write(R"({"month":"2027-02","seconds":10,"usd":1,"calls":3,"refusedForCap":2})");
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 0, 0, 0, 0}));
    ASSERT_TRUE((Usage{"2027-03", 90, 0.01, 2, 1}).save());
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 90, 0.01, 2, 1}));
    // The ledger is written readable and writable by its owner alone.
    EXPECT_EQ(platform::Files::mode(Usage::url()), 0600u);
}

// The cap is inclusive: usage plus the new cost may equal it. The reservation records the dollars,
// seconds and month it added, which release uses later.
TEST_F(NameCheckLedgerTest, AtTheCapPassesAndAboveIsRefusedAndCounted) {
    // 3600 s cost exactly 0.40 dollars.
    auto r = NameCheck::reserve(3600, 0.40);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (NameCheck::Reservation{0.40, 3600, "2027-03"}));
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 3600, 0.40, 1, 0}));

    // One second more passes the cap: nothing is added, but refusedForCap goes from 0 to 1.
    EXPECT_FALSE(NameCheck::reserve(1, 0.40));
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 3600, 0.40, 1, 1}));
    EXPECT_FALSE(NameCheck::reserve(9000, 1.0));
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 3600, 0.40, 1, 2}));
}

// Release takes off the reservation's seconds and dollars and one call.
TEST_F(NameCheckLedgerTest, ReleasesFloorAtZeroAndSkipAnotherMonth) {
    const auto r = NameCheck::reserve(900, 20);
    ASSERT_TRUE(r);
    NameCheck::release(*r);
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 0, 0, 0, 0}));
    NameCheck::release(*r);  // twice: nothing below zero
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 0, 0, 0, 0}));

    ASSERT_TRUE((Usage{"2027-03", 10, 0.001, 5, 3}).save());
    // Releasing 100 s and a dollar against 10 s and 0.001 floors both at zero; calls drop from 5
    // to 4 and refusals stay at 3.
    NameCheck::release({1.0, 100, "2027-03"});
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 0, 0, 4, 3}));

    const std::string before = *platform::Files::read(Usage::url());
    // A reservation of another month does not touch this month's file, down to its bytes.
    NameCheck::release({0.001, 10, "2027-02"});
    EXPECT_EQ(platform::Files::read(Usage::url()), before);
}

TEST_F(NameCheckLedgerTest, AReservationMadeLastMonthIsNotGivenBackThisMonth) {
    // The reservation is made while the clock is in the previous month, so it carries that month.
    platform::Clock::setWallTime(1'803'816'000);  // 2027-02-28 12:00 UTC
    const auto r = NameCheck::reserve(3600, 20);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->month, "2027-02");
    platform::Clock::setWallTime(1'804'154'400);  // 2027-03-04
    // The first reservation of the new month starts from a fresh ledger, as the old one is read as
    // empty.
    ASSERT_TRUE(NameCheck::reserve(3600, 20));
    // Releasing last month's reservation must not subtract from this month's 3600 s and 0.40
    // dollars.
    NameCheck::release(*r);
    EXPECT_EQ(Usage::read(), (Usage{"2027-03", 3600, 0.40, 1, 0}));
}

TEST_F(NameCheckLedgerTest, AnUnreadableLedgerBlocksAndStaysByteIdentical) {
    // Malformed JSON, a missing key, a fractional count, a non-string month, a count too large to
    // hold, and an empty file.
    const std::string cases[] = {
        "{not json",
        R"({"month":"2027-03","seconds":1,"usd":1,"calls":1})",
        R"({"month":"2027-03","seconds":1,"usd":1,"calls":1.5,"refusedForCap":0})",
        R"({"month":3,"seconds":1,"usd":1,"calls":1,"refusedForCap":0})",
        R"({"month":"2027-03","seconds":1,"usd":1,"calls":18446744073709551615,"refusedForCap":0})",
        "",
    };
    for (const auto& text : cases) {
        write(text);
        // An unreadable ledger is not treated as empty: read fails, reserve refuses and release
        // does nothing.
        EXPECT_FALSE(Usage::read()) << text;
        EXPECT_FALSE(NameCheck::reserve(1, 20)) << text;
        NameCheck::release({0.1, 1, "2027-03"});
        // Nothing rewrote the unreadable file, so it can still be inspected.
        EXPECT_EQ(platform::Files::read(Usage::url()), text);
    }
    // A file that exists but cannot be read.
    write(R"({"month":"2027-03","seconds":1,"usd":0,"calls":1,"refusedForCap":0})");
    // The injection covers one read, so it is set again before reserve, whose read consumes the
    // second.
    platform::Files::injectFailure(Usage::url(), platform::Files::Op::read, EACCES, 1);
    EXPECT_FALSE(Usage::read());
    platform::Files::injectFailure(Usage::url(), platform::Files::Op::read, EACCES, 1);
    EXPECT_FALSE(NameCheck::reserve(1, 20));
    // The refused reservation added no call, and the ledger reads normally once the injection is
    // spent.
    EXPECT_EQ(Usage::read()->calls, 1);
}

TEST_F(NameCheckLedgerTest, AFailedSaveRefusesTheCall) {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    // Failing the rename fails the atomic save, so the reservation is refused rather than made
    // without being recorded; the second call succeeds as the injection is used up.
    platform::Files::injectFailure(Usage::url(), platform::Files::Op::rename, EIO, 1);
    EXPECT_FALSE(NameCheck::reserve(60, 20));
    EXPECT_TRUE(NameCheck::reserve(60, 20));
}

TEST_F(NameCheckLedgerTest, ALockFileThatCannotOpenStillRunsTheChange) {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    // If the lock file cannot be opened, the change still runs under the process lock alone.
    platform::Files::injectFailure(Usage::lockURL(), platform::Files::Op::open, EACCES, 1);
    EXPECT_TRUE(NameCheck::reserve(60, 20));
    EXPECT_EQ(Usage::read()->calls, 1);
    // The process lock was let go.
    EXPECT_TRUE(NameCheck::usageLock().try_lock());
    NameCheck::usageLock().unlock();
}

TEST_F(NameCheckLedgerTest, TheLockFileIsOwnerOnly) {
    ASSERT_TRUE(NameCheck::reserve(60, 20));
    // The lock file is created readable and writable by its owner only.
    EXPECT_EQ(platform::Files::mode(Usage::lockURL()), 0600u);
}

TEST_F(NameCheckLedgerTest, AnotherProcessHoldingTheLockMakesTheChangeWait) {
    // The first reservation creates the lock file and leaves calls at 1.
    ASSERT_TRUE(NameCheck::reserve(60, 20));
    // ready tells the parent the child holds the lock; go tells the child to write.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process takes the advisory lock, then changes the ledger while holding it.
        const int fd = ::open(Usage::lockURL().c_str(), O_RDWR | O_CREAT, 0600);
        // Each failing step exits with its own code; _exit skips atexit handlers, so the child
        // does not run the parent's test teardown.
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
        char c = 'x';
        if (::write(ready[1], &c, 1) != 1) _exit(3);
        if (read(go[0], &c, 1) != 1) _exit(4);
        auto u = Usage::read();
        if (!u) _exit(5);
        u->calls += 100;
        // The child saves calls 101 while it still holds the lock.
        _exit(u->save() ? 0 : 6);
    }
    char c = 0;
    // From here the child holds the advisory lock.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_TRUE(NameCheck::reserve(60, 20));
        done = true;
    });
    // The reservation is blocked on the other process's lock: the process lock is held meanwhile.
    while (NameCheck::usageLock().try_lock()) {
        NameCheck::usageLock().unlock();
        std::this_thread::yield();
    }
    // The waiter cannot have finished while the child still holds the file lock.
    EXPECT_FALSE(done.load());
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 means the child read the ledger and saved its 101 calls.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    waiter.join();
    // The child's change was not overwritten: it ran first, the reservation read it and added to it.
    EXPECT_EQ(Usage::read()->calls, 102);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
