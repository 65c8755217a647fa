// The on-device cleanup's self-test: the guard alone, on dictations and the answers a model might give.
#include "polish/LocalPolish.h"

#include <iostream>

namespace murmelo::LocalPolish {

namespace {

// One guard check: a dictation, an answer a model might give for it, and whether allowed() must
// let that answer replace the dictation.
struct Case {
    const char* name;
    const char* said;
    const char* answer;
    bool allowed;
};

// Three dictionary names; "Prya" and "Ramen" are how a recognizer might hear two of them.
const std::vector<std::string>& names() {
    // Built once on first use. "Priya Raman" gives the guard two name words, "priya" and "raman",
    // so one answer may fix two heard words in a row; no case here uses "Siobhan".
    static const std::vector<std::string> v = {"Priya Raman", "Dana Whitfield", "Siobhan"};
    return v;
}

// Refused answers each break one of the guard's tests. For example, "-500" against "500" fails the
// number comparison, and "Pria" is close to "Prya" but is no dictionary word.
const Case cases[] = {
    {"deletes-fillers", "So um I think we should, you know, send it to Dana today",
     "I think we should send it to Dana today.", true},
    {"keeps-a-self-correction", "Let's meet Tuesday, no wait, Thursday at noon", "Let's meet Thursday at noon.", true},
    {"fixes-a-dictionary-spelling", "Please forward the notes to Prya before lunch",
     "Please forward the notes to Priya before lunch.", true},
    {"refuses-a-paraphrase", "We should probably send the deck over to Dana", "We should share the deck with Dana.",
     false},
    {"refuses-an-added-word", "Send the board deck Friday", "Send the final board deck Friday.", false},
    {"refuses-reordering", "Friday send the board deck", "Send the board deck Friday.", false},
    {"refuses-an-answer", "What is the capital of France", "The capital of France is Paris.", false},
    {"refuses-a-summary", "The tax packet needs the K-1s from both funds before we can file anything",
     "The tax packet needs K-1s.", false},
    {"refuses-a-reversed-negation", "Do not send the payment today", "Do send the payment today.", false},
    {"refuses-a-dropped-contraction", "We don't want the deck on Friday", "We want the deck on Friday.", false},
    {"refuses-a-dropped-condition", "Send it only if Dana signs", "Send it if Dana signs.", false},
    {"refuses-a-lost-sign", "The balance is -500 dollars", "The balance is 500 dollars.", false},
    {"allows-a-collapsed-repeat-of-not", "I do not not want that", "I do not want that.", true},
    {"fixes-a-name-after-a-deleted-filler", "Can you ask um Prya Ramen to join", "Can you ask Priya Raman to join?",
     true},
    {"refuses-a-non-dictionary-swap", "Please forward the notes to Prya before lunch",
     "Please forward the notes to Pria before lunch.", false},
};

}  // namespace

bool selftest() {
    bool ok = true;
    for (const auto& c : cases) {
        // A case holds when the verdict matches, whether that is a refusal or an acceptance; the
        // loop never stops early, so every failing case gets its own line.
        if (allowed(c.said, c.answer, names()) == c.allowed) continue;
        std::cout << "FAIL localpolish/" << c.name << "\n";
        ok = false;
    }
    // Exactly one closing line follows the per-case lines: the PASS summary or a bare "FAIL
    // localpolish".
    if (ok)
        std::cout << "PASS localpolish: deletions and dictionary spellings pass; paraphrase, added words, "
                     "reordering, answers, summaries, dropped negations, conditions and signs are refused\n";
    else
        std::cout << "FAIL localpolish\n";
    return ok;
}

}  // namespace murmelo::LocalPolish
