#pragma once
// Option-Shift-W belongs to this app or to Zidor Flow, never both. A move rewrites the one shortcut
// entry in Zidor Flow's settings file, quits Zidor Flow so it lets go of the key, relaunches it in the
// background when it was running, and switches this app's chord tap. State lives in the user
// defaults and in Zidor Flow's file, never in memory.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace murmelo {

namespace ZidorKey {

constexpr const char* bundleID = "com.electron.zidor-flow";
constexpr const char* chord = "13+56+58";
constexpr const char* ownsKey = "murmeloOwnsOptionShiftW";
constexpr const char* actionKey = "zidorOptionShiftWAction";
constexpr const char* scheduleKey = "optionShiftWSchedule";
constexpr const char* appliedKey = "optionShiftWScheduleApplied";
constexpr int morningStarts = 4;
constexpr int morningEnds = 12;
constexpr const char* requested = "murmelo.optionShiftW.requested";
constexpr const char* changed = "murmelo.optionShiftW.changed";
constexpr const char* defaultAction = "popo";
constexpr double quitPoll = 0.1;
constexpr int quitPolls = 40;
constexpr double forceSettle = 0.5;
constexpr double syncWait = 6.0;
constexpr double morningIdle = 180;
constexpr double afternoonIdle = 10;

struct Outcome {
    enum class Kind { done, refused };
    Kind kind;
    std::string text;
    bool operator==(const Outcome& o) const { return kind == o.kind && text == o.text; }
};

namespace Text {
constexpr const char* nowMurmelo = "Option-Shift-W is Murmelo's now";
constexpr const char* backToZidor = "Option-Shift-W is Zidor Flow's again";
constexpr const char* unreadable = "Zidor Flow's settings could not be read, so the key stays with Zidor Flow";
constexpr const char* noListener = "Murmelo could not listen for the key (Accessibility), so it stays with Zidor Flow";
constexpr const char* didNotQuit = "Zidor Flow did not quit, so the key stays with it";
constexpr const char* notWritten = "Zidor Flow's settings could not be written, so the key stays with it";
constexpr const char* tookBack =
    "Zidor Flow put Option-Shift-W back on its own (its account sync), so the key stays with Zidor Flow";
constexpr const char* pressInZidor =
    "Zidor Flow did not quit; Murmelo let go of the key, so press it in Zidor Flow's settings";
}  // namespace Text

// True while this app holds the chord.
bool murmeloOwns();
// "Library/Application Support/Zidor Flow/config.json" under the home folder.
std::string settingsPath();
// Zidor Flow's settings as a JSON object; none when missing, unreadable, not JSON or not an object.
std::optional<nlohmann::json> read();
// The action under prefs.user.shortcuts["13+56+58"]; none when any level is missing or not text.
std::optional<std::string> action(const nlohmann::json& settings);
// A copy with that entry set (or removed for none); none when prefs, user or shortcuts is missing.
std::optional<nlohmann::json> setting(const std::optional<std::string>& action, const nlohmann::json& settings);

struct Period {
    std::string label;  // "2026-12-04 am" / "2026-12-04 pm"
    bool murmelo;       // this app's half-day (4:00 to 12:00)
};
// The half-day of a date (seconds since 1970) in a time zone (empty: the current one).
Period period(double date, const std::string& timeZone = {});
// The schedule's decision: true (move here), false (move back) or none.
std::optional<bool> scheduledMove(bool on, double now, const std::optional<std::string>& applied, bool owns,
                                  double idle, const std::string& timeZone = {});

// Turns the chord listener on or off; answers whether it is on afterwards.
using SetTap = std::function<bool(bool on)>;
// Moves the key here (true) or back (false) on the main loop; `done` receives the outcome later.
void give(bool toMurmelo, SetTap setTap, std::function<void(Outcome)> done);

// Where usage events go; the usage counters' record operation.
extern std::function<void(const std::string& id)> recordUsage;

bool selftest();

// Where a move reads and writes. Normally Zidor Flow's real file, this app's settings and the real
// wait for Zidor Flow's account sync; the self-test points a whole move at scratch copies instead.
struct Environment {
    std::optional<std::string> settingsFile;
    std::optional<std::string> defaultsSuite;
    std::optional<double> syncWait;
};
Environment& environment();

}  // namespace ZidorKey
}  // namespace murmelo
