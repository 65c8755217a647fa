// The URL commands' self-test: a fixed test key, never the key file or the settings.
#include "app/Automation.h"

#include <cctype>
#include <iostream>
#include <vector>

namespace murmelo::Automation {

namespace {
std::string describe(const std::optional<Command>& c) { return c ? c->description() : "nil"; }
}  // namespace

// Each case runs through command with the fixed key and prints a FAIL line on a mismatch. The
// missing-key and then=return checks follow, and the PASS line prints only when everything
// matched.
bool selftest() {
    const std::string key = "5f0c9a41d2e87b36a4c1f09e8d7b2a65c3e4f1a0b9d8c7e6f5a4b3c2d1e0f9a8";
    std::string changed = key;
    // The last character is swapped between '0' and '1'. The key keeps its length but differs in
    // one place; here the closing '8' becomes '0'.
    changed.back() = changed.back() == '0' ? '1' : '0';
    std::string upper = key;
    // This copy differs only in letter case, which tests that the key comparison is
    // case-sensitive.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string start = "murmelo://start-dictation?key=" + key;
    const std::string stop = "murmelo://stop-dictation?key=" + key;

    struct Case {
        std::string link;
        std::optional<Command> wanted;
    };
    // Six links are accepted, including the source tag stripped of its brackets, and six are
    // refused: no key, an empty key, the altered key, the upper-case key, a wrong host and a wrong
    // scheme.
    const std::vector<Case> cases = {
        {start + "&source=corvinet-ab", Command::start("corvinet-ab", false)},
        {start, Command::start(std::nullopt, false)},
        {stop, Command::stop()},
        {start + "&source=corvinet-ab-replay&insert=none", Command::start("corvinet-ab-replay", true)},
        {start + "&insert=typed", Command::start(std::nullopt, false)},
        {start + "&source=<script>x", Command::start("scriptx", false)},
        {"murmelo://start-dictation", std::nullopt},
        {"murmelo://start-dictation?key=", std::nullopt},
        {"murmelo://start-dictation?key=" + changed, std::nullopt},
        {"murmelo://stop-dictation?key=" + upper, std::nullopt},
        {"murmelo://auth?key=" + key, std::nullopt},
        {"https://start-dictation?key=" + key, std::nullopt},
    };
    bool ok = true;
    for (const auto& c : cases) {
        const auto got = command(c.link, key);
        if (got == c.wanted) continue;
        std::cout << "FAIL automation: " << c.link << " gave " << describe(got) << ", wanted " << describe(c.wanted)
                  << "\n";
        ok = false;
    }
    if (command(start, std::nullopt)) {
        std::cout << "FAIL automation: a link was accepted with no key on this Mac\n";
        ok = false;
    }
    // The check also confirms that a "then" item leaves the parsed stop command unchanged.
    if (!wantsReturn(stop + "&then=return") || wantsReturn(stop) || wantsReturn(stop + "&then=delete") ||
        command(stop + "&then=return", key) != Command::stop()) {
        std::cout << "FAIL automation: then=return is read wrongly\n";
        // The arm is cleared on both exits, so the process-wide return state is empty after the
        // test.
        disarmReturn();
        return false;
    }
    disarmReturn();
    if (ok)
        std::cout << "PASS automation: " << cases.size()
                  << " links, keyed ones run (insert=none silent), the 6 decoys and a missing key are refused\n";
    return ok;
}

}  // namespace murmelo::Automation
