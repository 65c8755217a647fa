#pragma once
// What the Dictionary pane lists and does, free of any view: the three filters, the rows (words and
// corrections, code-point order, stable), the empty message, adding a word or a correction,
// removing a row only while the configuration still holds that entry at that place, and importing a
// word list. Every change goes through the store's configuration and its save.
#include "core/RawText.h"
#include "format/FormatterConfig.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

class MurmeloStore;

namespace DictionaryModel {

enum class Filter { all, words, corrections };
std::string title(Filter filter);

struct Row {
    enum class Kind { word, correction };
    Kind kind;
    std::string word;           // the word, or the correction's heard phrase
    Substitution substitution;  // a correction's entry
    long index = 0;             // place in `vocabulary`, or among all substitutions (snippets included)
    // "w" or "c", the index, "-", the word or heard phrase.
    std::string id() const;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const FormatterConfig& config, Filter filter, const std::string& query);
// The tab counts, from the whole configuration: all, words, corrections.
int64_t count(const FormatterConfig& config, Filter filter);
std::string emptyMessage(Filter filter, const std::string& query);

bool canAdd(bool isCorrection, const std::string& first, const std::string& second);
enum class Added { nothing, duplicate, added };
// Appends the trimmed word (unless one equal ignoring case is there) or correction (always), saves
// and counts "dictionary.edited" once more.
Added add(MurmeloStore& store, bool isCorrection, const std::string& first, const std::string& second);
// Removes the row's entry when the configuration still holds it at the row's place; otherwise
// removes nothing. The store is saved either way. True when something was removed.
bool remove(MurmeloStore& store, const Row& row);
// Imports a word list's bytes into the store's configuration, saves and counts "dictionary.imported";
// the import's summary. Nothing (and no change) for bytes that are not UTF-8 text.
std::optional<std::string> importText(MurmeloStore& store, std::string_view bytes);

}  // namespace DictionaryModel

template <>
struct RawWords<DictionaryModel::Filter> {
    static constexpr std::pair<DictionaryModel::Filter, std::string_view> table[] = {
        {DictionaryModel::Filter::all, "all"},
        {DictionaryModel::Filter::words, "words"},
        {DictionaryModel::Filter::corrections, "corrections"}};
};

}  // namespace murmelo
