#pragma once
// Decides what speech over a selection asks for: first by fixed word rules, then by asking the
// on-device language model under a time limit, and last by a fallback rule. It always answers.
#include "delivery/SelectionIntent.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace murmelo::SelectionIntentJudge {

// Words that carry no content.
const std::unordered_set<std::string>& fillers();
// Words that only ask for the selection to be improved.
const std::unordered_set<std::string>& plainAsks();
// Words that open a note on how to change the text.
const std::unordered_set<std::string>& instructionStarts();
// From this many words a dictation counts as in-depth.
inline constexpr size_t inDepth = 25;
// From this many words the fallback chooses replace.
inline constexpr size_t fallbackReplace = 10;
// The fixed instructions given to the model (451 characters, five lines).
const std::string& instructions();
// The model is asked for one word: at most this many tokens.
inline constexpr int answerTokens = 6;

// The words of a text: lower case, U+2019 read as an apostrophe, split at every character that is
// neither a letter, a number (nor a mark of one) nor an apostrophe. "I'll" is one word.
std::vector<std::string> tokens(std::string_view text);

// The rules; none when they cannot decide.
std::optional<SelectionIntent> rules(std::string_view spoken);
// Always an intent.
SelectionIntent fallback(std::string_view spoken);
// What the model is asked.
std::string prompt(std::string_view spoken, std::string_view selected);
// The intent a model answer names (upper-cased; REPLACE before EDIT before POLISH), or none.
std::optional<SelectionIntent> readAnswer(std::string_view answer, std::string_view spoken);
// The model's judgement under `timeout` seconds, or none when it is not available, fails, answers
// nothing usable or takes longer. A timeout that is negative or not finite is no time. Blocks the
// calling thread up to the timeout: call it off the main thread.
std::optional<SelectionIntent> model(std::string_view spoken, std::string_view selected, double timeout);

struct Judgement {
    SelectionIntent intent;
    std::string by;  // "rule", "model" or "fallback"
};
// Rules, then the model, then the fallback. Blocks up to the timeout (call it off the main thread).
Judgement judge(std::string_view spoken, std::string_view selected, double timeout);
// The same on a task of its own; `done` runs on the main loop when called from the main thread.
void judge(std::string spoken, std::string selected, double timeout, std::function<void(Judgement)> done);

// "PASS selection-intent: ..." or "FAIL selection-intent: " and the failures ("<check>: got <intent>")
// joined by "; ".
bool selftest();

// Old rules the self-test's decoys swap in (tests only).
struct Faults {
    bool longNotesReplace = false;  // 25 words or more replace even when they open with an instruction
};
Faults& faults();

}  // namespace murmelo::SelectionIntentJudge
