// The orb's rules: its two settings as read from the defaults, where it is placed and where its cards
// open (the cases of its self-test and the clamp order on small screens), the remote-desktop rule,
// and the self-test's PASS and FAIL lines with battery row 10.
#include "typing/MurmeloOrb.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/Battery.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

using namespace murmelo;
using platform::DefaultsValue;
using platform::Point;
using platform::Rect;

namespace {
// Every test here writes into this one shared store, and the OrbPrefs readers below are checked
// against what is written into it, so a value set in one test is still there in the next.
platform::Defaults& store() { return platform::Defaults::standard(); }
}  // namespace

TEST(OrbPrefsTest, ShownIsTrueUnlessAFlagSaysOtherwiseAndWritingPosts) {
    int posts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        OrbPrefs::changed, [&](const platform::Notification&) { ++posts; });
    EXPECT_TRUE(OrbPrefs::shown());
    // These three values would each read as false elsewhere, yet shown() stays true after every
    // one of them. Writing straight into the store also posts no change notice, so only setShown
    // posts one.
    for (const DefaultsValue& v : {DefaultsValue::integer(0), DefaultsValue::string("false"), DefaultsValue::real(0)}) {
        store().set(OrbPrefs::shownKey, v);
        EXPECT_TRUE(OrbPrefs::shown());
    }
    EXPECT_EQ(posts, 0);
    OrbPrefs::setShown(false);
    EXPECT_FALSE(OrbPrefs::shown());
    EXPECT_EQ(posts, 1);
    OrbPrefs::setShown(true);
    EXPECT_TRUE(OrbPrefs::shown());
    EXPECT_EQ(posts, 2);
    // The observer captures posts by reference, so it must be removed before posts goes out of
    // scope; otherwise a later post would write into a dead variable.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(OrbPrefsTest, OriginIsExactlyTwoNumbers) {
    struct Case {
        const char* what;
        DefaultsValue stored;
        std::optional<Point> read;
    } cases[] = {
        {"two numbers", DefaultsValue::array({300.5, 400}), Point{300.5, 400}},
        {"one", DefaultsValue::array({1}), std::nullopt},
        {"three", DefaultsValue::array({1, 2, 3}), std::nullopt},
        {"texts", DefaultsValue::array({"a", "b"}), std::nullopt},
        {"a number and a text", DefaultsValue::array({1, "2"}), std::nullopt},
        {"a dictionary", DefaultsValue::dictionary({{"x", 1}, {"y", 2}}), std::nullopt},
        {"text", DefaultsValue::string("300,400"), std::nullopt},
    };
    // An origin is read only from an array of exactly two numbers, and the fraction in 300.5
    // survives. Every other shape reads as no origin.
    for (const Case& c : cases) {
        store().set(OrbPrefs::originKey, c.stored);
        const auto p = OrbPrefs::origin();
        ASSERT_EQ(p.has_value(), c.read.has_value()) << c.what;
        if (p) {
            EXPECT_EQ(p->x, c.read->x) << c.what;
            EXPECT_EQ(p->y, c.read->y) << c.what;
        }
    }
    OrbPrefs::setOrigin(Point{12, 34});
    EXPECT_EQ(OrbPrefs::origin()->y, 34);
    // Clearing the origin removes the key itself from the store, rather than storing an empty
    // value.
    OrbPrefs::setOrigin(std::nullopt);
    EXPECT_FALSE(store().object(OrbPrefs::originKey).has_value());
}

TEST(OrbPlace, WhereLeftKeptOnAScreenFirstTimeLowerRight) {
    const Rect main{0, 0, 1440, 900}, second{1440, 0, 1920, 1080}, tiny{0, 0, 30, 30};
    struct Case {
        const char* what;
        std::optional<Point> saved;
        std::vector<Rect> screens;
        Point expected;
    } cases[] = {
        {"first time", std::nullopt, {main}, {1386, 120}},
        {"first time, no screens", std::nullopt, {}, {1386, 120}},
        {"first time, on the first of two", std::nullopt, {main, second}, {1386, 120}},
        {"where it was put", Point{300, 400}, {main}, {300, 400}},
        {"its screen is gone", Point{2500, 500}, {main}, {1402, 500}},
        {"on the second screen", Point{2500, 500}, {main, second}, {2500, 500}},
        {"past the top right", Point{1430, 895}, {main}, {1402, 862}},
        {"past the bottom left", Point{-50, -50}, {main}, {4, 4}},
        {"a screen too small: the far margin wins", Point{10, 10}, {tiny}, {-8, -8}},
    };
    // placed takes the saved point, the size and the screens as arguments, so none of these cases
    // touches the defaults. The expected numbers show a 4-point margin: 1440 - 4 - 1402 = 34 = 900
    // - 4 - 862. On the 30-point screen the near clamp gives 4 and the far clamp then gives 30 - 4
    // - 34 = -8, so the far one runs last.
    for (const Case& c : cases) {
        const Point p = MurmeloOrb::placed(c.saved, MurmeloOrb::size, c.screens);
        EXPECT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_EQ(p.y, c.expected.y) << c.what;
    }
}

TEST(OrbPlace, CardsOpenBesideTheOrbOnScreen) {
    const Rect screen{0, 0, 1440, 900};
    struct Case {
        const char* what;
        double w, h;
        Rect beside;
        Rect screen;
        Point expected;
    } cases[] = {
        {"above", 280, 170, {1380, 120, 34, 34}, screen, {1134, 160}},
        {"below near the top", 280, 170, {600, 850, 34, 34}, screen, {354, 674}},
        {"kept off the left edge", 280, 170, {10, 300, 34, 34}, screen, {4, 340}},
        {"exactly room above", 280, 170, {600, 686, 34, 34}, screen, {354, 726}},
        {"larger than the screen: right and top margins", 500, 400, {10, 10, 34, 34}, {0, 0, 300, 300}, {-204, -104}},
    };
    for (const Case& c : cases) {
        // For "above", x = 1380 + 34 - 280 = 1134 (right-aligned) and y = 120 + 34 + 6 = 160. Near
        // the top, y = 850 - 6 - 170 = 674. "Exactly room" ends at 726 + 170 = 896, which is 900 -
        // 4. For the oversized card, x = 300 - 4 - 500 = -204.
        const Point p = OrbMenu::origin(c.w, c.h, c.beside, c.screen);
        EXPECT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_EQ(p.y, c.expected.y) << c.what;
    }
}

// Only an exact match of the two listed bundle IDs counts: a longer ID that starts with one of
// them does not, and no frontmost app gives false.
TEST(OrbPlace, OnlyTheMakersRemoteDesktopAppsPutTheOrbBehind) {
    EXPECT_TRUE(MurmeloOrb::behind(std::string("com.norvane.ternwickdesktop")));
    EXPECT_TRUE(MurmeloOrb::behind(std::string("com.norvane.ternwick")));
    EXPECT_FALSE(MurmeloOrb::behind(std::string("com.apple.Safari")));
    EXPECT_FALSE(MurmeloOrb::behind(std::string("com.norvane.ternwick.helper")));
    EXPECT_FALSE(MurmeloOrb::behind(std::nullopt));
    EXPECT_EQ(MurmeloOrb::ternwickBundleIDs().size(), 2u);
}

TEST(OrbSelftest, BatteryRowTenPassesAndADecoyPrintsEachBrokenCase) {
    const BatteryRow* ten = nullptr;
    for (const auto& r : batteryRows())
        if (r.number == 10) ten = &r;
    ASSERT_NE(ten, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ten->run());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS orb: placed where left, kept on a screen, first time lower right; its menu opens beside it on screen\n");

    // With remembersOrigin off, each saved-origin case falls back to the first-time point (1386,
    // 120) and prints its own FAIL line, followed by the summary line. The flag is set back before
    // the checks so that later tests see it on.
    MurmeloOrb::remembersOrigin = false;
    testing::internal::CaptureStdout();
    const bool ok = MurmeloOrb::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    MurmeloOrb::remembersOrigin = true;
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              "FAIL orb/left-where-it-was-put (1386, 120)\n"
              "FAIL orb/pulled-back-when-its-screen-is-gone (1386, 120)\n"
              "FAIL orb/stays-on-the-second-screen (1386, 120)\n"
              "FAIL orb\n");
}
