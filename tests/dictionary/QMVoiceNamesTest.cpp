/*
 * Checks QMVoiceNames: turning seconds into day keys, counting dictionary names in texts, and a
 * JSON ledger of per-source, per-day counts. record merges counts into the ledger under a lock
 * file, load and weights read it back, and merged prunes it. fit and forHearer choose which names
 * to send. kNow fixes the time, so day keys and set-aside file names come out the same on every
 * run.
 */
#include "dictionary/QMVoiceNames.h"

#include "dictionary/QMVoiceFile.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

using namespace murmelo;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {
constexpr double kNow = 1'800'000'000.0;
// Each test passes its own subfolder, so ledgers, lock files and set-aside copies from different
// tests never meet.
fs::path ledgerIn(const std::string& sub) { return fs::path(platform::Paths::home()) / sub / "voice" / "name-use.json"; }
}  // namespace

TEST(QMVoiceNames, DayTextsAndNumbers) {
    EXPECT_EQ(QMVoiceNames::day(kNow), "2027-01-15");
    EXPECT_EQ(QMVoiceNames::day(0), "1970-01-01");
    // One second before zero lands on the previous day, so day() floors negative seconds instead
    // of truncating them toward zero.
    EXPECT_EQ(QMVoiceNames::day(-1), "1969-12-31");
    EXPECT_EQ(QMVoiceNames::dayNumber("1970-01-02"), 1.0);
    EXPECT_EQ(QMVoiceNames::dayNumber("2027-01-15"), std::floor(kNow / 86400));
    EXPECT_FALSE(QMVoiceNames::dayNumber("yesterday"));
    EXPECT_FALSE(QMVoiceNames::dayNumber("2027-01"));
}

TEST(QMVoiceNames, CountsWholeNamesInAnyCase) {
    // Names are trimmed and lower-cased, so " Anouk " and "anouk" share one key. Only whole words
    // count, so "anouks" and "Brampton" add nothing. A newline or a hyphen splits words, so the
    // last text gives zeno 3. The one-letter name X is not counted at all.
    const auto c = QMVoiceNames::count({" Anouk ", "Bram", "X", "Zeno", "anouk"},
                                       {"Anouk, ANOUK and anouks.", "Brampton", "x marks", "Zeno\nzeno-zeno"});
    EXPECT_EQ(c, (QMVoiceNames::Counts{{"anouk", 2}, {"zeno", 3}}));
    EXPECT_TRUE(QMVoiceNames::count({"Anouk"}, {}).empty());
}

TEST(QMVoiceNames, RecordWritesSortedCompactLedgerAndMergesSources) {
    const auto file = ledgerIn("scratch");
    const auto today = QMVoiceNames::day(kNow);
    // The name is lower-cased on the way in, and the second, smaller count for the same source and
    // day leaves 4 in place.
    ASSERT_TRUE(QMVoiceNames::record("murmelo-mac", {{today, {{"Anouk", 4}}}}, {"Anouk"}, file, kNow));
    ASSERT_TRUE(QMVoiceNames::record("murmelo-mac", {{today, {{"anouk", 1}}}}, {"Anouk"}, file, kNow));
    ASSERT_TRUE(QMVoiceNames::record("zidor", {{today, {{"anouk", 2}}}}, {"Anouk"}, file, kNow));
    const auto text = platform::Files::read(file.string());
    ASSERT_TRUE(text);
    // The ledger is compact JSON with keys sorted at every level, so sources run in name order and
    // "version" follows "sources".
    EXPECT_EQ(*text, R"({"sources":{"murmelo-mac":{")" + today + R"(":{"anouk":4}},"zidor":{")" + today +
                         R"(":{"anouk":2}}},"version":1})");
    const auto w = QMVoiceNames::weights(*QMVoiceNames::load(file), kNow);
    EXPECT_GT(w.at("anouk"), 5.9);
}

TEST(QMVoiceNames, NoCountsWritesNothing) {
    const auto file = ledgerIn("none");
    // With nothing to record, record returns false before any lock is taken, so no .lock file
    // appears either.
    EXPECT_FALSE(QMVoiceNames::record("murmelo-mac", {}, {"Anouk"}, file, kNow));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".lock"));
}

TEST(QMVoiceNames, UnreadableLedgersAreSetAsideNeverWrittenOver) {
    const auto file = ledgerIn("broken");
    const auto today = QMVoiceNames::day(kNow);
    for (const std::string bad : {"{broken", R"({"sources":{}})", R"({"sources":{"a":{"d":{"n":1.5}}},"version":1})"}) {
        // The folder is cleared each round because the set-aside name holds only kNow's whole
        // second, and the previous round's copy would otherwise take it.
        fs::remove_all(file.parent_path());
        QMVoiceFile::write(bad, file);
        ASSERT_TRUE(QMVoiceNames::record("murmelo-mac", {{today, {{"anouk", 1}}}}, {}, file, kNow)) << bad;
        const auto aside = file.parent_path() / ("name-use.unreadable-" + std::to_string(1'800'000'000LL) + ".json");
        EXPECT_EQ(platform::Files::read(aside.string()), bad);
        EXPECT_TRUE(QMVoiceNames::load(file));
    }
    // The same second again: the set-aside name is taken, so nothing is written over.
    QMVoiceFile::write("{broken again", file);
    EXPECT_FALSE(QMVoiceNames::record("murmelo-mac", {{today, {{"anouk", 1}}}}, {}, file, kNow));
    EXPECT_EQ(platform::Files::read(file.string()), "{broken again");
}

TEST(QMVoiceNames, OtherVersionsAreWrittenBackAsVersionOne) {
    const auto file = ledgerIn("v2");
    QMVoiceFile::write(R"({"sources":{},"version":2,"extra":true})", file);
    // A ledger with another version and extra keys is not set aside; record rewrites it as version
    // 1.
    ASSERT_TRUE(QMVoiceNames::record("taught", {{QMVoiceNames::day(kNow), {{"anouk", 1}}}}, {}, file, kNow));
    EXPECT_EQ(QMVoiceNames::load(file)->version, 1);
}

TEST(QMVoiceNames, LockBusyMeansNotRecorded) {
    const auto file = ledgerIn("busy");
    bool inner = true;
    // The same file's lock is held for the whole callback, so the nested record finds it busy and
    // writes nothing.
    QMVoiceFile::locked(file, [&] {
        platform::Clock::useVirtual();
        inner = QMVoiceNames::record("murmelo-mac", {{QMVoiceNames::day(kNow), {{"a1", 1}}}}, {}, file, kNow);
    });
    EXPECT_FALSE(inner);
    EXPECT_FALSE(fs::exists(file));
}

TEST(QMVoiceNames, PruningKeepsOtherSourcesNames) {
    QMVoiceNames::Ledger l;
    const auto today = QMVoiceNames::day(kNow);
    l.sources["hollo-mac"][today]["kees"] = 3;
    l.sources["murmelo-mac"][today]["kees"] = 3;
    l.sources["murmelo-mac"]["not a day"]["anouk"] = 1;
    // Only the merged source is pruned. Its name outside the dictionary, its key that is not a day
    // and its zero count all go, which leaves it empty, so the source itself is removed.
    // hollo-mac's kees stays.
    const auto m = QMVoiceNames::merged(l, "murmelo-mac", {{today, {{"anouk", 0}}}}, {"Anouk"}, kNow);
    EXPECT_EQ(m.sources.at("hollo-mac").at(today).at("kees"), 3);
    EXPECT_FALSE(m.sources.count("murmelo-mac"));
    // With an empty dictionary nothing is filtered by name.
    const auto all = QMVoiceNames::merged(l, "murmelo-mac", {}, {}, kNow);
    EXPECT_EQ(all.sources.at("murmelo-mac").at(today).at("kees"), 3);
}

TEST(QMVoiceNames, FitAndHearerLimits) {
    const QMVoiceNames::Weights w{{"bram", 4}, {"anouk", 3}};
    const Names names{"Carla", "Anouk", "Dirk", "Bram"};
    EXPECT_EQ(QMVoiceNames::fit(names, w, 4), names);
    EXPECT_EQ(QMVoiceNames::fit(names, w, 0), Names{});
    // The heaviest names come first, then unweighted names in input order. When the limit covers
    // every name, as above, the input order is kept.
    EXPECT_EQ(QMVoiceNames::fit(names, w, 3), (Names{"Bram", "Anouk", "Carla"}));
    const std::string long60(60, 'a');
    // forHearer trims " Anouk\n", drops the 60-character name and keeps the first spelling over
    // ANOUK. Under the limit of 10 it keeps input order, though Bram weighs more.
    EXPECT_EQ(QMVoiceNames::forHearer({" Anouk\n", long60, "ANOUK", "Bram"}, w, {}, 10), (Names{"Anouk", "Bram"}));
}

TEST(QMVoiceNames, SelfChecksPass) {
    std::vector<std::string> failed;
    QMVoiceNames::checks([&](const std::string& n, bool ok) {
        if (!ok) failed.push_back(n);
    });
    // The text after << is built only when the expectation fails, so front() runs only on a
    // non-empty list.
    EXPECT_TRUE(failed.empty()) << failed.front();
}
