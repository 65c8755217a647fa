/*
 * Holds the fixed inputs and expected results for the local tidy rules, each list built once on
 * first call as a function-local static and returned by const reference, so every caller shares
 * one copy for the program's life. The clean cases pair an input with the exact text
 * `TidyRules::clean` must return. The reason cases pair an input with the reasons
 * `TidyRules::reasons` must report, either exactly or as a subset, with one reason that may be
 * forbidden. The guard samples and their vocabulary feed the self-test's check that cleaning keeps
 * what the guard protects.
 */
#include "polish/TidyRulesCases.h"

namespace murmelo {

namespace {

// Joins `times` copies of `word` with single spaces and ends them with a full stop, so ("Ship", 3)
// gives "Ship Ship Ship." and zero or fewer gives ".". The run-on cases use it to sit exactly on
// either side of the 60-word limit.
std::string repeated(const std::string& word, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += (i ? " " : "") + word;
    return s + ".";
}

}  // namespace

// Each entry is name, input and expected clean text. The decoys are repeats a stutter rule must
// leave alone: negations, numbers and number words, emphasis, grammar such as "had had" and "that
// that", repeated names, and a repeat across a sentence end.
const std::vector<TidyRulesCleanCase>& tidyRulesCleanCases() {
    static const std::vector<TidyRulesCleanCase> cases = {
        {"repeated-the", "We should ship the the build today.", "We should ship the build today."},
        {"capital-moves", "The the build is done.", "The build is done."},
        {"repeated-phrase", "I think we should I think we should go.", "I think we should go."},
        {"triple-word", "It is is is done.", "It is done."},
        {"stutter-with-comma", "Can we, can we move the call?", "Can we move the call?"},
        {"aside", "It is, you know, too late for that.", "It is too late for that."},
        {"run-on-comma", "We should ship the build today and I will tell the team.",
         "We should ship the build today, and I will tell the team."},
        {"opening-also", "Also send it to Dana.", "Also, send it to Dana."},
        {"lines-stay (control)", "First item\nsecond item", "First item\nsecond item"},
        {"empty (control)", "", ""},
        {"negation (decoy)", "No, no, we can not approve it.", "No, no, we can not approve it."},
        {"double-not (decoy)", "I did not not say that.", "I did not not say that."},
        {"number (decoy)", "Pay 500 500 times.", "Pay 500 500 times."},
        {"number-word (decoy)", "Room two two on the left.", "Room two two on the left."},
        {"very-very (decoy)", "It was very very good.", "It was very very good."},
        {"had-had (decoy)", "He had had enough of that.", "He had had enough of that."},
        {"that-that (decoy)", "I know that that works.", "I know that that works."},
        {"name (decoy)", "We saw Duran Duran last night.", "We saw Duran Duran last night."},
        {"capitalised-phrase (decoy)", "From New York New York to Atlanta.", "From New York New York to Atlanta."},
        {"sentence-end (decoy)", "That works. That works for me.", "That works. That works for me."},
        {"no-aside (decoy)", "You know the answer, and you know why.", "You know the answer, and you know why."},
        {"already-marked (control)", "We ship it today, and I will tell them.", "We ship it today, and I will tell them."},
        {"short-before-and (control)", "He and I left.", "He and I left."},
        {"list-after-and (control)", "We need the deck and the model today.", "We need the deck and the model today."},
        {"name-before-and (control)", "We had a long call with Dana and I think it went well.",
         "We had a long call with Dana and I think it went well."},
    };
    return cases;
}

// Each entry is name, input, expected reasons, then optionally `includes` (expected is only a
// subset) and `absent` (a reason that must not appear). The two controls with `absent` mark
// boundaries: 60 words must not be "run-on" while 61 must, and a closing curly quote after the
// full stop must not count as "unfinished".
const std::vector<TidyRulesReasonCase>& tidyRulesReasonCases() {
    static const std::vector<TidyRulesReasonCase> cases = {
        {"tidy-text (control)", "We shipped the build. Actually the tests are green. The team is happy.", {}},
        {"i-mean", "Move it to Tuesday, I mean, Thursday.", {"correction"}},
        {"no-between-commas", "Move the flight to Tuesday, no, Wednesday.", {"correction"}, true},
        {"wait-after-stop", "Send it at four. Wait, five is better.", {"correction"}, true},
        {"wait-as-verb (control)", "Let's wait for Dana before the call.", {}},
        {"unfinished", "Can we move the call to Thursday", {"unfinished"}, true},
        {"closing-quote (control)", "He said \u201Cship it.\u201D", {}, true, "unfinished"},
        {"lower-start", "can we move the call.", {"lower-start"}, true},
        {"command", "Add milk new line eggs.", {"command"}, true},
        {"filler", "Um, we should ship it.", {"filler"}, true},
        {"run-on", repeated("Ship", 61), {"run-on"}, true},
        {"sixty-words (control)", repeated("Ship", 60), {}, true, "run-on"},
        {"blank", "  ", {"empty"}},
    };
    return cases;
}

// The second sample holds two lines, and the self-test splits on newlines, so each line is checked
// on its own.
const std::vector<std::string>& tidyRulesGuardSamples() {
    static const std::vector<std::string> samples = {
        "It is, you know, too late, and I don't want to to send it.",
        "Can we, can we move the the review with Dana Whitfield to Friday and I will tell the team.\n"
        "We should ship the build today and I will tell the team."};
    return samples;
}

// The only term the samples need; the guard gets it when comparing each cleaned line with its
// original.
const std::vector<std::string>& tidyRulesGuardVocabulary() {
    static const std::vector<std::string> vocabulary = {"Dana Whitfield"};
    return vocabulary;
}

}  // namespace murmelo
