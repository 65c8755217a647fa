/*
 * Decides which on-screen windows may hold a meeting and which one to watch. rank scores a window
 * from its bundle identifier and title: 3 for a window that looks in a call, 2 for a browser
 * meeting tab or a window of an app reported as holding a call, 1 for a meeting app's other
 * windows, 0 otherwise. candidate filters one window by layer, size, rank and visibility and
 * records its rank and caller flag; candidates does this for all shareable windows and sorts them
 * with order. pick then chooses from that sorted list, keeping the watched window unless a
 * better-ranked or newer-calling one appears. selftest runs fixed cases through these rules and
 * prints a result line.
 */
#include "meetings/MeetingWindowFinder.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "format/UnicodeText.h"
#include "platform/Bundle.h"

namespace murmelo {
namespace MeetingWindowFinder {

namespace {

// substr clamps to the string's length, so a prefix longer than s simply fails to match.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
// Plain case-sensitive substring search, so callers lower the title first; "call" also matches
// inside longer words.
bool containsAny(std::string_view text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return text.find(w) != std::string_view::npos; });
}
// Unicode-aware lowering, so non-ASCII titles compare case-insensitively against the lowercase
// hint lists.
std::string lowered(std::string_view s) { return unicode_text::lower(s); }

}  // namespace

// Bundle identifiers of dedicated meeting apps; each list is built once on first use and shared
// afterwards.
const std::unordered_set<std::string>& meetingApps() {
    static const std::unordered_set<std::string> t = {
        "us.zoom.xos",           "com.microsoft.teams2",        "com.microsoft.teams",
        "com.cisco.webexmeetingsapp", "com.webex.meetingmanager", "com.tinyspeck.slackmacgap",
        "com.apple.FaceTime",    "com.hnc.Discord",             "com.gotomeeting.GoToMeeting",
        "com.bluejeans.BlueJeans", "Cisco-Systems.Spark"};
    return t;
}

// A subset of meetingApps whose every window is taken as a call, whatever its title.
const std::unordered_set<std::string>& callOnlyApps() {
    static const std::unordered_set<std::string> t = {"com.apple.FaceTime", "com.cisco.webexmeetingsapp",
                                                      "com.gotomeeting.GoToMeeting", "com.bluejeans.BlueJeans"};
    return t;
}

// Lowercase title fragments that lift a meeting app's window from 1 to 3.
const std::vector<std::string>& inCallTitleHints() {
    static const std::vector<std::string> t = {"zoom meeting", "zoom webinar", "meeting", "huddle", "call", "webinar"};
    return t;
}

// Exact browser bundle identifiers; installed web apps are matched by browserAppPrefixes instead.
const std::unordered_set<std::string>& browsers() {
    static const std::unordered_set<std::string> t = {
        "com.google.Chrome",      "com.apple.Safari",  "company.thebrowser.Browser",
        "company.thebrowser.dia", "com.microsoft.edgemac", "org.mozilla.firefox",
        "com.brave.Browser",      "com.operasoftware.Opera", "com.vivaldi.Vivaldi"};
    return t;
}

// The trailing dot keeps look-alike identifiers out: "com.google.Chromecast" does not start with
// "com.google.Chrome.app.".
const std::vector<std::string>& browserAppPrefixes() {
    static const std::vector<std::string> t = {"com.google.Chrome.app.", "com.microsoft.edgemac.app.",
                                               "com.brave.Browser.app."};
    return t;
}

// Lowercase title fragments that make a browser window a meeting tab (rank 2).
const std::vector<std::string>& meetingTitleHints() {
    static const std::vector<std::string> t = {"meet -", "google meet", "zoom",   "teams",     "webex",
                                               "whereby", "around",     "jitsi meet", "riverside", "streamyard"};
    return t;
}

// Checked before meetingTitleHints, so a page such as "Post Attendee - Zoom" ranks 0 even though
// it contains "zoom".
const std::vector<std::string>& notAMeetingHints() {
    static const std::vector<std::string> t = {"post attendee", "postattendee", "launch meeting", "join meeting",
                                               "zoom workplace"};
    return t;
}

// Lowercase bundle prefixes of chat apps whose windows need a call-like title before a caller
// boost applies.
const std::vector<std::string>& chatApps() {
    static const std::vector<std::string> t = {"net.whatsapp", "org.whispersystems", "ru.keepcoder.telegram",
                                               "org.telegram", "com.apple.mobilesms"};
    return t;
}

const std::vector<std::string>& chatCallTitleHints() {
    static const std::vector<std::string> t = {"call", "video", "facetime"};
    return t;
}

// One process-wide switch set, read by order; the self-test data is built so the call case fails
// when orderByAreaAlone is on.
Faults& faults() {
    static Faults f;
    return f;
}

bool isBrowser(std::string_view bundleID) {
    if (browsers().count(std::string(bundleID))) return true;
    return std::any_of(browserAppPrefixes().begin(), browserAppPrefixes().end(),
                       [&](const std::string& p) { return startsWith(bundleID, p); });
}

bool isSlackHuddleTitle(std::string_view title) {
    // Only spaces and tabs are trimmed: a title broken over lines is not a huddle's.
    const auto first = title.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const auto last = title.find_last_not_of(" \t");
    // last is found whenever first is, so the length last - first + 1 is at least 1.
    const std::string_view t = title.substr(first, last - first + 1);
    // Example: " - Team - Slack" trims to "- Team - Slack", which starts with "- ", ends with "-
    // Slack" and has no "[Main]", so it counts as a huddle.
    return startsWith(t, "- ") && endsWith(t, "- Slack") && t.find("[Main]") == std::string_view::npos;
}

// Meeting apps score 1 to 3, browsers 0 or 2, and every other app 0.
int rank(std::string_view bundleID, std::string_view title) {
    const std::string id(bundleID);
    if (meetingApps().count(id)) {
        if (callOnlyApps().count(id)) return 3;
        if (id == slackBundleID && isSlackHuddleTitle(title)) return 3;
        // Example: "Zoom Meeting" lowers to "zoom meeting" and matches, giving 3; "Zoom Workplace"
        // matches no hint and stays at 1.
        if (containsAny(lowered(title), inCallTitleHints())) return 3;
        return 1;
    }
    if (isBrowser(bundleID)) {
        const std::string t = lowered(title);
        // The exclusion hints win over the meeting hints, so a launch or post-call page never
        // ranks.
        if (containsAny(t, notAMeetingHints())) return 0;
        if (containsAny(t, meetingTitleHints())) return 2;
        return 0;
    }
    return 0;
}

// True for any nonzero rank, so a meeting app's idle window counts as a meeting here.
bool isMeeting(std::string_view bundleID, std::string_view title) { return rank(bundleID, title) > 0; }

// Caller identifiers may name a helper process: "com.microsoft.teams2.helper" matches a window of
// "com.microsoft.teams2".
bool isCaller(std::string_view windowBundle, const Callers& callers) {
    const std::string own = lowered(windowBundle);
    // A browser holding a call says nothing about which of its windows is the call.
    if (own.empty() || isBrowser(windowBundle)) return false;
    for (const auto& caller : callers) {
        const std::string c = lowered(caller);
        if (c == own) return true;
        // The dot check keeps "us.zoom.xosfoo" from matching "us.zoom.xos".
        if (c.size() > own.size() && startsWith(c, own) && c[own.size()] == '.') return true;
    }
    return false;
}

// The rank once the app holding a call is known: non-chat callers rise to at least 2, so an
// unknown app's window (0) becomes 2 and a meeting app's idle window (1) also becomes 2.
int rank(std::string_view bundleID, std::string_view title, bool caller) {
    const int r = rank(bundleID, title);
    if (!caller) return r;
    const std::string id = lowered(bundleID);
    const bool chat = std::any_of(chatApps().begin(), chatApps().end(),
                                  [&](const std::string& p) { return startsWith(id, p); });
    // Example: a chat app's "Video call" window matches "call" and rises to 3; its main "WhatsApp"
    // window matches nothing and keeps rank 0.
    if (chat) {
        // A chat app's ordinary window stays out even while the app holds a call.
        return containsAny(lowered(title), chatCallTitleHints()) ? std::max(r, 3) : r;
    }
    return std::max(r, 2);
}

// Ranked windows pass even when off screen; unranked ones only while on screen, so they can still
// be listed but pick never chooses them.
bool includes(bool isOnScreen, int rank) { return rank > 0 || isOnScreen; }

std::optional<MeetingWindowCandidate> candidate(uint32_t id, std::string_view app, std::string_view title,
                                                std::string_view bundleID, double width, double height, int layer,
                                                bool onScreen, const Callers& callers) {
    // Written so that a size that is not a number never passes.
    if (layer != 0 || !(width >= minimumWidth) || !(height >= minimumHeight)) return std::nullopt;
    // isCaller already refuses browsers, so a browser's caller report never boosts its tabs.
    const bool caller = isCaller(bundleID, callers);
    const int r = rank(bundleID, title, caller);
    if (!includes(onScreen, r)) return std::nullopt;
    MeetingWindowCandidate c;
    c.id = id;
    c.app = std::string(app);
    c.title = std::string(title);
    c.bundleID = std::string(bundleID);
    c.area = width * height;
    c.rank = r;
    // A chat caller's window left at rank 0 is not marked as a caller, so it neither sorts ahead
    // nor wins pick's caller rule.
    c.isCaller = caller && r > 0;
    return c;
}

std::vector<MeetingWindowCandidate> candidates(const platform::ScreenCapture::ShareableContent& in,
                                               const Callers& callers) {
    // The app's own windows are skipped below; with an empty identifier nothing is skipped.
    const std::string own = platform::Bundle::bundleIdentifier();
    std::vector<MeetingWindowCandidate> out;
    for (const auto& w : in.windows) {
        if (!w.owningApplication) continue;
        const auto& owner = *w.owningApplication;
        if (!own.empty() && owner.bundleIdentifier == own) continue;
        // A window without a title is ranked with an empty title, which matches no hint.
        auto c = candidate(w.windowID, owner.applicationName, w.title.value_or(std::string()), owner.bundleIdentifier,
                           w.frame.width, w.frame.height, w.windowLayer, w.isOnScreen, callers);
        if (c) out.push_back(std::move(*c));
    }
    // A stable sort keeps the capture's order among windows that order treats as equal.
    std::stable_sort(out.begin(), out.end(), order);
    return out;
}

// Rank first (higher wins), then callers ahead of others, then among callers the higher id first,
// else the larger area first.
bool order(const MeetingWindowCandidate& a, const MeetingWindowCandidate& b) {
    if (faults().orderByAreaAlone) return a.area > b.area;
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.isCaller != b.isCaller) return a.isCaller;
    // Example: two caller windows of rank 2 with ids 2500 and 7026 sort 7026 first, whatever their
    // areas.
    if (a.isCaller) return a.id > b.id;
    return a.area > b.area;
}

// Expects the list as sorted by candidates. The first ranked entry is the best and holds the top
// rank present.
std::optional<uint32_t> pick(const std::vector<MeetingWindowCandidate>& from, std::optional<uint32_t> watched) {
    const auto best = std::find_if(from.begin(), from.end(), [](const auto& c) { return c.rank > 0; });
    if (best == from.end()) return std::nullopt;
    if (!watched) return best->id;
    const auto current = std::find_if(from.begin(), from.end(), [&](const auto& c) { return c.id == *watched; });
    // A watched window that closed or stopped qualifying drops out of the list, so the watch moves
    // to the best.
    if (current == from.end()) return best->id;
    // Example: watching a main window of rank 1 while a huddle of rank 3 appears moves the watch
    // to the huddle.
    if (current->rank < best->rank) return best->id;
    // Here current's rank equals best's. A caller best takes over unless current is a caller with
    // an id at least best's; since callers sort by id, that means current is best itself.
    if (best->isCaller) {
        if (!current->isCaller || current->id < best->id) return best->id;
        return current->id;
    }
    // A resized or moved window, or a second window of the same rank, does not take the watch away.
    return current->id;
}

namespace {

// One window of a self-test case; its area is width × 1000 points.
struct W {
    uint32_t id;
    std::string bundle;
    std::string title;
    // The default area is 1'200'000, which ordered turns into a window 1200 wide and 1000 high.
    double area = 1'200'000;
    bool onScreen = true;
};

// Builds the sorted candidates the way candidates does, with layer 0 and the bundle identifier
// also used as the app name.
std::vector<MeetingWindowCandidate> ordered(const std::vector<W>& windows, const Callers& callers = {}) {
    std::vector<MeetingWindowCandidate> out;
    for (const auto& w : windows) {
        // The height is fixed at 1000, so width × height gives back the case's area.
        auto c = candidate(w.id, w.bundle, w.title, w.bundle, w.area / 1000, 1000, 0, w.onScreen, callers);
        if (c) out.push_back(std::move(*c));
    }
    std::stable_sort(out.begin(), out.end(), order);
    return out;
}

// Runs pick over ordered's list, so a case states only windows, callers and the watched id.
std::optional<uint32_t> picked(const std::vector<W>& windows, const Callers& callers = {},
                               std::optional<uint32_t> watched = std::nullopt) {
    return pick(ordered(windows, callers), watched);
}

}  // namespace

// Returns true only when every case holds, printing a FAIL line for each one that does not.
bool selftest() {
    const std::string zoom = "us.zoom.xos", chrome = "com.google.Chrome", slack = slackBundleID;
    const std::string teams = "com.microsoft.teams2";
    const std::string slackMain = "! Dana Reyes (DM) - Northwind - 16 new items - Slack [Main]";
    const std::string slackDM = "Dana Reyes - Northwind - Slack";
    const std::string slackHuddle = " - Northwind - Slack";
    // The watched main window (275) ranks 1 and the huddle (7602) ranks 3, so the huddle must win.
    const std::vector<W> slackWindows = {{275, slack, slackMain}, {7492, slack, slackDM}, {7602, slack, slackHuddle}};
    const std::vector<W> teamsWindows = {{120, teams, "Chat | Microsoft Teams", 1'980'000},
                                         {940, teams, "Q4 board prep | Microsoft Teams", 1'260'000}};
    // The largest window (1) is a post-call page of rank 0 and the call (3) is the smallest ranked
    // one, so only rank can put the call first.
    const std::vector<W> callWins = {{1, chrome, "Post Attendee - Zoom", 4'000'000},
                                     {2, zoom, "Zoom Workplace", 1'228'800},
                                     {3, zoom, "Zoom Meeting", 1'000'000},
                                     {4, chrome, "Meet - abc-defg-hij", 3'000'000}};
    const std::vector<W> whatsapp = {{300, "net.whatsapp.WhatsApp", "WhatsApp", 1'000'000},
                                     {310, "net.whatsapp.WhatsApp", "Video call", 600'000}};
    const Callers chromeHelper = {"com.google.Chrome.helper"};

    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"zoom", [&] { return rank(zoom, "Zoom Meeting") > 0; }},
        {"meet-tab", [&] { return rank(chrome, "Meet - abc-defg-hij") >= 1; }},
        {"plain-tab", [&] { return rank(chrome, "Inbox (3) - Gmail") == 0; }},
        {"keynote", [&] { return rank("com.apple.iWork.Keynote", "Q3 Review") == 0; }},
        {"post-attendee", [&] { return rank(chrome, "Post Attendee - Zoom") == 0; }},
        {"call-outranks-home", [&] { return rank(zoom, "Zoom Workplace") < rank(zoom, "Zoom Meeting"); }},
        {"huddle-outranks-slack", [&] { return rank(slack, "Huddle: #ops") > rank(slack, "Slack | general"); }},
        {"teams-meeting", [&] { return rank(teams, "Weekly sync | Meeting | Microsoft Teams") == 3; }},
        {"slack-huddle-untitled", [&] { return rank(slack, slackHuddle) == 3; }},
        {"slack-dm-not-huddle", [&] { return rank(slack, slackDM) == 1; }},
        {"slack-main-not-huddle", [&] { return rank(slack, slackMain) == 1; }},
        {"slack-huddle-picked", [&] { return picked(slackWindows, {}, 275) == 7602u; }},
        {"meet-web-app", [&] { return rank("com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan", "Meet - abc-defg-hij") == 2; }},
        {"edge-web-app-teams", [&] { return rank("com.microsoft.edgemac.app.abc", "Weekly sync | Microsoft Teams") == 2; }},
        {"web-app-not-meeting", [&] { return rank("com.google.Chrome.app.xyz", "Inbox - Gmail") == 0; }},
        {"not-a-browser-prefix", [&] { return rank("com.google.Chromecast", "Meet - abc") == 0; }},
        {"webex-spark", [&] { return rank("Cisco-Systems.Spark", "Weekly review | Meeting") == 3; }},
        {"jitsi-tab", [&] { return rank(chrome, "Jitsi Meet") == 2; }},
        {"caller-zoom-newest",
         [&] {
             // Both windows rise to rank 2 as callers, and the higher id, 7026, sorts first.
             return picked({{2500, zoom, "Zoom Workplace", 1'228'800}, {7026, zoom, "Zoom", 2'014'080}}, {zoom}) == 7026u;
         }},
        {"caller-teams-subject-title", [&] { return picked(teamsWindows, {"com.microsoft.teams2.helper"}) == 940u; }},
        {"no-caller-teams-subject-missed", [&] { return picked(teamsWindows) == 120u; }},
        {"caller-slack-takes-over",
         [&] {
             const std::vector<W> w = {{275, slack, slackMain}, {7492, slack, slackDM},
                                       {7602, slack, "Sam Okafor - Northwind - Slack"}};
             // A caller's window with a plain title rises to 2 and overtakes the watched main
             // window of rank 1.
             return picked(w, {"com.tinyspeck.slackmacgap.helper"}, 275) == 7602u;
         }},
        {"caller-unknown-app",
         [&] { return picked({{55, "com.example.NewCallApp", "Example"}}, {"com.example.NewCallApp"}) == 55u; }},
        {"no-caller-unknown-app", [&] { return !picked({{55, "com.example.NewCallApp", "Example"}}); }},
        {"chat-window-not-taken", [&] { return !picked({whatsapp[0]}, {"net.whatsapp.WhatsApp"}); }},
        {"chat-call-window-taken", [&] { return picked(whatsapp, {"net.whatsapp.WhatsApp"}) == 310u; }},
        {"browser-caller-no-boost", [&] { return !picked({{80, chrome, "Inbox - Gmail"}}, chromeHelper); }},
        {"browser-meet-tab",
         [&] { return picked({{80, chrome, "Inbox - Gmail"}, {60, chrome, "Meet - abc-defg-hij"}}, chromeHelper) == 60u; }},
        {"caller-prefix-at-dot", [&] { return !isCaller(zoom, {"us.zoom.xosfoo"}); }},
        {"call-wins",
         [&] {
             // Checks the sorted order itself: the first ranked entry must be the call window 3.
             const auto c = ordered(callWins);
             const auto first = std::find_if(c.begin(), c.end(), [](const auto& x) { return x.rank > 0; });
             return first != c.end() && first->id == 3;
         }},
        {"call-wins-while-watching-tab", [&] { return picked(callWins, {}, 4) == 3u; }},
        {"sticky-after-resize",
         [&] { return picked({{5, zoom, "Zoom Meeting", 2'000'000}, {3, zoom, "Zoom Meeting", 900'000}}, {}, 3) == 3u; }},
        {"nothing-to-watch",
         [&] { return !candidate(9, "Google Chrome", "Inbox", chrome, 5000, 1000, 0, false, {}); }},
        {"inert-control",
         [&] {
             // Confirms the case data: ordering by area alone would not put window 3 first, so
             // call-wins depends on the rank rules.
             const auto largest = std::max_element(callWins.begin(), callWins.end(),
                                                   [](const W& a, const W& b) { return a.area < b.area; });
             return largest->id != 3;
         }},
    };

    bool ok = true;
    for (const auto& [name, holds] : cases) {
        if (holds()) continue;
        std::cout << "FAIL meeting-window/" << name << "\n";
        ok = false;
    }
    // The summary line appears only when no case failed.
    if (ok)
        std::cout << "PASS meeting-window: call windows outrank tabs and home windows, post-attendee pages ignored, "
                     "pick sticks (inert control can fail)\n";
    return ok;
}

}  // namespace MeetingWindowFinder
}  // namespace murmelo

// Mixes every field into the id's hash, so candidates that differ in any field usually hash apart.
size_t std::hash<murmelo::MeetingWindowCandidate>::operator()(const murmelo::MeetingWindowCandidate& c) const noexcept {
    size_t h = std::hash<uint32_t>()(c.id);
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(c.app));
    mix(std::hash<std::string>()(c.title));
    mix(std::hash<std::string>()(c.bundleID));
    mix(std::hash<double>()(c.area));
    mix(std::hash<int>()(c.rank));
    mix(std::hash<bool>()(c.isCaller));
    return h;
}
