/*
 * Decides whether a capture run may go ahead: check tests, in order, the job variable, the
 * machine's model and UUID, a live run folder, then presence and screen sharing, stopping at the
 * first refusal with its reason. Outside programs are read through platform::Process, and ICU
 * regular expressions test both run names and netstat output.
 */
#include "app/selftest/CaptureGate.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/System.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

namespace murmelo::CaptureGate {
namespace {

// Compiles the pattern on each call, and a pattern or matcher error gives false. With whole set
// the entire text must match; otherwise a match anywhere inside it counts.
bool icuFind(const char* pattern, const std::string& text, bool whole) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    if (U_FAILURE(status)) return false;
    const auto u = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
    if (U_FAILURE(status)) return false;
    const bool found = whole ? m->matches(status) : m->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace

const std::set<std::string>& rigModels() {
    static const std::set<std::string> m{"MacBookPro18,2", "Mac17,15"};
    return m;
}

std::set<std::string>& rigUUIDs() {
    static std::set<std::string> u{"5B1E37A2-6C4D-4F0E-9A41-2D7C8E3F1B60", "C0A9F4D1-83E2-47B5-A6C8-19E0D2B7F345"};
    return u;
}

Verdict check() {
    const char* job = std::getenv("DROVEMARK_CAPTURE_RUN");
    // An unset or empty variable refuses before the machine itself is examined.
    if (!job || !*job)
        return {false, "not started by the Drovemark Capture Service (run: drovemark-capture <product> <job>)"};
    if (!isRig()) return {false, "this Mac is not the Rig; capture runs only there"};
    if (!liveRun(job)) return {false, "DROVEMARK_CAPTURE_RUN names no live Drovemark Capture Service run on this Mac"};
    return unattended();
}

bool isRig() {
    // Both the model and the UUID must be on their lists; a machine whose UUID cannot be read is
    // not the rig.
    if (!rigModels().count(platform::System::hardwareModel())) return false;
    auto uuid = platform::System::platformUUID();
    return uuid && rigUUIDs().count(*uuid) > 0;
}

std::string runDir(const std::string& run) {
    return platform::Paths::join(platform::Paths::join(platform::Paths::home(), ".drovemark-capture/runs"), run);
}

bool liveRun(const std::string& run) {
    // Only a plain name: a slash or dots walking out of the runs folder never names a job.
    if (!icuFind("^[\\w.-]+$", run, true) || run == "." || run == "..") return false;
    const auto dir = runDir(run);
    // A run is live while its folder holds a request and no result yet.
    if (!platform::Files::exists(platform::Paths::join(dir, "request.json"))) return false;
    return !platform::Files::exists(platform::Paths::join(dir, "result.json"));
}

Verdict unattended() {
    const std::string name = presenceToolName;
    const auto tool = platform::Paths::join(platform::Paths::join(platform::Paths::home(), ".local/bin"), name);
    if (!platform::Process::isExecutable(tool)) return {false, name + " is not installed, so presence cannot be read"};
    // The grace seconds reach the tool through its environment variable; any abnormal or non-zero
    // exit counts as someone present.
    auto r = platform::Process::run(tool, {}, {{presenceGraceVariable, std::to_string(graceSeconds)}}, false);
    if (!r.started) return {false, name + " failed (" + r.error + ")"};
    if (!r.normalExit || r.status != 0)
        return {false, "someone is at this Mac (" + name + " exit " + std::to_string(r.status) + ")"};
    if (screenSharingWatching())
        return {false,
                "a Screen Sharing session is watching this Mac, or netstat could not be read (on macOS 27 an ad-hoc "
                "signed build cannot see TCP connections: sign it with the Developer ID)"};
    return {true, ""};
}

bool screenSharingWatching() {
    auto r = platform::Process::run(platform::Paths::system("/usr/sbin/netstat"), {"-an", "-p", "tcp"}, {}, true);
    // A netstat that never started is treated the same as a watched screen.
    if (!r.started) return true;
    return screenSharingVerdict(r.status, r.normalExit, r.output);
}

bool screenSharingVerdict(int status, bool normalExit, const std::string& text) {
    if (!normalExit || status != 0) return true;
    // Without both header lines the output is not a table this check can read, so it counts as
    // watching.
    if (text.find("Active Internet connections") == std::string::npos) return true;
    if (text.find("Foreign Address") == std::string::npos) return true;
    // Matches a local address ending ".5900" or ":5900", then the foreign address column, then
    // ESTABLISHED; a foreign port 5900 cannot match, because the state would have to follow one
    // more column.
    return icuFind("[.:]5900[ \\t]+\\S+[ \\t]+ESTABLISHED", text, false);
}

}  // namespace murmelo::CaptureGate
