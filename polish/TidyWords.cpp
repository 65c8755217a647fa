// The tidy guard's word lists and its word splitter, stems and number test.
#include <unicode/uchar.h>

#include "format/UnicodeText.h"
#include "polish/Tidy.h"

namespace murmelo {

namespace ut = unicode_text;

// Built once on first call and shared after; entries are lower case with straight apostrophes, the
// form `words` produces, so a lookup must use its output. "um", "uh", "er" and "ah" are also in
// `spokenFiller`.
const Tidy::WordSet& Tidy::functionWords() {
    static const WordSet set = {
        "a", "an", "the", "and", "or", "but", "so", "then", "that", "this", "these", "those", "it", "its", "it's",
        "is", "are", "was", "were", "be", "been", "being", "am", "do", "does", "did", "to", "of", "in", "on", "at",
        "for", "with", "as", "by", "from", "into", "about", "also", "just", "really", "very", "well", "like", "um",
        "uh", "er", "ah", "you", "know", "i", "i'm", "i'd", "i'll", "i've", "me", "my", "we", "our", "us", "they",
        "their", "them", "he", "she", "his", "her", "there", "here", "which", "what", "who", "when", "where", "if",
        "can", "could", "would", "should", "will", "shall", "may", "might", "must", "have", "has", "had", "some",
        "any", "all", "more", "most", "such", "too", "now", "up", "out", "over", "kind", "sort", "actually",
        "basically", "okay", "ok", "yeah", "right", "way", "thing", "things", "get", "got", "make", "makes", "made",
        "something", "able", "ability"};
    return set;
}

// Contractions match only in their straight-apostrophe form: a typed "don’t" matches only after
// `words` has turned U+2019 into "'".
const Tidy::WordSet& Tidy::negations() {
    static const WordSet set = {"not",      "no",      "never",   "don't",     "doesn't", "didn't", "can't",
                                "cannot",   "won't",   "wouldn't", "shouldn't", "isn't",   "aren't", "wasn't",
                                "weren't",  "nothing", "none",    "nobody",    "neither", "nor"};
    return set;
}

const Tidy::WordSet& Tidy::spokenFiller() {
    static const WordSet set = {"um", "uh", "er", "erm", "ah", "hmm", "mm"};
    return set;
}

const Tidy::WordSet& Tidy::correctionLead() {
    static const WordSet set = {"mean", "wait", "sorry", "actually", "or", "rather"};
    return set;
}

// Maps a spelled-out number to its digits; only the listed words are keys, so a lookup of any
// other word, such as "thirteen", finds nothing.
const std::unordered_map<std::string, std::string>& Tidy::numberWords() {
    static const std::unordered_map<std::string, std::string> map = {
        {"zero", "0"},    {"one", "1"},     {"two", "2"},     {"three", "3"},   {"four", "4"},    {"five", "5"},
        {"six", "6"},     {"seven", "7"},   {"eight", "8"},   {"nine", "9"},    {"ten", "10"},    {"eleven", "11"},
        {"twelve", "12"}, {"fifteen", "15"}, {"twenty", "20"}, {"thirty", "30"}, {"forty", "40"}, {"fifty", "50"}};
    return map;
}

const Tidy::WordSet& Tidy::neverNames() {
    static const WordSet set = {"i", "i'm", "i'd", "i'll", "i've"};
    return set;
}

// Lower-cases the text, turns U+2019 into a straight apostrophe, and splits at every character
// that is not a letter, digit, apostrophe, period, "$" or "%". Each piece then loses its leading
// and trailing periods and apostrophes. For example, "Hello, it’s 3.5% 'ok'." gives "hello",
// "it's", "3.5%" and "ok". A piece made only of periods or apostrophes is dropped.
Tidy::Words Tidy::words(std::string_view text) {
    icu::UnicodeString s = ut::lower(ut::u16(text));
    s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(u"'"));
    Words out;
    icu::UnicodeString piece;
    // Trims, keeps the piece only if something is left, then empties it for the next word.
    auto flush = [&] {
        int32_t lo = 0, hi = piece.length();
        while (lo < hi && (piece[lo] == u'.' || piece[lo] == u'\'')) ++lo;
        while (hi > lo && (piece[hi - 1] == u'.' || piece[hi - 1] == u'\'')) --hi;
        if (hi > lo) out.push_back(ut::u8(icu::UnicodeString(piece, lo, hi - lo)));
        piece.remove();
    };
    // Steps by code point, so a character outside the basic plane is tested whole and not as two
    // halves.
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        const int32_t next = s.moveIndex32(i, 1);
        // Marks ride with their letter, so a decomposed "é" stays inside its word.
        if (ut::isAlphanumeric(c) || c == u'\'' || c == u'.' || c == u'$' || c == u'%') piece.append(c);
        else flush();
        i = next;
    }
    // Emits the last word when the text does not end in a separator.
    flush();
    return out;
}

// Tries the suffixes in order and strips the first one that matches, but only when the word has
// more than the suffix's length plus 3 code points. "walked" has 6 code points against 2 + 3, so
// it gives "walk"; "sing" ends in no suffix and stays as it is. The suffixes are ASCII, so the
// byte comparison on UTF-8 is exact.
std::string Tidy::stem(const std::string& word) {
    static const char* const suffixes[] = {"ing", "ed", "es", "s", "ly"};
    const icu::UnicodeString w = ut::u16(word);
    const int32_t length = w.countChar32();
    for (const char* suffix : suffixes) {
        const std::string_view sfx(suffix);
        // A word too short for one suffix may still lose a later one ("boxes" gives "boxe").
        if (word.size() >= sfx.size() && word.compare(word.size() - sfx.size(), sfx.size(), sfx) == 0 &&
            length > static_cast<int32_t>(sfx.size()) + 3)
            return word.substr(0, word.size() - sfx.size());
    }
    return word;
}

// True when any code point is in Unicode's number category (decimal digits, letter numbers, other
// numbers), so "3rd", "$5" and "½" count and "three" does not. An empty word gives false.
bool Tidy::isNumber(std::string_view word) {
    const icu::UnicodeString s = ut::u16(word);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (U_GET_GC_MASK(s.char32At(i)) & U_GC_N_MASK) return true;
    return false;
}

}  // namespace murmelo
