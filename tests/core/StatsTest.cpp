/*
 * Exercises Stats, which counts named events into a JSON store whose writes go through a queue.
 * Stats::record takes an id with seconds and characters, and only ids in the fixed known list are
 * saved; waitForQueue must run before the file is read, because records are written later, not at
 * the call. Launches recognised as a harness from their arguments are pointed at a per-process
 * scratch file instead of the real one under the home folder. The tests also cover undecodable or
 * unreadable files, failed writes, the summary text, a one-time sweep of stray temporary files,
 * many threads, and saturation at the largest 64-bit integer.
 */
#include "core/Stats.h"

#include "core/IsoJson.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <thread>

using namespace murmelo;
namespace Files = platform::Files;
namespace Paths = platform::Paths;

namespace {
// Each test counts into a scratch file of its own and leaves the process as it found it.
class StatsTest : public testing::Test {
protected:
    void SetUp() override {
        file = Paths::join(Paths::temporaryDirectory(), "stats-under-test.json");
        // Every test writes to its own scratch path; resetting the sweep lets each test's first
        // save sweep as a fresh process would.
        Stats::setHarnessFile(file);
        Stats::resetSweepForTests();
    }
    void TearDown() override {
        // Queued writes must finish before the override is lifted, or they would go to the real
        // file.
        Stats::waitForQueue();
        Stats::setHarnessFile(std::nullopt);
    }
    // A missing or undecodable file loads as an empty store.
    Stats::Store load() {
        auto raw = Files::read(file);
        if (!raw) return {};
        return Stats::decode(*raw).value_or(Stats::Store{});
    }
    std::string file;
};
}  // namespace

TEST(StatsHarness, OnlyDoubleDashArgumentsAfterTheFirstMakeAHarness) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"}, false},
        {{"Murmelo", "-psn_0_123", "-NSDocumentRevisionsDebugMode", "YES"}, false},
        {{"--selftest"}, false},  // the first argument is never looked at
        {{}, false},
        {{"Murmelo", "--selftest"}, true},
        {{"Murmelo", "--recovery-render", "/tmp/x"}, true},
        {{"Murmelo", "x", "--"}, true},
    };
    // Only arguments after the first are examined, and one beginning with two dashes, even a bare
    // --, marks a harness; single-dash arguments such as -psn do not.
    for (const auto& [args, expected] : cases) EXPECT_EQ(Stats::isHarness(args), expected) << testing::PrintToString(args);
}

TEST(StatsHarness, IsolationNamesTheScratchFileForThisProcess) {
    // A normal launch sets no override and counts into .murmelo/stats.json in the home folder.
    Stats::isolateIfHarness({"Murmelo"});
    EXPECT_FALSE(Stats::harnessFile());
    EXPECT_EQ(Stats::currentFile(), Paths::join(Paths::home(), ".murmelo/stats.json"));
    Stats::isolateIfHarness({"Murmelo", "--stats"});
    ASSERT_TRUE(Stats::harnessFile());
    // The scratch name carries the process id, so harness processes running side by side never
    // share a file.
    EXPECT_EQ(*Stats::harnessFile(), Paths::join(Paths::temporaryDirectory(),
                                                 "murmelo-stats-harness-" + std::to_string(getpid()) + ".json"));
    // The scratch file does not exist yet, so the summary names it and shows zeros.
    EXPECT_TRUE(Stats::summary().rfind(*Stats::harnessFile() + "\n  minutes dictated: 0.0\n  characters delivered: 0\n", 0) == 0);
    Stats::setHarnessFile(std::nullopt);
}

TEST(StatsHarness, RealFolderIsCreatedOwnerOnly) {
    // Asking for the real path creates the app folder, with owner-only permissions.
    Stats::realFile();
    EXPECT_EQ(Files::mode(Paths::murmeloDir()), 0700u);
}

TEST(StatsKnown, HoldsTheFixedListExactly) {
    // The known list has exactly 223 ids, so adding or removing one must change this count.
    EXPECT_EQ(Stats::known().size(), 223u);
    for (const char* id : {"dictation.tooQuiet", "draft.canceled", "insert.held.newer-take", "refine.cloud.fellback",
                           "meeting.snapshotRemoved", "refine.cloud.err.badRequest", "solo.reclaimed", "dezaduza.zidor"})
        EXPECT_TRUE(Stats::known().count(id)) << id;
    // Membership is exact: a different case or spelling, the bare prefix, an empty string and a
    // trailing space all miss.
    for (const char* id : {"dictation.tooquiet", "draft.cancelled", "solo", "", "solo.reclaimed "})
        EXPECT_FALSE(Stats::known().count(id)) << id;
}

TEST_F(StatsTest, UnknownIdIsDroppedWithItsPayloadKnownIdCounts) {
    // The second argument adds to secondsDictated and the third to charactersDelivered; an unknown
    // id contributes neither, so its 999 characters are lost.
    Stats::record("this.is.not.a.known.event", 0, 999);
    Stats::record("dictation.completed", 1, 10);
    Stats::record("dictation.completed", 2.5, 5);
    Stats::waitForQueue();
    auto s = load();
    EXPECT_FALSE(s.counts.count("this.is.not.a.known.event"));
    EXPECT_EQ(s.counts["dictation.completed"], 2);
    // 10 + 5 characters and 1 + 2.5 seconds come from the two known records.
    EXPECT_EQ(s.charactersDelivered, 15);
    EXPECT_DOUBLE_EQ(s.secondsDictated, 3.5);
    // The first save of a new store stamps firstRun.
    EXPECT_TRUE(s.firstRun);
    // The saved store is readable by its owner only.
    EXPECT_EQ(Files::mode(file), 0600u);
}

TEST_F(StatsTest, OnlyUnknownIdsWriteNoFileAtAll) {
    Stats::record("nope", 5, 5);
    Stats::waitForQueue();
    // A queue holding only unknown ids never touches the disk.
    EXPECT_FALSE(Files::exists(file));
}

TEST_F(StatsTest, FileFormatIsSortedPrettyJsonWithIsoDates) {
    // A fixed virtual wall time makes every date in the file predictable.
    platform::Clock::useVirtual(1'800'000'000.0);
    Stats::record("hud.moved");
    Stats::record("dictation.started");
    Stats::waitForQueue();
    // Keys are sorted and indented two spaces, times are UTC ISO strings, and secondsDictated
    // keeps a decimal point even at zero.
    const std::string expected = R"({
  "charactersDelivered": 0,
  "counts": {
    "dictation.started": 1,
    "hud.moved": 1
  },
  "firstRun": "2027-01-15T08:00:00Z",
  "lastUsed": {
    "dictation.started": "2027-01-15T08:00:00Z",
    "hud.moved": "2027-01-15T08:00:00Z"
  },
  "secondsDictated": 0.0
})";
    EXPECT_EQ(Files::read(file), expected);
}

TEST_F(StatsTest, MissingFirstRunIsWrittenOnceWithTheEventTime) {
    platform::Clock::useVirtual(1'800'000'000.0);
    // A store without firstRun still decodes; the next record fills it with the event time and
    // leaves the other totals as they were.
    ASSERT_TRUE(Files::atomicWrite(
        file, R"({"counts":{"hud.moved":4},"lastUsed":{},"secondsDictated":60,"charactersDelivered":7})"));
    Stats::record("hud.moved");
    Stats::waitForQueue();
    auto s = load();
    EXPECT_EQ(s.counts["hud.moved"], 5);
    EXPECT_EQ(s.charactersDelivered, 7);
    ASSERT_TRUE(s.firstRun);
    EXPECT_EQ(*s.firstRun, 1'800'000'000.0);
    // After the clock moves 100 s on, firstRun stays put while lastUsed follows the newer event.
    platform::Clock::setWallTime(1'800'000'100.0);
    Stats::record("hud.moved");
    Stats::waitForQueue();
    EXPECT_EQ(*load().firstRun, 1'800'000'000.0);
    EXPECT_EQ(load().lastUsed["hud.moved"], 1'800'000'100.0);
}

// An undecodable file is kept aside before the fresh store replaces it.
TEST_F(StatsTest, UndecodableFileIsCopiedAsideThenReplaced) {
    // Each entry is broken differently: not JSON, charactersDelivered missing, a count that is a
    // string, and a lastUsed value that is not a date.
    const std::vector<std::string> bad = {
        "not json at all",
        R"({"counts":{},"lastUsed":{},"secondsDictated":0})",                                   // a key missing
        R"({"counts":{"a.b":"x"},"lastUsed":{},"secondsDictated":0,"charactersDelivered":0})",  // wrong kind
        R"({"counts":{},"lastUsed":{"a.b":"last week"},"secondsDictated":0,"charactersDelivered":0})",
    };
    for (const auto& content : bad) {
        // Aside copies from the previous round are removed so that each round can expect exactly
        // one.
        for (const auto& n : Files::list(Paths::parent(file)))
            if (n.find(".unreadable-") != std::string::npos) Files::remove(Paths::join(Paths::parent(file), n));
        ASSERT_TRUE(Files::atomicWrite(file, content));
        Stats::record("dictation.started");
        Stats::waitForQueue();
        auto s = load();
        // Nothing of the broken content is merged: the fresh store holds only the new event.
        EXPECT_EQ(s.counts.size(), 1u) << content;
        EXPECT_EQ(s.counts["dictation.started"], 1) << content;
        int aside = 0;
        for (const auto& n : Files::list(Paths::parent(file))) {
            // Aside copies are named after the stats file followed by .unreadable- and keep the
            // old bytes unchanged.
            if (n.rfind("stats-under-test.json.unreadable-", 0) != 0) continue;
            ++aside;
            EXPECT_EQ(Files::read(Paths::join(Paths::parent(file), n)), content);
        }
        EXPECT_EQ(aside, 1) << content;
    }
}

TEST_F(StatsTest, UndecodableFileIsNotReplacedWhenTheCopyAsideFails) {
    ASSERT_TRUE(Files::atomicWrite(file, "{broken"));
    // Renames onto an aside name fail with a full-disk error, so the broken file cannot be kept
    // aside.
    Files::injectFailure(file + ".unreadable-", Files::Op::rename, ENOSPC, 5);
    Stats::record("dictation.started");
    Stats::waitForQueue();
    // Without a copy aside, the broken file is left as it was and the event is not saved.
    EXPECT_EQ(Files::read(file), "{broken");
    // No partial aside copy is left behind either.
    for (const auto& n : Files::list(Paths::parent(file))) EXPECT_EQ(n.find(".unreadable-"), std::string::npos) << n;
}

TEST_F(StatsTest, FileThatCannotBeReadIsNeverWrittenOver) {
    ASSERT_TRUE(Files::atomicWrite(file, R"({"counts":{"hud.moved":9},"lastUsed":{},"secondsDictated":0,"charactersDelivered":0})"));
    const auto before = Files::read(file);
    // A failed read must not be taken as an empty store, or the saved counts would be written
    // over.
    Files::injectFailure(file, Files::Op::read, EIO, 1);
    Stats::record("dictation.started");
    Stats::waitForQueue();
    EXPECT_EQ(Files::read(file), before);
    Stats::record("dictation.started");  // readable again: counting goes on from the kept file
    Stats::waitForQueue();
    EXPECT_EQ(load().counts["hud.moved"], 9);
    // The first dictation.started was lost with the failed read; only the second is counted,
    // beside the kept 9.
    EXPECT_EQ(load().counts["dictation.started"], 1);
}

TEST_F(StatsTest, SummaryListsIdsSortedWithOneDecimalMinutes) {
    // 125 s is 2.08 minutes, printed as 2.1; ids follow in sorted order, one per indented line,
    // with no newline after the last.
    ASSERT_TRUE(Files::atomicWrite(file, R"({"counts":{"polish.offered":3,"dictation.completed":12},
        "lastUsed":{},"secondsDictated":125,"charactersDelivered":4096})"));
    EXPECT_EQ(Stats::summary(), file +
                                    "\n  minutes dictated: 2.1\n  characters delivered: 4096\n"
                                    "  dictation.completed: 12\n  polish.offered: 3");
    ASSERT_TRUE(Files::atomicWrite(file, "garbage"));
    // An undecodable file summarises as an empty store, whose text ends in a newline because no
    // ids follow.
    EXPECT_EQ(Stats::summary(), file + "\n  minutes dictated: 0.0\n  characters delivered: 0\n");
    EXPECT_EQ(Files::read(file), "garbage");  // reading writes nothing
}

TEST_F(StatsTest, FirstSaveSweepsOnlyHourOldStrays) {
    const std::string folder = Paths::parent(file);
    // Ages are set from the wall time: 3700 s is just past an hour, 600 s well within it.
    const double now = platform::Clock::now();
    const std::string old = Paths::join(folder, ".stats.json.OLD.tmp");
    const std::string recent = Paths::join(folder, ".stats.json.RECENT.tmp");
    // notes.tmp does not follow the stats temporary name, so its age does not matter.
    const std::string other = Paths::join(folder, "notes.tmp");
    for (const auto& p : {old, recent, other}) ASSERT_TRUE(Files::atomicWrite(p, "x"));
    Files::setModificationTime(old, now - 3700);
    Files::setModificationTime(recent, now - 600);
    Files::setModificationTime(other, now - 99999);
    Stats::record("dictation.started");
    Stats::waitForQueue();
    EXPECT_FALSE(Files::exists(old));
    EXPECT_TRUE(Files::exists(recent));
    EXPECT_TRUE(Files::exists(other));
    // Later saves of the same process do not sweep again.
    Files::setModificationTime(recent, now - 7200);
    Stats::record("dictation.started");
    Stats::waitForQueue();
    // The recent stray is now two hours old but survives, because the sweep runs only once per
    // process.
    EXPECT_TRUE(Files::exists(recent));
}

TEST_F(StatsTest, FailedWriteLosesOnlyThatEvent) {
    Stats::record("dictation.started");
    Stats::waitForQueue();
    // The one rename of the next save fails, so that save is lost.
    Files::injectFailure(file, Files::Op::rename, ENOSPC, 1);
    Stats::record("dictation.started");
    Stats::waitForQueue();
    EXPECT_EQ(load().counts["dictation.started"], 1);
    Stats::record("dictation.started");
    Stats::waitForQueue();
    // Counting resumes from the last saved store, not the lost one: 1 + 1 = 2.
    EXPECT_EQ(load().counts["dictation.started"], 2);
}

TEST(StatsSelftest, PassesAndLeavesTheRealFileAlone) {
    Stats::isolateIfHarness({"murmelo", "--selftest"});  // as the entry point does
    testing::internal::CaptureStdout();
    const bool ok = Stats::selftest({"murmelo", "--selftest"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS stats: unknown id dropped with its payload, known id recorded, harness kept off the real counters"),
              std::string::npos);
    // The real counters file under the home folder is never created.
    EXPECT_FALSE(Files::exists(Paths::join(Paths::home(), ".murmelo/stats.json")));
    ASSERT_TRUE(Stats::harnessFile());
    EXPECT_FALSE(Files::exists(*Stats::harnessFile()));  // its scratch file is gone
    // The override is still set after the selftest, so it is cleared here to keep it out of later
    // tests.
    Stats::setHarnessFile(std::nullopt);
}

TEST(StatsSelftest, CatchesAHarnessTheEntryPointDidNotIsolate) {
    testing::internal::CaptureStdout();
    // No isolation was done first, so the selftest is run as an unwired harness.
    const bool ok = Stats::selftest({"murmelo", "--selftest"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL stats/harness-wired: the entry point did not isolate this harness process"), std::string::npos);
    EXPECT_NE(out.find("FAIL stats\n"), std::string::npos);
    // A failing run does not set the override itself.
    EXPECT_FALSE(Stats::harnessFile());
}

TEST(StatsSummary, NamedFileIsReportedEvenWhileIsolated) {
    const std::string real = Stats::realFile();
    ASSERT_TRUE(Files::atomicWrite(real, R"({"counts":{"dictation.completed":2},"lastUsed":{},"secondsDictated":30,"charactersDelivered":80})"));
    Stats::isolateIfHarness({"Murmelo", "--stats"});
    // An explicit path is summarised even while isolation is on: 30 s shows as 0.5 minutes.
    EXPECT_EQ(Stats::summary(real), real + "\n  minutes dictated: 0.5\n  characters delivered: 80\n  dictation.completed: 2");
    // Without a path, the summary reports the scratch file.
    EXPECT_NE(Stats::summary().find("murmelo-stats-harness-"), std::string::npos);
    Stats::setHarnessFile(std::nullopt);
}

TEST(StatsSelftest, BareLaunchIsolatesItselfQuietly) {
    testing::internal::CaptureStdout();
    // With no harness argument the selftest does its own isolation, skips the wiring check and
    // removes the override again.
    const bool ok = Stats::selftest({"murmelo"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out.find("harness-wired"), std::string::npos);
    EXPECT_FALSE(Files::exists(Paths::join(Paths::home(), ".murmelo/stats.json")));
    EXPECT_FALSE(Stats::harnessFile());
}

TEST_F(StatsTest, EventsFromManyThreadsAreAllCounted) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Odd i records hud.moved and even i dictation.completed, so each thread adds 10 of
            // each.
            for (int i = 0; i < 20; ++i) Stats::record(i % 2 ? "hud.moved" : "dictation.completed", 0.5, 2);
        });
    for (auto& t : threads) t.join();
    Stats::waitForQueue();
    auto s = load();
    // 4 threads × 10 gives 40 for each id; both ids carry payload, so 80 records give 160
    // characters and 40 seconds.
    EXPECT_EQ(s.counts["hud.moved"], 40);
    EXPECT_EQ(s.counts["dictation.completed"], 40);
    EXPECT_EQ(s.charactersDelivered, 160);
    EXPECT_DOUBLE_EQ(s.secondsDictated, 40.0);
}

// Stored values near the largest integer: a record holds the counts there instead of wrapping, and
// the summary prints an enormous number of seconds as a number.
TEST_F(StatsTest, CountsNearTheLargestIntegerSaturate) {
    // The stored count and characters start at the largest int64, and secondsDictated at 1e300.
    const std::string big = std::to_string(std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(Files::atomicWrite(file, "{\"counts\":{\"dictation.completed\":" + big + "},\"lastUsed\":{},"
                                          "\"secondsDictated\":1e300,\"charactersDelivered\":" + big + "}"));
    Stats::record("dictation.completed", 2, 5);
    Stats::waitForQueue();
    const auto s = load();
    // Adding 1 to the count and 5 to the characters holds at the maximum instead of wrapping
    // negative.
    EXPECT_EQ(s.counts.at("dictation.completed"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(s.charactersDelivered, std::numeric_limits<int64_t>::max());
    const std::string summary = Stats::summary(file);
    const auto at = summary.find("minutes dictated: ");
    ASSERT_NE(at, std::string::npos);
    // 18 is the length of the label, so this takes the figure up to the end of its line.
    const std::string minutes = summary.substr(at + 18, summary.find('\n', at) - at - 18);
    // 1e300 s is about 1.7e298 minutes, so a plain decimal rendering needs well over 290 digits
    // and ends in .0.
    EXPECT_GT(minutes.size(), 290u);
    EXPECT_EQ(minutes.find_first_not_of("0123456789."), std::string::npos) << minutes;
    EXPECT_EQ(minutes.substr(minutes.size() - 2), ".0");
}

// Numbers this app never writes (negative, beyond a 64-bit integer) make the file undecodable, as
// any other broken value does.
TEST(StatsDecode, OutOfRangeNumbersAreUndecodable) {
    // None of these texts has firstRun, which decode allows, so only the number under test
    // decides.
    const std::string tail = ",\"lastUsed\":{}}";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"negative count", "{\"counts\":{\"a\":-1},\"secondsDictated\":0,\"charactersDelivered\":0" + tail},
        {"count past int64", "{\"counts\":{\"a\":9223372036854775808},\"secondsDictated\":0,\"charactersDelivered\":0" + tail},
        {"negative characters", "{\"counts\":{},\"secondsDictated\":0,\"charactersDelivered\":-5" + tail},
        {"characters past int64", "{\"counts\":{},\"secondsDictated\":0,\"charactersDelivered\":18446744073709551615" + tail},
        {"negative seconds", "{\"counts\":{},\"secondsDictated\":-1,\"charactersDelivered\":0" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(Stats::decode(c.text), std::nullopt) << c.what;
    // The largest int64 itself is still accepted.
    EXPECT_TRUE(Stats::decode("{\"counts\":{\"a\":9223372036854775807},\"secondsDictated\":0,\"charactersDelivered\":0" + tail));
}
