// Following System Settings: the window list as the window server gives it, the reasons to stand
// aside, the main window, the panel's place under it, and the follow step that ties them together.
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMPermissionDragHelper.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningApps.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmelo {

namespace {
using platform::Rect;

// Callers pass intersection results or frames already checked to have positive sides.
double area(const Rect& r) { return r.width * r.height; }

// The overlap of two rectangles; an empty rectangle (zero size) when they do not meet or either
// has no sound size (zero, negative or not a number).
Rect intersection(const Rect& a, const Rect& b) {
    // Written as a negated "all greater than zero" so NaN sizes also fail, since any comparison
    // with NaN is false.
    if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return {};
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only touch along an edge give x1 == x0 and count as not meeting.
    if (!(x1 > x0 && y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}
bool intersects(const Rect& a, const Rect& b) { return area(intersection(a, b)) > 0; }

// A missing key or a non-numeric value gives nothing; integer values are read as doubles.
std::optional<double> number(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}
}  // namespace

// Owners whose windows, once at least dialog-sized, make the helper stand aside; matched by exact
// owner name, at any layer.
const std::vector<std::string>& QMPermissionDragHelper::authOwnerNames() {
    static const std::vector<std::string> names = {
        "SecurityAgent", "coreautha", "LocalAuthenticationRemoteService", "LocalAuthenticationUIService",
        "universalAccessAuthWarn", "UserNotificationCenter", "Privacy & Security"};
    return names;
}

// A mutable static so the self-test can change it; sameFrame reads it on every call.
double& QMPermissionDragHelper::Seams::tolerance() {
    static double t = frameTolerance;
    return t;
}

// Parses the window-server list, skipping any entry that is not an object or lacks an integer pid,
// a bounds object or any of its four numbers; owner and layer are optional. Entry order is kept,
// and yieldReason treats earlier entries as in front.
std::vector<QMPermissionDragHelper::WindowInfo> QMPermissionDragHelper::windowInfos(const nlohmann::json& list) {
    std::vector<WindowInfo> out;
    if (!list.is_array()) return out;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        const auto pid = entry.find("kCGWindowOwnerPID");
        if (pid == entry.end() || !pid->is_number_integer()) continue;
        const auto pidValue = pid->get<int64_t>();
        // Checked before the cast, so a pid outside 32 bits is dropped instead of wrapped.
        if (pidValue < std::numeric_limits<int32_t>::min() || pidValue > std::numeric_limits<int32_t>::max()) continue;
        const auto bounds = entry.find("kCGWindowBounds");
        if (bounds == entry.end() || !bounds->is_object()) continue;
        const auto x = number(*bounds, "X"), y = number(*bounds, "Y"), w = number(*bounds, "Width"),
                   h = number(*bounds, "Height");
        if (!x || !y || !w || !h) continue;
        WindowInfo info;
        info.pid = static_cast<pid_t>(pidValue);
        info.frame = {*x, *y, *w, *h};
        const auto name = entry.find("kCGWindowOwnerName");
        if (name != entry.end() && name->is_string()) info.owner = name->get<std::string>();
        const auto layer = entry.find("kCGWindowLayer");
        if (layer != entry.end() && layer->is_number_integer()) {
            const auto l = layer->get<int64_t>();
            // A layer outside int range leaves the WindowInfo's own default.
            if (l >= std::numeric_limits<int>::min() && l <= std::numeric_limits<int>::max()) info.layer = static_cast<int>(l);
        }
        out.push_back(std::move(info));
    }
    return out;
}

// Converts each entry's bounds back to window-server coordinates and feeds the result through the
// same parser as a raw list, so both paths share one set of rules; no list gives no windows.
std::vector<QMPermissionDragHelper::WindowInfo> QMPermissionDragHelper::onScreenWindows() {
    const auto list = platform::WindowList::serverList();
    if (!list) return {};
    // The desktop's table keeps screen coordinates; the window server hands out its own, top-left based.
    const auto screens = platform::Screens::all();
    nlohmann::json dictionaries = nlohmann::json::array();
    for (const auto& w : *list) {
        const Rect cg = windowServerRect(w.bounds, screens);
        dictionaries.push_back({{"kCGWindowOwnerPID", w.ownerPID},
                                {"kCGWindowOwnerName", w.ownerName},
                                {"kCGWindowLayer", w.layer},
                                {"kCGWindowBounds", {{"X", cg.x}, {"Y", cg.y}, {"Width", cg.width}, {"Height", cg.height}}}});
    }
    return windowInfos(dictionaries);
}

// The first running app whose bundle identifier matches; nothing when System Settings is not
// running.
std::optional<pid_t> QMPermissionDragHelper::settingsPID() {
    for (const auto& app : platform::RunningApps::list())
        if (app.bundleIdentifier == settingsBundleID) return app.pid;
    return std::nullopt;
}

std::optional<pid_t> QMPermissionDragHelper::secureInputPID() {
    const auto owner = platform::Events::secureInputOwner();
    // Zero or negative owners are treated as nobody holding secure input.
    if (owner && *owner > 0) return owner;
    return std::nullopt;
}

// The largest layer-0 window of that pid with both sides above the minimum; the strict comparison
// keeps the earlier window on equal areas.
std::optional<Rect> QMPermissionDragHelper::mainWindowFrame(const std::vector<WindowInfo>& windows, pid_t pid) {
    std::optional<Rect> best;
    for (const auto& w : windows) {
        if (w.pid != pid || w.layer != 0) continue;
        if (!(w.frame.width > mainWindowMinSide && w.frame.height > mainWindowMinSide)) continue;
        if (!best || area(w.frame) > area(*best)) best = w.frame;
    }
    return best;
}

std::optional<std::string> QMPermissionDragHelper::yieldReason(const std::vector<WindowInfo>& windows,
                                                               std::optional<pid_t> settings, pid_t ownPID,
                                                               std::optional<pid_t> secureInput) {
    // Secure input held by any other process wins over every other reason; held by this process it
    // is ignored.
    if (secureInput && *secureInput != ownPID) return "secure input held by pid " + std::to_string(*secureInput);
    const auto& auth = authOwnerNames();
    // Authorization windows count wherever they are and at any layer, as long as they are at least
    // dialog-sized; this process's own windows are skipped.
    for (const auto& w : windows) {
        if (w.pid == ownPID) continue;
        if (std::find(auth.begin(), auth.end(), w.owner) == auth.end()) continue;
        if (w.frame.width >= dialogMinWidth && w.frame.height >= dialogMinHeight)
            return "authorization window (" + w.owner + ")";
    }
    // Without System Settings only the two reasons above can apply.
    if (!settings) return std::nullopt;
    // The main window, remembering where it stands in the list (the earlier one wins on equal areas).
    std::optional<size_t> mainAt;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        if (w.pid != *settings || w.layer != 0) continue;
        if (!(w.frame.width > mainWindowMinSide && w.frame.height > mainWindowMinSide)) continue;
        if (!mainAt || area(w.frame) > area(windows[*mainAt].frame)) mainAt = i;
    }
    if (!mainAt) return std::nullopt;
    const Rect main = windows[*mainAt].frame;
    // Only windows in front of the main one count, and only if they are at layer 0, dialog-sized
    // and overlapping it. In the checks, a 300 by 200 window at 650, 380 listed before main (400,
    // 100, 754, 888) yields, and listed after it does not.
    for (size_t i = 0; i < *mainAt; ++i) {
        const auto& w = windows[i];
        if (w.pid == ownPID || w.layer != 0) continue;
        if (!(w.frame.width >= dialogMinWidth && w.frame.height >= dialogMinHeight)) continue;
        if (!intersects(w.frame, main)) continue;
        // Named "its own" for System Settings' own windows, else by owner, else by pid.
        const std::string name = w.pid == *settings ? std::string("its own")
                                 : !w.owner.empty() ? w.owner
                                                    : "pid " + std::to_string(w.pid);
        return "dialog over System Settings (" + name + ")";
    }
    return std::nullopt;
}

// A caller may pass a list it already has; one is fetched only when System Settings is running.
std::optional<Rect> QMPermissionDragHelper::settingsWindowFrame(std::optional<std::vector<WindowInfo>> windows) {
    const auto pid = settingsPID();
    if (!pid) return std::nullopt;
    if (!windows) windows = onScreenWindows();
    return mainWindowFrame(*windows, *pid);
}

Rect QMPermissionDragHelper::appKitRect(Rect cg) { return appKitRect(cg, platform::Screens::all()); }

Rect QMPermissionDragHelper::appKitRect(Rect cg, const std::vector<platform::Screen>& screens) {
    const double top = screens.empty() ? 0 : screens.front().frame.height;
    // Flips y about the first screen's height: y' = top − (y + h). With top 1080, {0, 0, 100, 50}
    // becomes y 1030. With no screens, top is 0.
    return {cg.x, top - (cg.y + cg.height), cg.width, cg.height};
}

Rect QMPermissionDragHelper::windowServerRect(Rect screen, const std::vector<platform::Screen>& screens) {
    // The same flip: it is its own inverse.
    return appKitRect(screen, screens);
}

// The screen with the largest overlap wins. bestArea starts at −1, so a frame meeting no screen
// still picks index 0 (area 0 > −1), and later zero-area screens do not replace it; only an empty
// list gives nothing.
std::optional<size_t> QMPermissionDragHelper::screenIndexFor(Rect frame, const std::vector<platform::Screen>& screens) {
    std::optional<size_t> best;
    double bestArea = -1;
    for (size_t i = 0; i < screens.size(); ++i) {
        const double a = area(intersection(frame, screens[i].frame));
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    return best;
}

// Width is the explicit one, or the window width less sidebar and gap, clamped between minWidth
// and maxWidth. It is centred on the list column right of the sidebar and kept within the inset
// screen. The panel's top sits tuck points above the window's bottom edge (y grows upward). The
// checks expect 638, 186, 461, 132 for window 400, 300, 715, 640 on a 1728 by 1080 screen.
Rect QMPermissionDragHelper::place(double height, Rect under, Rect in, std::optional<double> width) {
    const Rect usable{in.x + screenInset, in.y + screenInset, in.width - 2 * screenInset, in.height - 2 * screenInset};
    double wanted = 0;
    if (width) {
        wanted = *width;
    } else {
        wanted = under.width - sidebarWidth - sidebarGap;
        if (wanted <= minWidth) wanted = minWidth;
        if (wanted > maxWidth) wanted = maxWidth;
    }
    // The window-margin cap applies to an explicit width too: the 380-wide glass under a 360-wide
    // window comes out 336.
    const double w = std::min({wanted, under.width - windowMargin, usable.width});
    const double columnCentre = under.x + sidebarWidth + (under.width - sidebarWidth) / 2;
    double x = columnCentre - w / 2;
    // w never exceeds the usable width, so the left and right clamps can both hold.
    x = std::max(x, usable.x);
    x = std::min(x, usable.x + usable.width - w);
    double y = under.y + tuck - height;
    // No room below the window: the panel moves inside it, insideLift above its bottom edge, kept
    // under the usable top.
    if (y < usable.y) {
        y = std::max(usable.y, under.y + insideLift);
        y = std::min(y, usable.y + usable.height - height);
    }
    return {x, y, w, height};
}

bool QMPermissionDragHelper::sameFrame(Rect a, Rect b) {
    const double t = Seams::tolerance();
    // Each of the four components must be strictly within tolerance; any NaN component never
    // matches.
    return std::abs(a.x - b.x) < t && std::abs(a.y - b.y) < t && std::abs(a.width - b.width) < t &&
           std::abs(a.height - b.height) < t;
}

// One follow step, in this order: an occasional grant probe, whether System Settings runs, which
// app is in front, the reasons to yield, the settle delay, the main window and screen, then frame
// and visibility.
void QMPermissionDragHelper::tick() {
    if (!panel) return;
    ++ticks;
    // The probe runs on every third tick while not confirming; a true answer confirms the grant
    // and ends the step.
    if (!confirming && probe && *probe && ticks % 3 == 0) {
        // Held by value: the probe may present or hide and so replace the stored one.
        const auto asked = *probe;
        if (asked()) {
            confirmGranted(std::nullopt);
            return;
        }
        // The probe may have hidden the helper, which clears panel.
        if (!panel) return;
    }
    const double now = platform::Clock::monotonic();
    const auto settings = settingsPID();
    if (!settings) {
        // Grace period on the monotonic clock: 8.0 counted from shownAt before System Settings is
        // ever seen, 1.0 from the last sighting after that. Inside the grace period, or while
        // confirming, the panel is only ordered out.
        const double allowance = lastSeenSettings ? 1.0 : 8.0;
        const double since = lastSeenSettings.value_or(shownAt);
        if (now - since > allowance && !confirming) {
            hide();
            return;
        }
        if (panel) panel->orderOutWithContent();
        return;
    }
    lastSeenSettings = now;

    const auto front = platform::Workspace::frontmostApplication();
    const std::optional<std::string> frontID = front ? front->bundleIdentifier : std::nullopt;
    const std::optional<std::string> ownID = platform::Bundle::bundleIdentifier();
    // Shown only while System Settings or this app is frontmost. If both the front app's
    // identifier and this app's are unknown, they compare equal and this counts as this app.
    if (frontID != std::optional<std::string>(settingsBundleID) && frontID != ownID) {
        if (panel->isVisible()) panel->orderOutWithContent();
        return;
    }

    const auto windows = onScreenWindows();
    if (const auto reason = yieldReason(windows, settings, platform::ProcessInfo::processIdentifier(), secureInputPID())) {
        // Stamped on every tick that still has a reason, so the settle delay counts from the last
        // such tick; the log line is written only when the reason changes.
        yieldedAt = now;
        if (panel->isVisible()) panel->orderOutWithContent();
        if (reason != lastYieldReason) {
            lastYieldReason = reason;
            log("yield: " + *reason);
        }
        return;
    }
    if (yieldedAt) {
        // After the reason clears, the panel stays hidden until yieldSettle has passed.
        if (now - *yieldedAt < yieldSettle) return;
        yieldedAt.reset();
        lastYieldReason.reset();
        log("yield over");
    }

    const auto cgFrame = mainWindowFrame(windows, *settings);
    if (!cgFrame) {
        if (panel->isVisible()) panel->orderOutWithContent();
        return;
    }
    const auto screens = platform::Screens::all();
    const Rect windowFrame = appKitRect(*cgFrame, screens);
    std::optional<platform::Screen> screen;
    // The screen with the most overlap, else the main screen; with neither, the step does nothing.
    if (const auto i = screenIndexFor(windowFrame, screens)) screen = screens[*i];
    else screen = platform::Screens::main();
    if (!screen) return;

    const Rect target = style == Style::glass ? place(glassHeight, windowFrame, screen->visibleFrame, glassWidth)
                                              : place(panelHeight, windowFrame, screen->visibleFrame);
    // Small drift below the tolerance does not reframe the panel (half a point in the churn
    // check), which avoids moving the window on every tick.
    if (!sameFrame(panel->frame(), target)) {
        panel->setFrame(target);
        if (QWidget* host = panel->host()) {
            // Qt's coordinates run from the top-left of the first screen.
            const Rect q = windowServerRect(target, screens);
            // The host widget takes integer geometry, so each converted component is rounded.
            host->setGeometry(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)),
                              static_cast<int>(std::lround(q.width)), static_cast<int>(std::lround(q.height)));
            host->update();
        }
    }
    // A panel that was ordered out by an earlier branch is brought back here once every test
    // passes.
    if (panel->isVisible()) return;
    putOnScreen();
}

}  // namespace murmelo
