/*
 * LiveWords decides whether live words are shown, and these tests cover that decision. wanted is
 * false only when the engine is not on-device, a finished-words path is up and the Mac is online.
 * now combines the speech engine preference, the paths set by setFinishedPaths and Online's
 * network state, unless setForced overrides all of them. SetUp and TearDown reset the network
 * path, Online, the forced value, the paths and the faults, so each test starts with a fresh
 * network watch.
 */
#include "delivery/LiveWords.h"
#include "delivery/Online.h"

#include "core/Prefs.h"
#include "platform/NetworkPath.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using murmelo::LiveWords;
using murmelo::Online;
using murmelo::Prefs;
using murmelo::SpeechEngine;

namespace {

class LiveWordsTest : public testing::Test {
protected:
    void SetUp() override {
        platform::NetworkPath::reset();
        Online::restartForTests();
        LiveWords::setForced(std::nullopt);
        LiveWords::setFinishedPaths({});
        LiveWords::faults() = {};
    }
    void TearDown() override {
        LiveWords::setForced(std::nullopt);
        LiveWords::setFinishedPaths({});
        LiveWords::faults() = {};
        platform::NetworkPath::reset();
        Online::restartForTests();
    }
    // Paths that answer as given and note each question in `asked`.
    void paths(bool studio, bool cloud, bool names) {
        LiveWords::setFinishedPaths({
            [this, studio] { asked.push_back("studio"); return studio; },
            [this, cloud] { asked.push_back("cloud"); return cloud; },
            [this, names] { asked.push_back("names"); return names; },
        });
    }
    std::vector<std::string> asked;
};

TEST_F(LiveWordsTest, RuleIsFalseInExactlyOneOfEightCombinations) {
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i is onDevice, bit 1 pathUp and bit 2 online, so only i = 6 gives false.
        const bool onDevice = i & 1, pathUp = i & 2, online = i & 4;
        EXPECT_EQ(LiveWords::wanted(onDevice, pathUp, online), !((!onDevice) && pathUp && online))
            << onDevice << pathUp << online;
    }
}

TEST_F(LiveWordsTest, ForcedAnswersWithoutAskingAnything) {
    platform::NetworkPath::clearLog();
    paths(true, true, true);
    Prefs::setSpeechEngine(SpeechEngine::onDevice);
    LiveWords::setForced(false);
    EXPECT_FALSE(LiveWords::now());
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    LiveWords::setForced(true);
    EXPECT_TRUE(LiveWords::now());
    // A forced value skips the paths and never starts the network watch.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(platform::NetworkPath::log().empty()) << "the network watch started";
}

struct EngineCase {
    SpeechEngine engine;
    bool studio, cloud, names, online;
    bool expected;
};

TEST_F(LiveWordsTest, NowOverEachEngineChoiceAndEachPath) {
    // On-device is always true. Cloud or automatic is false when online with any path up, and true
    // when no path is up or when offline, even with every path up.
    const EngineCase cases[] = {
        {SpeechEngine::onDevice, true, true, true, true, true},
        {SpeechEngine::cloud, true, false, false, true, false},
        {SpeechEngine::cloud, false, true, false, true, false},
        {SpeechEngine::automatic, false, false, true, true, false},
        {SpeechEngine::automatic, false, false, false, true, true},
        {SpeechEngine::cloud, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        platform::NetworkPath::setSatisfied(c.online);
        // The watch is started and then settled, so it has reported the scripted state before
        // LiveWords reads it.
        Online::now();
        Online::settleForTests();
        Prefs::setSpeechEngine(c.engine);
        paths(c.studio, c.cloud, c.names);
        EXPECT_EQ(LiveWords::now(), c.expected)
            << static_cast<int>(c.engine) << c.studio << c.cloud << c.names << c.online;
    }
}

TEST_F(LiveWordsTest, PathsAreAskedInOrderStoppingAtTheFirstUp) {
    Prefs::setSpeechEngine(SpeechEngine::onDevice);
    paths(false, true, true);
    LiveWords::now();  // asked even on this Mac
    // cloud answers true, so names is never asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"studio", "cloud"}));
    asked.clear();
    paths(false, false, false);
    LiveWords::now();
    EXPECT_EQ(asked, (std::vector<std::string>{"studio", "cloud", "names"}));
}

TEST_F(LiveWordsTest, NoPathsSetMeansNoFinishedPath) {
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    // With no paths there is no finished path, so a cloud engine still gets live words.
    EXPECT_FALSE(LiveWords::finishedPathUp());
    EXPECT_TRUE(LiveWords::now());
}

TEST_F(LiveWordsTest, FirstReadStartsTheWatchOnItsQueue) {
    platform::NetworkPath::clearLog();
    LiveWords::now();
    LiveWords::now();
    const auto log = platform::NetworkPath::log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "start murmelo.online");
    // now is called twice, but the watch is started only once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "start murmelo.online"), 1);
}

TEST_F(LiveWordsTest, OnlineBeforeTheFirstReportAndAfterIt) {
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    paths(true, false, false);
    platform::NetworkPath::holdUpdates(true);
    platform::NetworkPath::setSatisfied(false);
    // No report yet: the Mac counts as online, so the fast path wins.
    EXPECT_TRUE(Online::now());
    EXPECT_FALSE(LiveWords::now());
    // Releasing and settling delivers the offline report, and live words come back on.
    platform::NetworkPath::holdUpdates(false);
    Online::settleForTests();
    EXPECT_FALSE(Online::now());
    EXPECT_TRUE(LiveWords::now()) << "losing the network turns live words back on";
    platform::NetworkPath::setSatisfied(true);
    Online::settleForTests();
    EXPECT_TRUE(Online::now());
    EXPECT_FALSE(LiveWords::now());
}

TEST_F(LiveWordsTest, SelftestPassesWithItsLine) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LiveWords::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS live-words: 4 checks (finished words only while they come back fast)\n");
}

TEST_F(LiveWordsTest, SelftestCatchesTheRuleThatIgnoresTheNetwork) {
    // With ignoreOnline the rule skips the network, so selftest prints this FAIL line and returns
    // false; TearDown clears the fault.
    LiveWords::faults().ignoreOnline = true;
    testing::internal::CaptureStdout();
    const bool ok = LiveWords::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "FAIL live-words: offline shows live words even with a path configured\n");
}

}  // namespace
