// The stand-ins the personal dictionary uses: the focused field, the spell checker, the folder watch.
#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/FolderWatch.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/SpellChecker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace AX = platform::AX;
namespace fs = std::filesystem;

// Fixture that resets the scripted accessibility state before and after each case, so focus,
// values, latencies and refusals set in one case are cleared before the next.
class FocusedFieldTest : public testing::Test {
protected:
    void SetUp() override { AX::Script::reset(); }
    void TearDown() override { AX::Script::reset(); }
};

// With nothing focused the query is empty. After focusField the query returns the same element
// focusField handed back, and its value reads back. Clearing focus empties the query again and
// leaves errNoValue as the last error.
TEST_F(FocusedFieldTest, FrontAppFocusedElementAndItsValue) {
    EXPECT_FALSE(AX::focusedElement(0.25));  // no front app
    const auto field = AX::Script::focusField(501, "Hello");
    const auto found = AX::focusedElement(0.25);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, field);
    EXPECT_EQ(AX::value(field, 0.25), "Hello");
    AX::Script::clearFocus();
    EXPECT_FALSE(AX::focusedElement(0.25));
    EXPECT_EQ(AX::lastError(), AX::errNoValue);
}

// Two fields made for the same app pid stay distinct under ==, and focus() moves what the
// focused-element query returns.
TEST_F(FocusedFieldTest, IdentityIsStableAndComparable) {
    const auto a = AX::Script::focusField(501, "a");
    const auto b = AX::Script::makeField(501, "b");
    EXPECT_FALSE(a == b);
    EXPECT_EQ(*AX::focusedElement(0.25), a);
    AX::Script::focus(b);
    EXPECT_EQ(*AX::focusedElement(0.25), b);
    EXPECT_EQ(AX::value(a, 0.25), "a");  // an element keeps answering after focus moved
}

// Values scheduled on the virtual clock take effect as the clock reaches their time, not in the
// order they were set. The t0+5 change is set before the t0+3 one. After advancing 3 the t0+3
// value shows, and after 2 more the t0+5 value shows.
TEST_F(FocusedFieldTest, ValueTimelineFollowsTheClock) {
    platform::Clock::useVirtual();
    const double t0 = platform::Clock::monotonic();
    const auto f = AX::Script::focusField(7, "Call Kathrin.");
    AX::Script::setValueAt(f, t0 + 5, "Call Katharine.");
    AX::Script::setValueAt(f, t0 + 3, "Call Kath.");
    EXPECT_EQ(AX::value(f, 0.25), "Call Kathrin.");
    platform::Clock::advance(3);
    EXPECT_EQ(AX::value(f, 0.25), "Call Kath.");
    platform::Clock::advance(2);
    EXPECT_EQ(AX::value(f, 0.25), "Call Katharine.");
}

// The app's latency is spent on the virtual clock. A 0.1 s latency under a 0.25 s timeout returns
// the value after exactly 0.1 s. A 5 s latency exceeds the timeout, so the read fails with
// errCannotComplete.
TEST_F(FocusedFieldTest, SlowReadsTakeTheirTimeAndTimeOut) {
    platform::Clock::useVirtual();
    const auto f = AX::Script::focusField(9, "text");
    AX::Script::setLatency(9, 0.1);
    double start = platform::Clock::monotonic();
    EXPECT_EQ(AX::value(f, 0.25), "text");
    EXPECT_NEAR(platform::Clock::monotonic() - start, 0.1, 1e-9);
    AX::Script::setLatency(9, 5);
    start = platform::Clock::monotonic();
    EXPECT_FALSE(AX::value(f, 0.25));
    EXPECT_EQ(AX::lastError(), AX::errCannotComplete);
    EXPECT_NEAR(platform::Clock::monotonic() - start, 0.25, 1e-9);  // bounded by the messaging timeout
}

// Refusal is set per app pid: errAPIDisabled makes the focused query fail with that code, and 0
// lifts it. A non-text value reads as empty until setValue puts text back. A removed element fails
// both the value read and the focused-element query.
TEST_F(FocusedFieldTest, RefusedGoneAndNonTextValues) {
    const auto f = AX::Script::focusField(11, "text");
    AX::Script::refuse(11, AX::errAPIDisabled);
    EXPECT_FALSE(AX::focusedElement(0.25));
    EXPECT_EQ(AX::lastError(), AX::errAPIDisabled);
    AX::Script::refuse(11, 0);
    AX::Script::setValueNotText(f);
    EXPECT_FALSE(AX::value(f, 0.25));
    AX::Script::setValue(f, "again");
    EXPECT_EQ(AX::value(f, 0.25), "again");
    AX::Script::removeElement(f);
    EXPECT_FALSE(AX::value(f, 0.25));
    EXPECT_FALSE(AX::focusedElement(0.25));
}

// clearCalls empties the log first, so only these two reads appear, in order. Each entry carries
// the attribute asked for, and the value read also carries the element id and the timeout passed.
TEST_F(FocusedFieldTest, ReadsAreLoggedWithTheirTimeouts) {
    const auto f = AX::Script::focusField(12, "x");
    AX::clearCalls();
    AX::focusedElement(0.25);
    AX::value(f, 0.25);
    const auto calls = AX::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].attribute, "AXFocusedUIElement");
    EXPECT_EQ(calls[1].attribute, "AXValue");
    EXPECT_EQ(calls[1].element, f.id);
    EXPECT_DOUBLE_EQ(calls[1].timeout, 0.25);
}

TEST_F(FocusedFieldTest, SlowReadOnAWorkerWaitsForTheMainThreadsClock) {
    platform::Clock::useVirtual();
    const auto f = AX::Script::focusField(13, "slow");
    AX::Script::setLatency(13, 0.2);
    std::atomic<bool> done{false};
    std::optional<std::string> got;
    // The promise hands the worker's thread id to the main thread, which needs it for isParked and
    // parkedFor.
    std::promise<std::thread::id> worker;
    auto workerId = worker.get_future();
    platform::SerialQueue q("test.ax.reads");
    q.async([&] {
        worker.set_value(std::this_thread::get_id());
        got = AX::value(f, 0.25);
        done = true;
    });
    // The clock moves only once the worker pauses for the app's latency, by exactly what that pause has
    // left: a worker the machine has not scheduled yet never sees time pass.
    const auto id = workerId.get();
    // A real-time bound of 30 s keeps a worker that never parks from hanging the test. The loop
    // also stops if the read has already finished.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && !platform::Clock::isParked(id) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double before = platform::Clock::monotonic();
    // The clock advances only when the worker is parked, and then by exactly the time its pause
    // still has left.
    if (const auto left = platform::Clock::parkedFor(id)) platform::Clock::advance(*left);
    // The checks below expect flush to return once the queued read has run.
    q.flush();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, "slow");
    EXPECT_NEAR(platform::Clock::monotonic() - before, 0.2, 1e-9) << "the read took the app's latency";
}

// This needs the installed en_US dictionary, and an empty result means no misspelling. In the
// third phrase the unknown word follows the five characters "call ", so it is reported at location
// 5 with its 8-character length.
TEST(SpellChecker, HunspellKnowsEnglishWords) {
    ASSERT_TRUE(platform::SpellChecker::available()) << "hunspell-en-us is not installed";
    EXPECT_FALSE(platform::SpellChecker::firstMisspelling("there"));
    EXPECT_FALSE(platform::SpellChecker::firstMisspelling("their"));
    EXPECT_FALSE(platform::SpellChecker::firstMisspelling("don't stop"));
    const auto r = platform::SpellChecker::firstMisspelling("call Kathrinx now");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->location, 5u);
    EXPECT_EQ(r->length, 8u);
    EXPECT_TRUE(platform::SpellChecker::firstMisspelling("Siobahn"));
}

TEST(SpellChecker, ReplaceableAndObservable) {
    // The installed predicate decides which words count as known, here only "zyx". clearLog
    // empties the record, so checkedWords lists exactly the two words asked about, in order.
    platform::SpellChecker::replace([](const std::string& w) { return w == "zyx"; });
    platform::SpellChecker::clearLog();
    EXPECT_FALSE(platform::SpellChecker::firstMisspelling("zyx"));
    EXPECT_TRUE(platform::SpellChecker::firstMisspelling("there"));
    EXPECT_EQ(platform::SpellChecker::checkedWords(), (std::vector<std::string>{"zyx", "there"}));
    // Passing nullptr returns to the dictionary, where "there" is known again.
    platform::SpellChecker::replace(nullptr);
    EXPECT_FALSE(platform::SpellChecker::firstMisspelling("there"));
}

TEST(SpellChecker, MissingDictionaryKnowsEveryWord) {
    // A dictionary that cannot be loaded gives false and leaves the checker unavailable, and then
    // no word is reported. Loading en_US again restores checking and leaves it in place for later
    // cases.
    EXPECT_FALSE(platform::SpellChecker::useDictionary("/nonexistent/xx_XX"));
    EXPECT_FALSE(platform::SpellChecker::available());
    EXPECT_FALSE(platform::SpellChecker::firstMisspelling("qqqzzz"));
    EXPECT_TRUE(platform::SpellChecker::useDictionary("/usr/share/hunspell/en_US"));
    EXPECT_TRUE(platform::SpellChecker::firstMisspelling("qqqzzz"));
}

// A dot-named temporary file is written and renamed to 1-a.json, then 2-b.json is written and
// 1-a.json removed. The wait gives the main loop up to 5 s to report 1-a.json at least twice and
// 2-b.json at least once.
TEST(FolderWatch, ReportsNewWrittenAndRemovedNamesOnTheMainLoopButNotDotFiles) {
    const fs::path folder = fs::path(platform::Paths::home()) / "taught";
    fs::create_directories(folder);
    std::vector<std::string> seen;
    auto watch = platform::FolderWatch::open(folder.string(), [&](const std::string& name) {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        seen.push_back(name);
    });
    ASSERT_TRUE(watch);
    std::ofstream(folder / ".x.json.tmp") << "temp";
    fs::rename(folder / ".x.json.tmp", folder / "1-a.json");
    std::ofstream(folder / "2-b.json") << "b";
    fs::remove(folder / "1-a.json");
    const bool got = platform::RunLoop::main().runUntil(
        [&] { return std::count(seen.begin(), seen.end(), "1-a.json") >= 2 && std::count(seen.begin(), seen.end(), "2-b.json") >= 1; },
        5.0);
    EXPECT_TRUE(got);
    // No reported name starts with a dot, so the temporary file never shows.
    for (const auto& n : seen) EXPECT_NE(n[0], '.') << n;
    // The watch's own delivered() record must match what the callback saw, in the same order.
    EXPECT_EQ(watch->delivered(), seen);
}

TEST(FolderWatch, AFolderThatCannotBeOpenedGivesNoWatch) {
    // A path that does not exist and a path to a plain file both give no watch.
    EXPECT_FALSE(platform::FolderWatch::open("/nonexistent/taught", [](const std::string&) {}));
    const fs::path file = fs::path(platform::Paths::home()) / "plain.txt";
    std::ofstream(file) << "x";
    EXPECT_FALSE(platform::FolderWatch::open(file.string(), [](const std::string&) {}));
}

TEST(FolderWatch, NothingIsDeliveredAfterTheWatchIsGone) {
    const fs::path folder = fs::path(platform::Paths::home()) / "gone";
    fs::create_directories(folder);
    int count = 0;
    auto watch = platform::FolderWatch::open(folder.string(), [&](const std::string&) { ++count; });
    std::ofstream(folder / "a.json") << "a";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the kernel event reach the reader thread
    watch.reset();
    // Whatever the reader thread posted before the reset is run here, and the count staying at
    // zero means a posted delivery is dropped once its watch is gone.
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(count, 0);
}
