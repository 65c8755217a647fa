/*
 * Decides from the two texts alone whether a second transcription replaces the live one. `judge`
 * runs its checks in a fixed order; the first that fires returns a keep verdict with its reason,
 * and passing all of them returns the trimmed second text. Every check works on `words`, which
 * lower-cases the text and keeps only runs of letters, digits and apostrophes. `withoutLabels`
 * blanks bracketed, starred or parenthesized spans and music notes with one ICU pattern that is
 * compiled on first use. `selftest` runs a fixed table of cases through `judge` and prints PASS or
 * FAIL.
 */
#include "speech/RefinerJudge.h"

#include "speech/HeardText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>

namespace murmelo {

std::string RefinerVerdict::describe() const { return (kind == Kind::use ? "use: " : "keep: ") + text; }

namespace RefinerJudge {

namespace {
// The apostrophe counts as part of a word, so "don't" stays one word instead of becoming "don" and
// "t".
bool inJudgedWord(char32_t c) { return c == U'\'' || heard_text::isAlphanumeric(c); }

// Joins with single blanks and no leading or trailing blank; an empty list gives an empty string.
// The result is both the lookup key for silence phrases and the haystack for the prompt-echo
// search.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// Text between two asterisks, in square brackets or in parentheses (none nested), or a music note.
const icu::RegexPattern* labelPattern() {
    // A function-local static is built once, even with several threads. A pattern that fails to
    // compile is stored as null, and withoutLabels then returns its input unchanged.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("\\*[^*]*\\*|\\[[^\\]]*\\]|\\([^)]*\\)|\u266A"), 0, parse, status));
        return U_FAILURE(status) ? nullptr : std::move(p);
    }();
    return pattern.get();
}

// Whether three consecutive hint terms appear, word for word, in the heard words.
bool echoesPrompt(std::string_view prompt, const std::vector<std::string>& heard) {
    std::vector<std::vector<std::string>> terms;
    size_t from = 0;
    // The loop uses `<=` so that an empty prompt, or text after the last comma, is still read
    // once; it ends on the piece with no comma after it.
    while (from <= prompt.size()) {
        const size_t comma = prompt.find(',', from);
        const std::string_view piece = prompt.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        // A term can hold several words, since "Dog wood" becomes ["dog","wood"]. Pieces with no
        // words, such as the gap in ", ,", are skipped.
        if (auto w = words(piece); !w.empty()) terms.push_back(std::move(w));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // With fewer than three terms there is nothing to echo, so prompts of one or two names never
    // count.
    if (terms.size() < 3) return false;
    // The blanks on both ends keep matches to whole words. Prompt "Alder, Birch, Cedar, Dogwood"
    // with heard "alder birch cedar dogwood" gives the first window " alder birch cedar ", which
    // is found. Heard "ask alder and birch today" matches no window.
    const std::string padded = " " + joined(heard) + " ";
    for (size_t i = 0; i + 2 < terms.size(); ++i) {
        std::vector<std::string> run;
        for (size_t k = i; k < i + 3; ++k) run.insert(run.end(), terms[k].begin(), terms[k].end());
        if (padded.find(" " + joined(run) + " ") != std::string::npos) return true;
    }
    return false;
}

// Texts under 12 words are never called loops.
bool loops(const std::vector<std::string>& w) {
    if (w.size() < 12) return false;
    std::map<std::string, int> counts;
    for (size_t i = 0; i + 2 < w.size(); ++i)
        if (++counts[w[i] + " " + w[i + 1] + " " + w[i + 2]] >= 4) return true;
    return false;
}
}  // namespace

// These are compared with the whole heard text after lower-casing and punctuation removal. "Thank
// you." matches, but "thank you Dana" does not.
const std::set<std::string>& silencePhrases() {
    static const std::set<std::string> phrases = {
        "thank you", "thanks", "thank you very much", "thanks for watching", "thank you for watching",
        "you",       "bye",    "bye bye",             "okay",                "please subscribe",
        "subscribe", "so",     "the end"};
    return phrases;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& w : heard_text::split(heard_text::scalars(heard_text::lower(text)), inJudgedWord))
        out.push_back(heard_text::utf8(w));
    return out;
}

// Each label becomes a blank, not nothing, so the words around it do not fuse: "No (really),
// Friday." becomes "No  , Friday.".
std::string withoutLabels(std::string_view text) {
    const icu::RegexPattern* pattern = labelPattern();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (!pattern) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
    if (U_FAILURE(status) || !m) return std::string(text);
    icu::UnicodeString replaced = m->replaceAll(icu::UnicodeString(" "), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

// The order of the checks decides which reason is reported when several apply.
RefinerVerdict judge(std::string_view live, std::string_view second, std::string_view prompt, double audioSeconds) {
    const std::string trimmed = heard_text::trim(second);
    if (trimmed.empty()) return RefinerVerdict::keep(empty);

    const auto heard = words(trimmed);
    const auto liveWords = words(live);
    // Text like "..." trims to something non-empty but still has no words.
    if (heard.empty()) return RefinerVerdict::keep(noWords);

    // This fires only when labels are all there is. Words with an aside pass, and the later checks
    // still count the aside's words.
    if (words(withoutLabels(trimmed)).empty()) return RefinerVerdict::keep(soundLabel);

    // The silence check applies only when the live pass heard no words. When both passes say
    // "Thank you.", the second text is used.
    if (liveWords.empty() && silencePhrases().count(joined(heard))) return RefinerVerdict::keep(silencePhrase);

    if (echoesPrompt(prompt, heard)) return RefinerVerdict::keep(promptEcho);

    const double n = double(heard.size());
    // The limit is more than 7 words per second, and only for texts over 7 words. For example, 12
    // words over 1 second is 12 per second, which is kept. Zero or negative seconds skip this
    // check.
    if (heard.size() > 7 && audioSeconds > 0 && n / audioSeconds > 7.0) return RefinerVerdict::keep(tooManyWords);

    if (loops(heard)) return RefinerVerdict::keep(loop);

    // The ratio check needs at least 6 live words. Live "We need the board deck by Friday and the
    // tax packet by Monday please." has 14 words; the 5-word second text gives 0.36, below 0.5, so
    // the live text is kept.
    if (liveWords.size() >= 6) {
        const double r = n / double(liveWords.size());
        if (r < 0.5) return RefinerVerdict::keep(droppedStretch);
        // Recordings of 20 seconds or more need 0.85. Words 31 to 100 against 1 to 100 give 0.70,
        // so the live text is kept; words 9 to 100 give 0.92, so the second text is used.
        if (audioSeconds >= 20 && r < 0.85) return RefinerVerdict::keep(droppedStretch);
    }
    // The text returned keeps its original case and punctuation; only the checks used word lists.
    return RefinerVerdict::use(trimmed);
}

namespace {
struct Case {
    const char* name;
    std::string live;
    std::string second;
    double seconds;
    bool use;
};

// Builds "word{from} … word{to}" inclusive, with single blanks; if from is greater than to, the
// result is empty.
std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += (out.empty() ? "" : " ") + std::string("word") + std::to_string(i);
    return out;
}
}  // namespace

bool selftest() {
    const std::string prompt = "Alder, Birch, Cedar, Dogwood";
    std::string loopText;
    // Six copies make 24 words, enough for both the 12-word minimum and four repeats.
    for (int i = 0; i < 6; ++i) loopText += "I think we should ";
    const std::vector<Case> cases = {
        {"refuses-a-sound-label", "No.", "*sad*", 2, false},
        {"refuses-a-bracket-label", "Okay.", "[Music]", 2, false},
        {"keeps-words-with-an-aside", "No really, Friday.", "No (really), Friday.", 2, true},
        {"uses-a-corrected-transcript", "Ask Elder and Burch to meet Dog wood at noon",
         "Ask Alder and Birch to meet Dogwood at noon", 4, true},
        {"recovers-a-whisper-the-live-pass-missed", "", "Please call Dana about the invoice from last week.", 4,
         true},
        {"longer-than-a-fragment-is-fine", "call Dana", "Please call Dana tomorrow about the invoice from last week.",
         5, true},
        {"empty-is-kept", "Hello there.", "  ", 2, false},
        {"silence-phrase-is-kept", "", "Thank you.", 2, false},
        {"silence-phrase-believed-when-live-agrees", "Thank you.", "Thank you.", 1, true},
        {"prompt-echo-is-kept", "", "Alder, Birch, Cedar, Dogwood.", 3, false},
        {"prompt-echo-without-commas-is-kept", "", "Alder Birch Cedar Dogwood", 3, false},
        {"prompt-echo-with-other-punctuation-is-kept", "", "Alder. Birch! Cedar; Dogwood", 3, false},
        {"two-names-in-a-row-are-speech", "", "Ask Alder and Birch today.", 3, true},
        {"loop-is-kept", "I think we should go", loopText, 20, false},
        {"too-many-words-is-kept", "Okay sure", "one two three four five six seven eight nine ten eleven twelve", 1,
         false},
        {"dropped-stretch-is-kept", "We need the board deck by Friday and the tax packet by Monday please.",
         "We need the board deck.", 6, false},
        {"long-dictation-missing-its-opening-is-kept", numbered(1, 100), numbered(31, 100), 60, false},
        {"long-dictation-a-little-tidier-is-used", numbered(1, 100), numbered(9, 100), 60, true},
    };
    // Every case is run, so a single report lists all failures.
    bool all = true;
    for (const auto& c : cases) {
        const RefinerVerdict v = judge(c.live, c.second, prompt, c.seconds);
        if ((v.kind == RefinerVerdict::Kind::use) != c.use) {
            all = false;
            std::cout << "FAIL refiner/" << c.name << ": got " << v.describe() << "\n";
        }
    }
    if (all)
        std::cout << "PASS refiner: uses a better transcript, keeps the live one on silence talk, a read-back hint, "
                     "loops, and dropped audio\n";
    else
        std::cout << "FAIL refiner\n";
    return all;
}

}  // namespace RefinerJudge
}  // namespace murmelo
