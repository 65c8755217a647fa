// The on-device cleanup's guard: words, numbers, and the four tests an answer must pass.
#include "polish/LocalPolish.h"

#include "format/UnicodeText.h"
#include "speech/Hint.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace murmelo::LocalPolish {

namespace ut = unicode_text;

namespace {

// A model's answer is allowed to swap a dictated word for a dictionary spelling this close to it.
constexpr double sameName = 0.6;
// How many dictated words, from where the guard stands, a dictionary spelling may replace.
constexpr size_t nameLookAhead = 4;

// A character's class as the guard reads it: by its first scalar, so a letter with combining marks
// stays one letter.
bool isWordCharacter(const icu::UnicodeString& grapheme) {
    if (grapheme == icu::UnicodeString(static_cast<UChar>('\''))) return true;
    const UChar32 c = grapheme.char32At(0);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string trimApostrophes(const std::string& s) {
    const size_t a = s.find_first_not_of('\'');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of('\'') - a + 1);
}

// Each word of a text with the positions it holds, so "the first position at or after p" is a search.
std::unordered_map<std::string, std::vector<size_t>> positions(const std::vector<std::string>& ws) {
    std::unordered_map<std::string, std::vector<size_t>> at;
    for (size_t i = 0; i < ws.size(); ++i) at[ws[i]].push_back(i);
    return at;
}

bool keepsLength(const std::vector<std::string>& s, const std::vector<std::string>& o) {
    if (o.empty() && !s.empty()) return false;
    return !(0.6 * static_cast<double>(s.size()) > static_cast<double>(o.size()));
}

bool keepsMeaningWords(const std::vector<std::string>& s, const std::vector<std::string>& o) {
    std::unordered_map<std::string, int> counted;
    for (size_t i = 0; i < s.size(); ++i) {
        const std::string& w = s[i];
        if (!meaningWords().count(w)) continue;
        if (i > 0 && s[i - 1] == w && !faults().doubledMeaningWordsCount) continue;  // "not not" says it once
        if (w == "no" && i + 1 < s.size() && correctionMarkers().count(s[i + 1])) continue;  // "no wait"
        ++counted[w];
    }
    if (counted.empty()) return true;
    std::unordered_map<std::string, int> kept;
    for (const auto& w : o)
        if (counted.count(w)) ++kept[w];
    for (const auto& [w, n] : counted)
        if (kept[w] < n) return false;
    return true;
}

bool keepsOrder(const std::vector<std::string>& s, const std::vector<std::string>& o,
                const std::vector<std::string>& vocabulary) {
    std::unordered_set<std::string> names;
    for (const auto& term : vocabulary)
        for (auto& w : words(term)) names.insert(std::move(w));
    const auto at = positions(s);
    size_t p = 0;
    for (const auto& w : o) {
        if (const auto it = at.find(w); it != at.end()) {
            const auto i = std::lower_bound(it->second.begin(), it->second.end(), p);
            if (i != it->second.end()) {
                p = *i + 1;
                continue;
            }
        }
        if (!names.count(w) && !faults().closeWordsOutsideDictionary) return false;
        const size_t reach = faults().nameOnlyAtTheNextWord ? 1 : nameLookAhead;
        bool found = false;
        for (size_t i = p; i < s.size() && i < p + reach; ++i) {
            if (Hint::relevance(w, s[i]) >= sameName) {
                p = i + 1;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
    // Composed (NFC), so an accented letter typed either way is the same word.
    icu::UnicodeString s = ut::lower(ut::u16(text));
    UErrorCode status = U_ZERO_ERROR;
    if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status) && nfc) {
        icu::UnicodeString composed = nfc->normalize(s, status);
        if (U_SUCCESS(status)) s = composed;
    }
    s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(static_cast<UChar>('\'')));
    std::vector<std::string> out;
    icu::UnicodeString piece;
    const auto flush = [&] {
        if (piece.isEmpty()) return;
        std::string w = trimApostrophes(ut::u8(piece));
        if (!w.empty()) out.push_back(std::move(w));
        piece.remove();
    };
    for (const auto& g : ut::graphemes(s)) {
        if (isWordCharacter(g))
            piece.append(g);
        else
            flush();
    }
    flush();
    return out;
}

const std::string& numberPattern() {
    static const std::string p = "[-\u2212+$\u20ac\u00a3]?\\d[\\d,]*(?:\\.\\d+)?%?";
    return p;
}

std::vector<std::string> numbers(std::string_view text) {
    // Without a sign or currency in front, as the self-test's decoy has it.
    static const std::string bare = "\\d[\\d,]*(?:\\.\\d+)?%?";
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = ut::u16(faults().unsignedNumbers ? bare : numberPattern());
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, status));
    std::vector<std::string> found;
    if (U_FAILURE(status) || !compiled) return found;
    const icu::UnicodeString input = ut::u16(text);
    std::unique_ptr<icu::RegexMatcher> m(compiled->matcher(input, status));
    if (U_FAILURE(status) || !m) return found;
    while (m->find(status) && U_SUCCESS(status)) {
        std::string n = ut::u8(m->group(status));
        n.erase(std::remove(n.begin(), n.end(), ','), n.end());
        found.push_back(std::move(n));
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool allowed(std::string_view source, std::string_view output, const std::vector<std::string>& vocabulary) {
    const auto s = words(source);
    const auto o = words(output);
    if (!keepsLength(s, o)) return false;
    if (numbers(source) != numbers(output)) return false;
    if (!keepsMeaningWords(s, o)) return false;
    return keepsOrder(s, o, vocabulary);
}

}  // namespace murmelo::LocalPolish
