// The idea nudge's counters and decision, per product key in the standard defaults: sessions six
// hours apart, the three-day, 90-day and 14-day waits (each passing exactly at its limit), the
// showing caps over 365 days, three closes switching it off for good, a damaged "shownAt".
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/IdeaNudge.h"
#include "platform/Defaults.h"

using namespace murmelo;

namespace {

constexpr double kDay = 86400;
constexpr double kT0 = 1'800'000'000;

class Nudge : public ::testing::Test {
protected:
    void SetUp() override {
        Feedback::reset();
        Feedback::appKey = "murmelo";
    }
    void TearDown() override { Feedback::reset(); }
    // Three sessions over three days since the first, nothing else recorded: eligible at kT0 + 3 days.
    static void settled(int sessions = 3) {
        IdeaNudge::set("firstSeen", kT0);
        IdeaNudge::set("sessions", sessions);
        IdeaNudge::set("lastSession", kT0 + 2 * kDay);
    }
};

TEST_F(Nudge, SessionsCountOnlyMoreThanSixHoursApart) {
    EXPECT_EQ(IdeaNudge::noteSession(kT0), 1);
    auto& defaults = platform::Defaults::standard();
    EXPECT_EQ(defaults.real("norvane.fbnudge.murmelo.firstSeen"), kT0);
    EXPECT_EQ(defaults.real("norvane.fbnudge.murmelo.lastSession"), kT0);
    EXPECT_EQ(defaults.real("norvane.fbnudge.murmelo.sessions"), 1.0) << "counts are doubles";
    EXPECT_FALSE(IdeaNudge::eligible(kT0));
    EXPECT_EQ(IdeaNudge::noteSession(kT0 + 21600), 1);
    EXPECT_EQ(IdeaNudge::noteSession(kT0 + 21601), 2);
    EXPECT_EQ(IdeaNudge::get("firstSeen"), kT0) << "the first session stays the first";
    // Kept per product key.
    Feedback::appKey = "other";
    EXPECT_EQ(IdeaNudge::get("sessions"), 0);
}

TEST_F(Nudge, TheWaitsPassExactlyAtTheirLimits) {
    settled();
    EXPECT_FALSE(IdeaNudge::eligible(kT0 + 3 * kDay - 1));
    EXPECT_TRUE(IdeaNudge::eligible(kT0 + 3 * kDay));
    IdeaNudge::set("sessions", 2);
    EXPECT_FALSE(IdeaNudge::eligible(kT0 + 3 * kDay)) << "fewer than three sessions";
    IdeaNudge::set("sessions", 3);

    const double now = kT0 + 200 * kDay;
    IdeaNudge::recordSubmission(now - 90 * kDay + 1);
    EXPECT_FALSE(IdeaNudge::eligible(now));
    IdeaNudge::recordSubmission(now - 90 * kDay);
    EXPECT_TRUE(IdeaNudge::eligible(now));
    IdeaNudge::set("lastDismissAt", now - 14 * kDay + 1);
    EXPECT_FALSE(IdeaNudge::eligible(now));
    IdeaNudge::set("lastDismissAt", now - 14 * kDay);
    EXPECT_TRUE(IdeaNudge::eligible(now));
}

TEST_F(Nudge, ShowingsAreCappedOverAYear) {
    struct Case {
        std::vector<double> shownDaysAgo;
        int sessions;
        bool eligible;
    };
    const std::vector<Case> cases = {
        {{}, 3, true},
        {{14}, 7, false},        // one showing: eight sessions needed
        {{14}, 8, true},
        {{13.9}, 8, false},      // 14 days since the last showing
        {{100, 14}, 3, true},    // two showings: only the 14 days
        {{300, 100, 14}, 20, false},
        {{365, 100, 14}, 3, true},  // the oldest is a year old: two recent remain
        {{400, 380, 370}, 3, true},
    };
    const double now = kT0 + 1000 * kDay;
    for (const auto& c : cases) {
        settled(c.sessions);
        std::vector<double> shown;
        for (double d : c.shownDaysAgo) shown.push_back(now - d * kDay);
        IdeaNudge::setShownAt(shown);
        EXPECT_EQ(IdeaNudge::eligible(now), c.eligible) << ::testing::PrintToString(c.shownDaysAgo) << " " << c.sessions;
    }
}

TEST_F(Nudge, ShownAtKeepsTheLastSixAndADamagedListReadsEmpty) {
    IdeaNudge::setShownAt({1, 2, 3, 4, 5, 6});
    IdeaNudge::recordShown(7);
    EXPECT_EQ(IdeaNudge::shownAt(), (std::vector<double>{2, 3, 4, 5, 6, 7}));
    platform::Defaults::standard().set("norvane.fbnudge.murmelo.shownAt",
                                       platform::DefaultsValue::array(nlohmann::json::array({1, "two", 3})));
    EXPECT_TRUE(IdeaNudge::shownAt().empty());
    IdeaNudge::recordShown(9);
    EXPECT_EQ(IdeaNudge::shownAt(), std::vector<double>{9});
}

TEST_F(Nudge, ThreeClosesSwitchItOffForGoodAndAReportDoesNotUndoThat) {
    settled();
    const double now = kT0 + 400 * kDay;
    IdeaNudge::recordDismissal(kT0 + 10 * kDay);
    IdeaNudge::recordDismissal(kT0 + 20 * kDay);
    IdeaNudge::recordSubmission(kT0 + 21 * kDay);  // clears the count: two more closes are allowed
    IdeaNudge::recordDismissal(kT0 + 30 * kDay);
    IdeaNudge::recordDismissal(kT0 + 40 * kDay);
    EXPECT_TRUE(IdeaNudge::eligible(now));
    IdeaNudge::recordDismissal(kT0 + 50 * kDay);
    EXPECT_EQ(platform::Defaults::standard().boolean("norvane.fbnudge.murmelo.off"), true);
    EXPECT_FALSE(IdeaNudge::eligible(now));
    IdeaNudge::recordSubmission(now);
    EXPECT_EQ(IdeaNudge::get("dismissals"), 0);
    EXPECT_FALSE(IdeaNudge::eligible(now + 1000 * kDay));
}

}  // namespace
