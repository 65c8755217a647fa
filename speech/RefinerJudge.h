#pragma once
// The judge of a second hearing: from the texts alone, whether the second hearing replaces the live
// text, or the live text stays and why. Whisper-style hearings fail in ways the texts show: stock
// phrases from silence, sound labels, the vocabulary prompt read back, loops, more words than the
// audio could hold, or a stretch the live pass heard and the second hearing skipped.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

struct RefinerVerdict {
    enum class Kind { use, keep };
    Kind kind = Kind::keep;
    std::string text;  // use: the trimmed second text; keep: the reason

    static RefinerVerdict use(std::string text) { return {Kind::use, std::move(text)}; }
    static RefinerVerdict keep(std::string reason) { return {Kind::keep, std::move(reason)}; }
    bool operator==(const RefinerVerdict&) const = default;
    // "use: text" or "keep: reason".
    std::string describe() const;
};

namespace RefinerJudge {
// The eight reasons, in rule order.
inline constexpr const char* empty = "empty";
inline constexpr const char* noWords = "no words";
inline constexpr const char* soundLabel = "a sound label, not words";
inline constexpr const char* silencePhrase = "a phrase this model produces from silence";
inline constexpr const char* promptEcho = "the hint read back as speech";
inline constexpr const char* tooManyWords = "more words than the audio could hold";
inline constexpr const char* loop = "a repeating loop";
inline constexpr const char* droppedStretch = "dropped a stretch the live pass heard";

RefinerVerdict judge(std::string_view live, std::string_view second, std::string_view prompt, double audioSeconds);
const std::set<std::string>& silencePhrases();
// Lower-cased words: runs of letters, digits and the straight apostrophe.
std::vector<std::string> words(std::string_view text);
// The text with every sound label replaced by one blank.
std::string withoutLabels(std::string_view text);
bool selftest();
}  // namespace RefinerJudge

}  // namespace murmelo
