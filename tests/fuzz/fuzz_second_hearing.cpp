// A second hearing's text from a helper or a service, judged against the live text and ranked by the
// hint. The input is split at NUL bytes into the live text, the second text and the prompt.
#include "speech/Hint.h"
#include "speech/RefinerJudge.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(3);
    size_t k = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && k < 2) {
            ++k;
            continue;
        }
        parts[k].push_back(char(data[i]));
    }
    const auto v = murmelo::RefinerJudge::judge(parts[0], parts[1], parts[2], double(size % 40));
    (void)v.describe();
    const std::vector<std::string> vocabulary = {parts[2], "Castellan", parts[0]};
    (void)murmelo::Hint::build(vocabulary, parts[1], int(size % 200));
    (void)murmelo::Hint::heardText(parts[1], (long long)(size % 7), 6, parts[0]);
    return 0;
}
