/*
 * Holds the helper's process-wide settings (the remote-desktop identifiers and the pane last
 * opened) in one function-local record, and derives each pane's anchor, settings URL and on-screen
 * title, the resolved style and the host app's skin. `shared()` makes the single controller on
 * first use. `hide()` tears down a showing. Both the record and the controller register a reset
 * with `CaseReset`, so each test case sharing a process starts from a run that has opened no pane
 * and shown nothing.
 */
#include "draghelper/QMPermissionDragHelper.h"

#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMDragHelperPanel.h"
#include "platform/CaseReset.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <algorithm>

namespace murmelo {

namespace {
struct Config {
    std::vector<std::string> remoteDesktopIDs;
    std::optional<QMPermissionDragHelper::Pane> lastOpened;
};
// The reset is registered only once, by the first call, because the flag's initializer runs a
// single time; later calls just return the same record.
Config& config() {
    static Config c;
    // The pane last opened is remembered for the whole run; test cases sharing a process each start
    // from a run that has opened none.
    static const bool resetBetweenCases = [] {
        platform::CaseReset::add([] { config().lastOpened.reset(); });
        return true;
    }();
    (void)resetBetweenCases;
    return c;
}
}  // namespace

// Standard keeps the glass corners as drawn and follows the system appearance with no ground
// colour.
const QMPermissionDragHelper::Skin QMPermissionDragHelper::Skin::standard{1.0, false, std::nullopt};
// Ternwick scales corners to 0.7, is always dark, and sets a ground colour under the glass.
const QMPermissionDragHelper::Skin QMPermissionDragHelper::Skin::ternwick{0.7, true, 0x15171Fu};

// No identifier gives standard; otherwise the match is exact, so an identifier differing only in
// case gives standard.
QMPermissionDragHelper::Skin QMPermissionDragHelper::Skin::forBundle(const std::optional<std::string>& bundleID) {
    if (!bundleID) return standard;
    const auto& ids = config().remoteDesktopIDs;
    return std::find(ids.begin(), ids.end(), *bundleID) != ids.end() ? ternwick : standard;
}

std::string QMPermissionDragHelper::anchor(Pane pane) {
    switch (pane) {
        case Pane::accessibility: return "Privacy_Accessibility";
        case Pane::screenRecording: return "Privacy_ScreenCapture";
        case Pane::inputMonitoring: return "Privacy_ListenEvent";
        case Pane::fullDiskAccess: return "Privacy_AllFiles";
    }
    // Reached only for a value outside the four cases; the result is then an empty anchor.
    return {};
}

std::string QMPermissionDragHelper::settingsURL(Pane pane) { return settingsURLPrefix + anchor(pane); }

std::string QMPermissionDragHelper::title(Pane pane) { return title(pane, platform::System::osVersion().major); }

std::string QMPermissionDragHelper::title(Pane pane, int osMajor) {
    switch (pane) {
        // For example osMajor 26 gives "Accessibility" and 27 gives "Device Control and Data
        // Access"; the other three names do not depend on the system.
        case Pane::accessibility: return osMajor >= 27 ? "Device Control and Data Access" : "Accessibility";
        case Pane::screenRecording: return "Screen Recording";
        case Pane::inputMonitoring: return "Input Monitoring";
        case Pane::fullDiskAccess: return "Full Disk Access";
    }
    return {};
}

// Each pane's full URL is compared with the whole text: the prefix plus "Privacy_AllFiles" gives
// fullDiskAccess, while the same text with anything appended gives none.
std::optional<QMPermissionDragHelper::Pane> QMPermissionDragHelper::paneForSettingsURL(std::string_view url) {
    for (Pane pane : allCases<Pane>())
        if (settingsURL(pane) == url) return pane;
    return std::nullopt;
}

QMPermissionDragHelper::Style QMPermissionDragHelper::resolvedStyle(std::optional<Style> explicitStyle,
                                                                    const std::optional<std::string>& setting) {
    if (explicitStyle) return *explicitStyle;
    // Without an explicit style or a stored setting the result is drovemarkStyle, which is glass.
    if (!setting) return drovemarkStyle;
    // The match is case-sensitive: "Card" or "cards" both give glass.
    return *setting == "card" ? Style::card : Style::glass;
}

std::optional<std::string> QMPermissionDragHelper::styleSetting() {
    return platform::Defaults::standard().string(styleDefaultsKey);
}

void QMPermissionDragHelper::setRemoteDesktopBundleIDs(std::vector<std::string> ids) {
    config().remoteDesktopIDs = std::move(ids);
}

const std::vector<std::string>& QMPermissionDragHelper::remoteDesktopBundleIDs() { return config().remoteDesktopIDs; }

std::optional<QMPermissionDragHelper::Pane> QMPermissionDragHelper::lastOpenedPane() { return config().lastOpened; }

void QMPermissionDragHelper::setLastOpenedPane(Pane pane) { config().lastOpened = pane; }

// The controller is allocated once and never deleted, so callbacks still queued on the main loop
// always find a live object.
QMPermissionDragHelper& QMPermissionDragHelper::shared() {
    // Made on first use and kept for the process: the main loop's delayed steps may still name it.
    static QMPermissionDragHelper* instance = [] {
        auto* made = new QMPermissionDragHelper();
        // The controller's fields outlive its showings by design (the yield, the arrival count); test
        // cases sharing a process each start from a controller that has shown nothing.
        platform::CaseReset::add([made] {
            made->hide();
            made->shownAt = distantPast;
            made->lastSeenSettings.reset();
            made->ticks = 0;
            made->style = Style::glass;
            made->arrivalGeneration = 0;
            made->yieldedAt.reset();
            made->lastYieldReason.reset();
        });
        return made;
    }();
    return *instance;
}

QMPermissionDragHelper::QMPermissionDragHelper() = default;
QMPermissionDragHelper::~QMPermissionDragHelper() = default;

// Cancelling the timer first keeps a queued follow step from running against a showing that is
// being torn down.
void QMPermissionDragHelper::hide() {
    if (timer) platform::RunLoop::main().cancel(*timer);
    timer.reset();
    if (panel) {
        panel->orderOut();
        panel->close();
        // Freed on the next turn: hide() may run inside the panel's own Escape handling.
        std::shared_ptr<QMDragHelperPanel> retired(panel.release());
        // The host widget is hidden straight away, even though the panel object itself is freed
        // later.
        if (QWidget* host = retired->host()) host->hide();
        platform::RunLoop::main().post([retired] {});
    }
    // Everything tied to this showing is dropped, but shownAt, ticks, style, arrivalGeneration and
    // the yield fields stay until the next present() or a case reset.
    model.reset();
    pane.reset();
    probe.reset();
    onGranted.reset();
    pendingArrival.reset();
    landingArrival.reset();
    confirming = false;
}

}  // namespace murmelo
