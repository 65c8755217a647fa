// Property lists from other programs' files (the background-task database, apps' Info.plist).
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto j = platform::PropertyList::parse(bytes)) (void)j->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
