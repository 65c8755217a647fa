#pragma once
// A capture run (window images for the maker's capture service) is allowed only on the dedicated
// capture machine, for a job that is still open, with nobody at the machine and nobody watching.
// The gate decides before anything is shown and gives one plain reason when it refuses.
#include <set>
#include <string>
#include <utility>

namespace murmelo::CaptureGate {

constexpr int refusalExit = 9;
constexpr int graceSeconds = 30;
// Installation data of the rig.
constexpr const char* presenceToolName = "drovemark-presence";
constexpr const char* presenceGraceVariable = "DROVEMARK_PRESENCE_GRACE";
const std::set<std::string>& rigModels();
std::set<std::string>& rigUUIDs();  // tests may place a machine on the list

struct Verdict {
    bool ok;
    std::string why;  // empty when ok
};

Verdict check();
bool isRig();
bool liveRun(const std::string& run);
std::string runDir(const std::string& run);
Verdict unattended();
bool screenSharingWatching();
// True (watching, or cannot tell) unless a normal, successful netstat table shows no established
// connection on local port 5900.
bool screenSharingVerdict(int status, bool normalExit, const std::string& text);

}  // namespace murmelo::CaptureGate
