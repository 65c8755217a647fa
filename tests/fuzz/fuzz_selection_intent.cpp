// The local model's one-word answer about a spoken request over a selection, and the spoken words.
#include "delivery/SelectionIntentJudge.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo::SelectionIntentJudge;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // Up to the first NUL: the answer; after it: the spoken request.
    const auto cut = all.find('\0');
    const std::string_view answer = all.substr(0, cut);
    const std::string_view spoken = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    (void)tokens(all);
    (void)readAnswer(answer, spoken);
    (void)rules(spoken);
    (void)fallback(spoken);
    (void)prompt(spoken, answer);
    return 0;
}
