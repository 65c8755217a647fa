// The meeting window finder: ranks for every table entry and the edges around them, the caller test,
// the order, the pick, the candidates read from shareable content, and the self-test with its decoy.
#include "meetings/MeetingWindowFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/Battery.h"
#include "platform/Bundle.h"
#include "tests/support/CaseName.h"

namespace murmelo {
namespace {

namespace F = MeetingWindowFinder;
using Content = platform::ScreenCapture::ShareableContent;
using Win = platform::ScreenCapture::Window;
using App = platform::ScreenCapture::Application;

// Each count pins one table's size, so an entry added or dropped shows up here as well as in the
// rank loops below; only the in-call title hints are checked word for word and in order.
TEST(MeetingWindowFinder, TablesHoldTheirEntries) {
    EXPECT_EQ(F::meetingApps().size(), 11u);
    EXPECT_EQ(F::callOnlyApps().size(), 4u);
    EXPECT_EQ(F::inCallTitleHints(),
              (std::vector<std::string>{"zoom meeting", "zoom webinar", "meeting", "huddle", "call", "webinar"}));
    EXPECT_EQ(F::browsers().size(), 9u);
    EXPECT_EQ(F::browserAppPrefixes().size(), 3u);
    EXPECT_EQ(F::meetingTitleHints().size(), 10u);
    EXPECT_EQ(F::notAMeetingHints().size(), 5u);
    EXPECT_EQ(F::chatApps().size(), 5u);
    EXPECT_EQ(F::chatCallTitleHints().size(), 3u);
    // Every call-only app is a meeting app.
    for (const auto& id : F::callOnlyApps()) EXPECT_TRUE(F::meetingApps().count(id)) << id;
}

// Every meeting app: rank 3 for an in-call title, 3 for a call-only app whatever the title, else 1.
TEST(MeetingWindowFinder, EveryMeetingAppRanks) {
    // "Home" and the empty title hold no in-call hint, so they show the base rank; each hint is
    // then wrapped in other words, which shows a hint found anywhere inside the title raises the
    // rank to 3.
    for (const auto& id : F::meetingApps()) {
        const bool callOnly = F::callOnlyApps().count(id) > 0;
        EXPECT_EQ(F::rank(id, "Home"), callOnly ? 3 : 1) << id;
        EXPECT_EQ(F::rank(id, ""), callOnly ? 3 : 1) << id;
        for (const auto& hint : F::inCallTitleHints()) EXPECT_EQ(F::rank(id, "Weekly " + hint + " x"), 3) << id << hint;
    }
}

// Every browser and web-app prefix: a meeting word makes 2, a not-a-meeting word beats it, else 0.
TEST(MeetingWindowFinder, EveryBrowserRanks) {
    // Web-app windows are tested with an identifier made by appending letters to each prefix, so
    // isBrowser has to accept any identifier that begins with a listed prefix, not only the listed
    // browsers.
    std::vector<std::string> ids(F::browsers().begin(), F::browsers().end());
    for (const auto& p : F::browserAppPrefixes()) ids.push_back(p + "abcdef");
    for (const auto& id : ids) {
        EXPECT_TRUE(F::isBrowser(id)) << id;
        EXPECT_EQ(F::rank(id, "Inbox - Gmail"), 0) << id;
        for (const auto& hint : F::meetingTitleHints()) {
            EXPECT_EQ(F::rank(id, "x " + hint + " y"), 2) << id << " / " << hint;
            // Every meeting hint is paired with every not-a-meeting hint placed after it, so with
            // ten and five entries this checks fifty titles for each identifier.
            for (const auto& not_ : F::notAMeetingHints())
                EXPECT_EQ(F::rank(id, hint + " " + not_), 0) << id << " / " << hint << " / " << not_;
        }
    }
}

// One edge case: name labels the generated test, bundle and title go to rank, and rank is the
// expected result.
struct RankRow {
    std::string name, bundle, title;
    int rank;
};

class RankEdges : public testing::TestWithParam<RankRow> {};

// The two-argument rank is used, so no caller boost takes part in any of these rows.
TEST_P(RankEdges, Ranks) { EXPECT_EQ(F::rank(GetParam().bundle, GetParam().title), GetParam().rank); }

// test::ByName is passed as the name generator; the rows show that bundle matching in rank is case
// sensitive, that a browser identifier must match whole or at a dot, and that a Slack huddle title
// is trimmed of spaces and tabs but not of a trailing line break.
INSTANTIATE_TEST_SUITE_P(
    MeetingWindowFinder, RankEdges,
    testing::Values(
        // A page that is about joining a meeting is not the meeting in a browser, but "meeting" is an
        // in-call word in a meeting app's own window.
        RankRow{"join_in_browser", "com.google.Chrome", "Join meeting - Zoom", 0},
        RankRow{"launch_in_browser", "com.apple.Safari", "Launch Meeting - Zoom", 0},
        RankRow{"join_in_zoom", "us.zoom.xos", "Join meeting - Zoom", 3},
        RankRow{"upper_case_title", "com.google.Chrome", "GOOGLE MEET", 2},
        RankRow{"case_of_bundle_matters", "US.ZOOM.XOS", "Zoom Meeting", 0},
        RankRow{"browser_prefix_only", "com.google.Chromecast", "Meet - abc", 0},
        RankRow{"web_app_prefix_without_id_dot", "com.google.Chrome.appx", "Meet - abc", 0},
        RankRow{"empty_bundle", "", "Zoom Meeting", 0},
        RankRow{"non_latin_meeting_app", "us.zoom.xos", "会議", 1},
        RankRow{"accented_title_in_app", "com.microsoft.teams2", "Réunion d'équipe | MEETING", 3},
        // ICU lower-cases the dotted capital I; the match still finds the word after it.
        RankRow{"dotted_capital", "com.google.Chrome", "İstanbul Google Meet", 2},
        RankRow{"whitespace_around_title", "com.google.Chrome", " \t\nMeet - abc\n ", 2},
        RankRow{"slack_huddle_tabs_around", "com.tinyspeck.slackmacgap", "\t- Acme - Slack \t", 3},
        RankRow{"slack_huddle_line_break_not_trimmed", "com.tinyspeck.slackmacgap", "- Acme - Slack\n", 1},
        RankRow{"slack_huddle_title_in_other_app", "com.hnc.Discord", "- Acme - Slack", 1},
        RankRow{"slack_main_marker", "com.tinyspeck.slackmacgap", "- Acme - Slack [Main] - Slack", 1}),
    test::ByName{});

// The filler alone ranks 0, so the 2 and 3 come only from the hint at the very end; "Google Meet"
// is joined to the filler with no space, so a hint need not start at a word boundary.
TEST(MeetingWindowFinder, LongTitlesRank) {
    const std::string filler(10'000, 'x');
    EXPECT_EQ(F::rank("com.google.Chrome", filler), 0);
    EXPECT_EQ(F::rank("com.google.Chrome", filler + "Google Meet"), 2);
    EXPECT_EQ(F::rank("us.zoom.xos", filler + " webinar"), 3);
}

// The rows show a leading space is allowed, "- Slack" with no workspace still counts, a name
// before the first dash does not, the final "Slack" must keep its capital, and a leading line
// break fails where a leading space passes.
TEST(MeetingWindowFinder, SlackHuddleTitle) {
    struct Row {
        std::string title;
        bool huddle;
    } rows[] = {{" - Acme - Slack", true}, {"- Slack", true},         {"Dana - Acme - Slack", false},
                {"- Acme - slack", false}, {"- Acme - Slack [Main]", false}, {"", false},
                {" \t ", false},           {"\n- Acme - Slack", false}};
    // The brackets around the title in the message make leading and trailing whitespace visible
    // when a row fails.
    for (const auto& r : rows) EXPECT_EQ(F::isSlackHuddleTitle(r.title), r.huddle) << "[" << r.title << "]";
}

// The rows cover the dot rule, which side must be the prefix, case on both sides, the browser
// exclusion, an empty identifier on either side and an empty caller list.
TEST(MeetingWindowFinder, CallerTest) {
    struct Row {
        std::string window;
        F::Callers callers;
        bool caller;
    } rows[] = {
        {"us.zoom.xos", {"us.zoom.xos"}, true},
        {"com.microsoft.teams2", {"com.microsoft.teams2.helper"}, true},
        {"us.zoom.xos", {"us.zoom.xosfoo"}, false},         // a prefix counts only at a dot
        {"us.zoom.xos", {"us.zoom"}, false},                // the caller must be the app or below it
        {"US.Zoom.XOS", {"us.zoom.XOS.helper"}, true},      // case aside on both sides
        {"com.google.Chrome", {"com.google.Chrome"}, false},  // a browser is never a caller
        {"com.google.Chrome.app.meet", {"com.google.Chrome.app.meet"}, false},
        {"", {""}, false},
        {"", {"us.zoom.xos"}, false},
        {"us.zoom.xos", {""}, false},
        {"us.zoom.xos", {}, false},
    };
    // Every row here holds at most one caller identifier, so this checks the match rule itself
    // rather than a search across several callers.
    for (const auto& r : rows) EXPECT_EQ(F::isCaller(r.window, r.callers), r.caller) << r.window;
}

// The third argument marks the window's app as a caller: an unknown app goes from 0 to 2, a Zoom
// home window from 1 to 2, and a rank-3 window stays at 3.
TEST(MeetingWindowFinder, CallerBoost) {
    EXPECT_EQ(F::rank("com.example.App", "Anything", true), 2);
    EXPECT_EQ(F::rank("com.example.App", "Anything", false), 0);
    EXPECT_EQ(F::rank("us.zoom.xos", "Zoom Meeting", true), 3);  // never lowered
    EXPECT_EQ(F::rank("us.zoom.xos", "Zoom", true), 2);
    // Chat apps: only their call windows count, by a lower-case prefix of the bundle identifier.
    EXPECT_EQ(F::rank("org.whispersystems.signal-desktop", "Signal", true), 0);
    // "Call with Dana", "FaceTime Audio" and "VIDEO chat" all rank 3, so chat call hints match
    // regardless of the title's case.
    EXPECT_EQ(F::rank("org.whispersystems.signal-desktop", "Call with Dana", true), 3);
    EXPECT_EQ(F::rank("com.apple.MobileSMS", "FaceTime Audio", true), 3);
    EXPECT_EQ(F::rank("ru.keepcoder.Telegram", "VIDEO chat", true), 3);
}

// Fills only the fields that order and pick read; every other field keeps its default.
MeetingWindowCandidate cand(uint32_t id, int rank, bool caller, double area) {
    MeetingWindowCandidate c;
    c.id = id;
    c.rank = rank;
    c.isCaller = caller;
    c.area = area;
    return c;
}

// order is a strict less-than for sorting, true when a goes first: rank decides, then being a
// caller, then for two callers the larger id, and for neither the larger area.
TEST(MeetingWindowFinder, Order) {
    struct Row {
        const char* why;
        MeetingWindowCandidate a, b;
        bool aFirst;
    } rows[] = {
        {"higher rank", cand(1, 3, false, 10), cand(2, 2, true, 1e9), true},
        {"lower rank", cand(1, 1, false, 1e9), cand(2, 2, false, 10), false},
        {"caller beats larger", cand(1, 2, true, 10), cand(2, 2, false, 1e9), true},
        {"not caller after caller", cand(1, 2, false, 1e9), cand(2, 2, true, 10), false},
        {"both callers: newer", cand(9, 2, true, 10), cand(3, 2, true, 1e9), true},
        {"both callers: older", cand(3, 2, true, 1e9), cand(9, 2, true, 10), false},
        {"neither: larger", cand(3, 1, false, 20), cand(9, 1, false, 10), true},
        {"neither: equal areas tie", cand(3, 1, false, 10), cand(9, 1, false, 10), false},
    };
    // With rank, caller flag and area all equal, a before b is false, which matches
    // TiesKeepTheContentOrder below, where equal windows stay in content order.
    for (const auto& r : rows) EXPECT_EQ(F::order(r.a, r.b), r.aFirst) << r.why;
}

// All areas are equal, so area never decides here: a watched window is kept unless it is gone,
// outranked, or a plain window beaten by a caller, and between callers the larger id wins unless
// the watched one is already the larger.
TEST(MeetingWindowFinder, Pick) {
    const auto c = [](uint32_t id, int rank, bool caller = false) { return cand(id, rank, caller, 1e6); };
    struct Row {
        const char* why;
        std::vector<MeetingWindowCandidate> from;
        std::optional<uint32_t> watched, picked;
    } rows[] = {
        {"empty", {}, std::nullopt, std::nullopt},
        {"only rank 0", {c(1, 0), c(2, 0)}, 1u, std::nullopt},
        {"nothing watched", {c(1, 0), c(2, 2)}, std::nullopt, 2u},
        {"watched window gone", {c(5, 1), c(6, 1)}, 99u, 5u},
        {"watched lower rank", {c(5, 3), c(6, 2)}, 6u, 5u},
        {"same rank stays", {c(5, 2), c(6, 2)}, 6u, 6u},
        {"watched rank 0 and a rank 0 best", {c(5, 1), c(6, 0)}, 6u, 5u},
        {"caller best over plain watched", {c(7, 2, true), c(6, 2)}, 6u, 7u},
        {"caller best over older caller", {c(7, 2, true), c(6, 2, true)}, 6u, 7u},
        {"newer watched caller stays", {c(7, 2, true), c(8, 2, true)}, 8u, 8u},
        // Duplicate window numbers: the first one with the number is the watched one.
        {"duplicate numbers", {c(4, 3), c(4, 1)}, 4u, 4u},
    };
    // pick gives no id when the list is empty or every candidate ranks 0, even if the watched
    // window is present, as in the second row.
    for (const auto& r : rows) EXPECT_EQ(F::pick(r.from, r.watched), r.picked) << r.why;
}

// The rows show the size floor is 480 wide and 270 high, both inclusive, a NaN width fails, among
// the layers tried only 0 passes, and an off-screen window is dropped only when it ranks 0.
TEST(MeetingWindowFinder, CandidateSizeLayerAndScreen) {
    struct Row {
        const char* why;
        double w, h;
        int layer;
        bool onScreen;
        std::string bundle, title;
        bool made;
    } rows[] = {
        {"smallest", 480, 270, 0, true, "us.zoom.xos", "Zoom Meeting", true},
        {"just narrow", 479.99, 270, 0, true, "us.zoom.xos", "Zoom Meeting", false},
        {"just low", 480, 269.99, 0, true, "us.zoom.xos", "Zoom Meeting", false},
        {"zero", 0, 0, 0, true, "us.zoom.xos", "Zoom Meeting", false},
        {"negative", -1000, -1000, 0, true, "us.zoom.xos", "Zoom Meeting", false},
        {"not a number", std::nan(""), 1000, 0, true, "us.zoom.xos", "Zoom Meeting", false},
        {"floating layer", 1000, 1000, 3, true, "us.zoom.xos", "Zoom Meeting", false},
        {"negative layer", 1000, 1000, -1, true, "us.zoom.xos", "Zoom Meeting", false},
        {"off screen rank 0", 1000, 1000, 0, false, "com.apple.Notes", "Notes", false},
        {"on screen rank 0", 1000, 1000, 0, true, "com.apple.Notes", "Notes", true},
        {"off screen meeting", 1000, 1000, 0, false, "us.zoom.xos", "Zoom Meeting", true},
        {"empty bundle on screen", 1000, 1000, 0, true, "", "", true},
    };
    // The callers list is empty here, so each rank comes from bundle and title alone.
    for (const auto& r : rows)
        EXPECT_EQ(F::candidate(1, "App", r.title, r.bundle, r.w, r.h, r.layer, r.onScreen, {}).has_value(), r.made)
            << r.why;

    // "Dana - Acme - Slack" is not a huddle title, so Slack's own rank would be 1; the helper
    // below its bundle makes it a caller and lifts it to 2, and the area is 1000 times 600.
    const auto c = F::candidate(42, "Slack", "Dana - Acme - Slack", "com.tinyspeck.slackmacgap", 1000, 600, 0, true,
                                {"com.tinyspeck.slackmacgap.helper"});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, 42u);
    EXPECT_EQ(c->area, 600000);
    EXPECT_EQ(c->rank, 2);
    EXPECT_TRUE(c->isCaller);
    EXPECT_TRUE(c->isMeetingApp());
    EXPECT_EQ(c->label(), "Slack: Dana - Acme - Slack");
    // A caller whose window still ranks 0 (a chat app's ordinary window) is not a caller window.
    const auto chat = F::candidate(43, "WhatsApp", "WhatsApp", "net.whatsapp.WhatsApp", 1000, 600, 0, true,
                                   {"net.whatsapp.WhatsApp"});
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->rank, 0);
    EXPECT_FALSE(chat->isCaller);
    // With an empty title the label is the app name alone, without the separator.
    EXPECT_EQ(F::candidate(44, "Zoom", "", "us.zoom.xos", 1000, 600, 0, true, {})->label(), "Zoom");
}

// Each copy differs from base in exactly one field; an equality or hash that skipped that field
// would make the copy compare equal or be found in the set.
TEST(MeetingWindowFinder, CandidateEqualityAndHashCoverEveryField) {
    const auto base = *F::candidate(1, "Zoom", "Zoom Meeting", "us.zoom.xos", 1000, 600, 0, true, {});
    std::unordered_set<MeetingWindowCandidate> set{base};
    auto changed = [&](auto edit) {
        auto c = base;
        edit(c);
        return c;
    };
    const std::vector<MeetingWindowCandidate> others = {
        changed([](auto& c) { c.id = 2; }),         changed([](auto& c) { c.app = "Zoom2"; }),
        changed([](auto& c) { c.title = "x"; }),    changed([](auto& c) { c.bundleID = "x"; }),
        changed([](auto& c) { c.area = 1; }),       changed([](auto& c) { c.rank = 1; }),
        changed([](auto& c) { c.isCaller = true; })};
    for (const auto& o : others) {
        EXPECT_NE(o, base);
        EXPECT_FALSE(set.count(o));
    }
    EXPECT_TRUE(set.count(base));
}

// Builds a window as shareable content reports it; owner and title may be absent, and the frame
// sits at the origin, so only width and height matter.
Win window(uint32_t id, std::optional<App> owner, std::optional<std::string> title, double w, double h,
           bool onScreen = true, int layer = 0) {
    Win win;
    win.windowID = id;
    win.owningApplication = std::move(owner);
    win.title = std::move(title);
    win.frame = {0, 0, w, h};
    win.windowLayer = layer;
    win.isOnScreen = onScreen;
    return win;
}

// Bundle defaults are restored after each test because one test clears this app's own identifier.
class Candidates : public testing::Test {
protected:
    void TearDown() override { platform::Bundle::resetToDefaults(); }
};

// Window 10 has no owner, 11 belongs to this app, 16 is off screen at rank 0 and 17 is under 270
// high, so the rest sort by rank: 15 at 3, 14 at 2, 13 at 1 and 12 at 0.
TEST_F(Candidates, OwnAndOwnerlessWindowsLeftOutAndOrdered) {
    const App zoom{"us.zoom.xos", "zoom.us", 401};
    const App chrome{"com.google.Chrome", "Google Chrome", 402};
    const App notes{"com.apple.Notes", "Notes", 403};
    const App own{platform::Bundle::bundleIdentifier(), "Murmelo", 404};
    Content content;
    content.windows = {
        window(10, std::nullopt, "Zoom Meeting", 2000, 1000),       // the system's own window
        window(11, own, "Meeting notes", 2000, 1000),               // this app's meeting window
        window(12, notes, std::nullopt, 800, 600),                  // untitled, on screen, rank 0
        window(13, zoom, "Zoom Workplace", 1280, 960),
        window(14, chrome, "Meet - abc-defg-hij", 1500, 1000),
        window(15, zoom, "Zoom Meeting", 1000, 1000),
        window(16, chrome, "Inbox", 3000, 1000, false),             // off screen, rank 0
        window(17, zoom, "Zoom Meeting", 900, 200),                 // too low
    };
    const auto got = F::candidates(content, {});
    std::vector<uint32_t> ids;
    for (const auto& c : got) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{15, 14, 13, 12}));
    // The untitled window gets an empty title, and its label falls back to the app name.
    EXPECT_EQ(got.back().label(), "Notes");
    EXPECT_EQ(got.back().title, "");
    EXPECT_EQ(F::pick(got, std::nullopt), 15u);
}

// All four share rank, caller flag and area, so the result keeps the content order rather than
// sorting by id.
TEST_F(Candidates, TiesKeepTheContentOrder) {
    const App zoom{"us.zoom.xos", "zoom.us", 401};
    Content content;
    for (uint32_t id : {30u, 10u, 20u, 40u}) content.windows.push_back(window(id, zoom, "Zoom Meeting", 1000, 800));
    std::vector<uint32_t> ids;
    for (const auto& c : F::candidates(content, {})) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{30, 10, 20, 40}));
    // A resized watched window keeps the watch against an equal window that is now larger.
    content.windows[2].frame.width = 900;
    EXPECT_EQ(F::pick(F::candidates(content, {}), 20u), 20u);
}

// With this app's identifier empty, a window whose owner has an empty bundle is not taken for this
// app's own; it stays but ranks 0 despite the "Call" title, since an empty bundle matches no
// table.
TEST_F(Candidates, AnEmptyOwnIdentifierLeavesOnlyOwnerlessWindowsOut) {
    platform::Bundle::setInfo("CFBundleIdentifier", std::string());
    Content content;
    content.windows = {window(1, App{"", "Helper", 1}, "Call", 1000, 1000),
                       window(2, std::nullopt, "Call", 1000, 1000)};
    const auto got = F::candidates(content, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 1u);
    EXPECT_EQ(got[0].rank, 0);
}

// Runs a self-test with standard output captured; the flush moves anything still buffered in cout
// into the capture before it ends.
std::string captured(bool (*run)(), bool& ok) {
    testing::internal::CaptureStdout();
    ok = run();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

// The exact single line the self-test prints when every case passes, so any extra output fails the
// comparison.
const char* passLine =
    "PASS meeting-window: call windows outrank tabs and home windows, post-attendee pages ignored, pick sticks "
    "(inert control can fail)\n";

TEST(MeetingWindowFinderSelftest, PassesAlone) {
    bool ok = false;
    EXPECT_EQ(captured(&F::selftest, ok), passLine);
    EXPECT_TRUE(ok);
}

// faults() is shared state, so it is reset right after the run, before the checks, leaving later
// tests with the default behaviour.
TEST(MeetingWindowFinderSelftest, AnOrderBySizeAloneFailsCallWins) {
    F::faults().orderByAreaAlone = true;
    bool ok = true;
    const auto out = captured(&F::selftest, ok);
    F::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL meeting-window/call-wins\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("PASS "), std::string::npos) << out;
    // The rank cases do not depend on the order and still hold.
    EXPECT_EQ(out.find("FAIL meeting-window/zoom\n"), std::string::npos) << out;
}

// Finds the battery row numbered 89, expects it to be this finder's self-test with the same pass
// line, and returns once found; reaching the loop's end means the row is missing.
TEST(MeetingWindowFinderSelftest, BatteryRowEightyNine) {
    for (const auto& row : batteryRows()) {
        if (row.number != 89) continue;
        EXPECT_EQ(row.name, "MeetingWindowFinder");
        bool ok = false;
        testing::internal::CaptureStdout();
        ok = row.run();
        std::cout.flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), passLine);
        EXPECT_TRUE(ok);
        return;
    }
    ADD_FAILURE() << "no battery row 89";
}

}  // namespace
}  // namespace murmelo
