/*
 * Tests DictationTiming, a per-dictation record that appends one line of part times, level
 * percentiles, tags and outcome to a log. A marked record also keeps a line in an open-marks file
 * for as long as its take runs. They also test LevelStats, which gathers audio levels for the
 * record to take when it writes. Writes are queued, so each test calls flush() before reading
 * either file. closeLeftOpen turns marks left behind by a crash into crash rows, and selftest
 * checks each replaceable rule in rules() against a decoy that breaks it.
 */
#include "session/DictationTiming.h"

#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "session/LevelStats.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

using murmelo::DictationOutcome;
using murmelo::DictationTiming;
using murmelo::LevelStats;
namespace F = platform::Files;

namespace {

// Splits on line feeds and drops empty lines, so a trailing line feed or blank line never adds to
// a count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

class Timing : public ::testing::Test {
protected:
    // The virtual clock makes advance() set exact durations. The folder must exist, because a
    // missing folder makes every write quiet.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
        LevelStats::clear();
    }
    // Flushing first lands this test's queued writes before the next SetUp. The rules are restored
    // because the self-test case replaces them.
    void TearDown() override {
        DictationTiming::flush();
        LevelStats::clear();
        DictationTiming::rules() = DictationTiming::standardRules();
    }
    // A missing file reads as empty text.
    static std::string logText() { return F::read(DictationTiming::logPath()).value_or(""); }
    static std::string openText() { return F::read(DictationTiming::openPath()).value_or(""); }
};

TEST_F(Timing, LineHoldsPartsLevelsTotalTagsOutcomeAndSourceInOrder) {
    const double keyUp = platform::Clock::now();
    DictationTiming t(true, 4242, keyUp);
    platform::Clock::advance(0.25);
    t.mark("context");
    platform::Clock::advance(0.125);
    t.mark("format");
    t.note("first_at", 0.5);
    t.tag("app", "com.apple.TextEdit");
    t.tag("cleanup", "not-needed");
    // Ten levels from 0.0 to 0.9, taken by write(), give p10=0.1, p50=0.5 and p90=0.9, and leave
    // LevelStats empty.
    for (int i = 0; i < 10; ++i) LevelStats::add(static_cast<float>(i) / 10.0f);
    platform::Clock::advance(1.0);
    // The wrongField outcome is written as wrong-field.
    t.write(12, std::string("file"), DictationOutcome::wrongField);
    DictationTiming::flush();
    EXPECT_EQ(t.frontAtKeyUp(), 4242);
    const std::string expected = murmelo::IsoJson::formatDate(keyUp + 1.375) +
                                 " context=0.250 format=0.125 first_at=0.500 level_p10=0.100 level_p50=0.500"
                                 " level_p90=0.900 total=1.375 chars=12 app=com.apple.TextEdit cleanup=not-needed"
                                 " outcome=wrong-field source=file\n";
    EXPECT_EQ(logText(), expected);
    EXPECT_EQ(LevelStats::count(), 0u);
}

// Each marked record adds an "id key-up-date" line. Writing one removes only its own line, and
// discarding the last removes the file instead of leaving it empty. Both files are mode 0600.
TEST_F(Timing, OpenMarkLivesWhileTheTakeRunsAndFilesAreOwnerOnly) {
    const double keyUp = platform::Clock::now();
    DictationTiming a(true, std::nullopt, keyUp);
    DictationTiming b(true, std::nullopt, keyUp + 1);
    DictationTiming::flush();
    EXPECT_EQ(openText(), a.id() + " " + murmelo::IsoJson::formatDate(keyUp) + "\n" + b.id() + " " +
                              murmelo::IsoJson::formatDate(keyUp + 1) + "\n");
    EXPECT_EQ(F::mode(DictationTiming::openPath()), 0600u);
    a.write(3);
    DictationTiming::flush();
    EXPECT_EQ(openText(), b.id() + " " + murmelo::IsoJson::formatDate(keyUp + 1) + "\n");
    EXPECT_EQ(F::mode(DictationTiming::logPath()), 0600u);
    // A discard writes no log line, so the log keeps only a's row.
    b.discard();
    DictationTiming::flush();
    EXPECT_FALSE(F::exists(DictationTiming::openPath()));
    EXPECT_EQ(lines(logText()).size(), 1u);
}

// Once a record is written or discarded, later write or discard calls do nothing. The first take
// logs chars=1 only, and the second, discarded first, logs nothing.
TEST_F(Timing, ClosedRecordsWriteNothingMore) {
    {
        DictationTiming t(true, std::nullopt, platform::Clock::now());
        t.write(1);
        t.write(2);
        t.discard();
    }
    {
        DictationTiming t(true, std::nullopt, platform::Clock::now());
        t.discard();
        t.write(5);
    }
    DictationTiming::flush();
    const auto got = lines(logText());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("chars=1"), std::string::npos);
    EXPECT_FALSE(F::exists(DictationTiming::openPath()));
}

// A mark line left by someone else must survive takes that are not marked.
TEST_F(Timing, UnmarkedRecordNeverTouchesTheMarksFile) {
    F::atomicWrite(DictationTiming::openPath(), "zz 2026-12-02T15:00:00Z\n", 0600);
    {
        DictationTiming t(false, std::nullopt, platform::Clock::now());
        t.discard();
    }
    {
        DictationTiming t(false, std::nullopt, platform::Clock::now());
        t.write(4);
    }
    { DictationTiming released(false, std::nullopt, platform::Clock::now()); }
    DictationTiming::flush();
    EXPECT_EQ(openText(), "zz 2026-12-02T15:00:00Z\n");
    EXPECT_EQ(lines(logText()).size(), 1u);  // only the written one; an unmarked release is silent
}

// A marked record destroyed while still open logs its parts and tags with chars=0 and
// closed_by=deinit. The total of 2.000 comes from the advance, and its mark goes.
TEST_F(Timing, ReleasedWhileOpenWritesTheReleaseLine) {
    {
        DictationTiming t(true, std::nullopt, platform::Clock::now());
        t.mark("context");
        t.tag("app", "x");
        platform::Clock::advance(2);
    }
    DictationTiming::flush();
    const auto got = lines(logText());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ends_with(" total=2.000 chars=0 app=x closed_by=deinit")) << got[0];
    EXPECT_FALSE(F::exists(DictationTiming::openPath()));
}

// cleanTagValue keeps letters (any script), digits and the signs . - _ +, and drops spaces,
// control characters and signs such as ; = : and !. It caps at 80 characters, counting a letter
// with a combining mark as one: 81 such pairs become 80.
TEST_F(Timing, TagValuesAndTheSourceAreCleaned) {
    struct Case {
        std::string in, out;
    };
    const std::string e_acute = "e\xCC\x81";  // e + combining acute: one character
    const std::vector<Case> cases = {
        {"two words; drop table", "twowordsdroptable"},
        {"com.apple.TextEdit", "com.apple.TextEdit"},
        {"run-on_2", "run-on_2"},
        {"run-on+filler", "run-on+filler"},
        {" ;=\n\t!", ""},
        {"a b\n2026-01-01T00:00:00Z x=1 outcome=typed", "ab2026-01-01T000000Zx1outcometyped"},
        {"\xff\xfe" "ab\xc3", "ab"},
        {std::string(100, 'a'), std::string(80, 'a')},
        {[&] { std::string s; for (int i = 0; i < 81; ++i) s += e_acute; return s; }(),
         [&] { std::string s; for (int i = 0; i < 80; ++i) s += e_acute; return s; }()},
        {"Zoë 東京 ٣", "Zoë東京٣"},
    };
    for (const auto& c : cases) EXPECT_EQ(DictationTiming::cleanTagValue(c.in), c.out) << c.in;

    DictationTiming t(true, std::nullopt, platform::Clock::now());
    // The source is cleaned the same way, so an embedded line feed and fake fields can neither
    // start a new line nor forge an outcome.
    t.write(1, std::string("x\n2026-01-01T00:00:00Z total=1.000 chars=9 outcome=typed"), DictationOutcome::none);
    DictationTiming::flush();
    const auto got = lines(logText());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ends_with(" outcome=none source=x2026-01-01T000000Ztotal1.000chars9outcometyped")) << got[0];
}

// Worked trace from key-up: request start at 0.05 gives sent=0.050, upload=0.10-0.05=0.050,
// wait=0.20-0.10=0.100, and the answer at 0.25 gives studio_at=0.250. svc_ms 120 becomes
// svc=0.120, load 41.7 is written as 41, load_age 1.25 as 1.2, and the protocol's slash becomes a
// hyphen.
TEST_F(Timing, TheLineCarriesTheHearingTracesClocksAndTags) {
    const double keyUp = platform::Clock::now();
    DictationTiming t(false, std::nullopt, keyUp);
    // A null trace is ignored and adds neither parts nor tags.
    t.add(nullptr);
    EXPECT_TRUE(t.parts().empty());
    EXPECT_TRUE(t.tags().empty());

    auto trace = std::make_shared<murmelo::HearTrace>();
    platform::HttpTaskMetrics metrics;
    platform::HttpTransactionMetrics m;
    m.requestStart = keyUp + 0.05;
    m.requestEnd = keyUp + 0.1;
    m.responseStart = keyUp + 0.2;
    m.reusedConnection = true;
    m.networkProtocolName = "http/1.1";
    metrics.transactions.push_back(m);
    trace->didFinishCollecting(metrics);
    trace->retried();
    trace->answered(422, R"({"refused":"two hearers empty!","svc_ms":120,"load":41.7,"load_age":1.25,"hearer":"whisper"})",
                    "tunnel", keyUp + 0.25);
    t.add(trace);
    t.write(3);
    DictationTiming::flush();
    const auto got = lines(logText());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(" sent=0.050 upload=0.050 wait=0.100 studio_at=0.250 svc=0.120 total="), std::string::npos)
        << got[0];
    EXPECT_NE(got[0].find(" route=tunnel reused=1 proto=http-1.1 retries=1 hearer=whisper refused=twohearersempty"
                          " load=41 load_age=1.2"),
              std::string::npos)
        << got[0];
}

// Four levels are too few to give percentiles, and take() still empties the store. Five unsorted
// levels 1..5 give p10=1, p50=3 and p90=5.
TEST(LevelStatsTest, PercentilesCapAndEmptying) {
    LevelStats::clear();
    for (float v : {0.1f, 0.2f, 0.3f, 0.4f}) LevelStats::add(v);
    EXPECT_FALSE(LevelStats::take());
    EXPECT_EQ(LevelStats::count(), 0u);

    for (float v : {5.f, 1.f, 3.f, 2.f, 4.f}) LevelStats::add(v);
    auto p = LevelStats::take();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->p10, 1.0);
    EXPECT_EQ(p->p50, 3.0);
    EXPECT_EQ(p->p90, 5.0);

    for (int i = 9; i >= 0; --i) LevelStats::add(static_cast<float>(i));
    // The NaN must not shift the percentiles of the ten levels 0..9.
    LevelStats::add(std::numeric_limits<float>::quiet_NaN());
    p = LevelStats::take();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->p10, 1.0);
    EXPECT_EQ(p->p50, 5.0);
    EXPECT_EQ(p->p90, 9.0);

    // Filling to cap and adding once more leaves count at cap, so the extra level is dropped.
    for (size_t i = 0; i < LevelStats::cap; ++i) LevelStats::add(0.5f);
    LevelStats::add(100.f);  // the 20,001st is dropped
    EXPECT_EQ(LevelStats::count(), LevelStats::cap);
    EXPECT_EQ(LevelStats::take()->p90, 0.5);
}

// discard() clears the levels gathered so far. Had it not, the 0.9 levels would make the kept
// take's p90 0.900.
TEST_F(Timing, DiscardForgetsTheTakesLevels) {
    for (int i = 0; i < 10; ++i) LevelStats::add(0.9f);
    DictationTiming dropped(true, std::nullopt, platform::Clock::now());
    dropped.discard();
    for (int i = 0; i < 10; ++i) LevelStats::add(0.1f);
    DictationTiming kept(true, std::nullopt, platform::Clock::now());
    kept.write(1);
    DictationTiming::flush();
    EXPECT_NE(logText().find("level_p90=0.100"), std::string::npos) << logText();
}

// Each case puts a known log line and a marks text in place, runs crash repair, and checks the
// rows appended and whether the marks file remains. A line whose last word is a date becomes one
// crash row keyed by that word as written. Blank lines and lines ending in a non-date are skipped.
// The invalid-utf8 case writes no row and keeps the file.
TEST_F(Timing, CrashRepairOfDamagedMarks) {
    struct Case {
        const char* name;
        std::string marks;
        std::vector<std::string> crashLines;  // key-up words, in order
        bool marksStay;
    };
    const std::vector<Case> cases = {
        {"two-marks", "a1 2026-12-02T15:00:00Z\nb2 2026-12-02T15:00:01Z\n",
         {"2026-12-02T15:00:00Z", "2026-12-02T15:00:01Z"}, false},
        {"blank-lines", "\n\na1 2026-12-02T15:00:00Z\n\n   \n", {"2026-12-02T15:00:00Z"}, false},
        {"last-word-not-a-date", "a1 2026-12-02T15:00:00Z\nb2 yesterday\nnot a date\n", {"2026-12-02T15:00:00Z"},
         false},
        {"more-words-use-the-last", "a1 extra  2026-12-02T16:00:00+01:00\n", {"2026-12-02T16:00:00+01:00"}, false},
        {"no-final-line-feed", "a1 2026-12-02T15:00:00Z", {"2026-12-02T15:00:00Z"}, false},
        {"invalid-utf8", "a1 2026-12-02T15:00:00Z\n\xff\xfe 2026-12-02T15:00:01Z\n", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        F::atomicWrite(DictationTiming::logPath(), "kept line\n", 0600);
        F::atomicWrite(DictationTiming::openPath(), c.marks, 0600);
        DictationTiming::closeLeftOpen();
        std::string expected = "kept line\n";
        for (const auto& w : c.crashLines) expected += w + " total=5.000 chars=0 outcome=none closed_by=crash\n";
        EXPECT_EQ(logText(), expected);
        EXPECT_EQ(F::exists(DictationTiming::openPath()), c.marksStay);
    }
    // The damaged file is rewritten afresh by the next mark.
    DictationTiming t(true, std::nullopt, platform::Clock::now());
    // The new mark replaces the damaged file entirely, leaving only its own line.
    DictationTiming::flush();
    EXPECT_EQ(openText(), t.id() + " " + murmelo::IsoJson::formatDate(t.keyUp()) + "\n");
}

// With the folder gone, crash repair and a marked take that writes both fail quietly, and neither
// creates the folder again.
TEST_F(Timing, MissingFolderLosesNothingAndCreatesNothing) {
    F::removeTree(platform::Paths::murmeloDir());
    DictationTiming::closeLeftOpen();
    {
        DictationTiming t(true, std::nullopt, platform::Clock::now());
        t.write(3);
    }
    DictationTiming::flush();
    EXPECT_FALSE(F::exists(platform::Paths::murmeloDir()));
}

// The injected open failure on the log must not lead to a rewrite that would replace the earlier
// line.
TEST_F(Timing, FailedOpenNeverRewritesTheLog) {
    F::atomicWrite(DictationTiming::logPath(), "earlier\n", 0600);
    F::injectFailure(DictationTiming::logPath(), F::Op::open, EACCES, 1);
    DictationTiming t(false, std::nullopt, platform::Clock::now());
    t.write(3);
    DictationTiming::flush();
    F::clearInjectedFailures();
    EXPECT_EQ(logText(), "earlier\n");
}

// Each named check of the self-test must fail when its rule is put back wrong.
TEST_F(Timing, SelftestPassesAndEachDecoyCatchesItsBrokenRule) {
    // Runs the self-test with stdout captured and returns its pass flag together with the printed
    // text.
    auto run = [] {
        testing::internal::CaptureStdout();
        const bool ok = DictationTiming::selftest();
        return std::make_pair(ok, testing::internal::GetCapturedStdout());
    };
    // The standard rules must pass and print exactly one PASS line.
    auto [ok, out] = run();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "PASS timing: a dictation cut off by a crash is a failed row, a clean one is not\n");

    // One decoy: a change to a single rule and the FAIL line the self-test must print for it.
    struct Broken {
        const char* failLine;
        std::function<void(DictationTiming::Rules&)> breakIt;
    };
    const std::vector<Broken> broken = {
        {"FAIL timing/a-take-closes-only-its-own-mark (decoy)",
         [](auto& r) { r.ownsMark = [](std::string_view, std::string_view) { return true; }; }},
        {"FAIL timing/a-damaged-mark-writes-nothing (decoy)",
         [](auto& r) { r.isMarkDate = [](std::string_view) { return true; }; }},
        {"FAIL timing/a-crash-leaves-a-failed-row",
         [](auto& r) { r.crashLine = [](std::string_view k) { return std::string(k) + " total=0.000 chars=0\n"; }; }},
        {"FAIL timing/two-takes-open-are-two-rows",
         [](auto& r) {
             // The row ends in a space, not a line feed, so two crash rows run together on one
             // line.
             r.crashLine = [](std::string_view k) {
                 return std::string(k) + " total=5.000 chars=0 outcome=none closed_by=crash ";
             };
         }},
        {"FAIL timing/a-tag-holds-no-spaces-or-marks",
         [](auto& r) { r.clean = [](std::string_view v) { return std::string(v); }; }},
        {"FAIL timing/joined-reasons-keep-their-plus",
         [](auto& r) {
             // Wraps the standard cleaner and strips '+', so joined reasons such as
             // "run-on+filler" lose their plus.
             r.clean = [standard = r.clean](std::string_view v) {
                 std::string s = standard(v);
                 std::erase(s, '+');
                 return s;
             };
         }},
    };
    for (const auto& b : broken) {
        // Rules are reset before each decoy, so only one rule is wrong per run.
        DictationTiming::rules() = DictationTiming::standardRules();
        b.breakIt(DictationTiming::rules());
        auto [bad, text] = run();
        EXPECT_FALSE(bad) << b.failLine;
        EXPECT_NE(text.find(b.failLine), std::string::npos) << text;
        // Any failed check also prints the overall "FAIL timing" line.
        EXPECT_NE(text.find("FAIL timing\n"), std::string::npos);
    }
}

}  // namespace
