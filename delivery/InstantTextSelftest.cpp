/*
 * Runs a fixed table of named checks over the instant-text helpers (where the feature may run,
 * where typed words are found afterwards, the swap guard, replacement, edit trimming and word
 * comparison) and reports on standard output. Each check is a closure that returns true when it
 * holds; the helpers found, guard and ends build such closures from one case's arguments. Cases
 * named "decoy" expect a refusal or no match, and control cases expect acceptance, so a helper
 * that accepts everything or refuses everything fails somewhere. selftest returns true only when
 * every check holds.
 */
#include "delivery/InstantText.h"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo::InstantText {

namespace {
using platform::AX::Range;

// A collapsed selection of length zero, the shape of a plain caret; it is optional because locate
// and canSwap also take an unreadable selection.
std::optional<Range> caret(int64_t at) { return Range{at, 0}; }

// One named predicate; the name is what a FAIL line prints.
struct Check {
    const char* name;
    std::function<bool()> holds;
};
}  // namespace

bool selftest() {
    // The emoji is a surrogate pair, so this string is three UTF-16 units, which is why the emoji
    // cases put the typed words at location 3.
    const std::u16string emoji = u"\U0001F600 ";
    const std::u16string thumbsUp = u"\U0001F44D", thumbsDown = u"\U0001F44E";
    // Arguments are the field before, the selection before, the field now, the selection now, the
    // words sent, and the range locate must return; capturing by value lets the closure outlive
    // this call.
    const auto found = [](std::u16string before, Range sel, std::u16string now, std::optional<Range> at,
                          std::u16string first, std::optional<Range> want) {
        return [=] { return locate(before, sel, now, at, first) == want; };
    };
    const auto none = std::optional<Range>();
    const std::map<std::string, int64_t> noCounts;
    // The guard's control case: "there" sits at location 3 with length 5 in this text, so the
    // caret that belongs after it is at 8.
    const std::u16string anchor = u"Hi there";
    const Range range{3, 5};
    // The guard on the control case with one thing changed; every one of these must be refused.
    const auto guard = [&](std::optional<std::u16string> now, std::optional<Range> sel, bool pid, bool el, bool secure) {
        // Negated: a guard check holds only when canSwap refuses.
        return [=] { return !canSwap(anchor, range, now, sel, pid, el, secure); };
    };
    // Compares with sharedEnds' unit counts of the common prefix and suffix, e.g. "see you in
    // november." against "See you in November." differs at unit 0 and shares "ovember.", 8 units,
    // at the end.
    const auto ends = [](std::u16string a, std::u16string b, int64_t head, int64_t tail) {
        return [=] { return sharedEnds(a, b) == std::make_pair(head, tail); };
    };

    const std::vector<Check> checks = {
        // Where it runs.
        {"refused-retires-app", [&] { return !allowed("com.apple.MobileSMS", {{"com.apple.MobileSMS", 2}}); }},
        {"claude-for-mac-types-once", [&] { return !allowed("com.anthropic.claudefordesktop", noCounts); }},
        {"CONTROL other-apps-still-live", [&] { return allowed("com.apple.TextEdit", noCounts); }},
        {"allowed-control", [&] { return allowed("com.apple.MobileSMS", {{"com.apple.MobileSMS", 1}}); }},
        {"allowed-decoy-terminal", [&] { return !allowed("com.apple.Terminal", noCounts); }},
        {"allowed-decoy-two-misses", [&] { return !allowed("com.apple.MobileSMS", {{"com.apple.MobileSMS", 2}}); }},
        // Where our words landed.
        {"plain", found(u"Hi ", {3, 0}, u"Hi there", caret(8), u"there", Range{3, 5})},
        {"middle", found(u"Hi  end", {3, 0}, u"Hi there end", caret(8), u"there", Range{3, 5})},
        {"over-selection", found(u"abc XYZ def", {4, 3}, u"abc 123 def", caret(7), u"123", Range{4, 3})},
        {"web-trailing-break", found(u"", {0, 0}, u"hello\n", caret(5), u"hello", Range{0, 5})},
        {"crlf-trailing-break", found(u"", {0, 0}, u"hello\r\n", caret(5), u"hello", Range{0, 5})},
        {"empty-editor-break-dropped", found(u"\n", {0, 0}, u"hello there", caret(11), u"hello there", Range{0, 11})},
        {"empty-editor-break-kept", found(u"\n", {0, 0}, u"hello\n", caret(5), u"hello", Range{0, 5})},
        {"decoy-real-suffix-dropped", found(u"\nmore", {0, 0}, u"hello", caret(5), u"hello", none)},
        {"crlf", found(u"", {0, 0}, u"a\r\nb", caret(4), u"a\nb", Range{0, 4})},
        {"nbsp", found(u"", {0, 0}, u"a\u00a0b", caret(3), u"a b", Range{0, 3})},
        {"smart-quotes", found(u"", {0, 0}, u"don\u2019t \u201cgo\u201d", caret(10), u"don't \"go\"", Range{0, 10})},
        {"autocorrect-capitals", found(u"", {0, 0}, u"See you November", caret(16), u"see you november", Range{0, 16})},
        {"decoy-autocorrect-other-word", found(u"", {0, 0}, u"See you Decembers", caret(17), u"see you november", none)},
        {"emoji-utf16", found(emoji, {3, 0}, emoji + u"go", caret(5), u"go", Range{3, 2})},
        {"decoy-not-arrived", found(u"Hi ", {3, 0}, u"Hi the", caret(6), u"there", none)},
        {"decoy-person-typed", found(u"Hi ", {3, 0}, u"Hi there!", caret(9), u"there", none)},
        {"decoy-cursor-moved", found(u"Hi ", {3, 0}, u"Hi there", caret(2), u"there", none)},
        {"decoy-selection-held", found(u"Hi ", {3, 0}, u"Hi there", Range{3, 5}, u"there", none)},
        {"decoy-prefix-edited", found(u"Hi ", {3, 0}, u"Ho there", caret(8), u"there", none)},
        {"decoy-empty", found(u"Hi ", {3, 0}, u"Hi ", caret(3), u"", none)},
        {"decoy-suffix-edited", found(u"Hi  end", {3, 0}, u"Hi there and", caret(8), u"there", none)},
        {"decoy-bad-selection", found(u"Hi", {5, 0}, u"Hi there", caret(8), u"there", none)},
        {"preceding",
         [] {
             InstantStart s;  // no field of its own: only its text is read
             s.value = u"abcdefghijklmnopqrstuv";
             s.selection = {15, 0};
             // A caret at 15 gives units 3 to 14, the twelve units just before it.
             return s.preceding() == u"defghijklmno";
         }},
        {"preceding-at-start",
         [] {
             InstantStart s;
             s.value = u"abcdefghijklmnopqrstuv";
             s.selection = {0, 0};
             // With the caret at 0 there is nothing before it, so the result is empty.
             return s.preceding().empty();
         }},
        {"exact-control", [] { return exact(u"abc", u"abc"); }},
        {"exact-decoy-normalization",
         [] { return sameText(u"caf\u00e9", u"cafe\u0301") && !exact(u"caf\u00e9", u"cafe\u0301"); }},
        // The swap guard.
        {"swap-control", [&] { return canSwap(anchor, range, anchor, caret(8), true, true, false); }},
        {"swap-decoy-normalized",
         [] { return !canSwap(u"caf\u00e9 x", {0, 6}, u"cafe\u0301 x", caret(6), true, true, false); }},
        {"replace", [] { return replaced(u"Hi there", {3, 5}, u"their") == u"Hi their"; }},
        {"replace-utf16", [&] { return replaced(emoji + u"go", {3, 2}, u"went") == emoji + u"went"; }},
        {"landed: the app's own capital", [] { return landed(u"Kilo lima, mike November.", u"Kilo lima, mike november."); }},
        {"landed: exact", [] { return landed(u"Kilo lima.", u"Kilo lima."); }},
        {"decoy landed: a changed word", [] { return !landed(u"Kilo lima, mike december.", u"Kilo lima, mike november."); }},
        {"decoy landed: an extra word",
         [] { return !landed(u"Kilo lima, mike november now.", u"Kilo lima, mike november."); }},
        {"edit: one capital", ends(u"see you in november.", u"See you in November.", 0, 8)},
        {"edit: a comma", ends(u"hi there friend", u"hi there, friend", 8, 7)},
        {"edit: identical", [] { const auto e = sharedEnds(u"same", u"same"); return e.first + e.second == 4; }},
        {"edit: emoji kept whole", ends(u"ok " + thumbsUp + u" yes", u"ok " + thumbsUp + u" no", 6, 0)},
        {"decoy edit: an emoji half-matched", [&] { return sharedEnds(u"a " + thumbsUp, u"a " + thumbsDown).first == 2; }},
        {"edit: repeated letters never overlap", [] { const auto e = sharedEnds(u"aaa", u"aa"); return e.first + e.second <= 3; }},
        {"words changed: a rewrite", [] { return wordsChanged("um so I think we should go", "I think we should go."); }},
        {"words changed: don't to do not", [] { return wordsChanged("don't go", "do not go"); }},
        {"decoy words changed: capitals and commas only", [] { return !wordsChanged("hi there friend", "Hi there, friend."); }},
        // Nine more the guard must refuse.
        {"decoy swap: another process", guard(anchor, caret(8), false, true, false)},
        {"decoy swap: another field", guard(anchor, caret(8), true, false, false)},
        {"decoy swap: secure input", guard(anchor, caret(8), true, true, true)},
        {"decoy swap: field unreadable", guard(std::nullopt, caret(8), true, true, false)},
        {"decoy swap: a character added", guard(u"Hi there!", caret(8), true, true, false)},
        {"decoy swap: the app changed case", guard(u"Hi There", caret(8), true, true, false)},
        {"decoy swap: caret moved", guard(anchor, caret(2), true, true, false)},
        {"decoy swap: words selected", guard(anchor, Range{3, 5}, true, true, false)},
        {"decoy swap: selection unreadable", guard(anchor, std::nullopt, true, true, false)},
    };
    // Every check runs even after a failure, so one run names all failing checks.
    std::vector<std::string> failed;
    for (const auto& c : checks)
        if (!c.holds()) failed.push_back(c.name);
    if (failed.empty()) {
        // The count printed is the table's size, so it follows any added or removed case.
        std::cout << "PASS instant-text: " << checks.size() << " checks (where our words landed, the swap guard, where it runs)\n";
        return true;
    }
    for (const auto& f : failed) std::cout << "FAIL instant-text/" << f << "\n";
    return false;
}

}  // namespace murmelo::InstantText
