// The pure rules of following System Settings and naming the dragged item, over the cases that decide
// where the panel goes, when it stands aside and what a drag carries.
#include "draghelper/QMPermissionDragHelper.h"

#include "platform/Bundle.h"
#include "platform/InstalledApps.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using platform::Rect;
using W = Helper::WindowInfo;

// Compares exactly, with no tolerance, field by field, so a failure names both the case label and
// the field that differs.
void expectFrame(const Rect& got, const Rect& want, const std::string& label) {
    EXPECT_EQ(got.x, want.x) << label;
    EXPECT_EQ(got.y, want.y) << label;
    EXPECT_EQ(got.width, want.width) << label;
    EXPECT_EQ(got.height, want.height) << label;
}

// One 1728 × 1080 screen at the origin, used below as both its full frame and its visible frame.
const Rect kScreen{0, 0, 1728, 1080};

// In the cases with room, y = window.y − height + 18 (300 − 132 + 18 = 186 for the card, 300 − 84
// + 18 = 234 for the glass), so the panel overlaps the window's lower edge by 18. Without room it
// sits at window.y + 14 (20 → 34, 0 → 14). Off-screen windows clamp x to 8 from either edge: 8 on
// the left, and 1728 − 8 − 461 = 1259 on the right.
TEST(DragHelperPlace, CardAndGlassFramesExactly) {
    struct Case {
        const char* label;
        double height;
        Rect window;
        std::optional<double> width;
        Rect want;
    };
    const Case cases[] = {
        {"room below", 132, {400, 300, 715, 640}, {}, {638, 186, 461, 132}},
        {"no room below", 132, {400, 20, 715, 1000}, {}, {638, 34, 461, 132}},
        {"wide", 132, {100, 300, 1500, 640}, {}, {661, 186, 600, 132}},
        {"narrow", 132, {400, 300, 520, 640}, {}, {541, 186, 460, 132}},
        {"400 wide", 132, {400, 300, 400, 640}, {}, {523, 186, 376, 132}},
        {"off left", 132, {-600, 300, 715, 640}, {}, {8, 186, 461, 132}},
        {"off right", 132, {1500, 300, 715, 640}, {}, {1259, 186, 461, 132}},
        {"glass", 84, {400, 300, 715, 640}, 380, {678.5, 234, 380, 84}},
        {"glass narrow", 84, {100, 300, 360, 500}, 380, {223, 234, 336, 84}},
        // A window reaching the screen's top with no room under it: the panel is held below the top.
        {"tall at the bottom", 132, {400, 0, 715, 1080}, {}, {638, 14, 461, 132}},
    };
    // The width argument is only given for glass. In the 400-wide card case and the narrow glass
    // case, the expected width is the window width less 24 (376 and 336).
    for (const auto& c : cases) expectFrame(Helper::place(c.height, c.window, kScreen, c.width), c.want, c.label);
}

// The window at x 2000 lies wholly on the second screen, so index 1 is chosen. Placing on that
// screen's visible frame shifts the result by the same 1600 points as the window (638 → 2238).
TEST(DragHelperPlace, TheSecondDisplayTakesTheWindowItShowsMostOf) {
    const std::vector<platform::Screen> two = {{"Built-in", kScreen, kScreen, 2},
                                               {"Second", {1728, 0, 1920, 1080}, {1728, 0, 1920, 1080}, 2}};
    const Rect window{2000, 300, 715, 640};
    const auto index = Helper::screenIndexFor(window, two);
    ASSERT_EQ(index, size_t(1));
    expectFrame(Helper::place(132, window, two[1].visibleFrame), {2238, 186, 461, 132}, "second display");
    // Equal areas on both: the earlier screen; a window on none: the first; no screens: none.
    EXPECT_EQ(Helper::screenIndexFor({1628, 300, 200, 200}, two), size_t(0));
    EXPECT_EQ(Helper::screenIndexFor({-5000, 300, 200, 200}, two), size_t(0));
    EXPECT_EQ(Helper::screenIndexFor(window, {}), std::nullopt);
    // A NaN width still yields the first screen rather than no screen.
    EXPECT_EQ(Helper::screenIndexFor({0, 0, std::nan(""), 10}, two), size_t(0)) << "a size that is not a number";
}

// Two frames match only while every one of the four values differs by less than 0.75. A difference
// of exactly 0.75 counts as a move, and any NaN counts as a move because NaN compares false.
TEST(DragHelperPlace, SameFrameIsBelowThreeQuartersOfAPointInEveryValue) {
    const Rect a{10, 10, 380, 84};
    EXPECT_TRUE(Helper::sameFrame(a, {10.5, 10, 380, 84}));
    EXPECT_TRUE(Helper::sameFrame(a, {10.74, 10.74, 380.74, 84.74}));
    EXPECT_FALSE(Helper::sameFrame(a, {40, 10, 380, 84}));
    EXPECT_FALSE(Helper::sameFrame(a, {10, 10.75, 380, 84})) << "0.75 itself is a change";
    EXPECT_FALSE(Helper::sameFrame(a, {10, 10, 380, 84.75}));
    EXPECT_FALSE(Helper::sameFrame(a, {std::nan(""), 10, 380, 84})) << "a frame that is not a number always moves";
}

TEST(DragHelperCoordinates, WindowServerToScreenFlipsAgainstTheFirstScreen) {
    const std::vector<platform::Screen> screens = {{"Built-in", kScreen, kScreen, 2}};
    // The flip is y' = first screen height − y − height: 1080 − 100 − 888 = 92. With no screens
    // the height is 0, giving 0 − 100 − 888 = −988.
    expectFrame(Helper::appKitRect({400, 100, 754, 888}, screens), {400, 92, 754, 888}, "first screen 1080 high");
    expectFrame(Helper::appKitRect({400, 100, 754, 888}, {}), {400, -988, 754, 888}, "no screens: height 0");
    const Rect there = Helper::appKitRect({1, 2, 3, 4}, screens);
    // windowServerRect undoes appKitRect against the same screens, giving back the original
    // rectangle.
    expectFrame(Helper::windowServerRect(there, screens), {1, 2, 3, 4}, "round trip");
}

// `secure` is the pid holding secure input, if any. `want` is the expected reason text, or nullopt
// when the panel stays in place.
struct YieldCase {
    const char* label;
    std::vector<W> windows;
    std::optional<pid_t> secure;
    std::optional<std::string> want;
};

// Windows are listed front to back; the unnamed stranger only counts when it lies in front of the
// main window. Reasons use the owner name, "its own" for Settings' own sheet, or the pid when
// there is no name. Floating layers, our own windows, and windows off the main window or of NaN
// size are ignored. A 400-wide SecurityAgent counts; a 119-wide one does not.
TEST(DragHelperYield, EveryStandingAsideCase) {
    const pid_t settings = 500, own = 900;
    const W main{settings, "System Settings", 0, {400, 100, 754, 888}};
    const W stranger{777, "", 0, {650, 380, 300, 200}};
    const YieldCase cases[] = {
        {"own floating panel", {{own, "Murmelo", 3, {600, 900, 380, 84}}, main}, {}, std::nullopt},
        {"privacy prompt", {{501, "Privacy & Security", 0, {650, 380, 260, 337}}, main}, {},
         "authorization window (Privacy & Security)"},
        {"own sheet", {{settings, "System Settings", 0, {1141, 367, 260, 337}}, main}, {},
         "dialog over System Settings (its own)"},
        {"unnamed in front", {stranger, main}, {}, "dialog over System Settings (pid 777)"},
        {"named in front", {{777, "Finder", 0, {650, 380, 300, 200}}, main}, {}, "dialog over System Settings (Finder)"},
        {"unnamed behind", {main, stranger}, {}, std::nullopt},
        {"SecurityAgent", {{88, "SecurityAgent", 1000, {0, 0, 400, 300}}, main}, {}, "authorization window (SecurityAgent)"},
        {"SecurityAgent too small", {{88, "SecurityAgent", 1000, {0, 0, 119, 300}}, main}, {}, std::nullopt},
        {"our own prompt-named window", {{own, "SecurityAgent", 0, {0, 0, 400, 300}}, main}, {}, std::nullopt},
        {"secure input elsewhere", {main}, 501, "secure input held by pid 501"},
        {"secure input ours", {main}, own, std::nullopt},
        {"floating bar", {{321, "Bar", 3, {600, 120, 500, 120}}, main}, {}, std::nullopt},
        {"dialog away from the window", {{777, "Finder", 0, {0, 0, 300, 90}}, main}, {}, std::nullopt},
        {"a dialog of a NaN size", {{777, "Finder", 0, {650, 380, std::nan(""), 200}}, main}, {}, std::nullopt},
        // A 300-wide window is no main window, so nothing over it is a dialog.
        {"settings only 300 wide", {stranger, {settings, "System Settings", 0, {400, 100, 300, 888}}}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Helper::yieldReason(c.windows, settings, own, c.secure), c.want) << c.label;
    // Without a System Settings pid the dialog rule has no main window, so the stranger is
    // ignored.
    EXPECT_EQ(Helper::yieldReason({stranger, main}, std::nullopt, own, std::nullopt), std::nullopt) << "no System Settings";
    // An authorization prompt alone is still a reason to yield, even with no System Settings pid.
    EXPECT_EQ(Helper::yieldReason({{88, "SecurityAgent", 0, {0, 0, 400, 300}}}, std::nullopt, own, std::nullopt),
              "authorization window (SecurityAgent)")
        << "prompts count without System Settings";
}

// The main window is the largest layer-0 window owned by the Settings pid. On equal areas the one
// listed first (nearer the front) wins. Neither 300 × 900 nor 900 × 300 qualifies, so a 300-point
// side rules a window out in either direction.
TEST(DragHelperYield, TheMainWindowIsTheLargestOrdinaryWindowAndTheEarlierOnATie) {
    const pid_t s = 500;
    const Rect big{0, 0, 800, 600}, same{50, 50, 800, 600};
    EXPECT_EQ(Helper::mainWindowFrame({{s, "", 0, {0, 0, 400, 400}}, {s, "", 0, big}}, s)->width, 800);
    const auto tie = Helper::mainWindowFrame({{s, "", 0, big}, {s, "", 0, same}}, s);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->x, 0) << "nearer the front wins";
    EXPECT_FALSE(Helper::mainWindowFrame({{s, "", 0, {0, 0, 300, 900}}, {s, "", 0, {0, 0, 900, 300}}}, s));
    EXPECT_FALSE(Helper::mainWindowFrame({{s, "", 3, big}}, s)) << "floating";
    EXPECT_FALSE(Helper::mainWindowFrame({{501, "", 0, big}}, s)) << "another process";
    // The tie also decides which windows stand in front of it for the dialog rule.
    EXPECT_EQ(Helper::yieldReason({{s, "", 0, big}, {s, "", 0, same}}, s, 900, std::nullopt), std::nullopt);
}

// An entry is kept only with an integer pid that fits pid_t and bounds holding all four keys. A
// missing or non-string name becomes "". A missing, string or fractional layer becomes 0. Negative
// or zero sizes are kept as given. Non-dictionary entries are skipped, and an object or null in
// place of the list gives an empty result.
TEST(DragHelperWindowList, EntriesAreReadAsTheWindowServerGivesThem) {
    const auto bounds = nlohmann::json{{"X", 1}, {"Y", 2}, {"Width", 300}, {"Height", 200}};
    const nlohmann::json list = nlohmann::json::array({
        {{"kCGWindowOwnerPID", 42}, {"kCGWindowOwnerName", "Finder"}, {"kCGWindowLayer", 0}, {"kCGWindowBounds", bounds}},
        {{"kCGWindowOwnerName", "no pid"}, {"kCGWindowBounds", bounds}},
        {{"kCGWindowOwnerPID", 43}, {"kCGWindowOwnerName", "no bounds"}},
        {{"kCGWindowOwnerPID", 44}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 3}}}},
        {{"kCGWindowOwnerPID", 45}, {"kCGWindowOwnerName", 7}, {"kCGWindowLayer", "high"}, {"kCGWindowBounds", bounds}},
        {{"kCGWindowOwnerPID", 46}, {"kCGWindowLayer", 2.5}, {"kCGWindowBounds", bounds}},
        {{"kCGWindowOwnerPID", int64_t(1) << 40}, {"kCGWindowBounds", bounds}},
        {{"kCGWindowOwnerPID", "47"}, {"kCGWindowBounds", bounds}},
        {{"kCGWindowOwnerPID", 48}, {"kCGWindowLayer", 25}, {"kCGWindowBounds", {{"X", -1}, {"Y", 0}, {"Width", -5}, {"Height", 0}}}},
        "not a dictionary",
    });
    const std::vector<W> want = {
        {42, "Finder", 0, {1, 2, 300, 200}},
        {45, "", 0, {1, 2, 300, 200}},
        {46, "", 0, {1, 2, 300, 200}},
        {48, "", 25, {-1, 0, -5, 0}},
    };
    EXPECT_EQ(Helper::windowInfos(list), want);
    EXPECT_TRUE(Helper::windowInfos(nlohmann::json::object()).empty());
    EXPECT_TRUE(Helper::windowInfos(nullptr).empty());
}

// Each of pid, name, layer and frame takes part in equality; changing any one makes the infos
// unequal.
TEST(DragHelperWindowInfo, EqualOnlyWhenAllFourFieldsAre) {
    const W a{1, "A", 0, {1, 2, 3, 4}};
    EXPECT_EQ(a, (W{1, "A", 0, {1, 2, 3, 4}}));
    EXPECT_NE(a, (W{2, "A", 0, {1, 2, 3, 4}}));
    EXPECT_NE(a, (W{1, "B", 0, {1, 2, 3, 4}}));
    EXPECT_NE(a, (W{1, "A", 3, {1, 2, 3, 4}}));
    EXPECT_NE(a, (W{1, "A", 0, {1, 2, 3, 5}}));
}

// A relaunch is wanted only while the app is running and the pane last sent is missing or
// different. When not running, the answer is false whatever was sent last.
TEST(DragHelperRelaunch, OnlyWhenRunningAndLastSentElsewhereOrNowhere) {
    using P = Helper::Pane;
    EXPECT_TRUE(Helper::shouldRelaunch(true, std::nullopt, P::accessibility));
    EXPECT_FALSE(Helper::shouldRelaunch(true, P::accessibility, P::accessibility));
    EXPECT_TRUE(Helper::shouldRelaunch(true, P::fullDiskAccess, P::accessibility));
    for (auto last : {std::optional<P>(), std::optional<P>(P::accessibility), std::optional<P>(P::inputMonitoring)})
        EXPECT_FALSE(Helper::shouldRelaunch(false, last, P::accessibility));
}

// For an .app path, a string CFBundleDisplayName wins. A non-string one is skipped in favour of a
// string CFBundleName. An empty display name drops straight to the path name. Otherwise the last
// path component without ".app" is used, and a trailing slash is ignored. A non-.app path ignores
// the info and keeps its full last component, extension included. "/tmp/.app" stays ".app" rather
// than becoming empty.
TEST(DragHelperNames, DisplayNameFromTheBundleThenThePath) {
    struct Case {
        const char* url;
        std::optional<nlohmann::json> info;
        const char* want;
    };
    const Case cases[] = {
        {"/Applications/Example.app", nlohmann::json{{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Plain"}}, "Shown"},
        {"/Applications/Example.app", nlohmann::json{{"CFBundleName", "Plain"}}, "Plain"},
        {"/Applications/Example.app", nlohmann::json{{"CFBundleDisplayName", ""}, {"CFBundleName", "Plain"}}, "Example"},
        {"/Applications/Example.app", nlohmann::json{{"CFBundleDisplayName", 5}, {"CFBundleName", "Plain"}}, "Plain"},
        {"/Applications/Example.app", nlohmann::json{{"CFBundleName", 5}}, "Example"},
        {"/Applications/Example.app", nlohmann::json::array(), "Example"},
        {"/Applications/Example.app", std::nullopt, "Example"},
        {"/Applications/Example.app/", std::nullopt, "Example"},
        {"/Users/x/.local/share/named-procs/QM Capture/bin/QM Capture", nlohmann::json{{"CFBundleName", "No"}}, "QM Capture"},
        {"/tmp/notes.txt", std::nullopt, "notes.txt"},
        {"/tmp/.app", std::nullopt, ".app"},
    };
    for (const auto& c : cases) EXPECT_EQ(Helper::displayName(c.url, c.info), c.want) << c.url;
}

// Given only a path, displayName reads the installed bundle's information list, with or without a
// trailing slash. Where no bundle is installed it falls back to the path name.
TEST(DragHelperNames, AnInstalledBundleIsReadFromItsInformationList) {
    const std::string path = platform::InstalledApps::install("com.example.tile", "Tile Maker", "/Applications/Tile.app");
    EXPECT_EQ(Helper::displayName(path), "Tile Maker");
    EXPECT_EQ(Helper::displayName(path + "/"), "Tile Maker");
    EXPECT_EQ(Helper::displayName("/Applications/Nowhere.app"), "Nowhere") << "no bundle there";
    platform::InstalledApps::uninstall("com.example.tile");
}

TEST(DragHelperNames, TheProviderCarriesTheFileItself) {
    const auto app = Helper::dragProvider("/Applications/Example.app");
    EXPECT_EQ(app.registeredTypes, std::vector<std::string>{"public.file-url"});
    EXPECT_EQ(app.suggestedName, "Example.app");
    EXPECT_EQ(app.fileURL, "file:///Applications/Example.app");
    const auto tool = Helper::dragProvider("/Users/x/.local/share/named-procs/QM Capture/bin/QM Capture");
    EXPECT_EQ(tool.suggestedName, "QM Capture");
    EXPECT_EQ(tool.path, "/Users/x/.local/share/named-procs/QM Capture/bin/QM Capture") << "never a copy";
    EXPECT_EQ(Helper::dragProvider().path, platform::Bundle::bundlePath()) << "by default the running app";
}

}  // namespace
}  // namespace murmelo
