// Property lists from other programs' files (the background-task database, apps' Info.plist), read in
// this process: the app reads a binary list in a child the fuzzer cannot see into, so the target runs
// the child's reading here. What reads is written back as JSON text, and a list made from it reads.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto j = platform::PropertyList::parseInProcess(bytes);
    if (!j) return 0;
    (void)j->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (bool binary : {false, true})
        if (!platform::PropertyList::parseInProcess(platform::PropertyList::serialize(*j, binary))) std::abort();
    return 0;
}
