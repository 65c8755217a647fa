// The suggestion history on real files: de-duplication, the cap, a relaunch, what every kind of bad
// file loads as, the copy kept aside before a bad file is replaced, the notice after every save,
// the time labels in a pinned zone, and the self-test's FAIL form.
#include "typing/SuggestionHistory.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cerrno>
#include <sstream>

using namespace murmelo;
namespace Files = platform::Files;

namespace {

// A well-formed upper-case hyphenated id that decode accepts.
const std::string goodId = "5B1F0C3A-2D4E-4F60-8A7B-9C0D1E2F3A4B";

// Builds one stored entry as JSON. Passing withField false drops the "field" key, which makes a
// file containing this entry load as empty.
std::string entryJson(const std::string& id, const std::string& at, bool withField = true) {
    return "{\"id\":\"" + id + "\",\"at\":\"" + at +
           "\",\"app\":\"Slack\",\"seat\":\"ChatGPT\",\"original\":\"hey\",\"improved\":\"Hey!\"," +
           (withField ? "\"field\":\"812:7\"," : "") + "\"used\":false}";
}

class SuggestionHistoryTest : public testing::Test {
protected:
    // Each test gets a fresh folder named after the process id, a virtual clock, and a count of
    // SuggestionHistory::changed posts.
    void SetUp() override {
        platform::Clock::useVirtual();
        folder = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                       "suggestion-history-test-" + std::to_string(::getpid()));
        Files::removeTree(folder);
        Files::makeDirs(folder);
        path = platform::Paths::join(folder, "suggestions.json");
        token = platform::NotificationCenter::defaultCenter().addObserver(
            SuggestionHistory::changed, [this](const platform::Notification&) { ++posts; });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // Injected failures are global, so they are cleared before the next test can hit them.
        Files::clearInjectedFailures();
        Files::removeTree(folder);
    }
    static SuggestionEntry entry(const std::string& original, const std::string& improved, const std::string& field = "1:1") {
        return SuggestionEntry::make(platform::Clock::now(), "WhatsApp", "ChatGPT", original, improved, field);
    }
    // Lists only the copies kept aside: names beginning with the file name followed by
    // ".unreadable-".
    std::vector<std::string> asideFiles() const {
        std::vector<std::string> out;
        for (const auto& name : Files::list(folder))
            if (name.rfind("suggestions.json.unreadable-", 0) == 0) out.push_back(name);
        return out;
    }
    std::string folder, path;
    int posts = 0;
    platform::NotificationCenter::Token token = 0;
};

}  // namespace

// An entry with the same original and improvement is a duplicate whatever its field, so the fourth
// add replaces the first and moves to the front, leaving 3. Four adds and one markUsed give 5
// posts, one per save. After 130 more adds there are 133 entries against a cap of 100, so 33 are
// dropped: the three older ones and "0" to "29", leaving "129" down to "30". The file's mode is
// 0600.
TEST_F(SuggestionHistoryTest, NewestFirstDeduplicatedCappedAndKeptAcrossARelaunch) {
    SuggestionHistory h(path);
    h.add(entry("hey", "Hey!"));
    h.add(entry("hey", "Hey there!"));  // same original, another improvement: both stay
    h.add(entry("ok", "Okay."));
    const auto again = h.add(entry("hey", "Hey!", "1:2"));
    ASSERT_EQ(h.entries().size(), 3u);
    // add returns the entry as stored, which compares equal to the front of the list.
    EXPECT_EQ(h.entries()[0], again);
    EXPECT_EQ(h.entries()[1].original, "ok");
    EXPECT_EQ(h.entries()[2].improved, "Hey there!");
    h.markUsed(again.id);
    EXPECT_EQ(posts, 5);
    SuggestionHistory relaunched(path);
    EXPECT_EQ(relaunched.entries(), h.entries());
    EXPECT_TRUE(relaunched.entries()[0].used);
    for (int i = 0; i < 130; ++i) relaunched.add(entry(std::to_string(i), std::to_string(i) + "!"));
    ASSERT_EQ(relaunched.entries().size(), SuggestionHistory::keep);
    EXPECT_EQ(relaunched.entries().front().original, "129");
    EXPECT_EQ(relaunched.entries().back().original, "30");
    EXPECT_EQ(SuggestionHistory(path).entries().size(), 100u);
    EXPECT_EQ(Files::mode(path), static_cast<mode_t>(0600));
}

// An id that matches no entry leaves both the file bytes and the post count unchanged.
TEST_F(SuggestionHistoryTest, MarkingAnUnknownIdWritesAndPostsNothing) {
    SuggestionHistory h(path);
    h.add(entry("hey", "Hey!"));
    const auto before = Files::read(path);
    posts = 0;
    h.markUsed("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(Files::read(path), before);
    EXPECT_FALSE(h.entries()[0].used);
}

// One injected rename failure makes the first save fail, yet the notice still posts and the entry
// stays in memory. The next add's save writes both entries.
TEST_F(SuggestionHistoryTest, AFailedSaveStillPostsAndKeepsTheEntries) {
    SuggestionHistory h(path);
    Files::injectFailure(path, Files::Op::rename, EACCES, 1);
    h.add(entry("hey", "Hey!"));
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(Files::exists(path));
    EXPECT_EQ(h.entries().size(), 1u);
    h.add(entry("ok", "Okay."));
    EXPECT_EQ(SuggestionHistory(path).entries().size(), 2u);
}

// Every text is checked twice: through decode, where nullopt counts as 0 entries, and through a
// load from disk. A single bad entry rejects the whole file. Lower-case ids and offset dates are
// accepted, while fractional seconds, impossible dates and a string where used needs a boolean are
// rejected.
TEST_F(SuggestionHistoryTest, WhatEachFileLoadsAs) {
    const std::string at = "2027-01-15T08:00:00Z";
    struct Case {
        const char* name;
        std::string text;
        size_t entries;
    };
    const Case cases[] = {
        {"a good entry", "[" + entryJson(goodId, at) + "]", 1},
        {"a lower-case id", "[" + entryJson("5b1f0c3a-2d4e-4f60-8a7b-9c0d1e2f3a4b", at) + "]", 1},
        {"an offset date", "[" + entryJson(goodId, "2027-01-15T09:00:00+01:00") + "]", 1},
        {"empty array", "[]", 0},
        {"not JSON", "not json", 0},
        {"not an array", "{\"id\":1}", 0},
        {"a bad id", "[" + entryJson("5B1F0C3A-2D4E-4F60-8A7B-9C0D1E2F3A4", at) + "]", 0},
        {"an id without hyphens", "[" + entryJson("5B1F0C3A12D4E14F6018A7B19C0D1E2F3A4B", at) + "]", 0},
        {"a bad date", "[" + entryJson(goodId, "2027-02-30T08:00:00Z") + "]", 0},
        {"a date with a fraction", "[" + entryJson(goodId, "2027-01-15T08:00:00.5Z") + "]", 0},
        {"one entry missing field", "[" + entryJson(goodId, at) + "," + entryJson(goodId, at, false) + "]", 0},
        {"used as text", "[" + entryJson(goodId, at).replace(entryJson(goodId, at).find("false"), 5, "\"no\"") + "]", 0},
    };
    for (const auto& c : cases) {
        const auto decoded = SuggestionHistory::decode(c.text);
        EXPECT_EQ(decoded ? decoded->size() : 0u, c.entries) << c.name;
        ASSERT_TRUE(Files::atomicWrite(path, c.text));
        EXPECT_EQ(SuggestionHistory(path).entries().size(), c.entries) << c.name;
    }
    const auto lower = SuggestionHistory::decode("[" + entryJson("5b1f0c3a-2d4e-4f60-8a7b-9c0d1e2f3a4b", at) + "]");
    // A lower-case id is stored in upper case, and the date decodes to the same number the
    // compact-file test writes out as this date string.
    EXPECT_EQ(lower->at(0).id, goodId);
    EXPECT_EQ(lower->at(0).at, 1800000000.0);
    EXPECT_EQ(lower->at(0).field, "812:7");
}

// A file that fails to load is left untouched until the first save. That save copies it aside
// once, owner-only, and then writes the new list. A later save from the same history makes no
// second copy, even after the clock moves.
TEST_F(SuggestionHistoryTest, AnUnreadableFileIsCopiedAsideOnceBeforeItIsReplaced) {
    const std::string at = "2027-01-15T08:00:00Z";
    const std::string bad = "[" + entryJson(goodId, at) + "," + entryJson(goodId, at, false) + "]";
    ASSERT_TRUE(Files::atomicWrite(path, bad));
    SuggestionHistory h(path);
    EXPECT_TRUE(h.entries().empty());
    EXPECT_TRUE(asideFiles().empty()) << "nothing is copied until a save would replace it";
    h.add(entry("ok", "Okay."));
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Files::read(platform::Paths::join(folder, aside[0])), bad);
    EXPECT_EQ(Files::mode(platform::Paths::join(folder, aside[0])), static_cast<mode_t>(0600));
    EXPECT_EQ(SuggestionHistory(path).entries().size(), 1u);
    platform::Clock::advance(2);
    h.add(entry("yes", "Yes."));
    EXPECT_EQ(asideFiles().size(), 1u) << "once per load";
    // A copy that cannot be made leaves the file in place: the entries wait in memory.
    Files::removeTree(folder);
    Files::makeDirs(folder);
    ASSERT_TRUE(Files::atomicWrite(path, "garbage"));
    SuggestionHistory g(path);
    // One open failure stops the copy aside, so the save is skipped and the bad file stays; the
    // notice still posts, making 3 in all. The next save succeeds, making one copy in the
    // recreated folder and writing both entries.
    Files::injectFailure(path, Files::Op::open, EACCES, 1);
    g.add(entry("ok", "Okay."));
    EXPECT_EQ(Files::read(path), "garbage");
    EXPECT_EQ(posts, 3);
    g.add(entry("ok2", "Okay 2."));
    EXPECT_EQ(asideFiles().size(), 1u);
    EXPECT_EQ(SuggestionHistory(path).entries().size(), 2u);
}

// Keys are written in sorted order with no whitespace, each '/' is escaped as "\/", and an empty
// field is still written.
TEST_F(SuggestionHistoryTest, TheFileIsCompactWithEscapedSlashesAndEightKeys) {
    SuggestionHistory h(path);
    h.add(SuggestionEntry::make(1800000000, "Mail", "ChatGPT", "and/or", "and / or", "", false, goodId));
    EXPECT_EQ(Files::read(path), "[{\"app\":\"Mail\",\"at\":\"2027-01-15T08:00:00Z\",\"field\":\"\",\"id\":\"" + goodId +
                                     "\",\"improved\":\"and \\/ or\",\"original\":\"and\\/or\",\"seat\":\"ChatGPT\",\"used\":false}]");
}

// The default time zone and locale are process-wide, so both are saved and restored around the
// cases. A time on the same day shows the clock time alone, with the minutes dropped on the hour:
// 10800 seconds after noon gives "3pm", and 1740 before gives "11:31am". The day before reads
// "Yesterday", and other days show the month and day, including a later one. The day is judged in
// the local zone.
TEST(SuggestionWhen, LabelsInAPinnedZone) {
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    UErrorCode st = U_ZERO_ERROR;
    const icu::Locale savedLocale = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), st);
    const double noon = 1804266000;  // 2027-03-05 12:00 in New York
    struct Case {
        double date, now;
        const char* label;
    };
    const Case cases[] = {
        {noon - 1740, noon, "11:31am"},
        {1804276800, noon, "3pm"},
        {1804223100, noon, "12:05am"},
        {1804191300, noon, "Yesterday 3:15pm"},
        {1804083300, noon, "Mar 3, 9:15am"},
        {1804342500, noon, "Mar 6, 9:15am"},
        {1804221000, 1804226400, "Yesterday 11:30pm"},  // the same day in UTC, the day before here
    };
    for (const auto& c : cases) EXPECT_EQ(SuggestionHistory::when(c.date, c.now), c.label) << c.date;
    icu::TimeZone::adoptDefault(saved.release());
    icu::Locale::setDefault(savedLocale, st);
}

TEST(SuggestionSelftest, PassesAndNamesBrokenCases) {
    // Points std::cout at a string buffer while the self-test runs, then puts the old buffer back
    // and returns what was printed.
    const auto run = [](bool& ok) {
        std::ostringstream out;
        auto* old = std::cout.rdbuf(out.rdbuf());
        ok = SuggestionHistory::selftest();
        std::cout.rdbuf(old);
        return out.str();
    };
    bool ok = false;
    EXPECT_EQ(run(ok), "PASS suggestions: saved newest first, de-duplicated, marked used, kept across a relaunch, "
                       "capped at 100, owner-only\n");
    EXPECT_TRUE(ok);
    // Saves never reach the scratch file: nothing survives a relaunch and no file has a mode.
    Files::injectFailure(platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-suggestions-"),
                         Files::Op::rename, EACCES, 1000);
    EXPECT_EQ(run(ok), "FAIL suggestions/survives-a-relaunch 0\nFAIL suggestions/owner-only-file 0\nFAIL suggestions\n");
    EXPECT_FALSE(ok);
    Files::clearInjectedFailures();
    // Even after failing, the self-test removes its scratch file from the temporary directory.
    for (const auto& name : Files::list(platform::Paths::temporaryDirectory()))
        EXPECT_NE(name.rfind("murmelo-suggestions-", 0), 0u) << "the scratch file is deleted: " << name;
}

// The default constructor uses Murmelo/suggestions.json under Application Support. The file is
// removed first, so an earlier run's entries can't change the count, and removed again at the end.
TEST(SuggestionDefaultPlace, UnderApplicationSupportMurmeloOwnerOnly) {
    const std::string expected = platform::Paths::join(platform::Paths::applicationSupport(), "Murmelo/suggestions.json");
    Files::remove(expected);
    SuggestionHistory h;
    EXPECT_EQ(h.url(), expected);
    h.add(SuggestionEntry::make(1800000000, "Slack", "ChatGPT", "hey", "Hey!", "1:1"));
    EXPECT_EQ(Files::mode(expected), static_cast<mode_t>(0600));
    EXPECT_EQ(SuggestionHistory().entries().size(), 1u);
    Files::remove(expected);
}
