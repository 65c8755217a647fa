// The hint's checks: the fast relevance agrees with the plain one, ranking follows what was heard, the
// budget holds, and an early reading joins the live text only when it is worth ranking against.
#include "speech/Hint.h"

#include "speech/HeardText.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace murmelo::Hint {

namespace {
// Misheard names, an accented name and an emoji (every character one Unicode scalar).
constexpr const char* mixedSentence = "Ask Pria to send the Murmello studio notes to Zo\u00EB at Norvene by noon \U0001F389 and thank Kitt.";
// A company word with two extra letters, the product name split in two with a changed vowel pair, a
// wrong first name; 19 words.
constexpr const char* liveSentence =
    "Maria asked Casstellann to ship the Murm eilo beta with new notes before the board meets on Friday nights.";
constexpr const char* earlyReading = "Priya asked Castellan to ship the Murmelo beta with new notes before the board met.";

std::string number(double v) {
    std::ostringstream o;
    o.precision(12);
    o << v;
    return o.str();
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
}  // namespace

bool selftest() {
    bool all = true;
    const auto check = [&](bool ok, const std::string& name, const std::string& detail = {}) {
        if (ok) return;
        all = false;
        std::cout << "FAIL hint/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
    };

    // The fast relevance over shared candidates equals the plain one.
    const std::vector<std::string> sample = {"Murmelo Studio", "Norvane", "Priya", "Tessaly", "Zo\u00EB", "",
                                             "Kit",            "Q",       "Blue Harbor", "\U0001F389", "murmelo studio"};
    const auto mixed = candidates(mixedSentence);
    for (const auto& term : sample) {
        const double plain = relevance(term, mixedSentence);
        const double fast = relevance(foldedScalars(term), mixed);
        check(std::fabs(plain - fast) <= 1e-9, "fast-equals-slow", term + " " + number(plain) + " " + number(fast));
    }
    check(relevance(foldedScalars("Norvane"), mixed) > 0.7 && relevance(foldedScalars("Xylophone"), mixed) < 0.6,
          "fast-is-not-inert");
    check(fold("Blue Harbor!") == "blueharbor", "folds-away-case-and-spaces");
    check(editDistance("Ashworth", "Ashwoorrth") == 2, "edit-distance-control");
    check(editDistance("Priya", "Leonard") > 5, "edit-distance-decoy");

    const std::vector<std::string> six = {"Norvane", "Castellan", "Murmelo", "Priya", "Blue Harbor", "Oskar"};
    check(relevance("Castellan", liveSentence) > 0.7, "finds-the-mangled-name");
    check(relevance("Murmelo", liveSentence) > 0.7, "finds-a-two-word-name-across-the-gap");
    check(relevance("Reykjavik", liveSentence) < 0.45, "rejects-an-absent-term");
    check(relevance("Castellan", "") == 0, "empty-transcript-scores-nothing");

    const std::string hint = build(six, liveSentence);
    bool everything = true;
    for (const auto& t : six) everything = everything && contains(hint, t);
    check(everything, "includes-everything-that-fits");
    const size_t weak = hint.find("Oskar"), strong = hint.find("Castellan");
    check(weak != std::string::npos && strong != std::string::npos, "ordering-terms-present");
    check(weak != std::string::npos && strong != std::string::npos && weak < strong, "weak-matches-sort-before-strong-ones");

    std::vector<std::string> many;
    for (int i = 1; i <= 400; ++i) many.push_back("Term" + std::to_string(i));
    many.insert(many.end(), six.begin(), six.end());
    const std::string full = build(many, liveSentence);
    const size_t length = heard_text::scalars(full).size();
    check(length <= 150, "respects-the-budget", std::to_string(length) + " chars");
    check(contains(full, "Castellan") && contains(full, "Murmelo"), "budget-keeps-the-relevant-terms");
    check(build({}, liveSentence).empty(), "empty-vocabulary-is-an-empty-hint");
    const std::string two = build({"Oskar", "Hartwell"}, "Please ask Artwell to call back.");
    check(two == "Oskar, Hartwell." && two.ends_with("Hartwell."), "ends-as-a-sentence");

    // Early readings: the first covers five sixths of the take, the others all of it.
    const auto joined = heardText(earlyReading, 5, 6, liveSentence);
    check(joined.has_value(), "whisper-read-used");
    check(joined && relevance("Priya", *joined) > relevance("Priya", liveSentence), "whisper-read-adds-its-names");
    check(joined && relevance("Castellan", *joined) >= relevance("Castellan", liveSentence), "apple-names-kept");
    check(!heardText("  ", 6, 6, liveSentence), "empty-read-ignored");
    check(!heardText("Thank you.", 6, 6, liveSentence), "skipped-speech-ignored");
    check(heardText("Okay", 6, 6, "Okay sure") == std::optional<std::string>("Okay Okay sure"), "short-dictation-not-judged");

    if (all)
        std::cout << "PASS hint: ranked by what the first pass heard, likeliest last, within budget; a no-hint read "
                     "ranks beside it\n";
    else
        std::cout << "FAIL hint\n";
    return all;
}

}  // namespace murmelo::Hint
