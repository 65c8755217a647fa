// A said text and a polished text, both any bytes (split at the first NUL): the word diff never
// crashes, and its kept and added runs always hold exactly the polished text's tokens in order.
#include "polish/PolishDiff.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string said = input.substr(0, cut);
    const std::string polished = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const auto parts = murmelo::PolishDiff::parts(said, polished);
    (void)murmelo::PolishDiff::summary(parts);
    std::vector<std::string> shown;
    for (const auto& p : parts) {
        if (p.kind == murmelo::PolishDiff::Kind::removed) continue;
        for (auto& t : murmelo::PolishDiff::tokens(p.text)) shown.push_back(std::move(t));
    }
    // Runs split at their line breaks give back the polished tokens (a run's own leading break
    // comes back as a break token only after the first line, so compare without breaks).
    std::vector<std::string> want = murmelo::PolishDiff::tokens(polished);
    std::erase(want, std::string("\n"));
    std::erase(shown, std::string("\n"));
    if (shown != want) std::abort();
    return 0;
}
