// The automation key file with any content: a key is always answered, and the file afterwards holds
// it (the trimmed 64-character text it held, or a fresh key written over it).
#include "app/Automation.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("automation-key");
    const std::string path = murmelo::Automation::keyFile();
    platform::Files::makeDirs(platform::Paths::parent(path));
    if (!platform::Files::atomicWrite(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
    const auto key = murmelo::Automation::ensureKey();
    if (!key) std::abort();
    const std::string held = platform::Files::read(path).value_or("");
    if (held.find(*key) == std::string::npos) std::abort();
    return 0;
}
