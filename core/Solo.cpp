/*
 * Ends every other running copy of this app at launch. claim turns the running-process list into
 * Candidates, and the pure toTerminate picks those whose bundle identifier equals this app's own
 * or a retired one, skipping the caller's own pid. The chosen processes are asked to quit and
 * polled until they are gone or politeWait runs out, and any still alive are then force-quit.
 * selftest runs toTerminate over a fixed table and prints PASS or FAIL lines.
 */
#include "core/Solo.h"

#include "core/Stats.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningApps.h"

#include <iostream>

namespace murmelo {

// A function-local static, built on the first call and shared by every later call.
const std::set<std::string>& Solo::legacyBundleIDs() {
    static const std::set<std::string> ids = {"app.norvane.brisol", "app.norvane.amblet"};
    return ids;
}

// The pid test comes first, so the caller is skipped even though its identifier matches. Matching
// is exact string equality, and a candidate with no identifier is never chosen. For example, with
// self pid 100, the candidates (own id, 100), (own id, 101) and (unrelated id, 103) give {101}.
std::vector<int32_t> Solo::toTerminate(const std::vector<Candidate>& among, const std::string& selfBundleID,
                                       int32_t selfPID) {
    std::vector<int32_t> out;
    for (const auto& c : among) {
        if (c.pid == selfPID) continue;
        if (!c.bundleID) continue;
        if (*c.bundleID == selfBundleID || legacyBundleIDs().count(*c.bundleID)) out.push_back(c.pid);
    }
    return out;
}

std::vector<std::string> Solo::claim() {
    std::string self = platform::Bundle::bundleIdentifier();
    // A process without a bundle identifier still matches copies through the fixed fallback
    // identifier.
    if (self.empty()) self = fallbackBundleID;
    const int32_t selfPID = platform::ProcessInfo::processIdentifier();

    std::vector<Candidate> candidates;
    // The running list is read once to choose and again to act. A chosen pid that is missing from
    // the second read is neither reported nor asked to quit.
    for (const auto& app : platform::RunningApps::list()) candidates.push_back({app.bundleIdentifier, app.pid});
    const auto chosen = toTerminate(candidates, self, selfPID);
    // A set, so the loops below can test membership. When it is empty the function returns without
    // touching any process or recording stats.
    const std::set<int32_t> targets(chosen.begin(), chosen.end());
    if (targets.empty()) return {};

    std::vector<std::string> lines;
    for (const auto& app : platform::RunningApps::list()) {
        if (!targets.count(app.pid)) continue;
        lines.push_back(app.bundleIdentifier.value_or("unknown"));
        // This is the polite request. The forced end below only reaches processes that are still
        // alive after the wait.
        platform::RunningApps::terminate(app.pid);
    }

    // Each call takes a fresh list. A target is left only while it is still listed and not
    // reported terminated.
    auto stragglers = [&] {
        std::vector<int32_t> left;
        for (const auto& app : platform::RunningApps::list())
            if (targets.count(app.pid) && !platform::RunningApps::isTerminated(app.pid)) left.push_back(app.pid);
        return left;
    };
    // The deadline uses the monotonic clock, so a wall-clock change cannot stretch or cut the
    // wait. With 1.5 s and 0.1 s sleeps there are about 15 polls at most.
    const double deadline = platform::Clock::monotonic() + politeWait;
    while (platform::Clock::monotonic() < deadline) {
        if (stragglers().empty()) break;
        platform::Clock::sleep(pollInterval);
    }
    // One more check runs after the loop, whether it ended early or at the deadline. If every
    // target quit, this is empty and nothing is forced.
    for (int32_t pid : stragglers()) platform::RunningApps::forceTerminate(pid);

    // This is reached only when at least one process was chosen.
    Stats::record("solo.reclaimed", 0, 0);
    return lines;
}

bool Solo::selftest() {
    struct Row {
        Candidate candidate;
        bool chosen;
        const char* name;
        const char* message;  // nullptr: the check has none
    };
    // Each row gives a candidate, whether it must be chosen, and the check's name and message. The
    // pids are distinct so that isPicked can map a result back to its row. Pid 100 is the pretend
    // caller.
    const std::vector<Row> rows = {
        {{"com.norvane.murmelo", 100}, false, "never-self", "the guard selected the running process"},
        {{"com.apple.finder", 103}, false, "leaves-unrelated-apps", nullptr},
        {{"com.example.murmelonotes", 104}, false, "exact-match-only", "a bundle id containing our name was matched as ours"},
        {{std::nullopt, 105}, false, "ignores-nil-identifier", nullptr},
        {{"com.norvane.murmelo", 101}, true, "catches-second-copy", "a second copy of this app was left running"},
        {{"app.norvane.brisol", 102}, true, "catches-legacy-name",
         "the pre-rename build was left running: the exact 2026-08-03 defect"},
        {{"app.norvane.amblet", 106}, true, "catches-amblet",
         "the Amblet build was left running: it would type every dictation a second time"},
    };
    bool ok = true;
    auto fail = [&](const std::string& name, const char* message) {
        ok = false;
        std::cout << "FAIL solo/" << name << (message ? std::string(": ") + message : std::string()) << "\n";
    };

    std::vector<Candidate> all;
    for (const auto& r : rows) all.push_back(r.candidate);
    // Runs as if this process were pid 100 with the fallback identifier. Only pids 101, 102 and
    // 106 should come back.
    const auto picked = toTerminate(all, "com.norvane.murmelo", 100);
    auto isPicked = [&](int32_t pid) {
        for (auto p : picked)
            if (p == pid) return true;
        return false;
    };
    for (const auto& r : rows)
        if (isPicked(r.candidate.pid) != r.chosen) fail(r.name, r.message);
    // A guard on the total, on top of the per-row checks: exactly the three rows marked chosen.
    if (picked.size() != 3) {
        const std::string msg = "selected " + std::to_string(picked.size()) + " processes, expected 3";
        fail("count", msg.c_str());
    }
    // A list that holds only the caller must choose nothing.
    if (!toTerminate({{"com.norvane.murmelo", 100}}, "com.norvane.murmelo", 100).empty())
        fail("alone-is-a-no-op", nullptr);

    std::cout << (ok ? "PASS solo: self spared, unrelated + substring + unidentified ignored, second copy and retired "
                       "name both caught"
                     : "FAIL solo")
              << "\n";
    return ok;
}

}  // namespace murmelo
