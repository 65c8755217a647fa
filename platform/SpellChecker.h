#pragma once
// The system spell checker: whether a text holds a misspelt word, over Hunspell's US English
// dictionary. Replaceable (tests and self-tests use their own word lists), observable, and it says
// plainly when no dictionary is installed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::SpellChecker {

// The first misspelt word of `text` starting at offset 0, as its byte range; none when every word is
// known. When no dictionary can be loaded every word counts as known (as a Mac without one would).
struct Range {
    size_t location = 0;
    size_t length = 0;
};
std::optional<Range> firstMisspelling(std::string_view text);

// True when the dictionary was loaded.
bool available();

// ---- script API (tests) ----
// Replace the checker with a word test (true: the word is spelt right); an empty function restores Hunspell.
void replace(std::function<bool(const std::string&)> knows);
// Load another dictionary (the .aff and .dic paths without extension); false when it cannot be read.
bool useDictionary(const std::string& basePath);

// ---- observation log ----
std::vector<std::string> checkedWords();
void clearLog();

}  // namespace platform::SpellChecker
