// The bridge between learned word fixes and the person's dictionary (the formatting configuration's
// substitutions and vocabulary): adds learned pairs, finds the substitution a correction concerns and
// revises or removes it, and imports word lists. Changes the configuration handed to it; never loads or
// saves it.
#pragma once

#include "dictionary/QMVoiceLearn.h"
#include "format/FormatterConfig.h"

#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class AutoDictionary {
public:
    static constexpr int maxPerEdit = QMVoiceLearn::maxPerEdit;

    struct ImportResult {
        int words = 0;
        int corrections = 0;
        int skipped = 0;
        int duplicates = 0;
        bool operator==(const ImportResult&) const = default;
        std::string summary() const;
    };

    static std::vector<QMVoiceLearn::Pair> learn(const std::string& delivered, const std::string& edited);
    static bool isTeachable(const std::string& heard, const std::string& intended);
    static int apply(const std::vector<QMVoiceLearn::Pair>& pairs, FormatterConfig& config);
    static std::optional<std::size_t> fired(const std::string& word, const std::string& raw, const FormatterConfig& config);
    static std::optional<std::size_t> listening(const std::string& heard, const FormatterConfig& config);
    static void revise(std::size_t index, const std::string& intended, FormatterConfig& config);
    static ImportResult parse(const std::string& text, FormatterConfig& config);
    static bool selftest();
};

}  // namespace murmelo
