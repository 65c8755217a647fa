#pragma once
// Which window on screen shows the call. Pure rules over what the system reports of each window (its
// app's bundle identifier and name, title, size, layer, on-screen flag) and over the set of apps that
// hold a call now ("callers"): the windows become ranked candidates, are ordered, and one is picked to
// watch, keeping the window already watched unless a better one turns up. Nothing here captures or
// keeps state; the snapshot taker asks on every tick.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ScreenCapture.h"

namespace murmelo {

struct MeetingWindowCandidate {
    uint32_t id = 0;        // the window server's number; newer windows have higher numbers
    std::string app;        // the owning app's name
    std::string title;      // empty when the window has none
    std::string bundleID;   // the owning app's bundle identifier
    double area = 0;        // width times height, in points
    int rank = 0;           // 3 in a call, 2 a meeting page or a caller's window, 1 a meeting app's other window, 0 none
    bool isCaller = false;  // the app holds a call and the rank is above 0

    bool isMeetingApp() const { return rank > 0; }
    // "Zoom" alone for an untitled window, else "Zoom: Zoom Meeting".
    std::string label() const { return title.empty() ? app : app + ": " + title; }
    bool operator==(const MeetingWindowCandidate&) const = default;
};

namespace MeetingWindowFinder {

using Callers = std::set<std::string>;

// The tables, built once on first use. Bundle identifiers match exactly; title words match the
// lower-case title as substrings.
const std::unordered_set<std::string>& meetingApps();       // 11 desktop meeting apps
const std::unordered_set<std::string>& callOnlyApps();      // 4 whose every window is a call
const std::vector<std::string>& inCallTitleHints();         // 6, tested in this order
const std::unordered_set<std::string>& browsers();          // 9
const std::vector<std::string>& browserAppPrefixes();       // 3 installed web app prefixes
const std::vector<std::string>& meetingTitleHints();        // 10 words of a meeting page
const std::vector<std::string>& notAMeetingHints();         // 5 words of a page around a meeting; they win
const std::vector<std::string>& chatApps();                 // 5 lower-case prefixes of chat apps
const std::vector<std::string>& chatCallTitleHints();       // 3 words of a chat app's call window

inline constexpr const char* slackBundleID = "com.tinyspeck.slackmacgap";
inline constexpr double minimumWidth = 480;
inline constexpr double minimumHeight = 270;

bool isBrowser(std::string_view bundleID);
bool isSlackHuddleTitle(std::string_view title);
// Rank 0 to 3 without regard to callers.
int rank(std::string_view bundleID, std::string_view title);
bool isMeeting(std::string_view bundleID, std::string_view title);
// Whether the window's app holds a call: a caller equal to the app's identifier or an auxiliary
// process of it ("com.microsoft.teams2.helper"), case aside. A browser is never a caller.
bool isCaller(std::string_view windowBundle, const Callers& callers);
// Rank 0 to 3 with the caller boost.
int rank(std::string_view bundleID, std::string_view title, bool caller);
bool includes(bool isOnScreen, int rank);
std::optional<MeetingWindowCandidate> candidate(uint32_t id, std::string_view app, std::string_view title,
                                                std::string_view bundleID, double width, double height, int layer,
                                                bool onScreen, const Callers& callers);
// The shareable windows as candidates, ordered; this app's own windows and ownerless ones left out,
// ties in the content's order.
std::vector<MeetingWindowCandidate> candidates(const platform::ScreenCapture::ShareableContent& in,
                                               const Callers& callers);
// True when `a` goes before `b`.
bool order(const MeetingWindowCandidate& a, const MeetingWindowCandidate& b);
// Over candidates already in order: the window number to watch, or none.
std::optional<uint32_t> pick(const std::vector<MeetingWindowCandidate>& from, std::optional<uint32_t> watched);

// Every case of the finder's list; one "FAIL meeting-window/<case>" line per failing case, the PASS
// line when all hold. Reads no screen.
bool selftest();

// Old rules the self-test's decoys swap in (tests only).
struct Faults {
    bool orderByAreaAlone = false;  // the larger window first, whatever it shows
};
Faults& faults();

}  // namespace MeetingWindowFinder
}  // namespace murmelo

template <>
struct std::hash<murmelo::MeetingWindowCandidate> {
    size_t operator()(const murmelo::MeetingWindowCandidate& c) const noexcept;
};
