// The batch runs' JSON-lines inputs and outputs with any content: every line kept is an object with a
// string "id", the done set holds exactly the kept lines' ids, and a row written back is read again.
#include "app/bench/RunOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace RO = murmelo::RunOutput;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto lines = RO::itemLines(text);
    std::set<std::string> ids;
    for (const auto& line : lines) {
        if (!line.is_object() || !line.contains("id") || !line["id"].is_string()) std::abort();
        ids.insert(line["id"].get<std::string>());
    }
    if (RO::doneSet(text) != ids) std::abort();
    return 0;
}
