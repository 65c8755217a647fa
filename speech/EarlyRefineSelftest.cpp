// Early refine's cut checks: a long dictation is cut once, in its pause; short ones never are; plain
// readings are due at 3 s and then every 4 s, one at a time.
#include "speech/EarlyRefine.h"

#include <cmath>
#include <iostream>

namespace murmelo {

namespace {
// 30 s of a tone (sample i is 0.5 x sin(0.05 x i)) with 0.2 s of silence from sample 376000 on.
std::vector<float> pausedTake() {
    std::vector<float> s(480000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(0.05 * double(i)));
    for (size_t i = 376000; i < 376000 + 3200; ++i) s[i] = 0;
    return s;
}
}  // namespace

bool EarlyRefine::selftest() {
    bool all = true;
    const auto fail = [&](const std::string& line) {
        all = false;
        std::cout << "FAIL early: " << line << "\n";
    };

    const auto take = pausedTake();
    const auto cuts = plan(take);
    if (cuts.size() != 1) fail("a 30 s dictation should be cut once");
    for (size_t c : cuts)
        if (c < 376000 || c > 376000 + 3200) fail("cut at " + std::to_string(c) + ", not in the pause at 376000");

    const std::vector<float> first20(take.begin(), take.begin() + 320000);
    if (!plan(first20).empty()) fail("a 20 s dictation was cut");

    const std::vector<float> level(480000, 0.3f);
    const auto flatCuts = plan(level);
    const size_t flat = flatCuts.empty() ? 0 : flatCuts.front();
    if (flat != searchFrom + frame / 2) fail("cut " + std::to_string(flat) + " left the window");

    const bool readsDue = !heardDue(47999, 0, false, false) && heardDue(48000, 0, false, false) &&
                          !heardDue(48000 + 63999, 48000, false, false) && heardDue(48000 + 64000, 48000, false, false) &&
                          !heardDue(200000, 48000, true, false) && !heardDue(200000, 48000, false, true) &&
                          !heardDue(400001, 48000, false, false);
    if (!readsDue) fail("no-hint reads are not due at 3 s then every 4 s, one at a time");

    if (all)
        std::cout << "PASS early: a long dictation is cut once, in its pause; short ones are never cut; no-hint reads "
                     "at 3 s then every 4 s, one at a time\n";
    return all;
}

}  // namespace murmelo
