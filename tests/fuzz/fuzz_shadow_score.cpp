// Texts from Zidor Flow's history (its raw recognition, what it delivered, what the person kept) scored
// against ours: any bytes, split at the first two NULs into candidate, reference and one vocabulary
// entry. Every score stays in its range and a name is never kept more often than it was said.
#include "format/Shadow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t first = all.find('\0');
    const std::string candidate = all.substr(0, first);
    std::string rest = first == std::string::npos ? std::string() : all.substr(first + 1);
    const size_t second = rest.find('\0');
    const std::string reference = rest.substr(0, second);
    const std::string entry = second == std::string::npos ? std::string() : rest.substr(second + 1);
    if (const auto s = murmelo::Shadow::score(candidate, reference)) {
        if (s->referenceWords <= 0 || s->wordErrorRate < 0) std::abort();
        for (double v : {s->punctuationF1, s->capitalizationAccuracy, s->sentenceBoundaryF1})
            if (!(v >= 0 && v <= 1)) std::abort();
    } else if (!murmelo::Shadow::tokenize(reference).empty()) {
        std::abort();
    }
    const auto n = murmelo::Shadow::names(candidate, reference, {entry});
    if (n.kept > n.expected || n.expected > 1) std::abort();
    return 0;
}
