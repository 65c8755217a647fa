// A person's text and a model's rewrite of it, both any bytes (split at the first NUL), through every
// typing brain rule: nothing crashes, a text always keeps its own facts, the numbers read are plain
// digit runs, and the tail is never longer than asked.
#include "format/UnicodeText.h"
#include "typing/KeyboardBrain.h"
#include "typing/TightenBrain.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace kb = murmelo::KeyboardBrain;
    namespace tb = murmelo::TightenBrain;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string a = input.substr(0, cut);
    const std::string b = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    if (!kb::improveKeepsFacts(a, a) || !kb::keepsFacts({a}, a)) std::abort();
    (void)kb::keepsFacts({a, b}, b);
    (void)kb::improveKeepsFacts(a, b);
    for (const auto& run : kb::digitRuns(a)) {
        if (run.empty() || run.back() == '.' || run.front() == '.') std::abort();
        if (run.find_first_not_of("0123456789.") != std::string::npos) std::abort();
        if (run.find('.') != run.rfind('.')) std::abort();
    }
    for (int max : {0, 1, 2, 48}) {
        if (murmelo::unicode_text::graphemeCount(murmelo::unicode_text::u16(kb::tail(a, max))) > std::max(max, 0) &&
            kb::tail(a, max) != a)
            std::abort();
    }
    (void)kb::shouldAutoCapitalize(a);
    (void)kb::currentWord(a);
    (void)kb::doubleSpaceMakesPeriod(a);
    (void)kb::suggestions(a, {b, a}, {b}, 3);
    (void)kb::respace(b, a);
    (void)kb::canUndo(b, a);
    (void)kb::sameSpot(a, b);
    (void)kb::canUpgrade(b, a, a);
    (void)kb::waitsForPolish(a);
    (void)kb::wordCutAtCursor(a, b);
    (void)kb::heldAtCursor(a, b);
    (void)kb::reopenAtCursor(a, b);
    (void)kb::selectionLooksShortened(a);
    (void)kb::copyMatchesSelection(a, b);
    (void)kb::fitSelection(a, b, a, b);
    (void)kb::improveTarget(a, b);
    (void)tb::why(a, true, true);
    (void)tb::capitalized(b);
    (void)tb::keeps(a, b, {b});
    return 0;
}
