/*
 * Answers whether UTF-8 text holds a misspelt word, using a Hunspell dictionary loaded on first
 * use or a word function set by a test, which takes precedence. One process-wide State, locked for
 * every call, holds the dictionary, the replacement and a log of each word handed to a check.
 */
#include "platform/SpellChecker.h"

#include <hunspell/hunspell.hxx>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace platform::SpellChecker {
namespace {

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::unique_ptr<Hunspell> hunspell;
    std::function<bool(const std::string&)> replacement;
    std::vector<std::string> log;
};

State& state() {
    static State s;
    return s;
}

// Both files must exist; with the error_code overload, a filesystem failure counts as missing. On
// false no dictionary is created.
bool load(State& s, const std::string& base) {
    const std::string aff = base + ".aff", dic = base + ".dic";
    std::error_code ec;
    if (!std::filesystem::exists(aff, ec) || !std::filesystem::exists(dic, ec)) return false;
    s.hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    return true;
}

// loaded is set before the attempt, so a missing dictionary is not looked for again; after that
// only useDictionary loads one.
void ensureLoaded(State& s) {
    if (s.loaded) return;
    s.loaded = true;
    load(s, "/usr/share/hunspell/en_US");
}

// A word is a run of letters, marks, digits and inner apostrophes.
bool wordScalar(UChar32 c) {
    // Letters and digits, combining marks (general category M), the ASCII apostrophe and U+2019.
    return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || c == '\'' || c == 0x2019;
}

}  // namespace

std::optional<Range> firstMisspelling(std::string_view text) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    ensureLoaded(s);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // Invalid UTF-8, non-word scalars and apostrophes cannot start a word, so each is skipped
        // one scalar at a time.
        if (c < 0 || !wordScalar(c) || c == '\'' || c == 0x2019) continue;
        int32_t end = i;
        while (i < n) {
            int32_t j = i;
            UChar32 d;
            U8_NEXT(p, j, n, d);
            if (d < 0 || !wordScalar(d)) break;
            i = j;
            // end moves only past non-apostrophes, so trailing apostrophes are trimmed. In "dogs'
            // bark" the word is "dogs" and i returns to the apostrophe, which is then skipped; in
            // "don't" the inner apostrophe stays.
            if (d != '\'' && d != 0x2019) end = i;
        }
        i = end;
        const std::string word(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        // Each word is logged before it is judged, so the log ends with the misspelt word when
        // there is one. With neither a replacement nor a dictionary, every word counts as known.
        s.log.push_back(word);
        bool known = true;
        if (s.replacement) known = s.replacement(word);
        else if (s.hunspell) known = s.hunspell->spell(word);
        // location and length are byte offsets into the UTF-8 text, not scalar counts.
        if (!known) return Range{static_cast<size_t>(start), static_cast<size_t>(end - start)};
    }
    return std::nullopt;
}

bool available() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    ensureLoaded(s);
    return s.hunspell != nullptr;
}

void replace(std::function<bool(const std::string&)> knows) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.replacement = std::move(knows);
}

bool useDictionary(const std::string& basePath) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.loaded = true;
    s.hunspell.reset();
    return load(s, basePath);
}

std::vector<std::string> checkedWords() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.log;
}

void clearLog() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.log.clear();
}

}  // namespace platform::SpellChecker
