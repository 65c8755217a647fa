// The self-test's checks of following System Settings, opening a pane and the dragged item: fixed
// screens, windows and panes run through the helper's own pure rules.
#include "draghelper/QMDragHelperChecks.h"

#include "draghelper/QMFileDragSourceView.h"
#include "draghelper/QMPermissionDragHelper.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace murmelo::QMDragHelperChecks {

namespace {
using Helper = QMPermissionDragHelper;
using platform::Rect;

// An exact comparison with no tolerance; the expected numbers are exact results of the placement
// arithmetic.
bool same(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
// Used as both frame and visible frame, so usable space is 8 to 1720 across and 8 to 1072 up.
const Rect laptop{0, 0, 1728, 1080};
// Card placement with the derived width rule (no explicit width).
Rect card(Rect window, Rect screen = laptop) { return Helper::place(Helper::panelHeight, window, screen); }
}  // namespace

std::vector<Check> placement() {
    const Rect window{400, 300, 715, 640};
    const Rect docked = card(window);
    // The same list-column centre that place computes; the centred check allows one point.
    const double column = window.x + Helper::sidebarWidth + (window.width - Helper::sidebarWidth) / 2;
    const bool onScreen = docked.x >= 8 && docked.y >= 8 && docked.x + docked.width <= 1720 &&
                          docked.y + docked.height <= 1072;
    // Two displays side by side: the window is on the second, whose visible frame is its frame.
    const std::vector<platform::Screen> two = {{"Built-in", laptop, laptop, 2}, {"Second", {1728, 0, 1920, 1080}, {1728, 0, 1920, 1080}, 2}};
    // The same window as the first case, moved 1600 points right onto the second display.
    const Rect far{2000, 300, 715, 640};
    const auto index = Helper::screenIndexFor(far, two);
    // Index 1 and the first case shifted by the same 1600 points: 638 + 1600 = 2238.
    const bool second = index == size_t(1) && same(card(far, two[*index].visibleFrame), {2238, 186, 461, 132});
    return {
        {"placement", "room below: 638, 186, 461, 132", same(docked, {638, 186, 461, 132})},
        {"placement", "room below: tucked 18 up, on screen, centred on the list column",
         docked.y + docked.height == window.y + Helper::tuck && onScreen &&
             std::abs(docked.x + docked.width / 2 - column) <= 1},
        {"placement", "no room below: inside the window at 638, 34", same(card({400, 20, 715, 1000}), {638, 34, 461, 132})},
        {"placement", "wide window: capped at 600", same(card({100, 300, 1500, 640}), {661, 186, 600, 132})},
        {"placement", "narrow window: 460 wide", same(card({400, 300, 520, 640}), {541, 186, 460, 132})},
        {"placement", "a 400-wide window: 376 wide", card({400, 300, 400, 640}).width == 376},
        {"placement", "partly off the left edge: x 8", same(card({-600, 300, 715, 640}), {8, 186, 461, 132})},
        {"placement", "partly off the right edge: x 1259", same(card({1500, 300, 715, 640}), {1259, 186, 461, 132})},
        {"placement", "second display: 2238, 186 on it", second},
    };
}

// 678.5 comes from centring a 380-wide panel on the list column, which is not a whole number here.
std::vector<Check> glass() {
    return {
        {"glass", "glass under 400, 300, 715, 640: 678.5, 234, 380, 84",
         same(Helper::place(Helper::glassHeight, {400, 300, 715, 640}, laptop, Helper::glassWidth), {678.5, 234, 380, 84})},
        {"glass", "glass under a 360-wide window: 336 wide",
         Helper::place(Helper::glassHeight, {100, 300, 360, 500}, laptop, Helper::glassWidth).width == 336},
    };
}

std::vector<Check> yield() {
    using W = Helper::WindowInfo;
    // List order stands for front to back, as in yieldReason.
    const pid_t settings = 500, own = 900;
    const W main{settings, "System Settings", 0, {400, 100, 754, 888}};
    auto reason = [&](std::vector<W> windows, std::optional<pid_t> secure = std::nullopt) {
        return Helper::yieldReason(windows, settings, own, secure);
    };
    using R = std::optional<std::string>;
    // An empty owner, so the reason names it by pid; it is checked both in front of and behind the
    // main window.
    const W stranger{777, "", 0, {650, 380, 300, 200}};
    // The SecurityAgent row sits at layer 1000 and still counts, because the authorization rule
    // ignores layer; the floating bar at layer 3 is ignored by the dialog rule.
    return {
        {"yield", "own floating panel over System Settings: none",
         reason({{own, "Murmelo", 3, {600, 900, 380, 84}}, main}) == std::nullopt},
        {"yield", "Privacy & Security prompt: authorization window",
         reason({{501, "Privacy & Security", 0, {650, 380, 260, 337}}, main}) == R("authorization window (Privacy & Security)")},
        {"yield", "System Settings' own sheet: dialog (its own)",
         reason({{settings, "System Settings", 0, {1141, 367, 260, 337}}, main}) == R("dialog over System Settings (its own)")},
        {"yield", "an unnamed window in front: dialog (pid 777)",
         reason({stranger, main}) == R("dialog over System Settings (pid 777)")},
        {"yield", "the same window behind: none", reason({main, stranger}) == std::nullopt},
        {"yield", "SecurityAgent anywhere: authorization window",
         reason({{88, "SecurityAgent", 1000, {0, 0, 400, 300}}, main}) == R("authorization window (SecurityAgent)")},
        {"yield", "secure input held by 501", reason({main}, 501) == R("secure input held by pid 501")},
        {"yield", "secure input held by this app: none", reason({main}, own) == std::nullopt},
        {"yield", "another app's floating bar over System Settings: none",
         reason({{321, "Bar", 3, {600, 120, 500, 120}}, main}) == std::nullopt},
    };
}

// Together these pin the tolerance above half a point and at most thirty points.
std::vector<Check> churn() {
    return {
        {"churn", "half a point apart is the same frame", Helper::sameFrame({10, 10, 380, 84}, {10.5, 10, 380, 84})},
        {"churn", "thirty points apart is not", !Helper::sameFrame({10, 10, 380, 84}, {40, 10, 380, 84})},
    };
}

// Expected table: relaunch only when System Settings is running and the pane opened before is not
// the requested one, including when no pane was opened before.
std::vector<Check> relaunch() {
    using P = Helper::Pane;
    return {
        {"relaunch", "running, nothing opened before: relaunch", Helper::shouldRelaunch(true, std::nullopt, P::accessibility)},
        {"relaunch", "running, same pane: no relaunch", !Helper::shouldRelaunch(true, P::accessibility, P::accessibility)},
        {"relaunch", "running, another pane: relaunch", Helper::shouldRelaunch(true, P::screenRecording, P::accessibility)},
        {"relaunch", "not running: never",
         !Helper::shouldRelaunch(false, std::nullopt, P::accessibility) &&
             !Helper::shouldRelaunch(false, P::screenRecording, P::accessibility)},
    };
}

std::vector<Check> payload() {
    const std::string app = "/Applications/Example.app";
    // An executable outside any bundle, whose suggested and display names are its file name.
    const std::string tool = "/Users/x/.local/share/named-procs/QM Capture/bin/QM Capture";
    const auto provider = Helper::dragProvider(app);
    const auto item = QMFileDragSourceView::pasteboardItem(app);
    const bool realPath = item.size() == 1 && item[0].first == QMFileDragSourceView::fileURLType &&
                          item[0].second == "file://" + app;
    return {
        {"payload", "Example.app registers public.file-url",
         provider.registeredTypes == std::vector<std::string>{"public.file-url"} && provider.path == app},
        {"payload", "Example.app suggests its own name", provider.suggestedName == "Example.app"},
        {"payload", "a bare executable suggests QM Capture", Helper::dragProvider(tool).suggestedName == "QM Capture"},
        {"payload", "a bare executable is named QM Capture", Helper::displayName(tool, std::nullopt) == "QM Capture"},
        {"payload", "an unreadable bundle is named Example", Helper::displayName(app, std::nullopt) == "Example"},
        {"payload", "the pasteboard item is the real path", realPath},
    };
}

}  // namespace murmelo::QMDragHelperChecks
