#pragma once
// The checklist demo: a hands-off run of the wizard's checklist on a test Mac. Over demo copies of
// the configured permissions, each reading its grant from a small text file the demo writes, it
// presses each row's button on a fixed timetable, a few seconds later writes that permission into
// the file, and finally ends the process, printing one JSON line as it starts and before each step.
// The run itself is QMPermissionWizard::runChecklistDemo; everything here is main-thread only.
#include "permissions/QMPermission.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::QMChecklistDemo {

inline constexpr const char* defaultGrantFile = "/tmp/qm-checklist-demo-granted";
// The ids granted so far, one a line, in timetable order; tests point it elsewhere.
extern std::string grantFile;

inline constexpr const char* notTestMacRefusal = "--checklist-demo runs only in a test Mac";
inline constexpr const char* styleRefusal = "set QM_PERMISSION_WIZARD_STYLE=checklist";

// Seconds between two permissions' act steps, the grant's delay after its act, and the first act's
// and the final step's delays.
inline constexpr double stride = 7;
inline constexpr double firstAct = 2;
inline constexpr double grantDelay = 4;
inline constexpr double finalDelay = 3;

struct Step {
    double at = 0;  // seconds after `start`
    std::function<void()> run;
};
// The timetable of the running demo, in order; empty until the demo builds it.
extern std::vector<Step> plan;
// When the demo's clock started, in seconds since 1970.
extern double start;

// Prints the step line with the seconds since `start`, then runs step `i` of `plan`; nothing for a
// step that is not in it.
void runStep(size_t i);

// ---- the rules the run is made of ----
// The lines, each one JSON object without its line break. Every text goes through the JSON writer,
// so a quote, a backslash or bytes that are not UTF-8 in a model or id still make valid JSON.
std::string notTestMacLine(const std::string& hardwareModel);
std::string styleLine();
// The ids as a list whose items are separated by a comma and a space: ["microphone", "accessibility"].
std::string startLine(const std::vector<std::string>& ids, const std::string& hardwareModel);
// {"t":2.00}: always exactly two decimals, whatever the process's locale.
std::string stepLine(double seconds);

// The file's text for the grant step of position `k`: the ids of positions 0 to k, one a line,
// no line break after the last.
std::string grantText(const std::vector<std::string>& ids, size_t k);
// Whether the file's text lists `id` as one of its lines (a trailing carriage return ignored), so an
// id that is part of another, longer id does not read as granted with it.
bool lists(std::string_view text, std::string_view id);
// The grant file's reading for `id`: a missing or unreadable file counts as empty.
bool granted(const std::string& id);

// A demo copy of `permission`: the same words and lists, rebuilt through the catalogue's initialiser;
// the grant file as its probe; no checkbox probe, request, dialog picture or hero; no manual drag and
// no quiet restart.
QMPermission demoCopy(const QMPermission& permission);

// The times of the timetable for `count` permissions: act at 2 + 7k, grant at 6 + 7k, then the final
// step at 7n + 3 (3 with none).
std::vector<double> times(size_t count);
// The timetable for `ids` in that order: act and grant of each permission, then the final step, which
// ends the process with status 0 through QMPermissionWizard::exitProcess.
std::vector<Step> timetable(const std::vector<std::string>& ids);

}  // namespace murmelo::QMChecklistDemo
