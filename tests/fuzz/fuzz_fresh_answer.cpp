// A fresh child's standard output with any bytes: the answer is absent, or a map read from the last
// line beginning "{" that holds only booleans; never a crash.
#include "permwizard/QMPermissionWizard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto answer = murmelo::QMPermissionWizard::parseFreshAnswer(output);
    if (answer) {
        // An answer comes only from a line that begins with "{".
        if (output.find('{') == std::string_view::npos) std::abort();
    }
    return 0;
}
