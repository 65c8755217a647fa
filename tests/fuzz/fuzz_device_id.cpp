// "~/.murmelo/device-id" with any content: the id is always valid, a valid file is kept as it reads
// (trimmed), anything else is replaced by a stored new id, and no temporary file stays behind.
#include "platform/Files.h"
#include "speech/RazodiZedurid.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("device-id");
    using murmelo::RazodiZedurid;
    const std::string dir = RazodiZedurid::folder();
    platform::Files::removeTree(dir);
    platform::Files::makeDirs(dir);
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!platform::Files::atomicWrite(dir + "/device-id", text)) return 0;
    const std::string id = RazodiZedurid::readOrMakeDeviceID(dir);
    if (!RazodiZedurid::validDevice(id)) std::abort();
    if (text.find(id) == std::string::npos) {
        // A new id: it is what the file holds now.
        if (platform::Files::read(dir + "/device-id") != std::optional<std::string>(id + "\n")) std::abort();
    }
    for (const auto& name : platform::Files::list(dir))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) std::abort();
    return 0;
}
