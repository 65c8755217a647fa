// Zidor Flow's settings file and the half-day schedule: pure rules, on fixtures.
#include "input/ZidorKey.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cerrno>

#include <gtest/gtest.h>

using namespace murmelo;
using nlohmann::json;

namespace {
// A settings document with the chord's "13+56+58" entry beside a second shortcut and unrelated
// keys at every level. This lets removal and restore be checked to leave everything else equal.
json fixture() {
    return {{"prefs", {{"user", {{"shortcuts", {{"13+56+58", "popo"}, {"48+50", "ptt"}}}, {"x", 1}}}, {"theme", "dark"}}},
            {"other", 2}};
}
}  // namespace

TEST(ZidorKeyFile, ReadRemoveAndPutBackTouchNothingElse) {
    const auto f = fixture();
    EXPECT_EQ(ZidorKey::action(f), "popo");
    // setting(nullopt, doc) returns a copy with the chord's entry erased; the const fixture itself
    // stays as it was.
    const auto removed = ZidorKey::setting(std::nullopt, f);
    ASSERT_TRUE(removed);
    EXPECT_EQ(ZidorKey::action(*removed), std::nullopt);
    json expect = f;
    expect["prefs"]["user"]["shortcuts"].erase("13+56+58");
    EXPECT_EQ(*removed, expect);
    // Putting "popo" back into the removed copy must give back the fixture exactly, so the round
    // trip loses nothing.
    EXPECT_EQ(*ZidorKey::setting(std::string("popo"), *removed), f);
}

TEST(ZidorKeyFile, ShapesThatHaveNoShortcutTable) {
    // None of these shapes has an object at prefs.user.shortcuts: levels are missing, or an array
    // or a string stands in for an object. For each, both setting and action give nullopt instead
    // of creating the table.
    const std::vector<json> docs{
        json::object(),
        {{"prefs", json::object()}},
        {{"prefs", {{"user", json::object()}}}},
        {{"prefs", {{"user", {{"shortcuts", json::array()}}}}}},
        {{"prefs", "text"}},
    };
    for (const auto& d : docs) {
        EXPECT_EQ(ZidorKey::setting(std::string("popo"), d), std::nullopt) << d.dump();
        EXPECT_EQ(ZidorKey::action(d), std::nullopt) << d.dump();
    }
    // An entry that exists but is not a string still reads as having no action.
    EXPECT_EQ(ZidorKey::action(json{{"prefs", {{"user", {{"shortcuts", {{"13+56+58", 5}}}}}}}}), std::nullopt)
        << "a number is not an action";
}

TEST(ZidorKeyFile, HalfDays) {
    const std::string ny = "America/New_York";
    struct Case {
        double date;
        const char* label;
        bool murmelo;
    };
    const double nine = 1'796'392'800;  // 2026-12-04 09:00 in New York
    // The am half runs from 4:00 up to 11:59:59. The pm half runs from 12:00 until 3:59:59 the
    // next morning and keeps the earlier date in its label. murmelo is true exactly for the am
    // halves.
    const std::vector<Case> cases{
        {nine, "2026-12-04 am", true},
        {nine + 3 * 3600, "2026-12-04 pm", false},
        {nine - 5 * 3600, "2026-12-04 am", true},          // 4:00 sharp
        {nine - 5 * 3600 - 1, "2026-12-03 pm", false},     // 3:59:59 belongs to the day before
        {nine - 7 * 3600, "2026-12-03 pm", false},
        {nine + 3 * 3600 - 1, "2026-12-04 am", true},      // 11:59:59
        {nine + 14 * 3600 + 59 * 60, "2026-12-04 pm", false},  // 23:59
    };
    for (const auto& c : cases) {
        // Each instant is read in the zone passed in, so the labels don't rest on the test
        // machine's zone.
        const auto p = ZidorKey::period(c.date, ny);
        EXPECT_EQ(p.label, c.label) << c.date;
        EXPECT_EQ(p.murmelo, c.murmelo) << c.date;
    }
}

TEST(ZidorKeyFile, Schedule) {
    const std::string ny = "America/New_York";
    const double morning = 1'796'392'800, noon = morning + 3 * 3600;
    struct Case {
        bool on;
        double now;
        std::optional<std::string> applied;
        bool owns;
        double idle;
        std::optional<bool> answer;
    };
    // In the morning, while this app does not own the key, the answer is true once idle reaches
    // 180 s; 179 is too soon. At noon, while it owns the key, the answer is false after 10 s idle;
    // 9.9 is too soon. An applied label equal to the current half-day blocks the move, but one
    // from the previous half does not. There is no move when ownership already fits the half, and
    // none at all when the schedule is off.
    const std::vector<Case> cases{
        {true, morning, std::nullopt, false, 180, true},
        {true, morning, std::nullopt, false, 179, std::nullopt},
        {true, noon, std::nullopt, true, 10, false},
        {true, noon, std::nullopt, true, 9.9, std::nullopt},
        {true, morning, "2026-12-04 am", false, 5000, std::nullopt},
        {true, morning, "2026-12-03 pm", false, 5000, true},
        {true, morning, std::nullopt, true, 5000, std::nullopt},
        {true, noon, std::nullopt, false, 5000, std::nullopt},
        {false, morning, std::nullopt, false, 5000, std::nullopt},
        {false, noon, std::nullopt, true, 5000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZidorKey::scheduledMove(c.on, c.now, c.applied, c.owns, c.idle, ny), c.answer)
            << c.now << " owns=" << c.owns << " idle=" << c.idle;
}

TEST(ZidorKeyFile, SelftestLine) {
    testing::internal::CaptureStdout();
    // On success the self-test prints exactly one PASS line; any other output breaks this
    // equality.
    EXPECT_TRUE(ZidorKey::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS zidorkey: Option-Shift-W comes out of Zidor Flow's settings and goes back with nothing else touched\n");
}

// The self-test drives both moves for real on scratch copies: when Zidor Flow's file cannot be
// written, taking the key is refused and the self-test says so, and nothing of the person's is touched.
TEST(ZidorKeySelftest, MovesRunOnScratchCopiesAndAFailedWriteIsCaught) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(murmelo::ZidorKey::selftest());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PASS zidorkey: "), std::string::npos) << out;
    // The self-test must neither create the file at settingsPath nor leave murmeloOwns set.
    EXPECT_FALSE(platform::Files::exists(murmelo::ZidorKey::settingsPath())) << "the person's Zidor Flow file was made";
    EXPECT_FALSE(murmelo::ZidorKey::murmeloOwns());

    // Writes to scratch paths under the temporary directory with this prefix fail with EIO, so the
    // self-test's take-the-key step cannot write.
    platform::Files::injectFailure(platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-zidorkey-"),
                                   platform::Files::Op::write, EIO, 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(murmelo::ZidorKey::selftest());
    out = testing::internal::GetCapturedStdout();
    // Cleared straight after capture so later writes are not failed too.
    platform::Files::clearInjectedFailures();
    EXPECT_NE(out.find("FAIL zidorkey: taking the key did not answer"), std::string::npos) << out;
    // A nullopt settingsFile shows the self-test put the normal environment back even after
    // failing.
    EXPECT_EQ(murmelo::ZidorKey::environment().settingsFile, std::nullopt) << "the scratch environment was not put back";
}

// Zidor Flow's settings are written by another program: a file nested a hundred thousand levels deep
// reads as unreadable instead of ending this app.
TEST(ZidorKeyFile, DeeplyNestedSettingsReadAsUnreadable) {
    // The braces are balanced, so the text is valid JSON and only its depth of 100,000 objects is
    // at issue.
    std::string deep = "{\"prefs\":";
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 100000; ++i) deep += "}";
    deep += "}";
    platform::Files::makeDirs(platform::Paths::parent(murmelo::ZidorKey::settingsPath()));
    // The write must succeed, so a nullopt from read can only come from the nesting.
    ASSERT_TRUE(platform::Files::atomicWrite(murmelo::ZidorKey::settingsPath(), deep));
    EXPECT_EQ(murmelo::ZidorKey::read(), std::nullopt);
}
