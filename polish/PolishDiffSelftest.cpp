/*
 * Checks the word diff between a said text and its polished text through a table of named cases,
 * each a lambda run in turn. selftest returns the names of the failing cases, so an empty list
 * means every case passed. The helpers read the parts back: joined glues the text of chosen kinds,
 * wordCount counts the words of one kind, and has looks for a kind. Two decoy cases pass another
 * comparison rule and expect the result to change, which shows the default rules are what make the
 * other cases pass.
 */
#include "polish/PolishDiff.h"

#include <functional>
#include <sstream>
#include <utility>

namespace murmelo::PolishDiff {

namespace {

// The separator goes only between kept parts, so a skipped part never doubles it. With an empty
// separator the parts are glued as they are, which keeps any line breaks inside their text.
std::string joined(const std::vector<Part>& ps, const std::function<bool(Kind)>& keep, const std::string& sep) {
    std::string out;
    bool first = true;
    for (const Part& p : ps) {
        if (!keep(p.kind)) continue;
        if (!first) out += sep;
        out += p.text;
        first = false;
    }
    return out;
}

// Words are counted inside each part's text, so one removed part holding "send the" adds 2.
size_t wordCount(const std::vector<Part>& ps, Kind kind) {
    size_t n = 0;
    for (const Part& p : ps) {
        if (p.kind != kind) continue;
        std::istringstream in(p.text);
        std::string w;
        while (in >> w) ++n;
    }
    return n;
}

bool has(const std::vector<Part>& ps, Kind kind) {
    for (const Part& p : ps)
        if (p.kind == kind) return true;
    return false;
}

// The old rules the decoys swap in: exact text, and a form that keeps letters only.
std::string exactForm(const std::string& token) { return token; }
// Drops ASCII digits from the default comparison form, so under this rule 50 and 500 compare alike
// and their change is not shown.
std::string lettersOnly(const std::string& token) {
    std::string out;
    for (char c : comparisonForm(token))
        if (!(c >= '0' && c <= '9')) out += c;
    return out;
}

}  // namespace

std::vector<std::string> selftest() {
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"polish-diff/fillers-and-repeats",
         [] {
             // The four removed words are so, um and the repeated "send the". Every same part
             // carries the polished spelling, so joining them gives the polished sentence with its
             // capital and question mark.
             const auto ps = parts("so um can you send the send the deck to maria", "Can you send the deck to Maria?");
             return wordCount(ps, Kind::removed) == 4 && !has(ps, Kind::added) &&
                    joined(ps, [](Kind k) { return k == Kind::same; }, " ") == "Can you send the deck to Maria?" &&
                    summary(ps) == "Took out 4 words";
         }},
        {"polish-diff/one-word-swapped",
         [] {
             const auto ps = parts("meet Tuesday", "meet Thursday");
             const std::vector<Part> want{{Kind::same, "meet"}, {Kind::removed, "Tuesday"}, {Kind::added, "Thursday"}};
             return ps == want && summary(ps) == "Took out 1 word, added 1";
         }},
        {"polish-diff/case-and-punctuation (decoy)",
         [] {
             // The exact-text rule would count the capital and the full stop: the case must tell them apart.
             const Rules exact{exactForm};
             // The default comparison must see no change here, so summary gives nothing. The exact
             // rule sees the changed tokens and gives a summary.
             return !summary(parts("hello there", "Hello there.")) && summary(parts("hello there", "Hello there.", exact));
         }},
        {"polish-diff/blank-line-kept",
         [] {
             const auto ps = parts("one two", "one\n\ntwo");
             return joined(ps, [](Kind) { return true; }, "").find("\n\n") != std::string::npos && !has(ps, Kind::added);
         }},
        {"polish-diff/changed-number (decoy)",
         [] {
             auto shows = [](const std::vector<Part>& ps) {
                 for (size_t i = 0; i + 1 < ps.size(); ++i)
                     if (ps[i] == Part{Kind::removed, "50"} && ps[i + 1] == Part{Kind::added, "500"}) return true;
                 return false;
             };
             const Rules letters{lettersOnly};
             // shows looks for a removed 50 directly followed by an added 500. The default rules
             // must show it and the digit-free rule must not.
             return shows(parts("pay 50 now", "pay 500 now")) && !shows(parts("pay 50 now", "pay 500 now", letters));
         }},
        {"polish-diff/over-the-limit",
         [] {
             std::string text;
             for (int i = 0; i < 905; ++i) text += i ? " word" : "word";
             const auto ps = parts(text, text);
             // 905 identical words must come back as one same part holding the whole text, not as
             // one part per word.
             return ps.size() == 1 && ps[0] == Part{Kind::same, text};
         }},
        {"polish-diff/regrouped",
         [] {
             // At each change the removed words come before the added ones, and neighbouring added
             // words form one part, so y and z arrive as "y z".
             const auto ps = parts("a b c d", "a x c y z");
             const std::vector<Part> want{{Kind::same, "a"}, {Kind::removed, "b"}, {Kind::added, "x"},
                                          {Kind::same, "c"}, {Kind::removed, "d"}, {Kind::added, "y z"}};
             return ps == want && joined(ps, [](Kind k) { return k != Kind::removed; }, " ") == "a x c y z";
         }},
        {"polish-diff/both-empty", [] { return parts("", "").empty(); }},
        {"polish-diff/nothing-said",
         [] {
             const auto ps = parts("", "Hello there.");
             return ps == std::vector<Part>{{Kind::same, "Hello there."}} && !summary(ps);
         }},
        {"polish-diff/said-line-breaks-ignored",
         [] {
             // Line breaks in the said text are not changes: the result is the polished text as a
             // single same part.
             const auto ps = parts("one\ntwo\n\nthree", "one two three");
             return ps == std::vector<Part>{{Kind::same, "one two three"}};
         }},
    };
    std::vector<std::string> failed;
    for (const auto& [name, check] : cases)
        if (!check()) failed.emplace_back(name);
    return failed;
}

}  // namespace murmelo::PolishDiff
