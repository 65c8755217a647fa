// What the delegate does for the notifications it observes from launch on: the app becoming active,
// and the cloud-transcription credit notice beside the orb.
#include "app/AppDelegate.h"

#include "app/LaunchNeighbours.h"

#include "dictionary/VoiceTaught.h"
#include "platform/URLOpener.h"
#include "speech/CloudCredits.h"

#include <cmath>
#include <cstdio>

namespace murmelo {

void AppDelegate::becameActive() {
    if (LaunchNeighbours::accountSyncRun) LaunchNeighbours::accountSyncRun();
    VoiceTaught::shared().take();
    if (LaunchNeighbours::aiPlansRefresh) LaunchNeighbours::aiPlansRefresh();
}

namespace {
// A value of the user info as a number; missing or of another type reads as 0.
double number(const nlohmann::json& info, const char* key, bool integral) {
    if (!info.is_object()) return 0;
    const auto it = info.find(key);
    if (it == info.end()) return 0;
    if (integral) return it->is_number_integer() ? it->get<double>() : 0;
    return it->is_number() ? it->get<double>() : 0;
}
std::string format(const char* pattern, double value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}
}  // namespace

void AppDelegate::creditAlert(const platform::Notification& n) {
    const auto percent = static_cast<long long>(number(n.userInfo, "percent", true));
    const double left = number(n.userInfo, "left", false);
    std::string title, detail;
    if (percent != 0) {
        const double hours = left / CloudCredits::dollarsPerHour;
        // The rounding guards against 1.80 / 0.36 landing a hair under 5.
        const double roundedHours = std::round(hours * 1e9) / 1e9;
        const std::string time =
            roundedHours >= 1 ? format("%.0f hours", roundedHours) : format("%.0f minutes", roundedHours * 60);
        title = "Cloud speech credit is " + std::to_string(percent) + "% left";
        detail = format("About $%.2f left, roughly ", left) + time +
                 " of talking. Add credit to keep the fast cloud reading.";
    } else {
        title = "Cloud speech is out of credit";
        detail = "OpenAI turned Murmelo away for lack of credit, so your words are read on this Mac until credit is "
                 "added.";
    }
    if (!LaunchNeighbours::orbNotice) return;
    LaunchNeighbours::orbNotice(title, detail, "Add credits", [] {
        if (auto url = CloudCredits::billingURL()) platform::URLOpener::open(*url);
    });
}

}  // namespace murmelo
