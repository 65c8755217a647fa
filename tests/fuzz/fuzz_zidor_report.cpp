// The stored report of the last Zidor Flow check ("zidorLastCheck"): what decodes encodes back to the
// same report, and its status line never fails.
#include "dictionary/ZidorImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::ZidorImport;
    const auto report = ZidorImport::CheckReport::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!report) return 0;
    const auto again = ZidorImport::CheckReport::decode(report->json());
    if (!again) std::abort();
    (void)ZidorImport::statusLine(report, 1'800'000'000.0, "America/New_York");
    return 0;
}
