/*
 * Decides whether a short take with nothing but hesitation sounds is polished rather than typed,
 * and checks that rule on seven cases.
 */
#include "delivery/QuickPolish.h"

#include "delivery/SelectionIntentJudge.h"

#include <iostream>
#include <vector>

namespace murmelo::QuickPolish {

Faults& faults() {
    static Faults f;
    return f;
}

const std::unordered_set<std::string>& sounds() {
    static const std::unordered_set<std::string> s = {"um", "uh", "uhh", "umm", "hmm", "hm", "mm", "er", "ah"};
    return s;
}

bool wants(double seconds, std::string_view heard, bool silent, bool fromSource) {
    if (silent || fromSource) return false;
    // Written as a negated range test, so a negative or NaN length also fails. The self-test
    // expects 0.8 s to pass and 1.0 s to fail.
    if (!(seconds >= 0 && seconds < window)) return false;
    // The decoy switch widens the accepted words to the judge's full filler list.
    const auto& allowed = faults().anyFillerCounts ? SelectionIntentJudge::fillers() : sounds();
    // Every token must be accepted. An empty take has no tokens and passes, as the 0.45 s check
    // expects.
    for (const auto& w : SelectionIntentJudge::tokens(heard))
        if (!allowed.count(w)) return false;
    return true;
}

bool selftest() {
    struct Check {
        const char* name;
        double seconds;
        const char* heard;
        bool silent, fromSource, expected;
    };
    static const Check checks[] = {
        {"quick-and-empty-polishes", 0.45, "", false, false, true},
        {"quick-filler-polishes", 0.8, "Um.", false, false, true},
        {"DECOY quick-real-word-types", 0.8, "Yes.", false, false, false},
        {"DECOY quick-okay-types", 0.7, "Okay", false, false, false},
        {"DECOY a-full-second-types", 1.0, "", false, false, false},
        {"DECOY a-silent-replay-never-polishes", 0.45, "", true, false, false},
        {"DECOY a-remote-take-never-polishes", 0.45, "", false, true, false},
    };
    std::vector<std::string> failed;
    for (const auto& c : checks)
        if (wants(c.seconds, c.heard, c.silent, c.fromSource) != c.expected) failed.push_back(c.name);
    if (failed.empty()) {
        std::cout << "PASS quick-polish: under a second with nothing said polishes; a word, a full second, a replay "
                     "or a remote take does not\n";
        return true;
    }
    std::string line = "FAIL quick-polish: ";
    // Failed names are joined with "; " onto one line.
    for (size_t i = 0; i < failed.size(); ++i) line += (i ? "; " : "") + failed[i];
    std::cout << line << "\n";
    return false;
}

}  // namespace murmelo::QuickPolish
