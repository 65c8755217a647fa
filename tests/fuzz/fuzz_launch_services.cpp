// The Launch Services registry file and a bundle's Info.plist with any content (any bytes, split at
// the first NUL): the registry reads leniently, a registration never fails on the list's content,
// and the dump never holds a line of hyphens that is not a record's opening rule.
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("launch-services");
    namespace LS = platform::LaunchServices;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string registry = all.substr(0, cut);
    const std::string info = cut == std::string::npos ? std::string() : all.substr(cut + 1);

    platform::Files::makeDirs(platform::Paths::parent(LS::registryPath()), 0700);
    platform::Files::atomicWrite(LS::registryPath(), registry);
    LS::dump();
    const std::string bundle = platform::Paths::home() + "/Fuzzed.app";
    platform::Files::makeDirs(bundle + "/Contents/PlugIns/X.appex/Contents", 0700);
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist", info);
    platform::Files::atomicWrite(bundle + "/Contents/PlugIns/X.appex/Contents/Info.plist", info);
    if (!LS::registerBundle(bundle)) std::abort();
    if (LS::urlsForApplications("").size() != 0) std::abort();
    const std::string rule(80, '-');
    const std::string dump = LS::dump();
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(at, end - at);
        if (line.rfind("-----", 0) == 0 && line != rule) std::abort();
        at = end + 1;
    }
    return 0;
}
