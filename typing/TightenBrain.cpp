/*
 * Holds the Tighten rules as pure functions: a text becomes lower-cased word runs, those words are
 * scanned for take-back phrases, and why() combines that scan with a word count to decide whether
 * the offer is made. keeps() decides whether a tighter text may replace the dictation by running a
 * chain of rejections: word-count bounds, the fact check, dictionary terms and capitalised names.
 * The take-back table is read on each call through an atomic pointer, so a test can swap in its
 * own table. selftest() runs these functions on fixed sentences and returns the names of the cases
 * that fail.
 */
#include "typing/TightenBrain.h"

#include "format/UnicodeText.h"
#include "typing/KeyboardBrain.h"

#include <atomic>
#include <functional>
#include <unordered_set>

namespace murmelo::TightenBrain {

namespace ut = unicode_text;

namespace {

// Null means the dictation's own table is read. The pointer is stored, not owned, so a table set
// for a test must outlive every call that reads it.
std::atomic<const std::vector<std::vector<std::string>>*> takeBacksOverride{nullptr};

// Looks only at the last grapheme, so "Monday," ends nothing, "Friday." ends a sentence, and an
// empty token is false.
bool endsSentence(const std::string& token) {
    const auto c = ut::graphemes(token);
    if (c.empty()) return false;
    const auto& last = c.back();
    return last == u"." || last == u"!" || last == u"?";
}

// Strips punctuation graphemes from both ends and keeps the inside, so "(Priya)." gives "Priya"
// and "Let's" keeps its apostrophe. A token made only of punctuation gives an empty string.
std::string trimPunctuation(const std::string& token) {
    const auto c = ut::graphemes(token);
    size_t s = 0, e = c.size();
    while (s < e && ut::isPunctuation(ut::leadScalar(c[s]))) ++s;
    while (e > s && ut::isPunctuation(ut::leadScalar(c[e - 1]))) --e;
    return ut::joined(c, s, e);
}

// Splits at whitespace and newline graphemes only, so punctuation stays attached ("office." is one
// token). Runs of spaces add no empty tokens.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::vector<icu::UnicodeString> current;
    for (const auto& g : ut::graphemes(text)) {
        if (ut::isWhitespaceOrNewline(ut::leadScalar(g))) {
            if (!current.empty()) out.push_back(ut::joined(current));
            current.clear();
        } else {
            current.push_back(g);
        }
    }
    if (!current.empty()) out.push_back(ut::joined(current));
    return out;
}

bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

}  // namespace

void setTakeBacksForTest(const std::vector<std::vector<std::string>>* table) { takeBacksOverride.store(table); }

const std::vector<std::vector<std::string>>& takeBacks() {
    if (const auto* table = takeBacksOverride.load()) return *table;
    return Tighten::takeBacks();
}

std::vector<std::string> words(const std::string& text) {
    icu::UnicodeString low = ut::lower(ut::u16(text));
    low.findAndReplace(u"\u2019", u"'");
    std::vector<std::string> out;
    std::vector<icu::UnicodeString> current;
    for (const auto& g : ut::graphemes(low)) {
        const UChar32 c = ut::leadScalar(g);
        if (ut::isLetterOrNumber(c) || c == u'\'') {
            current.push_back(g);
        } else if (!current.empty()) {
            out.push_back(ut::joined(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(ut::joined(current));
    return out;
}

bool corrected(const std::vector<std::string>& w) {
    for (const auto& phrase : takeBacks()) {
        if (phrase.empty() || phrase.size() > w.size()) continue;
        for (size_t i = 0; i + phrase.size() <= w.size(); ++i) {
            if (std::equal(phrase.begin(), phrase.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) return true;
        }
    }
    return false;
}

// The order matters. Without both flags, or with three words or fewer, there is no reason even if
// a take-back is present. A take-back wins over length, and the self-test expects 149 words to
// give none and 150 to give longTake.
std::optional<Why> why(const std::string& said, bool light, bool served) {
    if (!light || !served) return std::nullopt;
    const auto w = words(said);
    if (w.size() <= 3) return std::nullopt;
    if (corrected(w)) return Why::corrected;
    if (static_cast<int>(w.size()) >= longWords) return Why::longTake;
    return std::nullopt;
}

// The first token and every token after a ".", "!" or "?" are skipped, because sentence capitals
// say nothing about names. "I" and its contractions are dropped. Each straight "'s" is erased, so
// "Priya's" is recorded as "Priya".
std::set<std::string> capitalized(const std::string& text) {
    std::set<std::string> names;
    const auto t = tokens(text);
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == 0 || endsSentence(t[i - 1])) continue;
        std::string word = trimPunctuation(t[i]);
        if (word.empty()) continue;
        if (!ut::isUppercase(ut::leadScalar(ut::firstGrapheme(ut::u16(word))))) continue;
        if (word == "I" || startsWith(word, "I'") || startsWith(word, "I\u2019")) continue;
        for (size_t at = word.find("'s"); at != std::string::npos; at = word.find("'s", at)) word.erase(at, 2);
        if (!word.empty()) names.insert(word);
    }
    return names;
}

// Each check can only reject, so the result is true only when the tighter text passes all of them.
// Both texts are trimmed before they are compared or counted.
bool keeps(const std::string& typed, const std::string& tight, const std::vector<std::string>& vocabulary) {
    const std::string said = ut::trimWhitespace(std::string_view(typed));
    const std::string shorter = ut::trimWhitespace(std::string_view(tight));
    const auto saidWords = words(said);
    const auto tightWords = words(shorter);
    if (tightWords.empty()) return false;
    if (shorter == said) return false;
    if (tightWords.size() >= saidWords.size()) return false;
    // This rejects summaries. With the 26-word self-test text, 26 / 4 = 6.5, so a 4-word tight
    // text such as "Meet Wednesday, 3 charts." fails, while 16 words pass.
    if (static_cast<double>(tightWords.size()) < static_cast<double>(saidWords.size()) / 4.0) return false;
    if (!KeyboardBrain::improveKeepsFacts(said, shorter)) return false;
    const std::string saidLower = ut::lower(std::string_view(said));
    const std::string tightLower = ut::lower(std::string_view(shorter));
    for (const auto& entry : vocabulary) {
        if (entry.empty()) continue;
        const std::string e = ut::lower(std::string_view(entry));
        // Each dictionary entry is a case-insensitive substring test: an entry heard in the
        // dictation must survive in the tight text. "Priya" dropped from the tight text fails
        // here.
        if (saidLower.find(e) != std::string::npos && tightLower.find(e) == std::string::npos) return false;
    }
    const std::unordered_set<std::string> saidSet(saidWords.begin(), saidWords.end());
    for (const auto& name : capitalized(shorter)) {
        // A name from the tight text passes if it is one of the dictation's words or appears
        // verbatim in it. "Omar", added by the tight text, fails both tests.
        if (saidSet.count(ut::lower(std::string_view(name))) == 0 && said.find(name) == std::string::npos) return false;
    }
    return true;
}

namespace {

// Joins n copies of the phrase with single spaces, so repeatWords("word", 150) has exactly 150
// words.
std::string repeatWords(const std::string& phrase, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + phrase;
    return out;
}

// 26 words; the tighter versions below keep or break one fact each.
const std::string kSaid =
    "so we should meet on Thursday at the office and could you please bring the deck for Priya with the 3 charts we "
    "went over yesterday";
// Has 16 words and the names "Thursday" and "Priya" ("Let's" and "Please" begin sentences), all of
// which appear in kSaid.
const std::string kTight = "Let's meet Thursday at the office. Please bring the deck for Priya with the 3 charts.";

}  // namespace

// Every check runs even after a failure, so the list names every failing case.
std::vector<std::string> selftest() {
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool ok) {
        if (!ok) failed.push_back("tighten/" + name);
    };
    check("ramble-in-light-offered",
          why(repeatWords("we should look at the numbers for the third quarter before Friday and", 14), true, true) ==
              Why::longTake);
    check("take-back-in-light-offered", why("Let's meet on Monday, I mean Tuesday, at ten.", true, true) == Why::corrected);
    check("short-clean-not-offered (decoy)",
          !why("Could you send me the slides from this morning's meeting please", true, true).has_value());
    check("lone-actually-is-speech (decoy)", !corrected(words("Actually the plan works, sorry for the delay.")));
    for (const char* sentence : {"no", "I meant to call you about it", "No, sorry I missed your call", "No, actually I like it"}) {
        check(std::string("speech-not-take-back (decoy): ") + sentence, !corrected(words(sentence)));
    }
    check("149-words-not-a-ramble (decoy)", !why(repeatWords("word", 149), true, true).has_value());
    check("150-words-is", why(repeatWords("word", 150), true, true) == Why::longTake);
    for (const char* phrase :
         {"I mean", "scratch that", "strike that", "no wait", "or rather", "let me rephrase", "what I meant was"}) {
        check(std::string("take-back: ") + phrase,
              corrected(words(std::string("Send it Monday, ") + phrase + ", send it Tuesday.")));
    }
    check("tighter-keeping-facts-lands", keeps(kSaid, kTight, {"Priya"}));
    check("drops-a-number (decoy)",
          !keeps(kSaid, "Let's meet Thursday at the office. Please bring the deck for Priya with the charts.", {"Priya"}));
    check("drops-a-dictionary-name (decoy)",
          !keeps(kSaid, "Let's meet Thursday at the office. Please bring the deck with the 3 charts.", {"Priya"}));
    check("adds-a-name (decoy)",
          !keeps(kSaid, "Let's meet Thursday at the office. Please ask Omar to bring the deck with the 3 charts.", {}));
    check("adds-a-not (decoy)",
          !keeps(kSaid, "Let's not meet Thursday at the office. Please bring the deck for Priya with the 3 charts.",
                 {"Priya"}));
    check("no-fewer-words (decoy)", !keeps(kSaid, kSaid, {"Priya"}));
    check("a-summary (decoy)", !keeps(kSaid, "Meet Wednesday, 3 charts.", {"Priya"}));
    bool notesFit = true;
    // The bar's texts must stay within 40 graphemes and contain no em dash.
    for (const auto* text : {&tighteningNote, &keptNote, &tightenTitle, &tightenedTitle}) {
        notesFit = notesFit && ut::graphemeCount(ut::u16(*text)) <= 40 && text->find("\u2014") == std::string::npos;
    }
    check("bar-notes-fit", notesFit);
    return failed;
}

}  // namespace murmelo::TightenBrain
