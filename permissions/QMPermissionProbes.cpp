/*
 * Implements the readings, pane links, prompts and screen-capture settle timing declared in the
 * header. Readings query the platform's privacy, accessibility, window-list and event-tap services
 * directly and keep no state of their own. Each prompt goes through
 * QMWizardConfiguration::askOnlyWhenMissing with the process's own tool-run flag, pairing a silent
 * reading with the dialog request. Settle timing combines the machine uptime with the latest
 * console login read from the login records; the settle length is the one shared mutable value.
 */
#include "permissions/QMPermissionProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "permissions/QMWizardConfiguration.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/RunningApps.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/LoginRecords.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/System.h"
#include "platform/WindowList.h"

namespace murmelo::QMPermissionProbes {

namespace Pane {
namespace {
// All privacy links but the login-items one are built from this prefix, once, inside the
// function-local statics below.
const std::string kSecurity = "x-apple.systempreferences:com.apple.preference.security?";
}
const std::string& accessibility() {
    static const std::string u = kSecurity + "Privacy_Accessibility";
    return u;
}
const std::string& screenRecording() {
    static const std::string u = kSecurity + "Privacy_ScreenCapture";
    return u;
}
const std::string& inputMonitoring() {
    static const std::string u = kSecurity + "Privacy_ListenEvent";
    return u;
}
const std::string& fullDisk() {
    static const std::string u = kSecurity + "Privacy_AllFiles";
    return u;
}
const std::string& microphone() {
    static const std::string u = kSecurity + "Privacy_Microphone";
    return u;
}
const std::string& camera() {
    static const std::string u = kSecurity + "Privacy_Camera";
    return u;
}
const std::string& automation() {
    static const std::string u = kSecurity + "Privacy_Automation";
    return u;
}
const std::string& loginItems() {
    static const std::string u = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
    return u;
}
}  // namespace Pane

std::string accessibilityPaneName() {
    return platform::System::osVersion().major < 27 ? "Accessibility" : "Device Control and Data Access";
}

bool listenEventDenied() {
    return platform::Privacy::state(platform::Privacy::inputMonitoring) == platform::Privacy::State::denied;
}

bool accessibilityTrusted() { return platform::AX::isProcessTrusted(); }

std::string paneFor(const std::string& url, bool listenDenied, bool accessibilityOn) {
    // Example: the Accessibility link with listen-event access denied and accessibility on gives
    // the Input Monitoring link; if either condition fails, or any other link is passed, the link
    // comes back as it was.
    if (url == Pane::accessibility() && listenDenied && accessibilityOn) return Pane::inputMonitoring();
    return url;
}

double screenCaptureSettleSeconds = 180;

bool screenRecording() {
    // A title of another process's normal window is only visible with the grant, so it proves the
    // grant even while the preflight still answers an old value.
    if (const auto list = platform::WindowList::serverDescriptions()) {
        const pid_t self = platform::ProcessInfo::processIdentifier();
        for (const auto& w : *list) {
            if (!w.is_object()) continue;
            const auto pid = w.find("kCGWindowOwnerPID");
            // An entry without an integer owner pid gets -1, which never matches this process, so
            // it is still examined.
            const long long owner = pid != w.end() && pid->is_number_integer() ? pid->get<long long>() : -1;
            if (owner == self) continue;
            const auto layer = w.find("kCGWindowLayer");
            // A missing or non-integer layer is treated as layer 0, so only an explicitly non-zero
            // layer is skipped.
            if (layer != w.end() && layer->is_number_integer() && layer->get<long long>() != 0) continue;
            const auto name = w.find("kCGWindowName");
            if (name != w.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) return true;
        }
    }
    return platform::Privacy::screenCapturePreflight();
}

bool accessibility() { return accessibilityTrusted(); }

bool canCreateListenOnlyEventTap() {
    if (listenEventDenied()) return false;
    // The callback lets every event through; the tap exists only to learn whether the system will
    // hand one out.
    auto tap = platform::EventTap::create(platform::EventTap::Options::listenOnly,
                                          platform::eventMaskBit(platform::EventType::keyDown),
                                          [](platform::EventType, const platform::KeyEvent&) { return true; });
    if (!tap) return false;
    tap->invalidate();
    return true;
}

bool canReadOtherWindows() {
    namespace AX = platform::AX;
    const pid_t self = platform::ProcessInfo::processIdentifier();
    for (const auto& app : platform::RunningApps::list()) {
        // Skipped: this process, pids below 1, and apps whose activation policy is not regular.
        if (app.pid == self || app.pid < 1 || app.activationPolicy != platform::ActivationPolicy::regular) continue;
        const AX::Element element = AX::applicationElement(app.pid);
        // A 0.1 s messaging timeout keeps an unresponsive app from stalling the reading for long.
        AX::setMessagingTimeout(element, 0.1);
        AX::AttributeValue windows;
        const int err = AX::copyAttributeValue(element, "AXWindows", windows);
        // The interface answering disabled ends the scan with false at once instead of trying
        // further apps.
        if (err == AX::errAPIDisabled) return false;
        // Other errors, a non-element answer or an empty window list move on to the next app;
        // false when no app answers.
        if (err != AX::errSuccess || windows.kind != AX::AttributeValue::Kind::elements || windows.elements.empty())
            continue;
        AX::AttributeValue position;
        if (AX::copyAttributeValue(windows.elements.front(), "AXPosition", position) == AX::errSuccess) return true;
    }
    return false;
}

bool fullDiskAccess() {
    // False when none of the files exists or none of the existing ones opens.
    for (const auto& path : platform::Privacy::protectedFiles()) {
        if (!platform::Files::exists(path)) continue;
        if (platform::Privacy::openForReading(path)) return true;
    }
    return false;
}

namespace {
// The shared ask with the process's own tool-run reading.
void ask(const std::string& pane, std::function<bool()> silent, std::function<void()> prompt) {
    QMWizardConfiguration::askOnlyWhenMissing(pane, std::move(silent), std::move(prompt), QMWizardConfiguration::isToolRun());
}
}  // namespace

void requestAccessibilityPrompt() {
    ask(Pane::accessibility(), [] { return accessibilityTrusted(); },
        [] { platform::Privacy::accessibilityTrusted(true); });
}

void requestScreenRecordingPrompt() {
    ask(Pane::screenRecording(), [] { return screenRecording(); },
        [] { platform::Privacy::request(platform::Privacy::screenCapture, nullptr); });
}

void requestPostEventPrompt() {
    // Posting events is asked for under the Accessibility link, since that is the list that holds
    // it.
    ask(Pane::accessibility(), [] { return platform::Privacy::postEventPreflight(); },
        [] { platform::Privacy::request(platform::Privacy::postEvent, nullptr); });
}

void requestInputMonitoringPrompt() {
    ask(Pane::inputMonitoring(), [] { return platform::Privacy::listenEventAccess(); },
        [] { platform::Privacy::request(platform::Privacy::inputMonitoring, nullptr); });
}

void promptAccessibilityNow() { platform::Privacy::accessibilityTrusted(true); }

double screenCaptureSettleRemaining(double uptime, std::optional<double> sinceLogin) {
    // Example with the default 180 s: uptime 500 and 60 s since login give age 60 and 120 s
    // remaining; uptime 200 with no login gives 180 − 200, floored to 0.
    double age = sinceLogin ? std::min(uptime, *sinceLogin) : uptime;
    // An unreadable age (not a number) counts as just started: waiting is the safe side.
    if (std::isnan(age)) age = 0;
    return std::max(0.0, screenCaptureSettleSeconds - age);
}

double screenCaptureSettleRemaining() {
    return screenCaptureSettleRemaining(platform::Clock::uptime(), secondsSinceLogin(platform::Clock::now()));
}

bool screenCaptureSettled(double uptime, std::optional<double> sinceLogin) {
    // Comparing with exactly 0 is sound because std::max returns the literal 0.0 whenever the
    // settle time has passed.
    return screenCaptureSettleRemaining(uptime, sinceLogin) == 0;
}

bool screenCaptureSettled() { return screenCaptureSettleRemaining() == 0; }

std::optional<double> secondsSinceLogin(double now) {
    namespace LR = platform::LoginRecords;
    std::optional<int64_t> latest;
    // Rewinding first makes each call scan from the first record; the records are closed again
    // after the scan.
    LR::rewind();
    while (const LR::Record* r = LR::next()) {
        if (r->type != LR::userProcess) continue;
        // The comparison is bounded by the field's size, so a line that fills the whole field
        // without a terminator is still compared correctly.
        if (std::strncmp(r->line, "console", sizeof r->line) != 0) continue;
        if (!latest || r->seconds > *latest) latest = r->seconds;
    }
    LR::close();
    if (!latest) return std::nullopt;
    // Example: now 1000 and latest login 1200 give −200, which is returned as 0.
    const double age = now - double(*latest);
    // A login stamped in the future (a clock set back) counts as just now.
    return std::isnan(age) || age < 0 ? 0.0 : age;
}

}  // namespace murmelo::QMPermissionProbes
