#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechPause.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace {

using murmelo::CloudCredits;

// Records the credit notifications delivered on the main loop.
class Heard {
public:
    Heard() {
        auto& c = platform::NotificationCenter::defaultCenter();
        tokens_.push_back(c.addObserver(CloudCredits::changed, [this](const platform::Notification& n) { names.push_back(n.name); }));
        tokens_.push_back(c.addObserver(CloudCredits::alert, [this](const platform::Notification& n) {
            names.push_back(n.name);
            alerts.push_back(n.userInfo);
        }));
        tokens_.push_back(c.addObserver(murmelo::CloudSpeech::pauseChanged,
                                        [this](const platform::Notification& n) { names.push_back(n.name); }));
    }
    ~Heard() {
        // What the case posted is delivered within it, not into the next case's observers.
        settle();
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
    }
    void settle() { platform::RunLoop::main().drainPosted(); }
    std::vector<std::string> names;
    std::vector<nlohmann::json> alerts;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

TEST(CloudCredits, CountDownWarnsOnceAtEachMarkAndCarriesOver) {
    Heard heard;
    const auto file = CloudCredits::url();
    EXPECT_EQ(CloudCredits::crossed(CloudCredits::load(file)), std::nullopt);
    CloudCredits::recordPurchase(10, 1'800'000'000, file);
    const struct {
        double dollars;
        std::vector<int> warned;
        std::optional<int> alert;
    } steps[] = {
        {7.9, {}, std::nullopt},  {0.2, {20}, 20},         {0.1, {20}, std::nullopt},
        {1.4, {20, 5}, 5},        {-0.3, {20, 5}, std::nullopt},
    };
    for (const auto& s : steps) {
        heard.settle();
        heard.alerts.clear();
        CloudCredits::charge(s.dollars);
        heard.settle();
        const auto l = CloudCredits::load(file);
        EXPECT_EQ(l.warned, s.warned) << s.dollars;
        if (s.alert) {
            ASSERT_EQ(heard.alerts.size(), 1u) << s.dollars;
            EXPECT_EQ(heard.alerts[0]["percent"], *s.alert);
            EXPECT_NEAR(heard.alerts[0]["left"].get<double>(), l.left(), 1e-9);
        } else {
            EXPECT_TRUE(heard.alerts.empty()) << s.dollars;
        }
    }
    EXPECT_NEAR(CloudCredits::load(file).left(), 0.7, 1e-4);
    CloudCredits::recordPurchase(10, 1'800'000'600, file);
    const auto l = CloudCredits::load(file);
    EXPECT_NEAR(l.added, 10.7, 1e-4);
    EXPECT_EQ(l.spent, 0);
    EXPECT_TRUE(l.warned.empty());
    EXPECT_EQ(l.since, 1'800'000'600);
    EXPECT_EQ(platform::Files::mode(file), 0600);
}

TEST(CloudCredits, ASingleChargePastBothMarksAnnouncesOnlyFive) {
    Heard heard;
    CloudCredits::recordPurchase(10, 1'800'000'000);
    CloudCredits::charge(9.6);
    CloudCredits::charge(0.1);
    heard.settle();
    EXPECT_EQ(CloudCredits::load(CloudCredits::url()).warned, std::vector<int>({5, 20}));
    ASSERT_EQ(heard.alerts.size(), 1u);
    EXPECT_EQ(heard.alerts[0]["percent"], 5);
}

TEST(CloudCredits, NothingCountsBeforeAPurchaseAndOtherFilesStayQuiet) {
    Heard heard;
    const auto file = CloudCredits::url();
    platform::Files::makeDirs(platform::Paths::parent(file));
    ASSERT_TRUE(platform::Files::atomicWrite(file, R"({"added":0,"spent":1,"warned":[]})"));
    CloudCredits::charge(2);
    EXPECT_EQ(platform::Files::read(file), R"({"added":0,"spent":1,"warned":[]})");
    CloudCredits::recordPurchase(0, 1'800'000'000);
    CloudCredits::recordPurchase(-5, 1'800'000'000);
    EXPECT_EQ(platform::Files::read(file), R"({"added":0,"spent":1,"warned":[]})");

    const auto scratch = murmelo::test::home() + "/elsewhere.json";
    CloudCredits::recordPurchase(1, 1'800'000'000, scratch);
    CloudCredits::charge(0.9, scratch);
    CloudCredits::charge(-5, scratch);
    heard.settle();
    EXPECT_TRUE(heard.names.empty());
    EXPECT_EQ(CloudCredits::load(scratch).spent, 0);  // a give-back larger than spent floors at 0
    EXPECT_EQ(CloudCredits::load(scratch).warned, std::vector<int>{20});  // 10 % left
}

TEST(CloudCredits, DamagedFilesAreTheEmptyLedger) {
    const auto file = murmelo::test::home() + "/c.json";
    for (const char* text : {"", "[]", R"({"added":5,"spent":1})", R"({"added":"5","spent":1,"warned":[]})",
                             R"({"added":5,"spent":1,"warned":[20.5]})", R"({"added":5,"spent":1,"warned":[],"since":"March"})"}) {
        ASSERT_TRUE(platform::Files::atomicWrite(file, text));
        EXPECT_EQ(CloudCredits::load(file), CloudCredits{}) << text;
    }
    ASSERT_TRUE(platform::Files::atomicWrite(file, R"({"added":5,"spent":1,"warned":[20],"since":"2027-03-04T10:00:00Z"})"));
    const auto l = CloudCredits::load(file);
    EXPECT_EQ(l.added, 5);
    EXPECT_EQ(l.warned, std::vector<int>{20});
    ASSERT_TRUE(l.since.has_value());
    l.save(file);
    EXPECT_EQ(CloudCredits::load(file), l);
    EXPECT_NE(platform::Files::read(file)->find("\"since\":\"2027-03-04T10:00:00Z\""), std::string::npos);
}

TEST(CloudCredits, SettingsLine) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    setenv("TZ", "UTC", 1);
    tzset();
    const double march4 = 1'804'154'400;  // 2027-03-04 10:00 UTC
    const struct {
        CloudCredits ledger;
        const char* line;
    } cases[] = {
        {{}, "No credit purchase recorded yet. Record what you add so Murmelo can count it down."},
        {{10, march4, 0.12, {}},
         "$10.00 added Mar 4 \u00B7 $0.12 used by Murmelo \u00B7 about $9.88 left, about 27 hours of talking"},
        {{10, march4, 9.7, {}},
         "$10.00 added Mar 4 \u00B7 $9.70 used by Murmelo \u00B7 about $0.30 left, about 50 minutes of talking"},
        {{10, march4, 11, {}},
         "$10.00 added Mar 4 \u00B7 $11.00 used by Murmelo \u00B7 about $0.00 left, about 0 minutes of talking"},
        {{10, std::nullopt, 9.568, {}},
         "$10.00 added \u00B7 $9.57 used by Murmelo \u00B7 about $0.43 left, about 1 hours of talking"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ledger.line(), c.line);
    // A ledger edited by hand to an absurd figure still prints every digit instead of a cut line.
    const CloudCredits huge{1e70, std::nullopt, 0, {}};
    EXPECT_EQ(huge.line().rfind("$10000000000000000725314363815292351261583744096465219555182101554790400.00 added \u00B7 $0.00 "
                                "used by Murmelo \u00B7 about $10000000000000000725314363815292351261583744096465219555182101554790400.00 left, ",
                                0),
              0u)
        << huge.line();
}

TEST(CloudCredits, SelftestPassesOnAScratchFile) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CloudCredits::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS credits: purchase recorded, counted down, warns once at 20% and 5%, refunds, carries over\n");
    EXPECT_FALSE(platform::Files::exists(CloudCredits::url()));
}

TEST(CloudCredits, APurchaseEndsThePause) {
    namespace CS = murmelo::CloudSpeech;
    ASSERT_TRUE(CS::save({"sk-k", "", 10}));
    CS::pause(CS::Failure::auth, "sk-k", 1'800'000'000);
    ASSERT_TRUE(CS::currentPause(1'800'000'060).has_value());
    CloudCredits::recordPurchase(5, 1'800'000'060);
    EXPECT_FALSE(CS::currentPause(1'800'000'060).has_value());
    // Leave nothing queued for the next test's home.
    platform::RunLoop::main().drainPosted();
    murmelo::Stats::waitForQueue();
}

}  // namespace
