#pragma once
// Exactly one copy of the app runs: at launch every other process that carries this app's bundle
// identifier, or the identifier of a build shipped under an earlier name, is asked to quit, given
// 1.5 s, then force-quit. The calling process is never chosen.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

class Solo {
public:
    struct Candidate {
        std::optional<std::string> bundleID;
        int32_t pid = 0;
        bool operator==(const Candidate&) const = default;
    };

    static constexpr const char* fallbackBundleID = "com.norvane.murmelo";
    static constexpr double politeWait = 1.5;  // seconds a copy gets to quit before it is forced
    static constexpr double pollInterval = 0.1;

    static const std::set<std::string>& legacyBundleIDs();
    // The process ids to end, in the candidates' order. Pure.
    static std::vector<int32_t> toTerminate(const std::vector<Candidate>& among, const std::string& selfBundleID,
                                            int32_t selfPID);
    // End the other copies; one line per process asked to end (its bundle identifier, or "unknown").
    static std::vector<std::string> claim();
    static bool selftest();
};

}  // namespace murmelo
