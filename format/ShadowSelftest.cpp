// The comparison bench's self-test: each metric checked blind to what the others measure, with a decoy
// for every separation; the segment closing; the names kept; the tokenizer; and an empty run, which is
// never a pass.
#include "format/Shadow.h"

#include "core/NumberText.h"

#include <iostream>

namespace murmelo {

namespace {

using NumberText::shortestDecimal;

// The test vocabulary: the maker, a colleague, a place, a one-word product and a surname.
const std::vector<std::string> vocabulary = {"Norvane", "Calvane", "Quarrow", "Murmelo", "Okafor"};

// Gathers failures without stopping: each failed check prints a FAIL line with its name and
// optional detail, and clears ok.
struct Run {
    bool ok = true;
    void check(const std::string& name, bool passed, const std::string& detail = {}) {
        if (passed) return;
        ok = false;
        std::cout << "FAIL shadow/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
    }
    // Scores `candidate` against `reference` under `name`-scored; the later checks run only with a score.
    std::optional<Shadow::Scores> scored(const std::string& name, const std::string& candidate,
                                         const std::string& reference, const std::string& detail = "returned nil") {
        auto s = Shadow::score(candidate, reference);
        // A missing score is itself a failure. The optional is returned so the caller's if-block
        // skips the checks that depend on it.
        check(name, s.has_value(), detail);
        return s;
    }
    void close(const std::string& name, const std::vector<std::string>& pieces, const std::string& want,
               const std::string& prefix = "got ") {
        // Compares closeSegments output with the expected string, and the failure detail shows
        // what came back after the prefix.
        const std::string got = Shadow::closeSegments(pieces);
        check(name, got == want, prefix + got);
    }
};

// Formats a double with shortestDecimal for failure messages.
std::string d(double v) { return shortestDecimal(v); }

// Renders tokens as word[marks] lists, for example [hello[,], world[!]], for the tokenizer failure
// detail.
std::string tokenList(const std::vector<Shadow::Token>& tokens) {
    std::string out = "[";
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += ", ";
        out += tokens[i].word + "[";
        for (size_t k = 0; k < tokens[i].trailing.size(); ++k) out += (k ? ", " : "") + tokens[i].trailing[k];
        out += "]";
    }
    return out + "]";
}

}  // namespace

// Runs every check even after one fails, prints a single PASS or FAIL summary line, and returns
// whether all passed.
bool Shadow::selftest() {
    Run t;
    const std::string identical = "Let's ship it. We can review after.";
    if (auto s = t.scored("identical-scored", identical, identical)) {
        t.check("identical-wer", s->wordErrorRate == 0);
        t.check("identical-punct", s->punctuationF1 == 1, "got " + d(s->punctuationF1));
        t.check("identical-caps", s->capitalizationAccuracy == 1);
        t.check("identical-boundaries",
                s->sentenceBoundaryF1 == 1 && s->candidateSentences == s->referenceSentences);
    }
    // Only the marks and one capital differ. Words compare without marks or case, so the word
    // error rate must stay 0. The candidate has no marks while the reference has two, so
    // punctuation F1 is 0, and the check expects a sentence delta of -2.
    if (auto s = t.scored("punct-decoy-scored", "lets ship it we can review after", "lets ship it. We can review after.")) {
        t.check("punct-decoy-wer-blind", s->wordErrorRate == 0,
                "punctuation moved WER (got " + d(s->wordErrorRate) + "); the metrics are not separate");
        t.check("punct-decoy-caught", s->punctuationF1 == 0, "missing punctuation scored " + d(s->punctuationF1));
        t.check("punct-decoy-boundaries", s->sentenceBoundaryF1 == 0 && s->sentenceDelta() == -2,
                "boundaries F1 " + d(s->sentenceBoundaryF1) + ", delta " + std::to_string(s->sentenceDelta()));
    }
    // Four matched words, of which ship and on agree on case while We and Thursday do not, give
    // 2/4 = 0.5.
    if (auto s = t.scored("caps-decoy-scored", "we ship on thursday.", "We ship on Thursday.")) {
        t.check("caps-decoy-wer-blind", s->wordErrorRate == 0);
        t.check("caps-decoy-punct-blind", s->punctuationF1 == 1, "got " + d(s->punctuationF1));
        t.check("caps-decoy-caught", s->capitalizationAccuracy == 0.5,
                "got " + d(s->capitalizationAccuracy) + ", expected 2 of 4 words right");
    }
    // One substitution out of four reference words gives 0.25. The full stop on the substituted
    // word is keyed at its reference position, so punctuation still scores 1.
    if (auto s = t.scored("word-decoy-scored", "We ship on Tuesday.", "We ship on Thursday.")) {
        t.check("word-decoy-caught", s->wordErrorRate == 0.25, "got " + d(s->wordErrorRate));
        t.check("word-decoy-punct-survives", s->punctuationF1 == 1, "got " + d(s->punctuationF1));
    }
    // One inserted word before eight reference words: keying by reference position keeps every
    // mark aligned, and the insertion alone raises the word error rate.
    if (auto s = t.scored("alignment-scored", "So we ship on Thursday, and then we rest.",
                          "We ship on Thursday, and then we rest.")) {
        t.check("alignment-holds-punctuation", s->punctuationF1 == 1,
                "one inserted word destroyed the punctuation score (" + d(s->punctuationF1) + ")");
        t.check("alignment-counts-insertion", s->wordErrorRate > 0);
    }
    t.check("empty-reference-not-scored", !score("anything", "   "), "an empty reference returned a score");
    // All four reference words are unpaired, giving a word error rate of 1. The candidate has no
    // marks against a reference that has some, so punctuation F1 is 0.
    if (auto s = t.scored("empty-candidate-scored", "", "We ship on Thursday.", "returned nil for a real reference"))
        t.check("empty-candidate-fails", s->wordErrorRate >= 1 && s->punctuationF1 == 0);
    t.check("empty-run-not-clean", report({}).find("NOT MEASURED") != std::string::npos);

    // Each closing check states the joined text closeSegments must produce. The decoys cover
    // question words in mid-clause, pieces ending on a dangling word, existing marks, a trailing
    // comma and blank pieces.
    t.close("close-control", {"We ship on Thursday", "The memo goes out Friday"},
            "We ship on Thursday. The memo goes out Friday.");
    t.close("close-question-mark", {"do we have a logo for this"}, "do we have a logo for this?");
    t.close("close-question-mark-2", {"how is this doing right now"}, "how is this doing right now?");
    t.close("close-decoy-midclause-question-word", {"show me how it works"}, "show me how it works.",
            "a statement containing a question word was closed as a question: ");
    t.close("close-decoy-statement-stays-a-statement", {"we ship on Thursday"}, "we ship on Thursday.");
    t.close("close-decoy-dangling-word", {"Send the memo to", "Calvane this week"}, "Send the memo to Calvane this week.",
            "closed on a dangling preposition: ");
    t.close("close-last-always-closes", {"and we are done"}, "and we are done.");
    t.close("close-decoy-no-double-punctuation", {"Is that right?", "Ship it."}, "Is that right? Ship it.");
    t.close("close-decoy-comma-is-not-a-sentence", {"First,", "we ship"}, "First, we ship.");
    t.close("close-decoy-empty", {"", "  ", "ok"}, "ok.");
    // No pieces must give an empty string.
    t.check("close-decoy-nothing", closeSegments({}).empty());

    const std::string invoice = "Send the Norvane invoice to Calvane.";
    const auto control = names(invoice, invoice, vocabulary);
    // Both vocabulary names occur in identical text, so both are expected and kept.
    t.check("names-control", control.expected == 2 && control.kept == 2,
            "expected " + std::to_string(control.expected) + " kept " + std::to_string(control.kept));
    // One letter off each: the last letter of the first name, a doubled consonant in the second.
    const auto mangled = names("Send the Norvana invoice to Callvane.", invoice, vocabulary);
    t.check("names-decoy-mangled", mangled.expected == 2 && mangled.kept == 0,
            "expected " + std::to_string(mangled.expected) + " kept " + std::to_string(mangled.kept));
    // Vocabulary absent from the reference must not enter the denominator, which is what lets the
    // report print names as not measured.
    t.check("names-decoy-denominator", names("nothing here", "nothing here", vocabulary).expected == 0,
            "vocabulary he did not say was counted as expected");
    // Tokens match whole, so a word that merely starts with a vocabulary name does not count as
    // keeping it.
    const auto substring = names("Murmeloish apps are everywhere now.", "the Murmelo wallet", vocabulary);
    t.check("names-decoy-substring", substring.expected == 1 && substring.kept == 0,
            "a substring was scored as the name (kept " + std::to_string(substring.kept) + ")");
    const auto productName = tokenize("Zidor Flow");
    // A multi-word name must appear as adjacent tokens. The same words scattered through a
    // sentence do not match.
    t.check("names-multiword", containsPhrase(tokenize("We moved off Zidor Flow last spring."), productName));
    t.check("names-multiword-not-scattered",
            !containsPhrase(tokenize("Zidor shipped a new release and the flow is better."), productName));

    const auto tokens = tokenize("Hello, world!");
    // The tokenizer is expected to lowercase words and to keep each trailing mark as a separate
    // entry.
    const bool split = tokens.size() == 2 && tokens[0].word == "hello" &&
                       tokens[0].trailing == std::vector<std::string>{","} && tokens[1].word == "world" &&
                       tokens[1].trailing == std::vector<std::string>{"!"};
    t.check("tokenizer-splits-marks", split, "got " + tokenList(tokens));

    std::cout << (t.ok ? "PASS shadow: WER blind to punctuation and case, punctuation blind to word errors, alignment "
                         "survives an insertion, empty input NOT MEASURED"
                       : "FAIL shadow")
              << std::endl;
    return t.ok;
}

}  // namespace murmelo
