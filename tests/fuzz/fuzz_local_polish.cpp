// A dictation and the on-device model's answer, both any bytes: the guard answers, never crashes, and
// whatever it lets through holds, apart from dictionary names, only dictated words in their order.
#include "polish/LocalPolish.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first line is the dictation, the rest the answer; a vocabulary with names, a number and a mark.
    const size_t cut = input.find('\n');
    const std::string said = input.substr(0, cut);
    const std::string answer = cut == std::string::npos ? input : input.substr(cut + 1);
    static const std::vector<std::string> vocabulary = {"Priya Raman", "Siobhan", "K-1s", "'", "\u00c9lodie"};
    (void)murmelo::LocalPolish::words(input);
    (void)murmelo::LocalPolish::numbers(input);
    (void)murmelo::LocalPolish::tokenCap(said);
    const auto kept = murmelo::LocalPolish::accept(said, answer, vocabulary);
    if (!kept) return 0;
    std::unordered_set<std::string> names;
    for (const auto& term : vocabulary)
        for (const auto& w : murmelo::LocalPolish::words(term)) names.insert(w);
    const auto dictated = murmelo::LocalPolish::words(said);
    size_t at = 0;
    for (const auto& w : murmelo::LocalPolish::words(*kept)) {
        if (names.count(w)) continue;
        while (at < dictated.size() && dictated[at] != w) ++at;
        if (at == dictated.size()) std::abort();  // a new or moved word got through
        ++at;
    }
    return 0;
}
