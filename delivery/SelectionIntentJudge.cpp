/*
 * Classifies what a person said over a text selection as a replacement, a steering note or a plain
 * request to improve the selection, and reports which stage decided. The speech is tokenised into
 * lower-case words, and the fillers are dropped to leave the content words. `rules` decides what
 * the word lists settle on their own. `model` asks the on-device language model under a time limit
 * and reads its one-word answer. `fallback` always answers. `judge` runs the three stages in that
 * order, and its asynchronous form moves the work off the calling thread. `faults` holds one
 * process-wide switch that `rules` reads on every call.
 */
#include "delivery/SelectionIntentJudge.h"

#include "core/LocalModel.h"
#include "delivery/Finish.h"
#include "format/UnicodeText.h"
#include "platform/LanguageModel.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace murmelo::SelectionIntentJudge {

namespace ut = unicode_text;

// A single instance shared by every caller; flipping `longNotesReplace` changes how `rules` treats
// long notes that open with an instruction.
Faults& faults() {
    static Faults f;
    return f;
}

// Compared against lower-case tokens, so each entry must itself be lower case.
const std::unordered_set<std::string>& fillers() {
    static const std::unordered_set<std::string> s = {"um", "uh", "uhh", "umm", "hmm", "hm", "mm",
                                                      "er", "ah", "oh", "okay", "ok", "so", "yeah",
                                                      "yes", "like", "well", "right", "alright", "please"};
    return s;
}

// Only consulted after fillers are removed, so an utterance counts as plain when every remaining
// word is in this set.
const std::unordered_set<std::string>& plainAsks() {
    static const std::unordered_set<std::string> s = {"polish", "improve", "fix",  "clean", "tidy", "proofread",
                                                      "edit",   "better",  "this", "it",    "that", "up",
                                                      "the",    "text",    "please", "can", "you",  "just"};
    return s;
}

// Matched only against the first content word, so "Um, make it shorter" still opens with an
// instruction.
const std::unordered_set<std::string>& instructionStarts() {
    static const std::unordered_set<std::string> s = {
        "make",     "shorten",  "shorter",   "longer",  "lengthen", "rewrite", "reword",  "rephrase",
        "polish",   "improve",  "fix",       "clean",   "tidy",     "turn",    "change",  "add",
        "remove",   "drop",     "cut",       "delete",  "translate", "use",    "put",     "keep",
        "more",     "less",     "warmer",    "friendlier", "softer", "soften", "firmer",  "formal",
        "casual",   "simpler",  "simplify",  "tighten", "expand",   "summarize", "bullet", "bullets",
        "sound",    "punch",    "correct",   "proofread", "format", "split",   "combine", "merge",
        "convert",  "mention",  "say",       "include", "end",      "start",   "open",    "close",
        "sign"};
    return s;
}

// Passed to each new model session as its fixed instructions; `readAnswer` depends on the three
// answer words named here.
const std::string& instructions() {
    static const std::string s =
        "A person selected some text on their Mac, pressed their dictation key, and spoke. Decide what they want.\n"
        "REPLACE: what they said is new text meant to take the place of the selection.\n"
        "EDIT: what they said is a note about how to change the selected text, such as making it shorter, warmer, "
        "or adding a point.\n"
        "POLISH: what they said has no real content; they want the selected text improved as it is.\n"
        "Reply with exactly one word: REPLACE, EDIT or POLISH.";
    return s;
}

// Example: "Don’t STOP, ok?" gives "don't", "stop", "ok"; the curly apostrophe becomes a plain one
// before splitting, so both spellings give the same token.
std::vector<std::string> tokens(std::string_view text) {
    icu::UnicodeString s = ut::lower(ut::u16(text));
    s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(static_cast<UChar>('\'')));
    std::vector<std::string> words;
    icu::UnicodeString word;
    // Steps by code point rather than by UTF-16 unit, so a surrogate pair is tested and appended
    // as one character.
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (c == '\'' || ut::isAlphanumeric(c)) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.push_back(ut::u8(word));
            word.remove();
        }
        i += U16_LENGTH(c);
    }
    // Flushes the last word when the text ends without a separator.
    if (!word.isEmpty()) words.push_back(ut::u8(word));
    return words;
}

namespace {
struct Words {
    std::vector<std::string> all;
    std::vector<std::string> content;  // the words that are not fillers, in order
    // True only when there is content; all-filler speech never counts as instructed.
    bool opensWithInstruction() const { return !content.empty() && instructionStarts().count(content.front()); }
};

Words split(std::string_view spoken) {
    Words w;
    w.all = tokens(spoken);
    for (const auto& t : w.all)
        if (!fillers().count(t)) w.content.push_back(t);
    return w;
}

// The note is the whole trimmed utterance, fillers included, not just the content words.
SelectionIntent steer(std::string_view spoken) { return SelectionIntent::improve(ut::trimWhitespace(spoken)); }
}  // namespace

// Returns none to pass the decision on to the model. Trace: "clean it up" has only plain words, so
// it improves; "Make it shorter and warmer." has five words and opens with "make", so it steers; a
// short utterance that opens with anything else is undecided.
std::optional<SelectionIntent> rules(std::string_view spoken) {
    const Words w = split(spoken);
    if (w.content.empty()) return SelectionIntent::improve();
    bool plain = true;
    for (const auto& t : w.content) plain = plain && plainAsks().count(t);
    if (plain) return SelectionIntent::improve();
    const bool instructed = w.opensWithInstruction();
    // The length test counts all words, fillers included, so fillers can push an utterance past
    // `inDepth`.
    if (w.all.size() < inDepth) {
        if (instructed) return steer(spoken);
        return std::nullopt;
    }
    if (instructed && !faults().longNotesReplace) return std::nullopt;  // long feedback may be either
    return SelectionIntent::replace();
}

// Example: "See you there tomorrow." has 4 words, below `fallbackReplace` (10), so it improves; 13
// words with no instruction would replace.
SelectionIntent fallback(std::string_view spoken) {
    const Words w = split(spoken);
    if (w.opensWithInstruction()) return steer(spoken);
    if (w.all.size() >= fallbackReplace) return SelectionIntent::replace();
    return SelectionIntent::improve();
}

std::string prompt(std::string_view spoken, std::string_view selected) {
    std::string p = "Selected text:\n";
    p += selected;
    p += "\n\nWhat they said:\n";
    p += spoken;
    p += "\n\nAnswer:";
    return p;
}

// Substring search on the upper-cased answer, so "Replace." or "EDIT: ..." match, and an answer
// naming both REPLACE and EDIT resolves to replace.
std::optional<SelectionIntent> readAnswer(std::string_view answer, std::string_view spoken) {
    const std::string up = ut::u8(ut::upper(ut::u16(answer)));
    if (up.find("REPLACE") != std::string::npos) return SelectionIntent::replace();
    if (up.find("EDIT") != std::string::npos) return steer(spoken);
    if (up.find("POLISH") != std::string::npos) return SelectionIntent::improve();
    return std::nullopt;
}

std::optional<SelectionIntent> model(std::string_view spoken, std::string_view selected, double timeout) {
    if (!LocalModel::isAvailable()) return std::nullopt;
    // NaN, infinities and negatives become a zero limit.
    if (!std::isfinite(timeout) || timeout < 0) timeout = 0;
    const std::string asked = prompt(spoken, selected);
    // The model's answer races the limit; a late answer is dropped and the request called off.
    const auto answer = Finish::blockingWithin<std::string>(
        timeout, [asked](const platform::Cancellation& cancel) -> std::optional<std::string> {
            // A fresh session per request, built inside the task, so no state carries over between
            // judgements.
            const platform::LanguageModel::Session session(instructions());
            platform::LanguageModel::Options options;
            // Greedy decoding with a cap of `answerTokens` keeps the reply short and repeatable
            // for the same prompt.
            options.greedy = true;
            options.maxTokens = answerTokens;
            const auto reply = session.respond(asked, options, cancel);
            if (!reply.answered()) return std::nullopt;
            return reply.text;
        });
    // A timeout, a cancelled or failed request and an empty result all end here as undecided.
    if (!answer) return std::nullopt;
    return readAnswer(*answer, spoken);
}

Judgement judge(std::string_view spoken, std::string_view selected, double timeout) {
    // The `by` label records which stage decided.
    if (auto r = rules(spoken)) return {*r, "rule"};
    if (auto m = model(spoken, selected, timeout)) return {*m, "model"};
    return {fallback(spoken), "fallback"};
}

void judge(std::string spoken, std::string selected, double timeout, std::function<void(Judgement)> done) {
    // Checked on the calling thread, before the task starts, because inside the task it would
    // always be false.
    const bool toMain = platform::RunLoop::isMainThread();
    platform::Task::detached([spoken = std::move(spoken), selected = std::move(selected), timeout, toMain,
                              done = std::move(done)] {
        Judgement j = judge(spoken, selected, timeout);
        // When the caller was off the main thread, `done` runs directly on the task's own thread.
        if (toMain)
            platform::RunLoop::main().post([done, j] { done(j); });
        else
            done(std::move(j));
    });
}

bool selftest() {
    std::vector<std::string> failures;
    // Optional comparison, so an expected undecided result matches only none.
    const auto expect = [&](const char* name, const std::optional<SelectionIntent>& got,
                            const std::optional<SelectionIntent>& want) {
        if (got == want) return;
        failures.push_back(std::string(name) + ": got " + (got ? got->describe() : "undecided"));
    };
    const auto improve = SelectionIntent::improve();
    const auto replace = SelectionIntent::replace();

    expect("nothing-said-improves", rules(""), improve);
    expect("filler-improves", rules("Um, okay."), improve);
    expect("polish-this-improves-plainly", rules("Polish this please."), improve);
    expect("clean-it-up-improves-plainly", rules("clean it up"), improve);
    expect("instruction-steers", rules("Make it shorter and warmer."),
           SelectionIntent::improve("Make it shorter and warmer."));
    expect("add-a-point-steers", rules("Add that I'll bring the slides."),
           SelectionIntent::improve("Add that I'll bring the slides."));
    expect("in-depth-dictation-replaces",
           rules("Thanks everyone for the time today. We agreed the launch moves to March, the budget stays as "
                 "planned, and Dana will share the revised timeline with the team next week."),
           replace);
    const char* longNote =
        "Make it warmer and a bit shorter, keep the part about the deck, and add that I will bring the printed "
        "copies to the board meeting on Thursday morning myself.";
    // This note has 30 words and opens with "make": past `inDepth`, so with `longNotesReplace` off
    // the rules leave it to the model.
    expect("long-feedback-goes-to-the-model", rules(longNote), std::nullopt);
    expect("long-note-falls-back-to-steering", fallback(longNote), SelectionIntent::improve(longNote));
    expect("long-text-opening-with-make-goes-to-the-model",
           rules("Make sure you send me the final version of the deck before the board meeting on Thursday, and "
                 "copy Priya and Tom so they can check the numbers one more time today."),
           std::nullopt);
    expect("long-plain-text-falls-back-to-replace (control)",
           fallback("Thanks everyone, the deck goes out Thursday, so please send your last comments by Wednesday "
                    "noon and I will fold them into the final version."),
           replace);
    // Seven words with no opening instruction: too short to replace and not plain, so undecided.
    expect("middle-is-unclear", rules("Thanks, I'll be there at five tomorrow."), std::nullopt);
    expect("short-middle-falls-back-to-improve", fallback("See you there tomorrow."), improve);
    expect("longer-middle-falls-back-to-replace",
           fallback("Thanks for the note, I'll be there at five tomorrow with the slides."), replace);

    if (failures.empty()) {
        std::cout << "PASS selection-intent: silence and filler improve, a short note steers, in-depth dictation "
                     "replaces, long feedback and the middle go to the model\n";
        return true;
    }
    std::string line = "FAIL selection-intent: ";
    // Failures are joined with "; " after the prefix.
    for (size_t i = 0; i < failures.size(); ++i) line += (i ? "; " : "") + failures[i];
    std::cout << line << "\n";
    return false;
}

}  // namespace murmelo::SelectionIntentJudge
