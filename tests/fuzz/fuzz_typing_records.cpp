// Any bytes as the JSON of a typing record (a typed fix, a day's counts): nothing crashes, a fix is
// read whole or not at all, and whatever is read writes back to a record that reads the same.
#include "typing/DayCounts.h"
#include "typing/TypedFix.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using nlohmann::json;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const json j = json::parse(input, nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        const auto fix = j.get<murmelo::TypedFix>();
        if (!(json(fix).get<murmelo::TypedFix>() == fix)) std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const json::exception&) {
        std::abort();  // every refusal names its member; a library error means a member slipped through
    }
    try {
        const auto counts = j.get<murmelo::DayCounts>();
        if (!(json(counts).get<murmelo::DayCounts>() == counts)) std::abort();
        if (!(murmelo::DayCounts{} + counts == counts)) std::abort();
    } catch (const std::invalid_argument&) {
        if (j.is_object()) std::abort();  // an object never fails because of a member
    }
    return 0;
}
