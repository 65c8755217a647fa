#pragma once
// The person's own-key polish. For now only the register test both guards share: does a model's
// answer read like a reply to the dictation instead of a rewrite of it.
#include <array>
#include <string_view>

namespace murmelo {

class Polish {
public:
    // Tested as prefixes of the trimmed, lower-cased answer, in this order.
    static constexpr std::array<std::string_view, 17> answerOpenings = {
        "certainly", "sure!", "sure,", "of course", "here is", "here's", "here are", "i have rewritten",
        "i've rewritten", "i have removed", "i've removed", "rewritten:", "revised:", "sure thing", "absolutely",
        "got it", "understood"};
    // Looked for anywhere in the last `answerTail` characters.
    static constexpr std::array<std::string_view, 5> answerClosings = {
        "let me know if", "hope this helps", "would you like me to", "let me know what you think", "feel free to"};
    static constexpr int answerTail = 120;

    // True for an empty answer, one that opens like a reply, or one that ends on an offer.
    static bool readsLikeAnAnswer(std::string_view text);
};

}  // namespace murmelo
