/*
 * Keeps the nudge's counters in the standard defaults and decides from them whether the idea card
 * may show. noteSession() and the record functions write the counters as things happen. eligible()
 * reads them all and applies the cool-downs and the showing limits in a fixed order, and the first
 * rule that fails decides the answer.
 */
#include "feedback/IdeaNudge.h"

#include "feedback/Feedback.h"
#include "platform/Defaults.h"

#include <cmath>

namespace murmelo {

namespace {

constexpr double kSessionGap = 21600;        // six hours
constexpr double kSettled = 259200;          // three days since the first session
constexpr double kAfterReport = 7776000;     // 90 days
constexpr double kAfterClose = 1209600;      // 14 days
constexpr double kYear = 31536000;           // 365 days
constexpr double kBetweenShowings = 1209600;  // 14 days
// setShownAt() writes only this many of the most recent showings.
constexpr size_t kShowingsKept = 6;

}  // namespace

std::string IdeaNudge::prefix() { return "norvane.fbnudge." + Feedback::appKey + "."; }

double IdeaNudge::get(const std::string& suffix) {
    return platform::Defaults::standard().real(prefix() + suffix).value_or(0);
}

void IdeaNudge::set(const std::string& suffix, double value) { platform::Defaults::standard().setReal(prefix() + suffix, value); }

std::vector<double> IdeaNudge::shownAt() {
    const auto stored = platform::Defaults::standard().array(prefix() + "shownAt");
    std::vector<double> out;
    if (!stored || !stored->is_array()) return out;
    for (const auto& item : *stored) {
        if (!item.is_number()) return {};
        out.push_back(item.get<double>());
    }
    return out;
}

void IdeaNudge::setShownAt(const std::vector<double>& times) {
    // For eight times, from is 2, so the last six are written; for six or fewer, all of them are
    // written.
    const size_t from = times.size() > kShowingsKept ? times.size() - kShowingsKept : 0;
    nlohmann::json kept = nlohmann::json::array();
    for (size_t i = from; i < times.size(); ++i) kept.push_back(times[i]);
    platform::Defaults::standard().set(prefix() + "shownAt", platform::DefaultsValue::array(std::move(kept)));
}

int64_t IdeaNudge::noteSession(double now) {
    // firstSeen is stamped only once, on the first session ever noted.
    if (get("firstSeen") == 0) set("firstSeen", now);
    // A missing lastSession reads as 0, so the first call counts one session.
    if (now - get("lastSession") > kSessionGap) {
        set("sessions", get("sessions") + 1);
        set("lastSession", now);
    }
    // Rounded because the count is stored as a double.
    return static_cast<int64_t>(std::llround(get("sessions")));
}

bool IdeaNudge::eligible(double now) {
    if (platform::Defaults::standard().boolean(prefix() + "off").value_or(false)) return false;
    const double sessions = get("sessions");
    if (sessions < 3) return false;
    if (now - get("firstSeen") < kSettled) return false;
    if (const double submitted = get("lastSubmitAt"); submitted > 0 && now - submitted < kAfterReport) return false;
    if (const double closed = get("lastDismissAt"); closed > 0 && now - closed < kAfterClose) return false;
    std::vector<double> recent;
    for (double shown : shownAt())
        if (now - shown < kYear) recent.push_back(shown);
    if (recent.size() >= 3) return false;
    if (recent.empty()) return true;
    if (now - recent.back() < kBetweenShowings) return false;
    // With one showing in the past year, a second needs at least eight sessions; with two
    // showings, the third needs only the 14-day gap. For example, 5 sessions and one showing 20
    // days ago gives false.
    return recent.size() == 2 || sessions >= 8;
}

void IdeaNudge::recordShown(double now) {
    auto times = shownAt();
    times.push_back(now);
    setShownAt(times);
}

void IdeaNudge::recordDismissal(double now) {
    set("lastDismissAt", now);
    set("dismissals", get("dismissals") + 1);
    if (get("dismissals") >= 3) platform::Defaults::standard().setBool(prefix() + "off", true);
}

// Resetting dismissals restarts the count toward switching off; it does not undo an off flag that
// is already set.
void IdeaNudge::recordSubmission(double now) {
    set("lastSubmitAt", now);
    set("dismissals", 0);
}

}  // namespace murmelo
