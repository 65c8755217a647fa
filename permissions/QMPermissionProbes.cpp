#include "permissions/QMPermissionProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/LoginRecords.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/System.h"
#include "platform/WindowList.h"

namespace murmelo::QMPermissionProbes {

namespace Pane {
namespace {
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
    if (url == Pane::accessibility() && listenDenied && accessibilityOn) return Pane::inputMonitoring();
    return url;
}

bool screenRecording() {
    // A title of another process's normal window is only visible with the grant, so it proves the
    // grant even while the preflight still answers an old value.
    if (const auto list = platform::WindowList::serverList()) {
        const pid_t self = platform::ProcessInfo::processIdentifier();
        for (const auto& w : *list) {
            if (w.ownerPID == self || w.layer != 0) continue;
            if (w.name && !w.name->empty()) return true;
        }
    }
    return platform::Privacy::screenCapturePreflight();
}

double screenCaptureSettleRemaining(double uptime, std::optional<double> sinceLogin) {
    double age = sinceLogin ? std::min(uptime, *sinceLogin) : uptime;
    // An unreadable age (not a number) counts as just started: waiting is the safe side.
    if (std::isnan(age)) age = 0;
    return std::max(0.0, screenCaptureSettleSeconds - age);
}

double screenCaptureSettleRemaining() {
    return screenCaptureSettleRemaining(platform::Clock::uptime(), secondsSinceLogin(platform::Clock::now()));
}

bool screenCaptureSettled(double uptime, std::optional<double> sinceLogin) {
    return screenCaptureSettleRemaining(uptime, sinceLogin) == 0;
}

bool screenCaptureSettled() { return screenCaptureSettleRemaining() == 0; }

std::optional<double> secondsSinceLogin(double now) {
    namespace LR = platform::LoginRecords;
    std::optional<int64_t> latest;
    LR::rewind();
    while (const LR::Record* r = LR::next()) {
        if (r->type != LR::userProcess) continue;
        if (std::strncmp(r->line, "console", sizeof r->line) != 0) continue;
        if (!latest || r->seconds > *latest) latest = r->seconds;
    }
    LR::close();
    if (!latest) return std::nullopt;
    const double age = now - double(*latest);
    // A login stamped in the future (a clock set back) counts as just now.
    return std::isnan(age) || age < 0 ? 0.0 : age;
}

}  // namespace murmelo::QMPermissionProbes
