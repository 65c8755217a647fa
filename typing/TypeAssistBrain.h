#pragma once
// Every decision of typing assistance, as pure operations over plain values: what one tick read from
// the focused field (`Snapshot`), the person's two switches (`Settings`) and the memory carried from
// tick to tick (`State`). The controller reads the field every 0.3 s, calls `step` and carries out the
// actions; it reports what came of them through the five report operations. Nothing here reads a
// clock, a field, a file or a setting: times are seconds on the controller's monotonic clock.
//
// The same namespace shapes a model's answer into an offer: `pieces` marks the new words, `offerable`
// refuses empty, runaway or gutted answers, `fitted` keeps the replaced text's blank edges,
// `tightLists` drops blank lines between list items and `readable` turns Slack's bullet glyphs into "• ".
//
// Units: a character is a grapheme cluster and every count of characters counts those; a range in a
// field is in UTF-16 units (`Range`); two texts are equal when they are canonically equivalent.
// Every operation accepts any input and answers; none throws.
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::TypeAssistBrain {

inline constexpr int maxAdded = 12;      // most characters one tick may add and still count as typing
inline constexpr int maxRemoved = 30;    // most characters one tick may remove and still count as typing
inline constexpr int runLimit = 800;     // the typed record keeps at most its last 800 characters
inline constexpr double endPause = 1.2;  // a sentence at the very end counts as finished after this pause
inline constexpr double suggestPause = 1.6;  // pause after the last edit before an improvement is asked
inline constexpr double suggestGap = 6;      // least time between two improvement requests
inline constexpr int minSuggestWords = 6;
inline constexpr int maxSuggestCharacters = 2500;
inline constexpr double writeQuiet = 0.35;  // the controller writes a pending fix only after this pause
inline constexpr int doneLimit = 80;        // the handled sentences are forgotten past this many
inline constexpr double dictationQuiet = 2.0;
inline constexpr double offerQuiet = 0.6;
inline constexpr double neverSuggested = -1'000'000;
inline constexpr int maxDiffWords = 600;  // above this on either side no word is marked

// One reading of the focused field.
struct Snapshot {
    std::string field;     // the field's key; another key is another field
    std::string before;    // text before the caret (the selection's start)
    std::string after;     // text after the selection's end
    int64_t selected = 0;  // selection length in UTF-16 units
    std::string message;   // what an improvement would cover; empty when nothing
    double at = 0;         // seconds on the monotonic clock
    std::optional<std::string> text;  // the whole text; none when the reading gave none
    bool operator==(const Snapshot& o) const;
};

struct Settings {
    bool autoOn = false;   // "auto": proofread finished typed sentences
    bool suggest = false;  // offer an improved message after a pause
    bool operator==(const Settings&) const = default;
};

struct State {
    std::string field;
    std::string before;
    std::string after;
    std::optional<std::string> text;
    bool edited = false;
    std::string run;  // the typed record
    bool cut = false;
    double changedAt = 0;
    std::set<std::string> done;  // handled sentences, kept in composed form
    std::optional<std::string> proofing;
    std::optional<std::string> suggestedFor;
    bool suggesting = false;
    std::optional<std::string> cardFor;
    double lastSuggestAt = neverSuggested;
    int64_t token = 0;
    double quietUntil = 0;
    bool operator==(const State& o) const;
};

struct Action {
    enum class Kind { proofread, suggest, hideCard };
    Kind kind = Kind::hideCard;
    std::string text;   // the sentence (proofread) or the trimmed message (suggest)
    int64_t token = 0;  // the request's number; 0 for hideCard
    static Action proofread(std::string sentence, int64_t token) { return {Kind::proofread, std::move(sentence), token}; }
    static Action suggest(std::string message, int64_t token) { return {Kind::suggest, std::move(message), token}; }
    static Action hideCard() { return {}; }
    bool operator==(const Action& o) const;
};

// A stretch of a field's text in UTF-16 units.
struct Range {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const Range&) const = default;
};

// One tick: changes `s` and answers the actions, in the order hideCard, proofread, suggest, each at
// most once.
std::vector<Action> step(State& s, const std::optional<Snapshot>& n, const Settings& settings);

// Reports from the controller.
void proofFinished(State& s, const std::string& sent, const std::optional<std::string>& corrected,
                   const std::optional<std::string>& applied);
void suggestFinished(State& s, const std::optional<std::string>& shown);
void cardDismissed(State& s);
void replaced(State& s, const std::string& before, const std::string& after, const std::string& message, double now);
void injected(State& s, double now);

// The UTF-16 range of the last `characters` characters before the caret, when the caret stands at the
// UTF-16 length of `before`; else none.
std::optional<Range> rangeBeforeCursor(const std::string& before, int64_t characters, int64_t cursor);
int64_t words(const std::string& text);
std::string tidy(const std::string& text);
int64_t commonPrefix(const std::string& a, const std::string& b);

// ---- Offer text shaping ----

struct Piece {
    std::string text;
    bool changed = false;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces(const std::string& message, const std::string& offer);
bool offerable(const std::string& answer, const std::string& message);
std::string fitted(const std::string& answer, const std::string& into);
std::string tightLists(const std::string& text);
std::string readable(const std::string& text);

// Runs the decision and shaping cases; prints "FAIL type-assist/<case> <what came out>" for each
// failed case and then one closing PASS or FAIL line. True when all passed.
bool selftest();

// Test seams: each puts back one plausible wrong rule so a test can watch the self-test catch it.
// Never set by the app.
struct Seams {
    std::atomic<bool> suggestWithoutEdit{false};  // a field merely focused may be improved
    std::atomic<bool> pasteIsTyping{false};        // any insertion before the caret counts as typing
    std::atomic<bool> tightenEveryBlank{false};    // every blank line inside a text goes
};
Seams& seams();

}  // namespace murmelo::TypeAssistBrain
