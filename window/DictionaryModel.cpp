/*
 * Turns the formatter configuration into the Dictionary pane's rows, tab counts and messages, and
 * edits that configuration: adding entries, guarded removals and word-list imports. Reading
 * functions take a configuration and return values. Editing functions change the store's
 * configuration through its modify or set, then save it. Each row carries its entry's index, so a
 * later removal can check that the entry still sits at that place before dropping it.
 */
#include "window/DictionaryModel.h"

#include "core/Stats.h"
#include "dictionary/AutoDictionary.h"
#include "format/UnicodeText.h"
#include "window/MurmeloStore.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace murmelo::DictionaryModel {

namespace {

std::string trimmed(const std::string& s) { return unicode_text::trimWhitespace(s); }
std::string lowered(const std::string& s) { return unicode_text::lower(s); }

// Code-point order of UTF-8 texts is their byte order.
bool codePointLess(const std::string& a, const std::string& b) { return a < b; }

// Walks the bytes one code point at a time with ICU's U8_NEXT, which advances the index and yields
// a negative code point for an ill-formed sequence; the first such sequence fails the check, and
// an empty view passes.
bool validUTF8(std::string_view bytes) {
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(bytes.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::string title(Filter filter) {
    switch (filter) {
        case Filter::all: return "All";
        case Filter::words: return "Words";
        case Filter::corrections: return "Corrections";
    }
    return {};
}

// A word at vocabulary index 3 reading Ada gives w3-Ada, and a correction at substitution index 3
// heard as Ada gives c3-Ada, so the kind letter keeps the two apart.
std::string Row::id() const { return (kind == Kind::word ? "w" : "c") + std::to_string(index) + "-" + word; }

std::vector<Row> rows(const FormatterConfig& config, Filter filter, const std::string& query) {
    std::vector<Row> out;
    if (filter != Filter::corrections)
        for (size_t i = 0; i < config.vocabulary.size(); ++i)
            out.push_back({Row::Kind::word, config.vocabulary[i], {}, static_cast<long>(i)});
    // Snippet substitutions are never listed, yet a correction row's index stays its position in
    // the whole substitutions list, which is the place remove checks.
    if (filter != Filter::words)
        for (size_t i = 0; i < config.substitutions.size(); ++i)
            if (!config.substitutions[i].snippet)
                out.push_back({Row::Kind::correction, config.substitutions[i].heard, config.substitutions[i], static_cast<long>(i)});
    const std::string needle = lowered(trimmed(query));
    if (!needle.empty())
        std::erase_if(out, [&](const Row& r) {
            // A row stays when its word or heard phrase contains the lowered needle or, for a
            // correction only, when its intended text does.
            if (lowered(r.word).find(needle) != std::string::npos) return false;
            return !(r.kind == Row::Kind::correction && lowered(r.substitution.intended).find(needle) != std::string::npos);
        });
    // Each row is paired with its lowered word once, and the stable sort compares those keys by
    // bytes, which for UTF-8 is code-point order; Apple and apple share the key apple and keep
    // their earlier order, words before corrections.
    std::vector<std::pair<std::string, Row>> keyed;
    for (auto& r : out) keyed.emplace_back(lowered(r.word), std::move(r));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return codePointLess(a.first, b.first); });
    out.clear();
    for (auto& [key, r] : keyed) out.push_back(std::move(r));
    return out;
}

// Ignores any query and leaves out snippets just as rows does, so a tab's number equals its
// unfiltered row count.
int64_t count(const FormatterConfig& config, Filter filter) {
    const int64_t words = static_cast<int64_t>(config.vocabulary.size());
    const int64_t corrections =
        std::count_if(config.substitutions.begin(), config.substitutions.end(), [](const Substitution& s) { return !s.snippet; });
    return filter == Filter::words ? words : filter == Filter::corrections ? corrections : words + corrections;
}

std::string emptyMessage(Filter filter, const std::string& query) {
    if (!trimmed(query).empty()) return "Nothing in your dictionary matches that.";
    switch (filter) {
        case Filter::all: return "Your dictionary is empty. Add a name Murmelo keeps getting wrong.";
        case Filter::words: return "No words yet. These are names Murmelo should expect to hear.";
        case Filter::corrections: return "No corrections yet.";
    }
    return {};
}

bool canAdd(bool isCorrection, const std::string& first, const std::string& second) {
    return !trimmed(first).empty() && (!isCorrection || !trimmed(second).empty());
}

Added add(MurmeloStore& store, bool isCorrection, const std::string& first, const std::string& second) {
    const std::string a = trimmed(first);
    if (a.empty()) return Added::nothing;
    if (isCorrection) {
        const std::string b = trimmed(second);
        if (b.empty()) return Added::nothing;
        store.config.modify([&](FormatterConfig& c) { c.substitutions.emplace_back(a, b, false, false, false); });
    } else {
        // Existing words and the new one are compared as ICU strings ignoring case, so Ada is
        // refused while ada is listed; corrections get no such test.
        const icu::UnicodeString word = icu::UnicodeString::fromUTF8(a);
        for (const auto& w : store.config().vocabulary)
            if (unicode_text::equalsIgnoringCase(icu::UnicodeString::fromUTF8(w), word)) return Added::duplicate;
        store.config.modify([&](FormatterConfig& c) { c.vocabulary.push_back(a); });
    }
    store.save();
    Stats::record("dictionary.edited");
    return Added::added;
}

bool remove(MurmeloStore& store, const Row& row) {
    // The list was drawn from an earlier copy of the configuration: a reload since (an account sync,
    // an outside change) may have moved another entry to this place. Only the row's own entry goes.
    const auto& c = store.config();
    // same stays false for a negative index, an index past the end, or a different entry at that
    // index; a correction must equal the whole substitution, not only its heard phrase.
    bool same = false;
    if (row.index >= 0) {
        const auto i = static_cast<size_t>(row.index);
        if (row.kind == Row::Kind::word)
            same = i < c.vocabulary.size() && c.vocabulary[i] == row.word;
        else
            same = i < c.substitutions.size() && c.substitutions[i] == row.substitution;
    }
    if (same)
        store.config.modify([&](FormatterConfig& config) {
            if (row.kind == Row::Kind::word)
                config.removeWord(row.index);
            else
                config.removeSubstitution(row.index);
        });
    store.save();
    return same;
}

std::optional<std::string> importText(MurmeloStore& store, std::string_view bytes) {
    if (!validUTF8(bytes)) return std::nullopt;
    // The import parses into a copy, then replaces the store's configuration with it in one set.
    FormatterConfig copy = store.config();
    const auto result = AutoDictionary::parse(std::string(bytes), copy);
    store.config.set(std::move(copy));
    store.save();
    Stats::record("dictionary.imported");
    return result.summary();
}

}  // namespace murmelo::DictionaryModel
