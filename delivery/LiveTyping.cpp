/*
 * Holds the pure text rules of type-as-you-speak and their self-test. delta gives the ending still
 * to type when the typed text is an exact UTF-16 beginning of the newest formatted text.
 * commonPrefix gives where a changed ending starts. faults() lets the self-test's decoys swap in
 * an older prefix rule.
 */
#include "delivery/LiveTyping.h"

#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

LiveTyping::Faults& LiveTyping::faults() {
    static Faults f;
    return f;
}

std::optional<std::u16string> LiveTyping::delta(std::u16string_view typed, std::u16string_view formatted) {
    // Compared unit for unit, so precomposed "café" is no beginning of "cafe" plus a combining
    // accent and none comes back. Equal texts give an empty string, not none.
    if (formatted.size() < typed.size() || formatted.substr(0, typed.size()) != typed) return std::nullopt;
    return std::u16string(formatted.substr(typed.size()));
}

size_t LiveTyping::commonPrefix(std::u16string_view a, std::u16string_view b) {
    if (a.empty()) return 0;
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    if (n == a.size() && n == b.size()) return n;
    // Only a last shared unit that is a high surrogate is dropped. For "go " plus two emoji
    // sharing a high surrogate, the loop stops at 4 and this returns 3, so a rewrite never starts
    // inside a pair.
    if (!faults().prefixMaySplitPairs && n > 0 && a[n - 1] >= 0xD800 && a[n - 1] <= 0xDBFF) return n - 1;
    return n;
}

bool LiveTyping::selftest() {
    struct Check {
        const char* name;
        bool holds;
    };
    // Each check is evaluated as the array is built, so it sees whatever faults() holds at that
    // moment.
    const Check checks[] = {
        {"first piece", delta(u"", u"Hello there.") == u"Hello there."},
        {"next piece", delta(u"Hello there.", u"Hello there. How are you.") == u" How are you."},
        {"no new words", delta(u"Hello there.", u"Hello there.") == u""},
        {"decoy: an earlier word changed", !delta(u"Hello there.", u"Hello there, how are you.").has_value()},
        {"decoy: canonically equal prefix", !delta(u"caf\u00e9", u"cafe\u0301 ok").has_value()},
        {"common prefix stops at the changed period", commonPrefix(u"I went home.", u"I went home to eat.") == 11},
        {"common prefix edges", commonPrefix(u"abc", u"abc") == 3 && commonPrefix(u"", u"x") == 0},
        {"common prefix split a surrogate pair", commonPrefix(u"go \U0001F3AF", u"go \U0001F3B1") == 3},
    };
    std::vector<std::string> failed;
    for (const auto& c : checks)
        if (!c.holds) failed.push_back(c.name);
    for (const auto& f : failed) std::cout << "FAIL live-typing: " << f << "\n";
    if (failed.empty())
        std::cout << "PASS live-typing: " << std::size(checks)
                  << " checks (a new piece adds only its words; a changed ending is replaced from where it differs)\n";
    return failed.empty();
}

}  // namespace murmelo
