// The voice engine's rules for turning a person's edit of a delivered dictation into word fixes.
// Pure functions of their arguments: no state, no files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace murmelo {

class QMVoiceLearn {
public:
    // One word fix: the word as delivered and the word the person meant, both bare of end punctuation.
    struct Pair {
        std::string heard;
        std::string intended;
        bool operator==(const Pair&) const = default;
    };

    using EnglishWordTest = std::function<bool(const std::string&)>;
    using Reporter = std::function<void(const std::string& name, bool passed)>;

    static constexpr int maxPerEdit = 2;
    static constexpr double alikeMin = 0.5;

    static std::string bare(std::string_view word);
    static std::vector<std::string> words(std::string_view text);
    static bool isTeachable(std::string_view heard, std::string_view intended);
    static double alike(std::string_view a, std::string_view b);
    static std::vector<Pair> learn(std::string_view delivered, std::string_view edited);
    static std::vector<Pair> fixes(std::string_view delivered, std::string_view now);
    static bool learnsAtOnce(const Pair& pair, const std::vector<std::string>& vocabulary,
                             const EnglishWordTest& isEnglishWord);
    static bool isNewName(const Pair& pair, const std::vector<std::string>& vocabulary,
                          const EnglishWordTest& isEnglishWord);
    static void checks(const Reporter& report);
};

void to_json(nlohmann::json& j, const QMVoiceLearn::Pair& p);
void from_json(const nlohmann::json& j, QMVoiceLearn::Pair& p);

}  // namespace murmelo

template <>
struct std::hash<murmelo::QMVoiceLearn::Pair> {
    std::size_t operator()(const murmelo::QMVoiceLearn::Pair& p) const noexcept {
        return std::hash<std::string>{}(p.heard) * 31u ^ std::hash<std::string>{}(p.intended);
    }
};
