// Property lists from other programs' files (the background-task database, apps' Info.plist), read in
// this process so the fuzzer sees the reader's paths: the app reads a binary list in a child, which
// the fuzzer cannot see into. The property-list library stops the whole process on some binary lists
// (an assertion on a key with a NUL in it); the app's child contains that, so a binary list goes
// in-process only when the child read it, and then both readings agree.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.compare(0, 6, "bplist") == 0) {
        const auto contained = platform::PropertyList::parse(bytes);
        if (!contained) return 0;
        // The child hands its reading over as JSON text (bytes that are not UTF-8 replaced), so the
        // in-process reading is compared after the same trip.
        const auto here = platform::PropertyList::parseInProcess(bytes);
        if (!here || nlohmann::json::parse(here->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) != *contained)
            std::abort();
        return 0;
    }
    if (const auto j = platform::PropertyList::parseInProcess(bytes))
        (void)j->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
