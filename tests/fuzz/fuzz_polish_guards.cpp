// A model's answer against a dictation, both any bytes: every guard answers and never crashes.
#include "polish/FullCheck.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"
#include "polish/TidyRules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first line is the dictation, the rest the answer; a vocabulary with a name and a snippet.
    const size_t cut = input.find('\n');
    const std::string said = input.substr(0, cut);
    const std::string answer = cut == std::string::npos ? input : input.substr(cut + 1);
    static const std::vector<std::string> vocabulary = {"Dana Whitfield", "you :)", "Q", "K-1s"};
    (void)murmelo::Polish::readsLikeAnAnswer(answer);
    (void)murmelo::Tidy::verdict(answer, said, vocabulary);
    (void)murmelo::FullCheck::verdict(answer, said, vocabulary);
    (void)murmelo::Tidy::alreadyClean(input);
    (void)murmelo::TidyRules::apply(input);
    return 0;
}
