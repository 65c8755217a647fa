/*
 * Checks the cloud-speech pause. A refused request writes a pause file tied to a fingerprint of
 * the key that was refused. `currentPause` reports that pause only while the same key is still
 * saved and the pause is less than six hours old. The fixture saves a current key first, counts
 * `pauseChanged` notifications and collects `CloudCredits` alerts. Both arrive as posts on the
 * main run loop, so each test drains that loop with `settle` before it reads `changes` or
 * `alerts`.
 */
#include "tests/support/StatCount.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechPause.h"

#include <gtest/gtest.h>

namespace {

namespace CS = murmelo::CloudSpeech;
// A fixed time handed to `pause` and `currentPause` explicitly, so the results depend on this
// value and not on the wall clock.
constexpr double kNow = 1'800'000'000;

class CloudPauseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Draining first means posts left over from an earlier test reach no observer added here
        // and cannot inflate `changes`.
        settle();
        // `pause` only takes effect for the saved key, so every test starts with "sk-proj-current"
        // saved; the 10 is the third field of the saved config.
        ASSERT_TRUE(CS::save({"sk-proj-current", "", 10}));
        auto& c = platform::NotificationCenter::defaultCenter();
        tokens_.push_back(c.addObserver(CS::pauseChanged, [this](const platform::Notification&) { ++changes; }));
        tokens_.push_back(c.addObserver(murmelo::CloudCredits::alert,
                                        [this](const platform::Notification& n) { alerts.push_back(n.userInfo); }));
    }
    void TearDown() override {
        settle();
        // Draining the loop and the stats queue before the observers go makes sure anything this
        // test posted lands while its own counters are still attached.
        murmelo::Stats::waitForQueue();
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
    }
    void settle() { platform::RunLoop::main().drainPosted(); }
    int changes = 0;
    std::vector<nlohmann::json> alerts;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

TEST_F(CloudPauseTest, APauseHoldsForItsKeyForSixHours) {
    CS::pause(CS::Failure::auth, "sk-proj-current", kNow - 60);
    settle();
    EXPECT_EQ(changes, 1);
    const auto p = CS::currentPause(kNow);
    ASSERT_TRUE(p.has_value());
    // The stored pause keeps the failure as text ("auth"), the start time as given, and the key's
    // fingerprint rather than the key itself.
    EXPECT_EQ(*p, (CS::Pause{"auth", kNow - 60, CS::fingerprint("sk-proj-current")}));
    const struct {
        const char* name;
        double now;
        bool inForce;
    } cases[] = {
        {"60 s later", kNow, true},
        {"just before six hours", kNow - 60 + 21599.9, true},
        {"six hours", kNow - 60 + 21600, false},
        {"clock set back", kNow - 61, false},
    };
    // The pause began at kNow - 60, so it holds from that instant up to kNow - 60 + 21600 (6 ×
    // 3600 s), end excluded; a `now` before the start also counts as no pause.
    for (const auto& c : cases) EXPECT_EQ(CS::currentPause(c.now).has_value(), c.inForce) << c.name;
    // A pause applies only when one exists and its fingerprint matches the one asked about.
    EXPECT_FALSE(CS::isActive(p, CS::fingerprint("sk-other"), kNow));
    EXPECT_FALSE(CS::isActive(std::nullopt, CS::fingerprint("sk-proj-current"), kNow));
}

TEST_F(CloudPauseTest, TheFileHoldsTheFingerprintAndTheReferenceDate) {
    CS::pause(CS::Failure::quota, "sk-proj-current", kNow);
    const auto text = platform::Files::read(CS::pauseURL());
    ASSERT_TRUE(text.has_value());
    // The raw file must not contain any part of the key text, only its fingerprint.
    EXPECT_EQ(text->find("sk-proj"), std::string::npos);
    const auto doc = nlohmann::json::parse(*text);
    EXPECT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc["reason"], "quota");
    // The file counts seconds from a later reference date, not the Unix epoch: kNow less
    // 978'307'200.
    EXPECT_DOUBLE_EQ(doc["at"].get<double>(), kNow - 978'307'200);
    EXPECT_EQ(doc["key"], CS::fingerprint("sk-proj-current"));
    EXPECT_EQ(text->find('\n'), std::string::npos) << "compact";
    EXPECT_EQ(platform::Files::mode(CS::pauseURL()), 0600);
    settle();
    // A quota failure also posts a credits alert whose `percent` is 0, alongside the pause itself.
    ASSERT_EQ(alerts.size(), 1u) << "a quota refusal announces the empty account";
    EXPECT_EQ(alerts[0]["percent"], 0);
    EXPECT_EQ(murmelo::test::statCount("refine.cloud.paused"), 1);
}

TEST_F(CloudPauseTest, ARefusalForAnotherKeyPausesNothing) {
    CS::pause(CS::Failure::auth, "sk-proj-old", kNow);
    // Neither a key other than the saved one nor an empty key writes a pause file or notifies
    // anyone.
    CS::pause(CS::Failure::auth, "", kNow);
    settle();
    EXPECT_FALSE(platform::Files::exists(CS::pauseURL()));
    EXPECT_EQ(changes, 0);
    // `pauseApplies` matches exactly and case-sensitively, and two empty keys never match.
    EXPECT_TRUE(CS::pauseApplies("k", "k"));
    EXPECT_FALSE(CS::pauseApplies("", ""));
    EXPECT_FALSE(CS::pauseApplies("k", "K"));
}

TEST_F(CloudPauseTest, ANewKeyOrNoKeyEndsIt) {
    CS::pause(CS::Failure::auth, "sk-proj-current", kNow);
    ASSERT_TRUE(CS::save({"sk-proj-new", "", 10}));
    // Saving a different key ends the pause at once, because the file's fingerprint no longer
    // matches the saved key.
    EXPECT_FALSE(CS::currentPause(kNow + 1).has_value());
    EXPECT_TRUE(platform::Files::exists(CS::pauseURL())) << "a foreign pause stays on disk";
    ASSERT_TRUE(CS::save({"", "", 10}));
    EXPECT_FALSE(CS::currentPause(kNow + 1).has_value());
}

TEST_F(CloudPauseTest, DamagedFilesAreNoPause) {
    // Empty text, broken JSON, an array, a missing "at" and an "at" given as a string all read as
    // no pause instead of an error.
    for (const char* text : {"", "{", "[]", R"({"reason":"auth","key":"abc"})", R"({"reason":"auth","at":"1","key":"x"})"}) {
        ASSERT_TRUE(platform::Files::atomicWrite(CS::pauseURL(), text));
        EXPECT_FALSE(CS::currentPause(kNow).has_value()) << text;
    }
}

TEST_F(CloudPauseTest, ResumeEndsItAndTellsObserversOnce) {
    CS::pause(CS::Failure::auth, "sk-proj-current", kNow);
    settle();
    // Resetting the counter isolates the one notification that `resume` should post.
    changes = 0;
    CS::resume();
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(CS::currentPause(kNow).has_value());
    CS::resume();  // nothing to remove is no error
}

}  // namespace
