// Another process's running-application record and the process table's stat lines.
#include "platform/RunningApps.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)platform::RunningApps::parseAnnounced(text);
    (void)platform::RunningApps::parseProcessStat(text);
    return 0;
}
